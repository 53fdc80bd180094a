// A small program of read-only text and code, for the end-to-end tests: a markdown view
// over a heading, a link and a code block, and a code editor below it.
//
// It prints "text: link TARGET" on standard output when a link of the view is followed.
//
// Bands, relative to the window's top left corner, inside a padding of 16:
//   markdown view  x 16 … 456, y 16 … 184: "Notes" (a heading), a link alone on its line,
//                  then two lines of code in their band
//   code editor    x 16 … 456, y 200 … 360: three lines of C with the line-number gutter
#include <cstdio>
#include <string>

#include "veska/rich/rich_views.hpp"
#include "veska/run/app.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/code_editor.hpp"

namespace {

using namespace veska;

struct State {
    Markdown_Doc md;
    Document code = document_make("int main(void) {\n    return 0; // done\n}");
};

struct Link {
    std::string target;
};
using Msg = Link;

Cmd<Msg> update(State&, Msg m) {
    std::printf("text: link %s\n", m.target.c_str());
    std::fflush(stdout);
    return {};
}

Msg link(const Ev<std::string>& e) {
    return Link{e.value};
}

void view(State& s, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    const Theme& th = ui.tree.theme;
    column(ui, {.gap = 16.0f, .padding = 16.0f, .align = Align::Start, .flex = 1, .bg = th.color.bg});
    container(ui, {.width = 440, .height = 168}, 1);
    markdown_view(ui, &s.md, {.on_link = handler_fn(link), .width = 440, .key = 1});
    end(ui);
    code_editor(ui, &s.code, &LANG_C, {.label = "Code", .width = 440, .height = 160, .key = 2});
    end(ui);
}

}  // namespace

int main() {
    App<State, Msg> app{
        .title = "Text sample",
        .app_id = "org.tanvo.TextSample",
        .size = {480, 380},
        .init =
            [] {
                State s;
                markdown_doc_set(
                    s.md, "# Notes\n[Open the example site](https://example.org/x)\n```\nint a = 1;\nint b = 2;\n```");
                return s;
            },
        .update = update,
        .view = view,
    };
    Error e = run(app);
    if (e != Error::None) {
        std::fprintf(stderr, "text-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}

// A markdown note editor, for the end-to-end tests.
//
// It prints what it was told on standard output, one line each: "notes: link TARGET" (a
// link followed: only those the desktop may open, as a program that opens links does) and
// "notes: changed" (the note edited).
//
// The editor fills the window inside a padding of 16; the caret starts at the note's
// end. The note's lines, from the top: a heading "Title", an empty line, a link
// "[site](https://example.org/notes)", a link "[run](file:///bin/sh)", "- [ ] todo".
#include <cstdio>
#include <string>
#include <variant>

#include "veska/edit/text_area.hpp"
#include "veska/run/app.hpp"
#include "veska/run/url.hpp"
#include "veska/tree/containers.hpp"

namespace {

using namespace veska;

struct State {
    Document doc = document_make("# Title\n\n[site](https://example.org/notes)\n[run](file:///bin/sh)\n- [ ] todo");
};

struct Changed {};
struct Followed {
    std::string target;
};
using Msg = std::variant<Changed, Followed>;

void say(const std::string& line) {
    std::printf("notes: %s\n", line.c_str());
    std::fflush(stdout);
}

Cmd<Msg> update(State&, Msg m) {
    if (auto* f = std::get_if<Followed>(&m)) {
        if (veska::url_openable(f->target)) say("link " + f->target);
    } else
        say("changed");
    return {};
}

Msg changed(const Ev<std::int64_t>&) {
    return Changed{};
}
Msg followed(const Ev<std::string>& e) {
    return Followed{e.value};
}

void view(State& s, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    const Theme& th = ui.tree.theme;
    column(ui, {.padding = 16.0f, .align = Align::Stretch, .flex = 1, .bg = th.color.bg});
    markdown_editor(ui, &s.doc, {.on_change = handler_fn(changed), .label = "Note", .flex = 1, .focus = true},
                    handler_fn(followed));
    end(ui);
}

}  // namespace

int main() {
    App<State, Msg> app{
        .title = "Notes sample",
        .app_id = "org.tanvo.NotesSample",
        .size = {480, 360},
        .update = update,
        .view = view,
    };
    Error e = run(app);
    if (e != Error::None) {
        std::fprintf(stderr, "notes-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}

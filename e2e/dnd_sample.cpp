// A small program on the toolkit for the drag-and-drop tests: a card that carries one file
// and a well that takes drops of files. Two of them, started side by side, exchange a
// drag through the compositor.
//
//   dnd-sample APP_ID PATH
//
// The window is 320 × 280, made of fixed bands relative to its top left corner:
//   card  y 16 … 96, x 16 … 304: dragged, it offers PATH
//   well  y 120 … 264, x 16 … 304: takes drops of files
//
// It prints, one line each: "dnd: dropped ACTION N PATH…" when files land in the well, and
// "dnd: out ACTION PATH…" when its card was dropped in another program; paths are
// separated by " | ".
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "veska/input/drag.hpp"
#include "veska/run/app.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace {

using namespace veska;

std::string card_path;

struct State {};
struct Landed {
    Drop drop;
};
struct Went_Out {
    Drop drop;
};
using Msg = std::variant<Landed, Went_Out>;

const char* action_name(platform::Drag_Action a) {
    switch (a) {
        case platform::Drag_Action::Copy:
            return "copy";
        case platform::Drag_Action::Move:
            return "move";
        case platform::Drag_Action::Ask:
            return "ask";
        case platform::Drag_Action::Default:
            break;
    }
    return "default";
}

std::string joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) out += (out.empty() ? "" : " | ") + p;
    return out;
}

Cmd<Msg> update(State&, Msg m) {
    if (auto* l = std::get_if<Landed>(&m))
        std::printf("dnd: dropped %s %lld %s\n", action_name(l->drop.action), static_cast<long long>(l->drop.count),
                    joined(l->drop.files).c_str());
    else if (auto* o = std::get_if<Went_Out>(&m))
        std::printf("dnd: out %s %s\n", action_name(o->drop.action), joined(o->drop.files).c_str());
    std::fflush(stdout);
    return {};
}

Msg landed(const Ev<Drop>& e) {
    return Landed{e.value};
}
Msg went_out(const Ev<Drop>& e) {
    return Went_Out{e.value};
}

std::pmr::vector<std::pmr::string> card_files(void*, std::uint64_t, std::int64_t, std::pmr::memory_resource* m) {
    std::pmr::vector<std::pmr::string> out(m);
    out.emplace_back(card_path);
    return out;
}

void view(State&, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    const Theme& th = ui.tree.theme;
    column(ui, {.gap = 24.0f, .padding = 16.0f, .align = Align::Stretch, .flex = 1, .bg = th.color.bg});
    Node card = row(ui, {.padding = 12.0f, .align = Align::Center, .height = 80, .bg = th.color.primary, .radius = 8});
    text(ui, "A file", {.nowrap = true});
    end(ui);
    draggable(ui, card, "card", 1, 1, card_files, nullptr, handler_fn(went_out), nullptr);
    Node well =
        row(ui, {.padding = 12.0f, .align = Align::Center, .flex = 1, .bg = th.color.surface_high, .radius = 8});
    text(ui, "Drop files here", {.muted = true, .nowrap = true});
    end(ui);
    drop_target(ui, well, handler_fn(landed), "files", drop_bit(Drop_Position::On), {}, 0);
    end(ui);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "dnd-sample: usage: dnd-sample APP_ID PATH\n");
        return 2;
    }
    card_path = argv[2];
    App<State, Msg> app{
        .title = "Drag sample",
        .app_id = argv[1],
        .size = {320, 280},
        .update = update,
        .view = view,
    };
    Error e = run(app);
    if (e != Error::None) {
        std::fprintf(stderr, "dnd-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}

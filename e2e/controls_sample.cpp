// A program of the toolkit's choosing controls, for the end-to-end tests: a segmented
// control, a slider and a select.
//
// It prints what it was told on standard output, one line each: "controls: style N",
// "controls: volume N", "controls: volume committed N", "controls: size N".
//
// The window is made of fixed bands, relative to the window's top left corner:
//   segmented  y 16 … 56 (centred in the band), from x 16, 300 wide: Light, Dark, Auto
//   slider     y 64 … 112 (centred), from x 16, 300 wide, 0 … 100 in steps of 1
//   select     y 120 … 168 (centred), from x 16, 200 wide: Small, Medium, Large
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "veska/run/app.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"

namespace {

using namespace veska;

struct State {
    std::int64_t style = 0, size = -1;
    float volume = 30;
};

struct Style_Picked {
    std::int64_t index;
};
struct Volume {
    float value;
    bool committed;
};
struct Size_Picked {
    std::int64_t index;
};
using Msg = std::variant<Style_Picked, Volume, Size_Picked>;

void say(const std::string& line) {
    std::printf("controls: %s\n", line.c_str());
    std::fflush(stdout);
}

Cmd<Msg> update(State& s, Msg m) {
    if (auto* p = std::get_if<Style_Picked>(&m)) {
        s.style = p->index;
        say("style " + std::to_string(s.style));
    } else if (auto* v = std::get_if<Volume>(&m)) {
        s.volume = v->value;
        say(std::string(v->committed ? "volume committed " : "volume ") + std::to_string(std::lround(s.volume)));
    } else if (auto* z = std::get_if<Size_Picked>(&m)) {
        s.size = z->index;
        say("size " + std::to_string(s.size));
    }
    return {};
}

Msg style_picked(const Ev<std::int64_t>& e) {
    return Style_Picked{e.value};
}
Msg volume_moved(const Ev<float>& e) {
    return Volume{e.value, false};
}
Msg volume_set(const Ev<float>& e) {
    return Volume{e.value, true};
}
Msg size_picked(const Ev<std::int64_t>& e) {
    return Size_Picked{e.value};
}

constexpr std::string_view styles[] = {"Light", "Dark", "Auto"};
constexpr std::string_view sizes[] = {"Small", "Medium", "Large"};

void view(State& s, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    const Theme& th = ui.tree.theme;
    column(ui, {.gap = 8.0f, .padding = 16.0f, .align = Align::Start, .flex = 1, .bg = th.color.bg});
    row(ui, {.align = Align::Center, .height = 40});
    segmented(ui, s.style, styles, handler_fn(style_picked), {.label = "Style", .width = 300});
    end(ui);
    row(ui, {.align = Align::Center, .height = 48});
    slider(ui, s.volume, 0, 100, handler_fn(volume_moved),
           {.step = 1, .width = 300, .label = "Volume", .on_commit = handler_fn(volume_set)});
    end(ui);
    row(ui, {.align = Align::Center, .height = 48});
    select(ui, s.size, sizes, handler_fn(size_picked), {.width = 200, .label = "Size"});
    end(ui);
    end(ui);
}

}  // namespace

int main() {
    App<State, Msg> app{
        .title = "Controls sample",
        .app_id = "org.tanvo.ControlsSample",
        .size = {720, 560},
        .update = update,
        .view = view,
    };
    Error e = run(app);
    if (e != Error::None) {
        std::fprintf(stderr, "controls-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}

// A small program that shows a GPU canvas, for the end-to-end tests.
//
// It opens the GPU, makes a 64 × 32 canvas whose left half is red and right half blue,
// prints "canvas: made" on standard output, and shows the canvas stretched over 256 × 128
// at (16, 16) of the window, texels drawn hard. With VESKA_GPU_REFERENCE set the canvas
// lives on the CPU and is shown through its sRGB copy.
#include <cstdio>
#include <variant>

#include "veska/run/app.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace {

using namespace veska;

struct State {
    Gpu gpu;
    Canvas canvas = 0;
};
struct Opened {
    Gpu gpu;
};
using Msg = std::variant<Opened>;

Cmd<Msg> start(State&) {
    Cmd<Msg> c{Cmd_Core(Cmd_Kind::Gpu_Open)};
    c.core.on_gpu = handler_fn(+[](const Ev<Gpu>& e) { return Msg{Opened{e.value}}; });
    return c;
}

Cmd<Msg> update(State& s, Msg m) {
    s.gpu = std::get<Opened>(m).gpu;
    s.canvas = canvas_create(s.gpu.host, 64, 32);
    if (s.canvas == 0) {
        std::fputs("canvas-sample: no canvas could be made\n", stderr);
        return {};
    }
    canvas_fill(s.gpu.host, s.canvas, 0, 0, 32, 32, {1, 0, 0, 1});
    canvas_fill(s.gpu.host, s.canvas, 32, 0, 32, 32, {0, 0, 1, 1});
    std::printf("canvas: made\n");
    std::fflush(stdout);
    return {};
}

void view(State& s, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    row(ui, {.padding = 16.0f, .align = Align::Start, .flex = 1, .bg = ui.tree.theme.color.bg});
    canvas(ui, s.gpu, s.canvas,
           {.width = 256, .height = 128, .label = "Canvas", .fit = Image_Fit::Stretch, .pixelated = true});
    end(ui);
}

}  // namespace

int main() {
    App<State, Msg> app{
        .title = "Canvas sample",
        .app_id = "org.tanvo.CanvasSample",
        .size = {320, 176},
        .start = start,
        .update = update,
        .view = view,
    };
    Error e = run(app);
    if (e != Error::None) {
        std::fprintf(stderr, "canvas-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}

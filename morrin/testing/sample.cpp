// A small program on the run loop for the tests: two rounded boxes with a shadow under the
// first and a picture with rounded corners below; a click inside the first (hit-tested from the window's input) turns
// it red. It prints "morrin-sample: drawn" once its first frame is drawn and "morrin-sample: hit" for each click inside
// the box.
#include <SDL3/SDL.h>

#include <cstdio>

#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/morrin.hpp"

namespace {

using morrin::Rect;

constexpr Rect box_a{40, 40, 120, 80};
constexpr Rect box_b{220, 40, 120, 80};
constexpr Rect swatch{40, 150, 64, 64};

struct State {
    bool hit = false;
    int frames = 0;
};
struct Clicked {};
struct Drawn {};

bool inside(const Rect& r, std::array<float, 2> p) {
    return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h;
}

}  // namespace

int main() {
    morrin::App<State, std::variant<Clicked, Drawn>> app;
    app.title = "morrin sample";
    app.size = {400, 240};
    app.theme.bg = {0.9f, 0.9f, 0.9f, 1};
    app.init = [] { return State{}; };
    app.update = [](State& s, const std::variant<Clicked, Drawn>& m) -> morrin::Command {
        if (std::holds_alternative<Clicked>(m)) {
            s.hit = !s.hit;
            std::printf("morrin-sample: hit\n");
        } else if (s.frames++ == 0) {
            std::printf("morrin-sample: drawn\n");
        }
        std::fflush(stdout);
        return {};
    };
    app.view = [](const State& s, morrin::Ctx& ctx) {
        const morrin::Input& in = *ctx.input;
        if (in.mouse_pressed[std::size_t(morrin::Mouse_Button::Left)] && inside(box_a, in.mouse_pos))
            morrin::send(ctx, std::variant<Clicked, Drawn>(Clicked{}));
        if (s.frames == 0) morrin::send(ctx, std::variant<Clicked, Drawn>(Drawn{}));
        bool hit = s.hit;
        return morrin::View{morrin::View_Canvas{.draw = [hit](const morrin::Canvas_Painter& p) {
            morrin::Renderer& r = *p.r;
            morrin::draw_shadow(r, box_a, 16, 12, {0, 0, 0, 0.5f}, {0, 6});
            morrin::draw_rect(r, box_a,
                              hit ? morrin::Color{0.8f, 0.05f, 0.05f, 1} : morrin::Color{0.05f, 0.2f, 0.8f, 1}, 16);
            morrin::draw_rect(r, box_b, {0.05f, 0.6f, 0.1f, 1}, 24);
            // A picture from raw pixels: orange on its left half, purple on its right.
            if (!morrin::image_cache_find(r, "swatch")) {
                std::vector<std::uint8_t> px(32 * 32 * 4);
                for (int i = 0; i < 32 * 32; ++i) {
                    bool left = i % 32 < 16;
                    px[i * 4 + 0] = left ? 250 : 120;
                    px[i * 4 + 1] = left ? 140 : 40;
                    px[i * 4 + 2] = left ? 20 : 200;
                    px[i * 4 + 3] = 255;
                }
                morrin::image_load_pixels(r, "swatch", 32, 32, px);
            }
            if (const morrin::Image_Entry* e = morrin::image_cache_find(r, "swatch"))
                morrin::batch_push_image(r, e->dset, {swatch.x, swatch.y}, {swatch.w, swatch.h}, {0, 0}, {1, 1},
                                         {1, 1, 1, 1}, 8);
        }}};
    };
    morrin::run(std::move(app));
    return 0;
}

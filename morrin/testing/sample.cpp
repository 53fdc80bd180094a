// A small program on the run loop for the tests: two rounded boxes with a shadow under the
// first and a picture with rounded corners below; a click inside the first (hit-tested from the window's input) turns
// it red. Below them a label, a slider, a text field and a button that opens a dialog; a toast in the bottom right
// corner; beside the button a check box and a toggle. It prints "morrin-sample: drawn" once its first frame is drawn,
// "morrin-sample: hit" for each click inside the box, "morrin-sample: slider V" and "morrin-sample: field TEXT" as
// their values change, and "morrin-sample: dialog open" or "closed", "morrin-sample: wifi on" or "off" and
// "morrin-sample: dark on" or "off". A press in the second box starts a drag carrying
// `drag_bytes` as text that can leave the window for other programs ("morrin-sample: drag
// start", then "morrin-sample: drag out" once the compositor has it, and "morrin-sample: drag
// icon W×H centre B G R A corner B G R A", two pixels of the icon it was given). Ctrl+O asks
// for a text file through the file dialog command ("morrin-sample: choosing", then
// "morrin-sample: chose PATH" or "morrin-sample: chose nothing").
#include <SDL3/SDL.h>

#include <cstdio>
#include <string_view>

#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/morrin.hpp"
#include "morrin/text.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace {

using morrin::Rect;
bool inside(const Rect& r, std::array<float, 2> p);

constexpr Rect box_a{40, 40, 120, 80};
constexpr Rect box_b{220, 40, 120, 80};
constexpr Rect swatch{40, 150, 64, 64};
constexpr std::string_view drag_bytes = "dragged out of the morrin sample: caf\xc3\xa9 \xe2\x9c\x93";

// The second box's drag: started by a press in it, drawn under the pointer, its bytes offered.
void drag_from_box(morrin::Widget_Store& store, const morrin::Input& in) {
    store.wants_dragout = true;
    morrin::Active_Drag& d = store.drag;
    if (!d.active && in.mouse_pressed[std::size_t(morrin::Mouse_Button::Left)] && inside(box_b, in.mouse_pos)) {
        d = morrin::Active_Drag{.active = true,
                                .source_id = 27,
                                .payload_kind = "sample-text",
                                .start_pos = in.mouse_pos,
                                .grab_offset = {in.mouse_pos[0] - box_b.x, in.mouse_pos[1] - box_b.y},
                                .export_mime = "text/plain;charset=utf-8",
                                .export_data = {drag_bytes.begin(), drag_bytes.end()},
                                .need_icon = true};
        std::printf("morrin-sample: drag start\n");
        std::fflush(stdout);
    }
    if (!d.active) return;
    d.visual = morrin::View{morrin::View_Rect{.size = {box_b.w / 2, box_b.h / 2}, .color = {0.9f, 0.6f, 0.1f, 1}, .radius = 8}};
    d.visual_valid = true;
    static bool told = false;
    if (d.promoted && !told) {
        std::printf("morrin-sample: drag out\n");
        if (d.icon_w > 0 && d.icon_h > 0 && d.icon_px.size() >= std::size_t(d.icon_w * d.icon_h * 4)) {
            auto px = [&](std::int64_t x, std::int64_t y) {
                const std::uint8_t* p = d.icon_px.data() + (y * d.icon_w + x) * 4;
                return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
                       std::to_string(p[3]);
            };
            std::printf("morrin-sample: drag icon %lldx%lld centre %s corner %s\n", (long long)d.icon_w,
                        (long long)d.icon_h, px(d.icon_w / 2, d.icon_h / 2).c_str(), px(0, 0).c_str());
        }
        std::fflush(stdout);
    }
    told = d.promoted;
}

struct State {
    bool hit = false;
    int frames = 0;
    float level = 0.25f;
    std::string text;
    bool dialog = false;
    bool wifi = false, dark = false;
};
struct Clicked {};
struct Drawn {};
struct Slid {
    float value = 0;
};
struct Typed {
    std::string text;
};
struct Dialog {
    bool open = false;
};
struct Wifi {
    bool on = false;
};
struct Dark {
    bool on = false;
};
struct Choose {};
struct Chosen {
    morrin::File_Dialog_Result result;
};
using Msg = std::variant<Clicked, Drawn, Slid, Typed, Dialog, Wifi, Dark, Choose, Chosen>;

morrin::View text(std::string s, float size, morrin::Color c) {
    return morrin::View{morrin::View_Text{.str = std::move(s), .color = c, .size = size}};
}

bool inside(const Rect& r, std::array<float, 2> p) {
    return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h;
}

}  // namespace

int main(int argc, char** argv) {
    // The tests run it once on the font stash, as when the text engine cannot start.
    if (argc > 1 && std::string_view(argv[1]) == "--font-stash") morrin::text_force_font_stash(true);
    morrin::App<State, Msg> app;
    app.title = "morrin sample";
    app.size = {400, 440};
    app.theme.bg = {0.9f, 0.9f, 0.9f, 1};
    app.init = [] { return State{}; };
    app.update = [](State& s, const Msg& m) -> morrin::Command {
        if (std::holds_alternative<Clicked>(m)) {
            s.hit = !s.hit;
            std::printf("morrin-sample: hit\n");
        } else if (const auto* slid = std::get_if<Slid>(&m)) {
            s.level = slid->value;
            std::printf("morrin-sample: slider %.2f\n", double(s.level));
        } else if (const auto* typed = std::get_if<Typed>(&m)) {
            s.text = typed->text;
            std::printf("morrin-sample: field %s\n", s.text.c_str());
        } else if (const auto* d = std::get_if<Dialog>(&m)) {
            s.dialog = d->open;
            std::printf("morrin-sample: dialog %s\n", s.dialog ? "open" : "closed");
        } else if (const auto* w = std::get_if<Wifi>(&m)) {
            s.wifi = w->on;
            std::printf("morrin-sample: wifi %s\n", s.wifi ? "on" : "off");
        } else if (const auto* d = std::get_if<Dark>(&m)) {
            s.dark = d->on;
            std::printf("morrin-sample: dark %s\n", s.dark ? "on" : "off");
        } else if (std::holds_alternative<Choose>(m)) {
            std::printf("morrin-sample: choosing\n");
            std::fflush(stdout);
            return morrin::cmd_file_dialog<Msg>(morrin::File_Dialog_Kind::Open, {{"Text files", "txt"}}, "",
                                                [](morrin::File_Dialog_Result r) { return Msg(Chosen{std::move(r)}); });
        } else if (const auto* c = std::get_if<Chosen>(&m)) {
            if (c->result.cancelled || c->result.path.empty())
                std::printf("morrin-sample: chose nothing\n");
            else
                std::printf("morrin-sample: chose %s\n", c->result.path.c_str());
        } else if (s.frames++ == 0) {
            std::printf("morrin-sample: drawn\n");
        }
        std::fflush(stdout);
        return {};
    };
    app.view = [](const State& s, morrin::Ctx& ctx) {
        const morrin::Input& in = *ctx.input;
        if (in.mouse_pressed[std::size_t(morrin::Mouse_Button::Left)] && inside(box_a, in.mouse_pos))
            morrin::send(ctx, Msg(Clicked{}));
        if (s.frames == 0) morrin::send(ctx, Msg(Drawn{}));
        if (in.keys_pressed[std::size_t(morrin::Key::O)] && in.modifiers[std::size_t(morrin::Modifier::Ctrl)])
            morrin::send(ctx, Msg(Choose{}));
        drag_from_box(*ctx.widgets, in);
        bool hit = s.hit;
        morrin::View_Canvas canvas{.draw = [hit](const morrin::Canvas_Painter& p) {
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
        }};
        canvas.size = {400, 240};
        morrin::View boxes{std::move(canvas)};
        // The widgets below the boxes.
        constexpr morrin::Color ink{0.02f, 0.02f, 0.03f, 1};
        morrin::View_Stack controls{.direction = morrin::Stack_Direction::Column,
                                    .spacing = 10,
                                    .padding = 12,
                                    .cross_align = morrin::Cross_Align::Stretch};
        controls.children.push_back(text("Inter label", 20, ink));
        controls.children.push_back(morrin::slider_simple<Msg>(ctx, s.level, [](float v) { return Msg(Slid{v}); }, 21,
                                                               {.step = 0.01f, .width = 200}));
        controls.children.push_back(morrin::text_input_simple<Msg>(
            ctx, s.text, [](std::string t) { return Msg(Typed{std::move(t)}); }, 22, {.placeholder = "Type here"}));
        morrin::View_Stack buttons{
            .direction = morrin::Stack_Direction::Row, .spacing = 16, .cross_align = morrin::Cross_Align::Center};
        buttons.children.push_back(morrin::button(ctx, "Open dialog", Msg(Dialog{true}), 23, {.width = 140}));
        buttons.children.push_back(morrin::checkbox<Msg>(
            ctx, s.wifi, "Wi-Fi", [](bool on) { return Msg(Wifi{on}); }, 25));
        buttons.children.push_back(morrin::toggle<Msg>(
            ctx, s.dark, "Dark", [](bool on) { return Msg(Dark{on}); }, 26));
        controls.children.push_back(morrin::View{std::move(buttons)});
        morrin::View_Stack toast{.direction = morrin::Stack_Direction::Row,
                                 .padding = 10,
                                 .bg = {0.05f, 0.05f, 0.3f, 1},
                                 .radius = 6,
                                 .children = {text("Saved", 14, {1, 1, 1, 1})}};
        morrin::View_Stack root{.direction = morrin::Stack_Direction::Column,
                                .cross_align = morrin::Cross_Align::Stretch,
                                .children = {boxes, morrin::View{std::move(controls)}}};
        root.children.push_back(morrin::View{morrin::View_Toast{.visible = true,
                                                                .child = morrin::view_ref(morrin::View{toast}),
                                                                .anchor = morrin::Toast_Anchor::Bottom_Right,
                                                                .margin = 12}});
        if (s.dialog) {
            morrin::View_Stack body{.direction = morrin::Stack_Direction::Column,
                                    .spacing = 12,
                                    .children = {text("A dialog", 18, {1, 1, 1, 1})}};
            body.children.push_back(morrin::button(ctx, "Close", Msg(Dialog{false}), 24, {.width = 100}));
            root.children.push_back(morrin::View{morrin::View_Dialog{.open = true,
                                                                     .child = morrin::view_ref(morrin::View{body}),
                                                                     .color_scrim = {0, 0, 0, 0.5f},
                                                                     .color_bg = {0.1f, 0.1f, 0.12f, 1},
                                                                     .radius = 10,
                                                                     .padding = 20,
                                                                     .width = 240}});
        }
        return morrin::View{std::move(root)};
    };
    morrin::run(std::move(app));
    return 0;
}

/*
 * Builds the capture editor's window from the state, turns pointer and key input into messages,
 * paints the shot with its overlays, and starts the application. Each call of `view` first reads
 * input against the canvas rectangle remembered from an earlier layout, then builds either the
 * chooser or the editing pane. Input and painting both go through `place_picture`, so a point
 * under the pointer and the pixel drawn there agree. The state is read-only here: changes to it
 * are sent as messages for `update`. The picture's pixels go to the image cache again when their
 * version number differs from the last one uploaded.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "apps/morrin_shot/editor/editor.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/text.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_shot {

namespace {

using morrin::Color;
using morrin::View;

// Fixed ids let one frame find what another left: canvas_id looks up the canvas rectangle, and
// label_id tells whether the text field has the focus.
constexpr morrin::Widget_ID canvas_id = 0x5107'0001, label_id = 0x5107'0002;
// One cache key serves each shot in turn, so new pixels take the place of the old ones.
constexpr const char* shot_key = "tanvo://shot";

// The version of the pixels last put into the image cache.
std::uint64_t g_uploaded_version = 0;

using morrin::flex;
using morrin::spacer;
using morrin::text;

View row(std::vector<View> children, morrin::Cross_Align align = morrin::Cross_Align::Center) {
    return View{morrin::View_Stack{
        .direction = morrin::Stack_Direction::Row, .cross_align = align, .children = std::move(children)}};
}

// What the canvas draws, taken from the state as the view is built (the state outlives the
// frame's drawing, which runs before the next update).
struct Canvas_Data {
    // A pointer, not a copy of the pixels: the picture must not be replaced between building the
    // view and drawing it.
    const Picture* pic = nullptr;
    std::uint64_t version = 0;
    Tool tool = Tool::None;
    bool dragging = false;
    Point drag_start{}, drag_cur{};
    Color accent{}, background{};
    const Pending_Label* pending = nullptr;
};

// Runs on each paint but does its work just when the version has moved. The remembered version
// starts at 0, so a picture still at version 0 is not uploaded: whoever puts in new pixels must
// also raise picture_version.
void upload(morrin::Renderer& r, const Canvas_Data& d) {
    if (d.version == g_uploaded_version || d.pic->empty()) return;
    const auto w = std::uint32_t(d.pic->width), h = std::uint32_t(d.pic->height);
    // Updating the existing entry is tried first, and loading under the key is the fallback. If
    // both fail, the version is not recorded, so the next paint tries again.
    if (!morrin::image_update_pixels(r, shot_key, w, h, d.pic->pixels) &&
        !morrin::image_load_pixels(r, shot_key, w, h, d.pic->pixels))
        return;
    g_uploaded_version = d.version;
}

// Paints back to front: background, picture, drag preview, pending label. The previews are drawn
// over the picture and never enter its pixels, so they vanish as soon as the state drops them.
void paint_dispatch(const Canvas_Data& d, const morrin::Canvas_Painter& p) {
    morrin::Renderer& r = *p.r;
    morrin::draw_rect(r, p.bounds, d.background, 0);
    if (d.pic->empty()) return;
    upload(r, d);
    const Placement pl = place_picture(p.bounds, d.pic->width, d.pic->height);
    // When the cache has no entry, the picture is skipped, yet the overlays below are still drawn.
    if (const morrin::Image_Entry* e = morrin::image_cache_find(r, shot_key)) {
        morrin::push_clip(r, {pl.x, pl.y, pl.w, pl.h});
        morrin::batch_push_image(r, e->dset, {pl.x, pl.y}, {pl.w, pl.h}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
        morrin::pop_clip(r);
    }
    // An outline made of four filled strips lying inside q, each t thick. With q 100 wide and t =
    // 2, the right strip starts at q.x + 98 and ends on q's edge.
    auto bars = [&](morrin::Rect q, float t, Color c) {
        morrin::draw_rect(r, {q.x, q.y, q.w, t}, c, 0);
        morrin::draw_rect(r, {q.x, q.y + q.h - t, q.w, t}, c, 0);
        morrin::draw_rect(r, {q.x, q.y, t, q.h}, c, 0);
        morrin::draw_rect(r, {q.x + q.w - t, q.y, t, q.h}, c, 0);
    };
    if (d.dragging && (d.tool == Tool::Rectangle || d.tool == Tool::Blur)) {
        // Takes the smaller coordinate as the corner and the absolute difference as the size, so a
        // drag to the left or upwards works too. Dragging from x = 30 to x = 10 at scale 4 gives a
        // box starting 40 right of the picture's edge and 80 wide.
        const morrin::Rect q{pl.x + std::min(d.drag_start[0], d.drag_cur[0]) * pl.scale,
                             pl.y + std::min(d.drag_start[1], d.drag_cur[1]) * pl.scale,
                             std::abs(d.drag_cur[0] - d.drag_start[0]) * pl.scale,
                             std::abs(d.drag_cur[1] - d.drag_start[1]) * pl.scale};
        if (d.tool == Tool::Rectangle) {
            if (q.w > 0 && q.h > 0) bars(q, 2, d.accent);
        } else {
            // The preview just darkens the area; the blurred pixels appear after the drag has
            // ended and `update` has changed the picture.
            morrin::draw_rect(r, q, {0, 0, 0, 0.35f}, 0);
            if (q.w > 0 && q.h > 0) bars(q, 1, {1, 1, 1, 0.8f});
        }
    }
    if (d.pending->active && !d.pending->text.empty()) {
        // The label's size is in picture pixels, so it scales with the picture: size 28 at scale
        // 0.5 is drawn at 14. The floor of 1 keeps the font size from reaching zero on a strongly
        // reduced shot.
        const float fs = std::max(1.f, float(d.pending->size) * pl.scale);
        const float px = pl.x + d.pending->pos[0] * pl.scale, py = pl.y + d.pending->pos[1] * pl.scale;
        const morrin::Text_Extent ext = morrin::measure_text(r, d.pending->text, 0, fs);
        const morrin::Rect box{px - 3, py - 3, ext.w + 6, ext.h + 6};
        morrin::draw_rect(r, box, {0, 0, 0, 0.18f}, 0);
        if (box.w > 0 && box.h > 0) bars(box, 1, d.accent);
        // The label's position is its top-left corner, while the text is drawn from its baseline,
        // so the ascent is added.
        const float base = py + morrin::text_ascent(r, 0, fs);
        // The dark copy, one pixel right and down, goes first so that the coloured text lies on
        // top of it as its shadow.
        morrin::draw_text(r, d.pending->text, 0, px + 1, base + 1, {0, 0, 0, 0.6f}, fs);
        morrin::draw_text(r, d.pending->text, 0, px, base, d.accent, fs);
    }
}

// Whether the window point lies on the pending label (a 4-pixel margin around its text).
bool pending_text_hit(const State& s, morrin::Renderer* r, const Placement& pl, Point p) {
    if (!r || !s.pending.active || s.pending.text.empty()) return false;
    // The same font size as in `paint_dispatch`; if the two differed, the area that can be grabbed
    // would no longer match the label seen.
    const float fs = std::max(1.f, float(s.pending.size) * pl.scale);
    const morrin::Text_Extent ext = morrin::measure_text(*r, s.pending.text, 0, fs);
    // The margin moves the corner out by 4 and so adds 8 to the extent. A label drawn at x = 100
    // and 60 wide is hit from 96 up to, but not including, 164.
    const float x = pl.x + s.pending.pos[0] * pl.scale - 4, y = pl.y + s.pending.pos[1] * pl.scale - 4;
    return p[0] >= x && p[0] < x + ext.w + 8 && p[1] >= y && p[1] < y + ext.h + 8;
}

// Sends messages for the canvas only when there is a shot and a tool is chosen. It must run on
// each build of the view, as presses and releases are reported for a single frame.
void canvas_input(const State& s, morrin::Ctx& ctx) {
    if (!s.has_shot || s.tool == Tool::None || s.pic.width < 1 || !ctx.input || !ctx.widgets) return;
    auto it = ctx.widgets->states.find(canvas_id);
    // Until the canvas has been laid out once, there is no rectangle to measure against and input
    // is ignored.
    if (it == ctx.widgets->states.end()) return;
    const morrin::Rect c = it->second.last_rect;
    if (c.w <= 0 || c.h <= 0) return;
    const morrin::Input& in = *ctx.input;
    const Placement pl = place_picture(c, s.pic.width, s.pic.height);
    const Point mp = in.mouse_pos;
    // Undoes the placement: with the picture at x = 100 and scale 4, the window's x = 300 is
    // picture pixel 50. The returns above rule out a canvas without area, whose scale of 0 would
    // divide here. The result is not clamped, so a drag that leaves the picture gives values below
    // 0 or past its size.
    const Point ip{(mp[0] - pl.x) / pl.scale, (mp[1] - pl.y) / pl.scale};
    const bool on_picture = mp[0] >= pl.x && mp[0] < pl.x + pl.w && mp[1] >= pl.y && mp[1] < pl.y + pl.h;
    const bool pressed = in.mouse_pressed[std::size_t(morrin::Mouse_Button::Left)];
    const bool held = in.mouse_buttons[std::size_t(morrin::Mouse_Button::Left)];
    const bool released = in.mouse_released[std::size_t(morrin::Mouse_Button::Left)];
    auto key = [&](morrin::Key k) { return in.keys_pressed[std::size_t(k)]; };

    // Stands before the split by tool, so it works with each of them; with no tool chosen the
    // function has already returned, and the Undo button remains.
    if (in.modifiers[std::size_t(morrin::Modifier::Ctrl)] && key(morrin::Key::Z)) morrin::send(ctx, Msg(msg::Undo{}));
    if (s.tool == Tool::Text) {
        const bool pending = s.pending.active;
        if (key(morrin::Key::Enter) && pending) morrin::send(ctx, Msg(msg::Text_Commit{}));
        if (key(morrin::Key::Escape) && pending) morrin::send(ctx, Msg(msg::Text_Discard{}));
        // While the text field has the focus, these keys edit the draft; they remove the label
        // only when the focus is elsewhere.
        if ((key(morrin::Key::Backspace) || key(morrin::Key::Delete)) && ctx.widgets->focused_id != label_id && pending)
            morrin::send(ctx, Msg(msg::Text_Discard{}));
        // A press and its release can come in one frame: the release then ends the drag the
        // press began.
        bool dragging = s.dragging;
        if (pressed && on_picture) {
            if (pending && pending_text_hit(s, ctx.renderer, pl, mp)) {
                morrin::send(ctx, Msg(msg::Text_Grab{ip}));
                dragging = true;
            } else {
                // The old label has to be burnt in before Place, because the state holds just one
                // pending label. In the other order, Commit would burn in the new one.
                if (pending) morrin::send(ctx, Msg(msg::Text_Commit{}));
                morrin::send(ctx, Msg(msg::Text_Place{ip}));
            }
        } else if (held && dragging) {
            morrin::send(ctx, Msg(msg::Text_Drag{ip}));
        }
        if (released && dragging) {
            // If the button is no longer held, the branch above has sent no move for this frame,
            // so the final position goes out here, ahead of the Drop.
            if (!held) morrin::send(ctx, Msg(msg::Text_Drag{ip}));
            morrin::send(ctx, Msg(msg::Text_Drop{}));
        }
        // Keeps a press meant for a label from also starting a rectangle or blur drag below.
        return;
    }
    // A local copy, because the state does not change during this call: a press sets it, so a
    // release in the same frame still finds a drag to end.
    bool dragging = s.dragging;
    if (pressed && on_picture) {
        morrin::send(ctx, Msg(msg::Drag_Begin{ip}));
        dragging = true;
    } else if (held && dragging) {
        morrin::send(ctx, Msg(msg::Drag_Move{ip}));
    }
    if (released && dragging) {
        // Drag_End has no point of its own, so the last position must be sent before it, or the
        // shape would end where the previous frame left the pointer.
        morrin::send(ctx, Msg(msg::Drag_Move{ip}));
        morrin::send(ctx, Msg(msg::Drag_End{}));
    }
}

// A card that sends m when clicked. The end-to-end test finds the cards as runs at least 200
// pixels wide on one row, so a width below that would break it.
View big_choice(morrin::Ctx& ctx, const State& s, std::string title, std::string description, Msg m) {
    const morrin::Theme& t = s.theme;
    View card{morrin::View_Stack{.direction = morrin::Stack_Direction::Column,
                                 .padding = t.space_xl,
                                 .width = 260,
                                 .main_align = morrin::Main_Align::Center,
                                 .cross_align = morrin::Cross_Align::Center,
                                 .bg = t.surface_hi,
                                 .radius = t.radius_lg,
                                 .children = {text(std::move(title), t.fg, t.text_lg), spacer(t.space_xs),
                                              text(std::move(description), t.fg_muted, t.text_sm)}}};
    return morrin::clickable_left(ctx, std::move(card), std::move(m), 0, true);
}

View chooser(const State& s, morrin::Ctx& ctx) {
    const morrin::Theme& t = s.theme;
    std::vector<View> c;
    c.push_back(text("Take a screenshot", t.fg, t.text_lg));
    c.push_back(spacer(t.space_xs));
    c.push_back(text("Pick what to capture. The shot opens here for quick annotate / blur, then Copy or Save.",
                     t.fg_muted, t.text_sm));
    c.push_back(spacer(t.space_xl));
    // The end-to-end test takes the third card for Display, so the order here matters. Stretch
    // gives the cards of a row one height, whatever their texts need.
    c.push_back(
        row({big_choice(ctx, s, "Region", "Drag a rectangle (slurp)", msg::Capture{Mode::Region}), spacer(t.space_lg),
             big_choice(ctx, s, "Window", "Drag around a window", msg::Capture{Mode::Window}), spacer(t.space_lg),
             big_choice(ctx, s, "Display", "The whole screen", msg::Capture{Mode::Display})},
            morrin::Cross_Align::Stretch));
    c.push_back(spacer(t.space_xl));
    c.push_back(text("Record a video", t.fg, t.text_lg));
    c.push_back(spacer(t.space_xs));
    c.push_back(
        text("Records to ~/Videos. A red chip appears in the panel — click it to stop.", t.fg_muted, t.text_sm));
    c.push_back(spacer(t.space_lg));
    c.push_back(
        row({big_choice(ctx, s, "Record region", "Drag a rectangle, then record", msg::Record{Record_Kind::Region}),
             spacer(t.space_lg),
             big_choice(ctx, s, "Record screen", "Click the display to record", msg::Record{Record_Kind::Display})},
            morrin::Cross_Align::Stretch));
    c.push_back(spacer(t.space_lg));
    c.push_back(text(s.status, t.fg_muted, t.text_sm));
    return View{morrin::View_Stack{.direction = morrin::Stack_Direction::Column, .children = std::move(c)}};
}

// The end-to-end test finds the toolbar's buttons by place: Rectangle is the first, New the last
// and Save the one before it. Moving them means changing that test too.
View pane_shot(const State& s, morrin::Ctx& ctx) {
    const morrin::Theme& t = s.theme;
    const morrin::Button_Style plain{.bg = t.surface_hi, .fg = t.fg, .radius = t.radius_sm};
    auto tool_button = [&](const char* label, Tool tool) {
        morrin::Button_Style st = plain;
        if (s.tool == tool) st.bg = t.accent, st.fg = t.on_accent;
        return morrin::button(ctx, label, Msg(msg::Set_Tool{tool}), 0, st);
    };
    auto readout = [&](std::string label, float width) {
        return View{morrin::View_Stack{.direction = morrin::Stack_Direction::Row,
                                       .width = width,
                                       .main_align = morrin::Main_Align::Center,
                                       .cross_align = morrin::Cross_Align::Center,
                                       .children = {text(std::move(label), t.fg_muted, t.text_sm)}}};
    };
    std::vector<View> bar;
    bar.push_back(tool_button("Rectangle", Tool::Rectangle));
    bar.push_back(spacer(t.space_sm));
    bar.push_back(tool_button("Blur", Tool::Blur));
    bar.push_back(spacer(t.space_sm));
    bar.push_back(tool_button("Text", Tool::Text));
    bar.push_back(spacer(t.space_md));
    if (s.tool == Tool::Text) {
        // Moves the focus to the field once after the tool is chosen. Focus_Done then clears the
        // flag; without it, each frame would pull the focus back and Backspace could never remove
        // the label from the canvas.
        if (s.text_focus && ctx.widgets) {
            ctx.widgets->focused_id = label_id;
            morrin::send(ctx, Msg(msg::Text_Focus_Done{}));
        }
        // Each edit sends the whole new string, and the field shows the draft from the state, so
        // `update` decides what stands in it.
        View field = morrin::text_input_simple<Msg>(
            ctx, s.text_draft, [](std::string v) { return Msg(msg::Set_Text_Draft{std::move(v)}); }, label_id,
            {.placeholder = "label text…", .font_size = t.text_md});
        bar.push_back(View{morrin::View_Stack{.direction = morrin::Stack_Direction::Column,
                                              .width = 260,
                                              .cross_align = morrin::Cross_Align::Stretch,
                                              .children = {std::move(field)}}});
        bar.push_back(spacer(t.space_sm));
        // The buttons send plain steps of 2 and check no limits here; `update` holds the size
        // between text_size_min and text_size_max.
        bar.push_back(morrin::button(ctx, " − ", Msg(msg::Text_Size_D{-2}), 0, plain));
        bar.push_back(readout(std::to_string(s.text_size) + "px", 52));
        bar.push_back(morrin::button(ctx, " + ", Msg(msg::Text_Size_D{2}), 0, plain));
        bar.push_back(spacer(t.space_md));
        bar.push_back(text(s.pending.active ? "Enter = apply  ·  Esc = remove  ·  drag to move"
                                            : "click the image to place your label",
                           t.fg_muted, t.text_xs));
    } else {
        // Shown for each choice but Text, no tool included, so the blur can be set before its tool
        // is picked. `update` holds it between blur_min and blur_max.
        bar.push_back(morrin::button(ctx, " − ", Msg(msg::Blur_Delta{-2}), 0, plain));
        bar.push_back(readout("blur " + std::to_string(s.blur) + "px", 78));
        bar.push_back(morrin::button(ctx, " + ", Msg(msg::Blur_Delta{2}), 0, plain));
    }
    // Takes up the free width and so pushes the action buttons to the right end.
    bar.push_back(flex(spacer(0)));
    morrin::Button_Style action = plain;
    action.radius = t.radius_md;
    morrin::Button_Style copy = action;
    copy.bg = t.accent, copy.fg = t.on_accent;
    bar.push_back(morrin::button(ctx, "Undo", Msg(msg::Undo{}), 0, action));
    bar.push_back(spacer(t.space_sm));
    bar.push_back(morrin::button(ctx, "Copy", Msg(msg::Do_Copy{}), 0, copy));
    bar.push_back(spacer(t.space_sm));
    bar.push_back(morrin::button(ctx, "Save", Msg(msg::Do_Save{}), 0, action));
    bar.push_back(spacer(t.space_sm));
    bar.push_back(morrin::button(ctx, "New", Msg(msg::New_Shot{}), 0, action));

    // The draw function below copies this struct: the drag points and colours are fixed as the
    // view is built, while pic and pending still point into the state.
    Canvas_Data d{.pic = &s.pic,
                  .version = s.picture_version,
                  .tool = s.tool,
                  .dragging = s.dragging,
                  .drag_start = s.drag_start,
                  .drag_cur = s.drag_cur,
                  .accent = t.accent,
                  .background = t.bg,
                  .pending = &s.pending};
    const morrin::Cursor_Shape shape =
        s.tool == Tool::None ? morrin::Cursor_Shape::Default : morrin::Cursor_Shape::Crosshair;
    // Asks for the crosshair only while the pointer is over the canvas, so the toolbar keeps its
    // own cursor.
    if (shape == morrin::Cursor_Shape::Crosshair && ctx.widgets && ctx.input &&
        morrin::widget_hovered(*ctx.widgets, canvas_id, ctx.input->mouse_pos))
        ctx.widgets->wants_cursor = shape;
    View canvas{morrin::View_Canvas{
        .id = canvas_id, .draw = [d](const morrin::Canvas_Painter& p) { paint_dispatch(d, p); }, .cursor = shape}};

    std::string status = s.status;
    if (status.empty()) {
        // The hint stands in when there is no status to show. snprintf stops at the buffer's end,
        // so wording that grows past 255 bytes would be cut.
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "%d × %d px  ·  Rectangle/Blur: drag on the image. Text: type, click to place, drag to move, "
                      "Enter to commit. Arrow / crop coming soon.",
                      s.pic.width, s.pic.height);
        status = buf;
    }
    return View{morrin::View_Stack{.direction = morrin::Stack_Direction::Column,
                                   .cross_align = morrin::Cross_Align::Stretch,
                                   .children = {row(std::move(bar)), spacer(t.space_sm), flex(std::move(canvas)),
                                                spacer(t.space_xs), text(std::move(status), t.fg_muted, t.text_sm)}}};
}

}  // namespace

// Fits the picture into c, keeping its shape and centring it; small pictures are scaled up. A 200
// × 120 shot in a 1000 × 700 canvas takes the smaller of 5 and 5.83: it becomes 1000 × 600, with
// 50 free above and below. A picture without area gives a default Placement.
Placement place_picture(morrin::Rect c, int width, int height) {
    if (width < 1 || height < 1) return {};
    const float s = std::min(c.w / float(width), c.h / float(height));
    const float w = float(width) * s, h = float(height) * s;
    return {.x = c.x + (c.w - w) / 2, .y = c.y + (c.h - h) / 2, .scale = s, .w = w, .h = h};
}

View view(const State& s, morrin::Ctx& ctx) {
    // Comes before the building, so it measures against the canvas as last laid out, which is what
    // the user saw when pressing.
    canvas_input(s, ctx);
    const morrin::Theme& t = s.theme;
    View body = s.has_shot ? pane_shot(s, ctx) : chooser(s, ctx);
    View inner{morrin::View_Stack{.direction = morrin::Stack_Direction::Column,
                                  .padding = t.space_xl,
                                  .cross_align = morrin::Cross_Align::Stretch,
                                  .children = {flex(std::move(body))}}};
    return View{morrin::View_Stack{.direction = morrin::Stack_Direction::Column,
                                   .cross_align = morrin::Cross_Align::Stretch,
                                   .bg = t.bg,
                                   .children = {flex(std::move(inner))}}};
}

void run_editor(Picture shot, const Work_Dir& dir) {
    // Has to be set before SDL starts its video, which reads it then. It replaces a value already
    // there; an empty WAYLAND_DISPLAY counts as none.
    if (const char* wl = std::getenv("WAYLAND_DISPLAY"); wl && *wl) ::setenv("SDL_VIDEODRIVER", "wayland", 1);
    morrin::App<State, Msg> app;
    app.title = "Tanvo Screenshot";
    app.size = {1100, 820};
    app.theme = tanvotheme::theme();
    // The window is hidden and the compositor waited for before a successor takes its
    // shot: a process slow to end (a loaded machine) kept it on the screen past the
    // successor's pause, and the new shot held this window instead of the desktop.
    auto window = std::make_shared<morrin::Window*>(nullptr);
    // Fills the cell that the init function and leave_screen share, so it does not matter whether
    // the window or the state is made first.
    app.on_window = [window](morrin::Window& w) { *window = &w; };
    // Mutable because the shot is moved out of the closure, not copied: init can hand it over only
    // once.
    app.init = [shot = std::move(shot), dir, theme = app.theme, window]() mutable {
        State s = initial_state(std::move(shot), dir, theme);
        s.leave_screen = [window] {
            // With no window yet, the cell is null and there is nothing to take off the screen.
            if (*window) morrin::window_leave_screen(**window);
        };
        return s;
    };
    app.update = [](State& s, const Msg& m) { return update(s, m); };
    app.view = [](const State& s, morrin::Ctx& ctx) { return view(s, ctx); };
    morrin::run(std::move(app));
}

}  // namespace morrin_shot

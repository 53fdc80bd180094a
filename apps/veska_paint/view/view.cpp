// The window: menu bar, options bar, the tool strip with the program's own icons, the
// canvas area showing the picture at its zoom over the transparency squares, the side
// panel with the layers and the history, and the status line. Every action leaves as a
// message; the view writes only the canvas area's size and the display scale.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <filesystem>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/icons/icons.hpp"
#include "apps/veska_paint/view/adjust_panel.hpp"
#include "apps/veska_paint/view/colour_panel.hpp"
#include "apps/veska_paint/view/dialogs.hpp"
#include "apps/veska_paint/view/layers_panel.hpp"
#include "apps/veska_paint/view/menus.hpp"
#include "apps/veska_paint/view/options_bar.hpp"
#include "apps/veska_paint/view/rulers.hpp"
#include "apps/veska_paint/view/task_bar.hpp"
#include "apps/veska_paint/view/vector_panel.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// view() subtracts these as plain sums: 352 is the strip and the side panel (52 + 300), 104 the
// two bars and the status line (36 + 40 + 28). The window tests use the same figures, so a change
// here has to be made there too.
constexpr float menu_bar_height = 36, options_height = 40, status_height = 28, strip_width = 52, side_width = 300;
// Indexed by the document's format value in status_line, so the order must follow that enum; the %
// 5 there is this array's length.
constexpr std::string_view format_names[] = {"8-bit", "16-bit", "32-bit float", "8-bit grey", "16-bit grey"};

// Copies the samples out of the event into a vector the message owns.
Msg samples_got(const Ev<Pointer_Samples>& ev) {
    return msg::Samples{{ev.value.samples.begin(), ev.value.samples.end()}};
}
// Ctrl with the wheel comes as a zoom request.
Msg wheel_turned(const Ev<Scroll>& ev) {
    return msg::Pan_By{ev.value};
}
Msg zoomed(const Ev<float>& ev) {
    return msg::Zoom_At{ev.value};
}
Msg key_changed(const Ev<Key_Hold>& ev) {
    return msg::Key_Held{ev.value};
}
Msg tab_chosen(const Ev<std::int64_t>& ev) {
    return msg::Side_Tab{ev.value};
}

void shortcuts(Ui& ui) {
    // The index is both the place in TOOL_KEYS and the value of Tool, so the table and the enum
    // must keep one order; tool_strip relies on the same for TOOL_NAMES.
    for (std::size_t t = 0; t < tool_count; ++t) shortcut(ui, TOOL_KEYS[t], boxed(msg::Pick_Tool{Tool(t)}));
    for (const Key_Binding& k : key_bindings()) shortcut(ui, k.keys, boxed(k.msg));
}

// Move and Zoom have no picture here: tool_strip gives them the toolkit's own icons and doesn't
// ask. With no default label, a compiler that checks switches over enums can point out a new tool
// left out.
Icon_Kind icon_of(Tool t) {
    switch (t) {
        case Tool::Brush:
            return Icon_Kind::Brush;
        case Tool::Eraser:
            return Icon_Kind::Eraser;
        case Tool::Eyedropper:
            return Icon_Kind::Eyedropper;
        case Tool::Hand:
            return Icon_Kind::Hand;
        case Tool::Marquee:
            return Icon_Kind::Marquee;
        case Tool::Lasso:
            return Icon_Kind::Lasso;
        case Tool::Crop:
            return Icon_Kind::Crop;
        case Tool::Wand:
            return Icon_Kind::Wand;
        case Tool::Clone:
            return Icon_Kind::Clone;
        case Tool::Gradient:
            return Icon_Kind::Gradient;
        case Tool::Bucket:
            return Icon_Kind::Bucket;
        case Tool::Text:
            return Icon_Kind::Text;
        case Tool::Shape:
            return Icon_Kind::Shape;
        case Tool::Heal:
            return Icon_Kind::Heal;
        case Tool::Remove:
            return Icon_Kind::Remove;
        case Tool::Object:
            return Icon_Kind::Object;
        case Tool::Move:
        case Tool::Zoom:
            break;
    }
    return Icon_Kind::Brush;
}

// The label isn't drawn, but it is still the button's name, by which the window tests find it; the
// tip can add the shortcut.
void small_ghost(Ui& ui, std::string_view label, Icon icon, Msg msg, std::string_view tip) {
    Node b = button(ui, label, boxed(std::move(msg)),
                    {.variant = Button_Variant::Ghost, .icon = icon, .icon_only = true, .size = Button_Size::Small});
    tooltip(ui, b, tip);
}

// The foreground colour over the background one, each choosing the colour the panel edits,
// and the swap.
void colour_swatches(State& s, Ui& ui) {
    // The stack draws later children over earlier ones, so the background swatch is built first.
    // Each is 24 points wide and the back one starts at 16, which fills the 40 exactly and leaves
    // an 8-point corner hidden under the front one.
    container(ui, {.axis = Axis::Stack, .width = 40, .height = 40}, 0x5c01);
    Node back = container(ui, {.width = 24, .height = 24, .bg = s.bg, .radius = 4, .offset = {16, 16}}, 1);
    clickable(ui, back, {.on_click = boxed(msg::Edit_Bg{true}), .label = "Background colour"});
    end(ui);
    Node front = container(ui, {.width = 24, .height = 24, .bg = s.fg, .radius = 4}, 2);
    clickable(ui, front, {.on_click = boxed(msg::Edit_Bg{false}), .label = "Foreground colour"});
    end(ui);
    end(ui);
    small_ghost(ui, "Swap colours (X)", Icon::Arrow_Up_Down, msg::Swap_Colours{}, "Swap colours (X)");
}

void tool_strip(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    // Held to 1 or more, so that a scale not yet known doesn't ask paint_icon for a picture of no
    // size.
    const float scale = std::max(s.window_scale, 1.0f);
    // The same function decides the hover preview in hover_shown, so the lit button and the
    // preview agree on the tool.
    const Tool in_effect = tool_in_effect(s);
    column(ui, {.align = Align::Stretch, .width = strip_width, .bg = th.color.surface}, 10);
    // The strip scrolls in the height it is given, so that a low window still reaches the swatches
    // and zoom buttons at its end.
    scroll(ui, {.gap = 2.0f, .padding = 6.0f, .align = Align::Center, .flex = 1});
    for (std::size_t i = 0; i < tool_count; ++i) {
        const Tool t = Tool(i);
        const bool chosen = t == in_effect;
        char label[64];
        // Lengths are passed because a string_view needn't end in a zero. This makes names such as
        // "Move (V)"; a longer one than the buffer holds is cut, not overrun.
        std::snprintf(label, sizeof label, "%.*s (%.*s)", int(TOOL_NAMES[i].size()), TOOL_NAMES[i].data(),
                      int(TOOL_KEYS[i].size()), TOOL_KEYS[i].data());
        Button_Options o{.variant = chosen ? Button_Variant::Primary : Button_Variant::Ghost,
                         .icon_only = true,
                         .size = Button_Size::Small,
                         .key = i + 1};
        // The drawn icons carry their colour in the picture, so the chosen tool's is asked for in
        // the colour that reads on a primary button.
        if (t == Tool::Move)
            o.icon = Icon::Move;
        else if (t == Tool::Zoom)
            o.icon = Icon::Zoom_In;
        else
            o.image = paint_icon(icon_of(t), scale, chosen ? th.color.on_primary : th.color.on_surface);
        Node b = button(ui, label, boxed(msg::Pick_Tool{t}), o);
        tooltip(ui, b, label);
    }
    box(ui, {.height = 12});
    colour_swatches(s, ui);
    box(ui, {.height = 16});
    small_ghost(ui, "Zoom in", Icon::Zoom_In, msg::Zoom_Step{2}, "Zoom in (Ctrl++)");
    small_ghost(ui, "Zoom out", Icon::Zoom_Out, msg::Zoom_Step{0.5f}, "Zoom out (Ctrl+-)");
    small_ghost(ui, "Fit on screen", Icon::Square, msg::Zoom_Fit{}, "Fit on screen (Ctrl+0)");
    Node actual =
        button(ui, "100 %", boxed(msg::Zoom_Actual{}), {.variant = Button_Variant::Ghost, .size = Button_Size::Small});
    tooltip(ui, actual, "Actual pixels (Ctrl+1)");
    end(ui);
    end(ui);
}

// The transparency squares, 8 device pixels a side, as big as the canvas area.
void ensure_checker(State& s, int w, int h) {
    // Called on each pass with a picture in sight, so an unchanged size must return here: an area
    // of 928 × 716 pixels would otherwise be 2,657,792 bytes to fill again each time.
    if (s.checker.width == w && s.checker.height == h) return;
    s.checker.width = w;
    s.checker.height = h;
    s.checker.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // An odd sum of the square's column and row is the grey one: x 10, y 3 gives 1 + 0, so
            // 204; x 10, y 9 gives 1 + 1, so white.
            std::uint8_t v = ((x / 8) + (y / 8)) % 2 ? 204 : 255;
            std::uint8_t* p = &s.checker.pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    // The picture keeps its address, so the version is what tells that its pixels changed.
    s.checker.version += 1;
}

// The hover preview, tinted (blue for a selection, red for what Magic Erase would take),
// drawn again when its mask changed; whether it is shown: for the picture it was found on,
// while the pointer rests over it with the Object or Remove tool and nothing is under way.
bool hover_shown(State& s) {
    // Needs a document, which the caller checks, since the serial compared below is read from it.
    // An edit to the picture changes that serial and so hides a preview found on the earlier
    // state.
    const Tool tool = tool_in_effect(s);
    if ((tool != Tool::Object && tool != Tool::Remove) || !s.pointer_in || !s.hover_valid ||
        s.drag != Canvas_Drag::None || s.erasing || s.hover_mask.empty() ||
        s.hover_state != imagecore::current_serial(*s.doc))
        return false;
    const auto w = s.hover_size[0], h = s.hover_size[1];
    // The loop below reads w × h bytes of the mask, so a shorter one is turned down here.
    if (w < 1 || h < 1 || s.hover_mask.size() < std::size_t(w * h)) return false;
    const std::uint32_t key = tool == Tool::Remove ? 2 : 1;
    // hover_shown remembers which tint the picture was drawn with, 1 for blue and 2 for red. Going
    // from one tool to the other draws it again; whoever puts in a new mask must reset the field,
    // or the old picture stays.
    if (s.hover_shown == key) return true;
    const std::array<std::uint8_t, 3> tint =
        tool == Tool::Remove ? std::array<std::uint8_t, 3>{230, 38, 51} : std::array<std::uint8_t, 3>{30, 136, 229};
    veska::Image& img = s.hover_picture;
    img.width = int(w);
    img.height = int(h);
    img.pixels.assign(std::size_t(w * h) * 4, 0);
    for (std::size_t i = 0; i < std::size_t(w * h); ++i) {
        std::uint8_t* p = &img.pixels[i * 4];
        p[0] = tint[0], p[1] = tint[1], p[2] = tint[2];
        // The mask's strength becomes the opacity, at most 115 of 255, so the picture shows
        // through: 255 gives 115, 128 gives 57. The tint itself isn't multiplied by it.
        p[3] = std::uint8_t(s.hover_mask[i] * 115 / 255);
    }
    img.version += 1;
    s.hover_shown = key;
    return true;
}

void canvas_view(State& s, Ui& ui, std::array<float, 2> size) {
    const Theme& th = ui.tree.theme;
    // The zoom, scale and centre helpers below are given nothing but the state, so this pass's
    // size and scale are stored before they are called. A scale of 0 or less counts as 1.
    s.view_size = size;
    s.ui_scale = s.window_scale > 0 ? s.window_scale : 1;
    Node area =
        container(ui, {.axis = Axis::Stack, .width = size[0], .height = size[1], .bg = th.color.surface_high}, 0x4200);
    key_area(ui, area, "Canvas");  // the tools' keys, Space's pan and the nudges act on it
    pointer_samples(ui, area, handler_fn(samples_got), true);
    zoom_register(ui, area, handler_fn(zoomed));
    const Cursor look = canvas_cursor(s);
    // The hotspot is the middle of the brush picture, so that the ring sits around the point
    // painted; its width serves for both directions, as the ring is square.
    const int ring = s.brush_cursor.width;
    pointer_area(ui, area,
                 {.on_scroll = handler_fn(wheel_turned),
                  .on_double_click = boxed(msg::Canvas_Double{}),
                  .cursor = look,
                  .cursor_image = look == Cursor::Picture ? &s.brush_cursor : nullptr,
                  .hotspot = {ring / 2, ring / 2}});
    // Static, so that the array outlives this call if the key handler keeps a view of it.
    static constexpr Key held[] = {Key::Space, Key::Alt_L, Key::Shift_L};
    key_hold(ui, area, held, handler_fn(key_changed));
    if (s.doc) {
        const imagecore::Document& d = *s.doc;
        // Zoom counts device pixels per picture pixel while layout is in points: a zoom of 2 on a
        // display of scale 2 is 1 point per picture pixel.
        const float z = effective_zoom(s), sc = device_scale(s), per = z / sc;  // points per picture pixel
        const auto c = effective_centre(s);
        // Places the picture so that its point c falls in the middle of the area. With an area 928
        // wide, a picture 400 wide, c at 200 and 2 points per pixel, left is 464 - 400 = 64 and
        // right is 64 + 800 = 864.
        const float left = size[0] / 2 - c[0] * per, top = size[1] / 2 - c[1] * per;
        const float right = left + float(d.size[0]) * per, bottom = top + float(d.size[1]) * per;
        // The part in sight, in points of the area. At 4 points per pixel the same picture runs
        // from -336 to 1264 and is cut to 0 and 928. When it lies wholly outside, x1 is not above
        // x0 and nothing is drawn.
        const float x0 = std::max(left, 0.0f), y0 = std::max(top, 0.0f);
        const float x1 = std::min(right, size[0]), y1 = std::min(bottom, size[1]);
        if (x1 > x0 && y1 > y0) {
            // The squares hold one pixel for each device pixel, so the area's size is scaled and
            // rounded: 928 points at scale 1.5 make 1392.
            const int cw = int(sc * size[0] + 0.5f), ch = int(sc * size[1] + 0.5f);
            if (cw >= 1 && ch >= 1 && cw <= 1048576 && ch <= 1048576) ensure_checker(s, cw, ch);
            column(ui, {.width = x1 - x0, .height = y1 - y0, .offset = {x0, y0}}, 1);
            // The source is taken at the area's own coordinates, not the picture's, so the squares
            // stay still while the picture is panned over them.
            image(ui, &s.checker,
                  {.width = x1 - x0,
                   .height = y1 - y0,
                   .fit = Image_Fit::Stretch,
                   .source = {x0 * sc, y0 * sc, (x1 - x0) * sc, (y1 - y0) * sc},
                   .pixelated = true});
            end(ui);
            column(ui, {.width = x1 - x0, .height = y1 - y0, .offset = {x0, y0}}, 2);
            // The source goes back from points to picture pixels: cut at 0 with left at -336 and 4
            // points per pixel, it starts at pixel 84 and is 232 wide. From a zoom of 2 the pixels
            // keep hard edges, and from 8 the grid may show between them.
            canvas(ui, s.gpu, d.composite,
                   {.width = x1 - x0,
                    .height = y1 - y0,
                    .label = "Picture",
                    .fit = Image_Fit::Stretch,
                    .source = {(x0 - left) / per, (y0 - top) / per, (x1 - x0) / per, (y1 - y0) / per},
                    .pixelated = z >= 2,
                    .pixel_grid = s.pixel_grid && z >= 8});
            end(ui);
        }
        if (x1 > x0 && y1 > y0 && hover_shown(s)) {
            // The mask can be of another size than the picture, so the source is scaled to it: a
            // mask 1024 wide for a picture of 4096 gives kx 0.25.
            const float kx = float(s.hover_size[0]) / float(d.size[0]), ky = float(s.hover_size[1]) / float(d.size[1]);
            column(ui, {.width = x1 - x0, .height = y1 - y0, .offset = {x0, y0}}, 4);
            image(ui, &s.hover_picture,
                  {.width = x1 - x0,
                   .height = y1 - y0,
                   .fit = Image_Fit::Stretch,
                   .source = {(x0 - left) / per * kx, (y0 - top) / per * ky, (x1 - x0) / per * kx,
                              (y1 - y0) / per * ky}});
            end(ui);
        }
        // Must run before overlay_shown is read. The overlay covers the whole area, not the
        // picture's visible part, so what it draws can reach past the picture's edges.
        overlay_update(s);
        if (s.overlay_shown) {
            column(ui, {.width = size[0], .height = size[1]}, 3);
            image(ui, &s.overlay, {.width = size[0], .height = size[1], .fit = Image_Fit::Stretch});
            end(ui);
        }
        // Built after the overlay, so that its card lies over it in the stack.
        text_editor(s, ui);
    }
    // Last in the stack, so in front of the rest, and outside the check above, so it is built
    // without a picture too.
    task_bar(s, ui, size);
    end(ui);
}

void history_list(State& s, Ui& ui);

void side_panel(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    column(ui, {.align = Align::Stretch, .width = side_width, .bg = th.color.surface}, 11);
    // Above, scrolling: the active layer's properties (an adjustment's controls, a text or
    // shape layer's settings) and the colours; below, half the height the bars leave (220 to
    // 520 points): the layers and the history.
    scroll(ui, {.gap = 14.0f, .padding = 12.0f, .align = Align::Stretch, .flex = 1}, 1);
    // A layer has one kind, so at most one of this panel and vector_panel's has anything to show.
    if (s.doc)
        if (const imagecore::Layer* a = imagecore::layer(*s.doc, s.doc->active);
            a && a->kind == imagecore::Layer_Kind::Adjustment)
            adjust_panel(s, ui, a->props.adjust);
    vector_panel(s, ui);
    colour_panel(s, ui);
    end(ui);
    box(ui, {.height = 1, .bg = th.color.outline_variant, .key = 2});
    // Half of what the bars leave: a window 820 high gives (820 - 104) / 2 = 358. One 500 high
    // gives 198, raised to 220, and one 1300 high gives 598, lowered to 520.
    const float lower = std::clamp((s.window[1] - menu_bar_height - options_height - status_height) * 0.5f, 220.0f, 520.0f);
    column(ui, {.gap = 8.0f, .padding = 12.0f, .align = Align::Stretch, .height = lower}, 3);
    constexpr std::string_view tabs[] = {"Layers", "History"};
    segmented(ui, s.side_tab, tabs, handler_fn(tab_chosen), {.label = "Panel", .key = 1});
    // history_list reads the document without a check, so it is kept from running when there is
    // none; layers_panel is called either way.
    if (s.side_tab == 0)
        layers_panel(s, ui);
    else if (s.doc)
        history_list(s, ui);
    end(ui);
    end(ui);
}

// The history: "New picture" (or "Opened") and every step, the current one selected; only
// the rows in sight are built.
void history_list(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    // Kept for the whole function, as the row names below are views into it.
    const auto names = imagecore::history_names(*s.doc);
    const bool opened = !s.doc_path.empty() || !s.opened_from.empty();
    column(ui, {.align = Align::Stretch, .flex = 1, .bg = th.color.fill, .radius = 8}, 0x4157);
    // One row more than there are steps: row 0 is the picture before the first step, and row n
    // shows names[n - 1].
    const List_Range range = list(ui,
                                  {.count = std::int64_t(names.names.size()) + 1,
                                   .row_height = list_row_look(th).min_height,
                                   .gap = 2.0f,
                                   .padding = 4.0f,
                                   .flex = 1,
                                   .label = "History"},
                                  1);
    // The cursor counts steps in the same way, so 0 selects the first row. With three steps and
    // the cursor at 1, row 1 is selected and rows 2 and 3 carry the redo tip.
    for (std::int64_t step = range.first; step < range.last; ++step) {
        const std::string_view name = step == 0 ? (opened ? "Opened" : "New picture")
                                                : std::string_view(names.names[std::size_t(step - 1)]);
        // The row's number is the state to go to, so one message serves both undo and redo. The
        // key follows the step, not the place on screen, so a row keeps its identity while the
        // list scrolls.
        const Node row = list_row(ui, name,
                                  {.on_click = boxed(msg::History_Go{step}),
                                   .selected = step == names.cursor,
                                   .key = std::uint64_t(step) + 1});
        if (step > names.cursor) tooltip(ui, row, "Undone: click to redo up to here");
    }
    end(ui);
    end(ui);
}

void status_line(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    row(ui,
        {.gap = 16.0f,
         .padding = 1.0f,
         .align = Align::Center,
         .height = status_height,
         .bg = th.color.surface_variant},
        4);
    // An empty box whose following gap makes the 16-point margin, as the row's own padding is 1;
    // the one at the end does the same on the right.
    box(ui, {});
    if (s.doc) {
        const imagecore::Document& d = *s.doc;
        // One buffer serves the texts below in turn, each written over the last.
        char t[128];
        std::snprintf(t, sizeof t, "%lld \u00d7 %lld px \u00b7 %.*s", static_cast<long long>(d.size[0]),
                      static_cast<long long>(d.size[1]), int(format_names[std::size_t(d.format) % 5].size()),
                      format_names[std::size_t(d.format) % 5].data());
        text(ui, t, {.role = Text_Role::Caption, .muted = true, .nowrap = true});
        // Rounded to the nearest, so a zoom of 0.667 reads 67 %, not 66.
        std::snprintf(t, sizeof t, "%d %%", int(std::lround(effective_zoom(s) * 100)));
        text(ui, t, {.role = Text_Role::Caption, .muted = true, .nowrap = true});
        if (s.pointer_in) {
            // Undoes the placing done in canvas_view: in an area 928 wide, with 2 points per pixel
            // and the centre at 200, a pointer at 664 is over (664 - 464) / 2 + 200 = 300.
            const float per = effective_zoom(s) / device_scale(s);
            const auto c = effective_centre(s);
            std::snprintf(t, sizeof t, "%d, %d", int((s.pointer[0] - s.view_size[0] / 2) / per + c[0]),
                          int((s.pointer[1] - s.view_size[1] / 2) / per + c[1]));
            text(ui, t, {.role = Text_Role::Caption, .muted = true, .nowrap = true});
        }
        if (d.sel_on) {
            row(ui, {.gap = 6.0f, .align = Align::Center}, 0x5e1);
            std::snprintf(t, sizeof t, "Selected %lld \u00d7 %lld", static_cast<long long>(d.sel_rect.w),
                          static_cast<long long>(d.sel_rect.h));
            text(ui, t, {.role = Text_Role::Caption, .muted = true, .nowrap = true});
            button(ui, "Deselect", boxed(msg::Deselect{}),
                   {.variant = Button_Variant::Ghost, .size = Button_Size::Small});
            end(ui);
        }
    }
    // Takes up the free width, which pushes the message and Stop to the right.
    box(ui, {.flex = 1});
    // A status message hides the busy text until it is cleared.
    const std::string& line = s.status.empty() ? s.busy_text : s.status;
    if (!line.empty()) text(ui, line, {.role = Text_Role::Caption, .nowrap = true});
    // Offered while answers are awaited or a file is being read, and taken away once stopping has
    // begun, so it isn't asked for twice.
    if ((s.asks_out > 0 || s.reading) && !finder_stopping())
        button(ui, "Stop", boxed(msg::Smart{msg::Subject_Stop{}}),
               {.variant = Button_Variant::Ghost, .size = Button_Size::Small, .key = 0x5709});
    box(ui, {});
    end(ui);
}

// The unsaved-changes question before the picture is let go.
void question(State& s, Ui& ui) {
    const std::string title = "Save the changes to \u201c" + ostel::ucd::display_file_name(s.doc_name) + "\u201d?";
    // Dismissing the dialog answers Cancel, so leaving it without a choice doesn't discard
    // anything.
    if (!dialog(ui, s.ask_open, boxed(msg::Answered{Answer::Cancel}), title, {.width = 420})) return;
    column(ui, {.gap = 16.0f, .align = Align::Stretch});
    text(ui, "If you don't, they're gone.", {.muted = true});
    row(ui, {.gap = 8.0f});
    button(ui, "Don't Save", boxed(msg::Answered{Answer::Discard}), {.variant = Button_Variant::Ghost});
    // Keeps the button that loses work apart from the other two.
    box(ui, {.flex = 1});
    button(ui, "Cancel", boxed(msg::Answered{Answer::Cancel}), {.variant = Button_Variant::Secondary});
    button(ui, "Save", boxed(msg::Answered{Answer::Save}), {.is_default = true});
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace

void view(State& s, Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Borrowed, not owned, and set afresh on each pass, so the state can reach the tree's fonts
    // between passes.
    s.fonts = &ui.tree;
    // Themes are compared by name, so a change to one that keeps its name isn't picked up here. A
    // copy is finished and handed over, leaving s.theme as it was chosen.
    if (ui.tree.theme_asked.name != s.theme.name) {
        Theme t = s.theme;
        theme_finish(t, nullptr);
        tree_theme(ui.tree, t);
    }
    shortcuts(ui);
    // Taken after the theme may have been replaced, so the colours below are this pass's.
    const Theme& th = ui.tree.theme;
    const float w = std::max(s.window[0], 1.0f), h = std::max(s.window[1], 1.0f);
    // A 1280 × 820 window leaves 928 × 716. Held to at least 1, since a window narrower than the
    // strip and side panel would give a negative width.
    const std::array<float, 2> area{std::max(w - 352, 1.0f), std::max(h - 104, 1.0f)};
    column(ui, {.align = Align::Stretch, .width = w, .height = h, .bg = th.color.surface}, 1);
    row(ui, {.align = Align::Center, .height = menu_bar_height, .bg = th.color.surface_variant}, 2);
    menus(s, ui);
    end(ui);
    row(ui, {.gap = 16.0f, .padding = 8.0f, .align = Align::Center, .height = options_height, .bg = th.color.surface},
        5);
    options_bar(s, ui);
    end(ui);
    row(ui, {.flex = 1}, 3);
    tool_strip(s, ui);
    if (s.rulers) {
        // The rulers take a strip above and left of the canvas, with a corner box between.
        const std::array<float, 2> inner{std::max(area[0] - ruler_size, 1.0f), std::max(area[1] - ruler_size, 1.0f)};
        // The outer column keeps the full area, so that turning the rulers on shrinks the canvas
        // without moving the side panel.
        column(ui, {.width = area[0], .height = area[1]}, 6);
        row(ui, {}, 1);
        box(ui, {.width = ruler_size, .height = ruler_size, .bg = th.color.surface});
        // canvas_view stores the same size, but the top ruler is built before it and would
        // otherwise find the last pass's.
        s.view_size = inner;
        ruler_view(s, ui, false, inner[0]);
        end(ui);
        row(ui, {}, 2);
        ruler_view(s, ui, true, inner[1]);
        canvas_view(s, ui, inner);
        end(ui);
        end(ui);
    } else {
        canvas_view(s, ui, area);
    }
    side_panel(s, ui);
    end(ui);
    status_line(s, ui);
    end(ui);
    // Built once the window's column is closed, so that the dialogs take no room in its layout.
    new_dialog(s, ui);
    export_dialog(s, ui);
    feather_dialog(s, ui);
    size_dialog(s, ui);
    recovery_dialog(s, ui);
    help_dialog(s, ui);
    reset_dialog(s, ui);
    models_dialog(s, ui);
    filter_dialog(s, ui);
    question(s, ui);  // last, so that it is in front of a dialog that asked it
}

}  // namespace veska_paint

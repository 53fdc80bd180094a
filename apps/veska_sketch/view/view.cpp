// The window: the theme handed over, the keyboard shortcuts, the menu bar and the body
// row of the sidebar and the canvas area (the canvas area alone while the panels are
// hidden), then the questions and the toasts as overlays.
#include <algorithm>
#include <cmath>

#include "apps/veska_sketch/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/menu_bar.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_sketch {

namespace {

using namespace veska;

// Turns the state into one build of the window and ties each key, menu item and button to the
// message it sends. The view hands over the theme, stores the canvas area's size in the state,
// registers the shortcuts, and then builds the panels and the canvas, with the dialogs and toasts
// after them. Menu items and shortcuts change nothing themselves: they carry a boxed Msg to be
// handled later. Shortcuts are registered apart from the menus, so they work while the panels are
// hidden. Containers and opened menus are closed by end in reverse order, so each one opened needs
// its own. The grid's line positions are worked out separately from numbers alone.
void shortcuts(State& s, Ui& ui) {
    // The table is made anew at each build because F2 carries the index of the layer active at
    // that moment. The menus repeat these keys as texts, so a key changed here must be changed
    // there too.
    const struct {
        std::string_view keys;
        Msg msg;
    } table[] = {
        {"Ctrl+Z", msg::Undo{}},
        {"Ctrl+Shift+Z", msg::Redo{}},
        {"Ctrl+Y", msg::Redo{}},
        {"Ctrl+N", msg::New_Ask{}},
        {"Ctrl+O", msg::Open_Ask{}},
        {"Ctrl+S", msg::Save{}},
        {"Ctrl+Shift+S", msg::Save_As{}},
        {"Ctrl+E", msg::Export_Ask{}},
        {"Ctrl+Q", msg::Close{}},
        {"Ctrl+Shift+N", msg::Layer_Add{}},
        {"Ctrl+H", msg::Chrome_Toggle{}},
        {"Ctrl++", msg::Zoom_Step{+1}},
        {"Ctrl+-", msg::Zoom_Step{-1}},
        {"F", msg::Zoom_Fit{}},
        {"0", msg::Zoom_Reset{}},
        {"G", msg::Grid_Toggle{}},
        {"B", msg::Tool_Pick{Tool::Draw}},
        {"V", msg::Tool_Pick{Tool::Select}},
        {"F2", msg::Layer_Rename{s.doc.active}},
        {"1", msg::Kind_Pick{Brush_Kind::Pencil}},
        {"2", msg::Kind_Pick{Brush_Kind::Brush}},
        {"3", msg::Kind_Pick{Brush_Kind::Highlighter}},
        {"4", msg::Kind_Pick{Brush_Kind::Eraser}},
    };
    for (const auto& k : table) shortcut(ui, k.keys, boxed(k.msg));
    // Escape is registered just while it has something to end; otherwise the key is left untaken.
    if (s.has_selection || s.selecting || s.tool == Tool::Select) shortcut(ui, "Escape", boxed(msg::Escape{}));
}

// Each menu's items and its end stand inside the if, because a menu that is not open has nothing
// to close. The last end belongs to the menu bar itself.
void menus(State& s, Ui& ui) {
    const bool strokes = has_strokes(s.doc);
    menu_bar(ui);
    if (menu_bar_menu(ui, "File")) {
        menu_item(ui, "New", boxed(msg::New_Ask{}), {.shortcut = "Ctrl+N", .icon = Icon::File_Plus});
        menu_item(ui, "Open…", boxed(msg::Open_Ask{}), {.shortcut = "Ctrl+O", .icon = Icon::Folder_Open});
        const auto& recent = s.settings.recent_files;
        if (submenu(ui, "Open Recent", {.disabled = recent.empty(), .min_width = 180})) {
            // The message carries the position in recent_files, not the path, and the key comes
            // from the position too, so entries do not depend on their labels to be told apart.
            for (std::size_t i = 0; i < recent.size(); ++i)
                menu_item(ui, file_label(recent[i]), boxed(msg::Open_Recent{int(i)}), {.key = 500 + i});
            end(ui);
        }
        separator(ui);
        menu_item(ui, "Save", boxed(msg::Save{}), {.shortcut = "Ctrl+S", .icon = Icon::Save});
        menu_item(ui, "Save As…", boxed(msg::Save_As{}), {.shortcut = "Ctrl+Shift+S"});
        separator(ui);
        // Disabling covers the menu item alone: Ctrl+E is registered without this condition, so
        // the message can also arrive with no strokes or before the GPU is ready.
        menu_item(ui, "Export as PNG…", boxed(msg::Export_Ask{}),
                  {.shortcut = "Ctrl+E", .disabled = !strokes || !s.gpu_ready, .icon = Icon::Download});
        separator(ui);
        menu_item(ui, "Quit", boxed(msg::Close{}), {.shortcut = "Ctrl+Q"});
        end(ui);
    }
    if (menu_bar_menu(ui, "Edit")) {
        menu_item(ui, "Undo", boxed(msg::Undo{}), {.shortcut = "Ctrl+Z", .disabled = s.undo.empty(), .icon = Icon::Undo_2});
        menu_item(ui, "Redo", boxed(msg::Redo{}),
                  {.shortcut = "Ctrl+Shift+Z", .disabled = s.redo.empty(), .icon = Icon::Redo_2});
        separator(ui);
        // The item clears the selection through its own message, while the Escape key shown beside
        // it sends msg::Escape.
        menu_item(ui, "Clear the Selection", boxed(msg::Select_Clear{}),
                  {.shortcut = "Escape", .disabled = !s.has_selection});
        end(ui);
    }
    if (menu_bar_menu(ui, "View")) {
        menu_item(ui, "Zoom In", boxed(msg::Zoom_Step{+1}), {.shortcut = "Ctrl++", .icon = Icon::Zoom_In});
        menu_item(ui, "Zoom Out", boxed(msg::Zoom_Step{-1}), {.shortcut = "Ctrl+-", .icon = Icon::Zoom_Out});
        menu_item(ui, "Actual Size", boxed(msg::Zoom_Reset{}), {.shortcut = "0"});
        menu_item(ui, "Fit the Drawing", boxed(msg::Zoom_Fit{}),
                  {.shortcut = "F", .disabled = !strokes, .icon = Icon::Maximize});
        separator(ui);
        menu_item(ui, "Grid", boxed(msg::Grid_Toggle{}), {.shortcut = "G", .checked = s.brush.grid_visible});
        menu_item(ui, "Panels", boxed(msg::Chrome_Toggle{}), {.shortcut = "Ctrl+H", .checked = s.brush.chrome_visible});
        end(ui);
    }
    if (menu_bar_menu(ui, "Tools")) {
        menu_item(ui, "Draw", boxed(msg::Tool_Pick{Tool::Draw}),
                  {.shortcut = "B", .checked = s.tool == Tool::Draw, .radio = true});
        menu_item(ui, "Select", boxed(msg::Tool_Pick{Tool::Select}),
                  {.shortcut = "V", .checked = s.tool == Tool::Select, .radio = true});
        separator(ui);
        // The position is cast straight to Brush_Kind, so KIND_NAMES and KIND_KEYS must keep the
        // order of that enum.
        for (std::size_t k = 0; k < KIND_NAMES.size(); ++k)
            menu_item(ui, KIND_NAMES[k], boxed(msg::Kind_Pick{Brush_Kind(k)}),
                      {.shortcut = KIND_KEYS[k], .checked = s.brush.kind == Brush_Kind(k), .radio = true, .key = 600 + k});
        end(ui);
    }
    if (menu_bar_menu(ui, "Layer")) {
        const int a = s.doc.active, n = int(s.doc.layers.size());
        // The range is checked before the layer is read; an active index outside it counts as not
        // visible, and the item then says "Show".
        const bool visible = a >= 0 && a < n && s.doc.layers[std::size_t(a)].visible;
        menu_item(ui, "New Layer", boxed(msg::Layer_Add{}), {.shortcut = "Ctrl+Shift+N", .icon = Icon::Plus});
        menu_item(ui, "Rename…", boxed(msg::Layer_Rename{a}), {.shortcut = "F2"});
        menu_item(ui, visible ? "Hide" : "Show", boxed(msg::Layer_Visible{a}),
                  {.icon = visible ? Icon::Eye_Off : Icon::Eye});
        separator(ui);
        // Layers are stored from the bottom up, so moving up adds 1 to the index. With three
        // layers, index 2 is the top and cannot go up, and index 0 cannot go down.
        menu_item(ui, "Move Up", boxed(msg::Layer_Move{a, +1}), {.disabled = a >= n - 1, .icon = Icon::Arrow_Up});
        menu_item(ui, "Move Down", boxed(msg::Layer_Move{a, -1}), {.disabled = a <= 0, .icon = Icon::Arrow_Down});
        separator(ui);
        // Needs a second layer, so that a drawing keeps at least one.
        menu_item(ui, "Delete…", boxed(msg::Layer_Ask_Delete{a}), {.disabled = n < 2, .icon = Icon::Trash});
        end(ui);
    }
    end(ui);
}

}  // namespace

// Gives the whole-pixel positions of the grid lines along one axis. With offset 10, zoom 1 and
// extent 200 the step is 64 and the indexes run from -1 to 2: -54 is dropped, leaving 10, 74 and
// 138.
std::vector<float> grid_lines(float offset, float zoom, float extent) {
    std::vector<float> out;
    // Written as negated comparisons so that a zoom or extent that is not a number also ends here.
    if (!(zoom > 0) || !(extent > 0) || !std::isfinite(offset)) return out;
    double s = 64;
    // Widens the step fourfold until lines are at least 16 pixels apart: at zoom 0.1, 64 gives 6.4
    // pixels and 256 gives 25.6. The count of 64 ends the loop for tiny zooms.
    for (int i = 0; i < 64 && zoom * s < 16; ++i) s *= 4;
    double left = (0 - double(offset)) / zoom, right = (double(extent) - offset) / zoom;
    double first = std::floor(left / s), last = std::floor(right / s);
    // Past 2^52 lines from the origin the steps are no longer whole: nothing to draw.
    if (!(std::abs(first) < 0x1p52 && std::abs(last) < 0x1p52)) return out;
    // The conversion is sound only after the check above, which keeps both values well within 64
    // bits.
    auto from = std::int64_t(first), to = std::int64_t(last);
    // The cap bounds the result however large the extent; at 16 pixels apart, 4096 lines still
    // span 65536 pixels.
    for (std::int64_t i = from; i <= to && out.size() < 4096; ++i) {
        double x = std::floor(double(zoom) * double(i) * s + offset);
        // Rounding down to the step can put the first line before the left edge, so positions
        // outside the extent are dropped here.
        if (x >= 0 && x < extent) out.push_back(float(x));
    }
    return out;
}

void view(State& s, Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Themes are compared by name, so finishing and handing one over happens on a change of name
    // and not at every build. The work is done on a copy, which leaves the state's theme as it
    // was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        Theme t = s.theme;
        theme_finish(t, nullptr);
        tree_theme(ui.tree, t);
    }
    const Theme& th = ui.tree.theme;
    const bool panels = s.brush.chrome_visible;
    // Set before the canvas is built, from the viewport of the last layout.
    s.area = canvas_area_size(ui.tree.viewport, panels);
    // Zero, negative and not-a-number scales all become 1.
    if (!(s.device_scale > 0)) s.device_scale = 1;
    shortcuts(s, ui);
    // At least one pixel each way, so a viewport still at zero does not give an empty root.
    container(ui,
              {.align = Align::Stretch,
               .width = std::max(ui.tree.viewport.x, 1.0f),
               .height = std::max(ui.tree.viewport.y, 1.0f),
               .bg = th.color.surface},
              1);
    if (panels) {
        container(ui, {.axis = Axis::Row, .align = Align::Center, .height = menu_bar_height, .bg = th.color.surface_variant},
                  2);
        menus(s, ui);
        end(ui);
    }
    // The row takes the height the menu bar leaves, or all of it when the panels are hidden.
    container(ui, {.axis = Axis::Row, .flex = 1}, 3);
    if (panels) sidebar_view(s, ui);
    canvas_view(s, ui);
    end(ui);
    end(ui);
    // The overlays come after both ends, so they belong to neither the body row nor the root
    // container and are built with the panels hidden too.
    delete_dialog(s, ui);
    keep_dialog(s, ui);
    export_dialog(s, ui);
    toasts_view(s, ui);
}

}  // namespace veska_sketch

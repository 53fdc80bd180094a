// The sidebar: tool and brush kind, size with its presets, pressure curve and thickness
// lock, the colour picker with the recent colours, the layers, and the grid switch.
#include <cmath>
#include <format>

#include "apps/veska_sketch/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_sketch {

namespace {

using namespace veska;

// Builds the sidebar from State on each pass, with handlers that turn a widget's new value into a
// message; the values shown come from State again on the next pass. Segmented controls report a
// position, so the label arrays, the enums and these handlers have to agree on order. The one
// field a widget gets by pointer is the text of a layer's rename. Numeric keys tell siblings apart
// and have to stay unique within their parent, including those layers_view adds to the scrolling
// column.
Msg tool_picked(const Ev<std::int64_t>& e) {
    return msg::Tool_Pick{e.value == 1 ? Tool::Select : Tool::Draw};
}
// The clamp keeps the cast within the four kinds, whose enum values have to follow the order of
// the labels.
Msg kind_picked(const Ev<std::int64_t>& e) {
    return msg::Kind_Pick{Brush_Kind(std::clamp<std::int64_t>(e.value, 0, 3))};
}
Msg size_dragged(const Ev<float>& e) {
    return msg::Size_Set{e.value};
}
Msg pressure_picked(const Ev<std::int64_t>& e) {
    return msg::Pressure_Pick{int(std::clamp<std::int64_t>(e.value, 0, 2))};
}
// The event's value is ignored, as the message flips what State holds.
Msg lock_toggled(const Ev<bool>&) {
    return msg::Lock_Toggle{};
}
Msg colour_changed(const Ev<Color>& e) {
    return msg::Colour_Set{e.value};
}
Msg grid_toggled(const Ev<bool>&) {
    return msg::Grid_Toggle{};
}
// The event carries only a view of the text, so the message takes its own copy.
Msg name_submitted(const Ev<std::string_view>& e) {
    return msg::Layer_Rename_Done{std::string(e.value)};
}

void section(Ui& ui, std::string_view title, std::uint64_t key) {
    text(ui, title, {.role = Text_Role::Label, .weight = Font_Weight::Semibold, .key = key});
}

// The label is still passed although only the icon shows, which leaves the button with a name; the
// tip can say more, such as a shortcut.
Node icon_button(Ui& ui, std::string_view label, Msg m, Icon icon, bool disabled, std::string_view tip,
                 std::uint64_t key) {
    Node b = button(ui, label, boxed(std::move(m)),
                    {.variant = Button_Variant::Ghost,
                     .disabled = disabled,
                     .icon = icon,
                     .icon_only = true,
                     .size = Button_Size::Small,
                     .key = key});
    tooltip(ui, b, tip);
    return b;
}

void layers_view(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    row(ui, {.gap = 4.0f, .align = Align::Center}, 20);
    text(ui, "Layers", {.role = Text_Role::Label, .weight = Font_Weight::Semibold, .flex = 1, .key = 1});
    icon_button(ui, "New layer", msg::Layer_Add{}, Icon::Plus, false, "New layer (Ctrl+Shift+N)", 2);
    end(ui);
    column(ui, {.gap = 2.0f, .padding = 4.0f, .align = Align::Stretch, .bg = th.color.fill, .radius = 8}, 21);
    const int n = int(s.doc.layers.size());
    // From the last index down, so the layer drawn last is at the top of the list.
    for (int m = n - 1; m >= 0; --m) {
        const Layer& l = s.doc.layers[std::size_t(m)];
        const bool active = m == s.doc.active;
        // Built from the layer's id, not its position, so a row keeps its identity when layers
        // move. Each id has 16 keys: id 3 starts at 65536 + 48 = 65584, and the row's parts use
        // the next six.
        const std::uint64_t key = 65536 + 16 * std::uint64_t(std::uint32_t(s.layer_ids[std::size_t(m)]));
        Node r = row(ui,
                     {.gap = 4.0f,
                      .padding = 4.0f,
                      .align = Align::Center,
                      .height = 34,
                      .bg = active ? th.color.primary_container : Color{},
                      .radius = 6},
                     key);
        icon_button(ui, l.visible ? "Hide" : "Show", msg::Layer_Visible{m}, l.visible ? Icon::Eye : Icon::Eye_Off,
                    false, l.visible ? "Hide this layer" : "Show this layer", key + 1);
        // The field takes the place of both the name and the stroke count, and edits rename_text
        // in State directly.
        if (m == s.renaming) {
            text_input(ui, {.value = &s.rename_text,
                            .on_submit = handler_fn(name_submitted),
                            .label = "Layer name",
                            .flex = 1,
                            .compact = true,
                            .on_cancel = boxed(msg::Layer_Rename_Cancel{}),
                            .focus = true,
                            .key = key + 2});
        } else {
            text(ui, l.name, {.muted = !l.visible, .nowrap = true, .ellipsis = Ellipsis::End, .flex = 1, .key = key + 2});
            text(ui, std::format("{}", l.strokes.size()), {.role = Text_Role::Caption, .muted = true, .key = key + 3});
        }
        if (active) {
            // Up means a higher index, so the last layer can't go up and layer 0 can't go down.
            // Delete is disabled for the only layer, so a drawing keeps at least one.
            icon_button(ui, "Move up", msg::Layer_Move{m, +1}, Icon::Chevron_Up, m >= n - 1, "Move up", key + 4);
            icon_button(ui, "Move down", msg::Layer_Move{m, -1}, Icon::Chevron_Down, m == 0, "Move down", key + 5);
            icon_button(ui, "Delete layer", msg::Layer_Ask_Delete{m}, Icon::Trash, n < 2, "Delete this layer", key + 6);
        }
        end(ui);
        // The row's node is still valid after end, so the whole row can be made to select on a
        // click and rename on a double click.
        clickable(ui, r, {.on_click = boxed(msg::Layer_Pick{m}), .label = l.name});
        pointer_area(ui, r, {.on_double_click = boxed(msg::Layer_Rename{m})});
    }
    end(ui);
}

}  // namespace

void sidebar_view(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    // The outer column fixes the width, and the scroll inside takes the height that's left, so a
    // long layer list scrolls.
    column(ui, {.align = Align::Stretch, .width = sidebar_width, .bg = th.color.surface}, 10);
    scroll(ui, {.gap = 14.0f, .padding = 14.0f, .align = Align::Stretch, .flex = 1}, 1);

    static constexpr std::string_view tools[] = {"Draw", "Select"};
    segmented(ui, std::int64_t(s.tool), tools, handler_fn(tool_picked), {.label = "Tool", .key = 2});
    section(ui, "Brush", 3);
    static constexpr std::string_view kinds[] = {"Pencil", "Brush", "Marker", "Eraser"};
    segmented(ui, std::int64_t(s.brush.kind), kinds, handler_fn(kind_picked), {.label = "Brush", .key = 4});

    column(ui, {.gap = 6.0f, .align = Align::Stretch}, 5);
    row(ui, {.gap = 8.0f, .align = Align::Center}, 1);
    text(ui, "Size", {.flex = 1, .key = 1});
    // Rounded for display only: a size of 4.5 reads 5 px while the brush keeps 4.5.
    text(ui, std::format("{} px", std::int64_t(std::floor(double(s.brush.size) + 0.5))),
         {.role = Text_Role::Caption, .muted = true, .key = 2});
    end(ui);
    slider(ui, s.brush.size, 1, 50, handler_fn(size_dragged), {.step = 1, .width = 268, .label = "Size", .key = 2});
    row(ui, {.gap = 4.0f}, 3);
    for (std::size_t i = 0; i < SIZE_PRESETS.size(); ++i) {
        float p = SIZE_PRESETS[i];
        button(ui, std::format("{}", int(p)), boxed(msg::Size_Set{p}),
               {.variant = p == s.brush.size ? Button_Variant::Secondary : Button_Variant::Ghost,
                .size = Button_Size::Small,
                .key = i + 1});
    }
    end(ui);
    end(ui);

    column(ui, {.gap = 6.0f, .align = Align::Stretch}, 6);
    text(ui, "Pressure", {.key = 1});
    static constexpr std::string_view curves[] = {"Soft", "Normal", "Firm"};
    // The curve is shown by its position in PRESSURE_ORDER, which therefore has to follow the
    // order of these labels.
    auto at = std::find(PRESSURE_ORDER.begin(), PRESSURE_ORDER.end(), s.brush.pressure_curve);
    segmented(ui, at - PRESSURE_ORDER.begin(), curves, handler_fn(pressure_picked), {.label = "Pressure", .key = 2});
    Node lock = checkbox(ui, s.brush.thickness_lock, "Lock thickness", handler_fn(lock_toggled), {.key = 3});
    tooltip(ui, lock, "New strokes keep their width on the screen however far in or out it's zoomed");
    end(ui);

    section(ui, "Colour", 7);
    color_picker(ui, s.brush.color, handler_fn(colour_changed), "Colour", 268, 8);
    // Limits the loop to six swatches whatever the count says; with none, the row is left out so
    // it adds no gap.
    int recent = std::clamp(s.brush.recent_count, 0, 6);
    if (recent > 0) {
        row(ui, {.gap = 6.0f}, 9);
        for (int i = 0; i < recent; ++i) {
            Node sw = container(ui, {.width = 26, .height = 26, .bg = s.brush.recent_colors[std::size_t(i)], .radius = 6},
                                std::uint64_t(i) + 1);
            end(ui);
            // The message carries the swatch's position, not its colour. Labels count from 1, so
            // position 0 is “Recent colour 1”.
            clickable(ui, sw,
                      {.on_click = boxed(msg::Colour_Recent{i}), .label = std::format("Recent colour {}", i + 1)});
        }
        end(ui);
    }

    // Adds its heading and list straight into this scroll under keys 20 and 21, so those can't be
    // used for other children here.
    layers_view(s, ui);
    checkbox(ui, s.brush.grid_visible, "Grid", handler_fn(grid_toggled), {.key = 12});
    end(ui);
    end(ui);
}

}  // namespace veska_sketch

/*
 * Builds the Layers panel from the state and sends messages for edits, leaving the document as it
 * is. layers_panel puts the active layer's options on top, then the list, then the buttons, and
 * leaves the stack's rows outside the range from the list unbuilt. The stack is stored bottom
 * first and shown top first, so row_key and the loop in layers_panel must turn indices round the
 * same way. blend_choices and blend_chosen are a pair too: the index one gives is only right in
 * the list the other gives.
 */
#include "apps/veska_paint/view/layers_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/veska_paint/icons/icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

// blend_chosen uses a mode's number as an index here, so the order is part of the contract and a
// new name must go where its mode stands.
const std::array<std::string_view, 27> BLEND_MODE_LABELS = {
    "Normal",       "Dissolve",    "Darken",     "Multiply",           "Colour Burn",    "Linear Burn",
    "Darker Colour", "Lighten",    "Screen",     "Colour Dodge",       "Linear Dodge (Add)", "Lighter Colour",
    "Overlay",      "Soft Light",  "Hard Light", "Vivid Light",        "Linear Light",   "Pin Light",
    "Hard Mix",     "Difference",  "Exclusion",  "Subtract",           "Divide",         "Hue",
    "Saturation",   "Colour",      "Luminosity"};

namespace {

using namespace veska;
using imagecore::Layer;
using imagecore::Layer_Kind;

// A group's list is the same 27 names moved up by one: "Normal" is 0 for a layer and 1 for a
// group, "Luminosity" 26 and 27. It is filled from the array above, which therefore has to stay
// defined before it.
const std::array<std::string_view, 28> group_labels = [] {
    std::array<std::string_view, 28> out{"Pass Through"};
    std::ranges::copy(BLEND_MODE_LABELS, out.begin() + 1);
    return out;
}();

// The list is told this height, and both layer_row and the blank box for a missing layer use it,
// so the built rows fit the places the list reckons with.
constexpr float row_height = 34, row_gap = 2;

// The value is the index in the list on offer. For a group that is one more than the mode's
// number, with 0 for "Pass Through", and the message doesn't say which list it came from.
Msg mode_chosen(const Ev<std::int64_t>& ev) {
    return msg::Layer_Mode{ev.value};
}
// Wired as the slider's change handler, while opacity_done is its commit handler, so a value in
// motion and the final one arrive as different messages.
Msg opacity_dragged(const Ev<float>& ev) {
    return msg::Layer_Opacity{ev.value};
}
Msg opacity_done(const Ev<float>& ev) {
    return msg::Layer_Opacity_Done{ev.value};
}
Msg paint_on_chosen(const Ev<std::int64_t>& ev) {
    return msg::Mask_Paint{ev.value == 1};
}
// The event only lends a view of the text; the copy lets the message own it for as long as it
// lives.
Msg rename_typed(const Ev<std::string_view>& ev) {
    return msg::Rename_Text{std::string(ev.value)};
}
Msg rename_done(const Ev<std::string_view>& ev) {
    return msg::Rename_Done{std::string(ev.value)};
}

// The stack's entries, the top first, for the list's row keys.
std::uint64_t row_key(void* user, std::int64_t index) {
    // user is the document given as key_user. With 5 entries, row 0 reads stack[4] and row 4 reads
    // stack[0]; an index past the last row would wrap the unsigned subtraction.
    const auto& d = *static_cast<const imagecore::Document*>(user);
    return d.stack[d.stack.size() - 1 - std::size_t(index)].id;
}

// Groups don't come through here, as layer_row draws a folder for them; kinds without a case get
// the pixel icon.
Icon_Kind kind_icon(Layer_Kind k) {
    switch (k) {
        case Layer_Kind::Adjustment:
            return Icon_Kind::Adjustment;
        case Layer_Kind::Text:
            return Icon_Kind::Text;
        case Layer_Kind::Shape:
            return Icon_Kind::Shape;
        default:
            return Icon_Kind::Pixels;
    }
}

void options_row(State& s, Ui& ui, const Layer& a) {
    const Theme& th = ui.tree.theme;
    row(ui, {.gap = 8.0f, .align = Align::Center}, 0x1a01);
    // The key differs between a group and other layers, so a select made for the 28 group choices
    // isn't taken for the one with 27 when the active layer changes.
    select(ui, blend_chosen(a), blend_choices(a), handler_fn(mode_chosen),
           {.width = 150, .label = "Blend mode", .key = a.kind == Layer_Kind::Group ? 2u : 1u});
    slider(ui, a.props.opacity, 0, 1, handler_fn(opacity_dragged),
           {.flex = 1, .label = "Opacity", .on_commit = handler_fn(opacity_done), .key = 3});
    // opacity_percent stays within 0 to 100, so the longest text is "100 %", well inside the
    // buffer.
    char pct[16];
    std::snprintf(pct, sizeof pct, "%d %%", opacity_percent(a.props.opacity));
    text(ui, pct, {.role = Text_Role::Caption, .muted = true, .nowrap = true, .key = 4});
    end(ui);
    // A mask of 0 means the layer has none, and then there is nothing to switch between.
    if (a.mask) {
        row(ui, {.gap = 8.0f, .align = Align::Center}, 0x1a02);
        text(ui, "Paint on", {.role = Text_Role::Caption, .muted = true});
        constexpr std::string_view on[] = {"Layer", "Mask"};
        segmented(ui, s.on_mask ? 1 : 0, on, handler_fn(paint_on_chosen), {.label = "Paint on"});
        end(ui);
    }
    (void)th;
}

void layer_row(State& s, Ui& ui, const imagecore::Document& d, const Layer& l, float scale) {
    const Theme& th = ui.tree.theme;
    const bool active = l.id == d.active;
    // Keyed by the layer's id and not its position, so the row stays the same widget when the
    // layer moves in the stack.
    Node r = row(ui,
                 {.gap = 6.0f,
                  .padding = 4.0f,
                  .align = Align::Center,
                  .height = row_height,
                  .bg = active ? th.color.primary_container : Color{},
                  .radius = 6},
                 l.id);
    clickable(ui, r,
              {.on_click = boxed(msg::Layer_Select{l.id}),
               .label = l.props.name,
               .on_double_click = boxed(msg::Rename_Start{l.id})});
    // Indents by 16 for each group around the layer: one inside two groups starts 32 further in.
    box(ui, {.width = float(layer_depth(d, l.id)) * 16, .key = 1});
    const bool shown = l.props.visible;
    // The message carries the state wanted, not a toggle, so sending it twice ends in the same
    // place.
    Node eye = button(ui, shown ? "Hide" : "Show", boxed(msg::Layer_Visible{l.id, !shown}),
                      {.variant = Button_Variant::Ghost,
                       .icon = shown ? Icon::Eye : Icon::Eye_Off,
                       .icon_only = true,
                       .size = Button_Size::Small,
                       .key = 2});
    tooltip(ui, eye, shown ? "Hide this layer" : "Show this layer");
    if (l.kind == Layer_Kind::Group)
        icon(ui, Icon::Folder, {.key = 3});
    else
        image(ui, paint_icon(kind_icon(l.kind), scale, th.color.on_surface_muted), {.width = 20, .height = 20});
    // At most the row whose id matches rename_id becomes a field. It has another key than the
    // plain name, so the two aren't mistaken for one widget.
    if (s.rename_id == l.id) {
        text_input(ui, {.on_change = handler_fn(rename_typed),
                        .on_submit = handler_fn(rename_done),
                        .label = "Layer name",
                        .flex = 1,
                        .initial = s.rename_text,
                        .compact = true,
                        .on_cancel = boxed(msg::Rename_Cancel{}),
                        .focus = true,
                        .key = 5});
    } else {
        text(ui, l.props.name,
             {.role = Text_Role::Body, .nowrap = true, .ellipsis = Ellipsis::End, .flex = 1, .key = 6});
    }
    if (l.mask) {
        // on_mask is one flag for the whole state, so it is joined with active; otherwise the
        // masks of other layers would light up too.
        const bool painting = active && s.on_mask;
        Node mk = image(ui, paint_icon(Icon_Kind::Mask, scale, painting ? th.color.primary : th.color.on_surface_muted),
                        {.width = 20, .height = 20, .label = "Has a mask"});
        tooltip(ui, mk, "Has a mask");
    }
    if (l.props.clip) text(ui, "\u21b3", {.role = Text_Role::Caption, .muted = true, .key = 8});
    if (l.props.locked) icon(ui, Icon::Lock, {.label = "Locked", .key = 9});
    end(ui);
}

// Takes either a toolkit icon with a null img, or Icon::None with a drawn image. The label stands
// in for the text that icon_only hides.
void ghost(Ui& ui, std::string_view label, Icon ic, Image* img, Msg msg, bool disabled, std::string_view tip,
           std::uint64_t key) {
    Node b = button(ui, label, boxed(std::move(msg)),
                    {.variant = Button_Variant::Ghost,
                     .disabled = disabled,
                     .icon = ic,
                     .image = img,
                     .icon_only = true,
                     .key = key});
    tooltip(ui, b, tip);
}

void button_row(State& s, Ui& ui, const imagecore::Document& d, float scale) {
    const Theme& th = ui.tree.theme;
    const Layer* a = imagecore::layer(d, d.active);
    row(ui, {.gap = 2.0f, .align = Align::Center}, 0x1a04);
    ghost(ui, "New layer", Icon::Plus, nullptr, msg::Layer_New{Layer_Kind::Pixels}, false, "New layer (Ctrl+Shift+N)", 1);
    ghost(ui, "New group", Icon::Folder_Plus, nullptr, msg::Layer_New{Layer_Kind::Group}, false, "New group", 2);
    // Built without ghost because the menu below needs the button's node as its anchor, and ghost
    // returns nothing.
    Button_Options adj{.variant = Button_Variant::Ghost,
                       .image = paint_icon(Icon_Kind::Adjustment, scale, th.color.on_surface_muted),
                       .icon_only = true,
                       .key = 3};
    // Sends the opposite of the present state, so the same button opens and closes the menu.
    const Node adjust =
        button(ui, "New adjustment layer", boxed(msg::Adjust{msg::Adjust_Menu{!s.adjust_menu_open}}), adj);
    tooltip(ui, adjust, "New adjustment layer");
    // a is null when no active layer is found; that test comes first in these conditions, so the
    // kind and mask are read only from a real layer.
    ghost(ui, "Duplicate layer", Icon::Copy, nullptr, msg::Layer_Duplicate{}, !a || a->kind != Layer_Kind::Pixels,
          "Duplicate layer (Ctrl+J)", 4);
    ghost(ui, "Add a mask", Icon::None, paint_icon(Icon_Kind::Mask, scale, th.color.on_surface_muted), msg::Mask_Add{},
          !a || a->mask != 0, "Add a layer mask", 5);
    const bool locked = a && a->props.locked;
    ghost(ui, "Lock", locked ? Icon::Lock : Icon::Lock_Open, nullptr, msg::Layer_Lock{!locked}, !a,
          locked ? "Unlock this layer" : "Lock this layer", 6);
    box(ui, {.flex = 1, .key = 7});
    // Counts stack entries, groups included, so the last one left can't be deleted from here.
    ghost(ui, "Delete layer", Icon::Trash, nullptr, msg::Layer_Delete{}, d.stack.size() < 2, "Delete layer", 8);
    end(ui);
    if (menu(ui, adjust, s.adjust_menu_open, boxed(msg::Adjust{msg::Adjust_Menu{false}}),
             {.placement = Placement::Above, .min_width = 180, .key = 0x1a05, .button = true})) {
        // k is both the kind's number and the index of its name, so the names must follow the
        // enum's order. Entry 0 is not offered.
        for (std::size_t k = 1; k < imagecore::ADJUST_NAMES.size(); ++k)
            menu_item(ui, imagecore::ADJUST_NAMES[k], boxed(msg::Adjust{msg::Adjust_New{imagecore::Adjust_Kind(k)}}),
                      {.key = k});
        end(ui);
    }
}

}  // namespace

// Both arrays live as long as the program, so the span doesn't depend on the layer passed in.
std::span<const std::string_view> blend_choices(const imagecore::Layer& l) {
    if (l.kind == Layer_Kind::Group) return group_labels;
    return BLEND_MODE_LABELS;
}

// A mode number past the end is held at 26, so the index always stays below the list's length at
// the top. A group with mode 3 shows index 4, "Multiply", unless it passes through, which gives 0
// whatever its mode.
std::int64_t blend_chosen(const imagecore::Layer& l) {
    const auto mode = std::min<std::int64_t>(std::int64_t(l.props.mode), BLEND_MODE_LABELS.size() - 1);
    if (l.kind == Layer_Kind::Group) return l.props.pass_through ? 0 : mode + 1;
    return mode;
}

// Climbs the parent ids and counts the steps: a layer in a group that lies in another group gives
// 2. If parents formed a loop among 3 entries, the walk would stop with a depth of 4.
int layer_depth(const imagecore::Document& d, std::uint32_t id) {
    std::int64_t at = imagecore::stack_index(d, id);
    int depth = 0;
    // A stack is a tree; the bound only guards against a broken one.
    while (at >= 0 && depth <= int(d.stack.size())) {
        const std::uint32_t parent = d.stack[std::size_t(at)].parent;
        // A parent id of 0 marks the top level.
        if (parent == 0) break;
        ++depth;
        at = imagecore::stack_index(d, parent);
    }
    return depth;
}

int opacity_percent(float opacity) {
    // Must come before the clamp, which lets NaN through to an undefined conversion to int.
    // Infinity gives 0 as well, not 100.
    if (!std::isfinite(opacity)) return 0;
    // For example, 0.125 becomes 12.5, then 13 after adding a half and taking the floor.
    return int(std::floor(std::clamp(opacity, 0.0f, 1.0f) * 100 + 0.5f));
}

void layers_panel(State& s, Ui& ui) {
    if (!s.doc) return;
    const Theme& th = ui.tree.theme;
    imagecore::Document& d = *s.doc;
    // Icons are drawn for a scale of at least 1, also when the window's scale is smaller or still
    // 0.
    const float scale = std::max(s.window_scale, 1.0f);
    if (const Layer* a = imagecore::layer(d, d.active)) options_row(s, ui, *a);
    column(ui, {.align = Align::Stretch, .flex = 1, .bg = th.color.fill, .radius = 8}, 0x1a03);
    const List_Range range = list(ui,
                                  {.count = std::int64_t(d.stack.size()),
                                   .row_height = row_height,
                                   .key_of = row_key,
                                   .key_user = &d,
                                   .gap = row_gap,
                                   .padding = 4.0f,
                                   .flex = 1,
                                   .label = "Layers"},
                                  1);
    // The second test holds even if the list's range reaches past the stack; without it the index
    // below would wrap.
    for (std::int64_t i = range.first; i < range.last && std::size_t(i) < d.stack.size(); ++i) {
        const imagecore::Stack_Entry e = d.stack[d.stack.size() - 1 - std::size_t(i)];
        if (const Layer* l = imagecore::layer(d, e.id))
            layer_row(s, ui, d, *l, scale);
        else
            box(ui, {.height = row_height, .key = e.id});
    }
    end(ui);
    end(ui);
    button_row(s, ui, d, scale);
}

}  // namespace veska_paint

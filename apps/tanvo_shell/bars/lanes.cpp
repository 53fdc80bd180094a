/*
 * Turns a bar's edge, style, size and lane count into measurements, and builds the pieces applets
 * share from them. bar_lane fills the Lane_Layout that lane_group and side_chip read to choose
 * between a row, a wrapping container and a dock's line. lane_group leaves its container open for
 * the caller to fill and end, while side_chip returns a finished node. The converters at the end
 * pack widget events into Panel_Event messages, with the widget's tag saying what was edited.
 * Nothing is kept here between calls.
 */
#include "apps/tanvo_shell/bars/lanes.hpp"

#include <algorithm>
#include <cmath>

#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/measure.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Edge;
using panelconf::Style;

veska::Placement popup_side(panelconf::Edge edge) {
    switch (edge) {
        case panelconf::Edge::Top:
            return veska::Placement::Below;
        case panelconf::Edge::Left:
            return veska::Placement::Right;
        case panelconf::Edge::Right:
            return veska::Placement::Left;
        default:
            return veska::Placement::Above;
    }
}

namespace {

bool on_side(const panelconf::Bar& bar) {
    return bar.edge == Edge::Left || bar.edge == Edge::Right;
}

// Clears the flag for animated moves, so the container takes a new place at once; a node that is
// not found is ignored.
void jump(veska::Ui& ui, veska::Node n) {
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->clear(veska::Node_Flag::Animate_Moves);
}

}  // namespace

// A lane count of 0 means none was set. With 0 on the left edge, style Bar gives 2 lanes and any
// other style 1.
int effective_lanes(const panelconf::Bar& bar) {
    if (bar.lanes != 0) return bar.lanes;
    return bar.style == Style::Bar && on_side(bar) ? 2 : 1;
}

// n lanes have n - 1 gaps of 4 between them: size 40 with 2 lanes gives lanes of 32 and a
// thickness of 4 + 64 = 68. A one-lane top or bottom bar gets the default record, whose thickness
// and lane are 0, so check `side` or `across` before using them. The dock pointer is left null
// here.
Lane_Layout bar_lane(const panelconf::Bar& bar) {
    int n = effective_lanes(bar);
    float lane = float(bar.size - 8);
    float thickness = float(n - 1) * 4 + float(n) * lane;
    if (on_side(bar)) return {.side = true, .across = false, .lanes = n, .thickness = thickness, .lane = lane};
    if (n >= 2) return {.side = false, .across = true, .lanes = n, .thickness = thickness, .lane = lane};
    return {};
}

// Below 34 the padding shrinks with the bar: size 32 gives (32 - 26) / 2 = 3, and 26 or less gives
// 0. From 34 up the clamp already yields 4, so there is no jump at 44.
float bar_padding(const panelconf::Bar& bar) {
    if (effective_lanes(bar) == 1 && !on_side(bar) && bar.style == Style::Bar && bar.size < 44)
        return std::clamp((float(bar.size) - 26) * 0.5f, 0.0f, 4.0f);
    return 4;
}

// Names must match exactly; one in neither table counts as Content.
Lane_Kind lane_kind(std::string_view kind) {
    static constexpr std::string_view icons[] = {"control_centre", "notifications", "display", "volume", "battery",
                                                 "clipboard",      "notes",         "tiling",  "remote", "microphone",
                                                 "settings",       "power",         "backups"};
    static constexpr std::string_view lists[] = {"taskbar", "tray", "workspaces"};
    if (std::ranges::find(icons, kind) != std::end(icons)) return Lane_Kind::Icon;
    if (std::ranges::find(lists, kind) != std::end(lists)) return Lane_Kind::List;
    return Lane_Kind::Content;
}

Lane_Group lane_group(veska::Ui& ui, const Lane_Layout& lane, int count, std::uint64_t key, veska::Justify justify) {
    using veska::Axis;
    // In a dock the cell sizes come from the dock's own record, so `count` and `justify` are
    // ignored and the cell is reported as 0.
    if (lane.dock) {
        veska::Node n = veska::container(ui,
                                         {.axis = lane.dock->vertical ? Axis::Column : Axis::Row,
                                          .gap = 4.0f,
                                          .align = lane.dock->align,
                                          .justify = veska::Justify::Start},
                                         key);
        jump(ui, n);
        return {n, 0};
    }
    // The cells that share the thickness: no more than there are lanes, and at least 1 even for an
    // empty group, which keeps the division below from dividing by zero.
    int h = std::min(std::max(count, 1), std::max(lane.lanes, 1));
    veska::Node n;
    bool wraps = lane.side || lane.across;
    if (lane.across)
        n = veska::container(ui,
                             {.axis = Axis::Wrap_Column,
                              .gap = 4.0f,
                              .align = veska::Align::Center,
                              .justify = justify,
                              .height = lane.thickness},
                             key);
    else if (lane.side)
        n = veska::container(ui,
                             {.axis = Axis::Wrap,
                              .gap = 4.0f,
                              .align = veska::Align::Center,
                              .justify = justify,
                              .width = lane.thickness},
                             key);
    else
        n = veska::container(ui,
                             {.axis = Axis::Row,
                              .gap = veska::Space_Token::xxs,
                              .align = veska::Align::Center,
                              .justify = veska::Justify::Start},
                             key);
    jump(ui, n);
    if (!wraps) return {n, 0};
    // With a thickness of 68, two or more cells in 2 lanes get (68 - 4) / 2 = 32 each, while a
    // single cell takes all 68.
    return {n, (lane.thickness - 4 * float(h - 1)) / float(h)};
}

// Walks the tree depth first, setting each child before its own children; `node` itself is left as
// it is.
void lane_icons(veska::Ui& ui, veska::Node node, std::optional<bool> quiet, veska::Node skip, float size) {
    veska::Node_Data* d = veska::node_get(ui.tree, node);
    if (!d) return;
    for (veska::Node c = d->first; veska::node_get(ui.tree, c); c = veska::node_get(ui.tree, c)->next) {
        if (c == skip) continue;
        veska::button_options(ui, c, {.icon_size = size, .quiet = quiet});
        lane_icons(ui, c, quiet, skip, size);
    }
}

// Measures with the tree's own hook when one is set, else with the toolkit's text measure, and
// estimates when neither can work. The size is returned even when the text does not fit.
Text_Fit side_fits(veska::Ui& ui, std::string_view text, veska::Text_Role role,
                   std::optional<veska::Font_Weight> weight, float width) {
    const veska::Theme& th = ui.tree.theme;
    const veska::Text_Style& style = role == veska::Text_Role::Label ? th.type.label : th.type.caption;
    veska::Font_Weight w = weight.value_or(style.weight);
    veska::Vec2 size;
    if (!ui.tree.measure_text && !(ui.tree.text && ui.tree.text_ops)) {
        // The estimate takes half the font size per character: 10 characters at size 14 make 70 by
        // 17.5.
        size = {float(veska::utf8_count(text)) * style.size * 0.5f, style.size * 1.25f};
    } else if (!(style.size > 0 && style.size <= 4096)) {
        // Written as a negation so that NaN is caught too. The zero size then fits any width that
        // is not negative.
        size = {0, 0};
    } else {
        veska::Text_Measure m = ui.tree.measure_text ? ui.tree.measure_text : veska::text_measure;
        veska::Family_Id family = veska::look_family(ui.tree, style.family.empty() ? th.font_family : style.family);
        size = m(ui, text, w, false, family, false, style.size, 0);
    }
    return {size.x <= width, size};
}

// Rounding the half and doubling it keeps the size even: a lane of 32 at 0.66 gives 10.56, then
// 11, then 22. A lane of 20 would give 14 and is raised to 16.
float lane_icon_size(float lane, float f) {
    return std::clamp(2 * std::round(lane * f * 0.5f), 16.0f, 48.0f);
}

// Only a labelled chip on a side bar outside a dock can stack, and the choice is made anew on each
// call from the measured label. At a thickness of 68 the label may be 18 wide beside an icon, or
// 40 without one, before it stacks.
veska::Node side_chip(veska::Ui& ui, const Lane_Layout& lane, const Chip& c) {
    bool has_icon = c.icon != veska::Icon::None || !c.theme_icon.empty();
    bool stack = false;
    if (!c.icon_only && lane.side && !lane.dock)
        stack =
            !side_fits(ui, c.label, veska::Text_Role::Label, std::nullopt, lane.thickness - (has_icon ? 50 : 28)).fits;
    const veska::Theme& th = ui.tree.theme;
    if (stack) {
        // The column, icon and text keys are derived from the chip's key and differ from it and
        // from each other, so the stacked form never shares a key with the plain button.
        veska::Node col = veska::container(ui,
                                           {.axis = veska::Axis::Column,
                                            .gap = 2.0f,
                                            .padding = lane.thickness >= 48 ? 3.0f : 0.0f,
                                            .align = veska::Align::Center,
                                            .justify = veska::Justify::Start,
                                            .width = lane.thickness,
                                            .bg = c.pressed ? th.color.primary_container : veska::Color{},
                                            .radius = th.radius.lg * 8 / 12},
                                           c.key ^ 0x51de);
        jump(ui, col);
        float size = lane_icon_size(lane.lane, 0.66f);
        // The theme icon wins when both are given; the built-in one is then passed along with it.
        if (!c.theme_icon.empty())
            veska::theme_icon(ui, c.theme_icon, size, c.icon_color, c.icon, c.key ^ 1);
        else if (c.icon != veska::Icon::None)
            veska::icon(ui, c.icon, {.size = size, .color = c.icon_color, .key = c.key ^ 1});
        veska::text(ui, c.label,
                    {.role = veska::Text_Role::Caption,
                     .muted = c.disabled,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .key = c.key ^ 2});
        // A disabled chip gets an empty message box here, since the column has no disabled option
        // like the button's.
        veska::clickable(ui, col, {.on_click = c.disabled ? veska::Msg_Box{} : c.on_click, .label = c.label});
        veska::end(ui);
        return col;
    }
    // Without any icon, icon_only is dropped so that the button is not left with nothing to show.
    veska::Node b = veska::button(ui, c.label, c.on_click,
                                  {.variant = veska::Button_Variant::Ghost,
                                   .disabled = c.disabled,
                                   .icon = c.icon,
                                   .theme_icon = c.theme_icon,
                                   .icon_only = c.icon_only && has_icon,
                                   .pressed = c.pressed,
                                   .key = c.key});
    if (veska::color_given(c.icon_color)) veska::button_options(ui, b, {.icon_color = c.icon_color});
    return b;
}

namespace {

Msg panel_msg(Panel_Event e) {
    return Msg{std::move(e)};
}

}  // namespace

// The tag is cast unchecked, so a control using this converter must carry a Panel_Field value as
// its tag.
Msg panel_on_segment(const veska::Ev<std::int64_t>& ev) {
    return panel_msg({.kind = Panel_Kind::Set, .field = Panel_Field(ev.tag), .value = ev.value});
}
Msg panel_on_toggle(const veska::Ev<bool>& ev) {
    return panel_msg({.kind = Panel_Kind::Set, .field = Panel_Field(ev.tag), .value = ev.value ? 1 : 0});
}
Msg panel_on_size(const veska::Ev<float>& ev) {
    // Adding a half before the cast cuts off the fraction rounds to the nearest whole size: 41.4
    // becomes 41 and 41.5 becomes 42.
    return panel_msg({.kind = Panel_Kind::Size, .value = std::int64_t(ev.value + 0.5f)});
}
Msg panel_on_drop(const veska::Ev<veska::Drop>& ev) {
    // Two tags meet here: the one inside the drop goes into `value`, and the one of the widget
    // that received it into `target`.
    return panel_msg({.kind = Panel_Kind::Drop,
                      .value = std::int64_t(ev.value.tag),
                      .target = std::int64_t(ev.tag),
                      .position = ev.value.position});
}
Msg panel_on_search(const veska::Ev<std::string_view>& ev) {
    // The event holds only a view of the text, so the message takes its own copy.
    return panel_msg({.kind = Panel_Kind::Gallery_Search, .text = std::string(ev.value)});
}

}  // namespace tanvo_shell

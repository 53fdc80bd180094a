// The editing banner and the settings sheet: a bar's settings, or the options of one applet.
#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "apps/tanvo_shell/panel_edit/panel_edit_view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Bar;
using panelconf::Edge;
using panelconf::Style;
using K = Panel_Kind;
using F = Panel_Field;

namespace {

// All segmented rows share one handler; the tag tells it which field was changed. `selected` is a
// position in `names`, and the control's key starts at 3 because `panel_row` uses the ones before.
template <std::size_t N>
void segment_row(veska::Ui& ui, std::string_view row, std::string_view label, const std::string_view (&names)[N],
                 std::int64_t selected, F field, std::uint64_t key, bool disabled = false) {
    panel_row(ui, row, key);
    veska::segmented(ui, selected, names, veska::handler_fn(panel_on_segment),
                     {.label = label, .width = 260, .disabled = disabled, .tag = std::uint64_t(field), .key = key ^ 3});
    veska::end(ui);
}

// `row` is the caption the user sees; `label` goes to the switch itself, where it is hidden. As
// with the segments, the tag names the field for the shared handler.
void toggle_row(veska::Ui& ui, std::string_view row, std::string_view label, bool on, F field, std::uint64_t key) {
    panel_row(ui, row, key);
    veska::toggle(ui, on, label, veska::handler_fn(panel_on_toggle),
                  {.hide_label = true, .tag = std::uint64_t(field), .key = key ^ 3});
    veska::end(ui);
}

// Several rows cast an enum straight to the selected position, so the names of edges, styles,
// lengths, aligns and hides must stay in the order of their enum values. A name out of place would
// show the wrong choice as selected.
void bar_settings(veska::Ui& ui, const Bar& bar, std::uint64_t key) {
    veska::text(ui, bar_kind_name(bar), {.role = veska::Text_Role::Title, .key = key ^ 1});
    veska::container(ui, {.gap = 12.0f, .align = veska::Align::Stretch}, key ^ 2);
    const bool side = bar.edge == Edge::Left || bar.edge == Edge::Right;
    const bool side_bar = panelconf::side_bar(bar);
    std::uint64_t row = key ^ 0x1000;
    // Each row's key is 0x10 above the last. The parts of a row only change its lowest bits, with
    // ^ 1 to ^ 4, so keys of different rows cannot meet.
    auto next = [&] { return row += 0x10; };
    static constexpr std::string_view edges[] = {"Top", "Bottom", "Left", "Right"}, styles[] = {"Bar", "Dock"},
                                      lengths[] = {"Whole edge", "Fit applets"}, aligns[] = {"Start", "Centre", "End"},
                                      corners[] = {"Rounded", "Square"}, lanes[] = {"1", "2", "3"},
                                      screens[] = {"All", "Main", "This one"},
                                      hides[] = {"Never", "When covered", "Always"},
                                      magnify[] = {"Off", "A little", "A lot"};
    segment_row(ui, "Position", "Position", edges, std::int64_t(bar.edge), F::Edge, next());
    segment_row(ui, "Style", "Style", styles, std::int64_t(bar.style), F::Style, next());
    {
        // The size row is built by hand because a slider has its own handler and a text beside it.
        // Its range depends on the style, so switching between bar and dock also changes the
        // limits offered.
        std::uint64_t k = next();
        panel_row(ui, "Size", k);
        panelconf::Size_Range r = panelconf::size_range[std::size_t(bar.style)];
        veska::slider(ui, float(bar.size), float(r.least), float(r.most), veska::handler_fn(panel_on_size),
                      {.step = 2, .width = 208, .label = "Size", .key = k ^ 3});
        veska::text(ui, std::format("{} px", bar.size),
                    {.role = veska::Text_Role::Caption, .muted = true, .key = k ^ 4});
        veska::end(ui);
    }
    // A bar that fills its edge has no room to be placed along it, so "Place" is disabled then.
    // "Corners" is disabled only when the bar fills the edge and does not float either.
    const bool fill = bar.length == panelconf::Length::Fill;
    segment_row(ui, "Length", "Length", lengths, std::int64_t(bar.length), F::Length, next());
    segment_row(ui, "Place", "Place along the edge", aligns, std::int64_t(bar.align), F::Align, next(), fill);
    toggle_row(ui, "Floating", "Floating", bar.floating, F::Floating, next());
    // The position is the reverse of the flag: "Rounded" comes first, so true gives 0 and false
    // gives 1.
    segment_row(ui, "Corners", "Corners", corners, bar.rounded ? 0 : 1, F::Rounded, next(), !bar.floating && fill);
    toggle_row(ui, "Windows", "Keep windows clear of it", bar.exclusive, F::Exclusive, next());
    // Zero means no number is set, and the default is shown instead: 2 on a side bar, else 1. The
    // clamp then keeps the segment in range: an unset side bar shows segment 1, named "2", and a
    // value of 5 shows segment 2, named "3".
    int shown_lanes = bar.lanes != 0 ? bar.lanes : side_bar ? 2 : 1;
    segment_row(ui, side ? "Per row" : "Rows", side ? "Applets per row" : "Rows", lanes,
                std::clamp(shown_lanes, 1, 3) - 1, F::Lanes, next());
    // Drawn only where `side_bar` holds, which is asked of `panelconf` and kept apart from the
    // plain edge test that picks the wording above.
    if (side_bar)
        toggle_row(ui, "Ends", "Launcher and Control Centre as squares", panelconf::ends_square(bar), F::Ends, next());
    // Anything other than "all" or "primary" counts as "This one", whichever output the text
    // names.
    std::int64_t screen = bar.outputs == "all" ? 0 : bar.outputs == "primary" ? 1 : 2;
    segment_row(ui, "Screens", "Screens", screens, screen, F::Screens, next());
    segment_row(ui, "Hide", "Hide at the edge", hides, std::int64_t(bar.autohide), F::Hide, next());
    if (bar.style == Style::Dock) {
        // The factor is reduced to three steps with the border at 1.75: a factor of 1.5 shows "A
        // little", while 1.75 itself already shows "A lot".
        Magnify m = dock_magnify(bar);
        segment_row(ui, "Magnify", "Magnify icons under the pointer", magnify,
                    !m.on              ? 0
                    : m.factor < 1.75f ? 1
                                       : 2,
                    F::Magnify, next());
    }
    veska::end(ui);
}

// Finds the applet again from the stored slot at each drawing. If the slot no longer fits this bar
// nothing is drawn here, and the sheet is left with its "Done" button alone.
void applet_options(State& s, veska::Ui& ui, const Bar& bar, std::uint64_t key) {
    auto p = drag_place(s.options_slot);
    int index = -1;
    // The bar is recognised by its address, so the caller must pass the element of `s.bars`
    // itself; with a copy the index stays -1.
    for (std::size_t i = 0; i < s.bars.size(); ++i)
        if (&s.bars[i] == &bar) index = int(i);
    if (!p || p->bar != index || p->zone < 0 || p->zone > 2) return;
    const auto& zone = bar.zones[std::size_t(p->zone)];
    if (p->item < 0 || std::size_t(p->item) >= zone.size()) return;
    const std::string& id = zone[std::size_t(p->item)];
    veska::text(ui, std::format("{} settings", panel_applet_name(s, id)),
                {.role = veska::Text_Role::Title, .key = key ^ 1});
    veska::container(ui, {.gap = 14.0f, .align = veska::Align::Stretch}, key ^ 2);
    const auto& table = panelconf::applet_options();
    for (std::size_t row : applet_option_rows(bar, id)) {
        const panelconf::Applet_Option& o = table[row];
        // The key comes from the row's position in the whole table, not from its turn in this
        // loop: table row 2 gives 0x1020 even when it is drawn first. A row thus keeps its key
        // when others are left out.
        const std::uint64_t k = key ^ (0x1000 + row * 0x10);
        veska::container(ui, {.axis = veska::Axis::Row, .gap = 12.0f, .align = veska::Align::Center}, k);
        veska::container(ui, {.gap = 2.0f, .align = veska::Align::Stretch, .flex = 1}, k ^ 1);
        veska::text(ui, o.title, {.role = veska::Text_Role::Label, .key = k ^ 2});
        if (!o.help.empty()) veska::text(ui, o.help, {.role = veska::Text_Role::Caption, .muted = true, .key = k ^ 3});
        veska::end(ui);
        std::string_view value = panelconf::option_value(bar, o.key);
        if (o.kind == panelconf::Option_Kind::Toggle) {
            // A value that does not read as a boolean shows as off; drawing it does not change the
            // bar's setting.
            veska::toggle(ui, conf::boolean(value).value_or(false), o.title, veska::handler_fn(panel_option_on_toggle),
                          {.hide_label = true, .tag = row, .key = k ^ 4});
        } else {
            // `values` and `labels` must run in parallel: the position found in one selects in the
            // other. A value not in the list shows the first choice.
            auto at = std::ranges::find(o.values, value);
            std::int64_t chosen = at == o.values.end() ? 0 : at - o.values.begin();
            veska::select(ui, chosen, o.labels, veska::handler_fn(panel_option_on_choice),
                          {.width = 200, .label = o.title, .tag = row, .key = k ^ 4});
        }
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// The tag is the row in the option table and becomes the event's value; the switch becomes target
// 1 or 0. The applet's id is not sent, so the tag must be the table position and not a count of
// the rows drawn.
Msg panel_option_on_toggle(const veska::Ev<bool>& ev) {
    return Msg{Panel_Event{.kind = K::Applet_Option, .value = std::int64_t(ev.tag), .target = ev.value ? 1 : 0}};
}
// Same layout as the switch, but the target is the position of the choice, for example 2 for the
// third label.
Msg panel_option_on_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Panel_Event{.kind = K::Applet_Option, .value = std::int64_t(ev.tag), .target = ev.value}};
}

// Reads nothing from the state. Nothing in it repeats, so fixed keys are enough to tell its
// widgets apart. Escape and "Done" send the same event.
void panel_pill_view(State&, veska::Ui& ui) {
    veska::shortcut(ui, "Escape", panel_event_box({.kind = K::Edit_Done}));
    veska::Node row = veska::container(
        ui, {.axis = veska::Axis::Row, .gap = 12.0f, .padding = 8.0f, .align = veska::Align::Center, .height = 48},
        word("pillrow"));
    veska::input_area(ui, row);
    veska::spacer(ui, 6, word("pillsp"));
    veska::icon(ui, veska::Icon::Pencil, {.color = ui.tree.theme.color.primary, .key = word("pillicon")});
    veska::text(ui, "Editing panels",
                {.role = veska::Text_Role::Label,
                 .nowrap = true,
                 .weight = veska::Font_Weight::Semibold,
                 .key = word("pillname")});
    veska::text(ui, "Drag applets to move them. Right-click one for more.",
                {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .key = word("pillhelp")});
    veska::button(ui, "Done", panel_event_box({.kind = K::Edit_Done}), {.key = word("pilldone")});
    veska::end(ui);
}

void panel_sheet_view(State& s, veska::Ui& ui, std::span<const veska::Screen> screens) {
    // The bar's settings win: the applet options are looked at only while `panel_sheet` is 0. This
    // one flag also picks the close event, the key and the body, so they always agree.
    const bool settings = s.panel_sheet != 0;
    // The sheet is drawn on its own surface, so the bar is looked up from the surface stored in
    // the state. Without a match nothing is drawn, not even the shortcut.
    auto place = bar_of_surface(s, settings ? s.panel_sheet : s.options_sheet, screens);
    if (!place) return;
    const veska::Msg_Box close = panel_event_box({.kind = settings ? K::Sheet_Close : K::Applet_Options_Close});
    veska::shortcut(ui, "Escape", close);
    // The generation sits from bit 40 up and the last bit tells settings from options, so the two
    // sheets have different keys even when their generations are equal.
    const std::uint64_t key =
        word("sheet") ^ ((settings ? s.panel_sheet_gen : s.options_gen) << 40) ^ (settings ? 0 : 1);
    veska::Node sheet =
        veska::container(ui, {.gap = 16.0f, .padding = 20.0f, .align = veska::Align::Stretch, .width = 472}, key);
    veska::input_area(ui, sheet);
    if (settings)
        bar_settings(ui, *place->bar, key ^ 0x100);
    else
        applet_options(s, ui, *place->bar, key ^ 0x200);
    // Comes after either body, so the button is there even when the options drew nothing. It uses
    // the same boxed event as Escape, and the two `end` calls close this row and then the sheet.
    veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::End}, key ^ 3);
    veska::button(ui, "Done", close, {.key = key ^ 4});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell

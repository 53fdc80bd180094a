/*
 * Draws the editor's widgets for one bar and supplies the names and option rows they show. Fields
 * of `State` hold the surface on which a menu, the gallery or the removal question is open, and
 * `panel_edit_view` compares them with the surface being drawn. The menus change no state
 * themselves: each item carries a ready event, and the state decides what the next drawing shows.
 * An applet menu keeps only a place number, so that place is checked against the bar at each
 * drawing.
 */
#include "apps/tanvo_shell/panel_edit/panel_edit_view.hpp"

#include <algorithm>
#include <format>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Bar;
using panelconf::Edge;
using panelconf::Style;
using K = Panel_Kind;
using F = Panel_Field;

// The event is fixed when the widget is drawn, so a click sends the places and values of that
// drawing.
veska::Msg_Box panel_event_box(Panel_Event e) {
    return veska::box_msg(Msg{std::move(e)});
}

namespace {

bool vertical(const Bar& bar) {
    return bar.edge == Edge::Left || bar.edge == Edge::Right;
}

// Changes only A–Z; other bytes, those of UTF-8 sequences included, pass through.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Compares addresses, not contents, so `bar` must be a reference into `s.bars`; a copy, even an
// equal one, gives -1.
int bar_index(const State& s, const Bar& bar) {
    for (std::size_t i = 0; i < s.bars.size(); ++i)
        if (&s.bars[i] == &bar) return int(i);
    return -1;
}

// The applet the stored place names on this bar; empty when it no longer fits.
std::string_view applet_at(const State& s, const Bar& bar, std::int64_t slot, Drag_Place& at) {
    // The slot was stored when the menu opened, and the bars or the zone may have changed since,
    // so bar, zone and item are each checked before indexing.
    auto p = drag_place(slot);
    if (!p || p->bar != bar_index(s, bar) || p->zone < 0 || p->zone > 2) return {};
    const auto& z = bar.zones[std::size_t(p->zone)];
    if (p->item < 0 || std::size_t(p->item) >= z.size()) return {};
    // `at` is written only on success; callers must test the returned id first. The id is a view
    // into the bar's own zone and lasts only as long as that string.
    at = *p;
    return z[std::size_t(p->item)];
}

void panel_menu(State& s, veska::Ui& ui, std::uint64_t key) {
    if (!veska::context_menu(ui, true, panel_event_box({.kind = K::Menu_Close}), 0, key)) return;
    // Item keys count up from a value derived from the menu's key, so they change along with it.
    // The two branches below take the same number, as only one of them is drawn.
    std::uint64_t item = key ^ 0x100;
    if (s.editing)
        veska::menu_item(ui, "Done editing", panel_event_box({.kind = K::Edit_Done}),
                         {.icon = veska::Icon::Check, .key = ++item});
    else
        veska::menu_item(ui, "Edit panels", panel_event_box({.kind = K::Edit}),
                         {.icon = veska::Icon::Pencil, .key = ++item});
    veska::menu_item(ui, "Add applets…", panel_event_box({.kind = K::Add_Applets}),
                     {.icon = veska::Icon::Plus, .key = ++item});
    veska::menu_item(ui, "Panel settings…", panel_event_box({.kind = K::Sheet}),
                     {.icon = veska::Icon::Sliders_Horizontal, .key = ++item});
    veska::separator(ui, ++item);
    if (veska::submenu(ui, "Add a panel", {.icon = veska::Icon::Panel_Left, .min_width = 160, .key = ++item})) {
        static constexpr std::string_view shapes[] = {"Dock", "Top bar", "Side bar", "Empty bar"};
        // The event carries the position in `shapes`, for example 2 for "Side bar", so reordering
        // the names changes what each number asks for.
        for (std::int64_t i = 0; i < 4; ++i)
            veska::menu_item(ui, shapes[i], panel_event_box({.kind = K::Add, .value = i}), {.key = ++item});
        veska::end(ui);
    }
    veska::separator(ui, ++item);
    // With a single bar left the item is disabled, so this menu cannot ask to remove the last one.
    veska::menu_item(ui, "Remove this panel…", panel_event_box({.kind = K::Remove}),
                     {.disabled = s.bars.size() < 2, .key = ++item});
    veska::end(ui);
}

// Draws nothing when the stored slot no longer names an applet of this bar, which also keeps the
// zone lookups below in range.
void applet_menu(State& s, veska::Ui& ui, const Bar& bar, std::uint64_t key) {
    Drag_Place at;
    std::string_view id = applet_at(s, bar, s.applet_menu_slot, at);
    if (id.empty()) return;
    if (!veska::context_menu(ui, true, panel_event_box({.kind = K::Applet_Menu_Close}), 0, key)) return;
    const std::int64_t slot = s.applet_menu_slot;
    const bool up = vertical(bar);
    const std::size_t count = bar.zones[std::size_t(at.zone)].size();
    std::uint64_t item = key ^ 0x100;
    // A target is an insertion place counted before the applet is taken out, so one step back is
    // item - 1: from item 2 the target is 1, and `panel_move` inserts at 1.
    veska::menu_item(
        ui, up ? "Move up" : "Move left",
        panel_event_box({.kind = K::Move, .value = slot, .target = drag_index(at.bar, at.zone, at.item - 1)}),
        {.disabled = at.item == 0, .icon = up ? veska::Icon::Arrow_Up : veska::Icon::Arrow_Left, .key = ++item});
    // One step forward needs item + 2. From item 2 the target is 4, which `panel_move` lowers to 3
    // once the applet is out; item + 1 would come back to 2 and move nothing.
    veska::menu_item(
        ui, up ? "Move down" : "Move right",
        panel_event_box({.kind = K::Move, .value = slot, .target = drag_index(at.bar, at.zone, at.item + 2)}),
        {.disabled = std::size_t(at.item) + 1 >= count,
         .icon = up ? veska::Icon::Arrow_Down : veska::Icon::Arrow_Right,
         .key = ++item});
    veska::separator(ui, ++item);
    for (int z = 0; z < 3; ++z) {
        if (z == at.zone) continue;
        // 0xfff stands for the end of the other zone: `panel_move` clamps it to the zone's size,
        // so in a zone of four applets the moved one lands at 4, after the last.
        veska::menu_item(ui, std::format("Move to the {}", zone_name(bar, z)),
                         panel_event_box({.kind = K::Move, .value = slot, .target = drag_index(at.bar, z, 0xfff)}),
                         {.key = ++item});
    }
    veska::separator(ui, ++item);
    if (applet_has_options(bar, id))
        veska::menu_item(ui, "Settings…", panel_event_box({.kind = K::Applet_Options, .value = slot}),
                         {.icon = veska::Icon::Sliders_Horizontal, .key = ++item});
    veska::menu_item(ui, std::format("Remove {}", panel_applet_name(s, id)),
                     panel_event_box({.kind = K::Remove_Applet, .value = slot}),
                     {.icon = veska::Icon::Trash, .key = ++item});
    veska::end(ui);
}

// When `popover` returns false nothing was opened, so the early return must skip the `end` calls
// too. Otherwise the three at the bottom close the button row, the column and the popover, in that
// order.
void remove_confirm(veska::Ui& ui, const Bar& bar, veska::Node root, std::uint64_t key) {
    if (!veska::popover(ui, root, true, panel_event_box({.kind = K::Remove_No}),
                        {.placement = popup_side(bar.edge), .key = key}))
        return;
    veska::container(ui, {.gap = 10.0f, .padding = 16.0f, .width = 320}, key ^ 1);
    veska::text(ui, std::format("Remove the {}?", lower(bar_kind_name(bar))),
                {.role = veska::Text_Role::Label, .key = key ^ 2});
    veska::text(ui, "Its applets go with it. Its settings file stays, so it can be put back.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 3});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 8.0f, .justify = veska::Justify::End}, key ^ 4);
    veska::button(ui, "Cancel", panel_event_box({.kind = K::Remove_No}),
                  {.variant = veska::Button_Variant(3), .key = key ^ 5});
    veska::button(ui, "Remove", panel_event_box({.kind = K::Remove_Yes}),
                  {.variant = veska::Button_Variant(4), .key = key ^ 6});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// The dock style is tested before the edge, so a dock on the left is still "Dock". The default
// case covers the bottom edge.
std::string_view bar_kind_name(const Bar& bar) {
    if (bar.style == Style::Dock) return "Dock";
    switch (bar.edge) {
        case Edge::Top:
            return "Top panel";
        case Edge::Left:
            return "Left panel";
        case Edge::Right:
            return "Right panel";
        default:
            return "Bottom panel";
    }
}

std::string_view zone_name(const Bar& bar, int zone) {
    static constexpr std::string_view across[] = {"left", "centre", "right"}, down[] = {"top", "middle", "bottom"};
    // The clamp keeps the index inside the three names: zone 5 reads as 2, "right" or "bottom".
    zone = std::clamp(zone, 0, 2);
    return vertical(bar) ? down[zone] : across[zone];
}

// The catalogue comes first, so an installed app cannot rename a built-in applet. `s.apps` may be
// null, and an app's empty name falls through to the id.
std::string panel_applet_name(const State& s, std::string_view id) {
    if (const panelconf::Catalogue_Row* r = panelconf::catalogue_row(id)) return std::string(r->name);
    if (s.apps)
        if (auto it = s.apps->applets.find(id); it != s.apps->applets.end() && !it->second.name.empty())
            return it->second.name;
    return std::string(id);
}

// Returns positions in the option table rather than the options, because the sheet sends the
// position back as the control's tag. Rows marked `side_only` are left out unless `side_bar` holds
// for the bar.
std::vector<std::size_t> applet_option_rows(const Bar& bar, std::string_view id) {
    std::vector<std::size_t> rows;
    const auto& table = panelconf::applet_options();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].applet == id && (!table[i].side_only || panelconf::side_bar(bar))) rows.push_back(i);
    return rows;
}

bool applet_has_options(const Bar& bar, std::string_view id) {
    return id == "launcher" || !applet_option_rows(bar, id).empty();
}

// Two containers are opened and only the label's is closed, so the caller owes exactly one `end`.
// The fixed label width lines the controls up. The keys `key`, `key ^ 1` and `key ^ 2` are taken;
// a caller's control must start at `key ^ 3`.
void panel_row(veska::Ui& ui, std::string_view label, std::uint64_t key) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 12.0f, .align = veska::Align::Center}, key);
    veska::container(ui, {.axis = veska::Axis::Row, .width = 96}, key ^ 1);
    veska::text(ui, label, {.role = veska::Text_Role::Caption, .muted = true, .key = key ^ 2});
    veska::end(ui);
}

void panel_edit_view(State& s, veska::Ui& ui, const Bar& bar, veska::Node root,
                     const std::array<veska::Node, 3>& zones) {
    const std::uint64_t here = ui.surface_tag;
    veska::context_area(ui, root, panel_event_box({.kind = K::Menu}));
    // The generation is part of the key, so when it changes the menu counts as a new widget rather
    // than the previous one.
    if (s.panel_menu == here) panel_menu(s, ui, here ^ (s.panel_menu_gen << 40) ^ word("pmenu"));
    if (s.editing) {
        // Bound only while editing, so outside edit mode this shortcut does not exist on the bar.
        veska::shortcut(ui, "Escape", panel_event_box({.kind = K::Edit_Done}));
        if (s.applet_menu == here) applet_menu(s, ui, bar, here ^ (s.applet_menu_gen << 40) ^ word("amenu"));
        if (s.gallery == here) panel_gallery(s, ui, bar, root, zones);
    }
    // Kept outside the editing test because the panel menu offers removal in either mode.
    if (s.remove_ask == here) remove_confirm(ui, bar, root, here ^ word("remove"));
}

}  // namespace tanvo_shell

/*
 * Handles the panel editing messages, keeping what is open in State and turning changes to a bar
 * into text or a job. A popup's field holds the surface it is open on, or 0 when closed, and
 * opening most of them raises a generation. Messages that change a bar first resolve their surface
 * to a bar in `s.bars`, then hand config lines to bar_patch_write or a whole-bar change to
 * bar_change_job. Size is the exception: it changes the bar in memory at once and is written after
 * a delay.
 */
#include "apps/tanvo_shell/panel_edit/panel_edit.hpp"

#include <algorithm>
#include <cstdio>
#include <format>

#include "apps/tanvo_shell/bars/bar_jobs.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"

namespace tanvo_shell {

namespace {

using panelconf::Bar;
using K = Panel_Kind;

// Indexed by the enum's value for the trace line, so a kind added to Panel_Kind needs its name at
// the same position. `field_names` follows Panel_Field in the same way.
constexpr std::string_view kind_names[] = {"Menu",
                                           "Menu_Close",
                                           "Sheet",
                                           "Sheet_Close",
                                           "Set",
                                           "Size",
                                           "Size_Settle",
                                           "Add",
                                           "Remove",
                                           "Remove_Yes",
                                           "Remove_No",
                                           "Edit",
                                           "Edit_Done",
                                           "Add_Applets",
                                           "Applet_Menu",
                                           "Applet_Menu_Close",
                                           "Drop",
                                           "Move",
                                           "Remove_Applet",
                                           "Applet_Options",
                                           "Applet_Options_Close",
                                           "Applet_Option",
                                           "Gallery",
                                           "Gallery_Close",
                                           "Gallery_Search",
                                           "Gallery_Add"};
constexpr std::string_view field_names[] = {"Edge",      "Style", "Length",  "Align",   "Floating", "Rounded",
                                            "Exclusive", "Lanes", "Screens", "Magnify", "Hide",     "Ends"};

// An index past the end gives "?", so a missing name can't break the trace.
template <std::size_t N>
std::string_view name_of(const std::string_view (&names)[N], std::size_t i) {
    return i < N ? names[i] : std::string_view("?");
}

// Out of range values take the nearest name: with four names, -1 gives the first and 9 the last.
template <std::size_t N>
std::string_view clamped(const std::string_view (&names)[N], std::int64_t v) {
    return names[std::size_t(std::clamp<std::int64_t>(v, 0, std::int64_t(N) - 1))];
}

// The event's bar in `bars` and the screen of its surface.
struct Event_Bar {
    // Points into `s.bars`, so it must not be kept across a change of that vector. Null when the
    // surface belongs to no bar, and then `screen` is empty.
    Bar* bar = nullptr;
    std::string screen;
};
Event_Bar event_bar(State& s, std::uint64_t surface, std::span<const veska::Screen> screens) {
    auto place = bar_of_surface(s, surface, screens);
    if (!place) return {};
    // Matching by address gives the caller the element of `s.bars` itself, which size_step then
    // changes in place.
    for (Bar& b : s.bars)
        if (&b == place->bar) return {&b, place->screen};
    return {};
}

// Can be called while editing is already on: the generation rises on entering edit mode, while the
// screen is updated each time. The panel menu, sheet, removal question and calendar close in
// either case.
void edit_on(State& s, std::string_view screen) {
    s.panel_menu = s.panel_sheet = s.remove_ask = 0;
    if (!s.editing) {
        s.editing = true;
        ++s.edit_gen;
    }
    s.edit_output = std::string(screen);
    s.calendar_surface = 0;
}

// Size: the bar at the new size at once; the file 400 ms after the last step.
veska::Cmd<Msg> size_step(State& s, Bar& bar, std::int64_t value) {
    // Goes through the same `key = value` text as the config, so the parser's rules for a size
    // apply here too.
    panelconf::apply_pairs(bar, panelconf::parse_pairs(std::format("size = {}", value)));
    s.size_bar = bar.name;
    // Each step outdates the delayed messages before it. Three quick steps send generations 5, 6
    // and 7, and when they arrive only 7 equals `size_gen`, so the file is written once.
    ++s.size_gen;
    return veska::delay(size_settle_ms, Msg{Panel_Event{.kind = K::Size_Settle, .gen = s.size_gen}});
}

veska::Cmd<Msg> size_settle(State& s, const Panel_Event& e) {
    if (e.gen != s.size_gen) return {};
    // The bar is found again by name because the list may have changed during the delay; if it is
    // gone, nothing is written. The size comes from the bar as it is now, not from the event.
    auto it = std::ranges::find(s.bars, s.size_bar, &Bar::name);
    if (it == s.bars.end()) return {};
    return bar_patch_write(s, *it, std::format("size = {}", it->size), false);
}

// The packed place may be older than the current bars, so bar, zone and item are checked against
// them before use.
veska::Cmd<Msg> remove_applet(State& s, std::int64_t value) {
    auto p = drag_place(value);
    if (!p || p->bar < 0 || std::size_t(p->bar) >= s.bars.size() || p->zone > 2) return {};
    Bar& bar = s.bars[std::size_t(p->bar)];
    // A copy is edited and written as a whole zone line; the bar in memory is left as it was.
    std::vector<std::string> ids = bar.zones[std::size_t(p->zone)];
    if (p->item >= int(ids.size())) return {};
    ids.erase(ids.begin() + p->item);
    return bar_patch_write(s, bar, zone_line(p->zone, ids), true);
}

// Appends to the end of the zone the gallery was opened for. A hash that matches no applet, or a
// surface without a bar, does nothing.
veska::Cmd<Msg> gallery_add(State& s, const Panel_Event& e, const Event_Bar& eb) {
    std::string id = panel_applet_by_hash(s, std::uint64_t(e.value));
    if (id.empty() || !eb.bar) return {};
    int zone = int(std::clamp<std::int64_t>(s.gallery_zone, 0, 2));
    std::vector<std::string> ids = eb.bar->zones[std::size_t(zone)];
    ids.push_back(std::move(id));
    return bar_patch_write(s, *eb.bar, zone_line(zone, ids), true);
}

}  // namespace

// The sheet is a surface of its own, so its messages have to be traced back to the bar it was
// opened for. Opening either sheet clears the other's field, so at most one of the two is set, and
// the result is 0 when both are closed.
std::uint64_t panel_event_surface(const State& s, std::uint64_t from) {
    if (from == tag_panel_sheet) return s.panel_sheet ? s.panel_sheet : s.options_sheet;
    return from;
}

std::string panel_trace_line(const Panel_Event& e, std::uint64_t surface) {
    return std::format("tanvo-shell: panel {} {} {} on {:x}", name_of(kind_names, std::size_t(e.kind)),
                       name_of(field_names, std::size_t(e.field)), e.value, surface);
}

// `gallery_query` filters the results and `gallery_search` holds the field's text; both are
// cleared so that a new gallery doesn't show an empty field over filtered results.
void panel_gallery_open(State& s, std::uint64_t surface, std::int64_t zone) {
    s.gallery = surface;
    s.gallery_zone = std::clamp<std::int64_t>(zone, 0, 2);
    s.applet_menu = 0;
    ++s.gallery_gen;
    s.gallery_query.clear();
    veska::text_set(s.gallery_search, "");
}

// `v` is the position of the choice in the sheet, not the value to be stored. The result is one or
// more config lines, and an empty string means there is nothing to write.
std::string panel_set_text(const panelconf::Bar& bar, Panel_Field field, std::int64_t v, std::string_view screen) {
    using F = Panel_Field;
    switch (field) {
        case F::Edge:
            return std::format("edge = {}", clamped(panelconf::edge_names, v));
        case F::Style:
            return panelconf::style_change_text(bar, v == 1 ? panelconf::Style::Dock : panelconf::Style::Bar);
        case F::Length:
            return std::format("length = {}", v > 0 ? "fit" : "fill");
        case F::Align:
            return std::format("align = {}", clamped(panelconf::align_names, v));
        case F::Floating:
            return std::format("floating = {}", v == 0 ? "false" : "true");
        // The sheet's first corner choice is "rounded".
        case F::Rounded:
            return std::format("rounded = {}", v == 0 ? "true" : "false");
        case F::Exclusive:
            return std::format("exclusive = {}", v == 0 ? "false" : "true");
        case F::Lanes:
            // Choices count from 0 and lanes from 1: v = 0 gives 1 lane, v = 2 gives 3, and larger
            // values stay at 3.
            return std::format("lanes = {}", std::clamp<std::int64_t>(v + 1, 1, 3));
        case F::Screens:
            if (v == 0) return "outputs = all";
            if (v == 1) return "outputs = primary";
            // Any later choice means the screen the event came from, with "all" when that screen
            // has no name.
            return std::format("outputs = {}", screen.empty() ? std::string_view("all") : screen);
        case F::Magnify:
            if (v == 0) return "magnify = false";
            // Both keys go out in a single patch, so the switch and its factor change together.
            return v == 1 ? "magnify = true\nmagnify_max = 1.5" : "magnify = true\nmagnify_max = 2.0";
        case F::Hide:
            return std::format("autohide = {}", clamped(panelconf::autohide_names, v));
        case F::Ends:
            return v == 0 ? "ends = plain" : "ends = squares";
    }
    return {};
}

// `row` indexes the option table and `target` its values. A toggle has no need of the value list:
// 0 is false and anything else true. An index out of range gives an empty string, which the caller
// drops.
std::string panel_option_text(std::int64_t row, std::int64_t target) {
    const auto& rows = panelconf::applet_options();
    if (row < 0 || std::size_t(row) >= rows.size()) return {};
    const panelconf::Applet_Option& o = rows[std::size_t(row)];
    if (o.kind == panelconf::Option_Kind::Toggle) return std::format("{} = {}", o.key, target == 0 ? "false" : "true");
    if (target < 0 || std::size_t(target) >= o.values.size()) return {};
    return std::format("{} = {}", o.key, o.values[std::size_t(target)]);
}

veska::Cmd<Msg> panel_edit_update(State& s, const Panel_Event& e, std::uint64_t from,
                                  std::span<const veska::Screen> screens) {
    // Resolved before the switch because cases such as Remove clear `panel_sheet`, which this
    // lookup reads for messages from the sheet.
    std::uint64_t surface = panel_event_surface(s, from);
    if (s.debug_msgs) std::fprintf(stderr, "%s\n", panel_trace_line(e, surface).c_str());
    // Run on demand, so the cases that only open or close something skip the search for a bar.
    auto bar = [&] { return event_bar(s, surface, screens); };
    switch (e.kind) {
        case K::Menu:
            s.panel_menu = surface;
            s.panel_sheet = s.remove_ask = 0;
            ++s.panel_menu_gen;
            return {};
        case K::Menu_Close:
            s.panel_menu = 0;
            return {};
        case K::Sheet:
            s.panel_menu = 0;
            s.panel_sheet = surface;
            s.remove_ask = s.options_sheet = 0;
            ++s.panel_sheet_gen;
            return {};
        case K::Sheet_Close:
            s.panel_sheet = 0;
            return {};
        case K::Set: {
            Event_Bar b = bar();
            if (!b.bar) return {};
            const std::string text = panel_set_text(*b.bar, e.field, e.value, b.screen);
            if (text.empty()) return {};
            return bar_patch_write(s, *b.bar, text, true);
        }
        case K::Size: {
            Event_Bar b = bar();
            if (!b.bar) return {};
            return size_step(s, *b.bar, e.value);
        }
        case K::Size_Settle:
            return size_settle(s, e);
        case K::Add: {
            s.panel_menu = 0;
            Event_Bar b = bar();
            auto shape = panelconf::Shape(std::clamp<std::int64_t>(e.value, 0, 3));
            // Without a bar to copy the outputs from, the new one goes on all screens.
            return bar_change_job(s, Panel_Add{s.conf_dir, b.bar ? b.bar->outputs : "all", shape});
        }
        case K::Remove:
            s.panel_menu = s.panel_sheet = 0;
            s.remove_ask = surface;
            return {};
        case K::Remove_Yes: {
            s.remove_ask = 0;
            Event_Bar b = bar();
            // The last bar can't be removed: the question closes and nothing else happens.
            if (!b.bar || s.bars.size() < 2) return {};
            return bar_change_job(s, Panel_Remove{s.conf_dir, b.bar->name});
        }
        case K::Remove_No:
            s.remove_ask = 0;
            return {};
        case K::Edit:
            edit_on(s, bar().screen);
            return {};
        case K::Edit_Done:
            // Leaving edit mode also closes the popups that belong to it.
            s.editing = false;
            s.panel_menu = s.applet_menu = s.gallery = s.options_sheet = 0;
            return {};
        case K::Add_Applets:
            edit_on(s, bar().screen);
            // Opens for zone 2, the last one, since this message names no zone.
            panel_gallery_open(s, surface, 2);
            return {};
        case K::Applet_Menu:
            if (!s.editing) return {};
            s.applet_menu = surface;
            s.applet_menu_slot = e.value;
            // The slot is kept as the packed number and decoded when an action uses it.
            s.gallery = 0;
            ++s.applet_menu_gen;
            return {};
        case K::Applet_Menu_Close:
            s.applet_menu = 0;
            return {};
        case K::Drop: {
            if (!s.editing) return {};
            auto from_place = drag_place(e.value);
            auto to_place = drag_place(e.target);
            if (!from_place || !to_place) return {};
            // Dropping after an item means inserting one place further: after item 2 becomes place
            // 3. An item of 0xfff is passed on unchanged.
            if (to_place->item != 0xfff && e.position == veska::Drop_Position::After) ++to_place->item;
            return panel_move(s, *from_place, *to_place);
        }
        case K::Move: {
            // Unlike Drop, the target here is already the final place, so no before or after is
            // applied.
            s.applet_menu = 0;
            auto from_place = drag_place(e.value);
            auto to_place = drag_place(e.target);
            if (!from_place || !to_place) return {};
            return panel_move(s, *from_place, *to_place);
        }
        case K::Remove_Applet:
            s.applet_menu = 0;
            return remove_applet(s, e.value);
        case K::Applet_Options:
            if (!s.editing) return {};
            // Clearing `panel_sheet` matters beyond closing it: panel_event_surface prefers that
            // field, and a leftover value would send the option changes to the wrong surface.
            s.applet_menu = s.gallery = s.panel_sheet = 0;
            s.options_sheet = surface;
            s.options_slot = e.value;
            ++s.options_gen;
            return {};
        case K::Applet_Options_Close:
            s.options_sheet = 0;
            return {};
        case K::Applet_Option: {
            Event_Bar b = bar();
            // Here `value` is the option's row and `target` the chosen value, not packed places as
            // in Drop and Move.
            std::string text = panel_option_text(e.value, e.target);
            if (!b.bar || text.empty()) return {};
            return bar_patch_write(s, *b.bar, text, true);
        }
        case K::Gallery:
            if (!s.editing) return {};
            panel_gallery_open(s, surface, e.value);
            return {};
        case K::Gallery_Close:
            s.gallery = 0;
            return {};
        case K::Gallery_Search:
            // Kept as typed; panel_gallery trims and lowers it when it draws the results.
            s.gallery_query = e.text;
            return {};
        case K::Gallery_Add:
            return gallery_add(s, e, bar());
    }
    // Reached for a kind outside the enumerators, which changes nothing.
    return {};
}

}  // namespace tanvo_shell

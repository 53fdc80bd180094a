/*
 * Builds the launcher's widgets afresh from the state on each call, in two forms: launcher_view as
 * a centred dialog, and launcher_button_view as a bar button whose popover holds start_menu_view.
 * Both pass the hits of launcher_results to launcher_rows, which ties launcher_app_menu to the app
 * rows. Clicks leave as Launcher_Event messages and typing goes to the launcher_on_ handlers; the
 * views themselves write just the last scrolled row to the state. An opened container needs its
 * veska::end, but a dialog, menu or popover needs one only if its call returned true.
 */
#include "apps/tanvo_shell/launcher/launcher_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "apps/launchsearch/calc.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/launcher/launcher.hpp"
#include "apps/tanvo_shell/launcher/launcher_conf.hpp"
#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace tanvo_shell {

using launchsearch::system_entries;

namespace {

// The meaning of `index` depends on the kind: a position in the hit list for Take, in the app
// table for Open_App, Pin and App_Menu, in system_entries for Power, and in start_recent for
// Open_File. `row` is set for App_Menu, to tell which of several rows of one app was meant.
veska::Msg_Box ev(Launcher_Kind kind, int index = 0, std::uint64_t row = 0) {
    return veska::box_msg(Msg{Launcher_Event{.kind = kind, .index = index, .row = row}});
}

// Changes ASCII letters only; the bytes of longer UTF-8 characters pass through untouched, so the
// text stays valid.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Strips spaces and tabs, no other white space. The result points into the argument and must not
// outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The keys of everything one opening builds carry the opening in their upper half.
std::uint64_t opening_key(const Launcher_State& l, std::uint64_t key) {
    // The third opening with key 0x10 gives 0x300000010. The same key in two openings therefore
    // differs, and widget state kept under the old key does not carry over.
    return (std::uint64_t(std::uint32_t(l.opens)) << 32) ^ key;
}

bool pinned(const State& s, std::string_view id) {
    std::vector<std::string> pins = launcher_pins(s);
    return std::ranges::find(pins, id) != pins.end();
}

// The first character of a text, upper-cased when it is ASCII.
std::string first_char(std::string_view s) {
    // Without this the length below would start at one for a text that has no byte.
    if (s.empty()) return {};
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are taken along: "é" is two
    // bytes and comes back whole, not cut in half.
    std::size_t n = 1;
    while (n < s.size() && (std::uint8_t(s[n]) & 0xc0) == 0x80) ++n;
    return upper(s.substr(0, n));
}

}  // namespace

// The words shown on a row for what Enter does. Apps, files and settings share the default, and so
// would a new kind that is not given a case.
std::string_view launcher_hint(Hit_Kind kind) {
    switch (kind) {
        case Hit_Kind::Calc:
        case Hit_Kind::Emoji:
            return "↵ copy";
        case Hit_Kind::Window:
            return "↵ switch";
        case Hit_Kind::System:
        case Hit_Kind::Command:
            return "↵ run";
        case Hit_Kind::Confirm:
            return "↵ confirm";
        case Hit_Kind::Cancel:
            return "↵ back";
        case Hit_Kind::Web:
            return "↵ search";
        default:
            return "↵ open";
    }
}

// Tests in the same order as launcher_results, confirmation, then prefixes, then calculator, so
// that the label agrees with the rows below it. launcher_view compares the labels "Search" and
// "Calculator" as text, so renaming one means changing it there too.
Launcher_Mode_Look launcher_mode_look(const Launcher_State& l) {
    std::string_view q = trim(l.query);
    if (l.confirm >= 0) return {"Confirm", veska::Icon::Power};
    if (q.starts_with('$') || q.starts_with('>')) return {"Command", veska::Icon::Terminal};
    if (q.starts_with(':')) return {"Emoji", veska::Icon::Star};
    if (launchsearch::calculate(q)) return {"Calculator", veska::Icon::File_Code};
    return {"Search", veska::Icon::Search};
}

// Draws the hits for both forms of the launcher. `field` is the search box, which keeps the focus,
// and `key` is the base from which the keys of the rows and headings are derived.
void launcher_rows(State& s, veska::Ui& ui, std::span<const Hit> hits, veska::Node field, std::uint64_t key,
                   float max_height) {
    Launcher_State& l = s.launcher;
    const veska::Theme& th = ui.tree.theme;
    veska::scroll(ui,
                  {.axis = veska::Axis::Column,
                   .gap = 2.0f,
                   .padding = 6.0f,
                   .align = veska::Align::Stretch,
                   .max_height = max_height},
                  key ^ word("rows"));
    // Assistive technology follows the selected row while the focus stays in the search box.
    auto follow = [&](veska::Node row) {
        // The node may be missing from the tree, in which case there is nothing to mark.
        if (veska::Node_Data* d = veska::node_get(ui.tree, field)) d->access.active = row;
    };
    if (hits.empty()) {
        // Clears the reference, which would otherwise still name a row of an earlier list.
        follow({});
        veska::container(ui,
                         {.axis = veska::Axis::Column, .gap = 4.0f, .padding = 40.0f, .align = veska::Align::Center},
                         key ^ word("none"));
        veska::icon(ui, veska::Icon::Search, {.size = 26, .color = th.color.on_surface_muted});
        veska::text(ui, "No results", {.role = veska::Text_Role::Title});
        veska::text(ui,
                    l.web_search ? "Try a different term" : "Try a different term, or turn on web search in Settings",
                    {.role = veska::Text_Role::Caption, .muted = true});
        // Closes the message's column; the next one closes the scroll area, which the early return
        // would otherwise leave open.
        veska::end(ui);
        veska::end(ui);
        return;
    }
    for (std::size_t p = 0; p < hits.size(); ++p) {
        const Hit& h = hits[p];
        // A heading is drawn where the group differs from that of the row before, which relies on
        // launcher_results keeping a group together. A group in two parts would get two headings
        // with the same key.
        if (p == 0 || hits[p - 1].group != h.group) {
            // Made from the group's name and not its position, so a heading stays the same widget
            // when groups above it come or go.
            std::uint64_t hk = key ^ fnv1a(h.group, word("heading"));
            veska::container(ui, {.axis = veska::Axis::Row, .padding = 8.0f, .align = veska::Align::Center}, hk);
            veska::text(
                ui, upper(h.group),
                {.size = 11, .color = th.color.on_surface_muted, .weight = veska::Font_Weight::Semibold, .key = 1});
            veska::spacer(ui, 0, 2);
            // Counts over the whole list, not up to the next heading. One Settings program row and
            // two apps, all under Applications, show 3.
            auto count = std::ranges::count(hits, h.group, &Hit::group);
            veska::text(ui, std::to_string(count), {.size = 11, .color = th.color.on_surface_muted, .key = 3});
            veska::end(ui);
        }
        // Identifies a row by its content, so it remains the same widget when typing moves it up
        // or down. The group separates the Recent and the Applications row of one app, and the
        // window id separates two windows with equal titles.
        std::string id = std::to_string(int(h.kind)) + "|" + h.group + "|" + h.title + "|" + h.value + "|" +
                         std::to_string(h.window);
        std::uint64_t rk = fnv1a(id, key);
        bool calc = h.kind == Hit_Kind::Calc;
        // The click sends the position in this list, not a lasting identity, so it has to be
        // resolved against hits in the same order. The calculator's result gets the larger,
        // accented row.
        veska::List_Row_Opts o{.on_click = ev(Launcher_Kind::Take, int(p)),
                               .icon = h.icon,
                               .theme_icon = h.theme_icon,
                               .glyph = h.glyph,
                               .detail = h.detail,
                               .selected = int(p) == l.sel,
                               .hint = launcher_hint(h.kind),
                               .variant = calc ? veska::Row_Variant::Accent : veska::Row_Variant::Tiled,
                               .size = calc ? veska::Row_Size::Large : veska::Row_Size::Normal,
                               .tag = p,
                               .key = rk};
        // The low bit keeps the value from being zero, which app_menu_row holds by default. The
        // event and launcher_app_menu below must be given the same value, or the menu would not
        // find its row.
        std::uint64_t menu_row = rk | 1;
        if (h.kind == Hit_Kind::App) o.on_context = ev(Launcher_Kind::App_Menu, h.index, menu_row);
        veska::Node row = veska::list_row(ui, h.title, o);
        veska::hoverable(ui, row, veska::handler_fn(launcher_on_rest));
        // The position is checked against the current list before it is used to read the id; a row
        // without a valid app gets no menu.
        if (h.kind == Hit_Kind::App && s.apps && s.apps->list && std::size_t(h.index) < s.apps->list->apps.size())
            launcher_app_menu(s, ui, row, h.index, s.apps->list->apps[std::size_t(h.index)].id, menu_row);
        if (int(p) == l.sel) follow(row);
        // Scrolls only when the selection has moved since the last time. Doing it on each build
        // would pull the list back to the selected row while the user scrolls elsewhere.
        if (int(p) == l.sel && l.sel != l.scrolled) {
            if (const veska::Node_Data* d = veska::node_get(ui.tree, row))
                veska::scroll_rect_into_view(ui, row, false, d->abs);
            // Recorded even when the row's node was not found, so the scroll is not tried again
            // until the selection changes.
            l.scrolled = l.sel;
        }
    }
    veska::end(ui);
}

void launcher_view(State& s, veska::Ui& ui, std::span<const veska::Toplevel_Info> windows) {
    Launcher_State& l = s.launcher;
    const veska::Theme& th = ui.tree.theme;
    // Computed before the dialog is opened, and used for both the rows and the count in the
    // footer.
    std::vector<Hit> hits = launcher_results(s, windows);
    // The parts below derive their keys from this one with small distinct numbers; a new part
    // needs a number not yet used.
    std::uint64_t base = opening_key(l, word("spotlit"));
    // The box keeps its top edge while the results grow: where the tallest box (the list at
    // its most, 432) would have it, centred.
    if (!veska::dialog(ui, true, ev(Launcher_Kind::Close), "", {.width = 660, .tallest = 590, .key = base})) return;
    // Has to follow the dialog call directly: the innermost open scope is the panel only until the
    // next container is opened.
    veska::set_name(ui.tree, ui.scopes.back().node, "Launcher");  // the panel shows no title; a reader hears one
    veska::container(ui, {.axis = veska::Axis::Column, .align = veska::Align::Stretch}, base ^ 1);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 14.0f, .padding = 16.0f, .align = veska::Align::Center},
                     base ^ 2);
    Launcher_Mode_Look mode = launcher_mode_look(l);
    veska::icon(ui, mode.icon, {.size = 22, .color = th.color.on_surface_muted, .key = base ^ 3});
    // The box edits l.text in place through the pointer, while the mode and the results are taken
    // from l.query, which follows through the change handler.
    veska::Node field = veska::text_input(ui, {.value = &l.text,
                                               .placeholder = "Search apps, files, actions…",
                                               .on_change = veska::handler_fn(launcher_on_change),
                                               .on_submit = veska::handler_fn(launcher_on_submit),
                                               .label = mode.label == "Calculator" ? "Calculator" : "Search",
                                               .flex = 1,
                                               .on_cancel = ev(Launcher_Kind::Cancel),
                                               .on_key = veska::handler_fn(launcher_on_key),
                                               .focus = true,
                                               .key = base ^ 4});
    // The badge beside the box appears for the special modes only; a plain search has none.
    if (mode.label != "Search") {
        veska::container(ui,
                         {.axis = veska::Axis::Row,
                          .padding = veska::Space(4.0f),
                          .align = veska::Align::Center,
                          .bg = th.color.primary_container,
                          .radius = 8},
                         base ^ 5);
        veska::text(ui, mode.label,
                    {.role = veska::Text_Role::Caption, .color = th.color.on_primary_container, .nowrap = true});
        veska::end(ui);
    }
    veska::end(ui);
    // The 432 belongs with the 590 given to the dialog: it leaves 158 for the search row and the
    // footer. Change one and the other has to follow, or the box is no longer placed for its
    // tallest form.
    launcher_rows(s, ui, hits, field, base ^ 6, 432);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 13.0f, .padding = 10.0f, .align = veska::Align::Center},
                     base ^ 7);
    veska::text(ui, "Tanvo", {.size = 12, .color = th.color.primary, .weight = veska::Font_Weight::Semibold});
    // Counts rows of all groups, the web search row included.
    std::string count = hits.size() == 1 ? "1 result" : std::to_string(hits.size()) + " results";
    veska::text(ui, count, {.size = 12, .color = th.color.on_surface_muted});
    veska::spacer(ui, 0);
    veska::text(ui, "↑↓ navigate    ↵ open    esc close", {.size = 11.5f, .color = th.color.on_surface_muted});
    // Closes the footer; the two after it close the column and then the dialog, in the reverse of
    // the order they were opened.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

// Called for each app row, whether or not its menu is open; `anchor` is the widget the menu hangs
// on and `row` the value that was sent with its App_Menu event.
void launcher_app_menu(State& s, veska::Ui& ui, veska::Node anchor, int index, std::string_view id, std::uint64_t row) {
    Launcher_State& l = s.launcher;
    // Both must match. An app can be listed under Recent and under Applications at once, so its
    // index alone would open two menus.
    bool open = l.app_menu_row == row && l.app_menu == index;
    // The generation sits in the bits from 40 up, so a changed generation gives the menu a new key
    // and a fresh widget. A closed menu returns here, before any item is built and without an end.
    if (!veska::menu(ui, anchor, open, ev(Launcher_Kind::App_Menu_Close),
                     {.key = row ^ (std::uint64_t(std::uint32_t(l.app_menu_gen)) << 40)}))
        return;
    std::vector<std::string> pins = launcher_pins(s);
    // Start and the taskbar keep separate pin lists, so the two labels are decided separately. Ids
    // are compared with ids_match and not as plain text.
    bool start = std::ranges::any_of(pins, [&](const std::string& p) { return appdb::ids_match(p, id); });
    bool bar = std::ranges::any_of(s.pins, [&](const std::string& p) { return appdb::ids_match(p, id); });
    // The same event goes out for pinning and unpinning; just the label differs, and the direction
    // has to be worked out from the pins when it is handled.
    veska::menu_item(ui, start ? "Unpin from Start" : "Pin to Start", ev(Launcher_Kind::Pin, index),
                     {.icon = veska::Icon::Star});
    veska::menu_item(ui, bar ? "Remove from the taskbar" : "Pin to the taskbar", ev(Launcher_Kind::Pin_Bar, index),
                     {.icon = veska::Icon::Layout_Grid});
    veska::menu_item(ui, "Put a shortcut on the desktop", ev(Launcher_Kind::Put_On_Desktop, index),
                     {.icon = veska::Icon::Image});
    veska::end(ui);
}

// Builds the search box, one of three bodies and the footer with the user and power controls. The
// caller has the popover open and closes it afterwards.
void start_menu_view(State& s, veska::Ui& ui, std::uint64_t key, std::span<const veska::Toplevel_Info> windows) {
    Launcher_State& l = s.launcher;
    const veska::Theme& th = ui.tree.theme;
    veska::container(
        ui, {.axis = veska::Axis::Column, .gap = 12.0f, .padding = 16.0f, .align = veska::Align::Stretch, .width = 620},
        key ^ 1);
    veska::Node field = veska::text_input(ui, {.value = &l.text,
                                               .placeholder = "Search apps, files and settings",
                                               .on_change = veska::handler_fn(launcher_on_change),
                                               .on_submit = veska::handler_fn(launcher_on_submit),
                                               .label = "Search",
                                               .on_cancel = ev(Launcher_Kind::Cancel),
                                               .on_key = veska::handler_fn(launcher_on_key),
                                               .focus = true,
                                               .key = key ^ 2});
    // The fixed height keeps the menu from changing size as its body switches between results, all
    // apps and pins.
    veska::container(ui, {.axis = veska::Axis::Column, .gap = 8.0f, .align = veska::Align::Stretch, .height = 430},
                     key ^ 3);
    const auto* apps = s.apps && s.apps->list ? &s.apps->list->apps : nullptr;
    // A query or a pending confirmation covers both pages. Once it is cleared, show_all still
    // holds the page that was open before.
    if (!trim(l.query).empty() || l.confirm >= 0) {
        // Not reached with a blank query unless a confirmation is pending, so the recent and all
        // apps list of launcher_results does not show up in this form.
        std::vector<Hit> hits = launcher_results(s, windows);
        launcher_rows(s, ui, hits, field, key ^ 4, 430);
    } else if (l.show_all) {
        veska::container(ui, {.axis = veska::Axis::Row, .align = veska::Align::Center}, key ^ 5);
        veska::text(ui, "All apps", {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold});
        veska::spacer(ui, 0);
        veska::button(ui, "Pinned", ev(Launcher_Kind::Show_Pinned),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = veska::Icon::Chevron_Left,
                       .size = veska::Button_Size::Small});
        veska::end(ui);
        // Takes the height left under the heading row, so the heading and its button stay in place
        // while the apps scroll.
        veska::scroll(ui, {.axis = veska::Axis::Column, .gap = 2.0f, .align = veska::Align::Stretch, .flex = 1},
                      key ^ 6);
        // Starts empty, so apps without a name, which sort first, get no letter heading.
        std::string last;
        for (int i : launcher_apps_by_name(s.apps.get())) {
            // Safe to dereference because launcher_apps_by_name returns no positions when there is
            // no list.
            const appdb::App& a = (*apps)[std::size_t(i)];
            std::string letter = first_char(a.name);
            std::uint64_t rk = fnv1a(a.id, key ^ word("allapps"));
            // Works because the apps come sorted by lower-cased name: "files" and "Firefox" are
            // neighbours and both give "F", so the heading is drawn once.
            if (letter != last) {
                veska::text(ui, letter,
                            {.size = 11,
                             .color = th.color.on_surface_muted,
                             .weight = veska::Font_Weight::Semibold,
                             .key = fnv1a(letter, key ^ word("letter"))});
                last = letter;
            }
            veska::container(
                ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::xs, .align = veska::Align::Center}, rk);
            // The row's own key is also the value sent with its App_Menu event, and
            // launcher_app_menu below gets the same one, which is how the menu finds its row.
            veska::Node row = veska::list_row(ui, a.name,
                                              {.on_click = ev(Launcher_Kind::Open_App, i),
                                               .icon = veska::Icon::Layout_Grid,
                                               .theme_icon = a.icon,
                                               .on_context = ev(Launcher_Kind::App_Menu, i, rk),
                                               .key = rk ^ 1});
            bool on = pinned(s, a.id);
            veska::button(ui, on ? "Unpin from Start" : "Pin to Start", ev(Launcher_Kind::Pin, i),
                          {.variant = veska::Button_Variant::Ghost,
                           .icon = veska::Icon::Star,
                           .icon_only = true,
                           .size = veska::Button_Size::Small,
                           .pressed = on,
                           .key = rk ^ 2});
            // Called while the row's container is still open, so the menu belongs to the same
            // scope as the widget it hangs on.
            launcher_app_menu(s, ui, row, i, a.id, rk);
            veska::end(ui);
        }
        veska::end(ui);
    } else {
        veska::container(ui, {.axis = veska::Axis::Row, .align = veska::Align::Center}, key ^ 7);
        veska::text(ui, "Pinned", {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold});
        veska::spacer(ui, 0);
        veska::button(ui, "All apps", ev(Launcher_Kind::Show_All),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = veska::Icon::Chevron_Right,
                       .size = veska::Button_Size::Small});
        veska::end(ui);
        // One scroll area for the tiles and the recent files together; the heading above it stays
        // put.
        veska::scroll(ui, {.axis = veska::Axis::Column, .gap = 8.0f, .align = veska::Align::Stretch, .flex = 1},
                      key ^ 8);
        veska::container(ui, {.axis = veska::Axis::Wrap, .gap = 4.0f}, key ^ 9);
        int tiles = 0;
        for (const std::string& id : launcher_pins(s)) {
            // Counts tiles drawn, not pins read: with 20 pins of which three have no app, the
            // remaining 17 are all shown.
            if (tiles == 18) break;
            const appdb::App* a = apps_lookup(s, id);
            // A pin without a matching app is left out here but stays in the list of pins.
            if (!a) continue;
            // The position in the app table, which the events expect, and not the place among the
            // pins. It relies on the lookup returning a pointer into that table.
            int index = int(a - apps->data());
            std::uint64_t tk = fnv1a(id, key ^ word("tile"));
            veska::Node tile = veska::container(
                ui,
                {.axis = veska::Axis::Column, .gap = 4.0f, .padding = 6.0f, .align = veska::Align::Center, .width = 96},
                tk);
            // The generic grid icon stands in when the theme has none by this name.
            veska::theme_icon(ui, a->icon, 40, {}, veska::Icon::Layout_Grid, tk ^ 1);
            veska::text(ui, a->name,
                        {.size = 12,
                         .ellipsis = veska::Ellipsis::End,
                         .max_lines = 2,
                         .align = veska::Text_Align::Center,
                         .key = tk ^ 2});
            // Makes the whole tile respond, picture and text alike; the label gives it the app's
            // name.
            veska::clickable(ui, tile,
                             {.on_click = ev(Launcher_Kind::Open_App, index),
                              .label = a->name,
                              .on_context = ev(Launcher_Kind::App_Menu, index, tk)});
            veska::end(ui);
            // Comes after the tile is closed, so the menu's widgets do not become part of the
            // tile's column.
            launcher_app_menu(s, ui, tile, index, a->id, tk);
            ++tiles;
        }
        veska::end(ui);
        // Also true when pins exist but none of them resolves to an app, as the tiles are what is
        // counted.
        if (tiles == 0)
            veska::text(ui, "Nothing pinned yet. Open All apps and star the ones you use most.",
                        {.role = veska::Text_Role::Caption, .muted = true});
        if (!l.start_recent.empty()) {
            veska::text(ui, "Recent", {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold});
            const std::string home = xdg::home();
            for (std::size_t i = 0; i < l.start_recent.size(); ++i) {
                const std::string& path = l.start_recent[i].path;
                std::size_t slash = path.rfind('/');
                // Splits at the last slash: "/home/ann/a.txt" gives "a.txt" and "/home/ann/",
                // which is then shown as "~/" for that home folder. Without a slash the whole path
                // is the name and the folder is empty; an empty path shows "." for both.
                std::string name = path.empty() ? "." : path.substr(slash == std::string::npos ? 0 : slash + 1);
                std::string folder = path.empty() ? "." : path.substr(0, slash == std::string::npos ? 0 : slash + 1);
                if (!home.empty() && folder.starts_with(home)) folder = "~" + folder.substr(home.size());
                // The event carries the position in start_recent, so the list must not change
                // order before the click is handled.
                veska::list_row(ui, name,
                                {.on_click = ev(Launcher_Kind::Open_File, int(i)),
                                 .icon = launcher_file_icon(name, false),
                                 .detail = folder,
                                 .key = fnv1a(path, key ^ word("recent"))});
            }
        }
        veska::end(ui);
    }
    veska::end(ui);

    veska::separator(ui, key ^ 10);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = 10.0f, .align = veska::Align::Center}, key ^ 11);
    const char* user_env = std::getenv("USER");
    // USER may be unset, and a string must not be built from a null pointer. The circle and the
    // name are then simply blank.
    std::string user = user_env ? user_env : "";
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::Center,
                      .width = 30,
                      .height = 30,
                      .bg = th.color.primary_container,
                      .radius = 15},
                     key ^ 12);
    veska::text(ui, first_char(user),
                {.size = 13, .color = th.color.on_primary_container, .weight = veska::Font_Weight::Semibold});
    veska::end(ui);
    veska::text(ui, user, {.role = veska::Text_Role::Label});
    veska::spacer(ui, 0);
    veska::button(ui, "Settings", ev(Launcher_Kind::Settings),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Settings, .icon_only = true});
    veska::Node power = veska::button(ui, "Power", ev(Launcher_Kind::Power_Menu),
                                      {.variant = veska::Button_Variant::Ghost,
                                       .icon = veska::Icon::Power,
                                       .icon_only = true,
                                       .pressed = l.power_menu});
    // Opened by l.power_menu and not by the button itself, which just sends an event and shows as
    // pressed while the flag is set.
    if (veska::menu(ui, power, l.power_menu, ev(Launcher_Kind::Power_Menu_Close),
                    {.placement = veska::Placement::Above, .key = key ^ 13})) {
        for (std::size_t i = 0; i < system_entries.size(); ++i) {
            const launchsearch::System_Entry& e = system_entries[i];
            // Rows that stand for a program have no power action. The index sent still counts
            // them, as it has to be a row of system_entries and not a place in this menu.
            if (e.action == Power_Action::None) continue;
            // The three actions that launcher_results words as a question. The dots tell the user
            // that a further step follows.
            bool asks = e.action == Power_Action::Log_Out || e.action == Power_Action::Restart ||
                        e.action == Power_Action::Shut_Down;
            std::string label = std::string(e.name) + (asks ? "…" : "");
            veska::menu_item(ui, label, ev(Launcher_Kind::Power, int(i)), {.icon = action_icon(e.action)});
        }
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// Draws the Apps button of one bar and, while the start menu belongs to that bar, the menu itself.
// `magnify` above zero means the button is drawn as a magnified dock icon.
void launcher_button_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, float magnify,
                          std::span<const veska::Toplevel_Info> windows) {
    Launcher_State& l = s.launcher;
    // Several bars may each have this button, so the popover opens only on the surface recorded in
    // the state. Zero means the spotlight form, which belongs to no bar.
    bool open_here = l.shown && l.surface != 0 && l.surface == ui.surface_tag;
    veska::Color bg = ui.tree.theme.color.bg;
    // Weighted brightness of the background, with green counting most. White gives 1 and counts as
    // light; a grey of 0.2 gives 0.2 and takes the pictures for dark.
    bool light = 0.299f * bg[0] + 0.587f * bg[1] + 0.114f * bg[2] > 0.5f;
    // Two thirds or so of the bar without 8 pixels, rounded to an even number and held between 16
    // and 48. A bar of 48 gives 40 * 0.33 = 13.2, so 26; one of 28 gives 14, raised to 16; one of
    // 100 gives 60, cut to 48.
    float s_px = std::clamp(2 * std::round((float(bar.size) - 8) * 0.66f * 0.5f), 16.0f, 48.0f);
    float m = dock_magnify(bar).factor;
    veska::Image* sized = nullptr;
    veska::Image* largest = nullptr;
    // Looks for a picture at least as wide as the middle, by ratio, between the resting and the
    // fully magnified size: 26 at a factor of 1.44 asks for 31.2, so a 32 wide one will do. Taking
    // the first that fits gives the smallest as long as the slots run from small to large.
    for (std::size_t i = 0; i < 4; ++i) {
        // The sized pictures lie in pairs from slot 2 on, dark background first: the first pair is
        // 2 and 3, the last 8 and 9. Slots 0 and 1 hold the plain pair used below.
        std::size_t slot = 2 + 2 * i + (light ? 1 : 0);
        if (!s.branding.loaded[slot]) continue;
        largest = &s.branding.images[slot];
        if (!sized && float(largest->width) >= std::sqrt(m) * s_px) sized = largest;
    }
    // None is wide enough, so the last loaded one is scaled up; it stays null when no slot was
    // loaded.
    if (!sized) sized = largest;
    veska::Image* picture = s.branding.loaded[light ? 1 : 0] ? &s.branding.images[light ? 1 : 0] : nullptr;
    // At 22 pixels or less outside a dock the plain picture is kept, even when a sized one was
    // found.
    if (sized && (magnify > 0 || s_px > 22)) picture = sized;
    // Follows from the magnification and not from the bar's style, which is why Style::Dock is
    // tested separately below.
    bool dock = magnify > 0;
    // Only a thin horizontal bar with a single lane gets the small button; a size of 43 still
    // counts, 44 does not.
    bool compact = !dock && (bar.edge == panelconf::Edge::Top || bar.edge == panelconf::Edge::Bottom) &&
                   bar.lanes <= 1 && bar.style != panelconf::Style::Dock && bar.size < 44;
    // With no picture loaded a built-in icon takes its place. The button looks pressed for this
    // bar's own menu and also, on whichever bar it sits, while the spotlight form is shown.
    veska::Node button =
        veska::button(ui, "Apps", ev(Launcher_Kind::Toggle),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = picture ? veska::Icon::None : (dock ? veska::Icon::Search : veska::Icon::Layout_Grid),
                       .image = picture,
                       .icon_only = true,
                       .size = compact ? veska::Button_Size::Small : veska::Button_Size::Regular,
                       .pressed = open_here || (l.shown && l.surface == 0),
                       .key = key});
    // A dock scales the icon with the magnification, picture or not, and sets `quiet` for the dock
    // style alone, leaving it unset otherwise. Elsewhere a picture gets at least 22 pixels unless
    // the button is compact, and a built-in icon keeps the button's default size.
    if (dock)
        veska::button_options(
            ui, button,
            {.icon_size = magnify * s_px,
             .quiet = bar.style == panelconf::Style::Dock ? std::optional<bool>(true) : std::nullopt});
    else if (picture)
        veska::button_options(ui, button, {.icon_size = compact ? s_px : std::max(s_px, 22.0f)});
    // The menu opens away from the screen edge the bar sits on; the starting value covers an edge
    // that no case names.
    veska::Placement side = veska::Placement::Above;
    switch (bar.edge) {
        case panelconf::Edge::Top:
            side = veska::Placement::Below;
            break;
        case panelconf::Edge::Bottom:
            side = veska::Placement::Above;
            break;
        case panelconf::Edge::Left:
            side = veska::Placement::Right;
            break;
        case panelconf::Edge::Right:
            side = veska::Placement::Left;
            break;
    }
    // The popover's key changes with each opening, while the button keeps the plain `key` and so
    // remains the same widget.
    std::uint64_t pk = opening_key(l, key ^ word("startmnu"));
    if (veska::popover(ui, button, open_here, ev(Launcher_Kind::Close),
                       {.placement = side, .glass = true, .key = pk})) {
        start_menu_view(s, ui, pk ^ 1, windows);
        veska::end(ui);
    }
}

// A button of its own for a bar, sending a Chip_Event; the Settings button inside the start menu
// sends a Launcher_Event instead.
void settings_view(veska::Ui& ui, std::uint64_t key) {
    veska::button(
        ui, "Settings", veska::box_msg(Msg{Chip_Event{Chip_Kind::Settings}}),
        {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Settings, .icon_only = true, .key = key});
}

}  // namespace tanvo_shell

/*
 * Keeps the loop thread's picture of the tray and draws it. Messages from the tray thread and from
 * the pointer are folded into `s.tray` by tray_update; the view reads that state and its widgets
 * send new messages back, some of which become requests to the tray thread. At most one menu is
 * open, described by open_item, open_surface and levels together. Opening one sends a request at
 * once, but the menu is drawn only when its top level has arrived, and levels for an item whose
 * menu isn't open are dropped.
 */
#include "apps/tanvo_shell/tray/tray_bar.hpp"

#include <algorithm>
#include <cmath>

#include "apps/tanvo_shell/tray/status.hpp"
#include "apps/tanvo_shell/tray/tray.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

namespace {

using K = Tray_Request_Kind;

void send(State& s, K kind, std::int64_t item, std::int32_t entry = 0, std::int32_t delta = 0,
          bool horizontal = false) {
    tray_send(s.tray_chan.get(),
              {.kind = std::uint8_t(kind), .item = item, .entry = entry, .delta = delta, .horizontal = horizontal});
}

// Null when the item has gone, which a late click can meet. The pointer is borrowed and lasts only
// until the item is replaced or erased.
Tray_Item* find(State& s, std::int64_t id) {
    for (auto& it : s.tray.items)
        if (it->id == id) return it.get();
    return nullptr;
}

void menu_open(State& s, const Tray_Item& item, std::uint64_t from) {
    // Saved first because tray_menu_close sets open_item to 0. With item 3 open, a click on 3
    // closes it and stops here, while a click on 5 closes 3 and opens 5.
    const std::int64_t was = s.tray.open_item;
    tray_menu_close(s);
    if (was == item.id) return;  // a second click closes it
    s.tray.open_item = item.id;
    s.tray.open_surface = from;
    // The count goes into the menu's widget keys, so each opening gets keys of its own.
    ++s.tray.menu_gen;
    send(s, K::Menu_Open, item.id);
}

// Clears the loop's side only and sends nothing. The levels must go too, or the next item's menu
// would start with this one's entries.
void forget_menu(State& s) {
    s.tray.open_item = 0;
    s.tray.open_surface = 0;
    s.tray.levels.clear();
}

// Turns the sign round and counts 120 a step, so 2 steps give -240. Clamping in 64 bits before
// narrowing keeps a large value from wrapping: 20,000,000 steps give INT32_MIN, not a positive
// number.
std::int32_t scroll_delta(std::int64_t steps) {
    return std::int32_t(std::clamp<std::int64_t>(-120 * steps, INT32_MIN, INT32_MAX));
}

}  // namespace

void tray_menu_close(State& s) {
    if (!s.tray.open_item) return;
    // Has to come before forget_menu, which clears the id being sent.
    send(s, K::Menu_Close, s.tray.open_item);
    forget_menu(s);
}

// One branch is compiled per message type. The message is not const because items and entries are
// moved out of it; `from` is the surface of a click and matters only where a menu opens.
template <class M>
void tray_update(State& s, M& m, std::uint64_t from) {
    auto& items = s.tray.items;
    if constexpr (std::is_same_v<M, Tray_Item_Changed>) {
        if (!m.item) return;
        auto at = std::ranges::find_if(items, [&](const auto& i) { return i->id == m.item->id; });
        // A known item is replaced where it stands, so the icons keep their order; a new one goes
        // to the end.
        if (at != items.end())
            *at = std::move(m.item);
        else
            items.push_back(std::move(m.item));
    } else if constexpr (std::is_same_v<M, Tray_Item_Gone>) {
        auto at = std::ranges::find_if(items, [&](const auto& i) { return i->id == m.id; });
        if (at == items.end()) return;
        // The request still goes out for an item the tray thread has dropped, and there it clears
        // the thread's own note of the open menu.
        if (s.tray.open_item == m.id) tray_menu_close(s);
        items.erase(at);
    } else if constexpr (std::is_same_v<M, Tray_Reset>) {
        // Unlike the other ways of closing, this sends no Menu_Close.
        forget_menu(s);
        items.clear();
    } else if constexpr (std::is_same_v<M, Tray_Menu_Loaded>) {
        // The second test matters when no menu is open: open_item is then 0, and a reply with item
        // 0 would match it.
        if (m.item == s.tray.open_item && m.item) s.tray.levels[m.parent] = std::move(m.entries);
    } else if constexpr (std::is_same_v<M, Tray_Menu_Failed>) {
        if (m.item == s.tray.open_item && m.item) forget_menu(s);
    } else if constexpr (std::is_same_v<M, Tray_Click>) {
        Tray_Item* it = find(s, m.id);
        if (!it) return;
        // A plain click opens the menu only if the item says it is one; a context click below
        // opens any menu there is.
        if (it->has_menu && it->item_is_menu)
            menu_open(s, *it, from);
        else
            send(s, K::Activate, m.id);
    } else if constexpr (std::is_same_v<M, Tray_Middle_Click>) {
        send(s, K::Secondary_Activate, m.id);
    } else if constexpr (std::is_same_v<M, Tray_Context>) {
        Tray_Item* it = find(s, m.id);
        if (!it) return;
        if (it->has_menu)
            menu_open(s, *it, from);
        else
            send(s, K::Context_Menu, m.id);
    } else if constexpr (std::is_same_v<M, Tray_Scroll>) {
        // Index 1 is the vertical axis and index 0 the horizontal. A scroll along both sends two
        // requests.
        if (m.steps[1] != 0) send(s, K::Scroll, m.id, 0, scroll_delta(m.steps[1]), false);
        if (m.steps[0] != 0) send(s, K::Scroll, m.id, 0, scroll_delta(m.steps[0]), true);
    } else if constexpr (std::is_same_v<M, Tray_Menu_Pick>) {
        // The pick is queued ahead of the Menu_Close, so the tray thread handles it while the menu
        // still counts as open.
        send(s, K::Menu_Pick, m.id, m.entry);
        tray_menu_close(s);
    } else if constexpr (std::is_same_v<M, Tray_Menu_Close>) {
        tray_menu_close(s);
    }
}

// The template's body is only in this file, so a message type used elsewhere needs its line here
// or the program won't link.
template void tray_update(State&, Tray_Item_Changed&, std::uint64_t);
template void tray_update(State&, Tray_Item_Gone&, std::uint64_t);
template void tray_update(State&, Tray_Reset&, std::uint64_t);
template void tray_update(State&, Tray_Menu_Loaded&, std::uint64_t);
template void tray_update(State&, Tray_Menu_Failed&, std::uint64_t);
template void tray_update(State&, Tray_Click&, std::uint64_t);
template void tray_update(State&, Tray_Middle_Click&, std::uint64_t);
template void tray_update(State&, Tray_Context&, std::uint64_t);
template void tray_update(State&, Tray_Scroll&, std::uint64_t);
template void tray_update(State&, Tray_Menu_Pick&, std::uint64_t);
template void tray_update(State&, Tray_Menu_Close&, std::uint64_t);

// The tray thread holds a single tint for all icons, so one bar has to decide: the first of style
// Bar with "tray" in a zone. Later bars are not asked, and high contrast overrides them all. The
// result refers into `s`.
const veska::Theme& tray_theme(const State& s) {
    if (s.theme.contrast == veska::Theme_Contrast::High) return s.theme;
    for (const panelconf::Bar& b : s.bars) {
        if (b.style != panelconf::Style::Bar) continue;
        bool holds = false;
        for (const auto& z : b.zones) holds = holds || std::ranges::find(z, "tray") != z.end();
        if (!holds) continue;
        auto bg = panelconf::first_option(b, "background");
        return bg && *bg == "dark" ? s.theme_dark : s.theme;
    }
    return s.theme;
}

// The tray thread answers by posting its finished items again.
void tray_tint(State& s) {
    tray_send(s.tray_chan.get(), {.kind = std::uint8_t(K::Tint), .tint = tray_theme(s).color.on_surface});
}

// Halving, rounding and doubling gives an even size, then the limits apply: 48 gives 13.2, 13 and
// so 26; 24 gives 10, raised to 16.
float tray_icon_size(int size) {
    return std::clamp(2 * std::round((float(size) - 8) * 0.66f * 0.5f), 16.0f, 48.0f);
}

namespace {

// The handler is a plain function and can't capture the item, so the id travels in the button's
// tag.
Msg tray_scrolled(const veska::Ev<veska::Scroll>& ev) {
    return Tray_Scroll{std::int64_t(ev.tag), ev.value.steps};
}

constexpr std::uint64_t entry_mark = 0x5bd1e995;
// Depth starts at 0, so four levels can be drawn. A submenu entry on the last of them becomes an
// ordinary item, which also ends the recursion.
constexpr int deepest_submenu = 3;

void tray_menu_level(State& s, veska::Ui& ui, std::int64_t item, std::int32_t parent, int depth, std::uint64_t key) {
    // The parent goes into the upper half and the entry's id into the lower, so levels get
    // separate keys. The cast through 32 bits keeps a negative id from spreading into the other
    // half.
    const std::uint64_t base = key ^ (std::uint64_t(std::uint32_t(parent)) << 32);
    auto at = s.tray.levels.find(parent);
    const veska::Msg_Box close = veska::box_msg(Msg{Tray_Menu_Close{}});
    // A missing level is still on its way, while a present but empty one really has no entries. It
    // is looked up with find because operator[] would create an empty level and turn the first
    // case into the second.
    if (at == s.tray.levels.end()) {
        veska::menu_item(ui, "Loading…", close, {.disabled = true, .key = base ^ 0xffffffffu});
        return;
    }
    if (at->second.empty()) {
        veska::menu_item(ui, "Empty", close, {.disabled = true, .key = base ^ 0xfffffffeu});
        return;
    }
    for (const Tray_Menu_Entry& e : at->second) {
        const std::uint64_t k = base ^ entry_mark ^ std::uint64_t(std::uint32_t(e.id));
        if (e.separator) {
            veska::separator(ui, k);
        } else if (!e.submenu || depth >= deepest_submenu) {
            veska::Menu_Item_Options o{.disabled = !e.enabled, .theme_icon = e.icon, .key = k};
            // Left unset for entries without a toggle, which differs from a toggle that is off.
            if (e.toggle != Tray_Toggle::None) o.checked = e.checked;
            o.radio = e.toggle == Tray_Toggle::Radio;
            veska::menu_item(ui, e.label, veska::box_msg(Msg{Tray_Menu_Pick{item, e.id}}), o);
        } else if (veska::submenu(ui, e.label,
                                  {.theme_icon = e.icon, .disabled = !e.enabled, .min_width = 180, .key = k})) {
            tray_menu_level(s, ui, item, e.id, depth + 1, key);
            // Needed only when submenu returned true, so it stays inside this branch.
            veska::end(ui);
        }
    }
}

}  // namespace

void tray_icon_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, Tray_Item& item, std::uint64_t key,
                    const Lane_Layout& lane, float cell) {
    // The multiplication spreads small, neighbouring ids over all 64 bits before they are mixed
    // into the bar's key.
    const std::uint64_t k = key ^ (std::uint64_t(item.id) * 0x9e3779b97f4a7c15ull);
    veska::Container_Opts o{.axis = veska::Axis::Row, .align = veska::Align::Center, .justify = veska::Justify::Center};
    if (cell > 0 && lane.side) o.width = cell;
    if (cell > 0 && lane.across) o.height = cell;
    veska::container(ui, o, k ^ 0x63656c6cu);  // "cell"
    const bool theme = !item.theme_icon.empty();
    veska::Button_Options bo{.variant = veska::Button_Variant::Ghost,
                             .icon = veska::Icon::Circle,
                             .icon_only = true,
                             .on_middle_click = veska::box_msg(Msg{Tray_Middle_Click{item.id}}),
                             .on_context = veska::box_msg(Msg{Tray_Context{item.id}}),
                             .on_scroll = veska::handler_fn(tray_scrolled),
                             .tag = std::uint64_t(item.id),
                             .key = k};
    // A theme icon comes first, then the item's own picture, and the circle stays if there is
    // neither. The picture is borrowed by pointer, so the item has to outlive its use by the
    // button.
    if (theme)
        bo.theme_icon = item.theme_icon;
    else if (item.icon.width >= 1)
        bo.image = &item.icon, bo.icon = veska::Icon::None;
    veska::Node button = veska::button(ui, item.title.empty() ? std::string_view("Tray icon") : item.title,
                                       veska::box_msg(Msg{Tray_Click{item.id}}), bo);
    veska::button_options(ui, button, {.icon_size = tray_icon_size(bar.size)});
    if (!item.tooltip.empty()) veska::tooltip(ui, button, item.tooltip);
    // The surface is compared because the same item can be shown on more than one bar, and only
    // the one clicked should open. Waiting for level 0 keeps an empty menu from appearing first.
    const bool open = s.tray.open_item == item.id && s.tray.open_surface == ui.surface_tag && s.tray.levels.contains(0);
    if (open && veska::menu(ui, button, true, veska::box_msg(Msg{Tray_Menu_Close{}}),
                            {.placement = popup_side(bar.edge), .key = k ^ (s.tray.menu_gen << 40) ^ 1})) {
        // The same value as the menu's own key above; the entries' keys are derived from it and so
        // change with every opening too.
        const std::uint64_t mk = k ^ (s.tray.menu_gen << 40) ^ 1;
        tray_menu_level(s, ui, item.id, 0, 0, mk);
        // Only items with a known app get this entry, since hiding is recorded by app.
        if (!item.app.empty()) {
            veska::separator(ui, mk ^ 0x68696465u);  // "hide"
            const bool hidden = status_app_hidden(bar, item.app);
            veska::menu_item(ui, hidden ? "Show on the bar" : "Hide in the tray",
                             veska::box_msg(Msg{Status_Event{
                                 .kind = hidden ? Status_Kind::Show_App : Status_Kind::Hide_App, .item = item.id}}),
                             {.key = mk ^ 0x68696466u});
        }
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace tanvo_shell

// The classic programs' tray on the session bus: the status-notifier watcher served here or
// followed elsewhere, the host, a table of at most 32 items with their properties and icon
// pixmap, one menu level of at most 64 entries, and the clicks forwarded to items and menus.
// Every call to an item is asynchronous: an item that never answers holds nothing up. Item
// signals count only from the item's own connection, the watcher's only from the watcher's
// owner, and name changes only from the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wl {

inline constexpr int sni_max_items = 32, sni_max_menu = 64, sni_max_pixmap = 64;

struct Sni_Info {
    std::string id, title, icon_name, status;
};
struct Sni_Pixmap {
    int width = 0, height = 0;
    std::span<const std::uint8_t> rgba;  // valid until the next dispatch
};
struct Sni_Menu_Entry {
    std::int32_t id = 0;
    int depth = 0;  // always 0: one level is listed
    bool enabled = true, separator = false, submenu = false;
    int toggle_type = 0;    // 0 none, 1 checkmark, 2 radio
    int toggle_state = -1;  // −1 when absent
    std::string label;      // mnemonics resolved, at most 159 bytes
};

// Serves the watcher and becomes a host: 0, −1 without a session bus, −4 when the
// watcher's name belongs to someone else.
int tq_sni_init();
// Follows the running watcher and becomes a host: 0, −1 without a bus, −2 when none runs.
int tq_sni_init_mirror();
// Stops serving or following, forgets every item and the menu.
void tq_sni_release();
bool tq_sni_mirror_lost();
// Asks again for what has changed: the followed watcher's list, items whose properties
// changed (each has at most one call out at a time).
void tq_sni_refresh();

// Grows with every change of the items or the menu, so that a program redraws when it moves.
std::uint64_t tq_sni_generation();

int tq_sni_count();
// The n-th item in use; none for an absent index.
std::optional<Sni_Info> tq_sni_get(int index);
std::optional<Sni_Pixmap> tq_sni_pixmap(int index);
bool tq_sni_has_menu(int index);
// A primary click opens the menu: ItemIsMenu, or a path naming a NotificationItem or ayatana.
bool tq_sni_is_menu(int index);

// Asks for the level below `parent` (AboutToShow first with fetch); the entries come with a
// later dispatch. The list empties at once.
void tq_sni_menu_fetch(int index, std::int32_t parent);
void tq_sni_menu_reload(int index, std::int32_t parent);
// A LayoutUpdated of the open menu's item came since the last ask.
bool tq_sni_menu_dirty();
// A layout was asked for and has not come (nor failed) yet.
bool tq_sni_menu_loading();
int tq_sni_menu_count();
std::optional<Sni_Menu_Entry> tq_sni_menu_get(int entry);
void tq_sni_menu_event(int index, std::int32_t entry_id);
void tq_sni_activate(int index, std::int32_t x, std::int32_t y);
void tq_sni_secondary(int index, std::int32_t x, std::int32_t y);
void tq_sni_context(int index, std::int32_t x, std::int32_t y);

}  // namespace wl

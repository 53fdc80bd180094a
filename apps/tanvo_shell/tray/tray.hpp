// The status-notifier host: one tray thread owns its own session-bus connection,
// registers with the watcher, follows the items registered there, reads each item's
// properties, icons and menu, and posts finished records to the loop. The loop reaches
// it only through a bounded channel of plain requests woken through an eventfd.
// Watcher signals count only from the watcher's current owner and the name-owner signal
// only from the bus itself, so no other peer can empty or fill the tray.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/dbusmenu/label.hpp"
#include "apps/tanvo_shell/core/channel.hpp"
#include "apps/tanvo_shell/core/msg.hpp"
#include "dbus/connection.hpp"
#include "veska/icons/icon_theme.hpp"
#include "veska/run/job.hpp"

namespace tanvo_shell {

using Tray_Link = Channel<Tray_Request>;

inline constexpr std::string_view watcher_name = "org.kde.StatusNotifierWatcher";
inline constexpr std::string_view kde_item = "org.kde.StatusNotifierItem",
                                  fdo_item = "org.freedesktop.StatusNotifierItem";
inline constexpr std::string_view dbusmenu = "com.canonical.dbusmenu";

// On the loop thread: queues one request; nothing without a link; a full channel drops it
// with one line on standard error.
void tray_send(Tray_Link* link, const Tray_Request& r);

// One pixmap as an item gave it: ARGB32 in network byte order, four bytes a pixel.
struct Pixmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
};

// One registered item as the thread knows it.
struct Pump_Item {
    std::int64_t id = 0;
    std::string key;      // the registration string as the watcher gave it
    std::string service;  // where calls go
    std::string path;
    std::string owner;  // the unique name behind `service`; empty until known
    bool freedesktop = false;
    std::string id_text, title, tooltip, status, icon_name, attention_name, theme_path, menu;
    Pixmap icon_pixmap, attention_pixmap;
    bool item_is_menu = false;
    bool fetching = false, refetch = false;
    std::int64_t fetch_started = 0;  // raw monotonic ns
    std::string_view iface() const { return freedesktop ? fdo_item : kde_item; }
};

struct Tray_Pump {
    veska::Job* job = nullptr;  // posts go to its mailbox; without one, into `posted`
    Tray_Link* link = nullptr;
    dbus::Connection* conn = nullptr;
    std::string host_name;
    std::vector<std::unique_ptr<Pump_Item>> items;  // in order of arrival
    std::int64_t last_id = 0;                       // never reset: ids are not reused
    veska::Icon_Themes themes;
    bool themes_ready = false;
    std::array<float, 4> tint{1, 1, 1, 1};
    std::int64_t open_menu = 0;  // the item whose menu is open
    std::string watcher;         // the unique name that owns the watcher's name; empty: none known
    std::vector<Msg> posted;
    std::int64_t (*clock)() = nullptr;  // raw monotonic ns; the real clock when unset
};

void pump_post_msg(Tray_Pump& p, Msg m);
Pump_Item* pump_find(Tray_Pump& p, std::int64_t id);

// Registration keys: "service/path" with the "/" past the first byte, else the whole key
// with "/StatusNotifierItem".
struct Item_Address {
    std::string service, path;
};
Item_Address item_address(std::string_view key);

// Items coming and going, the watcher's restarts.
void pump_add(Tray_Pump& p, std::string_view key);
void pump_register(Tray_Pump& p);
void pump_clear(Tray_Pump& p);  // every item reported gone, the open menu forgotten
void on_item_registered(dbus::Connection& c, const dbus::Message& m, void* user);
void on_item_unregistered(dbus::Connection& c, const dbus::Message& m, void* user);
void on_name_owner_changed(dbus::Connection& c, const dbus::Message& m, void* user);
// One request off the channel.
void pump_request(Tray_Pump& p, const Tray_Request& r);

// Properties and icons.
inline constexpr int pixmap_side_max = 512;
inline constexpr std::uint64_t icon_file_max_bytes = 1u << 20;
inline constexpr std::int64_t icon_file_pixels_max = 1024 * 1024;
void pump_fetch(Tray_Pump& p, Pump_Item& item);
void on_item_signal(dbus::Connection& c, const dbus::Message& m, void* user);
// The largest pixmap of an IconPixmap value that is sound: 1 to 512 a side, exactly
// width × height × 4 bytes; the earlier of two of the same area.
Pixmap read_pixmap(const dbus::Value& v);
// The GetAll dictionary applied to the item (every property reset first); false when the
// value is no dictionary (and the item is left as it was).
bool pump_apply_props(Pump_Item& item, const dbus::Value& v);
std::string strip_markup(std::string_view text);
// ARGB32 rows to straight RGBA8: the first byte of each pixel moves to the end.
void argb_to_rgba(std::span<const std::uint8_t> argb, std::span<std::uint8_t> rgba);
// The picture of one status: the named icon's file (a theme's, the item's theme folder or
// an absolute path; a regular file of at most `icon_file_max_bytes` and at most
// `icon_file_pixels_max` pixels, checked before decoding), else the pixmap.
veska::Image pump_icon(Tray_Pump& p, std::string_view name, std::string_view theme_path, const Pixmap& pixmap);
void pump_post(Tray_Pump& p, const Pump_Item& item);

// Menus.
void pump_menu_fetch(Tray_Pump& p, const Pump_Item& item, std::int32_t parent, bool about_to_show, bool opening,
                     int depth);
void pump_menu_event(Tray_Pump& p, const Pump_Item& item, std::int32_t entry, std::string_view event);
// One level of a GetLayout reply's layout value; false when it has not the layout's shape.
bool read_menu_level(const dbus::Value& layout, std::vector<Tray_Menu_Entry>& out);
using dbusmenu::menu_label;
void on_layout_updated(dbus::Connection& c, const dbus::Message& m, void* user);

// The thread: the job's data is a `std::shared_ptr<Tray_Link>` that it takes over.
void tray_work(veska::Job& job);
veska::Job_Data tray_job_data(const std::shared_ptr<Tray_Link>& link);
// Connects the pump's handlers and match rules on its connection and registers as host.
void pump_connect(Tray_Pump& p);

}  // namespace tanvo_shell

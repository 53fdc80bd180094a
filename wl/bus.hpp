// The classic programs' session-bus services: the desktop notification server
// (org.freedesktop.Notifications) handing each notification to the program, its signals,
// and org.freedesktop.FileManager1 starting the file manager. One process-wide connection
// (shared with the tray's calls), opened by whichever service starts first; everything runs
// on the main thread inside `tq_dbus_dispatch`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dbus {
struct Connection;
struct Message;
}

namespace wl {

// One Notify call as the program sees it; the texts are valid during the call only.
struct Notify_Call {
    std::string_view app_name, summary, body, app_icon;
    std::int32_t expire_timeout = -1;
    std::uint32_t replaces_id = 0;
    std::string actions;      // every string of the actions array, each followed by 0x1F
    std::uint8_t urgency = 1;  // the "urgency" hint when it is a byte, else 1
    std::string_view sender;  // the caller's unique name
};
// The program's answer: the notification's id, or the text of a NotAllowed refusal.
using Notify_Proc = std::function<std::expected<std::uint32_t, std::string>(const Notify_Call&)>;
// CloseNotification(id) from `sender`: the text of a NotAllowed refusal, or empty.
using Close_Proc = std::function<std::string(std::uint32_t id, std::string_view sender)>;

// The action text's unit separator.
inline constexpr char action_separator = '\x1f';
// The action text holds at most this many bytes; a string that would pass it is left out.
inline constexpr std::size_t max_action_text = 2047;

// Connects when not connected (−1 when there is no session bus), then asks for
// org.freedesktop.Notifications, replacing an owner that allows it and not queueing (−2 when
// the request errs, −3 when the name stays another's), and serves it; 0. Calls over the
// desktop's limits or rate (notifypolicy) are refused before the program sees them.
int tq_dbus_notif_init(Notify_Proc on_notify, Close_Proc on_close);
// Gives the name up and stops serving it (the program's procedures are dropped).
void tq_dbus_notif_release();
// Whether the program serves notifications now (the name was not taken over since).
bool tq_dbus_notif_owned();
void tq_dbus_action_invoked(std::uint32_t id, std::string_view key);
// Reasons: 1 expired, 2 dismissed, 3 closed by a call, 4 undefined.
void tq_dbus_notification_closed(std::uint32_t id, std::uint32_t reason);

// Connects when not connected (−1), serves org.freedesktop.FileManager1 and asks for its name,
// queueing behind an owner (−2 when the request errs): 0 when the program owns it now, 1
// when it waits in the queue.
int tq_dbus_fm1_init();
// The file manager's command line for one ShowFolders (`select` false) or ShowItems or
// ShowItemProperties call: one tanvo-files for all local files of the call, "--select" before
// each with `select`; empty when no URI is a local file.
std::vector<std::string> fm1_command(const std::vector<std::string>& uris, bool select);

// Routes everything that has arrived (every queued message, not one), writing what waits.
void tq_dbus_dispatch();
// The connection's descriptor (−1 without one); messages already read off it wait for a
// dispatch when `tq_dbus_unrouted` holds, so the loop should not sleep then.
int tq_dbus_fd();
bool tq_dbus_unrouted();
// The process-wide connection; nullptr without one.
dbus::Connection* tq_dbus_connection();
// Connects when not connected; false without a session bus.
bool tq_dbus_connect();
// Drops the connection and every service on it (the end of the program, and tests).
void tq_dbus_disconnect();

// Another service's method calls on the same connection (the tray's watcher): true when it
// dealt with the call.
using Bus_Method = bool (*)(dbus::Connection& c, const dbus::Message& call);
void tq_dbus_serve_also(Bus_Method proc);
// Called when the connection is dropped, so that a service forgets what it held on it.
void tq_dbus_on_disconnect(void (*proc)());

}  // namespace wl

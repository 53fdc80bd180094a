// The desktop services of one platform backend on one session-bus connection. The backend fills
// `events`, the allocators, `name` and `debug`, calls `init`, watches `fd` in its pump and calls
// `dispatch` when it is readable (or reports an error or hang-up), and ends with `shutdown`. What the
// services learn arrives as platform events appended to the backend's current batch.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/connection.hpp"
#include "platform/event.hpp"
#include "platform/requests.hpp"
#include "sys/portal/request.hpp"
#include "sys/portal/settings.hpp"

namespace xdg {

// One notification of this program: the application's tag and the server's id (0 while the
// Notify call is out), with a replacement or a close held back until the id is known.
struct Notify_Entry {
    std::uint64_t tag = 0;
    std::uint32_t id = 0;
    bool close_wanted = false;
    bool resend = false;
    platform::Notify_Desc saved;  // the replacement to send once the id is known
    std::string server;           // the unique name that gave the id: the only sender of its signals
};

// One started opener process; each yields exactly one Ev_Url.
struct Opener {
    int pid = -1;
    std::uint64_t token = 0;
    std::int64_t started_ns = 0;  // monotonic
    bool reported = false;        // its Ev_Url went out already
};

// The program's tray item as the desktop was given it: the last declaration, the bus name it
// is served under and how far the watcher knows of it.
struct Tray_Entry {
    std::uint64_t id = 0;        // the icon's tag
    platform::Tray_Icon item;    // the last declaration taken
    std::string name;            // "org.kde.StatusNotifierItem-<pid>-<tag>"
    bool unique = false;         // the name is another's: registered under the connection's unique name
    bool registered = false;     // the present watcher took the item
    bool hosted = false;         // a tray host shows it
    std::uint32_t revision = 0;  // the menu's layout revision; 0 before the first update
};

struct State {
    std::pmr::vector<platform::Event>* events = nullptr;   // the backend's batch; nothing is appended while nil
    std::pmr::memory_resource* allocator = nullptr;        // long-lived records
    std::pmr::memory_resource* event_allocator = nullptr;  // texts carried by pushed events; reset per batch
    std::string name;                                      // the application name; empty means "veska"
    bool debug = false;
    // Screen-saver inhibition: what the backend wants, whether one is held (with its
    // cookie) and whether an Inhibit call is still out.
    bool keep_awake_wanted = false;
    bool keep_awake_held = false;
    bool keep_awake_pending = false;
    std::uint32_t keep_awake_cookie = 0;
    // The follower comes first so that it outlives the connection, whose pending ReadAll points at it.
    std::unique_ptr<portal::Settings> settings;
    dbus::Connection_Ptr conn;      // nil when there is none or after it was lost
    portal::Appearance appearance;  // the last appearance taken over
    bool has_appearance = false;
    std::vector<Tray_Entry> tray;    // at most one: one item per program
    std::int32_t owner_handler = 0;  // NameOwnerChanged, for the watcher coming and going
    std::vector<Notify_Entry> notes;
    std::int32_t action_handler = 0, closed_handler = 0;
    bool notify_ready = false;  // the notification signals are subscribed
    bool plain_body = false;    // the notification server takes no body markup
    portal::Requests requests;  // portal requests in flight; ended when the connection goes
    std::vector<Opener> openers;
    const char* opener = "xdg-open";       // the program that opens URLs and paths, found on the search path
    std::int64_t (*clock_ns)() = nullptr;  // the monotonic clock of the openers; empty: the system's
};

inline constexpr int call_timeout_ms = 2000;
inline constexpr int match_timeout_ms = 5000;
inline constexpr int settings_wait_ms = 250;

// Starts the services; never fails: what is missing is traced and degrades to defaults.
void init(State& s);
void shutdown(State& s);
// Stops following the settings and closes the connection; the last appearance is kept.
void portal_shutdown(State& s);

// The descriptor the backend's pump waits on, or -1.
int fd(const State& s);
// Reads and routes what the connection holds; a lost connection is traced and shut down.
void dispatch(State& s);
// Messages a blocking call read while it waited (a portal request's match rule, say) are not
// announced by the descriptor: the backend routes them with this before every wait.
void dispatch_queued(State& s);

void push(State& s, platform::Event e);
// A copy of the text in the event allocator (when there is one), for an event to carry.
std::string_view event_text(const State& s, std::string_view text);

// Asks the desktop's file chooser for a save or open dialog, with the parent-window identifier
// ("wayland:…", "x11:…" or empty). False when no request went out; otherwise the answer comes
// as Ev_Files with the dialog's token.
bool file_dialog(State& s, const platform::File_Dialog& d, std::string_view parent);
// The filters as the portal takes them, "a(sa(us))": 0 marks a glob pattern, 1 a MIME type.
dbus::Value filters_value(std::span<const platform::File_Filter> filters);
// A path as bytes with a final NUL ("ay").
dbus::Value path_bytes(std::string_view path);
// The local path a file URI names (uri::file_path); false for anything else.
bool file_uri_path(std::string_view uri, std::string& out);

// Shows (or, for a tag shown before, replaces) a desktop notification; false only without a
// bus. Every outcome comes later as Ev_Notify: shown, failed, activated or closed.
bool notify(State& s, const platform::Notify_Desc& d);
// Withdraws the notification of a tag; unknown tags are ignored.
void notify_close(State& s, std::uint64_t tag);
// Subscribes to the notification server's signals and asks for its capabilities.
void notify_init(State& s);
void notify_send(State& s, std::uint64_t tag, const platform::Notify_Desc& d, std::uint32_t replaces);
void notify_close_id(State& s, std::uint32_t id);
// At shut-down: stops listening and forgets every entry.
void notify_end(State& s);
// A text as the server shows it: with `markup`, the five special characters as entities;
// always, bytes that are not UTF-8 as U+FFFD.
std::string notify_text(std::string_view text, bool markup);

// The user's date and number conventions, read once from the C library's locale data; the
// process is left in the "C" locale. Strings are the defaults' constants or copies from `a`.
platform::Locale locale_read(std::pmr::memory_resource* a);
platform::Locale locale_defaults();
// Frees the copies (never the defaults) and leaves the defaults in the record.
void locale_free(platform::Locale& l, std::pmr::memory_resource* a);

// Hands a URL, or a path to open or show in its folder, to the desktop's opener; false when
// nothing was started. The outcome arrives later as Ev_Url with the token. The text goes
// to the opener as its one argument, never through a shell; a text that would read as an
// option is refused.
bool open_url(State& s, std::string_view url, std::uint64_t token);
bool open_path(State& s, std::string_view path, bool reveal, std::uint64_t token);
// Non-blocking upkeep after every wait of the backend: reaps finished openers and reports
// those still running after 10 s as taken.
void poll(State& s);
// How long the backend may wait while openers run: they end without waking it.
int poll_wait(const State& s, int wait_ms);
// At shut-down: waits at most a second for each opener still running.
void openers_end(State& s);
// Brings the screen-saver inhibition in line with `keep_awake_wanted` (Inhibit or
// UnInhibit on org.freedesktop.ScreenSaver); nothing without a bus. A wish that ends while
// Inhibit is out is honoured when its answer comes.
void idle_apply(State& s);
void debugf(const State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Places the program's tray item, or brings the placed one in line with `d`, sending the
// desktop only what changed. True when a watcher took it; false without a bus, without a
// watcher (the item is kept and registers when one appears), when the watcher refused it,
// or when another tag asks for a second item.
bool tray_set(State& s, const platform::Tray_Icon& d);
// Takes the item of `tag` out of the tray; unknown tags are ignored.
void tray_remove(State& s, std::uint64_t tag);
// Serves the item and its menu on the session connection and follows the watcher.
void tray_init(State& s);
// At shut-down: frees every item and stops following the watcher.
void tray_end(State& s);
// The connection's method handler: the item ("/StatusNotifierItem") and its menu ("/MenuBar"),
// while an item is placed; false for anything else.
bool tray_serve(dbus::Connection& c, const dbus::Message& m, void* state);
// The pictures as the item sends them, "a(iiay)": each pixel as alpha, red, green, blue bytes.
dbus::Value tray_pixmaps_value(std::span<const platform::Tray_Pixmap> pixmaps);

// The follower's change procedure: takes the appearance over and appends an Ev_Theme.
void on_appearance(void* state, const portal::Appearance& a);
// The platform's theme event; its texts are views into `a`.
platform::Ev_Theme theme_event(const portal::Appearance& a);
// What the backend's system_theme operation returns.
platform::Ev_Theme system_theme(const State& s);

}  // namespace xdg

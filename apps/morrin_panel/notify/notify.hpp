// The panel as the desktop's notification server: the history, toasts, actions and the
// runtime files through which the panels of the other outputs follow do-not-disturb and
// show the host's toasts; and which panel hosts, shows or mirrors them. The bus side is the
// glue's (wl/bus.hpp); everything here runs on the loop's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wl {
struct Notify_Call;
}

namespace morrin_panel {

struct Panel;
struct Output_Info;
struct Msg;

struct Notif_Action {
    std::string key, label;
};

struct Notif {
    std::uint32_t id = 0;
    std::string app_name, summary, body;
    std::string icon;  // a usable icon file; empty for none
    std::vector<Notif_Action> actions;
    int urgency = 1;  // 2 or more: critical
    std::int64_t time_ms = 0, timeout_ms = 0;  // timeout 0: stays until closed
    bool toast = false, popped = false;
    std::string owner;  // the sender's unique name; empty for the panel's own notices
    bool own = false;   // posted by the panel itself
};

// What leaves the panel: the bus's signals and the programs actions start. The loop wires
// them to the glue; tests record them.
struct Notif_Sink {
    std::function<void(std::uint32_t id, std::uint32_t reason)> closed;
    std::function<void(std::uint32_t id, std::string_view key)> invoked;
    std::function<void(std::vector<std::string> argv)> start;
};

struct Notif_State {
    std::vector<Notif> history;  // oldest first
    std::uint32_t next_id = 1;
    std::vector<std::string> muted;  // applications whose notifications never pop up
    bool game_fullscreen = false;
    bool hosting = false, show = false, mirror = false, notifd_off = false;
    std::int64_t elect_at = 0, last_tick_ms = 0;
    std::string last_raw;  // the toast file as last mirrored
    int center_tab = 0;    // 0 the missed ones, 1 the log
    Notif_Sink sink;
};

inline constexpr std::uint32_t reason_expired = 1, reason_dismissed = 2, reason_closed = 3;

// ---- the server (server.cpp) ----

// Notify as the glue hands it over: the id, or the refusal of another program's notification.
std::expected<std::uint32_t, std::string> notify_handler(Panel& p, const wl::Notify_Call& c, std::int64_t now_ms);
// CloseNotification: removes the caller's own notification with reason 3; the refusal for
// another's, empty otherwise.
std::string close_notification(Panel& p, std::uint32_t id, std::string_view sender);
// A notice of the panel's own; `actions` key, label, key, label …
std::uint32_t post_own_notif(Panel& p, std::string_view app_name, std::string_view summary, std::string_view body,
                             std::vector<Notif_Action> actions, std::int64_t now_ms);
void remove_notif_at(Panel& p, std::size_t index, std::uint32_t reason = reason_dismissed);
void remove_notif_id(Panel& p, std::uint32_t id);
void clear_group_of(Panel& p, std::uint32_t id);
void invoke_action(Panel& p, std::uint32_t id, std::size_t index);
void toggle_mute(Panel& p, std::string_view app_name);
// The icon a notification shows: the argument, else the lower-cased application name, as
// the application database resolves it; only a file an icon may be read from.
std::string notif_icon(std::string_view icon, std::string_view app_name);
// Missed: it did not pop up when it came.
int missed_count(const Panel& p);

// ---- the views' messages (update.cpp) ----

// Applies a message of the centre, the toasts or the calendar; false for other kinds.
bool notify_update(Panel& p, const Msg& m);
// The centre's tab when it opens: the missed ones when there are any, else the log.
int center_tab_on_opening(const Panel& p);

// ---- the runtime files (files.cpp) ----

// In XDG_RUNTIME_DIR; none without it (never a shared folder).
std::optional<std::string> notif_toasts_path();
std::optional<std::string> dnd_path();
// The toast file's text: a line per shown toast, newest first, at most toast_max.
std::string toast_file_text(const Panel& p);
// Its lines back as mirrored toasts (lines of fewer than 7 fields skipped).
std::vector<Notif> parse_toast_file(std::string_view text);
// Rewrites the toast file when this panel hosts and the toast output is "focused" or "all".
void notif_publish(Panel& p);
void dnd_publish(const Panel& p);
// The do-not-disturb file read: "1" first turns it on, anything else off; a missing file
// changes nothing. True when it changed.
bool read_dnd_file(Panel& p);

// ---- hosting, display and timing (hosting.cpp) ----

// The output an election picks: the configured name when an output has it, else the
// top-left one. None for an empty list.
std::optional<std::string> elect_output(const std::vector<Output_Info>& outputs, std::string_view configured);
// At the loop's entry: TANVO_NO_NOTIFD, the claim of a panel without an output, the
// file-manager service.
void notif_entry(Panel& p);
// Every turn: the election (every 2 s, 300 ms without outputs), the display policy and
// mirroring. `outputs` is called only when an answer is needed.
void notif_turn(Panel& p, std::int64_t now_ms, const std::function<std::vector<Output_Info>()>& outputs);
// Height of the toast column: 18, and 80 or 112 a shown toast (112 with actions to show).
int toast_corner_h(const Panel& p);
// The shown toasts, newest first, at most toast_max.
std::vector<const Notif*> shown_toasts(const Panel& p);
// The hover pause and the expiry, with the pointer and surface as given.
void toast_timing(Panel& p, std::int64_t now_ms, float width, float height);

}  // namespace morrin_panel

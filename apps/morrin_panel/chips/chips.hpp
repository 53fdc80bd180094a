// The bar's chips and small applets: the screen recording's chip (and the panel's own
// notices), the replay recorder's chip and menu with its autostart, the system monitor,
// the remote-access chip, the tiling applet and menu, and the keyboard shortcut sheet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_panel {

struct Msg;

// ---- the panel's notices ----

// One desktop notification as the panel sends it, and the gdbus command line that sends
// it on the session bus (every text one quoted word).
struct Notice {
    std::string_view app, icon, summary, body;
    std::vector<std::string> actions;  // key, label, …
    int urgency = 1;
    int timeout_ms = 5000;
};
std::string notify_command(const Notice& n);
// A notice of the panel itself: "Tanvo", one action.
void post_internal_notif(std::string_view summary, std::string_view body, std::string_view action_key,
                         std::string_view action_label);

// ---- screen recording ----

struct Rec_Info {
    int pid = 0;
    std::string path;  // the video being written; may be empty
};
// The pid file of the running recording (in the home folder's cache).
std::string rec_flag_path();
// The recording under way: the pid file's recorder when it is a live wf-recorder. A pid
// file naming no live recorder is stale and removed.
std::optional<Rec_Info> rec_info(const std::string& flag_path, const char* proc = "/proc");
// The folder a stopped recording's notice opens: the video's folder, else ~/Videos.
std::string rec_folder(std::string_view path, std::string_view home);
// Stops the recording (SIGINT, only to the recorder the pid file names while it is still
// that recorder), removes the pid file and posts "Recording saved".
void rec_stop(const std::string& flag_path, const char* proc = "/proc");

// ---- the replay recorder ----

struct Replay_Paths {
    std::string conf, state, paused, capmode, fs, seen;
};
// From HOME and XDG_RUNTIME_DIR (the runtime ones empty without it).
Replay_Paths replay_paths();
std::string replay_conf_get(const Replay_Paths& rp, std::string_view key);
// `app_id` (already lower-cased) is one of game_allowlist's items, trimmed and lower-cased.
bool replay_allowed(const Replay_Paths& rp, std::string_view app_id);
struct Replay_Info {
    bool running = false;
    int window_s = 0, marks = 0;
    bool paused = false;
};
Replay_Info replay_info(const Replay_Paths& rp, std::string_view proc = "/proc");
// The chip's label and tooltip.
std::string replay_label(const Replay_Info& r, bool whole_screen);
std::string replay_tooltip(const Replay_Info& r, bool whole_screen);
// A window entered (true) or left full screen.
void replay_fs_edge(Panel& p, const Replay_Paths& rp, bool entered);
// The window list changed: starts the recorder for the first new allowed game window.
void replay_autostart(Panel& p, const Replay_Paths& rp, const std::vector<Window>& windows);

// ---- the system monitor ----

// Samples /proc (under the panel's proc root) when 2 s have passed.
void sysmon_sample(Panel& p, std::int64_t now);
std::string sysmon_mem_label(std::int64_t kib);

// ---- remote access ----

// The connected client's name while a remote session runs ("a remote client" when the
// file names none); none without a session.
std::optional<std::string> remote_client(const std::string& session_file);
std::string remote_session_path();

// ---- tiling ----

// The workspace the tiling applet shows: the visible one of this output, else the focused one.
std::optional<Workspace> tiling_current(const Panel& p, const std::vector<Workspace>& list);
std::string tiling_mark(bool selected, std::string_view label);

// ---- shortcut sheet ----

struct Shortcut {
    std::string_view keys, does;
};
extern const Shortcut shortcuts_left[15], shortcuts_right[15];

// Open_Tasks, Open_Remote_Settings, Remote_Signal, Tiling_*, Record_Stop, Replay_*; false
// for other kinds.
bool chips_update(Panel& p, const Msg& m);

// ---- views ----

std::vector<morrin::View> applet_tiling(morrin::Ctx& ctx, Panel& p);
std::vector<morrin::View> applet_sysmon(morrin::Ctx& ctx, Panel& p);
std::vector<morrin::View> applet_remote(morrin::Ctx& ctx, Panel& p);
std::vector<morrin::View> applet_recorder(morrin::Ctx& ctx, Panel& p);
std::vector<morrin::View> applet_replay(morrin::Ctx& ctx, Panel& p);
morrin::View tiling_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width);
morrin::View rpmenu_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
morrin::View shortcut_sheet(morrin::Ctx& ctx, Panel& p);

}  // namespace morrin_panel

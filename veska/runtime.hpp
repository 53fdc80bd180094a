// The state of one run of the loop, and its steps, for the run loop and its tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <source_location>
#include <span>
#include <vector>

#include "veska/app.hpp"
#include "veska/frame.hpp"
#include "veska/surface.hpp"
#include "veska/theme_pick.hpp"
#include "veska/tree.hpp"

namespace veska {

struct Delay_Entry {
    double at_ms = 0;
    Msg_Box msg;
};
struct Timer_Entry {
    std::int64_t every_ms = 0;
    std::uint64_t key = 0;
    Msg_Box msg;
    double next_ms = 0;
};
struct Sched {
    std::vector<Delay_Entry> delays;  // in insertion order
    std::vector<Timer_Entry> timers;
};

// One open surface.
struct Surface_Ctx {
    Surface_Desc desc;  // the declaration last applied
    platform::Surface surface{};
    std::unique_ptr<Ui> ui;
    platform::Surface_Kind kind = platform::Surface_Kind::Window;  // as opened, after the fallbacks
    platform::Surface_Kind platform_kind = platform::Surface_Kind::Window;
    platform::Vk_Surface drawable{};
    bool blur = false;  // opened with a blurred backdrop
    platform::Edge edge{};
    bool edge_known = false;
    Surface_Changes warned;  // reported as unchangeable
    bool size_warned = false;
    std::string on_output;  // the screen the backend says it is on
    double entered_ms = 0;
    Surface_Frame frame;
    Surface_Theme theme;
    platform::Vec2 size{};
    float scale = 1;
    bool maximized = false, fullscreen = false, tiled = false;
    bool configured = false;
    bool view_wanted = true;
    std::optional<std::source_location> view_why;  // the first request since the last view; none: "messages"
    bool frame_wanted = true;    // something changed: ask for a frame callback
    bool frame_pending = false;  // asked; waiting for the compositor's frame callback
    bool redraw_now = false;     // the callback came: draw in this turn's frame stage
    bool closed = false;         // closed by the user; taken away at the next sync
    std::uint64_t views = 0, frames = 0;
};

struct Runtime {
    App_Core* app = nullptr;
    Run_Hooks hooks;
    platform::Backend* backend = nullptr;
    std::shared_ptr<Mailbox> mailbox;
    std::vector<std::shared_ptr<Poster_Box>> posters;
    Msg_Queue msgs;
    Job_List jobs;
    Io io;  // the file I/O thread, started on first use
    Sched sched;
    std::vector<std::unique_ptr<Surface_Ctx>> surfaces;  // in opening order
    std::vector<Surface_Desc> surface_descs;
    gpu::Renderer* renderer = nullptr;
    std::map<std::uint64_t, std::string> closed_applets;  // applets the desktop closed: tag → token
    std::uint8_t lock_state = 0;  // 0: no lock asked for
    bool lock_wait_said = false, lock_no_screen_said = false;
    struct Activation {
        std::uint64_t tag = 0;
        std::string token;
    };
    std::vector<Activation> activations;
    std::vector<Screen> screens;
    // The desktop's theme (finished and raw) and preferences, taken at start-up and on
    // every desktop theme event.
    Theme desktop_theme, desktop_raw;
    A11y_Prefs desktop_a11y;
    Titlebar_Action desktop_double_click = Titlebar_Action::Maximize;
    std::uint64_t start_ns = 0;
    bool gpu_lost = false;
    double gpu_rehearsal_at = 0;
    std::uint64_t next_token = 0;

    bool running = true, disconnected = false, gpu_failed = false;
    bool updated = false;  // `update` ran this turn
    bool no_view_said = false;
    bool debug_events = false;  // VESKA_DEBUG_EVENTS held a value when the loop started
    double now_ms = 0;  // this turn's reading
    std::uint64_t turns = 0;
};

// Milliseconds on the loop clock.
double loop_now(const Runtime& rt);
// How long this turn may wait in `pump`: −1 without limit.
std::int32_t wait_time(const Runtime& rt);
// Turns the mail posted so far into messages at the end of the runtime's queue.
void mail_drain(Runtime& rt);
// Moves delays and timers that are due into the runtime's queue.
void sched_tick(Runtime& rt);
// Every surface's animations, timers and finished exits.
void surface_ticks(Runtime& rt);
// Hands every queued message to `update` (runtime queue, then each surface's) and runs
// the returned commands.
void update_step(Runtime& rt);
// Asks for a new view of the surface; the first reason since the last view is kept.
void want_view(Surface_Ctx& sc, std::source_location why = std::source_location::current());
// Reacts to one platform event.
void dispatch_event(Runtime& rt, const platform::Event& e);
// Rebuilds the views that must change and draws the surfaces whose frame is due.
void view_pass(Runtime& rt);
void frame_stage(Runtime& rt);
// One whole turn: wait, drain, ticks, events, update, syncs, views, frames.
void run_turn(Runtime& rt);

}  // namespace veska

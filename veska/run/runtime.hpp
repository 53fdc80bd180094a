// The state of one run of the loop, and its steps, for the run loop and its tests.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <optional>
#include <source_location>
#include <span>
#include <vector>

#include "veska/run/app.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/cursor.hpp"
#include "veska/surface/frame.hpp"
#include "veska/surface/popup.hpp"
#include "veska/surface/regions.hpp"
#include "veska/surface/surface.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/run/instance.hpp"
#include "veska/run/locale.hpp"
#include "veska/run/memory_watch.hpp"
#include "veska/run/secret.hpp"
#include "veska/run/subs.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// Where a layer surface lies on its screen, as the loop worked it out this turn.
struct Known_Surface {
    std::uint64_t tag = 0;
    Rect rect;
    std::string output;
};
// This thread's layer surfaces as of the last turn.
std::span<const Known_Surface> known_surfaces();
// While `update` handles a message that a surface's widgets queued, that surface's tag;
// 0 for messages from threads, subscriptions and commands.
std::uint64_t msg_from();

// One open surface.
struct Surface_Ctx {
    Surface_Desc desc;  // the declaration last applied
    platform::Surface surface{};
    std::unique_ptr<Ui> ui;
    platform::Surface_Kind kind = platform::Surface_Kind::Window;  // as opened, after the fallbacks
    platform::Surface_Kind platform_kind = platform::Surface_Kind::Window;
    platform::Vk_Surface drawable{};
    bool blur = false;  // opened with a blurred backdrop
    enum class Told_Dark : std::uint8_t { Never, Light, Dark } told_dark = Told_Dark::Never;  // of its title bar
    platform::Edge edge{};
    bool edge_known = false;
    Surface_Changes warned;  // reported as unchangeable
    bool size_warned = false;
    std::string on_output;  // the screen the backend says it is on
    double entered_ms = 0;
    // When a reader last clicked one of its nodes: a popup with a grab opened soon after answers it.
    std::chrono::steady_clock::time_point reader_click{};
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
    platform::Surface keyboard_surface{};  // this surface or its popup that holds the keyboard
    bool keyboard_focus = false;
    bool keyboard_released = false;          // Escape handed the keyboard back; the declared one is due again
    std::optional<Window_State> last_state;  // last reported
    bool inhibit_sent = false, keep_awake_sent = false;  // what the backend was last told
    std::uint64_t focus_asked = 0;  // a Focus command waiting for the node with this key; 0: none
    int focus_tries = 0;            // builds that did not find it
    std::uint64_t views = 0, frames = 0;
    // Overlays shown as popup surfaces, parents before their children; once the desktop
    // refused one, overlays draw inside the surface for good.
    std::vector<std::unique_ptr<Popup_Ctx>> popups;
    bool popups_off = false, target_warned = false;
    platform::Surface pointer_popup{}, focus_popup{}, drag_popup{};
    Cursor_Sent cursor_sent;  // the pointer cursor last set on it and its popups
    Regions_Sent regions;     // its input and blur regions as last sent
};

// The size a surface's tree is laid out at: a rolled-up window keeps the height it had.
inline Vec2 view_size(const Surface_Ctx& sc) {
    bool rolled = sc.frame.unrolled[0] != 0 || sc.frame.unrolled[1] != 0;
    return {sc.size[0], rolled ? sc.frame.unrolled[1] : sc.size[1]};
}

// Requests whose answer comes later as a platform event, by token or tag.
struct Dialog_Wait {
    std::uint64_t token = 0;
    Handler<Files> on_files;
    std::uint64_t tag = 0;
};
struct Open_Wait {
    std::uint64_t token = 0;
    Handler<Url_Opened> on_url;
    Handler<Path_Opened> on_path;
    std::string text;  // the URL or path as the application gave it
};
struct Notify_Wait {
    std::uint64_t tag = 0;
    Handler<Notification> on_notify;
};
// What a Lock command asked to hear; its state is the runtime's `lock_state`.
struct Session_Lock_Ask {
    Msg_Box on_locked, on_finished, on_shown;
};

struct Runtime {
    App_Core* app = nullptr;
    Run_Hooks hooks;
    platform::Backend* backend = nullptr;
    Memory_Watch* memory = nullptr;  // the heap watch, when VESKA_DEBUG_MEMORY asks for one
    Locale locale;                // set once, at start-up
    // The turn's scratch memory: clipboard answers, trace and reason texts.
    // Everything made with it is gone at the end of the turn; its first block stays, so a
    // turn that fits in it asks the heap for nothing.
    static constexpr std::size_t scratch_size = 16 << 10;
    std::unique_ptr<std::byte[]> scratch_block{new std::byte[scratch_size]};
    std::pmr::monotonic_buffer_resource scratch{scratch_block.get(), scratch_size};
    std::shared_ptr<Mailbox> mailbox;
    std::vector<Mail> mail_taken;  // empty; traded with the mailbox's list at every drain
    Cmd_Core cmd_lent;             // None; lent to every `update`, cleared after a command ran
    std::vector<std::shared_ptr<Poster_Box>> posters;
    Msg_Queue msgs;
    Job_List jobs;
    Io io;  // the file I/O thread, started on first use
    Secret_Queue secret;  // keyring requests, one at a time
    Instance* instance = nullptr;  // the single-instance claim, when the app asked for one
    Sched sched;
    std::vector<Sub_Core> subs;  // what `subscriptions` declared, reused from pass to pass
    std::vector<std::unique_ptr<Surface_Ctx>> surfaces;  // in opening order
    std::vector<Surface_Desc> surface_descs;
    std::array<std::vector<std::uint64_t>, 2> surface_tags;  // open and declared, reused by every sync
    std::vector<Tray_Icon> tray_items;           // what `tray` declared at the last sync
    std::map<std::uint64_t, Tray_Live> tray;     // the icons the desktop was given, by tag
    gpu::Renderer* renderer = nullptr;
    Text_Engine* text = nullptr;  // every surface's tree is attached to it
    std::map<std::uint64_t, std::string> closed_applets;  // applets the desktop closed: tag → token
    std::uint8_t lock_state = 0;  // 0: no lock asked for
    bool lock_wait_said = false, lock_no_screen_said = false;
    struct Activation {
        std::uint64_t tag = 0;
        std::string token;
    };
    std::vector<Activation> activations;
    std::vector<Screen> screens;
    std::vector<Spot_Rect> spot_rects;  // the taskbar rectangles last reported
    // The desktop's theme (finished and raw) and preferences, taken at start-up and on
    // every desktop theme event.
    Theme desktop_theme, desktop_raw;
    A11y_Prefs desktop_a11y;
    Titlebar_Override desktop_titlebar;
    std::uint64_t start_ns = 0;
    bool gpu_lost = false;
    bool presents_held = false;  // a frame shown from memory, or a large upload, waits for the device
    bool target_made = false;  // the renderer has made a target for some surface
    double gpu_rehearsal_at = 0;     // loop time of the next pretended GPU loss; 0: none
    double gpu_rehearsal_every = 0;  // and the repeat interval; 0: once
    double gpu_recover_tried_ms = 0;
    std::uint64_t next_token = 0;  // dialogs, URL and path opening; the first is 1
    std::vector<Dialog_Wait> dialogs;
    std::vector<Open_Wait> url_opens, path_opens;
    std::vector<Notify_Wait> notifications;
    // Jobs that start once their activation token comes (job_with_token), by request.
    std::vector<std::pair<std::uint64_t, Cmd_Core>> token_jobs;
    std::vector<Handler<Gpu>> gpu_waiting;  // Gpu_Open commands waiting for the canvas host
    std::unique_ptr<Canvas_Host> canvas_host;  // made when first asked for
    Session_Lock_Ask lock;

    int a11y_watched = -1;  // the accessibility bus descriptor the backend's wait watches; −1: none
    bool running = true, disconnected = false, gpu_failed = false;
    bool updated = false;  // `update` ran this turn
    // The turn's first `update` of the runtime queue, before the surfaces' upkeep: whether it
    // ran and whether it asked to quit, for the update step that follows.
    bool updated_first = false, quit_first = false;
    bool no_view_said = false;
    bool debug_events = false;  // VESKA_DEBUG_EVENTS held a value when the loop started
    double now_ms = 0;  // this turn's reading
    std::uint64_t turns = 0;
    // Made and freed in run.cpp: inline, the record's members made every file that holds a
    // runtime seconds slower to compile.
    Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();
};

// Milliseconds on the loop clock.
double loop_now(const Runtime& rt);
// How long this turn may wait in `pump`: −1 without limit.
std::int32_t wait_time(const Runtime& rt);
// Turns the mail posted so far into messages at the end of the runtime's queue.
void mail_drain(Runtime& rt);
// Moves delays and timers that are due into the runtime's queue.
void sched_tick(Runtime& rt);
// Brings the scheduler in line with the application's subscriptions.
void sync_subs(Runtime& rt);
// Takes in the fonts each surface's text engine finished loading.
void fonts_tick(Runtime& rt);
// Every surface's animations, timers and finished exits, after the fonts.
void surface_ticks(Runtime& rt);
// Hands every queued message to `update` (runtime queue, then each surface's) and runs
// the returned commands.
void update_step(Runtime& rt);
// In a turn that brought no events: hands what the runtime queue holds (mail, timers) to
// `update` at once, before the surfaces' upkeep; the update step then does the rest.
void update_runtime_queue_first(Runtime& rt);
// Asks for a new view of the surface; the first reason since the last view is kept.
void want_view(Surface_Ctx& sc, std::source_location why = std::source_location::current());
// The answers platform events carry for commands: dialogs, openers, the session lock,
// notifications.
void cmd_event(Runtime& rt, const platform::Event& e);
// Reacts to one platform event.
void dispatch_event(Runtime& rt, const platform::Event& e);
// Reports the window states that changed to the surfaces' `on_window_state`.
void window_states(Runtime& rt);
// What the surfaces' views ask of the desktop: shortcuts held off, the screen kept awake.
void platform_requests(Runtime& rt);
// Where each layer surface lies on its screen, rebuilt every turn.
void layer_places(Runtime& rt);
// The keyboard entering or leaving a surface.
void surface_focus_event(Runtime& rt, const platform::Ev_Focus& e);
// What follows each build of a surface's view, in this order: the drag preview is put
// in order, the overlays the view did not declare again leave, menus realign their gutters, a pending Focus command is served,
// an open reveal fence is reported, reveal requests age, and the first focus is given.
void after_view(Runtime& rt, Surface_Ctx& sc);
// Starts the accessibility bridge (unless VESKA_A11Y is "0") with its descriptor in the
// backend's wait.
void a11y_begin(Runtime& rt);
// The accessibility turn: the bridge answers what the bus asked; a bus that went away
// leaves the wait.
void a11y_turn(Runtime& rt);
// Offers a key event to a reader listening for keys, before the program handles it; true
// when the reader took it (the program then handles neither it nor its text).
bool a11y_key_taken(Runtime& rt, const platform::Ev_Key& k);
// Stops the bridge, its descriptor out of the wait first.
void a11y_end(Runtime& rt);
// Rebuilds the views that must change and draws the surfaces whose frame is due.
void view_pass(Runtime& rt);
void frame_stage(Runtime& rt);
// The per-turn ticks before the events: fonts and icons that finished loading, the
// turn's clock, due delays and timers, the heap report, each surface's animations.
void turn_ticks(Runtime& rt);
// The end of a turn: what was delivered in it and its scratch memory are released.
void turn_end(Runtime& rt);
// One whole turn: wait, drain, ticks, events, update, syncs, views, frames.
void run_turn(Runtime& rt);

}  // namespace veska

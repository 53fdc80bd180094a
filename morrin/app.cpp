// The run loop: start-up, one turn after another until the main window closes, shutdown.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "morrin/bench.hpp"
#include "morrin/command.hpp"
#include "morrin/dragout.hpp"
#include "morrin/platform.hpp"
#include "morrin/renderer.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"

namespace morrin {

// The fifth word, January's slot, decides: when it is empty the whole English set replaces what
// was given, even if other words were filled in. A set with January filled is returned as it
// stands, its empty words included.
Labels labels_filled(const Labels& given) {
    if (!given.words[4].empty()) return given;
    return Labels{{"Search",   "Select…",  "Select date", "Select time", "January", "February",  "March",
                   "April",    "May",      "June",        "July",        "August",  "September", "October",
                   "November", "December", "Su",          "Mo",          "Tu",      "We",        "Th",
                   "Fr",       "Sa",       "AM",          "PM",          "Today",   "Now",       "Clear"}};
}

// Each bound belongs to the class above it: 599 gives 0, 600 and 1099 give 1, 1100 gives 2. The
// width is in logical pixels, so a display's scale does not change the class by itself.
int size_class(std::uint32_t logical_width) {
    return logical_width < 600 ? 0 : logical_width < 1100 ? 1 : 2;
}

namespace {

// What to tell the program when a secondary window goes. An entry exists only for a window opened
// with an on_close, and is erased when it is used.
struct Close_Reg {
    Window_Id id = 0;
    std::function<std::any(Window_Id)> on_close;
};

// All that lives from one turn to the next. The main window is a member and its target stays at
// the front of renderer.targets, while the windows of open_secondary are allocated one by one and
// their targets follow it. Workers hold a reference to `pool`, so a Loop must not go away while
// any of them is in flight.
struct Loop {
    App_Core app;
    std::any state;
    Theme theme;
    Labels labels;
    std::vector<std::any> msgs;
    std::vector<Pending_Delay> pending;
    // Empty, deleter included, until run_core assigns the result of io_state_new; turn and
    // shutdown dereference it without a check.
    std::unique_ptr<Io_State, void (*)(Io_State*)> io{nullptr, nullptr};
    std::vector<Window_Op> windows_pending;
    std::vector<Close_Reg> close_regs;
    Thread_Pool pool;
    Renderer renderer;
    Window main;
    std::int64_t frame_interval_ns = 16'666'667;
    bool first_turn = true;
    std::int64_t last_frame_ns = 0;  // monotonic
    std::int64_t post_frame_ns = 0;  // monotonic raw; 0 none
    bool text_input = false;
    bool dragging_out = false;  // a drag is with the compositor or its bytes are being written
    bool update_ran = false;
    bool quit = false;
    Window_Geometry last_geometry;
    Bench bench;
};

std::int64_t monotonic_raw_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Queues the message rather than calling update, so it is handled with the others in
// update_passes. With the entry erased, a second close of the same id queues nothing.
void dispatch_window_close(std::vector<Close_Reg>& regs, std::vector<std::any>& msgs, Window_Id id) {
    auto it = std::ranges::find_if(regs, [&](const Close_Reg& r) { return r.id == id; });
    if (it == regs.end()) return;
    if (it->on_close) msgs.push_back(it->on_close(id));
    regs.erase(it);
}

// In the order of renderer.targets, so the same index finds a window and its target until a target
// is added or removed.
std::vector<Window*> windows_of(Loop& l) {
    std::vector<Window*> out;
    for (Window_Target* t : l.renderer.targets) out.push_back(t->platform);
    return out;
}

// Null for an id whose window is already gone, which makes a late close request do nothing.
Window_Target* target_by_id(Renderer& r, Window_Id id) {
    for (Window_Target* t : r.targets)
        if (window_id_of(t) == id) return t;
    return nullptr;
}

// The id is read from the target, so the message has to be queued before the target is removed.
void close_secondary(Loop& l, Window_Target* t) {
    dispatch_window_close(l.close_regs, l.msgs, window_id_of(t));
    target_remove(l.renderer, t);
}

Color clear_of(const Loop& l, const Window& w) {
    Color c = l.theme.bg;
    if (w.transparent) c[3] = 0;
    return c;
}

// A window that can't be opened, or can't get a target, is dropped without a message: on_opened
// and on_close are used only once both steps have worked. The on_window hook runs in between, on a
// window that has no target yet.
void open_secondary(Loop& l, const Window_Op& op) {
    auto* w = new Window{};
    if (!window_open(op.title, op.size, op.geometry, op.flags, w)) {
        delete w;
        return;
    }
    if (op.on_window) op.on_window(*w);
    if (!target_add(l.renderer, w, true, clear_of(l, *w))) {
        SDL_DestroyWindow(w->handle);
        delete w;
        return;
    }
    // The target just added is the last one.
    Window_Id id = window_id_of(l.renderer.targets.back());
    if (op.on_opened) l.msgs.push_back(op.on_opened(id));
    if (op.on_close) l.close_regs.push_back({id, op.on_close});
}

void window_ops_run(Loop& l) {
    // Taken out first, so the list walked here stays as it is whatever gets queued meanwhile; the
    // clear leaves the moved-from vector surely empty.
    auto ops = std::move(l.windows_pending);
    l.windows_pending.clear();
    for (const Window_Op& op : ops) {
        if (op.kind == Window_Op_Kind::Open) {
            // A close naming the main window is ignored: the front target is never removed here,
            // and the main window ends through should_close.
            open_secondary(l, op);
        } else if (Window_Target* t = target_by_id(l.renderer, op.id); t && t != l.renderer.targets.front()) {
            close_secondary(l, t);
        }
    }
}

// Null without a window handle, and also where SDL runs on another backend, since the property is
// then not set.
wl_display* wayland_display_of(const Window& w) {
    if (!w.handle) return nullptr;
    return static_cast<wl_display*>(
        SDL_GetPointerProperty(SDL_GetWindowProperties(w.handle), SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
}

// A drag with bytes to offer whose pointer has left the window goes to the compositor.
void drag_maybe_promote(Window& w, Active_Drag& d) {
    // All of these must hold: a drag under way, a type to offer it as, not handed over before, and
    // the pointer outside the window's logical size.
    if (!d.active || d.export_mime.empty() || d.promoted || !dragout_pointer_outside(w.input.mouse_pos, w.size_logical))
        return;
    wl_display* display = wayland_display_of(w);
    auto* surface = static_cast<wl_surface*>(
        SDL_GetPointerProperty(SDL_GetWindowProperties(w.handle), SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr));
    dragout_promote(display, surface, d);
}

// Called only after frame_begin returned true for this window, and ends that frame itself. Widgets
// queue their messages in `msgs` while the view is built; these reach update after all windows are
// drawn.
void draw_frame(Loop& l, Window_Target& t, Window& w) {
    Renderer& r = l.renderer;
    Ctx ctx{.theme = &l.theme,
            .labels = &l.labels,
            .input = &w.input,
            .msgs = &l.msgs,
            .widgets = t.widgets,
            .renderer = &r,
            .window = window_id_of(&t),
            .size_class = size_class(w.size_logical[0])};
    View v = l.app.view(l.state, ctx);
    render_view(r, v, {0, 0, float(w.size_logical[0]), float(w.size_logical[1])});
    render_overlays(r);
    render_drag_visual(r, w.input);
    frame_end(r);
}

void draw_windows(Loop& l) {
    Renderer& r = l.renderer;
    bool wants_text = false;
    Cursor_Shape cursor = Cursor_Shape::Default;
    // A copy: drawing never adds or removes targets, but the list is the renderer's.
    std::vector<Window_Target*> targets = r.targets;
    for (Window_Target* t : targets) {
        Window& w = *t->platform;
        // Done for each window, even one whose frame can't begin, so that the wants_ fields read
        // below belong to this turn.
        widget_frame_start(*t->widgets, w.input);
        if (w.handle) drag_maybe_promote(w, t->widgets->drag);
        if (frame_begin(r, w, clear_of(l, w))) draw_frame(l, *t, w);
        // Set here as well, so the drag icon finds this window's target current when frame_begin
        // returned false.
        r.cur = t;
        drag_icon_render(r);
        if (t->widgets->wants_dragout) dragout_ensure(wayland_display_of(w));
        if (w.handle) {
            // SDL is asked for the present state first, so text input is started or stopped only
            // on a change and not at each frame.
            bool active = SDL_TextInputActive(w.handle);
            if (t->widgets->wants_text_input && !active) SDL_StartTextInput(w.handle);
            if (!t->widgets->wants_text_input && active) SDL_StopTextInput(w.handle);
        }
        wants_text |= t->widgets->wants_text_input;
        // One shape is applied for all windows: the last one that wants something other than the
        // default wins.
        if (t->widgets->wants_cursor != Cursor_Shape::Default) cursor = t->widgets->wants_cursor;
    }
    cursor_apply_shape(cursor);
    l.text_input = wants_text;
}

// Whether this turn draws. Updates run only in turns that draw, so waiting messages must give true
// here or they would stay queued. An update of the turn before counts too: a turn draws first and
// updates afterwards, so the new state shows only in the next turn's frame.
bool redraw_wanted(Loop& l, const std::vector<Window*>& windows, bool produced, std::int64_t now) {
    if (l.first_turn || l.update_ran || l.app.continuous || produced || !l.msgs.empty() || l.bench.frames > 0)
        return true;
    if (l.main.system_theme_changed) return true;
    for (Window* w : windows)
        if (w->had_events || w->resized) return true;
    // With a text field in use, half a second without a frame is enough to draw one.
    if (l.text_input && now - l.last_frame_ns >= 500'000'000) return true;
    for (Window_Target* t : l.renderer.targets) {
        // A deadline of 0 means none is set.
        std::int64_t d = t->widgets->next_frame_deadline_ns;
        if (d != 0 && d <= now) return true;
    }
    return false;
}

// How long an idle turn may sleep: 100 ms at most, less when something is due sooner. With text
// input on and the last frame 460 ms ago, 40 ms are left to the half second. A drag under way
// gives 0, so its turns follow without sleep.
int idle_timeout_ms(Loop& l, std::int64_t now) {
    std::int64_t ms = 100;
    if (l.text_input) {
        std::int64_t left = (l.last_frame_ns + 500'000'000 - now) / 1'000'000;
        ms = left >= 1 && left <= 99 ? left : 100;
    }
    // -1 stands for no delay pending and must not enter the minimum.
    if (std::int64_t d = delays_wait_ms(l.pending, now); d >= 0) ms = std::min(ms, d);
    if (l.dragging_out) ms = 0;
    // Rounded up, so the sleep does not end just short of the deadline: 1.2 ms away gives 2.
    if (std::int64_t deadline = l.renderer.targets.front()->widgets->next_frame_deadline_ns; deadline != 0)
        ms = std::min(ms, deadline <= now ? 0 : (deadline - now + 999'999) / 1'000'000);
    return int(std::max<std::int64_t>(ms, 0));
}

// Runs until no message is left, so what an update queues is handled in the same turn, one pass
// later. Updates must therefore stop queuing messages at some point for the turn to end.
void update_passes(Loop& l) {
    bool ran = false;
    Command_Env env{.msgs = &l.msgs,
                    .pending = &l.pending,
                    .io = l.io.get(),
                    .windows_pending = &l.windows_pending,
                    .thread_pool = &l.pool,
                    .theme = &l.theme,
                    .quit_requested = &l.quit};
    while (!l.msgs.empty()) {
        ran = true;
        // Updates and commands append to `msgs`, which could move its elements under a loop over
        // it; the pass walks a list of its own.
        std::vector<std::any> snapshot = std::move(l.msgs);
        l.msgs.clear();
        for (const std::any& m : snapshot) {
            Command cmd = l.app.update(l.state, m);
            // Read anew after each update, so a delay counts from the end of the update that asked
            // for it and not from the start of the pass.
            env.now_ns = monotonic_ns();
            process_command(cmd, env);
        }
        // After the whole pass; an on_opened or on_close message queued here keeps the loop going
        // for another one.
        window_ops_run(l);
    }
    if (ran) {
        l.update_ran = true;
        // The main window closes at the start of the next turn, so this turn still completes.
        if (l.quit) l.main.should_close = true;
    }
}

// One turn; false once the main window is to close.
bool turn(Loop& l) {
    // The one place the loop ends. A close asked for later in a turn, by the user, a Quit command
    // or the benchmark, waits until here.
    if (l.main.should_close) return false;
    std::vector<Window*> windows = windows_of(l);
    // Before the events are read, as it drops what the last turn's events left behind.
    for (Window* w : windows) window_clear_frame(*w);
    l.dragging_out = dragout_turn();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // A wake only ends the sleep. It is not routed, so it does not count as a window's event;
        // the results it announces are collected further down.
        if (l.pool.wake_event != 0 && e.type == l.pool.wake_event) continue;
        event_route(windows, e);
    }
    // With on_close_request set, the main window stays open and the program decides, for instance
    // by answering with a Quit command. Secondary windows close without being asked about.
    for (Window* w : windows) {
        if (!w->close_requested) continue;
        if (w != &l.main)
            w->should_close = true;
        else if (l.app.on_close_request)
            l.msgs.push_back(l.app.on_close_request());
        else
            w->should_close = true;
    }
    // Windows and targets are paired by index, so this has to come before any target is removed.
    if (l.app.on_focus_lost)
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i]->focus_lost) l.msgs.push_back(l.app.on_focus_lost(window_id_of(l.renderer.targets[i])));
    if (l.app.on_key)
        for (Window* w : windows) {
            // Presses go before releases, so a key struck and let go within one turn arrives as
            // down, then up.
            for (std::size_t k = 0; k < key_count; ++k)
                if (w->input.keys_pressed[k]) l.msgs.push_back(l.app.on_key({Key(k), w->input.modifiers, true}));
            for (std::size_t k = 0; k < key_count; ++k)
                if (w->input.keys_released[k]) l.msgs.push_back(l.app.on_key({Key(k), w->input.modifiers, false}));
        }
    // From the back, since a removal shifts the targets after it. The condition stops before index
    // 0, the main window: of three targets, 2 and then 1 are looked at.
    for (std::size_t i = l.renderer.targets.size(); i-- > 1;) {
        Window_Target* t = l.renderer.targets[i];
        if (t->platform->should_close) close_secondary(l, t);
    }
    // Listed again, as the old list may hold windows closed just above.
    windows = windows_of(l);
    // A window with no area, as when minimised, has nothing to make a swapchain for and is passed
    // over.
    for (Window* w : windows)
        if (w->resized && w->size_px[0] > 0 && w->size_px[1] > 0) swapchain_recreate(l.renderer, *w);
    // Drawing leaves `cur` at the last window's target, which may have been removed since.
    l.renderer.cur = l.renderer.targets.front();
    if (l.main.system_theme_changed && l.app.on_system_theme)
        l.msgs.push_back(l.app.on_system_theme(std::uint8_t(SDL_GetSystemTheme())));
    if (l.app.on_geometry) {
        Window_Geometry g;
        SDL_GetWindowPosition(l.main.handle, &g.x, &g.y);
        SDL_GetWindowSize(l.main.handle, &g.w, &g.h);
        g.maximized = (SDL_GetWindowFlags(l.main.handle) & SDL_WINDOW_MAXIMIZED) != 0;
        // Compared with the last report, at first with the geometry the program asked for, so the
        // first turn reports a window placed elsewhere.
        if (g.x != l.last_geometry.x || g.y != l.last_geometry.y || g.w != l.last_geometry.w ||
            g.h != l.last_geometry.h || g.maximized != l.last_geometry.maximized) {
            l.msgs.push_back(l.app.on_geometry(g));
            l.last_geometry = g;
        }
    }
    // Only what delays, file work and threads add below counts as produced; redraw_wanted sees the
    // earlier messages by itself.
    std::size_t before = l.msgs.size();
    std::int64_t now = monotonic_ns();
    delays_due(l.pending, now, l.msgs);
    io_poll(*l.io);
    io_deliver(*l.io, l.msgs);
    thread_pool_drain(l.pool, l.msgs);
    bool produced = l.msgs.size() != before;

    Turn_Report report;
    if (!redraw_wanted(l, windows, produced, now)) {
        int ms = idle_timeout_ms(l, now);
        // The longest the sleep may take, reported before it starts; an event can end it sooner.
        report.waited_ms = ms;
        if (l.app.on_turn) l.app.on_turn(report);
        // Without a place to put it, SDL leaves the event in the queue, and the next turn polls
        // it.
        if (ms > 0) SDL_WaitEventTimeout(nullptr, ms);
        l.first_turn = false;
        return true;
    }
    draw_windows(l);
    report.drew = true;
    std::int64_t drawn = monotonic_ns();
    // Measured from the end of one draw to the end of the next, so updates and event handling are
    // part of it.
    if (bench_frame(l.bench, double(drawn - l.last_frame_ns) / 1e6, l.first_turn)) l.main.should_close = true;
    l.last_frame_ns = drawn;
    // Both are cleared only now: redraw_wanted has used the last turn's update_ran, and
    // update_passes sets them for this one.
    l.quit = false;
    l.update_ran = false;
    update_passes(l);
    if (l.app.on_turn) l.app.on_turn(report);
    if (l.renderer.present_mode == VK_PRESENT_MODE_MAILBOX_KHR) {
        if (l.post_frame_ns != 0) {
            std::int64_t until = l.post_frame_ns + l.frame_interval_ns;
            timespec ts{time_t(until / 1'000'000'000), long(until % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC_RAW, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
        }
        l.post_frame_ns = monotonic_raw_ns();
    }
    l.first_turn = false;
    return true;
}

// The order matters: workers use the pool and push SDL events, so they finish first. The renderer
// goes before the window it draws to, and SDL last. Every worker has to return for the program to
// end.
void shutdown(Loop& l) {
    while (l.pool.in_flight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Writes still running are finished, not cut off: nothing the program saved is lost.
    io_wait_idle(*l.io);
    l.io.reset();
    renderer_destroy(l.renderer);
    SDL_DestroyWindow(l.main.handle);
    SDL_Quit();
}

}  // namespace

void run_core(App_Core app) {
    auto l = std::make_unique<Loop>();
    l->app = std::move(app);
    if (!window_open(l->app.title, l->app.size, l->app.geometry, l->app.window_flags, &l->main)) return;
    if (l->app.on_window) l->app.on_window(l->main);
    l->last_geometry = l->app.geometry;
    // Set before the renderer is initialised; only a program that draws continuously turns it off.
    l->renderer.lazy_present = !l->app.continuous;
    if (!renderer_init(l->renderer, l->main)) {
        renderer_destroy(l->renderer);
        SDL_DestroyWindow(l->main.handle);
        SDL_Quit();
        return;
    }
    // The loop's own copy, which a Set_Theme command replaces while the program's stays as given.
    l->theme = l->app.theme;
    l->labels = labels_filled(l->app.labels);
    l->state = l->app.init();
    l->io = io_state_new(l->main.handle, true);
    // 0 means no event type could be had. Wakes are then not sent, and an idle loop finds results
    // when its sleep ends, after 100 ms at most.
    std::uint32_t wake = SDL_RegisterEvents(1);
    if (wake == 0)
        std::fprintf(stderr,
                     "morrin: SDL_RegisterEvents failed (cmd_thread wakes will be missed; lazy-redraw apps may "
                     "stutter on async results)\n");
    l->pool.wake_event = wake;
    io_set_wake_event(*l->io, wake);
    l->bench = bench_start();
    l->last_frame_ns = monotonic_ns();
    // Kept at the default of about 60 Hz when the mode is unknown or gives no usable rate. A rate
    // of 144 Hz gives 6,944,444 ns.
    if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(l->main.handle));
        mode && mode->refresh_rate > 1.0f)
        l->frame_interval_ns = std::int64_t(std::trunc(1e9 / double(mode->refresh_rate)));
    l->first_turn = true;
    while (turn(*l)) {
    }
    shutdown(*l);
}

}  // namespace morrin

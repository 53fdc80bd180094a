/*
 * Runs the locker from taking the session lock to giving it up, with a window for each output that
 * is ready. Each turn of the loop in run_lock waits for events, matches the windows to the slot
 * table, hands the typed keys to the window with the card, draws, and applies the messages that
 * drawing queued; a turn that sets `unlocked` ends the process. Once the lock is held, a failure
 * to set up the first window or the renderer goes to fall_back. The preview uses the same state,
 * view and update in an ordinary window, without a lock.
 */
#include "apps/morrin_locker/lock/locker.hpp"

#include <SDL3/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/conf/conf.hpp"
#include "apps/morrin_locker/lock/fallback.hpp"
#include "apps/morrin_locker/lock/lock.hpp"
#include "apps/morrin_locker/pam/auth.hpp"
#include "apps/morrin_locker/sys/look.hpp"
#include "apps/morrin_locker/theme/theme.hpp"
#include "apps/morrin_locker/view/screen.hpp"
#include "morrin/renderer.hpp"
#include "wl/wl.hpp"

namespace morrin_locker {

namespace {

// create_surface looks up vkCreateWaylandSurfaceKHR, which belongs to the second extension; that
// one in turn needs the first.
const std::vector<std::string> g_exts{"VK_KHR_surface", "VK_KHR_wayland_surface"};

State initial_state() {
    State s;
    s.user = current_user();
    s.battery = read_battery();
    s.wallpaper = resolve_wallpaper();
    return s;
}

// The slot must be configured by now, since its size becomes the window's. The caller owns the
// result and gets null on failure.
morrin::Window* make_window(int slot) {
    auto* w = new morrin::Window;
    bool ok = morrin::window_init_embedded(
        {.instance_exts = g_exts,
         .get_instance_proc_addr = wl::vk_get_instance_proc_addr(),
         .create_surface = create_surface,
         .user = reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot)),
         .size_px = {std::uint32_t(tql_width_at(unsigned(slot))), std::uint32_t(tql_height_at(unsigned(slot)))},
         .scale = 1,
         .transparent = true},
        w);
    if (!ok) {
        delete w;
        return nullptr;
    }
    return w;
}

// Windows whose output went while the renderer still needs their surface (its first).
std::vector<morrin::Window*> g_retired;

void drop_window(morrin::Renderer& r, int slot) {
    morrin::Window*& w = g_windows[std::size_t(slot)];
    morrin::Window_Target* t = morrin::target_of(r, w);
    if (t && !r.targets.empty() && t == r.targets.front()) {
        // The renderer keeps its first surface, and the slot its Wayland objects under it, until
        // the end; the window is no longer drawn, and the slot is not taken again.
        g_retired.push_back(w);
        w = nullptr;
        return;
    }
    // The target goes first, because it draws on a surface built over the slot's wl_surface; only
    // then may the slot's objects be destroyed.
    if (t) morrin::target_remove(r, t);
    tql_destroy_slot(unsigned(slot));
    delete w;
    w = nullptr;
}

// Compares the slot table with g_windows and mends the difference. An output that is present but
// not yet configured gets no window, as its size is unknown. A window that could not be made or
// added leaves its entry null, so the next call tries again.
void reconcile_outputs(morrin::Renderer& r) {
    for (int i = 0; i < max_slots; ++i) {
        morrin::Window* w = g_windows[std::size_t(i)];
        bool ready = tql_present(unsigned(i)) && tql_configured(unsigned(i));
        if (!ready && w) {
            drop_window(r, i);
        } else if (ready && !w) {
            morrin::Window* made = make_window(i);
            if (made && morrin::renderer_add_embedded_surface(r, made, {0, 0, 0, 0}))
                g_windows[std::size_t(i)] = made;
            else
                delete made;
        }
    }
}

// Every window takes the size of its slot's latest configure before it draws again: a
// buffer of another size would break the session-lock protocol.
void follow_sizes(morrin::Renderer& r) {
    for (int i = 0; i < max_slots; ++i) {
        morrin::Window* w = g_windows[std::size_t(i)];
        if (!w || !tql_present(unsigned(i))) continue;
        auto wpx = std::uint32_t(tql_width_at(unsigned(i))), hpx = std::uint32_t(tql_height_at(unsigned(i)));
        // A size of 0 or an unchanged one is skipped, so a repeated configure of 1920x1080 costs
        // nothing, while a change to 1080x1920 rebuilds the swapchain.
        if (wpx == 0 || hpx == 0 || (w->size_px[0] == wpx && w->size_px[1] == hpx)) continue;
        // Pixels and logical units are the same here because make_window sets a scale of 1.
        w->size_px = w->size_logical = {wpx, hpx};
        w->resized = true;
        morrin::swapchain_recreate(r, *w);
    }
}

void reset_inputs() {
    for (morrin::Window* w : g_windows)
        if (w) {
            secret::wipe(w->input.text);  // typed text of the turn: a piece of the password
            morrin::window_clear_frame(*w);
        }
}

// The keys of the turn, whichever lock surface had the keyboard when they came, held in a
// window record of their own until `keys_to_card` hands them over.
morrin::Window g_typed;

// Messages are applied in the order they were queued, so a Password_Changed followed by
// Authenticate stores the text before it is checked. Anything that is not a Msg is ignored.
void apply_queue(std::vector<std::any>& queue, State& s) {
    for (std::any& m : queue)
        if (const Msg* msg = std::any_cast<Msg>(&m)) s = update(std::move(s), *msg);
    queue.clear();
}

// _Exit runs no destructors or exit handlers, so what must still happen is done by hand first: the
// renderer is taken down, the password zeroed and stderr flushed.
[[noreturn]] void finish(morrin::Renderer* r, int status) {
    if (r) morrin::renderer_destroy(*r);
    pw_clear();
    std::fflush(stderr);
    std::_Exit(status);
}

// The prompt without the framework; the lock is let go only for the right password.
[[noreturn]] void fall_back(State s, const char* why) {
    std::fprintf(stderr, "tanvo-locker: %s; showing the plain prompt\n", why);
    // When the prompt returns false there is no unlock request, and the process ends without
    // letting the lock go itself.
    if (run_fallback_prompt(s)) tql_unlock();
    finish(nullptr, 0);
}

}  // namespace

void key_typed(std::uint32_t keysym, std::string_view text, bool pressed) {
    // apply_key wants text that ends in a zero, which a string_view does not promise. The copy may
    // hold a piece of the password, so it is wiped.
    std::string t(text);
    apply_key(g_typed, keysym, t.c_str(), pressed);
    secret::wipe(t);
}

// Has to run after reset_inputs, which would erase what it adds, and before the draw. With no card
// (a negative slot) the turn's text is dropped and wiped all the same.
void keys_to_card() {
    morrin::Input& from = g_typed.input;
    if (const int card = card_slot(); card >= 0) {
        morrin::Window& w = *g_windows[std::size_t(card)];
        w.input.text += from.text;
        w.input.keys_pressed |= from.keys_pressed;
        w.input.keys_released |= from.keys_released;
        // Held keys are copied over, not merged, and are not cleared in g_typed below: a key
        // pressed in one turn and released two turns later still counts as down in the turn
        // between.
        w.input.keys_down = from.keys_down;
        w.had_events = w.had_events || g_typed.had_events;
    }
    secret::wipe(from.text);
    from.keys_pressed.reset();
    from.keys_released.reset();
    g_typed.had_events = false;
}

std::optional<int> ready_fd_of(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    // The last argument is never taken as the option, since no value could follow it. The first
    // `--ready-fd` decides: `--ready-fd 5 --ready-fd 7` gives 5, and a bad first value gives none.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--ready-fd") == 0) {
            std::optional<long long> fd = conf::whole_number(argv[i + 1]);
            if (!fd || *fd < 0 || *fd > 1'000'000) return std::nullopt;
            return int(*fd);
        }
    return std::nullopt;
}

void tell_ready(int argc, char** argv) {
    std::optional<int> fd = ready_fd_of(argc, argv);
    if (!fd) return;
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, a reader that has already gone makes this write fail instead of
    // killing the process that holds the lock. The result does not matter to the locker.
    [[maybe_unused]] ssize_t n = ::write(*fd, "\n", 1);
    ::close(*fd);
}

int run_lock(int argc, char** argv) {
    if (!tql_init()) {
        std::fprintf(stderr, "tanvo-locker: compositor has no ext-session-lock support\n");
        return 1;
    }
    if (!tql_lock()) {
        std::fprintf(stderr, "tanvo-locker: could not acquire the session lock\n");
        return 1;
    }
    // Told only after tql_lock has succeeded, so whoever waits on the descriptor knows the session
    // is locked, though nothing has been drawn yet.
    tell_ready(argc, argv);
    tql_set_key_handler(key_typed);
    State s = initial_state();

    int first = -1;
    for (int i = 0; i < max_slots && first < 0; ++i)
        if (tql_present(unsigned(i)) && tql_configured(unsigned(i))) first = i;
    // From here the lock is held: a failure shows the plain prompt rather than leaving the
    // screen locked with nothing to type into.
    if (first < 0) {
        std::fprintf(stderr, "tanvo-locker: no configured output to lock\n");
        fall_back(std::move(s), "nothing to draw on yet");
    }
    static morrin::Renderer r;
    g_windows[std::size_t(first)] = make_window(first);
    if (!g_windows[std::size_t(first)]) {
        std::fprintf(stderr, "tanvo-locker: window_init_embedded failed\n");
        fall_back(std::move(s), "no window");
    }
    if (!morrin::renderer_init(r, *g_windows[std::size_t(first)])) {
        std::fprintf(stderr, "tanvo-locker: renderer_init failed\n");
        delete g_windows[std::size_t(first)];
        g_windows[std::size_t(first)] = nullptr;
        tql_set_key_handler(nullptr);
        fall_back(std::move(s), "no renderer");
    }
    // A failure here is not fatal, unlike one for the first window: the output goes without a
    // window until reconcile_outputs tries again.
    for (int i = first + 1; i < max_slots; ++i) {
        if (!tql_present(unsigned(i)) || !tql_configured(unsigned(i))) continue;
        morrin::Window* w = make_window(i);
        if (w && morrin::renderer_add_embedded_surface(r, w, {0, 0, 0, 0}))
            g_windows[std::size_t(i)] = w;
        else
            delete w;
    }
    const morrin::Theme& theme = tanvo_theme();
    const morrin::Labels labels = morrin::labels_filled({});
    std::vector<std::any> queue;
    int gen = tql_topology_gen(), sizes = lock_state().configure_gen;

    reset_inputs();
    render_all(r, theme, labels, queue, s);
    tql_pump(0);
    for (;;) {
        g_focus = tql_focus_index();
        // The windows must lose the last turn's text before new keys are added, or it would be
        // typed a second time.
        reset_inputs();
        // Without events the wait ends after a second, so the screen is redrawn about that often
        // even when nobody types.
        int pumped = tql_pump(1000);
        if (pumped < 0 || tql_finished()) {
            if (s.unlocked) tql_unlock();
            finish(&r, 0);
        }
        // Read again because the events just handled may have moved the focus.
        g_focus = tql_focus_index();
        // Both counters are needed: a new output raises the first when it appears, but is ready
        // for a window only at its configure, which raises the second.
        if (tql_topology_gen() != gen || lock_state().configure_gen != sizes) {
            reconcile_outputs(r);
            gen = tql_topology_gen();
        }
        follow_sizes(r);
        sizes = lock_state().configure_gen;
        keys_to_card();
        render_all(r, theme, labels, queue, s);
        if (!queue.empty()) {
            apply_queue(queue, s);
            // The second draw shows the new state, such as "Incorrect password", in the same turn.
            // The inputs are cleared first so that one Enter does not act twice, and the messages
            // of this draw are thrown away.
            reset_inputs();
            std::vector<std::any> discard;
            render_all(r, theme, labels, discard, s);
        }
        if (s.unlocked) {
            tql_unlock();
            finish(&r, 0);
        }
    }
}

int run_preview() {
    if (const char* wl = std::getenv("WAYLAND_DISPLAY"); wl && *wl) setenv("SDL_VIDEODRIVER", "wayland", 1);
    morrin::App<State, Msg> app;
    app.title = "Tanvo Locker (preview)";
    app.size = {1280, 800};
    app.window_flags = SDL_WINDOW_RESIZABLE;
    app.theme = tanvo_theme();
    app.init = initial_state;
    app.update = [](State& s, const Msg& m) -> morrin::Command {
        // The password is checked with PAM here too, but a right one only sets `unlocked`; the
        // empty command asks nothing of the framework.
        s = update(std::move(s), m);
        return {};
    };
    app.view = view;
    morrin::run(std::move(app));
    pw_clear();
    return 0;
}

}  // namespace morrin_locker

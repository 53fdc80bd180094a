// Building the record, connecting, binding globals, and releasing it all.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/wayland/state.hpp"
#include "platform/wayland/wayland.hpp"

namespace platform::wayland {

namespace {

// A client that leaves pings unanswered may be treated as hung. The answer must carry the serial
// of its ping.
void on_wm_base_ping(void*, wl::Xdg_Wm_Base* base, std::uint32_t serial) {
    wl::xdg_wm_base_pong(base, serial);
}
const wl::Xdg_Wm_Base_Listener wm_base_listener{on_wm_base_ping};

// Only bit 0 is looked at: caps of 1 or 3 turn blur on, 0 or 2 turn it off. init reads the result
// after its second round trip.
void on_bg_effect_capabilities(void* data, wl::Ext_Background_Effect_Manager_V1*, std::uint32_t caps) {
    static_cast<State*>(data)->blur_capable = caps & 1u;
}
const wl::Ext_Background_Effect_Manager_V1_Listener bg_effect_listener{on_bg_effect_capabilities};

const wl::Wl_Registry_Listener registry_listener{on_global, on_global_remove};

void on_seat_name(void*, wl::Wl_Seat*, const char*) {}
const wl::Wl_Seat_Listener seat_listener{on_seat_capabilities, on_seat_name};

// Binds at the lower of the offered version and `most`. With a `most` of 6, an offer of 5 binds 5
// and an offer of 8 binds 6. Raising `most` can bring new events, and libwayland aborts on an
// event whose listener entry is null, so the listeners have to grow with it.
template <class T>
T* bind(State& s, std::uint32_t name, const wl_interface& iface, std::uint32_t version, std::uint32_t most) {
    std::uint32_t v = version < most ? version : most;
    return reinterpret_cast<T*>(wl::wl_registry_bind(s.registry, name, &iface, v));
}

// Loads the library, connects, collects the globals and derives the capabilities from them. It
// returns at the first failure and leaves what it has acquired in State; shutdown tests the
// display, the descriptors and the arena before releasing them.
std::expected<void, std::string> init(Backend& b) {
    State& s = st(b);
    const char* dbg = std::getenv("VESKA_WAYLAND_DEBUG");
    // Only the exact value "1" turns the debug output on.
    s.debug = dbg && std::strcmp(dbg, "1") == 0;

    auto missing = wl::load(s.library);
    if (!missing.empty()) {
        std::string list = "[";
        for (std::size_t i = 0; i < missing.size(); ++i) list += (i ? ", " : "") + missing[i];
        return std::unexpected("libwayland-client not usable (missing " + list + "])");
    }
    auto& l = wl::lib();
    // A null name leaves the choice to libwayland, which looks at the environment and falls back
    // to wayland-0.
    s.display = l.wl_display_connect(nullptr);
    if (!s.display) return std::unexpected("wl_display_connect failed (is WAYLAND_DISPLAY set?)");
    // The descriptor stays libwayland's: the disconnect closes it, so shutdown doesn't.
    s.fd = l.wl_display_get_fd(s.display);

    // The token is meant for this process alone. It is kept in State and removed from the
    // environment, or programs started from here would inherit it and try to use it again.
    if (const char* tok = std::getenv("XDG_ACTIVATION_TOKEN"); tok && *tok) {
        s.activation_token = tok;
        unsetenv("XDG_ACTIVATION_TOKEN");
    }

    constexpr std::size_t first_block = 1u << 20;
    // A monotonic resource doesn't free the buffer it is given at the start, so the pointer is
    // kept and shutdown returns it with the same size and alignment. The block is 1 MiB; when it
    // is full, the arena takes further blocks from s.alloc.
    s.arena_block = s.alloc->allocate(first_block, alignof(std::max_align_t));
    if (!s.arena_block) return std::unexpected("text arena allocation failed");
    s.arena = std::pmr::polymorphic_allocator<>(s.alloc).new_object<std::pmr::monotonic_buffer_resource>(
        s.arena_block, first_block, s.alloc);

    // This and the repeat timer are nonblocking, so reading one that hasn't fired gives EAGAIN and
    // doesn't stall the thread.
    s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake_fd < 0) return std::unexpected("eventfd failed");
    s.wait_fd = epoll_create1(EPOLL_CLOEXEC);
    if (s.wait_fd < 0) return std::unexpected("epoll_create1 failed");
    s.repeat_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (s.repeat_timer < 0) return std::unexpected("timerfd_create failed");

    // A missing libxkbcommon doesn't stop the start: the backend goes on without key names and
    // text.
    if (auto k = xkb::load(s.keymap); !k.ok)
        debugf(s, "libxkbcommon unavailable (%s): keys report Key.Unknown and no text", k.error.c_str());

    s.registry = wl::wl_display_get_registry(reinterpret_cast<wl::Wl_Display*>(s.display));
    // Must come before the round trip, which dispatches the globals: events for a proxy without a
    // listener are dropped.
    wl::add_listener(s.registry, &registry_listener, &s);
    // The first trip runs on_global for the globals the compositor has now, so the managers and
    // the seat are known once it returns.
    if (l.wl_display_roundtrip(s.display) < 0) return std::unexpected("wl_display_roundtrip failed");
    ime_init(s);
    tablet_init(s);
    // on_global may have called this before the seat was announced, and then it did nothing. By
    // now both have been seen; if the device was already made, this call changes nothing.
    clipboard_init(s);
    primary_init(s);
    // The second trip brings the events of what was bound during the first, such as the blur
    // capability that the caps below depend on.
    if (l.wl_display_roundtrip(s.display) < 0) return std::unexpected("wl_display_roundtrip failed");

    // Only the compositor and xdg_wm_base are indispensable. Other missing globals cost a
    // capability or a feature and not the start.
    if (!s.compositor) return std::unexpected("compositor lacks wl_compositor");
    if (!s.wm_base) return std::unexpected("compositor lacks xdg_wm_base");
    if (version_of(s.compositor) < 4) return std::unexpected("wl_compositor v4+ required");

    // The services append to the same event list as the Wayland handlers and take event text from
    // the same arena. They hold a pointer to a member of State, so State must stay at its address
    // until they are shut down.
    s.services.events = &s.pending;
    s.services.allocator = s.alloc;
    s.services.event_allocator = s.arena;
    s.services.name = s.app_id.empty() ? "veska" : std::string(s.app_id);
    s.services.debug = s.debug;
    xdg::init(s.services);
    s.locale = xdg::locale_read(s.alloc);

    s.inotify.fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Not an error either: the descriptor stays negative, and shutdown tests for that before
    // closing it.
    if (s.inotify.fd < 0) debugf(s, "inotify unavailable: file watches report nothing");

    // Transparency and popups are claimed for any compositor that got this far. The others mirror
    // which managers were bound, so this has to follow the round trips.
    b.caps = Caps{Cap::Transparent, Cap::Popups};
    b.caps.set(Cap::Layer_Shell, s.layer_shell != nullptr);
    b.caps.set(Cap::Session_Lock, s.lock_manager != nullptr);
    b.caps.set(Cap::Backdrop_Luminance, s.backdrop_manager != nullptr);
    b.caps.set(Cap::Applets, s.applet_manager != nullptr);
    b.caps.set(Cap::Applet_Slots, s.applet_host != nullptr);
    b.caps.set(Cap::Toplevels, s.toplevel_manager != nullptr);
    b.caps.set(Cap::Workspaces, s.workspace_manager != nullptr);
    // The manager alone isn't enough: a compositor may offer it and still report that it can't
    // blur.
    b.caps.set(Cap::Backdrop_Blur, s.background_effect && s.blur_capable);
    // The outputs found while connecting are the starting state, so they don't count as a change.
    s.outputs_changed = false;
    auto yes = [](bool v) { return v ? "true" : "false"; };
    // `yes` takes a bool, so each manager pointer prints as true when it isn't null.
    debugf(s,
           "connected fd=%d; xdg_wm_base v%u, seat=%s, fractional=%s, viewporter=%s, cursor_shape=%s, "
           "decoration=%s, layer_shell=%s, session_lock=%s, blur=%s, backdrops=%s, applets=%s, windows=%s (%zu), "
           "workspaces=%s (%zu), outputs=%zu",
           s.fd, version_of(s.wm_base), yes(s.seat), yes(s.fractional_manager), yes(s.viewporter),
           yes(s.cursor_shape_manager), yes(s.decoration_manager), yes(s.layer_shell), yes(s.lock_manager),
           yes(b.caps.has(Cap::Backdrop_Blur)), yes(s.backdrop_manager), yes(s.applet_manager), yes(s.toplevel_manager),
           s.toplevel_list.size(), yes(s.workspace_manager), s.workspace_list.size(), s.outputs.size());
    for (auto* o : s.outputs)
        debugf(s, "output %s: %dx%d@%dmHz scale %d at [%d, %d]", o->name.c_str(), o->mode_width, o->mode_height,
               o->refresh, o->scale, o->x, o->y);
    return {};
}

// Takes things down from the users to what they use: services, surfaces and per-feature objects,
// then the managers, the registry and the display, and at the end the descriptors, the events and
// the arena that holds their text. The State and Backend records themselves stay allocated.
void shutdown(Backend& b) {
    State& s = st(b);
    auto& l = wl::lib();
    // Skipped once the connection is lost, as no answer could come any more.
    if (s.display && !s.lost) lock_shutdown_wait(s);
    s.activation_token.clear();
    tablet_release(s);
    cursors_release(s);
    xdg::shutdown(s.services);
    xdg::locale_free(s.locale, s.alloc);
    // The state itself is never destroyed: the name's buffer is handed back by a swap (a
    // moved-in empty string would keep it).
    std::string().swap(s.services.name);
    s.inotify.watches.clear();
    s.inotify.watches.shrink_to_fit();
    if (s.inotify.fd >= 0) close(s.inotify.fd);
    s.inotify.fd = -1;
    // The index is unsigned, so it is tested before it is lowered: with 3 surfaces the body sees
    // 2, 1 and 0, and an empty list never enters. Null entries are skipped.
    for (std::size_t i = s.surfaces.size(); i-- > 0;)
        if (s.surfaces[i]) surface_teardown(s, s.surfaces[i]);
    s.surfaces.clear();
    token_requests_release(s);
    ime_release(s);
    // Has to run while the display is open: with s.display null it would send no destroy requests
    // and only free its own memory.
    clipboard_release(s);
    primary_release(s);
    seat_release(s);
    xkb::unload(s.keymap);
    for (auto* o : s.outputs) output_free(s, o);
    s.outputs.clear();
    s.outputs_out.clear();
    // Without a display no proxy can be destroyed. Inside, the disconnect comes last because it
    // frees the connection the proxies send their requests on.
    if (s.display) {
        if (s.cursor_shape_manager) wl::wp_cursor_shape_manager_v1_destroy(s.cursor_shape_manager);
        if (s.exporter) wl::zxdg_exporter_v2_destroy(s.exporter);
        if (s.decoration_manager) wl::zxdg_decoration_manager_v1_destroy(s.decoration_manager);
        if (s.fractional_manager) wl::wp_fractional_scale_manager_v1_destroy(s.fractional_manager);
        if (s.viewporter) wl::wp_viewporter_destroy(s.viewporter);
        if (s.background_effect) wl::ext_background_effect_manager_v1_destroy(s.background_effect);
        if (s.backdrop_manager) wl::tanvo_backdrop_manager_v1_destroy(s.backdrop_manager);
        if (s.applet_manager) wl::tanvo_applet_manager_v1_destroy(s.applet_manager);
        slots_release(s);
        if (s.applet_host) wl::tanvo_applet_host_v1_destroy(s.applet_host);
        desktop_lists_release(s);
        if (s.idle_inhibit_manager) wl::zwp_idle_inhibit_manager_v1_destroy(s.idle_inhibit_manager);
        if (s.shortcuts_inhibit_manager)
            wl::zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(s.shortcuts_inhibit_manager);
        // The lock manager has no destroy request: its proxy goes with the connection.
        if (s.lock_manager) l.wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s.lock_manager));
        if (s.layer_shell) {
            // The destroy request came with version 3. Sending it on an older binding would be a
            // protocol error, so there only the local proxy is freed.
            if (version_of(s.layer_shell) >= 3)
                wl::zwlr_layer_shell_v1_destroy(s.layer_shell);
            else
                l.wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s.layer_shell));
        }
        if (s.activation) wl::xdg_activation_v1_destroy(s.activation);
        if (s.xdg_output_manager) wl::zxdg_output_manager_v1_destroy(s.xdg_output_manager);
        if (s.wm_base) wl::xdg_wm_base_destroy(s.wm_base);
        if (s.seat) {
            // The same split for the seat: release tells the compositor and exists from version 5
            // on, while destroy only frees the proxy.
            if (version_of(s.seat) >= 5)
                wl::wl_seat_release(s.seat);
            else
                wl::wl_seat_destroy(s.seat);
        }
        if (s.shm) wl::wl_shm_destroy(s.shm);
        if (s.registry) wl::wl_registry_destroy(s.registry);
        if (s.compositor) wl::wl_compositor_destroy(s.compositor);
        l.wl_display_disconnect(s.display);
        s.display = nullptr;
    }
    lock_release(s);
    s.backdrop_manager = nullptr;
    s.applet_manager = nullptr;
    s.applet_host = nullptr;
    s.idle_inhibit_manager = nullptr;
    s.shortcuts_inhibit_manager = nullptr;
    s.lock_manager = nullptr;
    if (s.wait_fd >= 0) close(s.wait_fd);
    if (s.wake_fd >= 0) close(s.wake_fd);
    if (s.repeat_timer >= 0) close(s.repeat_timer);
    // -1 marks them as closed. The system reuses descriptor numbers, so closing an old one again
    // could hit a file opened since.
    s.wait_fd = s.wake_fd = s.repeat_timer = -1;
    std::ranges::fill(s.wait_slots, State::Wait_Slot{});
    // The events go before the arena, since their text may lie in it.
    s.pending.clear();
    s.events_out.clear();
    if (s.arena) {
        // Destroying the resource returns the further blocks it took from s.alloc. The first block
        // was only lent to it, so it is returned separately and afterwards, with the size and
        // alignment used in init.
        std::pmr::polymorphic_allocator<>(s.alloc).delete_object(s.arena);
        s.alloc->deallocate(s.arena_block, 1u << 20, alignof(std::max_align_t));
        s.arena = nullptr;
    }
}

}  // namespace

// Runs for each global during init's first round trip, and again whenever the compositor adds one
// later. Interfaces not named here are ignored. Where a branch tests for an existing pointer, the
// first global of that kind is kept: a second wl_seat is not bound.
void on_global(void* data, wl::Wl_Registry*, std::uint32_t name, const char* iface, std::uint32_t version) {
    State& s = *static_cast<State*>(data);
    std::string_view i = iface;
    if (i == "wl_shm")
        s.shm = bind<wl::Wl_Shm>(s, name, wl::wl_shm_interface, version, 1);
    else if (i == "wl_compositor")
        s.compositor = bind<wl::Wl_Compositor>(s, name, wl::wl_compositor_interface, version, 6);
    else if (i == "xdg_wm_base") {
        if (s.wm_base) return;
        s.wm_base = bind<wl::Xdg_Wm_Base>(s, name, wl::xdg_wm_base_interface, version, 7);
        // The listener is attached right after the bind, before any further event is dispatched,
        // so the first ping finds its handler.
        wl::add_listener(s.wm_base, &wm_base_listener, &s);
    } else if (i == "wl_seat") {
        if (s.seat) return;
        s.seat = bind<wl::Wl_Seat>(s, name, wl::wl_seat_interface, version, 9);
        wl::add_listener(s.seat, &seat_listener, &s);
    } else if (i == "wl_output")
        output_bind(s, name, version);
    else if (i == "zxdg_output_manager_v1") {
        if (s.xdg_output_manager) return;
        s.xdg_output_manager =
            bind<wl::Zxdg_Output_Manager_V1>(s, name, wl::zxdg_output_manager_v1_interface, version, 3);
        // The compositor chooses the order of its globals, so outputs may have come before this
        // manager. They are given their xdg_output now.
        for (auto* o : s.outputs) output_attach_xdg(s, *o);
    } else if (i == "wp_fractional_scale_manager_v1")
        s.fractional_manager =
            bind<wl::Wp_Fractional_Scale_Manager_V1>(s, name, wl::wp_fractional_scale_manager_v1_interface, version, 1);
    else if (i == "wp_viewporter")
        s.viewporter = bind<wl::Wp_Viewporter>(s, name, wl::wp_viewporter_interface, version, 1);
    else if (i == "xdg_activation_v1")
        s.activation = bind<wl::Xdg_Activation_V1>(s, name, wl::xdg_activation_v1_interface, version, 1);
    else if (i == "zxdg_exporter_v2") {
        if (!s.exporter) s.exporter = bind<wl::Zxdg_Exporter_V2>(s, name, wl::zxdg_exporter_v2_interface, version, 1);
    } else if (i == "wp_cursor_shape_manager_v1") {
        const char* no = std::getenv("VESKA_NO_CURSOR_SHAPE");
        // Any value that isn't empty leaves the manager null, so "0" turns cursor shapes off just
        // as "1" does.
        if (no && *no) return;
        s.cursor_shape_manager =
            bind<wl::Wp_Cursor_Shape_Manager_V1>(s, name, wl::wp_cursor_shape_manager_v1_interface, version, 2);
    } else if (i == "zxdg_decoration_manager_v1")
        s.decoration_manager =
            bind<wl::Zxdg_Decoration_Manager_V1>(s, name, wl::zxdg_decoration_manager_v1_interface, version, 1);
    else if (i == "zwlr_layer_shell_v1")
        s.layer_shell = bind<wl::Zwlr_Layer_Shell_V1>(s, name, wl::zwlr_layer_shell_v1_interface, version, 5);
    else if (i == "ext_background_effect_manager_v1") {
        if (s.background_effect) return;
        s.background_effect = bind<wl::Ext_Background_Effect_Manager_V1>(
            s, name, wl::ext_background_effect_manager_v1_interface, version, 1);
        // The compositor reports its capabilities in answer to the bind, so the handler has to be
        // in place before the next dispatch.
        wl::add_listener(s.background_effect, &bg_effect_listener, &s);
    } else if (i == "ext_session_lock_manager_v1") {
        if (!s.lock_manager)
            s.lock_manager =
                bind<wl::Ext_Session_Lock_Manager_V1>(s, name, wl::ext_session_lock_manager_v1_interface, version, 1);
    } else if (i == "tanvo_backdrop_manager_v1") {
        if (!s.backdrop_manager)
            s.backdrop_manager =
                bind<wl::Tanvo_Backdrop_Manager_V1>(s, name, wl::tanvo_backdrop_manager_v1_interface, version, 3);
    } else if (i == "tanvo_applet_manager_v1") {
        if (!s.applet_manager)
            s.applet_manager =
                bind<wl::Tanvo_Applet_Manager_V1>(s, name, wl::tanvo_applet_manager_v1_interface, version, 1);
    } else if (i == "tanvo_applet_host_v1") {
        if (!s.applet_host)
            s.applet_host = bind<wl::Tanvo_Applet_Host_V1>(s, name, wl::tanvo_applet_host_v1_interface, version, 1);
    } else if (i == "zwp_idle_inhibit_manager_v1") {
        if (!s.idle_inhibit_manager)
            s.idle_inhibit_manager =
                bind<wl::Zwp_Idle_Inhibit_Manager_V1>(s, name, wl::zwp_idle_inhibit_manager_v1_interface, version, 1);
    } else if (i == "zwp_keyboard_shortcuts_inhibit_manager_v1") {
        if (!s.shortcuts_inhibit_manager)
            s.shortcuts_inhibit_manager = bind<wl::Zwp_Keyboard_Shortcuts_Inhibit_Manager_V1>(
                s, name, wl::zwp_keyboard_shortcuts_inhibit_manager_v1_interface, version, 1);
    } else if (i == "zwp_text_input_manager_v3") {
        if (s.text_input_manager) return;
        s.text_input_manager =
            bind<wl::Zwp_Text_Input_Manager_V3>(s, name, wl::zwp_text_input_manager_v3_interface, version, 1);
        ime_init(s);
    } else if (i == "zwp_tablet_manager_v2") {
        if (!s.tablet_manager)
            s.tablet_manager =
                bind<wl::Zwp_Tablet_Manager_V2>(s, name, wl::zwp_tablet_manager_v2_interface, version, 2);
    } else if (i == "wl_data_device_manager") {
        if (s.data_device_manager) return;
        s.data_device_manager =
            bind<wl::Wl_Data_Device_Manager>(s, name, wl::wl_data_device_manager_interface, version, 3);
        // Sets the device up at once when the seat is already known, also for a manager that
        // appears after init. If the seat comes later in the first round trip, the call in init
        // makes up for it.
        clipboard_init(s);
    } else if (i == "zwp_primary_selection_device_manager_v1") {
        if (s.primary_manager) return;
        s.primary_manager = bind<wl::Zwp_Primary_Selection_Device_Manager_V1>(
            s, name, wl::zwp_primary_selection_device_manager_v1_interface, version, 1);
        primary_init(s);
    } else if (i == "zwlr_foreign_toplevel_manager_v1") {
        // The offered version is passed on as it is, without the cap that `bind` applies; the same
        // goes for the workspaces below.
        toplevels_bind(s, name, version);
    } else if (i == "ext_workspace_manager_v1") {
        workspaces_bind(s, name, version);
    }
}

// The registry gives only a number here, not an interface. output_remove is therefore also called
// with numbers that belong to other kinds of globals. Removal of those isn't handled, and their
// pointers stay as they are.
void on_global_remove(void* data, wl::Wl_Registry*, std::uint32_t name) {
    output_remove(*static_cast<State*>(data), name);
}

// Writes one line to stderr when debugging is on. The text is cut at 1023 characters to fit the
// buffer with its end mark. Callers' arguments are evaluated even when debugging is off, so costly
// ones still cost.
void debugf(State& s, const char* format, ...) {
    if (!s.debug) return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fprintf(stderr, "veska/wayland: %s\n", buf);
}

// Copies text into the arena so that an event can refer to it after the source is gone. The arena
// must exist, so init has to have made it. The result has no terminating zero, is not to be freed
// alone, and lasts as long as the arena keeps its memory. Empty text takes none.
std::string_view arena_copy(State& s, std::string_view text) {
    if (text.empty()) return {};
    auto* p = static_cast<char*>(s.arena->allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

// Events keep the order of these calls, mixed with those the services append to the same list.
void push(State& s, Event e) {
    s.pending.push_back(std::move(e));
}

// The cast is unchecked: it holds only for a record made by `backend` below, which stores the
// State in `data`.
State* state_of(Backend& b) {
    return static_cast<State*>(b.data);
}

// Operations defined in the other files of the backend.
std::span<const Event> pump(Backend& b, std::int32_t timeout_ms);
// These declarations repeat the definitions by hand. A parameter changed only here would still
// compile, as a different overload, and fail at the link.
void wake(Backend& b);
void watch_fd(Backend& b, std::int32_t fd, bool on);
bool watch(Backend& b, std::string_view path, std::uint64_t token);
void unwatch(Backend& b, std::uint64_t token);
Ev_Theme system_theme(Backend& b);
bool open_url(Backend& b, std::string_view url, std::uint64_t token);
bool open_path(Backend& b, std::string_view path, bool reveal, std::uint64_t token);
bool file_dialog(Backend& b, const File_Dialog* d);
Locale locale(Backend& b);
bool notify(Backend& b, const Notify_Desc* d);
void notify_close(Backend& b, std::uint64_t tag);
bool tray_set(Backend& b, const Tray_Icon* icon);
void tray_remove(Backend& b, std::uint64_t tag);
std::span<const char* const> vk_instance_extensions(Backend& b);
Vk_Surface vk_create_surface(Backend& b, Surface id, void* instance);

// Makes the record and its State from `alloc` and fills in the table of operations. Nothing is
// loaded or connected until the caller runs init, so apart from failed allocations this has no way
// to fail. `alloc` must outlive both objects, as State goes on using it for the arena.
Backend* backend(std::pmr::memory_resource* alloc) {
    std::pmr::polymorphic_allocator<> pa(alloc);
    auto* b = pa.new_object<Backend>();
    auto* s = pa.new_object<State>(alloc);
    b->name = "wayland";
    b->data = s;
    // init and shutdown are local to the unnamed namespace, so these two pointers are how the rest
    // of the program reaches them.
    b->init = init;
    b->shutdown = shutdown;
    b->vk_instance_extensions = vk_instance_extensions;
    b->vk_create_surface = vk_create_surface;
    // The same function as the entry above, so a change to vk_create_surface affects both.
    b->drawable_create = vk_create_surface;
    b->surface_create = surface_create;
    b->surface_destroy = surface_destroy;
    b->surface_set_title = surface_set_title;
    b->frames_wanted = frames_wanted;
    b->surface_request_frame = surface_request_frame;
    b->surface_presenting = surface_presenting;
    b->surface_show_pixels = surface_show_pixels;
    b->surface_geometry = surface_geometry;
    b->outputs = backend_outputs;
    b->surface_set_input_region = surface_set_input_region;
    b->surface_set_layer = surface_set_layer;
    b->pump = pump;
    b->wake = wake;
    b->system_theme = system_theme;
    b->surface_ack_configure = surface_ack_configure;
    b->surface_set_size = surface_set_size;
    b->surface_set_fullscreen = surface_set_fullscreen;
    b->surface_post_close = surface_post_close;
    b->watch_fd = watch_fd;
    b->watch = watch;
    b->unwatch = unwatch;
    b->key_name = key_name;
    b->open_url = open_url;
    b->open_path = open_path;
    b->file_dialog = file_dialog;
    b->locale = locale;
    b->notify = notify;
    b->notify_close = notify_close;
    b->tray_set = tray_set;
    b->tray_remove = tray_remove;
    b->surface_set_cursor = surface_set_cursor;
    b->surface_set_cursor_image = surface_set_cursor_image;
    b->surface_set_backdrop = surface_set_backdrop;
    b->surface_set_blur_region = surface_set_blur_region;
    b->toplevels = backend_toplevels;
    b->toplevel_request = toplevel_request;
    b->toplevel_set_rectangle = toplevel_set_rectangle;
    b->workspaces = backend_workspaces;
    b->workspace_request = workspace_request;
    b->slot_create = slot_create;
    b->slot_set_geometry = slot_set_geometry;
    b->slot_destroy = slot_destroy;
    b->surface_set_applet = surface_set_applet;
    b->surface_set_size_hint = surface_set_size_hint;
    b->session_lock = session_lock;
    b->session_unlock = session_unlock;
    b->popup_create = popup_create;
    b->popup_reposition = popup_reposition;
    b->ime_set = ime_set;
    b->surface_act = surface_act;
    b->inhibit_shortcuts = inhibit_shortcuts;
    b->keep_awake = keep_awake;
    b->surface_activate = surface_activate;
    b->activation_token = activation_token;
    b->clipboard_get = clipboard_get;
    b->clipboard_set = clipboard_set;
    b->primary_get = primary_get;
    b->primary_set = primary_set;
    b->clipboard_types = clipboard_types;
    // The clipboard operations find their State through the Backend they are given, so they need
    // init to have run: before that there is neither a data device nor an offer to work with.
    b->clipboard_get_data = clipboard_get_data;
    b->clipboard_set_data = clipboard_set_data;
    b->clipboard_read = clipboard_read;
    b->drag_start = drag_start;
    b->drag_accept = drag_accept;
    b->drag_receive = drag_receive;
    b->drag_finish = drag_finish;
    return b;
}

}  // namespace platform::wayland

// Start-up on the panel's output, the loop, frames and the input region.
#include "apps/morrin_panel/loop/loop.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <any>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/checks/checks.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/morrin_panel/weather/weather.hpp"
#include "apps/tanvotheme/fonts.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "comp/ipc/ipc.hpp"
#include "morrin/image.hpp"
#include "morrin/renderer.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "wl/bus.hpp"
#include "wl/glue.hpp"
#include "wl/sni.hpp"

namespace morrin_panel {

namespace {

constexpr const char* prog = "tanvo-panel";

void fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", prog, what);
}

// Frost makes the background slightly see-through, with an alpha of 0.85. The result is a copy, so
// the loop has to build it again after a settings reload.
morrin::Theme panel_theme(const Panel& p) {
    morrin::Theme t = tanvotheme::theme();
    if (p.frost) t.bg[3] = 0.85f;
    return t;
}

// The panel on the focused output opens the pop-up, every other panel closes its own.
// Whether the panel's output is the pointer's, or with `keys` the focused window's (the
// pointer's when the compositor names none).
bool on_focused_output(Panel& p, bool keys = false) {
    // A panel started without an output name counts as the focused one.
    if (p.my_output.empty()) return true;
    const std::vector<Output_Info> outputs = fetch_outputs(p);
    // When no output is marked as having the keyboard, the question falls back to the pointer's
    // output.
    keys = keys && std::ranges::any_of(outputs, &Output_Info::keyboard);
    for (const Output_Info& o : outputs)
        if (o.name == p.my_output) return keys ? o.keyboard : o.focused;
    // The panel's own output isn't in the list, which is also the case when the fetch returned
    // nothing.
    return false;
}

// What each frame is drawn with. The renderer and window are borrowed from run_panel and must
// outlive this; the theme is held by value so that a reload can replace it.
struct Frame_Io {
    morrin::Renderer* r = nullptr;
    morrin::Window* w = nullptr;
    morrin::Theme theme;
    morrin::Labels labels = morrin::labels_filled({});
};

// One frame; the messages its widgets raised (`began`: whether a frame could be begun).
std::vector<Msg> render_frame(Panel& p, Frame_Io& io, bool* began = nullptr) {
    std::vector<Msg> out;
    // Set first, so both early returns report that no frame was begun.
    if (began) *began = false;
    morrin::Window_Target* t = morrin::target_of(*io.r, io.w);
    if (!t) return out;
    morrin::widget_frame_start(*t->widgets, io.w->input);
    // Cleared to full transparency, since the surface covers the output and the windows beneath
    // must show wherever nothing is drawn.
    if (!morrin::frame_begin(*io.r, *io.w, {0, 0, 0, 0})) return out;
    if (began) *began = true;
    std::vector<std::any> msgs;
    morrin::Ctx ctx{.theme = &io.theme,
                    .labels = &io.labels,
                    .input = &io.w->input,
                    .msgs = &msgs,
                    .widgets = t->widgets,
                    .renderer = io.r,
                    .window = morrin::window_id_of(t),
                    .size_class = morrin::size_class(io.w->size_logical[0])};
    // Emptied before the view is built, so a key from an earlier frame can't linger. The loop
    // picks its wait by this key.
    p.hover_key.clear();
    morrin::View v = view_inner(ctx, p, wl::client().width, wl::client().height);
    morrin::render_view(*io.r, v, {0, 0, float(io.w->size_logical[0]), float(io.w->size_logical[1])});
    morrin::render_overlays(*io.r);
    morrin::frame_end(*io.r);
    // The widgets hand messages over as std::any. Those holding a Msg are moved out in the order
    // they were raised, and anything else is dropped.
    for (std::any& a : msgs)
        if (Msg* m = std::any_cast<Msg>(&a)) out.push_back(std::move(*m));
    return out;
}

// The surface as tall as the output: asked of the compositor every turn.
void probe_height(Panel& p) {
    // Without an output name the tallest active output counts: 1080 and 1440 give 1440. It stays 0
    // when nothing matches, and the surface then keeps its size.
    std::int64_t tallest = 0;
    for (const Output_Info& o : fetch_outputs(p))
        if (o.active && (p.my_output.empty() || o.name == p.my_output)) tallest = std::max(tallest, o.height);
    wl::Client& c = wl::client();
    if (tallest > 0 && tallest != c.height && c.layer_surface) {
        // A width of 0 leaves the width to the compositor, which layer-shell allows because the
        // surface is anchored left and right. The size takes effect with the commit.
        wl::tq_ls_set_size(c.layer_surface, 0, std::uint32_t(tallest));
        wl::tq_surface_commit(c.surface);
    }
}

// Decides where the surface takes the pointer. With nothing open that is the bar and the toasts,
// and clicks elsewhere reach the windows beneath; with a pop-up open it is the whole surface.
// `keyboard` is the mode last sent, kept by the caller between turns.
void apply_region(Panel& p, std::uint32_t& keyboard) {
    wl::Client& c = wl::client();
    std::optional<wl::Rect> bar = bar_region(p, c.width, c.height);
    std::optional<wl::Rect> toasts = bar ? toast_column_region(p, c.width, c.height) : std::nullopt;
    // Packs what the region depends on into one number, so it is sent again only after a change:
    // bit 0 for an open pop-up, the toasts' height from bit 1, the width from bit 16 and the
    // height from bit 40. A toast column 120 high adds 240.
    std::uint64_t sig = (bar ? 0u : 1u) | (std::uint64_t(toasts ? toasts->h : 0) << 1) |
                        (std::uint64_t(std::uint32_t(c.width)) << 16) | (std::uint64_t(std::uint32_t(c.height)) << 40);
    if (sig != p.geom_sig) {
        p.geom_sig = sig;
        if (bar) {
            std::vector<wl::Rect> rects{*bar};
            if (toasts) rects.push_back(*toasts);
            wl::input_region(rects);
        } else {
            // In Wayland a null region means the whole surface, which is how press_outside gets to
            // see clicks beside a pop-up.
            wl::tq_set_input_region(c.surface, nullptr);
            wl::tq_surface_commit(c.surface);
        }
    }
    // Keyboard interactivity follows what is open, whatever closed it.
    std::uint32_t want = keyboard_mode(p);
    if (want != keyboard) {
        keyboard = want;
        wl::set_keyboard_focus(want);
    }
}

// The layer surface on the panel's output: a measuring pass over the whole output, then
// the bar's anchors with the output's height.
bool create_panel(Panel& p, const char* output_env) {
    wl::Client& c = wl::client();
    if (output_env) {
        // Output names arrive as events after the connection is made, so a few round trips give
        // the compositor time to send them. A named output that never turns up is a failure.
        for (int i = 0; i < 5 && !wl::tq_output_by_name(p.my_output); ++i) wl_display_roundtrip(c.display);
        if (!wl::tq_output_by_name(p.my_output)) return false;
    }
    c.surface = wl::tq_create_surface(c.compositor);
    // An empty region lets all input through until apply_region sets the real one. Wayland copies
    // a region when it is set, so it can be destroyed at once.
    wl_region* none = wl::tq_create_region(c.compositor);
    wl::tq_set_input_region(c.surface, none);
    wl::tq_region_destroy(none);
    // Null leaves the choice of output to the compositor.
    wl_output* out = output_env ? wl::tq_output_by_name(p.my_output) : nullptr;
    c.layer_surface = wl::tq_get_layer_surface_on(c.layer_shell, c.surface, out, 2, "tanvo-panel");
    if (!c.layer_surface) return false;
    // Layer-shell's anchor bits are 1 for top, 2 for bottom, 4 for left and 8 for right: 14 pins
    // the bar to the bottom and both sides, 13 to the top and both sides.
    std::uint32_t pin_mask = p.panel_bottom ? 14 : 13;
    // Anchored to all four edges with no size of its own and an exclusive zone of -1, the surface
    // is stretched over the whole output, space reserved by other panels included. The configure
    // that answers gives the height used below.
    wl::tq_ls_set_anchor(c.layer_surface, 15);
    wl::tq_ls_set_size(c.layer_surface, 0, 0);
    wl::tq_ls_set_exclusive(c.layer_surface, -1);
    wl::tq_surface_commit(c.surface);
    wl_display_roundtrip(c.display);
    // Without a configure there is no height to go on with.
    if (!c.configured) return false;
    wl::tq_ls_set_anchor(c.layer_surface, pin_mask);
    wl::tq_ls_set_size(c.layer_surface, 0, std::uint32_t(c.height));
    // Reserves only the bar's strip, though the surface is as tall as the output, so maximised
    // windows end at the bar.
    wl::tq_ls_set_exclusive(c.layer_surface, p.panel_height);
    wl::tq_surface_commit(c.surface);
    wl_display_roundtrip(c.display);
    std::printf("%s[%s]: layer surface configured %dx%d\n", prog, p.my_output.c_str(), c.width, c.height);
    std::fflush(stdout);
    return true;
}

}  // namespace

// The preview and the shortcuts count as open whatever the keyboard mode says. bar_region relies
// on this to give up its narrow strip.
bool popup_open(const Panel& p) {
    return keyboard_mode(p) != 0 || !p.pop_app.empty() || p.shortcuts_open;
}

// No value means that the whole surface should take input. A bottom bar of 36 on a height of 1080
// starts at 1044.
std::optional<wl::Rect> bar_region(const Panel& p, std::int32_t width, std::int32_t height) {
    if (popup_open(p)) return std::nullopt;
    return wl::Rect{0, p.panel_bottom ? height - p.panel_height : 0, width, p.panel_height};
}

// The column keeps to the right edge, beside the bar: under a top bar, or ending where a bottom
// bar begins.
std::optional<wl::Rect> toast_column_region(const Panel& p, std::int32_t width, std::int32_t height) {
    if (!p.notif.show || shown_toasts(p).empty()) return std::nullopt;
    std::int32_t h = toast_corner_h(p);
    std::int32_t top = p.panel_bottom ? height - p.panel_height - h : p.panel_height;
    // A width of 1920 puts the column at x 1544. On a surface only 300 wide it starts at 0 and is
    // 300 wide.
    return wl::Rect{.x = std::max(width - 376, 0), .y = top, .w = std::min(width, 376), .h = h};
}

// Takes the first of the two sockets that answers, TANVOSOCK before the fallback, skipping names
// that are unset or empty. If neither does, the path stays empty, and that also keeps the loop
// from trying to subscribe.
void connect_compositor(Panel& p) {
    const char* main_sock = std::getenv("TANVOSOCK");
    const char* fallback = std::getenv("TANVOSOCK_FALLBACK");
    p.ipc = {};
    for (const char* path : {main_sock, fallback}) {
        if (!path || !*path) continue;
        if (auto c = wl::tq_ipc_connect(path)) {
            p.ipc = {.path = path, .conn = std::move(*c)};
            break;
        }
    }
    p.sub = {};
    if (!p.ipc.path.empty()) subscribe_events(p);
}

// Events get a connection of their own, apart from the one in p.ipc that run_panel's queries use.
// Only TANVOSOCK is tried here, not the fallback.
bool subscribe_events(Panel& p) {
    const char* main_sock = std::getenv("TANVOSOCK");
    if (!main_sock || !*main_sock) return false;
    // The drain state belongs to the old connection, and nothing left in it may be joined to the
    // new stream.
    p.drain = {};
    if (auto s = wl::tq_ipc_connect(main_sock); s && compipc::subscribe(*s)) {
        p.sub = std::move(*s);
        return true;
    }
    return false;
}

// Each bit of the mask stands for one kind of event and several can be set in one call, so the
// blocks are tested one after another and none excludes the next.
void handle_events(Panel& p, std::uint32_t mask) {
    if (!mask) return;
    p.dirty = true;
    if (mask & (1u << 4)) {
        if (!p.launcher_off) {
            // A toggle on the focused output; every other panel comes to the close, so at most one
            // launcher stays open.
            if (on_focused_output(p) && !p.launcher_open)
                open_launcher(p);
            else
                close_launcher(p);
        }
    }
    if (mask & (1u << 5)) {
        read_comp_effects(p);
        read_notif_conf(p);
        read_weather_conf(p);
    }
    // Either of bits 6 and 7 raises the display, and bit 7 wins when both are set. Nothing is
    // shown over a fullscreen game.
    if (mask & (3u << 6) && !p.checks.game_fullscreen) osd_key(p.checks.osd, mask & (1u << 7) ? 2 : 1, wl::tq_now_ms());
    if (mask & (1u << 8))
        if (!p.launcher_off) {
            p.shortcuts_open = !p.shortcuts_open;
            if (p.shortcuts_open) close_popups(p, Popup::Shortcuts);
        }
    replay_events(p, mask);
    // The compositor's quit key asks to log out, on the focused window's screen; its menu's
    // items to restart or shut down, on the pointer's. The question takes the keyboard.
    static constexpr std::pair<int, int> asks[] = {{12, Power_Log_Out}, {13, Power_Reboot}, {14, Power_Shut_Down}};
    for (auto [event, action] : asks)
        if (mask & (1u << event)) {
            if (on_focused_output(p, event == 12))
                ask_power(p, action);
            else
                close_power(p);
        }
    if (mask & (1u << 11)) {
        if (!p.clipboard_off) {
            if (on_focused_output(p) && !p.clip_open)
                open_clipboard(p);
            else
                close_clipboard(p);
        }
    }
}

// Sets the panel up and runs it until the surface is closed or the connection fails. The setup
// order matters: compositor and configuration first, then the surface, then the renderer that
// draws on it. Returns 1 only when one of those steps fails in normal running.
int run_panel(std::string_view mode) {
    // These two listings need no Wayland connection, so they are answered before one is made.
    if (mode == "apps") return list_apps();
    if (mode == "clip-selftest") return list_clipboard();
    Panel& p = panel();
    wl::Client& c = wl::client();
    c.program = prog;
    if (!wl::connect()) {
        fail("Wayland init failed (need a wlroots compositor)");
        return 1;
    }
    connect_compositor(p);
    const char* output_env = std::getenv("TANVO_PANEL_OUTPUT");
    p.my_output = output_env ? output_env : "";
    read_datetime_conf(p);
    // Comes before create_panel, which places the surface by p.panel_bottom and p.panel_height.
    read_panel_conf(p);
    if (!create_panel(p, output_env)) {
        fail("create_panel failed");
        return 1;
    }

    morrin::Window w;
    morrin::Renderer r;
    // Drawn at the output's own pixels: a HiDPI screen gets a buffer of its scale.
    int scale = wl::tq_output_scale(p.my_output);
    wl_surface_set_buffer_scale(c.surface, scale);
    // Sizes in pixels are the logical ones times the scale: 1920x1080 at scale 2 needs a buffer of
    // 3840x2160.
    morrin::Embedded_Surface desc{.instance_exts = {"VK_KHR_surface", "VK_KHR_wayland_surface"},
                                  .get_instance_proc_addr = wl::vk_get_instance_proc_addr(),
                                  .create_surface = wl::create_surface,
                                  .size_px = {std::uint32_t(c.width * scale), std::uint32_t(c.height * scale)},
                                  .scale = float(scale),
                                  .transparent = true};
    // The renderer is set up on the window, so the window's own setup must succeed first.
    if (!morrin::window_init_embedded(desc, &w) || !morrin::renderer_init(r, w)) {
        fail("renderer_init failed");
        return 1;
    }
    std::printf("%s: renderer_init OK — Morrin is rendering to a Wayland layer surface ✔\n", prog);
    std::fflush(stdout);
    tanvotheme::register_cjk_fallback(r);
    read_comp_effects(p);
    read_notif_conf(p);
    Frame_Io io{.r = &r, .w = &w, .theme = panel_theme(p)};
    appdb::scan_apps(app_icon_px);
    read_config(p);
    p.launcher.settings = read_launcher_conf();
    rescan_files(p.launcher);
    p.launcher_off = std::getenv("TANVO_NO_LAUNCHER") != nullptr;
    p.clipboard_off = std::getenv("TANVO_NO_CLIPBOARD") != nullptr;
    notif_entry(p);
    tray_entry(p);
    p.power.dryrun = std::getenv("TANVO_POWER_DRYRUN") != nullptr;
    read_system_roots(p);
    read_weather_conf(p);

    std::uint32_t panel_w = std::uint32_t(c.width), panel_h = std::uint32_t(c.height);
    // Works on run_panel's locals by reference, so it may only be called while this function runs.
    // A configure that changes neither size nor scale ends at the first test, which spares a new
    // swapchain.
    c.on_resize = [&](std::int32_t width, std::int32_t height) {
        const int now = wl::tq_output_scale(p.my_output);
        if (std::uint32_t(width) == panel_w && std::uint32_t(height) == panel_h && now == scale) return;
        p.dirty = true;
        if (now != scale) wl_surface_set_buffer_scale(c.surface, now);
        scale = now;
        w.size_logical = {std::uint32_t(width), std::uint32_t(height)};
        w.size_px = {std::uint32_t(width * scale), std::uint32_t(height * scale)};
        w.scale = float(scale);
        w.resized = true;
        // Vulkan allows no swapchain with a zero side, so an empty size is recorded but nothing is
        // built for it.
        if (width > 0 && height > 0) morrin::swapchain_recreate(r, w);
        panel_w = std::uint32_t(width);
        panel_h = std::uint32_t(height);
    };
    install_input_hooks(p, w);

    // These modes need the window and renderer, so they branch off only after the full setup. They
    // run in place of the loop and tear down as it does.
    if (mode == "selftest" || mode == "treetest" || mode == "ipctest") {
        int status = diagnostic_mode(p, mode, w, [&](bool& began) { return render_frame(p, io, &began); });
        morrin::renderer_destroy(r);
        wl::disconnect();
        return status;
    }

    std::uint32_t keyboard = 0;
    render_frame(p, io);
    wl_display_flush(c.display);
    std::int64_t last_render = wl::tq_now_ms(), last_subscribe = last_render;
    bool drawn_once = false;
    while (!c.closed) {
        // The last turn's input has to go before new events are pumped. What the hooks record from
        // here on is then this turn's input alone, and the same goes for the dirty flag.
        morrin::window_clear_frame(w);
        p.dirty = false;
        bool timing = !p.hover_key.empty() || !p.pop.hover_last.empty() || (!p.pop_app.empty() && !p.pop.sticky);
        int timeout = timing ? 80 : 1000;
        // Toasts run down and pause under the pointer; a mirror follows the host's file; the
        // election keeps its period; messages read off the bus already wait for no poll.
        if (!shown_toasts(p).empty() || p.notif.mirror || wl::tq_sni_menu_loading()) timeout = std::min(timeout, 100);
        // An early wake for the election must not let the once-a-second redraw slip a turn.
        std::int64_t until_redraw = std::max<std::int64_t>(last_render + 1000 - wl::tq_now_ms(), 0);
        // With a named output the wait ends by the time of the next election: 40 ms away cuts a
        // wait of 80 to 40, and one overdue gives 0. The clamp also keeps the wait from turning
        // negative.
        if (!p.my_output.empty())
            timeout = int(std::clamp<std::int64_t>(p.notif.elect_at - wl::tq_now_ms(), 0, timeout));
        // Each of these steps can only shorten the wait, so the nearest deadline wins. A frame
        // drawn 700 ms ago leaves at most 300.
        timeout = int(std::min<std::int64_t>(timeout, until_redraw));
        if (p.checks.osd.pending || p.checks.osd.kind) timeout = std::min(timeout, 250);
        if (wl::tq_dbus_unrouted()) timeout = 0;
        if (!wl::tq_pump_fd(c.display, p.sub.fd, timeout)) break;
        // The output's scale changed without a new size: drawn again at its pixels.
        if (wl::tq_output_scale(p.my_output) != scale && c.on_resize) c.on_resize(c.width, c.height);
        wl::tq_dbus_dispatch();
        if (p.sub.fd >= 0) {
            wl::Drained d = wl::tq_drain_fd(p.sub.fd, p.drain);
            bool reload = d.mask & (1u << 5);
            handle_events(p, d.mask);
            // Must follow handle_events, which rereads the effects the theme depends on.
            if (reload) io.theme = panel_theme(p);
            // Dropping the connection leads later turns into the branch below, which tries again
            // every two seconds at most.
            if (d.lost) p.sub = {};
        } else if (!p.ipc.path.empty() && wl::tq_now_ms() - last_subscribe >= 2000) {
            // The compositor restarted or dropped the subscription: ask again now and then.
            last_subscribe = wl::tq_now_ms();
            // Events may have been missed in the meantime, so the panel is drawn afresh.
            if (subscribe_events(p)) p.dirty = true;
        }
        probe_height(p);
        std::int64_t now = wl::tq_now_ms();
        sound_tick(p, now);
        toast_timing(p, now, float(c.width), float(c.height));
        // The outputs are passed as a function, so they are fetched only if the turn asks for
        // them.
        notif_turn(p, now, [&] { return fetch_outputs(p); });
        tray_turn(p, now, [&] { return fetch_outputs(p); });
        background_checks(p, now);
        weather_turn(p, now);
        // Draws on a change, and otherwise once a second so that what depends on time stays
        // current.
        if (p.dirty || now - last_render >= 1000) {
            std::vector<Msg> msgs = render_frame(p, io);
            if (!msgs.empty()) {
                // The messages change what is shown, so a second frame follows in the same turn.
                // The input is cleared between the two, or the same click would raise its message
                // again; messages from the second frame are dropped.
                for (const Msg& m : msgs) p.state_counter = update(p, p.state_counter, m);
                morrin::window_clear_frame(w);
                render_frame(p, io);
            }
            last_render = now;
            if (!drawn_once) {
                drawn_once = true;
                std::printf("%s[%s]: drawn\n", prog, p.my_output.c_str());
                std::fflush(stdout);
            }
        }
        // The preview's hover timing, on what the last frame saw under the pointer.
        bool other = p.tray.menu >= 0 || p.launcher_open || p.tbmenu_open || p.wsmenu_open || p.power_open ||
                     p.notes_open || p.tiling_open || p.clip_open || p.calendar_open || p.center_open || p.shortcuts_open;
        preview_turn(p, wl::tq_now_ms(), other);
        // Once the preview has closed its thumbnails are let go, and the renderer's cached image
        // is dropped with each key handed back.
        if (p.pop_app.empty() && !p.pop.thumbs.empty())
            thumbs_clear(p, {.load = nullptr, .drop = [&](const std::string& key) { morrin::image_cache_drop(r, key); }});
        // Comes after everything in the turn that can open or close a pop-up, so the region and
        // the keyboard mode match what is open now.
        apply_region(p, keyboard);
        // Sends the turn's requests, which could otherwise sit in the buffer through the next
        // wait.
        wl_display_flush(c.display);
    }
    // The renderer goes first, because its Vulkan surface is built on the Wayland connection
    // closed next.
    morrin::renderer_destroy(r);
    wl::disconnect();
    std::printf("%s: exiting\n", prog);
    return 0;
}

}  // namespace morrin_panel

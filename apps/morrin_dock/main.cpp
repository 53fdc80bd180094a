// tanvo-dock: start-up, the loop and the pointer hooks. One process per output; the
// compositor reads status 69 as a missing screen.
#include <wayland-client.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "apps/cmdline/cmdline.hpp"
#include "apps/morrin_dock/badges/badges.hpp"
#include "apps/morrin_dock/draw/draw.hpp"
#include "apps/morrin_dock/loop/loop.hpp"
#include "apps/morrin_dock/settings/settings.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "comp/ipc/ipc.hpp"
#include "morrin/renderer.hpp"
#include "wl/glue.hpp"
#include "wl/ipc.hpp"
#include "wl/wl.hpp"

using namespace morrin_dock;

namespace {

// Makes the dock's layer surface on its output; the exit status when it cannot.
std::optional<int> make_layer_surface(Dock& d) {
    wl::Client& c = wl::client();
    // Outputs are announced by events, so the name may not be known yet; at most five round trips
    // wait for it. An empty name skips both the wait and the check below.
    if (!d.my_output.empty())
        for (int round = 0; round < 5 && !wl::tq_output_by_name(d.my_output); ++round) wl_display_roundtrip(c.display);
    auto fail = [&](const std::string& why, int status) {
        std::fprintf(stderr, "tanvo-dock[%s]: can't make the dock: %s\n", d.my_output.c_str(), why.c_str());
        return status;
    };
    if (!d.my_output.empty() && !wl::tq_output_by_name(d.my_output)) {
        c.fail_no_output = true;
        c.last_error = "no such screen (switched off or unplugged)";
        return fail(c.last_error, 69);
    }
    // A probe pass for the output's size, then the final anchors.
    auto made = wl::open_layer_surface(
        {.output = d.my_output, .layer = 2, .name_space = "tanvo-dock", .anchor = 15, .exclusive = -1});
    if (!made) return fail(made.error(), 1);
    wl::input_region({});
    wl_display_roundtrip(c.display);
    // The round trip has handled the configure event if the compositor sent one. The width and
    // height read below have no meaning before that.
    if (!c.configured) {
        c.last_error = "the compositor never configured its layer surface (is that screen switched off?)";
        return fail(c.last_error, 1);
    }
    // The probe was anchored to all four edges, so this is the whole output's size. The final
    // surface keeps one side as its depth and passes 0 for the other, which layer-shell allows
    // only between two opposite anchors: 14 holds bottom, left and right, so a 1920x1080 output
    // gives a size of 0x1080.
    const std::uint32_t w = std::uint32_t(c.width), h = std::uint32_t(c.height);
    switch (d.cfg.edge) {
        case Dock_Edge::Bottom:
            wl::tq_ls_set_anchor(c.layer_surface, 14), wl::tq_ls_set_size(c.layer_surface, 0, h);
            break;
        case Dock_Edge::Left:
            wl::tq_ls_set_anchor(c.layer_surface, 7), wl::tq_ls_set_size(c.layer_surface, w, 0);
            break;
        case Dock_Edge::Right:
            wl::tq_ls_set_anchor(c.layer_surface, 11), wl::tq_ls_set_size(c.layer_surface, w, 0);
            break;
    }
    // The zone depends on visibility and edge: with the default sizes the loop tests expect 86 for
    // a bottom dock that is always shown, 88 on the left, and -1 for autohide.
    wl::tq_ls_set_exclusive(c.layer_surface, exclusive_zone(d.cfg));
    wl::tq_surface_commit(c.surface);
    // Waits for the answer to the final anchors, because main reads c.width and c.height as soon
    // as this returns.
    wl_display_roundtrip(c.display);
    return std::nullopt;
}

// The surface spans its output across from its edge: when the output changes size (a new
// mode), its length along the edge follows by itself, and the depth is asked for again, so
// that the surface's corner stays the output's and window places compare with its own.
void follow_output(const Dock& d) {
    wl::Client& c = wl::client();
    if (d.output_w <= 0 || d.output_h <= 0 || !c.layer_surface) return;
    const bool bottom = d.cfg.edge == Dock_Edge::Bottom;
    // Only the depth is compared. When an output 1080 pixels high becomes 1440 high, a bottom dock
    // asks for 0x1440; once the surface has that height, later calls return here.
    if (bottom ? d.output_h == c.height : d.output_w == c.width) return;
    if (bottom)
        wl::tq_ls_set_size(c.layer_surface, 0, std::uint32_t(d.output_h));
    else
        wl::tq_ls_set_size(c.layer_surface, std::uint32_t(d.output_w), 0);
    wl::tq_surface_commit(c.surface);
}

// The callback given to apply_input_region. An empty list stands for the whole surface, not for no
// input at all.
void set_input_region(const std::vector<Input_Rect>& rects) {
    wl::Client& c = wl::client();
    if (rects.empty()) {
        // A popover is open: the whole surface takes the pointer.
        wl::tq_set_input_region(c.surface, nullptr);
        // An input region is pending state in Wayland and takes effect only with a commit.
        wl::tq_surface_commit(c.surface);
        return;
    }
    std::vector<wl::Rect> out;
    for (const Input_Rect& r : rects) out.push_back({r.x, r.y, r.w, r.h});
    wl::input_region(out);
}

constexpr std::string_view usage =
    "usage: tanvo-dock\n"
    "\n"
    "The classic mode's dock, on the screen TANVO_DOCK_OUTPUT names; the compositor starts it.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-dock", .usage = usage})) return *end;
    // Only dates and character handling follow the user's locale. LC_NUMERIC stays "C", so the C
    // library keeps the point as decimal sign.
    std::setlocale(LC_TIME, "");
    std::setlocale(LC_CTYPE, "");
    wl::Client& c = wl::client();
    c.program = "tanvo-dock";
    if (!wl::connect()) {
        std::fprintf(stderr, "tanvo-dock: Wayland init failed (need a wlroots compositor)\n");
        return 1;
    }

    // Static, like link, win and r below, so that the hooks can be lambdas without captures and
    // still reach it.
    static Dock d;
    // The compositor: requests and commands on one connection, events on another.
    static wl::Ipc_Link link{wl::request_socket_path(), {}};
    // Without a request socket, request and thumbnail stay as Dock made them; launch is set either
    // way.
    const bool have_ipc = !link.path.empty();
    if (have_ipc) {
        d.links.request = [](std::uint32_t type, std::string_view payload) -> std::optional<std::string> {
            auto reply = wl::ipc_request(link, type, payload);
            if (!reply) return std::nullopt;
            return std::move(*reply);
        };
        d.links.thumbnail = [](std::string_view payload) {
            auto reply = wl::ipc_thumbnail(link, comp::ZVO_MSG_GET_THUMBNAIL, payload);
            if (!reply) return Thumb_Reply{};
            // The descriptor changes owner here: reply is left with -1, so only the returned value
            // still holds it.
            return Thumb_Reply{std::move(reply->frame.payload), std::exchange(reply->fd, -1)};
        };
    }
    d.links.launch = [](const std::string& command) { wl::launch_app(command); };
    compipc::Connection sub;
    // If there is no event socket, or connecting or subscribing fails, sub stays unconnected and
    // the loop skips its event part.
    if (std::string path = wl::event_socket_path(); !path.empty())
        if (auto conn = wl::tq_ipc_connect(path); conn && compipc::subscribe(*conn)) sub = std::move(*conn);
    wl::Event_Drain drain;

    if (const char* out = std::getenv("TANVO_DOCK_OUTPUT")) d.my_output = out;
    d.config_dir = config_dir();
    // Needs config_dir, and must come before the surface, whose anchors and exclusive zone are
    // taken from the settings.
    read_dock_conf(d);

    if (auto status = make_layer_surface(d)) return *status;
    d.width = c.width, d.height = c.height;
    std::printf("tanvo-dock[%s]: layer surface configured %dx%d\n", d.my_output.c_str(), c.width, c.height);
    // Standard output is buffered in blocks when it is not a terminal, so without this the line
    // could stay unseen while the dock runs.
    std::fflush(stdout);

    static morrin::Window win;
    static morrin::Renderer r;
    if (!morrin::window_init_embedded({.instance_exts = {"VK_KHR_surface", "VK_KHR_wayland_surface"},
                                       .get_instance_proc_addr = wl::vk_get_instance_proc_addr(),
                                       .create_surface = wl::create_surface,
                                       .size_px = {std::uint32_t(c.width), std::uint32_t(c.height)},
                                       .scale = 1,
                                       .transparent = true},
                                      &win) ||
        !morrin::renderer_init(r, win)) {
        std::fprintf(stderr, "tanvo-dock: renderer_init failed\n");
        return 1;
    }
    morrin::Theme theme = tanvotheme::theme();

    // A repeated configure with the same size returns at once, which spares rebuilding the
    // swapchain and drawing again.
    c.on_resize = [](std::int32_t w, std::int32_t h) {
        if (w == d.width && h == d.height) return;
        d.dirty = true;
        win.size_px = win.size_logical = {std::uint32_t(w), std::uint32_t(h)};
        win.resized = true;
        // A side of 0 leaves no image to create, so the swapchain waits for the next real size.
        if (w && h) morrin::swapchain_recreate(r, win);
        d.width = w, d.height = h;
        d.geom_sig.reset();
    };
    c.on_pointer_motion = [](float x, float y) { pointer_motion(d, x, y); };
    c.on_pointer_leave = [] { pointer_leave(d); };
    c.on_pointer_axis = [](float dx, float dy) { pointer_axis(d, dx, dy); };
    // A button that is neither left nor right is passed on as the middle one.
    c.on_pointer_button = [](morrin::Mouse_Button b, bool down) {
        pointer_button(d,
                       b == morrin::Mouse_Button::Left    ? Button::Left
                       : b == morrin::Mouse_Button::Right ? Button::Right
                                                          : Button::Middle,
                       down);
    };
    // A value such as "400, 30" places the pointer at x 400, y 30 with full magnification, without
    // a mouse; "400" or "1,2,3" changes nothing.
    mag_test(d, std::getenv("ZVO_DOCK_MAG_TEST"));
    if (d.cfg.badges) tq_badges_start();

    rebuild_items(d);
    refresh_ws_cache(d);
    refresh_overlap(d, true);
    // Sets the target and the current position together, so the first frame shows the dock already
    // in or out instead of sliding. The overlap must be known by now, since it can turn the target
    // to 0.
    d.target = d.reveal = reveal_target(d);
    render_frame(d, r, win, theme);
    apply_input_region(d, set_input_region);
    wl_display_flush(c.display);
    std::int64_t last_frame = d.now();

    std::string dump(8192, '\0');
    while (!c.closed) {
        morrin::window_clear_frame(win);
        // Cleared before wait_time and the pump, not after: wait_time sets it for a pulsing urgent
        // item, and a resize during the pump sets it too. Clearing it later would lose those
        // frames.
        d.dirty = false;
        const bool launching = launch_feedback(d);
        // The longest sleep in milliseconds: 500 when idle, 80 when an open menu wants redrawing,
        // 16 while something moves.
        const int wait = wait_time(d, launching);
        if (!wl::tq_pump_fd(c.display, sub.fd, wait)) break;
        if (sub.fd >= 0) {
            wl::Drained got = wl::tq_drain_fd(sub.fd, drain);
            if (got.lost) sub = compipc::Connection{};  // carry on without events
            if (got.mask) {
                d.dirty = true;
                // One fetch serves both the items and the overlap, so the two work from the same
                // list of windows.
                std::vector<Window> windows = fetch_windows(d);
                rebuild_items(d, &windows);
                refresh_ws_cache(d);
                follow_output(d);
                refresh_overlap(d, true, &windows);
                // This event bit also rereads the transparency and animation settings and the
                // theme; dock.conf is not read again here.
                if (got.mask & (1u << 5)) {
                    read_comp_effects(d);
                    theme = tanvotheme::theme();
                }
            }
        }
        if (std::int64_t seq = tq_badges_seq(); seq != d.badge_seq) {
            // The buffer is reused, so bytes past n may be left from an earlier dump. substr cuts
            // them off and never reaches beyond the buffer's end.
            std::size_t n = tq_badges_dump(dump.data(), dump.size());
            badges_refresh(d, seq, std::string_view(dump).substr(0, n));
        }
        tooltip_delay(d);
        drag_threshold(d);
        refresh_overlap(d, false);
        // The order matters: the overlap is refreshed before the target is chosen, and the target
        // is set before ease moves reveal towards it.
        d.target = reveal_target(d);
        magnification_focus(d);
        const bool animating = ease(d);
        const std::int64_t now = d.now();
        // Even an idle dock is drawn about once a second: with the last frame at 10000, a wake at
        // 10500 draws nothing and one at 11000 does.
        if (d.mag_blend_t0 > 0 || animating || d.dirty || d.menu_redraw || now - last_frame >= 1000) {
            // Cleared before drawing, so a request made during the frame survives to the next
            // pass.
            d.menu_redraw = false;
            render_frame(d, r, win, theme);
            last_frame = now;
        }
        apply_input_region(d, set_input_region);
        wl_display_flush(c.display);
    }
    // The renderer's Vulkan surface is built on the Wayland connection, so it has to go before the
    // display is disconnected.
    morrin::renderer_destroy(r);
    wl_display_disconnect(c.display);
    return 0;
}

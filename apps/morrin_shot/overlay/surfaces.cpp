/*
 * Holds the process's one Wayland connection and the layer surfaces on it, all in the global `g`.
 * The order is tqo_init, tqo_create_all, tqo_set_handlers, then tqo_pump in a loop and
 * tqo_teardown at the end; the lock functions stand apart and need no connection. Events come back
 * through lambdas that capture nothing, so they reach the overlay's state through `g.ov`. A slot
 * number means the same output in the glue's list, in `g.surface`, in `g.layer` and in
 * `Ov::slots`.
 */
#include "apps/morrin_shot/overlay/surfaces.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "sys/xdg/folders/folders.hpp"
#include "wl/glue.hpp"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace morrin_shot {

namespace {

// A null member is a global not bound or a slot without a surface. `ptr_slot` is -1 while the
// pointer is on none of the surfaces known here.
struct Surfaces {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    wl_seat* seat = nullptr;
    std::array<wl_surface*, ov_max_outputs> surface{};
    std::array<zwlr_layer_surface_v1*, ov_max_outputs> layer{};
    int ptr_slot = -1;
    Ov* ov = nullptr;
};
Surfaces g;

// The null check matters: unused entries are null too, so a null surface would otherwise match the
// first empty slot.
int slot_of(const wl_surface* s) {
    for (int i = 0; i < ov_max_outputs; ++i)
        if (s && g.surface[std::size_t(i)] == s) return i;
    return -1;
}

// A folder only this user may enter, for the lock when there is no runtime folder.
std::string private_tmp() {
    const std::string dir = "/tmp/tanvo-shot-" + std::to_string(::getuid());
    // An existing folder is accepted for now; the checks below decide whether it may be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // `lstat` sees a link as a link, so one standing at this name is rejected. The mask 077
    // refuses any group or other permission: 0700 passes, 0755 leaves 055 and fails.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

}  // namespace

// Empty when neither folder can be had, which tqo_single_instance takes as "run without a lock".
std::string lock_path() {
    std::string dir = xdg::runtime_dir();
    if (dir.empty()) dir = private_tmp();
    if (dir.empty()) return {};
    return dir + "/tanvo-shot-overlay.lock";
}

int tqo_single_instance() {
    const std::string path = lock_path();
    if (path.empty()) return 0;
    // O_CLOEXEC keeps the descriptor out of the programs started later; a detached recorder that
    // inherited it would hold the lock after the overlay had ended. O_NOFOLLOW makes the open fail
    // on a link, and the overlay then runs unlocked.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    // LOCK_NB answers at once instead of waiting for the other overlay. The lock belongs to the
    // open descriptor, not to the file's existence, so a file left behind blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 1;
    }
    return 0;  // the descriptor stays open: the lock is held until the process ends
}

bool tqo_init(Ov& o) {
    g = Surfaces{};
    g.display = wl_display_connect(nullptr);
    if (!g.display) return false;
    // The handlers are set before the registry is listened to, because the first roundtrip already
    // delivers the globals.
    wl::tq_set_handlers(
        [](std::uint32_t name, std::string_view iface, std::uint32_t version) {
            using wl::Kind;
            // Each version is the lower of what the compositor offers and what is used here: an
            // offer of 6 binds 4, an offer of 3 binds 3. Asking for more than offered is a
            // protocol error.
            if (iface == "wl_compositor")
                g.compositor = static_cast<wl_compositor*>(
                    wl::tq_registry_bind(g.registry, name, Kind::Compositor, std::min(version, 4u)));
            else if (iface == "wl_shm")
                g.shm = static_cast<wl_shm*>(wl::tq_registry_bind(g.registry, name, Kind::Shm, 1));
            else if (iface == "wl_seat" && !g.seat) {
                // The first seat wins; later ones are ignored.
                g.seat =
                    static_cast<wl_seat*>(wl::tq_registry_bind(g.registry, name, Kind::Seat, std::min(version, 5u)));
                if (g.seat) wl::tq_seat_init(g.seat);
            } else if (iface == "zwlr_layer_shell_v1")
                g.shell = static_cast<zwlr_layer_shell_v1*>(
                    wl::tq_registry_bind(g.registry, name, Kind::Layer_Shell, std::min(version, 4u)));
            else if (iface == "wl_output" && wl::tq_output_count() < ov_max_outputs)
                wl::tq_registry_bind(g.registry, name, Kind::Output, std::min(version, 4u));
        },
        [](zwlr_layer_surface_v1* ls, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
            // The compositor chooses the size, and a later configure simply overwrites the earlier
            // one.
            for (int i = 0; i < ov_max_outputs; ++i)
                if (g.layer[std::size_t(i)] == ls && g.ov) {
                    Ov_Slot& s = g.ov->slots[std::size_t(i)];
                    s.w = int(w), s.h = int(h), s.configured = true;
                }
            // Each configure has to be acknowledged before a buffer is committed for it, so this
            // happens even when no slot matched.
            wl::tq_ls_ack(ls, serial);
        },
        [](zwlr_layer_surface_v1*) {});
    g.ov = &o;
    g.registry = wl::tq_get_registry(g.display);
    wl::tq_registry_add_listener(g.registry);
    // The first roundtrip brings the globals and binds them, the second the events of the objects
    // just bound, such as the outputs' names and places.
    wl_display_roundtrip(g.display);
    wl_display_roundtrip(g.display);
    // Keys do not repeat in the overlay.
    wl::glue().kb.repeat.rate = 0;
    if (g.shm && wl::tq_cursor_init(g.compositor, g.shm)) {
        wl::Glue& gl = wl::glue();
        // "cross" is tried only when the theme has no "crosshair"; with neither, the glue's cursor
        // is left as it was.
        for (const char* name : {"crosshair", "cross"})
            if (wl_cursor* c = wl_cursor_theme_get_cursor(gl.cursor_theme, name)) {
                gl.cursor = c;
                break;
            }
    }
    // Stays within `slots`, as the handler above binds no further output once ov_max_outputs are
    // counted.
    for (int i = 0; i < wl::tq_output_count(); ++i) {
        const wl::Output& out = wl::glue().outputs[std::size_t(i)];
        Ov_Slot& s = o.slots[std::size_t(i)];
        s.present = true;
        s.name = out.name;
        s.x = out.x, s.y = out.y;
    }
    // Shared memory and a seat are not required: without the first just the cursor setup is
    // skipped.
    return g.compositor && g.shell && wl::tq_output_count() > 0;
}

int tqo_create_all(Ov& o) {
    g.ov = &o;
    for (int i = 0; i < wl::tq_output_count(); ++i) {
        // Slots that already have a layer surface are left alone, so a repeated call adds only
        // what is lacking.
        if (g.layer[std::size_t(i)]) continue;
        wl_surface* s = wl::tq_create_surface(g.compositor);
        zwlr_layer_surface_v1* ls =
            s ? wl::tq_get_layer_surface_on(g.shell, s, wl::glue().outputs[std::size_t(i)].output, 3, "tanvo-shot")
              : nullptr;
        if (!ls) continue;
        // Stored before the commit, since the configure handler finds the slot by looking in
        // `g.layer`.
        g.surface[std::size_t(i)] = s, g.layer[std::size_t(i)] = ls;
        wl::tq_ls_set_anchor(ls, wl::anchor_top | wl::anchor_bottom | wl::anchor_left | wl::anchor_right);
        // Size 0,0 together with all four anchors lets the compositor stretch the surface over the
        // output.
        wl::tq_ls_set_size(ls, 0, 0);
        // -1 ignores the space reserved by panels, so surface-local positions start at the
        // output's own corner.
        wl::tq_ls_set_exclusive(ls, -1);
        wl::tq_ls_set_keyboard(ls, 1);
        // This first commit carries no buffer; it is what makes the compositor send the configure.
        wl::tq_surface_commit(s);
    }
    // Slots without a layer surface are passed over, as they would never be configured and would
    // use up all 200 rounds.
    auto all_configured = [&] {
        for (int i = 0; i < wl::tq_output_count(); ++i)
            if (g.layer[std::size_t(i)] && !o.slots[std::size_t(i)].configured) return false;
        return true;
    };
    for (int round = 0; round < 200 && !all_configured(); ++round)
        if (wl_display_roundtrip(g.display) < 0) break;
    return wl::tq_output_count();
}

void tqo_set_handlers(Ov& o) {
    g.ov = &o;
    wl::Glue& gl = wl::glue();
    // Motion events carry surface-local positions alone, so the slot noted on entering tells which
    // output they belong to.
    gl.handlers.on_pointer_enter = [](wl_surface* s) { g.ptr_slot = slot_of(s); };
    wl::tq_set_pointer_handlers([](double x, double y) { ov_on_motion(*g.ov, g.ptr_slot, x, y); },
                                [](std::uint32_t button, bool pressed) { ov_on_button(*g.ov, button, pressed); },
                                [](double dx, double dy) { ov_on_axis(*g.ov, dx, dy); });
    wl::tq_set_keyboard_handlers(
        [](std::uint32_t keysym, std::string_view text, bool pressed) { ov_on_key(*g.ov, keysym, text, pressed); },
        [](std::uint32_t mask) { g.ov->ctrl = (mask & wl::mod_ctrl) != 0; });
}

wl_display* tqo_display() {
    return g.display;
}

// Any slot outside the array, -1 included, gives null.
wl_surface* tqo_surface_at(int slot) {
    return slot >= 0 && slot < ov_max_outputs ? g.surface[std::size_t(slot)] : nullptr;
}

int tqo_pump(int timeout_ms) {
    auto r = wl::tq_pump(g.display, timeout_ms);
    return r ? *r : -1;
}

// Each layer surface goes before the wl_surface it gives a role to. May be called after a failed
// tqo_init or a second time: the entries are nulled and a missing display returns early.
void tqo_teardown() {
    for (int i = 0; i < ov_max_outputs; ++i) {
        if (g.layer[std::size_t(i)]) zwlr_layer_surface_v1_destroy(g.layer[std::size_t(i)]);
        if (g.surface[std::size_t(i)]) wl_surface_destroy(g.surface[std::size_t(i)]);
        g.layer[std::size_t(i)] = nullptr, g.surface[std::size_t(i)] = nullptr;
    }
    if (!g.display) return;
    wl_display_flush(g.display);
    // Waits until the compositor has processed the destroy requests, so the overlay's surfaces are
    // gone before the caller opens a dialog or a fallback.
    wl_display_roundtrip(g.display);
    // The glue lets go of its own objects while the connection they belong to is still open.
    wl::tq_reset();
    if (g.shell) zwlr_layer_shell_v1_destroy(g.shell);
    if (g.shm) wl_shm_destroy(g.shm);
    if (g.compositor) wl_compositor_destroy(g.compositor);
    if (g.registry) wl_registry_destroy(g.registry);
    wl_display_disconnect(g.display);
    g = Surfaces{};
}

}  // namespace morrin_shot

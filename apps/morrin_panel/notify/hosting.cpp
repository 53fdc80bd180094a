// Which panel serves notifications, which panels show toasts (the host's own, or the
// host's read from the toast file), and how toasts pause under the pointer and run out.
#include <cstdio>
#include <cstdlib>

#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/notify/notify.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "wl/bus.hpp"
#include "wl/glue.hpp"

namespace morrin_panel {

namespace {

constexpr std::int64_t elect_every_ms = 2000, elect_retry_ms = 300;
constexpr float toast_column_w = 376;

bool claim(Panel& p) {
    int r = wl::tq_dbus_notif_init(
        [&p](const wl::Notify_Call& c) { return notify_handler(p, c, wl::tq_now_ms()); },
        [&p](std::uint32_t id, std::string_view sender) { return close_notification(p, id, sender); });
    p.notif.hosting = r == 0;
    return p.notif.hosting;
}

void release(Panel& p) {
    wl::tq_dbus_notif_release();
    p.notif.hosting = false;
}

void wire_sink(Notif_Sink& s) {
    if (!s.closed) s.closed = [](std::uint32_t id, std::uint32_t reason) { wl::tq_dbus_notification_closed(id, reason); };
    if (!s.invoked) s.invoked = [](std::uint32_t id, std::string_view key) { wl::tq_dbus_action_invoked(id, key); };
    if (!s.start)
        s.start = [](std::vector<std::string> argv) {
            (void)spawn::start_detached({.argv = std::move(argv), .new_session = true});
        };
}

void mirror_read(Panel& p) {
    auto path = notif_toasts_path();
    std::string text = path ? files::read_small_file(*path, 1u << 20) : std::string();
    if (text == p.notif.last_raw) return;
    p.notif.last_raw = text;
    p.notif.history = parse_toast_file(text);
    p.dirty = true;
}

}  // namespace

std::optional<std::string> elect_output(const std::vector<Output_Info>& outputs, std::string_view configured) {
    if (outputs.empty()) return std::nullopt;
    if (!configured.empty())
        for (const Output_Info& o : outputs)
            if (o.name == configured) return o.name;
    const Output_Info* best = &outputs[0];
    for (const Output_Info& o : outputs)
        if (o.x < best->x || (o.x == best->x && o.y < best->y)) best = &o;
    return best->name;
}

void notif_entry(Panel& p) {
    wire_sink(p.notif.sink);
    if (std::getenv("TANVO_NO_NOTIFD")) {
        p.notif.notifd_off = true;
        std::printf("tanvo-panel: TANVO_NO_NOTIFD set — leaving notifications to the existing daemon\n");
        std::fflush(stdout);
        return;
    }
    if (p.my_output.empty()) {
        p.notif.show = true;
        if (claim(p)) {
            std::printf("tanvo-panel: owning org.freedesktop.Notifications ✔\n");
            std::fflush(stdout);
        } else {
            std::fprintf(stderr,
                         "tanvo-panel: could not claim org.freedesktop.Notifications (another notification daemon "
                         "running?)\n");
        }
    }
    if (wl::tq_dbus_fm1_init() >= 0) {
        std::printf("tanvo-panel: org.freedesktop.FileManager1 → tanvo-files ✔\n");
        std::fflush(stdout);
    }
}

void notif_turn(Panel& p, std::int64_t now_ms, const std::function<std::vector<Output_Info>()>& outputs) {
    Notif_State& s = p.notif;
    std::optional<std::vector<Output_Info>> listed;
    auto list = [&]() -> const std::vector<Output_Info>& {
        if (!listed) listed = outputs();
        return *listed;
    };
    read_dnd_file(p);
    // Another server took the name over.
    if (s.hosting && !wl::tq_dbus_notif_owned()) {
        s.hosting = false;
        p.dirty = true;
    }
    if (!p.my_output.empty() && !s.notifd_off && now_ms >= s.elect_at) {
        std::optional<std::string> elected = elect_output(list(), p.notif_output);
        s.elect_at = now_ms + (elected ? elect_every_ms : elect_retry_ms);
        if (elected && *elected == p.my_output && !s.hosting) {
            if (claim(p)) p.dirty = true;
        } else if (elected && *elected != p.my_output && s.hosting) {
            release(p);
            p.dirty = true;
        }
    }

    bool all = false;
    if (p.my_output.empty() || s.notifd_off) {
        s.show = !s.notifd_off;
        s.mirror = false;
    } else if (p.notif_output == "focused") {
        const Output_Info* pick = nullptr;
        for (const Output_Info& o : list())
            if (o.focused) {
                pick = &o;
                break;
            }
        std::optional<std::string> name = pick ? std::optional(pick->name) : elect_output(list(), "");
        all = name && *name == p.my_output;
        if (!all) s.show = s.mirror = false;
    } else if (p.notif_output == "all") {
        all = true;
    } else {
        s.show = s.hosting;
        s.mirror = false;
    }
    if (all) {
        s.show = true;
        s.mirror = !s.hosting;
        if (s.mirror) mirror_read(p);
        return;
    }
    if (!s.hosting && !s.history.empty()) {
        s.history.clear();
        s.last_raw.clear();
        p.dirty = true;
    }
}

std::vector<const Notif*> shown_toasts(const Panel& p) {
    std::vector<const Notif*> out;
    for (auto it = p.notif.history.rbegin(); it != p.notif.history.rend() && int(out.size()) < p.toast_max; ++it)
        if (it->toast) out.push_back(&*it);
    return out;
}

int toast_corner_h(const Panel& p) {
    int h = 18;
    for (const Notif* n : shown_toasts(p)) {
        bool buttons = false;
        for (const Notif_Action& a : n->actions) buttons |= a.key != "default";
        h += buttons ? 112 : 80;
    }
    return h;
}

void toast_timing(Panel& p, std::int64_t now_ms, float width, float height) {
    Notif_State& s = p.notif;
    std::int64_t dt = s.last_tick_ms ? now_ms - s.last_tick_ms : 0;
    s.last_tick_ms = now_ms;
    if (!shown_toasts(p).empty()) {
        float h = float(toast_corner_h(p));
        float top = p.panel_bottom ? height - float(p.panel_height) - h : float(p.panel_height);
        if (p.px >= width - toast_column_w && p.py >= top && p.py <= top + h)
            for (Notif& n : s.history)
                if (n.toast) n.time_ms += dt;
    }
    bool expired = false;
    for (Notif& n : s.history)
        if (n.toast && n.timeout_ms > 0 && now_ms - n.time_ms >= n.timeout_ms) {
            n.toast = false;
            expired = true;
        }
    if (expired) {
        p.dirty = true;
        notif_publish(p);
    }
}

}  // namespace morrin_panel

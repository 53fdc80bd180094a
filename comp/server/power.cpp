// Lid, suspend and idle: the lid switch taken over from the login manager and acted on as
// the power settings say; windows hidden for a while told they are suspended; the idle
// notifier held off while something visible asks the screen to stay on; screens brought
// back when the session becomes active again.
#include "comp/server/power.hpp"

#include "comp/output/mirror.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"

#include "sys/files/small_file.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

namespace comp {

namespace {

// Zero stands for no child in both pids, and a failed spawn is folded to zero as well, so alive()
// and the kill below see either a real child or none.
pid_t g_lid_inhibit_pid = 0;
pid_t g_lid_suspend_pid = 0;
wl_event_source* g_suspend_timer = nullptr;

struct tanvo_idle_inhibitor {
    tanvo_server* server;
    wlr_idle_inhibitor_v1* inhibitor;
    wl_listener destroy;
};

struct tanvo_switch {
    tanvo_server* server;
    struct wlr_switch* device;
    wl_listener toggle, destroy;
};

bool alive(pid_t pid) {
    return pid > 0 && !session_child_exited(pid);
}

// ---- hidden windows ----

int suspend_tick(void* data) {
    suspend_check(static_cast<tanvo_server*>(data));
    return 0;
}

// ---- idle inhibitors ----

void idle_inhibit_gone_now(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    // Cleared before the recompute: this idle source is spent once it has run, so a later destroy
    // must be able to schedule a new one and power_finish must not remove it.
    s->idle_inhibit_gone = nullptr;
    idle_recompute(s);
}

void idle_inhibitor_destroy(wl_listener* l, void*) {
    tanvo_idle_inhibitor* i = wl_container_of(l, i, destroy);
    tanvo_server* s = i->server;
    // The listener sits inside the struct, so it has to leave the signal's list before the memory
    // is freed; the server pointer was copied out above for use afterwards.
    listener_detach(&i->destroy);
    std::free(i);
    // Recomputed on the next turn, once the inhibitor is really gone from the manager.
    if (!s->shutting_down && !s->idle_inhibit_gone)
        s->idle_inhibit_gone = wl_event_loop_add_idle(s->loop, idle_inhibit_gone_now, s);
}

void server_new_idle_inhibitor(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_idle_inhibitor);
    auto* inhibitor = static_cast<wlr_idle_inhibitor_v1*>(data);
    auto* i = static_cast<tanvo_idle_inhibitor*>(std::calloc(1, sizeof(tanvo_idle_inhibitor)));
    i->server = s;
    i->inhibitor = inhibitor;
    listen(&inhibitor->events.destroy, &i->destroy, idle_inhibitor_destroy);
    idle_recompute(s);
}

bool window_shown(tanvo_toplevel* t) {
    return t->mapped && t->workspace && t->workspace->output && toplevel_visible(t);
}

// ---- the lid ----

void lid_closed(tanvo_server* s) {
    // The settings are read again at each closing, so an edited power.conf applies without a
    // restart.
    switch (zvo_lid_action(std::getenv("HOME"))) {
        case Lid_Action::Lock:
            TLOG(WLR_INFO, "lid closed -> lock (power.conf)");
            if (!lock_session_now(s, "closing the lid")) spawn_detached("tanvo-lock");
            break;
        case Lid_Action::Ignore:
            TLOG(WLR_INFO, "lid closed -> ignored (power.conf)");
            break;
        case Lid_Action::Suspend:
            TLOG(WLR_INFO, "lid closed -> suspend (power.conf), or lock and wait while sleep is blocked");
            // Stops a suspend still running from an earlier closing, since its pid is about to be
            // overwritten and could not be cancelled afterwards.
            lid_suspend_cancel();
            // Hidden now, before the machine sleeps; tanvo-suspend's own lock finds it locked.
            lock_session_now(s, "closing the lid to suspend");
            // Because of exec the suspend program keeps the shell's pid; systemctl is the fallback
            // when tanvo-suspend is not found on the PATH.
            g_lid_suspend_pid = session_spawn_sh(
                "command -v tanvo-suspend >/dev/null 2>&1 && exec tanvo-suspend --lock || exec systemctl suspend",
                false);
            if (g_lid_suspend_pid < 0) g_lid_suspend_pid = 0;
            break;
    }
}

void switch_handle_toggle(wl_listener* l, void* data) {
    tanvo_switch* sw = wl_container_of(l, sw, toggle);
    auto* ev = static_cast<wlr_switch_toggle_event*>(data);
    if (ev->switch_type != WLR_SWITCH_TYPE_LID || g_login_mode) return;
    // The inhibitor child may have died since the switch arrived; if so, it is started again here.
    lid_inhibit_ensure();
    if (ev->switch_state == WLR_SWITCH_STATE_ON)
        lid_closed(sw->server);
    else
        lid_suspend_cancel();
}

void switch_handle_destroy(wl_listener* l, void*) {
    tanvo_switch* sw = wl_container_of(l, sw, destroy);
    listener_detach(&sw->toggle);
    listener_detach(&sw->destroy);
    std::free(sw);
}

}  // namespace

Lid_Action lid_action_from_text(std::string_view text) {
    Lid_Action action = Lid_Action::Suspend;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The last line may have no newline, which leaves end at npos, and min() bounds that case
        // too; a line past 255 bytes is cut, yet the next one still starts after the real newline.
        std::string_view line = text.substr(0, std::min<std::size_t>(end, 255));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        // The whole trimmed key must match, so a line such as "#lid_action=lock" is passed over.
        if (key != "lid_action") continue;
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        // Prefixes are compared, with case: "lock # note" locks, while "Lock" falls through to
        // suspend. With "lid_action = lock" followed by "lid_action=nothing", the second
        // assignment replaces the first and the result is Ignore.
        action = value.starts_with("lock")                                     ? Lid_Action::Lock
                 : value.starts_with("ignore") || value.starts_with("nothing") ? Lid_Action::Ignore
                                                                               : Lid_Action::Suspend;
    }
    return action;
}

Lid_Action zvo_lid_action(const char* home) {
    if (!home || !*home) return Lid_Action::Suspend;
    const std::string text = files::read_small_file(std::string(home) + "/.config/tanvo/power.conf", 1 << 16);
    return lid_action_from_text(text);
}

void lid_inhibit_ensure() {
    if (g_login_mode || alive(g_lid_inhibit_pid)) return;
    // systemd-inhibit holds its block for as long as its command runs, and sleep infinity does not
    // end by itself, so the block lasts until the child is stopped.
    g_lid_inhibit_pid = session_spawn_sh(
        "exec systemd-inhibit --what=handle-lid-switch --who=Tanvo "
        "'--why=Lid switch is handled by the Tanvo session' --mode=block sleep infinity",
        true);
    if (g_lid_inhibit_pid < 0) g_lid_inhibit_pid = 0;
}

void lid_suspend_cancel() {
    // The negative pid signals the process group led by the child, so helpers it started in that
    // group are stopped too. The pid is then forgotten whether or not it was alive, so a second
    // call does nothing.
    if (alive(g_lid_suspend_pid)) kill(-g_lid_suspend_pid, SIGTERM);
    g_lid_suspend_pid = 0;
}

void power_new_switch(tanvo_server* s, wlr_input_device* dev) {
    auto* sw = static_cast<tanvo_switch*>(std::calloc(1, sizeof(tanvo_switch)));
    sw->server = s;
    sw->device = wlr_switch_from_input_device(dev);
    listen(&sw->device->events.toggle, &sw->toggle, switch_handle_toggle);
    listen(&dev->events.destroy, &sw->destroy, switch_handle_destroy);
    lid_inhibit_ensure();
}

// Walks the windows, keeps the earliest pending deadline in `due` and arms the timer for it, so
// that a window is told in time even when no frames are drawn. A window first found hidden at
// 10,000 ms is due at 12,000; a check at 10,500 arms 1,501 ms, and the tick at 12,001 suspends it.
void suspend_check(tanvo_server* s) {
    const std::int64_t now = mono_ms();
    std::int64_t due = 0;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) {
        if (t->kind != ZVO_XDG || !t->xdg_toplevel || !t->mapped || !t->xdg_toplevel->base->surface->mapped) continue;
        const bool shown = (!t->minimized && (!t->workspace || t->workspace->output)) || t->fs_demoted ||
                           mirror_shows_window(s, t->id);
        if (shown) {
            t->hidden_since = 0;
            if (t->xdg_toplevel->scheduled.suspended) wlr_xdg_toplevel_set_suspended(t->xdg_toplevel, false);
            continue;
        }
        if (t->xdg_toplevel->scheduled.suspended) continue;
        if (t->hidden_since == 0) t->hidden_since = now;
        const std::int64_t at = t->hidden_since + hidden_suspend_ms;
        if (now >= at) {
            wlr_xdg_toplevel_set_suspended(t->xdg_toplevel, true);
            continue;
        }
        if (!due || at < due) due = at;
    }
    if (!due) return;
    if (!g_suspend_timer) g_suspend_timer = wl_event_loop_add_timer(s->loop, suspend_tick, s);
    wl_event_source_timer_update(g_suspend_timer, static_cast<int>(due - now + 1));
}

void idle_recompute(tanvo_server* s) {
    if (!s->idle_inhibit_mgr) return;
    ++g_window_passes.idle_checks;
    bool inhibit = false;
    // While locked both searches are skipped, so inhibit stays false and idling goes on under the
    // lock screen.
    if (!s->locked) {
        wlr_idle_inhibitor_v1* i;
        wl_list_for_each(i, &s->idle_inhibit_mgr->inhibitors, link) {
            tanvo_toplevel* t = toplevel_from_surface(s, i->surface);
            // A surface that belongs to no window has no workspace to test, so being mapped is
            // enough for it to count.
            if (t ? window_shown(t) : i->surface->mapped) {
                inhibit = true;
                break;
            }
        }
        tanvo_toplevel* t;
        wl_list_for_each(t, &s->toplevels, link) if (!inhibit && t->fullscreen && window_shown(t)) inhibit = true;
    }
    wlr_idle_notifier_v1_set_inhibited(s->idle_notifier, inhibit);
}

void handle_session_active(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, session_active);
    // The signal comes on leaving as well as on returning; the screens are touched on return
    // alone.
    if (!s->session || !s->session->active) return;
    outputs_rescue_lockout(s);
    g_dpms_off = false;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (o->user_disabled) continue;
        wlr_output_state st;
        wlr_output_state_init(&st);
        wlr_output_state_set_enabled(&st, true);
        if (wlr_output_mode* m =
                o->wlr_output->current_mode ? o->wlr_output->current_mode : wlr_output_preferred_mode(o->wlr_output))
            wlr_output_state_set_mode(&st, m);
        wlr_output_commit_state(o->wlr_output, &st);
        wlr_output_state_finish(&st);
        // Asked after the commit, since that may have failed and left the output off.
        if (output_enabled(o)) arrange_layers(s, o);
        set_wallpaper(o, true, false);
        wlr_output_schedule_frame(o->wlr_output);
    }
    displays_autoapply(s);
}

void power_init(tanvo_server* s) {
    if (s->session) listen(&s->session->events.active, &s->session_active, handle_session_active);
    s->idle_inhibit_mgr = wlr_idle_inhibit_v1_create(s->display);
    listen(&s->idle_inhibit_mgr->events.new_inhibitor, &s->new_idle_inhibitor, server_new_idle_inhibitor);
    g_suspend_timer = wl_event_loop_add_timer(s->loop, suspend_tick, s);
}

void power_finish(tanvo_server* s) {
    listener_detach(&s->new_idle_inhibitor);
    listener_detach(&s->session_active);
    // A recompute still queued holds the server pointer, so it has to go before the server does;
    // clearing both pointers keeps the sources from being removed twice.
    if (s->idle_inhibit_gone) wl_event_source_remove(s->idle_inhibit_gone);
    s->idle_inhibit_gone = nullptr;
    if (g_suspend_timer) wl_event_source_remove(g_suspend_timer);
    g_suspend_timer = nullptr;
}

}  // namespace comp

/*
 * Turns messages from the notification service, the compositor, the user and timers into changes
 * of the shared State, and returns follow-up work as commands. Toasts and missed entries hold only
 * ids into `s.notifications`, so the list is updated first and stale ids are pruned after it.
 * Timers are not cancelled: each carries the generation current when it started, and one whose
 * number no longer matches does nothing. Dismissals, actions and Do Not Disturb are sent to the
 * service, whose later messages update the list.
 */
#include "apps/tanvo_shell/notifs/notifs.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/core/services.hpp"
#include "dbus/connection.hpp"
#include "veska/text/font_index.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

namespace {

// When the toasts went from some to none: the surface stays a moment longer.
Cmd linger_if(State& s, bool had) {
    // `had` must be taken before the removal, since only the step from some toasts to none starts
    // a linger. The raised generation keeps an older linger timer from ending this one early.
    if (!had || !s.toasts.empty()) return {};
    s.lingering = true;
    ++s.linger_gen;
    return veska::delay(linger_ms, Msg{Notif{.kind = Notif_Kind::Linger_End, .gen = s.linger_gen}});
}

// New toasts go in at the front, so the back holds the oldest. At least one place remains even if
// `toast_max` is zero or negative.
void trim_toasts(State& s) {
    while (s.toasts.size() > std::size_t(std::max(s.toast_max, 1))) s.toasts.pop_back();
}

// An id that is no longer in the list gives null here and counts as not critical.
bool critical(const Notification* n) {
    return n && n->urgency >= 2;
}

// Removes the toasts `drop` picks, walking from the oldest; the linger when none remain.
template <class Pred>
Cmd drop_toasts(State& s, Pred drop) {
    bool had = !s.toasts.empty();
    // Going backwards, an erase shifts only entries already visited: after removing index 2 of
    // four, index 1 is still in place.
    for (std::size_t i = s.toasts.size(); i-- > 0;)
        if (drop(s.toasts[i])) s.toasts.erase(s.toasts.begin() + std::ptrdiff_t(i));
    return linger_if(s, had);
}

// Opening the popover counts as seeing what arrived quietly, so the missed ids are cleared.
void open_popover(State& s, std::uint64_t surface) {
    s.notif_surface = surface;
    ++s.notif_gen;
    s.missed.clear();
}

Cmd toplevel(std::uint64_t id, platform::Toplevel_Action a) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Toplevel)};
    c.core.id = id;
    c.core.toplevel_action = a;
    return c;
}

}  // namespace

// Accepts an id with or without its suffix: `foot.desktop` is looked up as `foot`. The result
// points into the loaded app list and is valid only as long as that list; null means no list, an
// empty id or no match.
const appdb::App* apps_lookup(const State& s, std::string_view id) {
    if (!s.apps || !s.apps->list || id.empty()) return nullptr;
    if (id.ends_with(".desktop")) id.remove_suffix(8);
    auto at = appdb::app_for_id(*s.apps->list, id);
    if (!at || *at < 0 || std::size_t(*at) >= s.apps->list->apps.size()) return nullptr;
    return &s.apps->list->apps[std::size_t(*at)];
}

// An unreadable file is parsed as empty text. A lower `toast_max` takes effect on the toasts at
// once, while a new `toast_ms` applies only to timers started later.
Cmd notifications_read_conf(State& s) {
    bool ok = false;
    std::string text = files::read_small_file(s.notifications_conf, conf::settings_file_max, &ok);
    Notif_Conf c = notif_conf_parse(ok ? text : std::string());
    s.toast_ms = c.toast_ms;
    s.toast_max = c.toast_max;
    s.notifications_output = std::move(c.output);
    bool had = !s.toasts.empty();
    trim_toasts(s);
    return linger_if(s, had);
}

// Critical notifications get through both Do Not Disturb and fullscreen. Until service state is
// there, Do Not Disturb counts as off.
bool notif_quiet(const State& s, const Notification& n) {
    if (n.urgency >= 2) return false;
    return (s.services && s.services->dnd) || s.fullscreen;
}

// The pointer goes into the vector, so it must not be kept across a change of the list.
const Notification* notif_find(const State& s, std::uint32_t id) {
    for (const Notification& n : s.notifications)
        if (n.id == id) return &n;
    return nullptr;
}

// An id without a toast is fine: nothing is erased and no linger starts, so callers needn't check
// first.
Cmd notif_untoast(State& s, std::uint32_t id) {
    bool had = !s.toasts.empty();
    auto it = std::ranges::find(s.toasts, id, &Toast_Entry::id);
    if (it != s.toasts.end()) s.toasts.erase(it);
    return linger_if(s, had);
}

Cmd notif_prune(State& s) {
    Cmd c = drop_toasts(s, [&](const Toast_Entry& t) { return !notif_find(s, t.id); });
    std::erase_if(s.missed, [&](std::uint32_t id) { return !notif_find(s, id); });
    return c;
}

// Tries the preferred screen, then the primary, then the rest in order, and returns the first bar
// there with a notifications applet, or 0 if there is none. If DP-2 is preferred but its bar has
// no applet, the primary's bar is next. A repeated candidate merely fails again. With no screens
// known, a bar's outputs are ignored and the key has an empty screen name.
std::uint64_t notif_bell(const State& s, std::string_view preferred, std::span<const veska::Screen> screens) {
    std::string primary(primary_screen(s, screens));
    std::vector<std::string> candidates{std::string(preferred), primary};
    for (const veska::Screen& sc : screens) candidates.push_back(sc.name);
    for (const std::string& c : candidates)
        for (const panelconf::Bar& b : s.bars) {
            if (!screens.empty() && !screens_take_in(b.outputs, c, primary)) continue;
            bool has = false;
            for (const auto& z : b.zones) has = has || std::ranges::find(z, "notifications") != z.end();
            if (has) return bar_surface_key(b.name, screens.empty() ? std::string_view() : c);
        }
    return 0;
}

// Goes from the most exact match to the loosest: the desktop entry, the app name taken as an id,
// then the display name regardless of ASCII case.
const appdb::App* notif_app(const State& s, const Notification& n) {
    if (const appdb::App* a = apps_lookup(s, n.desktop_entry)) return a;
    if (const appdb::App* a = apps_lookup(s, n.app_name)) return a;
    if (!s.apps || !s.apps->list || n.app_name.empty()) return nullptr;
    std::string want = veska::ascii_lower(n.app_name);
    for (const appdb::App& a : s.apps->list->apps)
        if (veska::ascii_lower(a.name) == want) return &a;
    return nullptr;
}

// Child windows are skipped. An active match wins at once; otherwise the last match in the list is
// taken, and with no match the app is launched.
Cmd notif_open_app(const appdb::App& app, std::span<const veska::Toplevel_Info> windows) {
    const veska::Toplevel_Info* pick = nullptr;
    for (const veska::Toplevel_Info& w : windows) {
        if (w.parent != 0 || !appdb::ids_match(w.app_id, app.id)) continue;
        if (w.activated) {
            pick = &w;
            break;
        }
        pick = &w;
    }
    if (!pick) return launch(app.exec);
    if (pick->minimized)
        return veska::batch(toplevel(pick->id, platform::Toplevel_Action::Unminimize),
                            toplevel(pick->id, platform::Toplevel_Action::Activate));
    return toplevel(pick->id, platform::Toplevel_Action::Activate);
}

Msg notif_on_rest(bool on) {
    return Msg{Notif{.kind = Notif_Kind::Rest, .on = on}};
}
Msg notif_dnd(bool on) {
    return Msg{Notif{.kind = Notif_Kind::Dnd, .on = on}};
}

Cmd notif_posted(State& s, Notification_Posted& m) {
    std::uint32_t id = m.n.id;
    // Urgency and quietness are read now because `m.n` is moved into the list below. A replacement
    // keeps its place there; a new notification goes to the front.
    std::uint8_t urgency = m.n.urgency;
    bool quiet = notif_quiet(s, m.n);
    auto at = std::ranges::find(s.notifications, id, &Notification::id);
    if (at != s.notifications.end())
        *at = std::move(m.n);
    else
        s.notifications.insert(s.notifications.begin(), std::move(m.n));
    if (quiet) {
        // A replacement isn't counted as missed again.
        if (!m.replaced) s.missed.push_back(id);
        return {};
    }
    // A replaced toast returns to the front with a new generation, so the timer of its earlier
    // showing no longer matches.
    if (auto t = std::ranges::find(s.toasts, id, &Toast_Entry::id); t != s.toasts.end()) s.toasts.erase(t);
    ++s.hold_gen;
    s.toasts.insert(s.toasts.begin(), Toast_Entry{id, s.hold_gen});
    trim_toasts(s);
    s.lingering = false;
    // Critical toasts get no timer. While resting, none is started either; the end of the rest
    // starts one for all toasts.
    if (urgency >= 2 || s.resting) return {};
    return veska::delay(s.toast_ms, Msg{Notif{.kind = Notif_Kind::Expire, .id = id, .gen = s.hold_gen}});
}

Cmd notif_removed(State& s, const Notification_Removed& m) {
    auto at = std::ranges::find(s.notifications, m.id, &Notification::id);
    if (at != s.notifications.end()) s.notifications.erase(at);
    return notif_prune(s);
}

Cmd notif_listed(State& s, Notifications_Listed& m) {
    s.notifications = std::move(m.list);
    s.notifications_present = m.present;
    return notif_prune(s);
}

Cmd notif_update(State& s, const Notif& m, std::uint64_t from, std::span<const veska::Screen> screens,
                 std::span<const veska::Toplevel_Info> windows) {
    Services_Link* link = s.services_chan.get();
    using K = Service_Request_Kind;
    // `from` is the key of the surface the message came from: toggling on the same one closes the
    // popover, on another moves it there.
    switch (m.kind) {
        case Notif_Kind::Toggle:
            if (from != s.notif_surface)
                open_popover(s, from);
            else
                s.notif_surface = 0;
            return {};
        case Notif_Kind::Close:
            s.notif_surface = 0;
            return {};
        case Notif_Kind::Dismiss:
            services_send(link, K::Dismiss, false, 0, {}, m.id);
            // Only the toast goes at once; the list entry stays until the service reports the
            // removal.
            return notif_untoast(s, m.id);
        case Notif_Kind::Clear_All: {
            services_send(link, K::Dismiss_All);
            bool had = !s.toasts.empty();
            s.toasts.clear();
            return linger_if(s, had);
        }
        case Notif_Kind::Action: {
            const Notification* n = notif_find(s, m.id);
            // Actions lie flat as key and label pairs. Index 1 means the key at 2 and the label at
            // 3, so at least four strings are needed.
            if (!n || m.index < 0 || std::size_t(2 * m.index + 1) >= n->actions.size()) return {};
            services_send(link, K::Invoke_Action, false, 0, n->actions[std::size_t(2 * m.index)], m.id);
            s.notif_surface = 0;
            return notif_untoast(s, m.id);
        }
        case Notif_Kind::Open: {
            const Notification* n = notif_find(s, m.id);
            if (!n) return {};
            if (const appdb::App* app = notif_app(s, *n)) {
                s.notif_surface = 0;
                Cmd open = notif_open_app(*app, windows);
                return veska::batch(std::move(open), notif_untoast(s, m.id));
            }
            // With no app to go to, the popover opens at a bell instead, if some bar has one.
            if (std::uint64_t t = notif_bell(s, notif_output(s, screens), screens)) open_popover(s, t);
            return notif_untoast(s, m.id);
        }
        case Notif_Kind::Expire: {
            auto t = std::ranges::find(s.toasts, m.id, &Toast_Entry::id);
            // If toast 7 was shown with generation 3 and replaced with 4, the timer carrying 3 is
            // ignored and the new one runs its full time.
            if (t == s.toasts.end() || t->gen != m.gen) return {};
            return notif_untoast(s, m.id);
        }
        case Notif_Kind::Expire_Held:
            // Compares each toast's own generation, so toasts posted after the rest ended keep
            // their own timers.
            return drop_toasts(s,
                               [&](const Toast_Entry& t) { return t.gen == m.gen && !critical(notif_find(s, t.id)); });
        case Notif_Kind::Rest: {
            if (m.on == s.resting) return {};
            s.resting = m.on;
            ++s.hold_gen;
            // Restamping the toasts voids their pending timers. When the rest ends, they share one
            // fresh `toast_ms`.
            for (Toast_Entry& t : s.toasts) t.gen = s.hold_gen;
            if (m.on || s.toasts.empty()) return {};
            return veska::delay(s.toast_ms, Msg{Notif{.kind = Notif_Kind::Expire_Held, .gen = s.hold_gen}});
        }
        case Notif_Kind::Linger_End:
            if (m.gen == s.linger_gen) s.lingering = false;
            return {};
        case Notif_Kind::Dnd:
            services_send(link, K::Set_Dnd, m.on);
            return {};
    }
    return {};
}

Cmd osd_hide(State& s, const Osd_Hide& m) {
    if (m.gen == s.osd_gen) s.osd_shown = false;
    return {};
}

Cmd osd_update(State& s, Compositor_Event& m) {
    // Each showing raises the generation, so with repeated presses only the last timer hides the
    // display.
    auto show = [&](std::uint8_t kind) -> Cmd {
        s.osd_output = std::move(m.output);
        s.osd_shown = true;
        s.osd_kind = kind;
        ++s.osd_gen;
        return veska::delay(osd_ms, Msg{Osd_Hide{s.osd_gen}});
    };
    // Kinds 0 and 1 hide on a timer; 2 and 3 are dictation and stay until event 20.
    bool dictation_shown = s.osd_shown && s.osd_kind >= 2;
    switch (m.id) {
        case 6:
            if (s.services && s.services->audio) return show(0);
            return {};
        case 7:
            if (s.services && s.services->brightness_ok) return show(1);
            return {};
        case 9:
            s.fullscreen = true;
            // Notifications that arrive later are held back by `notif_quiet` while `s.fullscreen`
            // is set.
            return drop_toasts(s, [&](const Toast_Entry& t) { return !critical(notif_find(s, t.id)); });
        case 10:
            s.fullscreen = false;
            return {};
        case 18:
        case 19:
            // Going from one dictation state to the other keeps the display on the screen where it
            // started.
            if (!dictation_shown) s.osd_output = std::move(m.output);
            s.osd_shown = true;
            s.osd_kind = m.id == 18 ? 2 : 3;
            // No timer starts here, but the raised generation stops a pending volume or brightness
            // timer from hiding dictation.
            ++s.osd_gen;
            s.osd_level = 0;
            return {};
        case 20:
            // A volume or brightness display is left to its own timer.
            if (s.osd_kind >= 2) s.osd_shown = false;
            return {};
        case 22:
            s.osd_level = float(m.level) / 100.0f;
            return {};
        default:
            return {};
    }
}

// Blocks while it connects, calls and sleeps, so it runs as a job. It makes up to 60 attempts,
// each on a new connection, and ends at the first call that succeeds.
void dnd_handoff_work(veska::Job& job) {
    for (int attempt = 0; attempt < 60 && !veska::job_stopped(job); ++attempt) {
        if (auto c = dbus::connect_session(5000)) {
            dbus::Message m =
                dbus::method_call("org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Set",
                                  {dbus::Value(std::string("org.tanvo.Shell1.Notifications")),
                                   dbus::Value(std::string("DoNotDisturb")), dbus::variant(dbus::Value(true))});
            dbus::Call_Result r = dbus::call(**c, m, 2000);
            dbus::disconnect(*c);
            if (r.error == dbus::Error::None) return;
        }
        // One second in four pieces, so a stop is noticed within about 250 ms.
        for (int i = 0; i < 4 && !veska::job_stopped(job); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (!veska::job_stopped(job))
        std::fputs("tanvo-shell: Do Not Disturb was on in the Morrin panel, and tanvo-shelld couldn't be told\n",
                   stderr);
}

}  // namespace tanvo_shell

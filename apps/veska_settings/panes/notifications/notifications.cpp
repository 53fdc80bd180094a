// The Notifications pane: notifications.conf's toast and history settings, Do Not Disturb
// read from the daemon while the pane is shown and set through it, and the pane's rows.
#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/shellipc/notifs.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

// Keeps the pane's settings in `s.notifications` and writes them out on each change, while Do Not
// Disturb lives in the daemon and is only mirrored in `p.daemon`. The view draws from that state,
// and its handlers turn control events into messages for `notifications_update`, which does the
// changing and saving. The D-Bus calls run in jobs that take no `State`: a reading comes back as a
// `Notif_State` stamped with the generation it was asked under. The file must be loaded before a
// field is changed, because a save writes all four keys.
constexpr std::string_view notifs_iface = "org.tanvo.Shell1.Notifications";

// Passed to the read loop with each answer and each poll, so it knows whether the pane is still on
// screen.
bool shown(const State& s) {
    return s.pane == Pane::Notifications;
}

std::string conf_path(const State& s) {
    return s.conf_dir + "/notifications.conf";
}

}  // namespace

// Replaces all four fields at once, so a change that hadn't been saved would be lost. The handlers
// avoid that by saving in the same step as the change.
void notifs_load(State& s) {
    Notifications_Pane& p = s.notifications;
    shellipc::Notif_Conf c =
        shellipc::notif_conf_parse(files::read_small_file(conf_path(s), conf::settings_file_max));
    p.toast_ms = c.toast_ms;
    p.toast_max = c.toast_max;
    p.history_max = c.history_max;
    set_heap_string(p.output, c.output);
    p.loaded = true;
}

// Writes the four keys from memory, including those the user didn't touch. Called before
// `notifs_load`, it would put the struct's defaults over the stored choices.
void notifs_save(State& s) {
    const Notifications_Pane& p = s.notifications;
    shellipc::Notif_Conf c{.toast_ms = p.toast_ms, .toast_max = p.toast_max, .history_max = p.history_max,
                           .output = p.output};
    (void)conf::replace_keys(conf_path(s), {"toast_ms", "toast_max", "history_max", "output"},
                             shellipc::notif_conf_block(c));
}

Cmd notifs_start(State& s) {
    return read_enter(s.notifications.reads, notifs_daemon_job);
}

// Posts an answer even when the daemon gives none. In that case `n` goes back without `ok` being
// set here, which the view shows as the service not running.
void notifs_daemon_job(veska::Job& job) {
    int gen = job_gen(job);
    shellipc::Notifications n;
    if (auto props = shellipc::get_all(notifs_iface)) {
        n.ok = true;
        n.dnd = shellipc::flag(shellipc::property(*props, "DoNotDisturb"));
        const dbus::Value* count = shellipc::property(*props, "Count");
        // Null when the property is missing or isn't an unsigned 32-bit number; the count is then
        // taken as 0.
        const std::uint32_t* c = count ? dbus::as<std::uint32_t>(*count) : nullptr;
        // The cap keeps the unsigned count within an int: 3,000,000,000 becomes 1,073,741,824. A
        // negative result would make `dnd_text` say that nothing is waiting.
        n.count = c ? int(std::min<std::uint32_t>(*c, 1u << 30)) : 0;
    }
    veska::job_post(job, Msg{Notif_State{n, gen}});
}

void notifs_dnd_job(veska::Job& job) {
    const bool* on_ptr = veska::job_peek<bool>(job.data);
    // A job without its data counts as switching Do Not Disturb off.
    const bool on = on_ptr && *on_ptr;
    // The standard `Set` call takes the interface, the property's name and the value inside a
    // variant, hence the extra wrapping of the boolean. The reply isn't used here; a later reading
    // shows what the daemon holds.
    shellipc::call("org.freedesktop.DBus.Properties", "Set",
                   {dbus::Value(std::string(notifs_iface)), dbus::Value(std::string("DoNotDisturb")),
                    dbus::variant(dbus::Value(on))});
}

Cmd notifications_update(State& s, Msg& m) {
    Notifications_Pane& p = s.notifications;
    switch (m.kind()) {
        case Msg_Kind::Notif_Set: {
            auto& set = std::get<Notif_Set>(m);
            // Each of the three tables has four entries, so one clamp to 0 to 3 serves them all. A
            // table of another length would need its own bound.
            auto i = std::size_t(std::clamp(set.value, 0, 3));
            // Without this, choosing a time before the file was read would also save the default
            // `toast_max` of 4 over a stored 2.
            if (!p.loaded) notifs_load(s);
            if (set.field == Notif_Field::Time)
                p.toast_ms = NOTIF_TIMES[i];
            else if (set.field == Notif_Field::Max)
                p.toast_max = NOTIF_MAXES[i];
            else if (set.field == Notif_Field::History)
                p.history_max = NOTIF_HISTORIES[i];
            notifs_save(s);
            return {};
        }
        case Msg_Kind::Notif_Screen: {
            int i = std::get<Notif_Screen>(m).index;
            const auto& screens = s.windows.screens;
            if (!p.loaded) notifs_load(s);
            // Position 0 is the main screen, so 2 picks `screens[1]`. An index past the end, as
            // when a screen has gone since the list was drawn, falls back to the main screen,
            // stored as an empty output.
            if (i >= 1 && std::size_t(i) <= screens.size())
                set_heap_string(p.output, screens::token(screens[std::size_t(i - 1)], screens));
            else
                p.output.clear();
            notifs_save(s);
            return {};
        }
        // Reads the file again even when it's already loaded, so values written from elsewhere
        // replace those in memory.
        case Msg_Kind::Notif_Changed:
            notifs_load(s);
            return {};
        case Msg_Kind::Notif_Dnd: {
            bool on = std::get<Notif_Dnd>(m).on;
            // Changed before the daemon is asked, so the switch moves at once. The next accepted
            // reading overwrites it, which also puts the switch back if the daemon didn't take the
            // change.
            p.daemon.dnd = on;
            return veska::job<Msg>(notifs_dnd_job, bool(on), {});
        }
        case Msg_Kind::Notif_State: {
            auto& st = std::get<Notif_State>(m);
            Cmd next;
            // The reading is kept only if the loop accepts it for this generation. `next` is
            // returned either way, because it carries whatever the loop wants done next.
            if (read_answered<Notif_Poll>(p.reads, st.gen, shown(s), notifs_daemon_job, notifs_every_ms, next))
                p.daemon = st.state;
            return next;
        }
        case Msg_Kind::Notif_Poll:
            return read_poll(p.reads, std::get<Notif_Poll>(m).gen, shown(s), notifs_daemon_job);
        default:
            return {};
    }
}

// Nothing is held back to be written later: each change is saved by the message that makes it.
void notifications_flush(State&) {}

// ---- the view ----

namespace {

using veska::Text_Role;
using veska::Ui;

// Each label table runs parallel to its `NOTIF_` table in the header, since the chosen label's
// index is used to look up the value. "10 seconds" is index 2, as 10000 is in `NOTIF_TIMES`.
constexpr std::string_view TIME_LABELS[] = {"3 seconds", "5 seconds", "10 seconds", "20 seconds"};
constexpr std::string_view MAX_LABELS[] = {"2", "3", "4", "6"};
constexpr std::string_view HISTORY_LABELS[] = {"50", "100", "250", "1,000"};

// One handler serves all three segmented rows; the tag that `choice` sets tells which field the
// index belongs to.
Msg on_set(const veska::Ev<std::int64_t>& ev) {
    return Msg{Notif_Set{Notif_Field(ev.tag), int(ev.value)}};
}
Msg on_screen(const veska::Ev<std::int64_t>& ev) {
    return Msg{Notif_Screen{int(ev.value)}};
}
Msg on_dnd(const veska::Ev<bool>& ev) {
    return Msg{Notif_Dnd{ev.value}};
}

void choice(const State& s, Ui& ui, int key, std::string_view title, std::string_view desc,
            std::span<const std::string_view> labels, int selected, Notif_Field f) {
    row_open(s, ui, key, title, desc);
    veska::segmented(ui, selected, labels, veska::handler_fn(on_set), {.label = title, .tag = std::uint64_t(f)});
    veska::end(ui);
}

void where(const State& s, Ui& ui) {
    const Notifications_Pane& p = s.notifications;
    const auto& screens = s.windows.screens;
    std::vector<std::string> names;
    std::vector<std::string_view> options{"The main screen"};
    int chosen = 0, first = -1;
    // All names are in place before any view of them is taken. Were `names` still growing in the
    // next loop, a reallocation could leave the earlier entries of `options` dangling.
    for (std::size_t i = 0; i < screens.size(); ++i) names.emplace_back(screens::label(screens[i]));
    for (std::size_t i = 0; i < screens.size(); ++i) {
        options.push_back(names[i]);
        if (p.output.empty()) continue;
        // The stored output may be a connector name or a token, so both are tried. The choice is
        // one more than the screen's position, because entry 0 is the main screen.
        if (p.output == screens[i].name || p.output == screens::token(screens[i], screens)) {
            chosen = int(i) + 1;
            if (first < 0) first = int(i);
        }
    }
    // A stored screen that isn't connected leaves `first` at -1 and `chosen` at 0: the list shows
    // the main screen while the text names the missing one, and the stored value is kept.
    std::string desc = p.output.empty() ? std::string("Toasts appear at the top right of your main screen.")
                       : first >= 0
                           ? std::format("Toasts appear at the top right of {}.", names[std::size_t(first)])
                           : std::format("The screen this was set to ({}) isn't here, so toasts appear on your main "
                                         "screen.",
                                         p.output);
    row_open(s, ui, 1303, "Where they appear", desc);
    veska::select(ui, chosen, options, veska::handler_fn(on_screen), {.label = "Where they appear"});
    veska::end(ui);
}

// `ok` is tested first because the other fields mean nothing without a reading. The count matters
// only while Do Not Disturb is on, and 1 has its own text for the singular.
std::string dnd_text(const shellipc::Notifications& d) {
    if (!d.ok) return "The notification service isn't running, so this can't be set from here.";
    if (!d.dnd) return "Notifications arrive as usual.";
    if (d.count == 1) return "Everything but the urgent is held back. 1 is waiting for you.";
    if (d.count < 1) return "Everything but the urgent is held back, and kept for you.";
    return std::format("Everything but the urgent is held back. {} are waiting for you.", d.count);
}

}  // namespace

void notifications_view(State& s, Ui& ui) {
    if (!s.notifications.loaded) notifs_load(s);
    const Notifications_Pane& p = s.notifications;
    section_open(ui, "Toasts", 1);
    // `nearest` only picks the segment to highlight. Drawing doesn't change `p.toast_ms`, so a
    // stored value that isn't in the table stays until a time is chosen.
    choice(s, ui, 1301, "How long one stays", "Anything urgent stays until you deal with it, whatever this says.",
           TIME_LABELS, nearest(NOTIF_TIMES, p.toast_ms), Notif_Field::Time);
    choice(s, ui, 1302, "How many at once", "Any more wait their turn rather than filling the screen.", MAX_LABELS,
           nearest(NOTIF_MAXES, p.toast_max), Notif_Field::Max);
    where(s, ui);
    // `choice` and `where` close their own rows, so these two calls close what `section_open`
    // opened. The last section has a third, for the Do Not Disturb row opened here.
    veska::end(ui);
    veska::end(ui);
    section_open(ui, "Afterwards", 2);
    choice(s, ui, 1304, "How many to keep",
           "The Control Centre keeps them after they've gone, until there are this many.", HISTORY_LABELS,
           nearest(NOTIF_HISTORIES, p.history_max), Notif_Field::History);
    row_open(s, ui, 1305, "Do Not Disturb", dnd_text(p.daemon));
    veska::toggle(ui, p.daemon.dnd, "Do Not Disturb", veska::handler_fn(on_dnd),
                  {.disabled = !p.daemon.ok, .hide_label = true});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_settings

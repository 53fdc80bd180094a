// Notifications in the shell: its copy of the daemon's list, which of them show as toasts
// and for how long (hover holds them, Do Not Disturb and a fullscreen window keep the
// non-critical ones quiet), the bell's popover and the missed ids; and the on-screen
// display of volume, brightness and dictation. Timers are Delay commands carrying a
// generation: only the newest one acts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "apps/appdb/appdb.hpp"
#include "apps/shellipc/notifs.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/app.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

inline constexpr int linger_ms = 300, osd_ms = 1500;

// Rereads toast_ms, toast_max and output from notifications.conf (defaults when it is
// missing) and trims the toasts; the linger command when that emptied them.
veska::Cmd<Msg> notifications_read_conf(State& s);
// The toast settings of notifications.conf text.
using shellipc::Notif_Conf;
using shellipc::notif_conf_parse;

// A notification shows no toast while Do Not Disturb is on or a fullscreen window is
// shown, unless it is critical.
bool notif_quiet(const State& s, const Notification& n);
const Notification* notif_find(const State& s, std::uint32_t id);
veska::Cmd<Msg> notif_untoast(State& s, std::uint32_t id);
veska::Cmd<Msg> notif_prune(State& s);
// The tag of a bar surface holding the notifications applet, on `preferred` when one
// does; 0 when none.
std::uint64_t notif_bell(const State& s, std::string_view preferred, std::span<const veska::Screen> screens);
// The application of a desktop id or window class (a trailing ".desktop" ignored, any
// case), else of the id's part after its last dot; none without the table.
const appdb::App* apps_lookup(const State& s, std::string_view id);
// The application a notification belongs to, by its desktop entry or its name.
const appdb::App* notif_app(const State& s, const Notification& n);
veska::Cmd<Msg> notif_open_app(const appdb::App& app, std::span<const veska::Toplevel_Info> windows);
Msg notif_on_rest(bool on);
Msg notif_dnd(bool on);

// The notification messages; `screens` and `windows` are the toolkit's known ones.
veska::Cmd<Msg> notif_posted(State& s, Notification_Posted& m);
veska::Cmd<Msg> notif_removed(State& s, const Notification_Removed& m);
veska::Cmd<Msg> notif_listed(State& s, Notifications_Listed& m);
veska::Cmd<Msg> notif_update(State& s, const Notif& m, std::uint64_t from, std::span<const veska::Screen> screens,
                             std::span<const veska::Toplevel_Info> windows);

// The on-screen display and the fullscreen events: Osd_Hide and compositor events 6, 7,
// 9, 10, 18, 19, 20 and 22.
veska::Cmd<Msg> osd_update(State& s, Compositor_Event& m);
veska::Cmd<Msg> osd_hide(State& s, const Osd_Hide& m);

// Tells the daemon once that Do Not Disturb is on (it was in the classic panel's
// settings): a try a second, 60 at most, then one line on standard error.
void dnd_handoff_work(veska::Job& job);

}  // namespace tanvo_shell

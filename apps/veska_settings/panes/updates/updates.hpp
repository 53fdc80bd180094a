// The Updates pane. What the machine has waiting for it, and how much it takes on its own.
//
// The list is apt's ("apt list --upgradable"); a check refreshes apt's lists through
// `pkexec apt-get update`; the upgrade itself runs in `tanvo-update`. What installs by itself
// is set by the root helper `tanvo-auto-updates`, which takes only the mode's number and
// writes one fixed apt configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_settings/base.hpp"

namespace veska_settings {

// One upgradable package: its installed version (empty for a new package) and the new one.
using Upgrade = pkgnames::Upgrade;

struct Updates_Pane {
    bool upd_loaded = false;      // a list has arrived
    std::vector<Upgrade> upd_list;
    bool upd_checking = false;    // a refresh, or the reload after it, runs
    std::string upd_note;         // shown in place of the usual description; empty for none
    int upd_auto = 0;             // what installs by itself: 0 nothing, 1 security updates, 2 everything
    bool upd_asking = false;      // a change of upd_auto waits for permission
    std::int64_t upd_stamp = 0;   // the package database's change time (ns) when the list was read
    bool upd_installing = false;  // tanvo-update was started: the pane watches for its end
};

struct Upd_Loaded {
    Carried list = 0;  // std::vector<Upgrade>
    int mode = 0;
    std::int64_t stamp = 0;
};
struct Upd_Check {};
struct Upd_Checked {
    bool ok = false;
};
struct Upd_Install {};
struct Upd_Poll {};
struct Upd_Auto {
    int mode = 0;
};
struct Upd_Auto_Done {
    bool ok = false;
    int mode = 0;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_UPDATES_MSGS(X) \
    X(Upd_Loaded, updates_update) \
    X(Upd_Check, updates_update) \
    X(Upd_Checked, updates_update) \
    X(Upd_Install, updates_update) \
    X(Upd_Poll, updates_update) \
    X(Upd_Auto, updates_update) \
    X(Upd_Auto_Done, updates_update)
// clang-format on

inline constexpr std::string_view dpkg_status_path = "/var/lib/dpkg/status";
inline constexpr std::string_view auto_updates_conf = "/etc/apt/apt.conf.d/60tanvo-auto-updates";

// The automatic mode the apt configuration file's marker names: 2 all, 1 security, else 0.
int auto_mode_of(std::string_view conf);
// The change time of the file in nanoseconds; 0 when it cannot be examined.
std::int64_t file_stamp(std::string_view path);
// The command line that sets the automatic mode (one of 0, 1, 2).
std::string auto_updates_command(int mode);
// The line shown for a package: "name  from → to", or "name  to" for a new one.
std::string upgrade_line(const Upgrade& u);

// Lists the waiting updates and the automatic mode, in a job; posts `Upd_Loaded`.
void updates_load(veska::Job& job);
// Refreshes apt's lists, in a job; posts `Upd_Checked`.
void updates_refresh(veska::Job& job);
// Sets the automatic mode carried in the job's data; posts `Upd_Auto_Done`.
void auto_upd_work(veska::Job& job);
// An installation runs (its progress is polled every 2 s).
bool updates_installing(const State& s);
Cmd updates_update(State& s, Msg& m);
void updates_view(State& s, veska::Ui& ui);
void updates_flush(State& s);

}  // namespace veska_settings

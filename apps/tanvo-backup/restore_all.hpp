// restore-all's app step (the install manifest read back, the restore plan for the
// root-only helper, and the lines of its report) and the settings moved to a new home.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/restoreplan/plan.hpp"

namespace backuptool {

struct Apt_Package {
    std::string name, arch;
};
struct Apt_Key {
    std::string path, data;
};
struct Apt_Source {
    std::string file, text;
    std::vector<Apt_Key> keys;
};
struct Flatpak_Remote {
    std::string name, installation;
};
struct Flatpak_App {
    std::string id, origin, branch, installation;
};
struct Manifest {
    std::vector<std::string> arches;
    std::vector<Apt_Package> apt;
    std::vector<Apt_Source> sources;
    std::vector<Flatpak_Remote> remotes;
    std::vector<Flatpak_App> flatpaks;
    std::vector<std::string> groups;
};
std::optional<Manifest> parse_manifest(std::string_view json);

// The plan for this computer's architecture: what the helper's rules would refuse is left
// out, so the helper never refuses a plan this tool wrote.
restoreplan::Plan make_plan(const Manifest& m, std::string_view own_arch);

// `text` with every path into `old_home` (the old home followed by "/" or by what ends a
// path) and every file URI of one moved into `new_home`.
std::string rehomed(std::string_view text, std::string_view old_home, std::string_view new_home);
// The settings files of a home restored from one at `old_home` (the desktop's settings, the
// GTK bookmarks, the recent files, the user's folders, the editors' sessions) with their
// paths moved into `home`; how many files changed.
int rehome_settings(const std::string& home, const std::string& old_home);

// A backup's apps set against this computer: how many are installed here already, the
// user's own Flatpak apps to install, what needs an administrator (the plan, less what is
// here), and the names of all that is to be installed, the user's apps first. It asks
// dpkg and flatpak what is installed.
struct Apps_Wanted {
    std::size_t here = 0;
    std::vector<Flatpak_App> user;
    restoreplan::Plan plan;
    std::vector<std::string> names;
};
Apps_Wanted apps_wanted(const Manifest& m);
// The names as a sentence ends: "a, b, c", the rest counted past 20.
std::string names_text(const std::vector<std::string>& items);
// Where restore-all's apps step keeps what the installers said: in the user's state folder,
// which stays after the session.
std::string apps_log_path();
// That log opened for appending, beneath the state folder's descriptor (a file there is
// written into only when it is the folder owner's with no other name, else a new one
// takes its place, theirs); -1 when it can't be.
int open_apps_log();

// The names of the plan's software sources that bring their own signing key (a key file,
// or a key block in the source's text): apt would trust what they offer as it trusts the
// system's own.
std::vector<std::string> sources_with_own_keys(const restoreplan::Plan& plan);
// What is said of them: "The software source a.sources brings its own signing key: …".
std::string own_keys_words(const std::vector<std::string>& names);

// Step 4 of restore-all; its exit status. Run as root, what needs root is listed, not
// installed, unless `system_asked`. `for_another`: root restoring into a home that isn't
// root's own, where the user's own Flatpak apps would be root's and are listed too.
int restore_apps(backupcore::Reader& reader, const backupcore::Snapshot& snap, bool for_another = false,
                 bool system_asked = false);

}  // namespace backuptool

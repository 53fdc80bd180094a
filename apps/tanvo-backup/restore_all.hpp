// restore-all's app step: the install manifest read back, the restore plan for the
// root-only helper, and the lines of its report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backupcore/backupcore.hpp"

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

struct Plan_Source {
    std::string name, text;
    std::vector<Apt_Key> keys;
};
struct Plan_Flatpak {
    std::string remote, id, branch;
};
struct Plan {
    std::vector<std::string> arches;
    std::vector<Plan_Source> sources;
    std::vector<std::string> packages;
    std::vector<Plan_Flatpak> flatpaks;
    std::vector<std::string> groups;
};

// Words a backup from anywhere may hold, checked before they reach a command or the
// helper: names never start with "-" and hold no "/" or "..". Package names, architectures
// and Flatpak words are checked by `pkgnames`.
bool group_word(std::string_view s);
bool source_file_word(std::string_view s);
bool key_path_word(std::string_view s);

// The plan for this computer's architecture; what fails its check is left out.
Plan make_plan(const Manifest& m, std::string_view own_arch);
std::string plan_json(const Plan& p);

// Step 4 of restore-all; its exit status.
int restore_apps(backupcore::Reader& reader, const backupcore::Snapshot& snap);

}  // namespace backuptool

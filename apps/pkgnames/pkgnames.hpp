// Names of software: Debian package names and architectures and Flatpak ids, remotes and
// branches, checked before they reach a command line (a backup from anywhere, a catalogue
// or apt's own output may hold them), and what apt says it would upgrade.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pkgnames {

// Letters and digits (upper case too when `upper`) and the characters of `extra` only: the
// alphabet of a word that may reach a command, for the checks here and their like.
bool plain_word(std::string_view s, std::string_view extra, bool upper = true);

// None of these words starts with "-" (it would become an option) or holds "/" or "..".
// A Debian package name (lower case letters, digits, "+", "." and "-", at least two, an
// alphanumeric first), optionally with ":arch".
bool package_word(std::string_view s);
// A Debian architecture ("amd64", "arm64", "musl-linux-arm64").
bool arch_word(std::string_view s);
// A Flatpak application id, remote or branch: letters, digits, ".", "-" and "_".
bool flatpak_word(std::string_view s);

// What apt-get's simulation (`apt-get -s`) would do, in apt's order: "Inst NAME" lines are
// installs, or upgrades when the installed version follows in brackets ("Inst foo [1.0]
// (2.0 …)"); "Remv NAME" lines removals.
struct Apt_Simulation {
    std::vector<std::string> install, upgrade, remove;
    std::vector<std::string> inst;  // install and upgrade together, in their order
};
Apt_Simulation apt_simulation(std::string_view output);

// The package names of apt-get's simulated upgrade (`apt-get -s dist-upgrade`): the word
// after "Inst " of each such line, in its order.
std::vector<std::string> apt_simulated_installs(std::string_view output);

// One package of "apt list --upgradable": its installed version (empty for a new package)
// and the new one.
struct Upgrade {
    std::string name, from, to;
    friend bool operator==(const Upgrade&, const Upgrade&) = default;
};
std::vector<Upgrade> apt_upgradable(std::string_view listing);

}  // namespace pkgnames

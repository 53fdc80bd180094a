// What is installed, from Debian and from Flathub, what can be updated and which packages
// must not be removed: read from dpkg-query, apt and flatpak, and written into the catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "apps/veska_store/catalog/catalog.hpp"

namespace veska_store {

struct Deb_Mark {
    bool installed = false, protected_ = false;
    std::string version;  // also when not installed
};

struct Flat_Mark {
    bool installed = false, upgradable = false;
    bool system = false;  // in the system-wide installation
};

struct Marks {
    std::unordered_map<std::string, Deb_Mark> deb;        // by package name without architecture
    std::unordered_map<std::string, std::string> upgrades;  // package → the version apt offers
    std::unordered_map<std::string, Flat_Mark> flat;      // by Flatpak application id
    std::int64_t sys_updates = 0;                           // packages apt would upgrade
};

// The output of each tool read into the record (lines of another shape are skipped).
void read_dpkg_status(Marks& m, std::string_view out);
void read_apt_upgradable(Marks& m, std::string_view out);
void read_flatpak_list(Marks& m, std::string_view out);
void read_flatpak_updates(Marks& m, std::string_view out);

// Runs the tools; a tool that is missing or fails adds nothing.
Marks marks_read();
void marks_apply(Catalog& cat, const Marks& m);
// Whether a package must not be removed: the desktop's own, Essential, or required or important.
bool is_protected(const Marks* m, std::string_view pkg);

}  // namespace veska_store

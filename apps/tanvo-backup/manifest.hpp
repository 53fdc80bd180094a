// The install manifest kept in every backup: the packages installed by hand, the added
// APT sources with their signing keys, Flatpak remotes and apps, the user's groups and
// crontab, so that a new installation can be given the same software again.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace backuptool {

// Where the system's files are read from; tests point them at fixtures.
struct Manifest_Places {
    std::string debian_version = "/etc/debian_version";
    std::string baseline = "/var/lib/tanvo/install-baseline.list";
    std::string sources = "/etc/apt/sources.list.d";
    std::int64_t now = 0;  // Unix seconds for "made"; 0: the clock
};

// The sources of the distribution's own archives, which a new installation has anyway.
inline constexpr std::string_view main_archive_host = "deb.debian.org";
inline constexpr std::string_view security_archive_host = "security.debian.org";

// The manifest as pretty-printed JSON. Never fails: a probe that fails leaves its part
// empty.
std::string manifest_json(const Manifest_Places& places = {});

// The standard output of one /bin/sh command line (its status is not looked at); empty
// when it can't run.
std::string capture(const std::string& line);
// The lines of a text, each trimmed, empty ones left out.
std::vector<std::string_view> lines(std::string_view text);
// The keyring paths a source file names (Signed-By), in order.
std::vector<std::string> signed_by(std::string_view source_text);
// The packages that own a launcher (a desktop entry below /usr/share/applications/), as
// `dpkg-query -S` names them ("vim, vim-gtk3: /usr/share/applications/vim.desktop", a
// package of another architecture as "steam:i386"); its lines of diversions are left out.
std::set<std::string, std::less<>> launcher_owners(std::string_view search);
// The question it answers them from: dpkg's own database is dpkg-query's to read.
inline constexpr std::string_view launcher_search = "dpkg-query -S '/usr/share/applications/*.desktop' 2>/dev/null";

}  // namespace backuptool

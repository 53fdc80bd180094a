// The restore plan: what the backup tool asks the root-only app-restore helper to put back
// (architectures, apt sources with their keys, packages, system Flatpaks, groups), written
// by the one and read by the other, and the helper's report of what it did. The rules that
// decide whether a plan may run as root are here too, so both sides apply the same ones:
// the tool leaves out what the helper would refuse.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace restoreplan {

struct Key {
    std::string path;  // absolute path of the key file
    std::string data;  // its bytes in standard base64
};
struct Source {
    std::string name;  // file name under /etc/apt/sources.list.d
    std::string text;  // the file's whole content
    std::vector<Key> keys;
};
struct Flatpak {
    std::string remote, id, branch;  // branch empty: the default branch
};
struct Plan {
    std::vector<std::string> arches;
    std::vector<Source> sources;
    std::vector<std::string> packages;  // NAME or NAME:ARCH
    std::vector<Flatpak> flatpaks;
    std::vector<std::string> groups;
};

// The plan as one JSON object (keys arches, sources, packages, flatpaks, groups).
std::string plan_json(const Plan& plan);

enum class Read_Error : std::uint8_t { Syntax, Shape };
// A plan from its text (JSON5, which takes plain JSON): keys that are no fields are passed
// over, missing fields stay empty, a value of another type is Shape. Nesting deeper than
// `max_nesting` is Syntax before anything is parsed.
inline constexpr std::size_t max_nesting = 16;
std::expected<Plan, Read_Error> read_plan(std::string_view text);

struct Report {
    std::vector<std::string> installed, already, unavailable, failed, sources_added, flatpaks, flatpaks_failed,
        groups_added;
    // Apps (packages and Flatpaks) not installed because their sources couldn't be reached:
    // neither "unavailable" nor "failed", which would say something untrue of them.
    std::vector<std::string> unreachable;
    friend bool operator==(const Report&, const Report&) = default;
};
// Compact JSON with the nine keys in this order.
std::string report_json(const Report& report);
// The report from the text after "report "; lists that are missing stay empty.
std::expected<Report, Read_Error> read_report(std::string_view text);

// ---- the rules a plan must pass before it runs as root ----

inline constexpr std::size_t max_packages = 5000, max_sources = 100, max_flatpaks = 500;
inline constexpr std::size_t max_source_text = 65536, max_key_data = 1u << 20;

// 1 to 120 bytes of ASCII letters, digits, ".", "_" and "-", neither "." nor "..", not
// starting with "-" or ".".
bool file_name_word(std::string_view s);
// One of i386, amd64, arm64, armhf.
bool arch_allowed(std::string_view s);
// A Debian package name of 2 to 100 bytes (lower-case letters, digits, "+", "-", "."; a
// letter or digit first; no "-" last, which apt-get would read as "remove"), optionally
// ":" and a lower-case alphanumeric architecture.
bool package_allowed(std::string_view s);
// Whether a source file's text may be written as root: no trust override (trusted,
// allow-insecure, allow-weak or allow-downgrade-to-insecure other than "no") and no signing
// key named outside the keyring folders (a key file a user could change later would let apt
// take anything). Read as one-line entries for a ".list" file, as deb822 stanzas otherwise.
bool source_text_allowed(std::string_view name, std::string_view text);
// A key file in /usr/share/keyrings or /etc/apt/keyrings, named by the file-name rule.
bool key_folder_allowed(std::string_view path);
// The groups a restored user may be put back in: the desktop's device and sharing groups.
// Groups that are as good as root (sudo, adm, disk, shadow, docker, lxd, libvirt, wheel…)
// are not among them.
bool group_allowed(std::string_view s);

// The reason the plan is refused, or empty: the first rule broken, in the rules' order.
std::string plan_refusal(const Plan& plan);

// `s` in double quotes with \" \\ and escapes for bytes that don't print.
std::string quoted(std::string_view s);

}  // namespace restoreplan

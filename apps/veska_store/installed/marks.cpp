/*
 * Gathers the state of Debian and Flatpak packages from the output of command-line tools and
 * copies it onto the apps of the catalogue. `marks_read` runs four tools in a fixed order and
 * hands each output to its own reader, and all of them fill one `Marks`. The readers work line by
 * line on views into that output and copy what they keep. `marks_apply` then replaces the
 * installed state of each app by package name or Flatpak id, and refreshes the search bonus, which
 * depends on it.
 */
#include "apps/veska_store/installed/marks.hpp"

#include <vector>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/search/search.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_store {

using ostel::ucd::trim_white_space;

namespace {

// A newline at the end gives no extra empty line: "a\n" calls `fn` once, with "a". Empty lines in
// between are passed on.
template <class Fn>
void each_line_as_is(std::string_view text, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        fn(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// Empty fields are kept, so positions hold: "a\t\tb" gives three. Even an empty line gives one
// field, which is why `read_flatpak_list` may read f[0] unchecked.
std::vector<std::string_view> tabs(std::string_view line) {
    std::vector<std::string_view> f;
    while (true) {
        std::size_t t = line.find('\t');
        f.push_back(line.substr(0, t));
        if (t == std::string_view::npos) break;
        line.remove_prefix(t + 1);
    }
    return f;
}

// The standard output of a tool that ran to its end with status 0; empty otherwise.
std::string tool(std::vector<std::string> argv) { return spawn::output_of(std::move(argv)).value_or(""); }

}  // namespace

void read_dpkg_status(Marks& m, std::string_view out) {
    each_line_as_is(out, [&](std::string_view line) {
        auto f = tabs(line);
        if (f.size() < 5 || f[0].empty()) return;
        Deb_Mark d;
        // The second letter of the abbreviation is the present state, the first only what is
        // wanted: "ii" and a held "hi" are installed, while "rc" has just its configuration left.
        d.installed = f[1].size() >= 2 && f[1][1] == 'i';
        d.protected_ = d.installed && (f[2] == "yes" || f[3] == "important" || f[3] == "required");
        d.version = f[4];
        // A name listed once for each architecture keeps its last line.
        m.deb[std::string(f[0])] = std::move(d);
    });
}

void read_apt_upgradable(Marks& m, std::string_view out) {
    each_line_as_is(out, [&](std::string_view line) {
        std::size_t slash = line.find('/');
        // The heading "Listing..." has no slash and is not counted. A line with a name but no
        // version, such as "bare/stable", still is, though it adds nothing to `upgrades`.
        if (slash != std::string_view::npos && slash > 0) ++m.sys_updates;
    });
    for (auto& u : pkgnames::apt_upgradable(out)) m.upgrades[std::move(u.name)] = std::move(u.to);
}

void read_flatpak_list(Marks& m, std::string_view out) {
    each_line_as_is(out, [&](std::string_view line) {
        auto f = tabs(line);
        std::string_view id = trim_white_space(f[0]);
        if (id.empty()) return;
        bool system = f.size() >= 2 && trim_white_space(f[1]) == "system";
        // Replaces an earlier mark for the same id and clears `upgradable`, so the updates have to
        // be read after this list.
        m.flat[std::string(id)] = Flat_Mark{.installed = true, .upgradable = false, .system = system};
    });
}

void read_flatpak_updates(Marks& m, std::string_view out) {
    each_line_as_is(out, [&](std::string_view line) {
        // Only ids already in the list are marked; an update for anything else adds no entry.
        if (auto it = m.flat.find(std::string(trim_white_space(line))); it != m.flat.end())
            it->second.upgradable = true;
    });
}

Marks marks_read() {
    Marks m;
    m.deb.reserve(4096);
    m.upgrades.reserve(256);
    m.flat.reserve(64);
    read_dpkg_status(m, tool({"dpkg-query", "-W", "-f",
                              "${Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t${Version}\n"}));
    read_apt_upgradable(m, tool({"apt", "list", "--upgradable"}));
    read_flatpak_list(m, tool({"flatpak", "list", "--app", "--columns=application,installation"}));
    read_flatpak_updates(m, tool({"flatpak", "remote-ls", "--updates", "--cached", "--app", "--columns=application"}));
    return m;
}

bool is_protected(const Marks* m, std::string_view pkg) {
    // Comes before the null check, so the desktop's own packages are protected even when no marks
    // have been read.
    if (pkg.starts_with("tanvo")) return true;
    if (!m) return false;
    // "ess:amd64" is looked up as "ess", the form the map is keyed by; without a colon the whole
    // name stays.
    pkg = pkg.substr(0, pkg.find(':'));
    auto it = m->deb.find(std::string(pkg));
    return it != m->deb.end() && it->second.protected_;
}

void marks_apply(Catalog& cat, const Marks& m) {
    for (App& a : cat.apps) {
        // Everything is cleared first, so an app that has since been removed does not keep its old
        // state.
        a.deb_installed = a.deb_protected = a.deb_upgradable = false;
        a.flat_installed = a.flat_upgradable = a.flat_system = false;
        if (!a.pkg.empty()) {
            auto it = m.deb.find(a.pkg);
            a.deb_installed = it != m.deb.end() && it->second.installed;
            a.deb_protected = is_protected(&m, a.pkg);
            // `it` may be followed here only because `deb_installed` is true just when the lookup
            // found an entry.
            if (a.deb_installed && a.deb_version != it->second.version) a.deb_version = it->second.version;
            // An offered version counts only for an installed package.
            if (auto u = m.upgrades.find(a.pkg); u != m.upgrades.end() && a.deb_installed) {
                a.deb_upgradable = true;
                if (a.deb_new != u->second) a.deb_new = u->second;
            }
        }
        if (!a.ref.empty()) {
            if (auto it = m.flat.find(std::string(flatpak_id(a.ref))); it != m.flat.end()) {
                a.flat_installed = it->second.installed;
                a.flat_upgradable = it->second.upgradable;
                a.flat_system = it->second.system;
            }
        }
    }
    // Comes last, because the bonus is worked out from the flags set above.
    index_bonus(cat);
}

}  // namespace veska_store

// Building the install manifest from the package tools and a few system files.
#include "apps/tanvo-backup/manifest.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>

#include "apps/backupcore/backupcore.hpp"
#include "apps/conf/conf.hpp"
#include "apps/json/write.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace backuptool {

namespace {

// Gathers what was installed on this computer into one JSON text. manifest_json asks dpkg,
// apt-mark, flatpak, id and crontab through capture and reads system files through read_text;
// lines, fields and split_tabs cut the answers into pieces. Packages, sources, remotes and apps
// are first collected in the small structs below and then written to the JSON in one pass each. A
// tool that is absent or prints nothing gives an empty text, which ends as an empty list or string
// and not as an error.
constexpr std::size_t file_cap = 64u << 20;

// arch and version stay empty when dpkg-query has no line under the package's name.
struct Package {
    std::string name, arch, version;
    bool launcher = false;
};
// data is the key file in base64, because a binary keyring can't stand in a JSON string as it is.
struct Key {
    std::string path, data;
};
struct Source {
    std::string file, text;
    std::vector<Key> keys;
};
struct Remote {
    std::string name, url, installation;
};
struct App {
    std::string id, origin, branch, installation;
};

// Runs of white space count as one gap, so "  a   b " gives "a" and "b" and no piece is ever
// empty. The casts matter: isspace is undefined for a negative char, which bytes of UTF-8 text can
// be.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Empty columns are kept so that the later ones keep their places: "a", two tabs and "b" give "a",
// "" and "b". An empty line gives one empty piece.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

// Each line split at "\n" with one "\r" at its end dropped, not trimmed.
template <class Fn>
void raw_lines(std::string_view text, Fn fn) {
    // A newline at the very end adds no empty line after it, but an empty line in the middle is
    // still passed to fn.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        fn(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// Callers that pass ok can tell a failed read from an empty file; the others treat both as empty.
std::string read_text(const std::string& path, bool* ok = nullptr) {
    return files::read_small_file(path, file_cap, ok);
}

// The clock counts nanoseconds while the manifest keeps whole seconds, hence the division.
std::string made_text(std::int64_t now) {
    if (now == 0) now = backupcore::now_ns() / 1000000000;
    return backupcore::rfc3339(now);
}

// A file counts as the system's own by its name, or when the keyring's name or one of the two
// hosts occurs anywhere in its text, comments included.
bool own_source(std::string_view name, std::string_view text) {
    return name == "tanvo.list" || name == "tanvo.sources" || text.find("tanvo-archive-keyring") != std::string::npos ||
           text.find(main_archive_host) != std::string::npos || text.find(security_archive_host) != std::string::npos;
}

}  // namespace

// The line is run by a shell, so it must be built from fixed text and not from names read off the
// system. Error output is dropped and the run is limited to two minutes.
std::string capture(const std::string& line) {
    spawn::Options o;
    o.argv = spawn::sh_argv(line);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, std::chrono::minutes(2));
    return r ? r->out : std::string();
}

// The pieces are views into text, which has to outlive them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    raw_lines(text, [&](std::string_view line) {
        line = conf::trim(line);
        if (!line.empty()) out.push_back(line);
    });
    return out;
}

// Understands both styles of APT source: the field "Signed-By: /path" of a .sources file, in upper
// or lower case, and the option "[signed-by=/path]" of a one-line .list entry.
std::vector<std::string> signed_by(std::string_view source_text) {
    std::vector<std::string> out;
    raw_lines(source_text, [&](std::string_view line) {
        line = conf::trim(line);
        std::string lower(line.substr(0, 10));
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value;
        if (lower == "signed-by:") {
            value = conf::trim(line.substr(10));
        } else if (std::size_t at = line.find("signed-by="); at != std::string_view::npos) {
            // Both spellings are ten characters long. The option's value ends at the next space or
            // at the closing bracket, so "[signed-by=/a.gpg arch=amd64]" gives "/a.gpg".
            value = line.substr(at + 10);
            value = value.substr(0, value.find_first_of(" ]"));
        }
        // Signed-By may also hold a fingerprint or a key written into the file itself. Those name
        // no file to collect, and they are kept anyway with the source's text.
        if (!value.empty() && value.front() == '/') out.emplace_back(value);
    });
    return out;
}

std::set<std::string, std::less<>> launcher_owners(std::string_view search) {
    std::set<std::string, std::less<>> out;
    raw_lines(search, [&](std::string_view line) {
        constexpr std::string_view folder = "/usr/share/applications/";
        // Looking for ": /" and not just ":" keeps the architecture in a name: "steam:i386:
        // /usr/share/applications/steam.desktop" is cut after "i386".
        const std::size_t at = line.find(": /");
        if (at == std::string_view::npos || line.starts_with("diversion by ")) return;
        const std::string_view path = line.substr(at + 2);
        if (path.size() <= folder.size() || !path.starts_with(folder) || !path.ends_with(".desktop")) return;
        std::string_view names = line.substr(0, at);
        while (!names.empty()) {
            // Without a comma the find gives npos, which min turns into the rest of the text. The
            // second min keeps remove_prefix within bounds and leaves names empty, which ends the
            // loop.
            const std::size_t comma = std::min(names.find(','), names.size());
            const std::string_view name = conf::trim(names.substr(0, comma));
            names.remove_prefix(std::min(comma + 1, names.size()));
            if (!name.empty()) out.emplace(name);
        }
    });
    return out;
}

std::string manifest_json(const Manifest_Places& places) {
    json::Writer j;
    yyjson_mut_val* o = j.object();
    j.num(o, "v", 1);
    j.str(o, "made", made_text(places.now));
    j.str(o, "host", backupcore::host_name());
    j.str(o, "debian", conf::trim(read_text(places.debian_version)));

    // The baseline lists packages that are left out of the manifest. When it can't be read, the
    // packages of priority required, important and standard are left out in its place, and the
    // "baseline" member records which of the two was used.
    bool baseline = false;
    std::string baseline_text = read_text(places.baseline, &baseline);
    std::set<std::string, std::less<>> left_out;
    if (baseline) {
        for (auto name : lines(baseline_text)) left_out.emplace(name);
    } else {
        // The single quotes stop the shell from expanding ${...} itself, and the doubled backslash
        // lets dpkg-query receive \n and make the line break.
        std::string priorities = capture("dpkg-query -W -f='${binary:Package} ${Priority}\\n' 2>/dev/null");
        for (auto line : lines(priorities)) {
            auto f = fields(line);
            if (f.size() == 2 && (f[1] == "required" || f[1] == "important" || f[1] == "standard"))
                left_out.emplace(f[0]);
        }
    }
    j.boolean(o, "baseline", baseline);

    std::vector<std::string> arches;
    for (auto a : lines(capture("dpkg --print-foreign-architectures 2>/dev/null"))) arches.emplace_back(a);
    j.strs(o, "arches", arches);

    // Keyed by the name as dpkg-query prints it, which can carry an architecture, as in
    // "libfoo:amd64".
    std::map<std::string, std::pair<std::string, std::string>, std::less<>> versions;
    std::string listing = capture("dpkg-query -W -f='${binary:Package} ${Architecture} ${Version}\\n' 2>/dev/null");
    for (auto line : lines(listing)) {
        auto f = fields(line);
        // A package without a version gives only two fields and is passed over here.
        if (f.size() == 3) versions[std::string(f[0])] = {std::string(f[1]), std::string(f[2])};
    }
    const auto owners = launcher_owners(capture(std::string(launcher_search)));
    std::vector<Package> apt;
    for (auto name : lines(capture("apt-mark showmanual 2>/dev/null"))) {
        if (left_out.contains(name)) continue;
        Package p{std::string(name), "", "", false};
        // A package without an entry is still listed, only with no architecture or version.
        if (auto it = versions.find(name); it != versions.end()) std::tie(p.arch, p.version) = it->second;
        // dpkg-query names a package of several architectures with its own ("libfoo:amd64").
        p.launcher = owners.contains(p.name) || (!p.arch.empty() && owners.contains(p.name + ":" + p.arch));
        apt.push_back(std::move(p));
    }
    yyjson_mut_val* apt_list = j.add_array(o, "apt");
    for (const Package& p : apt) {
        yyjson_mut_val* x = j.push_object(apt_list);
        j.str(x, "name", p.name);
        j.str(x, "arch", p.arch);
        j.str(x, "version", p.version);
        j.boolean(x, "launcher", p.launcher);
    }

    std::vector<Source> sources;
    for (const std::string& name : backupcore::list_names(places.sources)) {
        // These are the two endings APT itself reads in this folder; backup copies and disabled
        // files with other endings are passed over.
        if (!name.ends_with(".sources") && !name.ends_with(".list")) continue;
        const std::string path = backupcore::join(places.sources, name);
        bool ok = false;
        std::string text = read_text(path, &ok);
        if (!ok || own_source(name, text)) continue;
        Source s{path, text, {}};
        for (const std::string& key : signed_by(text)) {
            auto bytes = backupcore::read_file(key, file_cap);
            // A key that can't be read is left out, but its source is kept.
            if (bytes) s.keys.push_back({key, backupcore::b64(*bytes)});
        }
        sources.push_back(std::move(s));
    }
    yyjson_mut_val* source_list = j.add_array(o, "sources");
    for (const Source& s : sources) {
        yyjson_mut_val* x = j.push_object(source_list);
        j.str(x, "file", s.file);
        j.str(x, "text", s.text);
        yyjson_mut_val* keys = j.add_array(x, "keys");
        for (const Key& k : s.keys) {
            yyjson_mut_val* y = j.push_object(keys);
            j.str(y, "path", k.path);
            j.str(y, "data", k.data);
        }
    }

    std::vector<Remote> remotes;
    std::vector<App> apps;
    // The two Flatpak installations are asked separately so that each remote and app can record
    // which one it came from; the same app may appear in both.
    for (const char* installation : {"user", "system"}) {
        std::string flag = std::string("--") + installation;
        for (auto line : lines(capture("flatpak remotes " + flag + " --columns=name,url 2>/dev/null"))) {
            auto f = split_tabs(line);
            // Lines with too few columns, such as a message printed in place of a table, are
            // dropped before f[1] is read.
            if (f.size() >= 2) remotes.push_back({std::string(f[0]), std::string(f[1]), installation});
        }
        for (auto line :
             lines(capture("flatpak list " + flag + " --app --columns=application,origin,branch 2>/dev/null"))) {
            auto f = split_tabs(line);
            if (f.size() >= 3) apps.push_back({std::string(f[0]), std::string(f[1]), std::string(f[2]), installation});
        }
    }
    yyjson_mut_val* remote_list = j.add_array(o, "remotes");
    for (const Remote& r : remotes) {
        yyjson_mut_val* x = j.push_object(remote_list);
        j.str(x, "name", r.name);
        j.str(x, "url", r.url);
        j.str(x, "installation", r.installation);
    }
    yyjson_mut_val* flatpak_list = j.add_array(o, "flatpaks");
    for (const App& a : apps) {
        yyjson_mut_val* x = j.push_object(flatpak_list);
        j.str(x, "id", a.id);
        j.str(x, "origin", a.origin);
        j.str(x, "branch", a.branch);
        j.str(x, "installation", a.installation);
    }

    std::vector<std::string> groups;
    for (auto g : fields(conf::trim(capture("id -Gn 2>/dev/null")))) groups.emplace_back(g);
    j.strs(o, "groups", groups);
    // Kept as printed, without trimming, so that it can be loaded back unchanged. A user without a
    // crontab gets an empty string.
    j.str(o, "crontab", capture("crontab -l 2>/dev/null"));
    return j.text(o, json::Layout::Tabs) + "\n";
}

}  // namespace backuptool

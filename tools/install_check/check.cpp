#include "tools/install_check/check.hpp"

#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <map>
#include <string_view>

#include "apps/appdb/exec.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"

namespace installcheck {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t entry_max = 1u << 20;

bool executable(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The program an Exec line starts: its first word, or why there is none.
std::expected<std::string, std::string> exec_program(std::string_view exec) {
    auto words = appdb::exec_words(exec);
    if (!words || words->empty()) return std::unexpected("an Exec line that can't be read: " + std::string(exec));
    return words->front().text;
}

// Icons of the prefix's hicolor theme named `name`, in any of its size folders.
bool icon_installed(const fs::path& root, std::string_view name) {
    const fs::path theme = root / prefix::share_folder() / "icons/hicolor";
    std::error_code ec;
    for (const auto& size : fs::directory_iterator(theme, ec)) {
        for (std::string_view ext : {".svg", ".png"}) {
            std::string file = std::string(name) + std::string(ext);
            if (fs::is_regular_file(size.path() / "apps" / file, ec)) return true;
        }
    }
    return false;
}

// An application's entry passes desktop-file-validate; a session entry is checked by what
// login screens read of it (desktop-file-validate refuses its DesktopNames key).
enum class Entry_Kind : std::uint8_t { Application, Session };

void check_entry(const fs::path& root, const fs::path& entry, Entry_Kind kind, std::vector<std::string>& out) {
    const std::string rel = fs::relative(entry, root).string();
    if (kind == Entry_Kind::Application) {
        auto v = spawn::run({.argv = {"desktop-file-validate", entry.string()},
                             .out = spawn::Output::Capture,
                             .err = spawn::Output::Capture});
        if (!v) {
            out.push_back(rel + ": desktop-file-validate couldn't run (" + spawn::failure_text(v.error()) + ")");
        } else if (!v->exit.exited || v->exit.code != 0) {
            std::string why = v->out + v->err;
            while (!why.empty() && why.back() == '\n') why.pop_back();
            out.push_back(rel + ": desktop-file-validate refuses it: " + why);
        }
    }
    bool ok = false;
    const std::string text = files::read_small_file(entry.string(), entry_max, &ok);
    if (!ok) {
        out.push_back(rel + ": can't be read");
        return;
    }
    const fs::path bin = root / prefix::bin_folder();
    bool named = false, started = false;
    for (const files::Ini_Line& line : files::ini_parse(text)) {
        const bool main = line.section == "Desktop Entry";
        if (!main && !line.section.starts_with("Desktop Action ")) continue;
        if (main && line.key == "Name" && !line.value.empty()) named = true;
        if (main && line.key == "Exec") started = true;
        if (line.key == "Exec" || line.key == "TryExec") {
            auto program = line.key == "Exec" ? exec_program(line.value) : std::string(line.value);
            if (!program) {
                out.push_back(rel + ": " + program.error());
            } else if (program->find('/') != std::string::npos) {
                out.push_back(rel + ": its " + std::string(line.key) + " names " + *program +
                              " by a path rather than a program of the prefix's " + std::string(prefix::bin_folder()));
            } else if (!executable(bin / *program)) {
                out.push_back(rel + ": its " + std::string(line.key) + " names " + *program + ", which is not in " +
                              std::string(prefix::bin_folder()));
            }
        } else if (line.key == "Icon" && main) {
            if (!icon_installed(root, line.value))
                out.push_back(rel + ": its icon " + std::string(line.value) + " is not in " +
                              std::string(prefix::share_folder()) + "/icons/hicolor");
        }
    }
    if (kind == Entry_Kind::Session && (!named || !started))
        out.push_back(rel + ": a session entry needs a Name and an Exec");
}

// The session entries a login screen lists: the desktop's two there, and every one valid.
void check_sessions(const fs::path& root, std::vector<std::string>& out) {
    const fs::path dir = root / prefix::share_folder() / prefix::sessions_folder;
    for (std::string_view id : prefix::sessions) {
        const fs::path e = dir / (std::string(id) + ".desktop");
        if (!fs::is_regular_file(e))
            out.push_back("the session entry " + fs::relative(e, root).string() + " is missing");
    }
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".desktop") entries.push_back(e.path());
    std::ranges::sort(entries);
    for (const fs::path& e : entries) check_entry(root, e, Entry_Kind::Session, out);
}

// Every default of a mimeapps.list names an entry of the prefix.
void check_defaults(const fs::path& root, const fs::path& list, std::vector<std::string>& out) {
    const std::string rel = fs::relative(list, root).string();
    bool ok = false;
    const std::string text = files::read_small_file(list.string(), entry_max, &ok);
    if (!ok) {
        out.push_back(rel + ": can't be read");
        return;
    }
    for (const files::Ini_Line& line : files::ini_parse(text)) {
        if (line.section != "Default Applications" || line.key.empty()) continue;
        std::string_view ids = line.value;
        while (!ids.empty()) {
            const std::size_t semi = std::min(ids.find(';'), ids.size());
            const std::string_view id = files::trim_ascii(ids.substr(0, semi));
            ids.remove_prefix(std::min(semi + 1, ids.size()));
            if (!id.empty() && !fs::is_regular_file(list.parent_path() / id))
                out.push_back(rel + ": " + std::string(line.key) + " names " + std::string(id) +
                              ", which is not an entry of the prefix");
        }
    }
}

}  // namespace

std::vector<std::string> check(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path apps = root / prefix::share_folder() / "applications";
    std::vector<fs::path> entries, lists;
    for (const auto& e : fs::directory_iterator(apps, ec)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".desktop")) entries.push_back(e.path());
        if (name.ends_with("mimeapps.list")) lists.push_back(e.path());
    }
    if (entries.empty()) out.push_back(fs::relative(apps, root).string() + " holds no desktop entry");
    std::ranges::sort(entries);
    std::ranges::sort(lists);
    for (const fs::path& e : entries) check_entry(root, e, Entry_Kind::Application, out);
    for (const fs::path& l : lists) check_defaults(root, l, out);
    check_sessions(root, out);
    for (std::string_view h : prefix::helpers) {
        const fs::path p = root / prefix::libexec_folder() / h;
        if (!executable(p)) out.push_back("the helper " + fs::relative(p, root).string() + " is missing");
    }
    for (std::string_view d : prefix::shipped_data) {
        const fs::path p = root / prefix::data_folder() / d;
        if (!fs::exists(p, ec)) out.push_back("the data " + fs::relative(p, root).string() + " is missing");
    }
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink(ec) && !fs::exists(it->path(), ec))
            out.push_back(fs::relative(it->path(), root).string() + " is a link to nothing (" +
                          fs::read_symlink(it->path(), ec).string() + ")");
    }
    return out;
}

namespace {

// What the triggers of an installed system make from the packages' files: no package holds it.
bool made_by_triggers(std::string_view rel) {
    const std::string share = std::string(prefix::share_folder()) + "/";
    return rel == share + "applications/mimeinfo.cache" || rel == share + "icons/hicolor/icon-theme.cache" ||
           (rel.starts_with(share + "mime/") && !rel.starts_with(share + "mime/packages/"));
}

// A line's glob below the system's root as a path below the prefix: usr/X is X, etc/X the
// prefix's etc/X; empty for another place.
std::string below_prefix(const fs::path& root, std::string_view pattern) {
    if (pattern.starts_with("usr/")) return (root / pattern.substr(4)).string();
    if (pattern.starts_with("etc/")) return (root / pattern).string();
    return {};
}

// A package's claim on a file, once however many of its lines match it (its lines are read
// one after another).
void claim(std::vector<std::string>& packages, const std::string& package) {
    if (packages.empty() || packages.back() != package) packages.push_back(package);
}

}  // namespace

std::vector<std::string> package_claims(const fs::path& root, const fs::path& debian) {
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<fs::path> lists;
    for (const auto& e : fs::directory_iterator(debian, ec))
        if (e.path().extension() == ".install") lists.push_back(e.path());
    std::ranges::sort(lists);
    if (lists.empty()) out.push_back(debian.string() + " holds no .install list");
    // Each file of the prefix (relative) and the packages that claim it.
    std::map<std::string, std::vector<std::string>> claims;
    for (const fs::path& list : lists) {
        const std::string package = list.stem().string(), name = list.filename().string();
        bool ok = false;
        const std::string text = files::read_small_file(list.string(), entry_max, &ok);
        if (!ok) {
            out.push_back(name + ": can't be read");
            continue;
        }
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t nl = std::min(rest.find('\n'), rest.size());
            std::string_view line = files::trim_ascii(rest.substr(0, nl));
            rest.remove_prefix(std::min(nl + 1, rest.size()));
            if (line.empty() || line.front() == '#') continue;
            // "SOURCE [DESTINATION]": the source is what is claimed.
            const std::string_view source = line.substr(0, std::min(line.find_first_of(" \t"), line.size()));
            const std::string pattern = below_prefix(root, source);
            if (pattern.empty()) {
                out.push_back(name + ": " + std::string(source) + " is neither below usr/ nor etc/");
                continue;
            }
            glob_t g{};
            const int r = ::glob(pattern.c_str(), GLOB_BRACE | GLOB_NOSORT, nullptr, &g);
            if (r != 0 || g.gl_pathc == 0) out.push_back(name + ": " + std::string(source) + " matches no file");
            for (std::size_t i = 0; i < g.gl_pathc; ++i) {
                const fs::path match = g.gl_pathv[i];
                if (fs::is_directory(fs::symlink_status(match, ec))) {
                    for (auto it = fs::recursive_directory_iterator(match, ec);
                         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                        if (!it->is_directory(ec) || it->is_symlink(ec))
                            claim(claims[fs::relative(it->path(), root).string()], package);
                } else {
                    claim(claims[fs::relative(match, root).string()], package);
                }
            }
            ::globfree(&g);
        }
    }
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        const std::string rel = fs::relative(it->path(), root).string();
        if (made_by_triggers(rel)) continue;
        const auto c = claims.find(rel);
        if (c == claims.end()) {
            out.push_back(rel + " is in no package");
        } else if (c->second.size() > 1) {
            std::string who;
            for (const std::string& p : c->second) who += (who.empty() ? "" : ", ") + p;
            out.push_back(rel + " is in more than one package: " + who);
        }
    }
    return out;
}

namespace {

// The program's standard output once it ran to its end with status 0, or what went wrong.
std::expected<std::string, std::string> run_quietly(std::vector<std::string> argv) {
    const std::string what = argv.front();
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Capture, .err = spawn::Output::Capture});
    if (!r) return std::unexpected(what + " couldn't run (" + spawn::failure_text(r.error()) + ")");
    if (!r->exit.exited || r->exit.code != 0) return std::unexpected(what + " failed: " + r->out + r->err);
    return std::move(r->out);
}

}  // namespace

std::expected<void, std::string> install_tree(const fs::path& build, const fs::path& root) {
    auto r = run_quietly({"cmake", "--install", build.string(), "--prefix", root.string()});
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> make_caches(const fs::path& root) {
    const fs::path share = root / prefix::share_folder();
    for (std::vector<std::string> argv : {
             std::vector<std::string>{"update-desktop-database", "-q", (share / "applications").string()},
             std::vector<std::string>{"gtk-update-icon-cache", "-q", "-f", "-t", (share / "icons/hicolor").string()},
             std::vector<std::string>{"update-mime-database", (share / "mime").string()},
         })
        if (auto r = run_quietly(std::move(argv)); !r) return std::unexpected(r.error());
    return {};
}

std::expected<fs::path, std::string> shared_install(const fs::path& build) {
    const std::size_t tree = std::hash<std::string>{}(fs::absolute(build).lexically_normal().string());
    const fs::path root = fs::temp_directory_path() / ("tanvo-installed-" + std::to_string(tree));
    const std::string lock_path = root.string() + ".lock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return std::unexpected("can't open " + lock_path);
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    // What the install copied this time: nothing when the prefix is up to date, and then its
    // caches are too (and are not written under a reader).
    auto r = run_quietly({"cmake", "--install", build.string(), "--prefix", root.string()});
    std::expected<fs::path, std::string> out = root;
    if (!r)
        out = std::unexpected(r.error());
    else if (r->find("-- Installing: ") != std::string::npos ||
             !fs::exists(root / prefix::share_folder() / "mime/mime.cache"))
        if (auto c = make_caches(root); !c) out = std::unexpected(c.error());
    ::close(lock);
    return out;
}

std::expected<void, std::string> linked_copy(const fs::path& root, const fs::path& copy) {
    std::error_code ec;
    fs::copy(root, copy,
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks, ec);
    if (ec) return std::unexpected("can't copy " + root.string() + " as links: " + ec.message());
    return {};
}

}  // namespace installcheck

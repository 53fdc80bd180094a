#include "tools/install_check/check.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <array>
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
    else if (r->find("-- Installing: ") != std::string::npos || !fs::exists(root / prefix::share_folder() / "mime/mime.cache"))
        if (auto c = make_caches(root); !c) out = std::unexpected(c.error());
    ::close(lock);
    return out;
}

std::expected<void, std::string> linked_copy(const fs::path& root, const fs::path& copy) {
    std::error_code ec;
    fs::copy(root, copy, fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks,
             ec);
    if (ec) return std::unexpected("can't copy " + root.string() + " as links: " + ec.message());
    return {};
}

}  // namespace installcheck

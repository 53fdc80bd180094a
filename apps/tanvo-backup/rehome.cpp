// A home restored under another path: the settings that name files by their path, or by
// their file URI, named the old home's; they are moved to the new one.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "apps/tanvo-backup/restore_all.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace backuptool {

namespace {

constexpr std::size_t settings_max = 8u << 20;

// Bytes that go on a name: a match followed by one names another folder ("/home/ann" in
// "/home/anne").
bool name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::string_view("._-~+@%").find(char(c)) != std::string_view::npos;
}

// Files of the home, as the backup put them back, whose settings name files: the
// desktop's own settings (the wallpaper, the panel's and the launcher's), the GTK
// bookmarks, the recent-files list, the user's folders and the editors' sessions and
// recent files.
std::vector<std::string> settings_files(const std::string& home) {
    std::vector<std::string> out;
    const std::string config = home + "/.config/tanvo";
    if (DIR* d = ::opendir(config.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n.size() > 5 && n.ends_with(".conf")) out.push_back(config + "/" + std::string(n));
        }
        ::closedir(d);
    }
    std::ranges::sort(out);
    for (const char* rel : {".config/gtk-3.0/bookmarks", ".config/user-dirs.dirs", ".local/share/recently-used.xbel",
                            ".local/state/tanvo/editor/session", ".local/state/tanvo/editor/recent",
                            ".local/state/tanvo/editor/positions", ".local/state/tanvo/code/session.conf",
                            ".local/state/tanvo/code/recent.conf"})
        out.push_back(home + "/" + rel);
    return out;
}

}  // namespace

std::string rehomed(std::string_view text, std::string_view old_home, std::string_view new_home) {
    while (old_home.size() > 1 && old_home.back() == '/') old_home.remove_suffix(1);
    while (new_home.size() > 1 && new_home.back() == '/') new_home.remove_suffix(1);
    if (old_home.size() < 2 || old_home.front() != '/' || old_home == new_home) return std::string(text);
    const std::string old_uri = uri::file_uri(old_home), new_uri = uri::file_uri(new_home);
    auto ends_name = [&](std::size_t at) { return at >= text.size() || !name_byte(text[at]); };
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A file URI: "file://" and the old home, escaped as URIs have it.
        if (text.compare(at, old_uri.size(), old_uri) == 0 && ends_name(at + old_uri.size())) {
            out.append(text.substr(copied, at - copied)).append(new_uri);
            at = copied = at + old_uri.size();
            continue;
        }
        // A path: the old home where no path goes on before it ("/mnt/home/ann" isn't it).
        if (text.compare(at, old_home.size(), old_home) == 0 && ends_name(at + old_home.size()) &&
            (at == 0 || (!name_byte(text[at - 1]) && text[at - 1] != '/'))) {
            out.append(text.substr(copied, at - copied)).append(new_home);
            at = copied = at + old_home.size();
            continue;
        }
        ++at;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

int rehome_settings(const std::string& home, const std::string& old_home) {
    int changed = 0;
    for (const std::string& path : settings_files(home)) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bool ok = false;
        const std::string text = files::read_small_file(path, settings_max, &ok);
        if (!ok || text.find('\0') != std::string::npos) continue;
        const std::string moved = rehomed(text, old_home, home);
        if (moved == text) continue;
        if (files::write_atomic(path, moved, {.mode = st.st_mode & 07777, .follow_link = false})) ++changed;
    }
    return changed;
}

}  // namespace backuptool

// A home restored under another path: the settings that name files by their path, or by
// their file URI, named the old home's; they are moved to the new one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "apps/fsx/fsx.hpp"
#include "apps/tanvo-backup/restore_all.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/files/atomic.hpp"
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

namespace {

// The bytes of the regular file at `name` in the folder, at most `cap` of them, read
// without following a link or waiting on a FIFO; its stat into `st`.
std::optional<std::string> read_at(int dirfd, const std::string& name, std::size_t cap, struct stat& st) {
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= cap) {
        std::string bytes;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || bytes.size() + std::size_t(n) > cap) break;
            if (n == 0) {
                text = std::move(bytes);
                break;
            }
            bytes.append(buf, std::size_t(n));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

bool replace_at(int dirfd, const std::string& name, std::string_view text, mode_t mode, uid_t uid, gid_t gid) {
    const std::string tmp = files::sibling_name(name, ".tmp-" + std::to_string(::getpid()));
    const int fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = files::write_all(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).has_value();
    if (ok && ::geteuid() == 0) ok = ::fchown(fd, uid, gid) == 0;
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) == 0) return true;
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return false;
}

// Each file is found beneath the home one folder at a time, never through a link, and
// read and replaced beneath its folder's descriptor: run as root for a home of another
// user's, a name that user swaps sends nothing elsewhere.
int rehome_settings(const std::string& home, const std::string& old_home) {
    const int home_fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0) return 0;
    int changed = 0;
    for (const std::string& path : settings_files(home)) {
        const std::string rel = path.substr(home.size() + 1);
        const std::size_t slash = rel.rfind('/');
        const std::string name = rel.substr(slash + 1);
        const int dirfd = fsx::open_beneath(home_fd, std::string_view(rel).substr(0, slash), false);
        if (dirfd < 0) continue;
        struct stat st{};
        if (const auto text = read_at(dirfd, name, settings_max, st); text && text->find('\0') == std::string::npos) {
            const std::string moved = rehomed(*text, old_home, home);
            if (moved != *text && replace_at(dirfd, name, moved, mode_t(st.st_mode & 07777), st.st_uid, st.st_gid))
                ++changed;
        }
        ::close(dirfd);
    }
    ::close(home_fd);
    return changed;
}

}  // namespace backuptool

/*
 * Reads and rewrites settings files made of key and value lines, and finds the folders they live
 * in. Reading goes through each_setting with a Dialect, which also settles whether the first or
 * the last of two equal keys counts. A rewrite drops the old lines of the named keys, appends a
 * checked block and replaces the file in one atomic write. The state folder is made on demand and
 * kept private to its owner.
 */
#include "apps/conf/conf.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#include "apps/fsx/fsx.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace conf {

namespace {

bool listed(const std::vector<std::string_view>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The key of a line as a rewrite sees it: the trimmed text before the first "=", the
// comment sign included (a commented-out setting is no setting of its key); nullopt for a
// line without "=" or with nothing before it.
std::optional<std::string_view> rewrite_key(std::string_view trimmed, Dialect d) {
    std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    return trim(trimmed.substr(0, eq), d);
}

// Each line of the block that is not blank must set one of keys, so a rewrite cannot bring in a
// setting whose old lines it did not remove. An empty block passes and thus only deletes. A # or
// carriage return is refused even inside a value.
bool block_fits(std::string_view block, const std::vector<std::string_view>& keys, Dialect d) {
    if (block.find_first_of("#\r") != std::string_view::npos) return false;
    while (!block.empty()) {
        std::size_t nl = block.find('\n');
        std::string_view line = trim(block.substr(0, nl), d);
        block = nl == std::string_view::npos ? std::string_view{} : block.substr(nl + 1);
        if (line.empty()) continue;
        auto key = rewrite_key(line, d);
        if (!key || key->empty() || !listed(keys, *key)) return false;
    }
    return true;
}

}  // namespace

std::string_view trim(std::string_view s) {
    return files::trim_ascii(s);
}

std::vector<Line> lines(std::string_view text, Dialect d) {
    std::vector<Line> out;
    each_setting(text, d, [&](std::string_view key, std::string_view value) { out.push_back({key, value}); });
    return out;
}

// With a = 1 and then a = 2 the result is 2, or 1 if the dialect says first_wins. An empty key
// matches nothing.
std::optional<std::string_view> find(std::string_view text, std::string_view key, Dialect d) {
    std::optional<std::string_view> found;
    each_setting(text, d, [&](std::string_view k, std::string_view v) {
        if (!k.empty() && k == key && !(d.first_wins && found)) found = v;
    });
    return found;
}

std::optional<std::string> get(const std::string& path, std::string_view key, Dialect d) {
    std::string text = files::read_small_file(path, settings_file_max);
    std::optional<std::string_view> found = find(text, key, d);
    if (!found) return std::nullopt;
    return std::string(*found);
}

std::string config_dir() {
    return xdg::config_home() + "/tanvo";
}

std::string config_path(std::string_view name) {
    return config_dir() + "/" + std::string(name);
}

// Returns a descriptor the caller must close, or -1; path is written only on success.
int open_state_dir(std::string* path) {
    const std::string base = xdg::state_home();
    if (base.empty()) return -1;
    const std::string dir = base + "/tanvo";
    const std::string home = xdg::home();
    int fd = -1;
    uid_t owner = ::geteuid();
    if (owner == 0 && !home.empty() && dir.starts_with(home + "/")) {
        // Root in a home: every part below it found or made beneath its descriptor, never
        // through a link, and made the home owner's, whose folder it is.
        const int home_fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st{};
        if (home_fd < 0) return -1;
        if (::fstat(home_fd, &st) == 0) {
            owner = st.st_uid;
            // With home /home/u and dir /home/u/.local/state/tanvo the part walked is
            // .local/state/tanvo; the + 1 skips the slash.
            fd = fsx::make_beneath(home_fd, std::string_view(dir).substr(home.size() + 1), 0700, st.st_uid, st.st_gid);
        }
        ::close(home_fd);
    } else {
        // Missing folders are made 0700 on the way down, as the base folders' rules ask.
        for (std::size_t i = 1; i <= dir.size(); ++i)
            if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0700);
        // The mkdir results are ignored, since they also fail for folders that exist; this open
        // decides. O_NOFOLLOW refuses a link as the last part.
        fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    struct stat st{};
    // A folder of another owner is refused. One of the right owner that is open to group or others
    // is narrowed to 0700, and refused if that fails.
    if (fd >= 0 &&
        (::fstat(fd, &st) != 0 || st.st_uid != owner || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0))) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0 && path) *path = dir;
    return fd;
}

std::string state_dir() {
    std::string dir;
    const int fd = open_state_dir(&dir);
    if (fd < 0) return {};
    ::close(fd);
    return dir;
}

// Makes the folder as a side effect. On failure the result is empty, so the caller does not get
// "/name" at the root.
std::string state_path(std::string_view name) {
    std::string dir = state_dir();
    return dir.empty() ? std::string() : dir + "/" + std::string(name);
}

Settings parse_all(std::string_view text, Dialect d) {
    Settings out;
    each_setting(text, d, [&](std::string_view k, std::string_view v) {
        if (k.empty()) return;
        // try_emplace keeps the first value; the line below overwrites it when the last one
        // counts, which matches find.
        auto [at, added] = out.try_emplace(std::string(k), v);
        if (!added && !d.first_wins) at->second = v;
    });
    return out;
}

Settings read_all(const std::string& path, Dialect d) {
    return parse_all(files::read_small_file(path, settings_file_max), d);
}

// Blank lines vanish, carriage returns at line ends go, and a missing last newline is added, so
// block starts on its own line. With key a and block "a = 5", the lines "a=1", "# a=2", "b=3"
// become "# a=2", "b=3", "a = 5": the commented line stays because its key is "# a".
std::optional<std::string> replaced_text(std::string_view old_text, const std::vector<std::string_view>& keys,
                                         std::string_view block, Dialect d) {
    if (!block_fits(block, keys, d)) return std::nullopt;
    std::string out;
    out.reserve(old_text.size() + block.size());
    while (!old_text.empty()) {
        std::size_t nl = old_text.find('\n');
        std::string_view line = old_text.substr(0, nl);
        old_text = nl == std::string_view::npos ? std::string_view{} : old_text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view trimmed = trim(line, d);
        if (trimmed.empty()) continue;
        if (auto key = rewrite_key(trimmed, d); key && listed(keys, *key)) continue;
        out.append(line);
        out.push_back('\n');
    }
    out.append(block);
    return out;
}

std::expected<void, files::Write_Error> replace_keys(const std::string& path, const std::vector<std::string_view>& keys,
                                              std::string_view block, Dialect d) {
    // A missing file counts as empty; one that is there but cannot be read is left alone.
    auto old = files::read_file_bytes(path, settings_file_max);
    if (!old && old.error().code != ENOENT) return std::unexpected(files::Write_Error{files::Write_Step::Stat, old.error().code});
    std::string_view old_text;
    if (old) old_text = {reinterpret_cast<const char*>(old->data()), old->size()};
    auto text = replaced_text(old_text, keys, block, d);
    if (!text) return std::unexpected(files::Write_Error{files::Write_Step::Content, EINVAL});
    return files::write_atomic(path, *text);
}

std::optional<bool> boolean(std::string_view value) {
    value = trim(value);
    // The longest accepted word has five letters; the check also keeps the copy within word.
    if (value.size() > 5) return std::nullopt;
    char word[6] = {};
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        word[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    std::string_view w(word, value.size());
    if (w == "true" || w == "yes" || w == "on" || w == "1") return true;
    if (w == "false" || w == "no" || w == "off" || w == "0") return false;
    return std::nullopt;
}

namespace {

int digit_value(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'z' ? c - 'a' + 10
           : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                  : 99;
}

int base_of_prefix(char c) {
    switch (c) {
        case 'b':
            return 2;
        case 'o':
            return 8;
        case 'd':
            return 10;
        case 'z':
            return 12;
        case 'x':
            return 16;
        default:
            return 0;
    }
}

}  // namespace

Leading_Number leading_number(std::string_view t) {
    std::size_t at = 0;
    bool neg = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) neg = t[at++] == '-';
    int base = 10;
    // A prefix counts only if a digit of its base follows. "0x" alone, or "0b2", is read in base
    // 10 as 0 with one character used.
    if (t.size() - at > 2 && t[at] == '0') {
        int b = base_of_prefix(t[at + 1]);
        if (b && digit_value(t[at + 2]) < b) base = b, at += 2;
    }
    long long v = 0;
    std::size_t end = 0;  // just past the last digit read; 0 before the first
    for (std::size_t i = at; i < t.size(); ++i) {
        // "1_0" gives 10, while "1__0" stops after the 1.
        if (t[i] == '_') {
            // Only between two digits.
            if (end == 0 || end != i || i + 1 >= t.size() || digit_value(t[i + 1]) >= base) break;
            continue;
        }
        int d = digit_value(t[i]);
        // Tested before the multiplication: v is at most 2^52 there, so times 16 plus a digit
        // still fits a long long.
        if (d >= base || v > (1LL << 52)) break;  // a bad digit, or far past any setting
        v = v * base + d;
        end = i + 1;
    }
    if (end == 0) return {};
    return {neg ? -v : v, end};
}

// Rejects text that leading_number left unread, so "12px" and a number too long for it give
// nullopt, not a part.
std::optional<long long> whole_number(std::string_view t) {
    t = trim(t);
    Leading_Number n = leading_number(t);
    if (n.used == 0 || n.used != t.size()) return std::nullopt;
    return n.value;
}

std::string system_data_folder(std::string_view sub) {
    for (const std::string& dir : xdg::data_dirs()) {
        std::string folder = dir + "/" + std::string(sub);
        struct stat st{};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
    }
    return {};
}

std::string default_wallpaper() {
    for (const std::string& dir : xdg::data_dirs())
        if (std::string own = dir + "/tanvo/wallpapers/Tanvo.png"; ::access(own.c_str(), R_OK) == 0) return own;
    return {};
}

// Closing the old descriptor drops its lock. other is left at -1, so only one object closes the
// new one.
Rewrite_Lock& Rewrite_Lock::operator=(Rewrite_Lock&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

Rewrite_Lock::~Rewrite_Lock() {
    if (fd >= 0) ::close(fd);
}

Rewrite_Lock lock_for_rewrite(const std::string& path) {
    int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) return {};
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return {};
        }
    }
    return Rewrite_Lock(fd);
}

}  // namespace conf

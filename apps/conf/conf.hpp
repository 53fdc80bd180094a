// Settings files: "key = value" lines. A dialect says how a file is read: lines longer
// than `max_line` are cut there; with `comments` a "#" starts a comment that runs to the
// end of its line; lines are trimmed of white space (ASCII's, or with `unicode_space`
// Unicode's); empty lines are skipped. A setting splits at the first "=", both sides
// trimmed; a line without "=" is none. When a key is set twice the last line counts, or
// the first with `first_wins`. Views point into the text.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/files/atomic.hpp"
#include "ostel/ucd/ucd.hpp"

namespace conf {

struct Dialect {
    std::size_t max_line = std::string_view::npos;
    bool comments = false;
    bool unicode_space = false;
    bool first_wins = false;
};

// The compositor's own settings files (compositor.conf, input.conf, …): every program that
// reads one reads it this way.
inline constexpr Dialect compositor_files{.max_line = 511, .comments = true};
// The settings files under ~/.config/tanvo that the settings program and the desktop's
// programs read and rewrite through `get`, `read_all` and `replace_keys`.
inline constexpr Dialect settings_files{.comments = true, .unicode_space = true};

// Settings files are small; a larger file is not read.
inline constexpr std::size_t settings_file_max = 16u << 20;

struct Line {
    std::string_view key, value;
};

// The text without ASCII white space (space, tab, CR, LF, FF, VT) at either end.
std::string_view trim(std::string_view s);
inline std::string_view trim(std::string_view s, Dialect d) {
    return d.unicode_space ? ostel::ucd::trim_white_space(s) : trim(s);
}

// fn(line) for every line of `text` that is not empty once cut and trimmed.
template <class Fn>
void each_line(std::string_view text, Dialect d, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.size() > d.max_line) line = line.substr(0, d.max_line);
        if (d.comments) line = line.substr(0, line.find('#'));
        line = trim(line, d);
        if (!line.empty()) fn(line);
    }
}

// fn(key, value) for every setting line of `text`, in file order.
template <class Fn>
void each_setting(std::string_view text, Dialect d, Fn fn) {
    each_line(text, d, [&](std::string_view line) {
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) fn(trim(line.substr(0, eq), d), trim(line.substr(eq + 1), d));
    });
}

// A yes-or-no setting as every settings file writes it: true, yes, on or 1, and false, no,
// off or 0, in any case and trimmed; nullopt for anything else. Every reader of a settings
// file reads its words through it.
std::optional<bool> boolean(std::string_view value);

// A whole number as a settings file may hold one, trimmed: a sign, a base prefix (0b, 0o,
// 0d, 0z for twelve, 0x; a leading 0 alone is decimal) and underscores between digits;
// nullopt for anything else, trailing words included, and for numbers far past any
// setting (from about 5 × 10^16). Every reader of a settings file reads its numbers
// through it.
std::optional<long long> whole_number(std::string_view t);
// The whole number at the start of `t`, in whole_number's form, and the bytes it took: for a
// record whose reader keeps what it read up to a fault. {0, 0} when no number starts there.
struct Leading_Number {
    long long value = 0;
    std::size_t used = 0;
};
Leading_Number leading_number(std::string_view t);

// The value of `key` in settings text (the last line that sets it, or the first with
// `first_wins`); nullopt when no line sets it.
std::optional<std::string_view> find(std::string_view text, std::string_view key, Dialect d = settings_files);

// The folder of this desktop's settings files: $XDG_CONFIG_HOME/tanvo, else ~/.config/tanvo
// (xdg::config_home); every program that reads or writes one (launcher.conf, panel.conf, …)
// names it through these, so all of them agree on the file. Empty parts when nothing says
// where (no HOME) give "/tanvo".
std::string config_dir();
std::string config_path(std::string_view name);  // config_dir() + "/" + name

// The folder this desktop's programs keep their state in: $XDG_STATE_HOME/tanvo, else
// ~/.local/state/tanvo (xdg::state_home). Made when missing, with its missing parents, and
// held to 0700: it is the user's alone. Empty when nothing says where, or when it cannot
// be made or is not a folder of this user's.
std::string state_dir();
// The state folder held open, as state_dir finds or makes it (its path into `path`): a
// descriptor for the caller to close, or -1. Run as root with the folder in HOME, every
// part below the home is found or made beneath the home's descriptor, never through a
// link, made the home owner's, and the state folder must be theirs: such a program makes
// and writes what it keeps there only beneath this descriptor, giving it to that owner.
int open_state_dir(std::string* path = nullptr);
// A file or folder of the state folder ("backup.json", "shelld"); empty without one.
std::string state_path(std::string_view name);

// Every setting line of `text`.
std::vector<Line> lines(std::string_view text, Dialect d = {});

// The value of `key` in the file at `path`; nullopt when no line sets it or the file
// cannot be read (missing, a folder, over `settings_file_max`). A line with nothing after
// its "=" gives an empty value; a line with nothing before it sets no key.
std::optional<std::string> get(const std::string& path, std::string_view key, Dialect d = settings_files);

// Every setting of the file at `path` in one read: key → value. Empty when the file cannot
// be read.
using Settings = std::map<std::string, std::string, std::less<>>;
Settings read_all(const std::string& path, Dialect d = settings_files);
Settings parse_all(std::string_view text, Dialect d = settings_files);

// Rewrites the file at `path` (a missing file counts as empty): the lines that set one of
// `keys` and the blank lines are dropped, every other line is kept as it was (comments
// included, a CR before its line feed dropped), and `block` is appended. `block` is whole
// setting lines of the listed keys ("key = value\n"); a block holding a "#" or a CR, or a
// line that sets another key or none, is refused with Write_Step::Content and nothing is
// written: a value that carried a comment sign or a line break would read back cut, or
// set keys of its own. The file is replaced with `files::write_atomic`.
std::expected<void, files::Write_Error> replace_keys(const std::string& path, const std::vector<std::string_view>& keys,
                                              std::string_view block, Dialect d = settings_files);
// The text of the rewritten file, or nullopt for a block that is refused.
std::optional<std::string> replaced_text(std::string_view old_text, const std::vector<std::string_view>& keys,
                                         std::string_view block, Dialect d = settings_files);

// An exclusive hold on a settings file that several programs read, change and write back
// (dock.conf's pins): flock on the sibling "<path>.lock", taken before the file is read and
// kept until the hold is dropped, so no writer's change is lost to another's. Waits for the
// holder; when the lock file cannot be made the hold is empty and the rewrite goes on
// unlocked.
struct Rewrite_Lock {
    int fd = -1;
    Rewrite_Lock() = default;
    explicit Rewrite_Lock(int f) : fd(f) {}
    Rewrite_Lock(Rewrite_Lock&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Rewrite_Lock& operator=(Rewrite_Lock&& other) noexcept;
    Rewrite_Lock(const Rewrite_Lock&) = delete;
    Rewrite_Lock& operator=(const Rewrite_Lock&) = delete;
    ~Rewrite_Lock();
};
Rewrite_Lock lock_for_rewrite(const std::string& path);

// The folder `sub` ("tanvo/wallpapers") in the first of the system's data folders that
// holds it: the absolute entries of XDG_DATA_DIRS in order, else /usr/local/share and
// /usr/share. Empty when none does. (What the desktop ships, such as its wallpapers.)
std::string system_data_folder(std::string_view sub);
// The wallpaper shown when appearance.conf names none: the first readable Tanvo.png of
// tanvo/wallpapers in those data folders; else empty.
std::string default_wallpaper();

}  // namespace conf

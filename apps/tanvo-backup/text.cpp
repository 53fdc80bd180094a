// The words the commands share: sizes, counts, times, engine errors, quoted texts, and
// picking a backup by "when".
#include "apps/tanvo-backup/tool.hpp"

#include "apps/backupwords/backupwords.hpp"
#include "ostel/ucd/ucd.hpp"

#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace backuptool {

namespace {

// Every line break and tab of a text the tool wrote is its own (a record shown as JSON
// has both); any other control character in it came with a name, which is shown as `shown`
// shows it.
void write_line(int fd, std::string_view line) {
    // The line is built whole before anything is written. Cutting at breaks and tabs lets `shown`
    // see only the pieces between them, and the last piece gets the closing newline.
    std::string whole;
    // `<=` gives an empty last piece its turn too: "" comes out as a bare newline, and "a\n" as
    // "a" followed by an empty line.
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t end = std::min(line.find_first_of("\n\t", at), line.size());
        whole += shown(line.substr(at, end - at));
        whole += end < line.size() ? line[end] : '\n';
        at = end + 1;
    }
    std::string_view rest = whole;
    // write may take only part of the bytes, so the loop goes on with the rest. An interrupted
    // call is tried again; any other failure drops what is left, as there is nowhere to report it.
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(std::size_t(n));
    }
}

}  // namespace

void say_err(std::string_view line) {
    // write_line goes round stdio's buffer, so what was printed earlier has to leave first or it
    // would come out after this line.
    std::fflush(stdout);
    write_line(2, line);
}

void say_out(std::string_view line) {
    std::fflush(stdout);
    write_line(1, line);
}

// Formats twice: the first pass only measures, the second writes into a string of that length. A
// format error or an empty result gives "".
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up `args`, so the second needs a copy taken before it.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? std::size_t(n) : 0, '\0');
    // The size counts the closing zero, which lands on the string's own: 5 characters write 6
    // bytes.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

// Units are powers of 1000 and the figure is rounded to the nearest: 1234567 gives "1.2 MB". Below
// 1000, negative numbers included, the bytes are told as they are.
std::string size(std::int64_t bytes) {
    if (bytes < 1000) return format("%lld B", static_cast<long long>(bytes));
    double b = double(bytes);
    if (bytes < 1000000) return format("%.1f KB", b / 1000);
    if (bytes < 1000000000) return format("%.1f MB", b / 1000000);
    return format("%.2f GB", b / 1000000000);
}

std::string room_size(std::int64_t bytes) {
    if (bytes < 1000) return format("%lld B", static_cast<long long>(bytes));
    // Whole tenths of a KB or MB, hundredths of a GB, each rounded up; a figure that reaches
    // 1000 is told in the next unit.
    struct Unit {
        std::int64_t step;
        int digits;
        const char* name;
    };
    for (const Unit u : {Unit{100, 1, "KB"}, Unit{100'000, 1, "MB"}, Unit{10'000'000, 2, "GB"}}) {
        // Rounds up by adding one for a remainder, not by adding to `bytes` first, which could
        // overflow near the top of the range.
        const std::int64_t steps = bytes / u.step + (bytes % u.step != 0);
        const std::int64_t per = u.digits == 1 ? 10 : 100;
        // 999901 bytes make 10000 steps of 100, which would read 1000.0 KB, so the next unit takes
        // it: 10 steps of 100000, "1.0 MB". GB is the last unit and takes whatever comes. The zero
        // padding keeps 205 steps of a GB as "2.05".
        if (steps < 1000 * per || u.digits == 2)
            return format("%lld.%0*lld %s", static_cast<long long>(steps / per), u.digits,
                          static_cast<long long>(steps % per), u.name);
    }
    return {};
}

namespace {

// getpwuid hands out storage that a later call may overwrite, so the name is copied into the
// string at once. A user without an entry is told by number alone.
std::string user_words(std::uint32_t uid) {
    if (const struct passwd* pw = ::getpwuid(uid_t(uid)); pw && pw->pw_name && *pw->pw_name)
        return std::string(pw->pw_name) + " (user " + std::to_string(uid) + ")";
    return "user " + std::to_string(uid);
}

}  // namespace

std::string owner_words(const backupcore::Restore_Result& result) {
    // kept_from goes before given_to. With kept_at empty, the fault is with the folder itself;
    // otherwise it is with a folder on the way to it, which either belongs to the user in
    // kept_at_owner or, when that is unset, can be written to by others.
    if (result.kept_from) {
        const std::string why =
            result.kept_at.empty() ? " and others can write to it"
            : result.kept_at_owner
                ? ", but " + shown(result.kept_at) + " on the way to it is " + user_words(*result.kept_at_owner) + "'s"
                : ", but others can write to " + shown(result.kept_at) + " on the way to it";
        return "What came back stays root's: the folder it went into is " + user_words(*result.kept_from) + "'s" + why +
               ", so it gives them nothing.";
    }
    if (result.given_to)
        return "What came back belongs to " + user_words(*result.given_to) + ", who owns the folder it went into.";
    // Neither is set: there is nothing to say about owners, and the caller gets an empty text.
    return {};
}

std::string no_room_words(const backupcore::Restore_Result& result, const std::string& within) {
    if (result.no_room <= 0) return {};
    constexpr std::size_t named = 3;
    // The slash at the end keeps "/home/me" from matching "/home/mere/x", whose start would
    // otherwise be cut off.
    const std::string top = within.ends_with('/') ? within : within + "/";
    std::vector<std::string> names;
    for (const std::string& path : result.no_room_paths)
        if (names.size() < named) names.push_back(shown(path.starts_with(top) ? path.substr(top.size()) : path));
    std::string list;
    // "and" stands before the last name only when the names are the whole list. With 3 files it
    // reads "a, b and c"; with 5 it reads "a, b, c", and the line below ends it with the count of
    // the other 2.
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0                                                                  ? ""
                 : i + 1 == names.size() && std::int64_t(names.size()) == result.no_room ? " and "
                                                                                         : ", ") +
                names[i];
    if (std::int64_t(names.size()) < result.no_room)
        list += " and " + count(result.no_room - std::int64_t(names.size())) + " more";
    return counted(result.no_room, "file", "files") + " didn't fit on the disk" + (list.empty() ? "" : ": " + list) +
           ".";
}

std::string moved_words(const backupcore::Restore_Result& result) {
    // An unset bin_of means the Trash of whoever runs this; 0 is told apart from other users as
    // root's.
    const std::string bin = !result.bin_of        ? "the Trash"
                            : *result.bin_of == 0 ? "root's Trash"
                                                  : "the Trash of " + user_words(*result.bin_of);
    // `moved` includes the files renamed beside themselves, so they are taken off first: 5 moved
    // with 2 beside leaves 3 for the Trash.
    std::string out = count_text(result.moved - result.beside) + " moved to " + bin + " first";
    // The reason hangs on for_owner: at 0 the Trash couldn't be reached, otherwise the files were
    // left where their owners can get at them.
    if (result.beside > 0)
        out += format("; %s renamed beside %s as “… (before restore)”, %s", count_text(result.beside).c_str(),
                      result.beside == 1 ? "itself" : "themselves",
                      result.for_owner == 0 ? "the Trash being out of reach"
                      : result.beside == 1  ? "where its owner can reach it"
                                            : "where their owners can reach them");
    return out;
}

std::string count(std::int64_t n) {
    return backupwords::count_words(n);
}

// A negative number is told as 0, where `count` passes it on as it is.
std::string count_text(std::int64_t n) {
    return count(n < 0 ? 0 : n);
}

// Only exactly 1 takes the singular; 0 takes the plural.
std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
    return count_text(n) + " " + std::string(n == 1 ? one : many);
}

std::string when_text(std::int64_t unix_seconds) {
    return backupcore::when_text(unix_seconds);
}

std::string_view error_value(Error e) {
    return backupcore::error_name(e);
}

// A whole clause with its full stop, for the end of a message. The switch has no default, so a
// compiler that warns about unhandled values can point at a new one; without words here it would
// come out as a bare full stop.
std::string error_words(Error e, const Repo* repo) {
    std::string_view words;
    switch (e) {
        case Error::None:
            return {};
        case Error::Not_A_Backup:
            words = "there's no backup there";
            break;
        case Error::Newer_Format:
            words = "the backup was made by a newer Tanvo";
            break;
        case Error::Wrong_Secret:
            words = "that password doesn't open it";
            break;
        case Error::Locked:
            words = "another backup to this drive is running";
            break;
        case Error::Damaged:
            words = "part of the backup is damaged on the drive";
            break;
        case Error::Write_Failed:
            // The kind of write fault is kept in the repository, so without one the words have to
            // cover both a full disk and a failing one.
            switch (repo ? repo->write_fault : backupcore::Write_Fault::Unknown) {
                case backupcore::Write_Fault::Gone:
                    // The explanation would only say it again.
                    return "the backup folder went away (moved, renamed or unplugged).";
                case backupcore::Write_Fault::Read_Only:
                    words = "the disk is read-only";
                    break;
                case backupcore::Write_Fault::Full:
                    words = "the disk is full";
                    break;
                case backupcore::Write_Fault::Refused:
                    words = "the disk stopped taking writes";
                    break;
                case backupcore::Write_Fault::Unknown:
                    words = "the disk is full or stopped taking writes";
                    break;
                case backupcore::Write_Fault::Link:
                    words = "a link on the way wasn't followed";
                    break;
            }
            break;
        case Error::Read_Failed:
            words = "the backup drive couldn't be read — was it unplugged?";
            break;
        case Error::Cancelled:
            words = "it was stopped";
            break;
        case Error::Not_Found:
            words = "that isn't in the backup";
            break;
        case Error::Already_There:
            words = "there are backups there already";
            break;
        case Error::Ambiguous:
            words = "more than one backup matches";
            break;
    }
    std::string out(words);
    // The engine's own explanation follows in brackets. It may hold file names, so it goes through
    // `shown` too.
    if (repo && !repo->why.empty()) out += " (" + shown(repo->why) + ")";
    return out + ".";
}

std::string shown(std::string_view name) {
    // Bidirectional controls too (U+061C, U+200E/F, U+202A–E, U+2066–9): an override in a
    // name would turn the rest of the line around, the words after it included.
    const std::string visible = ostel::ucd::display_file_name(name);
    // The second pass goes byte by byte over UTF-8. The lead bytes D8 and E2 can't occur inside
    // another character, so a match starts at a real one and the rest is copied unchanged.
    std::string out;
    out.reserve(visible.size());
    for (std::size_t at = 0; at < visible.size();) {
        // Past the end this gives 0, which matches none of the bytes below, so a sequence cut
        // short is neither read beyond the text nor taken for a control.
        const auto b = [&](std::size_t k) {
            return at + k < visible.size() ? static_cast<unsigned char>(visible[at + k]) : 0u;
        };
        // In UTF-8, U+061C is D8 9C, U+202E is E2 80 AE and U+2066 is E2 81 A6; the ranges on the
        // third byte cover the neighbours.
        const bool bidi =
            (b(0) == 0xD8 && b(1) == 0x9C) ||
            (b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xAA && b(2) <= 0xAE))) ||
            (b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9);
        if (bidi) {
            // A replacement character stays visible where the control was, so two names that
            // differ only by one don't look alike as they would if it were dropped.
            out += "\uFFFD";
            // D8 starts a character of two bytes, E2 one of three.
            at += b(0) == 0xD8 ? 2 : 3;
        } else {
            out += visible[at++];
        }
    }
    return out;
}

// Puts the text in double quotes with its control characters escaped, so it stays on one line: an
// escape byte comes out as \x1b. UTF-8 passes through as it is.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    // unsigned matters: where char is signed, the bytes of é would be negative and fall under `c <
    // 0x20`.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += format("\\x%02x", c);
                else
                    out += char(c);
        }
    }
    return out + "\"";
}

// Each item is quoted, so a comma inside one can't be taken for the separator. An empty list gives
// "[]".
std::string list_text(std::span<const std::string> items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quoted(items[i]);
    }
    return out + "]";
}

// Unlike list_text, names and values go in unquoted, in the order given: "map[a=1, b=2]".
std::string map_text(std::span<const std::pair<std::string, std::string>> pairs) {
    std::string out = "map[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ", ";
        out += pairs[i].first + "=" + pairs[i].second;
    }
    return out + "]";
}

// Works on the text alone and never looks at the disk, so "link/.." drops the link wherever it
// points. "../a/./b/../c/" gives "../a/c"; "a/.." and "" both give ".".
std::string clean_path(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::size_t dotdots = 0;  // leading ".." of a relative path
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." takes back the part before it. With none left it is dropped at the root, so
            // "/../x" is "/x", and counted in a relative path. It is counted only while `parts` is
            // empty, so the counted ones belong in front.
            if (!parts.empty())
                parts.pop_back();
            else if (!rooted)
                ++dotdots;
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < dotdots; ++i) out += i ? "/.." : "..";
    for (auto part : parts) {
        // No slash is added straight after the root's own or at the start of a relative path.
        if (!out.empty() && out.back() != '/') out += '/';
        out += part;
    }
    return out.empty() ? "." : out;
}

std::string snapshot_line(const backupcore::Snapshot& s, bool seconds) {
    const std::string when = seconds ? backupcore::when_text_to_the_second(s.unix_time) : when_text(s.unix_time);
    // The name is cut to its first 8 bytes. The host is padded to 12 bytes, not columns, and a
    // longer one isn't cut but pushes the rest along.
    return format("%s  %s  %-12s %s  %s, %s", shown(s.name.substr(0, 8)).c_str(), when.c_str(), shown(s.host).c_str(),
                  shown(s.home).c_str(), counted(s.stats.files, "file", "files").c_str(), size(s.stats.bytes).c_str());
}

// Gives the one backup `when` names, or says on standard error why there is none and returns
// nothing, so a caller needn't add a message.
std::optional<backupcore::Snapshot> pick(Repo& repo, std::string_view when) {
    // An explanation left by an earlier call would otherwise turn up in this one's error.
    repo.why.clear();
    auto picked = backupcore::pick_snapshot(repo, when);
    if (picked) return std::move(*picked);
    if (picked.error() == Error::Ambiguous) {
        const std::vector<backupcore::Snapshot> list = backupcore::snapshots(repo);
        say_err(format("%s could be any of these backups; give the start of its name, or its time to the second:",
                       quoted(when).c_str()));
        // Times go to the second here, since backups of the same minute would look alike and the
        // message asks for just that.
        for (const backupcore::Snapshot* s : backupcore::when_matches(list, when))
            say_err("  " + snapshot_line(*s, true));
    } else if (picked.error() != Error::Not_Found)
        say_err("Couldn't read the backups: " + error_words(picked.error(), &repo));
    else if (backupcore::snapshots(repo).empty())
        say_err("There are no backups on it yet.");
    else
        say_err(format("No backup matches %s.", quoted(when).c_str()));
    // Cleared only after the messages above have used it, so a later error doesn't repeat it.
    repo.why.clear();
    return std::nullopt;
}

}  // namespace backuptool

// The Backups pane's files: backup.conf, which the pane writes and the backup tool and the
// shell read, and the tool's backup.json and tanvo-backup.json, which the pane only reads
// (through the tool's own readers); and the texts every part of the pane writes with.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "apps/backupwords/backupwords.hpp"
#include "apps/conf/conf.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

// Turns the text of the backup files into the pane's records, writes the pane's choices back, and
// words what the pane shows. Reading goes from file text through the backup tool's own parser into
// a pane struct. Writing goes through bk_keep, which merges the lines of bk_conf_text into what
// backup.conf already holds. A key that bk_conf_text writes must stand in own_keys too, or each
// save would add it again beside the old line.
bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The keys of backup.conf the pane writes; every other line stays as it stands.
const std::vector<std::string_view> own_keys = {"enabled", "drive", "path",    "uri",     "name",
                                                "folder",  "every", "exclude", "networks"};

}  // namespace

std::string bk_conf_path() {
    return xdg::config_home() + "/tanvo/backup.conf";
}

std::string bk_state_path() {
    return conf::state_path("backup.json");
}

// Empty when there is no runtime folder. Callers must take that as "no file"; read_text in the
// jobs does, and gives empty text for it.
std::string bk_status_path() {
    std::string run = xdg::runtime_dir();
    return run.empty() ? std::string() : run + "/tanvo-backup.json";
}

Bk_Conf bk_parse_conf(std::string_view text) {
    backuptool::Settings t = backuptool::parse_settings(text);
    Bk_Conf c;
    c.enabled = t.enabled;
    c.drive = std::move(t.drive);
    c.path = std::move(t.path);
    c.uri = std::move(t.uri);
    c.name = std::move(t.name);
    c.folder = std::move(t.folder);
    // The tool keeps this as a 64-bit number and the pane as an int, so it is capped before
    // narrowing: 3000000000 becomes 2147483647 instead of wrapping.
    c.every = int(std::min<std::int64_t>(t.every, INT_MAX));
    c.excludes = std::move(t.exclude);
    // The sense is turned round here: the file and the tool say whether networks go in, the pane
    // whether they are off.
    c.networks_off = !t.networks;
    return c;
}

// Values are written raw, one line each, so bk_keep has to turn line breaks away before calling
// this. A drive wins over a path, the same order bk_kind uses, and a uri is written only beside a
// path.
std::string bk_conf_text(const Bk_Conf& c) {
    std::string out = c.enabled ? "enabled=true\n" : "enabled=false\n";
    if (!c.drive.empty()) {
        out += "drive=" + c.drive + "\n";
    } else if (!c.path.empty()) {
        out += "path=" + c.path + "\n";
        if (!c.uri.empty()) out += "uri=" + c.uri + "\n";
    }
    out += "name=" + c.name + "\n";
    out += "folder=" + (c.folder.empty() ? std::string("Tanvo Backups") : c.folder) + "\n";
    out += "every=" + std::to_string(c.every) + "\n";
    for (const std::string& e : c.excludes) out += "exclude=" + e + "\n";
    // Nothing is written when networks are on. Turning them back on still works because bk_keep
    // drops the old networks line, which is in own_keys.
    if (c.networks_off) out += "networks=false\n";
    return out;
}

// Saves p.cfg to backup.conf and tells whether it was written. Lines with keys the pane doesn't
// own are carried over, and the pane's own are written anew after them.
bool bk_keep(Backups_Pane& p) {
    // Counted before any check, so a save that fails counts too. bk_load sends this number along
    // and the job hands it back, which lets a load begun before an edit be told apart from one
    // begun after.
    ++p.edits;
    const Bk_Conf& c = p.cfg;
    // A line break in a value would add lines of its own (an exclude, say) to the file.
    for (const std::string* v : {&c.drive, &c.path, &c.uri, &c.name, &c.folder})
        if (has_line_break(*v)) return false;
    for (const std::string& e : c.excludes)
        if (has_line_break(e)) return false;
    const std::string path = bk_conf_path();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Rewritten here rather than by conf::replace_keys, which refuses a "#" in a value: a
    // share or a folder may be called "Backups #2", and the tool reads "#" as text.
    bool read = false;
    // The flag is needed because empty text alone doesn't tell an empty file from one that
    // couldn't be read.
    std::string old = files::read_small_file(path, conf::settings_file_max, &read);
    if (!read && std::filesystem::exists(path, ec)) return false;  // there, but unreadable: left alone
    std::string text;
    // The views in this loop point into old, which must stay unchanged until the loop ends.
    std::string_view rest = old;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // The last line may lack its line break: for "a=1\nb=2" the second round finds none, takes
        // "b=2" whole and empties rest, which ends the loop.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string_view trimmed = conf::trim(line);
        if (trimmed.empty()) continue;
        // The key is compared trimmed, so "drive = x" is replaced as well. A comment such as "#
        // drive=x" has the key "# drive", matches nothing and is kept.
        std::size_t eq = trimmed.find('=');
        if (eq != std::string_view::npos &&
            std::ranges::find(own_keys, conf::trim(trimmed.substr(0, eq))) != own_keys.end())
            continue;
        text.append(line).push_back('\n');
    }
    text += bk_conf_text(c);
    return files::write_atomic(path, text).has_value();
}

Bk_State bk_parse_state(std::string_view text) {
    backuptool::State t = backuptool::parse_state(text);
    return {.last_ok = t.last_ok,
            .last_try = t.last_try,
            .last_error = std::move(t.last_error),
            .last_snapshot = std::move(t.last_snapshot),
            .last_files = t.last_files,
            .last_bytes = t.last_bytes,
            .networks_unread = std::move(t.networks_unread)};
}

// Signal 0 delivers nothing and only asks whether the process can be signalled; a failure counts
// as gone. A pid above INT_MAX is refused before the cast could change it into another process's
// number, and a pid of 0 or less skips the test.
Bk_Status bk_parse_status(std::string_view text) {
    auto t = backuptool::parse_status(text);
    if (!t) return {};
    // Believed only while the process it names lives: a backup that crashed leaves its file.
    if (t->pid > 0 && (t->pid > INT_MAX || ::kill(pid_t(t->pid), 0) != 0)) return {};
    return {.running = t->running,
            .phase = std::move(t->phase),
            .files = t->files,
            .bytes = t->bytes,
            .new_bytes = t->new_bytes,
            .total = t->total,
            .started = t->started,
            .pid = t->pid,
            .counted = t->counted};
}

backupdest::Kind bk_kind(const Bk_Conf& c) {
    using K = backupdest::Kind;
    if (!c.drive.empty()) return K::Drive;
    if (c.path.empty()) return K::None;
    if (!c.uri.empty()) return K::Share;
    // A path inside the gvfs mounts is a share even with no uri saved. facts_of treats such a
    // share differently, as there is no address to connect to again.
    if (std::string run = xdg::runtime_dir(); !run.empty() && backupdest::gvfs_split(c.path, run).ok) return K::Share;
    return K::Folder;
}

// A cheap mark for "has this file changed": size, change time and inode, or empty when there is no
// such file. Replacing a file by renaming another over it shows up in the inode even if the size
// is the same.
std::string bk_stamp(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    // Four numbers of at most 20 characters, three dots and the closing zero make 84, so 96 is
    // enough.
    char out[96];
    std::snprintf(out, sizeof out, "%lld.%lld.%ld.%llu", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_ctim.tv_sec), static_cast<long>(st.st_ctim.tv_nsec),
                  static_cast<unsigned long long>(st.st_ino));
    return out;
}

std::string bk_shown_exclude(std::string_view e) {
    while (!e.empty() && e.back() == '/') e.remove_suffix(1);
    if (e.ends_with("/**")) e.remove_suffix(3);
    while (!e.empty() && e.front() == '/') e.remove_prefix(1);
    while (!e.empty() && e.back() == '/') e.remove_suffix(1);
    return std::string(e);
}

// ---- texts ----

Bk_Local bk_local(std::int64_t unix) {
    const backupwords::Local l = backupwords::local(unix);
    return {l.year, l.month, l.day, l.hour, l.minute, 0};
}

std::string bk_when(std::int64_t t, std::int64_t now) {
    return backupwords::when_words(t, now, backupwords::Older::Date);
}

std::string bk_count(std::int64_t n) {
    return backupwords::count_words(n);
}

std::string bk_files_count(std::int64_t n) {
    return bk_count(n) + (n == 1 ? " file" : " files");
}

std::string bk_size(std::int64_t b) {
    return backupwords::size_words(b);
}

std::string bk_backups_count(std::int64_t n) {
    return n == 1 ? "1 backup" : std::to_string(n) + " backups";
}

std::string bk_left_out_hint(const Backups_Pane& p) {
    constexpr std::string_view always = "Caches, the Rubbish Bin and apps you can download again";
    std::int64_t files = 0, folders = 0;
    // ex_file runs alongside excludes but is filled by the load job, so it can be shorter for a
    // while. An entry it doesn't reach yet counts as a folder.
    for (std::size_t i = 0; i < p.cfg.excludes.size(); ++i) (i < p.ex_file.size() && p.ex_file[i] ? files : folders)++;
    if (files == 0 && folders == 0) return std::string(always) + ".";
    auto count = [](std::int64_t n, const char* one, const char* many) {
        return n == 1 ? std::string("a ") + one : std::to_string(n) + " " + many;
    };
    // With two folders and one file this reads "2 folders and a file".
    std::string mine;
    if (files == 0)
        mine = count(folders, "folder", "folders");
    else if (folders == 0)
        mine = count(files, "file", "files");
    else
        mine = count(folders, "folder", "folders") + " and " + count(files, "file", "files");
    return std::string(always) + " \xe2\x80\x94 and " + mine + " of yours.";
}

std::string_view bk_left_problem_text(int problem) {
    switch (problem) {
        case 2:
            return "Only things in your Home are backed up, so there's nothing to leave out there.";
        case 3:
            return "That's your whole Home. Choose folders or files inside it instead.";
        case 4:
            return "A name with a * or a line break in it, or a space at either end, can't be left out.";
        default:
            return {};
    }
}

Bk_Secret bk_secret_of(const veska::Secret& s) {
    Bk_Secret out;
    // The length must match exactly, since the copy below fills a fixed array. Otherwise ok stays
    // unset and no part of the value is taken.
    if (s.status == veska::Secret_Status::Ok && s.value.size() == out.hex.size()) {
        out.ok = true;
        std::copy(s.value.begin(), s.value.end(), out.hex.begin());
    }
    return out;
}

}  // namespace veska_settings

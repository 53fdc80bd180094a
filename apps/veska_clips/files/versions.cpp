// Earlier versions of a project file: each save over it keeps what it replaced as a
// numbered file of the project's version folder (20 kept), listed and brought back from
// "Previous Versions".
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/file/file.hpp"
#include "sys/files/atomic.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_clips {

namespace fs = std::filesystem;

namespace {

// Applied to a newest-first list: entries 0 to 19 stay and those from index 20 on are removed.
constexpr std::size_t versions_kept = 20;

// Whole seconds are enough here, since the words show hours and minutes. If the local zone can't
// be worked out the time is given in UTC, so the result is filled in either way.
std::tm local(std::int64_t ns) {
    const std::time_t t = std::time_t(ns / 1'000'000'000);
    std::tm out{};
    if (!localtime_r(&t, &out)) gmtime_r(&t, &out);
    return out;
}

// The day of the year repeats, so the year has to match too.
bool same_day(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

// Wall-clock time and not the monotonic clock, because the numbers made from it are later shown as
// dates.
std::int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string versions_root() {
    return xdg::data_home() + "/tanvo/clips/versions";
}

// Errors end this quietly and nothing is reported to the caller. Old versions are removed last,
// after the new one is written, so a failed write doesn't cost an earlier version.
void version_keep(const std::string& target, std::string_view old) {
    // Empty text means there was nothing to replace, as with the first save of a new file.
    if (old.empty()) return;
    const std::string root = versions_root();
    const std::string folder = videocore::versions_folder(root, target);
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // Creating the folder reports into ec, which isn't looked at; this test catches that failure
    // and also a plain file standing in the folder's place.
    if (!fs::is_directory(folder, ec)) return;
    if (!files::write_atomic(folder + "/project", target)) return;
    std::int64_t number = wall_ns() / 1'000'000;
    const auto listed = videocore::versions_of(root, target);
    // Two saves in one millisecond, or a clock set back, would repeat or undercut a number. With
    // the newest at 5000 and the clock at 5000 or 4000, the new one becomes 5001, so the order of
    // numbers stays the order of saves.
    if (!listed.empty() && listed.front().number >= number) number = listed.front().number + 1;
    if (!files::write_atomic(std::format("{}/{}.clips", folder, number), old, {.mode = 0644})) return;
    const auto now = videocore::versions_of(root, target);
    for (std::size_t i = versions_kept; i < now.size(); ++i) fs::remove(now[i].path, ec);
}

std::string_view month_abbrev(int month) {
    static constexpr std::string_view months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Months count from 1; a number outside 1 to 12 gives the nearest end instead of reading past
    // the table.
    return months[std::size_t(std::clamp(month, 1, 12) - 1)];
}

// Both times are turned into local calendar days and compared as days, not as hours passed. The
// year is left out of older dates.
std::string when_words(std::int64_t ns, std::int64_t now_ns) {
    const std::tm t = local(ns);
    const std::string time = std::format("{:02}:{:02}", t.tm_hour, t.tm_min);
    if (same_day(t, local(now_ns))) return "Today at " + time;
    if (same_day(t, local(now_ns - 86'400'000'000'000))) return "Yesterday at " + time;
    return std::format("{} {} at {}", t.tm_mday, month_abbrev(t.tm_mon + 1), time);
}

void versions_free(State& s) {
    s.versions.clear();
    // clear() alone would keep the list's memory.
    s.versions.shrink_to_fit();
}

Cmd versions_open(State& s) {
    if (s.project_path.empty()) return say(s, "Save the project first: its earlier saves are kept from then on.");
    // Emptied first, so opening the list again doesn't show its entries twice.
    versions_free(s);
    const double fps = std::max(s.project.fps, 1.0);
    const std::int64_t now = wall_ns();
    for (const videocore::Version& v : videocore::versions_of(versions_root(), s.project_path)) {
        // The number is in milliseconds, hence the factor to nanoseconds. The detail starts out as
        // the failure text, so a version that won't load is still listed and says so.
        Version_Entry e{v.path, when_words(v.number * 1'000'000, now), "It couldn't be read."};
        videocore::Project p;
        if (videocore::load(v.path, p) == videocore::Load_Status::Ok) {
            const auto n =
                std::count_if(p.clips->begin(), p.clips->end(), [](const videocore::Clip& c) { return !c.title; });
            e.detail = std::format("{} clip{}, {} long", n, n == 1 ? "" : "s", clock(project_length(p), false, fps));
        }
        s.versions.push_back(std::move(e));
    }
    s.versions_open = true;
    return {};
}

Cmd version_pick(State& s, std::int64_t index) {
    // The index comes in with a message, so one that no longer fits the list is ignored.
    if (index < 0 || std::size_t(index) >= s.versions.size()) return {};
    // Path and label are copied out before the list is freed. They have to last until
    // version_restore runs, which may be after the question about unsaved changes.
    s.pending_path = s.versions[std::size_t(index)].path;
    s.version_label = s.versions[std::size_t(index)].when;
    s.versions_open = false;
    versions_free(s);
    return act_or_ask(s, Project_Action::Restore_Version);
}

Cmd version_restore(State& s) {
    // Loaded into a project of its own, so a version that can't be read leaves the open one
    // untouched.
    videocore::Project p;
    if (videocore::load(s.pending_path, p) != videocore::Load_Status::Ok)
        return say(s, "That version couldn't be read.");
    // The project keeps its own path, not the version's, so the next save goes to the project
    // file.
    project_reset(s, std::move(p), std::string(s.project_path));
    // A saved version that differs from the history's marks the project as unsaved, since the file
    // on disk still has the newer text.
    s.saved_version = s.history.version - 1;
    const std::string& l = s.version_label;
    std::string when;
    // Fits the label into the middle of a sentence: "Today at 11:30" becomes "today at 11:30",
    // while "3 Mar at 12:00" becomes "on 3 Mar at 12:00" and keeps its capital.
    if ((l.size() > 4 && l.starts_with("Today")) || (l.size() >= 9 && l.starts_with("Yesterday"))) {
        when = l;
        std::transform(when.begin(), when.end(), when.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; });
    } else {
        when = "on " + l;
    }
    return say(s, std::format("This is the project as it was saved {}. Save (Ctrl+S) to keep it: what it replaces is "
                              "kept in Previous Versions too.",
                              when));
}

}  // namespace veska_clips

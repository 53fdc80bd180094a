// The media cache kept in check on a job: tidied once a run (folders of changed sources,
// folders unused for 30 days, then the least recently used while over the budget),
// measured for the free-space dialog, and cleared of every folder the project doesn't need.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "sys/files/small_file.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

namespace fs = std::filesystem;

// Both are in seconds, like the std::time value that reaches tidy as now; MONTH is 30 × 86,400.
constexpr std::int64_t HOUR = 3600, MONTH = 2'592'000;
// 10 × 1024³ bytes: the ceiling in budget_of, and its answer when the disk can't be measured.
constexpr std::int64_t BUDGET_MOST = 10'737'418'240;

// The match is on the exact text, so keep must spell a folder as the cache listing does; one extra
// slash would make a needed folder look removable.
bool kept(const Space_Ask& a, const std::string& path) {
    return std::find(a.keep.begin(), a.keep.end(), path) != a.keep.end();
}

// The whole text must be one number in range: "12x", " 12" and a value too big for 64 bits are all
// refused.
bool parse_int(std::string_view v, std::int64_t& out) {
    if (v.empty()) return false;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc{} && r.ptr == v.data() + v.size();
}

// The folder's "source" names a file that has changed or gone while the folder holding it
// is there; a missing or malformed record, or an absent folder (an unplugged drive), keeps it.
bool source_changed(const std::string& folder) {
    bool ok = false;
    const std::string text = files::read_small_file(folder + "/source", 64 * 1024, &ok);
    if (!ok) return false;
    std::vector<std::string_view> lines;
    // Only the first three lines count: path, size, mtime. A trailing carriage return is cut so
    // that the numbers still parse.
    for (std::string_view rest = text; !rest.empty() && lines.size() < 3;) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    std::int64_t size = 0, mtime = 0;
    if (lines.size() < 3 || lines[0].empty() || !parse_int(lines[1], size) || !parse_int(lines[2], mtime))
        return false;
    const std::string path(lines[0]);
    const std::string parent = fs::path(path).parent_path().string();
    struct stat st {};
    // A bare file name has an empty parent, so the current folder is checked in its place.
    if (::stat(parent.empty() ? "." : parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    // Whole nanoseconds, compared for equality, so a source put back with an older time counts as
    // changed too.
    const std::int64_t ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return st.st_size != size || ns != mtime;
}

// The bytes of the folder's direct entries, as the listing counts them; 0 when it is gone.
std::int64_t bytes_left(const std::string& folder) {
    std::error_code ec;
    std::int64_t n = 0;
    // Subfolders aren't entered, and an error ends the walk with the sum so far; lstat counts a
    // link as itself, not its target.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0) n += st.st_size;
    }
    return n;
}

// Removes the folder; the bytes really gone (a removal that fails part way counts only
// what went).
std::int64_t remove_entry(const videocore::Cache_Entry& e) {
    std::error_code ec;
    fs::remove_all(e.path, ec);
    if (!ec) return e.size;
    // An entry listed at 100 MB with 30 MB still there reports 70 MB; the 0 covers a folder that
    // now holds more than was listed.
    return std::max<std::int64_t>(0, e.size - bytes_left(e.path));
}

// A used time ahead of now gives a negative difference, so after the clock is set back a folder
// looks recent, not old.
bool recently_used(const std::string& folder, std::int64_t now) {
    return now - videocore::used_at(folder) < HOUR;
}

std::int64_t budget_of(const std::string& root, std::int64_t total) {
    struct statvfs v {};
    if (::statvfs(root.c_str(), &v) != 0) return BUDGET_MOST;
    const std::int64_t free = std::int64_t(v.f_bavail) * std::int64_t(v.f_frsize);
    // The cache's own size is added back so that its growth doesn't shrink its budget. With 4 GB
    // cached and 2 GB free the budget is 3 GB; with 30 GB free the half is 17 GB and the ceiling
    // applies.
    return std::min(BUDGET_MOST, (total + free) / 2);
}

// Works in two passes over one listing and returns the bytes really freed. The second pass follows
// the listing's order without sorting, so dropping the least recently used first depends on
// cache_entries giving them that way.
std::int64_t tidy(const Space_Ask& a, std::int64_t now) {
    videocore::Cache_Listing list = videocore::cache_entries(a.root);
    const std::int64_t budget = budget_of(a.root, list.total);
    std::vector<bool> removed(list.entries.size(), false);
    std::int64_t freed = 0;
    auto take = [&](std::size_t i) {
        const std::int64_t gone = remove_entry(list.entries[i]);
        freed += gone;
        // The total falls by the full listed size even when a removal stops part way, while freed
        // counts what went.
        list.total -= list.entries[i].size;
        removed[i] = true;
    };
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const videocore::Cache_Entry& e = list.entries[i];
        // This comes before the age and source checks, so a folder the project needs, or one used
        // within the hour, stays even if its source has changed.
        if (kept(a, e.path) || recently_used(e.path, now)) continue;
        if (now - e.used >= MONTH || source_changed(e.path)) take(i);
    }
    // The total is checked before each folder: with a budget of 6 GB and folders of 3, 2 and 4 GB,
    // taking the first reaches 6 and the loop stops.
    for (std::size_t i = 0; i < list.entries.size() && list.total > budget; ++i) {
        const videocore::Cache_Entry& e = list.entries[i];
        if (removed[i] || kept(a, e.path) || recently_used(e.path, now)) continue;
        take(i);
    }
    return freed;
}

void space_work(veska::Job& j) {
    auto ask = veska::job_take<Space_Ask>(j);
    if (!ask) return;
    // The clock is read here and handed on, so space_run can be called with any time.
    veska::job_post(j, space_run(*ask, std::int64_t(std::time(nullptr))));
}

}  // namespace

// Kilobytes round up, so 1 byte reads "1 KB"; megabytes and sizes from 10 GB round to the nearest
// whole, so 1.5 MB reads "2 MB". Zero and negative counts read "0 KB".
std::string bytes_words(std::int64_t n) {
    constexpr std::int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (n >= 10 * GB) return std::format("{} GB", (n + GB / 2) / GB);
    if (n >= GB) return std::format("{:.1f} GB", double(n) / double(GB));
    if (n < MB) return std::format("{} KB", n <= 0 ? 0 : (n + KB - 1) / KB);
    return std::format("{} MB", (n + MB / 2) / MB);
}

// Clear passes over the folders in keep but doesn't apply tidy's hour of grace. Measure reports
// the total with kept folders included, beside the part that Clear could remove.
Msg space_run(const Space_Ask& a, std::int64_t now) {
    if (a.task == Space_Task::Tidy) return msg::Space_Tidied{tidy(a, now)};
    const videocore::Cache_Listing list = videocore::cache_entries(a.root);
    std::int64_t freeable = 0, freed = 0;
    for (const videocore::Cache_Entry& e : list.entries) {
        if (kept(a, e.path)) continue;
        if (a.task == Space_Task::Measure)
            freeable += e.size;
        else
            freed += remove_entry(e);
    }
    if (a.task == Space_Task::Measure) return msg::Space_Sized{list.total, freeable};
    return msg::Space_Cleared{freed};
}

// Gathers on the state's side what the job needs, so the job doesn't read State. Both loops
// matter: the first covers media with no item yet, the second a folder still held by an item whose
// media isn't in the project.
Space_Ask space_ask(const State& s, Space_Task task) {
    Space_Ask a{.root = s.cache_root, .task = task};
    for (const videocore::Media& m : *s.project.media) a.keep.push_back(videocore::cache_dir(s.cache_root, m));
    for (const auto& [id, item] : s.items)
        if (item && !item->dir.empty() && !kept(a, item->dir)) a.keep.push_back(item->dir);
    return a;
}

Cmd space_job(const State& s, Space_Task task) {
    return veska::job<Msg>(space_work, space_ask(s, task), {});
}

namespace handle {

Cmd on(State& s, msg::Space_Open&) {
    // The measuring flag is set before the job starts, so a second request meanwhile doesn't start
    // another.
    if (s.space_open || s.space_measuring || s.cache_root.empty()) return {};
    s.space_measuring = true;
    return space_job(s, Space_Task::Measure);
}
Cmd on(State& s, msg::Space_Clear&) {
    if (s.space_clearing || s.space_freeable < 1) return {};
    s.space_clearing = true;
    return space_job(s, Space_Task::Clear);
}
Cmd on(State& s, msg::Space_Cleared& m) {
    // Both flags are reset whatever was freed, so a clear that removed nothing still closes the
    // dialog and allows another.
    s.space_clearing = s.space_open = false;
    if (m.freed < 1) return say(s, "There was nothing to clear.");
    return say(s, std::format("Freed {}.", bytes_words(m.freed)));
}

}  // namespace handle

}  // namespace veska_clips

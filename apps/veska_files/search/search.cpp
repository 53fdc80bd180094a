/*
 * Runs one search request on a worker and posts a single answer, choosing between a folder walk,
 * an archive's index and the rg program by the request's root and mode. The walk and the archive
 * search match names with the same fuzzy score, while rg's hits carry no computed score; each
 * candidate then passes the same kind, age and size filter. The folder walk is driven through
 * callbacks that share one state object, which holds the running counts and the answer. A shared
 * stop flag ends the work early, and a stopped search posts nothing, so partial results don't
 * reach the window.
 */
#include "apps/veska_files/search/search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "apps/launchsearch/files.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_files {

namespace {

// Bytes outside A to Z, including those of multi-byte UTF-8 letters, pass through unchanged
// whatever the locale.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::int64_t mtime_ns(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
    // The test for an empty extension also matters if an array's declared size ever exceeds its
    // entries: the spare places would be empty views and match files without an extension.
    return !ext.empty() && std::ranges::find(list, ext) != list.end();
}

constexpr std::array<std::string_view, 18> document_exts = {".pdf", ".txt", ".md",   ".rst", ".epub", ".mobi",
                                                           ".org", ".rtf", ".doc",  ".docx", ".odt", ".ppt",
                                                           ".pptx", ".xls", ".xlsx", ".ods", ".odp", ".csv"};
constexpr std::array<std::string_view, 8> audio_exts = {".mp3", ".wav", ".flac", ".ogg", ".opus", ".m4a", ".aac", ".wma"};
constexpr std::array<std::string_view, 35> code_exts = {
    ".odin", ".h",    ".c",   ".cc",   ".cpp",  ".hpp", ".go",  ".rs",   ".py",  ".js",  ".ts",   ".jsx",
    ".tsx",  ".lua",  ".rb",  ".java", ".kt",   ".sh",  ".html", ".css", ".scss", ".json", ".toml", ".yaml",
    ".yml",  ".ini",  ".conf", ".cfg", ".xml",  ".sql", ".php", ".pl",   ".vim", ".el",  ".zig"};

// The folders of "/" that hold no files of the user's (pseudo and scratch file systems).
bool system_folder(std::string_view name) {
    constexpr std::array<std::string_view, 6> names = {"proc", "sys", "dev", "run", "tmp", "snap"};
    return std::ranges::find(names, name) != names.end();
}

bool hidden_by_name(std::string_view name) {
    return name.starts_with('.') || name.ends_with('~');
}

// The state shared by the walk's callbacks. It refers to the request without copying it, so the
// request must outlive the walk, and search_names fills the fields by position, so their order
// matters.
struct Name_Walk {
    const Search_Request& r;
    std::string query;  // lower-cased
    std::string base;   // the root with a final "/"
    bool at_slash = false;
    std::unordered_set<std::string> hidden;
    std::size_t examined = 0;
    Search_Answer answer;
    const std::atomic<bool>* stop = nullptr;
};

// Decides for each entry whether it is a result and, separately, whether to go into it. A folder
// whose name doesn't match, or that the filter rejects, is still entered, since files below it may
// match.
launchsearch::Walk_Take name_judge(void* data, const launchsearch::Walk_Item& item) {
    using launchsearch::Walk_Take;
    auto& w = *static_cast<Name_Walk*>(data);
    // Tested before the entry is looked at, so `truncated` means the walk stopped with entries
    // left, not that a further match is known to exist.
    if (w.answer.entries.size() >= search_results_max || w.examined >= search_examined_max) {
        w.answer.truncated = true;
        return Walk_Take::End;
    }
    ++w.examined;
    const std::string name(item.name);
    // Skipping a hidden folder leaves out everything below it too.
    if (!w.r.show_hidden && (hidden_by_name(name) || w.hidden.contains(name))) return Walk_Take::Skip;
    const std::optional<std::int64_t> score = name_score(w.query, name);
    struct stat st{};
    bool stated = false;
    // The stat call is spent just on matches, which need size and time, and on entries whose type
    // the listing didn't give. Links are not followed, so a link is described by its own data.
    if (score || item.listed_type == DT_UNKNOWN)
        stated = ::fstatat(item.folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool is_dir = launchsearch::item_kind(item.listed_type, stated, st.st_mode) == launchsearch::Item_Kind::Folder;
    if (score && stated && search_passes(w.r.filter, name, is_dir, st.st_size, mtime_ns(st))) {
        File_Entry e;
        e.name = name;
        e.name_lower = lower_name(name);
        e.is_dir = is_dir;
        e.size = st.st_size;
        e.mtime = mtime_ns(st);
        // The item's path is relative to the root: base "/data/" and path "docs/a.txt" give
        // "/data/docs/a.txt".
        e.target = w.base + std::string(item.path);
        e.score = *score;
        w.answer.entries.push_back(std::move(e));
    }
    // This comes after the result is stored, so a folder the walk stays out of can still be found
    // by its own name.
    if (!is_dir || launchsearch::walk_never_enters(name)) return Walk_Take::Skip;
    // Directly below the root, path and name are the same length. Thus "/tmp" is skipped when
    // searching "/", but "/home/tmp" is entered.
    const bool in_root = item.path.size() == item.name.size();
    if (in_root && w.at_slash && system_folder(name)) return Walk_Take::Skip;
    return Walk_Take::Enter;
}

void name_entered(void* data, std::string_view folder) {
    auto& w = *static_cast<Name_Walk*>(data);
    // The set is replaced, not extended, because a name hidden in one folder says nothing about
    // the same name in another.
    if (!w.r.show_hidden) w.hidden = hidden_names(w.base + std::string(folder));
}

bool name_stop(void* data) {
    const auto* stop = static_cast<const std::atomic<bool>*>(data);
    // Relaxed order is enough because the flag guards no other data; a null pointer means the
    // search can't be stopped.
    return stop && stop->load(std::memory_order_relaxed);
}

}  // namespace

// For "ab", "a-b.txt" scores 7 + 7 plus a length bonus of 2 + 24 - 7 = 19, so 33; "cab" scores 1 +
// 5 plus 23, so 29. Each query byte takes its first possible place without going back: in "axab"
// the match is the first "a" and the last "b", not the adjacent pair.
std::optional<std::int64_t> name_score(std::string_view query_lower, std::string_view name) {
    std::size_t qi = 0;
    std::int64_t score = 0;
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < name.size() && qi < query_lower.size(); ++i) {
        if (ascii_lower(name[i]) != query_lower[qi]) continue;
        if (i == 0) {
            score += 7;
        } else {
            const char before = name[i - 1];
            score += before == ' ' || before == '-' || before == '.' || before == '/' || before == '_' ? 7 : 1;
        }
        // Without the npos test, npos + 1 would wrap to 0 and a first match at index 0 would
        // wrongly earn the 4 extra points.
        if (last != std::string_view::npos && last + 1 == i) score += 4;
        last = i;
        ++qi;
    }
    if (qi < query_lower.size()) return std::nullopt;
    // The lengths are made signed first; an unsigned subtraction would wrap to a huge bonus for
    // long names.
    const std::int64_t bonus = std::int64_t(query_lower.size()) + 24 - std::int64_t(name.size());
    return score + std::max<std::int64_t>(bonus, 0);
}

// Kinds 2 to 7 reject folders outright, while the age and size bounds apply to folders as well. A
// value equal to a bound passes.
bool search_passes(const Search_Filter& f, std::string_view name, bool is_dir, std::int64_t size, std::int64_t mtime) {
    if (f.kind == 1 && !is_dir) return false;
    if (f.kind >= 2 && f.kind <= 7) {
        if (is_dir) return false;
        const std::string ext = extension_of(name);
        bool ok = false;
        switch (f.kind) {
            case 2: ok = is_image(name); break;
            case 3: ok = listed(document_exts, ext); break;
            case 4: ok = listed(audio_exts, ext); break;
            case 5: ok = is_video(name); break;
            case 6: ok = is_archive(name); break;
            default: ok = listed(code_exts, ext); break;
        }
        if (!ok) return false;
    }
    if (f.after > 0 && mtime < f.after) return false;
    if (f.min_size > 0 && size < f.min_size) return false;
    if (f.max_size > 0 && size > f.max_size) return false;
    return true;
}

Search_Answer search_names(const Search_Request& r, const std::atomic<bool>* stop) {
    // A root that already ends in "/" is kept as it is, so targets under "/" don't start with two
    // slashes.
    Name_Walk w{r, lower_name(r.query), r.root.ends_with('/') ? r.root : r.root + '/', r.root == "/", {}, 0, {}, stop};
    launchsearch::Walk_Plan plan;
    // The root itself is a level, so a depth of 16 below it makes 17 levels. The walk's own cap is
    // lifted because name_judge applies the limits.
    plan.levels = search_depth_max + 1;
    plan.cap = std::size_t(-1);
    plan.judge = name_judge;
    plan.entered = name_entered;
    plan.data = &w;
    plan.stop = name_stop;
    // The cast is there only to fit the plan's untyped pointer; name_stop turns it back to const
    // and just reads it.
    plan.stop_data = const_cast<std::atomic<bool>*>(stop);
    launchsearch::walk_folders(r.root, plan);
    return std::move(w.answer);
}

Search_Answer search_archive(const Search_Request& r, const std::atomic<bool>* stop) {
    Search_Answer a;
    const std::optional<Arc_Split> split = arc_split(r.root);
    if (!split) return a;
    const std::string query = lower_name(r.query);
    const Arc_Held held = arc_index_lock(split->archive);  // held until the entries are gone through
    if (!held.index->err.empty()) return a;
    const std::string& inner = split->inner;
    for (const Arc_Item& item : held.index->items) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const std::string_view path = item.path;
        // With inner path "a/b", the item "a/b/c" is kept, "a/bc" fails the slash test, and "a/b"
        // itself is too short. The length test comes first, so the index into the path stays in
        // range.
        if (!inner.empty() && (path.size() <= inner.size() + 1 || !path.starts_with(inner) || path[inner.size()] != '/'))
            continue;
        // When the path has no slash, rfind gives npos and adding 1 wraps to 0, which takes the
        // whole path as the name.
        const std::string_view name = path.substr(path.rfind('/') + 1);
        if (!r.show_hidden && hidden_by_name(name)) continue;
        const std::optional<std::int64_t> score = name_score(query, name);
        const std::int64_t size = std::max<std::int64_t>(item.size, 0);
        if (!score || !search_passes(r.filter, name, item.is_dir, size, item.mtime)) continue;
        // Reached only by an entry that matched and passed the filter, so here `truncated` does
        // mean that at least one more result exists.
        if (a.entries.size() >= search_results_max) {
            a.truncated = true;
            break;
        }
        File_Entry e;
        e.name = std::string(name);
        e.name_lower = lower_name(e.name);
        e.is_dir = item.is_dir;
        e.size = size;
        e.mtime = item.mtime;
        e.target = arc_place(split->archive, path);
        e.score = *score;
        a.entries.push_back(std::move(e));
    }
    return a;
}

// -F takes the query as plain text, not a pattern, and -e keeps a query that begins with "-" from
// being read as an option. head closes the pipe after 2,000 names, so rg doesn't go on listing.
std::string search_rg_line(const Search_Request& r) {
    return "rg -l -F -i --no-messages " + std::string(r.show_hidden ? "--hidden " : "") + "-e " +
           spawn::sh_quote(r.query) + " " + spawn::sh_quote(r.root) + " | head -n " +
           std::to_string(search_results_max);
}

Search_Answer search_contents(const Search_Request& r, const std::atomic<bool>* stop) {
    Search_Answer a;
    if (spawn::find_in_path("rg").empty()) return a;
    spawn::Options o;
    o.argv = spawn::sh_argv(search_rg_line(r));
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.new_group = true;  // a deadline or a stop ends rg and head with the shell
    o.cancel = stop;
    auto ran = spawn::run(o, std::chrono::seconds(search_rg_seconds));
    if (!ran) return a;
    std::string_view out = ran->out;
    std::size_t lines = 0;
    while (!out.empty()) {
        const std::size_t nl = out.find('\n');
        const std::string_view line = out.substr(0, nl);
        out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
        ++lines;
        // A file name containing a newline arrives as two lines; a second part that doesn't start
        // with "/" is dropped here, and a first part that names no file fails the stat below.
        if (!line.starts_with('/')) continue;
        const std::string path(line);
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) continue;
        const std::string name = path.substr(path.rfind('/') + 1);
        // The hits are passed as non-folders, so the "Folders" kind yields nothing in a content
        // search.
        if (!search_passes(r.filter, name, false, st.st_size, mtime_ns(st))) continue;
        File_Entry e;
        e.name = name;
        e.name_lower = lower_name(name);
        e.size = st.st_size;
        e.mtime = mtime_ns(st);
        e.target = path;
        a.entries.push_back(std::move(e));
    }
    // Counts the lines rg gave, not the entries kept: 2,000 lines of which the filter keeps 10
    // still count as cut short, since head may have held back further matches.
    a.truncated = lines >= search_results_max;
    return a;
}

void search_work(veska::Job& job) {
    std::unique_ptr<Search_Request> r = veska::job_take<Search_Request>(job);
    if (!r) return;
    Search_Answer a;
    // Inside an archive its index is searched by name; contents are never searched there.
    if (r->root.starts_with("archive:/")) {
        if (!r->content) a = search_archive(*r, &job.stop);
    } else {
        a = r->content ? search_contents(*r, &job.stop) : search_names(*r, &job.stop);
    }
    if (veska::job_stopped(job)) return;
    // The number and window id travel back with the answer; search_done compares the number to
    // tell whether it is still wanted.
    veska::job_post(job, Msg(msg::Search_Done{r->gen, std::move(a.entries), a.truncated, r->win}));
}

}  // namespace veska_files

// Folder sizes: measured on jobs, at most three at a time with the rest queued, cached
// until the listings reload, and the listings sorted by size re-sorted once a burst of
// results is in.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

constexpr std::int64_t running_max = 3;
constexpr std::int64_t resort_delay_ms = 150;

struct Size_Job {
    std::string path;
    // The value of dir_size_gen when the job started; dir_size_ready compares it to tell a result
    // from before a reload.
    std::int64_t gen = 0;
};

void dir_size_work(veska::Job& job) {
    auto r = veska::job_take<Size_Job>(job);
    if (!r) return;
    Dir_Size size = r->path.starts_with("archive:/") ? measure_in_archive(r->path) : measure_folder(r->path);
    veska::job_post(job, Msg(msg::Dir_Size_Ready{std::move(r->path), size, r->gen}));
}

Cmd start(State& s, const std::string& path) {
    // In dir_size_pending true means a job is running and false means the path waits in the queue.
    // Callers check running_max first; nothing here does.
    s.dir_size_pending[path] = true;
    ++s.dir_size_running;
    return veska::job<Msg>(dir_size_work, Size_Job{path, s.dir_size_gen}, {});
}

}  // namespace

// The budget counts directory entries, not bytes. Folders wait on an explicit stack, so a deep
// tree does not deepen the call stack.
Dir_Size measure_folder(const std::string& path, std::int64_t budget) {
    Dir_Size out;
    struct stat root{};
    if (::stat(path.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) return out;
    std::vector<std::string> stack{path};
    while (!stack.empty() && budget > 0) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        // O_NOFOLLOW refuses a folder that was replaced by a link after it was put on the stack.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Once this succeeds the stream owns fd, and closedir closes it; only the failure branch
        // closes it by hand.
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            continue;
        }
        std::int64_t seen = 0;
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            // With a budget of 5 and a folder of 8 entries, five are looked at, the budget drops
            // to 0, the outer loop ends and the total is marked approximate.
            if (seen == budget) break;
            ++seen;
            struct stat st{};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (st.st_dev != root.st_dev) continue;  // another file system mounted here
            if (S_ISLNK(st.st_mode)) continue;
            if (S_ISDIR(st.st_mode))
                stack.push_back(folder + (folder.ends_with('/') ? "" : "/") + std::string(name));
            else
                out.bytes += st.st_size;
        }
        ::closedir(d);
        budget -= seen;
    }
    out.approx = budget <= 0;
    return out;
}

Dir_Size measure_in_archive(const std::string& location) {
    Dir_Size out;
    auto split = arc_split(location);
    if (!split) return out;
    // Kept in a local until the return, because the loop walks the index it holds.
    Arc_Held held = arc_index_lock(split->archive);
    const std::string& inner = split->inner;
    for (const Arc_Item& it : held.index->items) {
        if (it.is_dir) continue;
        // The slash must follow the whole name: for "pics", "pics/blue.png" counts but
        // "pics2/a.png" does not. An empty inner path takes the whole archive.
        if (!inner.empty() &&
            !(it.path.size() > inner.size() + 1 && it.path.starts_with(inner) && it.path[inner.size()] == '/'))
            continue;
        out.bytes += std::max<std::int64_t>(0, it.size);
    }
    return out;
}

Cmd dir_size_ask(State& s, const std::string& path) {
    // folders inside archives are measured from the archive's index, never walked
    const bool in_archive = path.starts_with("archive:/");
    if (path.empty() ||
        (!in_archive && (is_virtual(path) || path.starts_with("uri:") || is_network_path(path))))
        return {};
    if (s.dir_sizes.contains(path) || s.dir_size_pending.contains(path)) return {};
    if (s.dir_size_running < running_max) return start(s, path);
    s.dir_size_pending[path] = false;
    s.dir_size_queue.push_back(path);
    return {};
}

Cmd dir_size_ready(State& s, msg::Dir_Size_Ready& m) {
    // Both the mark and the slot are given up before anything else: dir_size_ask ignores a path
    // still pending, so measuring again would otherwise do nothing.
    s.dir_size_pending.erase(m.path);
    s.dir_size_running = std::max<std::int64_t>(0, s.dir_size_running - 1);
    Cmd out;
    if (m.gen != s.dir_size_gen) {
        // measured before the listings reloaded: measured again
        out = dir_size_ask(s, m.path);
    } else if (!s.dir_sizes.contains(m.path)) {
        s.dir_sizes.emplace(std::move(m.path), m.size);
    }
    while (s.dir_size_running < running_max && !s.dir_size_queue.empty()) {
        std::string next = std::move(s.dir_size_queue.front());
        s.dir_size_queue.pop_front();
        auto it = s.dir_size_pending.find(next);
        // A queued path is started only if it is still marked as waiting; one with no mark, or
        // already running, is passed over.
        if (it == s.dir_size_pending.end() || it->second) continue;
        if (s.dir_sizes.contains(next)) {
            s.dir_size_pending.erase(it);
            continue;
        }
        out = veska::batch(std::move(out), start(s, next));
    }
    const bool by_size =
        std::any_of(s.windows.begin(), s.windows.end(), [](const auto& w) { return w->sort_col == 2; });
    // While resort_pending is set no second delay is started, so three results within 150 ms lead
    // to one re-sort.
    if (!s.resort_pending && by_size) {
        s.resort_pending = true;
        out = veska::batch(std::move(out), veska::delay<Msg>(resort_delay_ms, Msg(msg::Dir_Size_Resort{})));
    }
    return out;
}

Cmd dir_sizes_wanted(State& s) {
    Window& w = *s.win;
    if (w.remote || w.path == "network://") return {};
    const auto rows = static_cast<std::int64_t>(w.rows.size());
    std::int64_t from = 0, to = rows;
    // Sorting by size needs the size of every folder, so all rows are asked for. Otherwise only
    // the visible rows of a list are, and a grid asks for none.
    if (w.sort_col != 2) {
        if (w.grid) return {};
        // Clamped because the visible range may reach past the rows: 65 to 80 of 72 rows becomes
        // 65 to 72.
        from = std::clamp<std::int64_t>(w.visible[0], 0, rows);
        to = std::clamp<std::int64_t>(w.visible[1], 0, rows);
    }
    Cmd out;
    for (std::int64_t r = from; r < to; ++r) {
        const std::int64_t at = w.rows[static_cast<std::size_t>(r)];
        if (at < 0 || at >= static_cast<std::int64_t>(w.entries.size())) continue;
        const File_Entry& e = w.entries[static_cast<std::size_t>(at)];
        if (!e.is_dir) continue;
        out = veska::batch(std::move(out), dir_size_ask(s, entry_path(s, e)));
    }
    return out;
}

// Jobs already running are not stopped. Their results arrive with the old number, and
// dir_size_ready then asks again instead of storing them.
void dir_sizes_forget(State& s) {
    s.dir_sizes.clear();
    ++s.dir_size_gen;
}

}  // namespace veska_files

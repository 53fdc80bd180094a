// Rows dragged out to other programs: files of a folder offered as they are; members of an
// archive (or files of a backup) named at once in a folder of their own under the opened-members root and taken
// out on a thread, the toolkit holding the drop until the ready cell says they are whole.
// The last drag out is kept, so dragging the same rows again reuses its copies.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <format>
#include <limits>
#include <set>
#include <thread>

#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/clip/clip_later.hpp"

namespace veska_files {

namespace {

struct Drag_Out_Job {
    std::int64_t seq = 0;
    std::string archive;               // empty: files of a backup, by their locations in `inner`
    std::vector<std::string> inner, targets;
    bool whole = false;  // the base names differ: one extraction serves them all
    veska::Files_Wait* ready = nullptr;
};

// The last drag out (UI thread only); its sequence numbers are atomic, so the UI thread
// can tell without a lock whether its thread has ended.
struct Drag_Out_Cache {
    std::string key;
    std::vector<std::string> targets;
    veska::Files_Wait* ready = nullptr;
    std::int64_t seq = 0;
};
Drag_Out_Cache _drag_out;
std::atomic<std::int64_t> _drag_out_seq{0}, _drag_out_done{0};

void raise_done(std::int64_t seq) {
    std::int64_t seen = _drag_out_done.load();
    while (seen < seq && !_drag_out_done.compare_exchange_weak(seen, seq)) {
    }
}

bool make_folder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return !ec;
}

void drag_out_work(std::unique_ptr<Drag_Out_Job> j) {
    const Utf8_Names utf8;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    peek_tidy(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
    bool ok = true;
    if (j->archive.empty()) {
        // files of a backup, each read whole through the shared repository
        for (std::size_t i = 0; ok && i < j->inner.size(); ++i)
            ok = make_folder(fsx::parent_of(j->targets[i])) &&
                 bk_write_to(j->inner[i], j->targets[i], std::numeric_limits<std::int64_t>::max(), false);
        j->inner.clear();  // nothing more to take out below; the copies are made read-only there
        for (const std::string& t : j->targets)
            if (struct stat st{}; ok && ::lstat(t.c_str(), &st) == 0) ::chmod(t.c_str(), st.st_mode & 07555);
    } else if (j->whole) {
        // a member whose data failed reaches no one as if it were whole
        ok = make_folder(fsx::parent_of(j->targets[0])) &&
             extract_one(0, j->archive, fsx::parent_of(j->targets[0]), "", j->inner).note.empty();
    }
    for (std::size_t i = 0; ok && i < j->inner.size(); ++i) {
        if (!j->whole)
            ok = make_folder(fsx::parent_of(j->targets[i])) &&
                 extract_one(0, j->archive, fsx::parent_of(j->targets[i]), "", {j->inner[i]}).note.empty();
        struct stat st{};
        if (!ok || ::lstat(j->targets[i].c_str(), &st) != 0) {
            ok = false;
            break;
        }
        if (S_ISREG(st.st_mode)) ::chmod(j->targets[i].c_str(), st.st_mode & 07555);
    }
    veska::files_wait_announce(*j->ready, ok);
    raise_done(j->seq);
    veska::files_wait_release(j->ready);
}

veska::Files_Listed listed(const std::vector<std::string>& paths, veska::Files_Wait* wait,
                           std::pmr::memory_resource* m) {
    veska::Files_Listed out{.paths = std::pmr::vector<std::pmr::string>(m), .wait = wait};
    for (const std::string& p : paths) out.paths.emplace_back(std::string_view(p));
    return out;
}

veska::Files_Listed archive_out(const std::vector<std::string>& rows, std::pmr::memory_resource* m) {
    std::string key;
    for (const std::string& r : rows) key += (key.empty() ? "" : "\n") + r;
    if (key == _drag_out.key) {
        if (_drag_out_done.load() < _drag_out.seq) return listed(_drag_out.targets, _drag_out.ready, m);
        if (std::ranges::all_of(_drag_out.targets, [](const std::string& t) { return fsx::lexists(t); }))
            return listed(_drag_out.targets, nullptr, m);
    }
    auto job = std::make_unique<Drag_Out_Job>();
    if (const auto b = bk_split(rows[0])) {
        // a backup's files: those of the first row's backup, each copied whole
        for (const std::string& r : rows)
            if (const auto s = bk_split(r); s && !s->name.empty() && s->name == b->name && !s->rest.empty())
                job->inner.push_back(r);
    } else {
        const auto first = arc_split(rows[0]);
        if (!first) return listed({}, nullptr, m);
        job->archive = first->archive;
        for (const std::string& r : rows)
            if (const auto s = arc_split(r); s && s->archive == first->archive && !s->inner.empty())
                job->inner.push_back(s->inner);
    }
    if (job->inner.empty()) return listed({}, nullptr, m);
    job->seq = ++_drag_out_seq;
    const std::string folder = std::format("{}/dragged-{}-{}", peek_root(), ::getpid(), job->seq);
    std::set<std::string> names;
    for (const std::string& p : job->inner) names.insert(fsx::base_of(p));
    job->whole = names.size() == job->inner.size();
    for (std::size_t i = 0; i < job->inner.size(); ++i)
        job->targets.push_back(job->whole ? std::format("{}/{}", folder, fsx::base_of(job->inner[i]))
                                          : std::format("{}/{}/{}", folder, i, fsx::base_of(job->inner[i])));
    job->ready = veska::files_wait_make();  // the job's reference
    veska::files_wait_release(_drag_out.ready);
    _drag_out = {key, job->targets, job->ready, job->seq};
    veska::files_wait_hold(_drag_out.ready);  // the cache's
    veska::Files_Listed out = listed(_drag_out.targets, _drag_out.ready, m);
    try {
        std::thread(drag_out_work, std::move(job)).detach();
    } catch (const std::system_error&) {
        veska::files_wait_announce(*_drag_out.ready, false);
        raise_done(_drag_out.seq);
        veska::files_wait_release(_drag_out.ready);  // the job's, as no thread holds it
    }
    return out;
}

}  // namespace

veska::Files_Listed files_out_of_rows(void* user, std::uint64_t tag, std::int64_t count, std::pmr::memory_resource* m) {
    const std::vector<std::string> paths = files_of_rows(*static_cast<const Window*>(user), std::int64_t(tag), count);
    if (paths.empty()) return listed({}, nullptr, m);
    if (paths[0].starts_with("archive:/") || paths[0].starts_with("backup://")) return archive_out(paths, m);
    return listed(paths, nullptr, m);
}

}  // namespace veska_files

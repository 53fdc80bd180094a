// Making room on a nearly full destination by dropping the oldest backups.
#include "apps/backupcore/internal.hpp"

#include <algorithm>
#include <map>
#include <sys/statfs.h>

namespace backupcore {

namespace {

// Keeps a backup going when its destination runs short: space is freed before the first try, and
// again after a write failure on a nearly full disk. Old backups are dropped one at a time, oldest
// first, but the newest of a host and home pair stays; the pair is keyed with a NUL between its
// halves so that "ab" + "c" and "a" + "bc" differ. The choice relies on the list running oldest
// first, as snapshots() sorts it. The statfs helpers supply the figures for the threshold and for
// rounding sizes to blocks.
std::string group_of(const Snapshot& s) { return s.host + '\0' + s.home; }

struct Space {
    std::int64_t total = 0;
    std::int64_t available = 0;
    std::int64_t block = 0;
};

std::optional<Space> space_of(const std::string& path) {
    struct statfs st{};
    if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
    auto mul = [](std::uint64_t a, std::uint64_t b) {
        // Dividing first tests for overflow without causing it; a product too large for a signed
        // 64-bit number becomes INT64_MAX.
        if (a && b > std::uint64_t(INT64_MAX) / a) return INT64_MAX;
        return std::int64_t(a * b);
    };
    // f_bavail leaves out the blocks kept back for root, which an ordinary user's backup couldn't
    // fill.
    return Space{mul(st.f_bsize, st.f_blocks), mul(st.f_bsize, st.f_bavail), std::int64_t(st.f_bsize)};
}

// The space of the file system of `path`, or of its nearest folder that stands.
std::optional<Space> space_near(const std::string& path) {
    std::string at = path.empty() ? std::string(".") : path;
    for (;;) {
        if (auto s = space_of(at)) return s;
        const auto slash = at.find_last_of('/');
        if (at == "/" || at == ".") return std::nullopt;
        // Goes up one folder at a time: "a/b/c" gives "a/b", "a", then "."; "/x" gives "/". Both
        // ends stop the loop above.
        at = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : at.substr(0, slash);
    }
}

}  // namespace

// Half a percent of the disk, between 64 MiB and 1 GiB: 100 GiB gives 512 MiB, and the bounds take
// over below 12.5 GiB and above 200 GiB.
std::int64_t room_threshold(std::int64_t total) { return std::clamp<std::int64_t>(total / 200, 67108864, 1073741824); }

bool nearly_full(const std::string& path) {
    // A file system that can't be measured counts as not nearly full, so no backup is dropped on a
    // guess.
    auto s = space_of(path);
    return s && s->total > 0 && s->available < room_threshold(s->total);
}

std::optional<std::int64_t> room_free(const std::string& path) {
    if (auto s = space_near(path)) return s->available;
    return std::nullopt;
}

std::int64_t room_block(const std::string& path) {
    auto s = space_near(path);
    return s && s->block > 0 ? s->block : 4096;
}

std::int64_t room_for(std::int64_t size, std::int64_t block) {
    if (size <= 0) return 0;
    if (block <= 1) return size;
    if (size > INT64_MAX - block) return INT64_MAX;
    // Rounds up to whole blocks: 4097 bytes in blocks of 4096 take 8192. The check above keeps the
    // sum from overflowing.
    return (size + block - 1) / block * block;
}

std::optional<std::string> room_plan(const std::vector<Snapshot>& list, const std::vector<std::string>& tried) {
    std::map<std::string, std::string> newest;
    // Later records overwrite earlier ones, so each group ends with its newest. For A1, B1, A2 the
    // plan is A1; B1 stays, being the only one of its group.
    for (const Snapshot& s : list) newest[group_of(s)] = s.name;
    for (const Snapshot& s : list) {
        if (newest[group_of(s)] == s.name) continue;
        if (std::find(tried.begin(), tried.end(), s.name) != tried.end()) continue;
        return s.name;
    }
    return std::nullopt;
}

bool make_room(Repo& repo, std::int64_t& dropped) {
    // A restore reading now would keep every pack: deleting records would free nothing.
    if (someone_reading(repo)) return false;
    std::vector<std::string> tried;
    for (;;) {
        auto list = snapshots(repo);
        auto name = room_plan(list, tried);
        if (!name) return false;
        Prune_Result r;
        if (forget_and_prune(repo, {*name}, false, r) != Error::None || r.restore_reading) return false;
        dropped += r.forgotten;
        if (r.bytes_freed > 0) return true;
        // A backup that was forgotten but freed nothing, its data being shared, is gone from the
        // next list. One that wasn't forgotten would be picked forever, so it is remembered here.
        if (r.forgotten == 0) tried.push_back(*name);
    }
}

Backup_Room_Result backup_making_room(Repo& repo, const Backup_Options& options) {
    Backup_Room_Result out;
    if (nearly_full(repo.path)) {
        std::int64_t freed = 0;
        drop_unlisted(repo, freed);
        while (nearly_full(repo.path) && make_room(repo, out.dropped)) {
        }
    }
    for (;;) {
        auto r = backup(repo, options);
        if (r) {
            out.error = Error::None;
            out.snapshot = std::move(*r);
            return out;
        }
        out.error = r.error();
        // Only a failed write on a nearly full disk is worth another try; other errors go back at
        // once.
        if (out.error != Error::Write_Failed || !nearly_full(repo.path)) return out;
        std::int64_t freed = 0;
        drop_unlisted(repo, freed);
        if (!make_room(repo, out.dropped)) return out;
        if (Progress* p = options.progress) {
            // The next try counts from the start, so what the failed one counted must not be added
            // to it.
            for (auto* c : {&p->files, &p->dirs, &p->bytes, &p->new_bytes, &p->reserved}) c->store(0);
        }
    }
}

}  // namespace backupcore

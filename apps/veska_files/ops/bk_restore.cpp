/*
 * Restores entries of a backup as one transfer job. On the UI side bk_put packs the paired paths
 * into a request, starts the job and notes under its id what to open or say afterwards. The job
 * body bk_put_run unlocks the repository, counts the work, then restores entry by entry through
 * restore_watched, with the mode deciding whether a target is skipped, renamed or used as it is. A
 * finished job leaves its counts in a map behind a mutex, where bk_put_done collects them for the
 * closing toast.
 */
#include "apps/veska_files/ops/bk_restore.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <format>
#include <map>
#include <mutex>
#include <thread>

#include "apps/fsx/fsx.hpp"
#include "apps/trash/trash.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/words/words.hpp"
#include "sys/secret/secret.hpp"

namespace veska_files {

namespace bc = backupcore;

namespace {

// Guards done_counts, which the job's thread fills and the UI thread empties.
std::mutex done_mu;
std::map<std::int64_t, Bk_Outcome> done_counts;  // by job id, until the UI thread takes them

std::string restore_last_part(std::string_view rel) {
    while (rel.ends_with('/')) rel.remove_suffix(1);
    // An empty path is the top of the backup, which has no name of its own.
    if (rel.empty()) return ".";
    const std::size_t slash = rel.rfind('/');
    return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

// One entry restored on a thread of its own while the worker looks every 80 ms: the
// engine's counts become the job's progress, and the job's stop reaches the engine.
bc::Error restore_watched(std::int64_t job, bc::Repo& repo, const bc::Snapshot& snap, const std::string& rel,
                          const std::string& target, const std::string& trash, bc::Restore_Result& result) {
    bc::Progress progress;
    const bc::Restore_Options options{.progress = &progress, .trash = trash};
    // err and result are plain variables written by the worker. Storing done with release and
    // loading it with acquire, and the join after that, make them readable here once the loop has
    // ended.
    std::atomic<bool> done{false};
    bc::Error err = bc::Error::None;
    std::int64_t seen_files = 0, seen_bytes = 0;
    // The engine counts totals while the job wants additions, so only the difference is passed on:
    // from 3 files and 900 bytes to 5 files and 1500 bytes adds 2 and 600.
    auto pass_on = [&] {
        const std::int64_t f = progress.files.load(std::memory_order_relaxed);
        const std::int64_t b = progress.bytes.load(std::memory_order_relaxed);
        if (f != seen_files || b != seen_bytes) _job_add(job, f - seen_files, b - seen_bytes, "");
        seen_files = f;
        seen_bytes = b;
    };
    std::thread worker;
    try {
        worker = std::thread([&] {
            err = bc::restore_as(repo, snap, rel, target, options, result);
            done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // The restore runs to its end right here, so a stop asked for meanwhile is noticed at the
        // gate before the next entry at the earliest.
        err = bc::restore_as(repo, snap, rel, target, options, result);  // no thread: no progress meanwhile
        pass_on();
        return err;
    }
    while (!done.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        pass_on();
        bool queued = false, paused = false;
        // This only asks the engine to stop. The loop goes on until the worker has returned,
        // because the worker still uses this function's variables.
        if (_job_flags(job, queued, paused)) progress.stop.store(true, std::memory_order_relaxed);
    }
    worker.join();
    // Picks up what was counted after the last look, so a restore that ends between two looks is
    // still counted in full.
    pass_on();
    return err;
}

void fail(std::int64_t id, std::string words) {
    _job_finish(id, Job_State::Failed, words);
}

}  // namespace

Cmd bk_put(State& s, Bk_Put_Mode mode, std::string snap, std::vector<std::string> rels,
           std::vector<std::string> targets, std::string label, std::string aside, std::string done) {
    // rels[i] is restored to targets[i], so lists of different lengths can't be used.
    if (rels.empty() || rels.size() != targets.size()) return {};
    auto req = std::make_shared<Bk_Put_Req>();
    req->mode = mode;
    req->snap = std::move(snap);
    req->rels = std::move(rels);
    // Copied, because the targets are needed again below for the job and for peek_open.
    req->targets = targets;
    req->aside = std::move(aside);
    req->trash = trash::home_bin();
    // Words for a backup place that has gone away. They stay empty for the other kinds, for which
    // bk_put_run speaks of the drive.
    req->gone = s.bk_kind == Bk_Kind::Folder  ? "The backup folder isn't there any more."
                : s.bk_kind == Bk_Kind::Share ? "The network share isn't connected any more."
                                              : "";
    Transfer_Extra extra;
    extra.backup = std::move(req);
    Cmd started = start_transfer_with(s, FS_Op::Backup, targets, "", Conflict_Policy::Keep_Both, std::move(label),
                                      std::move(extra));
    // next_job_id is read after start_transfer_with, not before: both maps are keyed by the number
    // it holds once the job has been made.
    if (mode == Bk_Put_Mode::To_Open) s.peek_open[s.next_job_id] = targets[0];
    if (!done.empty()) s.bk_done_texts[s.next_job_id] = std::move(done);
    return started;
}

// Each way out ends the job exactly once, through fail or _job_finish, so a new early return needs
// one of them too.
void bk_put_run(const Transfer_Args& a) {
    if (!a.extra.backup) {
        fail(a.id, "There's nothing to restore.");
        return;
    }
    const Bk_Put_Req& q = *a.extra.backup;
    std::optional<Bk_Key_Held> key = bk_key_get();
    if (!key) {
        fail(a.id, q.gone.empty() ? "The backup drive isn't plugged in any more." : q.gone);
        return;
    }
    auto opened = bc::open(key->root);
    if (!opened) {
        fail(a.id, bk_error_words(opened.error(), ""));
        return;
    }
    bc::Repo_Ptr repo = std::move(*opened);
    // Closes the repository and then drops the key on every return from here on. It is declared
    // after both, and so is destroyed before them.
    struct Closer {
        bc::Repo_Ptr& r;
        std::optional<Bk_Key_Held>& k;
        ~Closer() {
            bc::repo_close(r);
            k.reset();  // the copy wipes itself
        }
    } closer{repo, key};
    if (bc::Error e = bc::unlock_machine(*repo, key->key); e != bc::Error::None) {
        fail(a.id, e == bc::Error::Wrong_Secret ? std::string(bk_wrong_key_words) : bk_error_words(e, repo->why));
        return;
    }
    const std::vector<bc::Snapshot> snaps = bc::snapshots(*repo);
    // Points into snaps, which therefore has to stay alive and unchanged until the last entry is
    // restored.
    const bc::Snapshot* snap = nullptr;
    for (const bc::Snapshot& s : snaps)
        if (s.name == q.snap) snap = &s;
    if (!snap) {
        fail(a.id, "That backup isn't on the drive any more. It may have been tidied away to make room.");
        return;
    }
    // Counting first: an entry missing from the backup ends the job before anything is written.
    std::vector<bool> is_dir(q.rels.size(), false), skip(q.rels.size(), false);
    std::int64_t files = 0, bytes = 0;
    {
        // This reader serves the counting only and is gone before the first restore starts.
        bc::Reader reader(*repo);
        for (std::size_t i = 0; i < q.rels.size(); ++i) {
            // Entries that are back in place are neither looked up nor counted, so the totals
            // cover just what is still missing.
            if (q.mode == Bk_Put_Mode::Missing && !bk_gone_at(q.targets[i])) {
                skip[i] = true;
                continue;
            }
            auto e = bc::lookup(reader, *snap, q.rels[i]);
            if (!e) {
                fail(a.id, e.error() == bc::Error::Not_Found
                               ? std::format("\u201c{}\u201d isn't in that backup.", restore_last_part(q.rels[i]))
                               : bk_error_words(e.error(), repo->why));
                return;
            }
            // Remembered for naming later: a folder's name has no extension to keep apart.
            is_dir[i] = e->kind == "d";
            bk_tally(reader, *e, files, bytes);
        }
    }
    _job_totals(a.id, files, bytes);
    Bk_Outcome out;
    bc::Restore_Result result;
    for (std::size_t i = 0; i < q.rels.size(); ++i) {
        // Asked before each entry. A stop leaves what was already restored where it is.
        if (_job_gate(a.id)) {
            _job_finish(a.id, Job_State::Stopped, "");
            return;
        }
        std::string target = q.targets[i];
        switch (q.mode) {
            case Bk_Put_Mode::Missing:
                // Looked at a second time, since an entry may have come back while earlier ones
                // were being restored. With five entries of which two are back, already_there ends
                // at 2 and restored at 3.
                if (skip[i] || !bk_gone_at(target)) {
                    ++out.already_there;
                    continue;
                }
                break;
            case Bk_Put_Mode::To_Open: {
                std::error_code ec;
                // An existing folder is no error for create_directories, so ec is set only when
                // the folder really couldn't be made.
                std::filesystem::create_directories(fsx::parent_of(target), ec);
                if (ec) {
                    fail(a.id, "There's no room to take it out to open it.");
                    return;
                }
                break;
            }
            case Bk_Put_Mode::Into_Folder:
                // The free name is chosen right before the restore, so it also avoids entries this
                // same job has just written.
                if (fsx::lexists(target))
                    target = bk_free_dest(fsx::parent_of(target), restore_last_part(q.rels[i]), is_dir[i], q.aside);
                break;
            // The target stays as it is. The engine is given the home bin's path for what stands
            // in the way, and result.moved says how much was put aside.
            case Bk_Put_Mode::In_Place: break;
        }
        _job_add(a.id, 0, 0, fsx::base_of(target));
        // One result goes through all the calls. Files that failed inside an entry don't end the
        // loop; they are looked at once it is over.
        const bc::Error e = restore_watched(a.id, *repo, *snap, q.rels[i], target, q.trash, result);
        if (e == bc::Error::Cancelled) {
            _job_finish(a.id, Job_State::Stopped, "");
            return;
        }
        if (e != bc::Error::None) {
            fail(a.id, bk_error_words(e, repo->why));
            return;
        }
        // A copy taken out for viewing loses its write permissions, as changes to it wouldn't
        // reach the backup.
        if (q.mode == Bk_Put_Mode::To_Open) bk_read_only(target);
        ++out.restored;
    }
    // The job counts as failed even though the other files were restored. Three failures give the
    // first one's name and reason, followed by "(and 2 more)".
    if (!result.failed.empty()) {
        const bc::Skip& first = result.failed.front();
        fail(a.id, std::format("{}: {}{}", restore_last_part(first.path), first.why,
                               result.failed.size() > 1 ? std::format(" (and {} more)", result.failed.size() - 1)
                                                        : std::string()));
        return;
    }
    out.written = result.files;
    out.put_aside = result.moved;
    // Stored before the job is marked done, because the UI thread may come for the counts as soon
    // as it sees that state and would otherwise find none.
    bk_outcome_put(a.id, out);
    _job_finish(a.id, Job_State::Done, "");
}

void bk_outcome_put(std::int64_t id, const Bk_Outcome& o) {
    std::lock_guard hold(done_mu);
    done_counts[id] = o;
}

std::string bk_done_sentence(const Bk_Outcome& o, const std::string& done) {
    const std::int64_t a = o.already_there, r = o.restored, p = o.put_aside, w = o.written;
    // The order of the cases matters: entries that were already there come first, and the bin is
    // mentioned only when there were none. One item put aside among several written files, such as
    // p = 1 and w = 4, gets the plain sentence.
    if (a > 0 && r == 0) return "Nothing needed putting back: it's all on your computer again.";
    if (a > 0)
        return std::format("Put back {}. {}", r == 1 ? std::string("1 item") : count_words(r) + " items",
                           a == 1 ? std::string("One was there again already, so it was left as it is.")
                                  : count_words(a) + " were there again already, so they were left as they are.");
    if (p == 1 && w <= 1) return done + " The one you had is in the Rubbish Bin.";
    if (p >= 2) return std::format("{} The {} of yours that differed are in the Rubbish Bin.", done, count_words(p));
    return done;
}

// Counts and text are both taken out whatever the job's end, so neither map keeps entries of
// finished jobs. The toast appears only for a job that is done and has left its counts.
void bk_put_done(State& s, std::int64_t id, const Job_View* view) {
    std::optional<Bk_Outcome> o;
    {
        std::lock_guard hold(done_mu);
        if (auto it = done_counts.find(id); it != done_counts.end()) {
            o = it->second;
            done_counts.erase(it);
        }
    }
    auto it = s.bk_done_texts.find(id);
    if (it == s.bk_done_texts.end()) return;
    const std::string done = std::move(it->second);
    s.bk_done_texts.erase(it);
    if (o && view && view->state == Job_State::Done && s.win) push_toast(s, bk_done_sentence(*o, done), veska::Tone::Success);
}

// Adds to the caller's sums, walking down through folders. Links and other kinds add nothing, a
// negative size counts as 0, and a folder whose tree can't be loaded is left out, so the totals
// can be lower than what is restored.
void bk_tally(bc::Reader& r, const bc::Entry& e, std::int64_t& files, std::int64_t& bytes) {
    if (e.kind == "f") {
        ++files;
        bytes += std::max<std::int64_t>(0, e.size);
    } else if (e.kind == "d") {
        auto tree = bc::load_tree_hex(r, e.tree);
        if (!tree) return;
        for (const bc::Entry& c : tree->entries) bk_tally(r, c, files, bytes);
    }
}

int bk_read_only(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    // chmod follows links, so without this the file a link points to would lose its write
    // permission.
    if (S_ISLNK(st.st_mode)) return 0;
    if (S_ISDIR(st.st_mode))
        if (DIR* d = ::opendir(path.c_str())) {
            // The names are gathered and the folder closed before going deeper, so a deep tree
            // doesn't hold one open folder per level.
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d))
                if (std::string_view n = e->d_name; n != "." && n != "..") names.emplace_back(n);
            ::closedir(d);
            for (const std::string& n : names) bk_read_only(path + "/" + n);
        }
    // Takes the write bits from everyone and keeps the rest: 0644 becomes 0444 and 0755 becomes
    // 0555. The returned error concerns this path alone, not what lies inside it.
    return ::chmod(path.c_str(), st.st_mode & 07777 & ~mode_t(0222)) == 0 ? 0 : errno;
}

// Without a tag this is ordinary numbering. With the tag "old", "notes.txt" becomes "notes (backup
// old).txt", then "notes (backup old 2).txt" if that is taken.
std::string bk_free_dest(const std::string& folder, std::string_view name, bool is_dir, std::string_view tag) {
    if (tag.empty()) return numbered_path(folder, name, is_dir);
    const std::string dir = folder == "/" ? "" : folder;
    // A folder called "v1.2" is kept whole, so the tag goes behind it and not before ".2".
    const Name_Split split = is_dir ? Name_Split{std::string(name), {}} : arc_split_ext(name);
    for (std::int64_t n = 1;; ++n) {
        std::string c = n == 1 ? std::format("{}/{} (backup {}){}", dir, split.stem, tag, split.ext)
                               : std::format("{}/{} (backup {} {}){}", dir, split.stem, tag, n, split.ext);
        if (!fsx::lexists(c)) return c;
    }
}

}  // namespace veska_files

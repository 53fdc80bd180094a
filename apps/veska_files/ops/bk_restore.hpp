// Restoring from backups: one request, made by `bk_put`, carried by a transfer job of the
// kind Backup and run by the transfer worker (`bk_put_run`), which opens the repository
// with a handle of its own, counts what will be written, restores each entry on a watched
// thread (its progress read and its stop passed on every 80 ms) and leaves the counts
// behind for the sentence said when the job ends (`bk_put_done`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/ops/transfer.hpp"

namespace veska_files {

enum class Bk_Put_Mode : std::uint8_t {
    In_Place,     // back where they were in the home folder; a differing file goes to the bin first
    Into_Folder,  // into a chosen folder; a taken name gives a free one beside it
    To_Open,      // a private copy, made read-only
    Missing,      // only what is gone from the home folder; what came back is left alone
};

struct Bk_Put_Req {
    Bk_Put_Mode mode = Bk_Put_Mode::In_Place;
    std::string snap;
    std::vector<std::string> rels;     // paths inside the backup, relative to its home folder
    std::vector<std::string> targets;  // one per path
    std::string aside;                 // the word free names carry ("report (backup 3 Mar).txt"); may be empty
    std::string trash;                 // the home rubbish bin, where replaced files go
    std::string gone;                  // the words for a destination that went away; may be empty
};

struct Bk_Outcome {
    std::int64_t written = 0, put_aside = 0, already_there = 0, restored = 0;
};

// Starts the restore job; nothing when `rels` is empty or `targets` differs in length.
// `label` is its line in the transfers panel, `done` the sentence said when it ends well
// (empty: none).
Cmd bk_put(State& s, Bk_Put_Mode mode, std::string snap, std::vector<std::string> rels,
           std::vector<std::string> targets, std::string label, std::string aside, std::string done);
// The worker's part: ends the job once.
void bk_put_run(const Transfer_Args& a);
// The counts of a restore job that ended well, kept for the UI thread.
void bk_outcome_put(std::int64_t id, const Bk_Outcome& o);
// A Backup job ended: its sentence shown as a toast when it is done.
void bk_put_done(State& s, std::int64_t id, const Job_View* view);
// The sentence for a restore that ended well.
std::string bk_done_sentence(const Bk_Outcome& o, const std::string& done);
// Adds the files under a backup entry and their bytes; folders that don't read add nothing.
void bk_tally(backupcore::Reader& r, const backupcore::Entry& e, std::int64_t& files, std::int64_t& bytes);
// Takes the write bits away from `path` and, for a folder, from all it holds (links left
// be; a folder after what it holds). 0, or the errno of the first look or change that failed.
int bk_read_only(const std::string& path);
// A path in `folder` that nothing holds yet: NAME, then "STEM 2.EXT", …; with a `tag`
// "STEM (backup TAG).EXT", then "STEM (backup TAG 2).EXT", … (a file keeps its archive
// extension whole; a folder's name is never split).
std::string bk_free_dest(const std::string& folder, std::string_view name, bool is_dir, std::string_view tag);

}  // namespace veska_files

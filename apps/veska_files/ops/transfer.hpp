// Transfers: copies, moves, binnings, deletions and restores from the bin, each a job of
// the table in jobs/ with a worker thread of its own. The worker counts, passes its gate,
// works item by item with progress and questions, ends the job once and reports once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/jobs/jobs.hpp"
#include "sys/secret/secret.hpp"

namespace veska_files {

struct Bk_Put_Req;

// What archive jobs carry besides their sources. Extract: the members to take out (inner
// paths, relative to `inner_dir` inside the archive; none: the whole archive). Compress:
// the kind of archive and, for a locked zip, its password (zeroed when let go). A restore
// from a backup: its request.
struct Transfer_Extra {
    std::vector<std::string> inner;
    std::string inner_dir;
    bool peek = false;
    Arc_Format format = Arc_Format::Zip;
    secret::Bytes password;
    std::shared_ptr<const Bk_Put_Req> backup;
};

// What a worker is handed; it owns this for the life of the job.
struct Transfer_Args {
    std::int64_t id = 0;
    FS_Op op = FS_Op::Copy;
    std::vector<std::string> srcs;
    std::string dst;  // the destination folder; empty where the op has none
    Conflict_Policy policy = Conflict_Policy::Keep_Both;
    std::int64_t win = 0;
    Transfer_Extra extra;
};

// The title: "Copying “b.txt” to Documents", "Moving 3 items to the Rubbish Bin", …
std::string transfer_label(FS_Op op, const std::vector<std::string>& srcs, const std::string& dst_title);
// The name an item is shown and placed under: a binned item's former name, else its own.
std::string transfer_name(const std::string& path);

// Performs the job and ends it with exactly one _job_finish; returns the items of a
// Trash job that no bin could take.
std::vector<std::string> run_transfer(const Transfer_Args& a);

// Counting what lies under paths: files, links and other entries as items with their
// sizes (without `sizes`, items alone: no file's status is read), folders not counted,
// links never followed, 64 levels at most.
void _scan_one(const std::string& path, std::int64_t& items, std::int64_t& bytes, int depth, bool sizes = true);
std::int64_t scan_totals(const std::vector<std::string>& paths, std::int64_t& items);

// How a copy reaches the disk: not at all (a copy); file by file and folder by folder as
// they are made (`Each`, where a flush of the whole file system may not reach the files:
// FUSE); or through one flush of the target's file system after the copies (`Later`,
// `fsx::flush_file_system`), which the caller makes before any source is removed.
enum class Copy_Sync : std::uint8_t { None, Each, Later };
// The way for copies into the folder `dst`.
Copy_Sync sync_for(const std::string& dst);

// Copies one file, link or folder tree to `target` with the job's progress, asking the
// user about each failure; a file is never written over. `err` is the error the user
// chose to go on after; the result is true when the job must stop.
bool copy_any_prog(const std::string& src, const std::string& target, std::int64_t job, int depth, Copy_Sync sync,
                   fsx::Fs_Error& err);

// The folder lies at or above `dst`'s real place (compared by device and inode), so a
// copy or move of it there would go inside itself.
bool goes_inside_itself(const std::string& src, const std::string& dst);
// `src` lies inside the folder `target` (by device and inode, through links).
bool lies_inside(const std::string& src, const std::string& target);

}  // namespace veska_files

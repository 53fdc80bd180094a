// The backups as places: "backup://" lists the backups of the open repository, each
// labelled with its time as people say it, and "backup://NAME/PATH" the folder PATH of the
// backup NAME, read through the backup engine. The repository is opened and held by the
// caller; these read it and touch nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_files/core/records.hpp"
#include "apps/veska_files/listing/entry.hpp"

namespace veska_files {

// The backup was made of this home folder on this computer; a backup that recorded no
// home or no computer name is taken as such on that count. Empty `home`: never.
bool bk_ours(const backupcore::Snapshot& s, std::string_view home, std::string_view host);
// The backup's entries can be set against the live home folder: it is ours, or it was made
// of the same home folder elsewhere and the repository holds no backup of ours at all (as
// after moving to a new computer).
bool bk_lines_up(const backupcore::Snapshot& s, const std::vector<backupcore::Snapshot>& snaps,
                 std::string_view home, std::string_view host);
// Nothing is at the path now (lstat fails with ENOENT or ENOTDIR); other failures: present.
bool bk_gone_at(const std::string& path);
// The sentence for an engine error; `why` is the engine's explanation of its last error.
std::string bk_error_words(backupcore::Error e, std::string_view why);

// One label per backup, in the repository's order: its time ("Today at 09:07"), the
// computer in parentheses when another made it, and " (2)", " (3)"… on repeats, counted
// from the newest, which keeps the plain label.
std::vector<Bk_Label> bk_snap_labels(const std::vector<backupcore::Snapshot>& snaps, std::string_view host,
                                     std::int64_t now);

// Whether backup `i` of `snaps` (oldest first) is of the series and holds the folder `rel`
// (empty: its top). The series: with `ref`, the backups of the same computer and home folder
// as `ref`; without, those bk_ours accepts for `home` and `host`.
struct Bk_Dir_Query {
    backupcore::Reader* reader = nullptr;
    const std::vector<backupcore::Snapshot>* snaps = nullptr;
    std::string rel;
    const backupcore::Snapshot* ref = nullptr;
    std::string home, host;
};
std::int64_t bk_snap_index(const std::vector<backupcore::Snapshot>& snaps, std::string_view name);
bool bk_holds_dir(std::size_t i, const Bk_Dir_Query& q);
// The nearest older and newer backups around `i` that hold the folder; −1 for none.
struct Bk_Neighbours {
    std::int64_t older = -1, newer = -1;
};
Bk_Neighbours bk_neighbours(std::int64_t i, const Bk_Dir_Query& q);

struct Backup_Listing {
    std::vector<File_Entry> entries;
    std::string err;              // the sentence shown instead of entries
    std::vector<Bk_Label> labels;  // of every backup, also when the listing fails
    Bk_Here here;                 // a backup's folder: where it stands (place empty otherwise)
};
// The entries of a backup location: at "backup://" one folder per backup, else the items
// of the named backup's folder, marked `gone` when the backup lines up with `home` and the
// item is no longer there.
Backup_Listing backup_entries(backupcore::Repo& repo, const std::vector<backupcore::Snapshot>& snaps,
                              std::string_view location, const std::string& home, std::string_view host,
                              std::int64_t now);

// A file of a backup ("PATH" inside the backup `snap`) copied for a look at it (a thumbnail,
// the start of a text) to `dest`, a new file (0600; never an existing file or a link): all
// of it, or with `keep_head` its first `limit` bytes. False, with nothing left at `dest`,
// for what is no file there, a file longer than `limit` without `keep_head`, and what
// doesn't read back or can't be written.
bool bk_look_write(backupcore::Repo& repo, const backupcore::Snapshot& snap, std::string_view path,
                   const std::string& dest, std::int64_t limit, bool keep_head,
                   const std::function<bool()>& stopped = {});

// The private scratch folder: the runtime folder, else a folder of the cache made 0700.
std::string bk_scratch_dir();
// A private scratch copy of the file at a backup location, read through the shared
// repository (whose lock the caller must not hold): the whole file when it is at most
// `limit` bytes, or with `head` its first `limit` bytes. Its path, removed by the caller
// after use; empty, with nothing left behind, when it can't be made.
std::string bk_take_out(std::string_view location, std::int64_t limit, bool head);
// The same copy written to `dest` (a new file, as bk_look_write makes it); false when it
// can't be made, or `stopped` says so part way (asked between chunks), with nothing left there.
bool bk_write_to(std::string_view location, const std::string& dest, std::int64_t limit, bool head,
                 const std::function<bool()>& stopped = {});

}  // namespace veska_files

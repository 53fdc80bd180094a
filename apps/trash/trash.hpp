// The rubbish bins of the freedesktop.org layout: a bin is a folder with files/NAME and
// its record info/NAME.trashinfo ("[Trash Info]", "Path=" the former path percent-encoded,
// "DeletionDate="). One place writes records (made exclusively, mode 0600, numbered names,
// the file moved in without replacing anything) and reads them back, for the backup
// engine, the image viewer and the file manager.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trash {

// The record's text for a former path as it is written there (absolute in the home bin,
// relative to the drive's top folder in a drive's bin) and a deletion time.
std::string record_text(std::string_view recorded_path, std::int64_t unix_seconds);

// An entry put into a bin: its name there and its record's path.
struct Put {
    std::string name, record;
};
// Puts an entry called `base` (or base.2, base.3, …) into the bin: its record is made
// first, exclusively, then `move` is asked to move the item to the given files/ path and
// answers 0 or an errno; EEXIST tries the next name, any other answer removes the record
// and is returned. The bin's two folders are made when missing.
std::expected<Put, int> put(const std::string& bin, std::string_view base, std::string_view recorded_path,
                            const std::function<int(const std::string& to)>& move);
// A bin made, checked and opened once for many puts (a job binning many items): its root,
// its files/ folder and its info/ folder held open, never through a link, this user's.
// `files_fd` lets a mover that must not go through a path (one running as root) move an
// item into files/ beneath it, under the last part of the path it is given.
struct Open_Bin {
    std::string root, files;
    int info_fd = -1, files_fd = -1;
    // Whom the records are given to, when not the one writing them (-1: no one else).
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    Open_Bin() = default;
    Open_Bin(Open_Bin&&) noexcept;
    Open_Bin& operator=(Open_Bin&&) noexcept;
    ~Open_Bin();
};
std::expected<Open_Bin, int> open_bin(const std::string& bin);
// The bin at `rel` beneath the open folder `top`, for a program running as root in the
// home of the user `uid`: the bin, its two folders and any folder missing on the way are
// found or made beneath the descriptor without following a link, made 0700 and given to
// `uid`:`gid`; the bin and its two folders must be theirs (one of root's found is given
// to them), and so are the records put there. `root` and `files` are `rel` and `rel`/files.
std::expected<Open_Bin, int> open_bin_beneath(int top, std::string_view rel, uid_t uid, gid_t gid);
std::expected<Put, int> put(const Open_Bin& bin, std::string_view base, std::string_view recorded_path,
                            const std::function<int(const std::string& to)>& move);

// The former path a record names: empty when it cannot be read, names none, names a path
// with a ".." component, or names a place off the bin's own drive. A drive bin's relative
// path is taken from the drive's top folder; the home bin's must be absolute.
std::string trash_orig_path(const std::string& record);

// The drive's top folder a drive bin's relative paths are taken from, for the bin holding
// the path; empty for the home bin and for paths in no bin.
std::string drive_top(std::string_view path);
// The bin root that holds a path: the home bin, or a drive bin known by its name
// (".Trash-UID", ".Trash/UID"); empty for none.
std::string trash_root_of(std::string_view path);
// The path is a bin's files/ folder or lies below it.
bool in_trash(std::string_view path);
// The path lies directly in a bin's files/ folder: a binned item itself.
bool is_trash_top(std::string_view path);
// "%s/info/%s.trashinfo": the record that belongs with a binned item (the home bin's
// when the path is in no bin). It need not exist.
std::string trash_info_for(std::string_view path);
// The paths in order, each binned item followed by its record when that exists.
std::vector<std::string> with_trash_info(const std::vector<std::string>& paths);
// The home bin after its files/ and info/ folders were made (failures show later).
std::string trash_dir();
// The bins of the given drives' top folders that this user may use: a .Trash-UID folder
// of their own, and UID in a sticky .Trash; neither a link, nor files/ or info/ in them,
// nor owned by someone else.
std::vector<std::string> drive_trash_roots(const std::vector<std::string>& mount_points);

// The bins an item at `path` may go to, in the order they are searched: on a drive other
// than the root file system its .Trash-UID and .Trash/UID, then the home bin.
std::vector<std::string> bins_for(const std::string& path);
// The home bin: $XDG_DATA_HOME/Trash (when absolute), else ~/.local/share/Trash.
std::string home_bin();
// The records of those bins that name `path`, bin by bin in the order each folder lists.
std::vector<std::string> records_from(const std::string& path, const std::vector<std::string>& bins);

// What emptying the bins would remove: the full path of every entry of each bin's files/
// and info/ folders (not descended into), and how many of them are binned items. Each
// bin and its two folders are opened without following links and must be this user's;
// any other is left out whole.
struct Bin_Scan {
    std::vector<std::string> paths;
    std::int64_t items = 0;
};
Bin_Scan scan_bins(const std::vector<std::string>& roots);
// Removes a binned item or its record (an entry directly in a bin's files/ or info/, with
// everything inside it), reached through the bin's folders opened without following links
// and owned by this user; a bin or folder that is a link or someone else's is refused and
// nothing is removed. Another file system inside the item stops it with EXDEV.
std::expected<void, int> remove_binned(const std::string& path);

// Moving a path to its bin with `gio trash -- PATH` (an argv, no shell; stopped at the
// deadline), and the record that move made: the first record of the path's bins naming it
// that was not there before (empty when none turned up; the move still counts as done).
struct Gio_Move {
    std::string record, reason;  // reason: why gio failed, empty on success
    bool ok = false;
};
Gio_Move gio_move(const std::string& path, std::chrono::milliseconds deadline);
// Why gio failed, from what it printed: the text after the last ": " of the last line
// holding one; else "gio couldn't move it".
std::string gio_reason(std::string_view output);

enum class Restore_Error : std::uint8_t { None, Gone, Name_Taken, Not_Moved };
// "the Rubbish Bin no longer has it", "something else has its name there now", "it
// couldn't be moved back"; empty for None.
std::string_view reason(Restore_Error e);
// Moves a bin's entry back to `former` when its record still names it: the folder is made
// again when it is gone, nothing is ever replaced, and the record is removed after.
Restore_Error restore(const std::string& record, const std::string& former);

}  // namespace trash

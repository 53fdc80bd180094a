// The small records and enumerations the messages carry whole. Those of the file
// operations, places, previews and backups are filled in by the areas that make them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska_files {

// A row of the sidebar's Places, Devices and Network sections.
struct Side_Entry {
    std::string label, path;
    bool has_usage = false;
    float used_frac = 0;
    std::int64_t free_bytes = 0, total_bytes = 0;
    std::uint64_t dev = 0;  // the file system's device number (st_dev), with the usage
};
// A drive that can be plugged in, mounted, ejected or unlocked.
struct Removable {
    std::string dev;         // what is mounted: /dev/NAME, or /dev/mapper/NAME for an opened volume
    std::string disk;        // the whole disk it lies on: /dev/NAME
    std::string label;       // the file system's label, "Encrypted drive", else the kernel name
    std::string size;        // as lsblk prints it, "32G"
    std::string fstype;
    std::string mountpoint;  // empty while not mounted
    bool removable = false;  // removable media or attached over USB
    bool locked = false;     // an encrypted container with no opened volume
    std::string lock_dev;    // an opened volume's container: /dev/NAME
    std::string uuid;        // a locked container's UUID, its saved passphrase's key
};
struct Dir_Size {
    std::int64_t bytes = 0;
    bool approx = false;
};
struct Bk_Label {
    std::string name, label, host;
    std::int64_t unix = 0;
};
// An item's details for the properties dialog; `ok` false: it couldn't be examined (all
// else empty). `mode` is the whole st_mode word; w and h a picture's stored size.
struct Props_Data {
    bool ok = false, is_dir = false;
    std::string mime, owner, group;
    std::uint32_t mode = 0;
    std::int64_t size = 0, mtime = 0, nlink = 0, w = 0, h = 0;
    bool is_btrfs = false, nocow = false, dir_empty = false;
};
// A version of an item in the backups: the backup holding it, when that was made in words,
// its size or content and where it was made, and whether it is the item as it is now.
struct Ov_Row {
    std::string snapshot, at, detail;
    std::int64_t unix = 0, size = 0;
    bool is_dir = false, same = false;
};
// Where a shown backup folder stands among the backups of its series: the location it was
// listed for, the nearest older and newer backups holding the same folder (names; empty:
// none), whether the backup lines up with the home folder and whether that folder is there.
struct Bk_Here {
    std::string place, older, newer;
    bool ours = false, real = false;
};
struct Cell {
    std::int64_t column = 0, row = 0;
};
struct Usage_Scan;

enum class Job_Action : std::uint8_t { Pause, Resume, Start, Cancel, Dismiss };
enum class Err_Decision : std::uint8_t { Retry, Skip, Skip_All, Cancel };
enum class Conflict_Policy : std::uint8_t { Keep_Both, Replace, Skip };
enum class Drop_Choice : std::uint8_t { Cancel, Copy, Move };
enum class Run_Action : std::uint8_t { Cancel, Run, Open };
enum class Open_Kind : std::uint8_t { Document, Launcher, Program, Script };
enum class FS_Op : std::uint8_t { Copy, Move, Trash, Delete, Restore, Extract, Compress, Backup };
enum class Arc_Format : std::uint8_t { Zip, Zip_Locked, Seven_Z, Tar_Gz, Tar_Xz, Tar_Zst, Tar_Bz2 };
enum class Drive_Op : std::uint8_t { Mount, Unmount, Eject, Unlock };
enum class Ov_Action : std::uint8_t { Open, Restore, Copy, Browse };
enum class Ov_Note : std::uint8_t { None, Not_Yet, Only_Current, Only_One };
// A window's older-versions dialog: the item, the versions found newest first, or why none
// are shown; `gen` counts the openings so a late listing of an earlier one is dropped.
struct Ov_State {
    bool open = false, waiting = false;
    std::int64_t gen = 0;
    std::string path, rel, name;
    bool is_dir = false;
    std::string err;
    std::vector<Ov_Row> rows;
    Ov_Note note = Ov_Note::None;
};
enum class Bk_Kind : std::uint8_t { None, Drive, Folder, Share };

}  // namespace veska_files

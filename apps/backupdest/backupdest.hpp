// Backup destinations: a drive named by its file system's UUID, a folder by its path, a
// network share by its address, turned back into a folder on this computer wherever it is
// mounted today; and the mount-table and block-device facts that tell whether a place is a
// sensible one to back up to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace backupdest {

enum class Kind : std::uint8_t { None, Drive, Folder, Share };

// ---- the system's own files -----------------------------------------------------

// A prefix put before "/proc/self/mountinfo", "/dev/disk" and "/sys" (tests point it at a
// fixture tree); empty for the real ones. The value of TANVO_SYSTEM_ROOT unless set here.
void set_system_root(std::string root);
const std::string& system_root();

// ---- network share addresses ----------------------------------------------------

struct Uri {
    std::string scheme;             // folded to lower case
    std::string user;               // percent-decoded; a "DOMAIN;" before it is dropped
    std::string host;               // as written; an IPv6 literal keeps its brackets
    std::string port;               // as written, may be empty
    std::vector<std::string> path;  // percent-decoded segments, empty ones left out
};
struct Parsed_Uri {
    Uri uri;
    bool ok = false;
};
Parsed_Uri parse_uri(std::string_view text);
// A share address this system can mount: smb, sftp, ftp, dav, davs, afp or nfs, and no
// control byte or apostrophe anywhere in it.
bool is_address(std::string_view text);

struct Share_Key {
    std::string server;  // "smb://nas"
    std::string share;   // "smb://nas/backups"
};
// Keys that compare two ways of writing one share regardless of the case of scheme and
// host (and of an smb path), the user name, a default port and trailing slashes.
Share_Key share_key(std::string_view text);
// Which of the saved shares (by their "server" attributes, in keyring order) holds the
// password for `address`: the share itself or the deepest saved share holding it, else the
// first saved for the same server; -1 when none.
std::ptrdiff_t saved_share_for(std::string_view address, const std::vector<std::string>& saved);

// uri::percent_decode.
std::string percent_decode(std::string_view text);
// Every byte but letters, digits and ! $ & ( ) * + , - . : = _ ~ as "%XX" (uri::percent_encode).
std::string percent_encode(std::string_view text);

// Unicode simple lower-casing of UTF-8 text, bytes that aren't UTF-8 read as U+FFFD.
std::string fold(std::string_view text);
bool same_folded(std::string_view a, std::string_view b);

// ---- GVfs mount folders ---------------------------------------------------------

struct Gvfs_Mount {
    std::string kind;  // "smb", "afp", "dav", "sftp"…
    std::string host;
    std::string share;
    std::string user;
    std::string domain;
    std::string port;
    std::string prefix;
    bool ssl = false;
};
struct Gvfs_Split {
    std::string name;   // the mount folder's name
    std::string inner;  // the path inside it, without leading or trailing "/"
    bool ok = false;
};
// A path below "$runtime/gvfs/" taken apart.
Gvfs_Split gvfs_split(std::string_view path, std::string_view runtime);
// The fields of a mount folder's name as they stand, percent escapes kept (views into the
// name): the kind before the first ":" without "-share" or "-volume", then key=value
// items split at ","; the later of a repeated key wins, an item without "=" is skipped.
struct Gvfs_Name {
    std::string_view kind, host, share, user, domain, port, prefix, ssl;
};
Gvfs_Name gvfs_name(std::string_view name);
// The same fields percent-decoded.
Gvfs_Mount gvfs_fields(std::string_view name);
// What people call a folder below "$runtime/gvfs/": the host without ".local", the share
// and the folders below the mount, joined with " › " (nas › photos › archive); the last
// component of the path when none of them is there; "" for a path outside the gvfs folder.
std::string share_name(std::string_view path, std::string_view runtime);
// The existing folder that serves the address inside a mounted share, or "".
std::string gvfs_path(std::string_view address, std::string_view runtime);

// ---- drives and folders ---------------------------------------------------------

struct Mount {
    std::string point;   // escapes undone
    std::string source;  // escapes undone
    std::string fstype;
    std::string device;  // kernel name of the block device behind a "/dev/" source
};

// The destination fields of the settings.
struct Destination {
    std::string drive;
    std::string path;
    std::string uri;
    std::string name;
    std::string folder;
};

// What the destination is: a drive when it names one; none without a path; a share when
// it has an address or its path lies inside the runtime folder's "gvfs"; else a folder.
Kind kind(const Destination& d);
// The folder that holds (or should hold) the backups folder, or "" when it isn't here.
std::string locate(const Destination& d);
std::vector<Mount> read_mounts();
// The words of a line between blanks and tabs (as mount tables and fstab split them).
std::vector<std::string_view> blank_fields(std::string_view line);
// The mount-table text read into mounts (without device names).
std::vector<Mount> parse_mounts(std::string_view text);
std::string real_name(const std::string& path);
std::string unescape(std::string_view text);
bool inside_or_is(std::string_view path, std::string_view folder);
// The whole disks a block device lies on (itself, its disk, or the disks under a mapped
// volume), without repeats.
std::vector<std::string> whole_disks(const std::string& device);
// The mount whose point holds the path, the longest point winning (the later on a tie);
// nullptr when none does.
const Mount* mount_of(const std::vector<Mount>& mounts, std::string_view path);

// The runtime folder (xdg::runtime_dir): XDG_RUNTIME_DIR when absolute, else "".
std::string runtime_dir();

}  // namespace backupdest

// What every view of the file manager looks up alike: the columns a location shows, an
// entry's icon and picture, the short words for a place, the sidebar's row tags, and the
// crumbs of a location. They read the state and return values; none draws or reads a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/listing/entry.hpp"
#include "veska/paint/icon.hpp"
#include "veska/tree/view_states.hpp"

namespace veska {
struct Image;
}

namespace veska_files {

struct State;

// The four listing columns of the current window's location: folders (Name, Modified,
// Size, Kind), the rubbish bin (…, Deleted, …, Came from), backups (Kind wider) and the
// other places (…, Location).
std::span<const veska::Column> cols_of(const State& s);
// The freedesktop icon name of an entry: "folder", "image-x-generic", "text-x-script", …
std::string_view icon_name_for(const File_Entry& e);
// The built-in icon standing for that name.
veska::Icon icon_enum_for(const File_Entry& e);
// The window's thumbnail of the entry when thumbnails are wanted and one is loaded, else
// its themed icon picture, else none. Owned by the state's maps.
veska::Image* picture_for(const State& s, const File_Entry& e, bool thumbs);
// "~", "~/Music", "a.zip/docs", "Backups", "Backup › Music", or the path itself.
std::string where_label(const State& s, std::string_view path);
// The host a backup destination was made on; empty when it is not known.
std::string bk_host_of(const State& s, std::string_view name);

// ---- sidebar rows: one tag per row, decoded alike by the views, the drops and the core ----

enum class Side_Kind : std::uint8_t { None, Place, Backups, Bookmark, Device, Drive, Share, Network };
struct Side_Tag {
    Side_Kind kind = Side_Kind::None;
    std::int64_t index = 0;
};
std::int64_t side_tag(Side_Kind kind, std::int64_t index);
Side_Tag side_decode(std::int64_t tag);
// The path of the row a tag names; empty for a drive row, an index out of range or no row.
std::string side_path(const State& s, std::int64_t tag);
// Whether the sidebar shows the place `path` selected while the window is at `location`.
bool side_selected(std::string_view path, std::string_view location);
// The 64-bit FNV-1a hash: the keys of sidebar rows and the ids of matching folders.
std::uint64_t fnv1a(std::string_view s);

// ---- crumbs ----

struct Crumbs {
    std::vector<std::string> labels, targets;  // outermost first, of equal length
};
// The crumbs of a location: Home or Filesystem and the folders below, Disk Usage, Recent,
// Search, an archive and the folders inside it, Backups, Network.
Crumbs crumbs(const State& s, std::string_view location);
void bk_crumbs(const State& s, std::string_view location, Crumbs& out);

// ---- backup and network places (as far as the views need them) ----

struct Bk_Split {
    std::string name, rest;
};
// "backup://NAME/REST": the destination name and what follows it; none for other places.
std::optional<Bk_Split> bk_split(std::string_view location);
std::string bk_place(std::string_view name, std::string_view path);
// The backup location one folder up: from a backup's top, and from what is no backup
// location, the list of backups.
std::string bk_up(std::string_view location);
// The label of a backup destination or snapshot, "Backup" when it is not known.
std::string bk_label_of(const State& s, std::string_view name);
// The name shown for a backup location: "Backups" for the list, a backup's label at its
// top, else the last part of the folder inside it.
std::string bk_folder_label(const State& s, std::string_view location);
// A window's title on a location: the folder's label, a backup's with its time.
std::string place_title(const State& s, std::string_view location);
// The drive (index into removables) or network share whose mount point holds the path; −1.
std::int64_t removable_at(const State& s, std::string_view path);
std::int64_t net_mount_at(const State& s, std::string_view path);

}  // namespace veska_files

// The launcher's file index: the walk that fills it below a few folders, and the search
// over the names it holds. An index is built whole on one thread and never changed after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launchsearch {

inline constexpr std::size_t index_cap = 50000;  // entries in a whole index
inline constexpr int walk_depth_max = 5;         // levels below a root folder walked at depth 1

struct File_Entry {
    std::string path;  // absolute
    std::size_t name_at = 0;
    std::string name_lower;
    bool dir = false;
    std::int64_t mtime = 0;  // ns since the epoch; 0 for the roots the index job adds

    // The last element of the path ("." for an empty path).
    std::string_view name() const {
        return path.empty() ? std::string_view(".") : std::string_view(path).substr(name_at);
    }
};

struct File_Index {
    std::vector<File_Entry> entries;  // in the order found
};

// Copies the path and derives its name and lower-cased name.
void add_entry(std::vector<File_Entry>& entries, std::string_view path, bool dir, std::int64_t mtime);

// A walk asks this before each folder it reads; true ends it.
using Stop_Test = bool (*)(void* data);

// One item a walk has listed, for the plan's judge.
struct Walk_Item {
    int folder_fd;             // the listed folder, for fstatat on `name`
    std::string_view path;     // relative to the root, "/" between components
    std::string_view name;
    unsigned char listed_type;  // the listing's dirent DT_ value
    bool full;                 // the cap is reached: keep nothing; a keep answer ends the walk
};
// End stops the walk at once, and walk_folders answers true, as at the cap.
enum class Walk_Take : std::uint8_t { Skip, Keep, Enter, Keep_And_Enter, End };

// What a walk lists and keeps. The judge sees every item but "." and ".."; `entered` is
// told each folder (relative to the root, "" for it) just before it is listed.
struct Walk_Plan {
    int levels = walk_depth_max;  // folder levels listed, the root's listing the first
    std::size_t cap = index_cap;  // items kept before the walk ends
    Walk_Take (*judge)(void* data, const Walk_Item& item) = nullptr;
    void (*entered)(void* data, std::string_view folder) = nullptr;
    void* data = nullptr;
    Stop_Test stop = nullptr;  // asked before each folder is read
    void* stop_data = nullptr;
};

// Lists `root` and the folders the judge enters, depth first without recursion: each
// folder's items in byte order of the names, then its entered subfolders in that order.
// Unreadable folders are passed over. True when the walk ended at the cap, that is when
// an item to keep came after `cap` were kept, or the judge answered End.
bool walk_folders(const std::string& root, const Walk_Plan& plan);

// Adds everything below `folder` (not the folder itself): each folder's listing in byte
// order of the names, then its subfolders in that order, `depth + 1` each; nothing beyond
// depth 5 or past the cap. Hidden items, the paths in `skip` (with all below them) and
// folders named like build and package output are left out; symbolic links are entries
// that are never followed. Unreadable folders are passed over.
void walk(std::vector<File_Entry>& entries, const std::string& folder, int depth,
          const std::vector<std::string>& skip = {}, Stop_Test stop = nullptr, void* data = nullptr);

// What a walk makes of a listed item: the listing's type (a dirent DT_ value) when it gives
// one, else the type of the item itself (`stated`, `mode` from fstatat without following).
enum class Item_Kind : std::uint8_t { File, Folder, Other };
Item_Kind item_kind(unsigned char listed_type, bool stated, unsigned mode);

// The folders no walk of the desktop's searches enters: version control, caches, build
// and package output ("node_modules", ".git", "target", …), by exact name.
bool walk_never_enters(std::string_view name);
// The folder names the launcher's walk never enters: those, and "vendor" and "snap".
bool walk_skips_folder(std::string_view name);

// At most five entries whose names hold every word of the query, newest first, those
// whose name begins with the first word ahead. Pointers into the index.
std::vector<const File_Entry*> files_search(const File_Index& index, std::string_view query);

}  // namespace launchsearch

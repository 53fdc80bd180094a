// The file-system primitives of projects: one folder listed, a whole project walked for
// its text files, binary files told by name, small files read whole and paths joined.
// No state: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace codecore {

enum class Entry_Kind : std::uint8_t { File, Dir, Link_File, Link_Dir, Other };

struct Entry {
    std::string name;  // without any folder part
    Entry_Kind kind = Entry_Kind::File;
};

inline constexpr std::size_t walk_cap = 50000;           // files a walk returns at most
inline constexpr std::size_t small_file_max = 1 << 20;  // bytes read_small takes

// What an item is, from the type its listing gave (a dirent DT_ value) and, when that is
// unknown or a link, from the item itself; false when it cannot be looked at.
bool entry_kind(int folder_fd, const char* name, unsigned char listed_type, Entry_Kind& kind);

// Appends the folder's entries but "." and "..", sorted in byte order of the names. False
// when the folder cannot be opened (nothing appended) or reading it fails.
bool list_dir(const std::string& path, std::vector<Entry>& out);

struct Walk_Result {
    std::vector<std::string> files;  // relative to the root, "/" between components
    bool capped = false;             // there were more than walk_cap
};

// The text files of a project: each folder's files in byte order, then its subfolders,
// depth first. ".git", names ignored by the project's .gitignore files and
// .git/info/exclude, binary file names and links to folders are left out.
Walk_Result walk(const std::string& root);

// Whether the name's extension marks a binary file.
bool not_text_name(std::string_view name);

// A regular file of at most small_file_max bytes, whole; false (and `out` empty) otherwise.
bool read_small(const std::string& path, std::string& out);

// `name` alone when the folder is empty, else the two with one "/" between.
std::string join(std::string_view folder, std::string_view name);

}  // namespace codecore

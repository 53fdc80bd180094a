// File kinds: what a file is by the extension of its name, its MIME type as gio reports
// it, the shared MIME database's aliases and parents, whether a program is installed,
// and the key a thumbnail is kept under.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veska_files {

// From the last "." of the last path element, lower-cased ("a/Photo.JPG" → ".jpg"; ".png"
// is its own extension); "" when there is none.
std::string extension_of(std::string_view path);
bool is_image(std::string_view path);  // what the toolkit's picture reader decodes (`veska::picture_endings`)
bool is_video(std::string_view path);
bool is_textlike(std::string_view path);
// Pictures, videos and what outside thumbnailers make pictures of (documents, comics…).
bool thumbnailable(std::string_view path);

// Whether `name` is an installed program: a name with a "/" as it stands, else in PATH.
bool tool_exists(std::string_view name);

// The content type gio reports for the file, "" when none is known. Blocks up to 5 s.
std::string mime_of(std::string_view path);
// The shared MIME database's aliases and subclasses, lower-cased: the first folder naming
// an alias wins; parents gather over all folders, in the order read.
struct Mime_Tables {
    std::map<std::string, std::string, std::less<>> alias;
    std::map<std::string, std::vector<std::string>, std::less<>> parents;
};
// The data folders the database is read from: XDG_DATA_HOME (else ~/.local/share), then
// XDG_DATA_DIRS (else /usr/local/share and /usr/share).
std::vector<std::string> mime_data_folders();
// "mime/aliases" and "mime/subclasses" of each folder in turn; missing files are skipped.
Mime_Tables mime_tables_read(const std::vector<std::string>& folders);
// The process's tables, read from mime_data_folders on first use.
const Mime_Tables& mime_tables();
// The canonical type of a MIME type (trimmed, lower-cased, an alias resolved).
std::string mime_canonical(std::string_view type);
std::string mime_canonical(const Mime_Tables& tables, std::string_view type);
// The parent types of a canonical type.
std::vector<std::string> mime_parents(std::string_view type);

// "PATH:STAMP" (a thumbnail's key; callers pass the modification time in nanoseconds).
std::string thumb_key(std::string_view path, std::int64_t mtime_ns);

}  // namespace veska_files

// Thumbnails made from files: pictures decoded by the sandboxed picture decoder, every
// other kind handed to the freedesktop thumbnailer that serves its MIME type (the
// ".thumbnailer" descriptions of the data folders, the user's first) or, for PDF files,
// pdftoppm; each run in bubblewrap with only the file readable and a scratch folder
// writable, ended with its process group at the time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veska_files {

// ---- MIME types (the shared MIME database's aliases and subclasses) ----

struct Mime_Tables {
    std::unordered_map<std::string, std::string> alias;                 // alias → canonical
    std::unordered_map<std::string, std::vector<std::string>> parents;  // type → parents, in file order
};
// The user's data folder, then the system's (xdg::data_home, xdg::data_dirs).
std::vector<std::string> data_folders();
// The tables of "mime/aliases" and "mime/subclasses" of the folders: the first folder
// naming an alias wins, parents gather over every folder. Lower-cased.
Mime_Tables mime_tables_read(const std::vector<std::string>& folders);
// The process's tables, read once from data_folders().
const Mime_Tables& mime_tables();
// The type trimmed, lower-cased and resolved through the aliases.
std::string mime_canonical(const Mime_Tables& t, std::string_view type);
// Whether `type` is `wanted` or a subclass of it (breadth first, at most 64 types).
bool mime_is_a(const Mime_Tables& t, std::string_view type, std::string_view wanted);
// The content type `gio info` reports for a file (5 seconds at most); empty when unknown.
std::string mime_of(const std::string& path);

// ---- thumbnailer descriptions ----

struct Thumbnailer {
    std::string file;  // the description's path
    std::string exec, try_exec;
    std::vector<std::string> mime_types;
};
// One description's text: the last Exec=, TryExec= and MimeType= at a line's start count.
// None without an Exec or a MimeType.
std::optional<Thumbnailer> thumbnailer_parse(std::string_view text);
// The descriptions of "<folder>/thumbnailers" for every folder in order; a file name met
// in an earlier folder hides later ones of the same name.
std::vector<Thumbnailer> thumbnailers_read(const std::vector<std::string>& folders);
// The first description serving the type (by the subclasses) whose TryExec is installed.
const Thumbnailer* thumbnailer_for(const std::vector<Thumbnailer>& all, const Mime_Tables& t, std::string_view type);
// The Exec value's words with %i (input), %o (output), %s (size), %u (input URI) and %%
// filled in and other codes dropped; a word left empty goes unless it was quoted. None
// when Exec cannot be split or leaves no word.
std::optional<std::vector<std::string>> thumbnailer_argv(std::string_view exec, const std::string& input,
                                                         const std::string& output, int size);

// ---- making ----

struct Make_Limits {
    std::chrono::milliseconds deadline{20'000};  // a thumbnailer still running is killed then
    const std::atomic<bool>* stop = nullptr;     // and once this is true
};
// Makes the outside thumbnailer write a PNG of at most `size` pixels a side to `output`:
// pdftoppm first for ".pdf", else the description serving the file's type. True when the
// file is there afterwards. `type` empty: found with mime_of.
bool run_thumbnailer(const std::string& path, const std::string& output, int size, const Make_Limits& limits = {},
                     std::string type = {});

struct Thumb_Pixels {
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
    int width = 0, height = 0;
    int full_width = 0, full_height = 0;  // the source picture's; 0 × 0 for other kinds
};
inline constexpr int thumb_px = 256;
// A thumbnail fitting `max_side`: built-in pictures decoded, anything else through a
// thumbnailer's PNG in a private scratch folder (removed afterwards).
std::optional<Thumb_Pixels> thumb_make(const std::string& path, int max_side = thumb_px,
                                       const Make_Limits& limits = {});

// Whether the built-in decoder reads the file's kind by its name.
bool is_image(std::string_view name);

}  // namespace veska_files

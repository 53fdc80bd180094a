// Thumbnails made from files: pictures decoded by the sandboxed picture decoder (or converted
// by ffmpeg in the sandbox where it refuses one), every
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
#include <vector>

#include "apps/veska_files/kinds/kinds.hpp"

namespace veska_files {

// ---- MIME types (the tables are the file kinds' `mime_tables`) ----

// Whether `type` is `wanted` or a subclass of it (breadth first, at most 64 types).
bool mime_is_a(const Mime_Tables& t, std::string_view type, std::string_view wanted);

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
// Makes the outside thumbnailer write a PNG of at most `size` pixels a side to `output`,
// within `remembered::thumbnailer_memory`:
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
// A thumbnail fitting `max_side`: pictures of the toolkit's kinds decoded by the sandboxed
// decoder (one it refuses, as a run-length BMP, through the outside converter's PNG), anything
// else through a thumbnailer's PNG; each PNG in a private scratch folder (removed afterwards).
std::optional<Thumb_Pixels> thumb_make(const std::string& path, int max_side = thumb_px,
                                       const Make_Limits& limits = {});

}  // namespace veska_files

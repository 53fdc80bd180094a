// Every number the file manager shows people, in words: byte sizes in three styles,
// folder sizes that may not be measured yet, counts, modification times, the time a
// transfer still needs and the kind of an entry. All but dir_size_label and fmt_time
// are pure and safe on any thread; those two run on the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "apps/veska_files/listing/entry.hpp"

namespace veska_files {

struct State;

// 1024-based with one decimal, up to GB: "0 B", "1.0 KB", "1024.0 KB", "5.0 GB".
std::string human_size(std::int64_t n);
// 1024-based and rounded, up to TB: "1.5 KB", "10.0 KB", "16 KB".
std::string size_round(std::int64_t n);
// 1000-based, as disk usage counts: "999 bytes", "1 kB", "1.5 GB", "25 GB".
std::string size_words(std::int64_t n);
// The exact count: "0 bytes", "1 byte", "1048576 bytes".
std::string byte_count_words(std::int64_t n);
// A file's size in the properties: "1 B (1 byte)", "1.0 KB (1024 bytes)".
std::string file_size_words(std::int64_t n);
// The size shown for a folder: "—" where folders are not measured, "…" until measured,
// "≥ …" when the measure stopped early.
std::string dir_size_label(const State& s, std::string_view path);
// "999", "1,000", "1,234,567"; negative counts as they are.
std::string count_words(std::int64_t n);
// "Today 09:05", "Yesterday 23:50", "3 Mar 14:02", "30 Dec 2025" in local time.
std::string fmt_time(std::int64_t ns);
// As fmt_time with the wall clock at `now` (Unix seconds).
std::string fmt_time_at(std::int64_t ns, std::int64_t now);
// "a few seconds left", "about 10 s left", "about 2 min left", "about 1 h 1 min left".
std::string time_left(double seconds);
// "Folder", the upper-cased last extension ("PDF", "GZ", "BASHRC"), or "File".
std::string kind_str(const File_Entry& e);

}  // namespace veska_files

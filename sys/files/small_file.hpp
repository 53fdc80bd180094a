// Whole reads of files: settings, indexes, icons, repository records. Only regular files
// are read (a FIFO or a device is refused without blocking), to their end rather than to
// the size the file reports (files in /proc report 0), and never past the cap.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace files {

enum class Read_Step : std::uint8_t { Open, Stat, Read };
struct Read_Error {
    Read_Step step;
    int code;  // errno: ENOTSUP for a file that is not regular, EFBIG for one over the cap
};
std::string_view step_name(Read_Step step);

// Whether the last component of a path may be a symbolic link. Files of a place that may
// come from anywhere (a backup drive) are read with Refuse: a link there fails with ELOOP.
enum class Links : std::uint8_t { Follow, Refuse };

std::expected<std::vector<std::uint8_t>, Read_Error> read_file_bytes(const std::string& path, std::uint64_t cap,
                                                                     Links links = Links::Follow);
// The same, with what fstat said of the opened file in `seen` (zero when it could not be
// opened): its identity and times belong to the bytes read, whatever the path names later.
std::expected<std::vector<std::uint8_t>, Read_Error> read_file_bytes(const std::string& path, std::uint64_t cap,
                                                                     struct stat& seen);
// The same read into a string, for text whose bytes are kept as they came.
std::expected<std::string, Read_Error> read_file_string(const std::string& path, std::uint64_t cap, struct stat& seen);
// A whole regular file of at most `cap` bytes; empty when unreadable or larger, and then
// `*ok` (when given) is false.
std::string read_small_file(const std::string& path, std::size_t cap, bool* ok = nullptr);
// The first `cap` bytes of a regular file, all of it when shorter: for a file of which only
// the start is wanted, whatever its length (as in /proc). `*cut` (when given) tells whether
// the file went on past the cap.
std::expected<std::string, Read_Error> read_file_head(const std::string& path, std::size_t cap, bool* cut = nullptr);

}  // namespace files

// A file a person names to a program: on its command line, handed over by another start,
// asked for over the bus. It is looked at without being opened for reading, so a FIFO, a
// device or a socket under a file's name never holds the program up, and its path is made
// absolute, links resolved, from what the name reached.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace files {

enum class Named_Kind : std::uint8_t { File, Folder, Pipe, Socket, Device, Missing, Unreachable };
std::string_view kind_name(Named_Kind k);

struct Named {
    std::string path;  // absolute, links resolved, when the name reached something; else as given
    Named_Kind kind = Named_Kind::Missing;
    int code = 0;  // errno for Missing and Unreachable
};

// What `path` names (links followed). Nothing is read and nothing waits.
Named look_named(const std::string& path);

// A named pipe, a socket or a device: what no program opens as a file it was handed (a
// folder is the caller's to judge: some take folders).
bool special_file(Named_Kind k);

// "a folder", "a named pipe", "a socket", "a device"; empty for a file, or for a name that
// reaches nothing.
std::string_view kind_words(Named_Kind k);

// A regular file opened for reading, its descriptor (close-on-exec) and what fstat says of it
// in `seen`, or the errno of the failure: ENOTSUP for anything but a regular file. The open
// doesn't wait: a FIFO or a device put under the name after it was looked at is refused, not
// waited on, and a terminal doesn't become the caller's.
std::expected<int, int> open_regular(const std::string& path, struct stat* seen = nullptr);

}  // namespace files

// Whole-file writes that no reader sees half done: the bytes go to a temporary sibling
// created exclusively (named after the file, the process and a counter of the process, so
// concurrent writers never share one), are synced, and the sibling is renamed over the
// file; then the folder is synced. A symbolic link at the path keeps pointing where it
// did: its target is replaced (unless asked otherwise). The file keeps its mode, or gets the mode asked for. On a
// failure before the rename the temporary is removed and the old file stays as it was.
//
// The steps are public for writers that drive some of them themselves (an io_uring ring,
// a crash-test seam): `atomic_names`, `temp_mode` and `temp_open_flags` to open the
// temporary, `atomic_rename` to put it in place.
#pragma once

#include <sys/types.h>

#include <fcntl.h>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace files {

// Content: the text was refused before anything was touched (see `replace_keys`).
enum class Write_Step : std::uint8_t { Stat, Open, Write, Sync, Close, Rename, Sync_Folder, Content };
struct Write_Error {
    Write_Step step;
    int code;  // errno; ENOTSUP when the path names something other than a regular file
};
std::string_view step_name(Write_Step step);
// "rename: No such file or directory"; for Content, what the text may not hold
std::string error_text(Write_Error e);

struct Write_Options {
    // 0: the old file's mode, or 0666 less the umask for a new file. Otherwise exactly
    // this mode (0600 for a file that must stay private).
    unsigned mode = 0;
    // false: a symbolic link at the path is itself replaced, for files in places where a
    // planted link must not send the write elsewhere.
    bool follow_link = true;
};

// The name of a hidden sibling of the item called `base`: "." + `base` + `tail` (which
// makes it unique: a process, a counter). A name near the file system's limit leaves no room
// for the dot and the tail: its start stands for it, cut between characters, so the whole
// fits NAME_MAX. `tail` is short (a few dozen bytes).
std::string sibling_name(std::string_view base, std::string_view tail);

struct Atomic_Names {
    std::string target;  // the file replaced: the path, or the file its link points at
    std::string temp;    // the sibling written first
    std::string folder;  // the folder of both, synced after the rename
};
Atomic_Names atomic_names(const std::string& path, bool follow_link = true);

inline constexpr int temp_open_flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
struct Temp_Mode {
    unsigned create = 0666;  // the mode for open (less the umask)
    bool exact = false;      // fchmod to `create` after the open
};
// The temporary's mode from the target's mode (nullopt: there is no file yet); ENOTSUP
// when the target is not a regular file.
std::expected<Temp_Mode, int> temp_mode(std::optional<mode_t> target_mode, const Write_Options& options);

// Renames the temporary over the target and syncs the folder; a failed rename removes the
// temporary. After a failed folder sync the new file is in place.
std::expected<void, Write_Error> atomic_rename(const Atomic_Names& names);

// An open temporary. Dropping it unfinished removes the temporary.
struct Atomic_File {
    Atomic_Names names;
    int fd = -1;
    Atomic_File() = default;
    Atomic_File(Atomic_File&& other) noexcept;
    Atomic_File& operator=(Atomic_File&& other) noexcept;
    Atomic_File(const Atomic_File&) = delete;
    Atomic_File& operator=(const Atomic_File&) = delete;
    ~Atomic_File();
};
std::expected<Atomic_File, Write_Error> atomic_open(const std::string& path, const Write_Options& options = {});
// Every byte, looping over short writes.
std::expected<void, Write_Error> write_all(int fd, std::span<const std::uint8_t> bytes);
// Syncs and closes the temporary and renames it over the file; removes it on failure.
std::expected<void, Write_Error> atomic_commit(Atomic_File& file);
// Closes and removes the temporary.
void atomic_abandon(Atomic_File& file);

std::expected<void, Write_Error> write_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                                              const Write_Options& options = {});
std::expected<void, Write_Error> write_atomic(const std::string& path, std::string_view text,
                                              const Write_Options& options = {});

// A file that did not exist: created exclusively (never through a link, never over a file
// already there: Open with EEXIST), written, synced. `mode` less the umask; 0600 for a file
// that must stay private. A failure after the open removes the file again.
std::expected<void, Write_Error> write_new(const std::string& path, std::span<const std::uint8_t> bytes,
                                           unsigned mode = 0666);

}  // namespace files

// Where the screenshot tool's pictures go: the clipboard through wl-copy, new PNG files
// under dated names in the Screenshots folder, a file the user chose, and the notices that
// say when that failed. Pictures for the clipboard go to wl-copy on its standard input, so
// no temporary file is left where another user could read or replace it.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/compipc/compipc.hpp"
#include "sys/files/atomic.hpp"

namespace veska_shot {

// The folder of the overlay's lock and of pictures kept for a moment: XDG_RUNTIME_DIR, or
// else "tanvo-shot-UID" in the temporary folder, made private (0700) and used only while
// it is a folder of ours that nobody else can enter; empty when there is none.
std::string runtime_folder();
std::string runtime_folder(const std::string& tmp);

// A desktop notice through notify-send; its outcome is not looked at.
void notify(std::string_view title, std::string_view body);

// Width at least 1 and a whole picture's bytes.
bool picture_valid(const compipc::Picture& p);
// The picture as a PNG file's bytes; nullopt for a picture that is not valid.
std::optional<std::vector<std::uint8_t>> png_of(const compipc::Picture& p);

// "wl-copy --type image/png" with the PNG on its standard input; true when wl-copy took it.
bool clipboard_png(std::span<const std::uint8_t> png);
// A text on the clipboard as it is (no line end added); failures are silent.
void clipboard_text(std::string_view text);

// The Screenshots folder in the user's Pictures folder (user-dirs.dirs), made when missing.
std::string screenshots_dir();
// "Screenshot 2026-03-02 09.05.03.png", in local time.
std::string screenshot_name(std::time_t when);
std::string screenshot_name();

// Writes `png` as a new file `name` in `folder`; when a file of that name is there (a
// second shot in the same second), as "NAME 2.png", "NAME 3.png"…: nothing is
// overwritten. The path written; no folder (no home) is a failure.
std::expected<std::string, files::Write_Error> save_new(const std::string& folder, std::string_view name,
                                                        std::span<const std::uint8_t> png);

// The copy job's work: the picture on the clipboard, or a notice why not.
void copy_picture(const compipc::Picture& p);
// The save job's work for a path the save dialog gave: ".png" is added when the name has
// no such ending, and then an existing file of that name is never replaced (the dialog
// asked about the name it showed, not that one). A notice when it could not be written.
void save_picture(const compipc::Picture& p, const std::string& chosen);
// The file the save job writes for a chosen path.
std::string png_path(std::string_view chosen);

}  // namespace veska_shot

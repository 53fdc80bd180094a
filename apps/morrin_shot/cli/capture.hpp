// The captures morrin-shot takes from its command line, the saving and copying they share
// with the overlay and the editor, and the hand-overs that end the process.
#pragma once

#include <expected>
#include <string>

#include "apps/morrin_shot/cli/args.hpp"

namespace morrin_shot {

// HOME/Pictures/Screenshots.
std::string shot_dir();
// The local time through strftime, or `fallback` when it cannot be formatted.
std::string stamp(const char* format, const char* fallback);

// grim of the geometry ("X,Y WxH"; empty: every output) into `path`, tried up to five times;
// true when a non-empty file is there.
bool grim_capture(const std::string& geometry, const std::string& path);
// One window by its compositor id into `path`: the compositor's own picture, else grim of
// its frame.
bool capture_window_cli(const std::string& id, const std::string& path);
// The picture file on the clipboard as image/png.
void copy_png(const std::string& path);
// The shot copied under a dated name into the screenshots folder: the path, or why not.
std::expected<std::string, std::string> cli_save(const std::string& shot);

// Starts a detached recording of a region (or of the output the user picks) and ends the
// process with status 0.
[[noreturn]] void start_recording(bool display);
// `morrin-shot WORD` started detached after `delay` seconds (0: at once).
void start_self_detached(std::string_view word, double delay);
// When the overlay cannot run: a region recording in record mode, else a region capture
// that opens the editor; the process ends with status 0.
[[noreturn]] void overlay_capture_fallback(bool record);

// The whole program.
int shot_main(int argc, char** argv);

}  // namespace morrin_shot

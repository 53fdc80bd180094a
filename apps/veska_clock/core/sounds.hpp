// The sounds alarms and timers ring with, as a choice shows them, and the preview: one
// player process (pw-play, else paplay) playing the file once, stopped through a pidfd so
// that a stop after the player has ended and been reaped reaches no other process.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veska_clock {

// The labels of a sound choice for a value, and the one that stands for it: the four
// built-in sounds, then the file's name for a file value, then "Your own sound…". The
// default (empty) and any word that is no key show as "Alarm".
struct Sound_Options {
    std::vector<std::string> labels;
    std::size_t index = 0;
};
Sound_Options sound_options(std::string_view value);

// The file the preview plays for a value: a built-in sound's, else the value as a path;
// "none" plays nothing.
std::string preview_file(std::string_view value);

struct Preview {
    pid_t pid = 0;
    int pidfd = -1;
};
// Starts the player on `file`; pid 0 when neither player could be started.
Preview preview_start(const std::string& file);
// Asks the player to end (SIGTERM). Harmless once it has ended.
void preview_stop(const Preview& p);
// Blocks until the player has ended and reaps it (for the waiting job), then closes its
// pidfd. Returns the pid.
pid_t preview_wait(Preview p);

}  // namespace veska_clock

// tanvo-shot's command line: the grammar, the captures it takes at once (a window by name,
// the focused screen or window copied or saved), and the overlay's single-instance lock and
// watchdog.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veska_shot {

enum class Mode : std::uint8_t { None, Region, Window, Display };
enum class Action : std::uint8_t { None, Copy, Save, Record };
struct Launch {
    Mode mode = Mode::None;
    Action action = Action::None;
    bool operator==(const Launch&) const = default;
};

inline constexpr std::string_view usage =
    "usage: tanvo-shot [--overlay] [--record] | region|window|display [--copy|--save [-o PATH]] | --window "
    "<app_id|focused> [-o PATH]";

// What the arguments after the program's name ask for.
struct Command_Line {
    bool help = false;                  // -h or --help anywhere
    std::optional<std::string> window;  // the target of the first "--window" that has one
    std::optional<std::string> out;     // the value of the last "-o" or "--out" that has one
    Launch launch;                      // the target and action words; the later of a kind wins
    std::string unknown;                // the first argument the grammar does not name; empty: none
    std::string missing;                // "--window", "-o" or "--out" as the last word, without its value
};
Command_Line parse_args(std::span<const std::string_view> args);

// Whether the command line is a capture taken at once (a window by name, or window or
// display with copy or save); otherwise the overlay runs.
bool immediate(const Command_Line& c);

// The captures taken at once; each returns the program's status. A save goes to `out` when
// it is given, else under a dated name into the screenshots folder.
int capture_window(std::string_view target, const std::optional<std::string>& out);
int capture_now(Launch launch, const std::optional<std::string>& out);

// The overlay's lock in `folder`: the open descriptor holding it, or −1 when the file cannot
// be opened (the overlay then runs without one); nullopt when another overlay holds it.
std::optional<int> take_lock(const std::string& folder);
void release_lock(int& fd);
// SIGALRM in 10 s, which ends the process: the overlay's loop arms it again every second.
void arm_watchdog();

// The whole program: the usage (status 0 for help, 2 on standard error for an argument it
// does not know or an option without its value), the captures, or the lock, the watchdog
// and `overlay`.
int shot_main(int argc, char** argv, int (*overlay)(Launch launch, int lock_fd));

}  // namespace veska_shot

// The privileged apt helper PREFIX/libexec/tanvo/store-apt as both sides know it: its verbs
// and operands, how it is run (through pkexec), the apt-get command each verb becomes, and
// its output read back as progress that never goes back and one outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace apthelper {

inline constexpr const char* helper_log = "/var/log/tanvo-store-apt.log";

// A verb the helper knows with a fitting operand: "install", "remove" or "upgrade" and a
// package name; "install-deb" and an absolute path to a .deb; "full-upgrade" alone.
bool args_ok(const std::vector<std::string>& args);

// The command that runs the helper with `args`: TANVO_STORE_APT_HELPER when set and not
// empty (the whole value is the program), else pkexec and the helper.
std::vector<std::string> command(const std::vector<std::string>& args);

// The apt-get command line a verb becomes (args_ok must hold); with `simulate`, apt-get's
// preview of it as any user runs it (-s, without the lock). Operands follow "--".
std::vector<std::string> apt_get_argv(const std::vector<std::string>& args, bool simulate);

// apt-get's preview of a verb as any user runs it (args_ok must hold): what it would
// install, upgrade and remove in apt's order, or why apt refused (`err` not empty).
struct Preview {
    std::vector<std::string> install, upgrade, remove;
    std::string err;
};
Preview preview(const std::vector<std::string>& args);

// Whether removing `pkg` would take away a part of the desktop itself.
bool desktop_package(std::string_view pkg);

// A status line of apt's status-fd form, "dlstatus:", "pmstatus:" or "pmerror:" then the
// package, ":", a percentage, ":" and the text (which may hold further ":"); nullopt for
// any other line. The percentage is as written (0 when it isn't a number), not clamped.
enum class Status_Kind : std::uint8_t { Download, Install, Error };
struct Status_Line {
    Status_Kind kind = Status_Kind::Download;
    std::string_view package;
    double percent = 0;
    std::string_view text;
};
std::optional<Status_Line> status_line(std::string_view line);

// What has been read of the helper's output so far.
struct Stream {
    double dl = 0, pm = 0;
    bool downloading = false;
    std::string what, error, dpkg_error, pm_error;
    bool subprocess = false;
    std::int64_t last_percent = -1;
    std::string last_what;
};
struct Progress {
    std::int64_t percent = 0;
    std::string what;
};
// One line of the helper's output (without its newline): the progress to show, if it moved.
std::optional<Progress> read_line(Stream& s, std::string_view line);

struct Outcome {
    bool ok = false, cancelled = false;
    std::string msg;  // why it failed, for the user
};
// The outcome once the helper ended: its exit status, or nullopt when it was killed.
Outcome outcome(const Stream& s, std::optional<int> status);

// Runs the helper (`command`) with `args`, reading its output, both streams in one, line by
// line: `on_line` gets each line (without its newline) and the progress it moved to, if
// any. With `inherit_input` the helper reads the caller's standard input (pkexec may ask
// there). The outcome, also when the helper couldn't be run or `args` are refused.
using Line_Fn = std::function<void(std::string_view line, const std::optional<Progress>& moved)>;
Outcome run(const std::vector<std::string>& args, bool inherit_input, const Line_Fn& on_line);

}  // namespace apthelper

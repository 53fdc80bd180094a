/*
 * Holds the dialog's wording in one table with a row per Choice and picks the status line from it.
 * The choice_* functions share one lookup and return views of string literals, which stay valid
 * for the whole run, while status_line builds an owned string because it may join in a failure
 * reason or program names.
 */
#include "apps/veska_exit/view/words.hpp"

#include <array>
#include <format>

namespace veska_exit {

namespace {

struct Words {
    std::string_view name, says, doing, failed;
};
constexpr std::array<Words, choice_count> words = {{
    {"Cancel", "Back to the desktop, nothing changed", "", ""},
    {"Log out", "Close everything and go back to the login screen", "Logging out…", "Couldn't log out"},
    {"Suspend", "Sleep, and carry on where you left off", "Suspending…", "Couldn't suspend"},
    {"Restart", "Close everything and start the computer again", "Restarting…", "Couldn't restart"},
    {"Shut down", "Close everything and turn the computer off", "Shutting down…", "Couldn't shut down"},
}};

// A value outside the table, negative ones included since the cast makes them huge, gets Cancel's
// row.
const Words& of(Choice c) {
    return words[std::size_t(c) < words.size() ? std::size_t(c) : 0];
}

std::string entry_text(const Working& w) {
    return w.why.empty() ? w.who : w.who + ", " + w.why;
}

}  // namespace

std::string_view choice_name(Choice c) {
    return of(c).name;
}
std::string_view choice_says(Choice c) {
    return of(c).says;
}
std::string_view choice_doing(Choice c) {
    return of(c).doing;
}
std::string_view choice_failed(Choice c) {
    return of(c).failed;
}

// `doing` still names the choice when `why_not` is set, so the failure must be tested before the
// progress. With three programs the last case reads "Still working: Backups, Copying files, and 2
// more".
Status_Line status_line(const State& s) {
    if (!s.why_not.empty()) return {std::format("{}: {}", choice_failed(s.doing), s.why_not), true, false};
    if (s.doing != Choice::Cancel) return {std::string(choice_doing(s.doing)), false, true};
    if (s.working.empty() || s.focused == Choice::Cancel || s.focused == Choice::Log_Out)
        return {std::string(choice_says(s.focused)), false, true};
    if (s.working.size() == 1) return {"Still working: " + entry_text(s.working[0]), false, false};
    return {std::format("Still working: {}, and {} more", entry_text(s.working[0]), s.working.size() - 1), false,
            false};
}

}  // namespace veska_exit

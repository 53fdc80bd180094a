/*
 * Turns on the user's backup timer through systemctl and puts a failure into words. start_timer
 * enables the unit, then starts it; the outcome of the start alone decides what it returns, and
 * the error output captured from it becomes the message through timer_why.
 */
#include "apps/tanvo-backup/timer.hpp"

#include <chrono>

#include "sys/spawn/spawn.hpp"

namespace backuptool {

std::string timer_why(std::string_view said) {
    std::string_view first = said.substr(0, said.find('\n'));
    // Trimming from the end lets the closing quote follow the last word: "Failed. \r" becomes
    // "Failed".
    while (!first.empty() && (first.back() == ' ' || first.back() == '\r' || first.back() == '.'))
        first.remove_suffix(1);
    // Only the first line is searched, so a cause named further down gets the general wording.
    const bool no_manager = first.find("bus") != std::string_view::npos ||
                            first.find("No medium found") != std::string_view::npos ||
                            first.find("XDG_RUNTIME_DIR") != std::string_view::npos ||
                            first.find("not been booted with systemd") != std::string_view::npos;
    std::string why = no_manager ? "no user service manager (systemd --user) runs for you, and "
                                   "it's what starts them on time"
                                 : "their timer wouldn't start";
    if (!first.empty()) why += " (systemctl said: \u201c" + std::string(first) + "\u201d)";
    return why;
}

std::string start_timer() {
    // The result of enabling is dropped, so the start is tried even when that failed.
    spawn::Options enable;
    enable.argv = spawn::sh_argv(timer_on);
    enable.out = spawn::Output::Null;
    enable.err = spawn::Output::Null;
    (void)spawn::run(enable, std::chrono::seconds(60));
    spawn::Options o;
    o.argv = {"systemctl", "--user", "start", "tanvo-backup.timer"};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Capture;
    o.capture_max = 4096;
    auto r = spawn::run(o, std::chrono::seconds(60));
    if (!r) return "systemctl, which starts them on time, couldn't be run";
    if (!r->exit.exited || r->exit.code != 0) return timer_why(r->err);
    return {};
}

}  // namespace backuptool

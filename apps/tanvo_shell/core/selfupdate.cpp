/*
 * Replaces the running process with the program file that has taken its place on disk.
 * update_check finds the new path, asks restart_held whether the user is busy, and otherwise runs
 * the new image with the arguments kept in program_args. Nothing is remembered between checks, so
 * a held restart is simply tried again at the next one.
 */
#include "apps/tanvo_shell/core/selfupdate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "apps/tanvo_shell/core/clock.hpp"
#include "sys/procfs/procfs.hpp"

namespace tanvo_shell {

std::vector<std::string> program_args;

bool restart_held(const State& s, std::int64_t now) {
    if (s.launcher.shown || s.shortcuts_open || s.editing || s.panel_menu || s.panel_sheet ||
        s.taskbar.menu != Taskbar_Menu::None)
        return true;
    for (std::uint64_t open :
         {s.cc.surface, s.cc.power_menu_surface, s.notif_surface, s.clip_surface, s.notes_surface,
          s.display.display_surface, s.tiling_surface, s.weather_surface, s.quick_surface, s.calendar_surface,
          s.chips.remote_popover, s.backups_surface, s.status_overflow, std::uint64_t(s.status_menu),
          s.tray.open_surface, s.ws_menu, s.panel_sheet, s.options_sheet, s.remove_ask})
        if (open) return true;
    if (s.chips.rec_pid != 0) return true;
    // Both times are in nanoseconds: an age of 4'999'999'999 still holds the restart,
    // 5'000'000'000 no longer does. A focus_seen of 0 holds nothing.
    return s.focus_seen != 0 && now - s.focus_seen <= 4'999'999'999;
}

void update_check(const State& s) {
    char buf[4096];
    // readlink writes no terminating zero, so the view is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0) return;
    auto path = procfs::replaced_program(std::string_view(buf, std::size_t(n)));
    struct stat st{};
    if (!path || ::stat(path->c_str(), &st) != 0) return;
    if (restart_held(s, mono_raw_ns())) return;
    std::vector<char*> argv;
    for (const std::string& a : program_args) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(path->c_str()));
    argv.push_back(nullptr);
    std::fputs("tanvo-shell: the shell's program was updated: starting again from it\n", stderr);
    // The new image must not inherit the Wayland, bus and compositor connections.
    procfs::close_on_exec_all();
    ::execv(path->c_str(), argv.data());
}

}  // namespace tanvo_shell

// What the taskbar's cells ask for: raising, minimizing and cycling windows through the
// compositor, starting applications and opening dropped files, and the launch bounce.
#pragma once

#include <cstdint>
#include <span>

#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "veska/run/cmd.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

// Activate, or for a minimized window Unminimize then Activate.
Cmd window_raise(const veska::Toplevel_Info& w);
// Starts the group's application (action < 0) or one of its desktop actions, and bounces
// its cell; nothing without an installed application.
Cmd taskbar_launch(State& s, const Taskbar_Group& g, int action, std::int64_t now_ns);
// Bounces whose application shows a window finish their hop; ended ones go.
void bounce_settle(State& s, std::span<const veska::Toplevel_Info> windows, std::int64_t now_ns);

// The group of key `group` on the bar of surface `from`.
std::optional<Taskbar_Group> taskbar_find(const State& s, std::uint64_t from, std::uint64_t group,
                                          std::span<const veska::Screen> screens,
                                          std::span<const veska::Toplevel_Info> windows);

// The popup state: toggling one popup closes it when it is the one open (the same kind,
// group and surface), else opens it afresh; closing drops the window list's pictures.
void taskbar_menu_toggle(Taskbar_Popup& p, Taskbar_Menu kind, std::uint64_t group, std::uint64_t surface);
void taskbar_menu_close(Taskbar_Popup& p);

struct Taskbar_World {
    std::uint64_t from = 0;  // the surface the message came from
    std::span<const veska::Screen> screens;
    std::span<const veska::Toplevel_Info> windows;
    std::int64_t now_ns = 0;  // monotonic raw
};
Cmd taskbar_update(State& s, const Taskbar_Click& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Middle& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Rest& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Scroll& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Open_Files& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Context& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Menu_Close& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Pick& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Rest_Pick& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Launch& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_Close& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_More& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, const Taskbar_More_Pick& m, const Taskbar_World& w);
Cmd taskbar_update(State& s, Taskbar_Thumb& m, const Taskbar_World& w);
// The window list changed: bounces settle, and a window list or context menu whose group
// is gone from its bar closes.
Cmd taskbar_update(State& s, const Windows_Changed& m, const Taskbar_World& w);

}  // namespace tanvo_shell

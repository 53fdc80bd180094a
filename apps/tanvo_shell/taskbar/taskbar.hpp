// The taskbar's model: one group a pinned application, an application with open windows,
// or a window that names no application, built afresh from the pins, the toolkit's
// window list and the bar's options whenever it is needed; and the lookups that turn a
// group into an application, a name, an icon, a pin id or a badge.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/appdb/appdb.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/desktop_lists.hpp"

namespace tanvo_shell {

struct Taskbar_Group {
    std::uint64_t key = 0;  // taskbar_key of the id (further mixed per window in per-window grouping)
    std::string id;         // the pin, or the window key of the window that founded it
    bool pinned = false;
    std::vector<veska::Toplevel_Info> windows;  // in the toolkit's order
    std::uint64_t first = 0;                    // the smallest window id; 0 without windows
    bool active = false;                        // one of its windows is activated
};

// FNV-1a (64 bits) of the lower-cased id, 1 for 0.
std::uint64_t taskbar_key(std::string_view id);
// The window's app id; else "title:" and its title; else "window:" and its number.
std::string window_key(const veska::Toplevel_Info& w);
// A "title:" or "window:" key: it names no application and is never pinned.
bool anonymous_key(std::string_view id);

// The groups of a bar on `screen` (empty: every window counts) from the pins and
// `windows`: pinned groups in pin order (an uninstalled one only while it has windows),
// then the others by their earliest window; dialogs never.
std::vector<Taskbar_Group> taskbar_entries(const State& s, const panelconf::Bar& bar, std::string_view screen,
                                           std::span<const veska::Toplevel_Info> windows);

const appdb::App* taskbar_app(const State& s, std::string_view id);
struct Taskbar_Names {
    std::string label, name;  // the only window's title (else the name); the app's name
};
Taskbar_Names taskbar_names(const State& s, const Taskbar_Group& g);
std::string taskbar_icon(const State& s, const Taskbar_Group& g);
// What pinning the group stores: the app's desktop id, else the id; empty for an anonymous one.
std::string taskbar_pin_id(const State& s, const Taskbar_Group& g);
// The badge the daemon reports for the group's application, by desktop id in any case.
std::optional<App_Badge> taskbar_badge(const State& s, const Taskbar_Group& g);

}  // namespace tanvo_shell

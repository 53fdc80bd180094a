// The launcher: its opening and closing, the Super tap, and the update step for every
// Launcher_Event, which returns what carries out the user's choice (starting an app,
// opening a file or web search, switching to a window, copying, power actions).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/launcher/launcher_results.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/surface/surface.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

// What the launcher's update step sees of the world besides the state.
struct Launcher_World {
    std::uint64_t from = 0;  // the surface the message came from
    std::span<const veska::Screen> screens;
    std::span<const veska::Toplevel_Info> windows;
    std::int64_t now_ns = 0;  // monotonic
};

// The search box's and rows' handlers.
Msg launcher_on_change(const veska::Ev<std::string_view>& ev);
Msg launcher_on_submit(const veska::Ev<std::string_view>& ev);
Msg launcher_on_key(const veska::Ev<veska::Key_Press>& ev);
Msg launcher_on_rest(const veska::Ev<bool>& ev);

Cmd launcher_update(State& s, Launcher_Event& e, const Launcher_World& w);
// The compositor saw a tap of Super on `output`: open there, close on a second tap there,
// move on a tap elsewhere.
Cmd launcher_super(State& s, std::string output, const Launcher_World& w);
Cmd launcher_open(State& s, std::string output, std::uint64_t surface, const Launcher_World& w);
Cmd launcher_close(State& s, std::int64_t now_ns);
// Starts the app at `index` of the table, first in the recent list, and closes.
Cmd launcher_open_app(State& s, int index, std::int64_t now_ns);

// The web search address for a query with the engine set.
std::string launcher_search_url(const Launcher_State& l, std::string_view query);

}  // namespace tanvo_shell

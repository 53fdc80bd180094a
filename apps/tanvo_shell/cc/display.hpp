// The display popover's model: the screens, windows and saved layouts read from the
// compositor and displays.conf (through apps/screens) by a job that first sends the changes
// asked for, the commands that mirror, extend or switch off a screen, and how screens are
// named.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/handler.hpp"
#include "veska/run/job.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// What a display job does: send `commands` (after applying the saved layout named
// `layout`, when one is), then read everything back as Display_Loaded.
struct Display_Job {
    std::uint64_t gen = 0;
    std::vector<std::string> commands;
    std::string layout;
    bool want_windows = false;
    std::string conf_path;
};
veska::Cmd<Msg> display_load(State& s, std::vector<std::string> commands = {}, std::string layout = {},
                             bool want_windows = false, bool mark_busy = false);
void display_work(veska::Job& job);

std::vector<std::string> display_commands(const Screen& self, const Screen& target, Display_Mode mode);
std::string screen_label(const Screen& s);
std::uint64_t screen_key(std::string_view name);
// The screen of the bar surface `tag`, else the focused one, else the first that is on.
const Screen* display_this(const State& s, std::uint64_t tag,
                           std::span<const veska::Screen> screens = veska::known_outputs());
// The outputs and windows replies read as the popover keeps them.
bool screens_of(std::string_view reply, std::vector<Screen>& out);
std::vector<Mirror_Window> mirror_windows_of(std::string_view reply);

veska::Cmd<Msg> display_update(State& s, Display_Loaded& r);
veska::Cmd<Msg> display_update(State& s, const Display_Event& e, std::uint64_t from,
                               std::span<const veska::Screen> screens = veska::known_outputs());
void display_pick_end(Display_State& d);

// The Displays applet and its popover on a bar.
void display_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key,
                  const veska::Msg_Box& context = {});
// The mode choosers of the popover's rows 1 to 4: Set with the row and the chosen mode.
extern Msg (*const display_row_handlers[4])(const veska::Ev<std::int64_t>&);

}  // namespace tanvo_shell

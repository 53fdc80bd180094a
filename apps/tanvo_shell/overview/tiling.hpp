// The tiling applet: whether the workspace on a bar's screen tiles its windows or lets
// them float, and a popover that switches tiling and picks one of four layouts. The state
// comes from the compositor's workspaces query and changes go back as text commands, both
// in a job; results are ordered by generation, and while a command is unanswered the
// controls are held.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

struct Tiling_Mode {
    std::string_view name, label;
    veska::Icon icon;
    std::string_view description;
};
extern const std::array<Tiling_Mode, 4> tiling_modes;

// `from` is the surface the message came from.
veska::Cmd<Msg> tiling_update(State& s, const Tiling_Event& e, std::uint64_t from,
                              std::span<const veska::Screen> screens = veska::known_outputs());
veska::Cmd<Msg> tiling_update(State& s, Tiling_Loaded& m);
// The job's data: its generation and the command it sends first (empty: a plain reload).
struct Tiling_Job {
    std::int64_t gen = 0;
    std::string command;
};
// A reload, after a command when `command` is not empty.
veska::Cmd<Msg> tiling_load(State& s, std::string_view command);
void tiling_work(veska::Job& job);
// The workspaces of a GET_WORKSPACES reply into `out` (objects without the keys keep the
// defaults; a reply that does not decode gives what was read).
void tiling_parse(std::string_view json, Tiling_Result& out);
// The workspace a bar surface's screen shows: the visible one on its screen, else the
// focused one, else the first.
const Tiling_Workspace* tiling_current(const State& s, std::uint64_t surface,
                                       std::span<const veska::Screen> screens = veska::known_outputs());
// The button and its popover; `context` is what a secondary click sends.
void tiling_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key,
                 const veska::Msg_Box& context = {});

}  // namespace tanvo_shell

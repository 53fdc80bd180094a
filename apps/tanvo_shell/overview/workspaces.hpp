// The workspace switcher: the workspaces of a bar's screen as the toolkit knows them from
// the desktop's workspace protocol, their buttons (names, numbers or dots in a row, a
// stack or a grid), switching by click and wheel, and a per-workspace menu that moves a
// workspace to another screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The workspaces to show for a screen (every one for an empty name), hidden ones left out,
// by coordinate then id.
std::vector<const veska::Workspace_Info*> workspaces_on(std::string_view screen,
                                                        std::span<const veska::Workspace_Info> all);
// The name, else the coordinate.
std::string ws_label(const veska::Workspace_Info& w);
// What a button shows: the coordinate with `workspaces.label` "numbers", else the label.
std::string ws_text(const veska::Workspace_Info& w, std::string_view label_option);

// The switcher's messages; `from` is the surface a message came from.
struct Ws_World {
    std::uint64_t from = 0;
    std::span<const veska::Screen> screens;
    std::span<const veska::Workspace_Info> workspaces;
};
veska::Cmd<Msg> ws_update(State& s, const Workspaces_Changed& m, const Ws_World& w);
veska::Cmd<Msg> ws_update(State& s, const Ws_Activate& m, const Ws_World& w);
veska::Cmd<Msg> ws_update(State& s, const Ws_Scroll& m, const Ws_World& w);
veska::Cmd<Msg> ws_update(State& s, const Ws_Context& m, const Ws_World& w);
veska::Cmd<Msg> ws_update(State& s, const Ws_Menu_Close& m, const Ws_World& w);
veska::Cmd<Msg> ws_update(State& s, const Ws_Move& m, const Ws_World& w);

// The switcher applet of a bar on `screen`.
void workspaces_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::string_view screen, std::uint64_t key,
                     const Lane_Layout& lane, std::span<const veska::Screen> screens = veska::known_outputs(),
                     std::span<const veska::Workspace_Info> all = veska::known_workspaces());

}  // namespace tanvo_shell

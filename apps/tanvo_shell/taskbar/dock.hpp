// Dock-style bars: a glass plate at the screen edge with one cell per applet and taskbar
// group, and the magnification that grows the cells near the pointer. The pointer over a
// dock is kept per surface in `dock_hover`; the amount of magnification eases in while
// the pointer (or a popup of the dock) is there and out when it leaves, in 16 ms steps.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

// The cell under the pointer (-1: none) and every cell's scale, for a dock of `n` cells of
// `cell` px with the largest scale `max`; or of cells of the lengths given, 4 px apart,
// each scaled by its centre's distance from the pointer.
struct Dock_Scales {
    int hovered = -1;
    std::vector<float> scales;
};
Dock_Scales dock_scales(const Dock_Hover* hover, int n, float cell, float max, bool magnify);
Dock_Scales dock_scales(const Dock_Hover* hover, std::span<const float> lengths, float cell, float max, bool magnify);

// The step the amount of magnification moves by every 16 ms: a swing takes 150 ms, or
// one step with reduced motion.
inline constexpr float dock_ease_step = 16.0f / 150.0f;
inline constexpr std::int64_t dock_ease_ms = 16;

// A cell of the dock taking the lane's next scale; false, and nothing opened, outside a
// dock. The caller closes an opened cell.
bool dock_lane_cell(veska::Ui& ui, const Lane_Layout& lane, std::uint64_t key);
// A dock cell at `scale`: it grows fully along the dock and only by its icon across. A
// cell of its own length (`natural`) is as long as what it holds.
veska::Node dock_cell_open(veska::Ui& ui, const Dock_Layout& dock, std::uint64_t key, float scale,
                           bool natural = false);

// The dock frame of a bar of style Dock on `screen`.
void dock_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::string_view screen,
               std::span<const veska::Toplevel_Info> windows);

Msg dock_on_pointer(const veska::Ev<veska::Pointer_At>& ev);
Cmd dock_update(State& s, const Dock_Pointer& m, std::uint64_t from, std::span<const veska::Screen> screens,
                std::span<const veska::Toplevel_Info> windows);
Cmd dock_update(State& s, const Dock_Ease& m);
// Once a second: docks whose pointer left while a popup held them ease back to rest.
Cmd dock_tick(State& s);

}  // namespace tanvo_shell

// The bar set and the shell's surfaces: the bars read from the panel files, which screens
// a bar takes in, the layer surface of each bar on each screen, and every other surface
// the shell declares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "gpu/cmd.hpp"
#include "veska/run/app.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

// Rereads the bars of panels.conf in its order (those whose file reads), replacing
// `bars`; without panels.conf the bars stay as they are and one line says so.
void load_bars(State& s);

// Whether a screens setting ("all", "primary" or a comma list of names) takes in a screen.
bool screens_take_in(std::string_view setting, std::string_view screen, std::string_view primary);
// The primary screen: the compositor's word when there is one, else the first screen.
std::string_view primary_screen(const State& s, std::span<const veska::Screen> screens);

struct Bar_Place {
    const panelconf::Bar* bar = nullptr;
    std::string screen;
};
// The bar and screen whose bar surface has this key.
std::optional<Bar_Place> bar_of_surface(const State& s, std::uint64_t key,
                                        std::span<const veska::Screen> screens = veska::known_outputs());

// The magnification of a dock: on for a dock with magnify = true, its largest scale from
// magnify_max (1.2 to 2.0, 1.5 when it is no number, 1.2 for "nan"); 1 when off.
struct Magnify {
    bool on = false;
    float factor = 1;
};
Magnify dock_magnify(const panelconf::Bar& bar);
// The cells a dock shows: one per applet of its zones, the taskbar one per group.
int dock_items(const State& s, const panelconf::Bar& bar, std::string_view screen,
               std::span<const veska::Toplevel_Info> windows = veska::known_toplevels());
// One cell of a dock at rest: its length along the dock, and whether it grows with the
// magnification (the launcher, the overview and the taskbar's). The launcher, the taskbar's
// and the icon applets' cells are the bar's size less 8; the others (a clock, the tray)
// take their own length, as measured by the last layout (`dock_measured`), until then that.
struct Dock_Item {
    float length = 0;
    bool grows = false;
    bool measured = false;  // takes its own length
};
std::vector<Dock_Item> dock_cells(const State& s, const panelconf::Bar& bar, std::string_view screen,
                                  std::span<const veska::Toplevel_Info> windows = veska::known_toplevels());
// Whether an applet in a dock takes its own length rather than a square cell.
bool dock_measures(std::string_view kind);
// All the cells' lengths with their 4 px gaps and the 4 px at each end; `scales` (one per
// cell, or none) grows the cells that grow.
float dock_length(std::span<const Dock_Item> cells, std::span<const float> scales = {});
// The corners of a rounded bar that is not floating that stay square: those on its screen
// edge, and those of the end it is aligned to.
gpu::Corners bar_square_corners(const panelconf::Bar& bar);

// One bar's layer surface on one screen (an empty name: no screen known).
veska::Surface_Desc bar_surface(const State& s, const panelconf::Bar& bar, std::string_view screen);
// Every surface the shell shows now, bars first.
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void surfaces_for(const State& s, std::span<const veska::Screen> screens, std::vector<veska::Surface_Desc>& out);
// The screen the toasts go on: notifications.conf's when it is known, else the primary,
// else the first; empty when there is none.
std::string notif_output(const State& s, std::span<const veska::Screen> screens);

}  // namespace tanvo_shell

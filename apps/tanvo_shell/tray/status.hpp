// The shell's own status items (clipboard, tiling, display, volume, battery) in a bar's
// tray: per bar, each is shown on the bar, hidden in the tray's overflow popover, or (the
// display item) shown only while another screen is on; and a list of programs whose tray
// icons stay in the overflow. The choices are options of the bar's file. Also the tray
// applet itself: its items, the status items and the overflow button and popover.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "apps/tanvo_shell/bars/bar_jobs.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

inline constexpr std::array<std::string_view, 5> status_items = {"clipboard", "tiling", "display", "volume", "battery"};
inline constexpr std::array<std::string_view, 3> status_show_names = {"shown", "hidden", "auto"};

// The bar's choice for an item: its first "tray.<kind>" option when it is one of the three
// words (trimmed), else Auto for display and Shown for the others.
Status_Show status_show(const panelconf::Bar& bar, std::string_view kind);
// The kind belongs in this bar's tray: none of the bar's zones holds it.
bool status_in(const panelconf::Bar& bar, std::string_view kind);
// The application is listed in the bar's first "tray.hidden" option.
bool status_app_hidden(const panelconf::Bar& bar, std::string_view app);

// One Status_Event from the bar surface `from`.
veska::Cmd<Msg> status_update(State& s, const Status_Event& e, std::uint64_t from,
                              std::span<const veska::Screen> screens = veska::known_outputs());

// The tray applet of a bar on `screen`.
void tray_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::string_view screen, std::uint64_t key,
               const Lane_Layout& lane, std::span<const veska::Screen> screens = veska::known_outputs());

}  // namespace tanvo_shell

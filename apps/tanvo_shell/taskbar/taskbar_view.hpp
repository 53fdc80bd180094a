// The taskbar's cells: one button a group, with its icon and name, running marks, badge
// and progress, the launch bounce and the urgent pulse, its tooltip and description, the
// report of its place to the compositor, and the pin drags and file drops it takes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/tree/widget_records.hpp"

namespace tanvo_shell {

enum class Taskbar_Mode : std::uint8_t { Both, Icon, Title };
Taskbar_Mode taskbar_mode(const panelconf::Bar& bar);

// The keys of a cell's pieces: the button takes the cell key itself.
std::uint64_t taskbar_cell_key(std::uint64_t group, std::uint64_t applet);
inline constexpr std::uint64_t taskbar_outer_word = 0x626f756e63650000ull;  // "bounce" and two zero bytes
inline constexpr std::uint64_t taskbar_inner_word = taskbar_outer_word + 1;
inline constexpr std::uint64_t taskbar_lane_word = taskbar_outer_word + 2;  // the dock's cell around it

// The badge a cell shows: the count ("99+" above 99) when it is shown and above 0, else a
// dot when urgent, else none.
std::optional<veska::Button_Badge> taskbar_cell_badge(const App_Badge& b, veska::Color danger);
// Whether an Exec line takes files: it holds %f, %F, %u or %U ("%%" is a percent sign).
bool exec_takes_files(std::string_view exec);
// How far the icon is lifted off the screen edge at `now_ns` (monotonic raw): the launch
// bounce while it lasts (6 s when its length is not known), and the urgent pulse that
// all urgent cells share from the clock.
float taskbar_lift(const Bounce* bounce, bool urgent, float icon, std::int64_t now_ns);
// Whether the 16 ms timer that keeps bounces and pulses moving has to run.
bool taskbar_moving(const State& s);

// The taskbar applet in one lane of a bar on `screen`, from `windows`.
void taskbar_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::string_view screen, std::uint64_t key,
                  const Lane_Layout& lane, std::span<const veska::Toplevel_Info> windows, std::int64_t now_ns);

Msg taskbar_scrolled(const veska::Ev<veska::Scroll>& ev);
Msg taskbar_on_drop(const veska::Ev<veska::Drop>& ev);
Msg taskbar_on_files(const veska::Ev<veska::Drop>& ev);
Msg taskbar_on_rest(const veska::Ev<veska::Drag_Rest>& ev);

}  // namespace tanvo_shell

// The loop's side of the tray: the shell's copy of every item and of the one open menu,
// the user's clicks turned into requests for the tray thread, and one tray button with
// its menu on a bar.
#pragma once

#include <cstdint>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// One tray message; `from` is the surface a click came from.
template <class M>
void tray_update(State& s, M& m, std::uint64_t from);
void tray_menu_close(State& s);

// The theme symbolic tray icons are tinted from: the dark bar theme when the first bar of
// style Bar holding the tray has the background "dark" (not high contrast), else the
// shell's theme.
const veska::Theme& tray_theme(const State& s);
// Sends the tray thread the tint of `tray_theme`.
void tray_tint(State& s);

// One tray button in its lane cell (`cell` across the lanes, 0 where it takes its own)
// and, when open on this surface, its menu.
void tray_icon_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, Tray_Item& item, std::uint64_t key,
                    const Lane_Layout& lane, float cell);
// The icon size of a tray button on a bar of `size` pixels.
float tray_icon_size(int size);

}  // namespace tanvo_shell

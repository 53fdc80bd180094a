// The panel editor: every editor widget sends one `Panel_Event`; this applies it to the
// editor's fields of the state and returns the command that writes what it changed. An
// event acts on the bar of the surface it came from; from the settings sheet's own surface,
// on the bar whose settings or applet options the sheet shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "veska/run/cmd.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

veska::Cmd<Msg> panel_edit_update(State& s, const Panel_Event& e, std::uint64_t from,
                                  std::span<const veska::Screen> screens = veska::known_outputs());

// The surface an event from `from` acts on: the sheet's bar for the sheet's own surface.
std::uint64_t panel_event_surface(const State& s, std::uint64_t from);
// "tanvo-shell: panel Set Edge 2 on 1f": the kind's and field's names, the value and the
// event's surface in lower-case hexadecimal.
std::string panel_trace_line(const Panel_Event& e, std::uint64_t surface);

// Opens the gallery on the surface for zone 0 to 2, with an empty search.
void panel_gallery_open(State& s, std::uint64_t surface, std::int64_t zone);

// The text a `Set` of the field writes to `bar`, shown on `screen`; empty for a field that is
// none or a change that changes nothing.
std::string panel_set_text(const panelconf::Bar& bar, Panel_Field field, std::int64_t value, std::string_view screen);
// The line of an applet option row set to `target`; empty when the row or the choice is none.
std::string panel_option_text(std::int64_t row, std::int64_t target);
inline constexpr std::int64_t size_settle_ms = 400;

// ---- applet places ----

// "end = tray, clock": a zone's key (zone clamped to 0..2) and its ids.
std::string zone_line(int zone, const std::vector<std::string>& ids);
// Moves the applet at `from` to the insertion place `to` (counted before it is taken out):
// the empty command when either place is none or nothing moves.
veska::Cmd<Msg> panel_move(State& s, Drag_Place from, Drag_Place to);
// An applet id that may go into a zone line: 1 to 255 bytes of A–Z, a–z, 0–9, ".", "_", "-".
bool panel_applet_id_ok(std::string_view id);
// The applet id whose FNV-1a hash is `hash`: the built-in catalogue first, then the
// applets of installed apps; empty when none.
std::string panel_applet_by_hash(const State& s, std::uint64_t hash);

}  // namespace tanvo_shell

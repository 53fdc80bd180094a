// The keyboard shortcut sheet: while the compositor asks for it (holding the main
// modifier), three columns of what the key bindings do, each line a description and the
// chord bound to it now. Also the compact chord the desktop information card shows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/keybinds/keybinds.hpp"
#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

struct State;

// One line of the sheet: its description, the action word and the arguments looked up.
struct Sheet_Row {
    std::string_view label, action;
    std::vector<std::string_view> args;
};
extern const std::array<Sheet_Row, 14> sheet_apps_rows;
extern const std::array<Sheet_Row, 2> sheet_dictation_rows;
extern const std::array<Sheet_Row, 13> sheet_window_rows;
extern const std::array<Sheet_Row, 4> sheet_workspace_rows;

// The sheet stays at most this long without a closing event.
inline constexpr std::int64_t sheet_max_ns = 120'000'000'000;

// Event 8: opens the sheet on the event's screen with the bindings read from `folder`, or
// closes it.
void shortcuts_toggle(State& s, Compositor_Event& e, std::int64_t now_raw_ns);
void shortcuts_close(State& s);
void shortcuts_tick(State& s, std::int64_t now_raw_ns);

// The chord text of a row ("Super + 1…9", "Super + Tab  ·  Alt + Tab"); empty when nothing
// is bound to it.
std::string sheet_chord(const keybinds::Bindings& b, const Sheet_Row& row);
// The compact chord of a row for the desktop information card ("Super+Enter").
std::string deskinfo_chord(const keybinds::Bindings& b, const Sheet_Row& row);
// The user's own program bindings the sheet lists under "Yours", at most six.
std::vector<const keybinds::Bind*> sheet_yours(const keybinds::Bindings& b);
// Whether compositor.conf's `dictation` turns dictation on.
bool sheet_dictation(std::string_view value);

// The sheet's surface.
void shortcuts_view(State& s, veska::Ui& ui);

}  // namespace tanvo_shell

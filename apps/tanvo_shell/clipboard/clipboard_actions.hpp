// The clipboard history's actions: every Clip_Event and Clip_Store snapshot applied to the
// shell state, and the command that carries the action out (a worker run, wl-copy, a link
// opened, the settings program, a save dialog or a note's end).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/cmd.hpp"
#include "veska/surface/surface.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace tanvo_shell {

struct State;

// The stand-alone surface's tag: "clipboar" read as a big-endian number.
inline constexpr std::uint64_t clip_standalone = 0x636C6970626F6172u;
// How long a note stays in the status line.
inline constexpr std::int64_t clip_note_ms = 2500;

// `from` is the surface the event came from (the bar whose button was clicked).
veska::Cmd<Msg> clipboard_update(State& s, Clip_Event& e, std::uint64_t from,
                                 std::span<const veska::Screen> screens = veska::known_outputs());
// Opens the history on surface `tag` (`output` names the stand-alone surface's screen) and
// reads the store.
veska::Cmd<Msg> clip_open(State& s, std::uint64_t tag, std::string output);
// The surface of the first bar on `output` that holds the clipboard applet; 0 when none.
std::uint64_t clip_button_on(const State& s, std::string_view output,
                             std::span<const veska::Screen> screens = veska::known_outputs());
// The entry at the selected position of the shown list; null when outside it.
const Clip_Entry* clip_current(const State& s);
// The user's Pictures folder from user-dirs.dirs, else ~/Pictures.
std::string clip_pictures_dir();
// The command line that puts an item back on the clipboard.
std::string clip_copy_line(const Clip_Entry& e);

// The view's handlers.
Msg clip_on_change(const veska::Ev<std::string_view>& ev);
Msg clip_on_submit(const veska::Ev<std::string_view>& ev);
Msg clip_on_key(const veska::Ev<veska::Key_Press>& ev);
Msg clip_on_rest(const veska::Ev<bool>& ev);
Msg clip_on_filter(const veska::Ev<std::int64_t>& ev);
Msg clip_saved_to(const veska::Ev<veska::Files>& ev);

}  // namespace tanvo_shell

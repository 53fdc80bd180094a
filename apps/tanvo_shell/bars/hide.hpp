// Auto-hide of bars that windows cover: while some bar hides on overlap, a job polls the
// compositor's window list and posts it when what auto-hide reads of it changed; each
// overlap bar on each screen is then judged covered or not, and its surface declaration
// asks the toolkit to hide it while it is.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/runtime.hpp"

namespace tanvo_shell {

// Starts the window watch when a bar hides on overlap and none runs, stops it (dropping
// the list and the flags) when none does any more.
veska::Cmd<Msg> hide_sync(State& s);
veska::Cmd<Msg> hide_update(State& s, Hide_Windows m, std::span<const veska::Screen> screens = veska::known_outputs(),
                            std::span<const veska::Known_Surface> places = veska::known_surfaces());
// Judges every overlap bar on every screen again; `log` traces every decision (with
// TANVO_SHELL_DEBUG_MSGS), else only changes.
void hide_covered_all(State& s, bool log, std::span<const veska::Screen> screens = veska::known_outputs(),
                      std::span<const veska::Known_Surface> places = veska::known_surfaces());

// Whether a window covers a surface at `rect` on a screen at `origin`: not minimized, on
// that screen, and fullscreen or overlapping it by a positive area.
bool covers(const Hide_Window& w, std::string_view screen, platform::Vec2i origin, const veska::Rect& rect);
// The compositor's window list; nullopt when it is not a JSON array.
std::optional<std::vector<Hide_Window>> parse_windows(std::string_view json);

// The watch's job: polls every 400 ms, stops within 100 ms.
void hide_windows_work(veska::Job& job);

}  // namespace tanvo_shell

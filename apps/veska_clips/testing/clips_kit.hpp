// For the editor's tests: a state on a fresh four-track project with the board laid out,
// and the pointer samples the board delivers, one gesture at a time.
#pragma once

#include <initializer_list>

#include "apps/veska_clips/core/msg.hpp"
#include "apps/videocore/edit/markers.hpp"

namespace veska_clips::testing {

// 40 px a second, the board 1000 × 400, nothing scrolled; no files read.
State fresh();

struct Pointer {
    veska::Mods mods;
    std::vector<veska::Pointer_Sample> out;
    Pointer& press(float x, float y, veska::Mouse_Button b = veska::Mouse_Button::Left);
    Pointer& move(float x, float y);
    Pointer& release(float x, float y, veska::Mouse_Button b = veska::Mouse_Button::Left);
    Pointer& hover(float x, float y);
    // The batch as the board hands it over (and clears it for the next).
    Samples take(veska::Vec2 size = {1000, 400});
};

// A viewer drag in its screen pixels: a hover, the press, a move half way and to the end,
// the release.
Samples drag_samples(veska::Vec2 from, veska::Vec2 to, veska::Vec2 size);

// Everything one update returns, sent through update.
Cmd send(State& s, Msg m);
// The board's x of a time on the fresh state's zoom.
float x_at(Time t);
// Processes whose command line names `text`.
int processes_naming(const std::string& text);

}  // namespace veska_clips::testing

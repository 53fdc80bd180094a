// The capture editor window ("Tanvo Screenshot"): the chooser of a new capture or
// recording, or the editor of the shot.
#pragma once

#include "apps/morrin_shot/cli/shell.hpp"
#include "apps/morrin_shot/editor/model.hpp"
#include "apps/morrin_shot/paint/raster.hpp"

namespace morrin_shot {

// Where the picture lies in the canvas: scaled to fit, centred.
struct Placement {
    float x = 0, y = 0, scale = 1, w = 0, h = 0;
};
Placement place_picture(morrin::Rect canvas, int width, int height);

morrin::View view(const State& s, morrin::Ctx& ctx);
// Runs the window until it closes; an empty shot opens the chooser.
void run_editor(Picture shot, const Work_Dir& dir);

}  // namespace morrin_shot

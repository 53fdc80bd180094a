// The rulers above and left of the canvas: image pixels on a 1-2-5 scale chosen from the
// zoom, numbered major ticks, the pointer's mark and an edge line towards the canvas.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

inline constexpr float ruler_size = 20;

// The major step in image pixels and its subdivisions, for e window units per image pixel.
struct Ruler_Scale {
    double major = 1;
    int subdivisions = 1;
};
Ruler_Scale ruler_scale(double e);

struct Ruler_Tick {
    float at = 0;      // along the ruler, on a whole device pixel
    float length = 0;  // 20 major, 10 a major step's middle, 6 the others
    bool numbered = false;
    std::int64_t number = 0;
};
// The ticks over a ruler `length` long showing image coordinates around centre c, the view
// `view` long, at e window units per image pixel on display scale `scale`; numbers stop
// `number_room` short of the far end.
std::vector<Ruler_Tick> ruler_ticks(double e, double c, float view, float length, float scale, float number_room);

// One ruler, `length` long; the vertical one writes its numbers as stacked characters.
void ruler_view(State& s, veska::Ui& ui, bool vertical, float length);

}  // namespace veska_paint

// A font's vertical references for size-dependent snapping, in font units (y up).
#pragma once

namespace ostel::raster {

struct Hint_Metrics {
    float descender = 0;
    float round_bottom = 0;
    float baseline = 0;
    float x_height = 0;
    float round_x_height = 0;
    float cap_height = 0;
    float round_cap_height = 0;
    float ascender = 0;
    bool valid = false;
};

}  // namespace ostel::raster

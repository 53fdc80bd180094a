// How bright the content behind a client surface is (tanvo_backdrop_v1): the scene behind
// the surface rendered small and off screen, turned into linear luminance, optionally
// blurred as the glass blur would, and averaged over cells.
#pragma once

#include <cstdint>
#include <vector>

namespace comp {

struct tanvo_server;

// Creates the manager global (privileged) and the measuring timer; `blur_reach` is the
// glass blur's reach in pixels.
void backdrop_init(tanvo_server* s, int blur_reach);
// Something on screen may have changed (a frame was shown): measure again soon.
void backdrop_schedule();
// Frees the shared measuring state at shutdown.
void backdrop_shutdown();

// The measuring scale for a region: 0.5 halved until the scaled size fits 1024 a side and
// 262,144 pixels (seven tries at most); the scaled size, clamped to 1..1024, in w and h.
double backdrop_scale(int region_w, int region_h, int* w, int* h);
// Linear relative luminance of R G B A pixels.
void backdrop_luminance(const std::uint8_t* rgba, int count, float* out);
// Two passes (horizontal into `tmp`, vertical back) of a running mean over 2r + 1
// samples; samples past an edge take the edge's value.
void backdrop_box_blur(float* plane, float* tmp, int w, int h, int r);

struct Backdrop_Values {
    std::uint32_t min = 0, avg = 0, max = 0;  // 0..65535
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> map;  // one sRGB-encoded byte per cell when asked for
};
// Cell means over a w × h plane in cells of `cell` pixels (the last row and column may be
// partial): the darkest and brightest cell, the whole mean, and the map when `want_map`.
Backdrop_Values backdrop_cells(const float* lum, int w, int h, int cell, bool want_map);
// Whether new values differ enough from the last sent ones to be sent (more than 654).
bool backdrop_values_differ(const Backdrop_Values& a, std::uint32_t min, std::uint32_t avg, std::uint32_t max);
// Whether two maps of the same geometry differ in some cell by more than 3.
bool backdrop_maps_differ(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// Rows per map_rows event for a map `cols` wide.
int backdrop_rows_per_event(int cols);

}  // namespace comp

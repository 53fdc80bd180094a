// The effects engine: each live frame changed in place before anyone sees it. The person
// mask of the frame (256 × 256, from the person finder) is smoothed over time, given the
// picture's edges by a guided filter, and decides per pixel between the person and the
// background, blurred at a quarter of the frame's size. The full-size passes run on the crew.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apps/camfx/crew/crew.hpp"
#include "apps/camfx/engine/settings.hpp"
#include "apps/camfx/seg/seg.hpp"

namespace camfx {

inline constexpr int grid_side = 256;
inline constexpr int grid_cells = grid_side * grid_side;
inline constexpr int small_bytes = grid_cells * 3;  // the small picture, RGB

// The mask of one frame: given the small picture (small_bytes, RGB), fills `mask`
// (grid_cells bytes, 0 background to 255 person) and says true, or false for no mask.
struct Mask_Source {
    void* user = nullptr;
    bool (*get)(void* user, const std::uint8_t* picture, std::uint8_t* mask) = nullptr;
};

struct Column_Table {
    std::vector<int> left, right;
    std::vector<float> fraction;
};

// A part of the frame in fractions of it: left edge x × w, top edge y × h, width scale × w
// and height scale × h (the frame's proportions always).
struct Frame_Rect {
    float x = 0, y = 0, scale = 1;
    bool operator==(const Frame_Rect&) const = default;
};

struct Part_Scratch {
    std::vector<float> row_a, row_b;  // grid_side each
    std::vector<float> row_q;         // sw × 3
};

struct Fx {
    int w = 0, h = 0;
    Fx_Settings settings;
    Seg seg;
    Mask_Source masks;                            // the finder's masks (seg_masks of `seg`); tests give their own
    std::vector<std::uint8_t> small;              // small_bytes
    std::vector<std::uint8_t> mask, prev, prev2;  // grid_cells each
    int history = 0;                              // 0..2
    std::vector<float> smoothed;                  // grid
    bool mask_valid = false;
    // Keep me in frame: the part shown now and where it is heading; the frame cropped to it
    // and the mask cropped alike.
    Frame_Rect view_rect, target_rect;
    std::vector<std::uint8_t> crop;   // w × h × 4, made on first use
    std::vector<float> cropped_mask;  // grid
    Column_Table crop_columns;
    std::vector<float> luma, mean_i, mean_p, corr_i, corr_ip, mean_a, mean_b, scratch;  // grids
    int sw = 1, sh = 1;
    std::vector<float> quarter, quarter_twin;  // sw × sh × {r, g, b, weight}
    int radius = 1;
    // The background picture covered to the frame's size, the path it was made from.
    std::vector<std::uint8_t> covered;
    std::string covered_path;
    bool picture_failed = false;
    Column_Table to_grid, to_quarter;  // w columns onto 256, onto sw
    // The lighting fix, kept from frame to frame.
    float exposure = 1, gamma = 1, gains[3] = {1, 1, 1};
    bool light_valid = false;
    std::uint8_t person_table[3][256] = {}, background_table[3][256] = {};
    Part_Scratch parts[4];
    Crew_Ptr crew;
    // The pass being run.
    const std::uint8_t* src = nullptr;
    std::uint8_t* dst = nullptr;
    float rect_x = 0, rect_y = 0, rect_scale = 1;
    int mode = 0;  // 0 none, 1 blur, 2 picture
};

struct Fx_Free {
    void operator()(Fx* fx) const;
};
using Fx_Ptr = std::unique_ptr<Fx, Fx_Free>;

// The effects state of frames of `w` × `h` with `settings`; its crew sized for `processors`
// (crew_processors() for the machine).
Fx_Ptr fx_make(int w, int h, const Fx_Settings& settings, int processors);

// Changes one RGBA frame of w × h in place. For the live job to call only while an effect
// is on.
void fx_apply(Fx& fx, std::span<std::uint8_t> frame);
// New settings: framing's rectangles reset when it goes off; the finder ended (without a
// message) when nothing needs its mask any more.
void fx_settings_change(Fx& fx, const Fx_Settings& settings);
// What the user is told of the effects: empty when none is on or all is well.
std::string fx_status(const Fx& fx);
// The mask source that asks the finder of `seg`, starting it when allowed.
Mask_Source seg_masks(Seg& seg);

// What the lighting fix aims at for one frame, from the small picture and (when `mask` is
// not null) the person mask grid.
struct Light_Targets {
    float exposure = 1, gamma = 1, gains[3] = {1, 1, 1};
};
Light_Targets light_targets(const std::uint8_t* small, const float* mask);
// This frame's light: the kept values moved 8 % of the way to the targets (taken at once
// on the first frame) and the person and background tables made from them.
void light_update(Fx& fx, const Light_Targets& t);

// Where framing would aim for a smoothed mask (grid, 0 to 1): the whole frame for an empty
// room or a person of fewer than 656 cells.
Frame_Rect framing_aim(const float* mask);
// The stored target, replaced by the aim only when it moved more than 4 % (x, y) or 5 %
// (scale) of the target's scale.
Frame_Rect framing_target(Frame_Rect target, const float* mask);
// One frame's glide: 7 % of the way, settling on the target within 0.0005.
Frame_Rect framing_step(Frame_Rect now, Frame_Rect target);
// The frame (fx.src) and the smoothed mask cropped to view_rect, into crop and cropped_mask.
void framing_crop(Fx& fx);

// Bilinear value of a grid at (x, y), each clamped to the grid.
float grid_at(const std::vector<float>& grid, float x, float y);
// The blur's radius in quarter pixels for a strength of 1..100: 1 to 13.
int blur_radius(int blur);
// How much of the person a pixel shows for a matte value: 0 up to 0.25, 1 from 0.75.
float person_weight(float matte);
// For `n` output columns onto `m` input columns: the two neighbours and the fraction.
void columns(int n, int m, Column_Table& t);
// The mean over a 7 × 7 window clipped at the borders, of one grid into another.
void box(const float* src, float* dst, float* scratch);

}  // namespace camfx

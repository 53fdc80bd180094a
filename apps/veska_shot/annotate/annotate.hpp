// What the user draws over the selection: one record per box, arrow, pen stroke,
// highlight, blur, text or numbered step, with the picture it is baked into in device
// pixels; the procedures that start, end, find and free them; and the composition of
// the picture that is copied or saved.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "apps/compipc/compipc.hpp"
#include "apps/veska_shot/capture/capture.hpp"
#include "veska/picture/image.hpp"

namespace veska {
struct Tree;
}

namespace veska_shot {

enum class Tool : std::uint8_t { None, Box, Fill, Arrow, Pen, Mark, Blur, Text, Step };
inline constexpr int palette_size = 8, width_count = 3;
inline constexpr std::array<std::uint32_t, palette_size> palette{0xE5484D, 0xF76B15, 0xFFC53D, 0x30A46C,
                                                                 0x0090FF, 0x8E4EC6, 0xFFFFFF, 0x111111};
inline constexpr std::array<float, width_count> widths{2, 4, 8};

using Point = std::array<float, 2>;

struct Annot {
    Tool kind = Tool::None;
    std::vector<Point> points;  // desktop units, clamped into the selection
    std::uint32_t color = 0;    // 0xRRGGBB
    float width = 0;            // logical units; 0 for Text and Step
    std::string text;           // Text only, trimmed
    float size = 0;             // Text and Step
    std::int64_t step = 0;      // Step only
    Rect rect;                  // where `image` lies; zero until baked
    veska::Image image;         // RGBA, straight alpha; width 0: not baked
    float scale = 0;            // device pixels a unit `image` was baked at
    bool stale = true;          // to be baked again
    bool failed = false;        // its text could not be typeset: left out of the picture
    std::uint64_t blur_id = 0;  // a Blur being blurred in a job: the job's answer names it
};

// The pixels a Blur is made of, blurred away from the loop when they would not fit a frame.
struct Blur_Work {
    std::uint64_t id = 0;
    compipc::Picture pic;
    int radius = 2;
};
// More pixels than this are blurred in a job (a frame's worth of running sums).
inline constexpr std::size_t blur_inline_pixels = 1u << 19;

struct State;

// Pointer handling's calls: a drag with the current tool starts and ends, a Step or the
// text entry is placed.
void draw_start(State& s, Point pos);
// A large Blur is left with its work in `blur_wanted`, for the caller to hand to a job.
void draw_end(State& s);
void step_add(State& s, Point pos);
void text_commit(State& s);
void annot_free(Annot& a);
void annots_clear(State& s);
// The topmost annotation whose baked rectangle holds pos, or -1.
int annot_at(const State& s, Point pos);
// Some annotation still wants baking: one other than Blur without a current picture, or a
// Blur whose job has not answered (one that failed does not count).
bool annots_unset(const State& s);
// A fresh transparent picture over pos/size at the scale: at least 1 × 1 pixel.
void picture_new(Annot& a, Point pos, Point size, float scale);

// Bakes the annotation at the scale when it is missing, stale or of another scale (Blur is
// baked when its drag ends, never here). Text and Step digits need the fonts: without
// them, or when the text cannot be typeset, a Text is marked failed (a Step keeps its disc).
void annot_bake(Annot& a, float scale, veska::Tree* fonts);

// The selection (or the picked window's own picture) with every baked annotation blended
// in, oldest first, clipped at the selection's edges.
compipc::Picture picture(const State& s);
// The annotations over a base picture standing for `sel`.
void compose(compipc::Picture& base, Rect sel, std::span<const Annot> annots);

// One box-blur pass over RGBA pixels, a running sum per line (the work per pixel does not
// grow with the radius); border pixels repeat.
void blur_line(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, int w, int h, int radius,
               bool horizontal);
// Three rounds of horizontal and vertical passes, in place.
void blur(compipc::Picture& p, int radius);
// The radius a Blur made at s device pixels a unit uses.
int blur_radius(float s);

}  // namespace veska_shot

// The viewer's picture at the playhead: the visible layers gathered onto canvases (decoded
// frames from the decode-ahead ring, stills, title rasters), composed when what is drawn
// changed, and the decoders steered: what each must decode now and which coming clips
// they pre-roll.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "apps/veska_clips/compose/compose.hpp"
#include "apps/veska_clips/core/state.hpp"
#include "apps/veska_clips/titles/titles.hpp"

namespace veska_clips {

// Per decoder key, the picture last put on that track's canvas.
struct Shown {
    veska::Canvas canvas = 0;
    int w = 0, h = 0;
    std::uint32_t media = 0;
    Time pts = 0;
    int thumb = -1;
    bool valid = false;
    Sized_Canvas staging;  // the R8 upload canvas of the GPU path
};

// One layer of the frame last composed: its canvas, what its picture is, and its ref.
struct Drawn {
    veska::Canvas canvas = 0;
    std::int64_t key_a = 0, key_b = 0;
    videocore::Layer_Ref ref;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

struct Still {
    Sized_Canvas c;
    const std::uint8_t* from = nullptr;  // the item's pixels it was made from
};

struct Preview {
    Composer composer;
    std::map<std::uint32_t, Shown> shown;
    std::map<std::uint32_t, Still> stills;
    Title_Cache title_cache;
    std::vector<Drawn> drawn;
    std::vector<std::uint8_t> frame_bytes;
};

// The preview's size: the shape's frame with 720 pixels on its short side.
std::array<int, 2> preview_size(videocore::Shape shape);
// Shows the frame at the playhead; the decoder jobs it started, or nothing.
Cmd show_frame(State& s);
// After the GPU was lost: every handle forgotten, the frame asked again.
Cmd gpu_reset(State& s);
// At close: every decoder asked to end.
void preview_quit(State& s);

}  // namespace veska_clips

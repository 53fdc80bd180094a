// One frame's layers composed into one picture on the GPU canvas host: pictures placed by
// their look (fit, crop, flip, turn, scale), given their colour looks, transitions (cross-
// fade, dips, slide, wipe) and opacity, and titles placed about their pivot; blur and
// pixelate titles alter what lies under them. The preview and the export each own one
// Composer. Everything here is a queued canvas operation; nothing is read back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "apps/veska_clips/video/decode.hpp"
#include "apps/videocore/look/layers.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_clips {

struct Sized_Canvas {
    veska::Canvas canvas = 0;
    int w = 0, h = 0;
};

struct Composer {
    veska::Gpu gpu;
    veska::Canvas out = 0;
    int w = 0, h = 0;
    std::vector<Sized_Canvas> work;  // scratch canvases by slot: layer i owns 2i and 2i + 1
    veska::Canvas mask = 0;          // the wipe's mask (R8, the size of out)
    gpu::Shader key_shader{}, film_shader{}, yuv_shader{}, i420_shader{};
    bool key_tried = false, film_tried = false, yuv_tried = false, i420_tried = false;
    veska::Resample resample = veska::Resample::Bilinear;  // the final placement's sampling
    bool deep = false;                                     // RGBA16 canvases (the export)
    std::int64_t composed = 0;                             // frames composed
};

// One layer to compose, bottom first.
struct Compose_Layer {
    videocore::Layer_Ref ref;
    veska::Canvas canvas = 0;  // none for a region effect
    int w = 0, h = 0;          // the picture's size (a region's size)
    bool title = false;
    std::array<float, 2> at{}, pivot{};
    float tilt = 0;
    float scale = 0;  // title only: frame pixels per raster pixel; 0 or less is 1
    bool region = false, pixelate = false;
    float amount = 0;
};

// A 3 × 3 matrix by columns (source pixels to frame pixels) and the source rectangle.
struct Placement {
    std::array<float, 9> m{};
    std::array<int, 4> crop{};  // x, y, w, h
};

// Makes sure `out` is w × h (RGBA16 when deep, else RGBA8, with mipmaps); false when it
// cannot be made.
bool compose_frame(Composer& c, int w, int h);
void compose(Composer& c, std::span<const Compose_Layer> layers);
// The scratch canvas of a slot at exactly w × h; 0 when it cannot be made.
veska::Canvas work(Composer& c, std::size_t slot, int w, int h);
// Destroys everything the composer made (unless it went with the device) and forgets it.
void compose_free(Composer& c, bool lost);
// Where a picture of sw × sh lands in a W × H frame through its look and offset.
Placement layer_matrix(const videocore::Look& look, int sw, int sh, int frame_w, int frame_h,
                       std::array<float, 2> offset);
// Where a title's raster lands: its pivot, scale, the look's scale, flips and turn plus tilt.
std::array<float, 9> title_matrix(const Compose_Layer& l, int frame_w, int frame_h, std::array<float, 2> offset);
// The look's colour steps as one 4 × 5 matrix (rows R, G, B, A).
std::array<std::array<float, 5>, 4> look_matrix(const videocore::Look& look);
// True when the look needs a pass of its own before placing.
bool look_needs_work(const videocore::Look& look);

// I420 bytes of w × h onto an RGBA canvas: on the GPU through the composer's upload
// shader (the R8 `staging` canvas kept while its size holds), else converted here.
bool yuv_upload(Composer& c, Sized_Canvas& staging, veska::Canvas dst, int w, int h, Yuv_Kind kind,
                std::span<const std::uint8_t> bytes);
// The CPU conversion (nearest chroma) into w × h RGBA8.
void yuv_to_rgba(std::span<const std::uint8_t> i420, int w, int h, Yuv_Kind kind, std::span<std::uint8_t> out);

}  // namespace veska_clips

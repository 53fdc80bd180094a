// Titles as pictures: the drawn marks and colour areas (`shapes.cpp`), the bubble outlines
// around text, the text titles with their outline, box, bubble, typing reveal and timer
// clock (`text.cpp`), and the per-title cache of uploaded canvases (`cache.cpp`). Every
// length is a fraction of the frame, so a preview and an export agree in proportion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/videocore/model/project.hpp"
#include "veska/picture/svg/path.hpp"
#include "veska/run/cmd.hpp"

namespace veska {
struct Tree;
using Canvas = std::uint32_t;  // as in veska/surface/canvas.hpp
}

namespace veska_clips {

struct State;

// A title's picture: straight-alpha RGBA8, top row first, w × h; its top-left corner at
// `at` in frame pixels, turned and scaled about `pivot` (picture pixels), `scale` frame
// pixels per picture pixel (0 for pictures used 1:1).
struct Title_Picture {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    std::array<float, 2> at{}, pivot{};
    float scale = 0;
};

// ---- shapes ----
// Paints an Arrow, Line, Box, Circle, Spotlight or Colour title for a W × H frame; progress
// is how far a drawn mark is drawn (0..1). Nothing for other styles or an empty or
// over-large picture.
std::optional<Title_Picture> shape_raster(const videocore::Title& t, int frame_w, int frame_h, float progress);
// The bubble outline of the title's shape around a text block of w × h whose top-left is
// `origin`, unit the font size in pixels: Speech and Burst into `outline`, Thought into
// `puffs` (the puffs grown by 0).
void shape_of(veska::Path& outline, veska::Path& puffs, const videocore::Title& t, float w, float h, float unit,
              veska::Path_Point origin);
// The thought bubble's ellipses, every radius grown by `grow`.
void grow_puffs(veska::Path& path, const videocore::Title& t, float w, float h, float unit, float grow,
                veska::Path_Point origin);
// Straight-alpha RGBA8 of two coverage layers, `under` then `over`, each with its colour
// (alpha times coverage), composed premultiplied.
void layers_to_rgba(std::span<const std::uint8_t> under, const videocore::Rgba& under_color,
                    std::span<const std::uint8_t> over, const videocore::Rgba& over_color,
                    std::span<std::uint8_t> out);

// ---- text titles ----
// The title as it looks at timeline time t on clip c: a Timer gets its clock as its text.
videocore::Title title_shown(const videocore::Title& t, const videocore::Clip& c, videocore::Time at);
// The clock text of a Timer at `shown` µs ("0:10", "59:59", "1:00:00", "0:09.9").
std::string timer_text(videocore::Time shown, bool tenths);
// Lays out and paints a text title for a W × H frame; chars is the typed byte count (−1:
// all). Nothing for empty text, no text engine or an empty layout.
std::optional<Title_Picture> title_raster(veska::Tree* fonts, const videocore::Title& t, int frame_w, int frame_h,
                                          std::int64_t chars);
// The size of that picture in pixels, measured without painting it.
std::optional<std::array<int, 2>> title_extent(veska::Tree* fonts, const videocore::Title& t, int frame_w, int frame_h);

// ---- the style cards' pictures (`previews.cpp`) ----
// Makes every style's card picture once, the first turn the Titles tab shows with the
// window's text engine there; a style whose renderer fails keeps no picture.
void style_previews_follow(State& s);

// ---- the cache ----
struct Title_Raster {
    std::uint64_t key = 0;
    veska::Canvas canvas = 0;  // none for Blur and Pixelate
    int w = 0, h = 0;
    std::array<float, 2> at{}, pivot{};
    float scale = 0;
};
using Title_Cache = std::unordered_map<std::uint32_t, Title_Raster>;

// The fingerprint of everything a title's picture is made from (not its id).
std::uint64_t title_key(const videocore::Title& t, int frame_w, int frame_h, std::int64_t chars);
// The cache entry of a title, made (and uploaded) when its key changed or its canvas went;
// nothing when there is nothing to draw.
std::optional<Title_Raster> title_canvas(veska::Gpu g, veska::Tree* fonts, Title_Cache& cache,
                                         const videocore::Title& t, int frame_w, int frame_h, std::int64_t chars);
// Empties a cache, destroying its canvases unless they went with the device (`lost`).
void title_cache_free(veska::Gpu g, Title_Cache& cache, bool lost);

}  // namespace veska_clips

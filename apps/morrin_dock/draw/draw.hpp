// The dock's drawing: the view tree of one frame (shelf, cells, separator, indicators,
// bounces, badges, tooltip, context menu and window preview), the letter tiles of apps
// without icons, the window thumbnails of the preview, and the frame itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/morrin_dock/dock.hpp"
#include "morrin/morrin.hpp"

namespace morrin_dock {

// A letter tile for an application without an icon: the name's initial (appdb::name_initial).
morrin::View monogram(const morrin::Theme& th, std::string_view name, float s);

// "99", or "99+" above 99.
std::string badge_text(std::int64_t count);
// A window title as a preview tile shows it.
std::string tile_title(std::string_view title);

// The header of a thumbnail reply.
struct Thumb_Meta {
    bool ok = false;
    std::string kind;
    std::int64_t w = 0, h = 0;
    std::uint32_t fourcc = 0;
    std::uint64_t modifier = 0;
    std::uint32_t stride = 0, offset = 0;
};
std::optional<Thumb_Meta> parse_thumb_meta(std::string_view text);
// A thumbnail larger than this on a side is refused before anything is read.
inline constexpr std::int64_t thumb_side_max = 4096;

// Where thumbnails go: the renderer's image cache, or what a test puts in its place.
struct Thumb_Sink {
    std::function<bool(const std::string& key, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba)>
        put_pixels;
    std::function<bool(const std::string& key, int fd, const Thumb_Meta& m)> import_dmabuf;
    std::function<void(const std::string& key)> drop;  // after the GPU is idle
};
Thumb_Sink renderer_sink(morrin::Renderer& r);
std::string thumb_key(std::int64_t window);
void thumbs_release_all(Dock& d, const Thumb_Sink& sink);
// Fetches the thumbnails of `wanted` not held yet and drops those no longer wanted.
void thumbs_update(Dock& d, const Thumb_Sink& sink, std::span<const std::int64_t> wanted);

// What one frame shows. `sink` is null without a renderer (no thumbnails are taken).
morrin::View view(Dock& d, const morrin::Theme& th, const Thumb_Sink* sink);
// Draws one frame of the dock's surface.
void render_frame(Dock& d, morrin::Renderer& r, morrin::Window& w, const morrin::Theme& th);

}  // namespace morrin_dock

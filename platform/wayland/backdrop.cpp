// Backdrop and blur: the compositor blurs behind a surface (ext-background-effect) and
// reports how bright what lies behind it is (tanvo_backdrop_v1: luminance, and from
// version 3 a map of luminance cells).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// The largest cell map taken from a compositor: a 4K screen in 4-pixel cells is well
// inside it. Larger maps are ignored whole.
constexpr std::uint64_t map_cells_max = 1u << 20;

const char* mode_name(Backdrop m) {
    switch (m) {
        case Backdrop::None:
            return "None";
        case Backdrop::Blur:
            return "Blur";
        case Backdrop::Measure:
            return "Measure";
    }
    return "?";
}

void on_luminance(void* data, wl::Tanvo_Backdrop_V1*, std::uint32_t min, std::uint32_t avg, std::uint32_t max) {
    Surface_State& r = rec(data);
    // Luminance arrives as 0 to 65535 and is passed on as 0 to 1: 32768 becomes about 0.5.
    auto unit = [](std::uint32_t v) { return static_cast<float>(static_cast<double>(v) / 65535.0); };
    Ev_Backdrop e{static_cast<Surface>(r.id), unit(min), unit(avg), unit(max)};
    debugf(*r.backend, "surface %u: backdrop luminance min %.3f avg %.3f max %.3f", r.id, e.min, e.avg, e.max);
    push(*r.backend, e);
}

// Starts a new map and discards the one before. The cells begin at zero, on_map_rows fills them in
// and on_map_done hands them out, so rows that never arrive stay zero.
void on_map_begin(void* data, wl::Tanvo_Backdrop_V1*, std::uint32_t columns, std::uint32_t rows, std::uint32_t cell,
                  std::int32_t x, std::int32_t y) {
    Surface_State& r = rec(data);
    if (!r.map_asked) return;
    // Multiplied in 64 bits, because 70000 by 70000 would wrap in 32 and could slip under the
    // limit.
    std::uint64_t count = std::uint64_t{columns} * rows;
    if (count > map_cells_max) {
        debugf(*r.backend, "surface %u: a backdrop map of %ux%u cells is too large: ignored", r.id, columns, rows);
        // Zero columns make on_map_rows and on_map_done pass over the rest of this map, so no
        // event comes of it.
        columns = rows = 0;
        count = 0;
    }
    r.map_columns = columns;
    r.map_rows = rows;
    r.map_cell = cell;
    r.map_origin = {x, y};
    r.cells.assign(static_cast<std::size_t>(count), 0);
    debugf(*r.backend, "surface %u: backdrop map %ux%u cells of %u px at %d,%d", r.id, columns, rows, cell, x, y);
}

void on_map_rows(void* data, wl::Tanvo_Backdrop_V1*, std::uint32_t first_row, wl_array* cells) {
    Surface_State& r = rec(data);
    if (!r.map_asked || r.map_columns == 0 || !cells) return;
    // A cell is one byte and rows lie one after another. With 100 columns, a batch of 200 bytes
    // from row 3 starts at byte 300 and fills rows 3 and 4.
    std::uint64_t offset = std::uint64_t{first_row} * r.map_columns;
    std::uint64_t end = offset + cells->size;  // no overflow: both terms are below 2^33
    if (end > r.cells.size()) return;          // a batch that would overrun is dropped whole
    // An empty array may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (cells->size > 0) std::memcpy(r.cells.data() + offset, cells->data, cells->size);
}

void on_map_done(void* data, wl::Tanvo_Backdrop_V1*) {
    Surface_State& r = rec(data);
    State& s = *r.backend;
    if (!r.map_asked || r.map_columns == 0 || r.map_rows == 0) return;
    // The event carries a copy in the batch arena: a later map of this surface, or its
    // destruction, leaves what the batch shows alone.
    auto* copy = static_cast<std::uint8_t*>(s.arena->allocate(r.cells.size(), 1));
    std::memcpy(copy, r.cells.data(), r.cells.size());
    push(s, Ev_Backdrop_Map{static_cast<Surface>(r.id), static_cast<int>(r.map_columns), static_cast<int>(r.map_rows),
                            static_cast<int>(std::min<std::uint32_t>(r.map_cell, INT32_MAX)), r.map_origin,
                            std::span<const std::uint8_t>(copy, r.cells.size())});
}

// Map events before watch_map was asked on this object are ignored.
const wl::Tanvo_Backdrop_V1_Listener backdrop_listener{on_luminance, on_map_begin, on_map_rows, on_map_done};

}  // namespace

// Builds the shape from one-pixel strips, a pair for each row of the rounded top and bottom, and
// one block between them. The corners get no antialiasing, since a region holds whole pixels only.
void region_add_rounded(wl::Wl_Region* region, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                        std::int32_t radius) {
    std::int32_t r = std::max(radius, 0);
    // Half the shorter side is the most a corner can take; beyond that the top and bottom strips
    // would cross. A 10 by 7 rectangle allows 3, which leaves one row for the middle block.
    r = std::min(r, std::min(w, h) / 2);
    if (r == 0) {
        wl::wl_region_add(region, x, y, w, h);
        return;
    }
    for (std::int32_t i = 0; i < r; ++i) {
        // Measures the circle at the middle of each pixel row. With r 4, row 0 has d 3.5 and a
        // half width of 1.94, rounded to 2, so it is inset by 2; row 1 has d 2.5, gives 3 and is
        // inset by 1; rows 2 and 3 reach the full width.
        double d = r - i - 0.5;
        auto s = static_cast<std::int32_t>(std::round(std::sqrt(std::max(0.0, double(r) * r - d * d))));
        std::int32_t inset = r - s;
        wl::wl_region_add(region, x + inset, y + i, w - 2 * inset, 1);
        wl::wl_region_add(region, x + inset, y + h - 1 - i, w - 2 * inset, 1);
    }
    wl::wl_region_add(region, x, y + r, w, h - 2 * r);
}

// Can be called again at any time: the backdrop object is made once and measuring is asked for
// once. The flag measuring stays set until set_backdrop drops the object, so a later call without
// measure does not clear it.
void backdrop_watch(Surface_State& r, bool measure) {
    State& s = *r.backend;
    if (!s.backdrop_manager) return;
    if (!r.backdrop) {
        r.backdrop = wl::tanvo_backdrop_manager_v1_get_backdrop(s.backdrop_manager, r.wl_surface);
        wl::add_listener(r.backdrop, &backdrop_listener, &r);
    }
    if (!measure || r.measuring) return;
    // Set before the version check, so that an old compositor is logged once and not at each call.
    r.measuring = true;
    // A request newer than the object's version is a protocol error and would cost the connection.
    // Measuring therefore needs version 2 and the map version 3.
    std::uint32_t v = version_of(r.backdrop);
    if (v < 2) {
        debugf(s, "surface %u: this compositor's tanvo_backdrop_v1 is version %u, so the backdrop comes blurred", r.id,
               v);
        return;
    }
    wl::tanvo_backdrop_v1_measure_as_shown(r.backdrop);
    debugf(s, "surface %u: backdrop measured as shown (tanvo_backdrop_v1 version %u)", r.id, v);
    if (v >= 3 && !r.map_asked) {
        // This flag also opens the map handlers, which drop everything while it is false.
        r.map_asked = true;
        wl::tanvo_backdrop_v1_watch_map(r.backdrop);
        debugf(s, "surface %u: asked for the backdrop cell by cell", r.id);
    }
}

// Sets up blur and measuring separately, as they come from different protocols and either may be
// absent. It does not commit; the caller has to, as surface_set_backdrop does.
void set_backdrop(Surface_State& r, Backdrop mode) {
    State& s = *r.backend;
    if (s.background_effect && s.blur_capable) {
        // The effect object is first made when blur is wanted. Once it exists the other modes come
        // through here too, because blur set earlier has to be taken away.
        if (r.background_effect || mode == Backdrop::Blur) {
            if (!r.background_effect)
                r.background_effect =
                    wl::ext_background_effect_manager_v1_get_background_effect(s.background_effect, r.wl_surface);
            r.blur_on = mode == Backdrop::Blur;
            auto* region = wl::wl_compositor_create_region(s.compositor);
            // The square covers a surface of up to 32768 a side, so resizing within that needs no
            // new region. For the other modes the region stays empty, which turns the blur off.
            if (r.blur_on) wl::wl_region_add(region, 0, 0, 32768, 32768);
            wl::ext_background_effect_surface_v1_set_blur_region(r.background_effect, region);
            // The compositor takes a copy of the region when it is set, so the object can go at
            // once.
            wl::wl_region_destroy(region);
        }
    } else if (mode == Backdrop::Blur) {
        debugf(s, "surface %u: blur backdrop asked for but the compositor has no ext_background_effect_v1 (blur=%s)",
               r.id, s.blur_capable ? "true" : "false");
    }
    if (mode == Backdrop::Blur || mode == Backdrop::Measure) {
        backdrop_watch(r, mode == Backdrop::Measure);
    } else {
        if (r.backdrop) wl::tanvo_backdrop_v1_destroy(r.backdrop);
        r.backdrop = nullptr;
        // The flags belong to the object just destroyed. If they stayed set, the next object would
        // never be asked to measure or to send a map.
        r.measuring = r.map_asked = false;
        r.map_columns = r.map_rows = 0;
    }
    debugf(s, "surface %u: backdrop %s", r.id, mode_name(mode));
}

void surface_set_backdrop(Backend& b, Surface id, Backdrop mode) {
    State& s = st(b);
    if (Surface_State* r = surface_at(s, id)) {
        set_backdrop(*r, mode);
        // The blur region is pending surface state and takes effect only with a commit.
        commit_state(*r);
        flush(s);
    }
}

// Narrows the blur to the given rectangles and works only while blur is on. Switching to Blur
// again in set_backdrop restores the whole surface, so this has to be called after it. No
// rectangles, or only empty ones, leave nothing blurred.
void surface_set_blur_region(Backend& b, Surface id, std::span<const Rect> rects, std::span<const float> radii) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->background_effect || !r->blur_on) return;
    auto* region = wl::wl_compositor_create_region(s.compositor);
    std::size_t added = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& q = rects[i];
        std::int32_t left = floor_i32(q.x), top = floor_i32(q.y);
        std::int32_t right = ceil_i32(double(q.x) + q.w), bottom = ceil_i32(double(q.y) + q.h);
        // Radii match rectangles by index; a rectangle beyond the end of the list gets square
        // corners.
        std::int32_t radius = i < radii.size() ? round_i32(radii[i]) : 0;
        std::int64_t w = std::int64_t{right} - left, h = std::int64_t{bottom} - top;
        // Empty and inverted rectangles are skipped, as are those whose size exceeds 32 bits,
        // since the casts below would change it.
        if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) continue;
        region_add_rounded(region, left, top, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), radius);
        ++added;
    }
    wl::ext_background_effect_surface_v1_set_blur_region(r->background_effect, region);
    wl::wl_region_destroy(region);
    debugf(s, "surface %u: blur region of %zu rectangles", r->id, added);
    commit_state(*r);
}

}  // namespace platform::wayland

// The renderer pages behind the text library's CPU atlas pages: one state per atlas page,
// made when the page first appears and fed its dirty rectangle once per frame.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "gpu/cmd.hpp"
#include "ostel/raster/atlas.hpp"
#include "veska/paint/render.hpp"

namespace veska {

struct Page_State {
    gpu::Page page{};
    bool real = false;  // made by the renderer; a local number is never uploaded to
};

// Grows `states` to one per atlas page and gives every page without a renderer page one
// (marking dirty the rows its shelves reach: the renderer's page starts as zero); without a
// host, local numbers continue from `next_page`.
// A page the renderer failed to make is asked for again on the next call. False when the
// states could not grow: slot page indices past `states` must not be used.
bool ensure_page_states(std::uint32_t& next_page, std::span<ostel::raster::Atlas_Page> pages,
                        std::pmr::vector<Page_State>& states, std::uint32_t format, Page_Host* host);

// Uploads each dirty page's rectangle (bpp bytes per pixel) and clears its dirty flag.
// Rectangles narrower than the page are gathered in `gather`, whose room the caller keeps
// from frame to frame.
void flush_page_states(std::span<ostel::raster::Atlas_Page> pages, std::span<const Page_State> states, int bpp,
                       Page_Host* host, std::pmr::vector<std::uint8_t>& gather);

}  // namespace veska

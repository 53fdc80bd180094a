/*
 * Pairs CPU atlas pages with renderer pages by index and copies changed pixels across.
 * ensure_page_states runs first: it grows the state list, creates missing pages and marks their
 * filled rows dirty. flush_page_states then reads those states and sends each dirty rectangle to
 * its page. The order matters because flushing clears the dirty mark even where no renderer page
 * exists; the rows are marked again once one is made.
 */
#include "veska/draw/page_states.hpp"

#include <algorithm>
#include <cstring>

namespace veska {

bool ensure_page_states(std::uint32_t& next_page, std::span<ostel::raster::Atlas_Page> pages,
                        std::pmr::vector<Page_State>& states, std::uint32_t format, Page_Host* host) {
    if (states.size() < pages.size()) {
        try {
            states.resize(pages.size());
        } catch (...) {
            return false;
        }
    }
    const bool can_create = host && host->atlas_create;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Page_State& s = states[i];
        // Only renderer pages are final. A page with a local number is looked at again, so a host
        // that appears later replaces that number with a real page.
        if (s.real) continue;
        ostel::raster::Atlas_Page& p = pages[i];
        if (can_create) {
            const gpu::Page page = host->atlas_create(host->user, format, {p.width, p.height});
            // A failed page stays unmade and is asked for again rather than standing in as page 0.
            if (page == gpu::no_page) continue;
            s = {page, true};
            // The renderer's page starts as zero, as the rows no shelf reached yet are.
            const std::uint16_t rows =
                p.shelves.empty() ? 0 : std::uint16_t(std::min<int>(p.shelves.back().y + p.shelves.back().height, p.height));
            // Replaces any smaller dirty rectangle with the full width down to the end of the last
            // shelf: y 40 and height 24 give rows 0 to 63. This relies on the last shelf being the
            // lowest.
            p.is_dirty = rows > 0;
            p.dirty_min = {0, 0};
            p.dirty_max = {rows > 0 ? p.width : std::uint16_t(0), rows};
        } else if (s.page == gpu::no_page) {
            // Incremented before use, so a counter at 0 hands out 1 first. A page that already has
            // a local number keeps it.
            s.page = gpu::Page(++next_page);
        }
    }
    return true;
}

void flush_page_states(std::span<ostel::raster::Atlas_Page> pages, std::span<const Page_State> states, int bpp,
                       Page_Host* host, std::pmr::vector<std::uint8_t>& gather) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ostel::raster::Atlas_Page& p = pages[i];
        if (!p.is_dirty) continue;
        const int x0 = p.dirty_min[0], y0 = p.dirty_min[1];
        const int x1 = std::min<int>(p.dirty_max[0], p.width), y1 = std::min<int>(p.dirty_max[1], p.height);
        // Only the far edges are clamped to the page, so w or h can be zero or negative; the test
        // below then skips the upload.
        const int w = x1 - x0, h = y1 - y0;
        const std::size_t stride = std::size_t(p.width) * std::size_t(bpp);
        // The pixel size check reaches to the last row that will be read, so it must come before
        // the subspan and the row copies.
        if (host && host->atlas_upload && i < states.size() && states[i].real && w > 0 && h > 0 &&
            p.pixels.size() >= stride * std::size_t(y1)) {
            const gpu::Page page = states[i].page;
            if (x0 == 0 && w == p.width) {
                // Full-width rows lie back to back in the page's pixels and are passed on without
                // a copy.
                host->atlas_upload(
                    host->user, page, 0, y0, w, h,
                    std::span<const std::uint8_t>(p.pixels).subspan(stride * std::size_t(y0), stride * std::size_t(h)));
            } else {
                // Rows are packed without gaps: 10 pixels of 4 bytes over 3 rows make 120 bytes.
                // The buffer is resized to exactly that, since it is handed over whole.
                const std::size_t row = std::size_t(w) * std::size_t(bpp);
                std::pmr::vector<std::uint8_t>& buf = gather;
                try {
                    buf.resize(row * std::size_t(h));
                } catch (...) {
                    continue;  // still dirty: the next frame tries again
                }
                for (int y = 0; y < h; ++y)
                    std::memcpy(buf.data() + row * std::size_t(y),
                                p.pixels.data() + stride * std::size_t(y0 + y) + std::size_t(x0) * std::size_t(bpp),
                                row);
                host->atlas_upload(host->user, page, x0, y0, w, h, buf);
            }
        }
        // Reached without an upload too, for instance for pages with local numbers; only a failed
        // gather skips it.
        p.is_dirty = false;
        p.dirty_min = {0, 0};
        p.dirty_max = {0, 0};
    }
}

}  // namespace veska

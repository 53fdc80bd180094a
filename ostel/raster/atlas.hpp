// CPU-side shelf atlases of coverage and RGBA pages, each with the rectangle changed
// since its last upload. Pages only grow; the whole atlas is freed or emptied at once.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "ostel/parse/font.hpp"
#include "ostel/raster/atlas_slot.hpp"

namespace ostel::raster {

enum class Atlas_Format : std::uint8_t { Alpha8 = 0, RGBA8 = 1 };

struct Shelf {
    std::uint16_t y = 0, height = 0, x_cursor = 0;
};

// A page's allocator: as the process's polymorphic one, but a byte made by growing the
// storage is left as the memory held it, so that the atlas zeroes only what is not known to
// be zero (memory fresh from the system is).
template <class T>
struct Page_Allocator : std::pmr::polymorphic_allocator<T> {
    using std::pmr::polymorphic_allocator<T>::polymorphic_allocator;
    template <class U>
    struct rebind {
        using other = Page_Allocator<U>;
    };
    Page_Allocator select_on_container_copy_construction() const { return {}; }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        std::pmr::polymorphic_allocator<T>::construct(p, std::forward<A>(args)...);
    }
};
using Page_Pixels = std::vector<std::uint8_t, Page_Allocator<std::uint8_t>>;

struct Atlas_Page {
    std::uint16_t width = 0, height = 0;
    Atlas_Format format = Atlas_Format::Alpha8;
    // Rows of width (x 4 for RGBA8) bytes, top row first: an Alpha8 page's down to its lowest
    // shelf (the rows below are zero and not yet held), an RGBA8 page's all of them. Zero
    // wherever no bitmap was put.
    Page_Pixels pixels;
    std::pmr::vector<Shelf> shelves;
    std::array<std::uint16_t, 2> dirty_min{}, dirty_max{};  // max exclusive
    bool is_dirty = false;
    // Sizes (width, height) the page found no place for since it was last emptied, the
    // latest few: as a page only fills, a bitmap as wide and as tall as one of them or more
    // finds none either, and the search passes the page by without walking its shelves.
    std::array<std::array<std::uint16_t, 2>, 4> full_for{};
    std::uint8_t full_count = 0, full_next = 0;
    // Recent searches (width, height, the shelf they ended at), the latest few since the
    // page was last emptied: every shelf before that one refused the size, and, as shelves
    // only fill, refuses any bitmap as wide and as tall or more, whose search starts there.
    std::array<std::array<std::uint16_t, 3>, 4> searched{};
    std::uint8_t searched_count = 0, searched_next = 0;
    // The bytes of the page's memory from here on are zero as the system gave them and were
    // never held: rows the page grows into there are not zeroed again. Past the end when
    // nothing is known of the memory (it came from an allocator).
    std::size_t zero_from = std::numeric_limits<std::size_t>::max();
};

struct Atlas {
    std::pmr::memory_resource* allocator = std::pmr::get_default_resource();
    std::uint16_t page_w = 0, page_h = 0;
    std::pmr::vector<Atlas_Page> pages_alpha{allocator};
    std::pmr::vector<Atlas_Page> pages_color{allocator};
};

// An empty atlas whose pages will be page_w x page_h.
Atlas atlas_make(std::uint16_t page_w, std::uint16_t page_h,
                 std::pmr::memory_resource* mr = std::pmr::get_default_resource());

struct Pack_Result {
    Atlas_Slot slot;
    Font_Error error = Font_Error::None;  // None, Malformed (larger than a page), Out_Of_Memory
};

// Rows packed tightly: w bytes (alpha) or 4 * w bytes (RGBA) per row.
Pack_Result atlas_pack_alpha(Atlas& atlas, std::span<const std::uint8_t> pixels, std::uint16_t w, std::uint16_t h,
                             std::array<float, 2> bearing);
Pack_Result atlas_pack_rgba(Atlas& atlas, std::span<const std::uint8_t> pixels, std::uint16_t w, std::uint16_t h,
                            std::array<float, 2> bearing);
// The shared body; the caller keeps the bitmap within a page.
Pack_Result atlas_pack(Atlas& atlas, std::span<const std::uint8_t> pixels, std::uint16_t w, std::uint16_t h, bool rgba,
                       std::array<float, 2> bearing);

// A place for a w × h bitmap, found as atlas_pack finds one and counted in its page's
// changed rectangle, for a caller that writes the rows there itself (the glyph rasteriser
// writes coverage straight into the page): `pixels` is its top-left byte, rows `stride`
// bytes apart. The caller keeps the bitmap within a page; on failure the slot is zero.
struct Atlas_Place {
    Atlas_Slot slot;
    std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    Font_Error error = Font_Error::None;
};
Atlas_Place atlas_reserve(Atlas& atlas, std::uint16_t w, std::uint16_t h, bool rgba, std::array<float, 2> bearing);

// Frees every page and leaves the atlas empty.
void atlas_destroy(Atlas& atlas);
// Empties every page and keeps it, its memory with it: packing starts again at the first
// page, on pixels zeroed (an alpha page's as its shelves reach them again), and a page is
// added only when the kept ones are full again.
void atlas_clear(Atlas& atlas);
// The pages holding anything.
std::size_t atlas_pages_in_use(const Atlas& atlas);

}  // namespace ostel::raster

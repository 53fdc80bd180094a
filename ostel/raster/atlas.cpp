#include "ostel/raster/atlas.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "ostel/parse/bytes.hpp"

namespace ostel::raster {

namespace {

using parse::detail::try_push;

std::size_t bytes_per_pixel(Atlas_Format f) {
    return f == Atlas_Format::RGBA8 ? 4 : 1;
}

struct Place {
    std::uint16_t x = 0, y = 0;
};

// Asks the kernel to map in fresh memory about to be zeroed at once: a shelf of large glyphs
// spans many pages of memory, and taking them a fault at a time costs more than filling them.
// Not for a few pages (the call costs what their faults do), nor for memory mapped in already
// (kept by the allocator, or rows atlas_clear emptied), which the kernel would only walk.
void prefault(void* p, std::size_t n) {
#if defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t page = 4096, least = 16 * page;
    const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1),
                         b = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
    if (b < a + least) return;
    unsigned char in = 0;
    if (mincore(reinterpret_cast<void*>(a), page, &in) == 0 && (in & 1) != 0) return;
    (void)madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);  // only a hint
#else
    (void)p, (void)n;
#endif
}

// Alpha pages that will fill, of an atlas on the process's default allocator, two to a block
// of memory mapped from the system at a huge page's size and alignment: a page opened by a
// tall glyph (large text, whose glyphs take a page's rows quickly), and a page opened because
// the atlas's others had no room left. Taking such a page's memory 4 KiB at a time costs more
// than rasterising into it (each fault one to two microseconds, a page of 1 MiB 256 of them:
// a program's first text at 96 to 160 px took longer than FreeType's rendering of it); each
// block is asked to be one huge page (where the system has them: one fault for both its
// pages). The first page of text sizes stays with the allocator, which keeps what it uses and
// no more. A block neither page holds is unmapped, but for one kept for the next atlas's
// pages, as an allocator keeps memory given back to it. A page is zero as the system mapped
// it, but for the bytes a page of another atlas wrote before it (dirty_bytes), which its own
// page zeroes as it grows into them: given back to the system instead, the half would be
// mapped again 4 KiB at a time, its huge page split.
struct Mapped_Pages : std::pmr::memory_resource {
    static constexpr std::size_t block = std::size_t(2) << 20, half = block / 2;
    struct Block {
        std::byte* base = nullptr;
        std::array<bool, 2> held{};
        std::array<std::size_t, 2> written{};  // from each half's start, the bytes pages grew into
    };
    std::mutex mu;
    std::vector<Block> blocks;

    Block* find(const void* p) {
        for (Block& b : blocks)
            if (p >= b.base && p < b.base + block) return &b;
        return nullptr;
    }

    void* do_allocate(std::size_t n, std::size_t align) override {
        if (n > half || align > 4096) return std::pmr::new_delete_resource()->allocate(n, align);
        const std::lock_guard lock(mu);
        for (Block& b : blocks)
            for (std::size_t i = 0; i < 2; ++i)
                if (!b.held[i]) {
                    b.held[i] = true;
                    return b.base + i * half;
                }
        blocks.reserve(blocks.size() + 1);  // before the mapping, which nothing would unmap
        // Twice the size mapped, and the ends past an aligned block given back.
        void* m = mmap(nullptr, 2 * block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        auto* raw = static_cast<std::byte*>(m);
        auto* base = reinterpret_cast<std::byte*>((reinterpret_cast<std::uintptr_t>(raw) + block - 1) & ~(block - 1));
        if (base > raw) munmap(raw, std::size_t(base - raw));
        if (raw + 2 * block > base + block) munmap(base + block, std::size_t(raw + 2 * block - (base + block)));
#if defined(MADV_HUGEPAGE)
        (void)madvise(base, block, MADV_HUGEPAGE);  // only a hint
#endif
        blocks.push_back({base, {true, false}, {}});
        return base;
    }

    void do_deallocate(void* p, std::size_t n, std::size_t align) override {
        {
            const std::lock_guard lock(mu);
            if (Block* b = find(p)) {
                b->held[static_cast<std::byte*>(p) >= b->base + half] = false;
                // One block neither page holds is kept; a second is given back to the system.
                const auto unheld = [](const Block& o) { return !o.held[0] && !o.held[1]; };
                if (unheld(*b) && std::ranges::count_if(blocks, unheld) > 1) {
                    munmap(b->base, block);
                    *b = blocks.back();
                    blocks.pop_back();
                }
                return;
            }
        }
        std::pmr::new_delete_resource()->deallocate(p, n, align);
    }

    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }

    // The bytes at the start of a page just handed out that an earlier page wrote.
    std::size_t dirty_bytes(const void* page) {
        const std::lock_guard lock(mu);
        Block* b = find(page);
        return b ? b->written[page >= b->base + half] : half;
    }

    // Before rows [p, p + n) of a page are first written.
    void growing(const void* p, std::size_t n) {
        const std::lock_guard lock(mu);
        Block* b = find(p);
        if (!b) return;
        const bool second = p >= b->base + half;
        const std::size_t end = std::size_t(static_cast<const std::byte*>(p) - b->base) + n - second * half;
        b->written[second] = std::max(b->written[second], end);
    }
    // A first shelf of 64 rows or more on a glyph atlas's page: glyphs of about 80 px and up.
    static constexpr std::size_t tall_shelf = std::size_t(64) << 10;
};

// Never destroyed: an atlas kept to the process's end may give its pages back after statics go.
Mapped_Pages& mapped_pages() {
    static Mapped_Pages& pages = *new Mapped_Pages;
    return pages;
}

// Where a new page's pixels come from, the page opened by a bitmap `first_h` rows tall: an
// alpha page the size of a glyph atlas's, of an atlas on the default allocator, from the
// mapped blocks when its first shelf is a tall one or when it is not the atlas's first
// (every alpha page the atlas has had no room left for the bitmap: its glyphs fill pages);
// others from the atlas's allocator.
std::pmr::memory_resource* page_memory(const Atlas& atlas, Atlas_Format f, std::uint16_t first_h) {
    const std::size_t bytes = std::size_t(atlas.page_w) * atlas.page_h;
    if (f == Atlas_Format::Alpha8 && atlas.allocator == std::pmr::get_default_resource() &&
        bytes >= (std::size_t(256) << 10) && bytes <= Mapped_Pages::half &&
        (std::size_t(first_h) * atlas.page_w >= Mapped_Pages::tall_shelf || !atlas.pages_alpha.empty()))
        return &mapped_pages();
    return atlas.allocator;
}

// Pixels for the page's first `rows` rows, zeroed, within the memory reserved for the whole
// page (so never a new allocation): an alpha page holds the rows down to its lowest shelf,
// and a fresh page costs what its glyphs use of it. Rows on memory the system gave zero and
// nothing held since are left as they are.
bool page_grow(Atlas_Page& page, std::size_t rows) {
    const std::size_t bytes = std::min<std::size_t>(rows, page.height) * page.width * bytes_per_pixel(page.format);
    const std::size_t have = page.pixels.size();
    if (bytes <= have) return true;
    if (bytes > page.pixels.capacity()) return false;
    if (page.pixels.get_allocator().resource() == &mapped_pages())
        mapped_pages().growing(page.pixels.data() + have, bytes - have);
    prefault(page.pixels.data() + have, bytes - have);
    page.pixels.resize(bytes);  // within the capacity: no allocation, and no byte written
    std::fill(page.pixels.begin() + std::ptrdiff_t(have),
              page.pixels.begin() + std::ptrdiff_t(std::min(bytes, page.zero_from)), std::uint8_t{0});
    page.zero_from = std::max(page.zero_from, bytes);
    return true;
}

// First shelf that fits, else a new shelf below the last: the shelf the bitmap was put on, at
// its end (-1 when the page is full). An index, not the place in an optional, which was
// stored in parts and read back whole, the read waiting for the stores.
std::ptrdiff_t page_try_pack(Atlas_Page& page, std::uint16_t w, std::uint16_t h) {
    // A page whose shelves were emptied (by atlas_clear, or by an owner that restarts its
    // pages itself) has refused nothing yet.
    if (page.shelves.empty()) page.full_count = page.full_next = page.searched_count = page.searched_next = 0;
    for (std::uint8_t i = 0; i < page.full_count; ++i)
        if (w >= page.full_for[i][0] && h >= page.full_for[i][1]) return -1;
    std::size_t first = 0;
    for (std::uint8_t i = 0; i < page.searched_count; ++i)
        if (w >= page.searched[i][0] && h >= page.searched[i][1])
            first = std::max<std::size_t>(first, page.searched[i][2]);
    const auto remember = [&](std::size_t ended_at) {
        page.searched[page.searched_next] = {w, h, std::uint16_t(std::min<std::size_t>(ended_at, 0xFFFF))};
        page.searched_next = std::uint8_t((page.searched_next + 1) % page.searched.size());
        page.searched_count = std::uint8_t(std::min<std::size_t>(page.searched_count + 1u, page.searched.size()));
    };
    for (std::size_t i = first; i < page.shelves.size(); ++i) {
        Shelf& s = page.shelves[i];
        if (s.height >= h && std::uint32_t(s.x_cursor) + w <= page.width) {
            s.x_cursor = std::uint16_t(s.x_cursor + w);
            remember(i);
            return std::ptrdiff_t(i);
        }
    }
    remember(page.shelves.size());
    const std::uint32_t top =
        page.shelves.empty() ? 0u : std::uint32_t(page.shelves.back().y) + page.shelves.back().height;
    if (top + h > page.height || w > page.width) {
        page.full_for[page.full_next] = {w, h};
        page.full_next = std::uint8_t((page.full_next + 1) % page.full_for.size());
        page.full_count = std::uint8_t(std::min<std::size_t>(page.full_count + 1u, page.full_for.size()));
        return -1;
    }
    // A shelf that cannot be recorded must not be used: later bitmaps would overwrite it.
    if (!page_grow(page, top + h) || !try_push(page.shelves, Shelf{std::uint16_t(top), h, w})) return -1;
    return std::ptrdiff_t(page.shelves.size() - 1);
}

void page_mark(Atlas_Page& page, Place at, std::uint16_t w, std::uint16_t h) {
    const std::uint16_t x1 = std::uint16_t(at.x + w), y1 = std::uint16_t(at.y + h);
    if (!page.is_dirty) {
        page.dirty_min = {at.x, at.y};
        page.dirty_max = {x1, y1};
        page.is_dirty = true;
    } else {
        page.dirty_min = {std::min(page.dirty_min[0], at.x), std::min(page.dirty_min[1], at.y)};
        page.dirty_max = {std::max(page.dirty_max[0], x1), std::max(page.dirty_max[1], y1)};
    }
}

bool page_make(Atlas& atlas, Atlas_Format f, Atlas_Page& out) {
    out.width = atlas.page_w;
    out.height = atlas.page_h;
    out.format = f;
    const std::size_t bytes = std::size_t(out.width) * out.height * bytes_per_pixel(f);
    try {
        out.pixels.reserve(bytes);
    } catch (...) {
        return false;
    }
    // Memory from the mapped blocks is zero as the system gave it, past what a page before
    // this one wrote.
    if (out.pixels.get_allocator().resource() == &mapped_pages() && bytes <= Mapped_Pages::half)
        out.zero_from = mapped_pages().dirty_bytes(out.pixels.data());
    // A colour page is handed on whole, as an image, so it has every row from the start.
    if (f == Atlas_Format::RGBA8 && !page_grow(out, out.height)) return false;
    try {
        out.shelves.reserve(8);
    } catch (...) {
        // The shelf list grows on demand; a failure shows there.
    }
    return true;
}

Pack_Result checked_pack(Atlas& atlas, std::span<const std::uint8_t> pixels, std::uint16_t w, std::uint16_t h,
                         bool rgba, std::array<float, 2> bearing) {
    if (w > atlas.page_w || h > atlas.page_h) return {{}, Font_Error::Malformed};
    return atlas_pack(atlas, pixels, w, h, rgba, bearing);
}

}  // namespace

Atlas atlas_make(std::uint16_t page_w, std::uint16_t page_h, std::pmr::memory_resource* mr) {
    Atlas a{mr, page_w, page_h, std::pmr::vector<Atlas_Page>(mr), std::pmr::vector<Atlas_Page>(mr)};
    return a;
}

Atlas_Place atlas_reserve(Atlas& atlas, std::uint16_t w, std::uint16_t h, bool rgba, std::array<float, 2> bearing) {
    // Every path returns this one record, made in the caller's place: one built apart and
    // copied there was stored field by field and loaded back whole, and each such load
    // waited for its stores.
    Atlas_Place place;
    const Atlas_Format f = rgba ? Atlas_Format::RGBA8 : Atlas_Format::Alpha8;
    if (w == 0 || h == 0) return place;
    auto& list = rgba ? atlas.pages_color : atlas.pages_alpha;
    std::size_t index = 0;
    std::ptrdiff_t shelf = -1;
    for (; index < list.size() && shelf < 0; ++index) shelf = page_try_pack(list[index], w, h);
    if (shelf >= 0) {
        --index;
    } else {
        // No page takes it: a new one, unless there can be no more or no memory for one.
        bool made = list.size() <= std::numeric_limits<std::uint16_t>::max();
        if (made) {
            Atlas_Page page{
                0, 0, f, Page_Pixels(page_memory(atlas, f, h)), std::pmr::vector<Shelf>(atlas.allocator), {}, {}, false,
            };
            made = page_make(atlas, f, page) && try_push(list, std::move(page));
        }
        if (made) {
            index = list.size() - 1;
            shelf = page_try_pack(list[index], w, h);
        }
        if (shelf < 0) {
            place.error = Font_Error::Out_Of_Memory;
            return place;
        }
    }
    Atlas_Page& page = list[index];
    const Shelf& on = page.shelves[std::size_t(shelf)];
    const Place at{std::uint16_t(on.x_cursor - w), on.y};
    page_mark(page, at, w, h);
    Atlas_Slot& s = place.slot;
    s.page_index = std::uint16_t(index);
    const float pw = page.width, ph = page.height;
    s.uv_rect = {at.x / pw, at.y / ph, (at.x + w) / pw, (at.y + h) / ph};
    s.px_size = {w, h};
    s.bearing = bearing;
    s.is_color = rgba;
    const std::size_t bpp = bytes_per_pixel(f);
    place.stride = std::size_t(page.width) * bpp;
    place.pixels = page.pixels.data() + std::size_t(at.y) * place.stride + std::size_t(at.x) * bpp;
    return place;
}

Pack_Result atlas_pack(Atlas& atlas, std::span<const std::uint8_t> pixels, std::uint16_t w, std::uint16_t h, bool rgba,
                       std::array<float, 2> bearing) {
    if (w == 0 || h == 0) return {};
    const std::size_t row = std::size_t(w) * (rgba ? 4 : 1);
    if (pixels.size() < row * h) return {{}, Font_Error::Malformed};
    const Atlas_Place place = atlas_reserve(atlas, w, h, rgba, bearing);
    if (place.error != Font_Error::None) return {{}, place.error};
    for (std::size_t i = 0; i < h; ++i) std::memcpy(place.pixels + i * place.stride, pixels.data() + i * row, row);
    return {place.slot, Font_Error::None};
}

Pack_Result atlas_pack_alpha(Atlas& atlas, std::span<const std::uint8_t> pixels, std::uint16_t w, std::uint16_t h,
                             std::array<float, 2> bearing) {
    return checked_pack(atlas, pixels, w, h, false, bearing);
}

Pack_Result atlas_pack_rgba(Atlas& atlas, std::span<const std::uint8_t> pixels, std::uint16_t w, std::uint16_t h,
                            std::array<float, 2> bearing) {
    return checked_pack(atlas, pixels, w, h, true, bearing);
}

void atlas_clear(Atlas& atlas) {
    for (auto* list : {&atlas.pages_alpha, &atlas.pages_color})
        for (Atlas_Page& p : *list) {
            if (p.format == Atlas_Format::Alpha8) {
                // Its rows are zeroed again as shelves reach them, the memory kept.
                p.pixels.clear();
            } else {
                // Nothing is written below the last shelf: those rows are still zero.
                const std::size_t rows =
                    p.shelves.empty() ? 0 : std::size_t(p.shelves.back().y) + p.shelves.back().height;
                const std::size_t used = std::min(p.pixels.size(), rows * p.width * bytes_per_pixel(p.format));
                std::fill_n(p.pixels.begin(), used, std::uint8_t{0});
            }
            p.shelves.clear();
            p.full_count = p.full_next = 0;
            p.searched_count = p.searched_next = 0;
            p.dirty_min = {0, 0};
            p.dirty_max = {0, 0};
            p.is_dirty = false;
        }
}

std::size_t atlas_pages_in_use(const Atlas& atlas) {
    std::size_t n = 0;
    for (const auto* list : {&atlas.pages_alpha, &atlas.pages_color})
        for (const Atlas_Page& p : *list) n += !p.shelves.empty();
    return n;
}

void atlas_destroy(Atlas& atlas) {
    std::pmr::memory_resource* mr = atlas.allocator;
    for (auto* list : {&atlas.pages_alpha, &atlas.pages_color}) {
        for (Atlas_Page& p : *list) {
            // Swapped only with a vector of the same allocator: an alpha page's may be another.
            Page_Pixels(p.pixels.get_allocator().resource()).swap(p.pixels);
            std::pmr::vector<Shelf>(mr).swap(p.shelves);
        }
        std::pmr::vector<Atlas_Page>(mr).swap(*list);
    }
    atlas = Atlas{mr, 0, 0, std::pmr::vector<Atlas_Page>(mr), std::pmr::vector<Atlas_Page>(mr)};
}

}  // namespace ostel::raster

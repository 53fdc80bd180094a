// Shelf packing of the glyph atlas: placement, new pages, refusals, dirty rectangles and
// emptying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <utility>
#include <vector>

#include "ostel/raster/atlas.hpp"

using namespace ostel;
using namespace ostel::raster;

namespace {

std::vector<std::uint8_t> fill(std::uint16_t w, std::uint16_t h, std::uint8_t v, int bpp = 1) {
    return std::vector<std::uint8_t>(std::size_t(w) * h * bpp, v);
}

struct Atlas_Guard {
    Atlas a;
    explicit Atlas_Guard(std::uint16_t w, std::uint16_t h) : a(atlas_make(w, h)) {}
    ~Atlas_Guard() { atlas_destroy(a); }
};

struct Pack_Case {
    std::uint16_t w, h;
    std::uint16_t page, x, y;
};

}  // namespace

TEST(RasterAtlas, ShelfPlacementTable) {
    Atlas_Guard g(64, 64);
    // 10x12 opens shelf 0; 8x10 joins it; 5x13 is too tall for it and opens shelf 1 at y 12;
    // 40x12 still fits shelf 0 (x 18..58); 7x1 no longer does (58 + 7 > 64), so it goes to shelf 1.
    const Pack_Case cases[] = {{10, 12, 0, 0, 0},  {8, 10, 0, 10, 0}, {5, 13, 0, 0, 12},
                               {40, 12, 0, 18, 0}, {7, 1, 0, 5, 12},  {64, 39, 0, 0, 25}};
    for (const Pack_Case& c : cases) {
        auto px = fill(c.w, c.h, 200);
        Pack_Result r = atlas_pack_alpha(g.a, px, c.w, c.h, {1.5f, -3});
        ASSERT_EQ(r.error, Font_Error::None) << c.w << "x" << c.h;
        EXPECT_EQ(r.slot.page_index, c.page);
        EXPECT_EQ(r.slot.px_size[0], c.w);
        EXPECT_EQ(r.slot.px_size[1], c.h);
        EXPECT_FLOAT_EQ(r.slot.uv_rect[0], c.x / 64.0f) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.slot.uv_rect[1], c.y / 64.0f) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.slot.uv_rect[2], (c.x + c.w) / 64.0f);
        EXPECT_FLOAT_EQ(r.slot.uv_rect[3], (c.y + c.h) / 64.0f);
        EXPECT_EQ(r.slot.bearing[0], 1.5f);
        EXPECT_EQ(r.slot.bearing[1], -3.0f);
        EXPECT_FALSE(r.slot.is_color);
        const Atlas_Page& p = g.a.pages_alpha[c.page];
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) ASSERT_EQ(p.pixels[std::size_t(c.y + y) * 64 + c.x + x], 200);
    }
    EXPECT_EQ(g.a.pages_alpha.size(), 1u);
    // The page is full below: a bitmap that fits no shelf opens page 1 ...
    auto big = fill(20, 20, 9);
    Pack_Result r = atlas_pack_alpha(g.a, big, 20, 20, {});
    ASSERT_EQ(r.error, Font_Error::None);
    EXPECT_EQ(r.slot.page_index, 1);
    EXPECT_EQ(g.a.pages_alpha.size(), 2u);
    // ... while page 0 still takes what fits its shelves.
    auto small = fill(4, 10, 9);
    r = atlas_pack_alpha(g.a, small, 4, 10, {});
    ASSERT_EQ(r.error, Font_Error::None);
    EXPECT_EQ(r.slot.page_index, 0);
    EXPECT_FLOAT_EQ(r.slot.uv_rect[0], 58 / 64.0f);
}

TEST(RasterAtlas, DirtyRectangleGrowsWithCopies) {
    Atlas_Guard g(64, 64);
    auto a = fill(10, 12, 1), b = fill(8, 10, 2);
    ASSERT_EQ(atlas_pack_alpha(g.a, a, 10, 12, {}).error, Font_Error::None);
    const Atlas_Page& p = g.a.pages_alpha[0];
    EXPECT_TRUE(p.is_dirty);
    EXPECT_EQ(p.dirty_min, (std::array<std::uint16_t, 2>{0, 0}));
    EXPECT_EQ(p.dirty_max, (std::array<std::uint16_t, 2>{10, 12}));
    ASSERT_EQ(atlas_pack_alpha(g.a, b, 8, 10, {}).error, Font_Error::None);
    EXPECT_EQ(p.dirty_max, (std::array<std::uint16_t, 2>{18, 12}));
    // After an upload reset, the next copy alone is the rectangle.
    g.a.pages_alpha[0].is_dirty = false;
    auto c = fill(5, 13, 3);
    ASSERT_EQ(atlas_pack_alpha(g.a, c, 5, 13, {}).error, Font_Error::None);
    EXPECT_EQ(p.dirty_min, (std::array<std::uint16_t, 2>{0, 12}));
    EXPECT_EQ(p.dirty_max, (std::array<std::uint16_t, 2>{5, 25}));
}

TEST(RasterAtlas, SizeLimitsAndFormats) {
    Atlas_Guard g(1024, 1024);
    auto row = fill(1024, 1, 7), wide = fill(1025, 1, 7);
    EXPECT_EQ(atlas_pack_alpha(g.a, row, 1024, 1, {}).error, Font_Error::None);
    Pack_Result r = atlas_pack_alpha(g.a, wide, 1025, 1, {});
    EXPECT_EQ(r.error, Font_Error::Malformed);
    EXPECT_EQ(r.slot.px_size[0], 0);
    r = atlas_pack_alpha(g.a, wide, 1, 1025, {});
    EXPECT_EQ(r.error, Font_Error::Malformed);
    // A pixel buffer shorter than the size claims is refused, not read past its end.
    EXPECT_EQ(atlas_pack_alpha(g.a, row, 100, 100, {}).error, Font_Error::Malformed);
    EXPECT_EQ(g.a.pages_alpha.size(), 1u);

    // Colour pages are their own list, numbered from 0, and keep four bytes per pixel.
    std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    r = atlas_pack_rgba(g.a, rgba, 2, 1, {});
    ASSERT_EQ(r.error, Font_Error::None);
    EXPECT_TRUE(r.slot.is_color);
    EXPECT_EQ(r.slot.page_index, 0);
    ASSERT_EQ(g.a.pages_color.size(), 1u);
    EXPECT_EQ(g.a.pages_color[0].format, Atlas_Format::RGBA8);
    EXPECT_EQ(g.a.pages_color[0].pixels.size(), 1024u * 1024 * 4);
    EXPECT_EQ(std::vector<std::uint8_t>(g.a.pages_color[0].pixels.begin(), g.a.pages_color[0].pixels.begin() + 8),
              rgba);
    EXPECT_EQ(g.a.pages_alpha.size(), 1u);
}

TEST(RasterAtlas, UvRectOnAFullSizePage) {
    Atlas_Guard g(1024, 1024);
    auto strip = fill(32, 48, 1), sq = fill(16, 16, 2);
    ASSERT_EQ(atlas_pack_alpha(g.a, strip, 32, 48, {}).error, Font_Error::None);
    // Fill shelf 0 and open shelf 1 at y 48 so that the 16x16 bitmap lands at (32, 48).
    auto shelf2 = fill(32, 16, 3);
    auto fill_rest = fill(1024 - 32, 48, 4);
    ASSERT_EQ(atlas_pack_alpha(g.a, fill_rest, 1024 - 32, 48, {}).error, Font_Error::None);
    ASSERT_EQ(atlas_pack_alpha(g.a, shelf2, 32, 16, {}).error, Font_Error::None);
    Pack_Result r = atlas_pack_alpha(g.a, sq, 16, 16, {});
    ASSERT_EQ(r.error, Font_Error::None);
    EXPECT_FLOAT_EQ(r.slot.uv_rect[0], 0.03125f);
    EXPECT_FLOAT_EQ(r.slot.uv_rect[1], 0.046875f);
    EXPECT_FLOAT_EQ(r.slot.uv_rect[2], 0.046875f);
    EXPECT_FLOAT_EQ(r.slot.uv_rect[3], 0.0625f);
}

TEST(RasterAtlas, DestroyEmptiesAndTheAtlasIsUsableAgain) {
    Atlas a = atlas_make(32, 32);
    auto px = fill(32, 32, 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(atlas_pack_alpha(a, px, 32, 32, {}).slot.page_index, i);
    atlas_destroy(a);
    EXPECT_TRUE(a.pages_alpha.empty());
    EXPECT_TRUE(a.pages_color.empty());
    EXPECT_EQ(a.page_w, 0);
    // A zeroed atlas refuses every bitmap instead of making zero-sized pages.
    EXPECT_EQ(atlas_pack_alpha(a, px, 1, 1, {}).error, Font_Error::Malformed);
    atlas_destroy(a);
}

// Emptied, every page is zero where anything was packed, on shelves short and tall and in
// both formats, and packing starts again at the first page without a new one.
TEST(RasterAtlas, ClearZeroesWhatWasPackedAndKeepsThePages) {
    Atlas_Guard g(16, 16);
    Atlas& a = g.a;
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{5, 7}, {5, 3}, {16, 6}, {9, 16}, {3, 2}};
    for (const auto& [w, h] : sizes) {
        ASSERT_EQ(atlas_pack_alpha(a, fill(w, h, 0xFF), w, h, {}).error, Font_Error::None);
        ASSERT_EQ(atlas_pack_rgba(a, fill(w, h, 0xFF, 4), w, h, {}).error, Font_Error::None);
    }
    ASSERT_EQ(a.pages_alpha.size(), 2u);
    ASSERT_EQ(a.pages_color.size(), 2u);
    atlas_clear(a);
    EXPECT_EQ(atlas_pages_in_use(a), 0u);
    for (const auto* list : {&a.pages_alpha, &a.pages_color})
        for (const Atlas_Page& p : *list) {
            EXPECT_FALSE(p.is_dirty);
            EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), 0), std::ptrdiff_t(p.pixels.size()));
        }
    const Pack_Result again = atlas_pack_alpha(a, fill(16, 16, 1), 16, 16, {});
    EXPECT_EQ(again.slot.page_index, 0);
    EXPECT_EQ(a.pages_alpha.size(), 2u);
}

// Memory that is not zero when given out, as a reused allocation's is not.
struct Garbage_Resource : std::pmr::memory_resource {
    void* do_allocate(std::size_t n, std::size_t align) override {
        void* p = std::pmr::new_delete_resource()->allocate(n, align);
        std::memset(p, 0xA5, n);
        return p;
    }
    void do_deallocate(void* p, std::size_t n, std::size_t align) override {
        std::pmr::new_delete_resource()->deallocate(p, n, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// What a reader of the pages sees, on fresh pages from memory that was not zero and on pages
// emptied and packed again: every row of every shelf held (every row of a colour page), the
// bitmaps where they were put and zero everywhere else.
TEST(RasterAtlas, PixelsAreZeroWhereNoBitmapWasPut) {
    Garbage_Resource mem;
    const std::uint16_t side = 48;
    Atlas a = atlas_make(side, side, &mem);
    struct Put {
        bool rgba;
        std::uint16_t page, x, y, w, h;
    };
    std::vector<Put> put;
    auto pack = [&](std::uint16_t w, std::uint16_t h, bool rgba) {
        const Pack_Result r =
            rgba ? atlas_pack_rgba(a, fill(w, h, 0xFF, 4), w, h, {}) : atlas_pack_alpha(a, fill(w, h, 0xFF), w, h, {});
        ASSERT_EQ(r.error, Font_Error::None);
        put.push_back({rgba, r.slot.page_index, std::uint16_t(r.slot.uv_rect[0] * side + 0.5f),
                       std::uint16_t(r.slot.uv_rect[1] * side + 0.5f), w, h});
    };
    auto check = [&](const char* when) {
        for (bool rgba : {false, true}) {
            const auto& list = rgba ? a.pages_color : a.pages_alpha;
            const std::size_t bpp = rgba ? 4 : 1, stride = side * bpp;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const Atlas_Page& p = list[i];
                const std::size_t rows =
                    p.shelves.empty() ? 0 : std::size_t(p.shelves.back().y) + p.shelves.back().height;
                EXPECT_GE(p.pixels.size(), (rgba ? side : rows) * stride) << when << ", page " << i;
                EXPECT_EQ(p.pixels.size() % stride, 0u) << when;
                std::vector<std::uint8_t> want(p.pixels.size(), 0);
                for (const Put& b : put)
                    if (b.rgba == rgba && b.page == i)
                        for (std::size_t y = b.y; y < std::size_t(b.y) + b.h; ++y)
                            std::fill_n(want.begin() + std::ptrdiff_t(y * stride + b.x * bpp), b.w * bpp, 0xFF);
                EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), want.begin()))
                    << when << ", " << (rgba ? "colour" : "alpha") << " page " << i;
            }
        }
    };
    // Shelves short and tall, with room left at their ends and under their lower bitmaps.
    const std::pair<std::uint16_t, std::uint16_t> first[] = {{7, 9},  {5, 4},  {30, 20}, {11, 13},
                                                             {48, 3}, {9, 30}, {20, 8}};
    for (const auto& [w, h] : first) pack(w, h, false), pack(w, h, true);
    ASSERT_EQ(a.pages_alpha.size(), 2u);
    check("fresh");
    atlas_clear(a);
    put.clear();
    check("emptied");
    // Fewer, and placed apart from where the first ones were.
    const std::pair<std::uint16_t, std::uint16_t> second[] = {{3, 15}, {40, 2}, {6, 6}};
    for (const auto& [w, h] : second) pack(w, h, false), pack(w, h, true);
    check("packed again");
    atlas_destroy(a);
}

// An owner that empties a page's shelves itself (the picture atlas restarting) gets a
// page that takes again what it refused when it was full.
TEST(RasterAtlas, APageWhoseShelvesAreEmptiedTakesWhatItRefused) {
    Atlas_Guard g(32, 32);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(atlas_reserve(g.a, 32, 16, false, {}).slot.page_index, 0);
    ASSERT_EQ(atlas_reserve(g.a, 20, 20, false, {}).slot.page_index, 1);  // refused by the full page 0
    ASSERT_EQ(atlas_reserve(g.a, 12, 20, false, {}).slot.page_index, 1);
    g.a.pages_alpha[0].shelves.clear();
    std::fill(g.a.pages_alpha[0].pixels.begin(), g.a.pages_alpha[0].pixels.end(), std::uint8_t{0});
    const Atlas_Place again = atlas_reserve(g.a, 24, 24, false, {});
    EXPECT_EQ(again.slot.page_index, 0);
    EXPECT_EQ(again.slot.uv_rect[1], 0.0f);
}

// A long run of mixed sizes, with the atlas emptied between rounds, lands where a plain
// first fit over every page and every shelf puts it: the pages a search passes by as full
// for a size are full for it.
TEST(RasterAtlas, PlacementsMatchAPlainFirstFitOverEveryShelf) {
    struct Model_Shelf {
        int y, height, x;
    };
    std::vector<std::vector<Model_Shelf>> model;
    const int side = 64;
    auto model_place = [&](int w, int h, int& page, int& x, int& y) {
        for (page = 0; page < int(model.size()); ++page) {
            auto& shelves = model[std::size_t(page)];
            for (Model_Shelf& s : shelves)
                if (s.height >= h && s.x + w <= side) {
                    x = s.x, y = s.y, s.x += w;
                    return;
                }
            const int top = shelves.empty() ? 0 : shelves.back().y + shelves.back().height;
            if (top + h <= side) {
                shelves.push_back({top, h, w});
                x = 0, y = top;
                return;
            }
        }
        model.push_back({{0, h, w}});
        x = 0, y = 0;
    };
    Atlas_Guard g(side, side);
    std::uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 16) % std::uint32_t(n));
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 600; ++i) {
            // Mostly small, now and then wide or tall, as glyphs of mixed sizes come.
            const int w = 1 + (next(8) == 0 ? next(64) : next(12)), h = 1 + (next(8) == 0 ? next(64) : next(16));
            const Atlas_Place place = atlas_reserve(g.a, std::uint16_t(w), std::uint16_t(h), false, {});
            ASSERT_EQ(place.error, Font_Error::None);
            int page = 0, x = 0, y = 0;
            model_place(w, h, page, x, y);
            ASSERT_EQ(place.slot.page_index, page) << "round " << round << " bitmap " << i << ": " << w << "x" << h;
            ASSERT_EQ(place.slot.uv_rect[0], float(x) / side) << "round " << round << " bitmap " << i;
            ASSERT_EQ(place.slot.uv_rect[1], float(y) / side) << "round " << round << " bitmap " << i;
        }
        atlas_clear(g.a);
        for (auto& shelves : model) shelves.clear();
    }
    EXPECT_GT(model.size(), 4u);
}

namespace {

struct Held_Atlas {
    Atlas a = atlas_make(1024, 1024);
    struct Put {
        std::uint16_t page, x, y, w, h;
        std::uint8_t v;
    };
    std::vector<Put> put;
    ~Held_Atlas() { atlas_destroy(a); }
};

void held_pack(Held_Atlas& h, std::uint16_t w, std::uint16_t ht, std::uint8_t v, int count) {
    for (int i = 0; i < count; ++i) {
        const Pack_Result r = atlas_pack_alpha(h.a, fill(w, ht, v), w, ht, {});
        ASSERT_EQ(r.error, Font_Error::None);
        h.put.push_back({r.slot.page_index, std::uint16_t(r.slot.uv_rect[0] * 1024 + 0.5f),
                         std::uint16_t(r.slot.uv_rect[1] * 1024 + 0.5f), w, ht, v});
    }
}

void held_check(const Held_Atlas& h, const char* when) {
    for (std::size_t i = 0; i < h.a.pages_alpha.size(); ++i) {
        const Atlas_Page& p = h.a.pages_alpha[i];
        std::vector<std::uint8_t> want(p.pixels.size(), 0);
        for (const Held_Atlas::Put& b : h.put)
            if (b.page == i)
                for (std::size_t y = b.y; y < std::size_t(b.y) + b.h; ++y) {
                    ASSERT_LE((y + 1) * 1024, want.size()) << when;
                    std::fill_n(want.begin() + std::ptrdiff_t(y * 1024 + b.x), b.w, b.v);
                }
        EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), want.begin(), want.end())) << when << ", page " << i;
    }
}

}  // namespace

// Glyph atlases on the default allocator take their pages' memory from blocks two pages
// large, which pages of different atlases may share: atlases made and let go in turn keep
// every bitmap they hold, and a page on memory another atlas let go is zero where nothing
// was put.
TEST(RasterAtlas, AtlasesMadeAndFreedInTurnKeepTheirPixels) {
    auto first = std::make_unique<Held_Atlas>();
    held_pack(*first, 300, 250, 1, 20);  // two pages of tall bitmaps
    Held_Atlas second;
    held_pack(second, 200, 180, 2, 10);
    held_pack(*first, 300, 250, 3, 8);  // a third page for the first atlas
    ASSERT_EQ(first->a.pages_alpha.size(), 3u);
    held_check(*first, "first");
    held_check(second, "second beside the first");
    first.reset();
    held_check(second, "second, the first let go");
    Held_Atlas third;
    held_pack(third, 100, 40, 4, 60);  // small ones, where the first's bitmaps were
    held_pack(third, 500, 300, 5, 6);
    // Narrow and tall: a shelf below those on the page the first atlas's third page had, over
    // rows whose bitmaps it wrote but the third's do not cover.
    held_pack(third, 40, 260, 7, 2);
    held_check(third, "third");
    held_check(second, "second beside the third");
    atlas_clear(second.a);
    second.put.clear();
    held_pack(second, 60, 90, 6, 30);
    held_check(second, "second packed again");
    held_check(third, "third beside the second packed again");
    // Short bitmaps past their first page: the atlas's next page is on the blocks too, its
    // shelves of a few rows each zeroed where the others' pages wrote.
    Held_Atlas fourth;
    held_pack(fourth, 50, 20, 8, 1100);
    ASSERT_EQ(fourth.a.pages_alpha.size(), 2u);
    held_check(fourth, "fourth");
    held_check(third, "third beside the fourth");
    held_check(second, "second beside the fourth");
}

// Renderer pages behind atlas pages: creation, local numbers, retries and dirty uploads.
#include <gtest/gtest.h>

#include <vector>

#include "veska/draw/page_states.hpp"

using namespace veska;
namespace raster = ostel::raster;

namespace {

struct Upload {
    gpu::Page page;
    int x, y, w, h;
    // Copied out of the span handed to the callback, so a recorded upload stays as it was when a
    // later flush reuses the buffer.
    std::vector<std::uint8_t> bytes;
};

struct Fake_Renderer {
    // Raised before use, so the first page made is 101. That keeps renderer pages apart from local
    // numbers, which in a Rig would start at 1.
    std::uint32_t made = 100;
    // How many of the coming create calls answer no_page; each failure takes one off.
    int fail_next = 0;
    std::vector<std::uint32_t> formats;
    std::vector<Upload> uploads;
};

// The lambdas capture nothing and reach the recorder through the user pointer, so r must outlive
// the host and stay at its address. A create call records its format before it may fail, so
// formats counts attempts, not pages.
Page_Host fake_host(Fake_Renderer& r) {
    Page_Host h;
    h.user = &r;
    h.atlas_create = [](void* u, std::uint32_t format, std::array<std::int32_t, 2>) {
        auto* f = static_cast<Fake_Renderer*>(u);
        f->formats.push_back(format);
        if (f->fail_next > 0) {
            --f->fail_next;
            return gpu::no_page;
        }
        return gpu::Page(++f->made);
    };
    h.atlas_upload = [](void* u, gpu::Page page, int x, int y, int w, int h, std::span<const std::uint8_t> b) {
        static_cast<Fake_Renderer*>(u)->uploads.push_back({page, x, y, w, h, {b.begin(), b.end()}});
    };
    return h;
}

// An atlas with a recording renderer behind it.
struct Rig {
    raster::Atlas a;
    Fake_Renderer r;
    // Holds the address of r in this very Rig, so r is declared first and a Rig must not be copied
    // or moved.
    Page_Host host = fake_host(r);
    std::pmr::vector<Page_State> states;
    std::uint32_t next = 0;
    Rig(std::uint16_t w, std::uint16_t h) : a(raster::atlas_make(w, h)) {}
    ~Rig() { raster::atlas_destroy(a); }
};

std::pmr::vector<std::uint8_t> gather;  // the room a caller keeps for gathering rectangles

// Byte i is i * 7 + 1 modulo 256, so 3 by 2 gives 1, 8, 15, 22, 29, 36. The first zero would come
// at i = 73, so no bitmap here, 64 bytes at most, can be mistaken for blank page.
std::vector<std::uint8_t> ramp(int w, int h) {
    std::vector<std::uint8_t> v(std::size_t(w * h));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(i * 7 + 1);
    return v;
}

}  // namespace

TEST(PageStates, NewPagesAreMadeAndUploadedForTheRowsTheirShelvesReachThenOnlyTheirDirtyRectangles) {
    Rig k(16, 16);
    // Binds by position, so the names must follow the order of Rig's members. The reference keeps
    // host pointing at the same r that the test reads.
    auto& [a, r, host, states, next] = k;
    auto px = ramp(3, 2);
    ASSERT_EQ(raster::atlas_pack_alpha(a, px, 3, 2, {}).error, ostel::Font_Error::None);
    ASSERT_TRUE(ensure_page_states(next, a.pages_alpha, states, 0, &host));
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].real);
    EXPECT_EQ(states[0].page, gpu::Page(101));
    EXPECT_EQ(r.formats, std::vector<std::uint32_t>{0});
    flush_page_states(a.pages_alpha, states, 1, &host, gather);
    // The whole width of the shelf's rows; the renderer's page is zero below them.
    ASSERT_EQ(r.uploads.size(), 1u);
    EXPECT_EQ((std::array<int, 4>{r.uploads[0].x, r.uploads[0].y, r.uploads[0].w, r.uploads[0].h}),
              (std::array<int, 4>{0, 0, 16, 2}));
    EXPECT_EQ(r.uploads[0].bytes,
              std::vector<std::uint8_t>(a.pages_alpha[0].pixels.begin(), a.pages_alpha[0].pixels.begin() + 16 * 2));
    EXPECT_FALSE(a.pages_alpha[0].is_dirty);

    // A frame that packed nothing uploads nothing.
    ASSERT_TRUE(ensure_page_states(next, a.pages_alpha, states, 0, &host));
    flush_page_states(a.pages_alpha, states, 1, &host, gather);
    EXPECT_EQ(r.uploads.size(), 1u);
    EXPECT_EQ(r.formats.size(), 1u);

    // One more bitmap: only its rectangle, gathered row by row.
    ASSERT_EQ(raster::atlas_pack_alpha(a, px, 3, 2, {}).error, ostel::Font_Error::None);
    flush_page_states(a.pages_alpha, states, 1, &host, gather);
    ASSERT_EQ(r.uploads.size(), 2u);
    const Upload& u = r.uploads[1];
    EXPECT_EQ(u.page, gpu::Page(101));
    EXPECT_EQ((std::array<int, 4>{u.x, u.y, u.w, u.h}), (std::array<int, 4>{3, 0, 3, 2}));
    // Six tightly packed bytes: the page's 16-byte stride is gone.
    EXPECT_EQ(u.bytes, px);
}

TEST(PageStates, FullWidthRowsGoAsTheyAreAndColourPagesUseFourBytes) {
    Rig k(4, 8);
    auto& [a, r, host, states, next] = k;
    std::vector<std::uint8_t> first(4 * 2 * 4, 9);
    ASSERT_EQ(raster::atlas_pack_rgba(a, first, 4, 2, {}).error, ostel::Font_Error::None);
    ASSERT_TRUE(ensure_page_states(next, a.pages_color, states, 1, &host));
    // Gets the new page's first upload out of the way, so the next flush sends just a dirty
    // rectangle.
    flush_page_states(a.pages_color, states, 4, &host, gather);
    std::vector<std::uint8_t> rgba(4 * 3 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i);
    ASSERT_EQ(raster::atlas_pack_rgba(a, rgba, 4, 3, {}).error, ostel::Font_Error::None);
    flush_page_states(a.pages_color, states, 4, &host, gather);
    EXPECT_EQ(r.formats, std::vector<std::uint32_t>{1});
    ASSERT_EQ(r.uploads.size(), 2u);
    // The first bitmap took rows 0 and 1, so the second starts at y = 2 and spans the full width
    // of 4.
    EXPECT_EQ((std::array<int, 4>{r.uploads[1].x, r.uploads[1].y, r.uploads[1].w, r.uploads[1].h}),
              (std::array<int, 4>{0, 2, 4, 3}));
    EXPECT_EQ(r.uploads[1].bytes, rgba);
}

TEST(PageStates, WithoutAHostPagesGetLocalNumbersAndNothingIsUploaded) {
    raster::Atlas a = raster::atlas_make(8, 8);
    auto px = ramp(8, 8);
    ASSERT_EQ(raster::atlas_pack_alpha(a, px, 8, 8, {}).error, ostel::Font_Error::None);
    // The first bitmap fills the 8 by 8 page, so this one opens a second page.
    ASSERT_EQ(raster::atlas_pack_alpha(a, px, 8, 8, {}).error, ostel::Font_Error::None);
    std::pmr::vector<Page_State> states;
    std::uint32_t next = 41;
    Page_Host empty;
    ASSERT_TRUE(ensure_page_states(next, a.pages_alpha, states, 0, nullptr));
    // A host without callbacks counts as no host, and pages already numbered keep their numbers:
    // next is still 43 afterwards.
    ASSERT_TRUE(ensure_page_states(next, a.pages_alpha, states, 0, &empty));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].page, gpu::Page(42));
    EXPECT_EQ(states[1].page, gpu::Page(43));
    EXPECT_FALSE(states[0].real);
    EXPECT_EQ(next, 43u);
    // Dirty flags are cleared even though there is nowhere to upload to.
    flush_page_states(a.pages_alpha, states, 1, nullptr, gather);
    EXPECT_FALSE(a.pages_alpha[0].is_dirty);
    EXPECT_FALSE(a.pages_alpha[1].is_dirty);
    raster::atlas_destroy(a);
}

TEST(PageStates, AFailedPageIsAskedForAgain) {
    Rig k(8, 8);
    auto& [a, r, host, states, next] = k;
    r.fail_next = 1;
    auto px = ramp(2, 2);
    ASSERT_EQ(raster::atlas_pack_alpha(a, px, 2, 2, {}).error, ostel::Font_Error::None);
    // A failed creation is not an error for the caller: the call still returns true, and the state
    // holds no_page with real unset, which makes the next call ask again.
    ASSERT_TRUE(ensure_page_states(next, a.pages_alpha, states, 0, &host));
    EXPECT_FALSE(states[0].real);
    EXPECT_EQ(states[0].page, gpu::no_page);
    flush_page_states(a.pages_alpha, states, 1, &host, gather);
    EXPECT_TRUE(r.uploads.empty());
    // The next frame makes the page and uploads the rows its shelf reaches, the earlier bitmap
    // included.
    ASSERT_TRUE(ensure_page_states(next, a.pages_alpha, states, 0, &host));
    EXPECT_TRUE(states[0].real);
    // Still 101, since the failed attempt returned before the counter was raised.
    EXPECT_EQ(states[0].page, gpu::Page(101));
    flush_page_states(a.pages_alpha, states, 1, &host, gather);
    ASSERT_EQ(r.uploads.size(), 1u);
    EXPECT_EQ(r.uploads[0].w, 8);
    EXPECT_EQ(r.uploads[0].bytes[0], px[0]);
    // Row 1, column 1 in both: 1 * 8 + 1 = 9 in the page's rows, 1 * 2 + 1 = 3 in the bitmap.
    EXPECT_EQ(r.uploads[0].bytes[9], px[3]);
}

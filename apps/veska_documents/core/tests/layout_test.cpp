// The column and its render demand over a document of given pages (no helper runs: the
// jobs are looked at, not started).
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"

using namespace veska_documents;

namespace {

// Only the pages are set here, so the scale and view size are not yet worked out for them. A test
// calls lay_out or draw_wanted before it reads shown_scale, builds a key or takes page tops.
State with_pages(std::vector<std::array<float, 2>> pages) {
    State s;
    s.doc = std::make_shared<Doc>();
    s.doc->pages = std::move(pages);
    return s;
}

// Takes the command by value and uses it up. The jobs are counted and dropped, not run, so
// renders_out stays as it was until the test hands in an answer through page_done.
int renders_in(Cmd c) {
    int n = 0;
    for (const auto& j : doc_test::jobs_of(std::move(c))) n += j.work == page_work;
    return n;
}

// A picture of that size with no pixels: the cache counts bytes by size.
std::shared_ptr<veska::Image> sized(int w, int h) {
    auto img = std::make_shared<veska::Image>();
    img->width = w;
    img->height = h;
    return img;
}

// The key follows the state of the moment: a change of scale, ui_scale or edit count gives the
// same page another key. Tests that compare an old key with a new one must therefore save the old
// one before changing the state.
std::uint64_t key_now(const State& s, int page) {
    const auto [pw, ph] = picture_size(s.doc->pages[std::size_t(page)], s.shown_scale, std::max(s.ui_scale, 1.0f));
    const auto e = s.page_edits.find(page);
    return picture_key(page, e == s.page_edits.end() ? 0 : e->second, pw);
}

// The page and the point of it (fractions of its size) at a point of the view.
struct Spot {
    int page;
    float fx, fy;
};
// Works the layout backwards, from a view point to a place on a page. The result is in fractions
// of the page, so spots taken before and after a zoom can be compared directly. The fractions are
// not clamped: a point left of the page gives a negative fx.
Spot spot_at(const State& s, std::array<float, 2> at) {
    const float ds = std::max(s.ui_scale, 1.0f);
    const auto tops = page_tops(s.doc->pages, s.shown_scale, ds);
    const float y = s.offset[1] + at[1];
    const int p = page_at(tops, y);
    const auto [pw, ph] = picture_size(s.doc->pages[std::size_t(p)], s.shown_scale, ds);
    // Pages are centred in the content width. Picture sizes are in device pixels, so they are
    // divided by ds to match the offset and the tops.
    const float left = (content_width(s.doc->pages, s.shown_scale, s.view_w) - float(pw) / ds) / 2;
    return {p, (s.offset[0] + at[0] - left) / (float(pw) / ds), (y - tops[std::size_t(p)]) / (float(ph) / ds)};
}

}  // namespace

TEST(Layout, PagesAreWholeDevicePixelsAndKeysHoldPageEditsAndWidth) {
    EXPECT_EQ(picture_size({400, 300}, 2.39f, 1), (std::array<int, 2>{956, 717}));
    EXPECT_EQ(picture_size({595, 842}, 1, 2), (std::array<int, 2>{1190, 1684}));
    // A tenth of a pixel would round to nothing; each side is kept to at least one pixel.
    EXPECT_EQ(picture_size({1, 1}, 0.1f, 1), (std::array<int, 2>{1, 1}));
    const std::uint64_t k = picture_key(7, 3, 956);
    EXPECT_EQ(k >> 32, 7u);
    EXPECT_EQ((k >> 16) & 0xFFFF, 3u);
    EXPECT_EQ(k & 0xFFFF, 956u);
    // Too wide a picture is held at the field's largest value. Unclamped, 100000 needs 17 bits and
    // would spill into the edit count above it.
    EXPECT_EQ(picture_key(0, 0, 100000) & 0xFFFF, 65535u);
}

// The two pages share out the roles: the first is the widest at 400, the second the tallest at
// 900, so a rule that looked at one page alone would fail one of the checks. A new state starts
// out fitting the width, here 956 / 400 = 2.39.
TEST(Layout, FitRulesUseTheWidestAndTallestPagesAndStayInBounds) {
    State s = with_pages({{400, 300}, {300, 900}});
    s.window = {1000, 760};
    lay_out(s);
    EXPECT_FLOAT_EQ(s.shown_scale, (1000 - 44) / 400.0f);
    s.zoom = Zoom_Set::Fit_Page;
    lay_out(s);
    // 684 / 900 = 0.76, well under the 2.39 that the width would allow, so the height decides.
    EXPECT_FLOAT_EQ(s.shown_scale, (760 - 48 - 28) / 900.0f);
    // A window smaller than its own bars would leave a negative view; both sides stop at 200
    // instead.
    s.window = {10, 10};
    lay_out(s);
    EXPECT_EQ(s.view_w, 200);
    EXPECT_EQ(s.view_h, 200);
    EXPECT_GE(s.shown_scale, scale_min);
}

// Pages only 20 points tall put many in view at once, so it is the limit that stops the asking and
// not a lack of wanted pages.
TEST(Layout, AtMostThreeRendersAreInFlight) {
    State s = with_pages(std::vector<std::array<float, 2>>(500, {600, 20}));
    EXPECT_EQ(renders_in(draw_wanted(s)), renders_max);
    EXPECT_EQ(s.renders_out, renders_max);
    EXPECT_EQ(renders_in(draw_wanted(s)), 0) << "none more until one comes back";
    // One comes back: one more is asked.
    const std::uint64_t k = key_now(s, 0);
    // The answer frees one of the slots counted in renders_out, which is why exactly one new
    // render follows.
    page_done(s, {.doc = s.doc, .page = 0, .key = k, .img = sized(10, 10)});
    EXPECT_EQ(renders_in(draw_wanted(s)), 1);
}

TEST(Layout, PicturesFarFromTheViewAreDroppedAndTheCacheKeepsToItsBytes) {
    State s = with_pages(std::vector<std::array<float, 2>>(100, {600, 800}));
    lay_out(s);
    // The cache is filled by hand, as if every page had been drawn and shown, so that what remains
    // later is the work of draw_wanted alone.
    for (int p = 0; p < 100; ++p) {
        s.pictures[key_now(s, p)] = sized(10, 10);
        s.shown[p] = key_now(s, p);
    }
    const auto tops = page_tops(s.doc->pages, s.shown_scale, 1);
    s.offset[1] = tops[50];
    (void)draw_wanted(s);
    EXPECT_EQ(s.page, 50);
    // With page 50's top at the view's top edge, pages 49 to 51 are the wanted ones. The kept
    // range reaches keep_around pages beyond them on either side, its upper end not included.
    const int lo = 49;
    for (int p = 0; p < 100; ++p) {
        const bool kept = s.pictures.contains(key_now(s, p));
        EXPECT_EQ(kept, p >= lo - keep_around && p < 52 + keep_around) << p;
    }
    // A page whose picture was dropped must leave shown too, or it would name a key that the cache
    // no longer has.
    EXPECT_EQ(s.shown.size(), s.pictures.size());

    // Big pictures near the view: the farthest go until the bytes fit; the wanted stay.
    for (int p = 40; p < 60; ++p) s.pictures[key_now(s, p)] = sized(4096, 4096);  // 64 MiB each
    (void)draw_wanted(s);
    std::uint64_t bytes = 0;
    for (const auto& [k, img] : s.pictures) bytes += std::uint64_t(img->width) * img->height * 4;
    EXPECT_LE(bytes, cache_cap);
    for (int p = 49; p < 52; ++p) EXPECT_TRUE(s.pictures.contains(key_now(s, p))) << p;
    // Page 45 is four pages from the wanted ones and page 53 only two, so 45 has to go first.
    EXPECT_FALSE(s.pictures.contains(key_now(s, 45)));
    EXPECT_TRUE(s.pictures.contains(key_now(s, 53)));
    EXPECT_FALSE(s.leaving.empty()) << "dropped pictures go to the view to be forgotten";
}

// Answers can come back in another order than they were asked in. Each half hands in the newer
// picture first and the older one second, once for an edit and once for a zoom.
TEST(Layout, ALatePictureNeverReplacesANewerOne) {
    State s = with_pages({{600, 800}, {600, 800}, {600, 800}});
    lay_out(s);
    s.page_edits[2] = 1;
    const std::uint64_t newer = key_now(s, 2);
    page_done(s, {.doc = s.doc, .page = 2, .key = newer, .img = sized(5, 5)});
    // The count is turned back only to build the key from before the edit, then restored, so
    // page_done sees the page as edited.
    s.page_edits[2] = 0;
    const std::uint64_t older = key_now(s, 2);
    s.page_edits[2] = 1;
    page_done(s, {.doc = s.doc, .page = 2, .key = older, .img = sized(5, 5)});
    EXPECT_EQ(s.shown[2], newer);
    // The same for a picture of the width before a zoom.
    const std::uint64_t before = key_now(s, 1);
    // Under a fit rule lay_out would work the scale out from the window; Custom makes it take
    // s.scale.
    s.zoom = Zoom_Set::Custom;
    s.scale = 2;
    lay_out(s);
    const std::uint64_t after = key_now(s, 1);
    // Were the fitted scale already 2, both keys would be equal and the checks below would prove
    // nothing.
    ASSERT_NE(before, after);
    page_done(s, {.doc = s.doc, .page = 1, .key = after, .img = sized(5, 5)});
    page_done(s, {.doc = s.doc, .page = 1, .key = before, .img = sized(5, 5)});
    EXPECT_EQ(s.shown[1], after);
    (void)draw_wanted(s);
    EXPECT_EQ(s.shown[1], after);
    EXPECT_FALSE(s.pictures.contains(before));
    // An answer for a document that is no longer open changes nothing.
    auto other = std::make_shared<Doc>();
    page_done(s, {.doc = other, .page = 0, .key = 1, .img = sized(5, 5)});
    EXPECT_FALSE(s.pictures.contains(1));
}

TEST(Layout, AZoomStepKeepsThePageAtTheTopAtTheTop) {
    State s = with_pages(std::vector<std::array<float, 2>>(20, {400, 300}));
    (void)draw_wanted(s);
    const auto tops = page_tops(s.doc->pages, s.shown_scale, 1);
    // 100 units below page 5's top is inside the page, so the spot to be kept is a point of its
    // content and not a gap.
    s.offset[1] = tops[5] + 100;
    (void)draw_wanted(s);
    const Spot before = spot_at(s, {s.view_w / 2, 0});
    // The steps build on each other, to 1.1 * 1.1 / 1.1 * 0.5 = 0.55 of the first scale. Each is
    // compared with the spot from before them all, so small errors that add up show too.
    for (float f : {1.1f, 1.1f, 1 / 1.1f, 0.5f}) {
        (void)update(s, msg::Zoom_Step{f});
        const Spot after = spot_at(s, {s.view_w / 2, 0});
        EXPECT_EQ(after.page, before.page);
        EXPECT_NEAR(after.fy, before.fy, 0.01f);
        EXPECT_EQ(s.page, 5);
    }
}

TEST(Layout, ACtrlWheelNotchZoomsAboutThePointer) {
    State s = with_pages(std::vector<std::array<float, 2>>(10, {400, 300}));
    (void)draw_wanted(s);
    s.offset[1] = 900;
    (void)draw_wanted(s);
    const std::array<float, 2> at{700, 300};
    const Spot before = spot_at(s, at);
    const float z = s.shown_scale;
    (void)update(s, msg::Wheel{{0, -48}, true, at});
    EXPECT_NEAR(s.shown_scale, z * 1.1f, 0.001f);
    // Without the change to Custom, the next layout would fit the width again and undo the zoom.
    EXPECT_EQ(s.zoom, Zoom_Set::Custom);
    const Spot after = spot_at(s, at);
    EXPECT_EQ(after.page, before.page);
    EXPECT_NEAR(after.fx, before.fx, 0.005f);
    EXPECT_NEAR(after.fy, before.fy, 0.005f);
    // A plain notch scrolls, never past the column.
    const float y0 = s.offset[1];
    (void)update(s, msg::Wheel{{0, 48}, false, at});
    EXPECT_FLOAT_EQ(s.offset[1], y0 + 48);
    (void)update(s, msg::Wheel{{0, -1e9f}, false, at});
    EXPECT_EQ(s.offset[1], 0);
}

// At offset 0 the view's top edge lies in the padding above page 1. Holding a point of the page at
// that edge through a resize would scroll the padding away. Going from 1000 to 800 wide takes the
// fitted scale from 2.39 to 1.89, so the column really is laid out anew.
TEST(Layout, AResizeAtTheTopKeepsTheColumnsPadding) {
    State s = with_pages(std::vector<std::array<float, 2>>(3, {400, 300}));
    (void)draw_wanted(s);
    EXPECT_EQ(s.offset[1], 0);
    veska::Window_State w;
    w.size = {1000, 690};
    (void)update(s, msg::Window_Changed{w});
    EXPECT_EQ(s.offset[1], 0) << "the first page's top stays below the padding";
    w.size = {800, 600};
    (void)update(s, msg::Window_Changed{w});
    EXPECT_EQ(s.offset[1], 0);
}

TEST(Layout, AWindowChangeWithoutASizeOrScaleKeepsTheLastOnes) {
    State s = with_pages(std::vector<std::array<float, 2>>(3, {400, 300}));
    veska::Window_State w;
    w.size = {900, 700};
    w.scale = 2;
    (void)update(s, msg::Window_Changed{w});
    const float laid = s.shown_scale;
    // The cases are no size and no scale, a height without a width, and a good size without a
    // scale. In the second the 500 is not taken either: a size counts only when both sides are
    // there.
    for (const auto& [size, scale] : {std::pair{std::array<float, 2>{0, 0}, 0.0f}, std::pair{std::array<float, 2>{0, 500}, 2.0f},
                                      std::pair{std::array<float, 2>{900, 700}, 0.0f}}) {
        w.size = {size[0], size[1]};
        w.scale = scale;
        (void)update(s, msg::Window_Changed{w});
        EXPECT_EQ(s.window, (std::array<float, 2>{900, 700})) << size[0] << " x " << size[1];
        EXPECT_EQ(s.ui_scale, 2) << "scale " << scale;
        EXPECT_EQ(s.shown_scale, laid) << "the pages keep their width";
    }
}

// A picture's first piece is in pictures and the others are in tiles under the same key, so the
// two maps have to be counted and emptied together.
TEST(Layout, APictureInPiecesCountsAllOfThemAndGoesWithThem) {
    State s = with_pages(std::vector<std::array<float, 2>>(100, {600, 800}));
    lay_out(s);
    const std::uint64_t far = key_now(s, 90), near = key_now(s, 1);
    // Pieces of 64 MiB under small first pieces: their bytes count toward the budget.
    for (int p = 40; p < 50; ++p) {
        msg::Page_Done m{.doc = s.doc, .page = p, .key = key_now(s, p), .img = sized(10, 10)};
        // Ten of these come to 640 MiB, while the first pieces hold 400 bytes each. A budget that
        // looked at pictures alone would see almost nothing.
        m.tiles = {{0, 8192, sized(4096, 4096)}};
        page_done(s, std::move(m));
    }
    msg::Page_Done m{.doc = s.doc, .page = 90, .key = far, .img = sized(10, 10)};
    m.tiles = {{8192, 0, sized(5, 5)}, {0, 8192, sized(5, 5)}};
    page_done(s, std::move(m));
    ASSERT_EQ(s.tiles.at(far).size(), 2u);
    // Cleared so that the count below takes in only what draw_wanted lets go.
    s.leaving.clear();
    (void)draw_wanted(s);  // the view at the top: page 90 is far away
    EXPECT_FALSE(s.tiles.contains(far)) << "its pieces go with it";
    std::uint64_t bytes = 0;
    for (const auto& [k, img] : s.pictures) bytes += std::uint64_t(img->width) * img->height * 4;
    for (const auto& [k, pieces] : s.tiles)
        for (const Tile& t : pieces) bytes += std::uint64_t(t.img->width) * t.img->height * 4;
    EXPECT_LE(bytes, cache_cap);
    // Page 90 accounts for three, its picture and two pieces; a fourth shows that another page's
    // went as well.
    EXPECT_GE(s.leaving.size(), 4u) << "pictures and pieces alike go to the view to be forgotten";
    for (const auto& [k, pieces] : s.tiles) EXPECT_TRUE(s.pictures.contains(k)) << "no pieces without their first";
    // Another document's late pieces are let go of at once.
    s.leaving.clear();
    msg::Page_Done late{.doc = std::make_shared<Doc>(), .page = 0, .key = near, .img = sized(1, 1)};
    late.tiles = {{0, 8192, sized(1, 1)}};
    page_done(s, std::move(late));
    // One picture and one piece. The key is one this document could use itself, so it is the
    // document that decides, not the key.
    EXPECT_EQ(s.leaving.size(), 2u);
}

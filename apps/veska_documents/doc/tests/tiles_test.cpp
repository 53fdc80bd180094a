// Pictures too large for one (past 8192 pixels a side) drawn in pieces at their full size by
// the real helper; past the byte budget, one picture made smaller.
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/cmd.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

// A page 100 × 9000 points, white but for black bands at 100–200 and 8500–8600 from its top.
fs::path tall_pdf(const fs::path& dir) {
    // Cairo measures y downwards from the top, so the band positions are the same numbers the
    // tests look for in the picture.
    const fs::path out = dir / "tall.pdf";
    cairo_surface_t* pdf = cairo_pdf_surface_create(out.c_str(), 100, 9000);
    cairo_t* cr = cairo_create(pdf);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 100, 100, 100);
    cairo_rectangle(cr, 0, 8500, 100, 100);
    cairo_fill(cr);
    // The context holds a reference to the surface, so it goes first. Destroying the surface then
    // drops the last reference and finishes the file, which must be done before the path is handed
    // out.
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
    return out;
}

Doc_Ref opened(const fs::path& pdf) {
    auto d = std::make_shared<Doc>();
    d->path = pdf.string();
    d->helper = helper_start_argv({pdfhelper::test::helper_program().string()});
    EXPECT_TRUE(d->helper);
    Answer a = helper_ask(d->helper, {"open", d->path});
    EXPECT_EQ(a.status, 0u);
    d->pages = parse_open(a.body.text()).pages;
    // The range takes in page 0, and want_gen keeps its 0, the generation the jobs carry. A job no
    // longer wanted would come back skipped, without a picture. The drawers stay empty, so the
    // main helper draws.
    d->want_lo = -1;
    d->want_hi = 2;
    return d;
}

// Looks at the first channel of the row's middle pixel, at four bytes a pixel. The page is black
// and white, so 60 leaves room for slight shading. A row outside the picture makes at() throw
// instead of reading past it.
bool dark_row(const veska::Image& img, int y) {
    const std::size_t at = (std::size_t(y) * std::size_t(img.width) + std::size_t(img.width / 2)) * 4;
    return img.pixels.at(at) < 60;
}

msg::Page_Done rendered(const Doc_Ref& d, int w, int h) {
    auto got = doc_test::run_one(veska::job<Msg>(page_work, Page_Job{d, 0, w, h, 1, 0, false}, {}).core);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? msg::Page_Done{} : std::get<msg::Page_Done>(got[0]);
}

}  // namespace

TEST(Tiles, TheGridCoversThePictureInPiecesOfAtMost8192) {
    struct Case {
        int w, h;
        std::size_t pieces;
    };
    // 20000 rows split into 8192 + 8192 + 3616, so three pieces; 8193 by 8193 is cut both ways
    // into four. An empty size counts as 1 by 1.
    const Case cases[] = {{8192, 8192, 1}, {100, 9000, 2}, {8193, 8193, 4}, {600, 20000, 3}, {20000, 10, 3}, {0, 0, 1}};
    for (const Case& c : cases) {
        const auto grid = tile_grid(c.w, c.h);
        EXPECT_EQ(grid.size(), c.pieces) << c.w << "x" << c.h;
        std::int64_t area = 0;
        for (const auto& [x, y, w, h] : grid) {
            EXPECT_GE(w, 1);
            EXPECT_GE(h, 1);
            EXPECT_LE(w, picture_side_max);
            EXPECT_LE(h, picture_side_max);
            EXPECT_LE(x + w, std::max(c.w, 1));
            EXPECT_LE(y + h, std::max(c.h, 1));
            area += std::int64_t(w) * h;
        }
        // Every piece lies inside the picture, so a total that falls short would show a gap, and
        // one too large an overlap.
        EXPECT_EQ(area, std::int64_t(std::max(c.w, 1)) * std::max(c.h, 1)) << c.w << "x" << c.h;
    }
}

TEST(Tiles, ATallPageIsDrawnInPiecesAtItsFullSize) {
    testkit::Temp_Dir dir;
    Doc_Ref d = opened(tall_pdf(dir.path));
    ASSERT_EQ(d->pages.size(), 1u);
    const msg::Page_Done m = rendered(d, 100, 9000);
    ASSERT_TRUE(m.img);
    EXPECT_EQ(m.img->width, 100);
    EXPECT_EQ(m.img->height, 8192);
    // The first piece is the message's main picture, and the list holds the ones after it, here a
    // single piece of 9000 - 8192 = 808 rows.
    ASSERT_EQ(m.tiles.size(), 1u);
    const Tile& rest = m.tiles[0];
    EXPECT_EQ(rest.x, 0);
    EXPECT_EQ(rest.y, 8192);
    ASSERT_TRUE(rest.img);
    EXPECT_EQ(rest.img->width, 100);
    EXPECT_EQ(rest.img->height, 9000 - 8192);
    // Each band where the page has it, at one pixel a point.
    EXPECT_FALSE(dark_row(*m.img, 50));
    EXPECT_TRUE(dark_row(*m.img, 150));
    EXPECT_FALSE(dark_row(*m.img, 250));
    EXPECT_FALSE(dark_row(*rest.img, 8400 - 8192));
    // Page row 8550 is row 358 of the second piece. A piece drawn from the page's top instead of
    // its own offset would be white here.
    EXPECT_TRUE(dark_row(*rest.img, 8550 - 8192));
    EXPECT_FALSE(dark_row(*rest.img, 8700 - 8192));
    // Past the byte budget (900 × 81000 × 4 bytes): one picture within 8192, made smaller.
    const msg::Page_Done small = rendered(d, 900, 81000);
    ASSERT_TRUE(small.img);
    EXPECT_TRUE(small.tiles.empty());
    EXPECT_EQ(small.img->height, 8192);
    // 900 * 81000 * 4 is 291600000 bytes, over the 268435456 allowed. The height shrinks to 8192
    // and the width to 900 * 8192 / 81000 = 91.02, rounded down.
    EXPECT_EQ(small.img->width, 91);
    // A helper gone: no picture and no pieces.
    helper_kill(d->helper);
    const msg::Page_Done none = rendered(d, 100, 9000);
    EXPECT_FALSE(none.img);
    EXPECT_TRUE(none.tiles.empty());
}

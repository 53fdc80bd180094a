// The Pages tab's thumbnails: which pages are asked for and how many at once, the width
// that follows the sidebar, the thumbnails let go, and the real helper drawing them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "veska/run/job.hpp"

using namespace veska_documents;

namespace {

// Builds a document of equal 612 by 792 pages with the sidebar open on tab 1. thumbs_wanted
// returns nothing unless the document, the open sidebar and tab 1 are all there, so a test that
// clears one of them expects no jobs.
State pages_tab(int pages, float side_w = 220) {
    State s;
    s.doc = std::make_shared<Doc>();
    s.doc->pages.assign(std::size_t(pages), {612, 792});
    s.side_open = true;
    s.side_tab = 1;
    s.side_w = side_w;
    return s;
}

// The pages the command's thumbnail jobs draw, and their width.
std::vector<int> thumb_pages(Cmd c, float* width = nullptr, float* scale = nullptr) {
    std::vector<int> out;
    for (auto& j : doc_test::jobs_of(std::move(c)))
        if (const Thumb_Job* t = veska::job_peek<Thumb_Job>(j.data)) {
            out.push_back(t->page);
            // Each job overwrites the value before it, so the caller gets the last job's width and
            // scale, and the old values stay when no thumbnail job was asked for.
            if (width) *width = t->width;
            if (scale) *scale = t->scale;
        }
    return out;
}

// The answer thumb_work would post, made without running a job. It carries the state's own
// document, so it isn't taken for a stale one; a null picture stands for a failed render.
msg::Thumb_Done done(const State& s, int page, bool drawn = true) {
    auto img = drawn ? std::make_shared<veska::Image>() : nullptr;
    return {.doc = s.doc, .page = page, .w = s.thumb_width, .img = img};
}

}  // namespace

TEST(Thumbnails, TwoAtATimeFromTheShownRowsOnward) {
    State s = pages_tab(40);
    // The range 0 to 10 with its margin of two covers rows 0 to 11, but the loop stops once two
    // jobs are in flight.
    EXPECT_EQ(thumb_pages(update(s, msg::Thumbs_Range{0, 10})), (std::vector<int>{0, 1}));
    std::vector<int> drawn;
    // Each answer frees one of the two places, so the answer for page 0 brings the request for
    // page 2, and the one for page 9 brings page 11, the last row within the margin.
    for (int next = 0; next < 12; ++next) {
        const auto asked = thumb_pages(update(s, done(s, next)));
        drawn.push_back(next);
        EXPECT_LE(s.thumbs_in_flight, 2);
        if (next + 2 < 12) {
            EXPECT_EQ(asked, std::vector<int>{next + 2}) << next;
        } else {
            EXPECT_TRUE(asked.empty()) << "two rows past the shown ones, no more";
        }
    }
    EXPECT_EQ(s.thumbs.size(), 12u);
    // A failed render is asked again only by the next call for another reason.
    State f = pages_tab(40);
    (void)thumb_pages(update(f, msg::Thumbs_Range{0, 1}));
    // A failed answer returns before thumbs_wanted is called. Otherwise a page that can't be drawn
    // would be asked for again without end.
    EXPECT_TRUE(thumb_pages(update(f, done(f, 0, false))).empty()) << "not asked again at once";
    EXPECT_FALSE(f.thumbs_asked.contains(0));
    // Page 1 is still in flight and holds one of the two places, so page 0 takes the other and
    // page 2 has to wait.
    EXPECT_EQ(thumb_pages(update(f, msg::Thumbs_Range{0, 1})), (std::vector<int>{0}));
}

TEST(Thumbnails, TheWidthFollowsTheSidebarAndSmallChangesKeepThem) {
    // The width is the sidebar's less 64, held between 80 and 220: 400 gives 336, cut to 220, and
    // 100 gives 36, raised to 80.
    const struct {
        float side_w, width;
    } widths[] = {{180, 116}, {284, 220}, {400, 220}, {100, 80}};
    for (const auto& c : widths) EXPECT_EQ(thumb_w(c.side_w), c.width) << c.side_w;

    State s = pages_tab(3, 280);
    (void)update(s, msg::Thumbs_Range{0, 3});
    (void)update(s, done(s, 0));
    ASSERT_EQ(s.thumbs.size(), 1u);
    // The change of 4 is under 15% of 216, which is 32.4, so thumb_width stays at 216 as well.
    s.side_w = 300;  // 216 to 220: kept
    (void)thumbs_wanted(s);
    EXPECT_EQ(s.thumbs.size(), 1u);
    // Measured against the 216 still kept, the change is 100 and well past 32.4.
    s.side_w = 180;  // to 116: drawn again
    (void)thumbs_wanted(s);
    EXPECT_TRUE(s.thumbs.empty());
    EXPECT_EQ(s.thumb_width, 116);
    EXPECT_FALSE(s.leaving.empty()) << "the pictures leave the window's tree first";
}

TEST(Thumbnails, DeviceScaleAndFarRowsLetGo) {
    State s = pages_tab(100, 284);
    // The scale is 2 * 220 / 612, about 0.719, so a page of 612 by 792 is drawn 440 by 569 pixels
    // for a thumbnail 220 wide.
    s.ui_scale = 2;
    float width = 0, scale = 0;
    (void)thumb_pages(update(s, msg::Thumbs_Range{0, 1}), &width, &scale);
    EXPECT_EQ(width, 220);
    EXPECT_EQ(int(612 * scale + 0.5f), 440);
    EXPECT_EQ(int(792 * scale + 0.5f), 569);
    (void)update(s, done(s, 0));
    (void)update(s, done(s, 1));
    ASSERT_TRUE(s.thumbs.contains(0));
    (void)update(s, msg::Thumbs_Range{60, 70});
    // The margin puts the first wanted row at 58, and rows below 58 - 30 = 28 are dropped.
    EXPECT_FALSE(s.thumbs.contains(0)) << "more than 30 rows from those shown";
}

TEST(Thumbnails, TabsAndAnswersForAnotherDocument) {
    State s = pages_tab(5);
    (void)update(s, msg::Side_Tab_Set{-1});
    EXPECT_EQ(s.side_tab, 0);
    (void)update(s, msg::Side_Tab_Set{7});
    EXPECT_EQ(s.side_tab, 2);
    EXPECT_TRUE(thumb_pages(update(s, msg::Thumbs_Range{0, 5})).empty()) << "not on the Pages tab";
    const Doc_Ref old = std::make_shared<Doc>();
    (void)update(s, msg::Thumb_Done{.doc = old, .page = 0, .img = std::make_shared<veska::Image>()});
    EXPECT_TRUE(s.thumbs.empty());
    // The stale picture goes to the leaving list, as a dropped thumbnail does, and never enters
    // thumbs.
    EXPECT_EQ(s.leaving.size(), 1u);
}

TEST(Thumbnails, TheRealHelperDrawsThemAtTheirWidth) {
    ::setenv("TANVO_PDF_HELPER", pdfhelper::test::helper_program().c_str(), 1);
    State s;
    doc_test::settle(s, open(s, pdfhelper::test::document("pages.pdf").string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    EXPECT_EQ(s.side_tab, 0) << "a document with contents opens on them";
    // The tab is set while the sidebar is still closed, so the toggle after it opens straight onto
    // the pages.
    doc_test::settle(s, update(s, msg::Side_Tab_Set{1}));
    doc_test::settle(s, update(s, msg::Side_Toggle{}));
    doc_test::settle(s, update(s, msg::Thumbs_Range{0, 3}));
    ASSERT_EQ(s.thumbs.size(), 3u);
    for (const auto& [page, img] : s.thumbs) {
        EXPECT_EQ(img->width, 156) << page;  // 220 - 64
        const auto [w, h] = s.doc->pages[std::size_t(page)];
        EXPECT_NEAR(img->height, 156 * h / w, 1) << page;
    }
    ::unsetenv("TANVO_PDF_HELPER");
}

namespace {

// The row keys the command asks the thumbnail list to bring into view.
std::vector<std::uint64_t> reveals(const Cmd& c) {
    std::vector<std::uint64_t> out;
    if (c.core.kind == veska::Cmd_Kind::Reveal) out.push_back(c.core.reveal.key);
    // update returns either a handler's command itself or a batch around it, so the command and
    // the list inside it are both looked at.
    for (const auto& k : c.core.cmds)
        if (k.kind == veska::Cmd_Kind::Reveal) out.push_back(k.reveal.key);
    return out;
}

}  // namespace

TEST(Thumbnails, ThePagesTabShowsTheCurrentPageAndFollowsIt) {
    using Keys = std::vector<std::uint64_t>;
    State s = pages_tab(40);
    s.page = 36;
    // Row keys are the page index plus one, so page 36 has key 37.
    EXPECT_EQ(reveals(update(s, msg::Side_Tab_Set{1})), Keys{37}) << "chosen: the current page's row";
    EXPECT_TRUE(reveals(update(s, msg::Side_Tab_Set{2})).empty());
    s.side_open = false;
    EXPECT_TRUE(reveals(update(s, msg::Side_Tab_Set{1})).empty()) << "hidden: the tab only changes";
    EXPECT_EQ(s.side_tab, 1);
    s.side_open = true;
    // The column moves: the list follows when the page leaves the rows it shows.
    (void)update(s, msg::Thumbs_Range{30, 40});
    // Page 0 lies outside rows 30 to 39, so thumbs_follow adds the reveal to the command.
    EXPECT_EQ(reveals(update(s, msg::Go_Top{})), Keys{1});
    (void)update(s, msg::Thumbs_Range{0, 10});
    EXPECT_TRUE(reveals(update(s, msg::Thumb_Go{5})).empty()) << "in sight already";
    EXPECT_EQ(reveals(update(s, msg::Go_End{})), Keys{40});
    EXPECT_TRUE(reveals(update(s, msg::Go_End{})).empty()) << "the page didn't change";
    s.side_tab = 0;
    EXPECT_TRUE(reveals(update(s, msg::Go_Top{})).empty()) << "the contents tab has no thumbnails";
    // Shown again on the pages, whatever rows the list showed before: the current page's.
    s.side_tab = 1;
    (void)update(s, msg::Go_End{});
    (void)update(s, msg::Side_Toggle{});
    EXPECT_EQ(reveals(update(s, msg::Side_Toggle{})), Keys{40}) << "shown with the current page";
    EXPECT_TRUE(reveals(update(s, msg::Side_Toggle{})).empty()) << "hidden";
}

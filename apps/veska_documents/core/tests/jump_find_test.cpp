// Jumps to a point of a page, held until the view has the column, and finding: stepping
// through the hits, the searches asked of the helper and answers that come too late.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"

using namespace veska_documents;

namespace {

State with_pages(int n, std::array<float, 2> size = {600, 800}) {
    State s;
    s.doc = std::make_shared<Doc>();
    s.doc->pages.assign(static_cast<std::size_t>(n), size);
    (void)draw_wanted(s);
    return s;
}

// Where point y (points) of page p is, below the view's top edge.
float below_top(const State& s, int p, float y) {
    const auto tops = page_tops(s.doc->pages, s.shown_scale, std::max(s.ui_scale, 1.0f));
    return tops[std::size_t(p)] + y * s.shown_scale - s.offset[1];
}

int finds_in(Cmd c) {
    int n = 0;
    for (const auto& j : doc_test::jobs_of(std::move(c))) n += j.work == find_work;
    return n;
}

void type(State& s, std::string_view text) {
    veska::text_set(s.find_text, text);
}

}  // namespace

TEST(Jump, LandsOnItsPointAndClampsThePageAndThePoint) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int page;
        float y;
        int lands;
        float at_y;
    } cases[] = {
        {3, 0, 3, 0},        // a page's top
        {4, 250, 4, 250},    // a point inside it
        {-3, 100, 0, 100},   // before the first page: the first
        {400, 0, 39, 0},     // past the last: the last
        {6, nan, 6, 0},      // not a number: the top
        {7, -40, 7, 0},      // above the page: its top
    };
    for (const auto& c : cases) {
        State s = with_pages(40);
        (void)go_page(s, c.page, c.y);
        EXPECT_EQ(s.hold_page, c.lands) << c.page;
        EXPECT_EQ(s.page, c.lands) << c.page;
        EXPECT_TRUE(s.place_dirty);
        EXPECT_NEAR(below_top(s, c.lands, c.at_y), landing, 0.01f) << c.page;
    }
    // Short last pages cannot come to the top: the column stops at its end, on that page.
    State s = with_pages(20, {600, 100});
    (void)go_page(s, 19, 0);
    const auto tops = page_tops(s.doc->pages, s.shown_scale, 1);
    EXPECT_FLOAT_EQ(s.offset[1], tops.back() - s.view_h);
    EXPECT_EQ(s.page, 19);
}

TEST(Jump, IsHeldThroughAZoomAndAResizeUntilTheReaderScrolls) {
    State s = with_pages(30);
    (void)go_page(s, 12, 300);
    (void)update(s, msg::Zoom_Step{1.5f});
    EXPECT_NEAR(below_top(s, 12, 300), landing, 0.01f);
    veska::Window_State w;
    w.size = {700, 500};
    (void)update(s, msg::Window_Changed{w});
    EXPECT_NEAR(below_top(s, 12, 300), landing, 0.01f);
    // The reader's wheel ends the jump: the column moves by it and stays there.
    const float y = s.offset[1];
    (void)update(s, msg::Wheel{{0, 120}, false, {10, 10}});
    EXPECT_EQ(s.hold_page, -1);
    EXPECT_FLOAT_EQ(s.offset[1], y + 120);
    (void)draw_wanted(s);
    EXPECT_FLOAT_EQ(s.offset[1], y + 120);
}

TEST(Jump, AsksForThePagesAtItsTarget) {
    State s = with_pages(100);
    const Cmd c = go_page(s, 60, 0);
    (void)c;
    for (int p = 59; p <= 61; ++p) EXPECT_TRUE(s.more_asked[p]) << p;
    EXPECT_FALSE(s.more_asked.contains(30));
}

TEST(Find, StepsFromTheCurrentPageAndWrapsBothWays) {
    const struct {
        int page, step, hit_before, hit_after;
    } cases[] = {
        {5, -1, -1, 0},  // back with none current: the one before the first at or after page 5
        {5, 1, -1, 1},   // forward: the first at or after page 5
        {6, 1, -1, 1},   // a hit on the current page counts
        {10, 1, -1, 0},  // none at or after: the first of all
        {0, -1, -1, 2},  // back from the first: the last
        {0, 1, 2, 0},    // forward from the last wraps
        {0, -1, 0, 2},   // back from the first wraps
        {0, -1, 2, 1},
    };
    for (const auto& c : cases) {
        State s = with_pages(20);
        s.hits = {{2, {100, 200, 150, 212}}, {6, {50, 400, 90, 412}}, {9, {10, 20, 40, 32}}};
        s.page = c.page;
        s.hit = c.hit_before;
        (void)find_step(s, c.step);
        EXPECT_EQ(s.hit, c.hit_after) << c.page << " " << c.step << " " << c.hit_before;
        const Hit& h = s.hits[std::size_t(c.hit_after)];
        EXPECT_EQ(s.page, h.page);
        // The hit's top comes 74 units below the view's top edge; a hit nearer its page's
        // top than that brings the page's top to the landing line.
        const float z = s.shown_scale;
        const float at = below_top(s, h.page, h.rect[1]);
        EXPECT_NEAR(at, h.rect[1] * z >= 60 ? 74 : landing + h.rect[1] * z, 0.01f) << h.page;
    }
    State none = with_pages(3);
    EXPECT_TRUE(doc_test::jobs_of(find_step(none, 1)).empty());
    EXPECT_EQ(none.hit, -1);
}

TEST(Find, ASearchIsAskedOnceAndItsAnswerShowsTheFirstHit) {
    State s = with_pages(20);
    (void)update(s, msg::Find_Open{});
    EXPECT_TRUE(s.find_open);
    EXPECT_FLOAT_EQ(s.view_h, s.window[1] - toolbar_h - find_bar_h) << "the bar takes its band from the column";
    type(s, "   ");
    EXPECT_EQ(finds_in(update(s, msg::Find_Run{})), 0) << "nothing to look for";
    EXPECT_FALSE(s.finding);
    type(s, "  fox\t");
    EXPECT_EQ(finds_in(update(s, msg::Find_Run{})), 1);
    EXPECT_EQ(s.found_for, "fox") << "white space at both ends is trimmed";
    EXPECT_TRUE(s.finding);
    const int seq = s.find_seq;
    s.offset[1] = page_tops(s.doc->pages, s.shown_scale, 1)[7];
    (void)draw_wanted(s);
    ASSERT_EQ(s.page, 7);
    (void)update(s, msg::Found{s.doc, seq, {{1, {0, 0, 10, 10}}, {8, {0, 100, 10, 110}}}});
    EXPECT_FALSE(s.finding);
    EXPECT_EQ(s.hit, 1) << "the first hit at or after the current page";
    EXPECT_EQ(s.page, 8);
    // Enter again with the same text steps instead of asking again.
    EXPECT_EQ(finds_in(update(s, msg::Find_Run{})), 0);
    EXPECT_EQ(s.hit, 0);
    // A text with no hits is asked again each time.
    type(s, "wolf");
    EXPECT_EQ(finds_in(update(s, msg::Find_Run{})), 1);
    (void)update(s, msg::Found{s.doc, s.find_seq, {}});
    EXPECT_EQ(finds_in(update(s, msg::Find_Run{})), 1);
}

TEST(Find, AnswersOfAnOlderSearchAClosedBarOrAnotherDocumentAreDropped) {
    State s = with_pages(20);
    (void)update(s, msg::Find_Open{});
    type(s, "one");
    (void)update(s, msg::Find_Run{});
    const int first = s.find_seq;
    type(s, "two");
    (void)update(s, msg::Find_Run{});
    (void)update(s, msg::Found{s.doc, first, {{3, {0, 0, 1, 1}}}});
    EXPECT_TRUE(s.hits.empty()) << "the older search's answer";
    EXPECT_TRUE(s.finding);
    (void)update(s, msg::Found{std::make_shared<Doc>(), s.find_seq, {{3, {0, 0, 1, 1}}}});
    EXPECT_TRUE(s.hits.empty()) << "another document's answer";
    const int running = s.find_seq;
    (void)update(s, msg::Find_Close{});
    EXPECT_FALSE(s.find_open);
    EXPECT_FALSE(s.finding);
    (void)update(s, msg::Found{s.doc, running, {{3, {0, 0, 1, 1}}}});
    EXPECT_TRUE(s.hits.empty()) << "an answer after the bar closed";
    EXPECT_EQ(s.hit, -1);
}

TEST(Go_To_Page, ReadsDecimalAndHexadecimalNumbersAndNothingElse) {
    const struct {
        const char* typed;
        std::optional<long> n;
    } cases[] = {
        {"12", 12},         {"  12 \t", 12},     {"0x0c", 12},        {"0X0C", 12},
        {"012", 12},  // leading zeros are still decimal, never octal
        {"", {}},           {"   ", {}},         {"12abc", {}},       {"1 2", {}},
        {"0x", {}},         {"-3", -3},          {"99999999999999999999999", {}},
        {"1.5", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(page_number(c.typed), c.n) << c.typed;
}

TEST(Go_To_Page, GoesToAPageOfTheDocumentOrSaysWhy) {
    State s = with_pages(20);
    (void)update(s, msg::Go_Open{});
    EXPECT_TRUE(s.go_open);
    for (const char* wrong : {"0", "-3", "21", "twelve"}) {
        veska::text_set(s.go_text, wrong);
        (void)update(s, msg::Go_Do{});
        EXPECT_TRUE(s.go_open) << wrong;
        EXPECT_EQ(s.go_err, "That isn't a page of this document.") << wrong;
    }
    veska::text_set(s.go_text, " 12 ");
    (void)update(s, msg::Go_Do{});
    EXPECT_FALSE(s.go_open);
    EXPECT_EQ(s.page, 11);
    EXPECT_NEAR(below_top(s, 11, 0), landing, 0.01f);
    // Opened again, it starts empty and without the old error.
    (void)update(s, msg::Go_Open{});
    EXPECT_TRUE(s.go_err.empty());
    EXPECT_TRUE(veska::text_view(s.go_text).empty());
    State none;
    (void)update(none, msg::Go_Open{});
    EXPECT_FALSE(none.go_open) << "nothing to go through without a document";
}

TEST(Jump, AReadingPlaceComesToTheTopOrItsPageKeepsTheLandingGap) {
    const struct {
        int page;
        float y;
        int lands;
        float at_y, below;
    } cases[] = {
        {400, 0, 9, 0, landing},  // past the end of a ten-page document: its last page
        {3, 0, 3, 0, 0 + landing},
        {3, 120, 3, 120, 0},      // a point inside the page comes to the very top
        {2, 5000, 2, 300, 0},     // below the page: its bottom
    };
    for (const auto& c : cases) {
        State s = with_pages(10, {400, 300});
        s.window = {1000, 400};  // short, so the column can bring the last page's bottom up
        place_restore(s, c.page, c.y);
        EXPECT_EQ(s.page, c.lands) << c.page << " " << c.y;
        EXPECT_EQ(s.hold_page, c.lands) << c.page << " " << c.y;
        EXPECT_FALSE(s.place_dirty) << "taking a place up does not move it";
        if (c.lands < 9) {
            EXPECT_NEAR(below_top(s, c.lands, c.at_y), c.below, 0.01f) << c.page << " " << c.y;
        }
    }
}

TEST(Jump, HomeAndEndGoToTheFirstAndLastPagesTops) {
    State s = with_pages(10);
    s.doc->pages.back() = {600, 5000};  // a last page far taller than the view
    (void)update(s, msg::Go_End{});
    EXPECT_EQ(s.page, 9);
    EXPECT_NEAR(below_top(s, 9, 0), landing, 0.01f) << "its top, not the column's end";
    (void)update(s, msg::Go_Top{});
    EXPECT_EQ(s.page, 0);
    EXPECT_EQ(s.offset[1], 0);
    State none;
    EXPECT_TRUE(doc_test::jobs_of(update(none, msg::Go_End{})).empty());
}

TEST(Jump, KeysScrollALineOrAViewLessALine) {
    State s = with_pages(10);
    const float view = s.view_h - 48;
    const struct {
        int step;
        float by;
    } cases[] = {{1, 48}, {2, view}, {3, view}, {-1, -48}, {-2, -view}, {4, 2 * view}};
    for (const auto& c : cases) {
        s.offset[1] = 3000;
        (void)update(s, msg::Key_Scroll{c.step});
        EXPECT_FLOAT_EQ(s.offset[1], 3000 + c.by) << "step " << c.step;
    }
    s.window = {1000, 120};  // the least view: a page scrolls by 200 less a line
    (void)draw_wanted(s);
    s.offset[1] = 3000;
    (void)update(s, msg::Key_Scroll{2});
    EXPECT_FLOAT_EQ(s.offset[1], 3000 + 152);
}

// The reading place kept from the view: a place taken up reads back as the same place once
// the view has laid the column out, and only a new top page marks it moved.
TEST(Jump, TheTopPageFollowsTheViewAndAPlaceTakenUpReadsBackTheSame) {
    const struct {
        int page;
        float y;
    } places[] = {{0, 0}, {5, 0}, {3, 120}, {9, 0}};
    for (const auto& c : places) {
        State s = with_pages(10, {400, 300});
        s.window = {1000, 400};
        place_restore(s, c.page, c.y);
        top_follow(s);
        EXPECT_EQ(s.top_page, -1) << "nothing is read while the jump is held";
        s.hold_page = -1;  // the view has laid the column out
        top_follow(s);
        EXPECT_EQ(s.top_page, c.page) << c.page << " " << c.y;
        EXPECT_NEAR(s.top_y, c.y, 0.5f) << c.page << " " << c.y;
    }
    State s = with_pages(10, {400, 300});
    const auto tops = page_tops(s.doc->pages, s.shown_scale, 1);
    s.offset[1] = tops[2] + 50 * s.shown_scale;
    top_follow(s);
    EXPECT_EQ(s.top_page, 2);
    EXPECT_NEAR(s.top_y, 50, 0.01f);
    EXPECT_TRUE(s.place_dirty);
    s.place_dirty = false;
    s.offset[1] += 0.3f * s.shown_scale;  // within half a point: kept
    top_follow(s);
    EXPECT_NEAR(s.top_y, 50, 0.01f);
    s.offset[1] += 20 * s.shown_scale;  // further down the same page: kept as the place, not marked
    top_follow(s);
    EXPECT_NEAR(s.top_y, 70.3f, 0.01f);
    EXPECT_FALSE(s.place_dirty);
    s.offset[1] = tops[3] - page_gap / 2;  // the gap above page 4 counts as page 4's top
    top_follow(s);
    EXPECT_EQ(s.top_page, 3);
    EXPECT_EQ(s.top_y, 0);
    EXPECT_TRUE(s.place_dirty);
}

TEST(Find, HitsAreKeptInPageOrderAndNoMoreThanCanBeShown) {
    State s = with_pages(20);
    (void)update(s, msg::Find_Open{});
    type(s, "many");
    (void)update(s, msg::Find_Run{});
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < hits_max + 5; ++i) hits.push_back({int(i % 3 == 0 ? 7 : 2), {float(i), 0, float(i) + 1, 1}});
    (void)update(s, msg::Found{s.doc, s.find_seq, hits});
    ASSERT_EQ(s.hits.size(), hits_max);
    EXPECT_TRUE(std::is_sorted(s.hits.begin(), s.hits.end(), [](const Hit& a, const Hit& b) { return a.page < b.page; }));
    EXPECT_EQ(s.hits[0].rect[0], 1) << "within a page, the helper's order";
    EXPECT_FALSE(s.toasts.empty());
}

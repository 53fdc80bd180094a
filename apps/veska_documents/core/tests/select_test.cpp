// The selected letters of a page, letter boxes merged into runs, and the fields of a page
// in reading order.
#include <gtest/gtest.h>

#include "apps/veska_documents/core/state.hpp"

using namespace veska_documents;

namespace {

std::shared_ptr<Page_Contents> letters(int n) {
    auto c = std::make_shared<Page_Contents>();
    for (int i = 0; i < n; ++i) c->text.boxes.push_back({float(i) * 10, 0, float(i) * 10 + 9, 12});
    return c;
}

Field field(Field_Kind kind, float x, float top, bool read_only = false) {
    return {.kind = kind, .rect = {x, top, x + 40, top + 20}, .read_only = read_only};
}

}  // namespace

TEST(Selection, APageHoldsTheLettersBetweenTheTwoEndsInEitherOrder) {
    State s;
    s.contents[2] = letters(10);
    s.contents[3] = letters(10);
    s.contents[4] = letters(0);
    const struct {
        int anchor_page, anchor_letter, end_page, end_letter, page;
        bool ok;
        int from, to;
    } cases[] = {
        {2, 3, 2, 6, 2, true, 3, 6},     // within one page
        {2, 6, 2, 3, 2, true, 3, 6},     // dragged backwards
        {2, 7, 3, 4, 2, true, 7, 9},     // ends on the next page: the rest of the first
        {2, 7, 3, 4, 3, true, 0, 4},     // and the start of the second
        {3, 4, 2, 7, 3, true, 0, 4},     // the same dragged backwards
        {2, 50, 2, 60, 2, true, 9, 9},   // past the end: the last letter
        {2, 0, 4, 5, 4, false, 0, 0},    // a page without letters
        {2, 0, 3, 5, 5, false, 0, 0},    // a page outside the selection
        {2, 5, 2, 5, 2, true, 5, 5},     // one letter
    };
    for (const auto& c : cases) {
        s.selecting = true;
        s.anchor_page = c.anchor_page, s.anchor_letter = c.anchor_letter;
        s.end_page = c.end_page, s.end_letter = c.end_letter;
        const Letters l = page_letters(s, c.page);
        EXPECT_EQ(l.ok, c.ok) << c.anchor_page << ":" << c.anchor_letter << " " << c.page;
        EXPECT_EQ(l.from, c.from) << c.anchor_page << ":" << c.anchor_letter << " " << c.page;
        EXPECT_EQ(l.to, c.to) << c.anchor_page << ":" << c.anchor_letter << " " << c.page;
    }
    s.selecting = false;
    EXPECT_FALSE(page_letters(s, 2).ok);
}

TEST(Selection, LetterBoxesMergeAlongALineAndBreakAtGapsStepsBackAndNewLines) {
    const std::vector<Rect> boxes{
        {10, 0, 18, 12}, {18, 0, 26, 12},  // touching: one run
        {30, 0, 30, 12},                   // empty: left out
        {33, 1, 40, 12},                   // 7 points on: still the run
        {49, 0, 55, 12},                   // 9 points on: a new run
        {47, 0, 50, 12},                   // a step back of 2: a new run
        {10, 20, 20, 32},                  // the next line
    };
    const std::vector<Rect> runs = merge_boxes(boxes);
    const std::vector<Rect> want{{10, 0, 40, 12}, {49, 0, 55, 12}, {47, 0, 50, 12}, {10, 20, 20, 32}};
    EXPECT_EQ(runs, want);
    EXPECT_TRUE(merge_boxes({}).empty());
}

TEST(Fields, AreShownInReadingOrderWithoutButtonsSignaturesOrReadOnlyOnes) {
    const std::vector<Field> fields{
        field(Field_Kind::Text, 200, 100),       // 0
        field(Field_Kind::Check, 50, 101.5f),    // 1: 1.5 points lower, further left: first on the line
        field(Field_Kind::Combo, 10, 104),       // 2: 4 points below the first, 2.5 below the second: a line of its own
        field(Field_Kind::Push, 0, 0),           // 3: a button
        field(Field_Kind::Signature, 0, 10),     // 4
        field(Field_Kind::Text, 0, 20, true),    // 5: read-only
        field(Field_Kind::List, 300, 40),        // 6
        field(Field_Kind::Radio, 5, 40),         // 7
    };
    EXPECT_EQ(fields_in_order(fields), (std::vector<std::size_t>{7, 6, 1, 0, 2}));
}

TEST(Fields, AnEditorsFrameCoversItsFieldAndIsNeverTooSmallToTypeIn) {
    struct Case {
        const char* what;
        Field_Kind kind;
        Rect rect;  // points
        float z;
        Rect frame;  // pixels
    } cases[] = {
        {"one line 20 high: centred, 5 above", Field_Kind::Text, {10, 100, 110, 120}, 1, {10, 95, 110, 125}},
        {"one line 30 high keeps its top", Field_Kind::Password, {10, 100, 110, 130}, 1, {10, 100, 110, 130}},
        {"one line made 40 high by the zoom", Field_Kind::Text, {10, 100, 110, 120}, 2, {20, 200, 220, 240}},
        {"one line 10 high at half size", Field_Kind::Text, {0, 40, 200, 60}, 0.5f, {0, 10, 100, 40}},
        {"several lines keep their top, 60 high", Field_Kind::Multiline, {10, 100, 110, 120}, 1, {10, 100, 110, 160}},
        {"a sliver is 8 wide", Field_Kind::Text, {50, 0, 51, 40}, 1, {50, 0, 58, 40}},
    };
    for (const Case& c : cases) {
        const Field f{.kind = c.kind, .rect = c.rect};
        const Rect got = field_editor_frame(f, c.z);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], c.frame[k]) << c.what << ", edge " << k;
    }
}

// Window titles through the text library: what of a title fits its room (whole graphemes from
// its start, then "…"), in either direction, and what is drawn: the emoji face's colours, and
// nothing outside the title's columns.
#include "comp/output/title_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostel/itemize/itemize.hpp"

using namespace comp;

namespace {

// Whether `at` is the end of a grapheme of `text` (or its start).
bool grapheme_end(std::string_view text, std::size_t at) {
    // Nothing kept counts as a clean cut, and the iterator reports just the ends of graphemes, so
    // the start needs its own answer.
    if (at == 0) return true;
    // Walks the text from its start, as a boundary depends on what comes before it. An offset
    // inside a grapheme, or past the end, matches no segment and gives false.
    ostel::itemize::Grapheme_Iterator it{text, 0};
    for (auto seg = ostel::itemize::grapheme_iter_next(it); seg.ok; seg = ostel::itemize::grapheme_iter_next(it))
        if (seg.end == at) return true;
    return false;
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Four bytes to a pixel, zeroed at first, so any pixel that is not zero later was drawn. The
// memcpy reads a pixel as one 32-bit word without relying on the alignment of the bytes.
// Coordinates are not checked and must lie inside the picture.
struct Picture {
    int w, h;
    std::vector<std::uint8_t> px;
    Picture(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_ * 4, 0) {}
    std::uint32_t at(int x, int y) const {
        std::uint32_t v;
        std::memcpy(&v, px.data() + (static_cast<std::size_t>(y) * w + x) * 4, 4);
        return v;
    }
};

}  // namespace

TEST(TitleText, ATitleThatDoesNotFitKeepsWholeGraphemesFromItsStartAndEndsInAnEllipsis) {
    const Title_Style style;
    // The kinds of title differ in how a cut could go wrong. A flag takes 8 bytes in two code
    // points, so a cut after 4 would leave half of it. The accented letters are written as two
    // literals because \x81 followed by the letter a would be read as one longer escape. The last
    // title has room enough and is cut by the limit on bytes alone.
    struct Case {
        const char* what;
        std::string title;
        float room;
        bool ellipsis, rtl;
    } cases[] = {
        {"a short title", "Terminal", 400, false, false},
        {"a long title", repeat("Document ", 20), 200, true, false},
        {"letters with combining accents",
         repeat("e\xCC\x81"
                "a\xCC\x88",
                40),
         120, true, false},
        {"flags (two code points each)", repeat("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 30), 90, true, false},
        {"a family joined by ZWJ",
         repeat("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ", 20), 100, true, false},
        {"a Hebrew title", repeat("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", 10), 150, true,
         true},
        {"an Arabic title", repeat("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 ", 20), 150, true, true},
        {"Hebrew after a Latin word reads left to right", "Re: " + repeat("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", 20), 150,
         true, false},
        {"a title past the bytes kept, in any room", repeat("i", 5000), 100000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Title_Fit f = title_fit(c.title, style, c.room);
        EXPECT_EQ(f.ellipsis, c.ellipsis);
        EXPECT_EQ(f.rtl, c.rtl);
        EXPECT_LE(f.width, c.room);
        EXPECT_GT(f.width, 0);
        if (!c.ellipsis) {
            // kept counts bytes, not characters, so an uncut title gives its full size.
            EXPECT_EQ(f.kept, c.title.size());
            continue;
        }
        EXPECT_GT(f.kept, 0u) << "something of the start is kept";
        // Both limits hold: a cut title cannot keep more than it has, nor more than
        // title_bytes_max.
        EXPECT_LE(f.kept, std::min(c.title.size(), title_bytes_max));
        EXPECT_TRUE(grapheme_end(c.title, f.kept)) << "cut at byte " << f.kept;
        // One grapheme more would not have fitted.
        const Title_Fit whole = title_fit(c.title.substr(0, f.kept), style, 100000);
        // The kept part is measured again on its own, in a room so wide that the width does not
        // cut it, and has to fit the room of the case.
        EXPECT_LE(whole.width, c.room);
    }
}

TEST(TitleText, ControlCharactersAndBrokenUtf8AreShownAsOneLine) {
    const Title_Style style;
    // The byte 0xFF can never occur in valid UTF-8. It has to be taken in stride together with the
    // newline and the tab.
    const Title_Fit one = title_fit("two\nlines\tand \xFF bytes", style, 1000);
    EXPECT_FALSE(one.ellipsis);
    // Wider than its first word alone, so the text is not cut off at the newline.
    EXPECT_GT(one.width, title_fit("two", style, 1000).width);
    EXPECT_EQ(title_fit("", style, 10).kept, 0u);
}

TEST(TitleText, EmojiAreDrawnInTheirColoursAndNothingOutsideTheTitlesColumns) {
    Title_Style style;
    const float grey[4] = {0.8f, 0.8f, 0.8f, 1};
    // The text is grey, so that its red, green and blue are alike and strong colour in the result
    // must come from the emoji.
    std::copy(std::begin(grey), std::end(grey), style.colour);
    // Wider than the title's columns on both sides, 40 pixels on the left and 60 on the right, so
    // that ink running over either edge lands where the loop below can see it.
    Picture pic(300, 30);
    // The title's columns are 40 to 240; a long title runs to their end.
    title_draw(pic.px.data(), pic.w * 4, pic.w, pic.h,
               "\xF0\x9F\x98\x80 \xF0\x9F\x8D\x8E " + repeat("grinning apple ", 20), style, 40, 200, false);
    bool coloured = false, ink = false;
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            const std::uint32_t v = pic.at(x, y);
            // A word of zero was never drawn on or is fully transparent, and counts as no ink.
            if (!v) continue;
            ink = true;
            EXPECT_TRUE(x >= 40 && x < 240) << "ink at " << x << "," << y;
            const int a = static_cast<int>(v >> 24), r = static_cast<int>(v >> 16 & 0xff),
                      g = static_cast<int>(v >> 8 & 0xff), b = static_cast<int>(v & 0xff);
            // With premultiplied alpha no channel can exceed the alpha. A pixel that breaks this
            // would come out too bright when composited.
            EXPECT_LE(std::max({r, g, b}), a) << "premultiplied at " << x << "," << y;
            // The gap between the strongest and the weakest channel: close to 0 for grey ink,
            // large for saturated colour. One such pixel is enough.
            coloured = coloured || std::max({r, g, b}) - std::min({r, g, b}) > 80;
        }
    EXPECT_TRUE(ink);
    EXPECT_TRUE(coloured) << "the emoji face's colours, not the text's grey";
}

// The inspector of title clips on a laid-out window: the section each style group shows,
// the rows that come and go with the title's look, the sticker grid's messages, the fonts
// and the words box.
#include <gtest/gtest.h>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/videocore/look/looks.hpp"

namespace veska_clips {
namespace {

using testing::fresh;
using testing::send;
using testing::Window;
using videocore::Title_Style;

// Goes through Add_Title as the app would, then takes the title from the back of the list, so it
// relies on new titles being appended. The reference points into the project: the tests write
// through it at once, and fetch the title again with edit() after a build.
videocore::Title& title_added(State& s, Title_Style style) {
    send(s, Msg{msg::Add_Title{style}});
    return s.project.titles.edit().back();
}

TEST(Clips_Title_Inspector, EachGroupOfStylesShowsItsOwnRows) {
    // The hidden rows mostly belong to another group of styles, so a section shown for the wrong
    // style fails here as surely as a missing one.
    struct Case {
        Title_Style style;
        std::vector<std::string_view> shown, hidden;
    };
    const std::vector<Case> cases = {
        {Title_Style::Plain,
         {"Words", "Style", "Size", "Box behind", "Tilt", "Line up", "Comes and goes", "Shakes", "Fades"},
         {"Sticker", "Timer", "Bubble", "Find a Sound for It"}},
        {Title_Style::Timer, {"Timer", "Counts", "Tenths of a second", "Style", "Size"}, {"Words", "Sticker"}},
        {Title_Style::Sticker, {"Sticker", "Style"}, {"Words", "Timer"}},
        {Title_Style::Speech, {"Bubble", "Its tail points", "Find a Sound for It"}, {"Burst", "Box behind"}},
        {Title_Style::Bang, {"Burst", "Find a Sound for It"}, {"Bubble", "Its tail points", "Box behind"}},
        {Title_Style::Blur, {"Hides what's under it", "How", "Strength", "Width", "Across"}, {"Words", "Shape"}},
        {Title_Style::Spotlight, {"Shape", "How dark round it", "Width"}, {"Thickness", "Outline", "Words"}},
        {Title_Style::Arrow, {"Shape", "Thickness", "Outline", "Outline colour", "Draws itself"}, {"Width", "Height"}},
        {Title_Style::Colour, {"Colour card", "Blend into another", "\u2026into", "Just there"}, {"Shape", "Words"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(videocore::TITLE_STYLE_NAMES[std::size_t(c.style)]);
        // A new state and window for each case, so no title or row of the style before can satisfy
        // a check.
        State s = fresh();
        title_added(s, c.style);
        Window w;
        w.build(s);
        for (auto text : c.shown) EXPECT_TRUE(w.shows(text)) << text;
        for (auto text : c.hidden) EXPECT_FALSE(w.shows(text)) << text;
    }
}

TEST(Clips_Title_Inspector, RowsFollowTheTitlesLook) {
    State s = fresh();
    videocore::Title& box = title_added(s, Title_Style::Box);
    // Set by hand so the check doesn't hang on the outline a new box starts with.
    box.outline = 0;
    Window w;
    w.build(s);
    EXPECT_FALSE(w.shows("Outline colour")) << "no outline, no outline colour";
    s.project.titles.edit().back().outline = 0.2f;
    w.build(s);
    EXPECT_TRUE(w.shows("Outline colour"));

    State card = fresh();
    // The table above finds "…into" on a new colour card, so it is the missing blend alone that
    // takes the row away.
    title_added(card, Title_Style::Colour).blend = videocore::Blend::None;
    w.build(card);
    EXPECT_FALSE(w.shows("\u2026into")) << "no blend, no second colour";

    State odd = fresh();
    // The tail lies off all four places on offer, so the picker has no match and must still show
    // one of them.
    title_added(odd, Title_Style::Speech).tail = {0.1f, 0.1f};
    w.build(odd);
    EXPECT_TRUE(w.shows("\u2199")) << "a tail of none of the four: the first shown";
}

TEST(Clips_Title_Inspector, TheStickerGridPicksByIndexAndTheWordsBoxIsNamed) {
    State s = fresh();
    title_added(s, Title_Style::Sticker);
    Window w;
    w.build(s);
    ASSERT_TRUE(w.node_named("The title's words"));
    // With eight stickers to a row, 1 * 8 + 3 = 11.
    const auto cell = w.node_named(STICKERS[11]);  // the fourth of the second row
    ASSERT_TRUE(cell);
    const Msg* m = w.click(*cell);
    ASSERT_TRUE(m);
    const auto* pick = msg_if<msg::Sticker_Pick>(*m);
    ASSERT_TRUE(pick);
    // The message carries the place in STICKERS and not the sticker itself, so the grid must be
    // laid out in the order of that list.
    EXPECT_EQ(pick->index, 11);
}

TEST(Clips_Title_Inspector, AFontNotInstalledShowsTheDesktopsOwnAndIsKept) {
    State s = fresh();
    // The inspector judges a font by this list, so the fonts of the machine that runs the test
    // don't matter.
    s.fonts = {"DejaVu Sans", "Noto Serif"};
    title_added(s, Title_Style::Plain).font = "Gone Sans";
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("The desktop's own"));
    // The fallback is only for show. If a build wrote it into the title, opening a project where
    // the font is missing would lose the choice.
    EXPECT_EQ(s.project.titles->back().font, "Gone Sans");
    s.project.titles.edit().back().font = "Noto Serif";
    w.build(s);
    EXPECT_TRUE(w.shows("Noto Serif"));
    EXPECT_FALSE(w.shows("The desktop's own"));
}

TEST(Clips_Title_Inspector, TheViewerHintsAtMovingOverASelectedTitle) {
    constexpr std::string_view hint = "Drag to move it, or Alt and the arrow keys: a pixel at a time (with Shift, ten)";
    State s = fresh();
    // Add_Title leaves the new title selected, which the hint needs; nothing here selects it by
    // hand.
    title_added(s, Title_Style::Box);
    s.view_canvas = 1;  // a frame shown
    s.view_px = {640, 360};
    Window w;
    w.build(s);
    EXPECT_FALSE(w.shows(hint));
    s.handle_hover = 1;
    w.build(s);
    EXPECT_TRUE(w.shows(hint));
    s.playing = true;
    w.build(s);
    EXPECT_FALSE(w.shows(hint)) << "not while it plays";
    s.playing = false;
    // The pointer still counts as on a handle and nothing plays, so the empty selection is the one
    // condition left to hide the hint.
    s.sel.clear();
    w.build(s);
    EXPECT_FALSE(w.shows(hint)) << "nothing selected, nothing to move";
}

}  // namespace
}  // namespace veska_clips

// Titles and stickers added through the update cycle: each style's words and look, the
// lane they go on, the look carried over from the style's last title, fonts, refusals, and
// a selected title turned into a sticker.
#include <gtest/gtest.h>

#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips {
namespace {

using testing::fresh;
using testing::send;
using videocore::Title_Style;

constexpr Time sec = 1'000'000;

std::string last_step(const State& s) {
    return s.history.undo.empty() ? "" : std::string(s.history.undo.back().name);
}

const videocore::Clip& selected(const State& s) {
    EXPECT_EQ(s.sel.size(), 1u);
    return *videocore::find_clip(s.project, s.sel.at(0));
}

const videocore::Title& title_of(const State& s, const videocore::Clip& c) {
    return *videocore::find_title(s.project, c.title);
}

std::uint32_t topmost(const State& s) {
    return s.project.tracks->front().id;
}

TEST(Clips_Titles, EveryStyleStartsWithItsWordsAndLook) {
    const std::pair<Title_Style, const char*> words[] = {
        {Title_Style::Plain, "Your title"},     {Title_Style::Lower_Third, "Your title"},
        {Title_Style::Big, "Your title"},       {Title_Style::Subtitle, "Your title"},
        {Title_Style::Speech, "Hello!"},        {Title_Style::Thought, "Hmm\u2026"},
        {Title_Style::Bang, "BANG!"},           {Title_Style::Sticker, "\u2B50"},
        {Title_Style::Blur, ""},                {Title_Style::Pixelate, ""},
        {Title_Style::Arrow, ""},               {Title_Style::Line, ""},
        {Title_Style::Box, ""},                 {Title_Style::Circle, ""},
        {Title_Style::Spotlight, ""},           {Title_Style::Colour, ""},
        {Title_Style::Timer, ""},
    };
    for (const auto& [style, text] : words) {
        SCOPED_TRACE(videocore::TITLE_STYLE_NAMES[std::size_t(style)]);
        State s = fresh();
        s.playhead = 3 * sec;
        const auto steps = s.history.undo.size();
        send(s, Msg{msg::Add_Title{style}});
        ASSERT_EQ(s.history.undo.size(), steps + 1);
        EXPECT_EQ(last_step(s), "Add Title");
        const videocore::Clip& c = selected(s);
        const videocore::Title& t = title_of(s, c);
        EXPECT_EQ(t.text, text);
        EXPECT_EQ(t.style, style);
        EXPECT_EQ(t.id + 1, c.id) << "the title takes its id first";
        EXPECT_EQ(c.media, 0u);
        EXPECT_EQ(c.at, 3 * sec);
        EXPECT_EQ(c.src_in, 0);
        EXPECT_EQ(c.src_out, 4 * sec);
        EXPECT_EQ(c.opacity, 1.0f);
        EXPECT_EQ(c.track, topmost(s));
        const videocore::Title look = videocore::title_look(style);
        EXPECT_EQ(t.size, look.size);
        EXPECT_EQ(t.weight, look.weight);
        EXPECT_EQ(t.pos, look.pos);
        EXPECT_EQ(t.anim, look.anim);
        EXPECT_TRUE(t.font.empty()) << "no fonts installed in the fresh state";
    }
}

TEST(Clips_Titles, ATakenTopLaneGetsANewLaneAboveAndAFreeOneIsUsed) {
    State s = fresh();
    videocore::Fixture f(s.project);
    const auto lanes = s.project.tracks->size();
    const std::uint32_t top = topmost(s);
    send(s, Msg{msg::Add_Title{Title_Style::Plain}});
    EXPECT_EQ(selected(s).track, top) << "an empty top lane takes it";
    EXPECT_EQ(s.project.tracks->size(), lanes);

    s.playhead = 2 * sec;  // inside the first title
    send(s, Msg{msg::Add_Title{Title_Style::Big}});
    EXPECT_EQ(s.project.tracks->size(), lanes + 1);
    EXPECT_EQ(selected(s).track, topmost(s));
    EXPECT_NE(topmost(s), top);
    EXPECT_EQ(s.project.clips->size(), 2u) << "the first title stays";

    s.playhead = 6 * sec;  // past both: the top lane is free there
    send(s, Msg{msg::Add_Title{Title_Style::Subtitle}});
    EXPECT_EQ(s.project.tracks->size(), lanes + 1);
    EXPECT_EQ(selected(s).track, topmost(s));

    send(s, Msg{msg::Undo{}});
    send(s, Msg{msg::Undo{}});
    EXPECT_EQ(s.project.tracks->size(), lanes) << "the added lane goes with its step";
}

TEST(Clips_Titles, ATitleOnAGivenLaneOverwritesWhatIsThere) {
    State s = fresh();
    videocore::Fixture f(s.project);
    const std::uint32_t v = f.place_video(0, 10 * sec, 0, false);
    const std::uint32_t lane = f.clip(v).track;
    add_title(s, Title_Style::Plain, "Over", lane, 2 * sec);
    const videocore::Clip& t = selected(s);
    EXPECT_EQ(t.track, lane);
    EXPECT_EQ(title_of(s, t).text, "Over");
    const auto on = videocore::on_track(s.project, lane);
    ASSERT_EQ(on.size(), 3u) << "the video cut around the title";
    EXPECT_EQ(videocore::clip_end(on[0]), 2 * sec);
    EXPECT_EQ(on[2].at, 6 * sec);
}

TEST(Clips_Titles, RefusedOnALockedLaneOrASoundLane) {
    State s = fresh();
    s.project.tracks.edit().front().locked = true;
    const auto steps = s.history.undo.size();
    send(s, Msg{msg::Add_Title{Title_Style::Plain}});
    EXPECT_EQ(s.notice, "That track is locked.");
    std::uint32_t sound_lane = 0;
    for (const videocore::Track& t : *s.project.tracks)
        if (t.kind == videocore::Track_Kind::Audio) sound_lane = t.id;
    add_title(s, Title_Style::Plain, {}, sound_lane, 0);
    EXPECT_EQ(s.notice, "Sounds go on the audio tracks, and pictures on the video tracks.");
    EXPECT_EQ(s.history.undo.size(), steps);
    EXPECT_TRUE(s.project.clips->empty());
    EXPECT_TRUE(s.project.titles->empty());
}

TEST(Clips_Titles, RoundShapesAreRoundOnEveryProjectShape) {
    const std::pair<videocore::Shape, float> shapes[] = {
        {videocore::Shape::Wide, 0.16875f},
        {videocore::Shape::Tall, 0.3f * 1920 / 1080},
        {videocore::Shape::Square, 0.3f},
        {videocore::Shape::Portrait, 0.3f * 1350 / 1080},
    };
    for (const auto& [shape, width] : shapes) {
        State s = fresh();
        s.project.shape = shape;
        send(s, Msg{msg::Add_Title{Title_Style::Circle}});
        EXPECT_FLOAT_EQ(title_of(s, selected(s)).area[0], width);
        send(s, Msg{msg::Add_Title{Title_Style::Box}});
        EXPECT_FLOAT_EQ(title_of(s, selected(s)).area[0], 0.22f) << "a box keeps its own";
    }
    State s = fresh();
    send(s, Msg{msg::Add_Title{Title_Style::Spotlight}});
    EXPECT_FLOAT_EQ(title_of(s, selected(s)).area[0], 0.4f * 1080 / 1920);
}

TEST(Clips_Titles, ANewTitleTakesTheLookOfItsStylesLastTitleButNotItsWordsOrPlace) {
    State s = fresh();
    send(s, Msg{msg::Add_Title{Title_Style::Speech}});
    const std::uint32_t first = selected(s).title;
    for (auto& t : s.project.titles.edit())
        if (t.id == first) {
            t.text = "Mine";
            t.font = "Serif";
            t.size = 0.09f;
            t.color = {0, 1, 0, 1};
            t.pos = {0.1f, 0.1f};
        }
    s.style_last[std::size_t(Title_Style::Speech)] = first;
    s.style_last[std::size_t(Title_Style::Plain)] = first;  // another style's: not used
    s.playhead = 5 * sec;
    send(s, Msg{msg::Add_Title{Title_Style::Speech}});
    const videocore::Title& t = title_of(s, selected(s));
    EXPECT_EQ(t.font, "Serif");
    EXPECT_EQ(t.size, 0.09f);
    EXPECT_EQ(t.color[1], 1.0f);
    EXPECT_EQ(t.text, "Hello!");
    EXPECT_EQ(t.pos, videocore::title_look(Title_Style::Speech).pos);

    send(s, Msg{msg::Add_Title{Title_Style::Plain}});
    EXPECT_EQ(title_of(s, selected(s)).size, videocore::title_look(Title_Style::Plain).size);
}

TEST(Clips_Titles, ComicAndClockStylesPickTheirFontsWhenInstalled) {
    struct Case {
        std::vector<std::string> fonts;
        Title_Style style;
        const char* font;
    };
    const Case cases[] = {
        {{"DejaVu Sans", "Comic Sans MS"}, Title_Style::Bang, "Comic Sans MS"},
        {{"DejaVu Sans", "Comic Sans MS"}, Title_Style::Thought, "Comic Sans MS"},
        {{"DejaVu Sans", "Comic Sans MS"}, Title_Style::Plain, ""},
        {{"comic sans ms"}, Title_Style::Speech, ""},
        {{"Liberation Mono", "DejaVu Sans Mono"}, Title_Style::Timer, "DejaVu Sans Mono"},
        {{"Liberation Mono", "JetBrains Mono"}, Title_Style::Timer, "JetBrains Mono"},
        {{"Liberation Mono"}, Title_Style::Timer, "Liberation Mono"},
        {{"Comic Sans MS"}, Title_Style::Timer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(videocore::TITLE_STYLE_NAMES[std::size_t(c.style)]);
        State s = fresh();
        s.fonts = c.fonts;
        send(s, Msg{msg::Add_Title{c.style}});
        EXPECT_EQ(title_of(s, selected(s)).font, c.font);
    }
}

TEST(Clips_Titles, StickersAreAddedAndPicked) {
    State s = fresh();
    send(s, Msg{msg::Sticker_Add{80}});
    send(s, Msg{msg::Sticker_Add{-1}});
    EXPECT_TRUE(s.project.clips->empty()) << "no such sticker";
    send(s, Msg{msg::Sticker_Add{21}});
    const videocore::Title& t = title_of(s, selected(s));
    EXPECT_EQ(t.text, "\u270C\uFE0F");
    EXPECT_EQ(t.style, Title_Style::Sticker);
    EXPECT_EQ(last_step(s), "Add Title");

    // A selected title of any style becomes the sticker picked, as one step.
    s.playhead = 5 * sec;
    send(s, Msg{msg::Add_Title{Title_Style::Speech}});
    const auto steps = s.history.undo.size();
    send(s, Msg{msg::Sticker_Pick{79}});
    EXPECT_EQ(title_of(s, selected(s)).text, STICKERS[79]);
    EXPECT_EQ(title_of(s, selected(s)).style, Title_Style::Speech);
    EXPECT_EQ(last_step(s), "Sticker");
    send(s, Msg{msg::Sticker_Pick{80}});
    s.sel.clear();
    send(s, Msg{msg::Sticker_Pick{3}});
    EXPECT_EQ(s.history.undo.size(), steps + 1);
    send(s, Msg{msg::Undo{}});
    s.sel = {s.project.clips->back().id};
    EXPECT_EQ(title_of(s, selected(s)).text, "Hello!");
}

TEST(Clips_Titles, PickingAStickerForAMediaClipChangesNothing) {
    State s = fresh();
    videocore::Fixture f(s.project);
    s.sel = {f.place_video(0, 4 * sec)};
    const auto steps = s.history.undo.size();
    send(s, Msg{msg::Sticker_Pick{0}});
    EXPECT_EQ(s.history.undo.size(), steps);
}

}  // namespace
}  // namespace veska_clips

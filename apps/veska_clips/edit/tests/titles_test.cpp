// Titles and stickers added through the update cycle: each style's words and look, the
// lane they go on, the look carried over from the style's last title, fonts, refusals, and
// a selected title turned into a sticker.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips::titles_test {
namespace {

using testing::fresh;
using testing::send;
using videocore::Title_Style;

constexpr Time sec = 1'000'000;

std::string last_step(const State& s) {
    return s.history.undo.empty() ? "" : std::string(s.history.undo.back().name);
}

// A wrong selection size is reported without ending the test, and at(0) then throws on an empty
// selection instead of reading past its end. The clip found is dereferenced unchecked, so the
// selection must name a clip still in the project.
const videocore::Clip& selected(const State& s) {
    EXPECT_EQ(s.sel.size(), 1u);
    return *videocore::find_clip(s.project, s.sel.at(0));
}

// A title's words and look live apart from its clip; the clip holds the place and time and points
// to the title by id. Calling this with a media clip would dereference a failed lookup.
const videocore::Title& title_of(const State& s, const videocore::Clip& c) {
    return *videocore::find_title(s.project, c.title);
}

// The track list runs from the top lane down, so the front is where a title without a given lane
// is expected to go.
std::uint32_t topmost(const State& s) {
    return s.project.tracks->front().id;
}

TEST(Clips_Titles, EveryStyleStartsWithItsWordsAndLook) {
    // The styles from Blur on draw no words of their own, so they are expected to start with empty
    // text rather than the "Your title" placeholder.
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
        // A playhead away from zero shows that the message, which carries no time, places the
        // title at the playhead: here it covers 3 to 7 s.
        s.playhead = 3 * sec;
        const auto steps = s.history.undo.size();
        send(s, Msg{msg::Add_Title{style}});
        ASSERT_EQ(s.history.undo.size(), steps + 1);
        EXPECT_EQ(last_step(s), "Add Title");
        const videocore::Clip& c = selected(s);
        const videocore::Title& t = title_of(s, c);
        EXPECT_EQ(t.text, text);
        EXPECT_EQ(t.style, style);
        // Both ids come from one counter, the title's and then the clip's. If the title gets 12,
        // the clip gets 13.
        EXPECT_EQ(t.id + 1, c.id) << "the title takes its id first";
        // Media 0 marks a clip that shows no file; its content comes from the title alone.
        EXPECT_EQ(c.media, 0u);
        EXPECT_EQ(c.at, 3 * sec);
        EXPECT_EQ(c.src_in, 0);
        EXPECT_EQ(c.src_out, 4 * sec);
        EXPECT_EQ(c.opacity, 1.0f);
        EXPECT_EQ(c.track, topmost(s));
        // Area is left out of this comparison because circles and spotlights have theirs corrected
        // for the frame's shape when they are added.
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
    // The playhead is at the start, so this title takes 0 to 4 s of the top lane.
    send(s, Msg{msg::Add_Title{Title_Style::Plain}});
    EXPECT_EQ(selected(s).track, top) << "an empty top lane takes it";
    EXPECT_EQ(s.project.tracks->size(), lanes);

    s.playhead = 2 * sec;  // inside the first title
    // The new title would cover 2 to 6 s and the first one ends at 4 s, so they overlap and a lane
    // has to be added above.
    send(s, Msg{msg::Add_Title{Title_Style::Big}});
    EXPECT_EQ(s.project.tracks->size(), lanes + 1);
    EXPECT_EQ(selected(s).track, topmost(s));
    EXPECT_NE(topmost(s), top);
    EXPECT_EQ(s.project.clips->size(), 2u) << "the first title stays";

    // The second title ends exactly at 6 s. Touching ends do not count as an overlap, so this
    // title fits on the same lane and no further one is added.
    s.playhead = 6 * sec;  // past both: the top lane is free there
    send(s, Msg{msg::Add_Title{Title_Style::Subtitle}});
    EXPECT_EQ(s.project.tracks->size(), lanes + 1);
    EXPECT_EQ(selected(s).track, topmost(s));

    // The first undo takes back the subtitle and the second takes back the big title together with
    // the lane made for it.
    send(s, Msg{msg::Undo{}});
    send(s, Msg{msg::Undo{}});
    EXPECT_EQ(s.project.tracks->size(), lanes) << "the added lane goes with its step";
}

TEST(Clips_Titles, ATitleOnAGivenLaneOverwritesWhatIsThere) {
    State s = fresh();
    videocore::Fixture f(s.project);
    const std::uint32_t v = f.place_video(0, 10 * sec, 0, false);
    const std::uint32_t lane = f.clip(v).track;
    // Called directly because the Add_Title message has no field for a lane. A lane named by the
    // caller is used as it is, with no search for free space.
    add_title(s, Title_Style::Plain, "Over", lane, 2 * sec);
    const videocore::Clip& t = selected(s);
    EXPECT_EQ(t.track, lane);
    EXPECT_EQ(title_of(s, t).text, "Over");
    const auto on = videocore::on_track(s.project, lane);
    // The video ran from 0 to 10 s and the title takes 2 to 6 s, which leaves a piece from 0 to 2
    // s, the title, and a piece from 6 to 10 s.
    ASSERT_EQ(on.size(), 3u) << "the video cut around the title";
    EXPECT_EQ(videocore::clip_end(on[0]), 2 * sec);
    EXPECT_EQ(on[2].at, 6 * sec);
}

TEST(Clips_Titles, RefusedOnALockedLaneOrASoundLane) {
    State s = fresh();
    // With no lane given, the title goes for the topmost picture lane, so locking the front one is
    // enough to have it refused.
    s.project.tracks.edit().front().locked = true;
    const auto steps = s.history.undo.size();
    send(s, Msg{msg::Add_Title{Title_Style::Plain}});
    EXPECT_EQ(s.notice, "That track is locked.");
    // The loop keeps the last audio lane it meets; which one does not matter, since the refusal
    // depends on the lane's kind.
    std::uint32_t sound_lane = 0;
    for (const videocore::Track& t : *s.project.tracks)
        if (t.kind == videocore::Track_Kind::Audio) sound_lane = t.id;
    add_title(s, Title_Style::Plain, {}, sound_lane, 0);
    EXPECT_EQ(s.notice, "Sounds go on the audio tracks, and pictures on the video tracks.");
    // Both refusals must leave no trace: no undo step, no clip, and no title without a clip.
    EXPECT_EQ(s.history.undo.size(), steps);
    EXPECT_TRUE(s.project.clips->empty());
    EXPECT_TRUE(s.project.titles->empty());
}

TEST(Clips_Titles, RoundShapesAreRoundOnEveryProjectShape) {
    // The circle's own height is 0.3 of the frame, and its width must be scaled by frame height
    // over frame width to look round. On the wide frame that is 0.3 * 1080 / 1920 = 0.16875, on
    // the portrait one 0.3 * 1350 / 1080 = 0.375.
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
    // A spotlight is corrected in the same way from its own height of 0.4, which gives a width of
    // 0.225 on the fresh project's wide frame.
    EXPECT_FLOAT_EQ(title_of(s, selected(s)).area[0], 0.4f * 1080 / 1920);
}

TEST(Clips_Titles, ANewTitleTakesTheLookOfItsStylesLastTitleButNotItsWordsOrPlace) {
    State s = fresh();
    send(s, Msg{msg::Add_Title{Title_Style::Speech}});
    const std::uint32_t first = selected(s).title;
    // The title is edited in place, without messages, so that its font, size and colour differ
    // from the style's default while its words and position are changed as decoys that must not
    // carry over.
    for (auto& t : s.project.titles.edit())
        if (t.id == first) {
            t.text = "Mine";
            t.font = "Serif";
            t.size = 0.09f;
            t.color = {0, 1, 0, 1};
            t.pos = {0.1f, 0.1f};
        }
    // Set by hand because the direct edit above sends no message that would note this title as the
    // last one changed.
    s.style_last[std::size_t(Title_Style::Speech)] = first;
    s.style_last[std::size_t(Title_Style::Plain)] = first;  // another style's: not used
    // Past the first title's end at 4 s, so the second one does not need a new lane.
    s.playhead = 5 * sec;
    send(s, Msg{msg::Add_Title{Title_Style::Speech}});
    const videocore::Title& t = title_of(s, selected(s));
    EXPECT_EQ(t.font, "Serif");
    EXPECT_EQ(t.size, 0.09f);
    EXPECT_EQ(t.color[1], 1.0f);
    EXPECT_EQ(t.text, "Hello!");
    // The position comes from the style's default look, not from the 0.1, 0.1 given to the first
    // title.
    EXPECT_EQ(t.pos, videocore::title_look(Title_Style::Speech).pos);

    // The entry for Plain names a Speech title. The styles differ, so the new title must ignore it
    // and keep its default size.
    send(s, Msg{msg::Add_Title{Title_Style::Plain}});
    EXPECT_EQ(title_of(s, selected(s)).size, videocore::title_look(Title_Style::Plain).size);
}

TEST(Clips_Titles, ComicAndClockStylesPickTheirFontsWhenInstalled) {
    struct Case {
        std::vector<std::string> fonts;
        Title_Style style;
        const char* font;
    };
    // Family names are matched exactly, so the lower-case entry picks nothing. For the timer, the
    // order of preference in the code decides, not the order of the installed list: DejaVu Sans
    // Mono wins although Liberation Mono is listed before it. An empty font means that nothing was
    // picked.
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
    // There are 80 stickers, numbered 0 to 79, so 80 is the nearest index past the end and -1 the
    // nearest before the start.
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
    // 79 is the last valid index. Picking replaces the words alone, which is why the title is
    // still a Speech one afterwards.
    send(s, Msg{msg::Sticker_Pick{79}});
    EXPECT_EQ(title_of(s, selected(s)).text, STICKERS[79]);
    EXPECT_EQ(title_of(s, selected(s)).style, Title_Style::Speech);
    EXPECT_EQ(last_step(s), "Sticker");
    // Neither an index out of range nor a pick with nothing selected may add to the one step
    // recorded above.
    send(s, Msg{msg::Sticker_Pick{80}});
    s.sel.clear();
    send(s, Msg{msg::Sticker_Pick{3}});
    EXPECT_EQ(s.history.undo.size(), steps + 1);
    send(s, Msg{msg::Undo{}});
    // The selection was cleared above, so the title has to be selected again before its words can
    // be read. It was added last, so its clip is at the back of the list.
    s.sel = {s.project.clips->back().id};
    EXPECT_EQ(title_of(s, selected(s)).text, "Hello!");
}

TEST(Clips_Titles, PickingAStickerForAMediaClipChangesNothing) {
    State s = fresh();
    videocore::Fixture f(s.project);
    // A media clip has no title to hold the sticker, so the pick must stop before it takes a
    // snapshot or records a step.
    s.sel = {f.place_video(0, 4 * sec)};
    const auto steps = s.history.undo.size();
    send(s, Msg{msg::Sticker_Pick{0}});
    EXPECT_EQ(s.history.undo.size(), steps);
}


// The words typed into the title box: one "Title Words" step however many changes, the box
// following the selection and an Undo.
TEST(Clips_Titles, TypedWordsAreOneStepAndTheBoxFollowsTheSelectionAndUndo) {
    State s = fresh();
    send(s, Msg{msg::Add_Title{Title_Style::Plain}});
    const std::uint32_t first = selected(s).id;
    EXPECT_EQ(veska::document_text(s.title_doc), "Your title") << "the box holds the selected title's words";
    const auto steps = s.history.undo.size();
    // Setting the document plays the part of the keyboard: the Title_Text message carries no
    // words, and its handler reads them from the document. The project follows after each change
    // while the undo step stays open.
    for (std::string_view typed : {"H", "He", "Hel", "Hell", "Hello"}) {
        veska::document_set_text(&s.title_doc, typed);
        send(s, Msg{msg::Title_Text{}});
        EXPECT_EQ(title_of(s, selected(s)).text, typed);
    }
    send(s, Msg{msg::Title_Text{}});  // no change: nothing more
    send(s, Msg{msg::Title_Menu{}});  // any other message closes the step
    send(s, Msg{msg::Title_Menu{}});
    // Five changes of the words, from "H" to "Hello", must have added a single step.
    ASSERT_EQ(s.history.undo.size(), steps + 1);
    EXPECT_EQ(last_step(s), "Title Words");

    s.playhead = 6 * sec;
    send(s, Msg{msg::Add_Title{Title_Style::Speech}});
    EXPECT_EQ(veska::document_text(s.title_doc), "Hello!");
    // The selection is changed directly, so an empty message is sent to run the update that
    // refills the box from the newly selected title.
    s.sel = {first};
    send(s, Msg{msg::Nothing{}});
    EXPECT_EQ(veska::document_text(s.title_doc), "Hello");
    // Steps come off newest first: the Speech title was added after the typing, so it has to be
    // undone before the words can be.
    send(s, Msg{msg::Undo{}});  // the Speech title
    send(s, Msg{msg::Undo{}});  // the words
    s.sel = {first};
    send(s, Msg{msg::Nothing{}});
    EXPECT_EQ(title_of(s, selected(s)).text, "Your title");
    EXPECT_EQ(veska::document_text(s.title_doc), "Your title") << "the box shows the words Undo brought back";

    // The pick writes the sticker into the box as well as the title. Otherwise the box would still
    // hold the old words, and the next Title_Text would put them back.
    send(s, Msg{msg::Sticker_Pick{37}});
    EXPECT_EQ(veska::document_text(s.title_doc), STICKERS[37]);
    s.sel.clear();
    send(s, Msg{msg::Nothing{}});
    EXPECT_EQ(veska::document_text(s.title_doc), "");
    // Text left in the box with no selection has no title to go to, so it must open no step, not
    // even one that the following message would record.
    veska::document_set_text(&s.title_doc, "Nobody's");
    const auto before = s.history.undo.size();
    send(s, Msg{msg::Title_Text{}});
    send(s, Msg{msg::Nothing{}});
    EXPECT_EQ(s.history.undo.size(), before) << "no title selected: typing changes nothing";
}

TEST(Clips_Titles, AShapeTurnedIntoAnotherKeepsOrMakesItsAreaAndLook) {
    using videocore::Title;
    struct Case {
        // The frame's shape matters because turning a shape round derives its width from its
        // height and the frame's proportions.
        videocore::Shape shape;
        Title_Style from, to;
        std::array<float, 2> area_in, area_out;
        // Style whose default look gives the expected colours and stroke: the old style when they
        // are kept, the new one when a spotlight is on either side of the change.
        Title_Style look_of;  // whose colour, outline, animation and stroke it ends with
        const char* what;
    };
    // Areas are width and height as shares of the frame. Arrows and lines may have negative ones,
    // since theirs give a direction; the other shapes need positive sizes of at least 0.06. NAN is
    // included because a plain maximum would let it through.
    const Case cases[] = {
        {videocore::Shape::Wide, Title_Style::Arrow, Title_Style::Box, {0.16f, -0.2f}, {0.16f, 0.2f},
         Title_Style::Arrow, "an arrow's area made positive, its look kept"},
        {videocore::Shape::Wide, Title_Style::Arrow, Title_Style::Box, {0.01f, NAN}, {0.06f, 0.06f},
         Title_Style::Arrow, "tiny and broken areas grow to 0.06"},
        {videocore::Shape::Wide, Title_Style::Box, Title_Style::Circle, {0.22f, 0.3f}, {0.16875f, 0.3f},
         Title_Style::Box, "round on a wide frame"},
        {videocore::Shape::Tall, Title_Style::Box, Title_Style::Circle, {0.22f, 0.3f}, {0.3f * 1920 / 1080, 0.3f},
         Title_Style::Box, "round on a tall frame"},
        {videocore::Shape::Wide, Title_Style::Box, Title_Style::Spotlight, {0.22f, 0.3f}, {0.16875f, 0.3f},
         Title_Style::Spotlight, "a spotlight takes its own look"},
        {videocore::Shape::Wide, Title_Style::Spotlight, Title_Style::Box, {0.25f, 0.4f}, {0.25f, 0.4f},
         Title_Style::Box, "back from a spotlight: a box's look, the area kept"},
        {videocore::Shape::Wide, Title_Style::Circle, Title_Style::Spotlight, {0.3f, 0.3f}, {0.3f, 0.3f},
         Title_Style::Spotlight, "round to round keeps the width"},
        {videocore::Shape::Wide, Title_Style::Box, Title_Style::Line, {0.22f, 0.3f}, {0.16f, -0.2f},
         Title_Style::Box, "to an arrow-like shape: its own area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State s = fresh();
        s.project.shape = c.shape;
        send(s, Msg{msg::Add_Title{c.from}});
        Title* t = nullptr;
        // The project holds a single title at this point, so the loop leaves t pointing at it.
        for (Title& e : s.project.titles.edit()) t = &e;
        t->area = c.area_in;
        t->text = "kept";
        t->pos = {0.3f, 0.7f};
        t->tilt = 12;  // a look field the new style's default replaces
        const auto steps = s.history.undo.size();
        // The value counts shapes from Arrow, so an arrow is 0 and a box is 2. The message takes a
        // float, hence the conversion.
        send(s, Msg{msg::Fx_Set{Fx_Field::T_Shape_Kind, float(std::size_t(c.to) - std::size_t(Title_Style::Arrow)), true}});
        const Title& r = title_of(s, selected(s));
        EXPECT_EQ(r.style, c.to);
        EXPECT_FLOAT_EQ(r.area[0], c.area_out[0]);
        EXPECT_FLOAT_EQ(r.area[1], c.area_out[1]);
        const Title look = videocore::title_look(c.look_of);
        EXPECT_EQ(r.color, look.color);
        EXPECT_EQ(r.outline, look.outline);
        EXPECT_EQ(r.anim, look.anim);
        EXPECT_EQ(r.stroke, look.stroke);
        // Amount follows the new style in all the cases, even where the colours and stroke stay
        // with the old one.
        EXPECT_EQ(r.amount, videocore::title_look(c.to).amount);
        // The 12 degrees set above give way to the default tilt, while the words and the position
        // are left alone.
        EXPECT_EQ(r.tilt, 0);
        EXPECT_EQ(r.text, "kept");
        EXPECT_EQ(r.pos, (std::array<float, 2>{0.3f, 0.7f}));
        EXPECT_EQ(s.history.undo.size(), steps + 1);
    }
    State s = fresh();
    send(s, Msg{msg::Add_Title{Title_Style::Box}});
    const auto steps = s.history.undo.size();
    // 2 is the box, counted from Arrow, and the title is a box already.
    send(s, Msg{msg::Fx_Set{Fx_Field::T_Shape_Kind, 2, true}});
    EXPECT_EQ(s.history.undo.size(), steps) << "the shape it already is: no step";
}

// Title cards and stickers dropped on the timeline go on the first lane up from the point
// free for four seconds, else on a new top lane, in one step.
TEST(Clips_Titles, DroppedCardsAndStickersTakeTheFirstFreeLaneUpward) {
    State s = fresh();
    videocore::Fixture f(s.project);
    // Picture lanes are counted from the bottom here, so index 0 is the lowest and index 1 the one
    // above it.
    const std::uint32_t v1 = videocore::at_lane(s.project, videocore::Track_Kind::Video, 0, false);
    const std::uint32_t v2 = videocore::at_lane(s.project, videocore::Track_Kind::Video, 1, false);
    // The middle of the lowest lane on screen, so that a drop at this height lands on the lane
    // that is taken.
    float y1 = 0;
    for (const Lane& l : lanes(s))
        if (l.track == v1) y1 = l.top + l.h / 2;
    f.place_video(0, 12 * sec, 0, false);  // V1 taken from 0 to 12 s
    const auto tracks = s.project.tracks->size();
    veska::Drop d;
    d.kind = std::string(DRAG_TITLE);
    d.tag = std::uint64_t(Title_Style::Big);
    // The x position is worked out from the time, so the drop lands at 2 s whatever the timeline's
    // zoom.
    d.at = {float(testing::x_at(2 * sec)), y1};
    send(s, Msg{msg::Dropped{d, true}});
    const videocore::Clip& big = selected(s);
    EXPECT_EQ(big.track, v2) << "the next lane up";
    EXPECT_EQ(big.at, 2 * sec);
    EXPECT_EQ(title_of(s, big).style, Title_Style::Big);
    EXPECT_EQ(title_of(s, big).text, "Your title");
    EXPECT_EQ(last_step(s), "Add Title");

    d.kind = std::string(DRAG_STICKER);
    d.tag = 37;
    d.at.x = float(testing::x_at(3 * sec));
    // The sticker wants 3 to 7 s. The video fills the lowest lane until 12 s and the big title
    // holds the next from 2 to 6 s, so neither is free for the whole length.
    send(s, Msg{msg::Dropped{d, true}});
    ASSERT_EQ(s.project.tracks->size(), tracks + 1) << "both lanes taken: a new top lane";
    const videocore::Clip& st = selected(s);
    EXPECT_EQ(st.track, s.project.tracks->front().id);
    EXPECT_EQ(title_of(s, st).text, STICKERS[37]);
    EXPECT_EQ(title_of(s, st).style, Title_Style::Sticker);
    EXPECT_EQ(videocore::on_track(s.project, v1).size(), 1u) << "nothing under the point was cut";
    // Undo removes the sticker and its lane together, which leaves the video and the big title.
    send(s, Msg{msg::Undo{}});
    EXPECT_EQ(s.project.tracks->size(), tracks) << "the lane goes with the title's step";
    EXPECT_EQ(s.project.clips->size(), 2u);

    const auto clips = s.project.clips->size();
    d.tag = 80;
    send(s, Msg{msg::Dropped{d, true}});
    d.kind = std::string(DRAG_TITLE);
    d.tag = std::uint64_t(Title_Style::Plain);
    // The same kind of card that was accepted above, but the false says it did not land on the
    // timeline.
    send(s, Msg{msg::Dropped{d, false}});
    EXPECT_EQ(s.project.clips->size(), clips) << "no such sticker, or a card dropped on the bin";
}

}  // namespace
}  // namespace veska_clips

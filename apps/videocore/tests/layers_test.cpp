/*
 * Checks what is drawn at a given time. layers_at goes through the visible video tracks from the
 * lowest up and gives a layer for a clip showing there, or two while a transition runs. layer_of
 * works out one clip's layer: the timeline time goes through the clip's start, speed and direction
 * to a source time, and keys, fades, title animations and followed paths set the rest. The look
 * tests at the end cover the ready-made colour and title settings.
 */
#include <gtest/gtest.h>

#include "apps/videocore/look/layers.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace {

using namespace videocore;

// Two clips meeting at 10 s on V1, the second with a crossfade of 1 s.
struct VideoMeeting : ::testing::Test {
    Project p = project_new();
    Fixture f{p};
    std::uint32_t a = 0, b = 0;
    void SetUp() override {
        a = f.place_video(0, 10'000'000, 0, false);
        b = f.place_video(0, 10'000'000, 10'000'000, false);
        // The transition belongs to the later clip and is centred on the cut, so 1 s of it runs
        // from 9.5 s to 10.5 s.
        f.edit_clip(b).transition = Transition_Kind::Crossfade;
        f.edit_clip(b).transition_len = 1'000'000;
    }
};

TEST_F(VideoMeeting, CrossfadesRunAcrossTheCut) {
    struct Case {
        Time t;
        std::size_t layers;
        float progress;
    };
    // Progress counts from 9.5 s, so it is 0.1 at 9.6 s and 0.5 at the cut. The end is exclusive:
    // at 10.5 s one layer is left.
    const Case cases[] = {
        {9'400'000, 1, 0}, {9'600'000, 2, 0.1f}, {10'000'000, 2, 0.5f}, {10'400'000, 2, 0.9f}, {10'500'000, 1, 0}};
    for (const auto& c : cases) {
        const auto ls = layers_at(p, c.t, 0);
        ASSERT_EQ(ls.size(), c.layers) << c.t;
        if (c.layers == 1) {
            EXPECT_EQ(ls[0].tr, Transition_Kind::None);
            continue;
        }
        EXPECT_EQ(ls[0].clip, a);
        EXPECT_EQ(ls[0].tr_role, Tr_Role::Out);
        EXPECT_EQ(ls[1].clip, b);
        EXPECT_EQ(ls[1].tr_role, Tr_Role::In);
        EXPECT_FLOAT_EQ(ls[0].tr_p, c.progress) << c.t;
        EXPECT_EQ(ls[1].tr, Transition_Kind::Crossfade);
    }
    EXPECT_EQ(layers_at(p, 10'200'000, 0)[0].src, 10'000'000 - 1'000'000 / 25) << "the clip left shows its last frame";
}

TEST_F(VideoMeeting, ANeighbourMoreThanHalfAFrameAwayIsNoTransition) {
    f.edit_clip(a).src_out = 9'980'000;  // ends 20 ms before the cut
    // Half a frame at 30 fps is 16.7 ms, less than the gap of 20 ms, so the second clip starts
    // without a transition.
    p.fps = 30;
    EXPECT_EQ(layers_at(p, 10'100'000, 0).size(), 1u);
}

TEST(VideoLayers, TracksFromTheAudioSideUpAndHiddenOnesLeftOut) {
    Project p = project_new();
    Fixture f(p);
    const auto v1 = f.place_video(0, 5'000'000, 0, true);
    const auto v2 = f.place_video(1, 5'000'000, 0, false);
    const auto v3 = f.place_video(2, 5'000'000, 0, false);
    auto ls = layers_at(p, 1'000'000, 0);
    ASSERT_EQ(ls.size(), 3u) << "the sound makes no layer";
    EXPECT_EQ(ls[0].clip, v1);
    EXPECT_EQ(ls[1].clip, v2);
    EXPECT_EQ(ls[2].clip, v3);
    // The third video track went in at the front of the list, which moved V2 to index 1; in a new
    // project that index is V1.
    p.tracks.edit()[1].hidden = true;  // V2
    ls = layers_at(p, 1'000'000, 0);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[1].clip, v3);
    // A clip's end is exclusive, so at exactly 5 s nothing shows.
    EXPECT_TRUE(layers_at(p, 5'000'000, 0).empty());
}

TEST(VideoLayers, SourceTimesFollowSpeedReverseAndHold) {
    Project p = project_new();
    Fixture f(p);
    const auto id = f.place_video(0, 30'000'000, 1'000'000, false);
    Clip& c = f.edit_clip(id);
    c.src_in = 10'000'000;
    c.src_out = 20'000'000;
    c.speed = 2;
    // One second into the clip at double speed is 2 s of source: 10 s + 2 s = 12 s, and in reverse
    // 20 s - 2 s = 18 s.
    EXPECT_EQ(layer_of(p, f.clip(id), 2'000'000, false).src, 12'000'000);
    f.edit_clip(id).reverse = true;
    EXPECT_EQ(layer_of(p, f.clip(id), 2'000'000, false).src, 18'000'000);
    // Reverse is still on here: a held clip shows src_in whichever way it would play.
    f.edit_clip(id).hold = true;
    EXPECT_EQ(layer_of(p, f.clip(id), 2'000'000, false).src, 10'000'000);
    f.edit_clip(id).hold = false;
    f.edit_clip(id).reverse = false;
    f.edit_clip(id).src_out = 30'000'000;
    // 14 s into the clip would be source time 10 s + 28 s = 38 s, but the media has 30 s.
    EXPECT_EQ(layer_of(p, f.clip(id), 15'000'000, false).src, 30'000'000 - 40'000)
        << "past the media's end: its last frame";
}

TEST(VideoLayers, StillClipsShowAtRest) {
    Project p = project_new();
    Fixture f(p);
    const auto pic = place(p, f.media(Media_Kind::Image, 0), 1, 0).ids.at(0);
    f.edit_clip(pic).fade_in = 1'000'000;
    const auto moving = layer_of(p, f.clip(pic), 500'000, false);
    EXPECT_LT(moving.opacity, 1);
    EXPECT_GT(moving.look.scale, 1) << "the slow zoom";
    // The last argument names a clip to show at rest, without its fade and slow zoom; 0 in the
    // other tests names none.
    const auto ls = layers_at(p, 500'000, pic);
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0].opacity, 1);
    EXPECT_EQ(ls[0].look.scale, 1);
    EXPECT_EQ(ls[0].look.pos, (std::array<float, 2>{0, 0}));
}

// A project with one title clip that starts at 1 s. at takes a time counted from the clip's start
// and looks the clip up anew on each call, so it sees edits made to p in between.
struct Titled {
    Project p = project_new();
    std::uint32_t clip = 0;
    explicit Titled(std::string text, Title_Anim anim, Time length = 5'000'000) {
        Title t = title_look(Title_Style::Plain);
        t.id = take_id(p);
        t.text = std::move(text);
        t.anim = anim;
        p.titles.edit().push_back(t);
        Clip c;
        c.id = clip = take_id(p);
        c.track = 1;
        c.at = 1'000'000;
        c.src_out = length;
        c.title = t.id;
        c.opacity = 1;
        p.clips.edit().push_back(c);
    }
    Layer_Ref at(Time t) { return layer_of(p, *find_clip(p, clip), 1'000'000 + t, false); }
};

TEST(VideoLayers, TypewriterTitlesTypeWholeCharacters) {
    // A character takes 60 ms, so the fifth is there at 300 ms and not a microsecond earlier.
    Titled five("Hello", Title_Anim::Typewriter);
    EXPECT_EQ(five.at(0).chars, 0);
    EXPECT_EQ(five.at(60'000).chars, 1);
    EXPECT_EQ(five.at(299'999).chars, 4);
    EXPECT_EQ(five.at(300'000).chars, 5);
    // At 60 ms each, 100 characters would take 6 s. The typing is squeezed into 1 s instead, which
    // leaves 10 ms a character.
    Titled hundred(std::string(100, 'x'), Title_Anim::Typewriter);
    EXPECT_EQ(hundred.at(10'000).chars, 1);
    EXPECT_EQ(hundred.at(1'000'000).chars, 100);
    Titled accents("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\x9E", Title_Anim::Typewriter);  // "été 🌞": 5 characters, 10 bytes
    // chars counts bytes and has to stop at the end of a character: 2 and 5 after the accented
    // letters, 6 after the space, 10 after the last one, which takes four bytes.
    const std::int64_t want[] = {0, 2, 3, 5, 6, 10};
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(accents.at(i * 60'000).chars, want[i]) << i << " characters typed";
}

TEST(VideoLayers, TitleAnimations) {
    Titled pop("Hi", Title_Anim::Pop);
    EXPECT_FLOAT_EQ(pop.at(400'000).opacity, 1);
    EXPECT_FLOAT_EQ(pop.at(400'000).look.scale, 1);
    // The clip lasts 5 s, so 0.1 s is left here, and 0.1 / 0.15 = 0.6667 fits a fade-out of 150
    // ms.
    EXPECT_NEAR(pop.at(4'900'000).opacity, 0.6667f, 1e-3);
    Titled fade("Hi", Title_Anim::Fade);
    EXPECT_EQ(fade.at(0).opacity, 0);
    EXPECT_FLOAT_EQ(fade.at(200'000).opacity, 0.5f);
    EXPECT_EQ(fade.at(2'000'000).opacity, 1);
    Titled slide("Hi", Title_Anim::Slide);
    EXPECT_FLOAT_EQ(slide.at(0).offset[1], 0.04f);
    Titled draw("", Title_Anim::Draw);
    draw.p.titles.edit()[0].style = Title_Style::Arrow;
    EXPECT_EQ(draw.at(0).chars, 0);
    // For a drawn shape chars holds thousandths, not bytes. Halfway through the 600 ms it is 1 -
    // 0.5 cubed = 0.875 of 1000; when the drawing is finished it becomes -1.
    EXPECT_EQ(draw.at(300'000).chars, 875);
    EXPECT_EQ(draw.at(600'000).chars, -1);
}

TEST(VideoLayers, KeysAndFollowingMoveTitlesByAnOffset) {
    Titled t("Hi", Title_Anim::None);
    Clip& c = t.p.clips.edit()[0];
    c.keys[0] = {0, {0.6f, 0.5f}, 2, 10, 0.5f, Key_Ease::Smooth};
    c.key_count = 1;
    auto l = t.at(100'000);
    EXPECT_NEAR(l.offset[0], 0.1f, 1e-6);
    EXPECT_EQ(l.look.scale, 2);
    EXPECT_EQ(l.look.rotate, 10);
    EXPECT_EQ(l.opacity, 0.5f);
    t.p.follows.edit().push_back({77, {{0, {0.7f, 0.7f}}}});
    // The path takes over from the key's place. The offset counts from the title's own place at
    // 0.5, so 0.7 gives 0.2 both ways.
    t.p.clips.edit()[0].follow = 77;
    l = t.at(100'000);
    EXPECT_NEAR(l.offset[0], 0.2f, 1e-6) << "from the key's place to the path's";
    EXPECT_NEAR(l.offset[1], 0.2f, 1e-6);
}

TEST(VideoLooks, NamedColourLooksAreFoundAgain) {
    Look l;
    l.blur = 0.4f;
    l.pos = {0.1f, 0};
    colour_look(l, Colour_Look::Vintage);
    EXPECT_EQ(l.vignette, 0.4f);
    EXPECT_EQ(l.blur, 0.4f) << "not a colour field";
    EXPECT_EQ(colour_look_of(l), std::pair(Colour_Look::Vintage, true));
    // The second value tells whether the colour fields match the named look exactly, so one small
    // change turns it false. Blur and position take no part.
    l.grain = 0.31f;
    EXPECT_FALSE(colour_look_of(l).second);
    colour_look(l, Colour_Look::None);
    EXPECT_EQ(colour_look_of(l), std::pair(Colour_Look::None, true));
    colour_look(l, Colour_Look::Old_Photo);
    EXPECT_TRUE(l.bw);
    EXPECT_EQ(colour_look_of(l).first, Colour_Look::Old_Photo);
}

TEST(VideoLooks, TitleStyles) {
    const Title bang = title_look(Title_Style::Bang);
    EXPECT_EQ(bang.weight, 900);
    EXPECT_EQ(bang.shape, Title_Shape::Burst);
    EXPECT_TRUE(bang.shake);
    EXPECT_EQ(bang.tilt, -8);
    EXPECT_EQ(bang.outline_color, (Rgba{0.05f, 0.05f, 0.05f, 1}));
    const Title colour = title_look(Title_Style::Colour);
    EXPECT_EQ(colour.blend, Blend::Down);
    EXPECT_EQ(colour.area, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(title_look(Title_Style::Timer).box_color[3], 0.55f);
    // The table is read by enum value, so its order has to follow that of Title_Style.
    EXPECT_EQ(TITLE_STYLE_NAMES[std::size_t(Title_Style::Sticker)], "Sticker or emoji");
    for (int s = 0; s < 17; ++s) EXPECT_EQ(title_look(Title_Style(s)).color[3], 1) << s;
}

TEST(VideoLooks, CopyingAMissingTitleDrawsNoId) {
    Project p = project_new();
    EXPECT_EQ(title_copy(p, 42), 0u);
    // The four tracks of a new project hold the ids 1 to 4, so a counter still at 5 shows that
    // none was drawn.
    EXPECT_EQ(p.next_id, 5u);
}

}  // namespace

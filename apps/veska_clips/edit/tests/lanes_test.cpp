// The lanes' settings through the update cycle: the head switches' undo steps, the rename
// box, one step for a volume drag, ducking recorded once and heard in the mix.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/mix/mix.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips::lanes_test {
namespace {

using testing::fresh;
using testing::send;
using videocore::Track_Kind;

// Time counts in millionths of a second, so the 7500'000 further down is 7.5 s.
constexpr Time sec = 1'000'000;

// The newest undo step sits at the back of the list. An empty history gives an empty name instead
// of reading from an empty list.
std::string last_step(const State& s) {
    return s.history.undo.empty() ? "" : std::string(s.history.undo.back().name);
}

// Id of the nth lane of a kind, counted from 0 in list order. The kind test stands before seen++,
// so lanes of the other kind are not counted. Gives 0 when the project has n or fewer lanes of
// that kind.
std::uint32_t lane(const State& s, Track_Kind kind, int n) {
    int seen = 0;
    for (const videocore::Track& t : *s.project.tracks)
        if (t.kind == kind && seen++ == n) return t.id;
    return 0;
}

// The lookup is dereferenced unchecked, so the id has to exist. The tests look the lane up again
// after a message instead of holding a reference across it, since an update or an undo may replace
// the project's data.
const videocore::Track& track(const State& s, std::uint32_t id) {
    return *videocore::find_track(s.project, id);
}

TEST(Clips_Lanes, EachHeadSwitchIsOneNamedStepThatUndoes) {
    // One loop can drive all the switches because the message and the flag are both data: press
    // builds the message for a lane id, field points at the flag it must flip, and first and
    // second name the steps of the two presses.
    struct Case {
        const char* what;
        Track_Kind kind;
        Msg (*press)(std::uint32_t);
        bool videocore::Track::*field;
        const char* first;
        const char* second;
    };
    // Track_Hide serves both kinds of lane, and the lane's kind decides whether the step is called
    // Hide Track or Mute Track. Locking alone names its two directions differently; the other
    // switches use one name for on and off.
    const Case cases[] = {
        {"lock a picture lane", Track_Kind::Video, [](std::uint32_t id) { return Msg{msg::Track_Lock{id}}; },
         &videocore::Track::locked, "Lock Track", "Unlock Track"},
        {"lock a sound lane", Track_Kind::Audio, [](std::uint32_t id) { return Msg{msg::Track_Lock{id}}; },
         &videocore::Track::locked, "Lock Track", "Unlock Track"},
        {"hide a picture lane", Track_Kind::Video, [](std::uint32_t id) { return Msg{msg::Track_Hide{id}}; },
         &videocore::Track::hidden, "Hide Track", "Hide Track"},
        {"mute a sound lane", Track_Kind::Audio, [](std::uint32_t id) { return Msg{msg::Track_Hide{id}}; },
         &videocore::Track::hidden, "Mute Track", "Mute Track"},
        {"solo a sound lane", Track_Kind::Audio, [](std::uint32_t id) { return Msg{msg::Track_Solo{id}}; },
         &videocore::Track::solo, "Solo Track", "Solo Track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State s = fresh();
        // Index 1 takes the second lane of the kind, so a handler that changed the first one by
        // mistake would be caught here and in the loop over the other lanes.
        const std::uint32_t id = lane(s, c.kind, 1);
        const auto steps = s.history.undo.size();
        send(s, c.press(id));
        EXPECT_TRUE(track(s, id).*c.field);
        EXPECT_EQ(last_step(s), c.first);
        send(s, c.press(id));
        EXPECT_FALSE(track(s, id).*c.field);
        EXPECT_EQ(last_step(s), c.second);
        EXPECT_EQ(s.history.undo.size(), steps + 2);
        send(s, Msg{msg::Undo{}});
        EXPECT_TRUE(track(s, id).*c.field) << "undo of the second press sets it again";
        for (const videocore::Track& t : *s.project.tracks)
            if (t.id != id) EXPECT_FALSE(t.*c.field) << "other lanes untouched";
    }
}

TEST(Clips_Lanes, AnUnknownLaneChangesNothing) {
    State s = fresh();
    const auto steps = s.history.undo.size();
    send(s, Msg{msg::Track_Lock{9999}});
    send(s, Msg{msg::Track_Solo{0}});
    send(s, Msg{msg::Track_Menu{9999}});
    EXPECT_EQ(s.track_menu, 0u);
    // The duck and volume messages carry no lane id: they act on the lane whose menu is open.
    // Opening the menu for 9999 left track_menu at 0, so neither has a target.
    send(s, Msg{msg::Track_Duck{true}});
    send(s, Msg{msg::Track_Volume{-6}});
    EXPECT_EQ(s.history.undo.size(), steps);
    // A gesture left open would be recorded by a later message, so a volume without a lane must
    // not start one.
    EXPECT_FALSE(s.gesture_before);
}

TEST(Clips_Lanes, TheRenameBoxRenamesOnlyToANewNameTrimmed) {
    // A null typed leaves the box as the menu filled it, and a null name means the lane keeps the
    // name it had.
    struct Case {
        const char* typed;
        const char* name;  // the lane's name after confirming
        bool step;
    };
    // Blank input, whether empty or three spaces, is refused rather than stored as an empty name.
    // The last case puts multi-byte characters right beside the trimmed spaces, and they must come
    // through whole.
    const Case cases[] = {
        {"Voice", "Voice", true},     {"  Voice \t", "Voice", true}, {"Music and more", "Music and more", true},
        {"", nullptr, false},         {"   ", nullptr, false},       {nullptr, nullptr, false},  // unchanged
        {" \xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "(unchanged)");
        State s = fresh();
        const std::uint32_t id = lane(s, Track_Kind::Audio, 0);
        // A copy rather than a reference, because the rename below changes the lane's own string.
        const std::string before = track(s, id).name;
        send(s, Msg{msg::Track_Menu{id}});
        ASSERT_EQ(s.track_menu, id);
        EXPECT_EQ(veska::text_view(s.track_name), before) << "the box starts with the name";
        if (c.typed) veska::text_set(s.track_name, c.typed);
        const auto steps = s.history.undo.size();
        send(s, Msg{msg::Track_Named{}});
        EXPECT_EQ(track(s, id).name, c.name ? c.name : before.c_str());
        EXPECT_EQ(s.history.undo.size(), steps + (c.step ? 1 : 0));
        if (c.step) EXPECT_EQ(last_step(s), "Rename Track");
        EXPECT_EQ(s.track_menu, id) << "confirming keeps the menu open";
    }
}

TEST(Clips_Lanes, ClosingTheMenuWithAChangedBoxRenames) {
    State s = fresh();
    const std::uint32_t id = lane(s, Track_Kind::Video, 0);
    send(s, Msg{msg::Track_Menu{id}});
    // The trailing space shows that closing trims the name just as confirming does.
    veska::text_set(s.track_name, "Titles ");
    send(s, Msg{msg::Track_Close{}});
    EXPECT_EQ(track(s, id).name, "Titles");
    EXPECT_EQ(last_step(s), "Rename Track");
    EXPECT_EQ(s.track_menu, 0u);
    send(s, Msg{msg::Undo{}});
    EXPECT_NE(track(s, id).name, "Titles");
}

TEST(Clips_Lanes, AVolumeDragIsOneStepAndUndoRestoresTheStartingVolume) {
    State s = fresh();
    const std::uint32_t a1 = lane(s, Track_Kind::Audio, 0), a2 = lane(s, Track_Kind::Audio, 1);
    send(s, Msg{msg::Track_Menu{a1}});
    send(s, Msg{msg::Track_Volume{-3}});
    send(s, Msg{msg::Zoom_Fit{}});  // another message ends the first drag
    // Counted once the first drag is closed, so its step to -3 dB is already in and the second
    // drag has to add exactly one more.
    const auto steps = s.history.undo.size();
    EXPECT_EQ(last_step(s), "Track Volume");
    // Thirty moves of 0.5 dB up from -3 end at -3 + 15 = 12 dB. The Tick after each move shows
    // that ticks, unlike Zoom_Fit, leave the drag open.
    for (int i = 1; i <= 30; ++i) {
        send(s, Msg{msg::Track_Volume{-3.0f + float(i) * 0.5f}});
        send(s, Msg{msg::Tick{}});
        ASSERT_TRUE(s.gesture_before) << "still open after " << i;
    }
    EXPECT_FLOAT_EQ(track(s, a1).volume_db, 12.0f);
    EXPECT_EQ(s.history.undo.size(), steps) << "nothing recorded while dragging";
    send(s, Msg{msg::Track_Close{}});
    EXPECT_EQ(s.history.undo.size(), steps + 1);
    EXPECT_EQ(last_step(s), "Track Volume");
    EXPECT_FLOAT_EQ(track(s, a2).volume_db, 0.0f);
    // Undo has to reach the -3 dB from before the whole drag, not the 11.5 dB of the move before
    // the last.
    send(s, Msg{msg::Undo{}});
    EXPECT_FLOAT_EQ(track(s, a1).volume_db, -3.0f);
}

TEST(Clips_Lanes, DuckingIsRecordedOnlyWhenItChanges) {
    State s = fresh();
    const std::uint32_t a2 = lane(s, Track_Kind::Audio, 1);
    send(s, Msg{msg::Track_Menu{a2}});
    const auto steps = s.history.undo.size();
    // The lane is not ducking yet, so false changes nothing; of the two trues after it, the second
    // finds the flag already set.
    send(s, Msg{msg::Track_Duck{false}});
    EXPECT_EQ(s.history.undo.size(), steps);
    send(s, Msg{msg::Track_Duck{true}});
    send(s, Msg{msg::Track_Duck{true}});
    EXPECT_TRUE(track(s, a2).duck);
    EXPECT_EQ(s.history.undo.size(), steps + 1);
    EXPECT_EQ(last_step(s), "Quieter When People Talk");
}

// A steady sound (one value on each channel) mapped for the clip, as the bin maps imported
// sounds.
void map_sound(State& s, const testkit::Temp_Dir& dir, std::uint32_t clip, std::int16_t left, std::int16_t right,
               Time length) {
    const videocore::Clip& c = *videocore::find_clip(s.project, clip);
    // Samples are interleaved left, right, two for each frame: the vector starts filled with the
    // left value and the loop overwrites the odd places with the right one.
    std::vector<std::int16_t> pcm(std::size_t(videocore::to_frames(length)) * 2, left);
    for (std::size_t i = 1; i < pcm.size(); i += 2) pcm[i] = right;
    const std::string path = (dir.path / ("m" + std::to_string(c.media) + ".pcm")).string();
    // The stream is a temporary that closes at the end of this statement, so the samples are
    // written out before sound_open_file reads them. The size is in bytes, two for each 16-bit
    // sample.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    auto mapped = videocore::sound_open_file(path);
    ASSERT_TRUE(mapped);
    s.sounds.emplace(videocore::sound_key(c), std::make_shared<const videocore::Sound>(std::move(*mapped)));
}

TEST(Clips_Lanes, TheDuckingLaneIsQuieterWhileTheSpeechLaneTalks) {
    State s = fresh();
    testkit::Temp_Dir dir;
    videocore::Fixture f(s.project);
    // The speech runs from 2 to 6 s and the music from 0 to 8 s, so the renders at 1, 4 and 7.5 s
    // fall before, during and after the speech.
    const std::uint32_t speech = f.place_sound(0, 4 * sec, 2 * sec);
    const std::uint32_t music = f.place_sound(1, 8 * sec);
    // Speech on the right only and music on the left only: the left channel is the music.
    map_sound(s, dir, speech, 0, 8000, 4 * sec);
    // 16384 is half of the 16-bit scale, so music at full volume renders near 0.5, which leaves
    // room for the 0.4 bound below.
    map_sound(s, dir, music, 16384, 0, 8 * sec);
    s.mix_dirty = true;  // as the bin asks once sounds are mapped
    send(s, Msg{msg::Tick{}});
    ASSERT_TRUE(s.mix);
    EXPECT_TRUE(s.mix->duck.empty());

    send(s, Msg{msg::Track_Menu{lane(s, Track_Kind::Audio, 1)}});
    // No Tick follows this message, so the change itself has to get the plan rebuilt.
    send(s, Msg{msg::Track_Duck{true}});
    ASSERT_FALSE(s.mix->duck.empty()) << "the plan was made again with ducking";
    // Room for 480 stereo frames. out[0] is the left sample of the first frame, which holds music
    // alone because the speech is silent on the left.
    std::vector<float> out(2 * 480);
    videocore::mix_render(s.mix.get(), videocore::to_frames(1 * sec), out, false);
    const float before = out[0];
    videocore::mix_render(s.mix.get(), videocore::to_frames(4 * sec), out, false);
    const float during = out[0];
    videocore::mix_render(s.mix.get(), videocore::to_frames(7500'000), out, false);
    const float after = out[0];
    EXPECT_GT(before, 0.4f);
    EXPECT_LT(during, before * 0.5f) << "music ducked under the speech";
    EXPECT_NEAR(after, before, 1e-3f) << "back up once the speech has ended";

    send(s, Msg{msg::Undo{}});
    EXPECT_TRUE(s.mix->duck.empty()) << "undo gives the plain mix back";
}

}  // namespace
}  // namespace veska_clips

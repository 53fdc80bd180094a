// The timeline's gestures from the samples the board delivers: the slop before a drag,
// moves with snapping and lanes, trims within their limits, box selection, knife cuts, fade
// handles, slips, markers, the scroll bar, and the time labels.
#include <gtest/gtest.h>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::samples_test {
namespace {

using testing::fresh;
using testing::Pointer;
using testing::send;
using testing::x_at;
using videocore::Fixture;
using videocore::Track_Kind;

// A gesture is played as pointer samples: a Pointer gathers presses, moves and releases, take()
// hands them over as one batch, and msg::Tl_Samples runs the batch through update. The checks read
// what is left behind: clips, selection, playhead, notice, and the name of the newest undo step.
// Set-up goes through Fixture, videocore calls or the clip list itself and leaves no undo step, so
// a step found later comes from the gesture. At 40 px per second, 40 px of travel is one second;
// several tests turn snap off so that travel alone decides the result.
constexpr Time sec = 1'000'000;

// Empty text stands for no step at all, so a gesture that made none fails the comparison instead
// of reading from an empty list.
std::string last_step(const State& s) {
    return s.history.undo.empty() ? "" : std::string(s.history.undo.back().name);
}

// The id must exist, as the lookup's result is used unchecked. The tests call this again after
// each message and hold no reference across an edit.
const videocore::Clip& clip(const State& s, std::uint32_t id) {
    return *videocore::find_clip(s.project, id);
}

// The y of the middle of a clip's box.
float mid_y(const State& s, std::uint32_t id) {
    auto b = clip_box(s, clip(s, id));
    return b->y + b->h / 2;
}

// Plays a whole drag in one batch: press, a move to halfway, a move to the end, and the release
// there, with the modifiers held throughout. The travel has to exceed the slop, or it is a click.
Cmd drag(State& s, float x0, float y0, float x1, float y1, veska::Mods mods = {}) {
    Pointer p;
    p.mods = mods;
    p.press(x0, y0).move((x0 + x1) / 2, (y0 + y1) / 2).move(x1, y1).release(x1, y1);
    return send(s, msg::Tl_Samples{p.take()});
}

veska::Mods with(veska::Mod m) {
    veska::Mods mods;
    mods.set(m);
    return mods;
}

TEST(Clips_Board, AClickWithinTheSlopSelectsAndSeeks) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 4 * sec);
    const auto steps = s.history.undo.size();
    Pointer p;
    p.press(x_at(2 * sec), mid_y(s, a))
        .move(x_at(2 * sec) + 2, mid_y(s, a) + 2)
        .release(x_at(2 * sec) + 2, mid_y(s, a));
    send(s, msg::Tl_Samples{p.take()});
    EXPECT_EQ(s.sel, std::vector<std::uint32_t>{a});
    // Two pixels are 50 ms, hence 2.05 s. The tolerance admits the 25 fps frames on either side,
    // 2.04 and 2.08, but not 2.00, where the press was: the seek goes by the pointer's later
    // place.
    EXPECT_NEAR(double(s.playhead), double(2 * sec + 50'000), 34'000) << "the playhead at the click, on a frame";
    EXPECT_EQ(s.history.undo.size(), steps) << "no step";
    EXPECT_EQ(clip(s, a).at, 0);
    EXPECT_EQ(s.drag, Drag_Kind::None);
}

TEST(Clips_Board, MovingAClipTakesItsSoundAlongAsOneStep) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 2 * sec, 2 * sec);
    // The partner is found by the shared link. A link of 0 means there is none, and the assertion
    // below stops the test before an id of 0 is looked up.
    const std::uint32_t sound = clip(s, a).link ? [&] {
        for (const auto& c : *s.project.clips)
            if (c.id != a && c.link == clip(s, a).link) return c.id;
        return 0u;
    }()
                                                : 0u;
    ASSERT_NE(sound, 0u);
    s.snap = false;
    drag(s, x_at(3 * sec), mid_y(s, a), x_at(3 * sec) + 40, mid_y(s, a));
    EXPECT_EQ(clip(s, a).at, 3 * sec);
    EXPECT_EQ(clip(s, sound).at, 3 * sec);
    EXPECT_EQ(last_step(s), "Move");
    send(s, msg::Undo{});
    EXPECT_EQ(clip(s, a).at, 2 * sec);
    // Past time 0 it stops at 0; above the top video lane a new video track is made.
    const auto tracks = s.project.tracks->size();
    // 400 px to the left asks for 2 - 10 = -8 s.
    drag(s, x_at(3 * sec), mid_y(s, a), x_at(3 * sec) - 400, mid_y(s, a));
    // y 10 is above the lanes, which start at 28. The clip now covers 0 to 2 s, so the press at 1
    // s is on it.
    drag(s, x_at(1 * sec), mid_y(s, a), x_at(1 * sec), 10);
    EXPECT_EQ(clip(s, a).at, 0);
    EXPECT_EQ(s.project.tracks->size(), tracks + 2) << "dragged above V2: a video lane, and its sound's lane as far";
    EXPECT_EQ(videocore::lane_of(s.project, clip(s, a).track), 2);
    EXPECT_EQ(videocore::lane_of(s.project, clip(s, sound).track), 2);
}

TEST(Clips_Board, AVideoDraggedOntoASoundLaneLandsOnTheLowestVideoLane) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(1, 2 * sec);
    const auto all = lanes(s);
    drag(s, x_at(sec), mid_y(s, a), x_at(sec), all.back().top + 10);
    EXPECT_EQ(videocore::lane_of(s.project, clip(s, a).track), 0);
}

TEST(Clips_Board, MovingOverAClipOverwritesIt) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 2 * sec, 0, false), b = f.place_video(0, 4 * sec, 4 * sec, false);
    s.snap = false;
    drag(s, x_at(sec), mid_y(s, a), x_at(5 * sec), mid_y(s, a));  // a to 4–6 s, over b's head
    EXPECT_EQ(clip(s, a).at, 4 * sec);
    EXPECT_EQ(videocore::clip_length(clip(s, a)), 2 * sec) << "the moved clip is never cut";
    // b ran from 4 s to 8 s; the part under a goes and 6 to 8 s stays.
    EXPECT_EQ(clip(s, b).at, 6 * sec) << "b loses its head";
}

TEST(Clips_Board, ALockedTrackRefusesTheMoveAndSaysSo) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 2 * sec, 0, false);
    const std::uint32_t v2 = videocore::at_lane(s.project, Track_Kind::Video, 1, false);
    // Locks the upper video track and unlocks the others.
    for (auto& t : s.project.tracks.edit()) t.locked = t.id == v2;
    const auto steps = s.history.undo.size();
    // The notice goes away later through a command, so the message is sent by a runtime that
    // carries commands out and moves its clock on request. It works on s itself, which the checks
    // read.
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    Pointer p;
    // 58 px is one video lane's height, so the drop is on the locked lane, 2 s later in time.
    p.press(x_at(sec), mid_y(s, a)).move(x_at(sec) + 80, mid_y(s, a) - 58).release(x_at(sec) + 80, mid_y(s, a) - 58);
    rt.send(msg::Tl_Samples{p.take()});
    EXPECT_EQ(clip(s, a).at, 0) << "as at the press";
    EXPECT_EQ(clip(s, a).track, videocore::at_lane(s.project, Track_Kind::Video, 0, false));
    EXPECT_EQ(s.history.undo.size(), steps);
    EXPECT_EQ(s.notice, "That track is locked.");
    rt.advance(4000);
    EXPECT_EQ(s.notice, "");
}

TEST(Clips_Board, SnappingWithinTenPixelsAndShiftForTheFrame) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 2 * sec, 0, false);
    s.playhead = 5 * sec;
    // The clip's end lands 8 px before the playhead without snapping: it snaps onto it.
    drag(s, x_at(sec), mid_y(s, a), x_at(sec) + x_at(3 * sec) - 8, mid_y(s, a));
    EXPECT_EQ(videocore::clip_end(clip(s, a)), 5 * sec);
    send(s, msg::Undo{});
    // Shift sets snapping to the playhead aside, but the start still lands on a frame.
    drag(s, x_at(sec), mid_y(s, a), x_at(sec) + x_at(3 * sec) - 8, mid_y(s, a), with(veska::Mod::Shift));
    EXPECT_EQ(clip(s, a).at, 2'800'000) << "8 px is 0.2 s, on the frame grid";
    send(s, msg::Undo{});
    // 108 px is 2.7 s, or 67.5 frames of 40 ms, which goes to frame 68 at 2.72 s.
    drag(s, x_at(sec), mid_y(s, a), x_at(sec) + x_at(3 * sec) - 12, mid_y(s, a));
    EXPECT_EQ(clip(s, a).at, 2'720'000) << "12 px is out of reach: 2.7 s on the 25 fps grid";
}

// Trims of one clip's edge, each from a fresh project: the limits the edge stops at.
struct Trim_Case {
    const char* name;
    bool end;              // the end edge, else the start
    float px;              // pointer travel
    Time src_in, src_out;  // of the clip placed at 4 s, on 10 s of media
    float speed;
    bool neighbour;  // a clip 0–3 s and one 6.5 s on, on the same lane
    Time want_at, want_len;
};

TEST(Clips_Board, TrimLimits) {
    // 400 px asks for 10 s, more than there is room for in these cases, so the limit decides.
    // Source 0 to 2 s of 10 lets the end grow to 10 s in all, unless the clip at 6.5 s stops it at
    // 2.5 s. Three seconds of source before the start would reach back to 1 s, but the clip ending
    // at 3 s stops it. At speed 2, ten seconds of media last 5 s.
    const std::vector<Trim_Case> cases = {
        {"the end out to the media's end", true, 400, 0, 2 * sec, 1, false, 4 * sec, 10 * sec},
        {"the end in to one frame", true, -400, 0, 2 * sec, 1, false, 4 * sec, 33'333},
        {"the end stops at the next clip", true, 400, 0, 2 * sec, 1, true, 4 * sec, 2'500'000},
        {"the start back to the source's start", false, -400, sec, 3 * sec, 1, false, 3 * sec, 3 * sec},
        {"the start stops at the clip before", false, -400, 3 * sec, 5 * sec, 1, true, 3 * sec, 3 * sec},
        {"speed 2 counts the room in timeline time", true, 400, 0, 4 * sec, 2, false, 4 * sec, 5 * sec},
    };
    for (const Trim_Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s = fresh();
        s.snap = false;
        Fixture f(s.project);
        const std::uint32_t track = videocore::at_lane(s.project, Track_Kind::Video, 0, false);
        const std::uint32_t m = f.media(videocore::Media_Kind::Video, 10 * sec);
        // Built by hand because the cases need their own source range and speed.
        videocore::Clip k;
        k.id = videocore::take_id(s.project);
        k.media = m;
        k.track = track;
        k.at = 4 * sec;
        k.src_in = c.src_in;
        k.src_out = c.src_out;
        // Normal speed is stored as 0, so a case's 1 is turned into that.
        k.speed = c.speed == 1 ? 0 : c.speed;
        s.project.clips.edit().push_back(k);
        if (c.neighbour) {
            videocore::Clip before = k, after = k;
            // The neighbours leave the lane free from 3 s to 6.5 s. They are copies of the clip
            // under test, so id, place, source range and speed are set anew, while media and track
            // stay shared.
            before.id = videocore::take_id(s.project), before.at = 0, before.src_in = 0, before.src_out = 3 * sec;
            before.speed = 0;
            after.id = videocore::take_id(s.project), after.at = 6'500'000, after.src_in = 0, after.src_out = sec;
            after.speed = 0;
            s.project.clips.edit().push_back(before);
            s.project.clips.edit().push_back(after);
        }
        auto box = clip_box(s, k);
        // Two pixels inside the edge is within its trim band. The drag's y, 30 px down, keeps
        // clear of the fade handles above and the key marks below.
        const float x = c.end ? box->x + box->w - 2 : box->x + 2;
        drag(s, x, box->y + 30, x + c.px, box->y + 30);
        EXPECT_EQ(clip(s, k.id).at, c.want_at);
        EXPECT_EQ(videocore::clip_length(clip(s, k.id)), c.want_len);
        EXPECT_EQ(last_step(s), "Trim");
    }
}

TEST(Clips_Board, TrimmingTakesTheLinkedSoundsEdgeAlongUnlessAlt) {
    State s = fresh();
    s.snap = false;
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 4 * sec);
    std::uint32_t sound = 0;
    for (const auto& c : *s.project.clips)
        if (c.id != a) sound = c.id;
    auto box = clip_box(s, clip(s, a));
    // 40 px inwards is 1 s. The box was measured before this drag, and the undo makes it fit again
    // for the next.
    drag(s, box->x + box->w - 2, box->y + 30, box->x + box->w - 42, box->y + 30);
    EXPECT_EQ(videocore::clip_end(clip(s, a)), 3 * sec);
    EXPECT_EQ(videocore::clip_end(clip(s, sound)), 3 * sec);
    send(s, msg::Undo{});
    drag(s, box->x + box->w - 2, box->y + 30, box->x + box->w - 42, box->y + 30, with(veska::Mod::Alt));
    EXPECT_EQ(videocore::clip_end(clip(s, a)), 3 * sec);
    EXPECT_EQ(videocore::clip_end(clip(s, sound)), 4 * sec) << "Alt leaves the partner";
}

TEST(Clips_Board, BoxSelection) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 2 * sec, 0, false), b = f.place_video(1, 2 * sec, 3 * sec, false),
                        c = f.place_video(1, 2 * sec, 10 * sec, false);
    // c starts out selected, so the first box has to replace the selection and not add to it.
    s.sel = {c};
    const auto all = lanes(s);
    // From empty space right of a on V1 up over V2's b: a and b, not c.
    drag(s, x_at(6 * sec), all[1].top + 20, x_at(sec), all[0].top + 5);
    EXPECT_EQ(s.sel, (std::vector<std::uint32_t>{a, b}));
    // The box from 9 s to 11 s covers half of c, which is enough to select it.
    drag(s, x_at(9 * sec), all[0].top + 5, x_at(11 * sec), all[0].top + 20, with(veska::Mod::Shift));
    EXPECT_EQ(s.sel, (std::vector<std::uint32_t>{a, b, c})) << "Shift adds";
    Pointer p;
    // 8 s lies in the gap between b's end at 5 s and c's start at 10 s.
    p.press(x_at(8 * sec), all[0].top + 5).release(x_at(8 * sec), all[0].top + 5);
    send(s, msg::Tl_Samples{p.take()});
    EXPECT_TRUE(s.sel.empty()) << "a click on empty lane space clears";
}

TEST(Clips_Board, KnifeCuts) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 4 * sec);
    // A clip on the other lane at the same time shows that a plain cut leaves it whole.
    f.place_video(1, 4 * sec, 0, false);
    send(s, msg::Tool_Pick{Tool::Knife});
    Pointer p;
    p.press(x_at(sec), mid_y(s, a)).release(x_at(sec), mid_y(s, a));
    send(s, msg::Tl_Samples{p.take()});
    EXPECT_EQ(last_step(s), "Cut");
    // There were three clips, counting the sound; splitting a and its sound adds two.
    EXPECT_EQ(s.project.clips->size(), 5u) << "the clip and its sound";
    p.mods = with(veska::Mod::Shift);
    // Three pieces lie across 3 s, one of them on the upper lane, so this cut adds three.
    p.press(x_at(3 * sec), mid_y(s, a)).release(x_at(3 * sec), mid_y(s, a));
    send(s, msg::Tl_Samples{p.take()});
    EXPECT_EQ(s.project.clips->size(), 8u) << "Shift cuts everything there";
    const auto steps = s.history.undo.size();
    p.mods = {};
    p.press(x_at(20 * sec), mid_y(s, a)).release(x_at(20 * sec), mid_y(s, a));
    send(s, msg::Tl_Samples{p.take()});
    EXPECT_EQ(s.history.undo.size(), steps) << "nothing under the knife";
}

TEST(Clips_Board, FadeHandles) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 4 * sec, 0, false);
    auto box = clip_box(s, clip(s, a));
    // Six pixels down is inside the 12 px band where fade handles answer.
    const float top = box->y + 6;
    // The fade ends where the pointer does, whatever the travel: 35 px of movement to x 40 gives
    // 40 px, or 1 s.
    drag(s, box->x + 5, top, box->x + 40, top);
    EXPECT_EQ(clip(s, a).fade_in, sec);
    EXPECT_EQ(last_step(s), "Fade");
    // The press is on the handle where the last fade left it, 1 s or x 40. The limit of 2 s then
    // puts it at x 80 for the next drag.
    drag(s, box->x + 40, top, box->x + 400, top);
    EXPECT_EQ(clip(s, a).fade_in, 2 * sec) << "at most half the clip";
    // Two pixels from the start would be a fade of 50 ms.
    drag(s, box->x + 80, top, box->x + 2, top);
    EXPECT_EQ(clip(s, a).fade_in, 0) << "under 60 ms is no fade";
    // The fade-out is measured back from the end: 20 px is half a second.
    drag(s, box->x + box->w - 5, top, box->x + box->w - 20, top);
    EXPECT_EQ(clip(s, a).fade_out, sec / 2);
}

TEST(Clips_Board, SlipMovesTheSourceWithinTheMedia) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t track = videocore::at_lane(s.project, Track_Kind::Video, 0, false);
    videocore::Clip k;
    k.id = videocore::take_id(s.project);
    k.media = f.media(videocore::Media_Kind::Video, 10 * sec);
    k.track = track;
    k.at = 0;
    // The clip uses 2 to 4 s of a 10 s source, which leaves room to slip both ways.
    k.src_in = 2 * sec;
    k.src_out = 4 * sec;
    s.project.clips.edit().push_back(k);
    send(s, msg::Tool_Pick{Tool::Slip});
    drag(s, x_at(sec), mid_y(s, k.id), x_at(sec) - 40, mid_y(s, k.id));
    EXPECT_EQ(clip(s, k.id).src_in, 3 * sec) << "dragged left shows later source";
    EXPECT_EQ(clip(s, k.id).at, 0);
    EXPECT_EQ(last_step(s), "Slip");
    // 400 px asks for 10 s earlier, with 3 s of source before the clip.
    drag(s, x_at(sec), mid_y(s, k.id), x_at(sec) + 400, mid_y(s, k.id));
    EXPECT_EQ(clip(s, k.id).src_in, 0) << "not before the source's start";
    // 800 px asks for 20 s later, so the source's end stops it.
    drag(s, x_at(sec), mid_y(s, k.id), x_at(sec) - 800, mid_y(s, k.id));
    EXPECT_EQ(clip(s, k.id).src_out, 10 * sec) << "not past its end";
}

TEST(Clips_Board, AMarkerDraggedOntoAnotherLandsAFrameLater) {
    State s = fresh();
    videocore::marker_toggle(s.project, sec);
    videocore::marker_toggle(s.project, 3 * sec);
    s.snap = false;
    // y 8 is in the upper part of the ruler, where a marker can be grabbed. The marker is carried
    // exactly onto the other one, which keeps its place, so the dragged one goes a 30 fps frame
    // further.
    drag(s, x_at(sec), 8, x_at(3 * sec), 8);
    ASSERT_EQ(s.project.markers->size(), 2u);
    EXPECT_EQ((*s.project.markers)[0].at, 3 * sec);
    EXPECT_EQ((*s.project.markers)[1].at, 3 * sec + 33'333);
    EXPECT_EQ(s.playhead, 3 * sec + 33'333) << "the playhead follows the marker";
    EXPECT_EQ(last_step(s), "Move Marker");
}

TEST(Clips_Board, KeyMarksMoveAndCopyUpToTheLimit) {
    State s = fresh();
    s.snap = false;
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 8 * sec, 0, false);
    // The clip and its source both start at 0, so a key's src is also its time on the board. The
    // scales 1 and 2 tell the keys apart after a move.
    s.project.clips.change_if([&](const videocore::Clip& c) { return c.id == a; },
                              [](videocore::Clip& c) {
                                  c.key_count = 2;
                                  c.keys[0].src = sec, c.keys[0].scale = 1;
                                  c.keys[1].src = 3 * sec, c.keys[1].scale = 2;
                              });
    auto box = clip_box(s, clip(s, a));
    const float mark_y = box->y + box->h - 8;
    drag(s, x_at(sec), mark_y, x_at(2 * sec), mark_y);
    EXPECT_EQ(last_step(s), "Move Keyframe");
    ASSERT_EQ(clip(s, a).key_count, 2);
    EXPECT_EQ(clip(s, a).keys[0].src, 2 * sec);
    EXPECT_EQ(clip(s, a).keys[0].scale, 1.f);
    EXPECT_EQ(s.playhead, 2 * sec);
    // Shift copies; onto another key's time it takes that key's place.
    drag(s, x_at(2 * sec), mark_y, x_at(3 * sec), mark_y, with(veska::Mod::Shift));
    EXPECT_EQ(last_step(s), "Copy Keyframe");
    ASSERT_EQ(clip(s, a).key_count, 2);
    EXPECT_EQ(clip(s, a).keys[1].scale, 1.f) << "overwritten with the copied key's values";
    // With eight keys a copy to a free time is refused, and said.
    s.project.clips.change_if([&](const videocore::Clip& c) { return c.id == a; },
                              [](videocore::Clip& c) {
                                  c.key_count = 8;
                                  // Keys stand every half second from 0 to 3.5 s, so 1.75 s is
                                  // between two of them and a copy there would be a ninth.
                                  for (int k = 0; k < 8; ++k) c.keys[std::size_t(k)].src = k * sec / 2;
                              });
    const auto steps = s.history.undo.size();
    drag(s, x_at(sec), mark_y, x_at(sec * 7 / 4), mark_y, with(veska::Mod::Shift));
    EXPECT_EQ(s.history.undo.size(), steps);
    EXPECT_EQ(s.notice, "A clip can have 8 keyframes: take one away to add another.");
    // A click on a mark jumps to it.
    Pointer p;
    p.press(x_at(3 * sec), mark_y).release(x_at(3 * sec), mark_y);
    // Set before the samples are sent, so it is the click that stops playback.
    s.playing = true;
    send(s, msg::Tl_Samples{p.take()});
    EXPECT_EQ(s.playhead, 3 * sec);
    EXPECT_FALSE(s.playing);
}

TEST(Clips_Board, ScrubbingTheRuler) {
    State s = fresh();
    s.playing = true;
    // y 20 is on the ruler, lower than where the marker was grabbed. Seeking is no edit, so the
    // history stays empty.
    drag(s, x_at(sec), 20, x_at(2 * sec), 20);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.playhead, 2 * sec);
    EXPECT_TRUE(s.history.undo.empty());
}

TEST(Clips_Board, TheScrollBarPagesAndDrags) {
    State s = fresh();
    // Twelve video lanes, the gap and two sound lanes make 12 * 58 + 8 + 2 * 46 = 796 px, against
    // 372 in sight below the ruler.
    for (int i = 0; i < 10; ++i) videocore::track_add(s.project, Track_Kind::Video);
    Pointer p;
    p.hover(500, 100);
    send(s, msg::Tl_Samples{p.take()});
    Bar bar = vbar(s);
    ASSERT_TRUE(bar.exists);
    // The bar covers x 991 to 997 on this 1000 px board.
    const float x = 1000 - 5;
    p.press(x, bar.thumb.y + bar.thumb.h + 5).release(x, bar.thumb.y + bar.thumb.h + 5);
    send(s, msg::Tl_Samples{p.take()});
    // A page is the visible height less 46 px, but at least half of it: 326 here, within the 424
    // px that can be scrolled.
    EXPECT_EQ(s.heads_top, std::max(372 / 2.f, 372 - 46.f)) << "a page below the thumb";
    // The page moved the thumb, so it is measured again before the drag takes hold of it.
    bar = vbar(s);
    drag(s, x, bar.thumb.y + 2, x, bar.thumb.y + 2000);
    EXPECT_EQ(s.heads_top, lanes_height(s) - 372) << "dragged to the end, clamped";
    EXPECT_TRUE(s.history.undo.empty());
}

TEST(Clips_Board, Clock) {
    // Half a second at 30 fps is frame 15. Hours appear from 3600 s on, and the minutes then keep
    // two digits; a time below 0 reads as 0.
    EXPECT_EQ(clock(0, false, 30), "0:00");
    EXPECT_EQ(clock(61'500'000, true, 30), "1:01:15");
    EXPECT_EQ(clock(3'600'000'000, false, 30), "1:00:00");
    EXPECT_EQ(clock(3'661'000'000, true, 25), "1:01:01:00");
    EXPECT_EQ(clock(-5, false, 30), "0:00");
}

}  // namespace
}  // namespace veska_clips

// The inspector's edits through the update cycle: one undo step a gesture, keyed fields
// changing the key at the playhead, the refusals' notices, transitions over a selection,
// flips, the reset and the loudness answer; looks copied and pasted across clips of every
// kind; the keyframe commands.
#include <gtest/gtest.h>

#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips::look_test {
namespace {

using testing::fresh;
using testing::send;
using videocore::Fixture;
using videocore::Media_Kind;

// Times are whole microseconds.
constexpr Time sec = 1'000'000;

// The name of the newest undo step, or an empty string when nothing has been recorded.
std::string last_step(const State& s) {
    return s.history.undo.empty() ? "" : std::string(s.history.undo.back().name);
}

// A title clip on the upper video lane.
std::uint32_t add_title(State& s, Time at, Time length, videocore::Title_Style style = videocore::Title_Style::Plain) {
    // The title and its clip are written straight into the project, not sent as a message, so
    // building one adds no undo step and tests can count steps from zero.
    videocore::Title t = videocore::title_look(style);
    t.id = videocore::take_id(s.project);
    t.text = "Hello";
    t.size = 0.1f;
    s.project.titles.edit().push_back(t);
    videocore::Clip c;
    c.id = videocore::take_id(s.project);
    c.title = t.id;
    c.track = videocore::at_lane(s.project, videocore::Track_Kind::Video, 1, false);
    c.at = at;
    // The start in the source keeps its default, so this end alone sets how long the clip runs.
    c.src_out = length;
    c.opacity = 1;
    s.project.clips.edit().push_back(c);
    return c.id;
}

// The id must exist, as the result isn't checked. The reference points into the project, so the
// tests call this again after each message and don't hold on to it.
const videocore::Clip& clip(const State& s, std::uint32_t id) {
    return *videocore::find_clip(s.project, id);
}

// Sets the lock directly, with no message, so it leaves the undo count alone. Every clip on the
// same track is locked with it.
void lock_track_of(State& s, std::uint32_t clip_id, bool locked = true) {
    const std::uint32_t track = clip(s, clip_id).track;
    for (auto& t : s.project.tracks.edit())
        if (t.id == track) t.locked = locked;
}

// Twenty changes with a tick after each have to leave one step, recorded at the commit. The last
// value is 1 - 20/40 = 0.5, which the clip shows before anything is recorded.
TEST(Clips_Look, ASliderDragIsOneStepAndAnotherMessageClosesIt) {
    State s = fresh();
    Fixture f(s.project);
    // The arguments are lane, length, start, and whether the video brings its own sound clip.
    const std::uint32_t v = f.place_video(0, 4 * sec, 0, false);
    s.sel = {v};
    const auto steps = s.history.undo.size();
    for (int i = 1; i <= 20; ++i) {
        // The last argument tells a value still moving (false) from a finished choice (true).
        // False opens a gesture that waits for its end; true records its step at once.
        send(s, msg::Fx_Set{Fx_Field::Opacity, 1 - float(i) / 40, false});
        // A tick comes between any two moves of a real drag, so it must not count as the message
        // that ends the gesture.
        send(s, msg::Frame_Tick{});
    }
    EXPECT_EQ(s.history.undo.size(), steps) << "nothing while it moves";
    EXPECT_FLOAT_EQ(clip(s, v).opacity, 0.5f) << "the live project follows";
    send(s, msg::Fx_Commit{});
    ASSERT_EQ(s.history.undo.size(), steps + 1);
    EXPECT_EQ(last_step(s), "Opacity");
    send(s, msg::Undo{});
    EXPECT_FLOAT_EQ(clip(s, v).opacity, 1.f);
    send(s, msg::Redo{});

    for (int i = 1; i <= 5; ++i) send(s, msg::Fx_Set{Fx_Field::Bright, float(i) / 10, false});
    // No commit is sent here: an unrelated message has to record the open gesture as its own step,
    // with the last value, 5/10 = 0.5.
    send(s, msg::Snap_Toggle{});
    EXPECT_EQ(last_step(s), "Brightness") << "closed by a message that doesn't go on with it";
    EXPECT_FALSE(s.gesture_before);
    EXPECT_FLOAT_EQ(clip(s, v).look.bright, 0.5f);
}

// Two clicks on a switch are two steps even though they end where they began, while choosing the
// value already set is none.
TEST(Clips_Look, SwitchesAreAStepAClickAndAChoiceAlreadyMadeNone) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t v = f.place_video(0, 4 * sec, 0, false);
    s.sel = {v};
    const auto steps = s.history.undo.size();
    send(s, msg::Fx_Toggle{Fx_Field::Bw});
    send(s, msg::Fx_Toggle{Fx_Field::Bw});
    EXPECT_EQ(s.history.undo.size(), steps + 2);
    EXPECT_FALSE(clip(s, v).look.bw);
    send(s, msg::Fx_Set{Fx_Field::Fit, 0, true});
    EXPECT_EQ(s.history.undo.size(), steps + 2) << "Fit was chosen already";
    // Green screen: the first switch on brings its starting values, later ones keep them.
    send(s, msg::Fx_Toggle{Fx_Field::Key});
    EXPECT_FLOAT_EQ(clip(s, v).look.key_tol, 0.35f);
    EXPECT_FLOAT_EQ(clip(s, v).look.key_soft, 0.3f);
    // 0.6 differs from the starting 0.35, so finding it after switching off and on again shows
    // that the starting values weren't written a second time.
    send(s, msg::Fx_Set{Fx_Field::Key_Tol, 0.6f, true});
    send(s, msg::Fx_Toggle{Fx_Field::Key});
    send(s, msg::Fx_Toggle{Fx_Field::Key});
    EXPECT_TRUE(clip(s, v).look.key);
    EXPECT_FLOAT_EQ(clip(s, v).look.key_tol, 0.6f);
    // Zoom and pan switched on moves nothing until a preset is chosen.
    send(s, msg::Fx_Toggle{Fx_Field::Kb});
    EXPECT_TRUE(clip(s, v).look.kb);
    // A scale of 0 marks the end of the move as not chosen yet.
    EXPECT_EQ(clip(s, v).look.kb_to.scale, 0.f);
    send(s, msg::Fx_Set{Fx_Field::Kb_Kind, 1, true});
    EXPECT_FLOAT_EQ(clip(s, v).look.kb_from.scale, 1.12f);
    EXPECT_FLOAT_EQ(clip(s, v).look.kb_to.scale, 1.f);
}

// Each refusal gets its own state: nothing selected, the wrong kind of clip, a locked track, a
// drag under way. The step count is taken once at the start and compared after all of them.
TEST(Clips_Look, RefusalsSayWhyAndRecordNothing) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t v = f.place_video(0, 4 * sec, 0, false);
    const std::uint32_t music = f.place_sound(0, 4 * sec, 0);
    const auto steps = s.history.undo.size();
    send(s, msg::Fx_Toggle{Fx_Field::Mute});
    EXPECT_EQ(s.notice, "Select a clip first.");
    s.sel = {v};
    send(s, msg::Fx_Toggle{Fx_Field::Duck});
    EXPECT_EQ(s.notice, "Select the music's clip first (on an audio track).");
    send(s, msg::Fx_Toggle{Fx_Field::T_Shake});
    EXPECT_EQ(s.notice, "Select a title first.");
    lock_track_of(s, v);
    // Sent as a moving value, so that a gesture would be left open if the lock were checked too
    // late.
    send(s, msg::Fx_Set{Fx_Field::Volume, -6, false});
    EXPECT_EQ(s.notice, "That track is locked.");
    EXPECT_FALSE(s.gesture_before) << "no gesture opened";
    lock_track_of(s, v, false);
    // The drag is set by hand around one message. The track is unlocked by now, so only the drag
    // can be what stops the volume.
    s.drag = Drag_Kind::Move;
    send(s, msg::Fx_Set{Fx_Field::Volume, -6, true});
    s.drag = Drag_Kind::None;
    EXPECT_EQ(clip(s, v).volume_db, 0.f) << "nothing while a clip is dragged";
    EXPECT_EQ(s.history.undo.size(), steps);
    s.sel = {music};
    send(s, msg::Fx_Toggle{Fx_Field::Duck});
    // The switch belongs to the music's track, not to its clip, so that is where the test looks.
    EXPECT_TRUE(videocore::find_track(s.project, clip(s, music).track)->duck);
    EXPECT_EQ(last_step(s), "Quieter When People Talk");
}

// Keys at 1 s and 3 s, with the playhead left on the second. The opacity drag must land in keys[1]
// as one step and touch neither the first key nor the clip's plain opacity.
TEST(Clips_Look, AKeyedFieldChangesTheKeyAtThePlayhead) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t v = f.place_video(0, 4 * sec, 0, false);
    s.sel = {v};
    s.playhead = 1 * sec;
    send(s, msg::Key_Here{});
    s.playhead = 3 * sec;
    send(s, msg::Key_Here{});
    ASSERT_EQ(clip(s, v).key_count, 2);
    const auto steps = s.history.undo.size();
    for (int i = 1; i <= 20; ++i) send(s, msg::Fx_Set{Fx_Field::Opacity, 1 - float(i) / 40, false});
    send(s, msg::Fx_Commit{});
    EXPECT_EQ(s.history.undo.size(), steps + 1);
    EXPECT_FLOAT_EQ(clip(s, v).keys[1].opacity, 0.5f) << "the key at the playhead";
    EXPECT_FLOAT_EQ(clip(s, v).keys[0].opacity, 1.f) << "the other key stays";
    EXPECT_FLOAT_EQ(clip(s, v).opacity, 1.f) << "the plain opacity stays";
    // No key is near 2 s, so setting the scale makes one. Keys stay in time order, so the new one
    // takes index 1 and the key from 3 s moves to index 2.
    s.playhead = 2 * sec;
    send(s, msg::Fx_Set{Fx_Field::Scale, 2, true});
    EXPECT_EQ(clip(s, v).key_count, 3) << "a key added between";
    EXPECT_FLOAT_EQ(clip(s, v).keys[1].scale, 2.f);
    // Crop is never keyed: it changes the whole clip.
    send(s, msg::Fx_Set{Fx_Field::Crop_L, 0.1f, true});
    EXPECT_FLOAT_EQ(clip(s, v).look.crop[0], 0.1f);
    // The clip ends at 4 s, so at 9 s there is no place on it for a key. The change is refused
    // with a notice and must not leave a step behind.
    s.playhead = 9 * sec;
    const auto before = s.history.undo.size();
    send(s, msg::Fx_Set{Fx_Field::Scale, 3, true});
    EXPECT_EQ(s.notice, "Put the playhead on the clip to change it there (it has keyframes).");
    EXPECT_EQ(s.history.undo.size(), before) << "the snapshot records nothing";
}

// Each case starts from a fresh state, so a transition from one can't be counted in the next. The
// notice depends on how many clips were tried and how many took it.
TEST(Clips_Look, TransitionsOverTheSelectionSayHowManyTookIt) {
    struct Case {
        std::vector<int> picked;  // indexes into the clips below
        std::string notice;
        int with;
    };
    // Clips 0 to 3 start at 0, 2, 4 and 6 s and touch; clip 4 starts at 10 s, two seconds after
    // clip 3 ends. Only 1, 2 and 3 have a neighbour just before them, so picking 1, 2 and 4 gives
    // two of three.
    const std::vector<Case> cases = {
        {{1, 2, 4}, "Crossfade into 2 of them (the ones with a clip just before).", 2},
        {{1, 2, 3}, "Crossfade into all 3.", 3},
        {{4}, "A transition needs a clip just before this one, ending where it starts.", 0},
        {{0, 4}, "None of those has a clip just before it, ending where it starts.", 0},
        {{1}, "", 1},
    };
    for (const Case& c : cases) {
        State s = fresh();
        Fixture f(s.project);
        std::vector<std::uint32_t> ids;  // four back to back from 0, one alone at 10 s
        for (Time at : {Time(0), 2 * sec, 4 * sec, 6 * sec, 10 * sec})
            ids.push_back(f.place_video(0, 2 * sec, at, false));
        for (int i : c.picked) s.sel.push_back(ids[std::size_t(i)]);
        send(s, msg::Fx_Set{Fx_Field::Tr_Kind, float(videocore::Transition_Kind::Crossfade), true});
        EXPECT_EQ(s.notice, c.notice);
        int with = 0;
        // The comparison adds 1 for each clip with a crossfade. All five are counted, so one given
        // to a clip that wasn't picked would show too.
        for (std::uint32_t id : ids) with += clip(s, id).transition == videocore::Transition_Kind::Crossfade;
        EXPECT_EQ(with, c.with) << c.notice;
    }
    // A video and its own sound: the sound is its partner, tried once.
    State s = fresh();
    Fixture f(s.project);
    f.place_video(0, 2 * sec, 0, true);
    // Starts at 2 s, exactly where the first video ends, which a transition needs.
    const std::uint32_t v = f.place_video(0, 2 * sec, 2 * sec, true);
    // Both halves of the linked pair are selected. Counted apart they would make two tries and
    // bring up a notice with a number.
    s.sel = {v, clip(s, v).link};
    send(s, msg::Fx_Set{Fx_Field::Tr_Kind, float(videocore::Transition_Kind::Crossfade), true});
    EXPECT_EQ(s.notice, "") << "one tried, so no count";
    EXPECT_EQ(clip(s, v).transition, videocore::Transition_Kind::Crossfade);
}

// Three commands in one state: flips over a mixed selection, the reset on a video and on a photo,
// and the answer from the loudness measurement.
TEST(Clips_Look, FlipResetAndNormalise) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 2 * sec, 0, false), b = f.place_video(1, 2 * sec, 0, false);
    const std::uint32_t music = f.place_sound(0, 2 * sec, 0);
    s.sel = {music};
    send(s, msg::Flip_Sel{false});
    EXPECT_EQ(s.notice, "Select a video, a photo or a title to flip.");
    s.sel = {a};
    send(s, msg::Flip_Sel{false});
    s.sel = {a, b, music};
    // Only the first video is flipped at this point. Its state is turned round and given to both,
    // so they end the same; switching each by itself would leave the second flipped. The sound in
    // the selection is passed over.
    send(s, msg::Flip_Sel{false});
    EXPECT_FALSE(clip(s, a).look.flip_x) << "the first one decides: both end unflipped";
    EXPECT_FALSE(clip(s, b).look.flip_x);
    EXPECT_EQ(last_step(s), "Flip");

    // Reset: a photo keeps its zoom and pan, a video loses it, even on a locked track.
    const std::uint32_t photo_media = f.media(Media_Kind::Image, 0);
    // Placed at 6 s on the first video's track, well clear of its end at 2 s. Locking that track
    // later therefore covers both clips.
    const std::uint32_t photo = videocore::place(s.project, photo_media, clip(s, a).track, 6 * sec).ids.at(0);
    // Both clips get the same three changes, so any difference after the reset comes from their
    // kind.
    for (std::uint32_t id : {a, photo}) {
        s.sel = {id};
        send(s, msg::Fx_Set{Fx_Field::Kb_Kind, 2, true});
        send(s, msg::Fx_Set{Fx_Field::Bright, 0.4f, true});
        send(s, msg::Fx_Set{Fx_Field::Opacity, 0.3f, true});
    }
    lock_track_of(s, a);
    for (std::uint32_t id : {a, photo}) {
        s.sel = {id};
        send(s, msg::Fx_Reset{});
        EXPECT_EQ(last_step(s), "Reset the Look");
        EXPECT_EQ(clip(s, id).look.bright, 0.f);
        EXPECT_EQ(clip(s, id).opacity, 1.f);
    }
    EXPECT_FALSE(clip(s, a).look.kb);
    EXPECT_TRUE(clip(s, photo).look.kb);
    EXPECT_FLOAT_EQ(clip(s, photo).look.kb_from.pos[0], 0.04f);

    // The gain asked for is 26 dB, but the volume stops at 20, and the notice gives the value that
    // was set.
    send(s, msg::Normalised{music, 26, true});
    EXPECT_FLOAT_EQ(clip(s, music).volume_db, 20.f);
    EXPECT_EQ(s.notice, "Set to +20.0 dB, so it plays at \u221214 LUFS.");
    // The false says that the measuring failed, so the answer is a notice about that and not a new
    // volume.
    send(s, msg::Normalised{music, -3, false});
    EXPECT_EQ(s.notice, "Its loudness couldn't be measured (is it silent?).");
}

// Title fields are written to the title, not to its clip. Style and font are tried in turn to show
// when a style may bring its own font.
TEST(Clips_Look, TitleFieldsReachTheTitleAndItsStyleLook) {
    State s = fresh();
    // The font field counts from 1 in this list, so 1 is Cantarell; 0 stands for the desktop's
    // font, kept as an empty name.
    s.fonts = {"Cantarell", "Comic Sans MS"};
    Fixture f(s.project);
    const std::uint32_t v = f.place_video(0, 4 * sec, 0, false);
    const std::uint32_t t = add_title(s, 0, 4 * sec);
    s.sel = {v};
    send(s, msg::Fx_Set{Fx_Field::T_Size, 0.2f, true});
    EXPECT_EQ(s.history.undo.size(), 0u) << "a title field on a clip without a title changes nothing";
    s.sel = {t};
    const std::uint32_t title = clip(s, t).title;
    // Finds the title anew and copies it at each call, so every check sees the state after the
    // latest message.
    auto title_of = [&] { return *videocore::find_title(s.project, title); };
    send(s, msg::Fx_Set{Fx_Field::T_Colour, 9, true});
    EXPECT_EQ(title_of().color, (videocore::Rgba{0.35f, 0.85f, 0.45f, 1})) << "the last swatch";
    // The title last changed is remembered under its style.
    EXPECT_EQ(s.style_last[std::size_t(videocore::Title_Style::Plain)], title);
    // 4 is Speech in the order of word_styles(), counted from 0. No font was chosen yet, so the
    // style brings its own; the text isn't touched.
    send(s, msg::Fx_Set{Fx_Field::T_Style, 4, true});
    EXPECT_EQ(title_of().style, videocore::Title_Style::Speech);
    EXPECT_EQ(title_of().text, "Hello");
    EXPECT_EQ(title_of().font, "Comic Sans MS");
    send(s, msg::Fx_Set{Fx_Field::T_Font, 1, true});
    // Another change of style, now after a font was picked by hand: the picked one has to survive
    // it.
    send(s, msg::Fx_Set{Fx_Field::T_Style, 5, true});
    EXPECT_EQ(title_of().font, "Cantarell") << "its own font stays";
    send(s, msg::Fx_Set{Fx_Field::T_Font, 0, true});
    EXPECT_EQ(title_of().font, "") << "the desktop's font";
    send(s, msg::Fx_Set{Fx_Field::T_Pos_X, 0.25f, true});
    EXPECT_FLOAT_EQ(title_of().pos[0], 0.25f);
    EXPECT_EQ(last_step(s), "Title Position");
}

// Covers what may be copied, which clips in a mixed selection take a paste, a paste that changes
// nothing, a clip with keys, and a copied look that outlives its project.
TEST(Clips_Look, PasteGivesTheLookOnlyToTheClipsThatTakeIt) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t from = f.place_video(0, 2 * sec, 0, false);
    const std::uint32_t free_one = f.place_video(0, 2 * sec, 4 * sec, false);
    const std::uint32_t locked = f.place_video(1, 2 * sec, 0, false);
    const std::uint32_t title = add_title(s, 4 * sec, 2 * sec);
    const std::uint32_t music = f.place_sound(0, 2 * sec);
    send(s, msg::Look_Paste{});
    EXPECT_EQ(s.notice, "Copy a clip's look first: select it and Copy Look (Ctrl+Alt+C).");
    // Neither a sound nor a title can be the source, and a refused copy must leave nothing behind
    // to paste.
    for (std::uint32_t bad : {music, title}) {
        s.sel = {bad};
        send(s, msg::Look_Copy{});
        EXPECT_EQ(s.notice, "Select a video or a photo to copy its look.");
        EXPECT_FALSE(s.look_copied);
    }
    s.sel = {from};
    send(s, msg::Fx_Set{Fx_Field::Bright, 0.3f, true});
    send(s, msg::Fx_Set{Fx_Field::Kb_Kind, 0, true});
    send(s, msg::Fx_Set{Fx_Field::Opacity, 0.6f, true});
    send(s, msg::Look_Copy{});
    EXPECT_TRUE(s.look_copied);
    lock_track_of(s, locked);
    // Four clips are selected but only the unlocked video can take the look. The notice speaks of
    // one clip, so it counts those that took it, not those selected.
    s.sel = {locked, title, music, free_one};
    const auto steps = s.history.undo.size();
    send(s, msg::Look_Paste{});
    EXPECT_EQ(s.notice, "That look's on the clip.");
    EXPECT_EQ(s.history.undo.size(), steps + 1);
    EXPECT_EQ(last_step(s), "Paste Look");
    EXPECT_FLOAT_EQ(clip(s, free_one).look.bright, 0.3f);
    EXPECT_FLOAT_EQ(clip(s, free_one).opacity, 0.6f);
    EXPECT_EQ(clip(s, locked).look.bright, 0.f);
    EXPECT_EQ(clip(s, music).look.bright, 0.f);
    // Cleared so that the empty notice checked below can't be the one from the first paste.
    s.notice.clear();
    send(s, msg::Look_Paste{});
    EXPECT_EQ(s.history.undo.size(), steps + 1) << "it looks like that already";
    EXPECT_EQ(s.notice, "");
    // A clip with keys takes the colours, not the zoom and pan or the opacity.
    const std::uint32_t keyed = f.place_video(0, 2 * sec, 8 * sec, false);
    s.sel = {keyed};
    // The clip runs from 8 s to 10 s, so the playhead has to be inside that before a key can be
    // added.
    s.playhead = 9 * sec;
    send(s, msg::Key_Here{});
    s.sel = {keyed};
    send(s, msg::Look_Paste{});
    EXPECT_FLOAT_EQ(clip(s, keyed).look.bright, 0.3f);
    EXPECT_FALSE(clip(s, keyed).look.kb);
    EXPECT_FLOAT_EQ(clip(s, keyed).opacity, 1.f);
    EXPECT_EQ(clip(s, keyed).key_count, 1);
    // Kept through another project.
    s.project = videocore::project_new();
    s.sel.clear();
    // A second fixture for the new project, as the first one was set up for the old.
    Fixture g(s.project);
    s.sel = {g.place_video(0, 2 * sec, 0, false), g.place_video(1, 2 * sec, 0, false)};
    send(s, msg::Look_Paste{});
    EXPECT_EQ(s.notice, "That look's on all 2 clips.");
}

// The clip runs from 1 s to 5 s on the timeline. Keys are added at 5, 2 and 3 s, out of order, so
// the jumps also show that they are kept sorted by time.
TEST(Clips_Keyframes, AddRemoveJumpClearAndEase) {
    State s = fresh();
    Fixture f(s.project);  // 25 fps: a frame is 40 ms
    const std::uint32_t v = f.place_video(0, 4 * sec, 1 * sec, false);
    s.sel = {v};
    // One second before the clip starts, so no key can be added.
    s.playhead = 0;
    send(s, msg::Key_Here{});
    EXPECT_EQ(s.notice, "Put the playhead on the clip, where it should be as it is now.");
    s.playhead = 5 * sec;  // the clip's end counts as on it
    send(s, msg::Key_Here{});
    EXPECT_EQ(clip(s, v).key_count, 1);
    EXPECT_EQ(s.notice,
              "A keyframe. Now move the playhead, drag it where it should be then, and it moves there smoothly.");
    s.notice.clear();
    send(s, msg::Key_Here{});
    EXPECT_EQ(clip(s, v).key_count, 1) << "the same place: replaced";
    s.playhead = 2 * sec;
    send(s, msg::Key_Here{});
    s.playhead = 3 * sec;
    send(s, msg::Key_Here{});
    EXPECT_EQ(clip(s, v).key_count, 3);
    EXPECT_EQ(s.notice, "") << "the hint comes with the first key only";
    EXPECT_EQ(last_step(s), "Add Keyframe");

    send(s, msg::Key_Jump{-1});
    EXPECT_EQ(s.playhead, 2 * sec) << "from a key, the one before it";
    // Two jumps on from 2 s: first to the key at 3 s, then to the one at 5 s. A further jump has
    // nowhere to go and leaves the playhead where it is.
    send(s, msg::Key_Jump{1});
    send(s, msg::Key_Jump{1});
    EXPECT_EQ(s.playhead, 5 * sec);
    send(s, msg::Key_Jump{1});
    EXPECT_EQ(s.playhead, 5 * sec) << "none after";

    // 80 ms away is beyond the one frame, 40 ms, within which key_at_playhead finds a key.
    s.playhead = 3 * sec + 80'000;  // two frames off
    send(s, msg::Key_Remove{});
    EXPECT_EQ(s.notice, "There's no keyframe at the playhead (\u25c0 \u25b6 go to them).");
    // 20 ms is within the frame, so the key at 3 s is meant. With keys at 2, 3 and 5 s it has
    // index 1, and the removal below finds it from the same place.
    s.playhead = 3 * sec + 20'000;  // half a frame
    send(s, msg::Key_Ease_Pick{int(videocore::Key_Ease::Jump)});
    EXPECT_EQ(clip(s, v).keys[1].ease, videocore::Key_Ease::Jump);
    EXPECT_EQ(last_step(s), "Keyframe's Way");
    send(s, msg::Key_Remove{});
    EXPECT_EQ(clip(s, v).key_count, 2);
    EXPECT_EQ(last_step(s), "Remove Keyframe");
    // Two keys are left, so index 2 is now past the end and must not keep its old time.
    EXPECT_EQ(clip(s, v).keys[2].src, 0) << "the freed slot cleared";

    // Clear in the middle of a zoom keeps the picture as it is there.
    s.playhead = 2 * sec;
    send(s, msg::Fx_Set{Fx_Field::Scale, 1, true});
    s.playhead = 5 * sec;
    send(s, msg::Fx_Set{Fx_Field::Scale, 3, true});
    s.playhead = 3'500'000;
    // Taken before the keys go, since it is worked out from them. The playhead is halfway between
    // a scale of 1 at 2 s and 3 at 5 s; the test asks only for something in between, as the exact
    // value depends on the ease.
    const videocore::Key mid = picture_now(s, clip(s, v));
    send(s, msg::Keys_Clear{});
    EXPECT_EQ(clip(s, v).key_count, 0);
    EXPECT_FLOAT_EQ(clip(s, v).look.scale, mid.scale);
    EXPECT_GT(mid.scale, 1.f);
    EXPECT_LT(mid.scale, 3.f);
    EXPECT_EQ(last_step(s), "Clear Keyframes");
}

// Removing the last key folds it into the title: scale multiplies the size, 0.1 x 2 = 0.2, and
// rotation becomes the tilt.
TEST(Clips_Keyframes, ATitlesOnlyKeyGoesIntoItsPlainLook) {
    State s = fresh();
    const std::uint32_t t = add_title(s, 0, 4 * sec);
    s.sel = {t};
    s.playhead = 1 * sec;
    send(s, msg::Key_Here{});
    send(s, msg::Fx_Set{Fx_Field::Scale, 2, true});
    send(s, msg::Fx_Set{Fx_Field::Rotate, 10, true});
    send(s, msg::Fx_Set{Fx_Field::T_Pos_Y, 0.7f, true});
    send(s, msg::Key_Remove{});
    const videocore::Title& ti = *videocore::find_title(s.project, clip(s, t).title);
    EXPECT_FLOAT_EQ(ti.size, 0.2f) << "its size doubled";
    EXPECT_FLOAT_EQ(ti.tilt, 10.f);
    EXPECT_FLOAT_EQ(ti.pos[1], 0.7f);
    EXPECT_EQ(clip(s, t).key_count, 0);
    // Capped at 0.4.
    send(s, msg::Key_Here{});
    // The size is 0.2 by now, so a scale of 5 would make it 1.0; it stops at 0.4 instead.
    send(s, msg::Fx_Set{Fx_Field::Scale, 5, true});
    send(s, msg::Key_Remove{});
    EXPECT_FLOAT_EQ(videocore::find_title(s.project, clip(s, t).title)->size, 0.4f);
}

}  // namespace
}  // namespace veska_clips::look_test

// The editing commands on videocore projects: each one's undo step or refusal, undo and
// redo with the unsaved mark, a continuous edit committed before the next command, and the
// timeline's context menu.
#include <gtest/gtest.h>

#include <functional>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/edit/commands.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::commands_test {
namespace {

using testing::fresh;
using testing::send;
using videocore::Fixture;

// Times here are whole numbers with a million to the second, so 4 * sec is 4'000'000. The literal
// keeps the arithmetic in integers, which lets positions be compared exactly.
constexpr Time sec = 1'000'000;

// An empty history gives an empty name, so a check against a real step name fails instead of
// reading back() of an empty list.
std::string last_step(const State& s) {
    return s.history.undo.empty() ? "" : std::string(s.history.undo.back().name);
}

// Lanes count from 0 within their kind, so lane 1 is the one the notices call V2.
std::uint32_t video_lane(State& s, int lane) {
    return videocore::at_lane(s.project, videocore::Track_Kind::Video, lane, false);
}

// Builds the slider's messages by hand, then checks that the next command first closes the open
// edit as its own step and only then records itself. If both fell into one step, or in the other
// order, the two undos at the end would land on the wrong states.
TEST(Clips_Edits, SliderChangesThenSplitAreTwoStepsInOrder) {
    State s = fresh();
    Fixture f(s.project);
    // One call places two clips, the video and its sound, which is why the counts below go from 2
    // to 4 after the split.
    const std::uint32_t clip = f.place_video(0, 4 * sec);
    s.sel = {clip};
    s.playhead = 2 * sec;
    // Later checks are relative to this count, so steps the setup may have recorded don't matter.
    const auto steps = s.history.undo.size();
    // A volume slider dragged: the handler opens the edit once and changes the live project
    // with each value; ticks and frames in between leave it open.
    for (int i = 0; i < 20; ++i) {
        // Called again for each value although the edit is already open. The state kept for undo
        // has to stay the one from the first call: were it replaced each time, undoing the slider
        // would give -18 and not 0.
        gesture_begin(s, "Volume");
        s.project.clips.change_if([&](const videocore::Clip& c) { return c.id == clip; },
                                  [&](videocore::Clip& c) { c.volume_db = -float(i); });
        // The last field false says that the value isn't final, so the edit stays open. The next
        // test sends true.
        send(s, msg::Fx_Set{Fx_Field::Volume, -float(i), false});
        // Even rounds send a frame tick and odd rounds a timer tick, so both kinds come between
        // slider values and neither may close the edit.
        send(s, i % 2 ? Msg(msg::Tick{250}) : Msg(msg::Frame_Tick{}));
        ASSERT_TRUE(s.gesture_before) << "still open after " << i;
    }
    EXPECT_EQ(s.history.undo.size(), steps) << "nothing recorded while the slider moves";
    // Sent while the volume edit is still open. It adds two steps: "Volume" at index steps, then
    // "Split" right after it.
    send(s, msg::Split_Here{});
    ASSERT_EQ(s.history.undo.size(), steps + 2);
    EXPECT_EQ(s.history.undo[steps].name, "Volume");
    EXPECT_EQ(s.history.undo[steps + 1].name, "Split");
    EXPECT_EQ(s.project.clips->size(), 4u) << "the video and its sound cut";
    send(s, msg::Undo{});
    EXPECT_EQ(s.project.clips->size(), 2u) << "undo takes the split away first";
    // The loop's last value is i = 19, so -19 shows that the first undo left the slider change
    // whole.
    EXPECT_EQ(videocore::find_clip(s.project, clip)->volume_db, -19.f);
    send(s, msg::Undo{});
    EXPECT_EQ(videocore::find_clip(s.project, clip)->volume_db, 0.f) << "then the whole slider change";
}

// The counterpart of the drag above: one message with the final flag set must close the edit,
// record the step and remake the mix without waiting for another command.
TEST(Clips_Edits, AFinalSliderValueCommitsAtOnce) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t clip = f.place_video(0, 4 * sec);
    gesture_begin(s, "Volume");
    s.project.clips.change_if([&](const videocore::Clip& c) { return c.id == clip; },
                              [](videocore::Clip& c) { c.volume_db = 3; });
    send(s, msg::Fx_Set{Fx_Field::Volume, 3, true});
    // gesture_before is held only while an edit is open, so an empty one means that the edit has
    // been closed.
    EXPECT_FALSE(s.gesture_before);
    EXPECT_EQ(last_step(s), "Volume");
    EXPECT_TRUE(s.mix_dirty == false && s.mix) << "the mix plan is made again after the step";
}

// The unsaved mark hangs on versions: undo and redo have to bring back the version that belongs to
// each state, not hand out a new one. Otherwise, undoing back to the save would still read as
// changed.
TEST(Clips_Edits, UndoBackToTheSavedStateReadsClean) {
    State s = fresh();
    Fixture f(s.project);
    f.place_video(0, 4 * sec);
    // Stands in for a save: from here on, the present version counts as the saved one.
    s.saved_version = s.history.version;
    // Inside the clip, which runs from 0 to 4 s, so that the split has something to cut.
    s.playhead = sec;
    send(s, msg::Marker_Here{});
    send(s, msg::Split_Here{});
    EXPECT_TRUE(unsaved(s));
    send(s, msg::Undo{});
    send(s, msg::Undo{});
    EXPECT_FALSE(unsaved(s)) << "back at the saved state";
    send(s, msg::Redo{});
    send(s, msg::Redo{});
    // Taken after both redos. Going back two steps and forward two again must end on this same
    // number.
    const auto version = s.history.version;
    EXPECT_EQ(s.project.clips->size(), 4u);
    send(s, msg::Undo{});
    send(s, msg::Undo{});
    send(s, msg::Redo{});
    send(s, msg::Redo{});
    EXPECT_EQ(s.history.version, version) << "undo twice, redo twice: the same version";
    send(s, msg::Undo{});
    send(s, msg::Undo{});
    // The new marker goes to the end and not to 1 s, so it is a different edit from the one just
    // undone. It must read as unsaved although undo had returned to the saved state.
    send(s, msg::Go_End{});
    send(s, msg::Marker_Here{});
    EXPECT_TRUE(unsaved(s)) << "undo then a new edit reads changed";
    EXPECT_TRUE(s.history.redo.empty()) << "and nothing is left to redo";
}

// An undo sent during a move is ignored and leaves the marker. The drag is set straight in the
// state, so no pointer messages are involved, and the same message works once the drag is over.
TEST(Clips_Edits, UndoWaitsForADragToEnd) {
    State s = fresh();
    send(s, msg::Marker_Here{});
    s.drag = Drag_Kind::Move;
    send(s, msg::Undo{});
    EXPECT_EQ(s.project.markers->size(), 1u);
    s.drag = Drag_Kind::None;
    send(s, msg::Undo{});
    EXPECT_EQ(s.project.markers->size(), 0u);
}

TEST(Clips_Edits, AnEditThatChangesNothingLeavesNoStep) {
    State s = fresh();
    send(s, msg::Set_Rate{30});
    EXPECT_EQ(last_step(s), "Frame Rate") << "the shape now counts as chosen";
    const auto steps = s.history.undo.size();
    // Cleared by hand, so a true value below could only come from the two messages that change
    // nothing.
    s.redraw = false;
    send(s, msg::Set_Rate{30});
    // Wide is the shape the project already has, so this must record nothing, just like the
    // repeated rate.
    send(s, msg::Set_Shape{videocore::Shape::Wide});
    EXPECT_EQ(s.history.undo.size(), steps);
    EXPECT_FALSE(s.redraw);
    send(s, msg::Set_Shape{videocore::Shape::Tall});
    EXPECT_EQ(last_step(s), "Project Shape");
    EXPECT_EQ(s.project.shape, videocore::Shape::Tall);
}

// One editing command on a small project: two videos with their sounds on V1 (0–4 s and
// 6–10 s) and a sound alone on A2 (0–3 s).
struct Command_Case {
    const char* name;
    // Runs before the steps are counted, so anything it adds to the history is left out of the
    // comparison.
    std::function<void(State&, std::uint32_t first, std::uint32_t second)> set_up;
    Msg msg;
    const char* step;    // the undo step recorded, or "" for none
    const char* notice;  // the status line after it, or "" for none
    // May be null. The case then rests on the step, the notice and the project's validity alone.
    std::function<void(const State&, std::uint32_t first, std::uint32_t second)> check;
};

// The common project has five clips: two videos, their two sounds and the lone sound. Splitting
// one pair gives 7. Splitting all under the playhead at 1 s cuts the first pair and the lone
// sound, which gives 8. Deleting a pair leaves 3.
TEST(Clips_Edits, EditingCommands) {
    using videocore::find_clip;
    // Dereferences the lookup without a test, so it may be used only for clips that survive the
    // command. The checks hold it by reference, which works because they run inside this function.
    const auto at = [](const State& s, std::uint32_t id) { return find_clip(s.project, id)->at; };
    // The times are picked against the layout: 4 s is the first clip's edge and so not inside it,
    // 5 s is in the middle of the gap from 4 to 6 s, 10 s is the end of the last clip and 11 s is
    // beyond it.
    const std::vector<Command_Case> cases = {
        {"split cuts the clip with its sound", [](State& s, auto a, auto) { s.sel = {a}, s.playhead = 2 * sec; },
         msg::Split_Here{}, "Split", "", [](const State& s, auto, auto) { EXPECT_EQ(s.project.clips->size(), 7u); }},
        {"split with nothing selected cuts everything under the playhead",
         [](State& s, auto, auto) { s.playhead = sec; }, msg::Split_Here{}, "Split", "",
         [](const State& s, auto, auto) { EXPECT_EQ(s.project.clips->size(), 8u); }},
        {"split where no clip is", [](State& s, auto, auto) { s.playhead = 5 * sec; }, msg::Split_Here{}, "", "",
         nullptr},
        {"delete takes the sound along and empties the selection", [](State& s, auto a, auto) { s.sel = {a}; },
         msg::Delete_Sel{false}, "Delete", "",
         [&](const State& s, auto, auto b) {
             EXPECT_EQ(s.project.clips->size(), 3u);
             EXPECT_TRUE(s.sel.empty());
             // A plain delete leaves the hole open, so the second video stays at 6 s. The ripple
             // case below takes out 4 s and expects it at 2 s.
             EXPECT_EQ(at(s, b), 6 * sec);
         }},
        {"ripple delete pulls the later clips in", [](State& s, auto a, auto) { s.sel = {a}; }, msg::Delete_Sel{true},
         "Ripple Delete", "", [&](const State& s, auto, auto b) { EXPECT_EQ(at(s, b), 2 * sec); }},
        {"ripple delete of nothing closes the gap under the playhead",
         [](State& s, auto a, auto) { s.playhead = 5 * sec, s.press_lane = find_clip(s.project, a)->track; },
         msg::Delete_Sel{true}, "Close Gap", "", [&](const State& s, auto, auto b) { EXPECT_EQ(at(s, b), 4 * sec); }},
        {"a locked track refuses the delete",
         [](State& s, auto a, auto) {
             s.sel = {a};
             const auto track = find_clip(s.project, a)->track;
             // Assigns the flag on every track, true for the clip's own and false for the others,
             // so the refusal can only come from that one lock.
             for (auto& t : s.project.tracks.edit()) t.locked = t.id == track;
         },
         msg::Delete_Sel{false}, "", "That track is locked.", nullptr},
        {"ripple delete held by a clip across the gap names its lane",
         [](State& s, auto a, auto) {
             s.sel = {a};
             videocore::Fixture f(s.project);
             // This sound is 1 s long and starts at 5 s. Pulled 4 s earlier it would start at 1 s,
             // inside the sound lying from 0 to 3 s, so A2 stays put and is named while the delete
             // still records its step.
             f.place_sound(1, sec, 5 * sec);  // on A2 after the gap; the sound at 0 s holds A2
         },
         msg::Delete_Sel{true}, "Ripple Delete",
         "A2 stayed where it was: something on it runs across the gap, or it's locked.", nullptr},
        {"cut copies, then deletes", [](State& s, auto a, auto) { s.sel = {a}; }, msg::Copy_Sel{true}, "Delete", "",
         [](const State& s, auto, auto) { EXPECT_EQ(s.clipboard.size(), 2u); }},
        {"paste puts the copy at the playhead over what is there and selects it",
         [](State& s, auto, auto b) {
             // Only the video is selected, yet the copy includes its sound: the check expects two
             // pasted clips.
             s.sel = {b};
             copy_sel(s, false);
             // Emptied so that the two clips selected afterwards can only be the pasted ones.
             s.sel.clear();
             // The 4 s copy then covers 2 to 6 s. It overwrites the second half of the first clip
             // and stops just where the second begins.
             s.playhead = 2 * sec;
         },
         msg::Paste_Here{}, "Paste", "",
         [&](const State& s, auto a, auto) {
             // Inside a lambda this assertion leaves only the lambda, which still protects the
             // sel[0] below from an empty selection. The case loop goes on.
             ASSERT_EQ(s.sel.size(), 2u);
             EXPECT_EQ(at(s, s.sel[0]), 2 * sec);
             EXPECT_EQ(videocore::clip_end(*find_clip(s.project, a)), 2 * sec) << "the first clip overwritten";
         }},
        {"trim the start keeps the part after the playhead where the clip began",
         [](State& s, auto a, auto) { s.sel = {a}, s.playhead = 1 * sec; }, msg::Trim_To{true}, "Trim the Start", "",
         [&](const State& s, auto, auto b) {
             ASSERT_EQ(s.sel.size(), 1u);
             // The kept part is found through the selection, so the check doesn't depend on it
             // still having the first clip's id.
             const auto* kept = find_clip(s.project, s.sel[0]);
             EXPECT_EQ(kept->at, 0);
             // The first second of the source is cut away: the part from 1 to 4 s now starts at 0
             // but still shows the source from 1 s on.
             EXPECT_EQ(kept->src_in, sec);
             EXPECT_EQ(s.playhead, 0);
             // One second was removed, so 6 s becomes 5 s.
             EXPECT_EQ(at(s, b), 5 * sec) << "later clips pulled in";
         }},
        {"trim the end keeps the part before the playhead",
         [](State& s, auto, auto b) { s.sel = {b}, s.playhead = 7 * sec; }, msg::Trim_To{false}, "Trim the End", "",
         [&](const State& s, auto, auto b) {
             // Here the kept part is the front one, and it has to keep its id.
             EXPECT_EQ(s.sel, std::vector<std::uint32_t>{b});
             EXPECT_EQ(videocore::clip_end(*find_clip(s.project, b)), 7 * sec);
         }},
        {"trim on a clip's edge finds no clip", [](State& s, auto, auto) { s.playhead = 4 * sec; }, msg::Trim_To{true},
         "", "Put the playhead inside a clip to trim it there.", nullptr},
        {"close gap inside a clip does nothing",
         [](State& s, auto a, auto) { s.playhead = 2 * sec, s.press_lane = find_clip(s.project, a)->track; },
         msg::Close_Gap_Here{}, "", "", nullptr},
        {"close gap after the last clip does nothing",
         [](State& s, auto a, auto) { s.playhead = 11 * sec, s.press_lane = find_clip(s.project, a)->track; },
         msg::Close_Gap_Here{}, "", "", nullptr},
        {"close gap on the lowest video lane when no lane was pressed",
         [](State& s, auto, auto) { s.playhead = 5 * sec; }, msg::Close_Gap_Here{}, "Close Gap", "",
         [&](const State& s, auto, auto b) { EXPECT_EQ(at(s, b), 4 * sec); }},
        {"previous cut from 0 stays at 0", [](State& s, auto, auto) { s.playhead = 0; }, msg::Go_Cut{-1}, "", "",
         [](const State& s, auto, auto) { EXPECT_EQ(s.playhead, 0); }},
        {"previous cut", [](State& s, auto, auto) { s.playhead = 7 * sec; }, msg::Go_Cut{-1}, "", "",
         [](const State& s, auto, auto) { EXPECT_EQ(s.playhead, 6 * sec); }},
        {"next cut after the last edge goes to the end", [](State& s, auto, auto) { s.playhead = 10 * sec; },
         msg::Go_Cut{1}, "", "", [](const State& s, auto, auto) { EXPECT_EQ(s.playhead, 10 * sec); }},
        {"next cut", [](State& s, auto, auto) { s.playhead = 3 * sec; }, msg::Go_Cut{1}, "", "",
         [](const State& s, auto, auto) { EXPECT_EQ(s.playhead, 4 * sec); }},
    };
    for (const Command_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new state and project, so no case depends on the ones before it.
        State s = fresh();
        Fixture f(s.project);
        const std::uint32_t a = f.place_video(0, 4 * sec), b = f.place_video(0, 4 * sec, 6 * sec);
        f.place_sound(1, 3 * sec);
        c.set_up(s, a, b);
        // Counted after set_up and before the message, so the difference belongs to the command
        // alone.
        const auto steps = s.history.undo.size();
        send(s, c.msg);
        // Tests the first character, so "" means no step. The field must never be null.
        if (*c.step) {
            // Being in the test's own body, a failure here ends the whole test and the remaining
            // cases don't run.
            ASSERT_EQ(s.history.undo.size(), steps + 1);
            EXPECT_EQ(last_step(s), c.step);
        } else {
            EXPECT_EQ(s.history.undo.size(), steps);
        }
        // Compared for "" as well, so a command that should be silent fails if it leaves a notice.
        EXPECT_EQ(s.notice, c.notice);
        if (c.check) c.check(s, a, b);
        // Also run for refused commands, which must leave a valid project too.
        videocore::expect_valid(s.project);
    }
}

// The expected result is taken from holds_snapshot, so the command and that function have to agree
// on which drags block it.
TEST(Clips_Edits, CommandsThatAddClipsWaitForAMoveOrTrimButNotABox) {
    for (Drag_Kind drag : {Drag_Kind::Move, Drag_Kind::Trim, Drag_Kind::Box, Drag_Kind::Scrub}) {
        SCOPED_TRACE(int(drag));
        State s = fresh();
        Fixture f(s.project);
        // The last argument leaves out the sound, so a successful duplicate adds exactly one clip.
        s.sel = {f.place_video(0, 2 * sec, 0, false)};
        s.drag = drag;
        const auto clips = s.project.clips->size();
        send(s, msg::Duplicate_Sel{});
        EXPECT_EQ(s.project.clips->size(), holds_snapshot(drag) ? clips : clips + 1);
    }
}

// Names are trimmed before they are compared, so "  Intro " renames the marker and " Intro  "
// after it changes nothing.
TEST(Clips_Edits, AMarkerNamedAsItWasRecordsNoStep) {
    State s = fresh();
    send(s, msg::Marker_Here{});
    send(s, msg::Marker_Name_Ask{0});
    // The marker being named is held as its index plus one, so marker 0 reads 1.
    EXPECT_EQ(s.marker_naming, 1);
    send(s, msg::Marker_Name_Done{true});
    s.marker_naming = 1;
    veska::text_set(s.marker_text, "  Intro ");
    const auto steps = s.history.undo.size();
    send(s, msg::Marker_Name_Done{true});
    EXPECT_EQ(last_step(s), "Name Marker");
    EXPECT_EQ((*s.project.markers)[0].name, "Intro");
    s.marker_naming = 1;
    veska::text_set(s.marker_text, " Intro  ");
    send(s, msg::Marker_Name_Done{true});
    // Still one more than before the first rename: the second one added nothing.
    EXPECT_EQ(s.history.undo.size(), steps + 1) << "the old name with spaces around it: no step";
    send(s, msg::Marker_Remove{5});
    EXPECT_EQ(s.project.markers->size(), 1u) << "an index no longer valid does nothing";
}

// The sentence turns plural for two lanes and lists them in the order given. The id 999 belongs to
// no track and is left out.
TEST(Clips_Edits, HeldWordsNameTheLanes) {
    State s = fresh();
    const std::uint32_t v2 = video_lane(s, 1),
                        a1 = videocore::at_lane(s.project, videocore::Track_Kind::Audio, 0, false);
    EXPECT_EQ(held_words(s, {v2}), "V2 stayed where it was: something on it runs across the gap, or it's locked.");
    EXPECT_EQ(held_words(s, {v2, 999, a1}),
              "V2, A1 stayed where they were: something on them runs across the gap, or it's locked.");
}

// The second copy finds an empty selection and must leave the clipboard alone. If it stored the
// empty result, the paste would have nothing to put down.
TEST(Clips_Edits, CopyWithNothingSelectedKeepsTheClipboard) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 2 * sec);
    s.sel = {a};
    send(s, msg::Copy_Sel{false});
    s.sel.clear();
    send(s, msg::Copy_Sel{false});
    s.playhead = 5 * sec;
    send(s, msg::Paste_Here{});
    EXPECT_EQ(last_step(s), "Paste");
    EXPECT_EQ(s.sel.size(), 2u) << "the earlier copy, video and sound";
}

// Runs through the command runtime and not send, because the notice goes away with time and the
// test has to move the clock. It must still show at 3999 ms and be gone at 4000.
TEST(Clips_Edits, TrimNoticeClearsAfterFourSeconds) {
    State s = fresh();
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Trim_To{true});
    EXPECT_EQ(s.notice, "Put the playhead inside a clip to trim it there.");
    rt.advance(3999);
    EXPECT_FALSE(s.notice.empty());
    rt.advance(1);
    EXPECT_TRUE(s.notice.empty());
}

// Each part moves the pointer and asks for the menu again. The menu is closed by hand in between
// where the next check is that nothing opened.
TEST(Clips_Edits, BoardMenuOpensOnWhatIsUnderThePointer) {
    State s = fresh();
    Fixture f(s.project);
    const std::uint32_t a = f.place_video(0, 4 * sec), b = f.place_video(1, 4 * sec);
    videocore::marker_toggle(s.project, sec);
    // Ten below the top of the clip's box, so the point is on the clip itself. Both lookups are
    // dereferenced, so the clip has to exist and have a box.
    const auto lane_y = [&](std::uint32_t clip) { return clip_box(s, *videocore::find_clip(s.project, clip))->y + 10; };
    // The ruler near the marker: the marker's menu, whatever lies below.
    s.tl_pointer = {testing::x_at(sec) + 6, 10};
    send(s, msg::Board_Context{});
    EXPECT_TRUE(s.menu.open);
    // The index plus one again: this is the project's first marker.
    EXPECT_EQ(s.menu.marker, 1);
    send(s, msg::Menu_Close{});
    s.tl_pointer = {testing::x_at(3 * sec), 10};
    send(s, msg::Board_Context{});
    EXPECT_FALSE(s.menu.open) << "the ruler away from markers";
    // A clip of a multiple selection keeps the selection; another clip becomes it alone.
    s.sel = {a, b};
    // Both clips cover 2 s, so only the height decides that the second one is hit.
    s.tl_pointer = {testing::x_at(2 * sec), lane_y(b)};
    send(s, msg::Board_Context{});
    EXPECT_EQ(s.menu.clip, b);
    EXPECT_EQ(s.sel.size(), 2u);
    // The pointer stays on the other clip, which isn't in this selection and so has to replace it.
    s.sel = {a};
    send(s, msg::Board_Context{});
    EXPECT_EQ(s.sel, std::vector<std::uint32_t>{b});
    // The gap between the video and the sound lanes, and empty lane space: nothing.
    const auto all = lanes(s);
    const Lane& low_video = all[1];
    // Four below the lower edge of the lower video lane, before the sound lanes begin.
    s.tl_pointer = {testing::x_at(2 * sec), low_video.top + low_video.h + 4};
    send(s, msg::Menu_Close{});
    send(s, msg::Board_Context{});
    EXPECT_FALSE(s.menu.open);
    // A menu made by hand whose item 7 serves as a mark: if it's still there afterwards, the press
    // didn't touch the menu. The pointer is at 8 s, past both clips, which end at 4 s.
    s.menu = Menu{true, 7, 0, 0};
    s.tl_pointer = {testing::x_at(8 * sec), lane_y(a)};
    send(s, msg::Board_Context{});
    EXPECT_EQ(s.menu.item, 7u) << "empty lane space leaves the open menu";
}

}  // namespace
}  // namespace veska_clips::commands_test

// The main window's regions at their sizes, the board's drawing, and the keyboard map with
// its conditions.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/compose/preview.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/testing/cmd_kit.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips::view_test {
namespace {

using testing::fresh;
using testing::Window;
using videocore::Fixture;

// Times are whole microseconds, so 2 * sec is two seconds on the timeline.
constexpr Time sec = 1'000'000;

TEST(Clips_View, RegionSizes) {
    State s = fresh();
    // Window size and selection go in; the other five numbers are what regions() must answer.
    struct Row {
        float w, h;
        bool clip;
        // At 1360 by 860 the timeline takes 42% of the height, 361.2, and the top row gets 860 -
        // 361.2 - 36 = 462.8. The viewer has 1360 - 300 = 1060, less 330 with the inspector open.
        // The board is the timeline less 150 of track headers and 40 of toolbar. The small windows
        // hit the floors: 230 for the timeline, 120 for the top row, and 100 for the viewer, where
        // 380 - 300 - 330 would be below zero.
        float timeline, top, viewer, board_w, board_h;
    } const rows[] = {
        {1360, 860, false, 361.2f, 462.8f, 1060, 1210, 321.2f},
        {1360, 860, true, 361.2f, 462.8f, 730, 1210, 321.2f},
        {640, 360, false, 230, 120, 340, 490, 190},
        {380, 360, true, 230, 120, 100, 230, 190},
    };
    Fixture f(s.project);
    const auto clip = f.place_video(0, sec);
    for (const Row& r : rows) {
        // Both arms of the choice must have one type, so the empty list spells its own out.
        s.sel = r.clip ? std::vector{clip} : std::vector<std::uint32_t>{};
        const Regions g = regions(s, r.w, r.h);
        EXPECT_FLOAT_EQ(g.timeline, r.timeline) << r.w << "x" << r.h;
        EXPECT_FLOAT_EQ(g.top_row, r.top) << r.w << "x" << r.h;
        EXPECT_FLOAT_EQ(g.viewer, r.viewer) << r.w << "x" << r.h;
        // The inspector doesn't shrink with the window: even at 380 wide it keeps its 330, and the
        // viewer gives way.
        EXPECT_FLOAT_EQ(g.inspector, r.clip ? 330 : 0);
        EXPECT_FLOAT_EQ(g.board_w, r.board_w);
        EXPECT_FLOAT_EQ(g.board_h, r.board_h);
    }
    // The selection is not empty here, so regions() has to look the id up and can't go by the
    // count alone.
    s.sel = {clip + 100};  // an id that names no clip: no inspector
    EXPECT_FLOAT_EQ(regions(s, 1360, 860).inspector, 0);
}

TEST(Clips_View, TheWindowPlacesItsRegions) {
    State s = fresh();
    Window w;
    w.build(s);
    // Regions are found by their accessible names, so renaming one in the view breaks this test. A
    // name not found gives an empty result, hence the ASSERT before the boxes are read.
    const auto media = w.named("Media"), viewer = w.named("Viewer"), board = w.named("Timeline");
    ASSERT_TRUE(media && viewer && board);
    EXPECT_FLOAT_EQ(media->x, 0);
    EXPECT_FLOAT_EQ(media->y, 36);
    EXPECT_FLOAT_EQ(media->w, 300);
    EXPECT_FLOAT_EQ(viewer->x, 300);
    EXPECT_FLOAT_EQ(viewer->w, 1060);
    EXPECT_FLOAT_EQ(board->x, 150);
    // The top row's 462.8, the 36 above it and the toolbar's 40 add up to 538.8; the sum is in
    // floats, so it is compared with some slack.
    EXPECT_NEAR(board->y, 462.8f + 36 + 40, 0.01);
    EXPECT_FLOAT_EQ(board->w, 1210);
    EXPECT_FALSE(w.named("Inspector"));
    // Building the view writes this width into the state. The overview strip in the toolbar takes
    // its own width from it as well.
    EXPECT_EQ(s.tl_width, 1210) << "the board keeps its size for the gestures";

    Fixture f(s.project);
    // The fixture works on the project inside s, so the next build sees the clip without any
    // message being sent.
    s.sel = {f.place_video(0, sec)};
    w.build(s);
    ASSERT_TRUE(w.named("Inspector"));
    EXPECT_FLOAT_EQ(w.named("Inspector")->w, 330);
    EXPECT_FLOAT_EQ(w.named("Viewer")->w, 730);
}

TEST(Clips_View, BoardDrawsClipsRulerAndPlayhead) {
    State s = fresh();
    Fixture f(s.project);
    const auto v = f.place_video(0, 2 * sec, sec, true);  // its sound lands on the first sound lane
    s.playhead = 2 * sec;
    Window w;
    w.build(s);
    // The window reports boxes from its own corner while clip_box and lanes count from the
    // board's, so the board's corner is taken off before they are compared.
    const veska::Vec2 at{w.named("Timeline")->x, w.named("Timeline")->y};
    // Boxes are told apart by fill colour alone. A new colour for clips on the board has to be
    // changed here too, and another box of the same colour would upset the counts below.
    const auto video = w.filled(veska::rgb(0x3d6fd6)), sound = w.filled(veska::rgb(0x2f9a68));
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(sound.size(), 1u);
    const auto vb = *clip_box(s, *videocore::find_clip(s.project, v));
    EXPECT_FLOAT_EQ(video[0].x - at.x, vb.x);
    EXPECT_FLOAT_EQ(video[0].y - at.y, vb.y);
    EXPECT_FLOAT_EQ(video[0].w, 80);
    // Index 2 is the third lane from the top, the first one for sound; a clip's box starts 2 px
    // below the top of its lane.
    EXPECT_FLOAT_EQ(sound[0].y - at.y, lanes(s)[2].top + 2) << "on the first sound lane";
    const auto head = w.filled(veska::rgb(0xf05a4f));
    ASSERT_FALSE(head.empty());
    // The playhead's line starts one pixel left of its time, as the knife guide does below: 79 + 1
    // = 80.
    EXPECT_FLOAT_EQ(head[0].x - at.x, 79);
    EXPECT_TRUE(w.shows("0:00"));
    EXPECT_TRUE(w.shows("0:05"));
    EXPECT_FALSE(w.shows("Drag videos, photos and sounds here from the media on the left, or from Files."));

    // The knife guide: only with the knife over a clip, at the cut's x.
    s.tl_inside = true;
    // The pointer is kept in the board's coordinates, so the clip's box can be used without adding
    // the corner.
    s.tl_pointer = {vb.x + 20, vb.y + 10};
    w.build(s);
    // The pointer is already over the clip, but the Select tool is in hand, so there is no guide
    // yet.
    EXPECT_TRUE(w.filled(veska::rgb(0xff5a5a)).empty());
    s.tool = Tool::Knife;
    w.build(s);
    const auto guide = w.filled(veska::rgb(0xff5a5a));
    ASSERT_EQ(guide.size(), 1u);
    // The line starts one pixel left of the cut, hence the + 1. Comparing with knife_time proves
    // that the guide shows the time a click would cut at and not the raw pointer.
    EXPECT_FLOAT_EQ(guide[0].x - at.x + 1, float(x_of(s, knife_time(s, vb.x + 20))));
    EXPECT_NEAR(guide[0].x - at.x + 1, vb.x + 20, 1.6f) << "within a frame of the pointer";
    // Still at the height of the same lane but 40 px past the clip's right end, so only the
    // missing clip can hide the guide.
    s.tl_pointer = {vb.x + vb.w + 40, vb.y + 10};
    w.build(s);
    EXPECT_TRUE(w.filled(veska::rgb(0xff5a5a)).empty()) << "no clip under the pointer";
}

TEST(Clips_View, BoardCursor) {
    using veska::Cursor;
    // Rows with several flags set fix which one wins: the bar beats an edge and the tool, an edge
    // beats the volume line, and the volume line beats a key. A Move drag shows the closed hand
    // only once it has moved, while a Slip drag shows it from the start.
    struct Row {
        Drag_Kind drag;
        bool bar, edge, volume, key, moved;
        Tool tool;
        Cursor want;
    } const rows[] = {
        {Drag_Kind::None, false, false, false, false, false, Tool::Select, Cursor::Default},
        {Drag_Kind::None, false, false, false, false, false, Tool::Knife, Cursor::Crosshair},
        {Drag_Kind::None, false, false, false, false, false, Tool::Slip, Cursor::Resize_EW},
        {Drag_Kind::None, true, true, false, false, false, Tool::Knife, Cursor::Default},
        {Drag_Kind::Bar, false, true, false, false, false, Tool::Select, Cursor::Default},
        {Drag_Kind::None, false, true, true, false, false, Tool::Select, Cursor::Resize_EW},
        {Drag_Kind::None, false, false, true, true, false, Tool::Select, Cursor::Resize_NS},
        {Drag_Kind::None, false, false, false, true, false, Tool::Select, Cursor::Grab},
        {Drag_Kind::Move, false, false, false, true, false, Tool::Select, Cursor::Default},
        {Drag_Kind::Move, false, false, false, false, true, Tool::Select, Cursor::Grabbing},
        {Drag_Kind::Slip, false, false, false, false, false, Tool::Slip, Cursor::Grabbing},
        {Drag_Kind::Fade, false, false, false, false, false, Tool::Select, Cursor::Resize_EW},
    };
    for (const Row& r : rows) {
        // Each row starts from a new state, so the flags it doesn't name keep their starting
        // values.
        State s = fresh();
        s.drag = r.drag;
        s.hover_bar = r.bar;
        s.hover_edge = r.edge;
        s.hover_volume = r.volume;
        s.hover_key = r.key;
        s.drag_moved = r.moved;
        s.tool = r.tool;
        EXPECT_EQ(board_cursor(s), r.want) << int(r.drag) << " " << int(r.tool);
    }
}

TEST(Clips_View, StartScreenListsTheRecentFilesFoundOnDisk) {
    // The list is checked against the real disk, so the files are made in a folder of the test's
    // own.
    testkit::Temp_Dir dir;
    const auto at = [&](std::string_view name) { return (dir.path / name).string(); };
    // The stream is a temporary that closes at the end of the statement, so each file is on disk
    // before the state asks about it.
    for (const char* name : {"trip.clips", "x.clip", "b.clips"}) std::ofstream(at(name)) << "{}";
    State s = fresh();
    s.recent = {at("gone.clips"), at("trip.clips"), at("gone2.clips"), at("x.clip"), at("b.clips")};
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    // Any message will do: update sees a list it has no answer for and starts the check, and
    // settle waits until the answer has come back.
    rt.send(msg::Nothing{});
    ASSERT_TRUE(rt.settle());
    // The answer holds places in s.recent and not paths: of the five, numbers 1, 3 and 4 exist.
    EXPECT_EQ(s.recent_there, (std::vector<std::int64_t>{1, 3, 4}));
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Carry on with a project"));
    EXPECT_TRUE(w.shows("trip"));
    EXPECT_TRUE(w.shows("x.clip")) << "only a final .clips is taken off";
    EXPECT_TRUE(w.shows("b"));
    EXPECT_FALSE(w.shows("gone"));

    // An answer for a list since changed is dropped; the new list is asked again.
    s.recent.erase(s.recent.begin() + 1);
    rt.send(msg::Nothing{});
    ASSERT_TRUE(rt.settle());
    // Without trip.clips the list is gone, gone2, x.clip, b, so 2 and 3 exist. The old answer of
    // 1, 3 and 4 would now name gone2, b and a place past the end.
    EXPECT_EQ(s.recent_there, (std::vector<std::int64_t>{2, 3}));
    // The start screen leaves once the project has a clip.
    Fixture f(s.project);
    f.place_video(0, sec);
    w.build(s);
    EXPECT_FALSE(w.shows("Carry on with a project"));
}

TEST(Clips_View, EmptyBoardHintAndLaneHeaders) {
    State s = fresh();
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Drag videos, photos and sounds here from the media on the left, or from Files."));
    // A new project already has its tracks, so the headers stand beside the lanes before there is
    // a clip.
    for (const auto& t : *s.project.tracks) EXPECT_TRUE(w.shows(t.name)) << t.name;
}

// The chords of the map without a dialog, and the message type of each.
std::vector<std::pair<std::string, std::size_t>> chords(const State& s) {
    std::vector<std::pair<std::string, std::size_t>> out;
    // The keys are copied into strings of their own because the map lives only as long as this
    // loop. The index tells the type of message and not its contents, so zooming in and out give
    // the same number.
    for (const Binding& b : key_map(s)) out.emplace_back(std::string(b.keys), b.msg.index());
    return out;
}

// The message of a chord when it is of type M.
template <class M>
std::optional<M> sent(const State& s, std::string_view keys) {
    // The map is built anew on each call, so a test can change the state and ask again at once. A
    // chord that is bound to another type of message counts as not found.
    for (const Binding& b : key_map(s))
        if (b.keys == keys)
            if (const M* m = msg_if<M>(b.msg)) return *m;
    return std::nullopt;
}

TEST(Clips_Keys, TheMapWithoutADialog) {
    State s = fresh();
    const auto all = chords(s);
    // A count, so a chord added to or dropped from the map has to be entered here as well: 66 - 8
    // - 2 = 56.
    EXPECT_EQ(all.size(), 56u) << "66 rows less the eight nudges, Escape and Enter";
    // A chord that the parser can't read could never be pressed, and nothing else in this test
    // would notice.
    for (const auto& [keys, index] : all) EXPECT_TRUE(veska::shortcut_parse(keys).ok) << keys;
    ASSERT_TRUE(sent<msg::Play_Toggle>(s, "Space"));
    EXPECT_EQ(sent<msg::Shuttle>(s, "J")->direction, -1);
    EXPECT_EQ(sent<msg::Shuttle>(s, "L")->direction, 1);
    EXPECT_EQ(sent<msg::Step_Frame>(s, "Shift+Left")->frames, -10);
    EXPECT_EQ(sent<msg::Go_Cut>(s, "Down")->direction, 1);
    // Ripple closes the gap the clip leaves; without it the later clips stay where they are.
    EXPECT_TRUE(sent<msg::Delete_Sel>(s, "Shift+Backspace")->ripple);
    EXPECT_FALSE(sent<msg::Delete_Sel>(s, "Delete")->ripple);
    EXPECT_TRUE(sent<msg::Copy_Sel>(s, "Ctrl+X")->cut);
    EXPECT_FALSE(sent<msg::Copy_Sel>(s, "Ctrl+C")->cut);
    EXPECT_TRUE(sent<msg::Trim_To>(s, "Q")->start);
    EXPECT_EQ(sent<msg::Tool_Pick>(s, "C")->tool, Tool::Knife);
    EXPECT_EQ(sent<msg::Tool_Pick>(s, "Y")->tool, Tool::Slip);
    EXPECT_EQ(sent<msg::Zoom_Step>(s, "Plus")->step, 1);
    // On many keyboards the plus sign is Shift with the equals key, so the bare key zooms in too.
    EXPECT_EQ(sent<msg::Zoom_Step>(s, "Equal")->step, 1);
    EXPECT_EQ(sent<msg::Zoom_Step>(s, "Minus")->step, -1);
    EXPECT_TRUE(sent<msg::Redo>(s, "Ctrl+Y") && sent<msg::Redo>(s, "Ctrl+Shift+Z"));
    EXPECT_TRUE(sent<msg::Split_Here>(s, "Ctrl+B") && sent<msg::Save>(s, "Ctrl+S"));
    // The topic is read from the state while the map is built, so F1 goes back to the help page
    // seen last.
    EXPECT_EQ(sent<msg::Help_Open>(s, "F1")->topic, 0);
    s.help_last = 3;
    EXPECT_EQ(sent<msg::Help_Open>(s, "F1")->topic, 3);
    // Every chord once.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i].first, all[j].first);
}

TEST(Clips_Keys, NothingWhileADialogWaits) {
    // Each entry puts up one thing that waits for an answer. A dialog added to the app belongs
    // here too, or its letters could reach the editing keys.
    const std::function<void(State&)> dialogs[] = {
        [](State& s) { s.export_open = true; },
        [](State& s) { s.pending = Project_Action::Close; },
        [](State& s) { s.palette_open = true; },
        [](State& s) { s.marker_naming = 1; },
        [](State& s) { s.versions_open = true; },
        [](State& s) { s.space_open = true; },
        [](State& s) { s.report_open = true; },
        [](State& s) { s.save_here_open = true; },
        [](State& s) {
            // There is no flag for this one: a safety copy in the list is what puts the question
            // up.
            s.recovery.push_back({"/d/1-1.clips", "", 0});
        },
    };
    for (std::size_t i = 0; i < std::size(dialogs); ++i) {
        // A new state each time, so every dialog has to silence the map by itself.
        State s = fresh();
        dialogs[i](s);
        EXPECT_TRUE(key_map(s).empty()) << "dialog " << i;
    }
}

TEST(Clips_Keys, EscapeEnterAndNudges) {
    State s = fresh();
    // sent() looks for the one type, so this says that Escape doesn't pick a tool while Select is
    // already in hand.
    EXPECT_FALSE(sent<msg::Tool_Pick>(s, "Escape")) << "nothing to back out of";
    s.tool = Tool::Knife;
    EXPECT_EQ(sent<msg::Tool_Pick>(s, "Escape")->tool, Tool::Select);
    // The knife is still in hand, yet Escape now stops the pick. Each cause is cleared before the
    // next is set, so the three are tried one by one.
    s.zoom_clip = 3;
    EXPECT_TRUE(sent<msg::Track_Stop>(s, "Escape")) << "a zoom box being picked";
    s.zoom_clip = 0;
    s.follow_pick = 4;
    EXPECT_TRUE(sent<msg::Track_Stop>(s, "Escape"));
    s.follow_pick = 0;
    s.follow_clip = 4;
    EXPECT_TRUE(sent<msg::Track_Stop>(s, "Escape")) << "a follow job running";
    // The follow job still runs here, so this is about order: Escape leaves full screen and
    // doesn't stop the job. Full screen stays on for the rest of the test.
    s.full = true;
    EXPECT_TRUE(sent<msg::Full_Toggle>(s, "Escape")) << "full screen first, the pick after";
    // Enter is bound only while something in the bin is picked, and zero stands for no pick.
    EXPECT_FALSE(sent<msg::Bin_Add>(s, "Enter"));
    s.bin_pick = 7;
    ASSERT_TRUE(sent<msg::Bin_Add>(s, "Enter"));
    EXPECT_EQ(sent<msg::Bin_Add>(s, "Enter")->media, 7u);
    Fixture f(s.project);
    s.sel = {f.place_video(0, sec)};
    EXPECT_FALSE(sent<msg::Nudge>(s, "Alt+Left")) << "no picture frame in the viewer";

    // A frame in the viewer: the nudges bind only while the selected clip is one of its layers.
    const std::uint32_t other = f.place_video(0, sec, 2 * sec);
    // The preview is filled by hand with what it would have drawn, so no frame has to be composed.
    s.preview = std::make_shared<Preview>();
    s.view_canvas = 5;
    Drawn d;
    d.ref.clip = other;
    s.preview->drawn = {d};
    EXPECT_FALSE(sent<msg::Nudge>(s, "Alt+Left")) << "only another clip is drawn";
    // The list holds a copy of d, so changing d leaves the first layer alone, and the push adds
    // the selected clip as a second. It need not be the only layer for the nudges to bind.
    d.ref.clip = s.sel.front();
    s.preview->drawn.push_back(d);
    // One pixel a press and ten with Shift. The y axis grows downwards, so up is negative.
    const struct {
        const char* keys;
        float x, y;
    } steps[] = {{"Alt+Left", -1, 0},      {"Alt+Right", 1, 0},        {"Alt+Up", 0, -1},
                 {"Alt+Down", 0, 1},       {"Alt+Shift+Left", -10, 0}, {"Alt+Shift+Right", 10, 0},
                 {"Alt+Shift+Up", 0, -10}, {"Alt+Shift+Down", 0, 10}};
    for (const auto& st : steps) {
        const auto n = sent<msg::Nudge>(s, st.keys);
        ASSERT_TRUE(n) << st.keys;
        EXPECT_EQ(n->step[0], st.x) << st.keys;
        EXPECT_EQ(n->step[1], st.y) << st.keys;
    }
    // Escape, Enter and the eight nudges are all bound by now, which the check on a new state
    // couldn't cover, so clashes are looked for again.
    const auto all = chords(s);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i].first, all[j].first);
    // The drawn layers are still listed, so the missing canvas alone must take the nudges away.
    s.view_canvas = 0;
    EXPECT_FALSE(sent<msg::Nudge>(s, "Alt+Left")) << "the viewer lost its picture";
}

TEST(Clips_Keys, TheViewRegistersTheMap) {
    State s = fresh();
    Window w;
    w.build(s);
    // Asks the built window and not key_map, so it proves that the view hands the map on.
    const auto has = [&](std::string_view keys) {
        const veska::Key_Combo c = veska::shortcut_parse(keys);
        return veska::shortcut_registered(w.ui, c.key, c.mods);
    };
    EXPECT_TRUE(has("Space"));
    EXPECT_TRUE(has("Ctrl+Z"));
    s.export_open = true;
    // The same window is built again, so the shortcuts of the build before must go when the map
    // comes back empty.
    w.build(s);
    EXPECT_FALSE(has("Space")) << "Space does nothing while the export dialog is open";
    EXPECT_FALSE(has("Ctrl+Z"));
}

TEST(Clips_View, TheDialogsSayWhatTheyAsk) {
    State s = fresh();
    Window w;
    w.build(s);
    EXPECT_FALSE(w.shows("Save the changes first?")) << "nothing waits";
    EXPECT_FALSE(w.shows("Untitled"));

    const struct {
        // A project without a path is called Untitled. Only a lower-case .clips at the end is
        // taken off the name, so .CLIPS stays in the question.
        const char* path;
        const char* text;
    } names[] = {{"", "\u201cUntitled\u201d has changes that haven't been saved."},
                 {"/films/Holiday.clips", "\u201cHoliday\u201d has changes that haven't been saved."},
                 {"/films/Holiday.CLIPS", "\u201cHoliday.CLIPS\u201d has changes that haven't been saved."}};
    for (const auto& n : names) {
        s.project_path = n.path;
        s.pending = Project_Action::Close;
        w.build(s);
        EXPECT_TRUE(w.shows("Save the changes first?"));
        EXPECT_TRUE(w.shows(n.text)) << n.path;
        for (const char* b : {"Don't Save", "Cancel", "Save"}) EXPECT_TRUE(w.shows(b)) << b;
        EXPECT_TRUE(key_map(s).empty()) << "no editing keys under the question";
    }

    // The safety copy waits for the question to be answered.
    s.project_path.clear();
    // The path of the safety copy, the project it belongs to, and the time in seconds since 1970:
    // 1'772'712'000 / 86'400 = 20'517.5 days, which is noon on 5 March 2026 in UTC.
    s.recovery.push_back({"/d/1-1.clips", "/films/Trip.clips", 1'772'712'000});
    w.build(s);
    // The question about closing is still pending from the loop above, and two dialogs must not
    // show at once.
    EXPECT_FALSE(w.shows("Bring back your work?"));
    s.pending = Project_Action::None;
    {
        // The hour in the text is local time, and it is worked out during the build, so the build
        // has to happen while the zone is pinned.
        testkit::Env_Guard tz("TZ", "UTC");
        tzset();
        w.build(s);
    }
    // The guard has put TZ back, but the C library keeps the zone it read last until tzset is
    // called again. Without this, later tests would run in UTC.
    tzset();
    EXPECT_TRUE(w.shows("Bring back your work?"));
    EXPECT_TRUE(
        w.shows("Clips closed before \u201cTrip\u201d was saved. It has a safety copy from 12:00, 5 March 2026."));
    for (const char* b : {"Throw It Away", "Bring It Back"}) EXPECT_TRUE(w.shows(b)) << b;
    s.recovery.clear();

    s.save_here_open = true;
    s.save_here_for = Save_For::Export;
    s.save_here_problem = "Give it a name.";
    w.build(s);
    for (const char* t : {"Export To", "Name", "Folder", "Choose", "Give it a name."}) EXPECT_TRUE(w.shows(t)) << t;
    s.save_here_for = Save_For::Project;
    // The dialog stays open and only its purpose changes, so the title and the folder button must
    // follow save_here_for.
    w.build(s);
    EXPECT_TRUE(w.shows("Save the Project"));
    EXPECT_FALSE(w.shows("Choose"));
}

TEST(Clips_Inspector, TheSectionsFollowTheKindOfClip) {
    State s = fresh();
    Fixture f(s.project);
    const auto video = f.place_video(0, 6 * sec, 0, true);
    // The photo goes on the video's own track at 20 s, well clear of the 6 s clip, so the kind of
    // clip and not the track decides which sections show.
    const auto photo_media = f.media(videocore::Media_Kind::Image, 0);
    const auto photo =
        videocore::place(s.project, photo_media, videocore::find_clip(s.project, video)->track, 20 * sec).ids.at(0);
    const auto sound = f.place_sound(1, 20 * sec, 0);
    Window w;
    w.build(s);
    EXPECT_FALSE(w.named("Inspector")) << "nothing selected";
    // There are clips in the project but none with this id, so a selection that isn't empty is not
    // enough to open the panel.
    s.sel = {999};
    w.build(s);
    EXPECT_FALSE(w.named("Inspector")) << "the first id names no clip";

    struct Case {
        std::uint32_t clip;
        std::vector<std::string_view> shown, hidden;
    };
    const std::vector<Case> cases = {
        {video,
         {"Picture", "Fades", "Colour", "Effects", "Speed", "Freeze frame", "Shaky?", "Move it over time"},
         {"Sound"}},
        {photo, {"Picture", "Fades", "Colour", "Effects"}, {"Speed", "Freeze frame", "Shaky?", "Sound"}},
        {sound,
         {"Sound", "Fades", "Speed", "Backwards copy after it", "Quieter when people talk (all of A2)"},
         {"Picture", "Freeze frame", "Shaky?"}},
    };
    for (const Case& c : cases) {
        // The video is selected second in every case, so the sections must come from the first id.
        // If the whole selection counted, the sound would show Picture as well.
        s.sel = {c.clip, video};
        w.build(s);
        const auto panel = w.named("Inspector");
        ASSERT_TRUE(panel);
        EXPECT_FLOAT_EQ(panel->w, 330);
        for (auto text : c.shown) EXPECT_TRUE(w.shows(text)) << c.clip << ": " << text;
        for (auto text : c.hidden) EXPECT_FALSE(w.shows(text)) << c.clip << ": " << text;
    }
    // Fades end at half the clip, 5 s at most; odd speeds keep their pitch; a look of its own.
    s.sel = {video};
    // The first function picks the clips to change and the second changes them; the edit goes
    // straight into the project without a message.
    s.project.clips.change_if([&](const videocore::Clip& c) { return c.id == video; },
                              [](videocore::Clip& c) {
                                  c.speed = 3;
                                  // The panel shows whole hundredths: 0.123 * 100 = 12.3, so
                                  // "+12". The odd value also fits none of the ready looks, which
                                  // makes the look "Your own".
                                  c.look.bright = 0.123f;
                              });
    w.build(s);
    EXPECT_TRUE(w.shows("The sound keeps its pitch."));
    EXPECT_TRUE(w.shows("Your own"));
    EXPECT_TRUE(w.shows("+12")) << "brightness, signed";
}

TEST(Clips_Inspector, PathsUnderHomeShowWithATilde) {
    testkit::Env_Guard home("HOME", "/home/ann");
    EXPECT_EQ(home_words("/home/ann/Videos/a.mp4"), "~/Videos/a.mp4");
    EXPECT_EQ(home_words("/home/ann"), "~");
    EXPECT_EQ(home_words("/media/x.mp4"), "/media/x.mp4");
    // An empty home is the start of every path, so without a check of its own it would put a tilde
    // before them all.
    home.set("HOME", "");
    EXPECT_EQ(home_words("/home/ann/a.mp4"), "/home/ann/a.mp4");
    // Unset is not the same as empty: getenv then gives a null pointer, which must not be read as
    // text.
    home.unset("HOME");
    EXPECT_EQ(home_words("/home/ann/a.mp4"), "/home/ann/a.mp4");
}

}  // namespace
}  // namespace veska_clips::view_test

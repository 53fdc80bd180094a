// The switches for testing the editor from outside: the debug state line, printed only
// when it changed, and benchmark mode's phases with their report lines and the quit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/compose/preview.hpp"
#include "apps/veska_clips/core/bench.hpp"
#include "apps/veska_clips/core/debug.hpp"
#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/env.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::debug_bench_test {
namespace {

using testing::fresh;
using testing::send;

// Checks the text the editor writes to standard error for use from outside. The debug tests build
// a project, change it by messages or directly, and look for pieces of the state line. The
// benchmark tests hand bench_follow clock values of their own, so eight seconds of playback pass
// without waiting. Project times count microseconds, the state line gives milliseconds, and the
// benchmark clock runs in nanoseconds. The State remembers the line printed last and the benchmark
// phase, so the order of calls within a test matters.
constexpr Time sec = 1'000'000;

// Runs debug_follow once and returns what it wrote, which is empty when the line equals the one
// printed last. A call that prints also renews that memory, so a second call with no change
// between gives nothing. GoogleTest allows one capture of a stream at a time, so this can't be
// used inside another capture.
std::string printed(State& s) {
    ::testing::internal::CaptureStderr();
    debug_follow(s);
    return ::testing::internal::GetCapturedStderr();
}

TEST(Clips_Debug, TheLineIsPrintedOnlyWhenTheStateChanged) {
    State s = fresh();
    videocore::Fixture f(s.project);
    // The one call gives clips=2 in the line. The video starts at 2 s and lasts 4 s, hence
    // V1:[2000+4000], start and length in milliseconds.
    const std::uint32_t clip = f.place_video(0, 4 * sec, 2 * sec);
    s.playhead = 3 * sec;
    const std::string first = printed(s);
    EXPECT_TRUE(first.starts_with("clips-state media=1 clips=2 sel=0 head=3000 playing=false undo= dirty=")) << first;
    EXPECT_TRUE(first.ends_with(" notice=\n")) << first;
    EXPECT_NE(first.find(" V1:[2000+4000]"), std::string::npos) << first;
    EXPECT_EQ(printed(s), "") << "nothing changed";
    send(s, msg::Nothing{});
    EXPECT_EQ(printed(s), "");
    s.sel = {clip};
    // The playhead at 3 s cuts a clip that runs from 2 to 6 s, which leaves 1000 ms before the cut
    // and 3000 ms after it.
    send(s, msg::Split_Here{});
    const std::string split = printed(s);
    EXPECT_NE(split.find(" V1:[2000+1000][3000+3000]"), std::string::npos) << split;
    EXPECT_NE(split.find(" undo=Split "), std::string::npos) << split;
    // The first newline found must be the last character, which rules out a second line.
    EXPECT_EQ(split.find('\n'), split.size() - 1) << "one line";
    EXPECT_EQ(printed(s), "");
    // The selected clip's look: a named colour look and a flip show.
    s.sel = {clip};
    send(s, msg::Fx_Set{Fx_Field::Colour_Look, 6, true});
    send(s, msg::Flip_Sel{false});
    const std::string look = printed(s);
    EXPECT_NE(look.find(",flip:x,"), std::string::npos) << look;
    EXPECT_NE(look.find(",look:6"), std::string::npos) << look;
}

// The pieces passed in begin with a space or a comma, so a match starts at a field's name and not
// in the middle of a longer word.
bool has(const std::string& line, std::string_view piece) {
    return line.find(piece) != std::string::npos;
}

// The viewer's part of the line: the media it shows, what a press would grab, the pointer,
// the selected frame's corners or a line's ends, the full-screen pair and the decoders.
TEST(Clips_Debug, TheViewerPiecesFollowWhatItShowsAndWhereThePointerIs) {
    State s = fresh();
    s.playhead = 1 * sec;
    // The quad expected below follows from this size. The width 0.22 × 1920 = 422.4 puts the sides
    // 211.2 either side of 960, at 749 and 1171 when rounded; the height 0.3 × 1080 = 324 gives
    // 540 ± 162, so 378 and 702.
    send(s, msg::Add_Title{videocore::Title_Style::Box});  // at the centre, 0.22 × 0.3 of 1920 × 1080
    std::string line = debug_line(s);
    EXPECT_TRUE(has(line, " full=false:false ")) << line;
    EXPECT_TRUE(has(line, " decoded=proxy:0,file:0")) << line;
    EXPECT_TRUE(has(line, " ahead=0 ")) << line;
    EXPECT_TRUE(has(line, " vhover=0 ")) << line;
    EXPECT_TRUE(has(line, " vat=0,0 quad=749,378/1171,702")) << line;
    EXPECT_FALSE(has(line, " ends=")) << line;
    EXPECT_FALSE(has(line, " view")) << "nothing shown yet: " << line;
    EXPECT_TRUE(has(line, ",shake:false,")) << line;
    EXPECT_TRUE(has(line, ",area:0.22x0.30,")) << line;
    EXPECT_FALSE(has(line, ",fpos:")) << "it follows nothing";

    // The pointer over the middle of the box, the viewer at half size.
    s.view_scale = 0.5f;
    testing::Pointer p;
    // At half scale the screen point 480, 270 is 480 / 0.5 = 960 and 270 / 0.5 = 540 in frame
    // pixels, which is what vat shows.
    send(s, msg::View_Samples{p.hover(480, 270).take({960, 540})});
    line = debug_line(s);
    EXPECT_TRUE(has(line, " vhover=1 ")) << line;
    EXPECT_TRUE(has(line, " vat=960,540 quad=")) << line;

    send(s, msg::Full_Toggle{});
    EXPECT_TRUE(has(debug_line(s), " full=true:false ")) << "asked, not granted yet";
    send(s, msg::Full_Toggle{});

    // The viewer's table: a frame of media 5 on one decoder key.
    s.preview = std::make_shared<Preview>();
    s.preview->shown[2].media = 5;
    s.preview->shown[2].valid = true;
    s.preview->shown[4].media = 6;  // not valid: not shown
    line = debug_line(s);
    EXPECT_TRUE(has(line, " view5=frame")) << line;
    EXPECT_FALSE(has(line, " view6=")) << line;
    s.preview.reset();

    // An arrow has ends, not corners.
    send(s, msg::Add_Title{videocore::Title_Style::Arrow});
    line = debug_line(s);
    EXPECT_TRUE(has(line, " ends=")) << line;
    EXPECT_FALSE(has(line, " quad=")) << line;
}

// The selected clip's volume line on the board, and the followed position at the playhead.
TEST(Clips_Debug, TheVolumeLineAndTheFollowedPosition) {
    State s = fresh();
    videocore::Fixture f(s.project);
    const std::uint32_t snd = f.place_sound(0, 4 * sec);
    s.sel = {snd};
    const auto box = clip_box(s, *videocore::find_clip(s.project, snd));
    // The box is dereferenced in the lines after this, so the test has to stop here when the clip
    // has none.
    ASSERT_TRUE(box);
    const int mid = int(std::lround(box->x + box->w / 2));
    // The line's range ends at 12 dB, 18 below the top of the box. A volume of 40 dB is expected
    // at that same height, so louder values are held there, while -30 dB lies 3 above the bottom.
    const struct {
        float db;
        float y;
    } lines[] = {{12, box->y + 18}, {-30, box->y + box->h - 3}, {40, box->y + 18}};
    for (const auto& l : lines) {
        // The volume is written straight into the project, without a message or an undo step. Only
        // the matching clip is reached through edit().
        for (std::size_t i = 0; i < s.project.clips.size(); ++i)
            if (s.project.clips[i].id == snd) s.project.clips.edit()[i].volume_db = l.db;
        const std::string want = std::format(",vline:{}@{}", int(std::lround(l.y)), mid);
        EXPECT_TRUE(has(debug_line(s), want)) << l.db << " dB: " << want << " in " << debug_line(s);
    }

    // A title following a path: its position there at the playhead.
    State o = fresh();
    videocore::Fixture g(o.project);
    g.place_video(0, 10 * sec, 0, false);
    add_title(o, videocore::Title_Style::Plain, "Here", 0, 0);
    // add_title leaves the new title selected, which is how its id is found.
    const std::uint32_t title = o.sel.at(0);
    // The path has two points, 0.1, 0.2 at 0 s and 0.5, 0.6 at 2 s. At 1 s the title is halfway
    // between them, 0.1 + 0.4 / 2 = 0.3 and 0.2 + 0.4 / 2 = 0.4.
    send(o, Msg{msg::Track_Done{std::int64_t(title), {{0, {0.1f, 0.2f}}, {2 * sec, {0.5f, 0.6f}}}, -1, true, -1}});
    ASSERT_NE(videocore::find_clip(o.project, title)->follow, 0u);
    o.playhead = 1 * sec;
    EXPECT_TRUE(has(debug_line(o), ",fpos:0.300/0.400")) << debug_line(o);
    o.playhead = 2 * sec;
    EXPECT_TRUE(has(debug_line(o), ",fpos:0.500/0.600")) << debug_line(o);
}

// The value is matched as text and not read as a number, so "01" leaves the mode off just as an
// empty or absent variable does.
TEST(Clips_Bench, OnlyExactlyOneSwitchesItOn) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"yes", false}, {"01", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        testkit::Env_Guard g("TQ_CLIPS_BENCH", c.value ? c.value : "");
        // The guard was given an empty string for the null row, so the variable is removed here to
        // test the case where it isn't set at all.
        if (!c.value) unsetenv("TQ_CLIPS_BENCH");
        EXPECT_EQ(bench_wanted(), c.on) << (c.value ? c.value : "(none)");
    }
}

TEST(Clips_Bench, AReportIsOneLine) {
    ::testing::internal::CaptureStderr();
    bench_say("graphics ready {:.2f} s after start", 1.234);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "clips-bench graphics ready 1.23 s after start\n");
}

TEST(Clips_Bench, ThePhasesReportInTurnAndEndWithQuit) {
    State s = fresh();
    send(s, msg::Add_Title{videocore::Title_Style::Plain});
    ASSERT_EQ(s.project.clips->size(), 1u);
    s.bench = true;
    // A start other than zero shows that the reports count from bench_t0: ready is 3.5 s on the
    // clock but is reported as 2.5 s.
    s.bench_t0 = 1'000'000'000;
    const std::int64_t ready = s.bench_t0 + 2'500'000'000;
    ::testing::internal::CaptureStderr();
    bench_follow(s, ready);
    EXPECT_EQ(s.bench_phase, 0) << "no graphics yet";
    s.gpu_ready = true;
    // The same moment as the call before, so graphics alone held the phase back.
    bench_follow(s, ready);
    EXPECT_EQ(s.bench_phase, 1);
    EXPECT_TRUE(s.playing) << "playing from the start";
    EXPECT_EQ(s.playhead, 0);
    // Counted from the frames already shown when playback began: 240 in 8 s make the 30.0 a second
    // of the report.
    s.frames_shown = s.bench_frames0 + 240;
    // One millisecond short of the 8 s, to fix the exact point where playback gives way to the
    // export.
    bench_follow(s, ready + 7'999'000'000);
    EXPECT_EQ(s.bench_phase, 1) << "8 s of playback";
    // Has to be set before the next call, which starts the export and picks the preset.
    testkit::Env_Guard preset("TQ_CLIPS_BENCH_PRESET", "720p");
    bench_follow(s, ready + 8'000'000'000);
    EXPECT_EQ(s.bench_phase, 2);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.export_as, videocore::Preset::HD_720);
    // The export ends without a file.
    s.export_job.reset();
    s.export_queued = false;
    s.last_export.clear();
    // The export phase began at 8 s after ready, so 9.5 − 8 gives the 1.5 s in the last report.
    const Cmd last = bench_follow(s, ready + 9'500'000'000);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.bench_phase, 3);
    const auto leaves = veska_test::cmd_leaves(last.core);
    EXPECT_TRUE(std::ranges::any_of(leaves, [](const auto* c) { return c->kind == veska::Cmd_Kind::Quit; }));
    // A finished benchmark asks for nothing more, so the quit isn't sent again on later calls.
    EXPECT_EQ(bench_follow(s, ready + 20'000'000'000).core.kind, veska::Cmd_Kind::None) << "finished";
    // The playback report is cut off before its processor figures, which differ from run to run.
    const std::string want[] = {
        "clips-bench graphics ready 2.50 s after start\n",
        "clips-bench proxies and sound ready 2.5 s after start\n",
        "clips-bench played 8.0 s: 240 frames shown (30.0 a second), processor ",
        "clips-bench exporting 720p\n",
        "clips-bench the export didn't finish (1.5 s)\n",
    };
    // Each search starts after the previous match, so reports in the wrong order fail as well as
    // absent ones.
    std::size_t at = 0;
    for (std::string_view w : want) {
        const std::size_t found = out.find(w, at);
        EXPECT_NE(found, std::string::npos) << w << "\nin:\n" << out;
        if (found != std::string::npos) at = found + w.size();
    }
}

}  // namespace
}  // namespace veska_clips::debug_bench_test

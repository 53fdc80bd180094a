// Voice-overs recorded by the real recorder's test-tone path (ffmpeg) behind the guard
// shell: the take filed where recording began on a free sound track, a short take deleted,
// a clip-editing drag refusing to start, and the recorder ending with the editor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/play/voice.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;

struct Voice_Home {
    testkit::Temp_Dir t{"clips-voice"};
    Voice_Home() {
        ::setenv("HOME", t.path.c_str(), 1);
        ::setenv("TQ_CLIPS_NO_SOUND", "1", 1);
    }
    fs::path folder() const { return t.path / "Videos" / "Clips voice-overs"; }
};

std::int64_t size_of(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? -1 : std::int64_t(n);
}

const msg::Voice_Stopped* stopped_in(const std::vector<Msg>& delivered) {
    for (const Msg& m : delivered)
        if (const auto* v = msg_if<msg::Voice_Stopped>(m)) return v;
    return nullptr;
}

// Delivers posted messages until the recorder's end has been handled (before the import it
// starts can answer).
bool stopped_until(veska_test::Cmd_Runtime<State, Msg>& rt) {
    return testkit::wait_for([&] {
        rt.drain();
        return stopped_in(rt.delivered) != nullptr;
    });
}

TEST(Voice, ATakeIsFiledWhereRecordingBeganAndAShortOneIsDeleted) {
    Voice_Home home;
    State s = testing::fresh();
    s.playhead = 2'000'000;
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Voice_Toggle{});
    ASSERT_TRUE(rt.state.voice_on) << rt.state.notice;
    EXPECT_EQ(rt.state.notice, "Recording. Talk now; press Space or the red button to stop.");
    const std::string path = rt.state.voice_path;
    EXPECT_EQ(fs::path(path).parent_path(), home.folder());
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("Voice-over ")) << path;
    ASSERT_TRUE(testkit::wait_for([&] { return size_of(path) > 24'000; }, std::chrono::seconds(20)));
    rt.state.playhead = 9'000'000;  // the playhead moved on while recording
    rt.send(msg::Play_Toggle{});  // Play/Pause ends the recording
    EXPECT_FALSE(rt.state.voice_on);
    ASSERT_TRUE(stopped_until(rt));
    ASSERT_NE(stopped_in(rt.delivered), nullptr);
    const msg::Voice_Stopped v = *stopped_in(rt.delivered);  // a copy: more is delivered later
    EXPECT_EQ(v.path, path);
    EXPECT_EQ(v.from, 2'000'000);
    EXPECT_GE(v.length, 200'000);
    EXPECT_GT(size_of(path), 9643) << "the recorder finished its file";
    EXPECT_EQ(rt.state.notice, "Your voice-over's going on the timeline where you started.");
    ASSERT_TRUE(rt.settle());

    // The same stop seen by the handler alone: the import is queued on a free sound track
    // at the starting time.
    State placed = testing::fresh();
    msg::Voice_Stopped again = v;
    (void)handle::on(placed, again);
    ASSERT_EQ(placed.imports.size(), 1u);
    const Import_Job& job = *placed.imports.front();
    EXPECT_EQ(job.path, path);
    ASSERT_NE(job.group, nullptr);
    EXPECT_EQ(job.group->at, 2'000'000);
    const videocore::Track* lane = videocore::find_track(placed.project, job.group->track);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->kind, videocore::Track_Kind::Audio);

    // Stopped at once: less than a tenth of a second is thrown away.
    rt.delivered.clear();
    rt.send(msg::Voice_Toggle{});
    ASSERT_TRUE(rt.state.voice_on);
    const std::string quick = rt.state.voice_path;
    rt.send(msg::Voice_Toggle{});
    ASSERT_TRUE(stopped_until(rt));
    EXPECT_EQ(rt.state.notice, "Nothing was recorded.");
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(fs::exists(quick));
}

TEST(Voice, ReachingTheProjectsEndEndsTheRecording) {
    Voice_Home home;
    State s = testing::fresh();
    videocore::Fixture(s.project).place_video(0, 4'000'000);
    s.playhead = 1'000'000;
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Voice_Toggle{});
    ASSERT_TRUE(rt.state.voice_on) << rt.state.notice;
    ASSERT_TRUE(rt.state.playing) << "the timeline plays while recording";
    const std::string path = rt.state.voice_path;
    ASSERT_TRUE(testkit::wait_for([&] { return size_of(path) > 24'000; }, std::chrono::seconds(20)));
    rt.send(msg::Frame_Tick{10'000'000'000, 0, 16.7});  // the clock well past the end
    EXPECT_FALSE(rt.state.playing);
    EXPECT_EQ(rt.state.playhead, 4'000'000);
    EXPECT_FALSE(rt.state.voice_on) << "the end of the project ends the recording";
    ASSERT_TRUE(stopped_until(rt));
    EXPECT_EQ(stopped_in(rt.delivered)->from, 1'000'000);
    EXPECT_TRUE(rt.settle());
}

TEST(Voice, OnlyAClipEditingDragKeepsItFromStarting) {
    Voice_Home home;
    struct Case {
        Drag_Kind drag;
        bool starts;
    };
    for (const Case c : {Case{Drag_Kind::Trim, false}, Case{Drag_Kind::Move, false}, Case{Drag_Kind::Key, false},
                         Case{Drag_Kind::Box, true}, Case{Drag_Kind::Scrub, true}}) {
        State s = testing::fresh();
        s.drag = c.drag;
        veska_test::Cmd_Runtime<State, Msg> rt(s, update);
        rt.send(msg::Voice_Toggle{});
        EXPECT_EQ(rt.state.voice_on, c.starts) << int(c.drag);
        if (!c.starts) {
            EXPECT_TRUE(rt.state.notice.empty());
            continue;
        }
        rt.send(msg::Voice_Toggle{});
        EXPECT_TRUE(rt.settle());
    }
}

// Closing the editor stops the recording first; the program stays until the recorder has
// finished its file, which is kept where it is rather than put into a project being let go.
TEST(Voice, ClosingStopsTheRecordingAndWaitsForItsFile) {
    Voice_Home home;
    State s = testing::fresh();
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Voice_Toggle{});
    ASSERT_TRUE(rt.state.voice_on) << rt.state.notice;
    const std::string path = rt.state.voice_path;
    const int guard = rt.state.voice_pid;
    ASSERT_TRUE(testkit::wait_for([&] { return size_of(path) > 24'000; }, std::chrono::seconds(20)));
    rt.send(msg::Close_Ask{});
    EXPECT_FALSE(rt.state.voice_on);
    EXPECT_TRUE(rt.state.quitting) << "nothing unsaved: the editor closes";
    EXPECT_TRUE(keep_running(rt.state)) << "the recorder is still finishing its file";
    ASSERT_TRUE(stopped_until(rt));
    EXPECT_FALSE(keep_running(rt.state));
    EXPECT_GT(size_of(path), 9643) << "the take is kept";
    EXPECT_TRUE(rt.state.imports.empty()) << "nothing is imported while closing";
    EXPECT_EQ(::kill(-guard, 0), -1) << "the recorder is gone";
    EXPECT_TRUE(rt.settle());
}

// With unsaved changes the question comes after the recording has stopped, and the take
// then goes on the timeline as usual.
TEST(Voice, TheUnsavedQuestionComesAfterTheRecordingStopped) {
    Voice_Home home;
    State s = testing::fresh();
    s.saved_version = -5;  // unsaved changes
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Voice_Toggle{});
    ASSERT_TRUE(rt.state.voice_on) << rt.state.notice;
    const std::string path = rt.state.voice_path;
    ASSERT_TRUE(testkit::wait_for([&] { return size_of(path) > 24'000; }, std::chrono::seconds(20)));
    rt.send(msg::Close_Ask{});
    EXPECT_FALSE(rt.state.voice_on);
    EXPECT_FALSE(rt.state.quitting);
    EXPECT_EQ(rt.state.pending, Project_Action::Close);
    ASSERT_TRUE(stopped_until(rt));
    EXPECT_EQ(rt.state.notice, "Your voice-over's going on the timeline where you started.");
    rt.send(msg::Close_Keep{});
    EXPECT_TRUE(rt.settle());
}

// The guard shell ends the recorder once the editor is gone.
TEST(Voice, TheRecorderEndsWithTheEditor) {
    Voice_Home home;
    auto editor = spawn::start({.argv = {"sleep", "60"}});
    ASSERT_TRUE(editor);
    const std::string file = (home.t.path / "take.wav").string();
    auto guard = spawn::start(
        {.argv = voice_argv(file, true, editor->pid), .out = spawn::Output::Null, .new_group = true});
    ASSERT_TRUE(guard);
    ASSERT_TRUE(testkit::wait_for([&] { return size_of(file) > 9643; }, std::chrono::seconds(20)));
    ::kill(editor->pid, SIGKILL);
    ::waitpid(editor->pid, nullptr, 0);
    int status = 0;
    EXPECT_TRUE(testkit::wait_for([&] { return ::waitpid(guard->pid, &status, WNOHANG) == guard->pid; },
                                  std::chrono::seconds(5)));
    EXPECT_EQ(::kill(-guard->pid, 0), -1) << "the recorder went with its guard";
}

TEST(Voice, TheTakesNameAndTheRecordersWords) {
    EXPECT_EQ(voice_file("/h/Videos", 1'767'225'600 + 3600 * 13 + 60 * 5 + 9),
              "/h/Videos/Clips voice-overs/Voice-over 2026-01-01 130509.wav");
    const auto pw = voice_argv("/t/a b.wav", false, 42);
    ASSERT_GE(pw.size(), 4u);
    EXPECT_EQ(pw[0], "sh");
    EXPECT_NE(pw[2].find("kill -0 42 "), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(pw.begin() + 4, pw.end()),
              (std::vector<std::string>{"pw-record", "--rate", "48000", "--channels", "1", "--format", "s16",
                                        "/t/a b.wav"}));
}

}  // namespace
}  // namespace veska_clips

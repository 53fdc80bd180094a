// Safety copies: one copy three seconds after a burst of edits, none for an empty project,
// deletions held back while a copy is being written, and recovery at start: copies of
// runs that are gone offered newest first (a copy whose process id now names another
// program too), none of a live editor, brought back unsaved under their project's path,
// thrown away, or kept for later.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/files/tests/homes.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
using testing::fresh;
using testing::Home;
using testing::send;
using testing::write_project;

std::vector<fs::path> copies() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(autosave_dir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".clips") out.push_back(it->path());
    return out;
}

TEST(Clips_Autosave, ABurstOfEditsWritesOneCopyAfterTheLast) {
    Home home;
    State s = fresh();
    videocore::Fixture(s.project).place_video(0, 4'000'000);
    s.project_path = home.at("trip.clips");
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    for (int i = 0; i < 4; ++i) {
        s.playhead = Time(i) * 500'000;
        rt.send(msg::Marker_Here{});
        rt.advance(1000);
        ASSERT_TRUE(rt.settle());
        EXPECT_TRUE(copies().empty()) << "edit " << i;
    }
    rt.advance(2000);
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_EQ(copies()[0].filename().string(), std::to_string(::getpid()) + "-1.clips");
    EXPECT_EQ(testing::file_text(copies()[0].string() + ".for"), home.at("trip.clips"));
    videocore::Project back;
    ASSERT_EQ(videocore::load(copies()[0].string(), back), videocore::Load_Status::Ok);
    EXPECT_EQ(back.markers->size(), 4u);
    EXPECT_FALSE(s.autosaving);
    EXPECT_FALSE(keep_running(s));

    // A save drops the copy; the next one of this run takes the next number.
    rt.send(msg::Save{});
    EXPECT_TRUE(copies().empty());
    rt.send(msg::Marker_Here{});
    rt.advance(3000);
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_EQ(copies()[0].filename().string(), std::to_string(::getpid()) + "-2.clips");
}

TEST(Clips_Autosave, AnEmptyProjectIsNeverCopied) {
    Home home;
    State s = fresh();
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Add_Track{videocore::Track_Kind::Video});
    rt.advance(3000);
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(copies().empty());
}

TEST(Clips_Autosave, ACopyBeingWrittenIsDeletedOnlyOnceTheWriteEnds) {
    Home home;
    State s = fresh();
    fs::create_directories(autosave_dir());
    s.autosave_path = autosave_dir() + "/1-1.clips";
    testing::write_file(s.autosave_path, "{}");
    testing::write_file(s.autosave_path + ".for", "");
    s.autosaving = true;
    s.autosave_again = true;
    autosave_drop(s);
    EXPECT_TRUE(s.autosave_path.empty());
    EXPECT_FALSE(s.autosave_again);
    EXPECT_TRUE(fs::exists(autosave_dir() + "/1-1.clips")) << "the write may still run";
    EXPECT_TRUE(keep_running(s)) << "the program waits for the write";
    autosaved(s);
    EXPECT_FALSE(fs::exists(autosave_dir() + "/1-1.clips"));
    EXPECT_FALSE(fs::exists(autosave_dir() + "/1-1.clips.for"));
    EXPECT_FALSE(keep_running(s));
}

// Closed with changes ("Don't Save") while a copy's delay is still on its way: the copy goes
// and no new one is written while the program waits to end.
TEST(Clips_Autosave, NoCopyIsLeftBehindAClose) {
    Home home;
    State s = fresh();
    videocore::Fixture(s.project).place_video(0, 4'000'000);
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(msg::Marker_Here{});
    rt.advance(3000);
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(copies().size(), 1u);
    s.playhead = 1'000'000;
    rt.send(msg::Marker_Here{});
    rt.send(msg::Close_Ask{});
    rt.send(msg::Close_Discard{});
    EXPECT_TRUE(s.quitting);
    EXPECT_TRUE(copies().empty());
    rt.advance(3000);
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(copies().empty()) << "the later delay writes nothing";
    EXPECT_FALSE(keep_running(s));
}

// A process that is gone: forked, ended and reaped.
pid_t dead_pid() {
    const pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
}

void leave_copy(pid_t pid, int n, const std::string& project, int clips, std::int64_t age_s) {
    const std::string path = std::format("{}/{}-{}.clips", autosave_dir(), pid, n);
    write_project(path, clips);
    testing::write_file(path + ".for", project);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
}

TEST(Clips_Autosave, CopiesOfRunsThatAreGoneAreOffered) {
    Home home;
    // A live process of this same program (a forked copy of it) and another program.
    const pid_t editor = ::fork();
    if (editor == 0) {
        ::pause();
        ::_exit(0);
    }
    auto shell = testkit::spawn({"sleep", "600"});
    ASSERT_TRUE(shell) << shell.error();
    const pid_t gone = dead_pid();
    leave_copy(gone, 1, home.at("old.clips"), 1, 300);
    leave_copy(gone, 2, "", 2, 100);
    leave_copy(shell->pid, 1, home.at("Films/trip.clips"), 3, 200);
    leave_copy(editor, 1, home.at("busy.clips"), 1, 10);
    leave_copy(::getpid(), 1, home.at("mine.clips"), 1, 10);
    testing::write_file(autosave_dir() + "/notes.txt", "");
    State s = fresh();
    recovery_find(s);
    ::kill(editor, SIGKILL);
    ::waitpid(editor, nullptr, 0);
    ASSERT_EQ(s.recovery.size(), 3u);
    EXPECT_EQ(s.recovery[0].project, "") << "newest first";
    EXPECT_EQ(s.recovery[1].project, home.at("Films/trip.clips"));
    EXPECT_EQ(s.recovery[2].project, home.at("old.clips"));

    // Brought back: the project under its own path, unsaved; the copy deleted.
    recover_later(s);
    const std::string trip = s.recovery[0].path;
    send(s, msg::Recover_Pick{true});
    EXPECT_EQ(s.project.clips->size(), 3u);
    EXPECT_EQ(s.project_path, home.at("Films/trip.clips"));
    EXPECT_TRUE(unsaved(s));
    EXPECT_EQ(s.notice, "Brought back. Save it (Ctrl+S) to keep it.");
    EXPECT_FALSE(fs::exists(trip));
    EXPECT_FALSE(fs::exists(trip + ".for"));
    // Thrown away: deleted, the open project stays.
    const std::string old = s.recovery[0].path;
    send(s, msg::Recover_Pick{false});
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(s.project.clips->size(), 3u);
    EXPECT_TRUE(s.recovery.empty());
    // The one put off is offered again at the next start, with the editor's now that it ended.
    State again = fresh();
    recovery_find(again);
    ASSERT_EQ(again.recovery.size(), 2u);
    EXPECT_EQ(again.recovery[0].project, home.at("busy.clips"));
    EXPECT_EQ(again.recovery[1].project, "");
}

TEST(Clips_Autosave, ACopyThatCantBeReadIsSaidAndDeleted) {
    Home home;
    fs::create_directories(autosave_dir());
    const std::string path = std::format("{}/{}-1.clips", autosave_dir(), dead_pid());
    testing::write_file(path, "not a project");
    State s = fresh();
    recovery_find(s);
    ASSERT_EQ(s.recovery.size(), 1u);
    send(s, msg::Recover_Pick{true});
    EXPECT_EQ(s.notice, "That safety copy couldn't be read.");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(unsaved(s));
}

}  // namespace
}  // namespace veska_clips

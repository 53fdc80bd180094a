// Saving: the extension, versions of what a save replaces (20 kept, consecutive numbers,
// restoring one), the test for a desktop window that never appeared, failures that open
// the in-app dialog (a folder that can't be written, a full disk that keeps the old file
// whole), the home folder written as "~", and the folders later windows start in.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/files/tests/homes.hpp"
#include "apps/videocore/export/export.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
using testing::fresh;
using testing::Home;
using testing::send;

// Places a one-second clip at the given time and records it as an undo step. The clone is taken
// before the clip is placed because done() is handed the project as it stood before the edit.
// ASSERT_TRUE returns from this helper and not from the test that called it.
void add_clip(State& s, Time at) {
    videocore::Project before = videocore::project_clone(s.project);
    videocore::Fixture(s.project).place_video(0, 1'000'000, at, false);
    ASSERT_TRUE(done(s, std::move(before), videocore::Edit_Result::Done, "Add Media"));
}

// The ending is compared with its case, so TRIP.CLIPS counts as a name without the extension and
// becomes TRIP.CLIPS.clips. The one-letter name covers a name shorter than the extension itself.
TEST(Clips_Save, TheExtensionIsAddedUnlessItEndsTheName) {
    Home home;
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"trip", "trip.clips"}, {"trip.clips", "trip.clips"}, {"TRIP.CLIPS", "TRIP.CLIPS.clips"}, {"x", "x.clips"}};
    for (const auto& c : cases) {
        State s = fresh();
        add_clip(s, 0);
        send(s, msg::Save_To{veska::Files{.paths = {home.at(c.given)}, .ok = true}});
        EXPECT_EQ(s.project_path, home.at(c.written)) << c.given;
        EXPECT_TRUE(fs::exists(home.at(c.written)));
        EXPECT_FALSE(unsaved(s));
    }
}

// Follows one file through a first save, a second save, a burst past the limit and a clash of
// version numbers. The expected counts build on the steps before them, so a save added in between
// shifts the numbers further down.
TEST(Clips_Save, EachSaveKeepsWhatItReplaced) {
    Home home;
    const std::string path = home.at("Films/trip.clips");
    fs::create_directories(home.at("Films"));
    State s = fresh();
    add_clip(s, 0);
    send(s, msg::Save_To{veska::Files{.paths = {path}, .ok = true}});
    const std::string root = versions_root();
    EXPECT_TRUE(videocore::versions_of(root, path).empty()) << "a new file keeps no version";
    // The text is read now because the next save replaces it. The kept version must match it byte
    // for byte.
    const std::string first = testing::file_text(path);
    add_clip(s, 2'000'000);
    send(s, msg::Save{});
    auto kept = videocore::versions_of(root, path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testing::file_text(kept[0].path), first);
    // The version folder holds a file called project with the full path of the project it belongs
    // to.
    EXPECT_EQ(testing::file_text(videocore::versions_folder(root, path) + "/project"), path);
    // The folder must be open to its owner alone, mode 0700, even though the version files inside
    // are written with 0644.
    EXPECT_EQ(fs::status(videocore::versions_folder(root, path)).permissions() & fs::perms::all, fs::perms::owner_all);

    // 25 saves in a burst: the numbers never repeat, the newest 20 stay.
    for (int i = 0; i < 24; ++i) {
        // The clips start at 4, 5, 6 seconds and so on. Being one second long, they don't overlap
        // each other or the two placed earlier at 0 and 2 seconds.
        add_clip(s, Time(4 + i) * 1'000'000);
        send(s, msg::Save{});
    }
    kept = videocore::versions_of(root, path);
    ASSERT_EQ(kept.size(), 20u);
    // A strict fall from one entry to the next proves two things at once: the list is newest
    // first, and no number was used twice.
    for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_GT(kept[i - 1].number, kept[i].number) << i;
    videocore::Project oldest;
    ASSERT_EQ(videocore::load(kept.back().path, oldest), videocore::Load_Status::Ok);
    // Version k holds k clips, since each save was made after one more clip was added. Of versions
    // 1 to 25 the newest 20 are 6 to 25, so the oldest one left has 6 clips.
    EXPECT_EQ(oldest.clips->size(), 6u) << "the newest 20 of 25 saves";

    // A save in the same millisecond as the newest version (here: one stamped ahead of the
    // clock) gets the next number.
    const std::int64_t ahead = kept.front().number + 60'000;
    testing::write_file(std::format("{}/{}.clips", videocore::versions_folder(root, path), ahead), first);
    // Nothing was edited since the last save, yet this save must still write the file and keep
    // what it replaced.
    send(s, msg::Save{});
    kept = videocore::versions_of(root, path);
    EXPECT_EQ(kept.front().number, ahead + 1);
}

// Version one has one clip, the file on disk has two, and the open project gets a third that is
// thrown away. The differing counts show which of the three states ended up where.
TEST(Clips_Save, ARestoredVersionIsTheProjectUnsaved) {
    Home home;
    const std::string path = home.at("trip.clips");
    State s = fresh();
    add_clip(s, 0);
    send(s, msg::Save_To{veska::Files{.paths = {path}, .ok = true}});
    add_clip(s, 2'000'000);
    send(s, msg::Save{});
    const std::string two = testing::file_text(path);
    send(s, msg::Versions_Open{});
    ASSERT_TRUE(s.versions_open);
    ASSERT_EQ(s.versions.size(), 1u);
    // The version on offer is the first save, one clip of one second, and not the two clips now in
    // the file.
    EXPECT_EQ(s.versions[0].detail, "1 clip, 0:01 long");
    EXPECT_TRUE(s.versions[0].when.starts_with("Today at ")) << s.versions[0].when;

    // With changes the question comes first; Don't Save restores.
    add_clip(s, 4'000'000);
    send(s, msg::Version_Pick{0});
    EXPECT_FALSE(s.versions_open);
    // Picking closes the list but leaves the project alone until the question about unsaved
    // changes is answered.
    ASSERT_EQ(s.pending, Project_Action::Restore_Version);
    // Discarding runs the action that was waiting, so the third clip is dropped and the version is
    // loaded.
    send(s, msg::Close_Discard{});
    EXPECT_EQ(s.project.clips->size(), 1u);
    EXPECT_EQ(s.project_path, path);
    // The file still holds the two clips, so the restored project counts as changed until it is
    // saved.
    EXPECT_TRUE(unsaved(s));
    EXPECT_TRUE(s.notice.starts_with("This is the project as it was saved today at ")) << s.notice;
    // Saving it keeps the file it replaces as the newest version.
    send(s, msg::Save{});
    const auto kept = videocore::versions_of(versions_root(), path);
    ASSERT_EQ(kept.size(), 2u);
    // The newest version is the two-clip text that was in the file, not the three-clip state that
    // was discarded.
    EXPECT_EQ(testing::file_text(kept[0].path), two);
    EXPECT_FALSE(unsaved(s));
}

// Versions are filed by the project's path, so a project without one gets a notice in place of an
// empty list.
TEST(Clips_Save, VersionsNeedASavedProject) {
    Home home;
    State s = fresh();
    send(s, msg::Versions_Open{});
    EXPECT_FALSE(s.versions_open);
    EXPECT_EQ(s.notice, "Save the project first: its earlier saves are kept from then on.");
}

TEST(Clips_Save, WhenWords) {
    {
        // The inner block ends the guard's life before the tzset below it, so that call reads the
        // zone that was there before the test.
        testkit::Env_Guard tz("TZ", "UTC");
        // localtime_r isn't bound to look at TZ again by itself; tzset makes the new zone count.
        tzset();
        const std::int64_t day = 86'400'000'000'000, minute = 60'000'000'000;
        // 2026-03-05 12:00 UTC
        const std::int64_t now = 1'772'712'000'000'000'000;
        EXPECT_EQ(when_words(now - 30 * minute, now), "Today at 11:30");
        // Twelve hours and one minute before noon is 23:59 of the day before: less than 24 hours
        // ago, but already yesterday.
        EXPECT_EQ(when_words(now - 12 * 60 * minute - minute, now), "Yesterday at 23:59");
        EXPECT_EQ(when_words(now - 2 * day, now), "3 Mar at 12:00");
        // 365 of the 400 days lead back to 5 March 2025, and the other 35 to 29 January.
        EXPECT_EQ(when_words(now - 400 * day, now), "29 Jan at 12:00") << "the year is never shown";
    }
    tzset();
}

TEST(Clips_Save, NeverOpenedByTimeAndFocus) {
    // A window counts as never opened when no file was chosen and either less than 350 ms passed
    // or the focus never left. The rows with 349 and 350 pin the limit, and a chosen file settles
    // it whatever the other two say.
    const struct {
        std::int64_t ms;
        bool focus_left, chosen, never;
    } cases[] = {{100, false, false, true},  {100, true, false, true},  {5000, false, false, true},
                 {5000, true, false, false}, {100, false, true, false}, {349, true, false, true},
                 {350, true, false, false},  {5000, false, true, false}};
    for (const auto& c : cases) {
        State s;
        // The moment of asking is set back by the case's milliseconds, so no case has to wait.
        s.dialog_asked_at = mono_ns() - c.ms * 1'000'000;
        s.focus_left = c.focus_left;
        veska::Files f;
        if (c.chosen) f = {.paths = {"/tmp/x.clips"}, .ok = true};
        EXPECT_EQ(never_opened(s, "save", f), c.never) << c.ms << " " << c.focus_left << " " << c.chosen;
    }
}

TEST(Clips_Save, TildeWritesTheHome) {
    testkit::Env_Guard home("HOME", "/home/ann");
    EXPECT_EQ(tilde("/home/ann"), "~");
    EXPECT_EQ(tilde("/home/ann/Videos"), "~/Videos");
    // /home/anna begins with the same letters as /home/ann but is another folder, so a match must
    // end at a slash or at the end of the path.
    EXPECT_EQ(tilde("/home/anna/Videos"), "/home/anna/Videos");
    EXPECT_EQ(tilde("/srv"), "/srv");
    // With the root as home, a plain prefix test would match every absolute path. Such paths must
    // stay as they are.
    home.set("HOME", "/");
    EXPECT_EQ(tilde("/srv"), "/srv");
}

// The folder comes from the last save and is also written to the settings file. A new project has
// no path of its own, so the last check shows that the folder outlives the project it came from.
TEST(Clips_Save, LaterWindowsStartWhereTheLastProjectWent) {
    Home home;
    fs::create_directories(home.at("Videos"));
    fs::create_directories(home.at("Films/new"));
    State s = fresh();
    EXPECT_EQ(save_folder(s), home.at("Videos"));
    add_clip(s, 0);
    send(s, msg::Save_To{veska::Files{.paths = {home.at("Films/new/a.clips")}, .ok = true}});
    EXPECT_EQ(s.project_folder, home.at("Films/new"));
    EXPECT_NE(testing::file_text(home.at(".config/tanvo/clips.conf")).find("project_folder = " + home.at("Films/new")),
              std::string::npos);
    send(s, msg::New_Project{});
    EXPECT_EQ(save_folder(s), home.at("Films/new"));
}

// As root the folder's mode is not enforced: the case runs again as an ordinary user.
TEST(Clips_Save, AFolderThatCantBeWrittenOpensTheDialog) {
    if (::geteuid() == 0) {
        // The child process runs this same test by name without root rights, and its status and
        // output become the result here.
        auto run = testkit::run_unprivileged("Clips_Save.AFolderThatCantBeWrittenOpensTheDialog");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    Home home;
    fs::create_directories(home.at("shut"));
    fs::create_directories(home.at("Videos"));
    // The folder can still be listed and entered, but no file can be made in it.
    fs::permissions(home.at("shut"), fs::perms::owner_read | fs::perms::owner_exec);
    State s = fresh();
    add_clip(s, 0);
    send(s, msg::Save_To{veska::Files{.paths = {home.at("shut/trip.clips")}, .ok = true}});
    EXPECT_TRUE(unsaved(s));
    // A failed first save must not leave the project bound to a path where no file was written.
    EXPECT_TRUE(s.project_path.empty());
    ASSERT_TRUE(s.save_here_open);
    EXPECT_EQ(s.save_here_message,
              "\u201ctrip.clips\u201d couldn't be saved in \u201c~/shut\u201d: you can't save in that folder. Choose "
              "where it goes:");
    // The name field shows the name without its extension.
    EXPECT_EQ(veska::text_view(s.save_here_name), "trip");
    EXPECT_EQ(veska::text_view(s.save_here_folder), "~/Videos") << "the next writable place";
    // Tried again from the dialog: the problem line says why, the dialog stays.
    veska::text_set(s.save_here_folder, "~/shut");
    send(s, msg::Save_Here_Done{true});
    EXPECT_TRUE(s.save_here_open);
    EXPECT_EQ(s.save_here_problem, "It couldn't be saved: you can't save in that folder.");
    fs::permissions(home.at("shut"), fs::perms::owner_all);
}

// A disk of its own in a child's mount namespace, too full for the new text.
TEST(Clips_Save, AFullDiskKeepsTheOldProjectWhole) {
    // The child reports through its exit code, because a failed expectation recorded in a forked
    // process doesn't reach the parent's test result. It leaves with _exit, so the parent's test
    // runner isn't finished a second time from the copy.
    Home home;
    const fs::path disk = home.dir.path / "disk";
    fs::create_directories(disk);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Making the mounts private first keeps the small disk from showing up outside the child's
        // namespace. Code 77 means that this system refused one of the steps, which the parent
        // turns into a skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        const std::string path = (disk / "big.clips").string();
        State s = fresh();
        for (int i = 0; i < 40; ++i) add_clip(s, Time(i) * 1'000'000);
        send(s, msg::Save_To{veska::Files{.paths = {path}, .ok = true}});
        if (unsaved(s)) ::_exit(1);
        const std::string old = testing::file_text(path);
        // The disk is 1 MiB. Taking off the old text and 8192 bytes leaves about 8 KiB free, too
        // little for the text of 400 clips written beside the old file.
        testing::write_file(disk / "filler", std::string((1 << 20) - old.size() - 8192, 'f'));
        for (int i = 40; i < 400; ++i) add_clip(s, Time(i) * 1'000'000);
        send(s, msg::Save{});
        if (!unsaved(s)) ::_exit(2);
        // The old text must be intact after the failed save, not cut short or half replaced.
        if (testing::file_text(path) != old) ::_exit(3);
        if (s.save_here_message.find("the disk is full") == std::string::npos) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 first save, 2 reported saved, 3 old file changed, 4 reason";
}

}  // namespace
}  // namespace veska_clips

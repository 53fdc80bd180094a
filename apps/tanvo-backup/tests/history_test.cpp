// thin, forget, copy and delete-all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/spawn/spawn.hpp"

namespace backuptool {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Holds the backups in the order history() adds them, and the tests index by it: snaps[0] is desk
// at 14:05, snaps[1] laptop at 14:07, snaps[2] desk at 14:10.
struct Fixture {
    std::string home, folder;
    std::vector<backupcore::Snapshot> snaps;
};

// Two computers' backups: desk at 14:05 and 14:10, laptop at 14:07.
Fixture history(const std::string& name) {
    Fixture f;
    f.home = fresh_dir(name + "-home");
    write_text(f.home + "/a.txt", "alpha");
    f.folder = fresh_dir(name) + "/Tanvo Backups";
    make_repo(f.folder);
    f.snaps.push_back(add_backup(f.folder, f.home, 1794319500, "desk"));
    f.snaps.push_back(add_backup(f.folder, f.home, 1794319620, "laptop"));
    // Written between the second and third backup, so the first two hold a.txt alone. That is why
    // forget lists laptop's backup as "1 file, 5 B": the five bytes of "alpha".
    write_text(f.home + "/b.txt", std::string(5000, 'b'));
    f.snaps.push_back(add_backup(f.folder, f.home, 1794319800, "desk"));
    return f;
}

// Opens the repository afresh on each call, so the count comes from what the last command left on
// disk and not from a handle opened before it ran.
std::size_t backups_in(const std::string& folder) {
    auto repo = open_repo(folder);
    return backupcore::snapshots(*repo).size();
}

TEST(History, Thin_On_A_Tidy_Repository) {
    std::string home = fresh_dir("thin-home");
    write_text(home + "/a.txt", "alpha");
    std::string folder = fresh_dir("thin") + "/Tanvo Backups";
    make_repo(folder);
    // A single backup one minute old gives thinning nothing to drop. now_ns() is in nanoseconds
    // and add_backup takes seconds, hence the division.
    add_backup(folder, home, backupcore::now_ns() / 1000000000 - 60);
    Ran r = run_open({"thin", folder});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Dropped 0 old backups; freed 0 B.\n");
}

TEST(History, Forget_Asks_Resolves_Everything_First_And_Deletes_Once) {
    Fixture f = history("forget");
    // Laptop has just this one backup, so it is the newest of its computer and brings the warning,
    // although desk has a later one at 14:10.
    const auto& laptop = f.snaps[1];
    const std::string line = "  2026-11-10 14:07  laptop  1 file, 5 B\n";
    const std::string warning =
        "One of these is the newest backup of its computer: without it, a restore goes back to the one before.\n";

    // The first six characters of a name are enough to pick a backup. Without "--yes" and with
    // nobody to ask, the command still lists and warns, then ends with status 1 and all three
    // backups in place.
    Ran no_terminal = run_open({"forget", f.folder, laptop.name.substr(0, 6)});
    EXPECT_EQ(no_terminal.status, 1);
    EXPECT_EQ(no_terminal.out, line + warning + "Nothing was deleted.\n");
    EXPECT_EQ(backups_in(f.folder), 3u);

    // The first word matches and "--yes" is given, yet the one unknown word stops the whole
    // command. Were words handled one at a time, laptop's backup would be gone before the error
    // and the count would be 2.
    Ran unknown = run_open({"forget", f.folder, "--yes", laptop.name.substr(0, 6), "nothing-like-it"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "No backup matches \"nothing-like-it\".\n");
    EXPECT_EQ(backups_in(f.folder), 3u);

    // Both words name the same backup, one by prefix and one by time. Its line is listed once for
    // each word, but it is deleted and counted once, so three backups become two. "--yes" may also
    // stand between the words.
    Ran twice = run_open({"forget", f.folder, laptop.name.substr(0, 6), "--yes", "2026-11-10 14:07"});
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_TRUE(twice.out.starts_with(line + line + warning + "Deleted 1 backup; freed ")) << twice.out;
    EXPECT_EQ(backups_in(f.folder), 2u);

    // Desk still has its 14:10 backup, so dropping the 14:05 one must not bring the "newest"
    // warning.
    Ran old = run_open({"forget", f.folder, "--yes", f.snaps[0].name});
    EXPECT_EQ(old.status, 0) << old.err;
    EXPECT_EQ(old.out.find("newest"), std::string::npos) << old.out;
    // Naming no backup is a mistake in how the command is called, which gives 2; a request that
    // was understood but refused gives 1.
    EXPECT_EQ(run_open({"forget", f.folder, "--yes"}).status, 2);
}

TEST(History, Copy_Takes_The_Whole_History_And_Refuses_An_Existing_One) {
    Fixture f = history("copy");
    std::string to = fresh_dir("copy-to");
    Ran r = run_open({"copy", f.folder, to});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Copied every backup to " + to +
                         "/Tanvo Backups. Choose it in Settings › Backups to carry on backing up there.\n");
    EXPECT_EQ(backups_in(to + "/Tanvo Backups"), 3u);
    // The copy must not carry over or leave behind lock files, which would make the new repository
    // look in use.
    EXPECT_TRUE(fs::is_empty(to + "/Tanvo Backups/locks"));
    // Given the folder above the repository, check finds "Tanvo Backups" inside it, as copy did
    // when it chose where to write.
    Ran check = run_open({"check", to, "--full"});
    EXPECT_EQ(check.status, 0) << check.out;

    Ran again = run_open({"copy", f.folder, to});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "Couldn't copy them: there are backups there already.\n");
    write_text(to + "/a-file", "x");
    Ran not_folder = run_open({"copy", f.folder, to + "/a-file"});
    EXPECT_EQ(not_folder.err, "Couldn't copy them: that isn't in the backup.\n");
    // One folder too few and one too many are both usage errors.
    EXPECT_EQ(run_open({"copy", f.folder}).status, 2);
    EXPECT_EQ(run_open({"copy", f.folder, to, to}).status, 2);
}

TEST(History, A_Killed_Copy_Leaves_No_Backups_Folder_Only_Scratch_The_Next_Copy_Clears) {
    Fixture f = history("copy-kill");
    // Enough packs that the copy takes a while.
    for (int i = 0; i < 6; ++i) write_text(f.home + "/big" + std::to_string(i), std::string(3 << 20, char('a' + i)));
    // The fourth backup, after the three from history(); it brings in the big files, and the
    // counts of 4 below include it.
    add_backup(f.folder, f.home, 1794320000, "desk");
    std::string to = fresh_dir("copy-kill-to");
    const std::string dest = to + "/Tanvo Backups";
    // Milliseconds between first seeing the copy on disk and killing it. The spread lets the kill
    // land at different stages, from just begun to possibly finished.
    for (int moment : {0, 3, 10, 25, 60}) {
        spawn::Options o;
        o.argv = {tool_path(), "--password-stdin", "copy", f.folder, to};
        o.env = spawn::env_with(std::vector<std::string>{"TANVO_BACKUP_PASSWORD="});
        o.input = spawn::Input::Bytes;
        o.out = spawn::Output::Null;
        o.err = spawn::Output::Null;
        auto child = spawn::start(o);
        ASSERT_TRUE(child);
        (void)!::write(child->in, password.data(), password.size());
        ::close(child->in);
        // Once the copy has begun, wait a seeded moment more and kill it.
        for (int i = 0; i < 2000 && !fs::exists(dest + ".copying") && !fs::exists(dest); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(moment));
        ::kill(child->pid, SIGKILL);
        // The child is reaped before the folder is looked at, so it can't still be writing or
        // renaming there while the checks run.
        int status = 0;
        ::waitpid(child->pid, &status, 0);
        SCOPED_TRACE(moment);
        if (fs::exists(dest)) {
            // It ended before the kill: then the copy is whole.
            EXPECT_EQ(backups_in(dest), 4u);
            EXPECT_FALSE(fs::exists(dest + ".copying"));
            // Clears a finished copy so that the next round isn't refused for backups already
            // there. Scratch from a killed round is left on purpose, for the next copy to deal
            // with.
            fs::remove_all(dest);
        }
    }
    // Runs over whatever the kills left. It must succeed without help, remove the ".copying"
    // folder and hold all four backups.
    Ran r = run_open({"copy", f.folder, to});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dest + ".copying"));
    EXPECT_EQ(backups_in(dest), 4u);
    EXPECT_EQ(run_open({"check", dest, "--full"}).status, 0);
}

TEST(History, Delete_All_Waits_For_Readers_And_Asks_First) {
    Fixture f = history("delete-all");
    // With another word ahead of it, "--yes" doesn't count as the answer: the command still says
    // what it would delete, then deletes nothing.
    Ran asked = run_open({"delete-all", f.folder, "x", "--yes"});
    EXPECT_EQ(asked.status, 1);
    // The text in brackets varies with how the repository is stored, so only what stands before
    // and after it is compared.
    EXPECT_TRUE(asked.out.starts_with("This deletes all 3 backups in " + f.folder + " (")) << asked.out;
    EXPECT_TRUE(asked.out.ends_with(
        "), from every computer that backs up there. They can't be got back.\nNothing was deleted.\n"))
        << asked.out;
    {
        // A restore reading from it keeps delete-all out.
        auto reader = open_repo(f.folder);
        // The returned name is what let_go_reading needs later; an empty one means no reading lock
        // was taken, and the refusal below would prove nothing.
        std::string lock = backupcore::take_reading(*reader);
        ASSERT_FALSE(lock.empty());
        Ran r = run_open({"delete-all", f.folder, "--yes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Couldn't delete them: another backup to this drive is running (a restore is reading from it).\n");
        EXPECT_EQ(backups_in(f.folder), 3u);
        backupcore::let_go_reading(*reader, lock);
    }
    // The trailing slash must not change which folder goes. Afterwards neither the repository nor
    // a ".deleting" folder beside it may remain.
    Ran r = run_open({"delete-all", f.folder + "/", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("Every backup there is deleted.\n")) << r.out;
    EXPECT_FALSE(fs::exists(f.folder));
    EXPECT_FALSE(fs::exists(f.folder + ".deleting"));
}

}  // namespace
}  // namespace backuptool

// Interrupted writes: a failure or a crash at any step leaves a readable repository.
#include "apps/backupcore/tests/support.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

namespace {

// Writes six files of 20000 to 55000 bytes across dir0 to dir2. Seed 1 draws on generator seeds 10
// to 15 and seed 2 on 20 to 25, so two fills share paths and sizes but not contents.
void fill_home(const std::string& home, std::uint64_t seed) {
    for (int i = 0; i < 6; ++i) {
        Bytes b = pseudo_random(20000 + 7000 * std::size_t(i), seed * 10 + std::uint64_t(i));
        write_text(home + "/dir" + std::to_string(i % 3) + "/file" + std::to_string(i), as_text(b));
    }
    // The one file whose bytes don't depend on the seed, so successive states of a home have
    // something in common.
    write_text(home + "/same", "same in every state");
}

// Both trees hold the same regular files with the same bytes.
bool same_files(const std::string& a, const std::string& b) {
    // Each entry pairs a path relative to its root with the file's whole content. Empty
    // directories, modes and times play no part in the comparison.
    std::vector<std::pair<std::string, std::string>> fa, fb;
    for (auto* v : {&fa, &fb}) {
        const std::string& root = v == &fa ? a : b;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) v->push_back({e.path().string().substr(root.size()), read_text(e.path())});
        // Directory iteration has no fixed order, so both lists are sorted before they are
        // compared.
        std::sort(v->begin(), v->end());
    }
    return fa == fb;
}

// Every listed backup restores to the home it was made of; every index entry has its pack.
void check_repository(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& golden,
                      const std::string& current_home, const std::string& why) {
    // Works from what is on disk, through a fresh open. The ASSERTs return from this function
    // only, so callers test HasFatalFailure before going on.
    auto repo = reopen(dir);
    ASSERT_TRUE(repo) << why;
    for (auto& [id, loc] : repo->index)
        ASSERT_TRUE(fs::exists(pack_path(dir, repo->packs[loc.pack]))) << why << ": an entry lacks its pack";
    for (const Snapshot& s : snapshots(*repo)) {
        std::string target = fresh_dir("crash-restore");
        Restore_Result res;
        ASSERT_EQ(restore_paths(*repo, s, {"/"}, target, {}, res), Error::None) << why << ": " << repo->why;
        ASSERT_TRUE(res.failed.empty()) << why;
        // A snapshot that golden doesn't name is taken to be of current_home, so the caller must
        // not change that home after backing it up. A golden name that is no longer listed is no
        // error.
        std::string source = current_home;
        for (auto& [name, copy] : golden)
            if (name == s.name) source = copy;
        EXPECT_TRUE(same_files(source, target)) << why << ": " << s.name;
    }
}

// Runs fn in a child that dies, as under kill -9, at the given durable step.
int crash_at(std::int64_t step, const std::function<void()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        // Armed after the fork, so the parent's own counter stays as it was.
        fault_after(step, Fault_Mode::Crash);
        fn();
        // Reached only if fn ends before the step. _exit skips the exit handlers and stream
        // buffers the child inherited from the test process.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts the durable steps fn takes by arming a fault too far off to fire and reading how far the
// counter fell: if 2^40 - 12 remain, fn took 12.
std::int64_t steps_of(const std::function<void()>& fn) {
    fault_after(INT64_C(1) << 40, Fault_Mode::Fail);
    fn();
    std::int64_t used = (INT64_C(1) << 40) - fault_remaining();
    fault_after(0, Fault_Mode::Fail);
    return used;
}

// Runs fn in a child that has a tmpfs of the given size at `where`, in a mount
// namespace of its own; fn returns 0 or a code naming what went wrong. 77: no mounts.
int with_tmpfs(const std::string& where, const char* size, const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string opts = std::string("size=") + size;
        // The namespace comes first, then the recursive switch to private propagation. Without the
        // latter the tmpfs could spread to the parent's mounts. The mount goes away with the
        // namespace when the child ends.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", where.c_str(), "tmpfs", 0, opts.c_str()) != 0)
            _exit(77);
        // A gtest failure recorded in the child never reaches the parent's results, so fn reports
        // by exit code. It must not return 77, which would read as a skip.
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Evaluates its argument once, so the child runs once. GTEST_SKIP returns from the enclosing
// function, so this belongs directly in a test body.
#define EXPECT_CHILD_OK(code)                                  \
    do {                                                       \
        int c = (code);                                        \
        if (c == 77) GTEST_SKIP() << "no private mounts here"; \
        EXPECT_EQ(c, 0) << "the child failed its check " << c; \
    } while (0)

// The state most tests start from: dir holds one backup, named first; golden is a copy of the home
// as that backup saw it; home has since moved on to other contents.
struct Scene {
    std::string home, dir, golden;
    std::string first;
};

Scene scene(const std::string& name) {
    Scene s;
    s.home = fresh_dir(name + "-home");
    s.dir = fresh_dir(name + "-repo");
    fill_home(s.home, 1);
    auto repo = make_repo(s.dir);
    Backup_Options o;
    o.home = s.home;
    auto snap = backup(*repo, o);
    EXPECT_TRUE(snap);
    s.first = snap->name;
    s.golden = fresh_dir(name + "-golden");
    // Must come after the backup and before the second fill, since golden stands for what the
    // first snapshot has to restore.
    fs::copy(s.home, s.golden, fs::copy_options::recursive);
    fill_home(s.home, 2);  // every file changes
    return s;
}

}  // namespace

TEST(Crash, FailingEachWriteStepOfABackupLeavesAReadableRepository) {
    Scene s = scene("fail-backup");
    Backup_Options o;
    o.home = s.home;
    // The fault is armed after the repository is open, so step 1 is the first durable step of the
    // backup itself. It is disarmed before returning, so the checks that follow run undisturbed.
    auto attempt = [&](std::int64_t step) {
        auto repo = reopen(s.dir);
        fault_after(step, Fault_Mode::Fail);
        auto r = backup(*repo, o);
        fault_after(0, Fault_Mode::Fail);
        return r;
    };
    std::int64_t step = 1;
    // Has no preset end: the first step number beyond what a backup needs lets it succeed, and
    // that ends the loop.
    for (;; ++step) {
        auto r = attempt(step);
        if (r) break;
        EXPECT_FALSE(fs::exists(s.dir + "/locks/writer.json")) << step;
        check_repository(s.dir, {{s.first, s.golden}}, s.home, "failed at step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
    // The loop ends on the step that let a backup through, so this demands at least eight failures
    // before it. A fault that never fired would stop at step 1 and be caught here.
    EXPECT_GT(step, 8);
    auto repo = reopen(s.dir);
    for (const Id& p : all_packs(*repo)) EXPECT_TRUE(repo->pack_numbers.contains(p)) << "an orphan was left";
}

TEST(Crash, KillingABackupAtEachStepLeavesAReadableRepository) {
    Scene s = scene("kill-backup");
    Backup_Options o;
    o.home = s.home;
    auto run = [&] {
        auto repo = reopen(s.dir);
        (void)backup(*repo, o);
    };
    // The steps are counted on a copy, so the real repository still has the second backup to make.
    std::string probe = fresh_dir("kill-probe");
    fs::copy(s.dir, probe, fs::copy_options::recursive);
    // Opening is counted too, because the killed child also opens the repository after its fault
    // is armed.
    std::int64_t total = steps_of([&] {
        auto repo = reopen(probe);
        (void)backup(*repo, o);
    });
    ASSERT_GT(total, 8);
    int crashes = 0;
    // Samples about thirty steps when there are many: a total of 95 gives a stride of 3 and visits
    // 1, 4, up to 94. Below 60 the stride is 1 and each step is tried.
    for (std::int64_t step = 1; step <= total; step += std::max<std::int64_t>(1, total / 30)) {
        // The repository isn't reset between rounds, so each child starts from what the previous
        // ones left. It may then need fewer steps and end normally, which is why crashes are
        // counted rather than required each time.
        if (crash_at(step, run) == 137) ++crashes;
        check_repository(s.dir, {{s.first, s.golden}}, s.home, "killed at step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(crashes, 5);
    // The next backup takes the dead process's lock and adopts what it left.
    auto repo = reopen(s.dir);
    ASSERT_TRUE(backup(*repo, o)) << repo->why;
    auto after = reopen(s.dir);
    for (const Id& p : all_packs(*after)) EXPECT_TRUE(after->pack_numbers.contains(p)) << "an orphan was left";
    check_repository(s.dir, {{s.first, s.golden}}, s.home, "after the last backup");
}

TEST(Crash, KillingAPruneAtEachStepLosesNothingKept) {
    Scene s = scene("kill-prune");
    {
        // Adds a snapshot of the current home, so that forgetting the first one still leaves
        // something that must survive.
        auto repo = reopen(s.dir);
        Backup_Options o;
        o.home = s.home;
        ASSERT_TRUE(backup(*repo, o));
    }
    std::string probe = fresh_dir("kill-prune-probe");
    fs::copy(s.dir, probe, fs::copy_options::recursive);
    auto prune_in = [&](const std::string& dir) {
        auto repo = reopen(dir);
        Prune_Result r;
        (void)forget_and_prune(*repo, {s.first}, true, r);
    };
    std::int64_t total = steps_of([&] { prune_in(probe); });
    ASSERT_GT(total, 3);
    std::string pristine = fresh_dir("kill-prune-pristine");
    fs::copy(s.dir, pristine, fs::copy_options::recursive);
    for (std::int64_t step = 1; step <= total; ++step) {
        // Each round starts from the same copy, so a step number lands on the same work that was
        // counted on the probe.
        fs::remove_all(s.dir);
        fs::copy(pristine, s.dir, fs::copy_options::recursive);
        crash_at(step, [&] { prune_in(s.dir); });
        // The kill may fall before or after the first record goes. Golden covers it if it is still
        // listed.
        check_repository(s.dir, {{s.first, s.golden}}, s.home, "prune killed at step " + std::to_string(step));
        if (HasFatalFailure()) return;
        // A later prune finishes the work.
        prune_in(s.dir);
        // With golden empty, a first snapshot still listed would be compared with the current home
        // and fail, so this also shows that it was forgotten.
        check_repository(s.dir, {}, s.home, "prune after a kill at step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
}

// A repair killed at any step loses nothing: the index it rebuilds is written before the
// old files go, a record it sets aside is moved whole, and the next repair finishes.
TEST(Crash, KillingARepairAtEachStepLosesNothingAndTheNextFinishes) {
    Scene s = scene("kill-repair");
    {
        auto repo = reopen(s.dir);
        Backup_Options o;
        o.home = s.home;
        ASSERT_TRUE(backup(*repo, o));
    }
    // With no index files left, the entries have to be rebuilt from the packs. The flipped byte
    // then damages one snapshot record, giving the repair something to set aside.
    for (auto& n : list_names(s.dir + "/index")) fs::remove(s.dir + "/index/" + n);
    flip_byte(s.dir + "/snapshots/" + s.first, 60);
    auto repair_in = [&](const std::string& dir) {
        auto repo = reopen(dir);
        Check_Options o;
        o.full = true;
        Check_Report report;
        (void)check(*repo, o, report);
    };
    std::string probe = fresh_dir("kill-repair-probe");
    fs::copy(s.dir, probe, fs::copy_options::recursive);
    std::int64_t total = steps_of([&] { repair_in(probe); });
    ASSERT_GT(total, 2);
    std::string pristine = fresh_dir("kill-repair-pristine");
    fs::copy(s.dir, pristine, fs::copy_options::recursive);
    for (std::int64_t step = 1; step <= total; ++step) {
        const std::string why = "repair killed at step " + std::to_string(step);
        fs::remove_all(s.dir);
        fs::copy(pristine, s.dir, fs::copy_options::recursive);
        crash_at(step, [&] { repair_in(s.dir); });
        {
            auto repo = reopen(s.dir);
            for (auto& [id, loc] : repo->index)
                ASSERT_TRUE(fs::exists(pack_path(s.dir, repo->packs[loc.pack]))) << why << ": an entry lacks its pack";
            // Either place will do, since the kill may come before or after the move; being in
            // neither means the record was lost.
            ASSERT_TRUE(fs::exists(s.dir + "/snapshots/" + s.first) || fs::exists(s.dir + "/lost+found/" + s.first))
                << why << ": the record went";
        }
        repair_in(s.dir);
        check_repository(s.dir, {}, s.home, why);
        if (HasFatalFailure()) return;
        auto repo = reopen(s.dir);
        Check_Options o;
        o.full = true;
        // Only reports, so what it finds is the state the finished repair left and not something
        // it has just mended.
        o.mend = false;
        Check_Report report;
        ASSERT_EQ(check(*repo, o, report), Error::None);
        EXPECT_TRUE(checks_out(report)) << why;
        EXPECT_TRUE(fs::exists(s.dir + "/lost+found/" + s.first)) << why;
    }
}

namespace {
// Kept at namespace scope because move_the_folder takes no arguments. The test sets both before
// arming the fault.
std::string moved_from, moved_to;
void move_the_folder() {
    ASSERT_EQ(::rename(moved_from.c_str(), moved_to.c_str()), 0);
}
}  // namespace

// The chosen folder moved away at each step of a backup: the run says the folder went,
// makes nothing where it was, and leaves no part of itself (lock, open packs, packs no
// index names) in the folder where it is now, which reads as before.
TEST(Crash, AFolderMovedAwayAtEachStepOfABackupIsLeftAsItWas) {
    Scene s = scene("moved-backup");
    const std::string parent = fresh_dir("moved-parent");
    moved_from = parent + "/backups";
    moved_to = parent + "/elsewhere";
    fs::create_directories(moved_from);
    // The repository sits one level below the folder that moves, so its parent path vanishes with
    // it and anything recreated there shows up as moved_from existing again.
    fs::rename(s.dir, moved_from + "/Tanvo Backups");
    const std::string dir = moved_from + "/Tanvo Backups", now_at = moved_to + "/Tanvo Backups";
    Backup_Options o;
    o.home = s.home;
    int failed = 0;
    for (std::int64_t step = 1;; ++step) {
        const std::string why = "moved at step " + std::to_string(step);
        auto repo = reopen(dir);
        ASSERT_TRUE(repo) << why;
        fault_after(step, Fault_Mode::Call, move_the_folder);
        auto r = backup(*repo, o);
        // Has to be read before the next line resets the counter.
        const bool moved = fault_remaining() <= 0;
        fault_after(0, Fault_Mode::Fail);
        if (!moved) {  // the backup ended before the step: all moves were tried
            ASSERT_TRUE(r) << why << ": " << repo->why;
            break;
        }
        EXPECT_TRUE(repo_gone(*repo)) << why;
        ASSERT_FALSE(r) << why << ": a backup made in a folder that went away";
        ++failed;
        EXPECT_EQ(r.error(), Error::Write_Failed) << why;
        // Gone before the index named them, this run's packs go too; an index or record
        // that failed leaves them to the next thinning, as on a full drive.
        const std::string said = repo->why;
        // Tied to the engine's exact wording: if that message changes, this must change too, or
        // the orphan check below no longer runs.
        const bool before_index = said == "the backup folder went away while the backup ran";
        repo_close(repo);
        EXPECT_FALSE(fs::exists(moved_from)) << why << ": something was made where the folder was";
        EXPECT_FALSE(fs::exists(now_at + "/locks/writer.json")) << why;
        for (auto& e : fs::recursive_directory_iterator(now_at + "/packs"))
            EXPECT_FALSE(e.path().string().ends_with(".tmp")) << why << " (" << said << "): " << e.path();
        if (before_index) {
            auto back = reopen(now_at);
            ASSERT_TRUE(back) << why;
            for (const Id& p : all_packs(*back)) EXPECT_TRUE(back->pack_numbers.contains(p)) << why << ": an orphan";
        }
        check_repository(now_at, {{s.first, s.golden}}, s.home, why);
        // Stops on EXPECT failures as well, because the next round reuses the repository as this
        // one left it.
        if (HasFailure()) return;
        // Puts the repository back at its first path. The emptied moved_to is removed so that the
        // next move starts from the same layout.
        fs::create_directories(moved_from);
        fs::rename(now_at, dir);
        fs::remove(moved_to);
    }
    EXPECT_GT(failed, 8);
}

TEST(Crash, AFullDriveGivesWriteFailedAndNoRecord) {
    std::string mnt = fresh_dir("small-drive");
    std::string home = fresh_dir("full-home");
    for (int i = 0; i < 3; ++i)
        write_text(home + "/media" + std::to_string(i), as_text(pseudo_random(1 << 20, 40 + std::uint64_t(i))));
    // Three files of 1 MiB of pseudo-random bytes can't fit a 1 MiB drive, even compressed. The
    // repository is made inside the child because the tmpfs would hide anything put at that path
    // earlier.
    EXPECT_CHILD_OK(with_tmpfs(mnt, "1m", [&] {
        std::string dir = mnt + "/Tanvo Backups";
        auto repo = make_repo(dir);
        if (!repo) return 2;
        Backup_Options o;
        o.home = home;
        auto r = backup(*repo, o);
        if (r || r.error() != Error::Write_Failed) return 3;
        if (repo->why != "couldn't write to the backup drive (full, unplugged or read-only?)") return 4;
        if (!list_names(dir + "/snapshots").empty()) return 5;
        // There is no older snapshot to give up, so making room must fail the same way and report
        // none dropped.
        auto made = backup_making_room(*repo, o);
        if (made.error != Error::Write_Failed || made.dropped != 0) return 6;
        if (fs::exists(dir + "/locks/writer.json")) return 7;
        auto again = reopen(dir);
        if (!again || !snapshots(*again).empty()) return 8;
        return 0;
    }));
}

TEST(Crash, WhatARestoreReplacesOnAnotherDriveIsMovedBeside) {
    std::string mnt = fresh_dir("stick");
    std::string home = fresh_dir("stick-home");
    write_text(home + "/report.txt", "backed up");
    std::string dir = fresh_dir("stick-repo");
    auto repo = make_repo(dir);
    Backup_Options o;
    o.home = home;
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap);
    EXPECT_CHILD_OK(with_tmpfs(mnt, "4m", [&] {
        // Two rounds make the names collide: the first sets "edited 1" aside as "(before
        // restore)", and the second finds that taken and uses "(before restore 2)". A failed round
        // returns 10 or 20.
        for (int round = 1; round <= 2; ++round) {
            write_text(mnt + "/report.txt", "edited " + std::to_string(round));
            Restore_Result res;
            if (restore_paths(*repo, *snap, {"/"}, mnt, {}, res) != Error::None || res.moved != 1) return round * 10;
        }
        if (read_text(mnt + "/report.txt") != "backed up") return 3;
        if (read_text(mnt + "/report.txt (before restore)") != "edited 1") return 4;
        if (read_text(mnt + "/report.txt (before restore 2)") != "edited 2") return 5;
        return 0;
    }));
}

TEST(Crash, ADriveMountedInsideHomeIsLeftOut) {
    std::string home = fresh_dir("mounted-home");
    write_text(home + "/kept.txt", "kept");
    fs::create_directories(home + "/Media/stick");
    std::string dir = fresh_dir("mounted-repo");
    auto repo = make_repo(dir);
    EXPECT_CHILD_OK(with_tmpfs(home + "/Media/stick", "1m", [&] {
        // Written on the mounted drive, so a walk that crossed into it would count two files
        // instead of one.
        write_text(home + "/Media/stick/on-the-stick", "elsewhere");
        if (read_mounts(home) != std::vector<std::string>{"Media/stick"}) return 2;
        Backup_Options o;
        o.home = home;
        auto snap = backup(*repo, o);
        if (!snap || snap->skipped.size() != 1 || snap->skipped[0].path != "Media/stick" ||
            snap->skipped[0].why != "another drive is mounted here")
            return 3;
        if (measure_home(home, {}).files != 1) return 4;
        return 0;
    }));
}

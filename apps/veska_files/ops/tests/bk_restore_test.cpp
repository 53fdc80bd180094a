// Restoring from backups on a real repository: the selection put back in place with the
// replaced file caught by the bin (and back again with the bin's Restore), what is missing
// put back, entries restored into a folder under free names and dropped onto one, the
// sentences at the end, a stop part way through a long file, the failures that end a job
// before anything is written, and stepping to older and newer backups of a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory_resource>
#include <thread>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/listing/tests/bk_repo.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/ops/bk_commands.hpp"
#include "apps/veska_files/ops/bk_restore.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/clip/clip_later.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::bk_restore_test {
namespace {

namespace fs = std::filesystem;
namespace bc = backupcore;

using testing::text_of;

// Scans a fresh snapshot of the jobs for the id. An id that isn't listed gives a default Job_View
// instead of an error, so the tests read a job's state and message before they call job_remove on
// it.
Job_View view_of(std::int64_t id) {
    for (Job_View& v : jobs_snapshot())
        if (v.id == id) return v;
    return {};
}

TEST(Backup_Restore, ASelectedFileGoesBackAndTheOneYouHadIsInTheBin) {
    Restore_Rig r;
    // The file in the home folder has to differ from the backup's, or there would be nothing to
    // put in the bin. The backup's copy reads "at 1700007200", so the text tells which of the two
    // is in place.
    testing::put(r.m.home + "/notes.txt", "edited since");
    r.go("backup://" + r.newest());
    ASSERT_EQ(r.s.win->err, "");
    select_rows(r.s, {"notes.txt"});
    testing::settle(r.s, update(r.s, Msg(msg::Bk_Restore_Sel{})));
    EXPECT_EQ(text_of(r.m.home + "/notes.txt"), "at 1700007200");
    EXPECT_EQ(last_toast(r.s), "\u201cnotes.txt\u201d is back in your Home. The one you had is in the Rubbish Bin.");

    // The replaced file lists in the bin under its name and comes back with its Restore.
    fs::remove(r.m.home + "/notes.txt");
    // The restored copy was deleted just before this, so the "edited since" read at the end can
    // come from nowhere but the bin.
    r.go(r.s.bin_files);
    EXPECT_EQ(testing::row_names(r.s), std::vector<std::string>{"notes.txt"});
    select_rows(r.s, {"notes.txt"});
    testing::settle(r.s, update(r.s, Msg(msg::Restore_Sel{})));
    EXPECT_EQ(text_of(r.m.home + "/notes.txt"), "edited since");
    EXPECT_TRUE(testing::row_names(r.s).empty());
}

TEST(Backup_Restore, AFolderInPlaceCountsWhatDifferedAndLeavesTheSameUntouched) {
    Restore_Rig r;
    testing::put(r.m.home + "/Docs/a.txt", "a changed");
    testing::put(r.m.home + "/Docs/b.txt", "b changed");
    r.go("backup://" + r.newest());
    // notes.txt is selected too but was left unedited, so it counts as an item restored and not as
    // one that differed.
    select_rows(r.s, {"Docs", "notes.txt"});
    testing::settle(r.s, update(r.s, Msg(msg::Bk_Restore_Sel{})));
    EXPECT_EQ(text_of(r.m.home + "/Docs/a.txt"), "a then");
    EXPECT_EQ(text_of(r.m.home + "/Docs/b.txt"), "b then");
    // The two 2s count different things. The first is the selection, Docs and notes.txt; the
    // second is the files replaced, a.txt and b.txt inside Docs. Replacing a folder is therefore
    // counted file by file.
    EXPECT_EQ(last_toast(r.s), "2 items are back in your Home. The 2 of yours that differed are in the Rubbish Bin.");
}

TEST(Backup_Restore, WhatIsMissingComesBackAndWhatCameBackIsLeftAlone) {
    Restore_Rig r;
    fs::remove(r.m.home + "/Docs/a.txt");
    fs::remove(r.m.home + "/Docs/b.txt");
    r.go("backup://" + r.newest() + "/Docs");
    // The window's record names the place it was made for. Checking it first shows that the
    // comparison with the home folder has arrived for this listing, which the command below relies
    // on.
    ASSERT_EQ(r.s.win->bk_here.place, "backup://" + r.newest() + "/Docs");
    EXPECT_TRUE(r.s.win->bk_here.real);
    // Back meanwhile: left as it is, and said so.
    testing::put(r.m.home + "/Docs/b.txt", "b came back");
    // b.txt was missing when the folder was listed and exists again by now. The list of missing
    // entries can be out of date, so the restore has to look at the disk again and leave alone
    // what it finds there.
    testing::settle(r.s, update(r.s, Msg(msg::Bk_Restore_Missing{})));
    EXPECT_EQ(text_of(r.m.home + "/Docs/a.txt"), "a then");
    EXPECT_EQ(text_of(r.m.home + "/Docs/b.txt"), "b came back");
    EXPECT_EQ(last_toast(r.s), "Put back 1 item. One was there again already, so it was left as it is.");
    // Nothing gone: nothing to do.
    r.go("backup://" + r.newest() + "/Docs");
    // The toast from the first restore may still be showing, so the number of toasts is compared;
    // looking at the last text would not tell whether a new one had come.
    const std::size_t toasts = r.s.win->toasts.size();
    testing::settle(r.s, update(r.s, Msg(msg::Bk_Restore_Missing{})));
    EXPECT_EQ(r.s.win->toasts.size(), toasts);

    // A folder the home folder no longer has: nothing to compare with, nothing restored.
    fs::remove_all(r.m.home + "/Docs");
    r.go("backup://" + r.newest() + "/Docs");
    // With Docs gone from the home folder there is no real counterpart, so real is false and the
    // command starts no job, although the backup still holds both files.
    EXPECT_FALSE(r.s.win->bk_here.real);
    EXPECT_EQ(testing::run(update(r.s, Msg(msg::Bk_Restore_Missing{}))).jobs, 0);
}

TEST(Backup_Restore, IntoAFolderUnderFreeNamesAndDropsOntoOne) {
    Restore_Rig r;
    const std::string into = r.m.home + "/Into";
    testing::put(into + "/notes.txt", "mine");
    r.go("backup://" + r.newest());
    select_rows(r.s, {"notes.txt"});
    testing::run(update(r.s, Msg(msg::Bk_Restore_To_Ask{})));
    // The flag is set when the chooser is asked for and stays set until Bk_Restore_To_Picked
    // arrives. The second request meets it and starts nothing.
    EXPECT_TRUE(r.s.bk_restore_picking);
    EXPECT_EQ(testing::run(update(r.s, Msg(msg::Bk_Restore_To_Ask{}))).jobs, 0) << "one chooser at a time";
    veska::Files picked{.paths = {into}, .ok = true};
    testing::settle(r.s, update(r.s, Msg(msg::Bk_Restore_To_Picked{picked})));
    EXPECT_FALSE(r.s.bk_restore_picking);
    EXPECT_EQ(text_of(into + "/notes.txt"), "mine");
    // The name is taken in the target folder, so the restored copy gets a number before its
    // extension, and the file already there keeps its text. Restoring into a folder does not
    // replace anything, unlike restoring in place.
    EXPECT_EQ(text_of(into + "/notes 2.txt"), "at 1700007200");
    EXPECT_TRUE(last_toast(r.s).starts_with("Restored \u201cnotes.txt\u201d to ")) << last_toast(r.s);

    // A file picked instead of a folder says so and restores nothing.
    select_rows(r.s, {"notes.txt"});
    testing::run(update(r.s, Msg(msg::Bk_Restore_To_Ask{})));
    veska::Files file{.paths = {into + "/notes.txt"}, .ok = true};
    // The refusal has to clear the picking flag as well, or no chooser could be opened afterwards.
    EXPECT_EQ(testing::run(update(r.s, Msg(msg::Bk_Restore_To_Picked{file}))).jobs, 0);
    EXPECT_EQ(last_toast(r.s), "\u201cnotes.txt\u201d isn't a folder Files can restore into.");
    EXPECT_FALSE(r.s.bk_restore_picking);

    // Drops: entries of the first item's backup only; bins, backups and whole backups refused.
    const std::string at = "backup://" + r.newest();
    struct Case {
        std::vector<std::string> paths;
        std::string onto, toast;
        int jobs;
    };
    // The first case mixes two backups. The first path decides which backup is used, so a.txt is
    // restored and the entry from the other backup is dropped without a toast. The remaining three
    // are refused with a sentence and start no job.
    const Case cases[] = {
        {{at + "/Docs/a.txt", "backup://" + r.names[0] + "/notes.txt"}, into, "", 1},
        {{at + "/notes.txt"}, r.s.bin_files,
         "What's in a backup can't go in the Rubbish Bin. Drop it on a folder to restore a copy there.", 0},
        {{at + "/notes.txt"}, "backup://" + r.names[0],
         "Open a folder to restore into; a backup can't be changed.", 0},
        {{at}, into, "A whole backup is restored from Settings \u203a Backups. Open it to restore what's in it.", 0},
    };
    for (const Case& c : cases) {
        r.s.win->toasts.clear();
        // Job ids are handed out from a counter, so the difference after the drop is the number of
        // jobs it started. The toasts are cleared for each case so that the last one can't be left
        // over from the case before.
        const std::int64_t before = r.s.next_job_id;
        testing::settle(r.s, bk_drop(r.s, c.paths, c.onto));
        EXPECT_EQ(r.s.next_job_id - before, c.jobs) << c.onto;
        if (!c.toast.empty()) {
            EXPECT_EQ(last_toast(r.s), c.toast);
        }
    }
    EXPECT_EQ(text_of(into + "/a.txt"), "a then");
    // notes.txt and "notes 2.txt" are both taken by now, so a restored notes.txt would have landed
    // here as "notes 3.txt".
    EXPECT_FALSE(fs::exists(into + "/notes 3.txt")) << "the other backup's entry is left out";
}

TEST(Backup_Restore, FailuresEndTheJobBeforeAnythingIsWritten) {
    Restore_Rig r;
    // With the file gone from the home folder, its absence after each case shows that the job
    // wrote nothing.
    fs::remove(r.m.home + "/notes.txt");
    r.go("backup://" + r.newest());
    struct Case {
        std::vector<std::string> rels;
        std::string snap, words;
        bool key = true;
    };
    // The first case puts a good entry ahead of a bad one: notes.txt could be restored, yet must
    // not be, so the entries have to be checked before the first write. The case without a key
    // comes last because the key isn't put back once dropped.
    const Case cases[] = {
        {{"notes.txt", "nothing/here.txt"}, r.newest(), "\u201chere.txt\u201d isn't in that backup."},
        {{"notes.txt"}, "no-such-backup",
         "That backup isn't on the drive any more. It may have been tidied away to make room."},
        {{"notes.txt"}, r.newest(), "The backup drive isn't plugged in any more.", false},
    };
    for (const Case& c : cases) {
        if (!c.key) bk_key_drop();
        std::vector<std::string> targets;
        for (const std::string& rel : c.rels) targets.push_back(r.m.home + "/" + rel);
        // bk_put raises the counter before using it, so the next job gets the present value plus
        // one. The id is worked out beforehand because the job has already ended when settle
        // returns.
        const std::int64_t id = r.s.next_job_id + 1;
        testing::settle(r.s, bk_put(r.s, Bk_Put_Mode::In_Place, c.snap, c.rels, targets, "test", "", "done"));
        EXPECT_EQ(view_of(id).state, Job_State::Failed) << c.words;
        EXPECT_EQ(view_of(id).message, c.words);
        EXPECT_FALSE(fs::exists(r.m.home + "/notes.txt")) << c.words;
        // A failed job must leave no closing sentence behind under its id, since that sentence
        // says the files are back.
        EXPECT_FALSE(r.s.bk_done_texts.contains(id));
        job_remove(id);
    }
    // Each path inside the backup is paired by position with a target. Empty lists, or two paths
    // against three targets, can't be paired and start no job.
    EXPECT_EQ(testing::run(bk_put(r.s, Bk_Put_Mode::In_Place, "x", {}, {}, "", "", "")).jobs, 0);
    EXPECT_EQ(testing::run(bk_put(r.s, Bk_Put_Mode::In_Place, "x", {"a", "b"}, {"a", "b", "c"}, "", "", "")).jobs, 0);
}

TEST(Backup_Restore, StopPartWayThroughALongFile) {
    Restore_Rig r;
    // 96 MiB, or 100,663,296 bytes, makes the restore long enough to be caught in the middle.
    testing::put_noise(r.m.home + "/big.bin", 96 << 20, 7);
    r.m.back_up_as_is(1'700'010'800);
    const std::string newest = newest_backup();
    ASSERT_FALSE(newest.empty());
    // The file in place is made short and different after the backup, so writing into it directly
    // would show in the text compared at the end.
    testing::put(r.m.home + "/big.bin", "small now");
    const std::int64_t id = 90'001;
    // The job is entered by hand and run on a thread of the test's own, past bk_put and settle, so
    // that this thread stays free to cancel it. It has to be in the list before the worker starts,
    // because progress is read from there by id.
    job_insert(id, FS_Op::Backup, "big");
    auto req = std::make_shared<Bk_Put_Req>();
    req->snap = newest;
    req->rels = {"big.bin"};
    req->targets = {r.m.home + "/big.bin"};
    req->trash = trash::home_bin();
    Transfer_Args a{.id = id, .op = FS_Op::Backup, .srcs = req->targets};
    a.extra.backup = req;
    // The worker uses a by reference, so a is declared first and outlives it. A jthread joins when
    // it goes out of scope, which keeps an early return from a failed ASSERT from leaving the
    // thread running over dead locals.
    std::jthread worker([&] { bk_put_run(a); });
    // Waits for the first bytes, or for an end that came too soon. The check after it tells the
    // two apart: cancelling a job that has already ended would prove nothing about stopping inside
    // a file.
    ASSERT_TRUE(testkit::wait_for([&] { return view_of(id).bytes_done > 0 || !unfinished(view_of(id).state); },
                                  std::chrono::seconds(60)));
    ASSERT_TRUE(unfinished(view_of(id).state)) << "the restore ended before it could be stopped";
    const auto asked = std::chrono::steady_clock::now();
    job_cancel(id);
    ASSERT_TRUE(testkit::wait_for([&] { return !unfinished(view_of(id).state); }, std::chrono::seconds(60)));
    const auto took = std::chrono::steady_clock::now() - asked;
    // Joined before the folder is looked at, so that anything the worker still does after its
    // state has changed is finished too.
    worker.join();
    EXPECT_EQ(view_of(id).state, Job_State::Stopped);
    EXPECT_LT(view_of(id).bytes_done, view_of(id).bytes_total) << "stopped inside the file";
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(text_of(r.m.home + "/big.bin"), "small now") << "the file in place is untouched";
    // Unfinished data may sit beside the target under a hidden name that begins with the file's
    // own, here ".big.bin". The whole folder is searched for that prefix because the rest of the
    // name isn't fixed.
    for (const auto& e : fs::directory_iterator(r.m.home))
        EXPECT_FALSE(e.path().filename().string().starts_with(".big.bin")) << "no part left: " << e.path();
    job_remove(id);
}

// A file of a backup taken out to be opened stops part way too, leaving no part behind.
TEST(Backup_Restore, ATakeOutStopsPartWayThroughALongFile) {
    Restore_Rig r;
    testing::put_noise(r.m.home + "/big.bin", 128 << 20, 11);
    r.m.back_up_as_is(1'700'010'800);
    const std::string newest = newest_backup();
    ASSERT_FALSE(newest.empty());
    const fs::path out = r.m.t.path / "out";
    fs::create_directories(out);
    const std::int64_t id = 90'002;
    job_insert(id, FS_Op::Extract, "take out");
    Transfer_Args a{.id = id, .op = FS_Op::Extract, .srcs = {"backup://" + newest + "/big.bin"}, .dst = out.string()};
    // A take-out shares FS_Op::Extract with other work, so the arguments themselves have to be
    // recognised, here by a source inside a backup.
    ASSERT_TRUE(is_take_out(a));
    std::jthread worker([&] { take_out_run(a); });
    std::error_code ec;
    while (unfinished(view_of(id).state) && fs::file_size(out / "big.bin", ec) == 0) {
    }
    ASSERT_TRUE(unfinished(view_of(id).state)) << "the take-out ended before it could be stopped";
    job_cancel(id);
    ASSERT_TRUE(testkit::wait_for([&] { return !unfinished(view_of(id).state); }, std::chrono::seconds(60)));
    worker.join();
    EXPECT_EQ(view_of(id).state, Job_State::Stopped);
    EXPECT_FALSE(fs::exists(out / "big.bin")) << "no part left";
    job_remove(id);
}

// Three files of a backup dragged out to another program: named at once, copied whole on a
// thread of their own and made read-only, the drop held until the ready cell says so.
TEST(Backup_Restore, FilesDraggedOutAreReadOnlyCopiesBehindTheReadyCell) {
    Restore_Rig r;
    // Points the cache into the temporary folder before anything is dragged, so the copies below
    // peek_root() land there and not in the cache of whoever runs the tests.
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (r.m.t.path / "cache").string()};
    for (const char* n : {"x.txt", "y.txt", "z.txt"}) testing::put(r.m.home + "/three/" + n, std::string("is ") + n);
    r.m.back_up_as_is(1'700'010'800);
    const std::string newest = newest_backup();
    ASSERT_FALSE(newest.empty());
    r.go("backup://" + newest + "/three");
    select_rows(r.s, {"x.txt", "y.txt", "z.txt"});
    // The list of paths is built with this buffer, so it is declared before the list and must
    // outlive it.
    std::pmr::monotonic_buffer_resource mem;
    const veska::Files_Listed l = files_out_of_rows(r.s.win, 0, 3, &mem);
    ASSERT_EQ(l.paths.size(), 3u);
    ASSERT_NE(l.wait, nullptr);
    // The cell starts at 0 while the copies are being made and changes once: to 1 when they are
    // complete, to another value when they could not be made. The paths are known earlier, but the
    // files behind them may be read only after that.
    ASSERT_TRUE(testkit::wait_for([&] { return l.wait->state.load() != 0; }));
    EXPECT_EQ(l.wait->state.load(), 1u) << "ready, not failed";
    for (const auto& p : l.paths) {
        const std::string path(p);
        EXPECT_TRUE(path.starts_with(peek_root())) << path;
        EXPECT_EQ(text_of(path), "is " + fs::path(path).filename().string());
        EXPECT_EQ(fs::status(path).permissions() & (fs::perms::owner_write | fs::perms::group_write), fs::perms::none);
    }
}

TEST(Backup_Restore, SentencesAtTheEnd) {
    const std::string done = "\u201cDocs\u201d is back in your Home.";
    struct Case {
        Bk_Outcome o;
        std::string want;
    };
    // How the numbers choose the words: one file put aside is mentioned when at most one was
    // written, so 1 and 1 adds "The one you had", while 3 and 1 adds nothing. From two on the
    // count is given, with a comma in thousands, as in 1,234. When something was already there,
    // the prepared sentence is dropped and the restored count leads instead; if that is 0, nothing
    // needed putting back.
    const Case cases[] = {
        {{.written = 1, .put_aside = 0, .already_there = 0, .restored = 1}, done},
        {{.written = 1, .put_aside = 1, .already_there = 0, .restored = 1}, done + " The one you had is in the Rubbish Bin."},
        {{.written = 3, .put_aside = 1, .already_there = 0, .restored = 1}, done},
        {{.written = 0, .put_aside = 1, .already_there = 0, .restored = 1}, done + " The one you had is in the Rubbish Bin."},
        {{.written = 9, .put_aside = 2, .already_there = 0, .restored = 1},
         done + " The 2 of yours that differed are in the Rubbish Bin."},
        {{.written = 1234, .put_aside = 1234, .already_there = 0, .restored = 1},
         done + " The 1,234 of yours that differed are in the Rubbish Bin."},
        {{.written = 0, .put_aside = 0, .already_there = 4, .restored = 0},
         "Nothing needed putting back: it's all on your computer again."},
        {{.written = 3, .put_aside = 0, .already_there = 1, .restored = 3},
         "Put back 3 items. One was there again already, so it was left as it is."},
        {{.written = 1, .put_aside = 0, .already_there = 2, .restored = 1},
         "Put back 1 item. 2 were there again already, so they were left as they are."},
    };
    for (const Case& c : cases) EXPECT_EQ(bk_done_sentence(c.o, done), c.want);
}

TEST(Backup_Restore, FreeNamesAndReadOnlyCopies) {
    testkit::Temp_Dir t;
    const std::string d = t.path.string();
    testing::put(d + "/report (backup 3 Mar).tar.gz");
    fs::create_symlink(d + "/nowhere", d + "/notes (backup 3 Mar).txt");  // dangling: still taken
    // The plain label is taken, so the number goes inside the brackets, and .tar.gz is kept whole
    // as one ending: "report (backup 3 Mar 2).tar.gz".
    EXPECT_EQ(bk_free_dest(d, "report.tar.gz", false, "3 Mar"), d + "/report (backup 3 Mar 2).tar.gz");
    // The true marks a folder, whose name is not split at a dot; as a file, ".2019" would have
    // been treated as an ending and the label put before it.
    EXPECT_EQ(bk_free_dest(d, "Photos.2019", true, "3 Mar"), d + "/Photos.2019 (backup 3 Mar)");
    EXPECT_EQ(bk_free_dest(d, "notes.txt", false, "3 Mar"), d + "/notes (backup 3 Mar 2).txt");
    // Without a label a free name is used as it stands.
    EXPECT_EQ(bk_free_dest(d, "fresh.txt", false, ""), d + "/fresh.txt");

    testing::put(d + "/copy/inner/f.txt", "x");
    fs::create_symlink("inner/f.txt", d + "/copy/link");
    // The link's own permissions are noted first. Making the tree read-only has to pass over
    // links, since changing one by its path would reach through to its target, which may lie
    // outside the tree.
    const auto link_before = fs::symlink_status(d + "/copy/link").permissions();
    EXPECT_EQ(bk_read_only(d + "/copy"), 0);
    for (const char* p : {"/copy", "/copy/inner", "/copy/inner/f.txt"})
        EXPECT_EQ(fs::status(d + p).permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none)
            << p;
    EXPECT_EQ(fs::symlink_status(d + "/copy/link").permissions(), link_before);
    EXPECT_EQ(bk_read_only(d + "/absent"), ENOENT);
    // Write permission goes back on the two folders because deleting an entry needs it on the
    // folder that holds the entry. f.txt can stay read-only and still be removed with the
    // temporary folder.
    fs::permissions(d + "/copy", fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(d + "/copy/inner", fs::perms::owner_all, fs::perm_options::add);
}

TEST(Backup_Steps, OlderAndNewerHoldTheSameFolderAndKeepTheSelection) {
    Restore_Rig r;  // three backups: Docs only in the newest
    testing::put(r.m.home + "/Docs/c.txt", "c");
    r.m.back_up(1'700'010'800);
    {
        // The lease lives just for this block. The names are copied out as strings so that they
        // can be used after it has been let go.
        Bk_Lease l;
        r.names.clear();
        for (const bc::Snapshot& snap : *l.got.snaps) r.names.push_back(snap.name);
    }
    ASSERT_EQ(r.names.size(), 4u);
    r.go("backup://" + r.names[3] + "/Docs");
    const Bk_Here& here = r.s.win->bk_here;
    EXPECT_EQ(here.newer, "");
    // The names run from oldest to newest, so names[3] is the backup just made. Docs is in that
    // one and in names[2], which makes names[2] the neighbour to step to.
    EXPECT_EQ(here.older, r.names[2]);
    EXPECT_TRUE(here.ours);
    select_rows(r.s, {"a.txt"});
    // Bk_Step{false} goes to the older backup. The folder and the selected name are carried over,
    // although the listing is a new one.
    testing::settle(r.s, update(r.s, Msg(msg::Bk_Step{false})));
    EXPECT_EQ(r.s.win->path, "backup://" + r.names[2] + "/Docs");
    EXPECT_EQ(testing::selected(r.s), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(r.s.win->bk_here.older, "") << "the older backups have no Docs";
    EXPECT_EQ(r.s.win->bk_here.newer, r.names[3]);
    const std::string before = r.s.win->path;
    testing::settle(r.s, update(r.s, Msg(msg::Bk_Step{false})));
    EXPECT_EQ(r.s.win->path, before) << "nothing older";
    EXPECT_EQ(r.s.win->title, "Docs \u2014 Files");
    // At a backup's top every backup of the series is a neighbour; the title is its time,
    // both when the window opens on it and when the labels come with the first listing.
    r.go("backup://" + r.names[1]);
    const std::string label = bk_label_of(r.s, r.names[1]);
    // Rules out the general word, so that the title checks below compare against a real time
    // label.
    EXPECT_NE(label, "Backup");
    EXPECT_EQ(r.s.win->title, label + " \u2014 Files");
    // Forgetting the labels makes the new window open without them, so its title can be right only
    // if it is set again when the listing brings them in.
    r.s.bk_labels.clear();
    Window& fresh = win_add(r.s, "backup://" + r.names[1], "");
    testing::settle(r.s, load(r.s));
    EXPECT_EQ(fresh.title, label + " \u2014 Files");
    // The new window had become the current one. The neighbours checked next belong to the first
    // window, so that one is made current again.
    r.s.win = r.s.windows.front().get();
    EXPECT_EQ(r.s.win->bk_here.older, r.names[0]);
    EXPECT_EQ(r.s.win->bk_here.newer, r.names[2]);
    // A record for a place the window has left is dropped.
    Bk_Here stale{.place = "backup://" + r.names[0], .older = "x"};
    // The record is for names[0] while the window shows names[1]. Comparing the two places is what
    // drops it; otherwise a late answer would put its "x" over the neighbours of the present
    // place.
    testing::run(update(r.s, Msg(msg::Bk_Here_In{r.s.win->id, stale})));
    EXPECT_EQ(r.s.win->bk_here.older, r.names[0]);
}

TEST(Backup_Restore, SelectionAsPathsInsideTheBackup) {
    Restore_Rig r;
    r.go("backup://");
    select_rows(r.s, {testing::row_names(r.s).front()});
    EXPECT_TRUE(bk_selection(r.s).rels.empty()) << "whole backups have no inner path";
    EXPECT_EQ(testing::run(update(r.s, Msg(msg::Bk_Restore_Sel{}))).jobs, 0);
    r.go("backup://" + r.newest() + "/Docs");
    select_rows(r.s, {"a.txt", "b.txt"});
    const Bk_Selection sel = bk_selection(r.s);
    EXPECT_EQ(sel.snap, r.newest());
    // The paths start at the top of the backup, not at the folder on show, so "Docs/" stays in
    // front. The same path can then be added to the home folder to find the target.
    EXPECT_EQ(sel.rels, (std::vector<std::string>{"Docs/a.txt", "Docs/b.txt"}));
    EXPECT_EQ(bk_what(sel.rels), "2 items");
    EXPECT_EQ(bk_what({"Docs/a.txt"}), "\u201ca.txt\u201d");
    EXPECT_EQ(bk_what({""}), "\u201c.\u201d");
}

}  // namespace
}  // namespace veska_files::bk_restore_test

namespace veska_files::bk_restore_test {
namespace {

TEST(Backup_Browse, AFolderOpensInTheNewestBackupThatHoldsIt) {
    Restore_Rig r;
    testing::put(r.m.home + "/Old/x.txt", "x");
    r.m.back_up(1'700'010'800);
    // Old goes away between the two backups, so of the five it is in names[3] alone.
    std::filesystem::remove_all(r.m.home + "/Old");
    r.m.back_up(1'700'014'400);
    std::vector<std::string> names;
    {
        Bk_Lease l;
        for (const backupcore::Snapshot& snap : *l.got.snaps) names.push_back(snap.name);
    }
    ASSERT_EQ(names.size(), 5u);
    // The toasts are cleared after the folder has been opened and before the command, so those
    // left at the end come from the command.
    auto browse = [&](const std::string& folder) {
        r.go(folder);
        r.s.win->toasts.clear();
        testing::settle(r.s, update(r.s, Msg(msg::Bk_Browse_Here{false, 0})));
    };
    browse(r.m.home);
    EXPECT_EQ(r.s.win->path, "backup://" + names[4]);
    browse(r.m.home + "/Docs");
    EXPECT_EQ(r.s.win->path, "backup://" + names[4] + "/Docs");
    // Only older backups have it: the newest of those.
    testing::put(r.m.home + "/Old/y.txt", "back again");
    // Old has been made again so that it can be opened. The newest backup lacks it, and the search
    // goes back one to names[3]; what the folder holds now plays no part.
    browse(r.m.home + "/Old");
    EXPECT_EQ(r.s.win->path, "backup://" + names[3] + "/Old");
    testing::put(r.m.home + "/Fresh/z.txt");
    browse(r.m.home + "/Fresh");
    // When no backup holds the folder, the window stays where it was and a toast explains why.
    EXPECT_EQ(r.s.win->path, r.m.home + "/Fresh");
    EXPECT_EQ(last_toast(r.s),
              "\u201cFresh\u201d isn't in your backups: it's new since the last backup, or it's something backups leave out.");
    // Outside the home folder: nothing. No backups there yet, or the drive away: said so.
    browse(r.m.t.path.string());
    EXPECT_TRUE(r.s.win->toasts.empty());
    // The drive still counts as plugged in here because bk_mount is left set. Clearing bk_mount as
    // well, further down, changes the sentence, so a missing drive is reported ahead of missing
    // backups.
    r.s.bk_root.clear();
    browse(r.m.home);
    EXPECT_EQ(last_toast(r.s), "There are no backups on Ext yet.");
    r.s.bk_mount.clear();
    browse(r.m.home);
    EXPECT_EQ(last_toast(r.s), "Plug in Ext to see your backups.");
}

TEST(Backup_Browse, HomeRelativePaths) {
    State s;
    s.home = "/home/u";
    // The folder that holds the bin stands in as the home folder further down, so that the bin
    // lies inside it.
    const std::string data = std::filesystem::path(trash::home_bin()).parent_path().string();
    struct Case {
        std::string path;
        std::optional<std::string> rel;
    };
    // A match has to end at a slash or at the end of the path: "/home/uv" begins with "/home/u"
    // but is a different folder. "/home/u/a/b" gives "a/b". No result at all means outside the
    // home folder, which callers must keep apart from the home folder itself.
    const Case cases[] = {
        {"/home/u", ""},         {"/home/u/", std::nullopt},         {"/home/uv", std::nullopt},
        {"/home/u/a/b", "a/b"},  {"backup://x/a", std::nullopt},     {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(bk_home_rel(s, c.path), c.rel) << c.path;
    // The bin's folders are no folder of the home folder, even inside it.
    s.home = data;
    EXPECT_EQ(bk_home_rel(s, data + "/Trash/files/a"), std::nullopt);
    EXPECT_EQ(bk_home_rel(s, data + "/Other"), "Other");
}

}  // namespace
}  // namespace veska_files::bk_restore_test

// Checking a repository: damage found in packs, objects and records, and mended.
#include "apps/backupcore/tests/support.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <functional>

namespace check_test {

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

namespace {

struct Fixture {
    std::string home, dir;
    Repo_Ptr repo;
    Snapshot first;
    std::string data_pack, tree_pack;  // the packs holding a's chunk and the root listing
    Loc a_chunk;
};

Fixture backed_up(const std::string& name) {
    Fixture f{fresh_dir(name + "-home"), fresh_dir(name + "-repo"), nullptr, {}, {}, {}, {}};
    write_text(f.home + "/a", as_text(pseudo_random(30000, 1)));
    write_text(f.home + "/b", as_text(pseudo_random(30000, 2)));
    write_text(f.home + "/sub/c", "a small file");
    f.repo = make_repo(f.dir);
    Backup_Options o;
    o.home = f.home;
    auto snap = backup(*f.repo, o);
    EXPECT_TRUE(snap) << f.repo->why;
    if (!snap) return f;
    f.first = *snap;
    Reader r(*f.repo);
    auto a = lookup(r, f.first, "a");
    f.a_chunk = f.repo->index.at(*parse_id(a->chunks[0]));
    f.data_pack = pack_path(f.dir, f.repo->packs[f.a_chunk.pack]);
    f.tree_pack = pack_path(f.dir, f.repo->packs[f.repo->index.at(*parse_id(f.first.root)).pack]);
    return f;
}

Check_Report checked(const std::string& dir, bool full, bool mend = false) {
    auto repo = reopen(dir);
    Check_Options o;
    o.full = full;
    o.mend = mend;
    o.threads = 4;
    Check_Report report;
    EXPECT_EQ(check(*repo, o, report), Error::None) << repo->why;
    return report;
}

bool restores_whole(const Fixture& f, const Snapshot& s) {
    auto repo = reopen(f.dir);
    std::string target = fresh_dir("check-restored");
    Restore_Result res;
    if (restore_paths(*repo, s, {"/"}, target, {}, res) != Error::None || !res.failed.empty()) return false;
    return read_text(target + "/a") == read_text(f.home + "/a") && read_text(target + "/b") == read_text(f.home + "/b");
}

}  // namespace

TEST(Check, FindsDamageInPacksObjectsAndRecords) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> harm;
        bool quick_finds, full_finds;
        const char* problem;  // the start of the newest backup's problem line, or ""
    };
    const Case cases[] = {
        {"nothing", [](Fixture&) {}, false, false, ""},
        {"a data pack's header", [](Fixture& f) { flip_byte(f.data_pack, -10); }, true, true, ""},
        {"a data pack's length tail", [](Fixture& f) { flip_byte(f.data_pack, -4); }, true, true, ""},
        {"a tree pack's header", [](Fixture& f) { flip_byte(f.tree_pack, -20); }, true, true, ""},
        {"a chunk's bytes", [](Fixture& f) { flip_byte(f.data_pack, f.a_chunk.offset + 30); }, false, true,
         "files can't be restored whole"},
        {"a deleted data pack", [](Fixture& f) { fs::remove(f.data_pack); }, true, true, ""},
        {"the latest record", [](Fixture& f) { flip_byte(f.dir + "/snapshots/" + f.first.name, -3); }, true, true,
         "a backup's record doesn't open: "},
    };
    for (auto& c : cases) {
        Fixture f = backed_up("check-table");
        c.harm(f);
        for (bool full : {false, true}) {
            Check_Report r = checked(f.dir, full);
            bool finds = full ? c.full_finds : c.quick_finds;
            EXPECT_EQ(!checks_out(r), finds) << c.what << (full ? " (full)" : " (quick)");
            if (finds && *c.problem) {
                ASSERT_FALSE(r.problems.empty()) << c.what;
                EXPECT_NE(r.problems[0].find(c.problem), std::string::npos) << c.what << ": " << r.problems[0];
            }
            EXPECT_EQ(r.dropped, 0) << "nothing is mended unless asked";
        }
    }
}

TEST(Check, ADamagedChunkIsStoredAgainByTheNextBackup) {
    Fixture f = backed_up("check-mend");
    flip_byte(f.data_pack, f.a_chunk.offset + 30);
    Check_Report r = checked(f.dir, true, true);
    ASSERT_FALSE(checks_out(r));
    EXPECT_EQ(r.damaged, std::vector<std::string>{"a"});
    EXPECT_GE(r.dropped, 1);
    EXPECT_TRUE(r.unmended.empty()) << r.unmended;
    EXPECT_TRUE(fs::exists(f.data_pack + ".damaged"));
    // The pack's sound objects moved: b still restores, a needs its chunk back.
    {
        auto repo = reopen(f.dir);
        Restore_Result res;
        ASSERT_EQ(restore_paths(*repo, f.first, {"b"}, fresh_dir("check-b"), {}, res), Error::None);
        EXPECT_TRUE(res.failed.empty());
    }
    auto repo = reopen(f.dir);
    Backup_Options o;
    o.home = f.home;
    auto second = backup(*repo, o);
    ASSERT_TRUE(second) << repo->why;
    EXPECT_GT(second->stats.new_bytes, 0);
    // Both backups restore whole: the chunk's id is the same in both.
    EXPECT_TRUE(restores_whole(f, *second));
    EXPECT_TRUE(restores_whole(f, f.first));
    EXPECT_TRUE(checks_out(checked(f.dir, true)));
}

TEST(Check, ADeletedPackIsMendedByAQuickCheck) {
    Fixture f = backed_up("check-deleted");
    fs::remove(f.data_pack);
    Check_Report r = checked(f.dir, false, true);
    ASSERT_EQ(r.bad_packs.size(), 1u);
    EXPECT_GE(r.dropped, 2);  // a's and b's chunks
    auto repo = reopen(f.dir);
    Backup_Options o;
    o.home = f.home;
    ASSERT_TRUE(backup(*repo, o)) << repo->why;
    EXPECT_TRUE(restores_whole(f, f.first));
    EXPECT_TRUE(checks_out(checked(f.dir, true)));
}

// A data pack deleted or cut short (a copy interrupted, a drive's damage): the next backup
// sees it without reading any data, stores what it held again, and the earlier backup is
// whole once more. The short pack is set aside, not read again.
TEST(Check, ABackupStoresAgainWhatAPackGoneOrCutShortHeld) {
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "deleted");
        Fixture f = backed_up(cut ? "backup-cut" : "backup-gone");
        if (cut) {
            fs::resize_file(f.data_pack, fs::file_size(f.data_pack) / 2);
        } else {
            fs::remove(f.data_pack);
        }
        auto repo = reopen(f.dir);
        Backup_Options o;
        o.home = f.home;
        auto second = backup(*repo, o);
        ASSERT_TRUE(second) << repo->why;
        EXPECT_GE(second->stats.new_bytes, 60000) << "a's and b's data stored again";
        EXPECT_TRUE(restores_whole(f, f.first));
        EXPECT_TRUE(restores_whole(f, *second));
        EXPECT_EQ(fs::exists(f.data_pack + ".damaged"), cut);
        EXPECT_TRUE(checks_out(checked(f.dir, true)));
    }
}

TEST(Check, ADamagedHeaderKeepsItsSoundObjects) {
    Fixture f = backed_up("check-header");
    flip_byte(f.data_pack, -10);
    Check_Report r = checked(f.dir, false, true);
    ASSERT_EQ(r.bad_packs.size(), 1u);
    EXPECT_TRUE(r.problems.empty()) << r.problems[0];  // every object still reads
    EXPECT_EQ(r.dropped, 0);
    EXPECT_GE(r.salvaged, 2);
    EXPECT_TRUE(fs::exists(f.data_pack + ".damaged"));
    EXPECT_TRUE(restores_whole(f, f.first));
    EXPECT_TRUE(checks_out(checked(f.dir, true)));
}

TEST(Check, NothingIsMendedWhileAnotherWrites) {
    Fixture f = backed_up("check-locked");
    fs::remove(f.data_pack);
    auto holder = reopen(f.dir);
    ASSERT_EQ(lock_writes(*holder), Error::None);
    Check_Report r = checked(f.dir, false, true);
    EXPECT_FALSE(checks_out(r));
    EXPECT_EQ(r.dropped, 0);
    EXPECT_EQ(r.unmended.rfind("the backup is in use by process ", 0), 0u) << r.unmended;
}

namespace {

Check_Report repaired(const std::string& dir, bool full) {
    return checked(dir, full, true);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    if (fs::exists(folder))
        for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The index is a shortcut: packs list their own objects. Whatever happened to the index,
// a check finds what the backups need in the packs, a repair writes one index that lists
// it, and every backup restores whole again.
TEST(Check, ARepairRebuildsALostOrDamagedIndexFromThePacks) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> harm;
    };
    const Case cases[] = {{"every index file removed",
                           [](Fixture& f) {
                               for (auto& n : names_in(f.dir + "/index")) fs::remove(f.dir + "/index/" + n);
                           }},
                          {"a byte of the index flipped",
                           [](Fixture& f) { flip_byte(f.dir + "/index/" + names_in(f.dir + "/index")[0], 70); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f = backed_up("check-index");
        c.harm(f);
        {
            auto repo = reopen(f.dir);
            Restore_Result res;
            EXPECT_NE(restore_paths(*repo, f.first, {"/"}, fresh_dir("check-index-before"), {}, res), Error::None);
            EXPECT_TRUE(index_gap(*repo)) << "a restore that can't find what it needs is told why";
        }
        for (bool full : {false, true}) {
            Check_Report r = checked(f.dir, full);
            EXPECT_FALSE(checks_out(r));
            ASSERT_FALSE(r.index_problems.empty());
            EXPECT_NE(r.index_problems.back().find("the index doesn't list 2 packs that these backups need"),
                      std::string::npos)
                << r.index_problems.back();
            EXPECT_TRUE(r.problems.empty()) << "nothing is damaged: the packs hold it all; " << r.problems[0];
        }
        Check_Report r = repaired(f.dir, true);
        EXPECT_EQ(r.relisted_packs, 2);
        EXPECT_GT(r.relisted_objects, 0);
        EXPECT_TRUE(r.marked.empty() && r.set_aside.empty()) << "nothing is lost";
        EXPECT_FALSE(repair_lost_something(r));
        EXPECT_EQ(names_in(f.dir + "/index").size(), 1u) << "one index replaces the old files";
        EXPECT_TRUE(checks_out(checked(f.dir, true)));
        EXPECT_TRUE(restores_whole(f, f.first));
        auto repo = reopen(f.dir);
        EXPECT_FALSE(index_gap(*repo));
    }
}

// A record that doesn't open is moved to lost+found, as it is, and named; the rest of the
// history checks out, and prunes go on.
TEST(Check, ARepairSetsAsideARecordThatDoesNotOpen) {
    Fixture f = backed_up("check-record");
    write_text(f.home + "/d", "more");
    Snapshot second;
    {
        auto repo = reopen(f.dir);
        Backup_Options o;
        o.home = f.home;
        auto s = backup(*repo, o);
        ASSERT_TRUE(s) << repo->why;
        second = *s;
    }
    const std::string record = f.dir + "/snapshots/" + second.name;
    flip_byte(record, 100);
    const std::string damaged = read_text(record);
    {
        auto repo = reopen(f.dir);
        Prune_Result pr;
        EXPECT_EQ(forget_and_prune(*repo, {}, true, pr), Error::Damaged) << "its data isn't taken for unused";
    }
    Check_Report r = repaired(f.dir, true);
    EXPECT_EQ(r.set_aside, std::vector<std::string>{"lost+found/" + second.name});
    EXPECT_TRUE(repair_lost_something(r));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(read_text(f.dir + "/lost+found/" + second.name), damaged) << "kept as it was";
    Check_Report after = checked(f.dir, true);
    EXPECT_TRUE(checks_out(after)) << (after.problems.empty() ? "" : after.problems[0]);
    EXPECT_EQ(after.backups, 1);
    EXPECT_TRUE(restores_whole(f, f.first));
    auto repo = reopen(f.dir);
    Prune_Result pr;
    EXPECT_EQ(forget_and_prune(*repo, {}, true, pr), Error::None) << repo->why;
}

// A pack that held the only copy of some files is gone. The repair notes in the record
// what the backup lost, after which checks find the repository sound (and say what is
// lost), restores name the files, prunes go on; and a later backup that stores the same
// content makes the older backup whole again.
TEST(Check, ARepairNotesWhatIsGoneForGoodAndLaterChecksAreSound) {
    Fixture f = backed_up("check-lost");
    fs::remove(f.data_pack);
    fs::remove(f.home + "/a");  // the computer lost it too
    Check_Report r = repaired(f.dir, false);
    ASSERT_EQ(r.marked.size(), 1u);
    EXPECT_EQ(r.marked[0].name, f.first.name);
    EXPECT_EQ(r.marked[0].paths, (std::vector<std::string>{"a", "b", "sub/c"}));
    EXPECT_TRUE(repair_lost_something(r));
    auto history = snapshots(*reopen(f.dir));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].lost, (std::vector<std::string>{"a", "b", "sub/c"}));
    EXPECT_EQ(history[0].lost_count, 3);
    EXPECT_FALSE(history[0].repaired.empty());

    for (bool full : {false, true}) {
        Check_Report again = checked(f.dir, full);
        EXPECT_TRUE(checks_out(again)) << (again.problems.empty() ? "" : again.problems[0]);
        EXPECT_EQ(again.lost, 3);
        EXPECT_EQ(again.lost_paths, (std::vector<std::string>{"a", "b", "sub/c"}));
    }
    Check_Report twice = repaired(f.dir, true);
    EXPECT_TRUE(twice.marked.empty()) << "a loss is noted once";
    {
        auto repo = reopen(f.dir);
        Restore_Result res;
        ASSERT_EQ(restore_paths(*repo, history[0], {"a"}, fresh_dir("check-lost-a"), {}, res), Error::None);
        ASSERT_EQ(res.failed.size(), 1u);
        EXPECT_EQ(res.failed[0].why, "its data was lost on the backup drive (a repair found it gone)");
        Prune_Result pr;
        EXPECT_EQ(forget_and_prune(*repo, {}, true, pr), Error::None) << repo->why;
    }
    // b and c are still on the computer: the next backup stores them again.
    {
        auto repo = reopen(f.dir);
        Backup_Options o;
        o.home = f.home;
        ASSERT_TRUE(backup(*repo, o)) << repo->why;
    }
    auto repo = reopen(f.dir);
    std::string target = fresh_dir("check-lost-restored");
    Restore_Result res;
    ASSERT_EQ(restore_paths(*repo, history[0], {"/"}, target, {}, res), Error::None);
    ASSERT_EQ(res.failed.size(), 1u);
    EXPECT_EQ(res.failed[0].path, target + "/a");
    EXPECT_EQ(read_text(target + "/b"), read_text(f.home + "/b"));
    EXPECT_EQ(read_text(target + "/sub/c"), "a small file");
    Check_Report last = checked(f.dir, true);
    EXPECT_TRUE(checks_out(last));
    EXPECT_EQ(last.lost, 1);
}

// The listings' pack is gone: every backup has lost all of it, which its record says; an
// unchanged home backed up again stores the same listings, and the old backup is whole.
TEST(Check, ABackupWhoseListingsAreGoneIsMarkedAndComesBackWithTheSameListings) {
    Fixture f = backed_up("check-trees");
    fs::remove(f.tree_pack);
    Check_Report r = repaired(f.dir, true);
    ASSERT_EQ(r.marked.size(), 1u);
    EXPECT_EQ(r.marked[0].paths, std::vector<std::string>{"/"});
    Check_Report after = checked(f.dir, true);
    EXPECT_TRUE(checks_out(after)) << (after.problems.empty() ? "" : after.problems[0]);
    EXPECT_EQ(after.lost_paths, std::vector<std::string>{"/ (the whole folder)"});
    {
        auto repo = reopen(f.dir);
        Backup_Options o;
        o.home = f.home;
        ASSERT_TRUE(backup(*repo, o)) << repo->why;
    }
    EXPECT_TRUE(restores_whole(f, f.first));
    Check_Report last = checked(f.dir, true);
    EXPECT_TRUE(checks_out(last));
    EXPECT_EQ(last.lost, 0);
}

}  // namespace check_test

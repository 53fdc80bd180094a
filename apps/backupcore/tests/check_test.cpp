// Checking a repository: damage found in packs, objects and records, and mended.
#include "apps/backupcore/tests/support.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <functional>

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

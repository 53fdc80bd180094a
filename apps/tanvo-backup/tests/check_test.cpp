// check, quick and --full, on one kind of damage at a time.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool::check_test {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct Fixture {
    std::string home, folder;
    backupcore::Snapshot snap;
    std::string data_pack, tree_pack;  // ids
    std::string time;
};

Fixture backed_up(const std::string& name) {
    Fixture f;
    f.home = fresh_dir(name + "-home");
    write_text(f.home + "/a.txt", std::string(3000, 'a'));
    write_text(f.home + "/Photos/2023/b.jpg", "bee");
    f.folder = fresh_dir(name) + "/Tanvo Backups";
    make_repo(f.folder);
    f.snap = add_backup(f.folder, f.home, 1794319500);
    f.time = f.snap.time;
    auto repo = open_repo(f.folder);
    for (const auto& id : backupcore::all_packs(*repo)) {
        auto header = backupcore::read_pack_header(*repo, backupcore::pack_path(f.folder, id));
        EXPECT_TRUE(header && !header->empty());
        (header->front().kind == 0 ? f.data_pack : f.tree_pack) = backupcore::hex_bytes(id);
    }
    return f;
}

std::string pack_file(const Fixture& f, const std::string& id) {
    return f.folder + "/packs/" + id.substr(0, 2) + "/" + id;
}

// What a quick check says when it finds nothing: what it covered, and how to read every byte.
std::string structure_sound(const std::string& folder) {
    return "The structure checks out: every pack, backup and folder listing is there and fits the index.\n"
           "Only a full check reads every byte of the data: tanvo-backup check \"" +
           folder + "\" --full\n";
}

std::string repair_hint(const std::string& folder, bool full = false) {
    return "To repair what can be repaired, and note what is lost so that checks find the rest sound: tanvo-backup "
           "check \"" +
           folder + "\"" + (full ? " --full" : "") + " --repair\n";
}

std::string only_file(const std::string& folder) {
    for (auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) return e.path().string();
    return "";
}

// What a check says of an index file that doesn't open, for the fixture's two packs.
std::string index_lost(const Fixture& f) {
    return "  an index file doesn't open: " + fs::path(only_file(f.folder + "/index")).filename().string() +
           "\n  the index doesn't list 2 packs that these backups need: their files can't be restored until it is "
           "rebuilt\n";
}

TEST(Check, An_Empty_Repository_Checks_Out) {
    std::string folder = fresh_dir("check-empty") + "/Tanvo Backups";
    make_repo(folder);
    Ran r = run_open({"check", folder});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Checked 0 packs and 0 backups.\n" + structure_sound(folder));
}

TEST(Check, Finds_Each_Kind_Of_Damage) {
    struct Case {
        const char* name;
        void (*damage)(const Fixture&);
        std::int64_t packs;  // pack files left to look at
        int backups;         // records that open
        // The report's lines after the Checked line, quick and full; "" checks out.
        std::string (*quick)(const Fixture&);
        std::string (*full)(const Fixture&);
        // Another full report that is as right: where the backup stored its objects in
        // another order.
        std::string (*full_too)(const Fixture&) = nullptr;
    };
    static const std::string both_lost =
        ": 2 files can't be restored whole\n  damaged: Photos/2023/b.jpg\n  damaged: a.txt\n";
    static const std::string folder_lost =
        ": 1 files can't be restored whole\n  damaged: Photos/2023/ (the whole folder)\n";
    const Case cases[] = {
        {"nothing", [](const Fixture&) {}, 2, 1, [](const Fixture&) { return std::string(); },
         [](const Fixture&) { return std::string(); }},
        // A pack the index names that is gone is reported, quick or full.
        {"a missing data pack", [](const Fixture& f) { fs::remove(pack_file(f, f.data_pack)); }, 1, 1,
         [](const Fixture& f) { return "  damaged pack: " + f.data_pack + "\n  " + f.time + both_lost; },
         [](const Fixture& f) { return "  damaged pack: " + f.data_pack + "\n  " + f.time + both_lost; }},
        // The first object of the data pack is one file's (which one depends on the order the
        // backup read them in): only every byte read sees it.
        {"a flipped byte inside a data object", [](const Fixture& f) { flip_byte(pack_file(f, f.data_pack), 100); }, 2,
         1, [](const Fixture&) { return std::string(); },
         [](const Fixture& f) {
             return "  damaged pack: " + f.data_pack + "\n  " + f.time +
                    ": 1 files can't be restored whole\n  damaged: a.txt\n";
         },
         [](const Fixture& f) {
             return "  damaged pack: " + f.data_pack + "\n  " + f.time +
                    ": 1 files can't be restored whole\n  damaged: Photos/2023/b.jpg\n";
         }},
        // The objects themselves still read where the index places them: nothing is lost.
        {"a flipped byte in a pack's header", [](const Fixture& f) { flip_byte(pack_file(f, f.data_pack), -3); }, 2, 1,
         [](const Fixture& f) { return "  damaged pack: " + f.data_pack + "\n"; },
         [](const Fixture& f) { return "  damaged pack: " + f.data_pack + "\n"; }},
        // The first listing stored is the deepest folder's.
        {"a flipped byte in a listing", [](const Fixture& f) { flip_byte(pack_file(f, f.tree_pack), 50); }, 2, 1,
         [](const Fixture& f) { return "  " + f.time + folder_lost; },
         [](const Fixture& f) { return "  damaged pack: " + f.tree_pack + "\n  " + f.time + folder_lost; }},
        // Without the index the packs' own headers are read: nothing is lost, but a restore
        // can't find it until the index is rebuilt.
        {"a damaged index file", [](const Fixture& f) { flip_byte(only_file(f.folder + "/index"), 60); }, 2, 1,
         [](const Fixture& f) { return index_lost(f); }, [](const Fixture& f) { return index_lost(f); }},
        {"a damaged snapshot record", [](const Fixture& f) { flip_byte(only_file(f.folder + "/snapshots"), 60); }, 2, 0,
         [](const Fixture& f) { return "  a backup's record doesn't open: " + f.snap.name + "\n"; },
         [](const Fixture& f) { return "  a backup's record doesn't open: " + f.snap.name + "\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = backed_up("check");
        c.damage(f);
        for (bool full : {false, true}) {
            SCOPED_TRACE(full ? "--full" : "quick");
            Ran r = full ? run_open({"check", f.folder, "--full"}) : run_open({"check", f.folder});
            const std::string head = "Checked " + std::to_string(c.packs) + (c.packs == 1 ? " pack" : " packs") +
                                     " and " + std::to_string(c.backups) + (c.backups == 1 ? " backup" : " backups") +
                                     (full ? " (every byte)" : "") + ".\n";
            std::string rest = full ? c.full(f) : c.quick(f);
            if (full && c.full_too && r.out != head + rest + repair_hint(f.folder, full)) rest = c.full_too(f);
            if (rest.empty()) {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_EQ(r.out, head + (full ? "Everything checks out.\n" : structure_sound(f.folder)));
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, head + rest + repair_hint(f.folder, full));
            }
            EXPECT_EQ(r.err, "");
        }
        // A check only reads: the damage is still there for the next look.
        EXPECT_FALSE(fs::exists(pack_file(f, f.data_pack) + ".damaged"));
        EXPECT_FALSE(fs::exists(pack_file(f, f.tree_pack) + ".damaged"));
    }
}

// Photos/2023 is one listing in both backups: its file is listed once. The top folders
// differ (c.txt), so a.txt is listed under each.
TEST(Check, A_Damaged_File_Shared_By_Backups_Is_Listed_Once_And_Counted_In_Each) {
    Fixture f = backed_up("check-shared");
    write_text(f.home + "/c.txt", "new");
    auto second = add_backup(f.folder, f.home, 1794319600);
    fs::remove(pack_file(f, f.data_pack));
    Ran r = run_open({"check", f.folder});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        "Checked 3 packs and 2 backups.\n  damaged pack: " + f.data_pack + "\n  " + second.time +
            ": 2 files can't be restored whole\n  " + f.time +
            ": 2 files can't be restored whole\n  damaged: Photos/2023/b.jpg\n  damaged: a.txt\n  damaged: a.txt\n" +
            repair_hint(f.folder));
}

TEST(Check, A_Word_It_Does_Not_Know_Is_Refused) {
    std::string folder = fresh_dir("check-word") + "/Tanvo Backups";
    make_repo(folder);
    Ran r = run_open({"check", folder, "--ful"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("usage:")) << r.err;
}

}  // namespace
}  // namespace backuptool

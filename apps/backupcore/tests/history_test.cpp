// Thinning, making room, forgetting, pruning and copying.
#include "apps/backupcore/internal.hpp"
#include "apps/backupcore/tests/support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

namespace {

// Builds small repositories by hand and checks which backups get dropped, what pruning then does
// to packs and index, how room is made and how a repository is copied. Handmade is the shared
// fixture: pack stores data objects and notes their ids, backup_of seals a tree and a snapshot
// record that use some of them, and readable reopens the directory so that the answer comes from
// disk. An object must be packed before backup_of can name it, because it is looked up by its
// position in objects and its length is taken from the index. The tests of the plans alone need no
// repository and run on Snapshot values from at.
Snapshot at(std::string name, std::int64_t unix_time, std::string host = "h", std::string home = "/home/u") {
    Snapshot s;
    s.name = std::move(name);
    s.unix_time = unix_time;
    // Both time fields describe the same moment. For the latest times used here, about 1.2e9
    // seconds, the product is about 1.2e18 and still fits a signed 64-bit number.
    s.nanos = unix_time * 1000000000;
    s.host = std::move(host);
    s.home = std::move(home);
    return s;
}

// Takes a copy, so the caller's list keeps its order. Lists are compared through it where only the
// set of names matters.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A repository whose history is made by hand: data objects in one pack, each backup a
// root tree naming the chunks it uses.
struct Handmade {
    // Declared before repo because members are initialised in the order of declaration and repo is
    // made from dir.
    std::string dir;
    Repo_Ptr repo;
    // Ids in the order they were packed, counted on across calls of pack. Tests refer to an object
    // by its position here.
    std::vector<Id> objects;
    explicit Handmade(const std::string& name) : dir(fresh_dir(name)), repo(make_repo(dir)) {}

    // Each call has a writer of its own and flushes it, so objects given in one call share a pack
    // and objects of separate calls lie in separate ones. The prune tests rely on this to make
    // packs that are mixed or wholly unused. A failing ASSERT leaves only this function, and the
    // calling test goes on.
    void pack(const std::vector<Bytes>& raws) {
        Writer w = make_writer(*repo);
        // Compression is off so that the stored size is always the raw size plus 41 bytes, which
        // the tests of sizes and shares count on.
        for (auto& r : raws) objects.push_back(*add(w, 0, r, false));
        ASSERT_TRUE(flush(w));
        ASSERT_TRUE(write_index(*repo, w.new_packs, w.new_entries));
    }
    // A backup whose one file is made of the given objects.
    std::string backup_of(std::vector<std::size_t> which, std::int64_t unix_time, std::string host = "h") {
        Tree t;
        Entry e;
        e.name = "file";
        e.kind = "f";
        for (auto i : which) {
            e.chunks.push_back(hex_bytes(objects[i]));
            // The file's size is the sum of the raw lengths: two objects of 1000 bytes make a file
            // of 2000.
            e.size += std::int64_t(repo->index.at(objects[i]).raw_len);
        }
        t.entries.push_back(e);
        Writer w = make_writer(*repo);
        // The tree's id follows from its content, so two backups of the same objects share one
        // tree object.
        Id root = *add(w, 1, as_bytes(tree_json(t)), true);
        EXPECT_TRUE(flush(w));
        // A tree that is already stored leaves the writer without a new pack, and then there is
        // nothing to list in an index file.
        if (!w.new_packs.empty()) write_index(*repo, w.new_packs, w.new_entries);
        Snapshot s = at(random_hex(16), unix_time, std::move(host));
        s.root = hex_bytes(root);
        // The record goes out last, when the tree it points to is already stored and listed. It is
        // sealed under its own file name, so the random name has to be settled before sealing.
        write_atomic(dir + "/snapshots/" + s.name, seal_file(*repo, "snapshot:" + s.name, as_bytes(snapshot_json(s))));
        return s.name;
    }
    // Opens the repository anew on each call, so that h.repo's index in memory can't hide what was
    // changed on disk. Any read error counts as not readable, an object missing from the index
    // included.
    bool readable(std::size_t i) {
        auto r = reopen(dir);
        Reader rd(*r);
        return read_object(rd, objects[i]).has_value();
    }
};

}  // namespace

TEST(Thin, PlanTable) {
    const std::int64_t day = 86400, now = 2000 * 604800 + 43200;  // a Thursday, 12:00 UTC
    struct Case {
        const char* what;
        std::vector<Snapshot> list;
        std::vector<std::string> dropped;
    };
    // Noon, two days back. The offsets of 7200 to 14400 seconds used below give 14:00 to 16:00,
    // well inside one UTC day.
    const std::int64_t two_days_ago = now - 2 * day;
    // A Friday at 13:00 UTC. One day later is the Saturday of the same week, and both are well
    // past the 31 days from which weeks count.
    const std::int64_t week41 = now - 41 * day + 3600;
    // The cases pin down the rule: below 86400 seconds of age a backup is kept, from there on one
    // is kept for each day, and from 2678400 seconds (31 days) one for each week. Within a day or
    // week the newest stays. Host and home are part of the grouping, so backups of different
    // computers or homes never push each other out, and the newest of a group stays whatever its
    // age.
    const std::vector<Case> cases = {
        {"the newest is kept, younger than a day kept",
         {at("old", now - 3 * day), at("a", now - 300), at("b", now - 600)},
         {}},
        {"same day: the newest of the day stays",
         {at("h2", two_days_ago + 7200), at("h3", two_days_ago + 10800), at("h4", two_days_ago + 14400),
          at("new", now - 60)},
         {"h2", "h3"}},
        {"exactly one day old takes a day key", {at("x", now - day), at("y", now - day - 1), at("new", now)}, {"y"}},
        {"2678399 s is still a day, 2678400 a week",
         {at("d", now - 2678399), at("w", now - 2678400), at("new", now)},
         {}},
        {"40 and 41 days old in one week: the older goes",
         {at("41", week41), at("40", week41 + day), at("new", now - 60)},
         {"41"}},
        {"two homes and two computers are apart",
         {at("a1", two_days_ago + 100, "h", "/home/a"), at("a2", two_days_ago + 200, "h", "/home/a"),
          at("b1", two_days_ago + 100, "h", "/home/b"), at("c1", two_days_ago + 150, "k", "/home/a"),
          at("a3", now - 10, "h", "/home/a"), at("b3", now - 10, "h", "/home/b"), at("c3", now - 10, "k", "/home/a")},
         {"a1"}},
        {"a future backup has no key", {at("future", now + 5 * day), at("same", now - 2 * day)}, {}},
        {"a lone old backup stays", {at("only", now - 400 * day)}, {}},
    };
    for (auto& c : cases) EXPECT_EQ(sorted(thin_plan(c.list, now)), sorted(c.dropped)) << c.what;
    // The length is given because the literal holds a zero byte, at which a plain conversion to
    // std::string would stop after "h". The zero keeps the host apart from the period letter and
    // number behind it.
    EXPECT_EQ(fmtkey("h", 'w', 42), std::string("h\0w42", 5));
}

TEST(Room, ThresholdAndPlan) {
    const std::int64_t gib = 1073741824;
    // 512 MiB is one two-hundredth of 100 GiB. The same share of 4 GiB would be about 20 MiB, but
    // 64 MiB is expected; of 1024 GiB it would be about 5 GiB, but 1 GiB is expected. So the
    // result is held between a lower and an upper bound.
    EXPECT_EQ(room_threshold(100 * gib), 512 * 1048576);
    EXPECT_EQ(room_threshold(4 * gib), 67108864);
    EXPECT_EQ(room_threshold(1024 * gib), gib);
    std::vector<Snapshot> list = {at("a1", 1), at("b1", 2, "k"), at("a2", 3), at("b2", 4, "k")};
    // The oldest backup that has a newer one from the same computer is chosen: a1 goes because a2
    // follows it.
    EXPECT_EQ(room_plan(list, {}), "a1");
    // The second argument names backups to pass over. Without a1 the next oldest with a successor
    // is b1, while a2 is its computer's newest.
    EXPECT_EQ(room_plan(list, {"a1"}), "b1");
    // Each backup is the only one of its computer, so there is nothing that may go.
    EXPECT_EQ(room_plan({at("a", 1), at("b", 2, "k")}, {}), std::nullopt);
    // A path whose free space can't be found out doesn't count as nearly full, so it gives no
    // reason to drop backups.
    EXPECT_FALSE(nearly_full("/nonexistent/path"));
}

TEST(Prune, ForgettingSharedDataFreesNothingButRewritesTheIndex) {
    Handmade h("prune-shared");
    h.pack({pseudo_random(1000, 1), pseudo_random(1000, 2)});
    std::string a = h.backup_of({0, 1}, 100);
    std::string b = h.backup_of({0, 1}, 200);
    (void)b;
    auto old_index = sorted(list_names(h.dir + "/index"));
    Prune_Result r;
    ASSERT_EQ(forget_and_prune(*h.repo, {a}, true, r), Error::None) << h.repo->why;
    EXPECT_EQ(r.forgotten, 1);
    EXPECT_EQ(r.bytes_freed, 0);  // b's listing is the very same object
    EXPECT_EQ(r.packs_deleted, 0);
    auto now_index = list_names(h.dir + "/index");
    ASSERT_EQ(now_index.size(), 1u);
    // The remaining index file has a name that wasn't there before: the index is rewritten into a
    // new file, not changed in place.
    EXPECT_EQ(std::count(old_index.begin(), old_index.end(), now_index[0]), 0);
    EXPECT_TRUE(h.readable(0) && h.readable(1));
    // Nothing more to do: nothing written.
    ASSERT_EQ(forget_and_prune(*h.repo, {}, true, r), Error::None);
    // r still held a forgotten count of 1 from the call before, so this also shows that each call
    // starts its result afresh.
    EXPECT_EQ(r.forgotten + r.packs_deleted + r.packs_rewritten + r.bytes_freed, 0);
    EXPECT_EQ(list_names(h.dir + "/index"), now_index);
    EXPECT_FALSE(fs::exists(h.dir + "/locks/writer.json"));
}

TEST(Prune, RepackingThresholds) {
    // Sealed sizes: raw + 41. Live / unused bytes give the unused share.
    struct Case {
        std::size_t live_raw, unused_raw;
        bool repack;
        bool rewritten;
    };
    // In the first case 659 + 41 = 700 bytes are live and 259 + 41 = 300 unused, which is 30 % of
    // 1000. In the third it is 100 of 500, in the last 100 of 400. The last case shows that the
    // limit of 25 % itself already leads to a rewrite.
    const Case cases[] = {
        {659, 259, true, true},    // 30 % unused
        {659, 259, false, false},  // making room never repacks
        {359, 59, true, false},    // 20 %
        {259, 59, true, true},     // exactly 25 %
    };
    int i = 0;
    for (auto& c : cases) {
        Handmade h("prune-repack-" + std::to_string(i++));
        h.pack({pseudo_random(c.live_raw, 1), pseudo_random(c.unused_raw, 2)});
        std::string keep = h.backup_of({0}, 200);
        std::string gone = h.backup_of({1}, 100);
        // Only the trees of "gone" and its chunk become unused; the chunk pack is mixed.
        Prune_Result r;
        ASSERT_EQ(forget_and_prune(*h.repo, {gone}, c.repack, r), Error::None);
        EXPECT_EQ(r.packs_rewritten, c.rewritten ? 1 : 0) << c.live_raw;
        EXPECT_TRUE(h.readable(0));
        // A rewrite carries over only what is in use, so the unused object is gone exactly when
        // its pack was rewritten. In a pack left alone it stays listed and readable.
        EXPECT_EQ(h.readable(1), !c.rewritten);
    }
}

TEST(Prune, WhollyUnusedPackIsDeleted) {
    Handmade h("prune-unused");
    // Two calls, hence two packs: the first must hold nothing but the object that becomes unused.
    h.pack({pseudo_random(500, 1)});
    h.pack({pseudo_random(500, 2)});
    std::string gone = h.backup_of({0}, 100);
    h.backup_of({1}, 200);
    auto packs_before = all_packs(*h.repo).size();
    Prune_Result r;
    // Repacking is off, yet a pack without any used object is deleted all the same, since that
    // needs no new writing.
    ASSERT_EQ(forget_and_prune(*h.repo, {gone}, false, r), Error::None);
    EXPECT_EQ(r.packs_deleted, 2);  // the chunk's pack and the tree's pack
    EXPECT_GT(r.bytes_freed, 541);  // the chunk and its backup's listing
    EXPECT_EQ(all_packs(*h.repo).size(), packs_before - 2);
    EXPECT_FALSE(h.readable(0));
    EXPECT_TRUE(h.readable(1));
}

TEST(Prune, ARestoreReadingKeepsThePacks) {
    Handmade h("prune-reading");
    h.pack({pseudo_random(500, 1)});
    std::string gone = h.backup_of({0}, 100);
    // A newer backup that uses no chunk, so that object 0 is unused as soon as the older one is
    // forgotten.
    h.backup_of({}, 200);
    std::string lock = take_reading(*h.repo);
    Prune_Result r;
    // With a reader present the records are still forgotten, but the packs stay and the call
    // reports success with restore_reading set. Deleting now could take away data the restore is
    // about to read.
    ASSERT_EQ(forget_and_prune(*h.repo, {gone}, true, r), Error::None);
    EXPECT_EQ(r.forgotten, 1);
    EXPECT_TRUE(r.restore_reading);
    EXPECT_TRUE(h.readable(0));
    std::int64_t dropped = 0;
    EXPECT_FALSE(make_room(*h.repo, dropped));
    let_go_reading(*h.repo, lock);
    // Nothing is left to forget, but the pack kept back earlier is found now. What is unused
    // follows from the backups that remain, not from the list handed in.
    ASSERT_EQ(forget_and_prune(*h.repo, {}, true, r), Error::None);
    EXPECT_FALSE(r.restore_reading);
    EXPECT_GT(r.bytes_freed, 0);
    EXPECT_FALSE(h.readable(0));
}

TEST(Prune, ARecordThatDoesNotOpenStopsThePrune) {
    Handmade h("prune-badrecord");
    h.pack({pseudo_random(500, 1), pseudo_random(500, 2)});
    std::string rotten = h.backup_of({0}, 100);
    std::string gone = h.backup_of({1}, 200);
    h.backup_of({}, 300);
    // One changed byte is enough for the sealed record to fail its check when it is opened.
    flip_byte(h.dir + "/snapshots/" + rotten, -5);
    Prune_Result r;
    EXPECT_EQ(forget_and_prune(*h.repo, {gone}, true, r), Error::Damaged);
    // The wanted backup is forgotten before the remaining records are read, so it is gone although
    // the prune then stops.
    EXPECT_EQ(r.forgotten, 1);
    // It stays where it is, for a repair to set aside and name; a record renamed in place
    // would stop every prune after it all the same.
    EXPECT_TRUE(fs::exists(h.dir + "/snapshots/" + rotten));
    EXPECT_NE(h.repo->why.find("until a repair sets it aside"), std::string::npos) << h.repo->why;
    EXPECT_TRUE(h.readable(0));
    // Object 1 belonged only to the forgotten backup but stays too: as long as one record can't be
    // read, nobody can tell which objects it uses.
    EXPECT_TRUE(h.readable(1));
    EXPECT_FALSE(fs::exists(h.dir + "/locks/writer.json"));
}

TEST(Prune, UsedObjectsMissingFromAHalfReadIndexAreKept) {
    Handmade h("prune-halfindex");
    h.pack({pseudo_random(3000, 1), pseudo_random(100, 2)});
    h.backup_of({0}, 100);
    // Replace the data pack's index file by one cut short after its second entry.
    Id pack = h.repo->packs[h.repo->index.at(h.objects[0]).pack];
    // The pack's own header supplies the entries for the shortened index file written below.
    auto header = *read_pack_header(*h.repo, pack_path(h.dir, pack));
    load_index(*h.repo);
    for (auto& n : h.repo->index_files) {
        auto file = *read_file(h.dir + "/index/" + n);
        auto plain = *unseal_file(*h.repo, "index:" + n, file);
        // Only the index file that names the data pack is replaced; the one for the tree's pack
        // stays as it is.
        if (std::search(plain.begin(), plain.end(), pack.begin(), pack.end()) == plain.end()) continue;
        Bytes cut{1};
        put_u32(cut, 1);
        cut.insert(cut.end(), pack.begin(), pack.end());
        // Two entries are declared, but only the one for object 1 follows, so a reader runs out of
        // bytes after it.
        put_u32(cut, 2);
        for (auto& e : header)
            if (e.id != h.objects[0]) put_entry(cut, e);
        write_atomic(h.dir + "/index/" + n, seal_file(*h.repo, "index:" + n, cut));
    }
    load_index(*h.repo);
    // Makes sure of the starting point: a backup uses object 0, and the loaded index doesn't know
    // it.
    ASSERT_FALSE(h.repo->index.contains(h.objects[0]));
    Prune_Result r;
    // Going by this index the pack would hold only the unused object 1 and look ready for
    // deletion. It has to be kept because a used object is missing from the index.
    ASSERT_EQ(forget_and_prune(*h.repo, {}, true, r), Error::None) << h.repo->why;
    EXPECT_TRUE(fs::exists(pack_path(h.dir, pack)));
    EXPECT_TRUE(h.readable(0));  // and the new index names it again
}

TEST(Prune, OrphansAreAdoptedOrSetAside) {
    Handmade h("prune-orphans");
    h.pack({pseudo_random(500, 1)});
    h.backup_of({0}, 100);
    // A pack no index names, and one whose bytes don't match its name.
    Writer w = make_writer(*h.repo);
    Id orphan_obj = *add(w, 0, pseudo_random(700, 7), false);
    // Flushing without write_index afterwards leaves a pack on disk that no index file names.
    ASSERT_TRUE(flush(w));
    std::string orphan = pack_path(h.dir, w.new_packs[0]);
    std::string bad = pack_path(h.dir, Id{0xab});
    fs::create_directories(fs::path(bad).parent_path());
    // The bytes are those of an intact pack, but under this name they don't match the digest the
    // name stands for.
    fs::copy_file(orphan, bad);
    write_text(h.dir + "/index/0123.tmp", "x");
    write_text(orphan + "x.tmp", "x");
    // h.repo already knows the orphan through the writer. Only a repository read from disk sees it
    // as unlisted.
    auto r = reopen(h.dir);
    ASSERT_EQ(lock_writes(*r), Error::None);
    adopt_orphans(*r);
    unlock_writes(*r);
    EXPECT_EQ(r->why, "a damaged pack was set aside: " + hex_bytes(Id{0xab}));
    EXPECT_TRUE(fs::exists(bad + ".damaged"));
    EXPECT_FALSE(fs::exists(h.dir + "/index/0123.tmp"));
    EXPECT_FALSE(fs::exists(orphan + "x.tmp"));
    // Opened once more to show that the adoption reached the index files and not just r's memory.
    auto again = reopen(h.dir);
    Reader rd(*again);
    EXPECT_TRUE(read_object(rd, orphan_obj));
}

TEST(Prune, DropUnlistedKeepsWhatIsUsed) {
    Handmade h("prune-unlisted");
    h.pack({pseudo_random(500, 1)});
    h.backup_of({0}, 100);
    // Two unlisted packs: one repeats a used chunk, one holds only unused data.
    Writer w = make_writer(*h.repo);
    h.repo->index.clear();  // so that the writer stores the used chunk again
    Bytes used_raw = pseudo_random(500, 1);
    add(w, 0, used_raw, false);
    // Flushing after each object puts the two into packs of their own, so that one can be kept and
    // the other dropped.
    ASSERT_TRUE(flush_pack(w, w.data));
    Id kept = w.new_packs[0];
    add(w, 0, pseudo_random(900, 9), false);
    ASSERT_TRUE(flush_pack(w, w.data));
    Id dropped = w.new_packs[1];
    write_text(h.dir + "/packs/aa/leftover.tmp", "12345");
    struct stat st{};
    stat(pack_path(h.dir, dropped).c_str(), &st);
    std::int64_t freed = 0;
    ASSERT_EQ(drop_unlisted(*h.repo, freed), Error::None);
    // The freed bytes are the size of the dropped pack, measured beforehand, plus the 5 bytes of
    // the leftover temporary file.
    EXPECT_EQ(freed, st.st_size + 5);
    EXPECT_TRUE(fs::exists(pack_path(h.dir, kept)));
    EXPECT_FALSE(fs::exists(pack_path(h.dir, dropped)));
}

TEST(Room, MakeRoomDropsTheOldestButNeverANewest) {
    Handmade h("room");
    h.pack({pseudo_random(500, 1)});
    h.pack({pseudo_random(500, 2)});
    std::string a1 = h.backup_of({0}, 100);
    std::string k1 = h.backup_of({1}, 150, "k");
    std::string a2 = h.backup_of({1}, 200);
    std::int64_t dropped = 0;
    // a1 is the oldest and computer h still has a2, so a1 goes. k1 is older than a2 but is the
    // only backup of computer k.
    EXPECT_TRUE(make_room(*h.repo, dropped));
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(fs::exists(h.dir + "/snapshots/" + a1));
    EXPECT_FALSE(make_room(*h.repo, dropped));  // both left are their computer's newest
    // A call that drops nothing leaves the count it was given alone.
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(snapshots(*h.repo).size(), 2u);
    auto home = fresh_dir("room-home");
    write_text(home + "/f", "x");
    Backup_Options o;
    o.home = home;
    auto made = backup_making_room(*h.repo, o);
    EXPECT_EQ(made.error, Error::None);
    EXPECT_EQ(made.dropped, 0);
    EXPECT_EQ(snapshots(*h.repo).size(), 3u);
}

TEST(Thin, ThinWithOneBackupTidiesUnusedPacks) {
    Handmade h("thin-one");
    h.pack({pseudo_random(500, 1)});
    h.backup_of({}, 100);
    Prune_Result r;
    // The backup is over a day old but has no newer one beside it, so thinning keeps it. The prune
    // runs even so and removes the pack that no backup uses.
    ASSERT_EQ(thin_at(*h.repo, 1000000, r), Error::None);
    EXPECT_EQ(r.forgotten, 0);
    EXPECT_EQ(r.packs_deleted, 1);
    EXPECT_FALSE(h.readable(0));
}

TEST(Copy, CopiesTheRepositoryButNotLocksLeftoversOrLinks) {
    Handmade h("copy-src");
    h.pack({pseudo_random(500, 1)});
    std::string name = h.backup_of({0}, 100);
    // Held during the copy so that there is a lock file to leave out. A copied one would make the
    // new repository look busy.
    ASSERT_EQ(lock_writes(*h.repo), Error::None);
    write_text(h.dir + "/packs/aa/x.tmp", "x");
    fs::create_symlink("/etc/passwd", h.dir + "/link");
    std::string dst = fresh_dir("copy-dst") + "/Tanvo Backups";
    Bytes buf(4096);
    Progress p;
    ASSERT_EQ(copy_tree(h.dir, dst, "", buf, p), Error::None);
    unlock_writes(*h.repo);
    EXPECT_TRUE(fs::is_directory(dst + "/locks"));
    EXPECT_TRUE(fs::is_empty(dst + "/locks"));
    EXPECT_FALSE(fs::exists(dst + "/packs/aa/x.tmp"));
    // symlink_status looks at the link itself. Following it would ask about the target and could
    // miss a copied link that points nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/link")));
    EXPECT_GT(p.files.load(), 3);
    // Opening the copy and reading an object from it shows that config, keys, index and packs all
    // arrived in working order.
    auto copy = reopen(dst);
    Reader rd(*copy);
    EXPECT_TRUE(read_object(rd, h.objects[0]));
    EXPECT_EQ(snapshots(*copy).at(0).name, name);
    // With the flag set beforehand, the copy ends with Cancelled instead of running through.
    p.stop = true;
    EXPECT_EQ(copy_tree(h.dir, fresh_dir("copy-stop"), "", buf, p), Error::Cancelled);
}

TEST(Room, AWriteFailureWithRoomToSpareDropsNothing) {
    Handmade h("room-fail");
    h.pack({pseudo_random(500, 1)});
    h.backup_of({0}, 100);
    h.backup_of({}, 200);
    auto home = fresh_dir("room-fail-home");
    write_text(home + "/f", "x");
    Backup_Options o;
    o.home = home;
    fault_after(4, Fault_Mode::Fail);  // past the lock, into the first pack
    auto made = backup_making_room(*h.repo, o);
    // Ends the fault before the checks, so that they meet no made-up failure.
    fault_after(0, Fault_Mode::Fail);
    EXPECT_EQ(made.error, Error::Write_Failed);
    // The older backup could have been dropped, as its computer has a newer one. But the failure
    // didn't come from a full drive, so giving up history wouldn't help.
    EXPECT_EQ(made.dropped, 0);
    EXPECT_EQ(snapshots(*h.repo).size(), 2u);
}

TEST(Locks, ALongRunRefreshesItsLock) {
    Handmade h("refresh");
    ASSERT_EQ(lock_writes(*h.repo), Error::None);
    std::string lock = h.dir + "/locks/writer.json";
    timespec old[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, lock.c_str(), old, 0);
    refresh_lock(*h.repo);  // touched just now: nothing to do
    struct stat st{};
    stat(lock.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000);
    // Moves the remembered time of the last touch back by 601 seconds, in nanoseconds, so that the
    // next call finds the lock due for a refresh without the test waiting.
    h.repo->lock_touched -= 601 * INT64_C(1000000000);
    refresh_lock(*h.repo);
    stat(lock.c_str(), &st);
    EXPECT_GT(st.st_mtim.tv_sec, now_ns() / 1000000000 - 60);
    EXPECT_TRUE(lock_still_mine(*h.repo));
}

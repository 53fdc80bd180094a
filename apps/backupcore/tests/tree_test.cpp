// Trees, snapshot records, exclusions and the chunker.
#include "apps/backupcore/tests/support.hpp"

#include <gtest/gtest.h>
#include <filesystem>

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

namespace {

// Makes a minimal regular-file entry. The mode is octal 0644, which the JSON shows in decimal as
// 420, and the fields left alone keep their defaults.
Entry file_entry(std::string name) {
    Entry e;
    e.name = std::move(name);
    e.kind = "f";
    e.mode = 0644;
    return e;
}

// Seals the record under a label built from the file name, not from s.name. A test can therefore
// store a record whose inner name disagrees with its file while the seal itself matches.
void write_record(Repo& repo, const std::string& file_name, const Snapshot& s) {
    write_atomic(repo.path + "/snapshots/" + file_name,
                 seal_file(repo, "snapshot:" + file_name, as_bytes(snapshot_json(s))));
}

// The readable time comes from unix_time alone and nanos is stored as given, so callers pass two
// values that agree unless they mean to test the difference. The root stays empty until a test
// sets it.
Snapshot record(std::string name, std::int64_t unix_time, std::int64_t nanos, std::string host = "h",
                std::string home = "/home/u") {
    Snapshot s;
    s.name = std::move(name);
    s.unix_time = unix_time;
    s.nanos = nanos;
    s.time = rfc3339(unix_time);
    s.host = std::move(host);
    s.home = std::move(home);
    return s;
}

}  // namespace

// Pins the exact text of a listing, since a tree is stored as these bytes: key order, spacing and
// which fields appear all count.
TEST(Tree, JsonIsCompactOrderedAndRoundTrips) {
    Tree t;
    Entry f = file_entry("a.txt");
    f.mtime = 5;
    f.ctime = 6;
    f.ino = 7;
    f.size = 8;
    f.chunks = {std::string(64, 'a')};
    Entry d;
    d.name = "dir";
    d.kind = "d";
    d.mode = 0700;
    d.tree = std::string(64, 'b');
    // Neither 0xff nor 0xfe is valid UTF-8, so this link's name and target travel as base64 in
    // name64 and target64, with the plain fields left empty.
    Entry l;
    l.name64 = b64(as_bytes("\xff"));
    l.kind = "l";
    l.target64 = b64(as_bytes("\xfe"));
    t.entries = {f, d, l};
    std::string json = tree_json(t);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Mode 420 is 0644.
    EXPECT_EQ(
        json.rfind(R"({"v":1,"entries":[{"name":"a.txt","type":"f","mode":420,"mtime":5,"ctime":6,"ino":7,"size":8,)",
                   0),
        0u)
        << json;
    // The folder goes from mtime straight to tree: ctime, ino and size, which were not set on it,
    // leave no keys. Mode 448 is 0700.
    EXPECT_NE(json.find(R"({"name":"dir","type":"d","mode":448,"mtime":0,"tree":")"), std::string::npos);
    auto back = parse_tree(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(entry_key(back->entries[2]), "\xff");
    EXPECT_EQ(entry_target(back->entries[2]), "\xfe");
    EXPECT_EQ(back->entries[0].chunks, f.chunks);
    EXPECT_EQ(tree_json(*back), json);
    EXPECT_EQ(tree_json(Tree{}), R"({"v":1,"entries":[]})");
}

// The entries are added in ascending byte order, the order load_tree demands of a stored listing.
// The 0x80 byte in the last name puts it in name64.
TEST(Tree, FindInUsesRawNameBytes) {
    Tree t;
    for (auto n : {"a", "ab", "b"}) t.entries.push_back(file_entry(n));
    Entry odd = file_entry("");
    odd.name64 = b64(as_bytes("c\x80"));
    t.entries.push_back(odd);
    EXPECT_EQ(find_in(t, "ab")->name, "ab");
    EXPECT_EQ(find_in(t, "a")->name, "a");
    // Comparing addresses shows that the result points into the tree's own vector, so it lasts
    // only as long as that vector is left unchanged. The base64 spelling of the same name finds
    // nothing.
    EXPECT_EQ(find_in(t, "c\x80"), &t.entries[3]);
    EXPECT_EQ(find_in(t, odd.name64), nullptr);
    EXPECT_EQ(find_in(t, "abc"), nullptr);
    EXPECT_EQ(find_in(Tree{}, "a"), nullptr);
}

// The writing side accepts any names, so these listings are stored intact and it is load_tree that
// must refuse them. Names have to be non-empty, free of slashes and NUL bytes, not "." or "..",
// and strictly ascending, which rules out both {"b", "a"} and {"a", "a"}.
TEST(Tree, LoadRefusesListingsThatEscapeOrRepeat) {
    std::string dir = fresh_dir("trees");
    auto repo = make_repo(dir);
    Writer w = make_writer(*repo);
    auto store = [&](std::vector<std::string> names) {
        Tree t;
        for (auto& n : names) t.entries.push_back(file_entry(n));
        return *add(w, 1, as_bytes(tree_json(t)), true);
    };
    Id good = store({"a", "b"});
    // The last case passes a length of 3 because a plain literal would end at the NUL and store
    // the acceptable name "a".
    std::vector<Id> bad = {store({".."}),
                           store({""}),
                           store({"."}),
                           store({"a/b"}),
                           store({"b", "a"}),
                           store({"a", "a"}),
                           store({std::string("a\0b", 3)})};
    // This object is cut off in the middle of its JSON but stored whole, so the failure comes from
    // parsing and not from reading the object.
    Id not_json = *add(w, 1, as_bytes("{\"v\":1,\"entries\":[{"), true);
    bad.push_back(not_json);
    ASSERT_TRUE(flush(w));
    Reader r(*repo);
    EXPECT_TRUE(load_tree(r, good));
    for (auto& id : bad) {
        auto t = load_tree(r, id);
        EXPECT_FALSE(t);
        EXPECT_EQ(t.error(), Error::Damaged);
        EXPECT_EQ(repo->why, "a folder listing can't be read: " + hex_bytes(id));
    }
    // Text that is no object id counts as damage too, not as something missing.
    EXPECT_EQ(load_tree_hex(r, "xyz").error(), Error::Damaged);
}

// Backups list oldest first by nanoseconds, then by name. Four share or nearly share second 100:
// yy, one nanosecond earlier, precedes ab and abc, which tie and fall back to their names.
// Comparing the numbers as text would put 99999999999 last.
TEST(Snapshots, ListingOrderAndRecordsThatDoNotOpen) {
    std::string dir = fresh_dir("records");
    auto repo = make_repo(dir);
    write_record(*repo, "abc", record("abc", 100, 100000000000));
    write_record(*repo, "ab", record("ab", 100, 100000000000));
    write_record(*repo, "zz", record("zz", 50, 50000000000, "other"));
    write_record(*repo, "yy", record("yy", 100, 99999999999));
    write_record(*repo, "moved", record("elsewhere", 1, 1));  // sealed for another name
    write_text(dir + "/snapshots/pending.tmp", "half");
    auto list = snapshots(*repo);
    std::vector<std::string> names;
    for (auto& s : list) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"zz", "yy", "ab", "abc"}));
    // One bad record does not stop the listing: the others are still returned, and the reason is
    // left in repo->why for callers that must care.
    EXPECT_EQ(repo->why, "a backup's record doesn't open: moved");
    // An empty host or home matches any. On equal times the later one in list order wins, so abc
    // beats ab.
    EXPECT_EQ(latest(list, "", "")->name, "abc");
    EXPECT_EQ(latest(list, "other", "")->name, "zz");
    EXPECT_EQ(latest(list, "h", "/home/u")->name, "abc");
    EXPECT_EQ(latest(list, "nobody", ""), nullptr);
    EXPECT_EQ(latest({}, "", ""), nullptr);
    auto back = parse_snapshot(snapshot_json(list[0]));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->host, "other");
    EXPECT_EQ(back->tool, "tanvo-backup 1");
}

// A request may be "latest", a date with or without a time, or the start of a name. An answer is
// given only if no unreadable record could change it.
TEST(Snapshots, PickRefusesToGuessPastARecordThatDoesNotOpen) {
    std::string dir = fresh_dir("pick");
    auto repo = make_repo(dir);
    EXPECT_EQ(pick_snapshot(*repo, "latest").error(), Error::Not_Found);
    EXPECT_EQ(repo->why, "there are no backups on it yet");
    write_record(*repo, "aaaa1111", record("aaaa1111", 1762783500, 1762783500000000000));  // 2025-11-10 14:05
    write_record(*repo, "bbbb2222", record("bbbb2222", 1762869900, 1762869900000000000));  // a day later
    EXPECT_EQ(pick_snapshot(*repo, "latest")->name, "bbbb2222");
    EXPECT_EQ(pick_snapshot(*repo, "aaaa")->name, "aaaa1111");
    EXPECT_EQ(pick_snapshot(*repo, "2025-11-10")->name, "aaaa1111");
    EXPECT_EQ(pick_snapshot(*repo, "2025-11-10 14:05")->name, "aaaa1111");
    EXPECT_EQ(pick_snapshot(*repo, "cccc").error(), Error::Not_Found);
    EXPECT_EQ(repo->why, "no backup matches \u201ccccc\u201d");
    // The newest record is damaged: "latest" and dates can't be answered, names of others can.
    flip_byte(dir + "/snapshots/bbbb2222", -3);
    // An unreadable record hides its time, so it might be the newest or belong to the day asked
    // for. The prefix "bbbb" still matches its file name, so that reports damage instead of no
    // match.
    for (auto when : {"latest", "2025-11-10", "bbbb"}) {
        EXPECT_EQ(pick_snapshot(*repo, when).error(), Error::Damaged) << when;
        EXPECT_EQ(repo->why.rfind("a backup's record doesn't open: bbbb2222", 0), 0u) << repo->why;
    }
    // The file name alone rules the damaged record out here, so the lookup still succeeds.
    EXPECT_EQ(pick_snapshot(*repo, "aaaa")->name, "aaaa1111");
}

// Trees are built from the leaves up, because a folder entry holds the id of its child listing and
// that id exists only once the child has been added. The snapshot stays in memory; lookup needs
// just its root.
TEST(Snapshots, LookupWalksPaths) {
    std::string dir = fresh_dir("lookup");
    auto repo = make_repo(dir);
    Writer w = make_writer(*repo);
    Tree inner;
    inner.entries.push_back(file_entry("report.odt"));
    Id inner_id = *add(w, 1, as_bytes(tree_json(inner)), true);
    Tree root;
    Entry docs;
    docs.name = "Documents";
    docs.kind = "d";
    docs.tree = hex_bytes(inner_id);
    root.entries = {docs, file_entry("notes")};
    Id root_id = *add(w, 1, as_bytes(tree_json(root)), true);
    ASSERT_TRUE(flush(w));
    Snapshot s = record("s", 1, 1);
    s.root = hex_bytes(root_id);
    Reader r(*repo);
    // The top folder has no entry in any listing, so lookup makes one up: a folder with mode 0700
    // whose tree is the snapshot's root.
    for (auto p : {"", "/", "//", "."}) {
        auto top = lookup(r, s, p);
        ASSERT_TRUE(top) << p;
        EXPECT_EQ(top->kind, "d");
        EXPECT_EQ(top->mode, 0700);
        EXPECT_EQ(top->tree, s.root);
    }
    EXPECT_EQ(lookup(r, s, "/Documents/report.odt/")->name, "report.odt");
    EXPECT_EQ(lookup(r, s, "Documents")->kind, "d");
    // Slashes at the ends are ignored, but an empty part in the middle matches nothing. ".." is
    // not resolved, and a path can't continue below a file.
    for (auto p :
         {"Documents//report.odt", "Documents/report.odt/x", "notes/x", "missing", "Documents/..", "../Documents"})
        EXPECT_EQ(lookup(r, s, p).error(), Error::Not_Found) << p;
    s.root = "nothex";
    EXPECT_EQ(lookup(r, s, "notes").error(), Error::Damaged);
}

TEST(Snapshots, VersionsNewestFirstWithRepeatsCollapsed) {
    const std::string dir = fresh_dir("versions"), home = dir + "/home", other = dir + "/other";
    auto repo = make_repo(dir + "/repo");
    // A failed ASSERT in a lambda leaves only the lambda, so the test would run on; the check that
    // history holds four backups is what stops it before the indexing below.
    auto back_up = [&](const std::string& h, std::int64_t seconds) {
        auto s = backup(*repo, {.home = h, .host = "here", .time = seconds * 1'000'000'000});
        ASSERT_TRUE(s) << repo->why;
    };
    write_text(home + "/n.txt", "one");
    write_text(home + "/e.txt", "");
    back_up(home, 100);
    back_up(home, 200);  // nothing changed
    write_text(home + "/n.txt", "two");
    back_up(home, 300);
    write_text(other + "/n.txt", "another home's");
    back_up(other, 400);
    const std::vector<Snapshot> history = snapshots(*repo);
    ASSERT_EQ(history.size(), 4u);
    Reader r(*repo);
    auto times = [](const Versions& v) {
        std::vector<std::int64_t> out;
        for (const Version& k : v.kept) out.push_back(k.unix_time);
        return out;
    };
    // Taken from the stored record, so the filter compares with the home exactly as the backup
    // wrote it down.
    const std::string home_seen = history[0].home;
    // The backups at 100 and 200 hold the same "one", and the newer of the two stands for both. An
    // empty home lifts the filter and lets in the other home's file at 400.
    EXPECT_EQ(times(versions_of(r, history, "n.txt", home_seen)), (std::vector<std::int64_t>{300, 200}));
    EXPECT_EQ(times(versions_of(r, history, "n.txt", "")), (std::vector<std::int64_t>{400, 300, 200}));
    // An empty file has versions too: its content key is empty, and it is kept once.
    EXPECT_EQ(times(versions_of(r, history, "e.txt", home_seen)), (std::vector<std::int64_t>{300}));
    EXPECT_TRUE(versions_of(r, history, "missing", home_seen).kept.empty());
    EXPECT_EQ(versions_of(r, history, "missing", home_seen).err, Error::None);
    // A backup that doesn't read ends the walk; what was kept before it stays.
    std::vector<Snapshot> damaged = history;
    // History is oldest first, so index 0 is the backup at 100, reached last, after 300 and 200
    // are already kept. Index 2 is the one at 300, the first this home's walk meets, so breaking
    // it leaves nothing.
    damaged[0].root = "nothex";
    const Versions partly = versions_of(r, damaged, "n.txt", home_seen);
    EXPECT_EQ(times(partly), (std::vector<std::int64_t>{300, 200}));
    EXPECT_EQ(partly.err, Error::Damaged);
    damaged[2].root = "nothex";
    EXPECT_TRUE(versions_of(r, damaged, "n.txt", home_seen).kept.empty());
}

// A pattern with no inner slash matches the last part of a path at any depth, and slashes at its
// ends don't anchor it. One with an inner slash is matched from the top. "*" stays within a part,
// "**" spans zero or more parts, "?" is literal and case counts.
TEST(Exclude, PatternTable) {
    struct Case {
        std::vector<std::string> patterns;
        const char* path;
        bool excluded;
    };
    const std::vector<Case> cases = {
        {{".cache"}, ".cache", true},
        {{".cache"}, "a/b/.cache", true},
        {{"/.cache/"}, "a/.cache", true},
        {{".cache"}, ".Cache", false},
        {{"Documents/*.iso"}, "Documents/x.iso", true},
        {{"Documents/*.iso"}, "Documents/sub/x.iso", false},
        {{"Documents/*.iso"}, "x.iso", false},
        {{"**/node_modules"}, "node_modules", true},
        {{"**/node_modules"}, "a/b/node_modules", true},
        {{".config/**/Cache"}, ".config/Cache", true},
        {{".config/**/Cache"}, ".config/app/Default/Cache", true},
        {{".config/**/Cache"}, ".config/app/Cache/data", false},
        {{"*"}, "anything/at/all", true},
        {{""}, "x", false},
        {{"///"}, "x", false},
        {{"a*b*c"}, "abc", true},
        {{"a*b*c"}, "aXbYc", true},
        {{"a*b*c"}, "abbbc", true},
        {{"a*b*c"}, "acb", false},
        {{"a?c"}, "abc", false},
        {{"a?c"}, "a?c", true},
        {{"a//b"}, "a/b", false},
    };
    for (auto& c : cases) {
        Excludes ex = excludes_make(c.patterns);
        // The message reads the first pattern, so each row needs at least one, even if it is the
        // empty string.
        EXPECT_EQ(excluded(ex, c.path), c.excluded) << c.patterns[0] << " vs " << c.path;
    }
}

TEST(Exclude, BuiltInList) {
    const auto& list = builtin_excludes();
    // The exact count makes any addition or removal in the built-in list show up here.
    ASSERT_EQ(list.size(), 38u);
    Excludes ex = excludes_make(list);
    for (auto p : {".cache", "src/.cache", ".local/share/Trash", ".var/app/org.example.App/cache",
                   ".config/google-chrome/Default/Code Cache", "x/SingletonLock", ".mozilla/firefox/abc.default/lock",
                   "Documents/.~lock.report.odt#", ".gnupg/S.gpg-agent", ".xsession-errors"})
        EXPECT_TRUE(excluded(ex, p)) << p;
    // Near misses that must be backed up: a folder called cache directly under an app's folder is
    // excluded, but the one under its data folder is not.
    for (auto p : {".var/app/org.example.App/data/cache", "Documents/report.odt", ".config/app/settings",
                   ".gnupg/pubring.kbx", ".local/share/Steam/steamapps/libraryfolders.vdf"})
        EXPECT_FALSE(excluded(ex, p)) << p;
}

// make_repo's small sizes apply: at least 4096 bytes, at most 65536. Input no longer than the
// minimum comes back as one chunk.
TEST(Chunker, CutsWithinBoundsAndResynchronises) {
    std::string dir = fresh_dir("chunker");
    auto repo = make_repo(dir);
    EXPECT_EQ(chunk_cut(*repo, Bytes(4096, 1)), 4096u);
    EXPECT_EQ(chunk_cut(*repo, Bytes(100, 1)), 100u);
    Bytes data = pseudo_random(1 << 20, 9);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t len = chunk_cut(*repo, Byte_View(data).subspan(at, std::min<std::size_t>(65536, data.size() - at)));
        // The final chunk is whatever remains and may be shorter than the minimum, so only the
        // chunks before it are held to the bounds.
        if (at + len < data.size()) {
            EXPECT_GT(len, 4096u);
            EXPECT_LE(len, 65536u);
        }
        at += len;
        cuts.push_back(at);
    }
    // Content-defined: a byte inserted at the front moves the cuts, not the chunks.
    Bytes shifted = data;
    shifted.insert(shifted.begin(), 0x55);
    std::vector<std::size_t> cuts2;
    for (std::size_t at = 0; at < shifted.size();) {
        at += chunk_cut(*repo, Byte_View(shifted).subspan(at, std::min<std::size_t>(65536, shifted.size() - at)));
        // Subtracting the inserted byte puts the cut back in the original's coordinates: a cut at
        // 20001 here equals one at 20000 there.
        cuts2.push_back(at - 1);
    }
    std::size_t common = 0;
    for (auto c : cuts) common += std::count(cuts2.begin(), cuts2.end(), c);
    // Up to three cuts may differ before the two runs fall into step. A mebibyte in chunks of at
    // most 65536 gives at least 16 cuts, so the unsigned subtraction can't wrap.
    EXPECT_GE(common, cuts.size() - 3);
}

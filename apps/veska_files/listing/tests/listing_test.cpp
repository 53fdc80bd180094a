// The listing job on real folders: the names-only first result of large folders, links,
// hidden names, unreadable folders, and results overtaken by a later listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::listing_test {
namespace {

namespace fs = std::filesystem;
using testing::put;

// Runs load_work to its end through the real job path and returns what it posted, in the order
// posted, so a test can tell a names-only first result from the final one. seq 4 and win 9 are
// arbitrary marks; the tests check that the answers carry them back unchanged.
std::vector<msg::Loaded> listings(const std::string& folder) {
    Load_Request r;
    r.seq = 4;
    r.path = folder;
    r.win = 9;
    auto ran = testing::run(veska::job<Msg>(load_work, std::move(r), {}));
    std::vector<msg::Loaded> out;
    // Every posted message has to be a msg::Loaded, since the pointer from get_if is used as it
    // comes.
    for (auto& m : ran.posted) out.push_back(std::move(*m.get_if<msg::Loaded>()));
    return out;
}

// Runs one entry below the threshold and exactly at it, so a comparison that is off by one fails
// in one of the two rounds.
TEST(Listing, OnlyLargeFoldersGetANamesOnlyResultFirst) {
    for (std::size_t n : {partial_at - 1, partial_at}) {
        testkit::Temp_Dir t("files-list");
        // Three bytes in every file: a size of 0 marks an entry known by name alone, a size of 3
        // one whose details were read.
        for (std::size_t i = 0; i < n; ++i) put((t.path / ("f" + std::to_string(i))).string(), "abc");
        auto got = listings(t.path.string());
        if (n < partial_at) {
            ASSERT_EQ(got.size(), 1u) << n;
        } else {
            ASSERT_EQ(got.size(), 2u) << n;
            EXPECT_TRUE(got[0].partial);
            EXPECT_EQ(got[0].entries.size(), n);
            EXPECT_EQ(got[0].entries[0].size, 0) << "names only";
            EXPECT_EQ(got[0].seq, 4);
            EXPECT_EQ(got[0].win, 9);
            // Free space is reported with the final result and not with the names.
            EXPECT_FALSE(got[0].has_free);
        }
        // The last result is the sole one of the small folder and the second of the large one, so
        // these checks hold for both sizes.
        const msg::Loaded& last = got.back();
        EXPECT_FALSE(last.partial);
        EXPECT_EQ(last.seq, 4);
        EXPECT_EQ(last.entries.size(), n);
        EXPECT_EQ(last.entries[0].size, 3);
        EXPECT_TRUE(last.err.empty());
        EXPECT_TRUE(last.has_free);
    }
}

// The same on ext4 in a loop image: file types come from the directory records there too.
TEST(Listing, AnExt4FolderOfAtLeast1500EntriesGetsItsNamesFirst) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
    testkit::Temp_Dir t("files-ext4");
    const std::string image = (t.path / "fs.img").string(), mnt = (t.path / "mnt").string();
    fs::create_directories(mnt);
    // True when the program started, ended by itself and returned 0; being killed by a signal
    // counts as failure. Its output is dropped.
    auto quiet = [](std::vector<std::string> argv) {
        auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Null, .err = spawn::Output::Null});
        return r && r->exit.exited && r->exit.code == 0;
    };
    // Failing to make the image fails the test, while a refused mount skips it, because root
    // inside a container often may not mount.
    ASSERT_TRUE(quiet({"mkfs.ext4", "-q", "-F", image, "16M"}));
    if (!quiet({"mount", "-o", "loop", image, mnt})) GTEST_SKIP() << "mounting a loop image was refused here";
    // One folder beside partial_at files: the complete listing then has partial_at + 1 entries,
    // and the names-only one must already show exactly one folder.
    fs::create_directories(mnt + "/d/sub");
    for (std::size_t i = 0; i < partial_at; ++i) put(mnt + "/d/f" + std::to_string(i));
    auto got = listings(mnt + "/d");
    // Unmounted before the assertions, because a failing ASSERT returns at once and would leave
    // the image mounted inside the temporary folder. The results are already in memory.
    quiet({"umount", mnt});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].partial);
    EXPECT_EQ(got[1].entries.size(), partial_at + 1);
    EXPECT_EQ(std::count_if(got[0].entries.begin(), got[0].entries.end(), [](auto& e) { return e.is_dir; }), 1);
}

// A link to a folder has is_dir false and link_dir true: the first places it among the files, the
// second lets it be opened like a folder.
TEST(Listing, ALinkToAFolderOpensAsOneButSortsAsAFile) {
    testkit::Temp_Dir t("files-list");
    const std::string T = t.path.string();
    fs::create_directories(T + "/zeta");
    put(T + "/alpha");
    fs::create_directory_symlink(T + "/zeta", T + "/beta");
    for (const File_Entry& e : read_entries(T).entries)
        if (e.name == "beta") {
            EXPECT_FALSE(e.is_dir);
            EXPECT_TRUE(e.link_dir);
        }
    // The names-only reading must agree that the link is no folder, or its row would change place
    // when the full listing arrives.
    std::vector<File_Entry> names;
    ASSERT_TRUE(read_names(T, names));
    for (const File_Entry& e : names)
        if (e.name == "beta") {
            EXPECT_FALSE(e.is_dir);
        }

    State s = testing::state_for({T});
    testing::settle(s, start(s));
    // Folders come first, then files by name. Had beta counted as a folder, the order would be
    // beta, zeta, alpha.
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"zeta", "alpha", "beta"}));
    // Row 2 is beta. The window keeps the link's own path and name and does not switch to zeta,
    // which it points to.
    testing::settle(s, update(s, Msg(msg::Activate_Row{2})));
    EXPECT_EQ(s.win->path, T + "/beta");
    EXPECT_EQ(s.win->title, "beta \u2014 Files");
}

TEST(Listing, HiddenNames) {
    testkit::Temp_Dir t("files-list");
    const std::string T = t.path.string();
    for (const char* n : {"plain", "backup~", "secret", "notes", ".dot"}) put(T + "/" + n);
    // The list mixes a CRLF ending, an empty line and a plain LF: "secret" must match without its
    // carriage return, and the empty line must do no harm.
    put(T + "/.hidden", "secret\r\n\nnotes\n");
    for (const File_Entry& e : read_entries(T).entries) {
        // The flag marks the name ending in ~ and the two names from the .hidden file. Names with
        // a leading dot keep it false, yet they are missing from the rows below as well, so the
        // rows can't be filtered by the flag alone.
        bool want = e.name == "backup~" || e.name == "secret" || e.name == "notes";
        EXPECT_EQ(e.hidden, want) << e.name;
    }
    State s = testing::state_for({T});
    testing::settle(s, start(s));
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"plain"});
    // Whatever the returned effects post is ignored here, so the six rows must come from entries
    // the state already holds: the five files and .hidden itself.
    testing::run(update(s, Msg(msg::Toggle_Hidden{})));
    EXPECT_EQ(testing::row_names(s).size(), 6u);
}

// Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
// does here. The listing must get past it and still list both names, a and .hidden.
TEST(Listing, AFifoNamedDotHiddenDoesNotHoldTheListingUp) {
    testkit::Temp_Dir t("files-list");
    const std::string T = t.path.string();
    put(T + "/a");
    ASSERT_EQ(::mkfifo((T + "/.hidden").c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    Read_Result r = read_entries(T);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(r.entries.size(), 2u);
}

TEST(Listing, UnreadableAndMissingFolders) {
    // Root can read a folder whatever its permission bits say, so as root the test runs itself
    // again as an unprivileged user and takes over that run's result. The string must stay equal
    // to this test's full name.
    if (::geteuid() == 0) {
        auto run = testkit::run_unprivileged("Listing.UnreadableAndMissingFolders");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    testkit::Temp_Dir t("files-list");
    const std::string shut = (t.path / "shut").string();
    fs::create_directories(shut);
    put(shut + "/inside");
    fs::permissions(shut, fs::perms::none);
    auto got = listings(shut);
    // A failure still posts one result, with no entries and the reason in err, so the window isn't
    // left waiting.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].entries.empty());
    EXPECT_EQ(got[0].err, "Can't read " + shut + ": Permission denied") << "in words, not an internal name";
    got = listings((t.path / "gone").string());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].err, "Can't read " + (t.path / "gone").string() + ": No such file or directory");
    // Permissions are given back so that the temporary folder, with the file inside this one, can
    // be removed.
    fs::permissions(shut, fs::perms::owner_all);
}

// Both jobs run to their end before either answer is delivered, then the answers go in newest
// first. The late answer for "one" must neither replace the rows of "two" nor set the window
// loading again.
TEST(Listing, AResultOvertakenByALaterListingIsDropped) {
    testkit::Temp_Dir t("files-list");
    const std::string T = t.path.string();
    put(T + "/one/a");
    put(T + "/two/b");
    State s = testing::state_for({T + "/one"});
    auto first = testing::run(load(s));
    auto second = testing::run(go_to(s, T + "/two"));
    ASSERT_EQ(first.posted.size(), 1u);
    ASSERT_EQ(second.posted.size(), 1u);
    EXPECT_EQ(second.cancels.size(), 2u) << "the thumbnails and the older listing of the window";
    testing::run(update(s, std::move(second.posted[0])));
    testing::run(update(s, std::move(first.posted[0])));
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"b"});
    EXPECT_FALSE(s.win->loading);
}

TEST(Listing, AStoppedListingEndsBetweenEntriesAndPostsNothing) {
    testkit::Temp_Dir t("files-list");
    for (int i = 0; i < 50; ++i) put((t.path / std::to_string(i)).string());
    // Set before the reading starts, so the outcome doesn't depend on timing: not one of the 50
    // files may be returned.
    std::atomic<bool> stop{true};
    EXPECT_TRUE(read_entries(t.path.string(), &stop).entries.empty());
    Load_Request r;
    r.path = t.path.string();
    // The job is put together by hand so that stop is already set when load_work begins. The
    // mailbox must stay empty: even a listing without entries would count as an answer.
    auto mb = std::make_shared<veska::Mailbox>();
    veska::Job j;
    j.data = veska::job_data(std::move(r));
    j.mailbox = mb;
    j.stop = true;
    load_work(j);
    EXPECT_TRUE(veska::mailbox_take(*mb).empty());
}

}  // namespace
}  // namespace veska_files::listing_test

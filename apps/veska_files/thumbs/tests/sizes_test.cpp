// Folder sizes: what a measurement counts (files below, not links, not other file systems
// mounted below, at most a budget of entries), three at a time with the rest queued, stale
// results after a reload measured again, and one re-sort for a burst of results.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::sizes_test {
namespace {

namespace fs = std::filesystem;

// Measures real folders and archives of known sizes, then follows the bookkeeping around those
// measurements in the state. dir_size_ask counts a folder as running or queues it and returns the
// command to run; that command posts a Dir_Size_Ready, and dir_size_ready stores the size and
// returns the command for the next queued folder. The tests pass these commands and messages on by
// hand, which lets them stop between two steps and look at the counters.
void file_of(const fs::path& p, std::size_t n) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}

TEST(Dir_Sizes, FilesBelowCountLinksDoNot) {
    testkit::Temp_Dir t("files-sizes");
    file_of(t.path / "a", 100);
    file_of(t.path / "sub/b", 20);
    file_of(t.path / "sub/deeper/.hidden", 3);
    file_of(t.path / "elsewhere/big", 5000);
    fs::create_symlink(t.path / "elsewhere/big", t.path / "sub/link");
    fs::create_directory_symlink(t.path / "elsewhere", t.path / "sub/dirlink");
    Dir_Size d = measure_folder((t.path / "sub").string());
    // 20 bytes of b and 3 of the hidden file. Following either link would add the 5,000 bytes of
    // big.
    EXPECT_EQ(d.bytes, 23);
    EXPECT_FALSE(d.approx);
    EXPECT_EQ(measure_folder((t.path / "gone").string()).bytes, 0);
}

TEST(Dir_Sizes, TheBudgetMakesItApproximate) {
    testkit::Temp_Dir t("files-sizes");
    for (int i = 0; i < 6; ++i) file_of(t.path / ("f" + std::to_string(i)), 10);
    file_of(t.path / "sub/g", 10);  // 8 entries in all: sub and seven files
    struct Case {
        std::int64_t budget;
        bool approx;
    };
    // A budget equal to the number of entries already counts as used up: 8 entries are exact with
    // 9 and approximate with 8.
    for (Case c : {Case{9, false}, Case{8, true}, Case{3, true}}) {
        Dir_Size d = measure_folder(t.path.string(), c.budget);
        EXPECT_EQ(d.approx, c.approx) << c.budget;
        // Seven files of 10 bytes. A measurement cut short can only have counted some of them, so
        // 70 is its upper bound.
        if (!c.approx) EXPECT_EQ(d.bytes, 70);
        else EXPECT_LE(d.bytes, 70);
    }
}

TEST(Dir_Sizes, AFileSystemMountedBelowIsNotCounted) {
    testkit::Temp_Dir t("files-sizes");
    file_of(t.path / "own", 7);
    fs::create_directories(t.path / "mnt");
    // Mounting needs rights that an ordinary user usually lacks, hence the skip.
    if (::mount("tmpfs", (t.path / "mnt").c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    file_of(t.path / "mnt/inside", 1000);
    Dir_Size d = measure_folder(t.path.string());
    ::umount((t.path / "mnt").c_str());
    // Only own's 7 bytes; the 1,000 written after the mount belong to the other file system.
    EXPECT_EQ(d.bytes, 7);
}

// Folder d0 holds 1 byte, d1 holds 2 and so on up to 10, so a size tells which folder it came
// from.
struct Ten_Folders {
    testkit::Temp_Dir t{"files-sizes"};
    std::vector<std::string> paths;
    Ten_Folders() {
        for (int i = 0; i < 10; ++i) {
            paths.push_back((t.path / ("d" + std::to_string(i))).string());
            file_of(fs::path(paths.back()) / "f", std::size_t(i + 1));
        }
    }
};

msg::Dir_Size_Ready only_result(const testing::Ran& r) {
    EXPECT_EQ(r.posted.size(), 1u);
    // The check above does not stop the test, so at() throws on an empty list where an index would
    // read past its end.
    return r.posted.at(0).as<Msg_Tag::Dir_Size_Ready>();
}

TEST(Dir_Sizes, ThreeAtATimeTheRestQueued) {
    Ten_Folders f;
    State s = testing::state_for({f.t.path.string()});
    std::vector<Cmd> started;
    // All ten are asked for before any command runs: the first three take the running places and
    // seven wait.
    for (const std::string& p : f.paths) started.push_back(dir_size_ask(s, p));
    EXPECT_EQ(s.dir_size_running, 3);
    EXPECT_EQ(s.dir_size_queue.size(), 7u);
    EXPECT_EQ(testing::run(dir_size_ask(s, f.paths[0])).jobs, 0) << "measuring already";
    EXPECT_EQ(testing::run(dir_size_ask(s, f.paths[9])).jobs, 0) << "queued already";
    int done = 0;
    std::vector<Cmd> next;
    for (int i = 0; i < 3; ++i) {
        auto m = only_result(testing::run(std::move(started[std::size_t(i)])));
        EXPECT_EQ(m.size.bytes, i + 1);
        // Taking a result frees a place and fills it from the queue at once, so the count stays at
        // 3 while folders wait.
        next.push_back(dir_size_ready(s, m));
        ++done;
        EXPECT_EQ(s.dir_size_running, 3) << "each result starts one queued";
    }
    // Three folders are in flight and four queued here. Commands returned once the queue is empty
    // post nothing, which ends the loop after the remaining seven results.
    while (!next.empty()) {
        auto r = testing::run(std::move(next.back()));
        next.pop_back();
        for (Msg& m : r.posted) next.push_back(dir_size_ready(s, m.as<Msg_Tag::Dir_Size_Ready>()));
        done += int(r.posted.size());
    }
    EXPECT_EQ(done, 10);
    EXPECT_EQ(s.dir_sizes.size(), 10u);
    EXPECT_EQ(s.dir_size_running, 0);
    EXPECT_TRUE(s.dir_size_pending.empty());
    EXPECT_EQ(s.dir_sizes[f.paths[4]].bytes, 5);
}

TEST(Dir_Sizes, AResultFromBeforeAReloadIsMeasuredAgain) {
    Ten_Folders f;
    State s = testing::state_for({f.t.path.string()});
    auto stale = only_result(testing::run(dir_size_ask(s, f.paths[0])));
    // the folder changes and the listings reload before the result is taken back
    file_of(fs::path(f.paths[0]) / "more", 50);
    dir_sizes_forget(s);
    // The stale size of 1 byte is not stored; taking it back starts a new measurement, which finds
    // 1 + 50 = 51 bytes.
    auto again = testing::run(dir_size_ready(s, stale));
    EXPECT_FALSE(s.dir_sizes.contains(f.paths[0]));
    ASSERT_EQ(again.posted.size(), 1u);
    dir_size_ready(s, again.posted[0].as<Msg_Tag::Dir_Size_Ready>());
    EXPECT_EQ(s.dir_sizes[f.paths[0]].bytes, 51);
}

TEST(Dir_Sizes, ABurstOfResultsResortsOnce) {
    Ten_Folders f;
    State s = testing::state_for({f.t.path.string()});
    testing::settle(s, start(s));
    s.win->sort_col = 2;
    std::vector<msg::Dir_Size_Ready> results;
    // The three results are collected first and taken in one after another below, with no re-sort
    // between them.
    for (int i = 0; i < 3; ++i) results.push_back(only_result(testing::run(dir_size_ask(s, f.paths[std::size_t(i)]))));
    std::size_t delays = 0;
    for (auto& m : results) delays += testing::run(dir_size_ready(s, m)).delays.size();
    // The first result plans the delayed re-sort, and the other two find it pending.
    EXPECT_EQ(delays, 1u);
    update(s, Msg(msg::Dir_Size_Resort{}));
    EXPECT_FALSE(s.resort_pending);
}

TEST(Dir_Sizes, TheListAsksForItsVisibleFoldersTheGridForNone) {
    Ten_Folders f;
    State s = testing::state_for({f.t.path.string()});
    testing::settle(s, start(s));
    s.win->grid = false;
    s.win->sort_col = 0;
    s.win->visible = {2, 4};
    // Starting may have measured folders already, so what is known, pending and running is reset
    // to make the job counts below exact.
    s.dir_sizes.clear();
    s.dir_size_pending.clear();
    s.dir_size_running = 0;
    // The end of the visible range is not included: 2 to 4 means rows 2 and 3.
    EXPECT_EQ(testing::run(dir_sizes_wanted(s)).jobs, 2);
    s.win->grid = true;
    s.win->visible = {5, 9};
    EXPECT_EQ(testing::run(dir_sizes_wanted(s)).jobs, 0);
    s.win->sort_col = 2;  // sorted by size: every folder row, in any view
    // The two results above were never handed back, so two places are still taken. Of the other
    // eight folders one starts and seven wait.
    EXPECT_EQ(testing::run(dir_sizes_wanted(s)).jobs, 1) << "two measured or measuring, seven queued";
    EXPECT_EQ(s.dir_size_queue.size(), 7u);
}

TEST(Dir_Sizes, FoldersInsideAnArchiveFromItsIndex) {
    testkit::Temp_Dir t("files-sizes");
    const std::string zip = (t.path / "pack.zip").string();
    ASSERT_TRUE(testing_fixtures::write_zip(zip, {{"docs/a.txt", std::string(100, 'x')},
                                                  {"docs/deep/b.txt", std::string(20, 'x')},
                                                  {"docsx/c.txt", std::string(7, 'x')},
                                                  {"docs/empty/", ""},
                                                  {"top.txt", "xxx"}}));
    const std::string top = "archive:" + zip + "!";
    struct Case {
        std::string inner;
        std::int64_t bytes;
    };
    // The whole archive holds 100 + 20 + 7 + 3 = 130 bytes. Names match by whole path parts: /docs
    // leaves out docsx, and /doc matches nothing. A slash at the end changes nothing.
    for (const Case& c : {Case{"", 130}, Case{"/docs", 120}, Case{"/docs/", 120}, Case{"/docs/deep", 20},
                          Case{"/docs/empty", 0}, Case{"/docsx", 7}, Case{"/doc", 0}}) {
        Dir_Size d = measure_in_archive(top + c.inner);
        EXPECT_EQ(d.bytes, c.bytes) << c.inner;
        EXPECT_FALSE(d.approx);
    }
    EXPECT_EQ(measure_in_archive("archive:" + (t.path / "gone.zip").string() + "!/docs").bytes, 0);

    // Asked for like any folder: measured on a job, not refused as a virtual place.
    State s = testing::state_for({t.path.string()});
    auto m = only_result(testing::run(dir_size_ask(s, top + "/docs")));
    // The result carries the path as it was asked for, since that is the key its size is stored
    // under.
    EXPECT_EQ(m.path, top + "/docs");
    EXPECT_EQ(m.size.bytes, 120);
    dir_size_ready(s, m);
    EXPECT_EQ(s.dir_sizes[top + "/docs"].bytes, 120);
}

}  // namespace
}  // namespace veska_files

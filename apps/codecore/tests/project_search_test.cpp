// Project search over real folders: open documents, skipped files, the cap and cancelling.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "apps/codecore/project_search.hpp"
#include "testkit/testkit.hpp"

namespace codecore {
namespace {

namespace fs = std::filesystem;

// Searches temporary folders and compares the reported files, lines and totals with what the tests
// wrote there. `run` collects the results: it installs a callback that stores each file's hits
// under its relative path, then returns that map with the outcome. It takes the job by value, so a
// test can change and rerun its own, but the cancel flag sits behind a shared pointer and is
// common to the copies. Files are written in binary, with missing parent folders created first.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct Search_Run {
    Search_Outcome outcome;
    std::map<std::string, File_Hits> files;
};

Search_Run run(Project_Search job) {
    Search_Run r;
    std::mutex m;
    job.found = [&](File_Hits&& h) {
        // Results can arrive from several worker threads, and the map isn't safe for concurrent
        // inserts.
        std::lock_guard lock(m);
        // Copied before `h` is moved into the map, because the key and the failure message still
        // need it.
        std::string rel = h.rel;
        EXPECT_TRUE(r.files.emplace(rel, std::move(h)).second) << rel << " twice";
    };
    r.outcome = search_project(job);
    return r;
}

TEST(Codecore_Project_Search, OpenTextsSkippedFilesAndLines) {
    testkit::Temp_Dir dir("cc-psearch");
    const fs::path& r = dir.path;
    write(r / "a.c", "needle\nno\n");
    write(r / "b.c", "x needle needle\n");
    write(r / ".gitignore", "gen/\n");
    write(r / "gen" / "g.c", "needle\n");
    write(r / "big.txt", std::string(5 << 20, 'n') + "needle\n");
    write(r / "photo.png", "needle");
    // The length of 9 is given because the string would otherwise end at the first NUL and the
    // file would be plain text.
    write(r / "nul.dat", std::string("needle\0\0\0", 9));
    Project_Search job;
    job.root = r.string();
    job.query = "needle";
    // One text differs from its file, one lies in an ignored folder and one has no file at all;
    // all three must be searched as given.
    job.open_texts = {{"a.c", "no\nno\n  needle"}, {"gen/g.c", "needle needle"}, {"gone.c", "needle"}};
    Search_Run got = run(job);
    ASSERT_TRUE(got.outcome.ok);
    EXPECT_FALSE(got.outcome.capped);
    ASSERT_EQ(got.files.size(), 4u);  // a.c, b.c, gen/g.c, gone.c
    EXPECT_EQ(got.outcome.total, 1 + 2 + 2 + 1);

    const File_Hits& a = got.files.at("a.c");  // the editor's text, not the disk's
    EXPECT_TRUE(a.open);
    EXPECT_EQ(a.stamp, textfile::Stamp{});
    ASSERT_EQ(a.hits.size(), 1u);
    EXPECT_EQ(a.hits[0].line, 2);
    EXPECT_EQ(a.hits[0].from, 2);
    EXPECT_EQ(a.lines, std::vector<std::string>{"  needle"});

    const File_Hits& b = got.files.at("b.c");  // read from disk, two hits on one line
    EXPECT_FALSE(b.open);
    EXPECT_NE(b.stamp.ino, 0);
    // `lines` runs parallel to `hits`, so a line with two hits is listed twice.
    EXPECT_EQ(b.lines, (std::vector<std::string>{"x needle needle", "x needle needle"}));
    EXPECT_TRUE(got.files.at("gen/g.c").open);
    EXPECT_TRUE(got.files.at("gone.c").open);
}

TEST(Codecore_Project_Search, StopsAtTheCapOnManyThreads) {
    testkit::Temp_Dir dir("cc-pcap");
    std::string many;
    for (int i = 0; i < 400; ++i) many += "hit hit hit\n";
    for (int i = 0; i < 64; ++i) write(dir.path / ("f" + std::to_string(i) + ".txt"), many);  // 76,800 hits
    Project_Search job;
    job.root = dir.path.string();
    job.query = "hit";
    Search_Run got = run(job);
    EXPECT_TRUE(got.outcome.capped);
    EXPECT_GE(got.outcome.total, search_hit_cap);
    EXPECT_LE(got.outcome.total, search_hit_cap * 2);  // each worker can pass it by one file at most
    // Fewer than 64 files show that the search stopped early instead of only trimming its results.
    EXPECT_LT(got.files.size(), 64u);
    int counted = 0;
    for (const auto& [rel, h] : got.files) {
        counted += static_cast<int>(h.hits.size());
        EXPECT_EQ(h.hits.size(), h.lines.size());
    }
    // The total must equal the hits actually delivered, even when several workers stop at the cap.
    EXPECT_EQ(counted, got.outcome.total);

    job.query = "absent";
    EXPECT_FALSE(run(job).outcome.capped);
}

TEST(Codecore_Project_Search, CancelledAndBadQueries) {
    testkit::Temp_Dir dir("cc-pcancel");
    for (int i = 0; i < 64; ++i) write(dir.path / ("f" + std::to_string(i) + ".txt"), "word\n");
    Project_Search job;
    job.root = dir.path.string();
    job.query = "word";
    job.cancelled = std::make_shared<std::atomic<bool>>(true);
    Search_Run got = run(job);
    EXPECT_TRUE(got.files.empty());
    job.cancelled->store(false);
    EXPECT_EQ(run(job).files.size(), 64u);
    // The open parenthesis is an error only as an expression, so `is_regex` has to be set as well.
    job.query = "wo(rd";
    job.options.is_regex = true;
    got = run(job);
    EXPECT_FALSE(got.outcome.ok);
    EXPECT_TRUE(got.files.empty());
}

TEST(Codecore_Project_Search, WorkerCount) {
    EXPECT_EQ(search_workers(0), 1);
    // Zero and 31 must give exactly one worker; the larger counts are checked only against an
    // upper bound.
    EXPECT_EQ(search_workers(31), 1);
    EXPECT_LE(search_workers(1'000'000), search_threads_max);
    EXPECT_LE(search_workers(64), 2);
}

}  // namespace
}  // namespace codecore

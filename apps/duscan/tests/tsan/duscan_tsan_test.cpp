// The scanner's threads under the thread sanitizer: stops at random moments, and scans
// dropped while their workers still run.
#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <fstream>
#include <random>
#include <thread>

#include <stdlib.h>

#include "apps/duscan/duscan.hpp"

namespace {

namespace fs = std::filesystem;

// A scratch folder of the test's own (testkit is built for the other sanitizers).
struct Scratch {
    fs::path path;
    Scratch() {
        // mkdtemp writes the name it picks over the X's, so it needs a string of its own to
        // change. On failure the path stays empty, which each test checks first and the destructor
        // takes as nothing to delete.
        std::string name = (fs::temp_directory_path() / "duscan-tsan-XXXXXX").string();
        path = ::mkdtemp(name.data()) ? fs::path(name) : fs::path();
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

fs::path tree(const Scratch& t) {
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b) {
            fs::create_directories(t.path / std::format("a{}/b{}/c", a, b));
            std::ofstream(t.path / std::format("a{}/b{}/f", a, b)) << std::string(std::size_t(a * b) * 1000, 'x');
        }
    return t.path;
}

TEST(Duscan_Tsan, StopsAtRandomMomentsEndEveryWorker) {
    Scratch t;
    ASSERT_FALSE(t.path.empty());
    const fs::path root = tree(t);
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        // 2 to 12 workers, each count at least once in the 20 rounds.
        auto s = duscan::start(root.string(), 2 + round % 11);
        std::uniform_int_distribution<int> spins(0, 2000);
        // Polls the counters against working threads, and ends early if the scan is over before
        // the spins are.
        for (int i = spins(rng); i > 0 && duscan::running(*s); --i) (void)s->seen_files.load();
        duscan::stop(*s);
        while (duscan::running(*s)) std::this_thread::yield();  // stop makes it false at once
        duscan::finish(*s);
        EXPECT_TRUE(s->done.load());
        EXPECT_TRUE(s->threads.empty());
        std::int64_t sum = 0;
        for (auto k : s->nodes[0].kids) sum += s->nodes[std::size_t(k)].size;
        // At most, not equal: the root's total has its own blocks beside those of its children.
        EXPECT_LE(sum, s->nodes[0].size) << "a partial tree still adds up";
    }
}

TEST(Duscan_Tsan, AScanDroppedWhileRunningStopsAndJoins) {
    Scratch t;
    ASSERT_FALSE(t.path.empty());
    const fs::path root = tree(t);
    for (int round = 0; round < 20; ++round) {
        auto s = duscan::start(root.string(), 12);
        // No stop or finish comes first: the destructor has to end up to 12 workers by itself.
        s.reset();
    }
    auto whole = duscan::measure(root.string(), 5);
    // The root, 12 a, 144 b and 144 c folders: 301.
    EXPECT_EQ(whole->seen_dirs.load(), 1 + 12 + 144 + 144);
}

}  // namespace

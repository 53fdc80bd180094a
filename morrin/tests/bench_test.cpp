// Benchmark statistics: the frame budget from the environment, the statistics line, and a
// run of the loop that draws its frames and closes by itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "morrin/bench.hpp"
#include "morrin/testing/x_run.hpp"

using namespace morrin;
using namespace morrin::testing_x;

namespace {

// Checks the helpers of a benchmark run on fixed input, then the loop itself with
// MORRIN_BENCH_FRAMES set. A frame budget that is missing, not positive or not wholly a number
// counts as 0, and the memory reader gives -1 for text it cannot parse. The second test captures
// the output of a real run and compares the statistics line with the number of views built.
TEST(Morrin_Bench, FrameBudgetAndStatisticsLine) {
    EXPECT_EQ(bench_frames_from(nullptr), 0);
    EXPECT_EQ(bench_frames_from(""), 0);
    EXPECT_EQ(bench_frames_from("0"), 0);
    EXPECT_EQ(bench_frames_from("-5"), 0);
    EXPECT_EQ(bench_frames_from("many"), 0);
    EXPECT_EQ(bench_frames_from("12x"), 0);
    EXPECT_EQ(bench_frames_from("100"), 100);
    EXPECT_EQ(bench_frames_from("0x10"), 16);
    EXPECT_EQ(bench_stats_line({}, 5, 9), "MORRIN_BENCH_STATS frames=0");
    // The samples come unsorted. In order they are 10, 20, 30, 40, and p50 is the upper of the two
    // middle ones, 30, not their mean. fps follows from the average, 1000 / 25 = 40, and growth is
    // 1200 - 1000 = 200.
    EXPECT_EQ(bench_stats_line({40, 10, 30, 20}, 1000, 1200),
              "MORRIN_BENCH_STATS frames=4 avg_ms=25.000 p50_ms=30.000 p95_ms=40.000 p99_ms=40.000 min_ms=10.000 "
              "max_ms=40.000 fps=40.0 rss_start_kb=1000 rss_end_kb=1200 rss_growth_kb=200");
    EXPECT_TRUE(bench_stats_line({1}, -1, -1).ends_with("rss_growth_kb=0"));
    EXPECT_EQ(bench_rss_kb("1000 250 30 1 0 80 0\n"), 1000);
    EXPECT_EQ(bench_rss_kb("1000"), -1);
    EXPECT_EQ(bench_rss_kb("1000 x 3"), -1);
    EXPECT_GT(bench_rss_kb(), 0);
}

TEST(Morrin_Bench, ARunDrawsItsFramesAndCloses) {
    struct Tick {};
    // The statistics hold one sample fewer than the frames drawn: 100 frames give 99, and a single
    // frame gives none. The space after 99 keeps a longer number from matching.
    for (auto [frames, line] :
         {std::pair{"100", "MORRIN_BENCH_STATS frames=99 "}, std::pair{"1", "MORRIN_BENCH_STATS frames=0"}}) {
        // Shared with the view's closure, because the app is moved into the run and the count is
        // read after it.
        auto views = std::make_shared<int>(0);
        App<int, Tick> app;
        app.size = {160, 100};
        app.init = [] { return 0; };
        app.view = [views](const int&, Ctx&) {
            ++*views;
            return View{View_Rect{.color = {0.2f, 0.4f, 0.6f, 1}}};
        };
        app.update = [](int&, const Tick&) -> Command { return {}; };
        setenv("MORRIN_BENCH_FRAMES", frames, 1);
        std::string out = run_captured(std::move(app));
        // Cleared so that a later run in the same process does not inherit the budget.
        unsetenv("MORRIN_BENCH_FRAMES");
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(*views, std::atoi(frames)) << "one view a frame, then closed";
        expect_clean(out);
    }
}

}  // namespace

// The machine's figures between snapshots: processor use, device rates (a counter that
// went back, no time passed), histories bounded at 90, and devices coming and going.
#include <gtest/gtest.h>

#include "apps/veska_tasks/perf/perf.hpp"

namespace veska_tasks {
namespace {

Snapshot at(std::int64_t mono_s, std::uint64_t total, std::uint64_t idle, std::uint64_t read = 0,
            std::uint64_t rx = 0) {
    Snapshot s;
    s.mono_ns = mono_s * 1'000'000'000;
    s.total = total;
    s.idle = idle;
    s.mem_total_kb = 1000;
    s.mem_avail_kb = 250;
    s.disks = {{.name = "sda", .read_bytes = read, .write_bytes = read}};
    s.nets = {{.name = "eth0", .rx_bytes = rx, .tx_bytes = rx}};
    s.gpus = {{.name = "GPU 0", .driver = "i915"}};
    return s;
}

TEST(Perf, HistoriesKeepTheNewest90) {
    History h;
    for (int i = 0; i < 100; ++i) push(h, float(i));
    ASSERT_EQ(h.size(), 90u);
    EXPECT_EQ(h.front(), 10.0f);
    EXPECT_EQ(h.back(), 99.0f);
    History_Map m;
    std::string name = "sda";
    History_Pair& p = hist_pair(m, name);
    name = "changed";
    EXPECT_EQ(&hist_pair(m, "sda"), &p);
    EXPECT_EQ(m.size(), 1u);
}

TEST(Perf, FiguresAndRatesBetweenSnapshots) {
    Perf p;
    Snapshot a = at(10, 1000, 800, 0, 0);
    adopt_figures(p, a);
    EXPECT_TRUE(a.disks.empty() && a.nets.empty() && a.gpus.empty()) << "taken over";
    EXPECT_EQ(p.cpu_pct, 0.0f);
    EXPECT_TRUE(p.cpu_hist.empty());
    EXPECT_EQ(p.mem_hist, History{75.0f});
    EXPECT_EQ(p.mem_used_kb, 750);
    EXPECT_TRUE(p.disk_hist.at("sda")[0].empty());
    EXPECT_EQ(p.gpu_hist.at("GPU 0"), History{0.0f}) << "a busy figure is not reported: zeros";

    Snapshot b = at(12, 2000, 1300, 1'000'000, 4000);
    adopt_figures(p, b);
    EXPECT_FLOAT_EQ(p.cpu_pct, 50.0f);
    EXPECT_FLOAT_EQ(p.disks[0].read_bps, 500'000.0f);
    EXPECT_FLOAT_EQ(p.nets[0].rx_bps, 2000.0f);
    EXPECT_EQ(p.cpu_hist, History{50.0f});
    EXPECT_EQ(p.disk_hist.at("sda")[0], History{500'000.0f});

    // Idle ticks went back: the CPU share keeps its value and is pushed again; the disk
    // counter went back and no time passed for the second: no rates.
    Snapshot c = at(14, 3000, 1200, 10, 5000);
    adopt_figures(p, c);
    EXPECT_FLOAT_EQ(p.cpu_pct, 50.0f);
    EXPECT_EQ(p.cpu_hist.size(), 2u);
    EXPECT_EQ(p.disks[0].read_bps, 0.0f);
    Snapshot d = at(14, 4000, 1300, 20, 9000);
    adopt_figures(p, d);
    EXPECT_EQ(p.nets[0].rx_bps, 0.0f);

    // A device under another name starts its own history; the old one keeps its values.
    Snapshot e = at(16, 5000, 1400);
    e.gpus[0].name = "GPU 1";
    adopt_figures(p, e);
    EXPECT_EQ(p.gpu_hist.at("GPU 0").size(), 4u);
    EXPECT_EQ(p.gpu_hist.at("GPU 1").size(), 1u);
    for (int i = 0; i < 100; ++i) {
        Snapshot n = at(18 + 2 * i, 6000 + 100 * std::uint64_t(i), 1500);
        adopt_figures(p, n);
    }
    EXPECT_EQ(p.mem_hist.size(), 90u);
    EXPECT_EQ(p.cpu_hist.size(), 90u);
    EXPECT_EQ(p.swap_total_kb, 0);
    EXPECT_EQ(p.swap_used_kb, 0);
}

}  // namespace
}  // namespace veska_tasks

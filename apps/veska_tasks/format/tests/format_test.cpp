// The figures as text, at the edges of each unit.
#include <gtest/gtest.h>

#include "apps/veska_tasks/format/format.hpp"

namespace veska_tasks {
namespace {

TEST(Format, Percentages) {
    const std::pair<float, const char*> cases[] = {{0, "0 %"},        {0.04f, "0 %"},   {0.05f, "0.1 %"},
                                                   {-3, "0 %"},       {3.4f, "3.4 %"},  {9.96f, "10.0 %"},
                                                   {10, "10 %"},      {99.6f, "100 %"}, {250, "250 %"}};
    for (auto [x, want] : cases) EXPECT_EQ(pct(x), want) << x;
}

// 999'999 is still below the megabyte limit and rounds up to "1000 KB", and 1e15 stays in
// terabytes because no larger unit follows. A negative count falls under the first limit and
// prints in bytes.
TEST(Format, BytesAndRates) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 B"},           {999, "999 B"},          {1000, "1 KB"},       {1023, "1 KB"},
        {1024, "1 KB"},       {1500, "2 KB"},          {999'999, "1000 KB"}, {1e6, "1.0 MB"},
        {153'600'000, "153.6 MB"}, {1073741823, "1.1 GB"}, {1.5e9, "1.5 GB"}, {1e15, "1000.0 TB"},
        {-5, "-5 B"}};
    for (auto [x, want] : cases) EXPECT_EQ(bytes_text(x), want) << x;
    EXPECT_EQ(rate_text(0.5f), "0 B/s");
    EXPECT_EQ(rate_text(1), "1 B/s");
    EXPECT_EQ(rate_text(2'500'000), "2.5 MB/s");
}

// Wi-Fi needs "wi" or "wl", so "wwan0" and the lone "w" keep their plain names, while a first "e"
// is enough for Ethernet.
TEST(Format, DeviceTitles) {
    const std::pair<const char*, const char*> nets[] = {{"wlan0", "Wi-Fi (wlan0)"},    {"wifi0", "Wi-Fi (wifi0)"},
                                                        {"wwan0", "wwan0"},            {"docker0", "docker0"},
                                                        {"enp3s0", "Ethernet (enp3s0)"}, {"e", "Ethernet (e)"},
                                                        {"w", "w"},                    {"", ""}};
    for (auto [name, want] : nets) EXPECT_EQ(net_title({.name = name}), want) << name;
    EXPECT_EQ(gpu_title({.driver = "i915"}, 1), "GPU 1 (i915)");
    EXPECT_EQ(gpu_title({}, 1), "GPU 1");
}

}  // namespace
}  // namespace veska_tasks

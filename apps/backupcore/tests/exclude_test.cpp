// Exclusion matching on hostile patterns: flat on the stack, and time that grows with the
// pattern and the path rather than with their combinations.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apps/backupcore/backupcore.hpp"
#include "testkit/cost.hpp"

using namespace backupcore;

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct Shape {
    const char* name;
    std::string (*pattern)(std::size_t n);
    std::string (*path)(std::size_t n);
    bool excluded;
};

// n parts each: the deep pair once overflowed the stack; the double stars once tried every
// way of sharing the path among them.
const Shape shapes[] = {
    {"deep", [](std::size_t n) { return repeat("a/", n) + "b"; }, [](std::size_t n) { return repeat("a/", n) + "b"; },
     true},
    {"double stars", [](std::size_t n) { return repeat("**/", n / 2) + "z"; },
     [](std::size_t n) { return repeat("a/", n) + "a"; }, false},
    {"stars between parts", [](std::size_t n) { return repeat("**/a/", n / 2) + "b"; },
     [](std::size_t n) { return repeat("a/", n) + "a"; }, false},
};

bool excluded_by(const std::string& pattern, const std::string& path) {
    const std::vector<std::string> patterns{pattern};
    return excluded(excludes_make(patterns), path);
}

}  // namespace

TEST(ExcludeCost, HostilePatternsAreBounded) {
    for (const Shape& s : shapes) {
        const std::string pattern = s.pattern(20'000), path = s.path(20'000);
        bool got = false;
        auto cost = testkit::cost_of([&] { got = excluded_by(pattern, path); });
        EXPECT_EQ(got, s.excluded) << s.name;
        EXPECT_LT(cost.cpu, std::chrono::seconds(3)) << s.name;
        EXPECT_LT(cost.peak_bytes, 8 << 20) << s.name;
    }
    // The one that ran for minutes: 30 double stars against a path of 61 parts.
    EXPECT_FALSE(excluded_by(repeat("**/", 30) + "z", repeat("a/", 60) + "a"));
    EXPECT_TRUE(excluded_by(repeat("**/", 30) + "a", repeat("a/", 60) + "a"));
}

TEST(ExcludeCost, TimeGrowsWithTheInput) {
    for (const Shape& s : shapes) {
        const std::size_t n = 5'000;
        const std::string p1 = s.pattern(n), t1 = s.path(n), p2 = s.pattern(10 * n), t2 = s.path(10 * n);
        double ratio = testkit::cpu_ratio([&] { excluded_by(p1, t1); }, [&] { excluded_by(p2, t2); });
        EXPECT_LT(ratio, 30) << s.name;  // about 10 when linear, 100 when quadratic
    }
}

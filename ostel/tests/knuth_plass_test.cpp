// Total-fit line breaking: against an enumeration of every break set, and its rules on
// small paragraphs.
#include <gtest/gtest.h>

#include <cmath>
#include <format>
#include <random>
#include <string>
#include <vector>

#include "ostel/linebreak/linebreak.hpp"

namespace lb = ostel::linebreak;
using lb::Item;
using lb::Item_Kind;

namespace {

Item box(float w) {
    return {Item_Kind::Box, w};
}
Item glue(float w, float st, float sh) {
    return {Item_Kind::Glue, w, st, sh};
}
Item penalty(float w, float v, bool flagged = false) {
    return {Item_Kind::Penalty, w, 0, 0, v, flagged};
}
Item forced() {
    return penalty(0, -1e9f);
}

bool is_forced(const Item& it) {
    return it.kind == Item_Kind::Penalty && it.penalty <= -1e9f;
}

bool feasible_at(const std::vector<Item>& items, std::size_t i) {
    const Item& it = items[i];
    return (it.kind == Item_Kind::Glue && i > 0 && items[i - 1].kind == Item_Kind::Box) ||
           (it.kind == Item_Kind::Penalty && it.penalty < 1e9f);
}

// The adjustment ratio of the line from item `start` to a break at b.
double ratio_of(const std::vector<Item>& items, double L, std::size_t start, std::size_t b) {
    double natural = items[b].kind == Item_Kind::Penalty ? items[b].width : 0, stretch = 0, shrink = 0;
    for (std::size_t i = start; i < b; ++i) {
        if (items[i].kind == Item_Kind::Penalty) continue;
        natural += items[i].width;
        stretch += items[i].stretch;
        shrink += items[i].shrink;
    }
    if (natural < L) return stretch > 0 ? (L - natural) / stretch : 10000;
    if (natural > L) return shrink > 0 ? (L - natural) / shrink : -10000;
    return 0;
}

// The total demerits of a break set by the definitions, line by line; NaN when a line
// falls outside -1 ... tolerance, breaks the hyphen limit, or runs past a feasible break
// where it was already overfull (the line was given up there).
double demerits_of(const std::vector<Item>& items, const std::vector<float>& widths, const lb::KP_Params& p,
                   const std::vector<int>& breaks) {
    double total = 0;
    int fitness = 1, hyphens = 0;
    bool flagged = false;
    std::size_t start = 0;
    for (std::size_t k = 0; k < breaks.size(); ++k) {
        const auto b = std::size_t(breaks[k]);
        const Item& it = items[b];
        const double L = widths.empty() ? 0 : widths[std::min(k, widths.size() - 1)];
        for (std::size_t i = start; i < b; ++i)
            if (feasible_at(items, i) && ratio_of(items, L, start, i) < -1) return NAN;
        const double r = ratio_of(items, L, start, b);
        if (r < -1 || r > p.tolerance) return NAN;
        const bool f = it.kind == Item_Kind::Penalty && it.flagged;
        hyphens = f ? hyphens + 1 : 0;
        if (p.hyphen_limit > 0 && hyphens > p.hyphen_limit) return NAN;
        const double base = std::pow(p.line_penalty + 100 * std::pow(std::abs(r), 3), 2);
        double d = base;
        if (it.kind == Item_Kind::Penalty && !is_forced(it))
            d += it.penalty >= 0 ? it.penalty * it.penalty : -it.penalty * it.penalty;
        if (flagged && f) d += p.flagged_demerit;
        if (flagged && is_forced(it)) d += p.final_hyphen_demerit;
        const int fit = r < -0.5 ? 0 : r <= 0.5 ? 1 : r <= 1 ? 2 : 3;
        if (std::abs(fit - fitness) >= 2) d += p.fitness_demerit;
        total += d;
        fitness = fit;
        flagged = f;
        // The next line starts at the first box after the break, or a forced penalty.
        start = b;
        while (start < items.size() && items[start].kind != Item_Kind::Box && !(start > b && is_forced(items[start])))
            ++start;
    }
    return total;
}

std::string show(const std::vector<Item>& items) {
    std::string s;
    for (const Item& it : items)
        s += std::format("{}({} {} {} {} {}) ", "BGP"[int(it.kind)], it.width, it.stretch, it.shrink, it.penalty,
                         it.flagged);
    return s;
}

std::vector<int> indices(const std::vector<lb::Break>& breaks) {
    std::vector<int> v;
    for (const auto& b : breaks) v.push_back(b.index);
    return v;
}

}  // namespace

// Random paragraphs of up to 12 items ending as the typesetter ends them: the chosen
// breaks have the least total demerits of every break set, and none exists when it fails.
TEST(Knuth_Plass, OptimalAgainstEveryBreakSet) {
    std::mt19937 rng(43);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    int solved = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Item> items;
        const int n = std::uniform_int_distribution<int>(1, 10)(rng);
        for (int i = 0; i < n; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            if (kind < 5) {
                items.push_back(box(uni(1, 30)));
            } else if (kind < 8) {
                const float w = uni(2, 8);
                items.push_back(glue(w, w * uni(0, 1), w * uni(0, 0.6f)));  // shrink below width
            } else {
                const float values[] = {0, 50, 1e9f, -1e9f, -20};
                items.push_back(penalty(uni(0, 5), values[rng() % 5], rng() % 2));
            }
        }
        items.push_back(glue(0, 1e7f, 0));
        items.push_back(forced());
        // One width: nodes of one place and fitness but different line numbers are merged,
        // which is exact only when every line is as wide.
        const std::vector<float> widths = {uni(20, 60)};
        lb::KP_Params p;
        p.tolerance = rng() % 3 == 0 ? 10000 : 2;
        const float demerits[] = {0, 3000, 1e7f};
        p.fitness_demerit = demerits[rng() % 3];
        p.flagged_demerit = demerits[rng() % 3];
        p.final_hyphen_demerit = demerits[rng() % 3];

        std::vector<int> feasible;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (feasible_at(items, i)) feasible.push_back(int(i));
        double best = INFINITY;
        for (std::uint32_t mask = 0; mask < (1u << feasible.size()); ++mask) {
            std::vector<int> set;
            bool ok = true;
            for (std::size_t k = 0; k < feasible.size(); ++k) {
                const bool in = mask >> k & 1;
                if (!in && is_forced(items[std::size_t(feasible[k])])) ok = false;  // a forced break is always taken
                if (in) set.push_back(feasible[k]);
            }
            if (!ok) continue;
            const double d = demerits_of(items, widths, p, set);
            if (!std::isnan(d)) best = std::min(best, d);
        }
        std::vector<lb::Break> out;
        const bool ok = lb::kp_optimal(items, widths, p, out);
        ASSERT_EQ(ok, std::isfinite(best)) << "round " << round << ": " << show(items) << "width " << widths[0];
        if (!ok) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ++solved;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back().index, int(items.size()) - 1);
        const double got = demerits_of(items, widths, p, indices(out));
        ASSERT_FALSE(std::isnan(got)) << "round " << round;
        EXPECT_NEAR(got, best, std::max(1e-3, best * 1e-5)) << "round " << round;
    }
    EXPECT_GT(solved, 5000);
}

TEST(Knuth_Plass, ExactLinesAndRaggedRatios) {
    const std::vector<Item> items = {box(10), glue(5, 2, 1),    box(10), glue(5, 2, 1),
                                     box(10), glue(0, 1e7f, 0), forced()};
    std::vector<lb::Break> out;
    // Each box fills a line exactly.
    ASSERT_TRUE(lb::kp_optimal(items, std::vector<float>{10}, {}, out));
    EXPECT_EQ(indices(out), (std::vector<int>{1, 3, 6}));
    for (const auto& b : out) EXPECT_EQ(b.ratio, 0);
    // At 24 the first line must shrink its one space fully; ragged keeps the breaks and
    // reports no ratio.
    ASSERT_TRUE(lb::kp_optimal(items, std::vector<float>{24}, {}, out));
    EXPECT_EQ(indices(out), (std::vector<int>{3, 6}));
    EXPECT_FLOAT_EQ(out[0].ratio, -1);
    ASSERT_TRUE(lb::kp_optimal(items, std::vector<float>{24}, {.ragged = true}, out));
    EXPECT_EQ(indices(out), (std::vector<int>{3, 6}));
    for (const auto& b : out) EXPECT_EQ(b.ratio, 0);
    // Each line takes its own width.
    ASSERT_TRUE(lb::kp_optimal(items, std::vector<float>{25, 10}, {}, out));
    EXPECT_EQ(indices(out), (std::vector<int>{3, 6}));
}

TEST(Knuth_Plass, FailuresForbiddenBreaksAndTheHyphenLimit) {
    std::vector<lb::Break> out{{9, 1, true}};
    // Nothing to break: no breaks, and success.
    EXPECT_TRUE(lb::kp_optimal({}, {}, {}, out));
    EXPECT_TRUE(out.empty());
    // A line too short without stretch passes only a tolerance of 10000.
    const std::vector<Item> loose = {box(10), forced()};
    EXPECT_FALSE(lb::kp_optimal(loose, std::vector<float>{20}, {}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(lb::kp_optimal(loose, std::vector<float>{20}, {.tolerance = 10000}, out));
    // Too long without shrink is never accepted.
    EXPECT_FALSE(lb::kp_optimal(loose, std::vector<float>{5}, {.tolerance = 1e30f}, out));

    // Two boxes that fit only one a line: a penalty of 1e9 is no break, 0 is one.
    const std::vector<Item> no_break = {box(10), penalty(0, 1e9f), box(10), glue(0, 1e7f, 0), forced()};
    EXPECT_FALSE(lb::kp_optimal(no_break, std::vector<float>{10}, {}, out));
    std::vector<Item> may_break = no_break;
    may_break[1].penalty = 0;
    ASSERT_TRUE(lb::kp_optimal(may_break, std::vector<float>{10}, {}, out));
    EXPECT_EQ(indices(out), (std::vector<int>{1, 4}));
    EXPECT_FALSE(out[0].flagged);

    // Two hyphenated lines in a row: allowed without a limit, refused with limit 1,
    // allowed again with limit 2.
    const std::vector<Item> hyphens = {box(8),  penalty(2, 50, true), box(8),  penalty(2, 50, true),
                                       box(10), glue(0, 1e7f, 0),     forced()};
    ASSERT_TRUE(lb::kp_optimal(hyphens, std::vector<float>{10}, {}, out));
    EXPECT_EQ(indices(out), (std::vector<int>{1, 3, 6}));
    EXPECT_TRUE(out[0].flagged && out[1].flagged && !out[2].flagged);
    EXPECT_FALSE(lb::kp_optimal(hyphens, std::vector<float>{10}, {.hyphen_limit = 1}, out));
    EXPECT_TRUE(lb::kp_optimal(hyphens, std::vector<float>{10}, {.hyphen_limit = 2}, out));
}

// Between two equally good ways the earlier one wins: two interchangeable glues.
TEST(Knuth_Plass, TiesKeepTheEarlierBreak) {
    const std::vector<Item> items = {box(10), glue(0, 1, 1),    box(0),  glue(0, 1, 1),
                                     box(10), glue(0, 1e7f, 0), forced()};
    std::vector<lb::Break> out;
    ASSERT_TRUE(lb::kp_optimal(items, std::vector<float>{10}, {}, out));
    EXPECT_EQ(indices(out), (std::vector<int>{1, 6}));
}

TEST(Knuth_Plass, GreedyFlushRatios) {
    const std::vector<Item> items = {box(8), penalty(2, 50, true), glue(3, 2, 1)};
    const std::vector<float> widths = {10, 12};
    struct Case {
        int line, index;
        float natural, stretch, shrink, ratio;
    } cases[] = {
        {0, 2, 10, 2, 1, 0},                          // exactly as wide
        {0, 1, 8, 0, 0, 0},                           // the penalty's width completes the line
        {0, 2, 6, 2, 1, 2},                           // short: over the stretch, unbounded
        {0, 2, 13, 2, 2, -1.5f}, {1, 2, 6, 3, 0, 2},  // the second line's width
        {5, 2, 6, 3, 0, 2},                           // past the list: the last width
        {0, 2, 6, 0, 1, 0},                           // short without stretch
        {0, 2, 14, 1, 0, 0},                          // long without shrink
    };
    for (const Case& c : cases) {
        std::vector<lb::Break> out;
        lb::greedy_flush(out, items, widths, c.line, c.index, c.natural, c.stretch, c.shrink, c.index == 1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].index, c.index);
        EXPECT_FLOAT_EQ(out[0].ratio, c.ratio) << c.natural;
        EXPECT_EQ(out[0].flagged, c.index == 1);
    }
}

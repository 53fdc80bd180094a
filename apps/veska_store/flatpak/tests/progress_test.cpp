#include <gtest/gtest.h>

#include <vector>

#include "apps/veska_store/flatpak/progress.hpp"

using namespace veska_store;

TEST(StoreFlatpakProgress, WeightedByDownload) {
    // An app of 90 MB, its runtime of 300 MB and a locale: the locale weighs the floor,
    // 390 MB / (20 × 3) = 6.5 MB, so the app alone is 90 / 396.5 = 22 %.
    Fp_Weights w;
    std::vector<std::uint64_t> sizes = {90'000'000, 300'000'000, 5'000'000};
    bool locale[] = {false, false, true};
    fp_weigh(w, sizes, locale);
    EXPECT_DOUBLE_EQ(w.sizes[2], 6'500'000);
    EXPECT_EQ(fp_report(w, 0), 0);
    w.current = 0;
    EXPECT_EQ(fp_report(w, 50), 11);
    EXPECT_EQ(fp_operation_done(w), 22);
    EXPECT_EQ(fp_report(w, 0), 22);  // nothing current
    w.current = 1;
    EXPECT_EQ(fp_report(w, 100), 98);
    EXPECT_EQ(fp_report(w, 10), 98);  // an operation's own progress that drops does not go back
    fp_operation_done(w);
    w.current = 2;
    EXPECT_EQ(fp_operation_done(w), 100);
}

TEST(StoreFlatpakProgress, UnsizedAndMany) {
    Fp_Weights w;
    std::vector<std::uint64_t> none = {0, 0};
    fp_weigh(w, none, {});
    w.current = 0;
    EXPECT_EQ(fp_operation_done(w), 50);
    // Only the first 64 operations count; the others do not move the percentage.
    Fp_Weights many;
    std::vector<std::uint64_t> sizes(70, 1000);
    fp_weigh(many, sizes, {});
    EXPECT_EQ(many.n_ops, 64);
    many.current = 64;
    EXPECT_EQ(fp_report(many, 100), 0);
    EXPECT_EQ(fp_operation_done(many), 0);
    for (int i = 0; i < 64; ++i) {
        many.current = i;
        fp_operation_done(many);
    }
    EXPECT_EQ(many.last, 100);
    // Without any operation recorded the last value stays.
    Fp_Weights empty;
    empty.current = 0;
    EXPECT_EQ(fp_report(empty, 70), 0);
}

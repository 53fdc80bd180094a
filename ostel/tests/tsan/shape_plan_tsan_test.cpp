// Shaping with one font on several threads at once, built with the thread sanitizer:
// the threads make, keep and read the font's feature plans side by side.
#include <gtest/gtest.h>

#include <thread>

#include "ostel/tests/shape_plan_cases.hpp"

using namespace ostel_test;

TEST(ShapePlanThreads, ThreadsShapingWithOneFontAgree) {
    Loaded_Font latin(dejavu_sans), arabic(noto_sans_arabic), devanagari(noto_devanagari), kannada(noto_sans_kannada);
    const auto cases = plan_cases(latin.font, arabic.font, devanagari.font, kannada.font);
    std::vector<std::vector<ostel::shape::Shaped_Glyph>> want;
    for (const auto& c : cases) want.push_back(shape_case(c, false));

    constexpr int threads = 4;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread starts at another case, so plans are made and read at once.
            for (std::size_t k = 0; k < 20 * cases.size(); ++k) {
                const std::size_t i = (k + std::size_t(t) * 3) % cases.size();
                if (!same_glyphs(shape_case(cases[i], true), want[i])) ++wrong[std::size_t(t)];
            }
        });
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[std::size_t(t)], 0) << "thread " << t;
}

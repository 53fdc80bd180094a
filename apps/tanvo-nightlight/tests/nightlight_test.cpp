// The night light's plan from power.conf, its temperature through the day and its ramps.
// The program itself is tested end to end (e2e/tests/session_programs_test.cpp).
#include <gtest/gtest.h>

#include "apps/tanvo-nightlight/nightlight.hpp"

namespace {

using nightlight::Mode;

TEST(Nightlight, PlanFromPowerConf) {
    struct Case {
        const char* name;
        const char* text;
        Mode mode;
        int kelvin, starts, ends;
    } cases[] = {
        {"nothing written", "", Mode::Off, 4000, 1200, 420},
        {"on, warm", "nightlight = on\nnightlight_temp = 3200\n", Mode::On, 3200, 1200, 420},
        {"at night with its edges", "nightlight = auto\nnightlight_start = 21:30\nnightlight_end = 6:15\n",
         Mode::At_Night, 4000, 21 * 60 + 30, 6 * 60 + 15},
        {"a temperature out of range is held to it", "nightlight = on\nnightlight_temp = 900\n", Mode::On, 2500, 1200,
         420},
        {"wrong times keep the defaults", "nightlight = auto\nnightlight_start = 25:00\nnightlight_end = soon\n",
         Mode::At_Night, 4000, 1200, 420},
        {"an unknown word is off", "nightlight = maybe\n", Mode::Off, 4000, 1200, 420},
    };
    for (const Case& c : cases) {
        auto p = nightlight::plan_of(c.text);
        EXPECT_EQ(p.mode, c.mode) << c.name;
        EXPECT_EQ(p.kelvin, c.kelvin) << c.name;
        EXPECT_EQ(p.night_starts, c.starts) << c.name;
        EXPECT_EQ(p.night_ends, c.ends) << c.name;
    }
}

TEST(Nightlight, StepsSmoothlyAtTheNightsEdges) {
    nightlight::Plan p{.mode = Mode::At_Night, .kelvin = 3500};  // 20:00 to 07:00
    struct Case {
        int minute, kelvin;
    } cases[] = {
        {12 * 60, 6500},       // day
        {20 * 60, 6500},       // the night begins: not warm yet
        {20 * 60 + 15, 5000},  // half way in
        {20 * 60 + 30, 3500},  // warm
        {2 * 60, 3500},        // past midnight
        {6 * 60 + 45, 5000},   // half way out
        {7 * 60, 6500},        // day again
    };
    for (const Case& c : cases) EXPECT_EQ(nightlight::kelvin_at(p, c.minute), c.kelvin) << c.minute;
    p.mode = Mode::On;
    EXPECT_EQ(nightlight::kelvin_at(p, 12 * 60), 3500) << "on is on all day";
    p.mode = Mode::Off;
    EXPECT_EQ(nightlight::kelvin_at(p, 23 * 60), 6500);
}

TEST(Nightlight, WarmerKeepsRedAndTakesBlue) {
    auto neutral = nightlight::white_of(6500);
    EXPECT_NEAR(neutral.r, 1, 1e-9);
    EXPECT_NEAR(neutral.g, 1, 1e-9);
    EXPECT_NEAR(neutral.b, 1, 1e-9);
    auto warm = nightlight::white_of(3000), warmer = nightlight::white_of(2500);
    EXPECT_NEAR(warm.r, 1, 1e-9);
    EXPECT_LT(warm.b, warm.g);
    EXPECT_LT(warmer.b, warm.b);
    auto r = nightlight::ramps(3000, 256);
    ASSERT_EQ(r.size(), 768u);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[255], 65535) << "red's top is white's";
    EXPECT_LT(r[512 + 255], r[256 + 255]) << "blue's top is below green's";
    EXPECT_TRUE(std::is_sorted(r.begin() + 512, r.end())) << "each ramp rises";
}

}  // namespace

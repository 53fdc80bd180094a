/*
 * Checks how one capture mode is picked from a camera's list and how the list is ordered.
 * best_mode goes by rate floors first and by size, format and speed within them; mode_for_size
 * applies the same preferences to a single size. Both give nothing when no mode qualifies.
 * sort_modes knows no floors, so its first entry needn't be the best mode.
 */
#include <gtest/gtest.h>

#include "apps/cameracore/modes/modes.hpp"

namespace cameracore {
namespace {

using F = Format;

TEST(Modes, BestModeTable) {
    // Each row sets two rules against each other: 1920x1080 at 5 has far more pixels than 320x240
    // at 15 but misses the floor that the small one reaches.
    struct Case {
        const char* what;
        std::vector<Mode> modes;
        std::optional<Mode> want;
    } cases[] = {
        {"a full-HD at 15 loses to 720p at 30", {{F::MJPEG, 1920, 1080, 15}, {F::MJPEG, 1280, 720, 30}}, Mode{F::MJPEG, 1280, 720, 30}},
        {"slow modes only: the largest", {{F::YUYV, 1280, 720, 10}, {F::MJPEG, 640, 480, 10}}, Mode{F::YUYV, 1280, 720, 10}},
        {"same size and rate: MJPEG", {{F::YUYV, 1280, 720, 30}, {F::MJPEG, 1280, 720, 30}}, Mode{F::MJPEG, 1280, 720, 30}},
        {"same size and format: the faster", {{F::YUYV, 640, 480, 24}, {F::YUYV, 640, 480, 30}}, Mode{F::YUYV, 640, 480, 30}},
        {"the second floor beats the third", {{F::YUYV, 1920, 1080, 5}, {F::YUYV, 320, 240, 15}}, Mode{F::YUYV, 320, 240, 15}},
        {"too large only", {{F::MJPEG, 3840, 2160, 30}, {F::MJPEG, 2560, 1440, 30}}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (auto& c : cases) {
        EXPECT_EQ(best_mode(c.modes), c.want) << c.what;
    }
    // A rate that is no number is below no floor: the larger mode wins at the first.
    std::vector<Mode> nan_rate{{F::YUYV, 640, 480, 30}, {F::YUYV, 1280, 720, __builtin_nanf("")}};
    auto got = best_mode(nan_rate);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->w, 1280);
}

TEST(Modes, ModeForSizeTakesTheBestOfThatSizeOrNothing) {
    std::vector<Mode> modes{{F::YUYV, 1280, 720, 30}, {F::MJPEG, 1280, 720, 30}, {F::MJPEG, 640, 480, 60}, {F::MJPEG, 3840, 2160, 30}};
    EXPECT_EQ(mode_for_size(modes, 1280, 720), (Mode{F::MJPEG, 1280, 720, 30}));
    EXPECT_FALSE(mode_for_size(modes, 1920, 1080));
    // The size limit still holds for a size the user asked for.
    EXPECT_FALSE(mode_for_size(modes, 3840, 2160));
}

// MJPEG at 15 comes before H264 at 30 of the same size because format is compared before rate, and
// 1920x1080 leads even at 5.
TEST(Modes, SortPutsMorePixelsThenBetterFormatThenFasterFirst) {
    std::vector<Mode> modes{{F::YUYV, 640, 480, 30}, {F::H264, 1280, 720, 30}, {F::MJPEG, 1280, 720, 15},
                            {F::MJPEG, 1280, 720, 30}, {F::NV12, 1920, 1080, 5}};
    sort_modes(modes);
    std::vector<Mode> want{{F::NV12, 1920, 1080, 5}, {F::MJPEG, 1280, 720, 30}, {F::MJPEG, 1280, 720, 15},
                           {F::H264, 1280, 720, 30}, {F::YUYV, 640, 480, 30}};
    EXPECT_EQ(modes, want);
}

}  // namespace
}  // namespace cameracore

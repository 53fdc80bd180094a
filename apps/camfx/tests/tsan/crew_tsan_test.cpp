// The crew's threads under the thread sanitizer: passes of the effects engine over frames
// on four parts (the blur, and the framing crop with the light), and crews made and freed
// between passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "apps/camfx/crew/crew.hpp"
#include "apps/camfx/engine/fx.hpp"

namespace camfx {
namespace {

// The source is set before the pass, so the masks come from a function in this process.
void apply(Fx& fx, std::vector<std::uint8_t>& frame, Mask_Source masks) {
    fx.masks = masks;
    fx_apply(fx, frame);
}

bool left_half(void*, const std::uint8_t*, std::uint8_t* mask) {
    for (int y = 0; y < grid_side; ++y)
        for (int x = 0; x < grid_side; ++x) mask[y * grid_side + x] = x < grid_side / 2 ? 255 : 0;
    return true;
}

TEST(CamfxCrewTsan, EffectsOnFourParts) {
    Fx_Settings s;
    s.background = Background::Blur;
    s.blur = 80;
    auto fx = fx_make(320, 180, s, 8);
    std::vector<std::uint8_t> frame(320 * 180 * 4);
    for (int frame_no = 0; frame_no < 6; ++frame_no) {
        // The frame is refilled because fx_apply works in place; frame_no shifts each byte,
        // wrapping at 256, so successive passes see different pictures.
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint8_t(i * 7 + frame_no);
        apply(*fx, frame, {nullptr, left_half});
    }
}

bool lower_half(void*, const std::uint8_t*, std::uint8_t* mask) {
    // Cells run row by row, so the second half of the indexes is the bottom of the picture.
    for (int k = 0; k < grid_cells; ++k) mask[k] = k >= grid_cells / 2 ? 255 : 0;
    return true;
}

TEST(CamfxCrewTsan, FramingCropAndLightOnFourParts) {
    Fx_Settings s;
    s.framing = true;
    s.light = true;
    auto fx = fx_make(320, 180, s, 8);
    std::vector<std::uint8_t> frame(320 * 180 * 4);
    for (int frame_no = 0; frame_no < 6; ++frame_no) {
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint8_t(i * 5 + frame_no);
        apply(*fx, frame, {nullptr, lower_half});
    }
    // Without this check the test could pass with the crop's threaded code never run.
    EXPECT_NE(fx->view_rect, Frame_Rect{}) << "the crop ran";
}

// Each part adds to its own range, first up to but not including end, without a lock. Overlapping
// shares would be a data race for the sanitizer to report.
void count_part(void* user, int part, int parts) {
    auto* counts = static_cast<std::vector<int>*>(user);
    auto s = crew_share(int(counts->size()), part, parts);
    for (int i = s.first; i < s.end; ++i) ++(*counts)[i];
}

TEST(CamfxCrewTsan, MadeAndFreedBetweenPasses) {
    for (int round = 0; round < 20; ++round) {
        std::vector<int> counts(1000);
        // The crew keeps a pointer to counts, which is declared before it and so outlives it.
        auto crew = crew_make(8, &counts);
        crew_run(*crew, count_part);
        crew_run(*crew, count_part);
        crew.reset();
        // Two passes add one each: 1 would mean a skipped element, 3 one that two parts shared.
        for (int c : counts) ASSERT_EQ(c, 2);
    }
}

}  // namespace
}  // namespace camfx

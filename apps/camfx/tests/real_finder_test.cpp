// The client with the real tanvo-camseg on tiny models written here: masks from its model
// into the effects, and its start-up errors (no model, no ONNX Runtime) in the user's words.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "apps/camfx/engine/fx.hpp"
#include "apps/ortbind/testing/tiny_onnx.hpp"
#include "testkit/testkit.hpp"

namespace camfx {
namespace {

namespace fs = std::filesystem;

struct Real_Finder {
    testkit::Temp_Dir dir{"camfx-finder"};
    fs::path models = dir.path / "models";
    Real_Finder() {
        fs::create_directories(models);
        ::setenv("TANVO_CAMSEG", (testkit::program_dir() / "tanvo-camseg").c_str(), 1);
        ::setenv("TANVO_CAMSEG_MODELS", models.c_str(), 1);
        ::setenv("TANVO_CAMSEG_THREADS", "1", 1);
    }
    // A square model answering the person in the left half.
    void left_half_model() {
        std::vector<float> mask(256 * 256, 0.f);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 128; ++x) mask[std::size_t(y * 256 + x)] = 1.f;
        ortbind::testing::write_model(models / "person.onnx",
                                      ortbind::testing::constants({{"input", {1, 3, 256, 256}}},
                                                                  {{"mask", {1, 1, 256, 256}, mask}}));
    }
};

TEST(CamfxRealFinder, MasksFromItsModelDriveTheBlur) {
    Real_Finder f;
    f.left_half_model();
    Fx_Settings s;
    s.background = Background::Blur;
    s.blur = 100;
    auto fx = fx_make(256, 144, s, 8);
    std::vector<std::uint8_t> frame(256 * 144 * 4);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 4 == 3) ? 255 : ((i / 4 + i / 1024) % 2 ? 220 : 30);
    const auto before = frame;
    for (int i = 0; i < 3; ++i) {
        frame = before;
        fx_apply(*fx, frame);
        ASSERT_TRUE(fx->mask_valid) << fx_status(*fx);
    }
    EXPECT_EQ(fx->mask[10 * 256 + 5], 255);
    EXPECT_EQ(fx->mask[10 * 256 + 250], 0);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 64 * 4, before.begin())) << "the person stays";
    EXPECT_FALSE(std::equal(frame.end() - 64 * 4, frame.end(), before.end() - 64 * 4)) << "the background is blurred";
    EXPECT_EQ(fx_status(*fx), "");
}

TEST(CamfxRealFinder, StartUpErrorsInWords) {
    Real_Finder f;
    Seg none;
    EXPECT_FALSE(seg_ready(none));
    EXPECT_EQ(none.why, seg_said::model_missing);
    f.left_half_model();
    ::setenv("TQ_ORT_LIB", "libm.so.6", 1);  // a library that is no ONNX Runtime
    Seg no_runtime;
    EXPECT_FALSE(seg_ready(no_runtime));
    EXPECT_EQ(no_runtime.why, seg_said::no_runtime);
    ::unsetenv("TQ_ORT_LIB");
    Seg fine;
    EXPECT_TRUE(seg_ready(fine)) << fine.why;
    seg_end(fine, {});
}

}  // namespace
}  // namespace camfx

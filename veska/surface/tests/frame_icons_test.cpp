// A surface's first frame waits a moment for the theme icons it shows, so it draws them and
// not their empty places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gpu/renderer.hpp"
#include "testkit/testkit.hpp"
#include "veska/icons/tests/icon_files.hpp"
#include "veska/picture/image.hpp"
#include "veska/surface/frame.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

using namespace veska;

namespace {

// A 16-pixel red PNG icon written into `dir`; its path, or empty when it could not be encoded.
std::string red_icon(const testkit::Temp_Dir& dir) {
    // Encoding can fail, in which case the empty string comes back and the callers' ASSERT_FALSE
    // stops the test there. Otherwise the file lives as long as the caller's Temp_Dir.
    Image red;
    red.width = red.height = 16;
    red.pixels.resize(16 * 16 * 4);
    // Each pixel is four bytes, and resize left them all 0, so setting bytes 0 and 3 gives opaque
    // red: 255, 0, 0, 255.
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = red.pixels[i + 3] = 255;
    auto png = image_encode_png(red);
    if (!png) return {};
    const std::string path = (dir.path / "red.png").string();
    icon_files::write(path, *png);
    return path;
}

TEST(Frame_Icons, TheFirstFrameShowsTheThemeIconsItAskedFor) {
    setenv("VESKA_VALIDATE", "0", 1);
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    ASSERT_TRUE(gpu::init(r, {}));

    testkit::Temp_Dir tmp;
    const std::string path = red_icon(tmp);
    ASSERT_FALSE(path.empty());

    // The two cases differ only in how long the frame may wait for its icons. A minute is far more
    // than one small PNG needs, so a slow machine does not fail the first case.
    struct Case {
        const char* what;
        double wait_ms;
        bool shown;
    } cases[] = {
        {"waiting for it", 60'000, true},
        {"not waiting", 0, false},
    };
    for (const Case& c : cases) {
        auto target = gpu::target_add_offscreen(r, {48, 32}, false);
        ASSERT_TRUE(target) << r.last_error;
        // Each case has an engine of its own, so an icon loaded while the first case waited cannot
        // turn up in the second.
        Text_Engine engine;
        ASSERT_TRUE(text_engine_init(engine, std::pmr::get_default_resource()));
        icon_loader_start(engine.theme_icons->loader, nullptr, nullptr);
        {
            // The inner scope ends the Ui before text_engine_destroy takes away the engine its
            // tree is attached to.
            Ui ui;
            text_engine_attach(ui.tree, engine);
            build_begin(ui);
            theme_icon(ui, path, 16, {}, Icon::Bell);
            build_finish(ui);

            Surface_Frame f;
            f.ui = &ui;
            f.renderer = &r;
            f.target = *target;
            f.size = {48, 32};
            f.size_px = {48, 32};
            f.host = page_host_of(r);
            f.app_clear = {1, 1, 1, 1};
            f.icons_wait_ms = c.wait_ms;
            do_frame(f);
            ASSERT_EQ(f.last_result, gpu::Render_Result::OK) << r.last_error;
            EXPECT_EQ(f.frames, 1u);
            auto px = gpu::target_read(r, *target);
            ASSERT_TRUE(px) << px.error();
            // A red pixel has a high first byte and two low ones. The white ground fails on green
            // and blue, so it is never counted.
            int reds = 0;
            for (std::size_t i = 0; i + 3 < px->size(); i += 4)
                reds += (*px)[i] > 200 && (*px)[i + 1] < 60 && (*px)[i + 2] < 60;
            // The icon covers 16 * 16 = 256 pixels and 192 of them must be red, which leaves room
            // for softened edges. Without the wait not one may be.
            if (c.shown)
                EXPECT_GE(reds, 16 * 16 * 3 / 4) << c.what;
            else
                EXPECT_EQ(reds, 0) << c.what;
        }
        text_engine_destroy(engine);
    }
    gpu::destroy(r);
}

// A first frame rehearsed before its target (glyphs and icons rasterised with no pages made)
// draws what one drawn straight away draws.
TEST(Frame_Icons, ARehearsedFirstFrameDrawsTheSame) {
    setenv("VESKA_VALIDATE", "0", 1);
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    ASSERT_TRUE(gpu::init(r, {}));
    testkit::Temp_Dir tmp;
    const std::string path = red_icon(tmp);
    ASSERT_FALSE(path.empty());
    std::vector<std::uint8_t> drawn[2];
    // Pass 0 draws straight away and pass 1 rehearses first. Each has its own target and engine,
    // so pass 1 finds no glyphs or icons left in an engine by pass 0.
    for (int rehearsed = 0; rehearsed < 2; ++rehearsed) {
        auto target = gpu::target_add_offscreen(r, {96, 40}, false);
        ASSERT_TRUE(target) << r.last_error;
        Text_Engine engine;
        ASSERT_TRUE(text_engine_init(engine, std::pmr::get_default_resource()));
        icon_loader_start(engine.theme_icons->loader, nullptr, nullptr);
        {
            Ui ui;
            text_engine_attach(ui.tree, engine);
            build_begin(ui);
            theme_icon(ui, path, 16, {}, Icon::Bell);
            text(ui, "Ag Wy");
            build_finish(ui);
            Surface_Frame f;
            f.ui = &ui;
            f.renderer = &r;
            f.target = *target;
            f.size = {96, 40};
            f.size_px = {96, 40};
            f.host = page_host_of(r);
            f.app_clear = {1, 1, 1, 1};
            f.icons_wait_ms = 60'000;
            // Both passes are laid out here, so the rehearsal is the only step in which they
            // differ.
            layout(ui, {96, 40});
            if (rehearsed) frame_rehearse(f, 1);
            do_frame(f);
            ASSERT_EQ(f.last_result, gpu::Render_Result::OK) << r.last_error;
            auto px = gpu::target_read(r, *target);
            ASSERT_TRUE(px) << px.error();
            drawn[rehearsed] = *px;
        }
        text_engine_destroy(engine);
    }
    // Two blank frames would also compare equal, so this first makes sure something was drawn.
    // Green tells it: the white ground has 255 there and the red icon 0.
    int dark = 0;
    for (std::size_t i = 0; i + 3 < drawn[0].size(); i += 4) dark += drawn[0][i + 1] < 128;
    EXPECT_GT(dark, 40) << "the text and the icon are drawn";
    EXPECT_EQ(drawn[0], drawn[1]);
    gpu::destroy(r);
}

}  // namespace

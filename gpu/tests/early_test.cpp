// A window's first frame drawn on the CPU: the same pixels as the device's frame, and none
// handed over for what only the device draws.
#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

struct Shown {
    std::vector<std::uint8_t> px;
    std::array<std::uint32_t, 2> size{};
    int calls = 0;
};

gpu::Early_Frame early_into(Shown& s) {
    return {&s, [](void* user, std::span<const std::uint8_t> rgba, std::array<std::uint32_t, 2> size) {
                auto& out = *static_cast<Shown*>(user);
                out.px.assign(rgba.begin(), rgba.end());
                out.size = size;
                out.calls += 1;
            }};
}

// An alpha page of a ramp and an RGBA page of coloured, partly transparent texels, each
// uploaded in two pieces.
struct Pages {
    gpu::Page alpha{}, colour{};
};
Pages make_pages(gpu::Renderer& r) {
    Pages p{gpu::atlas_create(r, gpu::Page_Format::Alpha8, {32, 16}),
            gpu::atlas_create(r, gpu::Page_Format::RGBA8, {16, 16})};
    std::vector<std::uint8_t> a(32 * 8), c(16 * 8 * 4);
    for (int half = 0; half < 2; ++half) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x) a[std::size_t(y * 32 + x)] = std::uint8_t((x * 8 + (y + half * 8) * 13) & 255);
        gpu::atlas_upload(r, p.alpha, 0, std::uint32_t(half * 8), 32, 8, a);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                std::uint8_t* t = &c[std::size_t(y * 16 + x) * 4];
                t[0] = std::uint8_t(x * 16);
                t[1] = std::uint8_t((y + half * 8) * 16);
                t[2] = std::uint8_t(200 - x * 5);
                t[3] = std::uint8_t(((x + y) % 3) * 120 + 15);
            }
        gpu::atlas_upload(r, p.colour, 0, std::uint32_t(half * 8), 16, 8, c);
    }
    return p;
}

// The frame drawn by the device and on the CPU: the same pixels, within what the software
// driver's arithmetic leaves, which differs in at most `differing_share` of them (more where
// much is blended).
void expect_same_pixels(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& device,
                        std::uint32_t w, std::uint32_t h, const char* what, double differing_share) {
    ASSERT_EQ(shown.size(), device.size()) << what;
    int worst = 0, differing = 0;
    std::uint32_t wx = 0, wy = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto a = gpu_test::pixel(shown, w, x, y), b = gpu_test::pixel(device, w, x, y);
            int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            differing += d > 0;
            if (d > worst) worst = d, wx = x, wy = y;
            EXPECT_EQ(a.a, 255) << x << "," << y << " " << what;
        }
    // The software driver encodes sRGB and weighs texels a little coarser than exact arithmetic.
    EXPECT_LE(worst, 2) << "worst at " << wx << "," << wy << " " << what;
    EXPECT_LT(differing, int(double(w * h) * differing_share)) << what;
}

void expect_device_pixels(gpu::Renderer& r, gpu::Target& t, std::uint32_t w, std::uint32_t h,
                          const std::vector<gpu::Cmd>& cmds, const char* what = "", double differing_share = 0.2) {
    Shown shown;
    gpu::Early_Frame early = early_into(shown);
    ASSERT_EQ(gpu::render(r, t, cmds, {0, 0, 0, 1}, {}, &early), gpu::Render_Result::OK) << r.last_error << " " << what;
    auto device = gpu::target_read(r, t);
    ASSERT_TRUE(device) << device.error();
    ASSERT_EQ(shown.calls, 1) << what;
    EXPECT_EQ(shown.size, (std::array<std::uint32_t, 2>{w, h}));
    expect_same_pixels(shown.px, *device, w, h, what, differing_share);
}

// The commands of a frame of rectangles, glyphs from both pages and a picture.
std::vector<gpu::Cmd> plain_frame(const Pages& p) {
    return {
        gpu::Quad{.rect = {4.5f, 3.25f, 40, 22}, .color = {0.2f, 0.4f, 0.8f, 1}, .radius = 7},
        gpu::Glyph{.rect = {6, 30, 44, 22}, .uv = {0, 0, 1, 1}, .page = p.alpha, .color = {0.1f, 0.1f, 0.1f, 1}},
        gpu::Glyph{.rect = {52, 30, 20, 20}, .uv = {0, 0, 1, 1}, .page = p.colour, .color = {1, 1, 1, 0.75f}},
        gpu::Image{.rect = {40, 56, 24, 14}, .uv = {0, 0, 1, 0.5f}, .page = p.colour, .radius = 4},
    };
}

TEST_F(Gpu, FirstFrameOnTheCpuHasTheDevicesPixels) {
    const std::uint32_t w = 96, h = 72;
    gpu::Target t = offscreen(w, h);
    Pages p = make_pages(r);
    ASSERT_NE(p.alpha, gpu::no_page);
    ASSERT_NE(p.colour, gpu::no_page);
    std::vector<gpu::Cmd> cmds{
        gpu::Quad{.rect = {0, 0, 96, 72}, .color = {0.93f, 0.93f, 0.95f, 1}},  // cleared rather than drawn
        gpu::Quad{.rect = {4.5f, 3.25f, 40, 22}, .color = {0.2f, 0.4f, 0.8f, 1}, .radius = 7},
        gpu::Quad{.rect = {50, 4, 40, 24},
                  .color = {0.9f, 0.3f, 0.1f, 0.8f},
                  .color2 = {0.1f, 0.7f, 0.3f, 0.6f},
                  .radius = 9,
                  .square = {gpu::Corner::Top_Left},
                  .border_w = 2,
                  .border = {0, 0, 0, 0.7f}},
        gpu::Quad{.rect = {8, 30, 30, 12}, .color = {1, 1, 0, 0.5f}, .color2 = {0, 1, 1, 0.9f}, .horizontal = true},
        gpu::Clip_Push{.rect = {10.5f, 44, 60, 20.5f}},
        // Glyphs magnified and shrunk, so that their texels are filtered, one in a dark and one
        // in a light colour (their coverage curves differ).
        gpu::Glyph{.rect = {6, 42, 44, 22}, .uv = {0, 0, 1, 1}, .page = p.alpha, .color = {0.1f, 0.1f, 0.1f, 1}},
        gpu::Glyph{.rect = {52, 46, 12, 7}, .uv = {0.25f, 0, 1, 1}, .page = p.alpha, .color = {1, 0.9f, 0.5f, 0.9f}},
        gpu::Clip_Pop{},
        gpu::Glyph{.rect = {70, 34, 20, 20}, .uv = {0, 0, 1, 1}, .page = p.colour, .color = {1, 1, 1, 0.75f}},
        gpu::Image{.rect = {40, 56, 24, 14}, .uv = {0, 0, 1, 0.5f}, .page = p.colour, .radius = 4},
        gpu::Quad{.rect = {0, 0, 0, 10}, .color = {1, 0, 0, 1}},  // empty: nothing
    };
    expect_device_pixels(r, t, w, h, cmds);
}

// Rectangles of one colour are filled across what they wholly cover: their rounded and
// square corners, their borders, and a see-through one over rows of changing pixels (a
// gradient, a glyph), cut by a clip, keep the device's pixels.
TEST_F(Gpu, FirstFrameOnTheCpuFillsRectanglesAsTheDevice) {
    const std::uint32_t w = 120, h = 80;
    struct Case {
        const char* what;
        std::vector<gpu::Cmd> cmds;
        double differing_share = 0.2;
    };
    const gpu::Quad under{.rect = {0, 20, 120, 30}, .color = {0.9f, 0.1f, 0.2f, 1}, .color2 = {0.1f, 0.2f, 0.9f, 1},
                          .horizontal = true};
    const Case cases[] = {
        {"bordered, rounded, one corner square",
         {gpu::Quad{.rect = {6.5f, 5.25f, 100, 60},
                    .color = {0.2f, 0.6f, 0.3f, 1},
                    .radius = 12,
                    .square = {gpu::Corner::Bottom_Right},
                    .border_w = 3,
                    .border = {0.1f, 0.1f, 0.1f, 1}}}},
        {"see-through border",
         {under, gpu::Quad{.rect = {10, 10, 90, 50}, .color = {1, 1, 1, 1}, .radius = 20, .border_w = 5,
                           .border = {0, 0, 0, 0.4f}}}},
        {"see-through over a gradient and a glyph",
         {under,
          gpu::Glyph{.rect = {20, 24, 64, 32}, .uv = {0, 0, 1, 1}, .color = {0, 0, 0, 1}},  // the alpha page's
          gpu::Quad{.rect = {4, 8, 110, 60}, .color = {1, 0.9f, 0.2f, 0.45f}, .radius = 6}},
         0.6},
        {"clipped", {under, gpu::Clip_Push{.rect = {30.5f, 25, 40, 20}},
                     gpu::Quad{.rect = {0, 0, 120, 80}, .color = {0.3f, 0.3f, 0.8f, 0.7f}, .radius = 30},
                     gpu::Clip_Pop{}}},
        {"thinner than a pixel", {gpu::Quad{.rect = {10.3f, 4, 0.6f, 60}, .color = {0, 0, 0, 1}},
                                  gpu::Quad{.rect = {20, 10.4f, 80, 0.4f}, .color = {0, 0, 0, 1}}}},
    };
    for (const Case& c : cases) {
        gpu::Target t = offscreen(w, h);
        // A page's texels reach the CPU only with the frame that uploads them.
        Pages p = make_pages(r);
        ASSERT_NE(p.alpha, gpu::no_page);
        std::vector<gpu::Cmd> cmds = c.cmds;
        for (gpu::Cmd& cmd : cmds)
            if (auto* g = std::get_if<gpu::Glyph>(&cmd)) g->page = p.alpha;
        expect_device_pixels(r, t, w, h, cmds, c.what, c.differing_share);
        gpu::target_remove(r, t, VK_NULL_HANDLE);
    }
}

// What the CPU does not draw as the device does is left to the device: a blurred shadow (the
// full shaders), a see-through window, and pages that hold what earlier frames uploaded.
TEST_F(Gpu, FirstFrameOnTheCpuOnlyForWhatItDrawsAlike) {
    struct Case {
        const char* what;
        bool transparent;
        std::vector<gpu::Cmd> cmds;
        int calls;
    };
    const Case cases[] = {
        {"plain", false, {gpu::Quad{.rect = {2, 2, 20, 10}, .color = {1, 0, 0, 1}}}, 1},
        {"shadow", false, {gpu::Shadow{.rect = {8, 8, 20, 10}, .radius = 3, .blur = 4, .color = {0, 0, 0, 0.5f}}}, 0},
        {"see-through", true, {gpu::Quad{.rect = {2, 2, 20, 10}, .color = {1, 0, 0, 1}}}, 0},
    };
    for (const Case& c : cases) {
        gpu::Target t = offscreen(48, 32, c.transparent);
        Shown shown;
        gpu::Early_Frame early = early_into(shown);
        EXPECT_EQ(gpu::render(r, t, c.cmds, {0, 0, 0, 1}, {}, &early), gpu::Render_Result::OK) << c.what;
        EXPECT_EQ(shown.calls, c.calls) << c.what;
        gpu::target_remove(r, t, VK_NULL_HANDLE);
    }
    // The glyph page's texels reach the device with the first frame; a window's first frame
    // after it finds no uploads to draw them from.
    Pages p = make_pages(r);
    const std::vector<gpu::Cmd> glyph{
        gpu::Glyph{.rect = {4, 4, 32, 16}, .uv = {0, 0, 1, 1}, .page = p.alpha, .color = {0, 0, 0, 1}}};
    gpu::Target first = offscreen(48, 32), second = offscreen(48, 32);
    Shown shown;
    gpu::Early_Frame early = early_into(shown);
    EXPECT_EQ(gpu::render(r, first, glyph, {1, 1, 1, 1}, {}, &early), gpu::Render_Result::OK);
    EXPECT_EQ(shown.calls, 1);
    EXPECT_EQ(gpu::render(r, second, glyph, {1, 1, 1, 1}, {}, &early), gpu::Render_Result::OK);
    EXPECT_EQ(shown.calls, 1) << "drawn from a page the device alone holds";
}

// While the device is still made ahead, pages are made and uploaded to on the host and a
// window's first frame drawn on the CPU; once the device is taken, the same page numbers hold
// the same texels there, and the device's frame has the pixels of the one drawn before it.
TEST_F(Gpu, FirstFrameBeforeTheDeviceHasTheDevicesPixels) {
    const std::uint32_t w = 96, h = 72;
    gpu::prepare(r, VK_FORMAT_B8G8R8A8_SRGB);
    Pages p = make_pages(r);
    ASSERT_NE(p.alpha, gpu::no_page) << r.last_error;
    ASSERT_NE(p.colour, gpu::no_page);
    ASSERT_FALSE(r.device) << "pages made before the device took it over";
    const std::vector<gpu::Cmd> cmds = plain_frame(p);
    std::vector<std::uint8_t> ahead;
    ASSERT_TRUE(gpu::draw_ahead(r, cmds, {0.9f, 0.9f, 0.92f, 1}, {w, h}, ahead));
    ASSERT_EQ(ahead.size(), std::size_t(w) * h * 4);
    // What only the device draws is left to it.
    std::vector<std::uint8_t> none;
    const std::vector<gpu::Cmd> shadow{
        gpu::Shadow{.rect = {8, 8, 20, 10}, .radius = 3, .blur = 4, .color = {0, 0, 0, 0.5f}}};
    EXPECT_FALSE(gpu::draw_ahead(r, shadow, {1, 1, 1, 1}, {w, h}, none));
    EXPECT_TRUE(none.empty());

    gpu::Target t = offscreen(w, h);
    ASSERT_TRUE(r.device);
    for (gpu::Page page : {gpu::white_page, p.alpha, p.colour})
        EXPECT_TRUE(r.pages[std::uint32_t(page) - 1].image) << "page " << std::uint32_t(page) << " not on the device";
    EXPECT_FALSE(gpu::draw_ahead(r, cmds, {0.9f, 0.9f, 0.92f, 1}, {w, h}, none)) << "drawn ahead of a device there";
    ASSERT_EQ(gpu::render(r, t, cmds, {0.9f, 0.9f, 0.92f, 1}, {}), gpu::Render_Result::OK) << r.last_error;
    auto device = gpu::target_read(r, t);
    ASSERT_TRUE(device) << device.error();
    expect_same_pixels(ahead, *device, w, h, "drawn before the device", 0.2);
    // A page made after the device came takes a number of its own.
    gpu::Page later = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {8, 8});
    EXPECT_NE(later, p.alpha);
    EXPECT_NE(later, p.colour);
}

// A program that ends before it took its device over frees the texels it queued on the host
// (the leak check of the sanitized build tells).
TEST_F(Gpu, PagesMadeBeforeTheDeviceGoWithARendererThatNeverTookIt) {
    gpu::prepare(r, VK_FORMAT_B8G8R8A8_SRGB);
    Pages p = make_pages(r);
    ASSERT_NE(p.alpha, gpu::no_page) << r.last_error;
    EXPECT_GE(r.uploads.size(), 4u);
    gpu::destroy(r);
    EXPECT_FALSE(r.device);
    EXPECT_TRUE(r.uploads.empty());
}

}  // namespace

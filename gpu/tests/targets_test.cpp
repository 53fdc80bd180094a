// Targets: slots, sizes, formats and alpha conventions.
#include <chrono>
#include <filesystem>

#include "gpu/tests/support.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

using gpu_test::Gpu;

TEST_F(Gpu, SixtyFifthTargetFailsAndTheLowestFreeSlotIsReused) {
    std::vector<gpu::Target> ts;
    for (std::uint32_t i = 0; i < gpu::max_targets; ++i) {
        auto t = gpu::target_add_offscreen(r, {2, 2}, i % 2 == 1);
        ASSERT_TRUE(t) << i << ": " << r.last_error;
        EXPECT_EQ(*t, gpu::Target{i + 1});
        ts.push_back(*t);
    }
    auto extra = gpu::target_add_offscreen(r, {2, 2}, false);
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error(), gpu::Target_Fault::Slots);
    EXPECT_EQ(r.target_fault, gpu::Target_Fault::Slots);
    EXPECT_EQ(r.last_error, "target_add: MAX_TARGETS (64) in use");
    gpu::target_remove(r, gpu::Target{17}, VK_NULL_HANDLE);
    gpu::target_remove(r, gpu::Target{17}, VK_NULL_HANDLE);  // a free slot: nothing
    auto again = gpu::target_add_offscreen(r, {2, 2}, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, gpu::Target{17});
    EXPECT_EQ(r.target_fault, gpu::Target_Fault::None);
    EXPECT_EQ(r.pipelines.size(), 1u) << "scene images and opaque offscreen images share a format";
    EXPECT_EQ(r.present_pipelines.size(), 1u);
}

TEST_F(Gpu, ZeroSizeTargetDrawsOnceItHasASize) {
    auto t = gpu::target_add_offscreen(r, {0, 4}, false);
    ASSERT_TRUE(t) << r.last_error;
    EXPECT_EQ(gpu::render(r, *t, {}, {1, 1, 1, 1}, {}), gpu::Render_Result::Skipped);
    gpu::target_resize(r, *t, {3, 2});
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 3, 2}, .color = {0, 1, 0, 1}}};
    auto px = draw(*t, cmds);
    ASSERT_EQ(px.size(), 3u * 2 * 4);
    EXPECT_EQ(gpu_test::pixel(px, 3, 2, 1).g, 255);
    gpu::target_resize(r, *t, {0, 0});
    EXPECT_EQ(gpu::render(r, *t, {}, {1, 1, 1, 1}, {}), gpu::Render_Result::Skipped);
}

TEST_F(Gpu, EmptyFrameClearsToThePremultipliedColour) {
    gpu::Target t = offscreen(64, 48);
    auto px = draw(t, {}, {1, 0, 0, 0.5f});
    EXPECT_TRUE(r.verts.empty());
    auto p = gpu_test::pixel(px, 64, 10, 10);
    EXPECT_EQ(p.r, gpu_test::byte_of(gpu_test::srgb_encode(0.5f)));
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.a, 128);
    EXPECT_EQ(r.frames, 1u);
}

// The device and a window pipeline made on a thread of their own stay out of the record
// until the first target takes them over, pipeline included, and then draw.
TEST_F(Gpu, TheFirstTargetTakesOverTheDeviceMadeAhead) {
    gpu::prepare(r, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_TRUE(r.ahead);
    EXPECT_EQ(r.device, VK_NULL_HANDLE);
    gpu::prepare(r, VK_FORMAT_R8G8B8A8_UNORM);  // one at a time
    gpu::Target t = offscreen(4, 4);
    EXPECT_FALSE(r.ahead);
    ASSERT_NE(r.device, VK_NULL_HANDLE);
    ASSERT_EQ(r.pipelines.size(), 2u) << "the pipeline made ahead and the offscreen image's";
    EXPECT_EQ(r.pipelines[0].format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(r.pipelines[1].format, VK_FORMAT_R8G8B8A8_SRGB);
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 4, 4}, .color = {0, 1, 0, 1}}};
    auto px = draw(t, cmds);
    ASSERT_EQ(px.size(), 4u * 4 * 4);
    EXPECT_EQ(gpu_test::pixel(px, 4, 2, 2).g, 255);
    gpu::prepare(r, VK_FORMAT_B8G8R8A8_SRGB);  // a device is there: nothing
    EXPECT_FALSE(r.ahead);
}

// Told that the first window is see-through while its device is still being made, the
// thread also makes the pass presenting its scene to a see-through surface; the scene
// draws with the pipeline an opaque window of that surface has. Only the first word counts.
TEST_F(Gpu, ASeeThroughFirstWindowFindsItsPipelinesMadeAhead) {
    gpu::prepare(r, VK_FORMAT_B8G8R8A8_SRGB);
    gpu::prepare_window(r, true);
    gpu::prepare_window(r, false);
    gpu::prepare_take(r);
    ASSERT_NE(r.device, VK_NULL_HANDLE);
    ASSERT_EQ(r.pipelines.size(), 1u);
    EXPECT_EQ(r.pipelines[0].format, VK_FORMAT_B8G8R8A8_SRGB) << "the opaque window's";
    ASSERT_EQ(r.present_pipelines.size(), 1u);
    EXPECT_EQ(r.present_pipelines[0].format, VK_FORMAT_B8G8R8A8_UNORM);
    gpu::Target t = offscreen(2, 2, true);
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 2, 2}, .color = {0, 0, 1, 0.5f}}};
    auto p = gpu_test::pixel(draw(t, cmds, {0, 0, 0, 0}), 2, 1, 1);
    EXPECT_EQ(p.a, 128);
    EXPECT_GT(p.b, 100);
    gpu::prepare_window(r, true);  // nothing runs ahead any more: nothing
    EXPECT_FALSE(r.ahead);
}

// A renderer that ends before anything took the device made ahead waits for its thread and
// destroys that device with it; made again, it prepares and takes over anew.
TEST_F(Gpu, ADeviceMadeAheadAndNeverTakenEndsWithTheRenderer) {
    gpu::prepare(r, VK_FORMAT_B8G8R8A8_SRGB);
    gpu::destroy(r);
    EXPECT_FALSE(r.ahead);
    EXPECT_EQ(r.device, VK_NULL_HANDLE);
    auto ok = gpu::init(r, {});
    ASSERT_TRUE(ok) << ok.error();
    gpu::prepare(r, VK_FORMAT_R8G8B8A8_SRGB);
    gpu::Target t = offscreen(2, 2);
    EXPECT_EQ(r.pipelines.size(), 1u) << "the offscreen image's format was the one made ahead";
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 2, 2}, .color = {1, 0, 0, 1}}};
    EXPECT_EQ(gpu_test::pixel(draw(t, cmds), 2, 1, 1).r, 255);
}

// A renderer that ends while its device is still being made ahead (its thread counted as
// spending 3 s in the driver's start, which nothing cuts short) does not wait for it: the
// thread is left with the instance and the driver, makes its device once out of the start
// and then nothing more (no window pipeline, no pipeline cache written), and the process's
// end after it is an ordinary one (no leak report). With the validation layer on (the
// fixture's), which reports to the renderer's record, the thread is waited for as before.
TEST(Targets, ARendererEndingWhileItsDeviceIsMadeAheadLeavesItToItsThread) {
    testkit::Temp_Dir cache;
    testkit::Env_Guard env("XDG_CACHE_HOME", cache.path.string());
    env.set("VESKA_VALIDATE", "0");
    env.set("VESKA_SLOW_DEVICE_MS", "3000");
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    auto ok = gpu::init(r, {});
    ASSERT_TRUE(ok) << ok.error();
    gpu::prepare(r, VK_FORMAT_B8G8R8A8_SRGB);
    ASSERT_TRUE(gpu::prepare_running(r));
    auto ending = std::chrono::steady_clock::now();
    gpu::destroy(r);
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(2)) << "the thread was waited for";
    EXPECT_FALSE(r.ahead);
    EXPECT_EQ(r.inst, VK_NULL_HANDLE);
    EXPECT_EQ(r.lib, nullptr);
    EXPECT_TRUE(gpu::prepare_left_working());
    ASSERT_TRUE(testkit::wait_for([] { return !gpu::prepare_left_working(); }, std::chrono::seconds(60)));
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(cache.path / "veska", ec))
        EXPECT_FALSE(e.is_regular_file(ec)) << "written by the thread after its renderer ended: " << e.path();
}

// At the program's end (`destroy_at_end`) a renderer whose device has drawn and is idle
// leaves the device, the instance and the driver to the process's end rather than tearing
// them down, and nothing the next program needs is lost: the record is back to its first
// state, the pipeline cache file is written whole, and the next renderer (here one made in
// the same process, beside the device left) finds it and draws; the process's end after it
// is an ordinary one (no leak report). Under the validation layer everything is torn down,
// with no error from the layer.
TEST(Targets, ARendererEndedWithTheProgramLeavesItsIdleDeviceAndLosesNothing) {
    struct Case {
        const char* what;
        const char* validate;
        bool ahead;
    };
    for (const Case& c : {Case{"device made at its target", "0", false}, Case{"device made ahead", "0", true},
                          Case{"under the validation layer", "1", false}}) {
        SCOPED_TRACE(c.what);
        testkit::Temp_Dir cache;
        testkit::Env_Guard env("XDG_CACHE_HOME", cache.path.string());
        env.set("VESKA_VALIDATE", c.validate);
        std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 8, 8}, .color = {0, 1, 0, 1}}};
        auto owner = std::make_unique<gpu::Renderer>();
        gpu::Renderer& r = *owner;
        auto ok = gpu::init(r, {});
        ASSERT_TRUE(ok) << ok.error();
        if (c.ahead) gpu::prepare(r, VK_FORMAT_R8G8B8A8_SRGB);
        auto t = gpu::target_add_offscreen(r, {8, 8}, false);
        ASSERT_TRUE(t) << r.last_error;
        ASSERT_EQ(gpu::render(r, *t, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << r.last_error;
        ASSERT_TRUE(gpu::target_read(r, *t));  // the frame is drawn: the device is idle
        VkPhysicalDeviceProperties props{};
        r.vk.vkGetPhysicalDeviceProperties(r.phys, &props);
        const std::string path = r.cache.path;
        gpu::destroy_at_end(r);
        EXPECT_EQ(r.device, VK_NULL_HANDLE);
        EXPECT_EQ(r.inst, VK_NULL_HANDLE);
        EXPECT_EQ(r.lib, nullptr);
        EXPECT_EQ(r.validation_errors, 0);
        auto file = files::read_file_bytes(path, std::size_t{1} << 28);
        ASSERT_TRUE(file) << "no pipeline cache at " << path;
        std::span<const std::uint8_t> data;
        EXPECT_EQ(gpu::pipeline_cache_check(*file, props, data), gpu::Cache_File::Loaded);

        auto next_owner = std::make_unique<gpu::Renderer>();
        gpu::Renderer& next = *next_owner;
        ok = gpu::init(next, {});
        ASSERT_TRUE(ok) << ok.error();
        auto nt = gpu::target_add_offscreen(next, {8, 8}, false);
        ASSERT_TRUE(nt) << next.last_error;
        EXPECT_EQ(next.cache.file, gpu::Cache_File::Loaded);
        ASSERT_EQ(gpu::render(next, *nt, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << next.last_error;
        auto px = gpu::target_read(next, *nt);
        ASSERT_TRUE(px) << px.error();
        EXPECT_EQ(gpu_test::pixel(*px, 8, 4, 4).g, 255);
        gpu::destroy(next);
        EXPECT_EQ(next.validation_errors, 0);
    }
}

TEST_F(Gpu, InvalidTargetsAreRefused) {
    offscreen(2, 2);
    EXPECT_EQ(gpu::render(r, gpu::Target{0}, {}, {}, {}), gpu::Render_Result::Error);
    EXPECT_EQ(r.last_error, "render: invalid target 0");
    EXPECT_EQ(gpu::render(r, gpu::Target{65}, {}, {}, {}), gpu::Render_Result::Error);
    EXPECT_EQ(gpu::render(r, gpu::Target{9}, {}, {}, {}), gpu::Render_Result::Error);
    auto none = gpu::target_add(r, VK_NULL_HANDLE, {2, 2}, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), gpu::Target_Fault::Drawable);
    EXPECT_EQ(r.last_error, "target_add: null surface");
}

TEST(Targets, AddBeforeInitIsRefused) {
    auto r = std::make_unique<gpu::Renderer>();
    auto t = gpu::target_add(*r, VkSurfaceKHR(1), {2, 2}, false);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), gpu::Target_Fault::Drawable);
    EXPECT_EQ(r->last_error, "target_add before init");
}

TEST(Targets, SurfaceFormatChoice) {
    using F = VkSurfaceFormatKHR;
    constexpr auto srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    constexpr auto other = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
    struct Case {
        std::vector<F> formats;
        bool transparent;
        std::size_t want;
    } cases[] = {
        {{{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}}, true, 1},
        {{{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}}, true, 1},
        {{{VK_FORMAT_B8G8R8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}}, false, 1},
        {{{VK_FORMAT_A2R10G10B10_UNORM_PACK32, srgb}, {VK_FORMAT_R8G8B8A8_SRGB, other}}, false, 1},
        {{{VK_FORMAT_B8G8R8A8_UNORM, other}, {VK_FORMAT_R16G16B16A16_SFLOAT, srgb}}, true, 0},
    };
    for (const Case& c : cases) {
        auto got = gpu::pick_surface_format(c.formats, c.transparent);
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.index, c.want) << gpu::format_name(c.formats[0].format);
    }
    EXPECT_FALSE(gpu::pick_surface_format({}, false).ok);
}

TEST(Targets, CompositeAlphaAndPresentMode) {
    constexpr auto pre = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, post = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR,
                   opaque = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, inherit = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    struct Case {
        VkCompositeAlphaFlagsKHR supported;
        bool transparent;
        VkCompositeAlphaFlagBitsKHR want;
        gpu::Present_Mode mode;
    } cases[] = {
        {pre | opaque, true, pre, gpu::Present_Mode::Premultiplied},
        {opaque, true, opaque, gpu::Present_Mode::Opaque},
        {post, true, post, gpu::Present_Mode::Straight},
        {inherit | post, true, inherit, gpu::Present_Mode::Premultiplied},
        {pre | opaque, false, opaque, gpu::Present_Mode::Opaque},
        {pre | post, false, pre, gpu::Present_Mode::Premultiplied},
        {0, false, opaque, gpu::Present_Mode::Opaque},
    };
    for (const Case& c : cases) {
        auto a = gpu::pick_composite_alpha(c.supported, c.transparent);
        EXPECT_EQ(a, c.want) << c.supported;
        EXPECT_EQ(gpu::present_mode_of(a), c.mode) << c.supported;
    }
}

TEST(Instance, ValidationSwitch) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"yes", true}, {"true", true}, {"0", false}, {"TRUE", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("VESKA_VALIDATE", c.value, 1);
        else
            unsetenv("VESKA_VALIDATE");
        EXPECT_EQ(gpu::validation_wanted(), c.on) << (c.value ? c.value : "unset");
    }
}

TEST(Instance, MissingBackendExtensionFailsInit) {
    auto r = std::make_unique<gpu::Renderer>();
    std::string_view exts[] = {"VK_KHR_wayland_surface", "VK_KHR_wayland_surface", "VK_KHR_no_such_surface"};
    auto ok = gpu::init(*r, exts);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(), "instance extension VK_KHR_no_such_surface not available");
    EXPECT_EQ(r->inst, VK_NULL_HANDLE) << "torn down";
    EXPECT_EQ(r->last_error, ok.error());
    auto twice = gpu::init(*r, std::span(exts).first(2));
    ASSERT_TRUE(twice) << twice.error();
    EXPECT_EQ(r->instance_version, VK_API_VERSION_1_3);
    gpu::destroy(*r);
}

}  // namespace

namespace {

using gpu_test::Gpu;

// A 1.3 device under a 1.2 instance draws through the KHR dynamic-rendering entry points.
TEST_F(Gpu, DynamicRenderingFromTheExtension) {
    r.instance_version = VK_API_VERSION_1_2;
    gpu::Target t = offscreen(8, 8);
    EXPECT_TRUE(r.khr_dynamic_rendering);
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 8, 8}, .color = {0, 0, 1, 1}}};
    auto px = draw(t, cmds);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(gpu_test::pixel(px, 8, 4, 4).b, 255);
}

TEST_F(Gpu, IncrementalPresentCanBeSwitchedOff) {
    setenv("VESKA_NO_INCREMENTAL_PRESENT", "1", 1);
    testing::internal::CaptureStderr();
    offscreen(4, 4);
    std::string said = testing::internal::GetCapturedStderr();
    unsetenv("VESKA_NO_INCREMENTAL_PRESENT");
    EXPECT_FALSE(r.has_incremental_present);
    EXPECT_NE(said.find("gpu: incremental present off (VESKA_NO_INCREMENTAL_PRESENT): every present damages the "
                        "whole surface\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("gpu: no importing of GPU buffers from other processes: this device has no "
                        "VK_EXT_image_drm_format_modifier\n"),
              std::string::npos)
        << said;
}

}  // namespace

namespace {

TEST(Instance, DeviceScores) {
    auto score = [](VkPhysicalDeviceType type, std::uint32_t version) {
        VkPhysicalDeviceProperties p{};
        p.deviceType = type;
        p.apiVersion = version;
        return gpu::device_score(p);
    };
    EXPECT_EQ(score(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_API_VERSION_1_2), 1001);
    EXPECT_EQ(score(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_API_VERSION_1_3), 111);
    EXPECT_EQ(score(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_API_VERSION_1_3), 1011);
    EXPECT_EQ(score(VK_PHYSICAL_DEVICE_TYPE_CPU, VK_API_VERSION_1_4), 11);
    EXPECT_EQ(score(VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, VK_API_VERSION_1_2), 1);
}

}  // namespace

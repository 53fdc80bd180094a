// Window targets with real swapchains: a bare xdg toplevel on a headless weston.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include "gpu/tests/support.hpp"
// After the Vulkan core header: the Wayland surface extension builds on its types.
#include <vulkan/vulkan_wayland.h>
#include <wayland-client.h>
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "testkit/xdg_client.hpp"
#include "xdg-shell-client-protocol.h"

namespace {

struct Swapchains : gpu_test::Gpu {
    testkit::Wayland_Compositor weston;
    std::unique_ptr<testkit::Xdg_Client> c;

    void SetUp() override {
        auto w = testkit::start_weston(640, 480);
        ASSERT_TRUE(w) << w.error();
        weston = std::move(*w);
        c = std::make_unique<testkit::Xdg_Client>();
        ASSERT_TRUE(testkit::xdg_connect(*c, weston.socket_path()));
        setenv("VESKA_VALIDATE", "1", 1);
        std::string_view exts[] = {"VK_KHR_wayland_surface"};
        auto ok = gpu::init(r, exts);
        ASSERT_TRUE(ok) << ok.error();
    }
    void TearDown() override {
        gpu::destroy(r);
        EXPECT_EQ(r.validation_errors, 0);
        c.reset();
    }

    // A configured toplevel and its Vulkan surface, made the way a backend makes one.
    VkSurfaceKHR window() {
        testkit::xdg_toplevel_open(*c);
        gpu::Make_Surface make = [](void* user, VkInstance inst, PFN_vkGetInstanceProcAddr get) -> VkSurfaceKHR {
            auto* self = static_cast<Swapchains*>(user);
            auto create = reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(get(inst, "vkCreateWaylandSurfaceKHR"));
            VkWaylandSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
                                               .display = self->c->display,
                                               .surface = self->c->toplevels.back().surface};
            VkSurfaceKHR s = VK_NULL_HANDLE;
            return create && create(inst, &info, nullptr, &s) == VK_SUCCESS ? s : VK_NULL_HANDLE;
        };
        return make(this, r.inst, r.vk.vkGetInstanceProcAddr);
    }
};

TEST_F(Swapchains, WindowsPresentResizeAndGoAway) {
    VkSurfaceKHR s = window();
    ASSERT_NE(s, VK_NULL_HANDLE);
    auto t = gpu::target_add(r, s, {320, 240}, false);
    ASSERT_TRUE(t) << r.last_error;
    auto& ts = r.targets[std::uint32_t(*t) - 1];
    EXPECT_TRUE(gpu::is_srgb_format(ts.format.format)) << gpu::format_name(ts.format.format);
    EXPECT_EQ(ts.extent.width, 320u);
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {10, 10, 100, 60}, .color = {1, 0, 0, 1}, .radius = 8},
                               gpu::Backdrop{.rect = {20, 20, 80, 40}, .blur = 10}};
    gpu::Vec4 damage[] = {{10.5f, 10.5f, 5, 5}, {1000, 1000, 5, 5}};
    for (int i = 0; i < 3; ++i) {
        auto res = gpu::render(r, *t, cmds, {1, 1, 1, 1}, damage);
        EXPECT_EQ(res, gpu::Render_Result::OK) << r.last_error;
    }
    if (r.has_incremental_present) {
        ASSERT_EQ(r.rects.size(), 1u) << "the rectangle outside the surface is dropped";
        EXPECT_EQ(r.rects[0].offset.x, 10);
        EXPECT_EQ(r.rects[0].extent.width, 6u);
    }
    EXPECT_EQ(r.frames, 3u);

    // Two quick resizes: the never-presented swapchain goes at once, the presented one is retired.
    gpu::target_resize(r, *t, {200, 150});
    EXPECT_NE(ts.retired[0], VK_NULL_HANDLE);
    gpu::target_resize(r, *t, {180, 120});
    EXPECT_NE(ts.retired[0], VK_NULL_HANDLE);
    EXPECT_EQ(ts.retired[1], VK_NULL_HANDLE);
    EXPECT_EQ(ts.extent.width, 180u);
    for (int i = 0; i < 2; ++i) {
        auto res = gpu::render(r, *t, cmds, {1, 1, 1, 1}, {});
        EXPECT_TRUE(res == gpu::Render_Result::OK || res == gpu::Render_Result::Recreated) << gpu::name(res);
    }
    EXPECT_EQ(ts.retired[0], VK_NULL_HANDLE) << "retired swapchains go after two presents";

    // A transparent window draws through its scene image.
    VkSurfaceKHR s2 = window();
    auto t2 = gpu::target_add(r, s2, {100, 80}, true);
    ASSERT_TRUE(t2) << r.last_error;
    EXPECT_NE(r.targets[std::uint32_t(*t2) - 1].present_pipeline, VK_NULL_HANDLE);
    EXPECT_EQ(gpu::render(r, *t2, cmds, {0, 0, 0, 0}, {}), gpu::Render_Result::OK) << r.last_error;
    EXPECT_NE(r.targets[std::uint32_t(*t2) - 1].scene.image, VK_NULL_HANDLE);
    // Its scene is drawn by the opaque window's pipeline, so whichever program comes first
    // leaves the driver's shaders for both kinds of window.
    EXPECT_EQ(r.pipelines.size(), 1u) << gpu::format_name(r.pipelines.back().format);

    // A window minimised to nothing skips its frames.
    gpu::target_resize(r, *t2, {0, 0});
    auto skipped = gpu::render(r, *t2, cmds, {0, 0, 0, 0}, {});
    EXPECT_TRUE(skipped == gpu::Render_Result::Skipped || skipped == gpu::Render_Result::OK) << gpu::name(skipped);

    gpu::target_remove(r, *t2, VK_NULL_HANDLE);
    gpu::target_remove(r, *t, VK_NULL_HANDLE);
    EXPECT_FALSE(ts.used);
    // A surface no target holds is destroyed by a remove with handle 0.
    VkSurfaceKHR bare = window();
    gpu::target_remove(r, gpu::Target{0}, bare);
}

// The warm-up helper of this build.
std::string warm_helper() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-gpu-warm")
        .string();
}

// Whether someone holds the lock file at `path`.
bool lock_held(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// The first program after an install (no pipeline cache file yet), whichever window it
// has, starts the warm-up helper at its first idle moment once its first frame is shown, which draws every kind of
// page and a see-through window's passes on a device of its own so the driver's shaders
// for them are there for the next program; a program that finds the mark does not.
TEST_F(Swapchains, TheFirstProgramLeavesWhatOthersDrawCompiled) {
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {10, 10, 60, 30}, .color = {1, 0, 0, 1}, .radius = 4}};
    testkit::Env_Guard helper("TANVO_GPU_WARM", warm_helper());
    for (bool see_through : {false, true}) {
        testkit::Temp_Dir cache;
        testkit::Env_Guard env("XDG_CACHE_HOME", cache.path.string());
        for (int program = 0; program < 2; ++program) {
            SCOPED_TRACE(std::string(see_through ? "see-through" : "opaque") + (program ? ", second" : ", first"));
            gpu::destroy(r);
            std::string_view exts[] = {"VK_KHR_wayland_surface"};
            auto ok = gpu::init(r, exts);
            ASSERT_TRUE(ok) << ok.error();
            auto t = gpu::target_add(r, window(), {120, 90}, see_through);
            ASSERT_TRUE(t) << r.last_error;
            gpu::idle(r);
            EXPECT_FALSE(gpu::warm_wait(r)) << "nothing before the first frame is shown";
            ASSERT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::OK) << r.last_error;
            EXPECT_FALSE(gpu::warm_wait(r)) << "nothing before the program's first idle moment";
            gpu::idle(r);
            EXPECT_EQ(gpu::warm_wait(r), program == 0);
            EXPECT_TRUE(std::filesystem::exists(gpu::warm_mark(r.cache.path))) << "the helper finished";
            EXPECT_EQ(r.pipelines.size(), 1u) << "the window's own pipelines are the renderer's alone";
            EXPECT_EQ(r.present_pipelines.size(), see_through ? 1u : 0u);
            EXPECT_EQ(r.validation_errors, 0);
        }
    }
}

// One warm-up runs at a time: while one holds the lock beside the pipeline cache file, a
// program starts none. A helper killed on its way (the session ends) leaves no mark, so the
// next program starts another, and once one finished, the programs after start none. Run
// by hand, the helper draws without a fault of the validation layer and then finds its
// work done.
TEST_F(Swapchains, AWarmUpCutShortAtTheEndIsTakenOnByTheNextProgram) {
    testkit::Temp_Dir cache;
    testkit::Env_Guard env;
    env.set("XDG_CACHE_HOME", cache.path.string());
    env.set("MESA_SHADER_CACHE_DIR", (cache.path / "mesa").string());
    env.set("TANVO_GPU_WARM", warm_helper());
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {10, 10, 60, 30}, .color = {1, 0, 0, 1}, .radius = 4}};
    std::string mark, lock;
    // A program's start until its window's first frame is shown (or until its window is
    // made, without `draw`); whether it started a helper (waited for).
    auto program = [&](bool draw = true) {
        gpu::destroy(r);
        std::string_view exts[] = {"VK_KHR_wayland_surface"};
        auto ok = gpu::init(r, exts);
        EXPECT_TRUE(ok) << ok.error();
        auto t = gpu::target_add(r, window(), {120, 90}, true);
        EXPECT_TRUE(t) << r.last_error;
        if (!t) return false;
        mark = gpu::warm_mark(r.cache.path);
        lock = gpu::warm_lock(r.cache.path);
        EXPECT_FALSE(mark.empty());
        if (draw) {
            EXPECT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::OK) << r.last_error;
        }
        gpu::idle(r);
        return gpu::warm_wait(r);
    };
    auto helper = [&] {
        return spawn::run({.argv = {warm_helper()}, .out = spawn::Output::Capture, .err = spawn::Output::Capture});
    };

    // Another helper under way: the lock is held (here, by the test).
    ASSERT_FALSE(program(false));
    ASSERT_FALSE(lock.empty());
    std::filesystem::create_directories(std::filesystem::path(lock).parent_path());
    int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(program()) << "one under way: none started";
    auto busy = helper();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->exit.code, 0);
    EXPECT_NE(busy->err.find("another is under way"), std::string::npos) << busy->err;
    EXPECT_FALSE(std::filesystem::exists(mark));
    ::close(held);

    // Killed once it holds the lock.
    auto child = spawn::start({.argv = {warm_helper()}, .err = spawn::Output::Null});
    ASSERT_TRUE(child);
    testkit::wait_for([&] { return lock_held(lock) || std::filesystem::exists(mark); }, std::chrono::seconds(60));
    ::kill(child->pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
    EXPECT_FALSE(lock_held(lock)) << "the lock ends with the helper";
    if (!std::filesystem::exists(mark)) {  // killed before it finished
        EXPECT_TRUE(program()) << "the next program starts another";
        EXPECT_TRUE(std::filesystem::exists(mark));
    }
    EXPECT_FALSE(program()) << "finished once: not started again";
    auto again = helper();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->exit.code, 0) << again->err;
    EXPECT_NE(again->err.find("done before"), std::string::npos) << again->err;

    // By hand, from nothing, to its end.
    std::filesystem::remove_all(cache.path);
    auto whole = helper();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->exit.code, 0) << whole->err;
    EXPECT_EQ(whole->err.find("validation: "), whole->err.find("validation: 0 errors")) << whole->err;
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_EQ(r.validation_errors, 0);
}

// The files in the driver's shader cache folder (Mesa's), by name.
std::set<std::string> cache_entries(const std::filesystem::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out.insert(it->path().lexically_relative(dir).string());
    return out;
}

// A first frame as a program draws it, over the whole window: shapes with a shadow, text
// from a glyph atlas, icons from an icon atlas, a picture shown smaller than it is and a
// pane over a blur of what is behind it.
// The pages have the same sizes in every program (the toolkit's atlases do).
std::vector<gpu::Cmd> program_frame(gpu::Renderer& r, float w, float h) {
    gpu::Page glyphs = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {256, 256});
    gpu::Page icons = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {256, 256});
    gpu::Page photo = gpu::picture_create(r, {96, 64});
    std::vector<std::uint8_t> ink(96 * 64 * 4, 0x90);
    gpu::atlas_upload(r, glyphs, 0, 0, 32, 32, std::span(ink).first(32 * 32));
    gpu::atlas_upload(r, icons, 0, 0, 32, 32, std::span(ink).first(32 * 32 * 4));
    gpu::atlas_upload(r, photo, 0, 0, 96, 64, ink);
    const gpu::Vec4 ink_colour{0.1f, 0.2f, 0.3f, 0.9f}, tile{0, 0, 0.125f, 0.125f};
    return {gpu::Quad{.rect = {0, 0, w, h}, .color = {0.95f, 0.95f, 0.95f, 0.8f}, .radius = 10},
            gpu::Shadow{.rect = {20, 20, w / 2, h / 2}, .radius = 6, .blur = 8, .color = {0, 0, 0, 0.4f}},
            gpu::Quad{.rect = {20, 20, w / 2, h / 2}, .color = {1, 1, 1, 1}, .radius = 6},
            gpu::Glyph{.rect = {30, 30, 14, 14}, .uv = tile, .page = glyphs, .color = ink_colour},
            gpu::Image{.rect = {50, 30, 16, 16}, .uv = tile, .page = icons},
            gpu::Image{.rect = {30, 50, 48, 32}, .uv = {0, 0, 1, 1}, .page = photo, .radius = 4},
            gpu::Backdrop{.rect = {w / 2, 4, w / 2 - 4, h - 8}, .radius = 8, .blur = 12, .tint = {1, 1, 1, 0.3f}}};
}

// After the first program, a window of another size, opaque or see-through, compiles
// nothing at its first draw: the driver's shader cache folder gains no entry. The first
// program draws its own window (opaque) and, being the first after an install, starts the
// helper that draws what other programs draw (warm.cpp).
TEST_F(Swapchains, AfterTheFirstProgramAWindowOfAnySizeCompilesNothingAtItsFirstDraw) {
    testkit::Temp_Dir cache;
    testkit::Env_Guard env;
    env.set("XDG_CACHE_HOME", cache.path.string());
    env.set("MESA_SHADER_CACHE_DIR", (cache.path / "mesa").string());
    env.set("TANVO_GPU_WARM", warm_helper());
    std::string_view exts[] = {"VK_KHR_wayland_surface"};
    // One program's life: made, its window's first frame drawn, gone (the helper drawing for
    // later programs waited for).
    auto program = [&](std::array<std::uint32_t, 2> size, bool see_through) {
        gpu::destroy(r);
        auto ok = gpu::init(r, exts);
        ASSERT_TRUE(ok) << ok.error();
        auto t = gpu::target_add(r, window(), size, see_through);
        ASSERT_TRUE(t) << r.last_error;
        auto cmds = program_frame(r, float(size[0]), float(size[1]));
        ASSERT_EQ(gpu::render(r, *t, cmds, {0, 0, 0, 0}, {}), gpu::Render_Result::OK) << r.last_error;
        gpu::idle(r);
        gpu::warm_wait(r);
        EXPECT_EQ(r.validation_errors, 0);
        gpu::destroy(r);
    };
    program({320, 240}, false);
    if (cache_entries(cache.path / "mesa").empty()) GTEST_SKIP() << "the driver keeps no shader cache folder";
    // Two later programs with a see-through window of the first one's size: what the first
    // later programs compile whatever their window's size (lavapipe, here: the third program
    // with a see-through window and a blur compiles one fragment shader variant, even drawn
    // the same as the second) is not what the sizes below are measured against.
    program({320, 240}, true);
    program({320, 240}, true);
    std::set<std::string> held = cache_entries(cache.path / "mesa");
    struct Case {
        std::array<std::uint32_t, 2> size;
        bool see_through;
    };
    const Case cases[] = {{{333, 211}, true}, {{600, 40}, true}, {{97, 413}, true}, {{500, 300}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size[0]) + "x" + std::to_string(c.size[1]) +
                     (c.see_through ? " see-through" : " opaque"));
        program(c.size, c.see_through);
        std::set<std::string> now = cache_entries(cache.path / "mesa");
        std::vector<std::string> added;
        std::ranges::set_difference(now, held, std::back_inserter(added));
        EXPECT_TRUE(added.empty()) << added.size() << " new, the first " << added.front();
        held = std::move(now);
    }
}

// The swapchain hands its images back in turn, each some frames old: once each has been
// drawn after the whole first frame, a caret's blink draws only the caret's rectangle
// (what changed since that image was drawn) on whichever comes back. A transparent window
// draws it into its scene and copies only that rectangle to the image.
TEST_F(Swapchains, ABlinkIsDrawnAsAPartialFrameOnEveryImageOfTheSwapchain) {
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        auto t = gpu::target_add(r, window(), {320, 240}, transparent);
        ASSERT_TRUE(t) << r.last_error;
        const gpu::Target_State& ts = r.targets[std::uint32_t(*t) - 1];
        auto scene = [](bool caret) {
            std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 320, 240}, .color = {0.9f, 0.9f, 0.9f, 1}},
                                       gpu::Quad{.rect = {16, 120, 320, 48}, .color = {1, 1, 1, 1}, .radius = 6}};
            if (caret) cmds.push_back(gpu::Quad{.rect = {40, 130, 2, 24}, .color = {0, 0, 0, 1}});
            return cmds;
        };
        ASSERT_EQ(gpu::render(r, *t, scene(true), {1, 1, 1, 1}, {}), gpu::Render_Result::OK) << r.last_error;
        EXPECT_EQ(ts.redrawn.count, 0u) << "the first frame is drawn whole";
        EXPECT_EQ(ts.redrawn_px, 320u * 240u);
        EXPECT_EQ(ts.copied_px, transparent ? 320u * 240u : 0u);
        const std::size_t images = ts.images.size();
        ASSERT_GE(images, 2u);
        const gpu::Vec4 caret[] = {{39, 129, 4, 26}};
        int partial = 0;
        for (std::size_t i = 0; i < images + 8; ++i) {
            ASSERT_EQ(gpu::render(r, *t, scene(i % 2 == 1), {1, 1, 1, 1}, caret), gpu::Render_Result::OK)
                << r.last_error;
            if (i < images + 1) continue;  // an image may still be behind the whole first frame
            EXPECT_GT(ts.redrawn.count, 0u) << "frame " << i << " of " << images << " images";
            EXPECT_EQ(ts.redrawn_px, 4u * 26u) << "frame " << i;
            EXPECT_EQ(ts.copied_px, transparent ? 4u * 26u : 0u) << "frame " << i;
            EXPECT_LE(ts.batches_drawn, 1u) << "frame " << i;
            partial += ts.redrawn.count > 0;
        }
        EXPECT_EQ(partial, 7);
        gpu::target_remove(r, *t, VK_NULL_HANDLE);
    }
}

}  // namespace

namespace {

// Acquire and present results the compositor can give at any time, injected into the table.
PFN_vkAcquireNextImageKHR real_acquire;
PFN_vkQueuePresentKHR real_present;
int stale_acquires = 0;
VkResult present_result = VK_SUCCESS;
VkResult VKAPI_CALL stale_acquire(VkDevice d, VkSwapchainKHR s, uint64_t t, VkSemaphore sem, VkFence f, uint32_t* i) {
    if (stale_acquires > 0) {
        --stale_acquires;
        return VK_ERROR_OUT_OF_DATE_KHR;
    }
    return real_acquire(d, s, t, sem, f, i);
}
VkResult VKAPI_CALL odd_present(VkQueue q, const VkPresentInfoKHR* info) {
    VkResult res = real_present(q, info);
    return res == VK_SUCCESS ? present_result : res;
}

TEST_F(Swapchains, OutOfDateAndLostSurfaces) {
    auto t = gpu::target_add(r, window(), {160, 120}, false);
    ASSERT_TRUE(t) << r.last_error;
    real_acquire = r.vk.vkAcquireNextImageKHR;
    real_present = r.vk.vkQueuePresentKHR;
    r.vk.vkAcquireNextImageKHR = stale_acquire;
    r.vk.vkQueuePresentKHR = odd_present;
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 50, 50}, .color = {0, 0, 1, 1}}};

    stale_acquires = 1;
    EXPECT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::Recreated) << r.last_error;
    stale_acquires = 3;
    EXPECT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::Error);
    EXPECT_EQ(r.last_error, "vkAcquireNextImageKHR: still out of date after recreation");
    EXPECT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::OK) << r.last_error;
    present_result = VK_SUBOPTIMAL_KHR;
    EXPECT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::Recreated) << r.last_error;
    present_result = VK_ERROR_SURFACE_LOST_KHR;
    EXPECT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::Lost);
    EXPECT_TRUE(r.targets[std::uint32_t(*t) - 1].lost);
    EXPECT_FALSE(r.lost) << "only the window is gone";
    present_result = VK_SUCCESS;
    EXPECT_EQ(gpu::render(r, *t, cmds, {1, 1, 1, 1}, {}), gpu::Render_Result::Lost);
    r.vk.vkAcquireNextImageKHR = real_acquire;
    r.vk.vkQueuePresentKHR = real_present;
    gpu::target_remove(r, *t, VK_NULL_HANDLE);
}

}  // namespace

namespace {

// Fence waits and submissions that fail after an image was acquired.
PFN_vkWaitForFences real_wait;
PFN_vkQueueSubmit real_submit;
VkResult wait_result = VK_SUCCESS, submit_result = VK_SUCCESS;
int wait_calls = 0;
std::uint64_t longest_wait = 0;
VkResult VKAPI_CALL odd_wait(VkDevice d, uint32_t n, const VkFence* f, VkBool32 all, uint64_t timeout) {
    ++wait_calls;
    longest_wait = std::max<std::uint64_t>(longest_wait, timeout);
    if (wait_result != VK_SUCCESS) return wait_result;
    return real_wait(d, n, f, all, timeout);
}
VkResult VKAPI_CALL odd_submit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
    // Only frames (with command buffers) fail; the renderer's own empty submissions pass.
    if (submit_result != VK_SUCCESS && n > 0 && s[0].commandBufferCount > 0) return submit_result;
    return real_submit(q, n, s, f);
}

TEST_F(Swapchains, FailedFramesGiveTheirImageBackAndNeverWaitForever) {
    auto t = gpu::target_add(r, window(), {64, 48}, false);
    ASSERT_TRUE(t) << r.last_error;
    real_wait = r.vk.vkWaitForFences;
    real_submit = r.vk.vkQueueSubmit;
    r.vk.vkWaitForFences = odd_wait;
    r.vk.vkQueueSubmit = odd_submit;
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 20, 20}, .color = {0, 1, 0, 1}}};
    auto frame = [&] { return gpu::render(r, *t, cmds, {0, 0, 0, 1}, {}); };
    EXPECT_EQ(frame(), gpu::Render_Result::OK) << r.last_error;

    // More failed submissions in a row than the swapchain has images: each acquired image
    // goes back, so the next frame still gets one.
    std::size_t images = r.targets[std::uint32_t(*t) - 1].images.size();
    submit_result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    for (std::size_t i = 0; i < images + 3; ++i) EXPECT_EQ(frame(), gpu::Render_Result::Error);
    EXPECT_EQ(r.last_error, "vkQueueSubmit: VK_ERROR_OUT_OF_DEVICE_MEMORY");
    submit_result = VK_SUCCESS;
    auto after = frame();
    EXPECT_TRUE(after == gpu::Render_Result::OK || after == gpu::Render_Result::Recreated) << r.last_error;
    EXPECT_EQ(frame(), gpu::Render_Result::OK) << r.last_error;

    // A fence that does not signal in time ends the frame instead of the UI thread.
    EXPECT_GT(wait_calls, 0);
    EXPECT_LT(longest_wait, std::uint64_t(UINT64_MAX));
    wait_result = VK_TIMEOUT;
    EXPECT_EQ(frame(), gpu::Render_Result::Error);
    EXPECT_EQ(r.last_error, "vkWaitForFences: VK_TIMEOUT");
    wait_result = VK_SUCCESS;
    after = frame();
    EXPECT_TRUE(after == gpu::Render_Result::OK || after == gpu::Render_Result::Recreated) << r.last_error;

    // A lost device reported by a fence wait stops drawing until recovery.
    wait_result = VK_ERROR_DEVICE_LOST;
    EXPECT_EQ(frame(), gpu::Render_Result::Lost);
    EXPECT_TRUE(r.lost);
    wait_result = VK_SUCCESS;
    EXPECT_EQ(frame(), gpu::Render_Result::Lost);
    r.vk.vkWaitForFences = real_wait;
    r.vk.vkQueueSubmit = real_submit;
    r.lost = false;  // the device is in fact fine: tear down as usual
    gpu::target_remove(r, *t, VK_NULL_HANDLE);
}

}  // namespace

namespace {

TEST_F(Swapchains, AWindowPresentsAgainAfterTheDeviceIsRebuilt) {
    auto t = gpu::target_add(r, window(), {64, 48}, false);
    ASSERT_TRUE(t) << r.last_error;
    std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 20, 20}, .color = {0, 1, 0, 1}}};
    EXPECT_EQ(gpu::render(r, *t, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << r.last_error;
    r.lost = true;
    ASSERT_TRUE(gpu::recover(r)) << r.last_error;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gpu::render(r, *t, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << r.last_error;
    gpu::target_remove(r, *t, VK_NULL_HANDLE);
}

}  // namespace

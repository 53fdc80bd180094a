// For tests that run the loop in the test program: one X server (Xvfb) for the whole
// program, with Vulkan's validation layer on, and a run whose output is kept.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include <SDL3/SDL.h>

#include "morrin/morrin.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace morrin::testing_x {

struct Display_Env : ::testing::Environment {
    std::optional<testkit::X_Display> x;
    void SetUp() override {
        auto d = testkit::start_xvfb(1280, 800);
        ASSERT_TRUE(d) << d.error();
        x = std::move(*d);
        setenv("DISPLAY", x->display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    }
    void TearDown() override { x.reset(); }
};
inline ::testing::Environment* const display_env = ::testing::AddGlobalTestEnvironment(new Display_Env);

// What standard output and error received while `work` ran (the validation layer's reports among it).
template <class Work>
std::string output_of(Work work) {
    testkit::Temp_Dir dir;
    std::string log = (dir.path / "out").string();
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = dup(1), saved_err = dup(2);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    work();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    return files::read_small_file(log, 1 << 20);
}

// Runs the application; what it and Vulkan said.
template <class State, class Msg>
std::string run_captured(App<State, Msg> app) {
    return output_of([&] { run(std::move(app)); });
}

// The window's picture as the X server shows it (ImageMagick's import: swapchain images
// cannot be read back); none when it cannot be taken.
inline std::optional<veska::Image> x_window_shot(SDL_Window* window) {
    testkit::Temp_Dir dir;
    std::string png = (dir.path / "shot.png").string();
    auto id = SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    char wid[32];
    std::snprintf(wid, sizeof wid, "0x%llx", static_cast<unsigned long long>(id));
    if (testkit::run({"import", "-window", wid, "png:" + png}).status != 0) return std::nullopt;
    std::string bytes = files::read_small_file(png, 64 << 20);
    return veska::image_load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The loop came up on the GPU and the validation layer reported nothing.
inline void expect_clean(const std::string& out) {
    EXPECT_NE(out.find("morrin: gpu "), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    EXPECT_EQ(out.find("VUID-"), std::string::npos) << out;
}

}  // namespace morrin::testing_x

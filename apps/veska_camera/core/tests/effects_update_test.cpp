// The camera's effects messages: the background and the blur handed to the live job at once
// and written to camera.conf (the blur only once the slider is let go), the popover's open
// state and the effects' status from the running live job only.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_camera/core/tests/camera_fixture.hpp"

namespace veska_camera {
namespace {

using namespace veska_camera::testing;

// The slider's fraction becomes a whole blur from 1 to 100: 0.5 gives 50, 0.004 would round to 0
// and is raised to 1, 1.7 is cut to 100, and NaN ends at 1.
TEST(CameraEffects, BlurFollowsTheSliderAndIsWrittenWhenLetGo) {
    struct Case {
        float value;
        int blur;
    } cases[] = {{0.004f, 1}, {0.5f, 50}, {0.995f, 100}, {0.f, 1}, {1.7f, 100}, {-0.3f, 1}, {__builtin_nanf(""), 1}};
    // The fixture is made anew for each value, because a file written by an earlier Blur_Done
    // would fail the check that none exists yet.
    for (auto c : cases) {
        Camera cam;
        cam.send(msg::Found{{camera("Cam")}});
        ASSERT_TRUE(cam.s.exchange);
        // Taken before the message, since live_work compares fx_version with its own copy and
        // looks at the new settings only when the two differ.
        int version = cam.s.exchange->fx_version;
        cam.send(msg::Set_Blur{c.value});
        EXPECT_EQ(cam.s.set.fx.blur, c.blur) << c.value;
        EXPECT_EQ(cam.s.exchange->fx.blur, c.blur) << "pushed to the live job";
        EXPECT_EQ(cam.s.exchange->fx_version, version + 1);
        EXPECT_FALSE(std::filesystem::exists(cam.s.conf_path)) << "nothing written while the slider moves";
        cam.send(msg::Blur_Done{});
        EXPECT_EQ(settings_read(cam.s.conf_path).fx.blur, c.blur) << c.value;
    }
}

TEST(CameraEffects, BackgroundChosenIsPushedAndSaved) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    c.send(msg::Set_Background{1});
    EXPECT_EQ(c.s.set.fx.background, Background::Blur);
    EXPECT_EQ(c.s.exchange->fx.background, Background::Blur);
    EXPECT_EQ(settings_read(c.s.conf_path).fx.background, Background::Blur);
    // An index past the end lands on the last choice and one below zero on the first, so 7 gives
    // Picture and -2 gives None.
    c.send(msg::Set_Background{7});
    EXPECT_EQ(c.s.set.fx.background, Background::Picture) << "clamped";
    c.send(msg::Set_Background{-2});
    EXPECT_EQ(settings_read(c.s.conf_path).fx.background, Background::None);
}

TEST(CameraEffects, LightSwitchIsPushedAndSaved) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    c.send(msg::Set_Light{true});
    EXPECT_TRUE(c.s.exchange->fx.light);
    EXPECT_TRUE(settings_read(c.s.conf_path).fx.light);
    // Off has to travel the same way as on; a handler that only passed on true would get through
    // the first half.
    c.send(msg::Set_Light{false});
    EXPECT_FALSE(c.s.exchange->fx.light);
    EXPECT_FALSE(settings_read(c.s.conf_path).fx.light);
}

TEST(CameraEffects, PopoverTogglesAndStatusComesFromTheRunningJobOnly) {
    Camera c;
    c.send(msg::Found{{camera("Cam")}});
    c.send(msg::Effects_Open{});
    EXPECT_TRUE(c.s.effects_open);
    c.send(msg::Effects_Open{});
    EXPECT_FALSE(c.s.effects_open);
    // Opened once more so that Effects_Close has an open popover to close; straight after the
    // second toggle the check would hold without it.
    c.send(msg::Effects_Open{});
    c.send(msg::Effects_Close{});
    EXPECT_FALSE(c.s.effects_open);

    // No running job has this tag, so its text is dropped.
    c.send(msg::Fx_Why{c.s.live_tag + 5, "old"});
    EXPECT_EQ(c.s.fx_why, "");
    c.send(msg::Fx_Why{c.s.live_tag, "The person finder stopped."});
    EXPECT_EQ(c.s.fx_why, "The person finder stopped.");
    // An empty text from the running job is a real status, meaning all is well again, and must
    // clear the old sentence.
    c.send(msg::Fx_Why{c.s.live_tag, ""});
    EXPECT_EQ(c.s.fx_why, "");
}

}  // namespace
}  // namespace veska_camera

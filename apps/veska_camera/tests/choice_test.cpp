/*
 * Checks how a saved camera name and size lead to a device index and a mode, and what is chosen
 * when nothing matches. The device lists are made by hand, so no camera is needed.
 */
#include <gtest/gtest.h>

#include "apps/veska_camera/devices/choice.hpp"

namespace veska_camera {
namespace {

using cameracore::Device;
using cameracore::Mode;
using F = cameracore::Format;

TEST(CameraChoice, TheLaterOfTwoDevicesOfTheSavedNameElseTheFirst) {
    std::vector<Device> devs{{"/dev/video0", "USB Cam", {}}, {"/dev/video2", "Built-in", {}}, {"/dev/video4", "USB Cam", {}}};
    EXPECT_EQ(chosen_camera(devs, "USB Cam"), 2);
    EXPECT_EQ(chosen_camera(devs, "Built-in"), 1);
    // Names are compared with their case. An unknown name gives the first device; -1 is left for
    // an empty list.
    EXPECT_EQ(chosen_camera(devs, "usb cam"), 0);
    EXPECT_EQ(chosen_camera(devs, ""), 0);
    EXPECT_EQ(chosen_camera({}, "USB Cam"), -1);
}

TEST(CameraChoice, QualityChoicesOneEntryPerSizeAfterBest) {
    Device dev{"/dev/video0",
               "Cam",
               {{F::YUYV, 1920, 1080, 5}, {F::MJPEG, 1920, 1080, 30}, {F::MJPEG, 3840, 2160, 30}, {F::YUYV, 640, 480, 30}}};
    std::vector<Mode> want{Mode{}, {F::MJPEG, 1920, 1080, 30}, {F::YUYV, 640, 480, 30}};
    EXPECT_EQ(quality_choices(&dev), want);
    EXPECT_EQ(quality_choices(nullptr), std::vector<Mode>{Mode{}});
}

TEST(CameraChoice, ModeOfTheChosenSizeElseTheBest) {
    Device dev{"/dev/video0", "Cam", {{F::MJPEG, 1280, 720, 30}, {F::YUYV, 640, 480, 30}, {F::YUYV, 1920, 1080, 5}}};
    EXPECT_EQ(camera_mode(dev, 640, 480), (Mode{F::YUYV, 640, 480, 30}));
    // 1920 × 1080 is larger but has a rate of only 5, so 1280 × 720 at 30 is the best here.
    EXPECT_EQ(camera_mode(dev, 0, 0), (Mode{F::MJPEG, 1280, 720, 30}));
    // A size the camera doesn't offer falls back to the best.
    EXPECT_EQ(camera_mode(dev, 800, 600), (Mode{F::MJPEG, 1280, 720, 30}));
    Device none{"/dev/video1", "No modes", {}};
    EXPECT_FALSE(camera_mode(none, 0, 0));
}

}  // namespace
}  // namespace veska_camera

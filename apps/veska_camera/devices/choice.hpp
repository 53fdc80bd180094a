// Which camera and which of its modes the program runs, and the sizes the user may choose.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "apps/cameracore/modes/modes.hpp"

namespace veska_camera {

// The camera chosen from a fresh list: the last one named `saved_name`, else the first;
// -1 for an empty list.
int chosen_camera(std::span<const cameracore::Device> devices, std::string_view saved_name);

// The mode to run a camera in: the best of the chosen size when one is set and offered,
// else the best mode.
std::optional<cameracore::Mode> camera_mode(const cameracore::Device& dev, int size_w, int size_h);

// The entries of the size choice: entry 0 (all zero) is "best", then one mode per size of
// at most 1920 × 1080, more pixels first. Only entry 0 without a device.
std::vector<cameracore::Mode> quality_choices(const cameracore::Device* dev);

}  // namespace veska_camera

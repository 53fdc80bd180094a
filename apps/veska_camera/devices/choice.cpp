/*
 * Picks the device by its saved name, then a mode by the saved size, and falls back to the first
 * device or the best mode when the saved one isn't offered. The list of sizes is built from the
 * same modes.
 */
#include "apps/veska_camera/devices/choice.hpp"

#include <algorithm>

namespace veska_camera {

int chosen_camera(std::span<const cameracore::Device> devices, std::string_view saved_name) {
    if (devices.empty()) return -1;
    int chosen = 0;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == saved_name) chosen = int(i);
    return chosen;
}

std::optional<cameracore::Mode> camera_mode(const cameracore::Device& dev, int size_w, int size_h) {
    if (size_w || size_h)
        if (auto m = cameracore::mode_for_size(dev.modes, size_w, size_h)) return m;
    return cameracore::best_mode(dev.modes);
}

std::vector<cameracore::Mode> quality_choices(const cameracore::Device* dev) {
    std::vector<cameracore::Mode> out{cameracore::Mode{}};
    if (!dev) return out;
    std::vector<cameracore::Mode> sized;
    for (const cameracore::Mode& m : dev->modes) {
        if (m.w > 1920 || m.h > 1080) continue;
        // A device may list one size many times, with other formats or rates; only its best mode
        // is kept.
        bool seen = std::any_of(sized.begin(), sized.end(), [&](const auto& s) { return s.w == m.w && s.h == m.h; });
        if (seen) continue;
        if (auto best = cameracore::mode_for_size(dev->modes, m.w, m.h)) sized.push_back(*best);
    }
    // Sorted before joining `out`, so "best" stays at index 0, where Set_Size expects it.
    cameracore::sort_modes(sized);
    out.insert(out.end(), sized.begin(), sized.end());
    return out;
}

}  // namespace veska_camera

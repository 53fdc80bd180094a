// The ways a camera can deliver pictures, and the choice among them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cameracore {

// Pixel formats the program knows. Other is only the test source's.
enum class Format : std::uint8_t { Other = 0, MJPEG = 1, YUYV = 2, NV12 = 3, H264 = 4 };

struct Mode {
    Format format = Format::Other;
    std::int64_t w = 0;
    std::int64_t h = 0;
    float fps = 0;
    bool operator==(const Mode&) const = default;
};

struct Device {
    std::string path;  // "/dev/videoN", or the whole test-source value
    std::string name;  // shown to the user
    std::vector<Mode> modes;  // in the order they were found
};

// The tie-break between modes of one size: MJPEG 4, YUYV 3, NV12 2, H264 1, Other 0.
int format_rank(Format f);

// The mode to capture in when the user has chosen no size: the largest of at most
// 1920 × 1080 among those of at least 23.5 fps, else 14.5 fps, else any rate; at equal
// area the better format, then the faster rate; ties keep the earlier. Nullopt when none
// fits (an empty list, or only larger modes).
std::optional<Mode> best_mode(std::span<const Mode> modes);
// best_mode among the modes of exactly w × h.
std::optional<Mode> mode_for_size(std::span<const Mode> modes, std::int64_t w, std::int64_t h);
// The order of the size list shown to the user: more pixels first, then format, then rate.
void sort_modes(std::vector<Mode>& modes);

}  // namespace cameracore

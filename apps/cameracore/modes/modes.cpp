#include "apps/cameracore/modes/modes.hpp"

#include <algorithm>

namespace cameracore {

int format_rank(Format f) {
    switch (f) {
    case Format::MJPEG: return 4;
    case Format::YUYV: return 3;
    case Format::NV12: return 2;
    case Format::H264: return 1;
    case Format::Other: return 0;
    }
    return 0;
}

namespace {

// a goes before b in the user's list and wins the choice of a mode.
bool better(const Mode& a, const Mode& b) {
    std::int64_t area_a = a.w * a.h, area_b = b.w * b.h;
    if (area_a != area_b) return area_a > area_b;
    int rank_a = format_rank(a.format), rank_b = format_rank(b.format);
    if (rank_a != rank_b) return rank_a > rank_b;
    return a.fps > b.fps;
}

}  // namespace

std::optional<Mode> best_mode(std::span<const Mode> modes) {
    for (float floor : {23.5f, 14.5f, 0.0f}) {
        const Mode* candidate = nullptr;
        for (const Mode& m : modes) {
            // A rate that is not a number is below no floor.
            bool eligible = m.w <= 1920 && m.h <= 1080 && !(m.fps < floor);
            if (eligible && (!candidate || better(m, *candidate))) candidate = &m;
        }
        if (candidate) return *candidate;
    }
    return std::nullopt;
}

std::optional<Mode> mode_for_size(std::span<const Mode> modes, std::int64_t w, std::int64_t h) {
    std::vector<Mode> same;
    for (const Mode& m : modes)
        if (m.w == w && m.h == h) same.push_back(m);
    return best_mode(same);
}

void sort_modes(std::vector<Mode>& modes) { std::sort(modes.begin(), modes.end(), better); }

}  // namespace cameracore

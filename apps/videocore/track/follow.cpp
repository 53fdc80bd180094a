/*
 * Finds a position on a timed path, cuts and scores the templates used to follow a point through
 * grey frames, and smooths the finished path. track_patch fills the Patch that track_match
 * compares with the frame around a candidate centre, so both must index it row by row with the
 * same half width. follow_at needs its points in time order, which follow_sort gives them. Nothing
 * is kept between calls.
 */
#include "apps/videocore/track/follow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace videocore {

std::array<float, 2> follow_at(const Follow& f, Time s) {
    const auto& pts = f.points;
    if (pts.empty()) return {0, 0};
    if (s <= pts.front().src) return pts.front().pos;
    if (s >= pts.back().src) return pts.back().pos;
    std::size_t lo = 0, hi = pts.size() - 1;
    // Given sorted points, pts[lo].src <= s < pts[hi].src holds on every turn until the two are
    // neighbours; the early returns above make it true at the start.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (s < pts[mid].src)
            hi = mid;
        else
            lo = mid;
    }
    const double x = double(s - pts[lo].src) / double(std::max<Time>(pts[hi].src - pts[lo].src, 1));
    const float u = float(x);
    return {pts[lo].pos[0] * (1 - u) + pts[hi].pos[0] * u, pts[lo].pos[1] * (1 - u) + pts[hi].pos[1] * u};
}

void follow_sort(std::vector<Follow_Point>& points) {
    std::sort(points.begin(), points.end(), [](const Follow_Point& a, const Follow_Point& b) { return a.src < b.src; });
}

void track_patch(const Grey& frame, std::array<float, 2> at, Patch& out) {
    const int half = PATCH_SIDE / 2;
    const long cx = std::lround(at[0]), cy = std::lround(at[1]);
    double sum = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const long row = std::clamp<long>(cy + dy, 0, frame.height - 1);
            const long col = std::clamp<long>(cx + dx, 0, frame.width - 1);
            const float v = frame.pixels[std::size_t(row * frame.width + col)];
            out[std::size_t((dy + half) * PATCH_SIDE + dx + half)] = v;
            sum += v;
        }
    const float mean = float(sum / double(out.size()));
    for (float& v : out) v -= mean;
}

float track_match(const Grey& frame, int x, int y, int step, const Patch& patch, float& score) {
    const int half = PATCH_SIDE / 2;
    const auto inside = [&](long row, long col) {
        return row >= 0 && row < frame.height && col >= 0 && col < frame.width;
    };
    int count = 0;
    double pixel_sum = 0, patch_sum = 0;
    for (int m = -half; m <= half; m += step)
        for (int j = 0; j <= 2 * half; j += step) {
            const long row = long(y) + m, col = long(x) - half + j;
            if (!inside(row, col)) continue;
            ++count;
            pixel_sum += frame.pixels[std::size_t(row * frame.width + col)];
            patch_sum += patch[std::size_t((m + half) * PATCH_SIDE + j)];
        }
    const int per_side = 2 * half / step + 1;
    const float coverage = float(count) / float(per_side * per_side);
    // At a frame's corner with step 1, 17 of 33 samples fit on each axis, so coverage is 289 /
    // 1089, about 0.27, and the place is refused. Returning here also keeps a count of zero out of
    // the divisions below.
    if (coverage < 0.4f) {
        score = std::numeric_limits<float>::max();
        return coverage;
    }
    // Both means cover only the samples inside the frame, so a uniform change of brightness leaves
    // the score alone and template samples cut off by an edge don't shift it.
    const double pm = pixel_sum / count, tm = patch_sum / count;
    double diff = 0;
    for (int m = -half; m <= half; m += step)
        for (int j = 0; j <= 2 * half; j += step) {
            const long row = long(y) + m, col = long(x) - half + j;
            if (!inside(row, col)) continue;
            const double pixel = frame.pixels[std::size_t(row * frame.width + col)];
            diff += std::fabs((pixel - pm) - (double(patch[std::size_t((m + half) * PATCH_SIDE + j)]) - tm));
        }
    score = float(diff / count);
    return coverage;
}

void track_smooth(std::vector<Follow_Point>& points) {
    if (points.size() <= 4) return;
    for (std::size_t i = 1; i < points.size(); ++i)  // a stable insertion sort
        for (std::size_t j = i; j > 0 && points[j].src < points[j - 1].src; --j) std::swap(points[j], points[j - 1]);
    // The means read this copy, so a point already smoothed doesn't feed into the next. With five
    // points only the middle one changes.
    const std::vector<Follow_Point> was = points;
    for (std::size_t i = 2; i + 2 < points.size(); ++i)
        for (int a = 0; a < 2; ++a) {
            float sum = 0;
            for (std::size_t k = i - 2; k <= i + 2; ++k) sum += was[k].pos[std::size_t(a)];
            points[i].pos[std::size_t(a)] = sum / 5.0f;
        }
}

void steady_half(int percent, const Progress_Target& target) {
    // At 60 percent of the second pass this reports 50 + 30 = 80.
    if (target.report) target.report(target.user, target.base + percent / 2);
}

}  // namespace videocore

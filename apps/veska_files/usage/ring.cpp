// The disk-usage ring chart: a disc for the folder shown and up to three rings of its
// descendants, each an arc in proportion to its size, drawn into a picture that is kept
// until what it shows changes; and the hit test that finds the node under the pointer.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/veska_files/usage/usage.hpp"
#include "veska/picture/image.hpp"

namespace veska_files {

namespace {

constexpr float two_pi = 2 * std::numbers::pi_v<float>;

// Measures in pixels: the centre's coordinate, the outer radius, the radius of the middle disc and
// the thickness of one ring.
struct Geometry {
    float mid, outer, hole, band;
};
// Shared by ring_draw and ring_hit, so that what is drawn and what is hit agree. A side of 340
// gives an outer radius of 168, a disc of 47.04 and rings 40.32 thick, the first ending at 87.36.
Geometry geometry(float side) {
    const float outer = side / 2 - 2;
    const float hole = 0.28f * outer;
    return {side / 2, outer, hole, (outer - hole) / 3};
}

// Clockwise from twelve o'clock, y growing downwards.
float angle_of(float dx, float dy) {
    // Swapping the arguments and negating dy puts zero at the top: (0, -1) gives 0, (1, 0) a
    // quarter turn. The left half comes out negative and is moved up by a full turn, to match the
    // segments' range from 0 to two_pi.
    float a = std::atan2(dx, -dy);
    return a < 0 ? a + two_pi : a;
}

// One channel of the usual HSL to RGB conversion. The hue is wrapped into 0 to 1 first, since
// callers pass it shifted by a third either way.
float hue_channel(float p, float q, float t) {
    t -= std::floor(t);
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

float to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float to_srgb(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}
std::uint8_t byte_of(float v) {
    return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

}  // namespace

// Splits the arc from a0 to a1 among the node's children by size and goes down into folders, three
// rings at most. A child of 500 in a folder of 2000 gets a quarter of the arc. The order of output
// matters: within one depth the starts run clockwise, which the search in ring_draw relies on.
void ring_segments(std::vector<Ring_Segment>& out, const duscan::Scan& s, std::int32_t node, std::int64_t depth,
                   float a0, float a1) {
    if (depth > 3 || node < 0 || std::size_t(node) >= s.nodes.size()) return;
    const duscan::Node& c = s.nodes[std::size_t(node)];
    const double total = c.size < 2 ? 1.0 : double(c.size);
    float cur = a0;
    for (std::int32_t k : c.kids) {
        const duscan::Node& kid = s.nodes[std::size_t(k)];
        const auto span = float(double(kid.size) * double(a1 - a0) / total);
        if (span < 0.004f) break;  // the rest are no larger
        out.push_back({k, depth, cur, cur + span});
        if (kid.kind == duscan::Kind::Folder) ring_segments(out, s, k, depth + 1, cur, cur + span);
        cur += span;
    }
}

veska::Color ring_colour(const duscan::Scan& s, std::int32_t centre, std::int32_t node, const veska::Theme& th,
                         bool hovered) {
    const duscan::Node& n = s.nodes[std::size_t(node)];
    if (n.kind == duscan::Kind::Small) {
        veska::Color c = th.color.on_surface;
        c[3] = hovered ? 0.28f : 0.18f;
        return c;
    }
    int steps = 0;
    std::int32_t at = node;
    // Climbs to the ancestor directly under the centre, counting the levels. That ancestor sets
    // the hue, so a whole branch shares it, and each level further out is 0.07 lighter.
    while (s.nodes[std::size_t(at)].parent != centre && s.nodes[std::size_t(at)].parent >= 0) {
        ++steps;
        at = s.nodes[std::size_t(at)].parent;
    }
    float hue = 0.58f;
    if (s.nodes[std::size_t(at)].parent == centre && centre >= 0) {
        const auto& kids = s.nodes[std::size_t(centre)].kids;
        const auto pos = std::ranges::find(kids, at) - kids.begin();
        // Steps by the golden ratio's fraction keep neighbouring children apart in hue: 0.58, then
        // 0.198, then 0.816 once wrapped.
        hue = 0.58f + 0.618034f * float(pos);
    }
    hue -= std::floor(hue);
    const float sat = n.kind == duscan::Kind::Folder ? 0.55f : 0.30f;
    const float light = std::clamp(0.5f + 0.07f * float(steps) + (hovered ? 0.12f : 0.0f), 0.0f, 0.85f);
    const float q = light < 0.5f ? light * (1 + sat) : light + sat - light * sat;
    const float p = 2 * light - q;
    // Colours are handed on in linear light; ring_draw turns them back to sRGB when it writes the
    // bytes.
    return {to_linear(hue_channel(p, q, hue + 1.0f / 3)), to_linear(hue_channel(p, q, hue)),
            to_linear(hue_channel(p, q, hue - 1.0f / 3)), 1};
}

// A quick mark of which scan the picture was made from, taken from its address and its root's
// child count and size without walking the tree. The scan must have at least its root node.
std::uint64_t scan_fingerprint(const duscan::Scan& s) {
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(&s)) ^ std::uint64_t(s.nodes[0].kids.size()) ^
           std::uint64_t(s.nodes[0].size);
}

// Finds the node under the pointer from the segments of the last ring_draw, or -1 outside the
// rings and in gaps. The disc gives the centre node.
std::int32_t ring_hit(const Usage_State& u, const veska::Pointer_At& at) {
    if (!at.inside || !u.scan || !u.scan->scan) return -1;
    const float dx = at.pos.x - at.size.x / 2, dy = at.pos.y - at.size.y / 2;
    const float d = std::sqrt(dx * dx + dy * dy);
    const Geometry g = geometry(at.size.x);
    if (d <= g.hole) return u.centre;
    const auto k = std::int64_t(1 + std::floor((d - g.hole) / g.band));
    if (k > 3) return -1;
    const float a = angle_of(dx, dy);
    for (const Ring_Segment& seg : u.segments)
        if (seg.depth == k && seg.start <= a && a < seg.end) return seg.node;
    return -1;
}

void ring_draw(Usage_State& u, const duscan::Scan& s, std::int32_t centre, const veska::Theme& th, std::int64_t side) {
    const std::uint64_t fp = scan_fingerprint(s);
    const Ring_Key key{fp, centre, u.hover, side, th.dark};
    if (u.ring_ok && u.ring_key == key) return;
    // A change of hover, size or theme only needs new colours or pixels, so the segments are
    // worked out again just for another centre or scan.
    if (centre != u.centre || u.segments.empty() || fp != u.segments_fingerprint) {
        u.segments.clear();
        u.centre = centre;
        u.segments_fingerprint = fp;
        ring_segments(u.segments, s, centre, 1, 0, two_pi);
    }
    u.ring_key = key;
    // Stays false if the side is refused below, so the page shows no image and the next call tries
    // again despite the equal key.
    u.ring_ok = false;
    if (side <= 0 || side > 1'048'576) return;
    std::vector<veska::Color> colours;
    // Holds indices into u.segments, one list for each ring. `colours` runs parallel to
    // u.segments, so the same index serves both.
    std::array<std::vector<std::size_t>, 3> by_depth;
    for (std::size_t i = 0; i < u.segments.size(); ++i) {
        const Ring_Segment& seg = u.segments[i];
        colours.push_back(ring_colour(s, centre, seg.node, th, seg.node == u.hover));
        if (seg.depth >= 1 && seg.depth <= 3) by_depth[std::size_t(seg.depth - 1)].push_back(i);
    }
    auto img = std::make_shared<veska::Image>();
    img->width = img->height = int(side);
    img->pixels.assign(std::size_t(side) * std::size_t(side) * 4, 0);
    img->version = 1;
    const Geometry g = geometry(float(side));
    veska::Color disc = th.color.on_surface;
    disc[3] = u.hover == centre ? 0.16f : 0.08f;
    for (std::int64_t y = 0; y < side; ++y)
        for (std::int64_t x = 0; x < side; ++x) {
            // Measured from the middle of the pixel, hence the half.
            const float dx = float(x) + 0.5f - g.mid, dy = float(y) + 0.5f - g.mid;
            const float d = std::sqrt(dx * dx + dy * dy);
            veska::Color c{};
            float cover = 0;
            if (d <= g.hole) {
                c = disc;
                cover = g.hole - 0.5f - d;
            } else {
                const auto k = std::int64_t(1 + std::floor((d - g.hole) / g.band));
                if (k > 3) continue;
                const auto& list = by_depth[std::size_t(k - 1)];
                const float a = angle_of(dx, dy);
                // Finds the last segment that starts at or before the angle. If it ends before the
                // angle, the pixel lies in a gap, left by children too small to draw or by a
                // parent that isn't a folder, and stays transparent.
                auto it = std::upper_bound(list.begin(), list.end(), a,
                                           [&](float v, std::size_t i) { return v < u.segments[i].start; });
                if (it == list.begin()) continue;
                const Ring_Segment& seg = u.segments[*(it - 1)];
                if (a >= seg.end) continue;
                const float inner = g.hole + float(k - 1) * g.band;
                // The distance in pixels to the nearest of the four edges; an angle times the
                // radius is a length along the arc. Clamped to 1 below, it fades each edge over
                // one pixel.
                cover = std::min({d - inner, inner + g.band - d, d * (a - seg.start), d * (seg.end - a)});
                c = colours[std::size_t(*(it - 1))];
            }
            cover = std::clamp(cover, 0.0f, 1.0f);
            if (cover <= 0) continue;
            std::uint8_t* px = img->pixels.data() + (std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4;
            px[0] = byte_of(to_srgb(c[0]));
            px[1] = byte_of(to_srgb(c[1]));
            px[2] = byte_of(to_srgb(c[2]));
            px[3] = byte_of(cover * c[3]);
        }
    u.ring = std::move(img);
    u.ring_ok = true;
}

}  // namespace veska_files

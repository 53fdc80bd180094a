// The overview strip's picture: the colours of the project along its length, from the
// thumbnails of the clips shown at each column's time.
#include <algorithm>
#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/media/media.hpp"

namespace veska_clips {

namespace {

// Either source is enough. `colour_at` relies on this: once an item has passed here and the
// thumbnail strip turns out unusable, `picture` is known to be non-empty.
bool has_picture(const Item& item) {
    return (item.thumbs.count >= 1 && !item.strip.pixels.empty()) || !item.picture.empty();
}

// The clip's source time at timeline time t.
Time source_at(const videocore::Clip& c, Time t) {
    // A held clip shows one source frame for its whole length.
    if (c.hold) return c.src_in;
    Time d = t - c.at;
    // Two seconds into a clip at speed 1.5 is three seconds of source. A speed of zero or less is
    // treated as 1.
    if (c.speed > 0 && c.speed != 1) d = Time(std::llround(double(d) * c.speed));
    return c.reverse ? c.src_out - d : c.src_in + d;
}

// The average colour at t of the first visible video clip with a picture, if any.
std::optional<std::uint32_t> colour_at(const State& s, Time t) {
    for (const auto& track : *s.project.tracks) {
        if (track.hidden || track.kind != videocore::Track_Kind::Video) continue;
        for (const auto& c : *s.project.clips) {
            // The end is exclusive, so at a cut the time belongs to the clip that starts there.
            if (c.track != track.id || c.title != 0 || t < c.at || t >= videocore::clip_end(c)) continue;
            auto it = s.items.find(c.media);
            if (it == s.items.end() || !it->second || !has_picture(*it->second)) continue;
            const Item& item = *it->second;
            const videocore::Thumbs& th = item.thumbs;
            if (th.count >= 1 && !item.strip.pixels.empty()) {
                const int per_row = std::min(th.count, 16);
                // Thumbnails sit up to 16 to a row. With one per 1,000,000 units, source time
                // 18,400,000 gives index 18, so column 2 of row 1. The clamp keeps times outside
                // the source on the first or last thumbnail.
                const auto i = std::clamp<Time>(source_at(c, t) / std::max<Time>(th.every, 1), 0, th.count - 1);
                return average(item.strip.pixels, item.strip.width, (i % per_row) * th.w, (i / per_row) * th.h, th.w,
                               th.h);
            }
            return average(item.picture, item.picture_w, 0, 0, item.picture_w, item.picture_h);
        }
    }
    return std::nullopt;
}

}  // namespace

void overview_follow(State& s) {
    const std::int64_t loaded =
        std::ranges::count_if(s.items, [](const auto& kv) { return kv.second && has_picture(*kv.second); });
    const Time end = videocore::duration(s.project);
    const bool built = s.overview.width == overview_w;
    // The count of loaded pictures is compared because a thumbnail can arrive without any edit to
    // the project.
    if (built && s.history.version == s.overview_version && loaded == s.overview_loaded && end == s.overview_end)
        return;
    if (!built) {
        s.overview.width = overview_w;
        s.overview.height = 1;
        s.overview.pixels.assign(overview_w * 4, 0);
    }
    s.overview_version = s.history.version;
    s.overview_loaded = loaded;
    s.overview_end = end;
    for (int g = 0; g < overview_w; ++g) {
        // Sampling at the column's middle keeps `t` short of the end, which no clip covers.
        const Time t = Time(double(end) * (g + 0.5) / overview_w);
        const std::uint32_t c = colour_at(s, t).value_or(0xFF1C1818u);
        for (int k = 0; k < 4; ++k) s.overview.pixels[std::size_t(g * 4 + k)] = std::uint8_t(c >> (8 * k));
    }
    s.overview.dirty = {0, 0, overview_w, 1};
    ++s.overview.version;
}

}  // namespace veska_clips

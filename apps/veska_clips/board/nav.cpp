// Timeline navigation: zoom steps around the playhead or the pointer, fitting the whole
// project, wheel and touchpad scrolling over the board and the lane heads, and seeking
// through the overview strip; the average colour of a picture's cell the strip is made of.
#include <algorithm>
#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"

namespace veska_clips {

namespace {

using veska::Mod;

// Answers zoom, wheel and overview input by changing px_per_sec, tl_left, heads_top and the
// playhead; the handlers at the end pass messages on and return an empty command. Step and
// Ctrl-wheel zooms meet in zoom_at, and scrolling ends in clamp_view to stay in range. These
// limits also keep px_per_sec above zero, which matters because scrolling and zooming divide by
// it.
constexpr float zoom_least = 0.2f, zoom_most = 3000.f;

// The playhead's x on the board, or the board's middle when it is off screen.
float playhead_anchor(const State& s) {
    const float x = float((double(s.playhead) / 1e6 - s.tl_left) * double(s.px_per_sec));
    return std::isfinite(x) && x >= 0 && x <= s.tl_width ? x : s.tl_width * 0.5f;
}

void zoom_at(State& s, float factor, float anchor) {
    const float old = s.px_per_sec;
    const float now = std::clamp(factor * old, zoom_least, zoom_most);
    // The time under the anchor, tl_left + anchor / px_per_sec, is the same before and after. With
    // the left edge at 10 s and the anchor at 200 px, going from 100 to 200 px/s gives 10 + 2 - 1
    // = 11, and 12 s stays under the anchor. Using the clamped zoom keeps the view still at a
    // limit; clamp_view may still shift it near time 0.
    s.tl_left = s.tl_left + double(anchor) / double(old) - double(anchor) / double(now);
    s.px_per_sec = now;
    clamp_view(s);
}

// Wheel notches count 48 px; a touchpad gives its pixels.
veska::Vec2 wheel(const veska::Scroll& e) {
    if (e.precise) return e.delta;
    return {float(e.steps[0]) * 48.f, float(e.steps[1]) * 48.f};
}

}  // namespace

void zoom_by(State& s, float factor, float anchor) {
    zoom_at(s, factor, anchor < 0 ? playhead_anchor(s) : anchor);
}

void zoom_fit(State& s) {
    // A board of 100 px or less, as before it has a size, counts as 828 px of room. An empty
    // project on a 1000 px board gets 920 / 10 = 92 px/s.
    const float room = s.tl_width > 100 ? s.tl_width * 0.92f : 828.f;
    const double secs = std::max(double(videocore::duration(s.project)) / 1e6, 10.0);
    s.px_per_sec = std::clamp(float(room / secs), zoom_least, zoom_most);
    s.tl_left = 0;
}

void tl_scroll(State& s, const veska::Scroll& e) {
    const veska::Vec2 d = wheel(e);
    // The zoom is exponential, so equal scrolls up and down cancel out: one notch of 48 px is a
    // factor of about 1.13, and a negative delta zooms in. The other branches add both axes, so a
    // wheel reported sideways works too; at 100 px/s a notch moves the view by 0.48 s.
    if (e.mods.has(Mod::Ctrl))
        zoom_at(s, std::pow(1.0025f, -d.y), e.pos.x >= 0 ? e.pos.x : playhead_anchor(s));
    else if (e.mods.has(Mod::Shift))
        s.heads_top += d.x + d.y;
    else
        s.tl_left += double(d.x + d.y) / double(s.px_per_sec);
    clamp_view(s);
}

void heads_scroll(State& s, const veska::Scroll& e) {
    const veska::Vec2 d = wheel(e);
    // The pointer is over the heads and has no time under it, so the zoom holds the playhead's
    // place instead.
    if (e.mods.has(Mod::Ctrl))
        zoom_at(s, std::pow(1.0025f, -d.y), playhead_anchor(s));
    else if (e.mods.has(Mod::Shift))
        s.heads_top += d.x + d.y;
    else
        s.heads_top += d.y;
    clamp_view(s);
}

void overview_samples(State& s, const Samples& batch) {
    const Time length = videocore::duration(s.project);
    const float width = batch.size.x;
    // An empty project or a strip without width has no time to seek to, and the width is a divisor
    // below.
    if (length < 1 || width <= 0) return;
    for (const veska::Pointer_Sample& p : batch.samples) {
        const bool press = p.kind == veska::Sample_Kind::Press && p.button == veska::Mouse_Button::Left;
        const bool held = p.kind == veska::Sample_Kind::Move && p.buttons.has(veska::Mouse_Button::Left);
        if (!press && !held) continue;
        // Clamping keeps a drag beyond the strip at the project's start or end. A quarter of the
        // way along a 60 s project is 15 s.
        const double fraction = std::clamp(double(p.pos.x) / double(width), 0.0, 1.0);
        const Time t = frame_snap(s, Time(fraction * double(length)));
        stop(s);
        s.playhead = std::max<Time>(t, 0);
        s.redraw = true;
        const double x = double(s.px_per_sec) * (double(t) / 1e6 - s.tl_left);
        if (x < 0 || x > s.tl_width) {
            // The view moves only when the playhead has left it, and then centres it: at 60 s,
            // with 1000 px and 100 px/s, the left edge becomes 55 s.
            s.tl_left = double(t) / 1e6 - double(s.tl_width) * 0.5 / std::max(double(s.px_per_sec), 0.001);
            clamp_view(s);
        }
    }
}

std::uint32_t average(std::span<const std::uint8_t> rgba, std::int64_t stride, std::int64_t x, std::int64_t y,
                      std::int64_t w, std::int64_t h) {
    std::uint64_t sum[3]{};
    std::uint64_t count = 0;
    for (std::int64_t n = 0; n < 6; ++n)
        for (std::int64_t k = 1; k < 16; k += 2) {
            // Samples lie at the centres of an 8 × 6 grid: for w = 160 at 10, 30 and so on to 150.
            // The stride counts pixels, not bytes, as the factor 4 comes last.
            const std::int64_t at = (x + stride * (y + (2 * n + 1) * h / 12) + k * w / 16) * 4;
            if (at < 0 || at + 3 >= std::int64_t(rgba.size())) continue;
            for (int c = 0; c < 3; ++c) sum[c] += rgba[std::size_t(at + c)];
            ++count;
        }
    // With every sample outside the picture there is nothing to divide by, and the result is the
    // strip's empty colour (24, 24, 28), red in the lowest byte.
    if (count == 0) return 0xFF1C1818u;
    return 0xFF000000u + std::uint32_t(sum[2] / count) * 0x10000u + std::uint32_t(sum[1] / count) * 0x100u +
           std::uint32_t(sum[0] / count);
}

std::optional<videocore::Clip> video_under(const State& s, const videocore::Clip& c, Time t) {
    const auto& tracks = *s.project.tracks;
    const auto own =
        std::find_if(tracks.begin(), tracks.end(), [&](const videocore::Track& k) { return k.id == c.track; });
    if (own == tracks.end()) return std::nullopt;
    for (auto k = own + 1; k != tracks.end(); ++k) {
        if (k->kind != videocore::Track_Kind::Video || k->hidden) continue;
        for (const videocore::Clip& o : *s.project.clips) {
            // A clip covers its start but not its end, so at a cut only the later one matches. A
            // photo does not end the search, which goes on to further clips and tracks.
            if (o.track != k->id || o.title || o.at > t || t >= videocore::clip_end(o)) continue;
            const videocore::Media* m = videocore::find_media(s.project, o.media);
            if (m && m->kind == videocore::Media_Kind::Video) return o;
        }
    }
    return std::nullopt;
}

namespace handle {

Cmd on(State& s, msg::Zoom_Step& m) {
    // The factors are reciprocal, so a step in and a step out restore the zoom unless a limit was
    // met. A step of 0 zooms out.
    zoom_by(s, m.step > 0 ? 1.5f : 2.f / 3.f, -1);
    return {};
}
Cmd on(State& s, msg::Zoom_Fit&) {
    zoom_fit(s);
    return {};
}
Cmd on(State& s, msg::Tl_Scroll& m) {
    tl_scroll(s, m.s);
    return {};
}
Cmd on(State& s, msg::Heads_Scroll& m) {
    heads_scroll(s, m.s);
    return {};
}
Cmd on(State& s, msg::Overview_Samples& m) {
    overview_samples(s, m.ps);
    return {};
}

}  // namespace handle

}  // namespace veska_clips

// Text titles: the timer's clock text, and the words laid out and painted with their
// outline, box or bubble and typing reveal into one straight-alpha picture.
#include <algorithm>
#include <cmath>
#include <format>
#include <memory_resource>

#include "apps/veska_clips/titles/titles.hpp"
#include "veska/text/typeset.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips {

using videocore::Time;
using videocore::Title;

// Turns a text title into a picture with straight alpha. For a timer, title_shown first replaces
// the text with the clock reading at the given moment. lay_out then typesets the words and works
// out how large the picture must be with outline, box or bubble; title_extent stops there, while
// title_raster goes on to paint. Painting fills one coverage mask per layer and blends them from
// back to front: rim, fill, outline, letters. Text with symbols or emoji gets one more pass that
// draws its glyphs again, the coloured ones in their own colours. Measuring and painting share
// lay_out, so their sizes agree.
std::string timer_text(Time shown, bool tenths) {
    // Times are whole microseconds and every division cuts off the rest. 3,725,000,000 gives 1
    // hour, 62 - 60 = 2 minutes and 3725 - 62 × 60 = 5 seconds, shown as 1:02:05.
    const Time hours = shown / 3600000000, minutes = shown / 60000000 - hours * 60;
    const Time seconds = shown / 1000000 - (shown / 60000000) * 60;
    std::string s = hours < 1 ? std::format("{}:{:02}", minutes + hours * 60, seconds)
                              : std::format("{}:{:02}:{:02}", hours, minutes, seconds);
    if (tenths) s += std::format(".{}", shown / 100000 - (shown / 1000000) * 10);
    return s;
}

Title title_shown(const Title& t, const videocore::Clip& c, Time at) {
    Title out = t;
    if (t.style != videocore::Title_Style::Timer) return out;
    const Time span = c.src_out - c.src_in;
    const double speed = c.speed > 0 ? double(c.speed) : 1.0;
    // A 10 s span at speed 2 lasts 5 s on the timeline. At speed 1 the span is taken as it is,
    // without a trip through floating point; otherwise the added 0.5 rounds to the nearest
    // microsecond.
    const Time length = speed == 1.0 ? span : Time(double(span) / speed + 0.5);
    const Time start = c.at, end = c.at + length;
    // std::clamp needs its upper bound not to be below the lower one, so an end before the start
    // is raised to the start.
    at = std::clamp(at, start, std::max(start, end));
    Time shown = at - start;
    if (t.count_down) {
        shown = end - at;
        // Whole seconds are rounded up when counting down, so a 10 s clip still reads 0:10 one
        // microsecond in, and 0:00 appears only when nothing is left. With tenths the value is cut
        // off instead, as when counting up.
        if (shown > 0 && !t.tenths) shown += 999999;
    }
    out.text = timer_text(shown, t.tenths);
    return out;
}

namespace {

// Destroys the layout on every way out of the callers, including the early returns when laying out
// fails.
struct Typeset_Hold {
    veska::Typeset ts;
    ~Typeset_Hold() { veska::typeset_destroy(ts); }
};

// True when the text holds a code point from U+2190 up, or bytes that are not UTF-8.
bool has_symbols(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = std::uint8_t(s[i]);
        // The lead byte gives the length of the sequence. A stray continuation byte or an
        // impossible lead gives 0 and counts as a symbol, as does a sequence cut short by the end
        // of the text.
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + std::size_t(n) > s.size()) return true;
        // The shift keeps just the payload bits of the lead byte. For E2 86 90 that is 2, then
        // 0x86 after the second byte and 0x2190 after the third, the first code point that counts.
        std::uint32_t cp = n == 1 ? b : b & (0x7f >> n);
        for (int k = 1; k < n; ++k) {
            const auto c = std::uint8_t(s[i + std::size_t(k)]);
            if ((c >> 6) != 2) return true;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (cp >= 0x2190) return true;
        i += std::size_t(n);
    }
    return false;
}

float srgb_encode(float v) {
    v = std::clamp(v, 0.f, 1.f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

// The outline: the text coverage dilated by a disc of radius r (offsets with dx² + dy² ≤
// r² + 0.5), row widening one pixel a pass.
void dilate(std::span<const std::uint8_t> text, std::span<std::uint8_t> out, int w, int h, float r) {
    const int R = int(std::ceil(r));
    std::vector<int> widest(std::size_t(R) + 1, -1);
    for (int dy = 0; dy <= R; ++dy) {
        // For each row distance dy this is the farthest dx still inside the disc, or -1 when the
        // row is out of reach. With r = 3.6 the limit is 13.46, which gives 3, 3, 3, 2 and -1 for
        // dy from 0 to 4.
        const float room = r * r + 0.5f - float(dy * dy);
        if (room >= 0) widest[std::size_t(dy)] = std::min(R, int(std::floor(std::sqrt(room))));
    }
    std::vector<std::uint8_t> scratch(text.begin(), text.end()), row(static_cast<std::size_t>(w));
    // After pass L each scratch pixel holds the greatest coverage within L pixels along its row.
    // The rows of the disc whose half-width is exactly L are merged at that moment, before the
    // next pass widens them further.
    for (int L = 0; L <= R; ++L) {
        if (L > 0)
            for (int y = 0; y < h; ++y) {
                std::uint8_t* s = &scratch[std::size_t(y) * std::size_t(w)];
                // The pass reads from this copy, because a value just written to the left would
                // otherwise spread along the whole row in one go.
                std::copy(s, s + w, row.begin());
                for (int x = 0; x < w; ++x) {
                    std::uint8_t m = row[std::size_t(x)];
                    if (x > 0) m = std::max(m, row[std::size_t(x - 1)]);
                    if (x + 1 < w) m = std::max(m, row[std::size_t(x + 1)]);
                    s[x] = m;
                }
            }
        for (int dy = 0; dy <= R; ++dy) {
            if (widest[std::size_t(dy)] != L) continue;
            for (int y = 0; y < h; ++y)
                for (int sy : {y - dy, y + dy}) {
                    if (sy < 0 || sy >= h) continue;
                    const std::uint8_t* s = &scratch[std::size_t(sy) * std::size_t(w)];
                    std::uint8_t* o = &out[std::size_t(y) * std::size_t(w)];
                    for (int x = 0; x < w; ++x) o[x] = std::max(o[x], s[x]);
                }
        }
    }
}

float cover(std::uint8_t v, float alpha) {
    return std::clamp(float(v) / 255 * alpha, 0.f, 1.f);
}

// The words laid out for a W × H frame and the extent of their picture with its outline,
// box or bubble: what the painting and the measuring share.
struct Laid_Out {
    Typeset_Hold held;
    // Sizes in pixels: the font size, the width and height of the words' ink, the box's padding,
    // the outline's width and the bubble's rim.
    float S = 0, tw = 0, th = 0, pad = 0, ow = 0, m = 0;
    // The top left corner of the whole extent, measured from that of the ink, so it is zero or
    // negative.
    float x0 = 0, y0 = 0;
    bool bubble = false;
    int w = 0, h = 0;
};

// Used for measuring at (0, 0) and for painting at the final place, so both see the same shape.
// The tolerance is set before shape_of fills the paths.
void bubble_outline(const Title& t, const Laid_Out& l, veska::Path& outline, veska::Path& puffs, veska::Path_Point at) {
    outline.tolerance = puffs.tolerance = 0.05f;
    shape_of(outline, puffs, t, l.tw, l.th, l.S, at);
}

// Returns false when there is nothing to draw or the words cannot be set. The fields of `l` are
// complete only after it returns true.
bool lay_out(veska::Tree* fonts, const Title& t, int W, int H, std::pmr::memory_resource* mem, Laid_Out& l) {
    if (!fonts || t.text.empty() || W < 1 || H < 1) return false;
    // Font size follows the frame's height, with a floor of 1 %: a size of 0.1 on 360 rows is 36
    // px.
    l.S = std::max(t.size, 0.01f) * float(H);
    l.bubble = t.shape != videocore::Title_Shape::None;
    veska::Typeset_Options o;
    o.family = t.font;
    o.size = l.S;
    o.weight = t.weight > 0 ? t.weight : 700;
    o.align = t.align == videocore::Title_Align::Centre ? veska::Text_Align::Center
              : t.align == videocore::Title_Align::End  ? veska::Text_Align::End
                                                        : veska::Text_Align::Start;
    o.width = (l.bubble ? 0.5f : 0.86f) * float(W);
    veska::Typeset& ts = l.held.ts;
    if (!veska::typeset(*fonts, t.text, o, mem, ts)) {
        // A named font that fails is tried once more as the default family. With no name given the
        // second try would be the same call, so it stops here.
        if (t.font.empty()) return false;
        o.family = {};
        if (!veska::typeset(*fonts, t.text, o, mem, ts)) return false;
    }
    l.tw = ts.ink.w, l.th = ts.ink.h;
    // Text without ink, such as spaces alone, gives no picture. Written this way round, the test
    // also turns down NaN.
    if (!(l.tw > 0 && l.th > 0)) return false;
    // At 36 px the box reaches 12.6 px beyond the ink on each side. A bubble takes the place of
    // the box, so it gets no padding.
    l.pad = t.box && !l.bubble ? 0.35f * l.S : 0;
    l.ow = std::max(t.outline, 0.f) * l.S;
    l.m = std::max(0.07f * l.S, 2.f);
    float x0 = -l.pad - l.ow, y0 = -l.pad - l.ow, x1 = l.tw + l.pad + l.ow, y1 = l.th + l.pad + l.ow;
    if (l.bubble) {
        veska::Path outline, puffs;
        // The shape is built round ink at the origin, and each of its points is widened by the
        // rim, which lies outside the shape.
        bubble_outline(t, l, outline, puffs, {0, 0});
        for (const veska::Path* p : {&outline, &puffs})
            for (const veska::Subpath& sp : p->subpaths)
                for (const veska::Path_Point& q : sp.points) {
                    x0 = std::min(x0, q[0] - l.m);
                    y0 = std::min(y0, q[1] - l.m);
                    x1 = std::max(x1, q[0] + l.m);
                    y1 = std::max(y1, q[1] + l.m);
                }
    }
    // The 6 gives a clear margin of 3 px on each side. The sizes stay in double until the limit of
    // 2^28 pixels has been checked, since a huge value would not fit the int conversion below.
    const double wf = std::ceil(double(x1 - x0) + 6), hf = std::ceil(double(y1 - y0) + 6);
    if (!(wf > 0 && hf > 0) || wf * hf > double(1 << 28)) return false;
    l.x0 = x0, l.y0 = y0;
    l.w = int(wf), l.h = int(hf);
    return true;
}

}  // namespace

// Gives the size title_raster would produce, without painting. The typing reveal plays no part, as
// a half-typed title keeps its full size.
std::optional<std::array<int, 2>> title_extent(veska::Tree* fonts, const Title& t, int W, int H) {
    Laid_Out l;
    if (!lay_out(fonts, t, W, H, std::pmr::get_default_resource(), l)) return std::nullopt;
    return std::array<int, 2>{l.w, l.h};
}

// `chars` is an offset in bytes into the text, not a count of letters. A negative value, or one at
// or past the end, shows everything.
std::optional<Title_Picture> title_raster(veska::Tree* fonts, const Title& t, int W, int H, std::int64_t chars) {
    std::pmr::memory_resource* mem = std::pmr::get_default_resource();
    Laid_Out l;
    if (!lay_out(fonts, t, W, H, mem, l)) return std::nullopt;
    const veska::Typeset& ts = l.held.ts;
    const float S = l.S, tw = l.tw, th = l.th, pad = l.pad, ow = l.ow, m = l.m, x0 = l.x0, y0 = l.y0;
    const bool bubble = l.bubble;
    const auto bubble_paths = [&](veska::Path& outline, veska::Path& puffs, veska::Path_Point at) {
        bubble_outline(t, l, outline, puffs, at);
    };
    Title_Picture pic;
    pic.w = l.w;
    pic.h = l.h;
    const int w = pic.w, h = pic.h;
    // Where the ink's top left corner falls in the picture. With 12.6 px of padding and no
    // outline, x0 is -12.6 and the ink starts at 15.6.
    const veska::Path_Point org{3 - x0, 3 - y0};
    // The layout's ink need not begin at its own origin, so that offset is taken off here.
    const std::array<float, 2> draw_at{org[0] - ts.ink.x, org[1] - ts.ink.y};
    const std::size_t n = std::size_t(w) * std::size_t(h);

    std::vector<std::uint8_t> text(n, 0), outline_cov(n, 0), fill(n, 0), rim(n, 0);
    veska::Mask tm{{0, 0}, {w, h}, text};
    if (veska::typeset_area(ts, {0, 0}, {w, h}, draw_at)) {
        veska::typeset_cover(ts, tm, draw_at);
        // Coloured glyphs add their shape to the same mask, so the outline and the typing cut
        // treat emoji like letters.
        veska::typeset_color(ts, nullptr, &tm, draw_at, 1);
    }
    std::pmr::vector<veska::Rect> hidden(mem);
    const auto length = std::int64_t(t.text.size());
    if (chars >= 0 && chars < length) {
        hidden = veska::typeset_rects(ts, chars, length, mem);
        veska::Path cut;
        // The cut reaches 2 px above and below and 4 px to the right to catch soft edges, but not
        // to the left, where it would eat into the last typed letter.
        for (const veska::Rect& r : hidden)
            path_rect(&cut, {r.x + draw_at[0], r.y + draw_at[1] - 2}, {r.w + 4, r.h + 4});
        path_fill(cut, &tm, veska::Mask_Op::Subtract, false);
    }
    // This must come after the cut, or the outline would give away letters not yet typed. Below
    // half a pixel it is left out.
    if (ow >= 0.5f) dilate(text, outline_cov, w, h, ow);
    if (bubble) {
        veska::Path outline, puffs;
        bubble_paths(outline, puffs, org);
        veska::Mask fm{{0, 0}, {w, h}, fill}, rm{{0, 0}, {w, h}, rim};
        path_fill(outline, &fm);
        // The stroke is centred on the edge and 2m wide. The fill is blended over its inner half,
        // which leaves a rim of m outside.
        path_stroke(outline, &rm, 2 * m, veska::Line_Join::Round, veska::Line_Cap::Butt, {}, 0);
        if (t.shape == videocore::Title_Shape::Thought) {
            veska::Path grown;
            grown.tolerance = 0.05f;
            // Puffs overlap, so stroking each one would draw lines inside the cloud. Larger copies
            // go into the rim and the puffs themselves into the fill on top.
            grow_puffs(grown, t, tw, th, S, m, org);
            path_fill(grown, &rm);
            path_fill(puffs, &fm);
        }
    } else if (pad > 0) {
        const float r = 0.6f * pad;
        const float bx0 = org[0] - pad + r, by0 = org[1] - pad + r, bx1 = org[0] + tw + pad - r,
                    by1 = org[1] + th + pad - r;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                // Distance from the pixel's centre to a rectangle drawn in by the radius, which is
                // zero inside it. Coverage falls from 1 to 0 over one pixel around distance r, so
                // a centre exactly on the rounded edge gets 128.
                const float dx = std::max({bx0 - px, 0.f, px - bx1}), dy = std::max({by0 - py, 0.f, py - by1});
                fill[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                    std::uint8_t(std::clamp(r - std::hypot(dx, dy) + 0.5f, 0.f, 1.f) * 255 + 0.5f);
            }
    }

    pic.px.assign(n * 4, 0);
    for (std::size_t i = 0; i < n; ++i) {
        float a = 0;
        std::array<float, 3> c{};
        // While layers are stacked, `c` holds colour already multiplied by its coverage. The
        // division by `a` further down brings it back to straight alpha: white at half coverage
        // ends as 255 with alpha 128.
        const auto over = [&](const videocore::Rgba& col, float k) {
            for (int j = 0; j < 3; ++j) c[std::size_t(j)] = col[std::size_t(j)] * k + c[std::size_t(j)] * (1 - k);
            a = k + a * (1 - k);
        };
        if (bubble) over(t.outline_color, cover(rim[i], t.outline_color[3]));
        if (bubble || pad > 0) over(t.box_color, cover(fill[i], t.box_color[3]));
        over(t.outline_color, cover(outline_cov[i], t.outline_color[3]));
        over(t.color, cover(text[i], t.color[3]));
        // Untouched pixels stay all zero, which also avoids dividing by zero.
        if (a <= 0) continue;
        std::uint8_t* px = &pic.px[i * 4];
        for (int j = 0; j < 3; ++j) px[j] = std::uint8_t(std::clamp(c[std::size_t(j)] / a, 0.f, 1.f) * 255 + 0.5f);
        px[3] = std::uint8_t(std::clamp(a, 0.f, 1.f) * 255 + 0.5f);
    }

    if (has_symbols(t.text)) {
        if (const auto area = veska::typeset_area(ts, {0, 0}, {w, h}, draw_at)) {
            const auto [ax0, ay0, ax1, ay1] = *area;
            const int aw = ax1 - ax0, ah = ay1 - ay0;
            std::vector<std::uint8_t> glyphs(std::size_t(aw) * std::size_t(ah), 0);
            veska::Mask gm{{ax0, ay0}, {aw, ah}, glyphs};
            // This mask leaves out the coloured glyphs, unlike the one above, so only plain glyphs
            // are drawn again in the text's colour.
            veska::typeset_cover(ts, gm, draw_at);
            const float ta = std::clamp(t.color[3], 0.f, 1.f);
            const std::array<float, 3> ink{srgb_encode(t.color[0]), srgb_encode(t.color[1]), srgb_encode(t.color[2])};
            for (int y = 0; y < ah; ++y)
                for (int x = 0; x < aw; ++x) {
                    const float sa = float(glyphs[std::size_t(y) * std::size_t(aw) + std::size_t(x)]) / 255 * ta;
                    if (sa <= 0) continue;
                    std::uint8_t* px = &pic.px[(std::size_t(y + ay0) * std::size_t(w) + std::size_t(x + ax0)) * 4];
                    // Both sides have straight alpha, so the mix is weighted by alpha and divided
                    // by the resulting one. That is above zero because `sa` is.
                    const float da = float(px[3]) / 255, oa = sa + da * (1 - sa);
                    for (int j = 0; j < 3; ++j)
                        px[j] = std::uint8_t(
                            std::clamp((ink[std::size_t(j)] * sa + float(px[j]) / 255 * da * (1 - sa)) / oa, 0.f, 1.f) *
                                255 +
                            0.5f);
                    px[3] = std::uint8_t(std::clamp(oa, 0.f, 1.f) * 255 + 0.5f);
                }
            veska::Image img;
            img.width = w;
            img.height = h;
            // The pixels are moved into the image for the colour painter and back again, so
            // nothing is copied; pic.px must not be used in between.
            img.pixels = std::move(pic.px);
            veska::typeset_color(ts, &img, nullptr, draw_at, ta);
            pic.px = std::move(img.pixels);
        }
        for (const veska::Rect& r : hidden) {
            const int rx0 = std::max(0, int(r.x + draw_at[0])), rx1 = std::min(w, int(r.x + draw_at[0] + r.w + 4));
            const int ry0 = std::max(0, int(r.y + draw_at[1] - 2)), ry1 = std::min(h, int(r.y + draw_at[1] + r.h + 4));
            for (int y = ry0; y < ry1; ++y)
                for (int x = rx0; x < rx1; ++x) pic.px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + 3] = 0;
        }
    }
    // Puts the centre of the ink, not of the whole picture, on the title's position, so a bubble's
    // tail does not shift the words. The pivot below is that same point measured inside the
    // picture.
    pic.at = {t.pos[0] * float(W) - (org[0] + tw / 2), t.pos[1] * float(H) - (org[1] + th / 2)};
    pic.pivot = {t.pos[0] * float(W) - pic.at[0], t.pos[1] * float(H) - pic.at[1]};
    pic.scale = 0;
    return pic;
}

}  // namespace veska_clips

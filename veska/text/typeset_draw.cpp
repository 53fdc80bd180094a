// Typeset text in pictures: the pixel area it covers, its drawing (typeset_raster.cpp)
// and the highlight rectangles of a byte range.
#include <algorithm>
#include <cmath>

#include "ostel/itemize/itemize.hpp"
#include "veska/picture/image.hpp"
#include "veska/text/typeset.hpp"

namespace veska {

namespace {

std::size_t grapheme_count(std::string_view s) {
    ostel::itemize::Grapheme_Iterator it{s};
    std::size_t n = 0;
    while (ostel::itemize::grapheme_iter_next(it).ok) ++n;
    return n;
}

}  // namespace

std::optional<std::array<int, 4>> typeset_area(const Typeset& ts, std::array<int, 2> origin, std::array<int, 2> size,
                                               std::array<float, 2> offset) {
    // Written as a negated comparison so that NaN sizes are rejected as well.
    if (!(ts.ink.w > 0) || !(ts.ink.h > 0)) return std::nullopt;
    const float x = ts.ink.x + offset[0], y = ts.ink.y + offset[1];
    // Ink from x 10.3 with width 5.2 ends at 15.5 and gives 9 to 17 before clipping. The upper
    // bounds are exclusive.
    const std::array<int, 4> a{std::max(origin[0], int(std::floor(x)) - 1), std::max(origin[1], int(std::floor(y)) - 1),
                               std::min(origin[0] + size[0], int(std::ceil(x + ts.ink.w)) + 1),
                               std::min(origin[1] + size[1], int(std::ceil(y + ts.ink.h)) + 1)};
    if (a[0] >= a[2] || a[1] >= a[3]) return std::nullopt;
    return a;
}

void typeset_cover(const Typeset& ts, Mask& mask, std::array<float, 2> offset) {
    typeset_cover_glyphs(ts.glyphs, mask, offset);
}

void typeset_color(const Typeset& ts, Image* image, Mask* mask, std::array<float, 2> offset, float opacity) {
    typeset_color_glyphs(ts.glyphs, image, mask, offset, opacity);
}

void typeset_draw(const Typeset& ts, Image* image, std::array<float, 2> offset, Color color) {
    // The buffer must hold four values per pixel; a shorter one is left untouched.
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->pixels.size() < std::size_t(image->width) * std::size_t(image->height) * 4)
        return;
    if (const auto area = typeset_area(ts, {0, 0}, {image->width, image->height}, offset))
        typeset_draw_glyphs(ts.glyphs, *area, image, offset, color);
}

// Collects the horizontal extent of every touched cluster on a line, sorts these and merges
// neighbours. A line can yield several rectangles, since a byte range need not be contiguous on
// screen in text of mixed direction.
std::pmr::vector<Rect> typeset_rects(const Typeset& ts, std::int64_t a, std::int64_t b,
                                     std::pmr::memory_resource* mem) {
    std::pmr::vector<Rect> out(mem);
    const auto len = std::int64_t(ts.text.size());
    const std::int64_t lo = std::clamp<std::int64_t>(std::min(a, b), 0, len);
    const std::int64_t hi = std::clamp<std::int64_t>(std::max(a, b), 0, len);
    if (lo >= hi) return out;
    const std::string_view text = ts.text;
    std::vector<std::array<float, 2>> pieces;
    for (std::size_t l = 0; l < ts.lines.size() && l < ts.spans.size(); ++l) {
        const Typeset_Line& line = ts.lines[l];
        if (line.end <= lo || line.start >= hi) continue;
        const auto g = std::int64_t(ts.glyphs.size());
        // The span is clamped to the glyphs present, so its stored start and count cannot index
        // past them.
        const std::int64_t from = std::clamp<std::int64_t>(ts.spans[l][0], 0, g);
        const std::int64_t to = std::clamp<std::int64_t>(from + std::max<std::int64_t>(ts.spans[l][1], 0), from, g);
        const auto span = std::span(ts.glyphs).subspan(std::size_t(from), std::size_t(to - from));
        pieces.clear();
        for (std::size_t i = 0; i < span.size(); ++i) {
            // Adjacent glyphs with the same start form one cluster, which is measured once; the
            // loop below widens it over all its glyphs on the line.
            if (i > 0 && span[i].start == span[i - 1].start) continue;
            const std::int64_t R = span[i].start, Q = span[i].end;
            if (Q <= lo || R >= hi) continue;
            float left = span[i].x0, right = span[i].x1;
            for (const Typeset_Glyph& o : span)
                if (o.start == R) left = std::min(left, o.x0), right = std::max(right, o.x1);
            // A cluster only partly in range is divided evenly among its graphemes. For three
            // graphemes from x 100 to 130 with only the second selected, bgn is 1 and end is 2,
            // giving 110 to 120. The minimum of 1 for `n` avoids dividing by zero.
            if (R < lo || Q > hi) {
                auto graphemes = [&](std::int64_t e) {
                    return float(
                        grapheme_count(text.substr(std::size_t(R), std::size_t(std::max(e - R, std::int64_t{0})))));
                };
                const float n = std::max(1.0f, graphemes(Q)), bgn = graphemes(std::max(R, lo)),
                            end = graphemes(std::min(Q, hi)), w = right - left;
                // Right-to-left clusters count from the right edge: selecting only the first of
                // those three graphemes gives 120 to 130. In both branches the edge being counted
                // from is changed last, because the other one is computed from it.
                if (span[i].rtl)
                    left = right - end / n * w, right = right - bgn / n * w;
                else
                    right = left + end / n * w, left = left + bgn / n * w;
            }
            pieces.push_back({left, right});
        }
        std::sort(pieces.begin(), pieces.end());
        for (std::size_t i = 0; i < pieces.size();) {
            float l0 = pieces[i][0], r0 = pieces[i][1];
            std::size_t j = i + 1;
            // Sorting by left edge makes one forward pass enough. The 0.01 tolerance closes
            // rounding gaps, so neighbouring clusters share a rectangle.
            for (; j < pieces.size() && pieces[j][0] <= r0 + 0.01f; ++j) r0 = std::max(r0, pieces[j][1]);
            out.push_back({l0, line.rect.y, r0 - l0, line.rect.h});
            i = j;
        }
    }
    return out;
}

}  // namespace veska

/*
 * Turns drags, clicks and typed text into annotation records, bakes them into small RGBA pictures
 * and blends those over the screenshot. A drag lives in s.live from draw_start to draw_end, which
 * drops it or moves it to the end of s.annots; Steps and Text are appended directly. annot_bake
 * later fills image, rect and scale, while a Blur gets its pixels in draw_end or is queued in
 * blur_wanted. annot_at and compose work from the baked rect, so an annotation must be baked
 * before it can be hit or seen. List order is stacking order: compose goes forwards, annot_at
 * backwards.
 */
#include "apps/veska_shot/annotate/annotate.hpp"

#include <algorithm>
#include <cmath>
#include <memory_resource>

#include "apps/veska_shot/output/output.hpp"
#include "apps/veska_shot/overlay/overlay.hpp"
#include "veska/picture/svg/path.hpp"
#include "veska/text/typeset.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_shot {

namespace {

// Both far edges are included: with a selection from (10, 10) of 100 × 50, the point (500, -5)
// becomes (110, 10).
Point clamped(const State& s, Point p) {
    return {std::min(std::max(p[0], s.sel.x), s.sel.x + s.sel.w), std::min(std::max(p[1], s.sel.y), s.sel.y + s.sel.h)};
}

// The colour index is clamped, so one out of range takes the nearest end of the palette. The other
// fields keep their defaults, among them stale = true, which makes annot_bake draw the record.
Annot fresh(const State& s, Tool kind) {
    Annot a;
    a.kind = kind;
    a.color = palette[std::size_t(std::clamp(s.colour, 0, palette_size - 1))];
    return a;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Leading and trailing white space, the ASCII kinds and the Unicode spaces (U+00A0,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+1680) removed.
std::size_t space_at(std::string_view t, std::size_t i) {
    // The result is the length in bytes of the space that starts at i, or 0 when none does. The
    // caller must pass i < t.size().
    if (is_space(t[i])) return 1;
    // Bytes past the end read as 0, so a sequence cut short matches nothing. The cast matters
    // because char may be signed and would then never equal 0xC2 and the like.
    auto u = [&](std::size_t k) { return i + k < t.size() ? std::uint8_t(t[i + k]) : 0; };
    if (u(0) == 0xC2 && u(1) == 0xA0) return 2;
    if (u(0) == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;
    if (u(0) == 0xE2 && u(1) == 0x80 &&
        ((u(2) >= 0x80 && u(2) <= 0x8A) || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF))
        return 3;
    if (u(0) == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;
    if (u(0) == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;
    return 0;
}

// Walks in from both ends by whole characters. For two spaces, "hi there", a space and a tab, a
// stops at 2 and b goes from 12 to 10, which leaves the 8 bytes between.
std::string trimmed(std::string_view t) {
    std::size_t a = 0;
    while (a < t.size()) {
        const std::size_t n = space_at(t, a);
        if (n == 0) break;
        a += n;
    }
    std::size_t b = t.size();
    while (b > a) {
        std::size_t k = b - 1;
        while (k > a && (std::uint8_t(t[k]) & 0xC0) == 0x80) --k;  // start of the last character
        const std::size_t n = space_at(t, k);
        // The space must end exactly at b. With stray continuation bytes after a space, k steps
        // back to the space but k + n falls short of b, and the trimming stops rather than cut
        // bytes it did not recognise.
        if (n == 0 || k + n != b) break;
        b = k;
    }
    return std::string(t.substr(a, b - a));
}

}  // namespace

void draw_start(State& s, Point pos) {
    annot_free(s.live);
    s.live = fresh(s, s.tool);
    s.live.width = widths[std::size_t(std::clamp(s.width, 0, width_count - 1))];
    const Point p = clamped(s, pos);
    s.live.points.push_back(p);
    // The other tools hold exactly a start and an end, and the end is overwritten as the pointer
    // moves. A Pen stroke grows point by point, so a click without movement leaves one point and
    // draw_end drops it.
    if (s.tool != Tool::Pen) s.live.points.push_back(p);
    s.drawing = true;
}

// Takes the record out of s.live first, so the live slot is empty again whether or not the drag is
// kept.
void draw_end(State& s) {
    s.drawing = false;
    Annot a = std::move(s.live);
    s.live = Annot{};
    bool keep = false;
    Point lo{}, size{};
    // The first two points are the corners of a two-point tool, in either order; lo and size make
    // them a rectangle with a non-negative size. A Pen does not use these values.
    if (a.points.size() >= 2) {
        const Point p0 = a.points[0], p1 = a.points[1];
        lo = {std::min(p0[0], p1[0]), std::min(p0[1], p1[1])};
        size = {std::abs(p1[0] - p0[0]), std::abs(p1[1] - p0[1])};
    }
    switch (a.kind) {
        case Tool::Box:
        case Tool::Fill:
        case Tool::Mark:
        case Tool::Blur:
            // Sizes are in selection units, not device pixels, and both sides must reach 3: a drag
            // of 2.9 × 10 is dropped.
            keep = a.points.size() >= 2 && size[0] >= 3 && size[1] >= 3;
            break;
        case Tool::Arrow:
            // An arrow is judged by its length, since a level or upright one has a side of 0.
            keep = a.points.size() >= 2 && std::hypot(size[0], size[1]) >= 6;
            break;
        case Tool::Pen:
            keep = a.points.size() >= 2;
            break;
        default:
            break;
    }
    if (!keep) {
        annot_free(a);
        return;
    }
    if (a.kind == Tool::Blur) {
        const Rect r{lo[0], lo[1], size[0], size[1]};
        // The crop is taken from the screens alone, so annotations drawn earlier do not show in
        // the blurred pixels.
        compipc::Picture p = crop(s.screens, r);
        // Device pixels a unit, worked out from the crop itself: 60 pixels for 30 units give 2,
        // and blur_radius turns that into 16.
        const float scale = float(p.w) / std::max(size[0], 1.f);
        a.rect = r;
        a.scale = scale;
        a.stale = false;
        // A drag of 600 × 500 units at scale 2 has 1,200,000 pixels, over the limit of 524,288,
        // and goes to a job. Its image keeps width 0 until the answer comes, so compose skips it
        // meanwhile.
        if (std::size_t(p.w) * std::size_t(p.h) > blur_inline_pixels) {
            // The serial is raised before use. A non-zero id is what annots_unset reads as a Blur
            // still waiting, so a Blur done inline must keep 0.
            a.blur_id = ++s.blur_serial;
            s.blur_wanted.push_back(Blur_Work{a.blur_id, std::move(p), blur_radius(scale)});
        } else {
            blur(p, blur_radius(scale));
            a.image.width = p.w;
            a.image.height = p.h;
            a.image.pixels = std::move(p.px);
        }
    }
    s.annots.push_back(std::move(a));
}

void step_add(State& s, Point pos) {
    std::int64_t n = 0;
    for (const Annot& a : s.annots)
        if (a.kind == Tool::Step) n = std::max(n, a.step);
    Annot a = fresh(s, Tool::Step);
    a.points.push_back(clamped(s, pos));
    a.size = s.text_size;
    a.step = n + 1;
    s.annots.push_back(std::move(a));
}

void text_commit(State& s) {
    if (!s.typing) return;
    s.typing = false;
    std::string t = trimmed(veska::text_view(s.text));
    if (!t.empty()) {
        Annot a = fresh(s, Tool::Text);
        a.points.push_back(s.text_at);
        a.text = std::move(t);
        a.size = s.text_size;
        s.annots.push_back(std::move(a));
    }
    // The entry is emptied even when the text was nothing but spaces, so the next one starts
    // blank.
    veska::text_set(s.text, "");
}

// Overwriting with a default record drops the points, text and pixels. Unlike a new record, the
// freed one is not stale.
void annot_free(Annot& a) {
    a = Annot{};
    a.stale = false;
}

void annots_clear(State& s) {
    for (Annot& a : s.annots) annot_free(a);
    s.annots.clear();
    s.moving = -1;
}

// Searches from the newest down, so the one painted last wins. The right and bottom edges are
// excluded, which also means the zero rect of an unbaked annotation holds no point. A large Blur
// has its rect from draw_end on and can be hit before its pixels arrive.
int annot_at(const State& s, Point pos) {
    for (int i = int(s.annots.size()) - 1; i >= 0; --i) {
        const Rect& r = s.annots[std::size_t(i)].rect;
        if (pos[0] >= r.x && pos[1] >= r.y && pos[0] < r.x + r.w && pos[1] < r.y + r.h) return i;
    }
    return -1;
}

bool annots_unset(const State& s) {
    for (const Annot& a : s.annots)
        if (a.kind == Tool::Blur ? a.blur_id != 0 : !a.failed && (a.image.width == 0 || a.stale || a.scale == 0))
            return true;
    return false;
}

void picture_new(Annot& a, Point pos, Point size, float scale) {
    a.rect = {pos[0], pos[1], size[0], size[1]};
    auto side = [&](float v) {
        // Rounds up unless the excess is about a hundredth of a pixel or less: 5 × 1.5 = 7.5 gives
        // 8, and 3.01 × 2 = 6.02 gives 7, while 6.005 stays 6. This keeps float noise from adding
        // a pixel. The result lies between 1 and 32768.
        const double d = std::trunc(double(v) * scale + 0.99);
        return d < 2 ? 1 : int(std::min(d, 32768.0));
    };
    a.image = veska::Image{};
    a.image.width = side(size[0]);
    a.image.height = side(size[1]);
    a.image.pixels.assign(std::size_t(a.image.width) * std::size_t(a.image.height) * 4, 0);
}

namespace {

// Rasterises the path, filled or stroked with round joins and caps, and paints the colour
// through it.
void paint(Annot& a, const veska::Path& path, bool fill, veska::Color colour, float width) {
    if (a.image.width < 1 || a.image.height < 1) return;
    std::vector<std::uint8_t> cover(std::size_t(a.image.width) * std::size_t(a.image.height), 0);
    veska::Mask m{{0, 0}, {a.image.width, a.image.height}, cover};
    if (fill)
        veska::path_fill(path, &m);
    else
        veska::path_stroke(path, &m, width, veska::Line_Join::Round, veska::Line_Cap::Round, {}, 0);
    veska::image_paint(&a.image, m, colour);
}

veska::Path new_path() {
    veska::Path p;
    p.tolerance = 0.05f;
    return p;
}

// Typesets one line in the interface family; false when it cannot.
bool set_text(veska::Tree* fonts, std::string_view text, float size, std::int64_t weight, veska::Typeset& out) {
    // On false, out holds nothing to draw; callers draw and destroy it only after true.
    if (!fonts) return false;
    veska::Typeset_Options o;
    o.size = size;
    o.weight = weight;
    return veska::typeset(*fonts, text, o, std::pmr::get_default_resource(), out);
}

}  // namespace

// Returns early when the picture is current, so it can be called repeatedly at little cost.
// Otherwise the old result is cleared before drawing, and a return halfway leaves no picture of an
// earlier shape or scale.
void annot_bake(Annot& a, float scale, veska::Tree* fonts) {
    if (a.kind == Tool::None || a.kind == Tool::Blur) return;
    if (!a.stale && a.image.width >= 1 && a.scale == scale) return;
    // A Text that failed is not tried again at the same scale until it is marked stale.
    if (a.failed && !a.stale && a.scale == scale) return;
    a.image = veska::Image{};
    a.rect = {};
    a.scale = scale;
    a.stale = false;
    a.failed = false;
    const float s = scale;
    const veska::Color ink = veska::rgb(a.color, a.kind == Tool::Mark ? 0.4f : 1.f);
    // Maps desktop units to pixels of the annotation's own picture. It reads a.rect at the time of
    // the call, so picture_new must run first; before that rect is zero and the shape would land
    // outside the picture.
    auto local = [&](Point p) { return veska::Path_Point{(p[0] - a.rect.x) * s, (p[1] - a.rect.y) * s}; };
    veska::Path path = new_path();
    switch (a.kind) {
        case Tool::Box:
        case Tool::Fill:
        case Tool::Mark: {
            if (a.points.size() < 2) return;
            const Point p0 = a.points[0], p1 = a.points[1];
            const Point lo{std::min(p0[0], p1[0]), std::min(p0[1], p1[1])};
            const Point hi{std::max(p0[0], p1[0]), std::max(p0[1], p1[1])};
            // Half the stroke lies outside the corners, so the picture needs a margin. A Box from
            // (20, 20) to (30, 30) of width 4 has pad 6: its rect starts at (14, 14) and measures
            // 22 × 22.
            const float pad = a.width + 2;
            picture_new(a, {lo[0] - pad, lo[1] - pad}, {hi[0] - lo[0] + 2 * pad, hi[1] - lo[1] + 2 * pad}, s);
            const veska::Path_Point o = local(lo), e = local(hi);
            veska::path_rect(&path, o, {e[0] - o[0], e[1] - o[1]});
            paint(a, path, a.kind != Tool::Box, ink, s * a.width);
            break;
        }
        case Tool::Arrow: {
            if (a.points.size() < 2) return;
            const Point p0 = a.points[0], p1 = a.points[1];
            // The head is max(4 × width, 16) units long and reaches 0.6 of that to each side, so a
            // margin of its full length plus 2 holds it in any direction.
            const float pad = std::max(4 * a.width, 16.f) + 2;
            const Point lo{std::min(p0[0], p1[0]) - pad, std::min(p0[1], p1[1]) - pad};
            picture_new(a, lo, {std::abs(p1[0] - p0[0]) + 2 * pad, std::abs(p1[1] - p0[1]) + 2 * pad}, s);
            const veska::Path_Point t = local(p0), h = local(p1);
            const float vx = h[0] - t[0], vy = h[1] - t[1], len = std::hypot(vx, vy);
            // Under one pixel there is no usable direction to divide by. The transparent picture
            // stays and counts as baked.
            if (len < 1) return;
            const float dx = vx / len, dy = vy / len, head = s * std::max(4 * a.width, 16.f);
            veska::path_move(&path, t);
            // The shaft stops 0.8 of a head short of the tip, so its round cap does not stick out
            // past the point, yet it overlaps the triangle, whose base lies a full head back.
            veska::path_line(&path, {h[0] - 0.8f * head * dx, h[1] - 0.8f * head * dy});
            paint(a, path, false, ink, s * a.width);
            veska::path_clear(&path);
            const float cx = h[0] - head * dx, cy = h[1] - head * dy, nx = -dy, ny = dx;
            veska::path_move(&path, h);
            veska::path_line(&path, {cx + 0.6f * head * nx, cy + 0.6f * head * ny});
            veska::path_line(&path, {cx - 0.6f * head * nx, cy - 0.6f * head * ny});
            veska::path_close(&path);
            paint(a, path, true, ink, 0);
            break;
        }
        case Tool::Pen: {
            if (a.points.size() < 2) return;
            Point lo = a.points[0], hi = a.points[0];
            for (const Point& p : a.points) {
                lo = {std::min(lo[0], p[0]), std::min(lo[1], p[1])};
                hi = {std::max(hi[0], p[0]), std::max(hi[1], p[1])};
            }
            const float pad = a.width + 2;
            picture_new(a, {lo[0] - pad, lo[1] - pad}, {hi[0] - lo[0] + 2 * pad, hi[1] - lo[1] + 2 * pad}, s);
            veska::Path_Point cur = local(a.points[0]);
            veska::path_move(&path, cur);
            // Smooths the stroke: each inner point is the control of a quadratic curve ending
            // midway to the next point. The two-thirds terms write that quadratic as a cubic. Such
            // curves stay within the hull of the points, so the bounding box above suffices. With
            // two points the loop does not run and the line below draws the stroke.
            for (std::size_t j = 2; j < a.points.size(); ++j) {
                const veska::Path_Point c = local(a.points[j - 1]), n = local(a.points[j]);
                const veska::Path_Point mid{(c[0] + n[0]) / 2, (c[1] + n[1]) / 2};
                veska::path_cubic(&path, {cur[0] + 2.f / 3 * (c[0] - cur[0]), cur[1] + 2.f / 3 * (c[1] - cur[1])},
                                  {mid[0] + 2.f / 3 * (c[0] - mid[0]), mid[1] + 2.f / 3 * (c[1] - mid[1])}, mid);
                cur = mid;
            }
            veska::path_line(&path, local(a.points.back()));
            paint(a, path, false, ink, s * a.width);
            break;
        }
        case Tool::Text: {
            if (a.points.empty()) return;
            veska::Typeset ts;
            if (!set_text(fonts, a.text, a.size * s, 600, ts)) {
                a.failed = true;
                return;
            }
            // The typeset size is in device pixels, as the font size was multiplied by s; it is
            // divided back because picture_new scales it again.
            picture_new(a, a.points[0], {ts.size[0] / s, ts.size[1] / s}, s);
            veska::typeset_draw(ts, &a.image, {0, 0}, ink);
            veska::typeset_destroy(ts);
            break;
        }
        case Tool::Step: {
            if (a.points.empty()) return;
            // A text size of 22 gives a disc 33 units across; at scale 2 the radius is 32 pixels,
            // one less than half the picture, which keeps the rim inside.
            const float d = 1.5f * a.size;
            picture_new(a, {a.points[0][0] - d / 2, a.points[0][1] - d / 2}, {d, d}, s);
            const float r = d / 2 * s - 1;
            if (r > 0) {
                veska::path_ellipse(&path, {d / 2 * s, d / 2 * s}, {r, r});
                paint(a, path, true, ink, 0);
            }
            // Weighted brightness from 0 to 255 picks the digit colour: 0xFFC53D comes to about
            // 199 and gets a dark digit, 0xE5484D to about 120 and gets a white one.
            const float lum = 0.299f * float((a.color >> 16) & 0xFF) + 0.587f * float((a.color >> 8) & 0xFF) +
                              0.114f * float(a.color & 0xFF);
            const veska::Color digit =
                lum <= 160 ? veska::Color{1, 1, 1, 1} : veska::Color{0.0056f, 0.0056f, 0.0056f, 1};
            veska::Typeset ts;
            // Failing here does not set failed: the disc is already painted, so the Step still
            // counts as baked.
            if (set_text(fonts, std::to_string(a.step), s * a.size * 0.85f, 700, ts)) {
                veska::typeset_draw(ts, &a.image,
                                    {(float(a.image.width) - ts.size[0]) / 2, (float(a.image.height) - ts.size[1]) / 2},
                                    digit);
                veska::typeset_destroy(ts);
            }
            break;
        }
        default:
            break;
    }
}

void compose(compipc::Picture& b, Rect sel, std::span<const Annot> annots) {
    // Output pixels a selection unit, taken from the width and used for both axes. It need not
    // equal the scale an annotation was baked at; the sampling below stretches the picture to fit.
    const double g = double(b.w) / std::max(double(sel.w), 1.0);
    for (const Annot& a : annots) {
        const veska::Image& im = a.image;
        if (im.width <= 0 || im.height <= 0 || im.pixels.size() < std::size_t(im.width) * std::size_t(im.height) * 4)
            continue;
        // Both edges are rounded from their own positions, and the size follows from the
        // difference, so touching annotations share an edge without a gap.
        const int x0 = int(std::trunc((double(a.rect.x) - sel.x) * g + 0.5));
        const int x1 = int(std::trunc((double(a.rect.x) + a.rect.w - sel.x) * g + 0.5));
        const int y0 = int(std::trunc((double(a.rect.y) - sel.y) * g + 0.5));
        const int y1 = int(std::trunc((double(a.rect.y) + a.rect.h - sel.y) * g + 0.5));
        if (x1 <= x0 || y1 <= y0) continue;
        for (int j = std::max(y0, 0); j < std::min(y1, b.h); ++j) {
            // Nearest source row, counted from the unclipped y0, so clipping at an edge does not
            // shift the picture. The product is taken in 64 bits because two large sizes could
            // overflow an int.
            const int sy = std::clamp(int(std::int64_t(j - y0) * im.height / (y1 - y0)), 0, im.height - 1);
            for (int i = std::max(x0, 0); i < std::min(x1, b.w); ++i) {
                const int sx = std::clamp(int(std::int64_t(i - x0) * im.width / (x1 - x0)), 0, im.width - 1);
                const std::uint8_t* src =
                    im.pixels.data() + (std::size_t(sy) * std::size_t(im.width) + std::size_t(sx)) * 4;
                if (src[3] == 0) continue;
                const double al = src[3] / 255.0;
                std::uint8_t* dst = b.px.data() + (std::size_t(j) * std::size_t(b.w) + std::size_t(i)) * 4;
                // Straight-alpha blending of the three colours; the base keeps its own alpha.
                for (int c = 0; c < 3; ++c) dst[c] = std::uint8_t(std::trunc(src[c] * al + dst[c] * (1 - al) + 0.5));
            }
        }
    }
}

compipc::Picture picture(const State& s) {
    // The picture is built in a local value, so composing leaves the pixels held in the state as
    // they were.
    compipc::Picture b = s.win_id != 0 && picture_valid(s.win_pic) ? s.win_pic : crop(s.screens, s.sel);
    compose(b, s.sel, s.annots);
    return b;
}

void blur_line(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, int w, int h, int r, bool horizontal) {
    const int len = horizontal ? w : h, lines = horizontal ? h : w;
    const std::size_t step = horizontal ? 4 : std::size_t(w) * 4;
    const std::uint64_t div = std::uint64_t(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        const std::size_t base = horizontal ? std::size_t(l) * std::size_t(w) * 4 : std::size_t(l) * 4;
        const std::uint8_t* line = src.data() + base;
        std::uint8_t* out = dst.data() + base;
        const std::uint8_t* first = line;
        const std::uint8_t* last = line + std::size_t(len - 1) * step;
        // Positions outside the line read its first or last pixel, so r may exceed the length. The
        // line needs at least one pixel, which blur checks beforehand.
        auto at = [&](int k) { return k < 0 ? first : k >= len ? last : line + std::size_t(k) * step; };
        std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = -r; k <= r; ++k) {
            const std::uint8_t* p = at(k);
            s0 += p[0], s1 += p[1], s2 += p[2], s3 += p[3];
        }
        for (int j = 0; j < len; ++j) {
            std::uint8_t* d = out + std::size_t(j) * step;
            d[0] = std::uint8_t(s0 / div), d[1] = std::uint8_t(s1 / div), d[2] = std::uint8_t(s2 / div),
            d[3] = std::uint8_t(s3 / div);
            // Slides the window by one: the pixel entering on the right is added and the one
            // leaving on the left removed. For 10, 20, 30 and r = 1 the sums are 40, 60 and 80,
            // giving 13, 20 and 26. src must not share memory with dst, because gone is read after
            // its place has been written.
            const std::uint8_t *in = at(j + r + 1), *gone = at(j - r);
            s0 += in[0], s1 += in[1], s2 += in[2], s3 += in[3];
            s0 -= gone[0], s1 -= gone[1], s2 -= gone[2], s3 -= gone[3];
        }
    }
}

void blur(compipc::Picture& p, int radius) {
    if (p.w <= 0 || p.h <= 0) return;
    // Each pass needs a separate target, so the pixels go to scratch and back; ending on the
    // vertical pass leaves the result in p.px.
    std::vector<std::uint8_t> scratch(p.px.size());
    for (int round = 0; round < 3; ++round) {
        blur_line(p.px, scratch, p.w, p.h, radius, true);
        blur_line(scratch, p.px, p.w, p.h, radius, false);
    }
}

int blur_radius(float s) {
    // Eight units in device pixels, but never below 2: scale 2 gives 16, scale 0.3 gives 2.
    const int n = int(std::trunc(8 * s));
    return n >= 3 ? n : 2;
}

}  // namespace veska_shot

// WebP pictures: the RIFF container in its simple and extended layouts, separate alpha
// planes of lossy frames, and animations rendered frame by frame onto a canvas and
// packed into the frame grid.
#include <algorithm>
#include <cstring>

#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/image_webp.hpp"
#include "veska/picture/rows.hpp"

namespace veska {

namespace {

constexpr std::int64_t canvas_pixels_max = std::int64_t{1} << 27;

std::uint32_t le32(Webp_Bytes d, std::size_t at) {
    return d[at] | static_cast<std::uint32_t>(d[at + 1]) << 8 | static_cast<std::uint32_t>(d[at + 2]) << 16 |
           static_cast<std::uint32_t>(d[at + 3]) << 24;
}

bool is(const Webp_Chunk& c, const char (&id)[5]) {
    return std::memcmp(c.id.data(), id, 4) == 0;
}

Image still(Webp_Pixels&& px) {
    Image img;
    img.width = px.width;
    img.height = px.height;
    img.pixels = std::move(px.rgba);
    img.version = 1;
    return img;
}

// Rows of RGBA8 handed on as a frame is decoded, top first; the sink may change them.
struct Rgba_Sink {
    bool (*row)(void* context, std::uint8_t* rgba) = nullptr;
    void* context = nullptr;
};

// A lossy frame's rows with its alpha plane set into them as each row comes.
struct Lossy_Rows {
    Vp8_Rows vp8;
    Rgba_Sink* out = nullptr;
    std::span<const std::uint8_t> band;  // rows decoded and not yet handed on
    int filter = 0;                      // the alpha plane's
    int y = 0;                           // the next row
    std::vector<std::uint8_t> row;       // the row handed on
    std::vector<std::uint8_t> above;     // the alpha of the row before it
    std::vector<std::uint8_t> coded;     // a lossless plane's row as stored
};

// The next row handed on, its alpha unfiltered from `coded` (none: opaque): each byte is
// added to its prediction, none for the first pixel, else the one to its left (filter 1),
// above (2) or left + above − above-left clamped (3), the first row predicting from the left
// and the first column from above.
bool lossy_row(Lossy_Rows* l, const std::uint8_t* coded) {
    if (l->band.empty() && (!vp8_rows_next(&l->vp8, &l->band) || l->band.empty())) return false;
    const std::size_t bytes = l->row.size(), w = bytes / 4;
    std::memcpy(l->row.data(), l->band.data(), bytes);
    l->band = l->band.subspan(bytes);
    if (coded) {
        std::uint8_t* px = l->row.data();
        const std::uint8_t* up = l->above.data();
        const bool first_row = l->y == 0;
        for (std::size_t x = 0; x < w; ++x) {
            int p = 0;
            const int left = x > 0 ? px[4 * x - 1] : 0;
            if (l->filter != 0 && (x > 0 || !first_row)) {
                if (first_row) {
                    p = left;
                } else if (x == 0) {
                    p = up[0];
                } else if (l->filter == 1) {
                    p = left;
                } else if (l->filter == 2) {
                    p = up[x];
                } else {
                    p = std::clamp(left + up[x] - up[x - 1], 0, 255);
                }
            }
            px[4 * x + 3] = static_cast<std::uint8_t>(p + coded[x]);
        }
        for (std::size_t x = 0; x < w; ++x) l->above[x] = px[4 * x + 3];
    }
    ++l->y;
    return l->out->row(l->out->context, l->row.data());
}

bool lossless_alpha_row(void* context, const std::uint32_t* words) {
    auto* l = static_cast<Lossy_Rows*>(context);
    for (std::size_t x = 0; x < l->coded.size(); ++x) l->coded[x] = static_cast<std::uint8_t>(words[x] >> 8);
    return lossy_row(l, l->coded.data());
}

// A "VP8 " chunk's rows handed to `out`, with the alpha payload's plane (none when null):
// raw, or a lossless stream whose green channel is the alpha.
bool lossy_frame_rows(const Webp_Bytes* alpha, const Webp_Chunk& chunk, Rgba_Sink* out) {
    Lossy_Rows l{.out = out};
    if (!vp8_rows_begin(&l.vp8, chunk.padded)) return false;
    const auto w = static_cast<std::size_t>(l.vp8.width);
    const int h = l.vp8.height;
    l.row.resize(w * 4);
    if (!alpha) {
        for (int y = 0; y < h; ++y)
            if (!lossy_row(&l, nullptr)) return false;
    } else {
        const Webp_Bytes alph = *alpha;
        if (alph.empty()) return false;
        const int method = alph[0] & 3;
        l.filter = (alph[0] >> 2) & 3;
        l.above.assign(w, 0);
        if (method == 0) {
            if (alph.size() <= w * static_cast<std::size_t>(h)) return false;
            for (int y = 0; y < h; ++y)
                if (!lossy_row(&l, &alph[1 + static_cast<std::size_t>(y) * w])) return false;
        } else if (method == 1) {
            l.coded.resize(w);
            Vp8l_Row_Sink sink{.row = lossless_alpha_row, .context = &l};
            if (!vp8l_decode_alpha_rows(alph.subspan(1), static_cast<int>(w), h, &sink)) return false;
        } else {
            return false;
        }
    }
    std::span<const std::uint8_t> rest;
    return l.y == h && l.band.empty() && vp8_rows_next(&l.vp8, &rest) && rest.empty();
}

// A lossy frame's rows gathered into its pixels, which grow with the rows decoded, so that
// data that stops short never had the whole picture made for it.
struct Gathered_Rows {
    Webp_Pixels* px = nullptr;
    std::size_t full = 0;
};

bool gather_row(void* context, std::uint8_t* rgba) {
    auto* g = static_cast<Gathered_Rows*>(context);
    const std::size_t at = g->px->rgba.size(), bytes = static_cast<std::size_t>(g->px->width) * 4;
    webp_grow(&g->px->rgba, at + bytes, g->full);
    std::memcpy(&g->px->rgba[at], rgba, bytes);
    return true;
}

// The side (0 width, 1 height) an image chunk declares, or 0 when it declares none.
int frame_size(const Webp_Chunk& c, int side) {
    const Webp_Bytes p = c.payload;
    if (is(c, "VP8L")) {
        if (p.size() < 5) return 0;
        return static_cast<int>((le32(p, 1) >> (14 * side)) & 0x3FFF) + 1;
    }
    if (p.size() < 10) return 0;
    return (p[6 + 2 * side] | (p[7 + 2 * side] & 0x3F) << 8);
}

// The image chunk of a frame's data and the last alpha payload before it.
bool frame_chunks(Webp_Bytes data, Webp_Chunk* image, Webp_Bytes* alpha, bool* have_alpha) {
    *have_alpha = false;
    std::size_t pos = 0;
    Webp_Chunk c;
    while (webp_chunk(data, &pos, &c)) {
        if (is(c, "ALPH")) {
            *alpha = c.payload;
            *have_alpha = true;
        } else if (is(c, "VP8 ") || is(c, "VP8L")) {
            *image = c;
            return true;
        }
    }
    return false;
}

void blend(std::uint8_t* d, const std::uint8_t* s) {
    const std::uint32_t sa = s[3];
    if (sa == 0) return;
    if (sa == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    const std::uint32_t da = d[3];
    const std::uint32_t df = (da * (256 - sa)) >> 8;
    const std::uint32_t ba = sa + df;
    const std::uint32_t scale = 16777216u / ba;
    for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>(
            (static_cast<std::uint64_t>(s[c]) * sa * scale + static_cast<std::uint64_t>(d[c]) * df * scale) >> 24);
    d[3] = static_cast<std::uint8_t>(ba);
}

// The bytes after the RIFF header up to the end the RIFF size gives; empty when the bytes
// are not a WebP file.
Webp_Bytes riff_area(std::span<const std::uint8_t> data) {
    if (data.size() < 20 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(&data[8], "WEBP", 4) != 0)
        return {};
    const std::uint64_t riff = le32(data, 4);
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), 8 + std::max<std::uint64_t>(riff, 4)));
    return data.subspan(12, end - 12);
}

// Whether the frame that `index` starts with clears the whole canvas first: a first frame,
// an opaque or unblended frame covering it, or one after a frame that was cleared away and
// covered it (or began afresh itself).
bool starts_afresh(Frame_Steps* s, std::size_t index, bool has_alpha) {
    const Frame_Record& f = s->frames[index];
    if (index == 0) return true;
    const Frame_Record& p = s->frames[index - 1];
    const bool full = f.w == s->width && f.h == s->height;
    if ((!has_alpha || f.blend == 1) && full) return true;
    return p.dispose == 1 && ((p.w == s->width && p.h == s->height) || p.afresh);
}

}  // namespace

bool webp_begin(Frame_Steps* s, std::span<const std::uint8_t> data, std::int64_t max_pixels) {
    *s = Frame_Steps{};
    const Webp_Bytes area = riff_area(data);
    std::size_t pos = 0;
    Webp_Chunk first;
    if (area.empty() || !webp_chunk(area, &pos, &first) || !is(first, "VP8X") || first.payload.size() < 10 ||
        !(first.payload[0] & 2))
        return false;
    const int cw = static_cast<int>(webp_le24(first.payload, 4)) + 1;
    const int ch = static_cast<int>(webp_le24(first.payload, 7)) + 1;
    if (std::int64_t{cw} * ch > std::min(max_pixels, canvas_pixels_max)) return false;
    Webp_Chunk c;
    while (s->frames.size() < frames_records_max && webp_chunk(area, &pos, &c)) {
        if (!is(c, "ANMF")) continue;
        const Webp_Bytes p = c.payload;
        if (p.size() < 16) break;
        Frame_Record f;
        f.x = 2 * static_cast<int>(webp_le24(p, 0));
        f.y = 2 * static_cast<int>(webp_le24(p, 3));
        f.w = static_cast<int>(webp_le24(p, 6)) + 1;
        f.h = static_cast<int>(webp_le24(p, 9)) + 1;
        f.delay_ms = static_cast<int>(webp_le24(p, 12));
        f.blend = (p[15] & 2) ? 1 : 0;
        f.dispose = (p[15] & 1) ? 1 : 0;
        f.data_at = static_cast<std::size_t>(p.data() - data.data()) + 16;
        f.data_size = p.size() - 16;
        if (std::int64_t{f.x} + f.w > cw || std::int64_t{f.y} + f.h > ch) break;
        s->frames.push_back(f);
    }
    if (s->frames.empty()) {
        *s = Frame_Steps{};
        return false;
    }
    s->kind = Frames_Kind::Webp;
    s->width = cw;
    s->height = ch;
    s->data = data;
    return true;
}

namespace {

// Frame f's image chunk and alpha payload and whether it holds alpha; false when they are
// not there or the chunk declares another size than f's.
bool frame_parts(const Frame_Steps& s, const Frame_Record& f, Webp_Chunk* image, Webp_Bytes* alpha, bool* has_alpha) {
    bool have_alpha = false;
    if (!frame_chunks(s.data.subspan(f.data_at, f.data_size), image, alpha, &have_alpha)) return false;
    if (!is(*image, "VP8 ")) {
        *alpha = {};
        *has_alpha = image->payload.size() >= 5 && (image->payload[4] & 0x10) != 0;
    } else if (!(*has_alpha = have_alpha)) {
        *alpha = {};
    }
    return frame_size(*image, 0) == f.w && frame_size(*image, 1) == f.h;
}

}  // namespace

bool webp_shown_still(Frame_Steps* s) {
    frames_keep_within(s, canvas_pixels_max);
    return s->frames.size() < 2 || !anim_grid_possible(s->width, s->height);
}

namespace {

// A lossless row's ARGB words as RGBA bytes.
void argb_rgba(const std::uint32_t* words, int w, std::uint8_t* to) {
    for (int i = 0; i < w; ++i, to += 4) {
        const std::uint32_t v = words[i];
        to[0] = static_cast<std::uint8_t>(v >> 16), to[1] = static_cast<std::uint8_t>(v >> 8);
        to[2] = static_cast<std::uint8_t>(v), to[3] = static_cast<std::uint8_t>(v >> 24);
    }
}

// A frame's rows on a clear canvas, the canvas's rows handed to the shrinker in turn.
struct Placed_Rows {
    Row_Shrink* shrink = nullptr;
    int x = 0, w = 0;  // the frame's left edge and width
    int rows = 0;      // canvas rows handed on
    std::vector<std::uint8_t> rgba;
};

void clear_rows(Placed_Rows* p, int upto) {
    for (; p->rows < upto; ++p->rows) {
        std::fill(p->rgba.begin(), p->rgba.end(), 0);
        row_shrink_add(p->shrink, p->rgba.data());
    }
}

bool lossless_row(void* context, const std::uint32_t* words) {
    auto* p = static_cast<Placed_Rows*>(context);
    std::fill(p->rgba.begin(), p->rgba.end(), 0);
    argb_rgba(words, p->w, &p->rgba[static_cast<std::size_t>(p->x) * 4]);
    row_shrink_add(p->shrink, p->rgba.data());
    ++p->rows;
    return true;
}

bool lossy_placed_row(void* context, std::uint8_t* rgba) {
    auto* p = static_cast<Placed_Rows*>(context);
    std::fill(p->rgba.begin(), p->rgba.end(), 0);
    std::memcpy(&p->rgba[static_cast<std::size_t>(p->x) * 4], rgba, static_cast<std::size_t>(p->w) * 4);
    row_shrink_add(p->shrink, p->rgba.data());
    ++p->rows;
    return true;
}

// A frame of f's place and size drawn on a clear canvas of width × height, the canvas's rows
// handed to the shrinker as the frame's rows are decoded. The frame's chunk declares f's size.
bool placed_frame_shrunk(const Webp_Chunk& image, const Webp_Bytes* alpha, const Frame_Record& f, int width, int height,
                         Row_Shrink* shrink) {
    Placed_Rows p{.shrink = shrink, .x = f.x, .w = f.w};
    p.rgba.resize(static_cast<std::size_t>(width) * 4);
    clear_rows(&p, f.y);
    if (is(image, "VP8L")) {
        Vp8l_Row_Sink sink{.row = lossless_row, .context = &p};
        if (!vp8l_decode_rows(image.payload, &sink)) return false;
    } else {
        Rgba_Sink sink{.row = lossy_placed_row, .context = &p};
        if (!lossy_frame_rows(alpha, image, &sink)) return false;
    }
    if (p.rows != f.y + f.h) return false;
    clear_rows(&p, height);
    return true;
}

}  // namespace

bool webp_first_shrunk(Frame_Steps* s, Row_Shrink* shrink) {
    if (s->frames.empty()) return false;
    // The first frame is drawn on a clear canvas as it is.
    const Frame_Record& f = s->frames[0];
    Webp_Chunk image;
    Webp_Bytes alpha;
    bool have_alpha = false;
    if (!frame_chunks(s->data.subspan(f.data_at, f.data_size), &image, &alpha, &have_alpha) ||
        frame_size(image, 0) != f.w || frame_size(image, 1) != f.h)
        return false;
    return placed_frame_shrunk(image, is(image, "VP8 ") && have_alpha ? &alpha : nullptr, f, s->width, s->height,
                               shrink);
}

namespace {

// A frame composed on the canvas row by row as it is decoded, so that no frame of the
// canvas's size is held beside it. The first row readies the canvas: a frame that cannot be
// decoded from its start leaves it as it was.
struct Composed_Rows {
    Frame_Steps* s = nullptr;
    Frame_Record* f = nullptr;
    bool key = false;                // the frame begins afresh: drawn without blending on a cleared canvas
    int y = 0;                       // the next row
    std::vector<std::uint8_t> rgba;  // a lossless row as RGBA
};

void composed_start(Composed_Rows* c) {
    Frame_Steps* s = c->s;
    const Frame_Record& f = *c->f;
    const std::size_t i = s->next;
    const Frame_Record* p = i > 0 ? &s->frames[i - 1] : nullptr;
    frames_canvas(s);
    c->f->afresh = c->key;
    auto& drawn = s->drawn;
    if (c->key) {
        // All but what was drawn since the last whole clear is transparent already: a chain
        // of small frames each cleared away costs their size, not the canvas's.
        frames_clear(s, Frame_Record{.x = drawn[0], .y = drawn[1], .w = drawn[2] - drawn[0], .h = drawn[3] - drawn[1]});
        drawn = {f.x, f.y, f.x + f.w, f.y + f.h};
    } else {
        if (p->dispose == 1) frames_clear(s, *p);
        drawn = {std::min(drawn[0], f.x), std::min(drawn[1], f.y), std::max(drawn[2], f.x + f.w),
                 std::max(drawn[3], f.y + f.h)};
    }
}

bool composed_row(void* context, std::uint8_t* from) {
    auto* c = static_cast<Composed_Rows*>(context);
    const Frame_Record& f = *c->f;
    if (c->y >= f.h) return false;
    if (c->y == 0) composed_start(c);
    Frame_Steps* s = c->s;
    const Frame_Record* p = s->next > 0 ? &s->frames[s->next - 1] : nullptr;
    const int y = c->y++;
    std::uint8_t* to = &s->canvas[(static_cast<std::size_t>(f.y + y) * static_cast<std::size_t>(s->width) +
                                   static_cast<std::size_t>(f.x)) *
                                  4];
    if (c->key || f.blend == 1) {
        std::memcpy(to, from, static_cast<std::size_t>(f.w) * 4);
        return true;
    }
    const bool in_rows = p->dispose == 1 && f.y + y >= p->y && f.y + y < p->y + p->h;
    for (int x = 0; x < f.w; ++x) {
        const int cx = f.x + x;
        if (in_rows && cx >= p->x && cx < p->x + p->w)
            std::memcpy(to + x * 4, from + x * 4, 4);
        else
            blend(to + x * 4, from + x * 4);
    }
    return true;
}

bool composed_lossless_row(void* context, const std::uint32_t* words) {
    auto* c = static_cast<Composed_Rows*>(context);
    argb_rgba(words, c->f->w, c->rgba.data());
    return composed_row(c, c->rgba.data());
}

}  // namespace

bool webp_step(Frame_Steps* s, int* delay_ms) {
    if (s->next >= s->frames.size()) return false;
    Frame_Record& f = s->frames[s->next];
    Webp_Chunk image;
    Webp_Bytes alpha;
    bool has_alpha = false;
    if (!frame_parts(*s, f, &image, &alpha, &has_alpha)) return false;
    Composed_Rows c{.s = s, .f = &f, .key = starts_afresh(s, s->next, has_alpha)};
    if (is(image, "VP8L")) {
        c.rgba.resize(static_cast<std::size_t>(f.w) * 4);
        Vp8l_Row_Sink sink{.row = composed_lossless_row, .context = &c};
        if (!vp8l_decode_rows(image.payload, &sink)) return false;
    } else {
        Rgba_Sink sink{.row = composed_row, .context = &c};
        if (!lossy_frame_rows(is(image, "VP8 ") && has_alpha ? &alpha : nullptr, image, &sink)) return false;
    }
    if (c.y != f.h) return false;
    ++s->next;
    *delay_ms = f.delay_ms;
    return true;
}

namespace {

std::optional<Image> webp_animation(std::span<const std::uint8_t> data, std::int64_t max_pixels) {
    Frame_Steps s;
    if (!webp_begin(&s, data, max_pixels)) return std::nullopt;
    Anim_Grid grid;
    const bool animated =
        !webp_shown_still(&s) && anim_grid_begin(&grid, s.width, s.height, static_cast<int>(s.frames.size()));
    const std::size_t count = animated ? s.frames.size() : 1;
    std::size_t rendered = 0;
    int delay = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!frames_step(&s, &delay)) break;
        rendered = i + 1;
        if (animated) anim_grid_frame(&grid, static_cast<int>(i), s.canvas, delay);
    }
    if (rendered == 0) return std::nullopt;
    if (!animated) {
        Webp_Pixels px{s.width, s.height, std::move(s.canvas)};
        return still(std::move(px));
    }
    if (rendered < count) {
        grid.cells = grid.cell + 1;
        grid.delays.resize(static_cast<std::size_t>(grid.cells));
    }
    return anim_grid_end(&grid);
}

}  // namespace

std::uint32_t webp_le24(Webp_Bytes d, std::size_t at) {
    return d[at] | static_cast<std::uint32_t>(d[at + 1]) << 8 | static_cast<std::uint32_t>(d[at + 2]) << 16;
}

bool webp_chunk(Webp_Bytes data, std::size_t* pos, Webp_Chunk* out) {
    *out = {};
    const std::size_t at = *pos;
    if (at > data.size() || data.size() - at < 8) return false;
    const std::uint32_t size = le32(data, at + 4);
    if (size > data.size() - at - 8) return false;
    std::memcpy(out->id.data(), &data[at], 4);
    out->payload = data.subspan(at + 8, size);
    const std::size_t pad = size & 1;
    out->padded = data.subspan(at + 8, std::min<std::size_t>(size + pad, data.size() - at - 8));
    *pos = at + 8 + size + pad;
    return true;
}

bool webp_frame(const Webp_Bytes* alpha, const Webp_Chunk& chunk, Webp_Pixels* out) {
    *out = {};
    if (is(chunk, "VP8L")) return vp8l_decode_frame(chunk.payload, out);
    out->width = frame_size(chunk, 0);
    out->height = frame_size(chunk, 1);
    Gathered_Rows g{.px = out,
                    .full = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4};
    Rgba_Sink sink{.row = gather_row, .context = &g};
    if (!lossy_frame_rows(alpha, chunk, &sink)) {
        *out = {};
        return false;
    }
    return true;
}

std::optional<Image> webp_still_fitted(std::span<const std::uint8_t> data, int target, std::int64_t max_pixels,
                                       bool* still_picture, Declared_Size* size) {
    *still_picture = false;
    const Webp_Bytes area = riff_area(data);
    std::size_t pos = 0;
    Webp_Chunk c;
    if (area.empty() || !webp_chunk(area, &pos, &c)) return std::nullopt;
    int w = frame_size(c, 0), h = frame_size(c, 1);
    // In the extended layout, the last alpha chunk before the image is its alpha.
    Webp_Bytes alpha;
    bool have_alpha = false;
    if (is(c, "VP8X")) {
        if (c.payload.size() < 10 || (c.payload[0] & 2)) return std::nullopt;
        w = static_cast<int>(webp_le24(c.payload, 4)) + 1, h = static_cast<int>(webp_le24(c.payload, 7)) + 1;
        while (webp_chunk(area, &pos, &c) && !is(c, "VP8 ") && !is(c, "VP8L")) {
            if (is(c, "ALPH")) alpha = c.payload, have_alpha = true;
        }
    }
    if ((!is(c, "VP8L") && !is(c, "VP8 ")) || frame_size(c, 0) != w || frame_size(c, 1) != h || w < 1 || h < 1 ||
        std::int64_t{w} * h > std::min(max_pixels, canvas_pixels_max))
        return std::nullopt;
    *still_picture = true;
    *size = {w, h};
    Row_Shrink shrink;
    row_shrink_begin(&shrink, w, h, target);
    if (!placed_frame_shrunk(c, is(c, "VP8 ") && have_alpha ? &alpha : nullptr, Frame_Record{.w = w, .h = h}, w, h,
                             &shrink))
        return std::nullopt;
    return row_shrink_end(&shrink);
}

std::optional<Image> webp_decode(std::span<const std::uint8_t> data, std::int64_t max_pixels) {
    const Webp_Bytes area = riff_area(data);
    if (area.empty()) return std::nullopt;
    std::size_t pos = 0;
    Webp_Chunk first;
    if (!webp_chunk(area, &pos, &first)) return std::nullopt;
    const std::int64_t limit = std::min(max_pixels, canvas_pixels_max);
    if (is(first, "VP8 ") || is(first, "VP8L")) {
        if (std::int64_t{frame_size(first, 0)} * frame_size(first, 1) > limit) return std::nullopt;
        Webp_Pixels px;
        if (!webp_frame(nullptr, first, &px)) return std::nullopt;
        return still(std::move(px));
    }
    if (!is(first, "VP8X") || first.payload.size() < 10) return std::nullopt;
    const int cw = static_cast<int>(webp_le24(first.payload, 4)) + 1;
    const int ch = static_cast<int>(webp_le24(first.payload, 7)) + 1;
    if (std::int64_t{cw} * ch > limit) return std::nullopt;
    if (first.payload[0] & 2) return webp_animation(data, max_pixels);
    Webp_Bytes alpha;
    bool have_alpha = false;
    Webp_Chunk c;
    while (webp_chunk(area, &pos, &c)) {
        if (is(c, "ALPH")) {
            alpha = c.payload;
            have_alpha = true;
            continue;
        }
        if (!is(c, "VP8 ") && !is(c, "VP8L")) continue;
        if (frame_size(c, 0) != cw || frame_size(c, 1) != ch) return std::nullopt;
        Webp_Pixels px;
        if (!webp_frame(have_alpha ? &alpha : nullptr, c, &px)) return std::nullopt;
        if (px.width != cw || px.height != ch) return std::nullopt;
        return still(std::move(px));
    }
    return std::nullopt;
}

}  // namespace veska

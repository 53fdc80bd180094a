// GIF87a and GIF89a: the block parser reads every frame's record, and each step decodes
// one frame's LZW data and composes it on the logical screen with its disposal and
// transparent colour. Damaged image data only shortens its frame.
#include <algorithm>
#include <cstring>

#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/rows.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The frames' pixels a whole decode composes at most.
constexpr std::int64_t gif_frame_pixels_total = std::int64_t{1} << 28;

std::uint32_t le16(Bytes d, std::size_t at) {
    return d[at] | static_cast<std::uint32_t>(d[at + 1]) << 8;
}

// Skips data sub-blocks from `p`; the position after the terminating empty block, or none.
std::optional<std::size_t> skip_blocks(Bytes d, std::size_t p) {
    while (p < d.size()) {
        std::size_t len = d[p];
        if (len == 0) return p + 1;
        p += 1 + len;
    }
    return std::nullopt;
}

// Reads LZW codes least significant bit first across the data sub-blocks.
struct Code_Reader {
    Bytes d;
    std::size_t p;         // next sub-block length byte
    std::size_t left = 0;  // bytes left in the current sub-block
    std::uint32_t bits = 0;
    int count = 0;
    bool done = false;

    int read(int size) {
        while (count < size) {
            if (left == 0) {
                if (p >= d.size() || d[p] == 0) {
                    done = true;
                    return -1;
                }
                left = d[p++];
            }
            if (p >= d.size()) {
                done = true;
                return -1;
            }
            bits |= static_cast<std::uint32_t>(d[p++]) << count;
            count += 8;
            --left;
        }
        int code = static_cast<int>(bits & ((1u << size) - 1));
        bits >>= size;
        count -= size;
        return code;
    }
};

// Decodes up to `limit` indices; the count written.
std::size_t lzw_decode(Bytes d, const Frame_Record& f, std::uint8_t* out, std::size_t limit) {
    static thread_local std::uint16_t prefix[4096];
    static thread_local std::uint8_t suffix[4096], first[4096];
    static thread_local std::uint16_t length[4096];
    const int clear = 1 << f.code_size, end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = first[i] = static_cast<std::uint8_t>(i);
        length[i] = 1;
    }
    Code_Reader r{.d = d, .p = f.data_at};
    int next = clear + 2, size = f.code_size + 1, prev = -1;
    std::size_t n = 0;
    auto emit = [&](int code) {
        // Writes the string of `code` backwards from its last byte, following its prefixes
        // (dropping bytes past the limit).
        const std::size_t len = length[code];
        std::size_t c = static_cast<std::size_t>(code);
        std::size_t at = n + len;
        for (; at > limit; --at) c = prefix[c];
        for (std::uint8_t* o = out + at; o > out + n;) {
            *--o = suffix[c];
            c = prefix[c];
        }
        n = std::min(n + len, limit);
    };
    while (n < limit) {
        int code = r.read(size);
        if (code < 0) break;
        if (code == clear) {
            next = clear + 2;
            size = f.code_size + 1;
            prev = -1;
            continue;
        }
        if (code == end) break;
        if (prev < 0) {
            if (code >= clear) break;
            emit(code);
            prev = code;
            continue;
        }
        if (code > next || (code == next && next == 4096)) break;
        std::uint8_t head;
        if (code == next) {
            head = first[prev];
            // The new entry is prev + first(prev); write it through the table.
            if (next <= 4095) {
                prefix[next] = static_cast<std::uint16_t>(prev);
                suffix[next] = head;
                first[next] = first[prev];
                length[next] = static_cast<std::uint16_t>(std::min<int>(length[prev] + 1, 4096));
            }
            emit(code);
        } else {
            head = first[code];
            emit(code);
            if (next <= 4095) {
                prefix[next] = static_cast<std::uint16_t>(prev);
                suffix[next] = head;
                first[next] = first[prev];
                length[next] = static_cast<std::uint16_t>(std::min<int>(length[prev] + 1, 4096));
            }
        }
        if (next <= 4095) {
            ++next;
            if (next == (1 << size) && size < 12) ++size;
        }
        prev = code;
    }
    return n;
}

std::size_t canvas_at(int sw, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x)) * 4;
}

// The frame's colour table as RGBA, missing entries opaque black.
void frame_palette(const Frame_Steps& s, const Frame_Record& f, std::uint8_t (*palette)[4]) {
    const Bytes table = s.data.subspan(f.palette_at, f.palette_size);
    for (int k = 0; k < 256; ++k) {
        std::size_t at = static_cast<std::size_t>(k) * 3;
        bool have = at + 2 < table.size();
        palette[k][0] = have ? table[at] : 0;
        palette[k][1] = have ? table[at + 1] : 0;
        palette[k][2] = have ? table[at + 2] : 0;
        palette[k][3] = 255;
    }
}

// The frame's row (from its top) that source row r is drawn on, through the four passes
// when interlaced.
int frame_row_of(const Frame_Record& f, int r) {
    if (!f.interlaced) return r;
    int p1 = (f.h + 7) / 8, p2 = (f.h + 3) / 8, p3 = (f.h + 1) / 4;
    if (r < p1) return r * 8;
    r -= p1;
    if (r < p2) return 4 + r * 8;
    r -= p2;
    if (r < p3) return 2 + r * 4;
    r -= p3;
    return 1 + r * 2;
}

void draw_run(std::uint8_t* to, const std::uint8_t* from, int count, const std::uint8_t (*palette)[4],
              int transparent) {
    for (int x = 0; x < count; ++x, to += 4) {
        const int index = from[x];
        if (index != transparent) std::memcpy(to, palette[index], 4);
    }
}

void draw_frame(Frame_Steps* s, const Frame_Record& f, std::size_t n) {
    const int sw = s->width, sh = s->height;
    std::uint8_t palette[256][4];
    frame_palette(*s, f, palette);
    // Row by row over the indices decoded (a short frame ends part way through a row).
    const auto fw = static_cast<std::size_t>(f.w);
    const int columns = std::min(f.w, sw - f.x);
    for (std::size_t start = 0, row = 0; start < n && columns > 0; start += fw, ++row) {
        const int cy = f.y + frame_row_of(f, static_cast<int>(row));
        if (cy >= sh) continue;
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(columns), n - start));
        draw_run(&s->canvas[canvas_at(sw, f.x, cy)], &s->indices[start], count, palette, f.transparent);
    }
}

// A frame's indices into `s->indices`; how many were decoded.
std::size_t decode_indices(Frame_Steps* s, const Frame_Record& f) {
    const std::size_t limit = static_cast<std::size_t>(f.w) * static_cast<std::size_t>(f.h);
    if (s->indices.size() < limit) s->indices.assign(limit, 0);
    return lzw_decode(s->data, f, s->indices.data(), limit);
}

}  // namespace

bool gif_begin(Frame_Steps* s, Bytes d, std::int64_t max_pixels) {
    *s = Frame_Steps{};
    if (d.size() < 13 || (std::memcmp(d.data(), "GIF87a", 6) != 0 && std::memcmp(d.data(), "GIF89a", 6) != 0))
        return false;
    const int sw = static_cast<int>(le16(d, 6)), sh = static_cast<int>(le16(d, 8));
    const std::int64_t screen = static_cast<std::int64_t>(sw) * sh;
    if (sw == 0 || sh == 0 || screen > std::min(max_pixels, image_pixels_max)) return false;
    std::size_t p = 13, global_at = 0, global_size = 0;
    if (d[10] & 0x80) {
        std::size_t size = 3u << ((d[10] & 7) + 1);
        if (p + size > d.size()) return false;
        global_at = p;
        global_size = size;
        p += size;
    }
    int delay = 0, disposal = 0, transparent = -1;
    while (p < d.size() && s->frames.size() < frames_records_max) {
        std::uint8_t b = d[p];
        if (b == 0x21) {
            if (d.size() - p < 3) break;
            if (d.size() - p >= 8 && d[p + 1] == 0xF9 && d[p + 2] == 4) {
                std::uint8_t packed = d[p + 3];
                disposal = (packed >> 2) & 7;
                delay = static_cast<int>(le16(d, p + 4)) * 10;
                transparent = (packed & 1) ? d[p + 6] : -1;
            }
            auto after = skip_blocks(d, p + 2);
            if (!after) break;
            p = *after;
        } else if (b == 0x2C) {
            if (d.size() - p < 10) break;
            Frame_Record f{.x = static_cast<int>(le16(d, p + 1)),
                           .y = static_cast<int>(le16(d, p + 3)),
                           .w = static_cast<int>(le16(d, p + 5)),
                           .h = static_cast<int>(le16(d, p + 7)),
                           .delay_ms = delay,
                           .dispose = disposal,
                           .transparent = transparent};
            std::uint8_t flags = d[p + 9];
            f.interlaced = (flags & 0x40) != 0;
            p += 10;
            if (flags & 0x80) {
                std::size_t size = 3u << ((flags & 7) + 1);
                if (p + size > d.size()) break;
                f.palette_at = p;
                f.palette_size = size;
                p += size;
            } else {
                f.palette_at = global_at;
                f.palette_size = global_size;
            }
            if (p >= d.size()) break;
            f.code_size = d[p++];
            f.data_at = p;
            const std::int64_t pixels = static_cast<std::int64_t>(f.w) * f.h;
            if (f.w == 0 || f.h == 0 || pixels > screen || f.code_size < 1 || f.code_size > 11) break;
            auto after = skip_blocks(d, p);
            f.complete = after.has_value();
            s->frames.push_back(f);
            delay = disposal = 0;
            transparent = -1;
            if (!after) break;
            p = *after;
        } else {
            break;
        }
    }
    if (s->frames.empty()) {
        *s = Frame_Steps{};
        return false;
    }
    s->kind = Frames_Kind::Gif;
    s->width = sw;
    s->height = sh;
    s->data = d;
    return true;
}

bool gif_step(Frame_Steps* s, int* delay_ms) {
    if (s->next > 0) {
        // What the frame drawn last asked to leave behind.
        const Frame_Record& last = s->frames[s->next - 1];
        if (last.dispose == 2)
            frames_clear(s, last);
        else if (last.dispose == 3)
            frames_restore(s, last);
    }
    if (s->next >= s->frames.size()) return false;
    const Frame_Record& f = s->frames[s->next];
    const std::size_t n = decode_indices(s, f);
    frames_canvas(s);
    if (f.dispose == 3) frames_save(s, f);
    draw_frame(s, f, n);
    ++s->next;
    *delay_ms = f.delay_ms;
    return true;
}

bool gif_shown_still(Frame_Steps* s) {
    frames_keep_within(s, gif_frame_pixels_total);
    return s->frames.size() < 2 || !anim_grid_possible(s->width, s->height);
}

bool gif_first_shrunk(Frame_Steps* s, Row_Shrink* shrink) {
    if (s->frames.empty()) return false;
    const Frame_Record& f = s->frames[0];
    const std::size_t n = decode_indices(s, f);
    std::uint8_t palette[256][4];
    frame_palette(*s, f, palette);
    // Which source row each of the frame's rows shows; −1 for one the data ended before.
    std::vector<int> source(static_cast<std::size_t>(f.h), -1);
    const auto fw = static_cast<std::size_t>(f.w);
    for (std::size_t start = 0, row = 0; start < n; start += fw, ++row)
        source[static_cast<std::size_t>(frame_row_of(f, static_cast<int>(row)))] = static_cast<int>(row);
    const int columns = std::min(f.w, s->width - f.x);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(s->width) * 4);
    for (int y = 0; y < s->height; ++y) {
        std::fill(rgba.begin(), rgba.end(), 0);
        const int r = y >= f.y && y - f.y < f.h ? source[static_cast<std::size_t>(y - f.y)] : -1;
        if (r >= 0 && columns > 0) {
            const std::size_t start = static_cast<std::size_t>(r) * fw;
            const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(columns), n - start));
            draw_run(&rgba[static_cast<std::size_t>(f.x) * 4], &s->indices[start], count, palette, f.transparent);
        }
        row_shrink_add(shrink, rgba.data());
    }
    return true;
}

std::optional<Image> gif_decode(Bytes d, std::int64_t max_pixels) {
    Frame_Steps s;
    if (!gif_begin(&s, d, max_pixels)) return std::nullopt;
    Anim_Grid grid;
    const std::size_t count = !gif_shown_still(&s) &&
                                      anim_grid_begin(&grid, s.width, s.height, static_cast<int>(s.frames.size()))
                                  ? s.frames.size()
                                  : 1;
    int delay = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!frames_step(&s, &delay)) break;
        if (count > 1) anim_grid_frame(&grid, static_cast<int>(i), s.canvas, delay);
    }
    if (count > 1) return anim_grid_end(&grid);
    Image img;
    img.width = s.width;
    img.height = s.height;
    img.pixels = std::move(s.canvas);
    img.version = 1;
    return img;
}

}  // namespace veska

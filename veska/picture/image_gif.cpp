// GIF87a and GIF89a: the block parser reads every frame's record, and each step decodes
// one frame's LZW data and composes it on the logical screen with its disposal and
// transparent colour. Damaged image data only shortens its frame.
#include <algorithm>
#include <cstring>
#include <memory>

#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/rows.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The frames' pixels a whole decode composes at most.
constexpr std::int64_t gif_frame_pixels_total = std::int64_t{1} << 28;
// The indices of a first frame composed at a smaller size held at once.
constexpr std::size_t gif_band_bytes = std::size_t{4} << 20, gif_interlaced_band_bytes = std::size_t{32} << 20;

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

// An LZW decoder that hands out its indices in pieces: a string cut at the end of one
// piece goes on at the start of the next.
struct Lzw {
    Code_Reader r;
    int code_size = 0, clear = 0, end = 0, next = 0, size = 0, prev = -1;
    int pending = -1;  // the code whose string was cut, and how much of it is written
    std::size_t pending_at = 0;
    bool ended = false;
    std::uint16_t prefix[4096], length[4096];
    std::uint8_t suffix[4096], first[4096];
};

void lzw_begin(Lzw* z, Bytes d, const Frame_Record& f) {
    z->r = Code_Reader{.d = d, .p = f.data_at};
    z->code_size = f.code_size;
    z->clear = 1 << f.code_size, z->end = z->clear + 1;
    z->next = z->clear + 2, z->size = f.code_size + 1, z->prev = -1;
    z->pending = -1, z->ended = false;
    for (int i = 0; i < z->clear; ++i) {
        z->prefix[i] = 0;
        z->suffix[i] = z->first[i] = static_cast<std::uint8_t>(i);
        z->length[i] = 1;
    }
}

// Up to `limit` further indices into `out`; the count written (fewer once the data ends).
std::size_t lzw_take(Lzw* z, std::uint8_t* out, std::size_t limit) {
    std::size_t n = 0;
    // Writes bytes from `done` on of the string of `code` (walked back from its last byte
    // through its prefixes), as many as fit; a string cut short is left pending.
    auto emit = [&](int code, std::size_t done) {
        const std::size_t len = z->length[code];
        const std::size_t stop = std::min(len, done + (limit - n));
        std::size_t c = static_cast<std::size_t>(code);
        for (std::size_t at = len; at > stop; --at) c = z->prefix[c];
        for (std::uint8_t* o = out + n + (stop - done); o > out + n;) {
            *--o = z->suffix[c];
            c = z->prefix[c];
        }
        n += stop - done;
        z->pending = stop < len ? code : -1;
        z->pending_at = stop;
    };
    if (z->pending >= 0) emit(z->pending, z->pending_at);
    while (n < limit && !z->ended) {
        const int code = z->r.read(z->size);
        if (code < 0 || code == z->end) {
            z->ended = true;
            break;
        }
        if (code == z->clear) {
            z->next = z->clear + 2;
            z->size = z->code_size + 1;
            z->prev = -1;
            continue;
        }
        if (z->prev < 0) {
            if (code >= z->clear) {
                z->ended = true;
                break;
            }
            emit(code, 0);
            z->prev = code;
            continue;
        }
        if (code > z->next || (code == z->next && z->next == 4096)) {
            z->ended = true;
            break;
        }
        // The new entry is prev + the first byte of code's string (of prev's when code is
        // the entry being made); written before a string of its own code is emitted.
        const int prev = z->prev, head = code == z->next ? z->first[prev] : z->first[code];
        auto add_entry = [&] {
            if (z->next > 4095) return;
            z->prefix[z->next] = static_cast<std::uint16_t>(prev);
            z->suffix[z->next] = static_cast<std::uint8_t>(head);
            z->first[z->next] = z->first[prev];
            z->length[z->next] = static_cast<std::uint16_t>(std::min<int>(z->length[prev] + 1, 4096));
        };
        if (code == z->next) {
            add_entry();
            emit(code, 0);
        } else {
            emit(code, 0);
            add_entry();
        }
        if (z->next <= 4095) {
            ++z->next;
            if (z->next == (1 << z->size) && z->size < 12) ++z->size;
        }
        z->prev = code;
    }
    return n;
}

// Decodes up to `limit` indices; the count written.
std::size_t lzw_decode(Bytes d, const Frame_Record& f, std::uint8_t* out, std::size_t limit) {
    static thread_local Lzw z;
    lzw_begin(&z, d, f);
    return lzw_take(&z, out, limit);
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
    std::uint8_t palette[256][4];
    frame_palette(*s, f, palette);
    // The frame's indices are decoded a band of rows at a time. An interlaced frame's rows
    // come in four passes over the whole frame, so each of its bands decodes the data again
    // from the start and keeps the rows that fall in it: larger bands, fewer passes.
    const auto fw = static_cast<std::size_t>(f.w);
    const std::size_t band_bytes = f.interlaced ? gif_interlaced_band_bytes : gif_band_bytes;
    const int band_rows = static_cast<int>(std::clamp<std::size_t>(band_bytes / fw, 1, static_cast<std::size_t>(f.h)));
    s->indices.assign(static_cast<std::size_t>(band_rows) * fw, 0);
    std::vector<std::size_t> decoded(static_cast<std::size_t>(band_rows));  // indices decoded of each row
    std::vector<std::uint8_t> passed(fw);                                   // rows outside the band
    auto lzw = std::make_unique<Lzw>();
    int band_first = -band_rows, stored = 0;  // the band's first row; the next row the decoder gives
    auto fill_band = [&] {
        if (f.interlaced || band_first == 0) lzw_begin(lzw.get(), s->data, f), stored = 0;
        std::fill(decoded.begin(), decoded.end(), 0);
        for (; stored < f.h; ++stored) {
            const int row = frame_row_of(f, stored);
            if (!f.interlaced && row >= band_first + band_rows) break;
            const bool kept = row >= band_first && row < band_first + band_rows;
            const std::size_t at = static_cast<std::size_t>(row - band_first) * fw;
            const std::size_t n = lzw_take(lzw.get(), kept ? &s->indices[at] : passed.data(), fw);
            if (kept) decoded[static_cast<std::size_t>(row - band_first)] = n;
            if (n < fw) break;  // the data ended
        }
    };
    const int columns = std::min(f.w, s->width - f.x);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(s->width) * 4);
    for (int y = 0; y < s->height; ++y) {
        std::fill(rgba.begin(), rgba.end(), 0);
        const int r = y - f.y;
        if (r >= 0 && r < f.h && columns > 0) {
            if (r >= band_first + band_rows) {
                band_first = r;
                fill_band();
            }
            const auto k = static_cast<std::size_t>(r - band_first);
            const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(columns), decoded[k]));
            draw_run(&rgba[static_cast<std::size_t>(f.x) * 4], &s->indices[k * fw], count, palette, f.transparent);
        }
        row_shrink_add(shrink, rgba.data());
    }
    return true;
}

std::optional<Image> gif_decode(Bytes d, std::int64_t max_pixels) {
    Frame_Steps s;
    if (!gif_begin(&s, d, max_pixels)) return std::nullopt;
    Anim_Grid grid;
    const std::size_t count =
        !gif_shown_still(&s) && anim_grid_begin(&grid, s.width, s.height, static_cast<int>(s.frames.size()))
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

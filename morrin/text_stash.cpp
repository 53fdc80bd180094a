#include "morrin/text_stash.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <deque>
#include <memory>
#include <unordered_map>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace morrin {

namespace {

struct Face {
    std::string name;
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, line_gap = 0;  // font units
    std::vector<int> fallbacks;
    bool emboldened = false;
    std::span<const std::uint8_t> bytes;  // the whole file, for the tables stb_truetype does not read
};

// ---- pair kerning from GPOS ----
// stb_truetype reads pair adjustments only when they carry nothing but an x advance and
// sit in plain lookups; variable faces such as Inter add device offsets and wrap their
// lookups in extensions. This reader takes the x advance of every pair-adjustment lookup of
// the "kern" features, through extensions, with all reads bounds-checked.

struct Table {
    std::span<const std::uint8_t> b;
    std::uint32_t at = 0;  // this table's offset in `b`
    bool ok(std::uint32_t off, std::uint32_t n) const { return std::uint64_t(at) + off + n <= b.size(); }
    std::uint16_t u16(std::uint32_t off) const {
        return ok(off, 2) ? std::uint16_t(b[at + off] << 8 | b[at + off + 1]) : 0;
    }
    std::int16_t s16(std::uint32_t off) const { return std::int16_t(u16(off)); }
    std::uint32_t u32(std::uint32_t off) const { return std::uint32_t(u16(off)) << 16 | u16(off + 2); }
    Table sub(std::uint32_t off) const { return {b, ok(off, 0) ? at + off : std::uint32_t(b.size())}; }
};

// The coverage index of `glyph`, or -1.
int coverage_index(const Table& c, int glyph) {
    std::uint16_t format = c.u16(0), n = c.u16(2);
    if (format == 1) {
        int lo = 0, hi = int(n) - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2, g = c.u16(4 + 2 * std::uint32_t(mid));
            if (g == glyph) return mid;
            if (g < glyph) lo = mid + 1; else hi = mid - 1;
        }
    } else if (format == 2) {
        int lo = 0, hi = int(n) - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            std::uint32_t r = 4 + 6 * std::uint32_t(mid);
            int first = c.u16(r), last = c.u16(r + 2);
            if (glyph < first) hi = mid - 1;
            else if (glyph > last) lo = mid + 1;
            else return c.u16(r + 4) + glyph - first;
        }
    }
    return -1;
}

int class_of(const Table& c, int glyph) {
    std::uint16_t format = c.u16(0);
    if (format == 1) {
        int start = c.u16(2), n = c.u16(4);
        return glyph >= start && glyph < start + n ? c.u16(6 + 2 * std::uint32_t(glyph - start)) : 0;
    }
    if (format == 2) {
        int lo = 0, hi = int(c.u16(2)) - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            std::uint32_t r = 4 + 6 * std::uint32_t(mid);
            if (glyph < c.u16(r)) hi = mid - 1;
            else if (glyph > c.u16(r + 2)) lo = mid + 1;
            else return c.u16(r + 4);
        }
    }
    return 0;
}

std::uint32_t value_size(std::uint16_t format) {
    return 2 * std::uint32_t(std::popcount(unsigned(format & 0xFF)));
}
// The x advance of a value record (0 when the format has none).
int x_advance(const Table& t, std::uint32_t record, std::uint16_t format) {
    if (!(format & 4)) return 0;
    return t.s16(record + 2 * std::uint32_t(std::popcount(unsigned(format & 3))));
}

// A pair-adjustment subtable's x advance for the first glyph; nullopt when it does not apply.
std::optional<int> pair_adjust(const Table& st, int left, int right) {
    std::uint16_t format = st.u16(0), vf1 = st.u16(4), vf2 = st.u16(6);
    int index = coverage_index(st.sub(st.u16(2)), left);
    if (index < 0) return std::nullopt;
    if (format == 1) {
        if (index >= st.u16(8)) return std::nullopt;
        Table set = st.sub(st.u16(10 + 2 * std::uint32_t(index)));
        std::uint32_t rec = 2 + value_size(vf1) + value_size(vf2);
        int lo = 0, hi = int(set.u16(0)) - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            std::uint32_t at = 2 + rec * std::uint32_t(mid);
            int g = set.u16(at);
            if (g == right) return x_advance(set, at + 2, vf1);
            if (g < right) lo = mid + 1; else hi = mid - 1;
        }
        return std::nullopt;
    }
    if (format == 2) {
        int c1 = class_of(st.sub(st.u16(8)), left), c2 = class_of(st.sub(st.u16(10)), right);
        int n1 = st.u16(12), n2 = st.u16(14);
        if (c1 >= n1 || c2 >= n2) return std::nullopt;
        std::uint32_t rec = value_size(vf1) + value_size(vf2);
        return x_advance(st, 16 + (std::uint32_t(c1) * std::uint32_t(n2) + std::uint32_t(c2)) * rec, vf1);
    }
    return std::nullopt;
}

// The pair's kerning in font units from the "kern" features' pair-adjustment lookups.
int gpos_kern(const Face& f, int left, int right) {
    if (f.info.gpos == 0 || f.bytes.empty()) return 0;
    Table gpos{f.bytes, std::uint32_t(f.info.gpos)};
    if (gpos.u16(0) != 1) return 0;
    Table features = gpos.sub(gpos.u16(6)), lookups = gpos.sub(gpos.u16(8));
    int total = 0;
    std::uint16_t seen[64];
    int n_seen = 0;
    for (std::uint32_t i = 0, n = features.u16(0); i < n; ++i) {
        std::uint32_t rec = 2 + 6 * i;
        if (features.u32(rec) != 0x6B65726Eu) continue;  // "kern"
        Table feature = features.sub(features.u16(rec + 4));
        for (std::uint32_t k = 0, m = feature.u16(2); k < m; ++k) {
            std::uint16_t li = feature.u16(4 + 2 * k);
            // A lookup named by the feature of several scripts counts once.
            if (std::find(seen, seen + n_seen, li) != seen + n_seen) continue;
            if (n_seen < 64) seen[n_seen++] = li;
            if (li >= lookups.u16(0)) continue;
            Table lookup = lookups.sub(lookups.u16(2 + 2 * std::uint32_t(li)));
            std::uint16_t type = lookup.u16(0);
            for (std::uint32_t t = 0, ns = lookup.u16(4); t < ns; ++t) {
                Table st = lookup.sub(lookup.u16(6 + 2 * t));
                if (type == 9) {  // extension: the real subtable further on
                    if (st.u16(0) != 1 || st.u16(2) != 2) continue;
                    st = st.sub(st.u32(4));
                } else if (type != 2) {
                    break;
                }
                if (auto v = pair_adjust(st, left, right)) {
                    total += *v;
                    break;  // the first subtable that applies ends the lookup
                }
            }
        }
    }
    return total;
}

int kern_advance(const Face& f, int left, int right) {
    if (f.info.kern) return stbtt_GetGlyphKernAdvance(&f.info, left, right);
    return gpos_kern(f, left, right);
}

// A synthetic bold's strength at a size: its advances widen by a hundredth of the size (as
// Inter's bold widens its regular) and its ink spreads right by a 24th, in whole pixels and
// at least one (as its stems thicken).
float embolden_advance(float size) {
    return size / 100;
}
int embolden_pixels(float size) {
    return std::max(1, int(size / 24 + 0.5f));
}

struct Slot_Key {
    int face = 0, glyph = 0;
    std::uint32_t size_q = 0;
    int phase = 0;
    bool operator==(const Slot_Key&) const = default;
};
struct Slot_Key_Hash {
    std::size_t operator()(const Slot_Key& k) const {
        std::uint64_t h = (std::uint64_t(std::uint32_t(k.face)) << 48) ^ (std::uint64_t(std::uint32_t(k.glyph)) << 24) ^
                          (std::uint64_t(k.size_q) << 2) ^ std::uint64_t(k.phase);
        return std::size_t(h * 0x9E3779B97F4A7C15ull);
    }
};

// One decoded code point and the bytes it took (U+FFFD for a bad sequence, one byte).
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {U'\uFFFD', 1};
    if (len == 1) return {c, 1};
    char32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {U'\uFFFD', 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

}  // namespace

struct Font_Stash {
    std::deque<Face> faces;  // stable: stbtt keeps pointers into its own record
    std::deque<std::vector<std::uint8_t>> owned;
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    int shelf_x = 0, shelf_y = 0, shelf_h = 0;  // the open shelf of the packer
    int shelf_left = 0;                         // where its shelves start: the free part after growth
    std::unordered_map<Slot_Key, Stash_Slot, Slot_Key_Hash> slots;
    std::array<int, 4> dirty{};
    bool grown = false;
};

Font_Stash* stash_new(int width, int height) {
    auto* fs = new Font_Stash{};
    fs->w = width;
    fs->h = height;
    fs->pixels.assign(std::size_t(width) * std::size_t(height), 0);
    fs->dirty = {width, height, 0, 0};
    return fs;
}

void stash_free(Font_Stash* fs) {
    delete fs;
}

int stash_add_font(Font_Stash& fs, std::string name, std::span<const std::uint8_t> data) {
    if (data.size() < 12) return -1;
    int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0) return -1;
    Face f{.name = std::move(name), .bytes = data};
    if (!stbtt_InitFont(&f.info, data.data(), offset)) return -1;
    stbtt_GetFontVMetrics(&f.info, &f.ascent, &f.descent, &f.line_gap);
    if (f.ascent <= f.descent) return -1;
    fs.faces.push_back(std::move(f));
    return int(fs.faces.size() - 1);
}

int stash_add_font_owned(Font_Stash& fs, std::string name, std::vector<std::uint8_t> data) {
    fs.owned.push_back(std::move(data));
    int id = stash_add_font(fs, std::move(name), fs.owned.back());
    if (id < 0) fs.owned.pop_back();
    return id;
}

bool stash_embolden(Font_Stash& fs, int face) {
    if (face < 0 || face >= int(fs.faces.size())) return false;
    fs.faces[std::size_t(face)].emboldened = true;
    return true;
}

int stash_face_count(const Font_Stash& fs) {
    return int(fs.faces.size());
}

bool stash_add_fallback(Font_Stash& fs, int base, int fallback) {
    int n = int(fs.faces.size());
    if (base < 0 || base >= n || fallback < 0 || fallback >= n) return false;
    auto& list = fs.faces[std::size_t(base)].fallbacks;
    if (int(list.size()) >= stash_max_fallbacks) return false;
    list.push_back(fallback);
    return true;
}

std::span<const int> stash_fallbacks(const Font_Stash& fs, int base) {
    if (base < 0 || base >= int(fs.faces.size())) return {};
    return fs.faces[std::size_t(base)].fallbacks;
}

Stash_Metrics stash_metrics(const Font_Stash& fs, int face, float size) {
    if (face < 0 || face >= int(fs.faces.size())) return {};
    const Face& f = fs.faces[std::size_t(face)];
    float s = size / float(f.ascent - f.descent);
    return {f.ascent * s, f.descent * s, f.line_gap * s};
}

void stash_layout(const Font_Stash& fs, int face, std::string_view text, float size, std::vector<Stash_Glyph>& out) {
    out.clear();
    if (face < 0 || face >= int(fs.faces.size()) || size <= 0) return;
    const Face& primary = fs.faces[std::size_t(face)];
    int prev_face = -1, prev_glyph = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = next_code_point(text, i);
        int use = face;
        int glyph = stbtt_FindGlyphIndex(&primary.info, int(cp));
        if (glyph == 0)
            for (int fb : primary.fallbacks)
                if (int g = stbtt_FindGlyphIndex(&fs.faces[std::size_t(fb)].info, int(cp)); g != 0) {
                    use = fb;
                    glyph = g;
                    break;
                }
        const Face& f = fs.faces[std::size_t(use)];
        float s = size / float(f.ascent - f.descent);
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&f.info, glyph, &advance, &lsb);
        if (prev_face == use && !out.empty())
            out.back().advance += float(kern_advance(f, prev_glyph, glyph)) * s;
        float bold = f.emboldened ? embolden_advance(size) : 0;
        out.push_back({use, glyph, float(advance) * s + bold, std::uint32_t(i)});
        prev_face = use;
        prev_glyph = glyph;
        i += len;
    }
}

namespace {

// Doubles the atlas (width first), keeping its texels where they are.
bool grow(Font_Stash& fs) {
    int nw = fs.w <= fs.h ? fs.w * 2 : fs.w, nh = fs.w <= fs.h ? fs.h : fs.h * 2;
    if (nw > stash_max_side || nh > stash_max_side) return false;
    std::vector<std::uint8_t> px(std::size_t(nw) * std::size_t(nh), 0);
    for (int y = 0; y < fs.h; ++y)
        std::copy_n(fs.pixels.begin() + std::ptrdiff_t(y) * fs.w, fs.w, px.begin() + std::ptrdiff_t(y) * nw);
    fs.pixels = std::move(px);
    // Shelves go on in the new part only: the columns on the right, or the rows below.
    fs.shelf_left = fs.shelf_x = nw > fs.w ? fs.w : 0;
    fs.shelf_y = nw > fs.w ? 0 : fs.h;
    fs.shelf_h = 0;
    fs.w = nw;
    fs.h = nh;
    fs.grown = true;
    fs.dirty = {0, 0, fs.w, fs.h};
    return true;
}

// A place for a w × h box (one texel of gap), growing the atlas when it is full.
bool pack(Font_Stash& fs, int w, int h, int& x, int& y) {
    while (true) {
        if (fs.shelf_x + w + 1 > fs.w) {  // next shelf
            fs.shelf_y += fs.shelf_h + 1;
            fs.shelf_x = fs.shelf_left;
            fs.shelf_h = 0;
        }
        if (fs.shelf_x + w + 1 <= fs.w && fs.shelf_y + h + 1 <= fs.h) {
            x = fs.shelf_x;
            y = fs.shelf_y;
            fs.shelf_x += w + 1;
            fs.shelf_h = std::max(fs.shelf_h, h);
            return true;
        }
        if (!grow(fs)) return false;
    }
}

}  // namespace

const Stash_Slot* stash_glyph(Font_Stash& fs, int face, int glyph, float size, int phase) {
    if (face < 0 || face >= int(fs.faces.size()) || size <= 0) return nullptr;
    Slot_Key key{face, glyph, std::uint32_t(size * 4), std::clamp(phase, 0, 3)};
    if (auto it = fs.slots.find(key); it != fs.slots.end()) return &it->second;
    const Face& f = fs.faces[std::size_t(face)];
    float s = float(key.size_q) / 4 / float(f.ascent - f.descent);
    float shift = float(key.phase) / 4;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&f.info, glyph, s, s, shift, 0, &x0, &y0, &x1, &y1);
    int spread = f.emboldened && x1 > x0 ? embolden_pixels(float(key.size_q) / 4) : 0;
    Stash_Slot slot{.w = x1 - x0 + spread, .h = y1 - y0, .bearing_x = x0, .bearing_y = y0};
    if (slot.w > 0 && slot.h > 0) {
        if (!pack(fs, slot.w, slot.h, slot.x, slot.y)) return nullptr;
        std::uint8_t* origin = fs.pixels.data() + slot.x + std::size_t(slot.y) * std::size_t(fs.w);
        stbtt_MakeGlyphBitmapSubpixel(&f.info, origin, slot.w - spread, slot.h, fs.w, s, s, shift, 0, glyph);
        // Bold from the regular outline: each texel takes the strongest of the `spread`
        // texels on its left (right to left, so each reads texels not yet spread).
        for (int y = 0; spread > 0 && y < slot.h; ++y) {
            std::uint8_t* row = origin + std::size_t(y) * std::size_t(fs.w);
            for (int x = slot.w - 1; x >= 0; --x)
                for (int k = 1; k <= spread && x - k >= 0; ++k) row[x] = std::max(row[x], row[x - k]);
        }
        fs.dirty = {std::min(fs.dirty[0], slot.x), std::min(fs.dirty[1], slot.y),
                    std::max(fs.dirty[2], slot.x + slot.w), std::max(fs.dirty[3], slot.y + slot.h)};
    } else {
        slot.w = slot.h = 0;
    }
    return &fs.slots.emplace(key, slot).first->second;
}

std::array<int, 2> stash_size(const Font_Stash& fs) {
    return {fs.w, fs.h};
}

std::span<const std::uint8_t> stash_pixels(const Font_Stash& fs) {
    return fs.pixels;
}

std::array<int, 4> stash_take_dirty(Font_Stash& fs) {
    auto d = fs.dirty;
    fs.dirty = {fs.w, fs.h, 0, 0};
    return d;
}

bool stash_take_grown(Font_Stash& fs) {
    return std::exchange(fs.grown, false);
}

}  // namespace morrin

// Window titles through the text library (title_text.hpp).
#include "comp/output/title_text.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ostel/bidi/bidi.hpp"
#include "ostel/cache.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/ostel.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/parse/parse.hpp"
#include "ostel/raster/atlas.hpp"
#include "ostel/raster/glyph.hpp"
#include "ostel/shape/shape.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/text/fonts/builtin_faces.hpp"

namespace comp {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

// A face and the bytes it reads from, which live as long as it does.
struct Face {
    std::pmr::vector<std::uint8_t> bytes;
    ostel::Font font{};
    ~Face() { ostel::font_destroy(&font); }
};

// A face read from a font file the font configuration names: a collection's face taken out
// of it. Null when it cannot be read or parsed.
std::unique_ptr<Face> face_from_file(const char* path, int index, std::size_t* bytes_left) {
    std::pmr::vector<std::uint8_t> file;
    if (veska::read_font_file(path, file) != veska::Read_Error::None || file.size() > *bytes_left) return nullptr;
    auto face = std::make_unique<Face>();
    veska::Face_Bytes one = veska::sfnt_face_extract(file, index, std::pmr::get_default_resource());
    if (!one.ok) return nullptr;
    face->bytes = one.owned ? std::move(one.owned_bytes) : std::move(file);
    auto loaded = ostel::font_load(face->bytes);
    if (!loaded) return nullptr;
    face->font = std::move(*loaded);
    *bytes_left -= face->bytes.size();
    return face;
}

// A face of the built-in bytes, which the program keeps.
std::unique_ptr<Face> face_from_bytes(std::span<const std::uint8_t> bytes, float weight) {
    if (bytes.empty()) return nullptr;
    auto loaded = ostel::font_load(bytes);
    if (!loaded) return nullptr;
    auto face = std::make_unique<Face>();
    face->font = std::move(*loaded);
    if (weight > 0) (void)ostel::font_set_variation(face->font, ostel::parse::make_tag("wght"), weight);
    return face;
}

struct Glyph_Key {
    const ostel::Font* font;
    std::uint16_t glyph;
    std::uint8_t phase;
    std::uint32_t size_q;  // pixels per em × 4
    bool operator==(const Glyph_Key&) const = default;
};
struct Glyph_Key_Hash {
    std::size_t operator()(const Glyph_Key& k) const {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.font) * 0x9E3779B97F4A7C15ull;
        h ^= std::uint64_t{k.glyph} << 40 ^ std::uint64_t{k.size_q} << 8 ^ k.phase;
        return static_cast<std::size_t>(h ^ h >> 29);
    }
};

// Fallback faces are read once and kept: at most this many, of at most these bytes together.
constexpr std::size_t fallback_faces_max = 16;
constexpr std::size_t fallback_bytes_max = std::size_t{160} << 20;
// Code points no face has, remembered so that the font configuration is not asked again.
constexpr std::size_t misses_max = 4096;
// Glyph pictures are kept in pages of this size until these many pages are in use.
constexpr std::uint16_t page_side = 512;
constexpr std::size_t pages_max = 6;

struct Title_Text {
    std::string family;  // what the primary face was found for
    bool bold = false;
    bool ready = false;
    std::unique_ptr<Face> primary, emoji;
    FcFontSet* candidates = nullptr;  // the font configuration's faces for the family, best first
    std::vector<std::unique_ptr<Face>> fallbacks;
    std::unordered_set<std::string> tried;  // "path:index" of every file read or refused
    std::unordered_set<std::int32_t> misses;
    std::size_t fallback_bytes_left = fallback_bytes_max;
    ostel::Cache cache;
    bool cache_made = false;
    ostel::raster::Atlas atlas = ostel::raster::atlas_make(page_side, page_side);
    std::unordered_map<Glyph_Key, ostel::raster::Atlas_Slot, Glyph_Key_Hash> glyphs;
    std::vector<const ostel::Font*> stack;
};
Title_Text* g_text;  // made on first use, kept for the compositor's life

void drop_faces(Title_Text& t) {
    t.glyphs.clear();
    ostel::raster::atlas_clear(t.atlas);
    if (t.cache_made) ostel::cache_destroy(t.cache);
    t.cache_made = false;
    if (t.candidates) FcFontSetDestroy(t.candidates);
    t.candidates = nullptr;
    t.fallbacks.clear();
    t.tried.clear();
    t.misses.clear();
    t.fallback_bytes_left = fallback_bytes_max;
    t.primary.reset();
    t.ready = false;
}

// The primary face for the chrome's family: the font configuration's best match, else the
// built-in face; and the faces it offers for that family, for what the primary lacks.
void find_faces(Title_Text& t, const Title_Style& style) {
    if (t.ready && t.family == style.family && t.bold == style.bold) return;
    drop_faces(t);
    t.family = style.family;
    t.bold = style.bold;
    ostel::cache_init(t.cache, 512);
    t.cache_made = true;
    if (!t.emoji) t.emoji = face_from_bytes(veska::builtin_emoji_face(), 0);
    if (FcPattern* want = FcPatternCreate()) {
        FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(style.family));
        FcPatternAddInteger(want, FC_WEIGHT, style.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcConfigSubstitute(nullptr, want, FcMatchPattern);
        FcDefaultSubstitute(want);
        FcResult result;
        t.candidates = FcFontSort(nullptr, want, FcTrue, nullptr, &result);
        FcPatternDestroy(want);
    }
    std::size_t no_limit = fallback_bytes_max;
    for (int i = 0; t.candidates && i < t.candidates->nfont && !t.primary; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(t.candidates->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(t.candidates->fonts[i], FC_INDEX, 0, &index);
        t.primary = face_from_file(reinterpret_cast<const char*>(file), index & 0xffff, &no_limit);
        t.tried.insert(std::string(reinterpret_cast<const char*>(file)) + ":" + std::to_string(index & 0xffff));
        if (t.primary && style.bold)
            (void)ostel::font_set_variation(t.primary->font, ostel::parse::make_tag("wght"), 700);
    }
    if (!t.primary) t.primary = face_from_bytes(veska::builtin_face_bytes(veska::Font_Slot::UI), style.bold ? 700 : 0);
    t.ready = true;
}

bool maps(const ostel::Font& f, std::int32_t cp) {
    return ostel::parse::cmap_lookup(f._cmap, static_cast<std::uint32_t>(cp)) != 0;
}

// A kept face that has the code point, else the first face the font configuration offers for
// it (read now); null when none does.
const ostel::Font* fallback_for(Title_Text& t, std::int32_t cp) {
    for (const auto& f : t.fallbacks)
        if (maps(f->font, cp)) return &f->font;
    if (t.misses.contains(cp) || !t.candidates) return nullptr;
    for (int i = 0; i < t.candidates->nfont && t.fallbacks.size() < fallback_faces_max; ++i) {
        FcPattern* p = t.candidates->fonts[i];
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &has) != FcResultMatch ||
            !FcCharSetHasChar(has, static_cast<FcChar32>(cp)))
            continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        const std::string key = std::string(reinterpret_cast<const char*>(file)) + ":" + std::to_string(index & 0xffff);
        if (!t.tried.insert(key).second) continue;
        auto face = face_from_file(reinterpret_cast<const char*>(file), index & 0xffff, &t.fallback_bytes_left);
        if (!face || !maps(face->font, cp)) continue;
        t.fallbacks.push_back(std::move(face));
        return &t.fallbacks.back()->font;
    }
    if (t.misses.size() < misses_max) t.misses.insert(cp);
    return nullptr;
}

// The faces for a text: the primary, the emoji face, then the fallbacks for what those two
// lack, in the order the text first needs them.
std::span<const ostel::Font* const> stack_for(Title_Text& t, std::string_view text) {
    t.stack.clear();
    if (t.primary) t.stack.push_back(&t.primary->font);
    if (t.emoji) t.stack.push_back(&t.emoji->font);
    if (t.stack.empty()) return {};
    for (std::size_t i = 0; i < text.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        i += d.size;
        if (d.cp <= ' ' || ostel::shape::is_hidden(d.cp)) continue;
        bool drawn = false;
        for (const ostel::Font* f : t.stack) drawn = drawn || maps(*f, d.cp);
        if (drawn) continue;
        if (const ostel::Font* f = fallback_for(t, d.cp)) t.stack.push_back(f);
    }
    return t.stack;
}

// The title as it is shown: control characters and line breaks as spaces, what is not UTF-8 as
// U+FFFD, at most title_bytes_max bytes; `cut` when more was given.
std::string shown_form(std::string_view title, bool* cut) {
    std::string out;
    out.reserve(std::min(title.size(), title_bytes_max));
    *cut = false;
    for (std::size_t i = 0; i < title.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(title, i);
        i += d.size;
        const bool breaks = d.cp < 0x20 || (d.cp >= 0x7F && d.cp < 0xA0) || d.cp == 0x2028 || d.cp == 0x2029;
        const std::size_t was = out.size();
        ostel::ucd::append_utf8(out, breaks ? ' ' : d.cp);
        if (out.size() > title_bytes_max) {
            out.resize(was);
            *cut = true;
            break;
        }
    }
    return out;
}

struct Laid {
    std::pmr::monotonic_buffer_resource mem;
    ostel::Layout_Result result{std::pmr::vector<ostel::Line>(&mem)};
    float width = 0;
};

void lay_out(Title_Text& t, std::string_view text, ostel::Direction dir, float size, Laid& out) {
    const ostel::Layout_Options options{.fonts = stack_for(t, text), .size = size, .direction = dir};
    out.width = 0;
    if (options.fonts.empty()) return;
    out.result = ostel::layout_paragraph(text, options, &t.cache, &out.mem);
    for (const ostel::Line& l : out.result.lines) out.width += l.width;
}

Title_Text& text_state() {
    if (!g_text) g_text = new Title_Text;
    return *g_text;
}

// The fit, and the text it shows (the kept bytes and "…") laid out.
Title_Fit fit(Title_Text& t, std::string_view shown, bool cut, const Title_Style& style, float room, Laid& laid) {
    Title_Fit f;
    f.rtl = ostel::bidi::paragraph_direction(shown) == ostel::bidi::Direction::RTL;
    const ostel::Direction dir = f.rtl ? ostel::Direction::RTL : ostel::Direction::LTR;
    if (!cut) {
        lay_out(t, shown, dir, style.size, laid);
        if (laid.width <= room) {
            f.kept = shown.size();
            f.width = laid.width;
            return f;
        }
    }
    // The longest run of whole graphemes from the start that fits with "…" after it.
    std::vector<std::size_t> ends{0};
    ostel::itemize::Grapheme_Iterator it{shown, 0};
    for (auto seg = ostel::itemize::grapheme_iter_next(it); seg.ok; seg = ostel::itemize::grapheme_iter_next(it))
        ends.push_back(seg.end);
    if (!cut) ends.pop_back();  // the whole did not fit
    std::string candidate;
    const auto width_of = [&](std::size_t k) {
        candidate.assign(shown.substr(0, ends[k]));
        candidate.append(ellipsis);
        Laid l;
        lay_out(t, candidate, dir, style.size, l);
        return l.width;
    };
    std::size_t lo = 0, hi = ends.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width_of(mid) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    // The "…" follows the last letter kept, not a space after it.
    f.kept = ends[lo];
    while (f.kept > 0 && shown[f.kept - 1] == ' ') --f.kept;
    f.ellipsis = true;
    candidate.assign(shown.substr(0, f.kept));
    candidate.append(ellipsis);
    lay_out(t, candidate, dir, style.size, laid);
    f.width = laid.width;
    return f;
}

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Source over of a straight colour at coverage `a` (0…1) onto a premultiplied ARGB32 pixel.
void blend(std::uint8_t* px, float r, float g, float b, float a) {
    std::uint32_t v;
    std::memcpy(&v, px, 4);
    const float keep = 1 - a;
    const float da = (v >> 24) / 255.0f, dr = (v >> 16 & 0xff) / 255.0f, dg = (v >> 8 & 0xff) / 255.0f,
                db = (v & 0xff) / 255.0f;
    v = std::uint32_t{to_byte(a + da * keep)} << 24 | std::uint32_t{to_byte(r * a + dr * keep)} << 16 |
        std::uint32_t{to_byte(g * a + dg * keep)} << 8 | to_byte(b * a + db * keep);
    std::memcpy(px, &v, 4);
}

const ostel::raster::Atlas_Slot* glyph_picture(Title_Text& t, const ostel::Font& font, std::uint16_t glyph,
                                               std::uint8_t phase, float size) {
    const Glyph_Key key{&font, glyph, phase, static_cast<std::uint32_t>(size * 4)};
    if (auto it = t.glyphs.find(key); it != t.glyphs.end()) return &it->second;
    if (t.atlas.pages_alpha.size() + t.atlas.pages_color.size() >= pages_max) {
        ostel::raster::atlas_clear(t.atlas);
        t.glyphs.clear();
    }
    ostel::raster::Atlas_Slot slot;
    if (ostel::raster_glyph(font, glyph, phase, t.atlas, true, &slot, size) != ostel::Font_Error::None) slot = {};
    return &t.glyphs.emplace(key, slot).first->second;
}

// The glyph's picture blended at (x0, y0) into the picture, within the columns [lo, hi).
void put_glyph(const Title_Text& t, const ostel::raster::Atlas_Slot& slot, std::uint8_t* pixels, int stride, int h,
               int x0, int y0, int lo, int hi, const float* colour) {
    const auto& pages = slot.is_color ? t.atlas.pages_color : t.atlas.pages_alpha;
    if (slot.px_size[0] == 0 || slot.page_index >= pages.size()) return;
    const ostel::raster::Atlas_Page& page = pages[slot.page_index];
    const int sx = static_cast<int>(std::lround(slot.uv_rect[0] * page.width));
    const int sy = static_cast<int>(std::lround(slot.uv_rect[1] * page.height));
    const int bpp = slot.is_color ? 4 : 1;
    for (int y = 0; y < slot.px_size[1]; ++y) {
        const int dy = y0 + y;
        const std::size_t row = static_cast<std::size_t>(sy + y) * page.width * bpp;
        if (dy < 0 || dy >= h || row + (static_cast<std::size_t>(sx) + slot.px_size[0]) * bpp > page.pixels.size())
            continue;
        for (int x = 0; x < slot.px_size[0]; ++x) {
            const int dx = x0 + x;
            if (dx < lo || dx >= hi) continue;
            const std::uint8_t* s = page.pixels.data() + row + static_cast<std::size_t>(sx + x) * bpp;
            std::uint8_t* d = pixels + static_cast<std::size_t>(dy) * stride + static_cast<std::size_t>(dx) * 4;
            if (slot.is_color) {
                if (s[3]) blend(d, s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f * colour[3]);
            } else if (s[0]) {
                blend(d, colour[0], colour[1], colour[2], s[0] / 255.0f * colour[3]);
            }
        }
    }
}

}  // namespace

Title_Fit title_fit(std::string_view title, const Title_Style& style, float room) {
    Title_Text& t = text_state();
    find_faces(t, style);
    bool cut = false;
    const std::string shown = shown_form(title, &cut);
    Laid laid;
    return fit(t, shown, cut, style, room, laid);
}

void title_draw(std::uint8_t* pixels, int stride, int w, int h, std::string_view title, const Title_Style& style, int x,
                int width, bool centre) {
    if (!pixels || w <= 0 || h <= 0 || width <= 0 || !(style.size > 0) || style.size > 256) return;
    Title_Text& t = text_state();
    find_faces(t, style);
    if (!t.primary) return;
    bool cut = false;
    const std::string shown = shown_form(title, &cut);
    if (shown.empty()) return;
    const int lo = std::max(0, x), hi = std::min(w, x + width);
    Laid laid;
    const Title_Fit f = fit(t, shown, cut, style, static_cast<float>(width - 10), laid);
    if (laid.result.lines.empty()) return;
    float pen = static_cast<float>(x) + 10;
    if (centre && !f.ellipsis && f.width < width - 12) pen = static_cast<float>(x) + (width - f.width) / 2;
    const ostel::Font& primary = t.primary->font;
    const float scale = primary.units_per_em ? style.size / primary.units_per_em : 0;
    const float ascent = primary.ascent * scale, descent = -primary.descent * scale;
    const float baseline = ascent > 0 ? std::round((h + ascent - descent) / 2) : std::round(h * 0.7f);
    for (const ostel::Paragraph_Glyph& g : laid.result.lines.front().glyphs) {
        const float gx = pen + g.x_offset;
        pen += g.x_advance;
        if (!g.font) continue;
        const float whole = std::floor(gx);
        const auto phase = static_cast<std::uint8_t>(std::clamp(static_cast<int>((gx - whole) * 4), 0, 3));
        const ostel::raster::Atlas_Slot* slot = glyph_picture(t, *g.font, g.glyph_id, phase, style.size);
        if (!slot) continue;
        put_glyph(t, *slot, pixels, stride, h, static_cast<int>(whole) + static_cast<int>(slot->bearing[0]),
                  static_cast<int>(baseline - g.y_offset) + static_cast<int>(slot->bearing[1]), lo, hi, style.colour);
    }
}

}  // namespace comp

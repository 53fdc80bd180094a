// Faces of rich typesetting: a run's family, weight and slant found among the installed
// fonts (or the built-in sans face), loaded once and kept for the engine's life, and the
// plan a run is shaped and measured with.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ostel/ostel.hpp"
#include "ostel/parse/font.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/text/typeset_parts.hpp"

namespace veska {

// Weight and slant are folded into one number before mixing: 700 italic gives 1401, 700 upright
// 1400. The multiplication spreads that small difference over the high bits, so the variants of
// one family do not land next to each other. The family is hashed as spelled; typeset_face
// lower-cases it before building a key.
std::size_t Typeset_Face_Key_Hash::operator()(const Typeset_Face_Key& k) const {
    const std::size_t h = std::hash<std::string_view>{}(std::string_view(k.family));
    return h ^ (std::size_t(std::uint32_t(k.weight)) << 1 | std::size_t{k.italic}) * 0x9e3779b97f4a7c15ull;
}

// The face file of the family that suits the weight and slant best; the first of equal
// scores wins. Nil when the family has none of the slant (nor a variable upright face
// for an italic request).
const Font_Face_File* typeset_best_face(std::span<const Font_Face_File> faces, std::int32_t w, bool italic) {
    const Font_Face_File* best = nullptr;
    std::int64_t best_score = 0;
    for (const Font_Face_File& f : faces) {
        // A matching slant starts at 100, a variable upright face standing in for italic at 0. For
        // 700 italic, a real italic of weight 400 scores 100 - 30 = 70, a variable upright of 400
        // scores 0 - 30 + 5 = -25.
        std::int64_t score = 0;
        if (f.italic == italic)
            score = 100;
        else if (!(italic && f.variable))
            continue;
        // Integer division: weights less than 10 apart cost nothing.
        score -= std::abs(f.weight - w) / 10;
        // One step away from width 5 costs 1000, more than slant, weight and the variable bonus
        // can make up together. A width of 0 or below is not judged.
        if (f.width > 0) score -= 1000 * std::abs(f.width - 5);
        if (f.variable) score += 5;
        // Scores can be negative, so the first candidate is taken by the null test and not by
        // beating 0.
        if (!best || score > best_score) best = &f, best_score = score;
    }
    return best;
}

namespace {

ostel::Font* new_font(Text_Engine& e, std::span<const std::uint8_t> bytes) {
    auto font = ostel::font_load(bytes, e.allocator);
    if (!font) return nullptr;
    // The font lives in the engine's memory resource and is given back by typeset_faces_destroy,
    // also when it was retired in between.
    return std::pmr::polymorphic_allocator<ostel::Font>(e.allocator).new_object<ostel::Font>(std::move(*font));
}

// Sets "wght" to the weight within the axis; the weight used, or `otherwise` without the axis.
std::int64_t set_weight(ostel::Font& f, std::int32_t w, std::int64_t otherwise) {
    const auto wght = ostel::parse::make_tag("wght");
    for (const ostel::Font_Axis& a : ostel::font_axes(f))
        if (a.tag == wght) {
            // A request for 900 on an axis from 100 to 700 sets 700, and 700 is what the plan then
            // reports.
            const float v = std::clamp(float(w), a.minimum, a.maximum);
            ostel::font_set_variation(f, wght, v);
            return std::int64_t(std::round(v));
        }
    return otherwise;
}

// The installed face for the request, or nil.
ostel::Font* installed_face(Text_Engine& e, std::string_view family, std::int32_t w, bool italic, Typeset_Face& face) {
    const Font_Index& ix = font_index(e);
    const std::pmr::vector<Font_Face_File>* faces = nullptr;
    std::string_view name;
    const std::string lower = ascii_lower(family);
    // The index keeps the families' own spelling, so the search is a scan; comparing lengths first
    // spares most lower-casing. It runs only when typeset_face has no entry for the key.
    for (const auto& [k, v] : ix.families)
        if (k.size() == family.size() && ascii_lower(k) == lower) {
            faces = &v;
            name = k;
            break;
        }
    if (!faces) return nullptr;
    const Font_Face_File* file = typeset_best_face(*faces, w, italic);
    if (!file) return nullptr;

    char num[16];
    // One file can hold several faces, so the face number is part of the blob key, as in "path#1".
    std::snprintf(num, sizeof num, "#%d", file->face);
    std::pmr::string key(file->path, e.allocator);
    key += num;
    auto blob = e.typeset_blobs.find(key);
    if (blob == e.typeset_blobs.end()) {
        std::pmr::vector<std::uint8_t> bytes(e.allocator);
        // A failed read stores nothing, and the caller falls back to the built-in face.
        if (!font_file_bytes(e, *file, bytes)) return nullptr;
        blob = e.typeset_blobs.emplace(std::move(key), std::move(bytes)).first;
    }
    // The bytes are shared, the font object is not: axis settings change the object itself, so
    // every weight and slant needs its own.
    ostel::Font* font = new_font(e, blob->second);
    if (!font) return nullptr;
    // Reached for a variable upright face chosen for an italic request. The italic axis is tried
    // first, then a slant of -10; the face is used whatever the second call returns.
    if (italic && !file->italic &&
        ostel::font_set_variation(*font, ostel::parse::make_tag("ital"), 1) != ostel::Font_Error::None)
        ostel::font_set_variation(*font, ostel::parse::make_tag("slnt"), -10);
    face.weight = file->variable ? set_weight(*font, w, file->weight) : file->weight;
    // A non-empty family marks an installed face; typeset_faces_retry relies on this.
    face.family = std::pmr::string(name, e.allocator);
    return font;
}

std::string_view ui_family_name(const Text_Engine& e) {
    // ui_family counts from 1, and 0 means none is set.
    if (e.ui_family == 0 || e.ui_family > e.families.size()) return {};
    const Font_Family& f = e.families[e.ui_family - 1];
    return f.ok ? std::string_view(f.name) : f.pending ? std::string_view(f.asked) : std::string_view();
}

const Typeset_Face* typeset_face(Text_Engine& e, const Typeset_Run& run) {
    // Clamping before the key is built lets 1000 and 1200 share one entry.
    const auto w = std::int32_t(std::clamp<std::int64_t>(run.weight, 1, 1000));
    const std::string_view family = run.family.empty() ? ui_family_name(e) : std::string_view(run.family);
    const std::string lower = ascii_lower(family);
    Typeset_Face_Key key{std::pmr::string(lower, e.allocator), w, run.italic};
    if (auto it = e.typeset_faces.find(key); it != e.typeset_faces.end()) return &it->second;

    Typeset_Face face{nullptr, std::pmr::string(e.allocator), 400};
    if (!family.empty()) face.font = installed_face(e, family, w, run.italic, face);
    // No such family, no suitable slant, an unreadable file and a failed load all end here with
    // the built-in data of the slant.
    if (!face.font) {
        const Font_Slot slot = run.italic ? Font_Slot::Italic : Font_Slot::UI;
        face.font = new_font(e, e.font_data[std::size_t(slot)]);
        if (!face.font) return nullptr;
        face.family.clear();
        face.weight = set_weight(*face.font, w, 400);
    }
    return &e.typeset_faces.emplace(std::move(key), std::move(face)).first->second;
}

}  // namespace

bool typeset_plan(Text_Engine& e, const Typeset_Run& run, Typeset_Plan& p) {
    p = {};
    const Typeset_Face* face = typeset_face(e, run);
    // Units per em divide the run size below, so zero must be turned away here.
    if (!face || !face->font || !face->font->units_per_em) return false;
    p.font = face->font;
    p.family = face->family;
    p.weight = face->weight;
    // The order is the order of fallback. At most three fonts pass, which is the size of the
    // array; absent ones leave no gap.
    for (const ostel::Font* f : std::initializer_list<const ostel::Font*>{
             p.font, e.fonts[std::size_t(run.italic ? Font_Slot::Italic : Font_Slot::UI)],
             e.fonts[std::size_t(Font_Slot::Emoji)]})
        if (f && f->units_per_em) p.fonts[p.font_count++] = f;
    // With size 16, 1000 units per em, ascent 800, descent -200 and no line gap, k is 0.016:
    // ascent 12.8, descent 3.2, line height 16. The font's descent is negative below the baseline
    // and is flipped.
    const float k = run.size / float(p.font->units_per_em);
    p.size = run.size;
    // Tracking is in thousandths of the size: 50 at 16 px adds 0.8 px.
    p.tracking = run.tracking * run.size / 1000;
    p.ascent = p.font->ascent * k;
    p.descent = -p.font->descent * k;
    p.line_height = (p.font->ascent - p.font->descent + p.font->line_gap) * k;
    p.shift = run.shift;
    if (run.small_caps) p.features[p.feature_count++] = ostel::feature("smcp");
    return true;
}

void typeset_faces_retry(Text_Engine& e) {
    for (auto it = e.typeset_faces.begin(); it != e.typeset_faces.end();) {
        // A named family that ended up with the built-in face. Dropping the entry makes the next
        // typeset_face search the index again; entries without a name stay.
        if (!it->first.family.empty() && it->second.family.empty()) {
            // Retired rather than freed, because plans and glyphs made earlier hold plain pointers
            // to the font.
            e.typeset_retired.push_back(it->second.font);
            it = e.typeset_faces.erase(it);
        } else {
            ++it;
        }
    }
}

void typeset_faces_destroy(Text_Engine& e) {
    std::pmr::memory_resource* mem = e.allocator ? e.allocator : std::pmr::get_default_resource();
    // Fonts go before the blobs, since installed faces were loaded from those bytes.
    for (auto& [key, face] : e.typeset_faces) font_free(mem, face.font);
    for (ostel::Font* f : e.typeset_retired) font_free(mem, f);
    e.typeset_faces.clear();
    e.typeset_retired.clear();
    e.typeset_blobs.clear();
}

}  // namespace veska

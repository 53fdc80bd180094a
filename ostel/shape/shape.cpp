#include "ostel/shape/shape.hpp"

#include <array>

#include "ostel/parse/font.hpp"
#include "ostel/ucd/ucd.hpp"

namespace ostel::shape {

namespace {

using parse::make_tag;

struct Standard_Feature {
    std::uint32_t tag;
    bool has_flag;
    Feature flag;
    bool on;
    bool overridable;
};

constexpr std::array<Standard_Feature, 11> standard_features{{
    {make_tag("ccmp"), false, Feature::Ligatures, true, false},
    {make_tag("locl"), false, Feature::Ligatures, true, false},
    {make_tag("rlig"), false, Feature::Ligatures, true, false},
    {make_tag("case"), false, Feature::Ligatures, false, true},
    {make_tag("smcp"), false, Feature::Ligatures, false, true},
    {make_tag("c2sc"), false, Feature::Ligatures, false, true},
    {make_tag("onum"), false, Feature::Ligatures, false, true},
    {make_tag("liga"), true, Feature::Ligatures, true, true},
    {make_tag("clig"), true, Feature::Contextual_Ligatures, true, true},
    {make_tag("dlig"), false, Feature::Ligatures, false, true},
    {make_tag("calt"), true, Feature::Contextual_Alternates, true, true},
}};

bool is_standard_or_kern(std::uint32_t tag) {
    if (tag == make_tag("kern")) return true;
    for (const auto& f : standard_features)
        if (f.tag == tag) return true;
    return false;
}

template <class T>
void erase_at(std::vector<T>& v, std::ptrdiff_t i) {
    if (i >= 0 && static_cast<std::size_t>(i) < v.size()) v.erase(v.begin() + i);
}

}  // namespace

bool is_hidden(std::int32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF) || (c >= 0 && c <= 0x08) ||
           (c >= 0x0A && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

Font_View font_view(const Font& font) {
    Font_View v;
    v.cmap = &font._cmap;
    v.hmtx = &font._hmtx;
    if (font._has_gsub) v.gsub = &font._gsub;
    if (font._has_gpos) v.gpos = &font._gpos;
    if (font._has_hvar) v.hvar = &font._hvar;
    v.coords = font._axis_values;
    v.units_per_em = font.units_per_em;
    return v;
}

std::size_t apply_gsub_feature(const parse::Gsub& gsub, Run_Buffer& run, std::uint32_t script,
                               std::uint32_t language, std::uint32_t feature) {
    run.removals.clear();
    parse::gsub_apply_feature(gsub, run.glyphs, script, language, feature, &run.removals);
    for (std::ptrdiff_t i : run.removals) {
        erase_at(run.clusters, i);
        erase_at(run.hidden, i);
    }
    return run.removals.size();
}

void shape_run(const Font_View& font, const Shape_Request& request, std::string_view text,
               std::vector<Shaped_Glyph>& out, float size) {
    if (text.empty() || font.cmap == nullptr || font.hmtx == nullptr) return;
    Run_Buffer run;
    const std::uint16_t space = parse::cmap_lookup(*font.cmap, 0x20);
    for (std::size_t i = 0; i < text.size();) {
        auto d = ucd::decode_strict(text, i);
        std::uint16_t g = parse::cmap_lookup(*font.cmap, static_cast<std::uint32_t>(d.cp));
        if (g == 0 && d.cp == '\t') g = space;
        run.glyphs.push_back(g);
        run.clusters.push_back(static_cast<std::uint32_t>(i));
        run.cps.push_back(d.cp);
        run.hidden.push_back(is_hidden(d.cp));
        i += d.size;
    }

    if (font.gsub) {
        const parse::Gsub& gsub = *font.gsub;
        if (request.script == make_tag("arab")) {
            arabic_forms(gsub, run, request.script, request.language);
        } else if (is_indic_tag(request.script)) {
            indic_stage(gsub, run, request.script, request.language);
        }
        for (const auto& f : standard_features) {
            bool on = f.on;
            if (f.overridable) {
                if (f.has_flag && request.feature_flags.has(f.flag)) on = false;
                for (const auto& s : request.features)
                    if (s.tag == f.tag) on = s.value != 0;
            }
            if (on) apply_gsub_feature(gsub, run, request.script, request.language, f.tag);
        }
        for (const auto& s : request.features)
            if (s.value != 0 && !is_standard_or_kern(s.tag))
                apply_gsub_feature(gsub, run, request.script, request.language, s.tag);
    }

    const std::size_t n = run.glyphs.size();
    const bool varied = font.hvar && [&] {
        for (float c : font.coords)
            if (c != 0) return true;
        return false;
    }();
    std::vector<std::int32_t> advances(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::int32_t a = parse::hmtx_glyph_metric(*font.hmtx, run.glyphs[k]).advance;
        if (varied) a += parse::hvar_advance_delta(*font.hvar, run.glyphs[k], font.coords);
        advances[k] = a;
    }
    std::vector<parse::Glyph_Adjust> adjust(n);
    if (font.gpos) {
        bool kern = true;
        for (const auto& s : request.features)
            if (s.tag == make_tag("kern")) kern = s.value != 0;
        if (kern)
            parse::gpos_apply_feature(*font.gpos, run.glyphs, adjust, request.script, request.language,
                                      make_tag("kern"), advances);
        // Callers lay right-to-left runs out reversed, so a mark there is placed from the
        // start of its base, not from the pen position after the base's advance.
        const bool rtl = request.script == make_tag("arab") || request.script == make_tag("hebr");
        for (auto tag : {make_tag("mark"), make_tag("mkmk")})
            parse::gpos_apply_feature(*font.gpos, run.glyphs, adjust, request.script, request.language, tag,
                                      rtl ? std::span<const std::int32_t>{} : std::span<const std::int32_t>(advances));
    }

    const float scale = font.units_per_em ? size / static_cast<float>(font.units_per_em) : 0.0f;
    out.reserve(out.size() + n);
    for (std::size_t k = 0; k < n; ++k) {
        Shaped_Glyph g;
        g.cluster = k < run.clusters.size() ? run.clusters[k] : 0;
        if (k < run.hidden.size() && run.hidden[k]) {
            if (space == 0) continue;
            g.glyph_id = space;
            out.push_back(g);
            continue;
        }
        g.glyph_id = run.glyphs[k];
        g.x_advance = static_cast<float>(advances[k] + adjust[k].x_advance) * scale;
        g.y_advance = static_cast<float>(adjust[k].y_advance) * scale;
        g.x_offset = static_cast<float>(adjust[k].x_offset) * scale;
        g.y_offset = static_cast<float>(adjust[k].y_offset) * scale;
        out.push_back(g);
    }
}

}  // namespace ostel::shape

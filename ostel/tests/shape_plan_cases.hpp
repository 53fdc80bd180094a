// Runs that share fonts but differ in script, language and features, for the tests of
// the feature plans a font keeps between runs; and the same runs shaped with no plans.
#pragma once

#include <string>
#include <vector>

#include "ostel/shape/shape.hpp"
#include "ostel/tests/shape_support.hpp"

namespace ostel_test {

inline constexpr const char* noto_sans_arabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
inline constexpr const char* noto_sans_kannada = "/usr/share/fonts/truetype/noto/NotoSansKannada-Regular.ttf";

struct Plan_Case {
    const ostel::Font* font = nullptr;
    std::string text;
    std::uint32_t script = 0, language = 0;
    std::vector<ostel::Feature_Setting> features;
    ostel::shape::Feature_Set flags;
};

inline bool same_glyphs(const std::vector<ostel::shape::Shaped_Glyph>& a,
                        const std::vector<ostel::shape::Shaped_Glyph>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].glyph_id != b[i].glyph_id || a[i].cluster != b[i].cluster || a[i].x_advance != b[i].x_advance ||
            a[i].y_advance != b[i].y_advance || a[i].x_offset != b[i].x_offset || a[i].y_offset != b[i].y_offset)
            return false;
    return true;
}

// planned: through the font's plans and memo; else every run finds its lookups and reads its tables itself.
inline std::vector<ostel::shape::Shaped_Glyph> shape_case(const Plan_Case& c, bool planned) {
    ostel::shape::Font_View view = ostel::shape::font_view(*c.font);
    if (!planned) view.plans = nullptr;
    const ostel::shape::Shape_Request req{c.script, c.language, c.features, c.flags};
    std::vector<ostel::shape::Shaped_Glyph> out;
    ostel::shape::shape_run(view, req, c.text, out, 16);
    return out;
}

// Latin with ligatures and kerning switched on and off, Arabic in three
// languages, Devanagari with reph and conjuncts, Kannada with below-base forms: consecutive cases of one font differ.
inline std::vector<Plan_Case> plan_cases(const ostel::Font& latin, const ostel::Font& arabic,
                                         const ostel::Font& devanagari, const ostel::Font& kannada) {
    using ostel::parse::make_tag;
    namespace sh = ostel::shape;
    const std::uint32_t dflt = make_tag("dflt");
    const std::string office = "office fluffy AVATAR fjord Te";
    const std::string salaam =
        "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd8\xb9\xd9\x84\xd9\x8a\xd9\x83\xd9\x85 \xd9\x87\xd9\x86\xd8\xa7 "
        "\xdb\x8c\xdb\x81 \xd9\x84\xd8\xa7 \xdb\xb4\xdb\xb5\xdb\xb7";
    const std::string karma =
        "\xe0\xa4\x95\xe0\xa4\xb0\xe0\xa5\x8d\xe0\xa4\xae \xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4"
        "\xa4\xe0\xa5\x87 \xe0\xa4\xb0\xe0\xa5\x8d\xe0\xa4\x95\xe0\xa4\xbf \xe0\xa4\xa6\xe0"
        "\xa5\x8d\xe0\xa4\xb5 \xe0\xa4\xb6\xe0\xa4\xb2 \xe0\xa4\xaa\xe0\xa5\x8d\xe0\xa4\xb0 "
                              "\xe0\xa4\x9f\xe0\xa5\x8d\xe0\xa4\xb0\xe0\xa5\x87";
    // Consonants of below-base forms, a reph.
    const std::string kannada_text = "\xe0\xb2\x95\xe0\xb3\x8d\xe0\xb2\x95 \xe0\xb2\xb8\xe0\xb3\x8d\xe0\xb2"
                                     "\xa4\xe0\xb3\x8d\xe0\xb2\xb0\xe0\xb3\x80 \xe0\xb2\x95\xe0\xb2\xb0\xe0\xb3"
                                     "\x8d\xe0\xb2\xa8\xe0\xb2\xbe\xe0\xb2\x9f\xe0\xb2\x95";
    const sh::Feature_Set no_liga = sh::Feature_Set{}.with(sh::Feature::Ligatures);
    return {
        {&latin, office, make_tag("latn"), dflt, {}, {}},
        {&latin, office, make_tag("latn"), dflt, {{make_tag("liga"), 0}}, {}},
        {&latin, office, make_tag("latn"), dflt, {{make_tag("kern"), 0}}, {}},
        {&latin, office, make_tag("latn"), dflt, {}, no_liga},
        {&latin, office, make_tag("latn"), dflt, {{make_tag("liga"), 1}}, no_liga},
        {&latin, office, make_tag("latn"), dflt, {{make_tag("kern"), 0}, {make_tag("liga"), 0}}, {}},
        {&latin, office, make_tag("latn"), make_tag("TRK "), {}, {}},
        {&arabic, salaam, make_tag("arab"), dflt, {}, {}},
        {&arabic, salaam, make_tag("arab"), make_tag("URD "), {}, {}},
        {&arabic, salaam, make_tag("arab"), dflt, {{make_tag("liga"), 0}}, {}},
        {&arabic, salaam, make_tag("arab"), make_tag("FAR "), {{make_tag("kern"), 0}}, {}},
        {&devanagari, karma, make_tag("deva"), dflt, {}, {}},
        {&devanagari, karma, make_tag("deva"), dflt, {{make_tag("kern"), 0}}, no_liga},
        {&devanagari, karma, make_tag("deva"), make_tag("MAR "), {}, {}},
        {&kannada, kannada_text, make_tag("knda"), dflt, {}, {}},
        {&kannada, kannada_text, make_tag("knda"), dflt, {{make_tag("kern"), 0}}, {}},
    };
}

}  // namespace ostel_test

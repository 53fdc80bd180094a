/*
 * Finds the script tag of a code point in a range table built from the embedded Scripts.txt on the
 * first call and kept from then on.
 */
#include <array>
#include <vector>

#include "ostel/itemize/itemize.hpp"

namespace ostel::itemize {

namespace {

const unsigned char scripts_data_lines[] = {
#embed "/usr/share/unicode/Scripts.txt"
};

struct Script_Name {
    std::string_view name;
    Script tag;
};

// Names as the data file spells them. A script missing here is reported as Zzzz, so supporting one
// more takes a new row and a larger array size.
constexpr std::array<Script_Name, 25> script_names{{
    {"Latin", tag("Latn")},    {"Inherited", tag("Zinh")}, {"Common", tag("Comn")},   {"Unknown", tag("Zzzz")},
    {"Greek", tag("Grek")},    {"Cyrillic", tag("Cyrl")},  {"Devanagari", tag("Deva")}, {"Hebrew", tag("Hebr")},
    {"Arabic", tag("Arab")},   {"Bengali", tag("Beng")},   {"Tamil", tag("Taml")},    {"Telugu", tag("Telu")},
    {"Kannada", tag("Knda")},  {"Malayalam", tag("Mlym")}, {"Gurmukhi", tag("Guru")}, {"Gujarati", tag("Gujr")},
    {"Oriya", tag("Orya")},    {"Thai", tag("Thai")},      {"Lao", tag("Laoo")},      {"Myanmar", tag("Mymr")},
    {"Khmer", tag("Khmr")},    {"Han", tag("Hani")},       {"Hiragana", tag("Hira")}, {"Katakana", tag("Kana")},
    {"Hangul", tag("Hang")},
}};

std::vector<ucd::Range> build() {
    std::vector<ucd::Range> out;
    out.reserve(1024);
    std::string_view text = ucd::as_text(scripts_data_lines), line, cps, value;
    while (ucd::next_line(text, line)) {
        if (!ucd::split_first(line, cps, value)) continue;
        // Ranges of unlisted scripts are stored too, with the same tag script_of gives a code
        // point in no range.
        Script t = tag("Zzzz");
        for (const auto& n : script_names)
            if (n.name == value) t = n.tag;
        auto [first, last] = ucd::parse_cp_range(cps);
        out.push_back({first, last, t});
    }
    ucd::sort_ranges(out);
    return out;
}

}  // namespace

std::span<const ucd::Range> script_table() {
    // A function-local static is built once, even if several threads make the first call.
    static const std::vector<ucd::Range> table = build();
    return table;
}

Script script_of(std::int32_t cp) { return ucd::lookup(script_table(), cp, tag("Zzzz")); }

}  // namespace ostel::itemize

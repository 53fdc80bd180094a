/*
 * Gives the Indic syllabic and positional category of a code point from two Unicode data files
 * embedded at build time. On first use each file is parsed into a table of ranges, and the two
 * tables together fill one packed array for the low code points. isc_class and ipc_class read that
 * array when they can and search the ranges otherwise. The tables sit in function-local statics,
 * so the first call does the parsing and threads that arrive meanwhile wait for it.
 */
#include <array>
#include <vector>

#include "ostel/shape/properties.hpp"

namespace ostel::shape {

namespace {

const unsigned char isc_data_lines[] = {
#embed "/usr/share/unicode/IndicSyllabicCategory.txt"
};
const unsigned char ipc_data_lines[] = {
#embed "/usr/share/unicode/IndicPositionalCategory.txt"
};

// Range values are cast straight to Indic_Syllabic_Category with no mapping between, so the order
// here and the enum's must change together.
constexpr std::array<std::string_view, 39> isc_keys{
    "Other", "Bindu", "Visarga", "Avagraha", "Nukta", "Virama", "Pure_Killer", "Invisible_Stacker",
    "Vowel_Independent", "Vowel_Dependent", "Vowel", "Consonant_Placeholder", "Consonant", "Consonant_Dead",
    "Consonant_With_Stacker", "Consonant_Prefixed", "Consonant_Preceding_Repha", "Consonant_Initial_Postfixed",
    "Consonant_Succeeding_Repha", "Consonant_Subjoined", "Consonant_Medial", "Consonant_Final",
    "Consonant_Head_Letter", "Modifying_Letter", "Tone_Letter", "Tone_Mark", "Gemination_Mark", "Cantillation_Mark",
    "Register_Shifter", "Syllable_Modifier", "Consonant_Killer", "Non_Joiner", "Joiner", "Number_Joiner", "Number",
    "Brahmi_Joining_Number", "Symbol", "Consonant_Catalan_Conjoiner", "Consonant_Final_Letter",
};

constexpr std::array<std::string_view, 16> ipc_keys{
    "NA", "Right", "Left", "Visual_Order_Left", "Left_And_Right", "Top", "Bottom", "Top_And_Bottom", "Top_And_Right",
    "Top_And_Left", "Top_And_Left_And_Right", "Bottom_And_Right", "Bottom_And_Left", "Top_And_Bottom_And_Right",
    "Top_And_Bottom_And_Left", "Overstruck",
};

}  // namespace

std::span<const ucd::Range> isc_table() {
    static const std::vector<ucd::Range> table = ucd::build_keyed(ucd::as_text(isc_data_lines), isc_keys, 0, 1024, true);
    return table;
}

std::span<const ucd::Range> ipc_table() {
    static const std::vector<ucd::Range> table = ucd::build_keyed(ucd::as_text(ipc_data_lines), ipc_keys, 0, 512, true);
    return table;
}

namespace {

constexpr std::int32_t first_table = 0x1000;  // code points below are looked up in a table made once

// The categories of the first code points: syllabic in the low byte, positional above.
const std::array<std::uint16_t, first_table>& first_categories() {
    static const std::array<std::uint16_t, first_table> table = [] {
        std::array<std::uint16_t, first_table> t{};
        // Syllabic 12 with positional 5 is stored as 0x050C: masking with 0xFF gives back 12, and
        // shifting right by 8 gives 5.
        for (std::int32_t cp = 0; cp < first_table; ++cp)
            t[std::size_t(cp)] = std::uint16_t(ucd::lookup(isc_table(), cp, 0) | ucd::lookup(ipc_table(), cp, 0) << 8);
        return t;
    }();
    return table;
}

}  // namespace

Indic_Syllabic_Category isc_class(std::int32_t cp) {
    // A negative value would turn into a huge index, so it goes to the range search instead.
    if (cp >= 0 && cp < first_table)
        return static_cast<Indic_Syllabic_Category>(first_categories()[std::size_t(cp)] & 0xFF);
    return static_cast<Indic_Syllabic_Category>(ucd::lookup(isc_table(), cp, 0));
}

Indic_Positional_Category ipc_class(std::int32_t cp) {
    if (cp >= 0 && cp < first_table)
        return static_cast<Indic_Positional_Category>(first_categories()[std::size_t(cp)] >> 8);
    return static_cast<Indic_Positional_Category>(ucd::lookup(ipc_table(), cp, 0));
}

}  // namespace ostel::shape

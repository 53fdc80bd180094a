/*
 * Answers the line-breaking class of a code point from a range table built out of the embedded
 * Unicode data, and two narrower questions from small fixed lists. The table is built on the first
 * call of class_table and shared from then on; lb_class searches it and turns the stored number
 * into the enum.
 */
#include <array>
#include <vector>

#include "ostel/linebreak/linebreak.hpp"

namespace ostel::linebreak {

namespace {

const unsigned char lb_data_lines[] = {
#embed "/usr/share/unicode/LineBreak.txt"
};

// Keep this in the order of Line_Break: lb_class casts the table's values straight to that enum.
constexpr std::array<std::string_view, 49> class_keys{
    "BK", "CR", "LF", "NL", "SP", "ZW", "ZWJ", "GL", "WJ", "CM", "AI", "AK", "AL", "AP", "AS", "B2", "BA",
    "BB", "CB", "CJ", "CL", "CP", "EB", "EM", "EX", "H2", "H3", "HH", "HL", "HY", "ID", "IN", "IS", "JL",
    "JT", "JV", "NS", "NU", "OP", "PO", "PR", "QU", "RI", "SA", "SG", "SY", "VF", "VI", "XX",
};

struct Span {
    std::int32_t first, last;
};

// Both ends of a span are included, so {0x0E34, 0x0E3A} covers seven code points.
constexpr std::array<Span, 27> sa_marks{{
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECE},
    {0x102B, 0x103E}, {0x1056, 0x1059}, {0x105E, 0x1060}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1071, 0x1074},
    {0x1082, 0x108D}, {0x108F, 0x108F}, {0x109A, 0x109D}, {0x17B4, 0x17D3}, {0x17DD, 0x17DD}, {0x1A55, 0x1A5E},
    {0x1A60, 0x1A7C}, {0xA9E5, 0xA9E5}, {0xAA7B, 0xAA7D}, {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}, {0x1171D, 0x1172B},
}};

constexpr std::array<std::int32_t, 29> wide_open{
    0x2329, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0x301D, 0xFE17, 0xFE35, 0xFE37, 0xFE39,
    0xFE3B, 0xFE3D, 0xFE3F, 0xFE41, 0xFE43, 0xFE47, 0xFE59, 0xFE5B, 0xFE5D, 0xFF08, 0xFF3B, 0xFF5B, 0xFF5F, 0xFF62,
};

}  // namespace

// The static vector is initialised once, even with several threads calling, and lives on, so the
// returned span stays valid.
std::span<const ucd::Range> class_table() {
    static const std::vector<ucd::Range> table = ucd::build_keyed(ucd::as_text(lb_data_lines), class_keys, 0, 4096);
    return table;
}

// A code point the table does not cover gets XX.
Line_Break lb_class(std::int32_t cp) {
    return static_cast<Line_Break>(ucd::lookup(class_table(), cp, static_cast<std::uint32_t>(Line_Break::XX)));
}

bool is_eaw_wide_op(std::int32_t cp) {
    for (auto c : wide_open)
        if (c == cp) return true;
    return false;
}

bool sa_resolves_to_cm(std::int32_t cp) {
    for (const auto& s : sa_marks)
        if (cp >= s.first && cp <= s.last) return true;
    return false;
}

}  // namespace ostel::linebreak

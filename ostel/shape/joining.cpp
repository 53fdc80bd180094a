#include <array>
#include <vector>

#include "ostel/shape/properties.hpp"

namespace ostel::shape {

namespace {

const unsigned char join_data_lines[] = {
#embed "/usr/share/unicode/ArabicShaping.txt"
};
const unsigned char category_data_lines[] = {
#embed "/usr/share/unicode/extracted/DerivedGeneralCategory.txt"
};

constexpr std::array<std::string_view, 6> join_keys{"U", "R", "L", "D", "T", "C"};
constexpr std::array<std::string_view, 3> transparent_categories{"Mn", "Me", "Cf"};

std::vector<ucd::Range> build_joining() {
    std::vector<ucd::Range> out;
    out.reserve(1024);
    std::string_view text = ucd::as_text(join_data_lines), line;
    std::vector<std::string_view> fields;
    while (ucd::next_line(text, line)) {
        ucd::split_all(line, fields);
        if (fields.size() < 3) continue;
        int k = ucd::key_index(join_keys, fields[2]);
        if (k < 0) continue;
        auto [cp, unused] = ucd::parse_cp_range(fields[0]);
        out.push_back({cp, cp, static_cast<std::uint32_t>(k + 1)});
    }
    ucd::sort_ranges(out);
    return out;
}

// Code points of General_Category Mn, Me and Cf.
std::span<const ucd::Range> transparent_table() {
    static const std::vector<ucd::Range> table =
        ucd::build_keyed(ucd::as_text(category_data_lines), transparent_categories, 1, 512);
    return table;
}

}  // namespace

std::span<const ucd::Range> joining_table() {
    static const std::vector<ucd::Range> table = build_joining();
    return table;
}

Joining_Type joining_type(std::int32_t cp) {
    auto v = ucd::lookup(joining_table(), cp, 0);
    if (v != 0) return static_cast<Joining_Type>(v);
    return ucd::lookup(transparent_table(), cp, 0) != 0 ? Joining_Type::T : Joining_Type::Not_Listed;
}

}  // namespace ostel::shape

/*
 * Answers per-character bidi questions from Unicode data files embedded at build time. Each table
 * is parsed on the first call that needs it and kept for the life of the program.
 */
#include <array>
#include <vector>

#include "ostel/bidi/bidi.hpp"

namespace ostel::bidi {

namespace {

const unsigned char bidi_data_lines[] = {
#embed "/usr/share/unicode/extracted/DerivedBidiClass.txt"
};
const unsigned char mirroring_data_lines[] = {
#embed "/usr/share/unicode/BidiMirroring.txt"
};

// The order must match the enumerators of Bidi_Class, since bidi_class casts the number stored in
// the table straight back to that type.
constexpr std::array<std::string_view, 23> class_keys{
    "L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S",
    "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI",
};

std::vector<ucd::Range> build_mirroring() {
    std::vector<ucd::Range> out;
    out.reserve(512);
    std::string_view text = ucd::as_text(mirroring_data_lines), line, cps, value;
    while (ucd::next_line(text, line)) {
        if (!ucd::split_first(line, cps, value)) continue;
        auto [from, unused] = ucd::parse_cp_range(cps);
        auto [to, unused2] = ucd::parse_cp_range(value);
        // Each pair becomes a range of one code point, so a line mapping 0028 to 0029 gives {0x28,
        // 0x28, 0x29}.
        out.push_back({from, from, static_cast<std::uint32_t>(to)});
    }
    ucd::sort_ranges(out);
    return out;
}

}  // namespace

std::span<const ucd::Range> class_table() {
    static const std::vector<ucd::Range> table = ucd::build_keyed(ucd::as_text(bidi_data_lines), class_keys, 0, 2048);
    return table;
}

Bidi_Class bidi_class(std::int32_t cp) {
    return static_cast<Bidi_Class>(ucd::lookup(class_table(), cp, static_cast<std::uint32_t>(Bidi_Class::ON)));
}

std::int32_t mirror_of(std::int32_t cp) {
    static const std::vector<ucd::Range> table = build_mirroring();
    return static_cast<std::int32_t>(ucd::lookup(table, cp, 0));
}

}  // namespace ostel::bidi

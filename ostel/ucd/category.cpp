// Letters and digits, from the General_Category and Numeric_Type of the Unicode data.
#include <array>
#include <vector>

#include "ostel/ucd/category.hpp"

#include "ostel/ucd/ucd.hpp"

namespace ostel::ucd {

namespace {

const unsigned char category_data[] = {
#embed "/usr/share/unicode/extracted/DerivedGeneralCategory.txt"
};

const unsigned char numeric_type_data[] = {
#embed "/usr/share/unicode/extracted/DerivedNumericType.txt"
};

}  // namespace

// ASCII, and any negative value, is answered without touching the table.
bool is_letter(std::int32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    static constexpr std::array<std::string_view, 5> keys{"Lu", "Ll", "Lt", "Lm", "Lo"};
    // Built once, on the first call that gets past ASCII; the language makes other threads wait
    // for it. Values start at 1, so 0 from lookup() can only mean that no range holds cp. The 4096
    // is just reserved space.
    static const std::vector<Range> table = build_keyed(as_text(category_data), keys, 1, 4096);
    return lookup(table, cp, 0) != 0;
}

bool is_decimal_digit(std::int32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    static constexpr std::array<std::string_view, 1> keys{"Nd"};
    static const std::vector<Range> table = build_keyed(as_text(category_data), keys, 1, 128);
    // Nd is the single key, so each range found has the value 1.
    return lookup(table, cp, 0) != 0;
}

bool is_digit(std::int32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    // Decimal gets the value 1 and Digit 2; either one counts.
    static constexpr std::array<std::string_view, 2> keys{"Decimal", "Digit"};
    static const std::vector<Range> table = build_keyed(as_text(numeric_type_data), keys, 1, 256);
    return lookup(table, cp, 0) != 0;
}

}  // namespace ostel::ucd

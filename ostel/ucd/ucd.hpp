// Reading the Unicode Character Database text files that the library carries, and the
// range tables built from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostel::ucd {

// One property value over a range of code points, both ends included.
struct Range {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::uint32_t value = 0;
};

// Takes the next data line off the front of text: trimmed, comment cut off, never empty.
// Returns false when the text is used up.
bool next_line(std::string_view& text, std::string_view& line);

// Trims Unicode white space (the set the data files use) from both ends.
std::string_view trim(std::string_view s);

// Splits at the first ';': code point field and value field, both trimmed.
bool split_first(std::string_view line, std::string_view& cps, std::string_view& value);

// Splits at every ';', trimming each field.
void split_all(std::string_view line, std::vector<std::string_view>& fields);

// "0915" or "0900..0902"; reads hexadecimal digits from the left (underscores passed over).
std::pair<std::int32_t, std::int32_t> parse_cp_range(std::string_view field);

// Sorts ascending by first code point, keeping equal keys in file order.
void sort_ranges(std::vector<Range>& ranges);

// Bisection search; dflt when no range holds cp.
std::uint32_t lookup(std::span<const Range> table, std::int32_t cp, std::uint32_t dflt);

// One decoded code point and the bytes it took.
struct Decoded {
    std::int32_t cp = 0;
    std::size_t size = 0;
};

// Strict UTF-8: a malformed sequence (bad continuation, overlong form, surrogate, value
// past U+10FFFF, cut short) reads as U+FFFD and takes one byte. Needs pos < s.size().
inline Decoded decode_strict(std::string_view s, std::size_t pos) {
    auto p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    std::size_t n = s.size() - pos;
    std::uint32_t b = p[0];
    if (b < 0x80) return {static_cast<std::int32_t>(b), 1};
    // Two bytes, as most letters past ASCII take (Greek, Cyrillic, Hebrew, Arabic): from
    // 0xC2 on the value is at least U+0080 and at most U+07FF, never overlong nor a surrogate.
    if (b >= 0xC2 && b <= 0xDF) {
        if (n < 2 || (p[1] & 0xC0) != 0x80) return {0xFFFD, 1};
        return {static_cast<std::int32_t>((b & 0x1F) << 6 | (p[1] & 0x3Fu)), 2};
    }
    std::size_t len = 0;
    std::uint32_t cp = 0, min = 0;
    if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (n < len) return {0xFFFD, 1};
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {static_cast<std::int32_t>(cp), len};
}

// Appends cp as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
template <class String>
void append_utf8(String& out, std::int32_t cp) {
    using C = typename String::value_type;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp < 0) cp = 0xFFFD;
    const auto c = static_cast<std::uint32_t>(cp);
    if (c < 0x80) {
        out.push_back(C(c));
    } else if (c < 0x800) {
        out.push_back(C(0xC0 | c >> 6));
        out.push_back(C(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(C(0xE0 | c >> 12));
        out.push_back(C(0x80 | (c >> 6 & 0x3F)));
        out.push_back(C(0x80 | (c & 0x3F)));
    } else {
        out.push_back(C(0xF0 | c >> 18));
        out.push_back(C(0x80 | (c >> 12 & 0x3F)));
        out.push_back(C(0x80 | (c >> 6 & 0x3F)));
        out.push_back(C(0x80 | (c & 0x3F)));
    }
}

// Whether every byte of `s` belongs to a valid UTF-8 sequence (as decode_strict reads).
bool utf8_valid(std::string_view s);

// `s` with each byte that is not part of a valid UTF-8 sequence written as U+FFFD; `s`
// itself when it is valid. The form of every text handed to a peer that takes UTF-8 only
// (Wayland's and X11's strings, D-Bus, the clipboard's text).
std::string valid_utf8(std::string_view s);
// The same for text held as bytes (a clipboard form), in place.
void make_valid_utf8(std::vector<std::uint8_t>& bytes);

// A file name as it is shown (a window title, a list, a message): valid_utf8, with each
// control character (a line feed, a tab, U+007F) also shown as U+FFFD. The program keeps
// the name's own bytes to open and save the file.
std::string display_file_name(std::string_view name);

// Lenient UTF-8: the lead byte decides the length, continuation bytes are not tested.
// Takes at least one byte whenever one is left.
Decoded decode_lenient(std::string_view s, std::size_t pos);

// Position of key in a list of names, or -1.
int key_index(std::span<const std::string_view> keys, std::string_view key);

// The bytes of an embedded data file as text.
inline std::string_view as_text(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Appends a range for every "code points ; value" line whose value is one of keys, with
// value first_value + the key's position. With indic_zero_test, a line whose range reads
// 0..0 is skipped unless its field is exactly "0000".
void add_keyed(std::vector<Range>& out, std::string_view text, std::span<const std::string_view> keys,
               std::uint32_t first_value, bool indic_zero_test = false);

// add_keyed, then sorted: the whole build of a one-file table.
std::vector<Range> build_keyed(std::string_view text, std::span<const std::string_view> keys, std::uint32_t first_value,
                               std::size_t reserve, bool indic_zero_test = false);

// Whether the code point has the White_Space property.
bool white_space(std::int32_t cp);
// The text with Unicode white space (the White_Space property) removed at both ends.
std::string_view trim_white_space(std::string_view text);

// The simple lower-case mapping of a code point (itself when it has none).
std::int32_t simple_lower(std::int32_t cp);
// The simple upper-case mapping of a code point (itself when it has none).
std::int32_t simple_upper(std::int32_t cp);
// Every code point of the text lower-cased by its simple mapping; malformed bytes are kept.
std::string lower_case(std::string_view s);

}  // namespace ostel::ucd

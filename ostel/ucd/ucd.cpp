/*
 * Turns the text of Unicode data files into range tables that can be searched, and checks and
 * repairs UTF-8. For a table, build_keyed() has add_keyed() take line after line, split it, match
 * its value with a list of keys and append a range; the ranges are then sorted, which lookup()
 * relies on. Lines and fields are views into the text passed in, so that text must outlive them.
 * The UTF-8 functions step through a string by decoded size and share one helper that writes
 * replacement characters.
 */
#include "ostel/ucd/ucd.hpp"

#include <algorithm>

namespace ostel::ucd {

namespace {

// All of these code points fit in three UTF-8 bytes, which is why the helpers below never look at
// longer sequences.
bool is_space_cp(std::uint32_t cp) {
    return cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == ' ' || cp == 0x85 ||
           cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Code point of the len-byte sequence at p (len 1 to 3), no checks.
std::uint32_t decode(const unsigned char* p, std::size_t len) {
    if (len == 1) return p[0];
    if (len == 2) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
}

// Length of the white-space character at the front (0 when none).
std::size_t space_prefix(std::string_view s) {
    // Reads the first byte at once, so s must not be empty; trim() tests that before each call.
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t len = p[0] < 0x80 ? 1 : p[0] < 0xE0 ? 2 : 3;
    // A character cut off by the end of the text is no white space, and its missing bytes are not
    // read.
    if (len > s.size()) return 0;
    return is_space_cp(decode(p, len)) ? len : 0;
}

// Length of the white-space character at the back (0 when none).
std::size_t space_suffix(std::string_view s) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    if (p[n - 1] < 0x80) return is_space_cp(p[n - 1]) ? 1 : 0;
    // Walks back over continuation bytes to the lead byte, at most three bytes in all. For U+3000
    // (E3 80 80), length 2 meets 80 and goes on, and length 3 meets E3.
    for (std::size_t len = 2; len <= 3 && len <= n; ++len) {
        unsigned char lead = p[n - len];
        if ((lead & 0xC0) == 0x80) continue;
        std::size_t want = lead < 0xE0 ? 2 : 3;
        // The length the lead byte announces must match the bytes found behind it, or the end is
        // left untrimmed.
        return want == len && is_space_cp(decode(p + n - len, len)) ? len : 0;
    }
    return 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Stops at the first character that is neither a digit nor an underscore: "1F_600" gives 0x1F600,
// and "zz" gives 0. Past eight digits the upper bits are lost.
std::int32_t parse_hex(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        if (c == '_') continue;
        int d = hex_digit(c);
        if (d < 0) break;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        std::size_t len = space_prefix(s);
        if (len == 0) break;
        s.remove_prefix(len);
    }
    // An empty text must end the loop here too, since space_suffix() reads the last byte.
    while (!s.empty()) {
        std::size_t len = space_suffix(s);
        if (len == 0) break;
        s.remove_suffix(len);
    }
    return s;
}

bool next_line(std::string_view& text, std::string_view& line) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        // A last line without a line feed uses up the whole text, so the next call returns false.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        raw = trim(raw);
        if (raw.empty() || raw.front() == '#') continue;
        // The line is trimmed and does not begin with '#', so something other than white space
        // always remains before a later '#'.
        line = trim(raw.substr(0, raw.find('#')));
        return true;
    }
    return false;
}

// Only the first semicolon splits; later ones stay in value. The outputs are left alone when there
// is none.
bool split_first(std::string_view line, std::string_view& cps, std::string_view& value) {
    std::size_t semi = line.find(';');
    if (semi == std::string_view::npos) return false;
    cps = trim(line.substr(0, semi));
    value = trim(line.substr(semi + 1));
    return true;
}

// The vector is cleared and refilled, so a caller can reuse its storage for line after line. Empty
// fields are kept, which keeps field numbers fixed; a line without a semicolon gives one field.
void split_all(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    for (;;) {
        std::size_t semi = line.find(';');
        fields.push_back(trim(line.substr(0, semi)));
        if (semi == std::string_view::npos) return;
        line.remove_prefix(semi + 1);
    }
}

std::pair<std::int32_t, std::int32_t> parse_cp_range(std::string_view field) {
    std::size_t dots = field.find("..");
    if (dots == std::string_view::npos) {
        std::int32_t v = parse_hex(field);
        return {v, v};
    }
    return {parse_hex(field.substr(0, dots)), parse_hex(field.substr(dots + 2))};
}

void sort_ranges(std::vector<Range>& ranges) {
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
}

// Needs ranges that are sorted and do not overlap. With 0..5, 10..20 and 30..30, looking up 6
// tries the middle range and goes left, tries 0..5 and goes right, and ends with nothing left to
// search, so dflt is returned.
std::uint32_t lookup(std::span<const Range> table, std::int32_t cp, std::uint32_t dflt) {
    std::size_t lo = 0, hi = table.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (cp < table[mid].first) {
            hi = mid;
        } else if (cp > table[mid].last) {
            lo = mid + 1;
        } else {
            return table[mid].value;
        }
    }
    return dflt;
}

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// A genuine U+FFFD in the text decodes to the same code point but takes three bytes equal to the
// replacement. A malformed byte has size 1 and can't match them.
bool malformed(const Decoded& d, std::string_view s, std::size_t pos) {
    return d.cp == 0xFFFD && s.compare(pos, d.size, replacement) != 0;
}

// Covers the controls below the space, U+007F, and U+0080 to U+009F.
bool control(std::int32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// `s` with the code points `drop` picks (malformed bytes read as U+FFFD) written as U+FFFD.
template <class Pick>
std::string replaced(std::string_view s, Pick drop) {
    std::string out;
    // The extra room is for bad bytes, each of which grows from one byte to three.
    out.reserve(s.size() + 8);
    for (std::size_t pos = 0; pos < s.size();) {
        const Decoded d = decode_strict(s, pos);
        if (malformed(d, s, pos) || drop(d.cp))
            out.append(replacement);
        else
            out.append(s.substr(pos, d.size));
        // A bad byte advances by one, so "a\xE2\x82" becomes a and two replacement characters.
        pos += d.size;
    }
    return out;
}

}  // namespace

bool utf8_valid(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        // ASCII bytes are valid on their own and skip the decoder.
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Decoded d = decode_strict(s, pos);
        if (malformed(d, s, pos)) return false;
        pos += d.size;
    }
    return true;
}

std::string valid_utf8(std::string_view s) {
    // Most of the work is skipped for valid text, which is copied as it is.
    if (utf8_valid(s)) return std::string(s);
    return replaced(s, [](std::int32_t) { return false; });
}

void make_valid_utf8(std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (utf8_valid(text)) return;
    // The repaired text goes into a string of its own because text still points into bytes, which
    // the next line overwrites.
    const std::string valid = replaced(text, [](std::int32_t) { return false; });
    bytes.assign(valid.begin(), valid.end());
}

std::string display_file_name(std::string_view name) {
    // Runs even on valid names, since control characters are valid UTF-8.
    return replaced(name, control);
}

Decoded decode_lenient(std::string_view s, std::size_t pos) {
    auto p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    std::size_t n = s.size() - pos;
    // Size 0 occurs only at the end of the text; a caller that steps by size must stop there.
    if (n == 0) return {0xFFFD, 0};
    std::uint32_t b = p[0];
    if (b < 0x80) return {static_cast<std::int32_t>(b), 1};
    if (b >= 0xC0 && b <= 0xDF && n >= 2) return {static_cast<std::int32_t>(((b & 0x1F) << 6) | (p[1] & 0x3F)), 2};
    // Two-byte leads were handled above whenever enough bytes were left, so only E0 to EF gets
    // here with success. E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
    if (b >= 0xC0 && b < 0xF0 && n >= 3)
        return {static_cast<std::int32_t>(((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F)), 3};
    if (b >= 0xC0 && b < 0xF8 && n >= 4)
        return {static_cast<std::int32_t>(((b & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                                          (p[3] & 0x3F)),
                4};
    // Reached by a stray continuation byte, a lead from F8 on, or a sequence cut short. The
    // branches above don't check values, so they can return surrogates or numbers up to 0x1FFFFF.
    return {0xFFFD, 1};
}

int key_index(std::span<const std::string_view> keys, std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return static_cast<int>(i);
    return -1;
}

void add_keyed(std::vector<Range>& out, std::string_view text, std::span<const std::string_view> keys,
               std::uint32_t first_value, bool indic_zero_test) {
    std::string_view line, cps, value;
    while (next_line(text, line)) {
        if (!split_first(line, cps, value)) continue;
        // The whole rest after the first semicolon must equal a key, so for lines with more fields
        // the key has to include the later semicolon.
        int k = key_index(keys, value);
        if (k < 0) continue;
        auto [first, last] = parse_cp_range(cps);
        // A field that can't be read also parses as 0..0; its text tells it from a real entry for
        // U+0000.
        if (indic_zero_test && first == 0 && last == 0 && cps != "0000") continue;
        // With the keys Decimal and Digit and first_value 1, a Digit line gets 1 + 1 = 2.
        out.push_back({first, last, first_value + static_cast<std::uint32_t>(k)});
    }
}

std::vector<Range> build_keyed(std::string_view text, std::span<const std::string_view> keys,
                               std::uint32_t first_value, std::size_t reserve, bool indic_zero_test) {
    std::vector<Range> out;
    // Only saves reallocations; the table may grow past it.
    out.reserve(reserve);
    add_keyed(out, text, keys, first_value, indic_zero_test);
    sort_ranges(out);
    return out;
}

}  // namespace ostel::ucd

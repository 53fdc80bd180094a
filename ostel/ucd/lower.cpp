// The simple lower- and upper-case mappings of UnicodeData.txt (its fields 13 and 12).
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "ostel/ucd/ucd.hpp"

namespace ostel::ucd {

namespace {

const unsigned char unicode_data[] = {
#embed "/usr/share/unicode/UnicodeData.txt"
};

using Mapping = std::pair<std::int32_t, std::int32_t>;

// Collects pairs of code point and mapped code point from one field of each line. The field must
// be at most 13, since a line is only checked for having 14 fields.
std::vector<Mapping> build_table(std::size_t field) {
    std::vector<Mapping> out;
    out.reserve(1500);
    std::string_view text = as_text(unicode_data);
    std::vector<std::string_view> fields;
    std::string_view line;
    while (next_line(text, line)) {
        split_all(line, fields);
        // An empty field means no mapping; such code points get no entry and the callers return
        // them unchanged.
        if (fields.size() < 14 || fields[field].empty()) continue;
        out.emplace_back(parse_cp_range(fields[0]).first, parse_cp_range(fields[field]).first);
    }
    // The callers bisect by the first member, so the order matters.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::int32_t simple_lower(std::int32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    static const std::vector<Mapping> table = build_table(13);
    // A pair with target 0 sorts at or before any real entry for cp, so the search lands on that
    // entry if there is one. Otherwise it lands on a later code point or the end, and both are
    // tested.
    auto it = std::lower_bound(table.begin(), table.end(), Mapping{cp, 0});
    return it != table.end() && it->first == cp ? it->second : cp;
}

std::int32_t simple_upper(std::int32_t cp) {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - ('a' - 'A') : cp;
    static const std::vector<Mapping> table = build_table(12);
    auto it = std::lower_bound(table.begin(), table.end(), Mapping{cp, 0});
    return it != table.end() && it->first == cp ? it->second : cp;
}

std::string lower_case(std::string_view s) {
    std::string out;
    // Only a first guess: the result can differ in length, as U+0130 takes two bytes and its
    // mapping i takes one.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
            ++i;
            continue;
        }
        // U+FFFD comes back both for a bad byte and for a genuine replacement character, so the
        // source bytes have to tell them apart.
        Decoded d = decode_strict(s, i);
        // A malformed byte is kept as it is: lower-casing loses nothing.
        bool malformed = d.cp == 0xFFFD && s.substr(i, 3) != "\xEF\xBF\xBD";
        if (malformed)
            out.push_back(s[i]);
        else
            append_utf8(out, simple_lower(d.cp));
        // This is 1 for a malformed byte, so the next byte is tried as a new start.
        i += d.size;
    }
    return out;
}

}  // namespace ostel::ucd

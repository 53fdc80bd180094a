/*
 * Walks both names with one index each and compares digit runs as text, never converting them, so
 * a number of any length cannot overflow.
 */
#include "sys/files/natural.hpp"

namespace files {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The run of digits at `at`, its leading zeros dropped; `at` moves past the run.
std::string_view number_at(std::string_view s, std::size_t* at) {
    // "007" gives "7"; "000" gives an empty view, which sorts below other numbers.
    std::size_t start = *at;
    while (*at < s.size() && digit(s[*at])) ++*at;
    while (start < *at && s[start] == '0') ++start;
    return s.substr(start, *at - start);
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (!digit(a[i]) || !digit(b[j])) {
            const auto x = static_cast<unsigned char>(fold(a[i])), y = static_cast<unsigned char>(fold(b[j]));
            if (x != y) return x < y;
            ++i, ++j;
            continue;
        }
        const std::string_view m = number_at(a, &i), n = number_at(b, &j);
        // Without leading zeros the longer run is the larger number: "10" comes after "9".
        if (m.size() != n.size()) return m.size() < n.size();
        if (m != n) return m < n;
    }
    // The name that ran out first sorts first; if both did, neither is less.
    return a.size() - i < b.size() - j;
}

}  // namespace files

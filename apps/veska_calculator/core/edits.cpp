// The queue of sum edits and the text rules behind Back and ±; the edits reach the sum
// field in view/apply.cpp.
#include "apps/veska_calculator/core/state.hpp"

namespace veska_calculator {

// Grows the list by hand, to 8 places at first and then by doubling. The text is copied, so a view
// into the sum may be passed.
void queue(State& s, Sum_Edit_Kind kind, std::string_view text) {
    if (s.edits.size() == s.edits.capacity()) s.edits.reserve(std::max<std::size_t>(8, s.edits.capacity() * 2));
    s.edits.push_back(Sum_Edit{kind, std::string(text)});
}

bool starts_new_sum(std::string_view text) {
    if (text.empty()) return false;
    char c = text[0];
    if ((c >= '0' && c <= '9') || c == '(' || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return text.starts_with("\u221a") || text.starts_with("\u221b") || text.starts_with("\u03c0");
}

// Splits off the trailing run of digits and dots, then decides whether a "-" before it is a sign
// to drop or a subtraction to keep.
std::string negated(std::string_view s) {
    std::size_t start = s.size();
    while (start > 0 && ((s[start - 1] >= '0' && s[start - 1] <= '9') || s[start - 1] == '.')) --start;
    std::string_view number = s.substr(start);
    // Without a trailing number a "-" is appended for the number to come: "2+" gives "2+-".
    if (start == s.size()) return std::string(s) + "-";
    if (start == 0) return "-" + std::string(s);
    if (s[start - 1] != '-') return std::string(s.substr(0, start)) + "-" + std::string(number);
    std::string_view t = s.substr(0, start - 1);
    while (!t.empty() && (t.back() == ' ' || (t.back() >= '\t' && t.back() <= '\r'))) t.remove_suffix(1);
    // A minus is a sign at the start of the sum or after an operator or "(", spaces between them
    // ignored.
    bool sign = t.empty();
    for (std::string_view op : {"%", "(", "*", "+", "-", "/", "^", "\u00d7", "\u00f7", "\u2212"})
        if (t.ends_with(op)) sign = true;
    if (sign) return std::string(s.substr(0, start - 1)) + std::string(number);  // 4×-2 gives 4×2
    return std::string(s.substr(0, start)) + "-" + std::string(number);          // 12-3 gives 12--3
}

std::int64_t back_start(std::string_view s, std::int64_t p) {
    p = std::clamp<std::int64_t>(p, 0, std::int64_t(s.size()));
    if (p == 0) return 0;
    auto byte = [&](std::int64_t i) { return static_cast<unsigned char>(s[std::size_t(i)]); };
    std::int64_t len = 1;
    if (byte(p - 1) >= 0x80) {
        // Looks back up to four bytes for the lead byte. Its length counts if the character ends
        // exactly at the caret, else one byte goes.
        for (std::int64_t lead = p - 1; lead >= std::max<std::int64_t>(0, p - 4); --lead) {
            unsigned char c = byte(lead);
            if ((c & 0xc0) == 0x80) continue;
            std::int64_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            if (lead + n == p) len = n;
            break;
        }
    }
    std::int64_t start = p - len;
    if (s[std::size_t(start)] == '(' && start > 0) {
        std::int64_t i = start - 1;
        while (i >= 0) {
            char c = s[std::size_t(i)];
            bool letter = c >= 'a' && c <= 'z';
            // A digit belongs to a name just after a "g", so "log2(" goes whole but "10(" leaves
            // "10".
            bool log_digit = c >= '0' && c <= '9' && i > 0 && s[std::size_t(i - 1)] == 'g';
            if (!letter && !log_digit) break;
            --i;
        }
        start = i + 1;
    }
    return start;
}

}  // namespace veska_calculator

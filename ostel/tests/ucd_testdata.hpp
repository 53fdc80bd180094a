// Helpers for the tests that read the Unicode conformance files.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ostel_test {

// Opened as binary so that the bytes arrive unchanged. A file that can't be opened gives an empty
// string and no error, so callers must check that they got data.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Encodes without checking the range, so a surrogate from a test file is written as three bytes
// and not replaced. For example 0x915 becomes E0 A4 95.
inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

inline std::string utf8(std::initializer_list<std::uint32_t> cps) {
    std::string s;
    for (auto c : cps) append_utf8(s, c);
    return s;
}

// Splits a text into lines (no line feeds kept).
inline std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        // With no line feed left, substr() takes the whole rest. A text ending in a line feed
        // yields no empty last line, and a carriage return stays in its line. The views point into
        // the caller's text, which must outlive them.
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// One line of a break test ("÷ 0020 × 0308 ÷"): code points, and per boundary position
// (0 … n) whether a break is marked there.
struct Break_Case {
    std::vector<std::uint32_t> cps;
    std::vector<bool> breaks;
};

inline bool parse_break_case(std::string_view line, Break_Case& out) {
    // Cuts off the comment; without a '#' the whole line is kept.
    line = line.substr(0, line.find('#'));
    out.cps.clear();
    out.breaks.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line.substr(i, 2) == "\xC3\xB7") {
            out.breaks.push_back(true);
            i += 2;
        } else if (line.substr(i, 2) == "\xC3\x97") {
            out.breaks.push_back(false);
            i += 2;
        } else {
            std::size_t j = i;
            while (j < line.size() && std::isxdigit(static_cast<unsigned char>(line[j]))) ++j;
            // Neither blank, mark nor hexadecimal digit: the line is refused, with out partly
            // filled.
            if (j == i) return false;
            out.cps.push_back(static_cast<std::uint32_t>(std::stoul(std::string(line.substr(i, j - i)), nullptr, 16)));
            i = j;
        }
    }
    // n code points need n + 1 marks. "÷ 0020 × 0308 ÷" gives 2 code points and the marks true,
    // false, true.
    return !out.cps.empty() && out.breaks.size() == out.cps.size() + 1;
}

}  // namespace ostel_test

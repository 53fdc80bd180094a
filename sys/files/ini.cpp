/*
 * Cuts the text line by line in one pass and lists the keys in file order, repeated ones included,
 * each with the section open at that point.
 */
#include "sys/files/ini.hpp"

namespace files {

std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\f\v";
    std::size_t b = s.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

std::vector<Ini_Line> ini_parse(std::string_view text) {
    std::vector<Ini_Line> out;
    std::string_view section;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim_ascii(text.substr(0, nl));
        // A last line without a newline empties the text, which ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // In "[a]" the bracket is at 2, so one character is taken; without a "]" the rest of
            // the line is the name.
            section = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos)
            out.push_back({section, trim_ascii(line.substr(0, eq)), trim_ascii(line.substr(eq + 1))});
    }
    return out;
}

}  // namespace files

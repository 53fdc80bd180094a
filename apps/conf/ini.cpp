/*
 * Turns INI text into a flat list of settings, each carrying the section in force on its line,
 * which is empty before the first header.
 */
#include "apps/conf/ini.hpp"

namespace conf {

std::vector<Ini_Line> ini_parse(std::string_view text) {
    std::vector<Ini_Line> out;
    std::string_view section;
    each_line(text, {}, [&](std::string_view line) {
        if (line.front() == '#') return;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // A header without "]" names its section by the rest of the line.
            section = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            return;
        }
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) out.push_back({section, trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    });
    return out;
}

}  // namespace conf

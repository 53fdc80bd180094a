/*
 * Turns text into key and value pairs, one per line, splitting at the first equals sign, so
 * `a=b=c` gives `a` and `b=c`; lines without one are skipped.
 */
#include "veska/conf.hpp"

#include "veska/ini.hpp"

namespace veska {

std::vector<Conf_Line> conf_lines(std::string_view text) {
    std::vector<Conf_Line> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out.push_back({ini_trim(line.substr(0, eq)), ini_trim(line.substr(eq + 1))});
    }
    return out;
}

}  // namespace veska

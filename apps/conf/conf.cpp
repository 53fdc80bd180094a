#include "apps/conf/conf.hpp"

#include "apps/conf/ini.hpp"

namespace conf {

std::vector<Line> lines(std::string_view text) {
    std::vector<Line> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
    return out;
}

}  // namespace conf

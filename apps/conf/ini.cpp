#include "apps/conf/ini.hpp"

namespace conf {

namespace {

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<Ini_Line> ini_parse(std::string_view text) {
    std::vector<Ini_Line> out;
    std::string_view section;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            section =
                line.substr(1, line.find(']') == std::string_view::npos ? std::string_view::npos : line.find(']') - 1);
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out.push_back({section, trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
    return out;
}

}  // namespace conf

#include "apps/conf/conf.hpp"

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

std::vector<Line> lines(std::string_view text, Dialect d) {
    std::vector<Line> out;
    each_setting(text, d, [&](std::string_view key, std::string_view value) { out.push_back({key, value}); });
    return out;
}

}  // namespace conf

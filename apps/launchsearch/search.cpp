#include "apps/launchsearch/search.hpp"

#include "ostel/ucd/ucd.hpp"

namespace launchsearch {

std::string lower(std::string_view s) {
    return ostel::ucd::lower_case(s);
}

bool matches(std::string_view query, std::string_view text) {
    std::string q = lower(query), t = lower(text);
    bool all = true;
    each_word(q, [&](std::string_view w) { all = all && t.find(w) != std::string::npos; });
    return all;
}

}  // namespace launchsearch

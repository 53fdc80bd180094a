/*
 * Matches launcher text against a query by lower-casing both and asking that each query word occur
 * in the text as a substring, in whatever order. The overload taking a plain query builds a
 * Query_Words and hands over to the one that searches.
 */
#include "apps/launchsearch/search.hpp"

#include <algorithm>
#include <cstdint>

#include "ostel/ucd/ucd.hpp"

namespace launchsearch {

std::string lower(std::string_view s) {
    return ostel::ucd::lower_case(s);
}

bool matches(std::string_view query, std::string_view text) {
    return matches(Query_Words(query), text);
}

Query_Words::Query_Words(std::string_view query) : lowered(lower(query)) {
    // `lowered` is declared before `words`, so it is complete when these views into it are taken.
    each_word(lowered, [&](std::string_view w) { words.push_back(w); });
}

bool matches(const Query_Words& query, std::string_view text) {
    if (query.words.empty()) return true;
    // ASCII text is lower-cased in place of a reused buffer; other text by the Unicode mapping.
    thread_local std::string buf;
    if (std::ranges::all_of(text, [](char c) { return std::uint8_t(c) < 0x80; })) {
        buf.assign(text);
        for (char& c : buf)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    } else {
        buf = lower(text);
    }
    return std::ranges::all_of(query.words, [&](std::string_view w) { return buf.find(w) != std::string::npos; });
}

}  // namespace launchsearch

// Finding text in a terminal's lines: the query folded once, each line read cell by cell
// with letters folded the same way, matches that never overlap and never span two lines.
#include <algorithm>

#include "apps/termcore/term.hpp"
#include "ostel/ucd/ucd.hpp"

namespace termcore {

namespace {

char32_t fold(std::uint32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? char32_t(cp + 32) : char32_t(cp);
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return U'\uFFFD';
    return static_cast<char32_t>(ostel::ucd::simple_lower(static_cast<std::int32_t>(cp)));
}

}  // namespace

std::u32string find_query(std::string_view text) {
    std::u32string q;
    for (std::size_t i = 0; i < text.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        q.push_back(fold(static_cast<std::uint32_t>(d.cp)));
        i += d.size;
    }
    return q;
}

void find_lines(const Term& t, std::u32string_view query, long long from, long long to, std::vector<Pos>& out,
                std::size_t cap) {
    if (query.empty() || t.cols <= 0) return;
    from = std::max(from, 0LL);
    to = std::min(to, term_lines(t));
    auto w = static_cast<std::size_t>(t.cols);
    std::u32string line(w, U' ');
    for (long long l = from; l < to && out.size() < cap; ++l) {
        for (std::size_t c = 0; c < w; ++c) {
            Cell_Read r = term_raw_cell(t, l, static_cast<int>(c));
            line[c] = r.ok && r.cell.chars[0] != 0 ? fold(r.cell.chars[0]) : U' ';
        }
        std::u32string_view v = line;
        for (std::size_t i = 0; i + query.size() <= w && out.size() < cap;) {
            if (v.substr(i, query.size()) == query) {
                out.push_back({l, static_cast<int>(i)});
                i += query.size();
            } else {
                ++i;
            }
        }
    }
}

}  // namespace termcore

#include <algorithm>

#include "apps/settingsindex/settingsindex.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_settings {

namespace {

using settingsindex::loose_prefix;
using settingsindex::loose_sep;
using settingsindex::word_cost;

std::string lowered(std::string_view s) {
    return ostel::ucd::lower_case(s);
}

std::string without_seps(std::string_view s) {
    std::string out;
    for (char c : s)
        if (!loose_sep(c)) out.push_back(c);
    return out;
}

// Whether the query starts the label at one of its later word starts.
bool later_word_starts(std::string_view label, std::string_view q) {
    for (std::size_t p = 1; p < label.size(); ++p)
        if (settingsindex::word_sep(label[p - 1]) && label[p] != ' ' && loose_prefix(label.substr(p), q)) return true;
    return false;
}

// The score of one row: 100 the whole label, 90 its start, 70 a later word's start, else
// 40 to 45 by how early each word of the query stands in the label or the keywords; 0 when
// a word of the query is found in neither.
int score(const Setting_Row& r, std::string_view q, std::string_view q_plain) {
    std::string label = lowered(r.label);
    if (without_seps(label) == q_plain) return 100;
    if (loose_prefix(label, q)) return 90;
    if (later_word_starts(label, q)) return 70;
    std::string keywords = lowered(r.keywords);
    int best = 5;
    std::size_t at = 0;
    bool any = false;
    while (at < q.size()) {
        std::size_t end = q.find(' ', at);
        if (end == std::string_view::npos) end = q.size();
        std::string_view w = q.substr(at, end - at);
        at = end + 1;
        if (w.empty()) continue;
        any = true;
        constexpr int unmatched = -1;
        int d = word_cost(label, w, false).found ? 0 : word_cost(label, w, true).found ? 3 : unmatched;
        if (auto k = word_cost(keywords, w, true); k.found && (d == unmatched || k.cost < d)) d = k.cost;
        if (d == unmatched) return 0;
        best = std::min(best, d);
    }
    return any ? 45 - best : 0;
}

}  // namespace

void search(std::string_view query, std::vector<Result>* out) {
    if (!out) return;
    out->clear();
    std::string q = lowered(ostel::ucd::trim_white_space(query));
    // White space inside the query separates its words, whatever kind it is.
    for (char& c : q)
        if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') c = ' ';
    std::string q_plain = without_seps(q);
    if (q_plain.empty()) return;  // nothing but blanks and hyphens
    for (const Setting_Row& r : SETTING_ROWS)
        if (int s = score(r, q, q_plain); s > 0) out->push_back({r.label, pane_info(r.pane).title, r.pane, r.row, s});
    std::stable_sort(out->begin(), out->end(), [](const Result& a, const Result& b) { return a.score > b.score; });
}

std::vector<std::string_view> matching(std::span<const std::string_view> list, std::string_view filter) {
    std::string f = lowered(ostel::ucd::trim_white_space(filter));
    if (f.empty()) return {list.begin(), list.end()};
    std::ranges::replace(f, ' ', '_');
    std::vector<std::string_view> kept;
    for (std::string_view s : list)
        if (lowered(s).find(f) != std::string::npos) kept.push_back(s);
    return kept;
}

}  // namespace veska_settings

/*
 * Scores each completion item against the typed prefix, drops those that do not match, and sorts
 * the rest stably by score.
 */
#include <algorithm>

#include "apps/codecore/lsp.hpp"
#include "ostel/ucd/ucd.hpp"

namespace codecore {

void lsp_rank(std::vector<Lsp_Item>& items, std::string_view prefix) {
    std::string lower = ostel::ucd::lower_case(prefix);
    bool underscore = prefix.starts_with('_');
    std::vector<std::pair<int, Lsp_Item*>> kept;
    kept.reserve(items.size());
    for (Lsp_Item& it : items) {
        // Bands are two apart to leave room for the underscore penalty: for `pr`, `print` scores
        // 0, `Print` 2, `_print` 5 and `parser` 6.
        int score = 0;
        if (!prefix.empty() && !it.label.starts_with(prefix)) {
            std::string label = ostel::ucd::lower_case(it.label);
            if (label.starts_with(lower)) {
                score = 2;
            } else if (label.find(lower) != std::string::npos) {
                score = 4;
            } else {
                std::size_t at = 0;
                for (char c : label) {
                    if (at < lower.size() && c == lower[at]) ++at;
                }
                if (at < lower.size()) continue;
                score = 6;
            }
        }
        if (it.label.starts_with('_') && !underscore) score += 1;
        // Points into `items`, which must not change size until the kept ones are moved out.
        kept.emplace_back(score, &it);
    }
    std::ranges::stable_sort(kept, {}, &std::pair<int, Lsp_Item*>::first);
    std::vector<Lsp_Item> out;
    out.reserve(kept.size());
    for (auto& [score, it] : kept) out.push_back(std::move(*it));
    items = std::move(out);
}

}  // namespace codecore

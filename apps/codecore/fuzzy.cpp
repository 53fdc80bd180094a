/*
 * Scores how well a typed query fits a path and ranks a list of files by it. rank_files takes a
 * line suffix off the query, weighs recent and open files, and calls fuzzy_score for each path.
 * fuzzy_score normalises the query and runs match_from up to the last component alone and over the
 * whole path, keeping the better attempt. The query has to be normalised before match_from, which
 * lower-cases just the path's side.
 */
#include "apps/codecore/fuzzy.hpp"

#include <algorithm>
#include <unordered_map>

namespace codecore {
namespace {

// These helpers know ASCII only; bytes of multi-byte characters pass through unchanged and are
// neither upper nor lower case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_'; }

// A word starts at `i`: after a separator, or an upper-case letter after a lower-case one.
bool word_start(std::string_view path, int i) {
    // Nothing comes before byte 0; match_from rewards the start of the path itself.
    if (i == 0) return false;
    char before = path[static_cast<std::size_t>(i - 1)];
    return separator(before) || (is_lower(before) && is_upper(path[static_cast<std::size_t>(i)]));
}

}  // namespace

std::string fuzzy_normalise(std::string_view query) {
    std::string out;
    for (char c : query) {
        if (c == ' ') continue;
        if (out.size() == fuzzy_query_max) break;
        out.push_back(lower(c));
    }
    return out;
}

// On a failed match the score is 0 and `positions` holds one zero per query byte, so neither means
// anything unless the result is true.
bool match_from(std::string_view query, std::string_view path, int from, int component,
                std::vector<int>& positions, int& score) {
    const int n = static_cast<int>(query.size());
    const int len = static_cast<int>(path.size());
    score = 0;
    positions.assign(static_cast<std::size_t>(n), 0);
    if (n == 0) return true;
    // Forward: where the first in-order match ends.
    int q = 0, end = -1;
    for (int i = from; i < len; ++i) {
        if (lower(path[static_cast<std::size_t>(i)]) == query[static_cast<std::size_t>(q)] && ++q == n) {
            end = i;
            break;
        }
    }
    if (end < 0) return false;
    // Backward: the tightest match ending there.
    q = n - 1;
    // For "ab" in "axab" the forward pass ends at 3 having used the first a; going back from there
    // picks offsets 2 and 3, a consecutive run. The pass cannot fall short, since the forward one
    // found a full match in the same range.
    for (int i = end; i >= from && q >= 0; --i)
        if (lower(path[static_cast<std::size_t>(i)]) == query[static_cast<std::size_t>(q)])
            positions[static_cast<std::size_t>(q--)] = i;
    auto at = [&](int k) { return positions[static_cast<std::size_t>(k)]; };
    int s = 0;
    // The first byte earns most at the start of the last component, less at another word start and
    // least inside a word.
    if (at(0) == component) s += 56;
    else if (at(0) == 0 || word_start(path, at(0))) s += 44;
    else s += 16;
    for (int k = 1; k < n; ++k) {
        // A byte right after the previous one earns 40, others 16. Skipped bytes cost one point
        // each, up to 12, so a long gap does not outweigh the match.
        s += at(k) == at(k - 1) + 1 ? 40 : 16;
        if (at(k) == component) s += 40;
        else if (word_start(path, at(k))) s += 28;
        s -= std::min(at(k) - at(k - 1) - 1, 12);
    }
    for (int k = 0; k < n; ++k) {
        if (at(k) >= component) s += 8;
        // The query is lower case, so the extra point goes to path bytes that match without
        // folding. "ab" in "axab" gets 16 + 40 for its positions and 2 * (8 + 1) here, 74 in all.
        if (path[static_cast<std::size_t>(at(k))] == query[static_cast<std::size_t>(k)]) s += 1;
    }
    score = s;
    return true;
}

Fuzzy_Score fuzzy_score(std::string_view query, std::string_view path, std::vector<int>* positions) {
    std::string q = fuzzy_normalise(query);
    if (q.empty()) return {0, true};
    std::size_t slash = path.rfind('/');
    int component = slash == std::string_view::npos ? 0 : static_cast<int>(slash) + 1;
    std::vector<int> best_at, tried;
    int best = 0, s = 0;
    bool found = false;
    // A match wholly within the last component gets 40 extra. Without a slash both attempts are
    // the same, and this one wins.
    if (match_from(q, path, component, component, tried, s)) {
        best = s + 40;
        best_at = tried;
        found = true;
    }
    // Needed for queries that reach into folders: "s/m" fails on "main.c" alone but matches
    // "src/main.c". It replaces the first attempt just when strictly better.
    if (match_from(q, path, 0, component, tried, s) && (!found || s > best)) {
        best = s;
        best_at = tried;
        found = true;
    }
    if (!found) return {0, false};
    // Longer paths lose a point for every four bytes, so of two equal matches the shorter path
    // tends to win.
    best -= static_cast<int>(path.size() / 4);
    // The caller's list is left untouched when nothing matches or the query is empty.
    if (positions) *positions = std::move(best_at);
    return {best, true};
}

Line_Suffix split_line_suffix(std::string_view query) {
    // The last colon counts, so "a:b:7" gives "a:b" and 7.
    std::size_t colon = query.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == query.size()) return {std::string(query), 0};
    long value = 0;
    for (char c : query.substr(colon + 1)) {
        if (c < '0' || c > '9') return {std::string(query), 0};
        value = value * 10 + (c - '0');
        // Checked after each digit, so the value never passes 1,000,000,009 and fits even a 32-bit
        // long.
        if (value > line_suffix_max) return {std::string(query), 0};
    }
    return {std::string(query.substr(0, colon)), static_cast<int>(value)};
}

namespace {

std::string_view trim_space(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

Ranking rank_files(std::string_view query, const std::vector<std::string>& files,
                   const std::vector<std::string>& recent, const std::vector<std::string>& open) {
    Ranking out;
    Line_Suffix split = split_line_suffix(query);
    out.line = split.line;
    std::string_view q = trim_space(split.name);
    // The keys are views into `recent` and `open`. Of three recent paths the first weighs 3 and
    // the last 1; for a duplicate the first, higher weight stays.
    std::unordered_map<std::string_view, int> weight;
    for (std::size_t k = 0; k < recent.size(); ++k) weight.emplace(recent[k], static_cast<int>(recent.size() - k));
    for (const std::string& rel : open) {
        auto [it, fresh] = weight.emplace(rel, 1);
        if (!fresh) it->second = std::max(it->second, 1);
    }
    if (q.empty()) {
        // Gives each recent path its index in `files`; recent paths that are not there are left
        // out. The scores in this branch are all 0, so the order of the list carries the ranking.
        std::unordered_map<std::string_view, int> first;  // first index of each path
        for (std::size_t i = 0; i < files.size(); ++i) first.emplace(files[i], static_cast<int>(i));
        for (const std::string& rel : recent) {
            if (out.matches.size() == rank_keep) return out;
            if (auto it = first.find(rel); it != first.end()) out.matches.push_back({it->second, 0});
        }
        for (std::size_t i = 0; i < files.size() && out.matches.size() < rank_keep; ++i)
            if (!weight.contains(files[i])) out.matches.push_back({static_cast<int>(i), 0});
        return out;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        Fuzzy_Score f = fuzzy_score(q, files[i]);
        if (!f.matched) continue;
        // Just paths that already match get the bonus. The newest of 50 recent files gets 20 + 20,
        // a file that is merely open 1 + 20.
        if (auto it = weight.find(files[i]); it != weight.end()) f.score += std::min(it->second, 20) + 20;
        out.matches.push_back({static_cast<int>(i), f.score});
    }
    // Breaking ties by index makes the order complete, so both sorts below, neither of them
    // stable, give repeatable results.
    auto better = [](const Ranked& a, const Ranked& b) { return a.score != b.score ? a.score > b.score : a.file < b.file; };
    if (out.matches.size() > rank_keep) {
        // Only the first rank_keep places are put in order, which is cheaper than sorting all
        // matches when there are many.
        std::partial_sort(out.matches.begin(), out.matches.begin() + rank_keep, out.matches.end(), better);
        out.matches.resize(rank_keep);
    } else {
        std::sort(out.matches.begin(), out.matches.end(), better);
    }
    return out;
}

// `rel` must not point into `recent`: the erase shifts and destroys strings before `rel` is
// copied. Erasing first also keeps the list free of duplicates.
void note_recent(std::vector<std::string>& recent, std::string_view rel) {
    std::erase(recent, rel);
    recent.insert(recent.begin(), std::string(rel));
    if (recent.size() > recent_files_max) recent.resize(recent_files_max);
}

}  // namespace codecore

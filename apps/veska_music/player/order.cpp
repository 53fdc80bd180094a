/*
 * Works out which song plays now, next and before, as pure bookkeeping on a Play_Order that the
 * caller owns. Moving on takes the front of up next first and only then advances through the list,
 * either by list index or through a shuffled permutation of indices. Both cursors describe the
 * list alone, so a song from up next leaves them where they were. Each song that replaces another
 * pushes the old one onto the history, which stepping back pops. Empty strings stand for "no song"
 * throughout.
 */
#include "apps/veska_music/player/order.hpp"

#include <algorithm>
#include <random>

namespace veska_music {

namespace {

std::mt19937_64& generator() {
    // One engine per thread, seeded on that thread's first use, so drawing numbers needs no lock.
    thread_local std::mt19937_64 g{std::random_device{}()};
    return g;
}

// The permutation counts only while it is as long as the list; otherwise the order falls back to
// list order. This keeps every index below the list's size valid for perm too.
bool shuffled(const Play_Order& o) {
    return o.shuffle && o.perm.size() == o.list.size();
}

// The next list entry, and its permutation index when shuffled; -1 when there is none.
struct Next_Entry {
    std::int64_t pos = -1, perm_pos = 0;
};
Next_Entry next_in_list(const Play_Order& o) {
    const auto n = static_cast<std::int64_t>(o.list.size());
    if (n == 0) return {};
    // Only All wraps: with three entries and the last one playing, All gives entry 0, while Off
    // and One give -1.
    const bool wrap = o.repeat == Repeat::All;
    if (shuffled(o)) {
        std::int64_t k = o.perm_pos + 1;
        if (k >= n) {
            if (!wrap) return {};
            k = 0;
        }
        return {o.perm[static_cast<std::size_t>(k)], k};
    }
    std::int64_t i = o.pos + 1;
    if (i >= n) {
        if (!wrap) return {};
        i = 0;
    }
    return {i, 0};
}

}  // namespace

void set_current(Play_Order& o, std::string path, bool remember) {
    if (remember && !o.current.empty()) {
        o.history.push_back(std::move(o.current));
        // The push comes first, so the history holds 201 entries for a moment before the oldest is
        // dropped.
        if (o.history.size() > history_cap) o.history.erase(o.history.begin());
    }
    o.current = std::move(path);
}

void reshuffle(Play_Order& o, std::int64_t keep) {
    const auto n = static_cast<std::int64_t>(o.list.size());
    o.perm.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) o.perm[static_cast<std::size_t>(i)] = i;
    // A Fisher-Yates shuffle: each slot from the last down swaps with a random slot at or below
    // it, itself included, which makes all orders equally likely.
    for (std::int64_t i = n - 1; i >= 1; --i) {
        const auto j = std::uniform_int_distribution<std::int64_t>(0, i)(generator());
        std::swap(o.perm[static_cast<std::size_t>(i)], o.perm[static_cast<std::size_t>(j)]);
    }
    o.perm_pos = 0;
    if (keep >= 0 && keep < n) {
        auto k = std::ranges::find(o.perm, keep);
        // The permutation holds each index once, so the search can't miss. For keep 2, {1,0,2}
        // becomes {2,0,1}, and perm_pos 0 then stands on the kept entry.
        std::swap(o.perm[0], *k);
    }
}

void order_play(Play_Order& o, std::span<const std::string> paths, std::int64_t start) {
    o.list.assign(paths.begin(), paths.end());
    const auto n = static_cast<std::int64_t>(o.list.size());
    // The inner max keeps the upper bound at 0 for an empty list, since clamp needs low <= high.
    // With three entries, a start of 9 becomes 2.
    o.pos = std::clamp<std::int64_t>(start, 0, std::max<std::int64_t>(n - 1, 0));
    o.from_up_next = false;
    o.perm_pos = 0;
    if (o.shuffle) reshuffle(o, o.pos);
    if (n > 0) set_current(o, o.list[static_cast<std::size_t>(o.pos)], true);
}

std::string order_peek(const Play_Order& o) {
    if (!o.up_next.empty()) return o.up_next.front();
    const Next_Entry e = next_in_list(o);
    return e.pos < 0 ? std::string() : o.list[static_cast<std::size_t>(e.pos)];
}

std::string order_next(Play_Order& o) {
    // pos and perm_pos stay put here, so the list resumes after its own last song: with list {a,b}
    // at a and x queued, the calls give x, then b.
    if (!o.up_next.empty()) {
        std::string p = std::move(o.up_next.front());
        o.up_next.erase(o.up_next.begin());
        set_current(o, std::move(p), true);
        o.from_up_next = true;
        return o.current;
    }
    const Next_Entry e = next_in_list(o);
    if (e.pos < 0) return {};
    o.pos = e.pos;
    o.perm_pos = e.perm_pos;
    o.from_up_next = false;
    set_current(o, o.list[static_cast<std::size_t>(o.pos)], true);
    return o.current;
}

std::string order_back(Play_Order& o) {
    if (o.history.empty()) return {};
    std::string h = std::move(o.history.back());
    o.history.pop_back();
    // A song that came from up next returns to its front, so the following order_next plays it
    // again.
    if (o.from_up_next && !o.current.empty()) {
        o.up_next.insert(o.up_next.begin(), o.current);
    } else if (o.pos >= 0 && o.pos < static_cast<std::int64_t>(o.list.size()) &&
               o.list[static_cast<std::size_t>(o.pos)] == o.current) {
        if (o.perm_pos > 0 && shuffled(o)) {
            // The cursor steps back only if the entry before it is the song being returned to;
            // after a jump from another list it stays.
            if (o.list[static_cast<std::size_t>(o.perm[static_cast<std::size_t>(o.perm_pos - 1)])] == h) {
                --o.perm_pos;
                o.pos = o.perm[static_cast<std::size_t>(o.perm_pos)];
            }
        } else if (!shuffled(o) && o.pos > 0 && o.list[static_cast<std::size_t>(o.pos - 1)] == h) {
            --o.pos;
        }
    }
    o.current = h;
    o.from_up_next = false;
    return h;
}

void order_add_next(Play_Order& o, std::span<const std::string> paths) {
    o.up_next.insert(o.up_next.begin(), paths.begin(), paths.end());
}

void order_add_last(Play_Order& o, std::span<const std::string> paths) {
    o.up_next.insert(o.up_next.end(), paths.begin(), paths.end());
}

void order_up_next_remove(Play_Order& o, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(o.up_next.size())) return;
    o.up_next.erase(o.up_next.begin() + i);
}

void order_up_next_move(Play_Order& o, std::int64_t from, std::int64_t to) {
    const auto n = static_cast<std::int64_t>(o.up_next.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    std::string p = std::move(o.up_next[static_cast<std::size_t>(from)]);
    o.up_next.erase(o.up_next.begin() + from);
    // `to` is the index in the finished queue: moving 0 to 2 in {a,b,c} leaves {b,c} after the
    // erase, then gives {b,c,a}.
    o.up_next.insert(o.up_next.begin() + to, std::move(p));
}

void order_up_next_clear(Play_Order& o) {
    o.up_next.clear();
}

std::vector<std::string> order_coming(const Play_Order& o, std::size_t cap) {
    std::vector<std::string> out;
    for (const std::string& p : o.up_next) {
        if (out.size() >= cap) return out;
        out.push_back(p);
    }
    const auto n = static_cast<std::int64_t>(o.list.size());
    const bool shuffled = o.shuffle && static_cast<std::int64_t>(o.perm.size()) == n;
    // k counts through the permutation when shuffled and through the list otherwise, starting just
    // past the current entry.
    for (std::int64_t k = (shuffled ? o.perm_pos : o.pos) + 1; k < n && out.size() < cap; ++k) {
        const std::int64_t at = shuffled ? o.perm[static_cast<std::size_t>(k)] : k;
        if (at >= 0 && at < n) out.push_back(o.list[static_cast<std::size_t>(at)]);
    }
    return out;
}

}  // namespace veska_music

/*
 * Keeps a table of nodes whose visibility can hang on the hover or focus of an owner. A build pass
 * enters them with reveal_register; reveals_sweep has to follow, as it drops the entries that pass
 * did not renew and empties the marks for the next pass. reveal_visible looks a node up and lets
 * reveal_shown decide; a node without an entry is visible.
 */
#include "veska/tree/reveal.hpp"

#include <algorithm>
#include <vector>

#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Whether `target` is `from` or one of its ancestors (the walk stops at a stale handle).
bool is_at_or_above(const Tree& t, Node from, Node target) {
    if (target == no_node) return false;
    for (Node up = from; const Node_Data* d = node_get(t, up); up = d->parent)
        if (up == target) return true;
    return false;
}

}  // namespace

void reveal_register(Tree& t, Node n, Node owner, bool shown) {
    if (!node_live(t, n)) return;
    t.reveals[n] = {owner, shown};
    t.reveals_built[n] = true;
}

void reveals_sweep(Tree& t) {
    // Stale nodes are collected first, so the map is not changed while it is being walked.
    std::vector<Node> gone;
    for (auto& [n, r] : t.reveals) {
        const bool* built = t.reveals_built.find(n);
        if (!built || !*built) gone.push_back(n);
    }
    for (Node n : gone) {
        t.reveals.erase(n);
        mark_paint_dirty(t, n);
    }
    t.reveals_built.items.clear();
}

void reveals_touch(Tree& t, Node a, Node b) {
    if (t.reveals.empty()) return;
    for (auto& [n, r] : t.reveals)
        if (is_at_or_above(t, a, r.owner) || is_at_or_above(t, b, r.owner)) mark_paint_dirty(t, n);
}

bool reveal_shown(const Tree& t, Node n, Node owner, bool shown) {
    if (shown) return true;
    // The node itself counts as well as its owner, so a revealed node lying outside its owner
    // stays shown while the pointer is on it.
    if (node_live(t, t.hover) && (is_at_or_above(t, t.hover, owner) || is_at_or_above(t, t.hover, n))) return true;
    return is_at_or_above(t, t.focus, owner);
}

bool reveal_visible(const Tree& t, Node n) {
    const Reveal* r = t.reveals.find(n);
    return !r || reveal_shown(t, n, r->owner, r->shown);
}

Reveal_Taken reveal_taken(Ui& ui, std::uint64_t key, bool by_index) {
    bool grid = ui.grid_depth > 0;
    auto it = std::find_if(ui.reveal_asks.begin(), ui.reveal_asks.end(), [&](const Reveal_Ask& a) {
        return a.key != 0 && a.key == key && a.by_index == by_index && a.for_grid == grid;
    });
    if (it == ui.reveal_asks.end()) return {};
    Reveal_Taken r{*it, true};
    ui.reveal_asks.erase(it);
    return r;
}

}  // namespace veska

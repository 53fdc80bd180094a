// Incremental layout against layout from scratch: random views rebuilt over several
// passes must lay out exactly as the same view built once in a fresh tree.
#include <gtest/gtest.h>

#include <random>

#include "veska/testing/helpers.hpp"

using namespace vt;

namespace {

// Builds random trees, edits them over six passes and checks that the tree kept across the passes
// lays out like one built anew. random_specs makes a plain description, view turns it into nodes
// through build, and mutate edits the description in place before the next pass. Both trees come
// from the same specs and list their nodes in the same order, so index i means the same spec in
// each. One generator with a fixed seed drives it all, so adding or removing a draw changes every
// case after it.
const std::source_location site_a = std::source_location::current();
// Its line differs from that of site_a, which gives reconcile_child a second call site to tell
// nodes apart by.
const std::source_location site_b = std::source_location::current();

struct Spec {
    std::uint64_t key = 0;
    bool other_site = false;
    Kind_Tag kind = Kind_Tag::Box;
    Layout_Props lp;
    Vec2 size;         // Custom nodes
    int text_len = 0;  // Text nodes
    bool hidden = false;
    std::vector<Spec> kids;
};

// A value listed more than once is drawn more often: {0, 0, 0, 30, 120} gives 0 three times in
// five. The list must not be empty, or the range would end at -1.
float pick(std::mt19937& rng, std::initializer_list<float> values) {
    auto it = values.begin();
    std::advance(it, std::uniform_int_distribution<int>(0, static_cast<int>(values.size()) - 1)(rng));
    return *it;
}

std::vector<Spec> random_specs(std::mt19937& rng, int depth) {
    std::vector<Spec> out;
    int n = std::uniform_int_distribution<int>(0, depth == 0 ? 5 : 4)(rng);
    for (int i = 0; i < n; ++i) {
        Spec s;
        // About half the specs get key 0, the rest one of eight keys, so siblings can end up
        // sharing a key.
        s.key = std::uniform_int_distribution<int>(0, 1)(rng) ? std::uniform_int_distribution<std::uint64_t>(1, 8)(rng) : 0;
        s.other_site = std::uniform_int_distribution<int>(0, 1)(rng);
        int k = std::uniform_int_distribution<int>(0, 5)(rng);
        // Of six draws, three make a box, two a custom node and one a text.
        s.kind = k < 3 ? Kind_Tag::Box : k < 5 ? Kind_Tag::Custom : Kind_Tag::Text;
        Layout_Props& lp = s.lp;
        lp.axis = static_cast<Axis>(std::uniform_int_distribution<int>(0, 3)(rng));  // Wrap_Column reads history
        lp.width = pick(rng, {0, 0, 0, 30, 120});
        lp.height = pick(rng, {0, 0, 0, 25, 90});
        lp.min_w = pick(rng, {0, 0, 15});
        lp.min_h = pick(rng, {0, 0, 10});
        lp.max_w = pick(rng, {0, 0, 0, 70});
        lp.max_h = pick(rng, {0, 0, 60});
        lp.flex = pick(rng, {0, 0, 1, 2.5f});
        lp.gap = pick(rng, {0, 3});
        float p = pick(rng, {0, 0, 4});
        // The sides differ, for example {4, 8, 4, 0}, so a layout that mixed them up would move
        // something.
        lp.padding = {p, p * 2, p, 0};
        lp.offset = {pick(rng, {0, 5}), pick(rng, {0, -2})};
        lp.align = static_cast<Align>(std::uniform_int_distribution<int>(0, 3)(rng));
        lp.justify = static_cast<Justify>(std::uniform_int_distribution<int>(0, 5)(rng));
        s.size = {pick(rng, {0, 10, 33}), pick(rng, {0, 8, 21})};
        s.text_len = std::uniform_int_distribution<int>(0, 30)(rng);
        s.hidden = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
        // Only boxes get children, and the depth limit ends the recursion: specs at depth 3 have
        // none.
        if (s.kind == Kind_Tag::Box && depth < 3) s.kids = random_specs(rng, depth + 1);
        out.push_back(std::move(s));
    }
    return out;
}

// Small random edits, so most of the tree stays and its cached layout is reused.
void mutate(std::mt19937& rng, std::vector<Spec>& specs) {
    for (Spec& s : specs) {
        // Values 6 to 12 change nothing, so a spec is left as it is in seven draws of thirteen.
        // Key, site and kind are not edited.
        switch (std::uniform_int_distribution<int>(0, 12)(rng)) {
            case 0: s.lp.width = pick(rng, {0, 40, 150}); break;
            case 1: s.lp.flex = pick(rng, {0, 1}); break;
            case 2: s.text_len = std::uniform_int_distribution<int>(0, 30)(rng); break;
            case 3: s.hidden = !s.hidden; break;
            case 4: s.lp.axis = static_cast<Axis>(std::uniform_int_distribution<int>(0, 3)(rng)); break;
            case 5: s.size.y = pick(rng, {0, 12, 40}); break;
            default: break;
        }
        mutate(rng, s.kids);
    }
    // The swap comes before the removal, so the spec dropped next may be the one that stood first.
    // Nothing is ever added, so lists only keep their length or shrink.
    if (!specs.empty() && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
        std::swap(specs.front(), specs.back());
    if (!specs.empty() && std::uniform_int_distribution<int>(0, 5)(rng) == 0) specs.pop_back();
}

void build(Ui& ui, const std::vector<Spec>& specs, std::vector<Node>& out) {
    for (const Spec& s : specs) {
        Node n = reconcile_child(ui, s.kind, s.key, s.other_site ? site_b : site_a, "spec").n;
        Tree& t = ui.tree;
        Node_Data& d = *node_get(t, n);
        set_layout(t, n, s.lp);
        // The size is written straight into the node, so the layout has to be marked by hand.
        // Marking only on a change matters: otherwise each custom node would be measured again and
        // its cached layout never tried.
        if (Custom_Kind* ck = d.custom(); ck && ck->size != s.size) {
            ck->size = s.size;
            mark_layout_dirty(t, n);
        }
        if (Text_Kind* tk = d.text()) {
            tk->nowrap = true;
            set_text(t, n, std::string(static_cast<std::size_t>(s.text_len), 'w'));
        }
        set_hidden(t, n, s.hidden);
        out.push_back(n);
        // A box opens its scope even with no kids. mutate may have removed the last one, and the
        // builder learns that the list is now empty only by going through it.
        if (!s.kids.empty() || s.kind == Kind_Tag::Box) {
            scope_open(ui, n, site_a);
            build(ui, s.kids, out);
            end(ui);
        }
    }
}

std::vector<Node> view(Ui& ui, const std::vector<Spec>& specs) {
    std::vector<Node> out;
    build_begin(ui);
    build(ui, specs, out);
    build_finish(ui);
    return out;
}

// One hidden ancestor is enough to hide a node. The walk ends where node_get finds no parent.
bool shown(const Tree& t, Node n) {
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent)
        if (d->has(Node_Flag::Hidden)) return false;
    return true;
}

}  // namespace

TEST(Layout, IncrementalMatchesFromScratch) {
    std::mt19937 rng(424242);
    // The first two differ by one pixel, and the same one can be drawn twice running, so passes
    // with equal and with barely changed room both occur.
    const Vec2 viewports[] = {{320, 240}, {321, 240}, {120, 400}, {800, 90}};
    for (int round = 0; round < 80; ++round) {
        Ui ui;
        std::vector<Spec> specs = random_specs(rng, 0);
        for (int p = 0; p < 6; ++p) {
            Vec2 vp = viewports[std::uniform_int_distribution<int>(0, 3)(rng)];
            std::vector<Node> inc = view(ui, specs);
            layout(ui, vp);
            ASSERT_TRUE(ui.tree.dirty_roots.empty());

            Ui fresh;
            std::vector<Node> ref = view(fresh, specs);
            layout(fresh, vp);
            ASSERT_EQ(inc.size(), ref.size());
            for (std::size_t i = 0; i < inc.size(); ++i) {
                if (!shown(ui.tree, inc[i])) continue;  // hidden nodes keep their old place
                const Node_Data& a = *node_get(ui.tree, inc[i]);
                const Node_Data& b = *node_get(fresh.tree, ref[i]);
                // rect is relative to the parent, so when an ancestor moves it can stay right
                // while abs is stale. Both are compared.
                ASSERT_EQ(a.rect, b.rect) << "round " << round << " pass " << p << " node " << i;
                ASSERT_EQ(a.abs, b.abs) << "round " << round << " pass " << p << " node " << i;
                ASSERT_FALSE(a.has(Node_Flag::Dirty_Layout)) << "node " << i;
            }
            // Laying out again changes nothing and measures nothing.
            std::int64_t measured = ui.tree.stats.layout_nodes;
            layout(ui, vp);
            ASSERT_EQ(ui.tree.stats.layout_nodes, measured);
            mutate(rng, specs);
        }
    }
}

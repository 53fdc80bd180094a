// After each build of a surface's view: the pending Focus command and the ageing of the
// reveal requests no view took.
#include <algorithm>

#include "veska/runtime.hpp"
#include "veska/scroll.hpp"

namespace veska {

namespace {

// The first node under n, depth first in child order, with this key that can take the
// focus: alive, focusable, enabled, and neither it nor an ancestor inert or hidden.
Node focus_target(Tree& t, Node n, std::uint64_t key) {
    Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Inert) || d->has(Node_Flag::Hidden)) return no_node;
    if (d->key == key && d->has(Node_Flag::Focusable) && !d->has(Node_Flag::Disabled)) return n;
    for (Node c = d->first; node_live(t, c); c = node_get(t, c)->next)
        if (Node f = focus_target(t, c, key); f != no_node) return f;
    return no_node;
}

}  // namespace

void after_view(Runtime&, Surface_Ctx& sc) {
    Ui& ui = *sc.ui;
    Tree& t = ui.tree;
    if (sc.focus_asked != 0) {
        Node n = focus_target(t, t.root, sc.focus_asked);
        if (n == no_node) n = focus_target(t, t.overlay, sc.focus_asked);
        if (n != no_node) {
            set_focus(t, n, t.focus_visible);
            if (const Node_Data* d = node_get(t, n)) scroll_rect_into_view(ui, n, false, d->abs);
            sc.focus_asked = 0;
            sc.focus_tries = 0;
        } else if (++sc.focus_tries > 2) {
            sc.focus_asked = 0;  // dropped after its third build without the node
            sc.focus_tries = 0;
        }
    }
    // An ask is offered to at most three builds.
    std::erase_if(ui.reveal_asks, [](Reveal_Ask& a) { return ++a.age >= 3; });
}

}  // namespace veska

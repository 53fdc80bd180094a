// Selection scopes: a node whose text views (text areas with a document) are selected
// across as one text. A press in one view and a drag into another select every view in
// between whole; each view keeps its own range for painting and copying, and the scope
// remembers only where the selection starts and ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "veska/input/keys.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Sel_Scope {
    Node anchor{};               // the view where the selection started; none: no selection
    std::int64_t anchor_at = 0;  // the position in it
    Node focus{};                // the view where it ends, moving while dragging
    std::int64_t focus_at = 0;
    bool dragging = false;  // a press started it and the button is still down
};

// Declares n, in this build, a selection scope over the text views in its subtree.
void sel_scope(Ui& ui, Node n);

// The nearest scope at or above n; none when there is none.
Node sel_scope_of(Ui& ui, Node n);
bool sel_is_view(Ui& ui, Node n);
Node sel_nearest_view(Ui& ui, Node n);
// The views under n in tree order (parents first, siblings in order), hidden ones left out.
void sel_views(Ui& ui, Node n, std::vector<Node>& out);
// Positions are flat indexes into a view's text: the blocks end to end, one position
// between two blocks.
std::int64_t sel_span(Ui& ui, Node view);
std::int64_t sel_hit(Ui& ui, Node view, Vec2 pos);
void sel_put(Ui& ui, Node view, std::int64_t from, std::int64_t to);
struct Sel_Range {
    std::int64_t high = 0, low = 0;
};
Sel_Range sel_own_range(Ui& ui, Node view);

// Whether the scope's selection crosses views.
bool sel_scope_spans(Ui& ui, Node scope);
// Spreads the scope's two ends over its views; clears every view and the record.
void sel_scope_apply(Ui& ui, Node scope);
void sel_scope_clear(Ui& ui, Node scope);
// The selected text of every view, the pieces joined by a blank line.
std::string sel_scope_text(Ui& ui, Node scope);

// The pointer: after a press a text view took (n under the pointer), every move while
// a scope drags (true when a scope used it) and every release.
void sel_scope_press(Ui& ui, Node n, bool shift);
bool sel_scope_drag(Ui& ui, Vec2 pos);
void sel_scope_release(Ui& ui);
// Escape, Ctrl+A and Ctrl+C for a selection across views, first in the focused widget's keys.
bool sel_scope_key(Ui& ui, Key key, Mods mods);

}  // namespace veska

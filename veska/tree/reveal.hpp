// Hover reveal (nodes shown only while the pointer is over their owner or the focus is
// inside it) and reveal requests (asks to bring a row of a table or icon view into view).
#pragma once

#include <cstdint>

#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Ui;

struct Reveal {
    Node owner{};        // whose hover or focus shows the node
    bool shown = false;  // shown regardless
};

enum class Reveal_At : std::uint8_t { Nearest, Center, Top };

struct Reveal_Ask {
    // A plain list's row key; with `by_index`, the key of the table or icon view (as the
    // view was built with it) whose row `index` is asked for. 0 never matches.
    std::uint64_t key = 0;
    bool by_index = false;
    bool for_grid = false;  // for a table or icon view rather than a plain list
    Reveal_At at = Reveal_At::Nearest;
    std::uint8_t age = 0;  // builds it was offered to; dropped at 3
    bool wants_view = false;  // keeps the surface building until it is taken or dropped
    std::int64_t index = 0;   // the row or item, with `by_index`
};

// A request to hold a row of a list or table view in place while the rows around it
// change; the view with that key takes it when it is built.
struct Hold_Ask {
    std::uint64_t key = 0;  // the view's key; 0 never matches
    std::uint64_t row = 0;  // the key of the row held in place
    bool for_grid = false;  // for a table rather than a plain list
    std::uint8_t age = 0;   // builds it was offered to; dropped at 3
    bool wants_view = false;  // keeps the surface building until it is taken or dropped
};

// Registers n (in this build pass) as shown only while `owner` is hovered or holds the focus.
void reveal_register(Tree& t, Node n, Node owner, bool shown);
// After a build pass: drops the entries no one registered, repainting their nodes.
void reveals_sweep(Tree& t);
// Repaints the revealed nodes whose owner is a or b or above one of them (the old and the
// new hovered or focused node).
void reveals_touch(Tree& t, Node a, Node b);
// Whether a revealed node shows now.
bool reveal_shown(const Tree& t, Node n, Node owner, bool shown);
// Whether a node paints and takes hits, as far as hover reveal decides.
bool reveal_visible(const Tree& t, Node n);

struct Reveal_Taken {
    Reveal_Ask ask;
    bool taken = false;
};
// Takes the oldest ask for this key that is meant for the kind of view being built.
Reveal_Taken reveal_taken(Ui& ui, std::uint64_t key, bool by_index);

}  // namespace veska

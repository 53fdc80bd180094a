// The painting of a button's edge marks, after its box, and of its badge and progress
// indicator, after its content.
#pragma once

#include "veska/paint/paint.hpp"

namespace veska {

// The marks along one edge of a node with a mark in its button options, grown to their
// length and cross-fading to a new colour.
void paint_button_mark(Tree& t, Node n, Node_Data& d, Layer& out, float opacity, bool dim);
// The badge on the top-right corner of the button's picture (else of the button), kept
// inside the button, growing in and shrinking away with its text; `shift` is the paint's.
void paint_button_badge(Tree& t, Node n, Node_Data& d, Layer& out, float opacity, bool dim = false, Vec2 shift = {});
// The bar or ring of a button's progress record (none: nothing), `offset` added to its place.
void paint_button_progress(Tree& t, Node n, Node_Data& d, Layer& out, bool disabled, float opacity, Vec2 offset = {});

}  // namespace veska

// What menus and programs do to any editor: the six edit actions and which are possible
// now, the selection and revealing of a text area, and setting the selection of a
// single-line field or putting text into it as if typed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "veska/edit/text_area.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// A set of actions: bit n stands for the action of value n.
using Editor_Actions = std::uint8_t;
constexpr Editor_Actions action_bit(Editor_Action a) {
    return static_cast<Editor_Actions>(1u << static_cast<unsigned>(a));
}

// Applies an action to a text area (or the area of a code editor's frame) or a field.
bool editor_action(Ui& ui, Node n, Editor_Action action);
// The actions an Edit menu can offer for the node now.
Editor_Actions editor_actions(Ui& ui, Node n);
// The clipboard offers text (or cannot tell which kinds it offers).
bool clipboard_has_text(Ui& ui);
struct Editor_Selection {
    Pos start, end;  // in document order
    bool found = false;
};
Editor_Selection editor_selection(Ui& ui, Node n);
// Selects bytes `anchor` to `caret` of a field, clamped to its text and its clusters.
void text_input_set_selection(Ui& ui, Node n, std::int64_t anchor, std::int64_t caret);
// Puts text over a field's selection as if typed (`own_step`: an undo step of its own);
// false when the field is gone, disabled or has no text.
bool input_put(Ui& ui, Node n, std::string_view text, bool empty_clears, bool own_step);
// Hands marks to a text area for this build (a build starts with none); they are drawn
// over their ranges in the look of their kind.
void editor_marks(Ui& ui, Node n, std::span<const Mark> marks);
// The ink a text area draws its text in (alpha 0: the theme's), for an area on paper of its own.
void editor_ink(Ui& ui, Node n, Color ink);
// Puts the caret of a text area at `p` with nothing selected, clamped to the document and
// moved back to the start of a character, and scrolls it into view.
void editor_place_caret(Ui& ui, Node n, Pos p);
// The extended grapheme clusters of a text (a carriage return and line feed are one).
std::int64_t grapheme_count(std::string_view s);

}  // namespace veska

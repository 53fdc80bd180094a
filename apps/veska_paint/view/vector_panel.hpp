// The properties of the active text or shape layer at the top of the side panel: the text
// panel (its words, font list, size, style, alignment, colour and line spacing) and the
// shape's colours.
#pragma once

#include <string_view>
#include <vector>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

// Nothing unless the active layer is a text or shape layer.
void vector_panel(State& s, veska::Ui& ui);
void text_panel(State& s, veska::Ui& ui, const imagecore::Layer& layer);
void shape_panel(State& s, veska::Ui& ui, const imagecore::Layer& layer);
// The editor over the canvas (view/text_editor.cpp), built in the canvas area's stack while
// a text session is open; it takes the keyboard when the session starts.
void text_editor(State& s, veska::Ui& ui);
// The indexes of the families the font list shows for a filter: those whose name holds it,
// ignoring case, at most font_rows_max.
inline constexpr std::size_t font_rows_max = 300;
std::vector<std::size_t> font_rows(const std::vector<veska::Font_Choice>& families, std::string_view filter);

}  // namespace veska_paint

// The bar beside the selection: the annotation toolbar (tools, colours, widths or sizes,
// undo, copy, save, leave) or, when recording, the record bar; and the pictures of the
// tools and widths the overlay draws itself.
#pragma once

#include <array>
#include <cstdint>

#include "apps/veska_shot/overlay/overlay.hpp"
#include "veska/tree/node.hpp"

namespace veska {
struct Ui;
}

namespace veska_shot {

inline constexpr std::array<const char*, 9> tool_names{"",     "Box",  "Filled box",   "Arrow", "Pen", "Highlighter",
                                                       "Blur", "Text", "Numbered step"};
inline constexpr std::array<const char*, 9> tool_keys{"", "B", "F", "A", "P", "H", "X", "T", "N"};
inline constexpr std::array<const char*, 9> tool_help{"Drag inside to move it, its edges to resize",
                                                      "Drag to draw a box",
                                                      "Drag to draw a filled box",
                                                      "Drag from where it starts to what it points at",
                                                      "Draw freehand",
                                                      "Drag over what to highlight",
                                                      "Drag over what to hide",
                                                      "Click where the text goes",
                                                      "Click to number the next step"};
inline constexpr std::array<const char*, palette_size> colour_names{"Red",  "Orange", "Yellow", "Green",
                                                                    "Blue", "Purple", "White",  "Black"};

// The picture of a tool or a width, n = trunc(20 × scale + 0.5) pixels square in one
// colour; drawn once per scale and colour (another of either redraws every kind).
veska::Image* icon(Icon_Cache& cache, Icon_Kind kind, float scale, std::array<float, 4> ink);

// Builds the bar on the screen holding the selection's bottom-right point and records its
// rectangle in `bar`.
void toolbar(State& s, veska::Ui& ui, int screen);

// Shared by the view's parts.
void still_moves(veska::Ui& ui, veska::Node n);
void band(veska::Ui& ui, std::uint64_t key, float x, float y, float w, float h, std::array<float, 4> c);

}  // namespace veska_shot

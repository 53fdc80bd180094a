// Content measurement: text size at a wrap width, shortening with an ellipsis, and the
// narrowest width a node can take before its content must overflow.
#pragma once

#include <cstdint>
#include <string_view>

#include "veska/tree/tree.hpp"

namespace veska {

inline constexpr std::string_view ellipsis_text = "\xE2\x80\xA6";  // U+2026

// Length in bytes of the code point at the start of `s` (1 for an invalid byte).
std::size_t utf8_step(std::string_view s);
// Code points of `s`; an invalid byte counts as one.
std::int64_t utf8_count(std::string_view s);

// Fixed-pitch estimate: each code point is size / 2 wide, a line 1.25 × size high.
Vec2 measure_text_mono(Ui& ui, std::string_view text, Font_Weight weight, bool mono, Family_Id family, bool tabular,
                       float size, float wrap_w);
// The default measure: the text engine's when it is there and ready, else the estimate.
Vec2 text_measure(Ui& ui, std::string_view text, Font_Weight weight, bool mono, Family_Id family, bool tabular,
                  float size, float wrap_w);

// `text_measure` for painters, which hold only the tree: one line (hard breaks aside) at
// `size`; 0 wide for a size outside (0, 4096] once the engine is ready.
Vec2 tree_text_measure(Tree& t, std::string_view text, Font_Weight weight, Family_Id family, float size);

Vec2 text_kind_measure(Ui& ui, const Text_Kind& tk, std::string_view s, float wrap_w);
// Shortens `tk.str` into `tk.display` so it fits `avail`; sets `changed` when `display` changed.
Vec2 text_fit(Ui& ui, Text_Kind& tk, float avail, Vec2 measured, bool& changed);
float min_content_width(Ui& ui, Node n);
float box_min_content_width(Ui& ui, Node n);

// The size of a Text node under narrowed constraints; `target_h` > 0 for nodes under the
// interactive target-size rule.
Vec2 measure_text_node(Ui& ui, Node n, Vec2 lo, Vec2 hi, bool target, float target_h);
// The natural size of a Text_Input node, clamped into [lo, hi].
Vec2 measure_text_input(Ui& ui, Node n, Vec2 lo, Vec2 hi);

Vec2 clamp_size(Vec2 v, Vec2 lo, Vec2 hi);
// The measure of an applet-slot node: per axis its layout size when above 0, else the
// bounded maximum, else the minimum, clamped to the constraints (NaN gives the minimum).
Vec2 slot_measure(Ui& ui, Node n, Constraints c);

// Code points over all blocks of a document, plus one per break between blocks.
template <class Doc>
std::int64_t document_rune_count(const Doc& doc) {
    std::int64_t n = 0;
    for (const auto& b : doc.blocks) n += utf8_count(std::string_view(b.text));
    if (!doc.blocks.empty()) n += static_cast<std::int64_t>(doc.blocks.size()) - 1;
    return n;
}

}  // namespace veska

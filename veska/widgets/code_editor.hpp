// The code editor: a monospace, unwrapped text area with a line-number gutter, syntax
// colouring, and the find, replace and go-to-line bar above it.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "veska/edit/text_area.hpp"
#include "veska/paint/icon.hpp"

namespace veska {

struct Code_Editor_Options {
    Handler<std::int64_t> on_change;
    Handler<Editor_Context> on_context;
    Handler<Pos> on_word_click;  // a clicked word (with Ctrl); empty: words are not links
    std::string_view label;
    float width = 0, height = 0, flex = 0;
    bool disabled = false, focus = false;
    std::uint64_t tag = 0, key = 0;
    float size = 0;  // text size, scaled by the text-scale preferences; 0: the body size
};
// Builds the editor's frame (the bar, when one is open, and the area); returns the frame.
Node code_editor(Ui& ui, Document* doc, const Language* language, const Code_Editor_Options& opt,
                 std::source_location loc = std::source_location::current());
// The bar shown by the editor of a frame or area; None for other nodes.
Code_Bar editor_bar_shown(Ui& ui, Node n);
// The bar's buttons; `action` (its tag) is what `code_bar_click` does: 1 previous match,
// 2 next match, 3 close the bar, 4 replace the current match, 5 replace all.
Node code_bar_button(Ui& ui, Node area, Icon ic, std::string_view name, std::uint64_t action, std::uint64_t key,
                     std::source_location loc = std::source_location::current());
Node code_bar_text_button(Ui& ui, Node area, std::string_view label, std::uint64_t action, std::uint64_t key,
                          std::source_location loc = std::source_location::current());

}  // namespace veska

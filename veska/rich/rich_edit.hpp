// Editing a text area in rich mode: the formatting commands, the keys of a focused rich
// area, the typing shortcuts at a block start, pending attributes, the link and picture
// bar's handlers, and tables whose rows are pipe-separated Table blocks.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veska/edit/text_area.hpp"

namespace veska {

enum class Rich_Action : std::uint8_t {
    None,
    Bold,
    Italic,
    Underline,
    Strike,
    Code,
    Highlight,
    Link,
    H1,
    H2,
    H3,
    Paragraph,
    Bullet,
    Numbered,
    Task,
    Quote,
    Code_Block,
    Rule,
    Undo,
    Redo,
    Link_Apply,
    Link_Remove,
    Link_Close,
    Image,
    Image_Apply,
    Table,
};

// A formatting control carries this tag plus its action's ordinal.
inline constexpr std::uint64_t rich_ctl_tag = 200;

// Applies one command to the area; false when it did nothing (every action but
// Link_Close in a read-only area).
bool rich_act(Ui& ui, Node n, Text_Area_State& s, Rich_Action action);
// Toggles an attribute over the selection, or in the pending set at an empty selection.
bool rich_toggle_attr(Ui& ui, Node n, Text_Area_State& s, Attr attr);
// After text was typed: pending attributes end, and a markdown-like prefix at the start
// of a block ("# ", "- ", "1. ", "```" …) turns the block into that kind.
void rich_after_type(Ui& ui, Node n, Text_Area_State& s, std::string_view typed);
// The rich-mode keys of a focused area; false lets the plain handling take the key.
bool rich_key(Ui& ui, Node n, Text_Area_State& s, Key key, Mods mods);
void rich_link_close(Ui& ui, Node n, Text_Area_State& s);
// A click on a formatting control (a node tied to its area with tag 200 + the action).
bool rich_ctl_click(Ui& ui, Node control);
// A key on the focused link bar field: Enter applies, Escape closes.
bool rich_ctl_key(Ui& ui, Key key, Mods mods);
// The style typed text carries at the caret: the pending attributes while the caret
// still stands where they were set; false when there are none.
bool rich_typing_style(const Text_Area_State& s, Run& style);
// After a batch of events: asks for a view pass for every rich area whose toolbar was
// built for another caret, selection, version or pending set.
void rich_toolbars_refresh(Tree& t);
// The toolbar's builder records what it built for.
void rich_toolbar_built(Text_Area_State& s);
// Builds, after the area, its formatting toolbar while `toolbar` is set and its link or
// picture bar while that is open; their controls are tied to the area.
void rich_bars(Ui& ui, Node area, std::source_location loc = std::source_location::current());

// ---- tables ----
using Cell_Range = std::pair<std::int64_t, std::int64_t>;
// The cell holding a byte offset of a row: the first whose end is at or after it, else the last.
std::int64_t table_cell_at(std::string_view text, std::int64_t off);
bool table_row_empty(std::string_view text);
// "|" then "  |" once per cell (at least one).
std::string table_empty_row(std::int64_t cells);
// The run of Table blocks around `block`: the last row is returned, the first written to `first`.
std::int64_t table_group_of(const Text_Area_State& s, std::int64_t block, std::int64_t& first);
// Selects the next (dir 1) or previous (dir −1) cell, adding a row past the last one.
bool table_step(Ui& ui, Node n, Text_Area_State& s, std::int64_t dir);
void table_add_row(Ui& ui, Node n, Text_Area_State& s, std::int64_t block);
void table_leave(Ui& ui, Node n, Text_Area_State& s, std::int64_t block);

}  // namespace veska

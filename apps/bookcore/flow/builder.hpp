// The flow builder's own state and the style computation it walks with; not for callers
// (they use flow.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/bookcore/css/css.hpp"
#include "apps/bookcore/flow/flow.hpp"
#include "apps/bookcore/markup/markup.hpp"

namespace bookcore {

// The node of this index.
inline const Markup_Node& at(const Markup& doc, std::int32_t n) {
    return doc.nodes[static_cast<std::size_t>(n)];
}

enum class Display : std::uint8_t { Inline, Block, None, List_Item, Table, Table_Row, Table_Cell, Inline_Block };

// Marker styles: 0 "•", 1 "◦", 2 "▪", 3 decimal, 4 and 5 letters, 6 and 7 roman numerals,
// 8 none.
inline constexpr std::uint8_t marker_none = 8;

struct Computed_Style {
    Display display = Display::Inline;
    float size = 1;  // a multiple of the base size
    int weight = 400;
    bool italic = false, small_caps = false, mono = false, pre = false, underline = false, strike = false;
    Shift shift = Shift::None;
    std::uint8_t transform = 0;  // 1 upper, 2 lower, 3 capitalise
    Align align = Align::Inherit;
    Text_Dir dir = Text_Dir::Auto;
    float indent = 0;
    bool indent_set = false;
    std::array<float, 4> margin{};  // top, right, bottom, left, in ems
    bool break_before = false, break_after = false, keep_with_next = false;
    std::uint8_t marker = 0;
    std::string family;  // lower-cased
    float drop_cap = 0;
    std::array<float, 2> picture_em{};  // width and height in ems of `size`
    bool middle = false;
};

struct List_Ctx {
    std::uint8_t style = 0;
    std::int64_t next = 1;
    bool ordered = false;
};

// The element siblings of every node of a parsed section, found once per build so that
// sibling selectors cost the same however many siblings a section has.
struct Sibling_Index {
    std::vector<std::int32_t> previous, next;  // the element before and after; -1 when none
    std::vector<bool> first_of_type;           // no element sibling before it has its name
};
Sibling_Index sibling_index(const Markup& doc);

// Selector answers kept for one build, keyed by compound index << 32 | node.
struct Match_Memo {
    std::unordered_map<std::uint64_t, bool> from, sibling_any, ancestor_any;
};

struct Flow_Builder {
    Flow* flow = nullptr;
    const Markup* markup = nullptr;
    const Css_Sheet* sheet = nullptr;
    Sibling_Index siblings;
    mutable Match_Memo memo;
    std::string base;
    const Book* book = nullptr;
    bool block_open = false;
    Block pending;
    bool pending_set = false;  // `pending` was set up by block_style
    bool space_pending = false;
    Computed_Style space_style;
    std::int32_t space_link = -1;
    std::vector<std::string> space_anchors;  // anchors placed after the pending space
    std::vector<std::string> block_anchors;  // anchors placed inside the open block
    std::int32_t link = -1;
    std::uint8_t quote = 0;
    float left = 0, right = 0;
    float pending_margin = 0;
    bool pending_break = false;
    bool in_note = false, in_row = false;
    std::vector<List_Ctx> lists;
    std::uint8_t heading = 0;
};

// The style of element `node` (local name `local`) under its parent's style.
Computed_Style compute(const Flow_Builder& b, std::int32_t node, std::string_view local, const Computed_Style& parent);
// A CSS length in ems of the font size `size` (which is a multiple of the base size).
float length_em(std::string_view value, float size);

}  // namespace bookcore

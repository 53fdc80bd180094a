// The completion popup: a list under the caret of the rows around the highlighted one,
// each with its kind's mark in code editors, its label and its detail.
#include <algorithm>

#include "veska/edit/text_area.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

constexpr std::uint64_t popup_key_mix = 0x9E3779B97F4A7C15ull;
constexpr std::size_t max_rows = 8;

struct Kind_Mark {
    std::string_view letter;
    Color color;
};

// Comment, Operator and Punct have no letter of their own and fall to the default: the dot of
// Plain, but in their theme colour.
Kind_Mark kind_mark(const Theme& th, Token_Kind k) {
    switch (k) {
        case Token_Kind::Keyword:
            return {"k", th.color.code.keyword};
        case Token_Kind::Type:
            return {"T", th.color.code.type};
        case Token_Kind::Ident:
            return {"v", th.color.on_surface};
        case Token_Kind::Number:
            return {"n", th.color.code.number};
        case Token_Kind::String:
            return {"s", th.color.code.string};
        case Token_Kind::Constant:
            return {"c", th.color.code.constant};
        case Token_Kind::Attribute:
            return {"@", th.color.code.attribute};
        case Token_Kind::Plain:
            return {"·", th.color.on_surface};
        default:
            return {"·", token_color(th, k)};
    }
}

// The row itself carries the label as its accessible name, so the parts drawn inside it get no
// role and are not presented a second time.
void hide_from_a11y(Tree& t, Node n) {
    if (Node_Data* d = node_get(t, n)) d->access.role = Role::None;
}

void build_row(Ui& ui, Node area, const Text_Area_State& s, std::size_t i, std::source_location loc) {
    Tree& t = ui.tree;
    const Theme& th = t.theme;
    auto sp = [&](Space_Token k) { return th.space[static_cast<std::size_t>(k)]; };
    const Completion& item = complete_item(s.complete, i);
    bool selected = static_cast<std::int64_t>(i) == s.complete.sel;
    // Tag and key come from the index in `items`, not from the place on screen, so they stay with
    // the row when the visible window shifts. complete_click subtracts the same 100 from the tag.
    Node row = box(
        ui,
        {.bg = selected ? th.color.primary_container : Color{}, .radius = th.radius.sm, .tag = 100 + i, .key = i + 1},
        loc);
    Node_Data* d = node_get(t, row);
    if (!d) return;
    d->access.role = Role::List_Item;
    set_name(t, row, item.label);
    set_state(t, row, A11y_State::Selected, selected);
    // complete_click finds the area to insert into through this entry; without it a click on the
    // row is ignored.
    text_areas(t).ctl_of[row] = area;
    replace_layout(ui, row,
                   {.axis = Axis::Row,
                    .padding = {sp(Space_Token::xxs), sp(Space_Token::sm), sp(Space_Token::xxs), sp(Space_Token::xs)},
                    .gap = sp(Space_Token::md),
                    .align = Align::Center,
                    .justify = Justify::Space_Between});
    scope_open(ui, row, loc);
    Node group = box(ui, {.key = 1}, loc);
    replace_layout(ui, group, {.axis = Axis::Row, .gap = sp(Space_Token::sm), .align = Align::Center});
    hide_from_a11y(t, group);
    if (Node_Data* gd = node_get(t, group)) gd->clear(Node_Flag::Animate_Moves);
    scope_open(ui, group, loc);
    Color ink = selected ? th.color.on_primary_container : th.color.on_surface;
    if (s.code.on) {
        Kind_Mark mark = kind_mark(th, item.kind);
        Color fill = mark.color;
        // Scales the fourth component to 22 percent, so the letter in the full colour stands out
        // on a faint square of the same colour.
        fill[3] *= 0.22f;
        Node glyph = box(ui, {.width = 18, .height = 18, .bg = fill, .radius = th.radius.xs, .key = 1}, loc);
        replace_layout(ui, glyph, {.width = 18, .height = 18, .align = Align::Center, .justify = Justify::Center});
        hide_from_a11y(t, glyph);
        scope_open(ui, glyph, loc);
        hide_from_a11y(t, text(ui, mark.letter, {.role = Text_Role::Caption, .color = mark.color, .key = 1}, loc));
        end(ui, loc);
    }
    // The key is 2 whether or not the mark with key 1 exists, so the label keeps its identity when
    // code mode changes.
    hide_from_a11y(t, text(ui, item.label, {.color = ink, .nowrap = true, .ellipsis = Ellipsis::End, .key = 2}, loc));
    end(ui, loc);
    if (!item.detail.empty()) {
        Text_Options o{.role = Text_Role::Caption, .nowrap = true, .key = 2};
        if (selected)
            o.color = th.color.on_primary_container;
        else
            o.muted = true;
        hide_from_a11y(t, text(ui, item.detail, o, loc));
    }
    end(ui, loc);
}

}  // namespace

void complete_build(Ui& ui, Node area, Text_Area_State& s, std::source_location loc) {
    Tree& t = ui.tree;
    const Node_Data* ad = node_get(t, area);
    // Returns before overlay_begin, so no scope is left open when there is nothing to show.
    if (!ad || !s.complete.open || s.readonly || !s.doc) return;
    const Theme& th = t.theme;
    auto sp = [&](Space_Token k) { return th.space[static_cast<std::size_t>(k)]; };
    // Copied here so that nothing below depends on `ad` staying valid while popup nodes are added.
    Rect box_abs = ad->abs;
    std::array<float, 4> pad = ad->layout.padding;

    // The key depends only on the area, not on the caret or the rows, so it is the same at each
    // build while the popup is open.
    Reconciled r = overlay_begin(ui, (static_cast<std::uint64_t>(area) * popup_key_mix) | 2, loc);
    popover_style(ui, r.n, r.created, no_node, Placement::Below, 240, false, false, false);
    if (Node_Data* d = node_get(t, r.n)) d->access.role = Role::List;
    set_name(t, r.n, "Completions");
    text_areas(t).ctl_of[r.n] = area;

    std::int64_t line = 0;
    Block_Span span;
    float x = caret_line(t, s, s.caret.block, s.caret.off, line, span);
    Vec2 scroll;
    if (const Scroll_State* sc = t.scrolls.find(area)) scroll = sc->offset;
    float gutter = 0, prefix = 0;
    if (s.code.on) {
        gutter = s.code.gutter_w;
        // Moves the popup left from the caret to the start of the completed text, so it stays put
        // while the word grows. With `from` at 10, the caret at 14 and an `adv` of 8 the shift is
        // 32. Outside code mode it is 0 and the popup follows the caret.
        prefix = static_cast<float>(std::max<std::int64_t>(s.caret.off - s.complete.from.off, 0)) * s.code.adv;
    }
    float line_h = area_line_h(t, s, s.caret.block);
    replace_layout(ui, r.n,
                   {.axis = Axis::Column,
                    .min_w = 240,
                    .max_w = 460,
                    .padding = {sp(Space_Token::xs), sp(Space_Token::xs), sp(Space_Token::xs), sp(Space_Token::xs)},
                    .align = Align::Stretch});
    Vec2 at{
        x + area_text_x(t, s, s.caret.block) + box_abs.x + pad[3] + gutter - scroll.x - prefix - sp(Space_Token::sm),
        static_cast<float>(line + 1) * line_h + box_abs.y + pad[0] - scroll.y + block_text_top(t, s, s.caret.block) +
            2};
    set_overlay_rule(t, r.n, {.placement = Placement::Below, .fixed = true, .at = at, .at_avoid = line_h + 4});

    std::size_t rows = s.complete.items.size();
    auto sel = static_cast<std::size_t>(std::max<std::int64_t>(s.complete.sel, 0));
    // Up to row 7 the window starts at 0; beyond that the highlighted row is the last one shown.
    // With 20 rows and row 12 highlighted, `first` is 5 and rows 5 to 12 are built. Rows outside
    // the window get no nodes.
    std::size_t first = sel >= max_rows - 1 ? sel - (max_rows - 1) : 0;
    for (std::size_t i = first; i < std::min(rows, first + max_rows); ++i) build_row(ui, area, s, i, loc);
    end(ui, loc);
}

}  // namespace veska

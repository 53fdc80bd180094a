// The pop-up cards' look and their place under their bar buttons.
#include <algorithm>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// The cards' common look: a column, children stretched across, the card colour at 0.86,
// the shadow unless the bar is frosted.
View_Stack card_look(const Panel& p, const Theme& t, float spacing, float padding, float radius) {
    View_Stack card;
    card.spacing = spacing;
    card.padding = padding;
    card.cross_align = Cross_Align::Stretch;
    card.bg = tanvotheme::glass(t.surface_hi, 0.86f);
    card.radius = radius;
    card.shadow = p.frost ? 0 : 22;
    card.shadow_y = 6;
    return card;
}

}  // namespace

// Selects a row only when the pointer has moved onto it since the last call, so a resting pointer
// does not undo a selection made by other means. Rows need consecutive ids from first_row, and the
// caller keeps last_hover between frames.
void hover_selects(Ctx& ctx, Widget_ID first_row, std::size_t count, int& sel, int& last_hover) {
    int hover = -1;
    for (std::size_t k = 0; k < count; ++k)
        if (hovered(ctx, first_row + k)) {
            hover = int(k);
            break;
        }
    if (hover >= 0 && hover != last_hover) sel = hover;
    // Stored even when it is -1, so that leaving the rows and coming back to the same one counts
    // as a new move.
    last_hover = hover;
}

// Scrolls by the least that shows the row, once per new selection. revealed changes only after
// both rectangles were found with a height, so a row not laid out yet is tried again on the next
// call.
void reveal_selection(Ctx& ctx, Widget_ID first_row, Widget_ID list, int sel, int& revealed) {
    if (sel < 0 || sel == revealed) return;
    auto row_it = ctx.widgets->states.find((first_row + std::size_t(sel)) | bit63);
    auto area_it = ctx.widgets->states.find(list | bit63);
    if (row_it == ctx.widgets->states.end() || area_it == ctx.widgets->states.end() ||
        row_it->second.last_rect.h <= 0 || area_it->second.last_rect.h <= 0)
        return;
    const Rect& r = row_it->second.last_rect;
    Widget_State& area = area_it->second;
    float bottom = area.last_rect.y + area.last_rect.h;
    // A row at y 80 in a list starting at 100 takes 20 off the offset; a row ending at 330 in a
    // list ending at 300 adds 30.
    if (r.y < area.last_rect.y)
        area.scroll_y -= area.last_rect.y - r.y;
    else if (r.y + r.h > bottom)
        area.scroll_y += r.y + r.h - bottom;
    area.scroll_y = std::max(area.scroll_y, 0.f);
    revealed = sel;
}

View_Stack popup_card(const Theme& t, const Panel& p, float width) {
    View_Stack card = card_look(p, t, 8, 12, t.radius_lg);
    card.width = width;
    return card;
}

Menu_Place menu_place(float anchor_x, float width, float height, int panel_height, bool bottom, float card_h) {
    Menu_Place m;
    // With a width of 1000 and an anchor at 990 this is min(966, 732) = 732, so the card spans 740
    // to 996. The inner max keeps the limit at zero or above on a narrow surface.
    m.x = std::min(std::max(anchor_x - 24, 0.f), std::max(0.f, width - 240 - 2 * 8 - 12));
    m.x0 = m.x + 8;
    m.x1 = m.x0 + 240 + 2 * 8;
    m.y0 = bottom ? height - float(panel_height) - card_h - 4 : float(panel_height + 4);
    m.y1 = m.y0 + card_h;
    return m;
}

View_Stack menu_card(const Theme& t, const Panel& p) {
    return card_look(p, t, 2, 8, t.radius_md);
}

View place_menu(const Panel& p, const Menu_Place& m, View card) {
    // The spacer of m.x and the row's padding of 8 together put the card's left edge at m.x0.
    View row = stack(Stack_Direction::Row, {View{View_Spacer{m.x}}, std::move(card)}, 0, 8);
    std::get<View_Stack>(row.v).cross_align = p.panel_bottom ? Cross_Align::End : Cross_Align::Start;
    return row;
}

View anchor_card(Ctx& ctx, Panel& p, Widget_ID anchor, float& x, Box& rect, float width, View card,
                 std::int32_t surface_w, std::int32_t surface_h) {
    const float margin = 8, gap = 4;
    // A negative x means not placed yet. The result stays in the caller's variable, so the card
    // keeps its place on later frames even if the button moves.
    if (x < 0) {
        float centre = float(surface_w) / 2;
        auto it = ctx.widgets->states.find(anchor | bit63);
        if (it != ctx.widgets->states.end() && it->second.last_rect.w > 0)
            centre = it->second.last_rect.x + it->second.last_rect.w / 2;
        x = centre - width / 2;
    }
    // The left margin wins over the right one: on a surface 1000 wide, a card 300 wide centred at
    // 980 moves from 830 to 692.
    x = std::max(margin, std::min(x, float(surface_w) - width - margin));
    if (x < 0) x = 0;
    // The card is a zone of its own, so its place as laid out is known for the pointer tests.
    const Widget_ID card_id = (anchor ^ 0x0C000000u) & ~bit63;
    Zone_Clicks ignored;
    View zone = zone_core(ctx, std::move(card), card_id, ignored);
    auto it = ctx.widgets->states.find(card_id | bit63);
    float top = p.panel_bottom ? 0.f : float(p.panel_height + gap);
    float bottom = p.panel_bottom ? float(surface_h - p.panel_height) - gap : float(surface_h);
    if (it != ctx.widgets->states.end() && it->second.last_rect.h > 0) {
        const Rect& r = it->second.last_rect;
        rect = {r.x, r.y, r.x + r.w, r.y + r.h};
    } else {
        // Until the card has been laid out once its height is unknown, so the rectangle covers the
        // whole height beside the bar.
        rect = {x, top, x + width, bottom};
    }
    View row = stack(Stack_Direction::Row, {View{View_Spacer{x}}, std::move(zone)}, 0);
    View_Stack col;
    col.direction = Stack_Direction::Column;
    col.children = p.panel_bottom ? std::vector<View>{View{View_Flex{.weight = 1, .child = view_ref(View{View_Spacer{0}})}},
                                                      std::move(row), View{View_Spacer{gap}}}
                                  : std::vector<View>{View{View_Spacer{gap}}, std::move(row)};
    return View{std::move(col)};
}

}  // namespace morrin_panel

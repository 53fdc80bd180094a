// The pop-up cards' look and their place under their bar buttons.
#include <algorithm>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

View_Stack popup_card(const Theme& t, const Panel& p, float width) {
    View_Stack card;
    card.spacing = 8;
    card.padding = 12;
    card.width = width;
    card.cross_align = Cross_Align::Stretch;
    card.bg = tanvotheme::glass(t.surface_hi, 0.86f);
    card.radius = t.radius_lg;
    card.shadow = p.frost ? 0 : 22;
    card.shadow_y = 6;
    return card;
}

View anchor_card(Ctx& ctx, Panel& p, Widget_ID anchor, float& x, Box& rect, float width, View card,
                 std::int32_t surface_w, std::int32_t surface_h) {
    constexpr Widget_ID bit63 = 1ull << 63;
    const float margin = 8, gap = 4;
    if (x < 0) {
        float centre = float(surface_w) / 2;
        auto it = ctx.widgets->states.find(anchor | bit63);
        if (it != ctx.widgets->states.end() && it->second.last_rect.w > 0)
            centre = it->second.last_rect.x + it->second.last_rect.w / 2;
        x = centre - width / 2;
    }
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

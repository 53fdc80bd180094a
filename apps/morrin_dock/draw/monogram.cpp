/*
 * Builds a square tile of side s with the name's initial centred on the accent colour. Corner
 * radius and text size are fractions of s, so proportions hold: s = 50 gives a radius of 14 and
 * text of 22.5.
 */
#include "apps/appdb/appdb.hpp"
#include "apps/morrin_dock/draw/draw.hpp"

namespace morrin_dock {

morrin::View monogram(const morrin::Theme& th, std::string_view name, float s) {
    morrin::View_Stack tile{.direction = morrin::Stack_Direction::Row,
                            .width = s,
                            .height = s,
                            .main_align = morrin::Main_Align::Center,
                            .cross_align = morrin::Cross_Align::Center,
                            .bg = th.accent,
                            .radius = 0.28f * s};
    tile.children.push_back(
        morrin::View{morrin::View_Text{.str = appdb::name_initial(name), .color = th.on_accent, .size = 0.45f * s}});
    return morrin::View{std::move(tile)};
}

}  // namespace morrin_dock

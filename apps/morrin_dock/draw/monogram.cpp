#include "apps/morrin_dock/draw/draw.hpp"
#include "ostel/ucd/ucd.hpp"

namespace morrin_dock {

std::string monogram_letter(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        ostel::ucd::Decoded c = ostel::ucd::decode_strict(name, at);
        at += c.size;
        if (c.cp == 0x20) continue;
        std::int32_t up = c.cp == 0xDF ? 0x1E9E : ostel::ucd::simple_upper(c.cp);
        std::string out;
        ostel::ucd::append_utf8(out, up);
        return out;
    }
    return "?";
}

morrin::View monogram(const morrin::Theme& th, std::string_view name, float s) {
    morrin::View_Stack tile{.direction = morrin::Stack_Direction::Row,
                            .width = s,
                            .height = s,
                            .main_align = morrin::Main_Align::Center,
                            .cross_align = morrin::Cross_Align::Center,
                            .bg = th.accent,
                            .radius = 0.28f * s};
    tile.children.push_back(morrin::View{morrin::View_Text{.str = monogram_letter(name), .color = th.on_accent, .size = 0.45f * s}});
    return morrin::View{std::move(tile)};
}

}  // namespace morrin_dock

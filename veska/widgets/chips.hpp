// Chips (selectable tokens that may be removed), menu chips that open a menu, and round
// icon toggles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "veska/input/input.hpp"
#include "veska/paint/icon.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

struct Chips {
    Node_Map<Msg_Box> close;  // removable chip → its close message
    Node_Map<Icon> icons;     // icon toggle → its icon
    explicit Chips(Tree& t) : close(t, Map_Phase::Forget), icons(t) {}
};

struct Chip_Look {
    std::array<float, 4> padding{};
    float gap = 0, radius = 0;
    Color fill{}, ink{}, border{};
    float border_width = 0;
    Color selected_fill{}, selected_ink{};
    float icon_size = 0, close_size = 0, close_icon_size = 0;
    Text_Look text;
};
Chip_Look chip_look(const Theme& th);
struct Menu_Chip_Look {
    std::array<float, 4> padding{};
    float gap = 0, radius = 0;
    Color fill{}, ink{};
    float icon_size = 0;
    Text_Look text;
};
Menu_Chip_Look menu_chip_look(const Theme& th);
struct Icon_Toggle_Look {
    float size = 0, icon_size = 0;  // an icon size of 0: half the width
    Color fill{}, ink{}, pressed_fill{}, pressed_ink{};
};
Icon_Toggle_Look icon_toggle_look(const Theme& th);

struct Chip_Options {
    std::optional<Msg_Box> on_close;  // given: the chip shows a close button
    Icon icon = Icon::None;           // shown before the label while not selected
    bool disabled = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// A token that toggles by click, shown with a check while selected; with `on_close` a
// close button and Backspace or Delete send that message.
Node chip(Ui& ui, std::string_view label, bool selected, const Handler<bool>& on_change, const Chip_Options& o = {},
          std::source_location loc = std::source_location::current());
bool chip_key(Ui& ui, Key key);
// A compact button with a down chevron that opens a menu.
Node menu_chip(Ui& ui, std::string_view label, bool open, const Msg_Box& on_click, bool disabled = false,
               std::uint64_t tag = 0, std::uint64_t key = 0,
               std::source_location loc = std::source_location::current());

struct Icon_Toggle_Options {
    float size = 0;  // 0: the look's
    bool disabled = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// A round button showing one icon that toggles on and off.
Node icon_toggle(Ui& ui, Icon icon, bool on, std::string_view label, const Handler<bool>& on_change,
                 const Icon_Toggle_Options& o = {}, std::source_location loc = std::source_location::current());
void paint_icon_toggle(Tree& t, Node n, Node_Data& nd, Layer& out);

}  // namespace veska

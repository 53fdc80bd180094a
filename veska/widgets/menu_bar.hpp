// A window's menu bar: a row of titles, each opening a menu under it. The view opens the
// bar with `menu_bar`, then calls `menu_bar_menu` for each title: when that returns true
// the title's menu is open and the view builds its rows and calls `end`; last it closes
// the bar with `end`. One menu of a bar is open at a time; while one is, hovering another
// title or Left and Right switch to that title's menu at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <string_view>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

struct Menu_Bar_State {
    std::pmr::vector<Node> titles;  // built in this pass, in order
    std::int64_t open = -1;         // the title whose menu is open, −1 for none
    std::int64_t count = 0;         // titles built so far in this pass
    bool switched = false;          // the next menu opens without its enter transition
    Node focus_back{};              // had the focus when the first menu opened
    using allocator_type = std::pmr::polymorphic_allocator<>;
    Menu_Bar_State() = default;
    explicit Menu_Bar_State(const allocator_type& a) : titles(a) {}
};
struct Menu_Bars {
    Node_Map<Menu_Bar_State> states;
    explicit Menu_Bars(Tree& t) : states(t) {}
};
Menu_Bar_State* menu_bar_state(Tree& t, Node bar);

struct Menu_Bar_Look {
    Color fill{};
    std::array<float, 4> padding{};
    float gap = 0;
    std::array<float, 4> item_padding{};
    float item_radius = 0;
    Color ink{}, open_fill{}, open_ink{};
    Text_Look text;
};
Menu_Bar_Look menu_bar_look(const Theme& th);

// The bar, opened as the build scope; the caller closes it with `end` after its titles.
Node menu_bar(Ui& ui, std::uint64_t key = 0, std::source_location loc = std::source_location::current());
// A title of the bar of the innermost scope; true when its menu is open, with the menu
// opened as the build scope. Outside a bar's scope it builds nothing and answers false.
bool menu_bar_menu(Ui& ui, std::string_view title, std::source_location loc = std::source_location::current());
// Opens title `to`'s menu (modulo the titles, negative values from the end) and closes the others.
void menu_bar_switch(Ui& ui, Node bar, std::int64_t to, bool focus_title);
bool menu_bar_hover_update(Ui& ui);
bool menu_bar_key(Ui& ui, Key key, Mods mods);

}  // namespace veska

// The editor's menus as rows of data: the menu bar's six menus and the context menu of a
// bin card, a clip or a marker. The views draw these rows; the tests read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_clips/core/msg.hpp"
#include "veska/paint/icon.hpp"

namespace veska_clips {

struct Menu_Row {
    enum class Kind : std::uint8_t { Item, Separator, Sub_Begin, Sub_End };
    Kind kind = Kind::Item;
    std::string label;
    std::string_view shortcut;  // only shown: the key map binds the keys
    bool disabled = false;
    veska::Icon icon = veska::Icon::None;
    std::optional<bool> checked;  // a check row, or with `radio` a radio row
    bool radio = false;
    Msg msg;
};

struct Menu_Title {
    std::string_view title;
    std::vector<Menu_Row> rows;
};

// File, Edit, View, Project, Tracks and Help for the state.
std::vector<Menu_Title> menu_bar_rows(const State& s);
// The rows of the open context menu: a marker's, a bin card's or a clip's.
std::vector<Menu_Row> context_rows(const State& s);

// "23.976", "24", "29.97": a frame rate with at most three decimals and no trailing zeros.
std::string rate_words(double fps);

// Draws the menu bar (into the current scope) and, while one is open, the context menu.
void menus(State& s, veska::Ui& ui);
void context_menu_view(State& s, veska::Ui& ui);

}  // namespace veska_clips

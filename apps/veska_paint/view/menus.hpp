// The menu bar and the window's key bindings, which the menus' shortcut texts name.
#pragma once

#include <span>
#include <string_view>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

struct Key_Binding {
    std::string_view keys;  // the toolkit's spelling: "Ctrl+Bracket_R"
    Msg msg;
};
// Every chord the window binds besides the tool keys.
std::span<const Key_Binding> key_bindings();
// The eight menus: File, Edit, Image, Layer, Select, Filter, View and Help.
void menus(State& s, veska::Ui& ui);
// The history step Undo and Redo would take; empty when there is none or an edit is open.
std::string_view undo_name(const State& s);
std::string_view redo_name(const State& s);

}  // namespace veska_paint

// The parts of the window, built in this order by `view`; each reads the state and sends
// messages.
#pragma once

#include "apps/veska_sketch/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace veska_sketch {

inline veska::Msg_Box boxed(Msg m) {
    return veska::box_msg(std::move(m));
}

void sidebar_view(State& s, veska::Ui& ui);
void canvas_view(State& s, veska::Ui& ui);
void delete_dialog(State& s, veska::Ui& ui);
void keep_dialog(State& s, veska::Ui& ui);
void export_dialog(State& s, veska::Ui& ui);
void toasts_view(State& s, veska::Ui& ui);

}  // namespace veska_sketch

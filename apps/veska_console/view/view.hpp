// The parts of the window that the view builds on demand.
#pragma once

#include <string>

#include "apps/veska_console/core/state.hpp"

namespace veska_console {

// The confirmations' questions, by how many tabs are busy and what runs in the tab.
std::string close_question(const State& s);
std::string close_tab_question(const Tab& t);
void close_ask(State& s, veska::Ui& ui);
void close_tab_ask(State& s, veska::Ui& ui);
// Where a link leads, when its text reads otherwise, before it opens.
void link_ask(State& s, veska::Ui& ui);

}  // namespace veska_console

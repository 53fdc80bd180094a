// The parts of the window that the view builds on demand.
#pragma once

#include <string>
#include <vector>

#include "veska/text/font_index.hpp"

#include "apps/veska_console/core/state.hpp"

namespace veska_console {

// The confirmations' questions, by how many tabs are busy and what runs in the tab.
std::string close_question(const State& s);
std::string close_tab_question(const Tab& t);
void close_ask(State& s, veska::Ui& ui);
void close_tab_ask(State& s, veska::Ui& ui);
// The find bar's count: empty without a query, "No matches", or "3 of 12".
std::string find_count_text(const State& s);
void find_bar(State& s, veska::Ui& ui);
// The scrollback choice shown for a length: the longest not above it.
int scrollback_choice(int lines);
// The default (empty) name, then the installed families whose faces are all fixed-pitch,
// in byte order, the default family itself left out.
std::vector<std::string> mono_families(const veska::Font_Index& index);
// The families entry of the configured font; the default one when it is not there.
int family_choice(const State& s);
void settings(State& s, veska::Ui& ui);
// Where a link leads, when its text reads otherwise, before it opens.
void link_ask(State& s, veska::Ui& ui);

}  // namespace veska_console

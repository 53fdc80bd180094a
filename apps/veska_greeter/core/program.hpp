// The greeter's program: its command line, the state builder, the first command, the
// surfaces (one layer surface a screen, or the preview window) and the timers.
#pragma once

#include <vector>

#include "apps/veska_greeter/core/state.hpp"
#include "veska/run/app.hpp"

namespace veska_greeter {

// The whole program after the child modes: the exit status.
int greeter_main(int argc, char** argv);
// The command line's flags; every other argument is ignored.
Args parse_args(int argc, char** argv);

State init();
veska::Cmd<Msg> start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
// The compositor's primary output from its outputs query; empty on any failure.
std::string ask_primary();

// The view of one surface (view/view.cpp).
void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_greeter

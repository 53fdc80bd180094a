// The greeter's first state and its update step: choices, the login through greetd and the
// power actions.
#pragma once

#include "apps/morrin_greeter/model/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_greeter {

State init();
// The set-theme command after a change of account, quit after a login greetd accepted (the
// session then starts), none otherwise.
morrin::Command update(State& s, const Msg& m);

// The shell line a power action runs ("systemctl suspend"…).
std::string_view power_command(Power_Kind kind);

}  // namespace morrin_greeter

// The greeter's update step: every change of the state goes through `update`.
#pragma once

#include <string>
#include <vector>

#include "apps/veska_greeter/core/state.hpp"
#include "veska/run/cmd.hpp"

namespace veska_greeter {

// The fixed lines of the error row.
inline constexpr std::string_view err_no_name = "Type the account's name";
inline constexpr std::string_view err_no_password = "Type your password";
inline constexpr std::string_view err_no_session = "There's no desktop installed to log in to";
inline constexpr std::string_view err_preview = "The preview logs nobody in";
inline constexpr std::string_view err_too_long = "That's longer than any password can be";
inline constexpr std::string_view err_wrong = "That password isn't right";
inline constexpr std::string_view err_failed = "The login couldn't be finished. Try again.";

// The pause before the next try after this many refusals in a row, in seconds.
int pause_after(int failures);

veska::Cmd<Msg> update(State& s, Msg m);

// The names of the screens the platform lists, in its order; tests put their own list in.
extern std::vector<std::string> (*g_outputs)();

}  // namespace veska_greeter

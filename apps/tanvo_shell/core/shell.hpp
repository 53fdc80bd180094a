// The shell's application record for the toolkit: its state built at start, the first
// command that starts its worker jobs, and the one update every message goes through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/app.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
// The same with the surface the message came from and the monotonic time given.
Cmd update_at(State& s, Msg m, std::uint64_t from, std::int64_t now_ns);

}  // namespace tanvo_shell

// What keeps the shell's state current besides its own threads: the second tick, the
// self-update check, the desktop's screens, windows and workspaces, and watches on the
// settings files and folders it reads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/subs.hpp"

namespace tanvo_shell {

inline constexpr std::uint64_t update_check_key = 0x5e1f0bda7eu;
// The key of an application folder's watch: 256 + a 16-bit hash of the path.
std::uint64_t dir_watch_key(std::string_view path);

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);

}  // namespace tanvo_shell

// The editor's view procedure and the tags of its windows.
#pragma once

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

inline constexpr std::uint64_t main_tag = 1, help_tag = 2;

void view(State& s, veska::Ui_Of<Msg> typed);

}  // namespace veska_clips

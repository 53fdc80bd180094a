// The dialog's words: each choice's name, what it does, what it is doing and how it
// failed, and the status line they make.
#pragma once

#include <string>
#include <string_view>

#include "apps/veska_exit/core/state.hpp"

namespace veska_exit {

std::string_view choice_name(Choice c);
std::string_view choice_says(Choice c);
std::string_view choice_doing(Choice c);
std::string_view choice_failed(Choice c);

struct Status_Line {
    std::string text;
    bool danger = false, muted = false;
};
// The first rule that applies: the failure, the progress, the focused choice's words, or
// (on Suspend, Restart and Shut down) the programs that hold it back.
Status_Line status_line(const State& s);

}  // namespace veska_exit

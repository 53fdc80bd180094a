#pragma once
// What a program's main returns once veska::run has ended.
#include <string_view>

#include "veska/run/app.hpp"

namespace veska {

// 0 when the run ended well or a running instance took the start; otherwise 1, after a line on standard error naming
// the error, the program's name first ("tanvo-view: Platform").
int exit_status(Error e, std::string_view program);

}  // namespace veska

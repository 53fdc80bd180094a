// How the locker ends, said on standard error whatever way it goes: the line `main` returns
// with, a signal that ends it, or an exit() called from somewhere else.
#pragma once

#include <string>

#include "apps/veska_locker/core/state.hpp"

namespace veska_locker {

// From here on a signal that ends the program (a stop asked for, a broken pipe, a crash)
// is said before it takes its course, and so is an exit() made before `main` returns.
void say_how_it_ends();
// `main` returns: the line it ends with ("ends with status 0: the session is unlocked"),
// and the exit hook keeps quiet.
std::string end_line(const Outcome& o, veska::Error e, int status);
void main_returns();

}  // namespace veska_locker

// The prompt drawn without the framework, on shared-memory buffers, when the renderer
// cannot be had once the session is locked: the lock is kept and the password can still
// be typed (one block per byte) and checked, so nobody is left locked out.
#pragma once

#include "apps/morrin_locker/model/state.hpp"

namespace morrin_locker {

// Runs until the password is accepted (true) or the compositor ends the lock or the
// connection fails (false).
bool run_fallback_prompt(State& s);

// The prompt's picture for one output: the size, the typed byte count and whether the
// last attempt failed; XRGB8888 rows without gaps.
void paint_fallback(std::uint32_t* px, int w, int h, std::size_t typed, bool failed);

}  // namespace morrin_locker

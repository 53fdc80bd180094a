// The X11 backend: `backend` makes the record (the operation table first, the state
// behind it) and fills every operation X11 can do; `init` connects.
#pragma once

#include <memory_resource>

#include "platform/backend.hpp"

namespace platform::x11 {

struct State;

Backend* backend(std::pmr::memory_resource* alloc = std::pmr::get_default_resource());
State* state_of(Backend& b);

}  // namespace platform::x11

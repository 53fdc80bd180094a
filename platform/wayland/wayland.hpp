// The Wayland backend: `backend` builds the operation record on the heap and fills
// every operation Wayland can do; `init` connects.
#pragma once

#include <memory_resource>

#include "platform/backend.hpp"

namespace platform::wayland {

struct State;

Backend* backend(std::pmr::memory_resource* alloc = std::pmr::get_default_resource());
State* state_of(Backend& b);

}  // namespace platform::wayland

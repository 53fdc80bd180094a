// The password path: keys from the lock's keyboard into a window's input, the update step
// that keeps the typed password and checks it with PAM (service "tanvo-lock").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/morrin_locker/model/state.hpp"
#include "morrin/morrin.hpp"
#include "sys/prefix/prefix.hpp"

namespace morrin_locker {

inline constexpr std::string_view pam_service = prefix::lock_pam_service;

// The account this process runs as (the password database, else USER, else LOGNAME).
std::string current_user();

// The framework key of an XKB keysym, for the keys the password field edits with.
std::optional<morrin::Key> key_of(std::uint32_t keysym);
// One key event into the window's input: the key pressed or released, and a press's
// printable text appended.
void apply_key(morrin::Window& w, std::uint32_t keysym, const char* text, bool pressed);

// One message applied. Authenticate asks PAM on this thread; the buffer is empty after it.
State update(State s, const Msg& m);

}  // namespace morrin_locker

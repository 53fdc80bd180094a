// The message union's copy, move and destruction, compiled once.
#include "apps/veska_console/core/state.hpp"

namespace veska_console {

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

}  // namespace veska_console

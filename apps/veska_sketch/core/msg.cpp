/*
 * Gives Msg its defaulted special members, which act on whichever message the variant holds.
 */
#include "apps/veska_sketch/core/state.hpp"

namespace veska_sketch {

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

}  // namespace veska_sketch

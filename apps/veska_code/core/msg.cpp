// The message's special members, out of line so that the variant of every message is
// made, moved and freed here only: moves and the destructor in this file, copies in
// msg_copy.cpp (two files, built side by side).
#include "apps/veska_code/state.hpp"

namespace veska_code {

Msg::Msg() = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

}  // namespace veska_code

// The message's copies (see msg.cpp).
#include "apps/veska_code/state.hpp"

namespace veska_code {

Msg::Msg(const Msg&) = default;
Msg& Msg::operator=(const Msg&) = default;

}  // namespace veska_code

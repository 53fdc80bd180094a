// The message's copies (see msg.cpp); an assignment copies and then moves.
#include "apps/veska_code/state.hpp"
#include "veska/run/msg_variant.hpp"

namespace veska_code {

Msg::Msg(const Msg& o) : Msg_Variant() { veska::variant_copy<Msg_Variant>(*this, o); }
Msg& Msg::operator=(const Msg& o) {
    if (this != &o) *this = Msg(o);
    return *this;
}

}  // namespace veska_code

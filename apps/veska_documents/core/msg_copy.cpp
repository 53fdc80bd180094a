// The message union's copies (see msg.cpp), each alternative copied through one table
// entry; an assignment copies and then moves.
#include "apps/veska_documents/core/state.hpp"
#include "veska/run/msg_variant.hpp"

namespace veska_documents {

Msg::Msg(const Msg& o) : Msg_Variant() { veska::variant_copy<Msg_Variant>(*this, o); }
Msg& Msg::operator=(const Msg& o) {
    if (this != &o) *this = Msg(o);
    return *this;
}

}  // namespace veska_documents

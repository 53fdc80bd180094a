// The message union's copy (msg.hpp), each alternative copied through one table entry
// (veska/run/msg_variant.hpp). An assignment copies and then moves: the union's own copy
// assignment would compile a table for every pair of alternatives.
#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/msg_variant.hpp"

namespace tanvo_shell {

Msg::Msg(const Msg& o) : Msg_Variant() { veska::variant_copy<Msg_Variant>(*this, o); }

Msg& Msg::operator=(const Msg& other) {
    if (this != &other) *this = Msg(other);
    return *this;
}

}  // namespace tanvo_shell

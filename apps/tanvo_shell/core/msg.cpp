// The message union's making, copying, moving and freeing (msg.hpp), each alternative
// through one table entry (veska/run/msg_variant.hpp); copies and moves share what the
// variant instantiates for each alternative. An assignment copies and then moves: the
// union's own copy assignment would compile a table for every pair of alternatives.
#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/msg_variant.hpp"

namespace tanvo_shell {

Msg::Msg() = default;
Msg::Msg(const Msg& o) : Msg_Variant() { veska::variant_copy<Msg_Variant>(*this, o); }
Msg& Msg::operator=(const Msg& o) {
    if (this != &o) *this = Msg(o);
    return *this;
}
Msg::Msg(Msg&& o) noexcept : Msg_Variant() { veska::variant_move<Msg_Variant>(*this, o); }
Msg& Msg::operator=(Msg&& o) noexcept {
    if (this != &o) veska::variant_move<Msg_Variant>(*this, o);
    return *this;
}
Msg::~Msg() = default;

}  // namespace tanvo_shell

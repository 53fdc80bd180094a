// The message union's making, copying, moving and freeing (state.hpp), each alternative
// through one table entry (veska/run/msg_variant.hpp). Copies and moves share what the
// variant instantiates for each alternative, so one file of both compiles in less time
// than the two did.
#include "apps/veska_recorder/core/state.hpp"
#include "veska/run/msg_variant.hpp"

namespace veska_recorder {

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

}  // namespace veska_recorder

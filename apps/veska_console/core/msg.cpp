// The message union's making, moving and freeing (state.hpp), each alternative moved
// through one table entry (veska/run/msg_variant.hpp); its copies are in msg_copy.cpp,
// so that the two files build side by side.
#include "apps/veska_console/core/state.hpp"
#include "veska/run/msg_variant.hpp"

namespace veska_console {

Msg::Msg() = default;
Msg::Msg(Msg&& o) noexcept : Msg_Variant() { veska::variant_move<Msg_Variant>(*this, o); }
Msg& Msg::operator=(Msg&& o) noexcept {
    if (this != &o) veska::variant_move<Msg_Variant>(*this, o);
    return *this;
}
Msg::~Msg() = default;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

}  // namespace veska_console

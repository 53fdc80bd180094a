// The message's special members, out of line so that the variant of every message is
// made, moved and freed here only, each alternative through one table entry: moves and
// the destructor in this file, copies in msg_copy.cpp (two files, built side by side).
#include "apps/veska_paint/core/state.hpp"
#include "veska/run/msg_variant.hpp"

namespace veska_paint {

Msg::Msg() = default;
Msg::Msg(Msg&& o) noexcept : Msg_Variant() { veska::variant_move<Msg_Variant>(*this, o); }
Msg& Msg::operator=(Msg&& o) noexcept {
    if (this != &o) veska::variant_move<Msg_Variant>(*this, o);
    return *this;
}
Msg::~Msg() = default;

veska::Msg_Box boxed(Msg msg) {
    return veska::box_msg(std::move(msg));
}

}  // namespace veska_paint

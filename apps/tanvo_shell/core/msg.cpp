// The message union's making, moving and freeing (msg.hpp), each alternative moved through
// one table entry (veska/run/msg_variant.hpp); its copy is in msg_copy.cpp, so that neither
// file takes long to compile.
#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/msg_variant.hpp"

namespace tanvo_shell {

Msg::Msg() = default;
Msg::Msg(Msg&& o) noexcept : Msg_Variant() { veska::variant_move<Msg_Variant>(*this, o); }
Msg& Msg::operator=(Msg&& o) noexcept {
    if (this != &o) veska::variant_move<Msg_Variant>(*this, o);
    return *this;
}
Msg::~Msg() = default;

}  // namespace tanvo_shell

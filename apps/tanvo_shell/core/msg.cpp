// The message union's making, moving and freeing (msg.hpp); its copy is in msg_copy.cpp,
// so that neither file takes long to compile.
#include "apps/tanvo_shell/core/msg.hpp"

namespace tanvo_shell {

Msg::Msg() = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

}  // namespace tanvo_shell

// The message union's making, copying, moving and freeing (state.hpp).
#include "apps/tanvo_view/core/state.hpp"

namespace tanvo_view {

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

}  // namespace tanvo_view

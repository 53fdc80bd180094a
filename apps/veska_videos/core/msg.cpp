// The message union's making, copying, moving and freeing (state.hpp).
#include "apps/veska_videos/core/state.hpp"

namespace veska_videos {

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

}  // namespace veska_videos

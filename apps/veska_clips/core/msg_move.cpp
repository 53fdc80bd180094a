// Moving a message, in a file of its own (see msg_copy.cpp).
#include <new>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

Msg::Msg(Msg&&) noexcept = default;

Msg& Msg::operator=(Msg&& o) noexcept {
    if (this != &o) {
        this->~Msg();
        ::new (this) Msg(std::move(o));
    }
    return *this;
}

}  // namespace veska_clips

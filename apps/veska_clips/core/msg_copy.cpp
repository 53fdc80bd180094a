// Copying a message, in a file of its own: the union's copy compiles a case for each of its
// 189 messages.
#include <new>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

Msg::Msg(const Msg&) = default;

// As destruction and construction: the variant's own assignment visits every pair of
// alternatives.
Msg& Msg::operator=(const Msg& o) {
    if (this != &o) {
        Msg copy(o);
        this->~Msg();
        ::new (this) Msg(std::move(copy));
    }
    return *this;
}

}  // namespace veska_clips

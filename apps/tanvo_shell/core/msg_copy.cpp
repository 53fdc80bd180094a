// The message union's copy (msg.hpp). An assignment copies and then moves: the union's
// own copy assignment would compile a table for every pair of alternatives.
#include "apps/tanvo_shell/core/msg.hpp"

namespace tanvo_shell {

Msg::Msg(const Msg&) = default;

Msg& Msg::operator=(const Msg& other) {
    if (this != &other) *this = Msg(other);
    return *this;
}

}  // namespace tanvo_shell

// The dispatcher: each message to its one handler (core/dispatch.hpp lists them all).
#include "apps/veska_clips/core/dispatch.hpp"

namespace veska_clips {

Cmd update_msg(State& s, Msg& m) {
    return std::visit(
        [&]<class T>(T& value) -> Cmd {
            if constexpr (std::is_same_v<T, std::monostate>) return {};
            else return handle::on(s, value);
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_clips

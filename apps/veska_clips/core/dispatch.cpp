// The dispatcher: each message to its one handler (core/dispatch.hpp lists them all).
#include "apps/veska_clips/core/dispatch.hpp"

namespace veska_clips {

Cmd update_msg(State& s, Msg& m) {
    return std::visit(
        [&]<class G>(G& group) -> Cmd {
            if constexpr (std::is_same_v<G, std::monostate>)
                return {};
            else
                return std::visit([&](auto& value) -> Cmd { return handle::on(s, value); }, group);
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_clips

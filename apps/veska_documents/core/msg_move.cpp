// The message union's moving (state.hpp); its move assignment is in msg_move_assign.cpp.
#include "apps/veska_documents/core/state.hpp"

namespace veska_documents {

Msg::Msg(Msg&&) noexcept = default;

}  // namespace veska_documents

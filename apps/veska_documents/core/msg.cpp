// The message union's making and freeing (state.hpp); its copying (msg_copy.cpp), copy
// assignment (msg_assign.cpp), moving (msg_move.cpp) and move assignment
// (msg_move_assign.cpp) are apart, so they build side by side.
#include "apps/veska_documents/core/state.hpp"

namespace veska_documents {

Msg::Msg() = default;
Msg::~Msg() = default;

}  // namespace veska_documents

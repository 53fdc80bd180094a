// The message union's copying (state.hpp); its copy assignment is in msg_assign.cpp.
#include "apps/veska_documents/core/state.hpp"

namespace veska_documents {

Msg::Msg(const Msg&) = default;

}  // namespace veska_documents

// The message union's copy assignment (state.hpp).
#include "apps/veska_documents/core/state.hpp"

namespace veska_documents {

Msg& Msg::operator=(const Msg&) = default;

}  // namespace veska_documents

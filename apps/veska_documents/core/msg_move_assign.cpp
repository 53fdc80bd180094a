// The message union's move assignment (state.hpp).
#include "apps/veska_documents/core/state.hpp"

namespace veska_documents {

Msg& Msg::operator=(Msg&&) noexcept = default;

}  // namespace veska_documents

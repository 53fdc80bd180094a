// What the core asks of thumbnails, previews, folder sizes and search, as far as it needs
// it now.
#include "apps/veska_files/core/state.hpp"

namespace veska_files {


}  // namespace veska_files

// What the core asks of thumbnails, previews, folder sizes and search, as far as it needs
// it now.
#include "apps/veska_files/core/state.hpp"

namespace veska_files {

Cmd preview_for(State&) {
    return {};
}
Cmd dir_sizes_wanted(State&) {
    return {};
}
void dir_sizes_forget(State& s) {
    s.dir_sizes.clear();
}

}  // namespace veska_files

// The lock theme: the login look's dark theme with the desktop's accent, glass and fonts,
// named after the desktop's theme (veskatheme, from appearance.conf and compositor.conf,
// whose name describes every setting it was built from) and " lock".
#include "apps/loginlook/loginlook.hpp"
#include "apps/veska_locker/core/state.hpp"

namespace veska_locker {

veska::Theme lock_theme() {
    return loginlook::theme({.suffix = " lock", .desktop_fonts = true});
}

}  // namespace veska_locker

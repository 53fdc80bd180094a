// Bringing the player's window to the front through the compositor.
#include "apps/compipc/compipc.hpp"
#include "apps/veska_music/core/state.hpp"

namespace veska_music {

namespace {

void raise_work(veska::Job&) {
    (void)compipc::focus_own_window("tanvo-music");
}

}  // namespace

Cmd raise() {
    return veska::job<Msg>(raise_work, nullptr, {});
}

}  // namespace veska_music

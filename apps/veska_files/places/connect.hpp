// Connecting to network shares: an address opened as a folder, a server listing or a mount
// (as a guest, then with saved credentials, then with typed ones), signing in to servers
// that hide their shares from guests, the connect and sign-in dialogs; and unmounting
// shares and keeping them as Places.
#pragma once

#include "apps/veska_files/core/state.hpp"

namespace veska_files {

Cmd net_connect_start(State& s);
Cmd net_connect_go(State& s);
void net_connect_close(State& s);
Cmd net_creds_go(State& s);
void net_creds_close(State& s);
Cmd net_guest_go(State& s);
Cmd net_mounted(State& s);
Cmd net_keyring(State& s, msg::Net_Keyring& m);
// A listing of the current window that came back wanting a password: one attempt with
// saved credentials, then the sign-in dialog.
Cmd net_sign_in(State& s, std::int64_t seq);
void net_pending_clear(State& s);

Cmd net_unmount(State& s, std::int64_t index, std::int64_t gen);
Cmd net_unmounted(State& s, msg::Net_Unmounted& m);
void net_place_add(State& s, std::int64_t index, std::int64_t gen);

}  // namespace veska_files

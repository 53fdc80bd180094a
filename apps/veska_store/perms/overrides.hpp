// The open app page's permission texts fetched, and one permission at a time changed for
// the user: Flatpak overrides with "flatpak override --user", the portal's answers with
// "flatpak permission-set". The texts are read again after every change.
#pragma once

#include <string>
#include <string_view>

#include "apps/veska_store/state/state.hpp"

namespace veska_store {

struct Perms_Req {
    std::string id;          // the Flatpak app id
    bool installed = false;  // read the local texts; otherwise ask Flathub for the metadata
};

struct Override_Req {
    std::string id;
    // Empty: a reset; "store=TABLE/OBJECT=VALUE": a permission-store answer; otherwise one
    // flatpak override argument ("--nosocket=x11").
    std::string args;
};

// The override argument that turns a Flatpak row ("sockets=x11") on or off; empty for a
// key without "=" or of a group flatpak can't override.
std::string override_args(std::string_view key, bool on);
// A permission-store row's answer: "store=devices/camera=yes".
std::string store_args(std::string_view key, bool on);
// The command `override_work` runs for a request; empty when it runs none.
std::vector<std::string> override_argv(const Override_Req& req);

// Job works: `perms_work` (data: a `Perms_Req`) posts one `Perms_Ready`, `override_work`
// (data: an `Override_Req`) one `Perms_Changed`.
void perms_work(veska::Job& job);
void override_work(veska::Job& job);

// The six permission messages of the update step.
Cmd on_perms_ready(State& s, msg::Perms_Ready m);
Cmd on_perm_toggle(State& s, const msg::Perm_Toggle& m);
Cmd on_perm_reset(State& s);
Cmd on_perm_folder(State& s);
Cmd on_perm_picked(State& s, const msg::Perm_Picked& m);
Cmd on_perms_changed(State& s, msg::Perms_Changed m);

}  // namespace veska_store

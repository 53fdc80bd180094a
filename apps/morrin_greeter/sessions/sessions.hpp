// The accounts the greeter offers and the session types it can start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_greeter/model/state.hpp"

namespace morrin_greeter {

// The accounts of password-database text: ids 1000..60000 whose shell is not nologin or
// false, in file order; the one fallback "User" (empty name) when none qualifies.
std::vector<User> users_of(std::string_view passwd);
// The same of /etc/passwd.
std::vector<User> enumerate_users();

// Appends the sessions of one folder's desktop entries, each name followed by `suffix`.
// The command is the Exec value split by the desktop-entry rules with its field codes
// dropped; an entry without a usable one is left out.
void scan_session_dir(const std::string& dir, std::string_view suffix, std::vector<Session>& out);
// The Wayland sessions, then the X11 ones; the single "Tanvo" running "tanvo-session"
// when there are none.
std::vector<Session> load_sessions();
// The first session whose name holds both "Tanvo" and "Wayland"; 0 when none does.
int default_session(const std::vector<Session>& sessions);

}  // namespace morrin_greeter

// The installed desktop sessions: the entries of /usr/share/wayland-sessions, their
// commands split as the application database splits Exec lines, in display order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_greeter/core/state.hpp"

namespace veska_greeter {

inline constexpr std::string_view sessions_folder = "/usr/share/wayland-sessions";

// The sessions of `folder` in display order ("tanvo" first, then by name, byte by byte);
// empty when the folder cannot be listed. Hidden entries, entries without Exec, with an
// Exec left open in quotes or whose TryExec program is missing are left out.
std::vector<Session> sessions_load(const std::string& folder);
// The value escapes of a desktop entry undone: \s \n \t \r \\; other escapes stay.
std::string unescape_value(std::string_view value);
// The index of the session with this id; else 0, or -1 when there are none.
int session_index(const std::vector<Session>& sessions, std::string_view id);
// The display order.
bool session_before(const Session& a, const Session& b);

}  // namespace veska_greeter

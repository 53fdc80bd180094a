// The accounts shown as tiles (AccountsService, else the password file), their pictures,
// the wallpaper, and the last-login file that remembers who logged in, with which session
// and on which screen.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_greeter/core/state.hpp"
#include "dbus/value.hpp"
#include "veska/run/job.hpp"

namespace veska_greeter {

inline constexpr std::size_t accounts_max = 64;
// The desktop's own wallpaper, shown when the configured one is missing.
std::string default_wallpaper();
inline constexpr std::string_view icons_folder = "/var/lib/AccountsService/icons/";

// DBUS_SYSTEM_BUS_ADDRESS, else the system bus's standard socket.
std::string system_bus_address();

// Posts one Accounts_Ready, then an Avatar_Ready for each picture that decodes.
void accounts_work(veska::Job& job);
// Posts a Wall_Ready when the wallpaper decodes.
void wall_work(veska::Job& job);

// The value of one property in a GetAll answer, variants unwrapped; nil when absent.
dbus::Value prop(const dbus::Value& dict, std::string_view name);
// The accounts of a password file's text: uids 1000 to 59999 with a login shell; the
// display name is the GECOS field up to its first comma. Unsorted.
std::vector<Account> passwd_accounts(std::string_view text);
// The most recent logins first, then by display name; at most 64.
void order_accounts(std::vector<Account>& list);

struct Last_Login {
    std::string user, session, screen;
};
// $XDG_STATE_HOME/tanvo-greeter/last, else ~/.local/state/tanvo-greeter/last; empty when
// neither says where.
std::string state_path();
Last_Login last_read();
// Replaces the file atomically (a temporary synced and renamed over it); an error names
// what failed. Nothing is written, and no error, without a path.
std::expected<void, std::string> last_write(std::string_view user, std::string_view session, std::string_view screen);

}  // namespace veska_greeter

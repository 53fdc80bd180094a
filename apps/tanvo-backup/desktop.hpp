// What the tool asks of the desktop over D-Bus: the login keyring (the secrets a backup
// keeps, this computer's machine key, the collection to write into), notifications and
// keeping the computer awake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "dbus/connection.hpp"

namespace backuptool {

using backupcore::Secret;

inline constexpr std::string_view secrets_name = "org.freedesktop.secrets";
inline constexpr std::string_view secrets_path = "/org/freedesktop/secrets";
inline constexpr std::string_view login_collection = "/org/freedesktop/secrets/collection/login";

// DBUS_SYSTEM_BUS_ADDRESS when set and not empty, else the standard socket.
std::string system_bus_address();

// One saved secret of the keyring as a backup keeps it.
struct Keyring_Item {
    std::string label;
    std::vector<std::pair<std::string, std::string>> attributes;
    Secret secret;  // the value's bytes
    std::string content_type;
    bool decodes = true;  // false when a stored "secret" isn't base64
};
// The secrets object: a compact JSON array, "secret" in base64. Made in wiping memory.
Secret keyring_items_json(const std::vector<Keyring_Item>& items);
std::optional<std::vector<Keyring_Item>> parse_keyring_items(std::string_view json);

// A Secret Service connection with a plain session open; `session` empty when none.
struct Secret_Session {
    dbus::Connection_Ptr bus;
    std::string session;
    std::string owner;  // the service's unique name
};
std::optional<Secret_Session> open_secret_session();
void close_secret_session(Secret_Session& s);

// The objects of the list unlocked now, without any prompt being shown.
std::vector<std::string> unlock_quiet(dbus::Connection& c, const std::vector<std::string>& paths);
// The collection secrets may be written into without a prompt: login, else the default
// alias; "" when neither is unlocked.
std::string write_collection(dbus::Connection& c);
// Where secrets may be written: a collection unlocked now, or, where the desktop has no
// keyring at all (no login collection, no default alias), the login keyring made through
// the service's own CreateCollection (label "Login", alias "default"), which asks the user
// for its password; `prompt_limit_ms` is how long that question may stay unanswered.
enum class Keyring_Ready : std::uint8_t {
    Ready,        // a collection was unlocked already
    Made,         // the login keyring was made now
    Cancelled,    // there was none, and the user didn't make one
    Locked,       // there is one, but it is locked
    Unreachable,  // no Secret Service, or it failed
};
Keyring_Ready make_login_keyring(std::int32_t prompt_limit_ms);

// Every readable secret of the unlocked collections but this computer's backup keys,
// as the secrets object; empty when there is none or no keyring.
Secret keyring_export();
// CreateItem on the collection; true when an item was made without a prompt.
bool create_item(Secret_Session& s, const std::string& collection, const std::string& label,
                 const std::vector<std::pair<std::string, std::string>>& attributes, backupcore::Byte_View secret,
                 std::string_view content_type);

// This computer's key to the repository with the id, as kept in the keyring (64
// hexadecimal characters), or none.
std::optional<Secret> machine_key(const std::string& repo_id);
// Keeps the key text in the login keyring; false when it couldn't without a prompt.
bool keep_machine_key(const std::string& repo_id, backupcore::Byte_View hex);

// A desktop notification from "Backups"; its id, 0 when it couldn't be shown.
std::uint32_t notify(const std::string& summary, const std::string& body, std::uint32_t replaces);
// A descriptor that keeps the computer from sleeping while it is open, or -1.
int inhibit_sleep();

}  // namespace backuptool

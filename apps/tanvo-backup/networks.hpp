// The network connections a backup keeps: NetworkManager's saved Wi-Fi, VPN, WireGuard
// and 802.1X wired connections with the secrets it holds itself, as one JSON text, read
// back into typed D-Bus values for show and restore-all.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "dbus/connection.hpp"

namespace backuptool {

using backupcore::Secret;

// Setting name → key → value (NetworkManager's a{sa{sv}} with each variant taken off),
// both levels in ascending byte order.
using Net_Setting = std::map<std::string, dbus::Value>;
using Net_Settings = std::map<std::string, Net_Setting>;

struct Net_Connection {
    std::string id, uuid, type;
    Net_Settings settings;
    Net_Settings secrets;              // only those NetworkManager keeps itself
    std::vector<std::string> missing;  // settings whose secrets couldn't be read
    bool unreadable = false;           // set by the reader
};
// Zeroes the secrets' strings and bytes where they lie.
void wipe_secrets(Net_Connection& c);

// ---- the format -----------------------------------------------------------------

// One JSON string, escaped as JSON requires.
void json_str(Secret& out, std::string_view s);
// [SIGNATURE,VALUE]; false when the value can't be written (a descriptor, NaN, …).
bool write_typed(Secret& out, const dbus::Value& v);
bool write_value(Secret& out, const dbus::Value& v);
bool write_settings(Secret& out, const Net_Settings& s);
// The whole networks object, connections that can't be written left out.
Secret networks_json(const std::vector<Net_Connection>& list);

// The length of the first complete type of the signature, 0 when there is none.
std::size_t sig_first(std::string_view sig, int depth);
// The text read back (JSON with the relaxations of JSON5: comments, trailing commas,
// single-quoted strings, unquoted keys, hexadecimal and signed numbers, Infinity and NaN;
// integers kept as signed 64-bit). None when it isn't a networks object.
std::optional<std::vector<Net_Connection>> net_parse(std::string_view text);
std::string net_kind_words(std::string_view type);

// ---- NetworkManager -------------------------------------------------------------

std::optional<std::vector<std::string>> nm_list_ok(dbus::Connection& c);
std::optional<dbus::Value> nm_prop(dbus::Connection& c, const std::string& path, std::string_view name);
std::optional<Net_Settings> net_settings_of(const dbus::Value& v);
const dbus::Value* net_get(const Net_Settings& s, std::string_view setting, std::string_view key);
void net_drop(Net_Settings& s, std::string_view setting, std::string_view key);
const dbus::Value* dict_value(const dbus::Dict& d, std::string_view key);
std::string net_string(const Net_Settings& s, std::string_view setting, std::string_view key);
// NetworkManager's a{sa{sv}} for AddConnection.
dbus::Value nm_settings_value(const Net_Settings& s);

struct Networks_Export {
    std::string unread;  // ids of the connections whose secrets couldn't be read
    Secret json;         // empty: no object
};
Networks_Export networks_export(std::string_view earlier);
// The export with the secrets of this computer's and home's latest backup to carry over.
Networks_Export networks_now(backupcore::Repo& repo, const std::string& home);

}  // namespace backuptool

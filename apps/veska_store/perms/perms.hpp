// What a Flatpak app may reach outside its sandbox, in plain words: its metadata, the user's
// overrides layered on it, and the portal's permission store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veska/paint/icon.hpp"

namespace veska_store {

// The lists of one key-file text, in this order: shared, sockets, devices, features,
// filesystems (of group "Context"), then the session and system bus names ("!" before a
// name whose policy is "none").
struct Perm_Set {
    std::array<std::vector<std::string>, 7> lists;
    std::vector<std::string>& sockets() { return lists[1]; }
    std::vector<std::string>& filesystems() { return lists[4]; }
    std::vector<std::string>& session() { return lists[5]; }
};

struct Perm {
    std::string key;  // "sockets=x11", "filesystems=~/Games", "store=devices/camera"
    std::string text;
    veska::Icon icon{};
    bool on = false, asked = false, risky = false;
    friend bool operator==(const Perm&, const Perm&) = default;
};

enum class Perm_Kind : std::uint8_t { Shared, Sockets, Devices, Features, Filesystems, Talk };
inline constexpr std::array<std::string_view, 6> PERM_GROUPS = {"shared",   "sockets",     "devices",
                                                                "features", "filesystems", "talk"};

// The texts of the open app page, kept by the store.
struct Perms_State {
    std::string id;
    bool loaded = false;
    std::string own, over, asked;  // metadata, overrides, permission-store listing
    bool busy = false;
};
void perms_state_free(Perms_State& p);

Perm_Set perm_set_read(std::string_view text);
void split_list(std::string_view value, std::vector<std::string>& out);
// The entry without its access suffix (":ro", ":create", …).
std::string_view strip_mode(std::string_view entry);
void perm_apply(Perm_Set& effective, const Perm_Set& over);
bool fs_has(const std::vector<std::string>& list, std::string_view name);

// The Flatpak permission rows (risky ones first) and the permission-store rows; the same
// texts always give the same rows in the same order.
std::vector<Perm> perms_now(const Perms_State& p);
std::vector<Perm> perms_asked(const Perms_State& p);

}  // namespace veska_store

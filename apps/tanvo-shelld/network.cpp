// NetworkManager's objects mirrored by path: the manager, devices, their access points and
// IPv4 configurations, saved and active connections. Answers may come in any order and are
// applied to the record with their path if it still exists. Signals count only from
// NetworkManager's own connection. Every change asks for one publish at the end of the loop
// turn, which compares a freshly computed network_view with the one shown.
#include "apps/tanvo-shelld/network.hpp"

#include "apps/tanvo-shelld/network_agent.hpp"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tanvo_shelld {

// Turns raw SSID bytes into text that is valid UTF-8, which D-Bus strings must be. Printable ASCII
// and well-formed multi-byte sequences are kept; a byte that fits neither, control characters
// included, becomes one '?'. The bytes 43 61 66 E9 give "Caf?", because E9 announces a three-byte
// sequence and nothing follows. Different SSIDs can thus end up with the same text, so matching by
// identity uses the raw bytes.
std::string network_ssid_text(std::span<const std::uint8_t> b) {
    std::string out;
    std::size_t i = 0, n = b.size();
    // Checks the bound before reading, so a sequence cut off at the end of the input fails here
    // instead of reading past it.
    auto cont = [&](std::size_t at) { return at < n && b[at] >= 0x80 && b[at] <= 0xBF; };
    while (i < n) {
        std::uint8_t c = b[i];
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Stays 0 unless a complete, valid sequence starts at i; 0 leads to the '?' branch below.
        std::size_t len = 0;
        // C0 and C1 are left out because they could only begin overlong encodings of ASCII.
        if (c >= 0xC2 && c <= 0xDF)
            len = cont(i + 1) ? 2 : 0;
        else if (c >= 0xE0 && c <= 0xEF) {
            // The second byte has a narrower range after two lead bytes: E0 needs A0 or more,
            // which rules out overlong forms, and ED needs less than A0, which rules out
            // surrogates. ED A0 80 therefore becomes three question marks, one for each byte.
            bool second = i + 1 < n && (c == 0xE0 ? b[i + 1] >= 0xA0 : c == 0xED ? b[i + 1] < 0xA0 : true);
            len = second && cont(i + 1) && cont(i + 2) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // The same narrowing for four bytes: F0 needs 90 or more against overlong forms, F4
            // less than 90 so that the code point stays within U+10FFFF.
            bool second = i + 1 < n && (c == 0xF0 ? b[i + 1] >= 0x90 : c == 0xF4 ? b[i + 1] < 0x90 : true);
            len = second && cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
        }
        if (len) {
            out.append(reinterpret_cast<const char*>(b.data() + i), len);
            i += len;
        } else {
            out += '?';
            // Moves on by a single byte after a bad one, so a valid character right behind it is
            // still recognised.
            ++i;
        }
    }
    return out;
}

// Combines the manager's state with its connectivity check. State 70 alone isn't enough for
// "online": with connectivity 1, 2 or 3 it is "limited", with 4, or with 0 when no value has come,
// it is "online". States 60 and 50 are "limited" whatever the connectivity, and a state not
// listed, such as the initial 0, is "offline".
const char* network_state_word(std::uint32_t state, std::uint32_t connectivity) {
    if (state == 70) return connectivity >= 1 && connectivity <= 3 ? "limited" : "online";
    if (state == 60 || state == 50) return "limited";
    if (state == 40) return "connecting";
    return "offline";
}

// Names an access point's security from its flag words. Both key management words are merged
// first, so it doesn't matter which of the two carries a bit. The tests run in order of
// precedence: an access point with 0x100 and 0x400 both set is "wpa3", not "wpa". `flags` is
// looked at only when no key management bit matched, which separates "wep" from "open".
const char* network_security(std::uint32_t flags, std::uint32_t wpa, std::uint32_t rsn) {
    std::uint32_t k = wpa | rsn;
    if (k & 0x2200) return "enterprise";
    if (k & 0x400) return "wpa3";
    if (k & 0x1800) return "owe";
    if (k & 0x100) return "wpa";
    if (flags & 0x1) return "wep";
    return "open";
}

namespace {

// Serves as the bus name and also as the interface name of the manager object, so calls to the
// manager pass it twice.
constexpr const char* nm_name = "org.freedesktop.NetworkManager";
constexpr const char* nm_path = "/org/freedesktop/NetworkManager";
constexpr const char* settings_path = "/org/freedesktop/NetworkManager/Settings";
// Returned by SetTunnel for tunnels that are listed but can't be switched from here.
constexpr const char* error_read_only = "org.tanvo.Shell1.Error.ReadOnly";

// Device types the mirror acts on; a device of another type is kept in the list but adds nothing
// to the view.
enum : std::uint32_t { DEV_ETHERNET = 1, DEV_WIFI = 2, DEV_WIREGUARD = 29 };
enum : std::uint32_t { DEVSTATE_UNMANAGED = 10, DEVSTATE_DISCONNECTED = 30, DEVSTATE_ACTIVATED = 100 };
// States of an active connection. A value outside these four, like the 0 of a record not yet read,
// has no word in the tunnel list.
enum : std::uint32_t { AC_ACTIVATING = 1, AC_ACTIVATED = 2, AC_DEACTIVATING = 3, AC_DEACTIVATED = 4 };

using bytes = std::vector<std::uint8_t>;

// An access point, owned by the device whose path is in `device`: it goes when that device goes or
// no longer lists it. `ssid_raw` is the identity, `ssid` the text made from it for display and for
// lookup by name.
struct ap {
    std::string path, device;
    bytes ssid_raw;
    std::string ssid;
    std::uint8_t strength = 0;
    std::uint32_t flags = 0, wpa = 0, rsn = 0;
    // False from the moment the path is known until its properties have been answered; the view
    // and Connect skip such a record.
    bool read = false;
};

// A network device. Its `active_ap` and `ip4_path` are paths of other objects, and the ip4 texts
// belong to the configuration at `ip4_path`, so they have to be cleared when that path changes.
struct device {
    std::string path;
    std::uint32_t type = 0, state = 0;
    std::string iface, active_ap, ip4_path, ip4_addr, ip4_gw, ip4_dns;
    // `wireless_asked` makes the follow-up request for the wireless properties happen once for a
    // device record.
    bool read = false, wireless_asked = false;
};

// A saved connection profile. There is no `read` flag: until the settings arrive `uuid` and `type`
// are empty, and those empty values keep it out of the lists.
struct conn {
    std::string path, uuid, id, type;
    bytes ssid_raw;
    std::string ssid;
    // Why the last activation of a tunnel ended, as a word from problem_for. Empty means no
    // failure to show. It outlives the active connection, which is gone by the time the user
    // looks.
    std::string problem;
    std::uint32_t flags = 0;
};

// A connection being brought up, up or going down. It is tied to its profile by `uuid`, not by
// path, and may have no profile in the list at all.
struct active {
    std::string path, uuid, id, type;
    std::uint32_t state = 0, flags = 0;
    bool read = false;
};

// A network joined through Connect whose new profile isn't saved yet: the profile's path and that
// of its activation. joining_settle ends the entry.
struct joining {
    std::string conn, active;
};

// One row of the published Wi-Fi list, standing for all access points with the same text. The
// equality operator lets the publish step compare whole lists.
struct net {
    std::string ssid;
    std::uint8_t strength = 0;
    std::string security;
    bool saved = false, connected = false;
    bool operator==(const net&) const = default;
};

// One row of the published tunnel list. `managed` tells whether SetTunnel will switch it; `id` is
// a connection's uuid or, for a bare interface, "interface:" and its name.
struct tun {
    std::string id, name, kind, state, problem;
    bool managed = false;
    bool operator==(const tun&) const = default;
};

// A snapshot of the values on the bus. The defaults are what clients see while NetworkManager is
// absent, so a fresh object doubles as the "unavailable" view.
struct network_view {
    bool available = false, wired = false, wifi_present = false, wifi_enabled = false, wifi_blocked = false;
    std::string state = "offline", primary;
    std::string ip4_addr, ip4_gw, ip4_dns, ip4_iface, wifi_network;
    std::uint8_t wifi_strength = 0;
    std::vector<net> nets;
    std::vector<tun> tuns;
};

// The module's one record. `s` is null before init and after finish, and answer handlers test it
// first because an answer can still arrive after finish.
struct {
    shelld* s = nullptr;
    bool available = false, wifi_enabled = false, wifi_hw = false;
    std::uint32_t state = 0, connectivity = 0;
    // Unset until the manager has reported it; both unset and empty are published as an empty
    // Primary.
    std::optional<std::string> primary_type;
    std::string owner;  // NetworkManager's unique name, empty while unknown
    std::vector<device> devices;
    std::vector<ap> aps;
    std::vector<conn> conns;
    std::vector<active> actives;
    std::vector<joining> joins;
    source_ptr publish;
    // What clients were last told. Property reads are answered from here, so a reader can't see a
    // value ahead of its change signal.
    network_view shown;
    slot_ptr vtable_slot;
    std::vector<slot_ptr> matches;
} network_state;

// Finds a record by object path, or null when it is unknown or already gone. The pointer holds
// only until its list is next changed, so handlers look the record up again for each answer
// instead of keeping it.
template <class T>
T* by_path(std::vector<T>& list, std::string_view path) {
    for (T& r : list)
        if (r.path == path) return &r;
    return nullptr;
}

// ---- publishing -------------------------------------------------------------------

network_view network_compute() {
    // Builds the whole view from the mirror without changing it. Records still waiting for their
    // properties are passed over, so a half-read object doesn't show up as an empty row.
    network_view v;
    if (!network_state.available) return v;
    v.available = true;
    v.state = network_state_word(network_state.state, network_state.connectivity);
    if (network_state.primary_type) {
        std::string_view t = *network_state.primary_type;
        v.primary = t.empty()                ? ""
                    : t == "802-3-ethernet"  ? "ethernet"
                    : t == "802-11-wireless" ? "wifi"
                    : t == "wireguard"       ? "wireguard"
                    : t == "vpn"             ? "vpn"
                                             : "other";
    }
    v.wifi_enabled = network_state.wifi_enabled;
    // The manager reports whether the hardware switch allows Wi-Fi, and the published property is
    // the opposite of that.
    v.wifi_blocked = !network_state.wifi_hw;
    const device* main = nullptr;
    // Picks the device whose IPv4 details are shown: an activated wired one first, then Wi-Fi. One
    // without an address is passed over, so a cable still waiting for its address doesn't hide a
    // Wi-Fi link that has one.
    for (std::uint32_t type : {DEV_ETHERNET, DEV_WIFI}) {
        for (const device& d : network_state.devices)
            if (d.read && d.type == type && d.state == DEVSTATE_ACTIVATED && !d.ip4_addr.empty()) {
                main = &d;
                break;
            }
        if (main) break;
    }
    if (main) {
        v.ip4_addr = main->ip4_addr;
        v.ip4_gw = main->ip4_gw;
        v.ip4_dns = main->ip4_dns;
        v.ip4_iface = main->iface;
    }
    for (const device& d : network_state.devices) {
        if (!d.read) continue;
        if (d.type == DEV_ETHERNET && d.state == DEVSTATE_ACTIVATED) v.wired = true;
        if (d.type == DEV_WIFI) v.wifi_present = true;
    }
    // The first activated Wi-Fi device whose current access point is known names the network. This
    // has to run before the list is built, because `connected` there is a comparison with
    // v.wifi_network.
    for (const device& d : network_state.devices) {
        if (!d.read || d.type != DEV_WIFI || d.state != DEVSTATE_ACTIVATED) continue;
        const ap* a = by_path(network_state.aps, d.active_ap);
        if (a && a->read && !a->ssid_raw.empty()) {
            v.wifi_network = a->ssid;
            v.wifi_strength = a->strength;
            break;
        }
    }
    for (const ap& a : network_state.aps) {
        const device* d = by_path(network_state.devices, a.device);
        // An access point that sends no name has nothing to be listed by, and one whose device is
        // gone or not known to be Wi-Fi is left out too.
        if (!a.read || a.ssid.empty() || !d || d->type != DEV_WIFI) continue;
        // Saved means a Wi-Fi profile with exactly the same SSID bytes, so another network that
        // merely looks alike doesn't count. A profile with flag 0x4 is not counted either.
        bool saved = std::any_of(network_state.conns.begin(), network_state.conns.end(), [&](const conn& c) {
            return c.type == "802-11-wireless" && !(c.flags & 0x4) && c.ssid_raw == a.ssid_raw;
        });
        // Access points are folded by text into one row, which takes strength and security from
        // the strongest. With 40 "wpa" first and 70 "wpa3" second, the row becomes 70 "wpa3"; on
        // equal strength the earlier one stays.
        auto same = std::find_if(v.nets.begin(), v.nets.end(), [&](const net& e) { return e.ssid == a.ssid; });
        if (same == v.nets.end()) {
            v.nets.push_back(
                {a.ssid, a.strength, network_security(a.flags, a.wpa, a.rsn), saved, a.ssid == v.wifi_network});
            continue;
        }
        if (a.strength > same->strength) {
            same->strength = a.strength;
            same->security = network_security(a.flags, a.wpa, a.rsn);
        }
        // One saved member is enough to mark the row, even when a stronger access point supplied
        // the other values.
        same->saved = same->saved || saved;
    }
    // Connected first, then saved, then stronger, then by name without regard to case.
    std::sort(v.nets.begin(), v.nets.end(), [](const net& a, const net& b) {
        if (a.connected != b.connected) return a.connected;
        if (a.saved != b.saved) return a.saved;
        if (a.strength != b.strength) return a.strength > b.strength;
        return strcasecmp(a.ssid.c_str(), b.ssid.c_str()) < 0;
    });
    auto tunnel = [](std::string_view t) { return t == "wireguard" || t == "vpn"; };
    // Null for a state without a word of its own, deactivated included; the callers then fall back
    // to "off" or, for a saved tunnel, "failed".
    auto word = [](std::uint32_t state) -> const char* {
        return state == AC_ACTIVATED      ? "on"
               : state == AC_DEACTIVATING ? "disconnecting"
               : state == AC_ACTIVATING   ? "connecting"
                                          : nullptr;
    };
    for (const conn& c : network_state.conns) {
        // An empty uuid means the settings haven't arrived. Such a row would have no id for
        // SetTunnel to refer to.
        if (!tunnel(c.type) || c.uuid.empty()) continue;
        tun t{c.uuid, c.id, c.type, "", "", true};
        const active* a = nullptr;
        // The first match wins. set_actives puts new records at the front, so the newer activation
        // is found when an old one of the same tunnel is still listed.
        for (const active& x : network_state.actives)
            if (x.uuid == c.uuid) {
                a = &x;
                break;
            }
        const char* w = a ? word(a->state) : nullptr;
        if (w) {
            t.state = w;
        } else {
            // With no activation under way the remembered problem decides: "secrets" gives state
            // "failed" with that problem, an empty one gives "off".
            t.state = c.problem.empty() ? "off" : "failed";
            t.problem = c.problem;
        }
        // Flag 0x80 marks the row as not switchable; method_set_tunnel tests the same bit and
        // refuses. The two must stay in step.
        if (a && (a->flags & 0x80)) t.managed = false;
        v.tuns.push_back(std::move(t));
    }
    // Tunnels that are active but have no saved profile in the list. They are shown for
    // information only, and the uuid test keeps a saved tunnel from appearing twice.
    for (const active& a : network_state.actives) {
        if (!a.read || !tunnel(a.type) || a.uuid.empty()) continue;
        if (std::any_of(network_state.conns.begin(), network_state.conns.end(),
                        [&](const conn& c) { return c.uuid == a.uuid; }))
            continue;
        const char* w = word(a.state);
        v.tuns.push_back({a.uuid, a.id, a.type, w ? w : "off", "", false});
    }
    // WireGuard interfaces that NetworkManager sees but doesn't manage. They have no uuid, so the
    // id is made from the interface name; method_set_tunnel recognises the "interface:" prefix and
    // refuses them.
    for (const device& d : network_state.devices)
        if (d.read && d.type == DEV_WIREGUARD && d.state == DEVSTATE_UNMANAGED && !d.iface.empty()) {
            std::string name = d.iface.substr(0, 127);
            v.tuns.push_back({"interface:" + name, d.iface, "wireguard", "on", "", false});
        }
    // The id breaks ties between equal names. Without it the order could differ from one
    // computation to the next and the comparison would report a change where there is none.
    std::sort(v.tuns.begin(), v.tuns.end(), [](const tun& a, const tun& b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return v;
}

// Compares the new view with the one shown and emits a single PropertiesChanged naming what
// differs; nothing is sent when all is equal.
int network_on_publish(sd_event_source*, void*) {
    network_view v = network_compute();
    const network_view& o = network_state.shown;
    // Room for the 15 properties below and the null that ends the list. A new property needs a
    // larger array.
    const char* names[16] = {};
    std::size_t k = 0;
    auto diff = [&](bool changed, const char* name) {
        if (changed) names[k++] = name;
    };
    diff(v.available != o.available, "Available");
    diff(v.state != o.state, "State");
    diff(v.primary != o.primary, "Primary");
    diff(v.wired != o.wired, "WiredConnected");
    diff(v.wifi_present != o.wifi_present, "WifiPresent");
    diff(v.wifi_enabled != o.wifi_enabled, "WifiEnabled");
    diff(v.wifi_blocked != o.wifi_blocked, "WifiBlocked");
    diff(v.wifi_network != o.wifi_network, "WifiNetwork");
    diff(v.wifi_strength != o.wifi_strength, "WifiStrength");
    diff(v.ip4_addr != o.ip4_addr, "Ip4Address");
    diff(v.ip4_gw != o.ip4_gw, "Ip4Gateway");
    diff(v.ip4_dns != o.ip4_dns, "Ip4Dns");
    diff(v.ip4_iface != o.ip4_iface, "Ip4Interface");
    diff(v.nets != o.nets, "Networks");
    diff(v.tuns != o.tuns, "Tunnels");
    // Has to come after the comparisons, since `o` refers to the same object, and before the
    // signal: sd-bus fetches the values through network_get_property, which reads `shown`.
    network_state.shown = std::move(v);
    if (k)
        sd_bus_emit_properties_changed_strv(network_state.s->bus, shell_path, network_interface,
                                            const_cast<char**>(names));
    return 0;
}

// Does nothing once the module has finished.
void network_publish_later() {
    if (network_state.s) shelld_later(network_state.s, network_state.publish, network_on_publish);
}

// ---- reading ----------------------------------------------------------------------

enum class kind : std::uint8_t { Manager, Device, Wireless, AccessPoint, Ip4, Active, Connection };

// Carried by each request to its answer. The path is a copy because the record may have been
// removed, or moved within its vector, by the time the answer comes.
struct network_read_ctx {
    kind k;
    std::string path;
};

void read_object(kind k, const std::string& path, const char* interface);

// An array of object paths or of strings.
int read_paths(sd_bus_message* m, std::vector<std::string>& out) {
    // Returns 1 when the list was read, 0 when the variant held another type and was skipped, and
    // a negative errno on a broken message. After an error `out` may be partly filled, so callers
    // use it only when the result is above 0.
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    if (!contents || (std::strcmp(contents, "ao") != 0 && std::strcmp(contents, "as") != 0))
        return sd_bus_message_skip(m, "v") < 0 ? -EBADMSG : 0;
    // The element type, 'o' or 's', is the second character of "ao" or "as".
    char type = contents[1];
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', contents + 1)) < 0) return r;
    const char* p = nullptr;
    while ((r = sd_bus_message_read_basic(m, type, &p)) > 0) out.emplace_back(p);
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// Reads a variant holding a byte array, with the same results as read_paths. The bytes are copied
// out, because sd-bus returns a pointer into the message.
int read_bytes(sd_bus_message* m, bytes& out) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    if (!contents || std::strcmp(contents, "ay") != 0) return sd_bus_message_skip(m, "v") < 0 ? -EBADMSG : 0;
    const void* data = nullptr;
    std::size_t size = 0;
    if ((r = sd_bus_message_enter_container(m, 'v', "ay")) < 0) return r;
    if ((r = sd_bus_message_read_array(m, 'y', &data, &size)) < 0) return r;
    auto* b = static_cast<const std::uint8_t*>(data);
    out.assign(b, b + size);
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// The access points go with their device; nothing else would remove them, since the device's own
// list of them is no longer reported.
void drop_device(const std::string& path) {
    std::erase_if(network_state.aps, [&](const ap& a) { return a.device == path; });
    std::erase_if(network_state.devices, [&](const device& d) { return d.path == path; });
}

void set_devices(const std::vector<std::string>& paths) {
    // The paths are copied before anything is dropped: erasing from the device list moves its
    // strings, so references to them wouldn't hold.
    std::vector<std::string> gone;
    for (const device& d : network_state.devices)
        if (std::find(paths.begin(), paths.end(), d.path) == paths.end()) gone.push_back(d.path);
    for (const std::string& p : gone) drop_device(p);
    // A known device keeps its record and everything read so far. A new one starts unread and is
    // asked for at once; its answer sets `read`.
    for (const std::string& p : paths)
        if (!by_path(network_state.devices, p)) {
            network_state.devices.push_back({.path = p});
            read_object(kind::Device, p, "org.freedesktop.NetworkManager.Device");
        }
}

// Brings the active connections in line with the reported paths: missing ones are erased, known
// ones stay as they are and new ones are read.
void set_actives(const std::vector<std::string>& paths) {
    std::erase_if(network_state.actives,
                  [&](const active& a) { return std::find(paths.begin(), paths.end(), a.path) == paths.end(); });
    for (const std::string& p : paths)
        if (!by_path(network_state.actives, p)) {
            // Inserted at the front so that searches by uuid meet the newest activation first. If
            // a tunnel is restarted while its old activation is still listed, the new one decides
            // its state.
            network_state.actives.insert(network_state.actives.begin(), active{.path = p});
            read_object(kind::Active, p, "org.freedesktop.NetworkManager.Connection.Active");
        }
}

// A list of dictionaries (aa{sv}): each one's "address" and "prefix".
struct address_entry {
    // Stays empty when the dictionary has no address; read_addresses then drops the entry.
    std::string address;
    std::uint32_t prefix = 0;
};

// Takes the two keys in whichever order they come. Other keys must still be consumed, or the
// reader would be out of place for the next one.
int address_prop(const char* key, sd_bus_message* m, void* data) {
    auto* e = static_cast<address_entry*>(data);
    if (std::strcmp(key, "address") == 0) return shelld_variant_text(m, "s", e->address);
    if (std::strcmp(key, "prefix") == 0) return shelld_variant_into(m, "u", e->prefix);
    return sd_bus_message_skip(m, "v");
}

int read_addresses(sd_bus_message* m, std::vector<address_entry>& out) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    if (!contents || std::strcmp(contents, "aa{sv}") != 0) return sd_bus_message_skip(m, "v") < 0 ? -EBADMSG : 0;
    if ((r = sd_bus_message_enter_container(m, 'v', "aa{sv}")) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "a{sv}")) < 0) return r;
    // at_end gives 0 while dictionaries remain, a positive number at the end and a negative errno
    // on failure, which is why the error is tested after the loop.
    while ((r = sd_bus_message_at_end(m, false)) == 0) {
        address_entry e;
        if ((r = shelld_read_props(m, address_prop, &e)) < 0) return r;
        if (!e.address.empty()) out.push_back(std::move(e));
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// Limits a published text to 511 bytes; a long list of name servers is cut there.
std::string cut(std::string text) {
    if (text.size() > 511) text.resize(511);
    return text;
}

void joining_settle(const std::string& active_path, std::uint32_t state);

// Applies one property to the object named in the context, for full reads and for change signals
// alike. Each path has to consume the variant: a branch that doesn't know the key or no longer
// finds its record breaks out to the skip at the end. Without that the rest of the dictionary
// couldn't be read.
int network_apply_prop(const char* key, sd_bus_message* m, void* data) {
    auto* ctx = static_cast<network_read_ctx*>(data);
    std::string_view k = key;
    switch (ctx->k) {
        case kind::Manager: {
            if (k == "WirelessEnabled" || k == "WirelessHardwareEnabled") {
                int v = 0;
                int r = shelld_variant_read(m, "b", &v);
                // The value is taken over only on a positive result, so a variant that wasn't read
                // leaves the old one standing.
                if (r > 0) (k == "WirelessEnabled" ? network_state.wifi_enabled : network_state.wifi_hw) = v != 0;
                return r;
            }
            if (k == "State") return shelld_variant_into(m, "u", network_state.state);
            if (k == "Connectivity") return shelld_variant_into(m, "u", network_state.connectivity);
            if (k == "PrimaryConnectionType") {
                std::string t;
                int r = shelld_variant_text(m, "s", t);
                if (r > 0) network_state.primary_type = t;
                return r;
            }
            if (k == "Devices" || k == "ActiveConnections") {
                std::vector<std::string> paths;
                int r = read_paths(m, paths);
                // The lists arrive whole, not as additions, so the setters also remove what is
                // missing from them.
                if (r > 0) (k == "Devices" ? set_devices : set_actives)(paths);
                return r;
            }
            break;
        }
        case kind::Device: {
            device* d = by_path(network_state.devices, ctx->path);
            if (!d) break;
            if (k == "DeviceType") return shelld_variant_into(m, "u", d->type);
            if (k == "State") return shelld_variant_into(m, "u", d->state);
            if (k == "Interface") return shelld_variant_text(m, "s", d->iface);
            if (k == "Ip4Config") {
                std::string p;
                int r = shelld_variant_text(m, "o", p);
                // A new configuration path makes the old address, gateway and servers meaningless,
                // so they are cleared before the new object is read. An answer still under way for
                // the old path finds no device with that `ip4_path` and is dropped.
                if (r > 0 && p != d->ip4_path) {
                    d->ip4_path = p;
                    d->ip4_addr.clear();
                    d->ip4_gw.clear();
                    d->ip4_dns.clear();
                    // NetworkManager uses "/" for "no object", which leaves nothing to read and
                    // the texts empty.
                    if (p.size() > 1 && p[0] == '/')
                        read_object(kind::Ip4, p, "org.freedesktop.NetworkManager.IP4Config");
                }
                return r;
            }
            break;
        }
        case kind::Wireless: {
            device* d = by_path(network_state.devices, ctx->path);
            if (!d) break;
            if (k == "AccessPoints") {
                std::vector<std::string> paths;
                int r = read_paths(m, paths);
                if (r <= 0) return r;
                // Limited to this device's access points; those of a second Wi-Fi device aren't in
                // its list and must survive.
                std::erase_if(network_state.aps, [&](const ap& a) {
                    return a.device == d->path && std::find(paths.begin(), paths.end(), a.path) == paths.end();
                });
                for (const std::string& p : paths)
                    if (!by_path(network_state.aps, p)) {
                        network_state.aps.insert(network_state.aps.begin(), ap{.path = p, .device = d->path});
                        read_object(kind::AccessPoint, p, "org.freedesktop.NetworkManager.AccessPoint");
                    }
                return r;
            }
            if (k == "ActiveAccessPoint") return shelld_variant_text(m, "o", d->active_ap);
            break;
        }
        case kind::AccessPoint: {
            ap* a = by_path(network_state.aps, ctx->path);
            if (!a) break;
            if (k == "Ssid") {
                // Bytes and text are updated together, because the view lists by text and matches
                // profiles by bytes.
                int r = read_bytes(m, a->ssid_raw);
                if (r > 0) a->ssid = network_ssid_text(a->ssid_raw);
                return r;
            }
            if (k == "Strength") return shelld_variant_into(m, "y", a->strength);
            if (k == "Flags") return shelld_variant_into(m, "u", a->flags);
            if (k == "WpaFlags") return shelld_variant_into(m, "u", a->wpa);
            if (k == "RsnFlags") return shelld_variant_into(m, "u", a->rsn);
            break;
        }
        case kind::Ip4: {
            device* d = nullptr;
            // A configuration doesn't know its device, so the device is found through the path it
            // last reported.
            for (device& x : network_state.devices)
                if (x.ip4_path == ctx->path) d = &x;
            if (!d) break;
            if (k == "AddressData" || k == "NameserverData") {
                std::vector<address_entry> list;
                int r = read_addresses(m, list);
                if (r <= 0) return r;
                std::string text;
                // Only the first address is shown. With a prefix of 24 it is followed by "/24"; a
                // prefix of 0, also the value when none was given, adds nothing.
                if (k == "AddressData" && !list.empty())
                    text = list[0].address + (list[0].prefix ? "/" + std::to_string(list[0].prefix) : "");
                // Joins the servers with ", " between them. An empty list gives an empty text,
                // which clears the servers shown before.
                for (std::size_t i = 0; k == "NameserverData" && i < list.size(); ++i)
                    text += (i ? ", " : "") + list[i].address;
                (k == "AddressData" ? d->ip4_addr : d->ip4_dns) = cut(std::move(text));
                return r;
            }
            if (k == "Gateway") {
                int r = shelld_variant_text(m, "s", d->ip4_gw);
                d->ip4_gw = cut(std::move(d->ip4_gw));
                return r;
            }
            break;
        }
        case kind::Active: {
            active* a = by_path(network_state.actives, ctx->path);
            if (!a) break;
            if (k == "Uuid") return shelld_variant_text(m, "s", a->uuid);
            if (k == "Id") return shelld_variant_text(m, "s", a->id);
            if (k == "Type") return shelld_variant_text(m, "s", a->type);
            if (k == "State") return shelld_variant_into(m, "u", a->state);
            if (k == "StateFlags") return shelld_variant_into(m, "u", a->flags);
            break;
        }
        case kind::Connection: {
            conn* c = by_path(network_state.conns, ctx->path);
            // Flags is the one property taken from here; name, type and SSID come from GetSettings
            // through on_settings.
            if (c && k == "Flags") return shelld_variant_into(m, "u", c->flags);
            break;
        }
    }
    return sd_bus_message_skip(m, "v");
}

void free_ctx(void* data) {
    delete static_cast<network_read_ctx*>(data);
}

// A tunnel that is coming up or is up no longer shows the reason its last attempt failed.
void clear_problem(const std::string& uuid) {
    for (conn& c : network_state.conns)
        if (c.uuid == uuid) c.problem.clear();
}

// Finishes a full read: applies the properties, marks the record as read and starts what depends
// on it. An error answer changes nothing, so a record that vanished in between stays unread and
// out of the view.
int network_on_get_all(sd_bus_message* answer, void* data, sd_bus_error*) {
    if (!network_state.s || sd_bus_message_is_method_error(answer, nullptr)) return 0;
    auto* ctx = static_cast<network_read_ctx*>(data);
    if (ctx->k == kind::Manager) {
        // Available turns true only after the manager's properties were read without an error, so
        // clients don't see it together with default values.
        if (shelld_read_props(answer, network_apply_prop, ctx) < 0) return 0;
        if (!network_state.available) shelld_log("info", "NetworkManager is here");
        network_state.available = true;
    } else {
        shelld_read_props(answer, network_apply_prop, ctx);
    }
    if (ctx->k == kind::Device) {
        if (device* d = by_path(network_state.devices, ctx->path)) {
            d->read = true;
            // The wireless properties are on a separate interface that only Wi-Fi devices have,
            // and the type isn't known before this answer. Hence the second request, made from
            // here.
            if (d->type == DEV_WIFI && !d->wireless_asked) {
                d->wireless_asked = true;
                read_object(kind::Wireless, d->path, "org.freedesktop.NetworkManager.Device.Wireless");
            }
        }
    } else if (ctx->k == kind::AccessPoint) {
        if (ap* a = by_path(network_state.aps, ctx->path)) a->read = true;
    } else if (ctx->k == kind::Active) {
        if (active* a = by_path(network_state.actives, ctx->path)) {
            a->read = true;
            std::string path = a->path, uuid = a->uuid;
            std::uint32_t state = a->state;
            // The activation may have reached this state before its record existed, in which case
            // the StateChanged signal was ignored. What on_nm_signal would have done is therefore
            // done here as well.
            if (state == AC_ACTIVATING || state == AC_ACTIVATED) clear_problem(uuid);
            joining_settle(path, state);
        }
    }
    network_publish_later();
    return 0;
}

// Sends an asynchronous call to NetworkManager on the system bus. It owns `data` from the start:
// if sending fails `free_data` runs here, otherwise when the slot is destroyed, so a caller must
// not free it itself. The variable arguments have to match `types` exactly.
int call_nm(const char* path, const char* interface, const char* member, sd_bus_message_handler_t done, void* data,
            void (*free_data)(void*), const char* types, ...) {
    sd_bus_message* msg = nullptr;
    int r = sd_bus_message_new_method_call(network_state.s->sys, &msg, nm_name, path, interface, member);
    if (r >= 0 && types && types[0]) {
        va_list args;
        va_start(args, types);
        r = sd_bus_message_appendv(msg, types, args);
        va_end(args);
    }
    sd_bus_slot* slot = nullptr;
    if (r >= 0) r = sd_bus_call_async(network_state.s->sys, &slot, msg, done, data, 0);
    sd_bus_message_unref(msg);
    if (r < 0) {
        if (free_data) free_data(data);
        return r;
    }
    if (free_data) sd_bus_slot_set_destroy_callback(slot, free_data);
    // A floating slot belongs to the bus, so it lives on until the answer although the reference
    // here is given up. The destroy callback is set first, while the slot is still held.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return 0;
}

// Asks for all properties of one interface of an object. The record should already be in its list,
// because the answer is applied only to a path that is found there.
void read_object(kind k, const std::string& path, const char* interface) {
    call_nm(path.c_str(), properties_interface, "GetAll", network_on_get_all, new network_read_ctx{k, path}, free_ctx,
            "s", interface);
}

// Saved connections.
int settings_prop(const char* key, sd_bus_message* m, void* data) {
    // The group name comes along because a key has a meaning only within its group; "type" or "id"
    // may occur in others too.
    auto* ctx = static_cast<std::pair<conn*, std::string>*>(data);
    conn* c = ctx->first;
    std::string_view g = ctx->second, k = key;
    if (g == "connection" && k == "id") return shelld_variant_text(m, "s", c->id);
    if (g == "connection" && k == "uuid") return shelld_variant_text(m, "s", c->uuid);
    if (g == "connection" && k == "type") return shelld_variant_text(m, "s", c->type);
    if (g == "802-11-wireless" && k == "ssid") {
        int r = read_bytes(m, c->ssid_raw);
        if (r > 0) c->ssid = network_ssid_text(c->ssid_raw);
        return r;
    }
    return sd_bus_message_skip(m, "v");
}

// Fills a saved connection from its settings, a dictionary of groups that each hold a dictionary
// of keys.
int on_settings(sd_bus_message* answer, void* data, sd_bus_error*) {
    if (!network_state.s || sd_bus_message_is_method_error(answer, nullptr)) return 0;
    conn* c = by_path(network_state.conns, static_cast<network_read_ctx*>(data)->path);
    if (!c) return 0;
    // Settings can contain private data, so sd-bus is told to erase the message's memory when it
    // is freed.
    sd_bus_message_sensitive(answer);
    // The pointer stays valid during the loop because settings_prop changes only the record's
    // fields, not the list.
    std::pair<conn*, std::string> ctx{c, ""};
    if (sd_bus_message_enter_container(answer, 'a', "{sa{sv}}") < 0) return 0;
    while (sd_bus_message_enter_container(answer, 'e', "sa{sv}") > 0) {
        const char* group = nullptr;
        if (sd_bus_message_read(answer, "s", &group) < 0) return 0;
        ctx.second = group;
        if (shelld_read_props(answer, settings_prop, &ctx) < 0) return 0;
        if (sd_bus_message_exit_container(answer) < 0) return 0;
    }
    network_publish_later();
    return 0;
}

// Reads or rereads a profile with two requests, the settings and the flags, whose answers may come
// in either order. A known profile keeps its old values, its problem included, until the new ones
// arrive.
void network_read_connection(const std::string& path) {
    if (!by_path(network_state.conns, path)) network_state.conns.push_back({.path = path});
    call_nm(path.c_str(), "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings", on_settings,
            new network_read_ctx{kind::Connection, path}, free_ctx, "");
    read_object(kind::Connection, path, "org.freedesktop.NetworkManager.Settings.Connection");
}

void remove_connection(const std::string& path) {
    std::erase_if(network_state.conns, [&](const conn& c) { return c.path == path; });
    // A profile that has been deleted can't be saved any more, so a join waiting on it is dropped.
    std::erase_if(network_state.joins, [&](const joining& j) { return j.conn == path; });
}

int on_list_connections(sd_bus_message* answer, void*, sd_bus_error*) {
    if (!network_state.s || sd_bus_message_is_method_error(answer, nullptr)) return 0;
    if (sd_bus_message_enter_container(answer, 'a', "o") < 0) return 0;
    const char* p = nullptr;
    std::vector<std::string> list;
    while (sd_bus_message_read_basic(answer, 'o', &p) > 0) list.emplace_back(p);
    for (const std::string& path : list) network_read_connection(path);
    return 0;
}

// Starts the whole mirror. The manager's answer leads on to devices and active connections, and
// from there to access points and addresses; profiles come separately from the settings object.
// Called at init and whenever NetworkManager gets a new owner.
void nm_read() {
    read_object(kind::Manager, nm_path, nm_name);
    call_nm(settings_path, "org.freedesktop.NetworkManager.Settings", "ListConnections", on_list_connections, nullptr,
            nullptr, "");
}

// A failed save is only logged: the network is connected and the Connect call has long been
// answered.
int on_save_answer(sd_bus_message* answer, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_error(answer, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(answer);
        shelld_log("warning", "couldn't save a network that connected: %s", e && e->name ? e->name : "no answer");
    }
    return 0;
}

// Decides what becomes of a profile made by Connect. Once activated it is saved with Update2; if
// deactivated first, for instance after a wrong password, the entry is dropped and the profile
// isn't saved. In other states it keeps waiting. It may be called for any active connection, since
// one without an entry returns at once.
void joining_settle(const std::string& active_path, std::uint32_t state) {
    auto it = std::find_if(network_state.joins.begin(), network_state.joins.end(),
                           [&](const joining& j) { return j.active == active_path; });
    if (it == network_state.joins.end()) return;
    if (state == AC_ACTIVATED) {
        sd_bus_message* msg = nullptr;
        int r = sd_bus_message_new_method_call(network_state.s->sys, &msg, nm_name, it->conn.c_str(),
                                               "org.freedesktop.NetworkManager.Settings.Connection", "Update2");
        // Saving may need an authorization, and this lets the user be asked for it instead of the
        // call being refused outright.
        if (r >= 0) r = sd_bus_message_set_allow_interactive_authorization(msg, 1);
        // The settings dictionary is empty, so the profile keeps the settings it has; only where
        // it is stored changes.
        if (r >= 0) r = sd_bus_message_append(msg, "a{sa{sv}}ua{sv}", 0, 0x1u, 0);
        if (r >= 0) r = sd_bus_call_async(network_state.s->sys, nullptr, msg, on_save_answer, nullptr, 0);
        sd_bus_message_unref(msg);
        if (r < 0) shelld_log("warning", "couldn't save a network that connected: %s", std::strerror(-r));
        network_state.joins.erase(it);
    } else if (state == AC_DEACTIVATED) {
        network_state.joins.erase(it);
    }
}

// Turns the reason for a deactivation into the word shown with a tunnel. An empty word means
// nothing went wrong: reason 2 leaves the tunnel "off", while reason 9 makes it "failed" with
// "secrets". An unlisted reason is still a failure, "other".
const char* problem_for(std::uint32_t reason) {
    switch (reason) {
        case 0:
        case 1:
        case 2:
        case 11:
            return "";
        case 4:
        case 8:
            return "service";
        case 6:
        case 7:
            return "timeout";
        case 9:
            return "secrets";
        case 10:
            return "login";
        default:
            return "other";
    }
}

// Handles the signals below NetworkManager's path. PropertiesChanged goes through the same
// network_apply_prop as full reads; the rest are profiles coming, changing or going and
// activations changing state.
int on_nm_signal(sd_bus_message* m, void*, sd_bus_error*) {
    const char* sender = sd_bus_message_get_sender(m);
    // With the owner still unknown nothing can be compared, so signals are dropped until
    // nm_owner_is has run.
    if (!network_state.s || network_state.owner.empty() || !sender || network_state.owner != sender) return 0;
    std::string_view interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    std::string_view member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    std::string path = sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "";
    if (interface == properties_interface && member == "PropertiesChanged") {
        const char* iface = nullptr;
        // Reading the interface name leaves the message at the dictionary of changed values, where
        // shelld_read_props goes on.
        if (sd_bus_message_read(m, "s", &iface) < 0) return 0;
        std::string_view i = iface;
        // Stays empty for an interface that isn't mirrored or an object without a record; the
        // signal is then ignored and no publish is asked for. An IPv4 configuration has no record
        // of its own, so its path is checked later, when its device is looked up.
        std::optional<kind> k;
        if (i == nm_name && path == nm_path)
            k = kind::Manager;
        else if (i == "org.freedesktop.NetworkManager.Device" && by_path(network_state.devices, path))
            k = kind::Device;
        else if (i == "org.freedesktop.NetworkManager.Device.Wireless" && by_path(network_state.devices, path))
            k = kind::Wireless;
        else if (i == "org.freedesktop.NetworkManager.AccessPoint" && by_path(network_state.aps, path))
            k = kind::AccessPoint;
        else if (i == "org.freedesktop.NetworkManager.Settings.Connection" && by_path(network_state.conns, path))
            k = kind::Connection;
        else if (i == "org.freedesktop.NetworkManager.Connection.Active" && by_path(network_state.actives, path))
            k = kind::Active;
        else if (i == "org.freedesktop.NetworkManager.IP4Config")
            k = kind::Ip4;
        if (!k) return 0;
        network_read_ctx ctx{*k, path};
        shelld_read_props(m, network_apply_prop, &ctx);
        network_publish_later();
        return 0;
    }
    if (interface == "org.freedesktop.NetworkManager.Settings" &&
        (member == "NewConnection" || member == "ConnectionRemoved")) {
        const char* p = nullptr;
        if (sd_bus_message_read(m, "o", &p) < 0) return 0;
        if (member == "NewConnection")
            network_read_connection(p);
        else
            remove_connection(p);
        network_publish_later();
        return 0;
    }
    if (interface == "org.freedesktop.NetworkManager.Settings.Connection" && by_path(network_state.conns, path)) {
        // The signal doesn't say what changed, so the whole profile is read again.
        if (member == "Updated") network_read_connection(path);
        if (member == "Removed") remove_connection(path);
        network_publish_later();
        return 0;
    }
    if (interface == "org.freedesktop.NetworkManager.Connection.Active" && member == "StateChanged") {
        active* a = by_path(network_state.actives, path);
        std::uint32_t state = 0, reason = 0;
        if (!a || sd_bus_message_read(m, "uu", &state, &reason) < 0) return 0;
        // Set straight from the signal, without waiting for the State property, so that the next
        // view and joining_settle agree.
        a->state = state;
        std::string uuid = a->uuid, type = a->type;
        joining_settle(path, state);
        // A new attempt wipes the old problem, and an ended one records its reason. That is
        // limited to tunnels because the Wi-Fi list has no place to show a problem.
        for (conn& c : network_state.conns) {
            if (c.uuid != uuid) continue;
            if (state == AC_ACTIVATING) c.problem.clear();
            if (state == AC_DEACTIVATED && (type == "wireguard" || type == "vpn")) c.problem = problem_for(reason);
        }
        network_publish_later();
    }
    return 0;
}

// Forgets everything learned from NetworkManager but keeps the owner and `shown`. Keeping `shown`
// lets the next publish notice that the values have gone and announce it.
void reset_mirror() {
    network_state.devices.clear();
    network_state.aps.clear();
    network_state.conns.clear();
    network_state.actives.clear();
    network_state.joins.clear();
    network_state.available = network_state.wifi_enabled = network_state.wifi_hw = false;
    network_state.state = network_state.connectivity = 0;
    network_state.primary_type.reset();
}

// Records whose signals count from now on and passes the name to the secret agent. Null is taken
// as unknown.
void nm_owner_is(const char* owner) {
    network_state.owner = owner ? owner : "";
    network_agent_nm_up(owner);
}

int network_on_name_owner(sd_bus_message* answer, void*, sd_bus_error*) {
    const char* owner = nullptr;
    if (network_state.s && !sd_bus_message_is_method_error(answer, nullptr) &&
        sd_bus_message_read(answer, "s", &owner) >= 0)
        nm_owner_is(owner);
    return 0;
}

// NetworkManager has stopped, started or been replaced. The old mirror is thrown away in each
// case, since object paths of one run mean nothing in the next; with a new owner the reading
// starts over.
int network_on_owner_changed(sd_bus_message* m, void*, sd_bus_error*) {
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (!network_state.s || sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (network_state.available) shelld_log("info", "NetworkManager has gone");
    reset_mirror();
    network_state.owner.clear();
    network_publish_later();
    // The agent is told of the loss before the new owner, so on a direct replacement it sees down
    // and then up.
    network_agent_nm_down();
    if (new_owner && new_owner[0]) {
        nm_owner_is(new_owner);
        nm_read();
    }
    return 0;
}

// ---- methods ----------------------------------------------------------------------

int unavailable(sd_bus_error* error) {
    // sd_bus_error_set returns a negative errno, so returning this from a method makes sd-bus
    // answer the caller with the error.
    return sd_bus_error_set(error, error_unavailable, "NetworkManager isn't running");
}

// Passes the switch on as a property write. The mirror isn't touched: WifiEnabled changes when
// NetworkManager reports it, so a refused write leaves the shown value right.
int method_set_wifi_enabled(sd_bus_message* m, void*, sd_bus_error* error) {
    int on = 0;
    int r = sd_bus_message_read(m, "b", &on);
    if (r < 0) return r;
    if (!network_state.available) return unavailable(error);
    return shelld_forward(network_state.s->sys, m, error, nullptr, nm_name, nm_path, properties_interface, "Set", "ssv",
                          nm_name, "WirelessEnabled", "b", on);
}

// Asks each Wi-Fi device for a scan and answers right away. What is found arrives later as changes
// to the access point lists.
int method_scan(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!network_state.available) return unavailable(error);
    for (const device& d : network_state.devices)
        if (d.read && d.type == DEV_WIFI)
            call_nm(d.path.c_str(), "org.freedesktop.NetworkManager.Device.Wireless", "RequestScan", nullptr, nullptr,
                    nullptr, "a{sv}", 0);
    return sd_bus_reply_method_return(m, "");
}

// Disconnects the first Wi-Fi device with a state above 30 and up to 100, which takes in
// connections still being set up. With none there is nothing to do and the call succeeds.
int network_method_disconnect(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!network_state.available) return unavailable(error);
    for (const device& d : network_state.devices)
        if (d.read && d.type == DEV_WIFI && d.state > 30 && d.state <= 100)
            return shelld_forward(network_state.s->sys, m, error, nullptr, nm_name, d.path.c_str(),
                                  "org.freedesktop.NetworkManager.Device", "Disconnect", "");
    return sd_bus_reply_method_return(m, "");
}

// Answers the Connect caller, `call`, once NetworkManager has created the profile and begun to
// activate it. An error is handed on as it came. Success means the attempt has started, not that
// the network is connected.
int on_joined(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto* call = static_cast<sd_bus_message*>(userdata);
    if (sd_bus_message_is_method_error(answer, nullptr))
        return sd_bus_reply_method_error(call, sd_bus_message_get_error(answer));
    const char *conn_path = nullptr, *active_path = nullptr;
    if (network_state.s && sd_bus_message_read(answer, "oo", &conn_path, &active_path) >= 0) {
        // Remembered so that the profile is saved once the connection is up. If the activation has
        // been read already, its state is settled right below, because the signal for it may have
        // passed before this entry existed; otherwise the pending read or the next signal does it.
        network_state.joins.push_back({conn_path, active_path});
        if (active* a = by_path(network_state.actives, active_path); a && a->read)
            joining_settle(active_path, a->state);
    }
    return sd_bus_reply_method_return(call, "");
}

// Joins a network by its shown name. A saved profile is preferred, even with no access point in
// sight; without one a new profile is made for the strongest access point of that name.
int network_method_connect(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    if (r < 0) return r;
    if (!network_state.available) return unavailable(error);
    const device* wifi = nullptr;
    for (const device& d : network_state.devices)
        if (d.read && d.type == DEV_WIFI) {
            wifi = &d;
            break;
        }
    if (!wifi) return sd_bus_error_set(error, error_not_found, "There's no Wi-Fi device");
    // The text stands for SSID bytes; two different networks whose texts are the same can't
    // be told apart by it, so such a name is refused rather than guessed.
    std::vector<const bytes*> meant;
    // Collects the distinct SSIDs behind the name, comparing contents, so several access points of
    // one network count once. SSIDs ending in the single bytes E8 and E9 both read "Caf?" but are
    // two entries, and the call is refused.
    auto note = [&](const bytes& b) {
        if (std::none_of(meant.begin(), meant.end(), [&](const bytes* x) { return *x == b; })) meant.push_back(&b);
    };
    // The strongest access point of that name on the chosen device; used only when no profile
    // exists.
    const ap* best = nullptr;
    for (const ap& a : network_state.aps)
        if (a.read && a.device == wifi->path && a.ssid == name) {
            note(a.ssid_raw);
            if (!best || a.strength > best->strength) best = &a;
        }
    for (const conn& c : network_state.conns)
        if (c.type == "802-11-wireless" && c.ssid == name) note(c.ssid_raw);
    if (meant.size() > 1)
        return sd_bus_error_set(error, error_invalid_args, "Several networks in range go by that name");
    for (const conn& c : network_state.conns)
        if (c.type == "802-11-wireless" && c.ssid == name)
            return shelld_forward(network_state.s->sys, m, error, nullptr, nm_name, nm_path, nm_name,
                                  "ActivateConnection", "ooo", c.path.c_str(), wifi->path.c_str(), "/");
    // Reached without a saved profile, so something in range is needed to build one from.
    if (!best) return sd_bus_error_set(error, error_not_found, "No network by that name is in range");
    sd_bus_message* msg = nullptr;
    r = sd_bus_message_new_method_call(network_state.s->sys, &msg, nm_name, nm_path, nm_name,
                                       "AddAndActivateConnection2");
    // Lets NetworkManager have the user asked for permission instead of refusing.
    if (r >= 0) r = sd_bus_message_set_allow_interactive_authorization(msg, 1);
    if (r >= 0) r = sd_bus_message_open_container(msg, 'a', "{sa{sv}}");
    if (r >= 0) r = sd_bus_message_open_container(msg, 'e', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(msg, "s", "802-11-wireless");
    if (r >= 0) r = sd_bus_message_open_container(msg, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_open_container(msg, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(msg, "s", "ssid");
    if (r >= 0) r = sd_bus_message_open_container(msg, 'v', "ay");
    // The raw bytes, not the name given by the caller: the text may contain '?' in place of bytes
    // that aren't UTF-8 and would then name a network that doesn't exist.
    if (r >= 0) r = sd_bus_message_append_array(msg, 'y', best->ssid_raw.data(), best->ssid_raw.size());
    // Closes the five containers opened above, from the variant out to the settings dictionary. A
    // container added there needs one more round here.
    for (int i = 0; i < 5 && r >= 0; ++i) r = sd_bus_message_close_container(msg);
    // A volatile profile disappears with its connection, so a failed attempt leaves nothing
    // behind. joining_settle makes it permanent after success.
    if (r >= 0)
        r = sd_bus_message_append(msg, "ooa{sv}", wifi->path.c_str(), best->path.c_str(), 1, "persist", "s",
                                  "volatile");
    if (r >= 0) r = shelld_send_for(m, msg, on_joined, 0);
    sd_bus_message_unref(msg);
    return r;
}

// Switches a tunnel from the published list on or off. The id is looked up among saved and active
// connections, and the pair found decides: active only is read-only, saved only can be started,
// and with both the activation's flags and state settle it. Asking for what already holds succeeds
// without a call.
int method_set_tunnel(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* id = nullptr;
    int on = 0;
    int r = sd_bus_message_read(m, "sb", &id, &on);
    if (r < 0) return r;
    if (!network_state.available) return unavailable(error);
    auto read_only = [&] {
        return sd_bus_error_set(error, error_read_only, "That tunnel is run outside NetworkManager");
    };
    auto not_found = [&] { return sd_bus_error_set(error, error_not_found, "There's no tunnel with that id"); };
    // Such ids are made up in network_compute for interfaces NetworkManager doesn't manage, so no
    // connection has them.
    if (std::string_view(id).starts_with("interface:")) return read_only();
    conn* c = nullptr;
    for (conn& x : network_state.conns)
        if (x.uuid == id) {
            c = &x;
            break;
        }
    const active* a = nullptr;
    for (const active& x : network_state.actives)
        if (x.uuid == id) {
            a = &x;
            break;
        }
    auto tunnel = [](std::string_view t) { return t == "wireguard" || t == "vpn"; };
    // Needs `c` set, so it is used only after the checks for a missing profile. The old problem is
    // cleared at once, so the list stops showing "failed" before the new attempt reports anything.
    auto switch_on = [&]() {
        c->problem.clear();
        network_publish_later();
        return shelld_forward(network_state.s->sys, m, error, nullptr, nm_name, nm_path, nm_name, "ActivateConnection",
                              "ooo", c->path.c_str(), "/", "/");
    };
    // A connection of another type, such as Wi-Fi, is reported as not found, because this method
    // deals in tunnels only.
    if (!c && a) return tunnel(a->type) ? read_only() : not_found();
    if (!c) return not_found();
    if (!a) {
        if (!tunnel(c->type)) return not_found();
        if (!on) return sd_bus_reply_method_return(m, "");
        return switch_on();
    }
    // The profile's type is empty while its settings are still being read; the active connection's
    // type then stands in.
    std::string kind_of = tunnel(c->type) ? c->type : a->type;
    if (!tunnel(kind_of)) return not_found();
    // The same bit that makes network_compute list the tunnel as not managed.
    if (a->flags & 0x80) return read_only();
    if (!on)
        return shelld_forward(network_state.s->sys, m, error, nullptr, nm_name, nm_path, nm_name,
                              "DeactivateConnection", "o", a->path.c_str());
    // Already up or on its way. A tunnel that is just going down doesn't stop here and is
    // activated again.
    if (a->state == AC_ACTIVATING || a->state == AC_ACTIVATED) return sd_bus_reply_method_return(m, "");
    return switch_on();
}

int network_method_watch(sd_bus_message* m, void* d, sd_bus_error* e) {
    return network_agent_watch(m, d, e);
}

// ---- properties -------------------------------------------------------------------

int network_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                         sd_bus_error*) {
    // Reads the published view and not the mirror. The mirror may already hold changes whose
    // signal hasn't gone out yet, and a client would see values out of step with each other.
    const network_view& v = network_state.shown;
    std::string_view p = property;
    // sd-bus takes a 'b' as an int among its variable arguments, hence the cast.
    auto b = [&](bool x) { return sd_bus_message_append(reply, "b", static_cast<int>(x)); };
    auto s = [&](const std::string& x) { return sd_bus_message_append(reply, "s", x.c_str()); };
    if (p == "Available") return b(v.available);
    if (p == "State") return s(v.state);
    if (p == "Primary") return s(v.primary);
    if (p == "WiredConnected") return b(v.wired);
    if (p == "WifiPresent") return b(v.wifi_present);
    if (p == "WifiEnabled") return b(v.wifi_enabled);
    if (p == "WifiBlocked") return b(v.wifi_blocked);
    if (p == "WifiNetwork") return s(v.wifi_network);
    if (p == "WifiStrength") return sd_bus_message_append(reply, "y", v.wifi_strength);
    if (p == "Ip4Address") return s(v.ip4_addr);
    if (p == "Ip4Gateway") return s(v.ip4_gw);
    if (p == "Ip4Dns") return s(v.ip4_dns);
    if (p == "Ip4Interface") return s(v.ip4_iface);
    if (p == "Networks") {
        // The field order has to match the signature here and the one in the vtable. A failed
        // append ends the loop and its error is returned.
        int r = sd_bus_message_open_container(reply, 'a', "(sysbb)");
        for (std::size_t i = 0; r >= 0 && i < v.nets.size(); ++i) {
            const net& n = v.nets[i];
            r = sd_bus_message_append(reply, "(sysbb)", n.ssid.c_str(), n.strength, n.security.c_str(),
                                      static_cast<int>(n.saved), static_cast<int>(n.connected));
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (p == "Tunnels") {
        int r = sd_bus_message_open_container(reply, 'a', "(ssssbs)");
        for (std::size_t i = 0; r >= 0 && i < v.tuns.size(); ++i) {
            const tun& t = v.tuns[i];
            r = sd_bus_message_append(reply, "(ssssbs)", t.id.c_str(), t.name.c_str(), t.kind.c_str(), t.state.c_str(),
                                      static_cast<int>(t.managed), t.problem.c_str());
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    return -EINVAL;
}

// Marks the property as announcing its changes with the new value. That promise is kept by
// network_on_publish, so a property added here needs a line there and in network_get_property.
#define NETWORK_PROPERTY(name, type) \
    SD_BUS_PROPERTY(name, type, network_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)

// sd-bus refers to this table for as long as the slot exists, so it has to be static.
const sd_bus_vtable network_vtable[] = {
    SD_BUS_VTABLE_START(0),
    NETWORK_PROPERTY("Available", "b"),
    NETWORK_PROPERTY("State", "s"),
    NETWORK_PROPERTY("Primary", "s"),
    NETWORK_PROPERTY("WiredConnected", "b"),
    NETWORK_PROPERTY("WifiPresent", "b"),
    NETWORK_PROPERTY("WifiEnabled", "b"),
    NETWORK_PROPERTY("WifiBlocked", "b"),
    NETWORK_PROPERTY("WifiNetwork", "s"),
    NETWORK_PROPERTY("WifiStrength", "y"),
    NETWORK_PROPERTY("Ip4Address", "s"),
    NETWORK_PROPERTY("Ip4Gateway", "s"),
    NETWORK_PROPERTY("Ip4Dns", "s"),
    NETWORK_PROPERTY("Ip4Interface", "s"),
    NETWORK_PROPERTY("Networks", "a(sysbb)"),
    NETWORK_PROPERTY("Tunnels", "a(ssssbs)"),
    SD_BUS_METHOD_WITH_ARGS("SetWifiEnabled", SD_BUS_ARGS("b", enabled), SD_BUS_NO_RESULT, method_set_wifi_enabled,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scan", "", "", method_scan, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Connect", SD_BUS_ARGS("s", name), SD_BUS_NO_RESULT, network_method_connect,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Disconnect", "", "", network_method_disconnect, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetTunnel", SD_BUS_ARGS("s", id, "b", on), SD_BUS_NO_RESULT, method_set_tunnel,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("WatchSecrets", "", "", network_method_watch, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("ProvideSecrets", SD_BUS_ARGS("u", request, "a{ss}", values), SD_BUS_NO_RESULT,
                            network_agent_provide, SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD_WITH_ARGS("CancelSecrets", SD_BUS_ARGS("u", request), SD_BUS_NO_RESULT, network_agent_cancel,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_ARGS("SecretsRequested",
                            SD_BUS_ARGS("u", request, "s", kind, "s", name, "as", fields, "b", retry), 0),
    SD_BUS_SIGNAL_WITH_ARGS("SecretsCancelled", SD_BUS_ARGS("u", request), 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Puts the interface on the bus first, so clients get an answer from the start, if only that
// NetworkManager isn't available. A failure there is the one error returned; the requests to
// NetworkManager are asynchronous and their failure leaves the view as unavailable.
int network_init(shelld* s) {
    network_state.s = s;
    network_state.shown = network_view{};
    int r = shelld_serve(s, network_state.vtable_slot, shell_path, network_interface, network_vtable);
    if (r < 0) return r;
    network_agent_init(s);
    // Without a system bus the interface stays up with its default values, and the daemon goes on.
    if (!s->sys) return 0;
    shelld_add_match(s->sys, network_state.matches,
                     "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.NetworkManager'",
                     network_on_owner_changed, nullptr, "NetworkManager");
    // Not matched by sender: the library compares a sender only with unique names, so the
    // handler checks it against NetworkManager's.
    shelld_add_match(s->sys, network_state.matches, "type='signal',path_namespace='/org/freedesktop/NetworkManager'",
                     on_nm_signal, nullptr, "NetworkManager");
    // If NetworkManager isn't running these requests fail quietly; the owner change handler
    // repeats them when it appears.
    nm_read();
    sd_bus_call_method_async(s->sys, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", network_on_name_owner, nullptr, "s", nm_name);
    return 0;
}

// Takes the module down so that init could run again. The signal matches and the pending publish
// go before the mirror they work on. Calls still under way are left to the bus, and clearing `s`
// at the end makes their handlers return without touching the state.
void network_finish() {
    network_agent_finish();
    network_state.matches.clear();
    network_state.publish.reset();
    reset_mirror();
    network_state.owner.clear();
    network_state.shown = network_view{};
    network_state.vtable_slot.reset();
    network_state.s = nullptr;
}

}  // namespace tanvo_shelld

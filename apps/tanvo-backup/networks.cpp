// NetworkManager's connections out to JSON and back to typed D-Bus values.
#include "apps/tanvo-backup/networks.hpp"

#include <yyjson.h>

#include <cmath>
#include <cstdio>

#include "apps/json/write.hpp"
#include "apps/tanvo-backup/desktop.hpp"

namespace backuptool {

namespace {

// Carries saved network connections from NetworkManager into JSON and back. On the way out,
// networks_export reads the settings and secrets of each connection over D-Bus, sifts them with
// keep_secrets, fills gaps from the previous backup with carry_over and passes the list to
// networks_json. On the way back, net_parse rebuilds the list and nm_settings_value makes the
// dictionary D-Bus expects. JSON alone can't tell D-Bus types apart, so write_typed stores a value
// as a pair of signature and value, which typed_of_json reads; the two have to change together.
// The JSON holds passwords, so it is built in a Secret.
constexpr std::string_view nm_name = "org.freedesktop.NetworkManager";
constexpr std::string_view nm_connection = "org.freedesktop.NetworkManager.Settings.Connection";
// The answer when there are no secrets to hand out. networks_export takes it as "none" and doesn't
// list the setting as missing.
constexpr std::string_view no_secrets = "org.freedesktop.NetworkManager.AgentManager.NoSecrets";

void put(Secret& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

// Base64 has no character that JSON escapes, so the quotes are simply added around it. The text in
// between is an ordinary string and gives away as much as the bytes, so it is wiped.
void put_b64(Secret& out, backupcore::Byte_View bytes) {
    std::string text = backupcore::b64(bytes);
    out.push_back('"');
    put(out, text);
    out.push_back('"');
    secret::wipe(text.data(), text.size());
}

// Either of the two low bits marks a secret that NetworkManager doesn't keep itself: 1, 2, 3 and 5
// give true, 4 gives false. Absent flags, or flags of another type, count as held.
bool flags_not_held(const dbus::Value* v) {
    if (!v) return false;
    const auto* f = dbus::as<std::uint32_t>(*v);
    return f && (*f & 0x3);
}

// A flags text of a VPN's data: its leading digits as a number (0 without any).
std::uint64_t leading_number(std::string_view s, bool* whole = nullptr) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    // A very long run of digits wraps round, which leaves the two low bits correct, and those are
    // what the callers test.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + std::uint64_t(s[i] - '0');
    // Lets a caller refuse "1x" or an empty text, which would otherwise pass as 1 and 0.
    if (whole) *whole = i == s.size() && i > 0;
    return n;
}

// A value that isn't a string is not empty in this sense, so keep_secrets keeps it.
bool is_empty_string(const dbus::Value& v) {
    auto s = dbus::as_string(v);
    return s && s->empty();
}

// An absent value and one that isn't a string both read as empty. The view points into the value,
// which must outlive it.
std::string_view string_of(const dbus::Value* v) {
    if (!v) return {};
    return dbus::as_string(*v).value_or("");
}

dbus::Call_Result nm_call(dbus::Connection& c, const std::string& path, std::string_view iface, std::string_view member,
                          std::vector<dbus::Value> body, int timeout) {
    dbus::Message m =
        dbus::method_call(std::string(nm_name), path, std::string(iface), std::string(member), std::move(body));
    return dbus::call(c, m, timeout);
}

// Whether a refused GetSecrets of setting S is a secret NetworkManager isn't meant to hold.
bool not_meant_to_hold(const Net_Settings& s, std::string_view setting) {
    if (setting == "wireguard") return flags_not_held(net_get(s, "wireguard", "private-key-flags"));
    if (setting == "802-11-wireless-security") {
        // The kind of key management decides which secret the setting would hold, and so which
        // flags explain a refusal.
        const std::string mgmt(string_of(net_get(s, setting, "key-mgmt")));
        if (mgmt == "wpa-psk" || mgmt == "sae") return flags_not_held(net_get(s, setting, "psk-flags"));
        if (mgmt == "none") return flags_not_held(net_get(s, setting, "wep-key-flags"));
        // These kinds have no secret in this setting: owe needs none, and the wpa-eap ones keep
        // theirs under 802-1x, which networks_export asks for separately.
        if (mgmt == "owe" || mgmt == "wpa-eap" || mgmt == "wpa-eap-suite-b-192") return true;
        // Only LEAP keeps a password in this setting; with another auth-alg there is nothing here
        // to miss.
        if (mgmt == "ieee8021x")
            return string_of(net_get(s, setting, "auth-alg")) != "leap" ||
                   flags_not_held(net_get(s, setting, "leap-password-flags"));
        // An unfamiliar kind counts as a real gap, so that the refusal is reported and not passed
        // over.
        return false;
    }
    if (setting == "vpn") {
        const dbus::Value* data = net_get(s, "vpn", "data");
        const auto* d = data ? dbus::as<dbus::Dict>(*data) : nullptr;
        if (!d) return false;
        // One secret that should be held is enough to make the refusal a gap. "password-flags" of
        // "1" alone gives true; with a second entry of "0" beside it the answer is false, and so
        // it is with no flags at all.
        bool any = false;
        for (const auto& e : d->entries) {
            auto key = dbus::as_string(e.key);
            if (!key || !key->ends_with("-flags")) continue;
            any = true;
            auto text = dbus::as_string(e.value);
            bool whole = false;
            std::uint64_t n = text ? leading_number(*text, &whole) : 0;
            if (!text || !whole || !(n & 0x3)) return false;
        }
        return any;
    }
    return false;
}

// The secrets NetworkManager returned for one setting, less those it isn't meant to hold.
void keep_secrets(const Net_Settings& settings, const Net_Settings& returned, Net_Settings& into) {
    // Secrets come in three shapes: WireGuard peers in an array of dictionaries, VPN secrets in
    // one dictionary, and the rest as plain keys. In each shape an entry is dropped when its flags
    // say it isn't held or when it is an empty string.
    for (const auto& [name, keys] : returned) {
        Net_Setting kept;
        for (const auto& [key, value] : keys) {
            if (name == "wireguard" && key == "peers") {
                const auto* peers = dbus::as<dbus::Array>(value);
                if (!peers) continue;
                const dbus::Value* ours = net_get(settings, "wireguard", "peers");
                const auto* ours_arr = ours ? dbus::as<dbus::Array>(*ours) : nullptr;
                dbus::Array out{.sig = peers->sig, .items = {}};
                for (const auto& peer : peers->items) {
                    const auto* pd = dbus::as<dbus::Dict>(peer);
                    if (!pd) continue;
                    // The flags are looked up in the connection's settings, not in the returned
                    // secrets, and the public key is what ties the two copies of a peer together.
                    std::string_view pk = string_of(dict_value(*pd, "public-key"));
                    const dbus::Value* flags = nullptr;
                    if (ours_arr)
                        for (const auto& op : ours_arr->items)
                            if (const auto* od = dbus::as<dbus::Dict>(op);
                                od && string_of(dict_value(*od, "public-key")) == pk)
                                flags = dict_value(*od, "preshared-key-flags");
                    dbus::Dict np{.key_sig = pd->key_sig, .value_sig = pd->value_sig, .entries = {}};
                    for (const auto& e : pd->entries) {
                        bool is_key = dbus::as_string(e.key).value_or("") == "public-key";
                        // The public key always stays, because without it nobody could tell which
                        // peer a preshared key belongs to.
                        if (is_key || (!flags_not_held(flags) && !is_empty_string(e.value))) np.entries.push_back(e);
                    }
                    // A peer left with its public key alone has no secret to keep, so at least two
                    // entries are needed.
                    if (np.entries.size() >= 2) out.items.emplace_back(std::move(np));
                }
                if (!out.items.empty()) kept.emplace(key, dbus::Value(std::move(out)));
                continue;
            }
            if (name == "vpn" && key == "secrets") {
                const auto* d = dbus::as<dbus::Dict>(value);
                if (!d) continue;
                const dbus::Value* data = net_get(settings, "vpn", "data");
                const auto* dd = data ? dbus::as<dbus::Dict>(*data) : nullptr;
                dbus::Dict out{.key_sig = d->key_sig, .value_sig = d->value_sig, .entries = {}};
                for (const auto& e : d->entries) {
                    auto entry = dbus::as_string(e.key);
                    if (!entry) continue;
                    // A VPN keeps its flags as text in its data, next to the other options: the
                    // secret "password" is governed by "password-flags". Without such an entry the
                    // flags are 0 and the secret is kept.
                    std::uint64_t flags = 0;
                    if (dd)
                        for (const auto& de : dd->entries)
                            if (dbus::as_string(de.key).value_or("") == std::string(*entry) + "-flags")
                                flags = leading_number(dbus::as_string(de.value).value_or(""));
                    if ((flags & 0x3) || is_empty_string(e.value)) continue;
                    out.entries.push_back(e);
                }
                if (!out.entries.empty()) kept.emplace(key, dbus::Value(std::move(out)));
                continue;
            }
            // The numbered WEP keys share a single "wep-key-flags", while other keys have their
            // own, as "psk" has "psk-flags".
            std::string flags_key =
                name == "802-11-wireless-security" && key.starts_with("wep-key") && key != "wep-key-type"
                    ? std::string("wep-key-flags")
                    : key + "-flags";
            if (flags_not_held(net_get(settings, name, flags_key)) || is_empty_string(value)) continue;
            kept.emplace(key, value);
        }
        // A setting that lost all its secrets isn't added, so an entry in the result means there
        // is something to restore.
        if (!kept.empty()) into[name] = std::move(kept);
    }
}

// Fills the settings that couldn't be read this time from the earlier backup's connection of the
// same uuid. If "vpn" and "802-1x" are missing and the earlier one has only "vpn", then "vpn" is
// copied and "802-1x" stays missing.
void carry_over(std::vector<Net_Connection>& now, const std::vector<Net_Connection>& earlier) {
    for (Net_Connection& c : now) {
        if (c.missing.empty()) continue;
        for (const Net_Connection& e : earlier) {
            if (e.uuid != c.uuid || e.unreadable) continue;
            std::vector<std::string> still;
            for (const std::string& s : c.missing) {
                // Secrets under a setting the earlier backup itself lists as missing aren't used.
                // A setting filled here leaves the missing list, so the next backup can carry it
                // on in turn.
                bool theirs_missing = false;
                for (const auto& m : e.missing) theirs_missing = theirs_missing || m == s;
                if (auto it = e.secrets.find(s); it != e.secrets.end() && !theirs_missing)
                    c.secrets[s] = it->second;
                else
                    still.push_back(s);
            }
            c.missing = std::move(still);
        }
    }
}

// ---- reading --------------------------------------------------------------------

constexpr std::string_view basic_codes = "bdghinoqstuxy";

// yyjson keeps negative and non-negative integers as different kinds, so both are tried. A number
// above INT64_MAX is refused and not wrapped to a negative one.
std::optional<std::int64_t> integer_of(yyjson_val* v) {
    if (yyjson_is_sint(v)) return yyjson_get_sint(v);
    if (yyjson_is_uint(v) && yyjson_get_uint(v) <= std::uint64_t(INT64_MAX)) return std::int64_t(yyjson_get_uint(v));
    return std::nullopt;
}

// Declared ahead because it and value_of_json call each other: a variant contains a whole pair of
// its own.
std::optional<dbus::Value> typed_of_json(yyjson_val* v, int depth);

// Builds the value that sig describes, where sig is one complete type, and gives nothing as soon
// as the JSON doesn't fit it. The limit on depth keeps deeply nested input from using up the
// stack.
std::optional<dbus::Value> value_of_json(yyjson_val* v, std::string_view sig, int depth) {
    if (depth >= 33 || sig.empty() || !v) return std::nullopt;
    // Refuses a number outside the type's range where a bare cast would change it: 300 for a byte
    // would become 44.
    auto ranged = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
        auto n = integer_of(v);
        if (!n || *n < lo || *n > hi) return std::nullopt;
        return n;
    };
    switch (sig[0]) {
        case 'b':
            if (!yyjson_is_bool(v)) return std::nullopt;
            return dbus::Value(yyjson_get_bool(v));
        case 'y':
            if (auto n = ranged(0, 255)) return dbus::Value(std::uint8_t(*n));
            return std::nullopt;
        case 'n':
            if (auto n = ranged(-32768, 32767)) return dbus::Value(std::int16_t(*n));
            return std::nullopt;
        case 'q':
            if (auto n = ranged(0, 65535)) return dbus::Value(std::uint16_t(*n));
            return std::nullopt;
        case 'i':
            if (auto n = ranged(INT32_MIN, INT32_MAX)) return dbus::Value(std::int32_t(*n));
            return std::nullopt;
        case 'u':
            if (auto n = ranged(0, UINT32_MAX)) return dbus::Value(std::uint32_t(*n));
            return std::nullopt;
        case 'x':
            if (auto n = integer_of(v)) return dbus::Value(std::int64_t(*n));
            return std::nullopt;
        case 't':
            if (auto n = ranged(0, INT64_MAX)) return dbus::Value(std::uint64_t(*n));
            return std::nullopt;
        case 'd':
            // Whole numbers are accepted as well, since write_value prints 1.0 as "1".
            if (!yyjson_is_num(v)) return std::nullopt;
            return dbus::Value(yyjson_get_num(v));
        case 's':
        case 'o':
        case 'g': {
            if (!yyjson_is_str(v)) return std::nullopt;
            std::string text(yyjson_get_str(v), yyjson_get_len(v));
            if (sig[0] == 's') return dbus::Value(std::move(text));
            if (sig[0] == 'o') return dbus::Value(dbus::Object_Path{std::move(text)});
            return dbus::Value(dbus::Signature{std::move(text)});
        }
        case 'a': {
            // Bytes are a base64 string and not an array of numbers, matching put_b64. The decoded
            // copy is wiped once its bytes are in the result.
            if (sig == "ay") {
                if (!yyjson_is_str(v)) return std::nullopt;
                auto bytes = backupcore::unb64(std::string_view(yyjson_get_str(v), yyjson_get_len(v)));
                if (!bytes) return std::nullopt;
                dbus::Bytes out(bytes->begin(), bytes->end());
                secret::wipe(bytes->data(), bytes->size());
                return dbus::Value(std::move(out));
            }
            if (!yyjson_is_arr(v)) return std::nullopt;
            std::size_t i, n;
            yyjson_val* el;
            // In "a{sv}" the key type is the one character at 2 and the value type runs from 3 up
            // to the closing brace, here a length of 5 - 4 = 1.
            if (sig.size() >= 4 && sig[1] == '{') {
                std::string_view key_sig = sig.substr(2, 1);
                std::string_view value_sig = sig.substr(3, sig.size() - 4);
                dbus::Dict d{.key_sig = std::string(key_sig), .value_sig = std::string(value_sig), .entries = {}};
                yyjson_arr_foreach(v, i, n, el) {
                    // Dictionary entries are two-element arrays, because D-Bus keys may be
                    // numbers, which a JSON object can't have as names.
                    if (!yyjson_is_arr(el) || yyjson_arr_size(el) != 2) return std::nullopt;
                    auto k = value_of_json(yyjson_arr_get(el, 0), key_sig, depth + 1);
                    auto val = value_of_json(yyjson_arr_get(el, 1), value_sig, depth + 1);
                    if (!k || !val) return std::nullopt;
                    d.entries.push_back({std::move(*k), std::move(*val)});
                }
                return dbus::Value(std::move(d));
            }
            dbus::Array a{.sig = std::string(sig.substr(1)), .items = {}};
            yyjson_arr_foreach(v, i, n, el) {
                auto item = value_of_json(el, a.sig, depth + 1);
                if (!item) return std::nullopt;
                a.items.push_back(std::move(*item));
            }
            return dbus::Value(std::move(a));
        }
        case '(': {
            if (!yyjson_is_arr(v)) return std::nullopt;
            dbus::Struct st;
            std::size_t at = 1, index = 0;
            while (at < sig.size() && sig[at] != ')') {
                // Walks the types between the brackets one complete type at a time: "(sa{sv})"
                // gives "s" and then "a{sv}".
                std::size_t len = sig_first(sig.substr(at), 1);
                if (len == 0) return std::nullopt;
                // Past the end of the array yyjson gives null, which value_of_json refuses, so a
                // struct with too few values fails here.
                auto field = value_of_json(yyjson_arr_get(v, index), sig.substr(at, len), depth + 1);
                if (!field) return std::nullopt;
                st.fields.push_back(std::move(*field));
                at += len;
                ++index;
            }
            // Catches the opposite case: for "(si)" the array ["a", 1, 2] has one value too many.
            if (index == 0 || index != yyjson_arr_size(v)) return std::nullopt;
            return dbus::Value(std::move(st));
        }
        case 'v': {
            // The depth goes on unchanged because typed_of_json adds one itself.
            auto inner = typed_of_json(v, depth);
            if (!inner) return std::nullopt;
            return dbus::variant(std::move(*inner));
        }
        default:
            return std::nullopt;
    }
}

std::optional<dbus::Value> typed_of_json(yyjson_val* v, int depth) {
    if (!yyjson_is_arr(v) || yyjson_arr_size(v) != 2) return std::nullopt;
    yyjson_val* s = yyjson_arr_get(v, 0);
    // D-Bus allows a signature 255 bytes at most.
    if (!yyjson_is_str(s) || yyjson_get_len(s) > 255) return std::nullopt;
    std::string_view sig(yyjson_get_str(s), yyjson_get_len(s));
    // The signature must be exactly one complete type. For "ss" sig_first gives 1, not 2, so it is
    // refused.
    if (sig_first(sig, 0) != sig.size() || sig.empty()) return std::nullopt;
    return value_of_json(yyjson_arr_get(v, 1), sig, depth + 1);
}

// Absent or null counts as no settings and is no error, but one value that can't be read fails the
// whole lot, so a half-read connection isn't taken for a complete one.
std::optional<Net_Settings> settings_of_json(yyjson_val* v) {
    Net_Settings out;
    if (!v || yyjson_is_null(v)) return out;
    if (!yyjson_is_obj(v)) return std::nullopt;
    std::size_t i, n;
    yyjson_val *name, *keys;
    yyjson_obj_foreach(v, i, n, name, keys) {
        if (!yyjson_is_obj(keys)) return std::nullopt;
        Net_Setting& setting = out[std::string(yyjson_get_str(name), yyjson_get_len(name))];
        std::size_t j, m;
        yyjson_val *key, *pair;
        yyjson_obj_foreach(keys, j, m, key, pair) {
            auto value = typed_of_json(pair, 0);
            if (!value) return std::nullopt;
            setting[std::string(yyjson_get_str(key), yyjson_get_len(key))] = std::move(*value);
        }
    }
    return out;
}

// Gives an empty string for a member that is absent or isn't a string. Taking the length from
// yyjson keeps text that contains a zero byte whole.
std::string str_member(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
}

}  // namespace

// ---- writing --------------------------------------------------------------------

void json_str(Secret& out, std::string_view s) {
    json::write_string(out, s);
}

// The string "abc" becomes ["s","abc"]. On failure out is left with a broken piece of JSON, so the
// caller has to throw that buffer away.
bool write_typed(Secret& out, const dbus::Value& v) {
    std::string sig;
    if (!dbus::value_signature(sig, v, 0)) return false;
    out.push_back('[');
    json_str(out, sig);
    out.push_back(',');
    if (!write_value(out, v)) return false;
    out.push_back(']');
    return true;
}

// The counterpart of value_of_json: a change to how one type is written needs the same change
// there. The case numbers are positions in the variant behind dbus::Value, so reordering its types
// would silently send values to the wrong branch.
bool write_value(Secret& out, const dbus::Value& v) {
    char num[64];
    auto integer = [&](long long n) {
        int len = std::snprintf(num, sizeof num, "%lld", n);
        put(out, std::string_view(num, std::size_t(len)));
        return true;
    };
    switch (v.index()) {
        case 1:
            put(out, std::get<bool>(v) ? "true" : "false");
            return true;
        case 2:
            return integer(std::get<std::uint8_t>(v));
        case 3:
            return integer(std::get<std::int16_t>(v));
        case 4:
            return integer(std::get<std::uint16_t>(v));
        case 5:
            return integer(std::get<std::int32_t>(v));
        case 6:
            return integer(std::get<std::uint32_t>(v));
        case 7:
            return integer(std::get<std::int64_t>(v));
        case 8: {
            // The unsigned 64-bit type has its own branch because its upper half doesn't fit the
            // long long that integer prints.
            int len =
                std::snprintf(num, sizeof num, "%llu", static_cast<unsigned long long>(std::get<std::uint64_t>(v)));
            put(out, std::string_view(num, std::size_t(len)));
            return true;
        }
        case 9: {
            double d = std::get<double>(v);
            // JSON has no form for NaN or infinity; the bound turns infinity away too.
            if (std::isnan(d) || std::fabs(d) > 1e308) return false;
            // 17 significant digits are enough to read back exactly the same double.
            int len = std::snprintf(num, sizeof num, "%.17g", d);
            put(out, std::string_view(num, std::size_t(len)));
            return true;
        }
        case 10:
            json_str(out, std::get<std::string>(v));
            return true;
        case 11:
            json_str(out, std::get<dbus::Object_Path>(v).path);
            return true;
        case 12:
            json_str(out, std::get<dbus::Signature>(v).sig);
            return true;
        case 14:
            put_b64(out, std::get<dbus::Bytes>(v));
            return true;
        case 15: {
            const auto& a = std::get<dbus::Array>(v);
            // Bytes can also arrive as a general array of "y". They are written like the case
            // above, since the reader expects base64 for any "ay".
            if (a.sig == "y") {
                Secret bytes;
                for (const auto& item : a.items) {
                    const auto* b = std::get_if<std::uint8_t>(&item);
                    if (!b) return false;
                    bytes.push_back(*b);
                }
                put_b64(out, bytes);
                return true;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < a.items.size(); ++i) {
                if (i) out.push_back(',');
                if (!write_value(out, a.items[i])) return false;
            }
            out.push_back(']');
            return true;
        }
        case 16: {
            // Written as an array of pairs, [[key,value],...], with no signature for each, because
            // the one around the dictionary already gives both types.
            const auto& d = std::get<dbus::Dict>(v);
            out.push_back('[');
            for (std::size_t i = 0; i < d.entries.size(); ++i) {
                if (i) out.push_back(',');
                out.push_back('[');
                if (!write_value(out, d.entries[i].key)) return false;
                out.push_back(',');
                if (!write_value(out, d.entries[i].value)) return false;
                out.push_back(']');
            }
            out.push_back(']');
            return true;
        }
        case 17: {
            const auto& st = std::get<dbus::Struct>(v);
            out.push_back('[');
            for (std::size_t i = 0; i < st.fields.size(); ++i) {
                if (i) out.push_back(',');
                if (!write_value(out, st.fields[i])) return false;
            }
            out.push_back(']');
            return true;
        }
        case 18: {
            // The type inside a variant isn't part of the outer signature, so the value is written
            // as a full pair again. An empty variant has no type to write and fails.
            const auto& var = std::get<dbus::Variant>(v);
            if (!var.value || var.value->index() == 0) return false;
            return write_typed(out, *var.value);
        }
        default:
            return false;  // no value, or a descriptor
    }
}

// Gives an object for each setting with a typed pair for each key, as in
// {"connection":{"id":["s","Home"]}}. Like write_typed, it can stop halfway and leave out
// unfinished.
bool write_settings(Secret& out, const Net_Settings& s) {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, keys] : s) {
        if (!first) out.push_back(',');
        first = false;
        json_str(out, name);
        put(out, ":{");
        bool first_key = true;
        for (const auto& [key, value] : keys) {
            if (!first_key) out.push_back(',');
            first_key = false;
            json_str(out, key);
            out.push_back(':');
            if (!write_typed(out, value)) return false;
        }
        out.push_back('}');
    }
    out.push_back('}');
    return true;
}

// Each connection is written to a buffer of its own and added only when complete, so one that
// can't be written is left out without spoiling the rest.
Secret networks_json(const std::vector<Net_Connection>& list) {
    Secret out;
    put(out, "{\"v\":1,\"connections\":[");
    bool first = true;
    for (const Net_Connection& c : list) {
        Secret one;
        put(one, "{\"id\":");
        json_str(one, c.id);
        put(one, ",\"uuid\":");
        json_str(one, c.uuid);
        put(one, ",\"type\":");
        json_str(one, c.type);
        put(one, ",\"settings\":");
        if (!write_settings(one, c.settings)) continue;
        put(one, ",\"secrets\":");
        if (!write_settings(one, c.secrets)) continue;
        // Written only when there is something to say; net_parse reads its absence as nothing
        // missing.
        if (!c.missing.empty()) {
            put(one, ",\"missing\":[");
            for (std::size_t i = 0; i < c.missing.size(); ++i) {
                if (i) one.push_back(',');
                json_str(one, c.missing[i]);
            }
            one.push_back(']');
        }
        one.push_back('}');
        // first changes only once a connection has been added, so skipping the first one leaves no
        // stray comma.
        if (!first) out.push_back(',');
        first = false;
        out.insert(out.end(), one.begin(), one.end());
    }
    put(out, "]}");
    return out;
}

// Clearing the map would only release the memory with the passwords still in it, so the values are
// wiped first. The settings stay as they are.
void wipe_secrets(Net_Connection& c) {
    for (auto& [name, keys] : c.secrets)
        for (auto& [key, value] : keys) dbus::wipe_value(value);
    c.secrets.clear();
}

// ---- reading --------------------------------------------------------------------

std::size_t sig_first(std::string_view sig, int depth) {
    // Gives the length of the first complete type in sig, or 0 when it is malformed: 5 for
    // "a{sv}i", 4 for "(ii)s". The limit on depth bounds the recursion.
    if (sig.empty() || depth > 32) return 0;
    const char c = sig[0];
    if (std::string_view("bdghinoqstuvxy").find(c) != std::string_view::npos) return 1;
    if (c == '(') {
        std::size_t at = 1, fields = 0;
        while (at < sig.size() && sig[at] != ')') {
            std::size_t len = sig_first(sig.substr(at), depth + 1);
            if (len == 0) return 0;
            at += len;
            ++fields;
        }
        // A struct that is never closed and an empty "()" are both refused; otherwise the closing
        // bracket is counted in.
        return at < sig.size() && fields > 0 ? at + 1 : 0;
    }
    if (c == 'a') {
        if (sig.size() >= 2 && sig[1] == '{') {
            // A dictionary's key has to be a basic type, so "a{vs}" is refused.
            if (sig.size() < 3 || basic_codes.find(sig[2]) == std::string_view::npos) return 0;
            std::size_t len = sig_first(sig.substr(3), depth + 1);
            // For "a{sv}" the value type has length 1, so the brace must be at 4 and the whole is
            // 5 long. The size is tested first, as the text may end before the brace.
            if (len == 0 || 3 + len >= sig.size() || sig[3 + len] != '}') return 0;
            return 4 + len;
        }
        std::size_t len = sig_first(sig.substr(1), depth + 1);
        return len == 0 ? 0 : len + 1;
    }
    return 0;
}

// Gives nothing only when the text as a whole is no use. A single connection that can't be read
// stays in the list marked unreadable, so a caller can still name it.
std::optional<std::vector<Net_Connection>> net_parse(std::string_view text) {
    // The cast is harmless because yyjson writes to its input only when asked to parse in place,
    // which isn't asked here. The parsed document holds the passwords too, hence the allocator
    // that wipes.
    yyjson_doc* doc =
        yyjson_read_opts(const_cast<char*>(text.data()), text.size(), YYJSON_READ_JSON5, json::wiping_alc(), nullptr);
    if (!doc) return std::nullopt;
    yyjson_val* root = yyjson_doc_get_root(doc);
    // Asking before root is checked is fine: yyjson gives null for a member of something that
    // isn't an object.
    yyjson_val* list = yyjson_obj_get(root, "connections");
    if (!yyjson_is_obj(root) || !yyjson_is_arr(list)) {
        yyjson_doc_free(doc);
        return std::nullopt;
    }
    std::vector<Net_Connection> out;
    std::size_t i, n;
    yyjson_val* el;
    yyjson_arr_foreach(list, i, n, el) {
        if (!yyjson_is_obj(el)) continue;
        Net_Connection c;
        c.id = str_member(el, "id");
        c.uuid = str_member(el, "uuid");
        c.type = str_member(el, "type");
        auto settings = settings_of_json(yyjson_obj_get(el, "settings"));
        auto secrets = settings_of_json(yyjson_obj_get(el, "secrets"));
        if (settings) c.settings = std::move(*settings);
        if (secrets) c.secrets = std::move(*secrets);
        if (yyjson_val* missing = yyjson_obj_get(el, "missing"); yyjson_is_arr(missing)) {
            std::size_t j, m;
            yyjson_val* s;
            yyjson_arr_foreach(missing, j, m, s) {
                if (yyjson_is_str(s)) c.missing.emplace_back(yyjson_get_str(s), yyjson_get_len(s));
            }
        }
        // A connection without settings is no use for restoring, so it is marked like one that
        // failed to parse. An absent "secrets" member alone isn't a failure.
        c.unreadable = !settings || !secrets || c.settings.empty();
        out.push_back(std::move(c));
    }
    // The strings and values in out are copies, so nothing refers to the document any more.
    yyjson_doc_free(doc);
    return out;
}

// A type without a word of its own is shown by NetworkManager's name for it.
std::string net_kind_words(std::string_view type) {
    if (type == "802-11-wireless") return "Wi-Fi";
    if (type == "vpn") return "VPN";
    if (type == "wireguard") return "WireGuard";
    if (type == "802-3-ethernet") return "wired";
    return std::string(type);
}

// ---- NetworkManager -------------------------------------------------------------

std::optional<std::vector<std::string>> nm_list_ok(dbus::Connection& c) {
    auto r = nm_call(c, "/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
                     "ListConnections", {}, 20000);
    // A failed call gives nothing, which a caller can tell from the empty list of a computer
    // without connections.
    if (r.error != dbus::Error::None || r.reply.body.empty()) return std::nullopt;
    const auto* a = dbus::as<dbus::Array>(r.reply.body[0]);
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : a->items)
        if (auto p = dbus::as_object_path(item)) out.emplace_back(*p);
    return out;
}

// Reads properties of the connection interface only. Get wraps its answer in a variant, which is
// taken off here.
std::optional<dbus::Value> nm_prop(dbus::Connection& c, const std::string& path, std::string_view name) {
    auto r = nm_call(c, path, "org.freedesktop.DBus.Properties", "Get",
                     {dbus::Value(std::string(nm_connection)), dbus::Value(std::string(name))}, 10000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return std::nullopt;
    return dbus::unwrap(r.reply.body[0]);
}

// Turns the dictionary of dictionaries that GetSettings and GetSecrets answer with into
// Net_Settings. One malformed entry refuses the whole answer.
std::optional<Net_Settings> net_settings_of(const dbus::Value& v) {
    const auto* outer = dbus::as<dbus::Dict>(v);
    if (!outer) return std::nullopt;
    Net_Settings out;
    for (const auto& e : outer->entries) {
        auto name = dbus::as_string(e.key);
        const auto* inner = dbus::as<dbus::Dict>(e.value);
        if (!name || !inner) return std::nullopt;
        Net_Setting& setting = out[std::string(*name)];
        for (const auto& k : inner->entries) {
            auto key = dbus::as_string(k.key);
            if (!key) return std::nullopt;
            // The variant around each value is taken off so that the other functions see plain
            // types; nm_settings_value puts it back.
            const auto* var = std::get_if<dbus::Variant>(&k.value);
            setting[std::string(*key)] = var && var->value ? *var->value : k.value;
        }
    }
    return out;
}

// Gives null when either the setting or the key is absent. The pointer leads into s, so it is no
// good once that entry is erased.
const dbus::Value* net_get(const Net_Settings& s, std::string_view setting, std::string_view key) {
    auto it = s.find(std::string(setting));
    if (it == s.end()) return nullptr;
    auto kt = it->second.find(std::string(key));
    return kt == it->second.end() ? nullptr : &kt->second;
}

// Does nothing when the key isn't there. The setting itself stays, even if this was its last key.
void net_drop(Net_Settings& s, std::string_view setting, std::string_view key) {
    if (auto it = s.find(std::string(setting)); it != s.end()) it->second.erase(std::string(key));
}

// If a key occurs twice the first entry wins. The pointer leads into d and must not outlive it.
const dbus::Value* dict_value(const dbus::Dict& d, std::string_view key) {
    for (const auto& e : d.entries)
        if (auto k = dbus::as_string(e.key); k && *k == key) return &e.value;
    return nullptr;
}

std::string net_string(const Net_Settings& s, std::string_view setting, std::string_view key) {
    return std::string(string_of(net_get(s, setting, key)));
}

// Builds the type a{sa{sv}}, in which NetworkManager takes a connection's settings. Only what is
// in s goes in, so secrets have to be merged into it beforehand.
dbus::Value nm_settings_value(const Net_Settings& s) {
    dbus::Dict outer{.key_sig = "s", .value_sig = "a{sv}", .entries = {}};
    for (const auto& [name, keys] : s) {
        dbus::Dict inner{.key_sig = "s", .value_sig = "v", .entries = {}};
        for (const auto& [key, value] : keys) inner.entries.push_back({dbus::Value(key), dbus::variant(value)});
        outer.entries.push_back({dbus::Value(name), dbus::Value(std::move(inner))});
    }
    return dbus::Value(std::move(outer));
}

// earlier is the JSON of the previous backup, or empty. Without a system bus, or with no
// connection worth keeping, the result stays empty.
Networks_Export networks_export(std::string_view earlier) {
    Networks_Export result;
    auto bus = dbus::connect_address(system_bus_address(), 10000);
    if (!bus || !*bus) return result;
    std::vector<Net_Connection> list;
    for (const std::string& path : nm_list_ok(**bus).value_or(std::vector<std::string>{})) {
        auto got = nm_call(**bus, path, nm_connection, "GetSettings", {}, 20000);
        // A connection whose settings can't be read is passed over, for instance one deleted since
        // the list was made.
        if (got.error != dbus::Error::None || got.reply.body.empty()) continue;
        auto settings = net_settings_of(got.reply.body[0]);
        if (!settings) continue;
        // A connection with any of the four low bits set is left out. If the property can't be
        // read, the connection stays in.
        if (auto flags = nm_prop(**bus, path, "Flags"))
            if (const auto* f = dbus::as<std::uint32_t>(*flags); f && (*f & 0xF)) continue;
        // Only connections saved to a lasting file are kept: an empty name means there is no file,
        // and /run is emptied at each start.
        if (auto file = nm_prop(**bus, path, "Filename")) {
            auto name = dbus::as_string(*file);
            if (!name || name->empty() || name->starts_with("/run/")) continue;
        }
        Net_Connection c;
        c.type = net_string(*settings, "connection", "type");
        // A wired connection counts only when it has an 802.1X login.
        if (c.type != "802-11-wireless" && c.type != "vpn" && c.type != "wireguard" &&
            !(c.type == "802-3-ethernet" && settings->contains("802-1x")))
            continue;
        c.id = net_string(*settings, "connection", "id");
        c.uuid = net_string(*settings, "connection", "uuid");
        // The moved-from settings can't be used after this, which is why type, id and uuid are
        // read first.
        c.settings = std::move(*settings);
        // Secrets are asked for one setting at a time, so that a refusal for one doesn't lose the
        // others.
        for (std::string_view s : {"802-11-wireless-security", "802-1x", "vpn", "wireguard"}) {
            if (!c.settings.contains(std::string(s))) continue;
            auto r = nm_call(**bus, path, nm_connection, "GetSecrets", {dbus::Value(std::string(s))}, 20000);
            if (r.error == dbus::Error::None) {
                if (!r.reply.body.empty())
                    if (auto returned = net_settings_of(r.reply.body[0]))
                        keep_secrets(c.settings, *returned, c.secrets);
            } else if (!(r.error == dbus::Error::Remote && r.reply.error_name == no_secrets) &&
                       !not_meant_to_hold(c.settings, s)) {
                c.missing.emplace_back(s);
            }
            // The kept secrets have been copied by now, so the reply's own copy is wiped, whatever
            // the outcome was.
            dbus::wipe_values(r.reply.body);
        }
        list.push_back(std::move(c));
    }
    dbus::disconnect(*bus);
    if (list.empty()) return result;
    if (!earlier.empty())
        if (auto before = net_parse(earlier)) {
            // Has to come before networks_json, so that the filled-in secrets are written, and
            // before the names are collected below, so that only real gaps are reported.
            carry_over(list, *before);
            for (auto& b : *before) wipe_secrets(b);
        }
    result.json = networks_json(list);
    // Names the connections that still lack secrets, as in "Home, Office", using the uuid for one
    // without an id.
    for (const auto& c : list)
        if (!c.missing.empty()) result.unread += (result.unread.empty() ? "" : ", ") + (c.id.empty() ? c.uuid : c.id);
    // Only now, because networks_json needed the secrets; result carries them on in its JSON.
    for (auto& c : list) wipe_secrets(c);
    return result;
}

// Exports the connections with the newest snapshot of this computer and home folder as the source
// for gaps.
Networks_Export networks_now(backupcore::Repo& repo, const std::string& home) {
    // Slashes at the end are dropped so that "/home/me/" finds the same snapshots as "/home/me";
    // the root folder "/" is left whole.
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // The snapshot found below is a pointer, so the list is kept in a variable that outlives it.
    auto list = backupcore::snapshots(repo);
    Secret earlier;
    if (const backupcore::Snapshot* s = backupcore::latest(list, backupcore::host_name(), h))
        if (auto id = backupcore::parse_id(s->networks)) {
            backupcore::Reader reader(repo);
            // When there is no snapshot or its object can't be read, earlier stays empty and the
            // export simply runs without anything to carry over.
            if (auto bytes = backupcore::read_object(reader, *id)) {
                earlier.assign(bytes->begin(), bytes->end());
                // The bytes are the previous backup's passwords in the clear, so this copy is
                // wiped once the Secret has them.
                secret::wipe(bytes->data(), bytes->size());
            }
            backupcore::reader_destroy(reader);
        }
    Networks_Export out = networks_export(backupcore::as_text(earlier));
    return out;
}

}  // namespace backuptool

// The secret agent on the system bus. Only NetworkManager's own connection may ask it
// anything; only the one shell connection that called WatchSecrets sees the prompts (sent
// to it alone) and may answer them. Prompt numbers are random, so one can't be guessed
// from another; every message that carries a secret is marked sensitive.
#include "apps/tanvo-shelld/network_agent.hpp"

#include "apps/tanvo-shelld/network.hpp"
#include "apps/tanvo-shelld/prompts.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

namespace tanvo_shelld {

// Turns NetworkManager's requests for secrets into prompts for the shell, and the shell's answers
// into replies. A GetSecrets call is parsed, given its list of fields, and queued in
// network_agent_state with its message kept referenced until it can be answered. The front of the
// queue is the one prompt on show; request_end removes a request, and secrets_show_next then
// brings up the one behind it. Nothing locks the shared state, so the entry points must run on one
// thread. network_agent_init comes first, then network_agent_nm_up for each new owner of
// NetworkManager's name.
std::optional<secrets_prompt> secrets_prompt_for(std::string_view setting, std::string_view key_mgmt,
                                                 std::string_view identity, std::span<const std::string> hints) {
    secrets_prompt p;
    if (setting == "802-11-wireless-security") {
        p.kind = "wifi";
        // NetworkManager writes key-mgmt "none" for a WEP network; any other value, an empty one
        // included, is answered as a passphrase under "psk".
        p.answer = key_mgmt == "none" ? secrets_answer::Wep : secrets_answer::Psk;
        p.fields = {"password"};
    } else if (setting == "802-1x") {
        p.kind = "enterprise";
        p.answer = secrets_answer::Ieee8021x;
        // The user name is asked for only when the profile has none: an empty identity gives
        // {"identity", "password"}, while "user1" gives just {"password"}.
        if (identity.empty()) p.fields.emplace_back("identity");
        p.fields.emplace_back("password");
    } else if (setting == "wireguard") {
        // Empty hints are taken as asking for the private key. Hints that name only other things
        // get no prompt, since the private key is the one WireGuard secret build_answer can send.
        if (!hints.empty() && std::find(hints.begin(), hints.end(), "private-key") == hints.end()) return std::nullopt;
        p.kind = "wireguard";
        p.answer = secrets_answer::Wireguard;
        p.fields = {"private-key"};
    } else if (setting == "vpn") {
        p.kind = "vpn";
        p.answer = secrets_answer::Vpn;
        // For a VPN the hints are the field names themselves. Message hints, odd names and repeats
        // are dropped, and the order is kept: {"x-vpn-message:Hi", "password", "otp", "password"}
        // becomes {"password", "otp"}.
        for (const std::string& h : hints) {
            if (h.starts_with("x-vpn-message:") || h.empty() || h.size() > 64) continue;
            bool plain = std::all_of(h.begin(), h.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_';
            });
            if (!plain || std::find(p.fields.begin(), p.fields.end(), h) != p.fields.end()) continue;
            if (p.fields.size() < agent_max_fields) p.fields.push_back(h);
        }
        // No usable hint still leaves something to ask for, so a VPN prompt has at least one
        // field.
        if (p.fields.empty()) p.fields = {"password"};
    } else {
        return std::nullopt;
    }
    return p;
}

namespace {

constexpr const char* secrets_agent_path = "/org/freedesktop/NetworkManager/SecretAgent";
constexpr const char* agent_interface = "org.freedesktop.NetworkManager.SecretAgent";
constexpr const char* no_secrets = "org.freedesktop.NetworkManager.SecretAgent.NoSecrets";
constexpr const char* permission_denied = "org.freedesktop.NetworkManager.SecretAgent.PermissionDenied";
// Pairs taken from one answer. Later ones are read but dropped, so a required field that comes
// after the sixteenth pair counts as missing.
constexpr std::size_t max_provided = 16;

// One waiting GetSecrets call. It holds a reference on the message but has no destructor, so an
// entry must leave the list through request_end, or that reference leaks.
struct request {
    std::uint32_t id = 0;
    sd_bus_message* call = nullptr;  // NetworkManager's GetSecrets, until answered
    std::string conn_path, setting, name;
    secrets_prompt prompt;
    bool retry = false, shown = false;
};

// Requests are kept in order of arrival, and only the front one can have shown set: new ones join
// at the back and secrets_show_next looks at the front alone.
struct {
    shelld* s = nullptr;
    std::optional<std::string> nm_owner;
    prompt_watcher watcher;  // the shell connection shown the prompts
    std::list<request> requests;
    slot_ptr agent_slot;
} network_agent_state;

// Compares the sender with the owner recorded by network_agent_nm_up. With no owner recorded, or
// no sender on the message, the answer is no, so calls are refused while NetworkManager is down.
bool from_nm(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    return network_agent_state.nm_owner && sender && *network_agent_state.nm_owner == sender;
}

bool from_watcher(sd_bus_message* m) {
    return prompt_from_watcher(network_agent_state.watcher, m);
}

// A signal to the watching shell connection alone.
int secrets_send_to_watcher(const char* member, const request& r, bool full) {
    // With nobody watching, the error makes secrets_show_next end the request instead of leaving
    // NetworkManager waiting.
    if (network_agent_state.watcher.name.empty()) return -ENOTCONN;
    sd_bus_message* sig = nullptr;
    int k = sd_bus_message_new_signal(network_agent_state.s->bus, &sig, shell_path, network_interface, member);
    if (k >= 0) k = sd_bus_message_set_destination(sig, network_agent_state.watcher.name.c_str());
    if (k >= 0) k = sd_bus_message_append(sig, "u", r.id);
    // The short form carries just the id, enough to close a prompt. The full form adds kind, name,
    // the array of field names and the retry flag, in that order, which the shell has to read back
    // the same way.
    if (full) {
        if (k >= 0) k = sd_bus_message_append(sig, "ss", r.prompt.kind.c_str(), r.name.c_str());
        if (k >= 0) k = sd_bus_message_open_container(sig, 'a', "s");
        for (std::size_t i = 0; k >= 0 && i < r.prompt.fields.size(); ++i)
            k = sd_bus_message_append(sig, "s", r.prompt.fields[i].c_str());
        if (k >= 0) k = sd_bus_message_close_container(sig);
        if (k >= 0) k = sd_bus_message_append(sig, "b", static_cast<int>(r.retry));
    }
    if (k >= 0) k = sd_bus_send(network_agent_state.s->bus, sig, nullptr);
    sd_bus_message_unref(sig);
    return k;
}

// Ends a request for good: replies with error_name if there is one, tells the shell if tell is set
// and the prompt was shown, then drops the message and the entry. The iterator is dead afterwards.
// It doesn't show the next prompt; callers that keep serving do that themselves.
void request_end(std::list<request>::iterator it, const char* error_name, bool tell) {
    request& r = *it;
    // A null error_name means no reply is due, either because the answer has gone out already or
    // because NetworkManager has left the bus.
    if (error_name && r.call) sd_bus_reply_method_errorf(r.call, error_name, "The secrets weren't given");
    if (tell && r.shown) secrets_send_to_watcher("SecretsCancelled", r, false);
    sd_bus_message_unref(r.call);
    network_agent_state.requests.erase(it);
}

void secrets_show_next() {
    while (!network_agent_state.requests.empty() && !network_agent_state.requests.front().shown) {
        int r = secrets_send_to_watcher("SecretsRequested", network_agent_state.requests.front(), true);
        if (r >= 0) {
            network_agent_state.requests.front().shown = true;
            return;
        }
        shelld_log("warning", "couldn't ask the shell for secrets: %s", std::strerror(-r));
        request_end(network_agent_state.requests.begin(), no_secrets, false);
    }
}

// Takes the front each time because request_end erases it. secrets_show_next isn't called in
// between, or the shell would be shown prompts that are about to be ended.
void secrets_end_all(const char* error_name, bool tell) {
    while (!network_agent_state.requests.empty()) request_end(network_agent_state.requests.begin(), error_name, tell);
}

std::list<request>::iterator find_request(std::uint32_t id) {
    return std::find_if(network_agent_state.requests.begin(), network_agent_state.requests.end(),
                        [&](const request& r) { return r.id == id; });
}

// The test passed along is true for a number that a queued request holds, shown or not, since
// find_request must lead to a single entry.
std::uint32_t new_id() {
    return prompt_new_id([](std::uint32_t id) { return find_request(id) != network_agent_state.requests.end(); });
}

// ---- NetworkManager's calls -------------------------------------------------------

struct conn_info {
    // group is working state: the settings group being read, which conn_prop needs to tell keys
    // apart. The others stay empty when the connection lacks them.
    std::string group, id, key_mgmt, identity;
    std::vector<std::uint8_t> ssid;
    bool has_ssid = false;
};

// Called for each property of a group. It has to consume the value even when it isn't wanted, or
// the next read would start in the wrong place.
int conn_prop(const char* key, sd_bus_message* m, void* data) {
    auto* info = static_cast<conn_info*>(data);
    std::string_view g = info->group, k = key;
    // Group and key must both match: "id" counts in "connection" only, and the same key in another
    // group is skipped.
    std::string* text = g == "connection" && k == "id"                       ? &info->id
                        : g == "802-11-wireless-security" && k == "key-mgmt" ? &info->key_mgmt
                        : g == "802-1x" && k == "identity"                   ? &info->identity
                                                                             : nullptr;
    if (text) {
        const char* v = nullptr;
        int r = shelld_variant_read(m, "s", &v);
        if (r > 0) *text = v;
        return r;
    }
    if (g == "802-11-wireless" && k == "ssid") {
        const char* contents = nullptr;
        int r = sd_bus_message_peek_type(m, nullptr, &contents);
        if (r < 0) return r;
        // An SSID of another type is passed over instead of failing the call; has_ssid stays false
        // and the prompt is named after the connection's id.
        if (!contents || std::strcmp(contents, "ay") != 0) return sd_bus_message_skip(m, "v");
        const void* bytes = nullptr;
        std::size_t size = 0;
        if ((r = sd_bus_message_enter_container(m, 'v', "ay")) < 0) return r;
        if ((r = sd_bus_message_read_array(m, 'y', &bytes, &size)) < 0) return r;
        auto* b = static_cast<const std::uint8_t*>(bytes);
        // The bytes belong to the message, so they are copied, 64 at most: an array of 80 keeps
        // its first 64.
        info->ssid.assign(b, b + std::min<std::size_t>(size, 64));
        info->has_ssid = true;
        return sd_bus_message_exit_container(m);
    }
    return sd_bus_message_skip(m, "v");
}

int secrets_read_connection(sd_bus_message* m, conn_info& info) {
    int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
    if (r < 0) return r;
    // Entering gives 0 at the end of the dictionary and a negative number on failure; the check
    // after the loop tells the two apart.
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
        const char* group = nullptr;
        if ((r = sd_bus_message_read(m, "s", &group)) < 0) return r;
        // Must be set before the properties are read, because conn_prop looks at it for every key.
        info.group = group;
        if ((r = shelld_read_props(m, conn_prop, &info)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int method_get_secrets(sd_bus_message* m, void*, sd_bus_error* error) {
    // Marked before anything can return, so the refusal and parse error paths are covered too.
    sd_bus_message_sensitive(m);
    if (!from_nm(m)) return sd_bus_error_set(error, permission_denied, "Only NetworkManager may ask for secrets");
    conn_info info;
    int r = secrets_read_connection(m, info);
    const char *path = nullptr, *setting = nullptr;
    char** hints = nullptr;
    std::uint32_t flags = 0;
    // The arguments are read in signature order, connection first. An error skips the later reads
    // but not the freeing of the hints, which are an allocated array of allocated strings.
    if (r >= 0) r = sd_bus_message_read(m, "os", &path, &setting);
    if (r >= 0) r = sd_bus_message_read_strv(m, &hints);
    std::vector<std::string> hint_list;
    for (char** h = hints; h && *h; ++h) {
        hint_list.emplace_back(*h);
        std::free(*h);
    }
    std::free(hints);
    if (r >= 0) r = sd_bus_message_read(m, "u", &flags);
    if (r < 0) return r;
    std::optional<secrets_prompt> prompt;
    // A prompt needs bit 0x1 and a watcher. Flags of 3 give a prompt with retry set, 1 a prompt
    // without it, and 2 no prompt at all, whatever the setting.
    if ((flags & 0x1) && !network_agent_state.watcher.name.empty())
        prompt = secrets_prompt_for(setting, info.key_mgmt, info.identity, hint_list);
    if (!prompt) return sd_bus_error_set(error, no_secrets, "There's nothing to prompt for these secrets");
    request req;
    req.id = new_id();
    // Keeps the call alive after this handler returns, since the reply is built from it later.
    // request_end or network_agent_provide gives the reference back.
    req.call = sd_bus_message_ref(m);
    req.conn_path = path;
    req.setting = setting;
    // A network is named by its SSID, even an empty one; connections without an SSID, such as
    // tunnels, go by their id.
    req.name = info.has_ssid ? network_ssid_text(info.ssid) : info.id;
    req.prompt = std::move(*prompt);
    req.retry = (flags & 0x2) != 0;
    network_agent_state.requests.push_back(std::move(req));
    secrets_show_next();
    // A positive return tells sd-bus the call is handled though no reply has been sent; the reply
    // follows when the request ends.
    return 1;
}

// Ends every request with this path and setting, shown or still queued. The shell is told only
// about one it was showing, and the next in line then takes its place.
int method_cancel_get_secrets(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!from_nm(m)) return sd_bus_error_set(error, permission_denied, "Only NetworkManager may cancel");
    const char *path = nullptr, *setting = nullptr;
    int r = sd_bus_message_read(m, "os", &path, &setting);
    if (r < 0) return r;
    for (auto it = network_agent_state.requests.begin(); it != network_agent_state.requests.end();) {
        // Taken before request_end, which erases the entry and would leave nothing to step on
        // from.
        auto next = std::next(it);
        if (it->conn_path == path && it->setting == setting)
            request_end(it, "org.freedesktop.NetworkManager.SecretAgent.AgentCanceled", true);
        it = next;
    }
    secrets_show_next();
    return sd_bus_reply_method_return(m, "");
}

// Serves both SaveSecrets and DeleteSecrets by agreeing and doing nothing. The agent stores no
// secrets, so what was typed once is asked for again at the next GetSecrets.
int method_save_or_delete(sd_bus_message* m, void*, sd_bus_error* error) {
    sd_bus_message_sensitive(m);
    if (!from_nm(m)) return sd_bus_error_set(error, permission_denied, "Only NetworkManager may ask");
    return sd_bus_reply_method_return(m, "");
}

// The unprivileged flag turns off sd-bus's own check of the caller, so the from_nm test at the top
// of each handler is what keeps others out. A new method here needs that test too.
const sd_bus_vtable secrets_agent_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS(
        "GetSecrets",
        SD_BUS_ARGS("a{sa{sv}}", connection, "o", connection_path, "s", setting_name, "as", hints, "u", flags),
        SD_BUS_RESULT("a{sa{sv}}", secrets), method_get_secrets, SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD_WITH_ARGS("CancelGetSecrets", SD_BUS_ARGS("o", connection_path, "s", setting_name), SD_BUS_NO_RESULT,
                            method_cancel_get_secrets, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SaveSecrets", SD_BUS_ARGS("a{sa{sv}}", connection, "o", connection_path), SD_BUS_NO_RESULT,
                            method_save_or_delete, SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD_WITH_ARGS("DeleteSecrets", SD_BUS_ARGS("a{sa{sv}}", connection, "o", connection_path),
                            SD_BUS_NO_RESULT, method_save_or_delete,
                            SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_VTABLE_END,
};

// A refusal is only logged: the object stays on the bus and the recorded owner stays set.
int secrets_on_registered(sd_bus_message* answer, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_error(answer, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(answer);
        shelld_log("warning", "NetworkManager didn't take shelld as a secret agent: %s",
                   e && e->message ? e->message : "no answer");
    } else {
        shelld_log("info", "registered as NetworkManager's secret agent");
    }
    return 0;
}

// Leaves the queue empty, so a shell that starts watching later isn't shown requests from before.
int secrets_on_watcher_gone(sd_bus_track*, void*) {
    prompt_unwatch(network_agent_state.watcher);
    // Nobody is left to be told: NetworkManager hears that nothing will come.
    secrets_end_all(no_secrets, false);
    return 0;
}

// The reply to NetworkManager: one group named after the setting.
int build_answer(sd_bus_message* reply, const request& r, const std::vector<std::pair<std::string, std::string>>& kv) {
    // The first pair with the key wins, so {"password": "a"} followed by {"password": "b"} gives
    // "a"; null means the shell didn't send it.
    auto value = [&](const char* key) -> const std::string* {
        for (const auto& [k, v] : kv)
            if (k == key) return &v;
        return nullptr;
    };
    // k carries the first error through the whole function: once it's negative, every later step
    // is skipped and it is what the caller gets.
    int k = sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
    if (k >= 0) k = sd_bus_message_open_container(reply, 'e', "sa{sv}");
    if (k >= 0) k = sd_bus_message_append(reply, "s", r.setting.c_str());
    if (k >= 0) k = sd_bus_message_open_container(reply, 'a', "{sv}");
    // A value that wasn't given is left out, not sent as empty text. That covers the identity,
    // which isn't asked for when the profile has one.
    auto entry = [&](const char* key, const std::string* v) {
        if (k >= 0 && v) k = sd_bus_message_append(reply, "{sv}", key, "s", v->c_str());
    };
    switch (r.prompt.answer) {
        case secrets_answer::Psk:
            entry("psk", value("password"));
            break;
        case secrets_answer::Wep:
            entry("wep-key0", value("password"));
            break;
        case secrets_answer::Ieee8021x:
            entry("identity", value("identity"));
            entry("password", value("password"));
            break;
        case secrets_answer::Wireguard:
            entry("private-key", value("private-key"));
            break;
        case secrets_answer::Vpn:
            // VPN secrets go one level deeper than the others: a single entry "secrets" whose
            // variant holds a map of strings.
            if (k >= 0) k = sd_bus_message_open_container(reply, 'e', "sv");
            if (k >= 0) k = sd_bus_message_append(reply, "s", "secrets");
            if (k >= 0) k = sd_bus_message_open_container(reply, 'v', "a{ss}");
            if (k >= 0) k = sd_bus_message_open_container(reply, 'a', "{ss}");
            // Walks the prompt's fields and not the pairs, so extra keys from the shell never
            // reach NetworkManager.
            for (std::size_t i = 0; k >= 0 && i < r.prompt.fields.size(); ++i)
                if (const std::string* v = value(r.prompt.fields[i].c_str()))
                    k = sd_bus_message_append(reply, "{ss}", r.prompt.fields[i].c_str(), v->c_str());
            // Closes the string map, the variant and the "secrets" entry; the three closes after
            // the switch are for the property map, the group's entry and the outer array.
            for (int i = 0; i < 3 && k >= 0; ++i) k = sd_bus_message_close_container(reply);
            break;
    }
    for (int i = 0; i < 3 && k >= 0; ++i) k = sd_bus_message_close_container(reply);
    return k;
}

}  // namespace

// ---- the shell's side -------------------------------------------------------------

int network_agent_watch(sd_bus_message* m, void*, sd_bus_error* error) {
    int r = prompt_watch(network_agent_state.s, network_agent_state.watcher, m, error, secrets_on_watcher_gone);
    if (r < 0) return r;
    // The reply goes out ahead of any prompt signal, so the caller's WatchSecrets is answered
    // first.
    r = sd_bus_reply_method_return(m, "");
    secrets_show_next();
    return r;
}

// Checks the caller, the id and the fields before touching the queue. A refusal for any of these
// leaves the request waiting, so the shell can send a fuller answer with the same id.
int network_agent_provide(sd_bus_message* m, void*, sd_bus_error* error) {
    sd_bus_message_sensitive(m);
    if (!from_watcher(m))
        return sd_bus_error_set(error, error_permission_denied, "Only the program showing the prompt may answer it");
    std::uint32_t id = 0;
    int r = sd_bus_message_read(m, "u", &id);
    if (r < 0) return r;
    auto it = find_request(id);
    if (it == network_agent_state.requests.end())
        return sd_bus_error_set(error, error_not_found, "There's no such request");
    std::vector<std::pair<std::string, std::string>> kv;
    if ((r = sd_bus_message_enter_container(m, 'a', "{ss}")) < 0) return r;
    const char *key = nullptr, *value = nullptr;
    while ((r = sd_bus_message_read(m, "{ss}", &key, &value)) > 0)
        if (kv.size() < max_provided) kv.emplace_back(key, value);
    if (r < 0) return r;
    // Only the presence of a key is checked; an empty value counts as given.
    for (const std::string& f : it->prompt.fields)
        if (std::none_of(kv.begin(), kv.end(), [&](const auto& p) { return p.first == f; }))
            return sd_bus_error_set(error, error_invalid_args, "A field the prompt asked for is missing");
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(it->call, &reply);
    if (r >= 0) r = sd_bus_message_sensitive(reply);
    if (r >= 0) r = build_answer(reply, *it, kv);
    // With no bus named, sd-bus sends on the one the message was made for. That is the system bus
    // of the stored call, not the bus this method was called on.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    for (auto& [k, v] : kv) std::fill(v.begin(), v.end(), '\0');
    if (r < 0) {
        // NetworkManager hears nothing will come, and the shell that its answer didn't reach.
        request_end(it, no_secrets, false);
        secrets_show_next();
        return sd_bus_error_setf(error, error_unavailable, "Couldn't answer NetworkManager: %s", std::strerror(-r));
    }
    // The call is answered, so its reference goes now and the pointer is cleared; otherwise
    // request_end would release it a second time.
    sd_bus_message_unref(it->call);
    it->call = nullptr;
    request_end(it, nullptr, false);
    secrets_show_next();
    return sd_bus_reply_method_return(m, "");
}

// The user's refusal. NetworkManager gets UserCanceled, and the shell gets no SecretsCancelled
// signal because it made the call itself.
int network_agent_cancel(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!from_watcher(m))
        return sd_bus_error_set(error, error_permission_denied, "Only the program showing the prompt may decline it");
    std::uint32_t id = 0;
    int r = sd_bus_message_read(m, "u", &id);
    if (r < 0) return r;
    auto it = find_request(id);
    if (it == network_agent_state.requests.end())
        return sd_bus_error_set(error, error_not_found, "There's no such request");
    request_end(it, "org.freedesktop.NetworkManager.SecretAgent.UserCanceled", false);
    secrets_show_next();
    return sd_bus_reply_method_return(m, "");
}

// Only puts the object on the bus; registering waits for network_agent_nm_up. A missing system bus
// or a failed vtable still returns 0, so the rest of the daemon starts without an agent.
int network_agent_init(shelld* s) {
    network_agent_state.s = s;
    if (!s->sys) return 0;
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_object_vtable(s->sys, &slot, secrets_agent_path, agent_interface, secrets_agent_vtable, nullptr);
    if (r < 0) {
        shelld_log("error", "couldn't serve the secret agent: %s", std::strerror(-r));
        return 0;
    }
    network_agent_state.agent_slot.reset(slot);
    return 0;
}

// Does nothing for an owner it already has. A different one, as after NetworkManager restarts,
// replaces it and is registered with afresh, since the new process knows no agents.
void network_agent_nm_up(const char* owner) {
    if (!network_agent_state.s || !network_agent_state.s->sys || !owner || !owner[0] ||
        network_agent_state.nm_owner == owner)
        return;
    network_agent_state.nm_owner = owner;
    int r = sd_bus_call_method_async(network_agent_state.s->sys, nullptr, "org.freedesktop.NetworkManager",
                                     "/org/freedesktop/NetworkManager/AgentManager",
                                     "org.freedesktop.NetworkManager.AgentManager", "RegisterWithCapabilities",
                                     secrets_on_registered, nullptr, "su", "org.tanvo.shelld", 1u);
    if (r < 0) shelld_log("warning", "NetworkManager didn't take shelld as a secret agent: %s", std::strerror(-r));
}

// No errors are sent, as the callers have gone, but the shell is told to close its prompt.
// Forgetting the owner makes from_nm refuse everything until the next network_agent_nm_up.
void network_agent_nm_down() {
    secrets_end_all(nullptr, true);
    network_agent_state.nm_owner.reset();
}

bool network_agent_busy() {
    return !network_agent_state.requests.empty();
}

void network_agent_finish() {
    secrets_end_all(no_secrets, true);
    prompt_unwatch(network_agent_state.watcher);
    network_agent_state.nm_owner.reset();
    network_agent_state.agent_slot.reset();
    network_agent_state.s = nullptr;
}

}  // namespace tanvo_shelld

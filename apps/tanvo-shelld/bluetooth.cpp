// BlueZ mirrored from its object manager: the first adapter met and the devices below it.
// Signals count only from BlueZ's own connection. The pairing agent asks the one shell
// connection bound by WatchPairing, which alone may answer; prompt numbers are random.
#include "apps/tanvo-shelld/bluetooth.hpp"

#include "apps/tanvo-shelld/prompts.hpp"

#include <strings.h>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

namespace tanvo_shelld {

// Mirrors BlueZ's adapter, devices and pairing calls for the shell. The GetManagedObjects answer
// and later signals both go through read_interface into bluetooth_state; bluetooth_on_publish then
// compares a fresh view with the last one shown and announces the differences. Shell methods
// forward requests to BlueZ, and the resulting values come back as signals. Pairing runs the other
// way: the agent handlers queue a pairing, bluetooth_show_next sends the front one to the watcher,
// and method_answer replies to the BlueZ call held in it. bluetooth_init must set
// bluetooth_state.s before the rest can work.
std::string bluetooth_display_name(std::string_view name, std::string_view alias, bool paired) {
    if (!name.empty()) return std::string(alias.empty() ? name : alias);
    // An unpaired device without a name gives an empty string even if it has an alias, and
    // bluetooth_compute leaves such devices out. A paired one stays listed under its alias.
    return paired ? std::string(alias) : std::string();
}

std::string bluetooth_address_of_path(std::string_view path) {
    std::size_t at = path.find("/dev_");
    // The 5 is the length of "/dev_", the 17 that of an address: six pairs of digits and five
    // separators. A path that goes on below the device is longer and gives an empty string.
    if (at == std::string_view::npos || path.size() - (at + 5) != 17) return "";
    std::string out(path.substr(at + 5));
    std::replace(out.begin(), out.end(), '_', ':');
    return out;
}

// Both "42" and "000042" give 42, so callers that need the leading zeros must keep the text.
// "1234567" fails on its length and "12a" because parsing stops before the end.
std::optional<std::uint32_t> bluetooth_passkey(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size() || text[0] == '+' || text[0] == '-') return std::nullopt;
    return n;
}

// Sorts a D-Bus error name into the words sent with PairingFailed. The tests look for parts of the
// name, so "AuthenticationRejected" and "AuthenticationCanceled" both become "rejected", and
// "AuthenticationTimeout" becomes "timeout". A missing or unknown name gives "other".
const char* bluetooth_pair_problem(const char* name) {
    if (!name) return "other";
    auto has = [&](const char* word) { return std::strstr(name, word) != nullptr; };
    if (has("Rejected") || has("Canceled")) return "rejected";
    if (has("AuthenticationFailed")) return "failed";
    if (has("Timeout") || has("NoReply") || has("ConnectionAttemptFailed")) return "timeout";
    if (has("InProgress")) return "busy";
    return "other";
}

namespace {

constexpr const char* bluetooth_interface = "org.tanvo.Shell1.Bluetooth";
constexpr const char* bluetooth_agent_path = "/org/tanvo/shelld/bluetooth_agent";
constexpr const char* bluez = "org.bluez";
constexpr const char* adapter_interface = "org.bluez.Adapter1";
constexpr const char* device_interface = "org.bluez.Device1";
constexpr const char* battery_interface = "org.bluez.Battery1";
constexpr const char* rejected = "org.bluez.Error.Rejected";
constexpr const char* canceled = "org.bluez.Error.Canceled";

// One BlueZ device object, keyed by its path. The fields fill in as properties arrive, so the
// address can still be empty; such a record isn't published.
struct bdev {
    std::string path, address, name, alias, icon;
    bool paired = false, trusted = false, connected = false;
    // 255 means that no battery level is known; levels that are read get capped at 100.
    std::uint8_t battery = 255;
};

// A device as the shell sees it. bluetooth_compute fills it by position, so the order of the
// fields matters, and the defaulted comparison lets whole lists be compared to find changes.
struct vdev {
    std::string address, name, kind;
    bool paired = false, connected = false;
    std::uint8_t battery = 255;
    bool operator==(const vdev&) const = default;
};

struct bluetooth_view {
    bool available = false, powered = false, blocked = false, discovering = false;
    std::vector<vdev> devs;
};

// One question or notice for the shell. Only the front of the list is ever marked shown, since new
// pairings go to the back.
struct pairing {
    std::uint32_t id = 0;
    // An owned reference, released in pairing_end or once method_answer has replied. Null for
    // "display" prompts, which BlueZ doesn't wait for.
    sd_bus_message* call = nullptr;  // BlueZ's call, while it waits for the answer
    std::string device, kind, code;
    std::uint32_t passkey = 0;
    bool shown = false;
};

struct {
    shelld* s = nullptr;
    bool present = false;
    // BlueZ's unique bus name. While it is empty from_bluez refuses every sender.
    std::string owner;
    std::optional<std::string> adapter;
    bool powered = false, discovering = false;
    std::string power_state;
    // Inserting or erasing moves the records, so a bdev pointer must not be kept across either.
    std::vector<bdev> devices;  // newest first
    source_ptr publish, discovery_stop;
    // How long a discovery may run before shelld stops it: one minute unless the environment sets
    // another time.
    std::uint64_t discovery_ms = 60'000;
    // The view last announced, which is also what property reads return.
    bluetooth_view shown;
    prompt_watcher watcher;
    bool registered = false;
    std::list<pairing> pairings;
    slot_ptr vtable_slot, agent_slot;
    std::vector<slot_ptr> matches;
} bluetooth_state;

bdev* device_at(std::string_view path) {
    for (bdev& d : bluetooth_state.devices)
        if (d.path == path) return &d;
    return nullptr;
}

// Finds or creates the record for a path. Creating one moves all the others, so pointers from
// device_at are dead afterwards.
bdev& device_record(std::string_view path) {
    if (bdev* d = device_at(path)) return *d;
    bluetooth_state.devices.insert(bluetooth_state.devices.begin(), bdev{.path = std::string(path)});
    return bluetooth_state.devices.front();
}

// The slash test keeps adapters with a common prefix apart: with adapter "/org/bluez/hci1" the
// path "/org/bluez/hci10/dev_x" has a "0" at that place and is refused, while
// "/org/bluez/hci1/dev_x" passes.
bool on_adapter(const bdev& d) {
    return bluetooth_state.adapter && d.path.size() > bluetooth_state.adapter->size() + 1 &&
           d.path.starts_with(*bluetooth_state.adapter) && d.path[bluetooth_state.adapter->size()] == '/';
}

// Looks only below the mirrored adapter, as another adapter may know the same device under a path
// of its own. Letter case in the address doesn't matter.
bdev* device_by_address(const char* address) {
    for (bdev& d : bluetooth_state.devices)
        if (on_adapter(d) && strcasecmp(d.address.c_str(), address) == 0) return &d;
    return nullptr;
}

std::string address_of(const std::string& path) {
    if (bdev* d = device_at(path); d && !d->address.empty()) return d->address;
    // A prompt can concern a device whose record is missing or has no address yet; BlueZ's path
    // carries the address too.
    return bluetooth_address_of_path(path);
}

// ---- publishing -------------------------------------------------------------------

bluetooth_view bluetooth_compute() {
    bluetooth_view v;
    // Without a system bus, BlueZ or an adapter the view keeps its defaults: everything off and no
    // devices.
    if (!bluetooth_state.s->sys || !bluetooth_state.present || !bluetooth_state.adapter) return v;
    v.available = true;
    v.powered = bluetooth_state.powered;
    v.discovering = bluetooth_state.discovering;
    v.blocked = bluetooth_state.power_state == "off-blocked";
    for (const bdev& d : bluetooth_state.devices) {
        std::string name = bluetooth_display_name(d.name, d.alias, d.paired);
        // Left out are devices of other adapters, those whose address hasn't arrived, and unpaired
        // ones without a name to show.
        if (!on_adapter(d) || d.address.empty() || (!d.paired && name.empty())) continue;
        v.devs.push_back({d.address, name, d.icon, d.paired, d.connected, d.battery});
    }
    // Connected devices come first, then paired ones, then by name without regard to case: a
    // connected "Zed" stands before a paired "alpha", and that before an unpaired "Aaron".
    std::sort(v.devs.begin(), v.devs.end(), [](const vdev& a, const vdev& b) {
        if (a.connected != b.connected) return a.connected;
        if (a.paired != b.paired) return a.paired;
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return v;
}

int bluetooth_on_publish(sd_event_source*, void*) {
    bluetooth_view v = bluetooth_compute();
    const bluetooth_view& o = bluetooth_state.shown;
    // Six places for at most five names, so the list always ends in the null that the strv call
    // needs.
    const char* names[6] = {};
    std::size_t k = 0;
    if (v.available != o.available) names[k++] = "Available";
    if (v.powered != o.powered) names[k++] = "Powered";
    if (v.blocked != o.blocked) names[k++] = "Blocked";
    if (v.discovering != o.discovering) names[k++] = "Discovering";
    if (v.devs != o.devs) names[k++] = "Devices";
    // This must come after the comparisons, as `o` refers to the same object, and before the
    // signal, since sd-bus calls bluetooth_get_property for the new values and that reads `shown`.
    bluetooth_state.shown = std::move(v);
    if (k)
        sd_bus_emit_properties_changed_strv(bluetooth_state.s->bus, shell_path, bluetooth_interface,
                                            const_cast<char**>(names));
    return 0;
}

void bluetooth_publish_later() {
    // Callers change the state first and may call this freely: if the view ends up equal to the
    // one shown, no signal goes out.
    if (bluetooth_state.s) shelld_later(bluetooth_state.s, bluetooth_state.publish, bluetooth_on_publish);
}

// ---- prompts ----------------------------------------------------------------------

int bluetooth_send_to_watcher(sd_bus_message* sig) {
    // Addressed to the watcher alone rather than broadcast, because a prompt can carry a PIN or
    // passkey.
    int r = sd_bus_message_set_destination(sig, bluetooth_state.watcher.name.c_str());
    return r < 0 ? r : sd_bus_send(bluetooth_state.s->bus, sig, nullptr);
}

// The one place where a pairing leaves the list. `error_name` refuses BlueZ's held call and is
// null when the call was answered already or its caller is gone; `tell` sends PairingCancelled,
// but only for a prompt the watcher has seen. The iterator is dead afterwards, and showing the
// next prompt is left to the caller.
void pairing_end(std::list<pairing>::iterator it, const char* error_name, bool tell) {
    pairing& p = *it;
    if (error_name && p.call) sd_bus_reply_method_errorf(p.call, error_name, "Not paired");
    if (tell && p.shown && !bluetooth_state.watcher.name.empty()) {
        sd_bus_message* sig = nullptr;
        if (sd_bus_message_new_signal(bluetooth_state.s->bus, &sig, shell_path, bluetooth_interface,
                                      "PairingCancelled") >= 0 &&
            sd_bus_message_append(sig, "u", p.id) >= 0)
            bluetooth_send_to_watcher(sig);
        sd_bus_message_unref(sig);
    }
    sd_bus_message_unref(p.call);
    bluetooth_state.pairings.erase(it);
}

void bluetooth_show_next() {
    // Prompts are shown one at a time: while the front one is shown, the rest wait. Each pass
    // either shows the front one and returns or removes it, so the loop ends.
    while (!bluetooth_state.pairings.empty() && !bluetooth_state.pairings.front().shown) {
        pairing& p = bluetooth_state.pairings.front();
        std::string name;
        if (bdev* d = device_at(p.device)) name = bluetooth_display_name(d->name, d->alias, d->paired);
        sd_bus_message* sig = nullptr;
        // Without a watcher this takes the failure branch below, which refuses the request instead
        // of leaving BlueZ waiting.
        int r = bluetooth_state.watcher.name.empty() ? -ENOTCONN : 0;
        if (r >= 0)
            r = sd_bus_message_new_signal(bluetooth_state.s->bus, &sig, shell_path, bluetooth_interface,
                                          "PairingRequested");
        if (r >= 0)
            r = sd_bus_message_append(sig, "usssus", p.id, address_of(p.device).c_str(), name.c_str(), p.kind.c_str(),
                                      p.passkey, p.code.c_str());
        if (r >= 0) r = bluetooth_send_to_watcher(sig);
        sd_bus_message_unref(sig);
        if (r >= 0) {
            p.shown = true;
            return;
        }
        shelld_log("warning", "couldn't ask the shell about pairing: %s", std::strerror(-r));
        // The watcher never got this prompt, so there is nothing to cancel there.
        pairing_end(bluetooth_state.pairings.begin(), rejected, false);
    }
}

void bluetooth_end_all(const char* error_name, bool tell) {
    while (!bluetooth_state.pairings.empty()) pairing_end(bluetooth_state.pairings.begin(), error_name, tell);
}

void end_for_device(const std::string& path) {
    for (auto it = bluetooth_state.pairings.begin(); it != bluetooth_state.pairings.end();) {
        // Taken first, because pairing_end erases the current element.
        auto next = std::next(it);
        if (it->device == path) pairing_end(it, canceled, true);
        it = next;
    }
    // The pairing just ended may have been the one on show, which frees the place for the next.
    bluetooth_show_next();
}

bool from_bluez(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    // The sender of a message is a unique name, so it is compared with the unique name of BlueZ's
    // owner and not with "org.bluez".
    return !bluetooth_state.owner.empty() && sender && bluetooth_state.owner == sender;
}

// A prompt for the shell; `waits`: BlueZ waits for the answer, else it is answered now.
int agent_ask(sd_bus_message* m, sd_bus_error* error, const char* device, const char* kind, std::uint32_t passkey,
              bool waits, std::string code = "") {
    if (!from_bluez(m)) return sd_bus_error_set(error, rejected, "Only bluetoothd may ask");
    // Refused at once: with no watcher nobody could answer, and BlueZ would wait in vain.
    if (bluetooth_state.watcher.name.empty()) return sd_bus_error_set(error, rejected, "Nobody is here to answer");
    // BlueZ calls DisplayPasskey again as digits are typed on the other device. Repeats are
    // acknowledged without a second prompt.
    if (!waits && std::any_of(bluetooth_state.pairings.begin(), bluetooth_state.pairings.end(),
                              [&](const pairing& p) { return p.device == device && p.kind == "display"; }))
        return sd_bus_reply_method_return(m, "");
    pairing p;
    // The test makes prompt_new_id avoid the numbers of pairings still in the list, so an answer
    // can match only one.
    p.id = prompt_new_id([](std::uint32_t id) {
        return std::any_of(bluetooth_state.pairings.begin(), bluetooth_state.pairings.end(),
                           [&](const pairing& x) { return x.id == id; });
    });
    p.device = device;
    p.kind = kind;
    p.passkey = passkey;
    p.code = std::move(code);
    // The reference keeps the call alive after this handler returns, so that method_answer or
    // pairing_end can reply to it later.
    if (waits) p.call = sd_bus_message_ref(m);
    bluetooth_state.pairings.push_back(std::move(p));
    // Returning 1 without a reply tells sd-bus that the call is handled; the reply follows later.
    // A notice is acknowledged here instead.
    int r = waits ? 1 : sd_bus_reply_method_return(m, "");
    bluetooth_show_next();
    return r;
}

std::string six_digits(std::uint32_t passkey) {
    char text[16];
    // Keeps leading zeros: 42 becomes "000042", the form in which passkeys are compared and typed.
    // The buffer also holds the ten digits of the largest 32-bit value.
    std::snprintf(text, sizeof text, "%06u", passkey);
    return text;
}

int agent_release(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!from_bluez(m)) return sd_bus_error_set(error, rejected, "Only bluetoothd may ask");
    // BlueZ has dropped the agent, so bluetooth_on_watcher_gone must not ask to unregister it
    // again.
    bluetooth_state.registered = false;
    bluetooth_end_all(canceled, true);
    return sd_bus_reply_method_return(m, "");
}

int agent_cancel(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!from_bluez(m)) return sd_bus_error_set(error, rejected, "Only bluetoothd may ask");
    // Cancel names no device or request, so every pairing is ended, not just the one on show.
    bluetooth_end_all(canceled, true);
    return sd_bus_reply_method_return(m, "");
}

int agent_request_pin(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* device = nullptr;
    int r = sd_bus_message_read(m, "o", &device);
    // The passkey is a mere placeholder here; method_answer builds the reply from the text the
    // shell sends.
    return r < 0 ? r : agent_ask(m, error, device, "pin", 0, true);
}

int agent_display_pin(sd_bus_message* m, void*, sd_bus_error* error) {
    const char *device = nullptr, *pin = nullptr;
    int r = sd_bus_message_read(m, "os", &device, &pin);
    if (r < 0) return r;
    // agent_ask checks the sender too, but the PIN is judged before that call, so the check must
    // also stand here.
    if (!from_bluez(m)) return sd_bus_error_set(error, rejected, "Only bluetoothd may ask");
    // The prompt carries its code as a number as well as text, so a PIN with letters or more than
    // six digits is refused.
    auto number = bluetooth_passkey(pin);
    if (!number) return sd_bus_error_set(error, rejected, "Only a number of up to six digits can be shown");
    // The number, and the PIN as it must be typed: its leading zeros count.
    return agent_ask(m, error, device, "display", *number, false, pin);
}

int agent_request_passkey(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* device = nullptr;
    int r = sd_bus_message_read(m, "o", &device);
    return r < 0 ? r : agent_ask(m, error, device, "passkey", 0, true);
}

int agent_display_passkey(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* device = nullptr;
    std::uint32_t passkey = 0;
    // Read because the signature has it, but not passed on; the prompt doesn't show how many
    // digits were typed.
    std::uint16_t entered = 0;
    int r = sd_bus_message_read(m, "ouq", &device, &passkey, &entered);
    return r < 0 ? r : agent_ask(m, error, device, "display", passkey, false, six_digits(passkey));
}

int agent_request_confirmation(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* device = nullptr;
    std::uint32_t passkey = 0;
    int r = sd_bus_message_read(m, "ou", &device, &passkey);
    // BlueZ waits for a yes or no. The code goes along as text so that the shell can show it with
    // its leading zeros.
    return r < 0 ? r : agent_ask(m, error, device, "confirm", passkey, true, six_digits(passkey));
}

int agent_request_authorization(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* device = nullptr;
    int r = sd_bus_message_read(m, "o", &device);
    return r < 0 ? r : agent_ask(m, error, device, "authorize", 0, true);
}

int agent_authorize_service(sd_bus_message* m, void*, sd_bus_error* error) {
    const char *device = nullptr, *uuid = nullptr;
    int r = sd_bus_message_read(m, "os", &device, &uuid);
    if (r < 0) return r;
    if (!from_bluez(m)) return sd_bus_error_set(error, rejected, "Only bluetoothd may ask");
    // A paired and trusted device may use its services without a prompt. on_paired sets Trusted
    // after a successful pairing, so devices paired through shelld normally pass here.
    if (bdev* d = device_at(device); d && d->paired && d->trusted) return sd_bus_reply_method_return(m, "");
    // The prompt is the same as for RequestAuthorization; the service's UUID isn't passed to the
    // shell.
    return agent_ask(m, error, device, "authorize", 0, true);
}

// The methods are marked unprivileged because sd-bus would otherwise demand privileges of the
// caller; the handlers check for BlueZ themselves. The sensitive flag, on the methods that carry a
// PIN or an entered passkey, has sd-bus wipe the message memory.
const sd_bus_vtable bluetooth_agent_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", agent_release, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("RequestPinCode", SD_BUS_ARGS("o", device), SD_BUS_RESULT("s", pincode), agent_request_pin,
                            SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD_WITH_ARGS("DisplayPinCode", SD_BUS_ARGS("o", device, "s", pincode), SD_BUS_NO_RESULT,
                            agent_display_pin, SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD_WITH_ARGS("RequestPasskey", SD_BUS_ARGS("o", device), SD_BUS_RESULT("u", passkey),
                            agent_request_passkey, SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD_WITH_ARGS("DisplayPasskey", SD_BUS_ARGS("o", device, "u", passkey, "q", entered), SD_BUS_NO_RESULT,
                            agent_display_passkey, SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD_WITH_ARGS("RequestConfirmation", SD_BUS_ARGS("o", device, "u", passkey), SD_BUS_NO_RESULT,
                            agent_request_confirmation, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("RequestAuthorization", SD_BUS_ARGS("o", device), SD_BUS_NO_RESULT,
                            agent_request_authorization, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("AuthorizeService", SD_BUS_ARGS("o", device, "s", uuid), SD_BUS_NO_RESULT,
                            agent_authorize_service, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", agent_cancel, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- agent registration -----------------------------------------------------------

void register_agent();

// A refusal is only logged: shelld stays registered and just isn't the default agent.
int on_default(sd_bus_message* answer, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_error(answer, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(answer);
        shelld_log("warning", "BlueZ didn't make shelld its default pairing agent: %s", e && e->name ? e->name : "?");
    }
    return 0;
}

void ask_default() {
    // BlueZ accepts only a registered agent as the default. Registration and a watcher can arrive
    // in either order, so both paths call this, and the earlier one may find nothing to do yet.
    if (!bluetooth_state.s || !bluetooth_state.s->sys || bluetooth_state.owner.empty() || !bluetooth_state.registered)
        return;
    sd_bus_call_method_async(bluetooth_state.s->sys, nullptr, bluez, "/org/bluez", "org.bluez.AgentManager1",
                             "RequestDefaultAgent", on_default, nullptr, "o", bluetooth_agent_path);
}

int bluetooth_on_registered(sd_bus_message* answer, void*, sd_bus_error*) {
    if (!bluetooth_state.s) return 0;
    if (sd_bus_message_is_method_error(answer, nullptr)) {
        const sd_bus_error* e = sd_bus_message_get_error(answer);
        shelld_log("warning", "BlueZ didn't take shelld as a pairing agent: %s", e && e->name ? e->name : "?");
        return 0;
    }
    if (!bluetooth_state.registered) shelld_log("info", "registered as BlueZ's pairing agent");
    bluetooth_state.registered = true;
    // A watcher may have bound itself before this answer came, when ask_default still had to
    // return early.
    if (!bluetooth_state.watcher.name.empty()) ask_default();
    return 0;
}

void register_agent() {
    sd_bus_call_method_async(bluetooth_state.s->sys, nullptr, bluez, "/org/bluez", "org.bluez.AgentManager1",
                             "RegisterAgent", bluetooth_on_registered, nullptr, "os", bluetooth_agent_path,
                             "KeyboardDisplay");
}

// Runs after a failed UnregisterAgent as well, since the answer isn't examined.
int on_unregistered(sd_bus_message*, void*, sd_bus_error*) {
    // Registered again, so it stays an agent without being the default one.
    if (bluetooth_state.s && !bluetooth_state.owner.empty()) register_agent();
    return 0;
}

int bluetooth_on_watcher_gone(sd_bus_track*, void*) {
    prompt_unwatch(bluetooth_state.watcher);
    // BlueZ calls still waiting are refused, as their answer could only have come from this
    // watcher.
    bluetooth_end_all(rejected, true);
    // BlueZ has no call for giving up the default role alone, so the agent is unregistered and
    // then registered anew by on_unregistered. `registered` stays false in between; a watcher that
    // binds in that time gets the default role through bluetooth_on_registered.
    if (bluetooth_state.registered && bluetooth_state.s->sys) {
        bluetooth_state.registered = false;
        sd_bus_call_method_async(bluetooth_state.s->sys, nullptr, bluez, "/org/bluez", "org.bluez.AgentManager1",
                                 "UnregisterAgent", on_unregistered, nullptr, "o", bluetooth_agent_path);
    }
    return 0;
}

// ---- reading BlueZ ----------------------------------------------------------------

struct bluetooth_read_ctx {
    std::string path;
    const char* interface;
    bool paired_before = false;
};

// Stores one property, for full reads and for change signals alike. A property that isn't used is
// skipped, so that the message stands at the next entry.
int bluetooth_apply_prop(const char* key, sd_bus_message* m, void* data) {
    auto* ctx = static_cast<bluetooth_read_ctx*>(data);
    std::string_view k = key, i = ctx->interface;
    if (i == adapter_interface) {
        if (k == "Powered") return shelld_variant_flag(m, bluetooth_state.powered);
        if (k == "Discovering") {
            int r = shelld_variant_flag(m, bluetooth_state.discovering);
            // The search is over, whoever ended it, so the pending automatic stop has nothing left
            // to do.
            if (r > 0 && !bluetooth_state.discovering) bluetooth_state.discovery_stop.reset();
            return r;
        }
        if (k == "PowerState") return shelld_variant_text(m, "s", bluetooth_state.power_state);
    } else if (i == device_interface) {
        // Any property of a device creates its record, so it doesn't matter which one arrives
        // first.
        bdev& d = device_record(ctx->path);
        if (k == "Address") return shelld_variant_text(m, "s", d.address);
        if (k == "Name") return shelld_variant_text(m, "s", d.name);
        if (k == "Alias") return shelld_variant_text(m, "s", d.alias);
        if (k == "Icon") return shelld_variant_text(m, "s", d.icon);
        if (k == "Paired") return shelld_variant_flag(m, d.paired);
        if (k == "Trusted") return shelld_variant_flag(m, d.trusted);
        if (k == "Connected") return shelld_variant_flag(m, d.connected);
    } else if (i == battery_interface && k == "Percentage") {
        std::uint8_t v = 0;
        int r = shelld_variant_read(m, "y", &v);
        // The cap keeps 255 free to mean "unknown": a reported 130 is stored as 100.
        if (r > 0) device_record(ctx->path).battery = std::min<std::uint8_t>(v, 100);
        return r;
    }
    return sd_bus_message_skip(m, "v");
}

// One interface's properties of the object `path`; the message is at its a{sv}.
int read_interface(sd_bus_message* m, const std::string& path, const char* interface) {
    std::string_view i = interface;
    if (i == adapter_interface) {
        // The first adapter met stays the chosen one until it is removed or BlueZ goes; properties
        // of any other are skipped whole.
        if (!bluetooth_state.adapter) bluetooth_state.adapter = path;
        if (*bluetooth_state.adapter != path) return sd_bus_message_skip(m, "a{sv}");
    } else if (i != device_interface && i != battery_interface) {
        return sd_bus_message_skip(m, "a{sv}");
    }
    // The context points to these constants and not into the message being read.
    static constexpr const char* names[] = {"org.bluez.Adapter1", "org.bluez.Device1", "org.bluez.Battery1"};
    bluetooth_read_ctx ctx{path, i == adapter_interface ? names[0] : i == device_interface ? names[1] : names[2]};
    bdev* before = i == device_interface ? device_at(path) : nullptr;
    // Noted before reading, which may overwrite the flag or move the records and so make `before`
    // useless.
    bool was_paired = before && before->paired;
    int r = shelld_read_props(m, bluetooth_apply_prop, &ctx);
    if (i == device_interface) {
        bdev* d = device_at(path);
        // On the change from unpaired to paired any prompt for the device is out of date. That
        // matters for "display" prompts, which have no BlueZ call whose end would close them.
        if (d && d->paired && !was_paired) end_for_device(path);
    }
    return r;
}

// a{sa{sv}}: the interfaces of one object.
int read_interfaces(sd_bus_message* m, const std::string& path) {
    int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
    if (r < 0) return r;
    // Entering gives 0 at the end of the array and a negative value on error. read_interface has
    // to consume its whole dictionary, or leaving the entry would fail.
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
        const char* interface = nullptr;
        if ((r = sd_bus_message_read(m, "s", &interface)) < 0) return r;
        if ((r = read_interface(m, path, interface)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int on_managed_objects(sd_bus_message* answer, void*, sd_bus_error*) {
    // An error answer, for example when BlueZ isn't running, changes nothing, so `present` stays
    // false at start.
    if (!bluetooth_state.s || sd_bus_message_is_method_error(answer, nullptr)) return 0;
    int r = sd_bus_message_enter_container(answer, 'a', "{oa{sa{sv}}}");
    while (r >= 0 && (r = sd_bus_message_enter_container(answer, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read(answer, "o", &path)) < 0) break;
        if ((r = read_interfaces(answer, path)) < 0) break;
        r = sd_bus_message_exit_container(answer);
    }
    if (!bluetooth_state.present) shelld_log("info", "Bluetooth is here");
    // Set even when reading broke off early; the objects read up to then are kept and published.
    bluetooth_state.present = true;
    bluetooth_publish_later();
    return 0;
}

void bluetooth_read_all() {
    // The answer is merged into the records at hand and removes none, so devices that are gone
    // must be dropped by the signal handlers.
    sd_bus_call_method_async(bluetooth_state.s->sys, nullptr, bluez, "/", "org.freedesktop.DBus.ObjectManager",
                             "GetManagedObjects", on_managed_objects, nullptr, "");
}

// The device records stay, but on_adapter fails for them without an adapter, so they are neither
// published nor found by address.
void forget_adapter() {
    bluetooth_state.adapter.reset();
    bluetooth_state.power_state.clear();
    bluetooth_state.powered = bluetooth_state.discovering = false;
    bluetooth_state.discovery_stop.reset();
}

int on_bluez_signal(sd_bus_message* m, void*, sd_bus_error*) {
    if (!bluetooth_state.s || !from_bluez(m)) return 0;
    std::string_view interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    std::string_view member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    std::string path = sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "";
    if (interface == "org.freedesktop.DBus.Properties" && member == "PropertiesChanged") {
        const char* iface = nullptr;
        if (sd_bus_message_read(m, "s", &iface) < 0) return 0;
        std::string_view i = iface;
        // An adapter's changes count only for the chosen one. With none chosen they are passed
        // over too, so an adapter is adopted only from a full read or InterfacesAdded, which list
        // its interfaces with their properties.
        if ((i == adapter_interface && bluetooth_state.adapter == path) || i == device_interface ||
            i == battery_interface)
            read_interface(m, path, iface);
    } else if (interface == "org.freedesktop.DBus.ObjectManager" && member == "InterfacesAdded") {
        const char* object = nullptr;
        if (sd_bus_message_read(m, "o", &object) < 0) return 0;
        read_interfaces(m, object);
    } else if (interface == "org.freedesktop.DBus.ObjectManager" && member == "InterfacesRemoved") {
        const char* object = nullptr;
        char** interfaces = nullptr;
        if (sd_bus_message_read(m, "o", &object) < 0 || sd_bus_message_read_strv(m, &interfaces) < 0) return 0;
        std::string o = object;
        for (char** p = interfaces; p && *p; ++p) {
            std::string_view i = *p;
            if (i == adapter_interface && bluetooth_state.adapter == o) {
                // With the chosen adapter gone, the new read lets another one that is still
                // plugged in take its place.
                forget_adapter();
                bluetooth_read_all();
            } else if (i == device_interface) {
                end_for_device(o);
                std::erase_if(bluetooth_state.devices, [&](const bdev& d) { return d.path == o; });
            } else if (i == battery_interface) {
                // The device itself is still there; only its battery level is unknown again.
                if (bdev* d = device_at(o)) d->battery = 255;
            }
            // sd_bus_message_read_strv hands over the array and its strings, so each string is
            // freed here and the array after the loop.
            std::free(*p);
        }
        std::free(interfaces);
    } else {
        return 0;
    }
    bluetooth_publish_later();
    return 0;
}

void bluez_owner_is(const char* owner) {
    bluetooth_state.owner = owner ? owner : "";
    // Needed for each new owner, as a restarted bluetoothd knows nothing of agents registered with
    // the former one.
    if (!bluetooth_state.owner.empty()) register_agent();
}

int bluetooth_on_name_owner(sd_bus_message* answer, void*, sd_bus_error*) {
    const char* owner = nullptr;
    // An error means that nobody owns the name yet; NameOwnerChanged will tell when somebody does.
    if (bluetooth_state.s && !sd_bus_message_is_method_error(answer, nullptr) &&
        sd_bus_message_read(answer, "s", &owner) >= 0)
        bluez_owner_is(owner);
    return 0;
}

int bluetooth_on_owner_changed(sd_bus_message* m, void*, sd_bus_error*) {
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (!bluetooth_state.s || sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (bluetooth_state.present) shelld_log("info", "bluetoothd has gone");
    // No error name, because the caller that waited is gone; the shell still has to close its
    // prompt.
    bluetooth_end_all(nullptr, true);
    bluetooth_state.devices.clear();
    forget_adapter();
    bluetooth_state.registered = bluetooth_state.present = false;
    bluetooth_state.owner.clear();
    bluetooth_publish_later();
    // The new owner is empty when BlueZ has only stopped. Otherwise the agent is registered and
    // everything read anew, since all of the old state was dropped above.
    if (new_owner && new_owner[0]) {
        bluez_owner_is(new_owner);
        bluetooth_read_all();
    }
    return 0;
}

// ---- methods ----------------------------------------------------------------------

int no_adapter(sd_bus_error* error) {
    return sd_bus_error_set(error, error_unavailable, "There's no Bluetooth adapter");
}

// The methods check this before they use the adapter's path, which is an empty optional when there
// is none.
bool usable() {
    return bluetooth_state.s->sys && bluetooth_state.present && bluetooth_state.adapter;
}

int method_set_powered(sd_bus_message* m, void*, sd_bus_error* error) {
    int on = 0;
    int r = sd_bus_message_read(m, "b", &on);
    if (r < 0) return r;
    if (!usable()) return no_adapter(error);
    // The mirrored value isn't touched here; it changes when BlueZ reports the new Powered state.
    return shelld_forward(bluetooth_state.s->sys, m, error, nullptr, bluez, bluetooth_state.adapter->c_str(),
                          "org.freedesktop.DBus.Properties", "Set", "ssv", adapter_interface, "Powered", "b", on);
}

int on_discovery_timer(sd_event_source*, std::uint64_t, void*) {
    bluetooth_state.discovery_stop.reset();
    // The adapter may have gone or the search ended in the meantime, and then there is nothing to
    // stop.
    if (bluetooth_state.adapter && bluetooth_state.discovering)
        sd_bus_call_method_async(bluetooth_state.s->sys, nullptr, bluez, bluetooth_state.adapter->c_str(),
                                 adapter_interface, "StopDiscovery", nullptr, nullptr, "");
    return 0;
}

// The timer starts only once BlueZ has agreed; a refusal is passed to the caller unchanged.
// `userdata` is the shell's own call, which still waits for its reply.
int on_discovery_started(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto* call = static_cast<sd_bus_message*>(userdata);
    if (sd_bus_message_is_method_error(answer, nullptr))
        return sd_bus_reply_method_error(call, sd_bus_message_get_error(answer));
    if (bluetooth_state.s) {
        // A repeated StartDiscovery gets the full time again instead of what was left of the
        // former timer.
        bluetooth_state.discovery_stop.reset();
        sd_event_source* timer = nullptr;
        // The timer takes microseconds, so the default 60,000 ms becomes 60,000,000.
        if (sd_event_add_time_relative(bluetooth_state.s->event, &timer, CLOCK_MONOTONIC,
                                       bluetooth_state.discovery_ms * 1000, 0, on_discovery_timer, nullptr) >= 0)
            bluetooth_state.discovery_stop.reset(timer);
    }
    return sd_bus_reply_method_return(call, "");
}

int method_start_discovery(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!usable()) return no_adapter(error);
    return shelld_forward(bluetooth_state.s->sys, m, error, on_discovery_started, bluez,
                          bluetooth_state.adapter->c_str(), adapter_interface, "StartDiscovery", "");
}

int method_stop_discovery(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!usable()) return no_adapter(error);
    bluetooth_state.discovery_stop.reset();
    // Stopping a search that isn't running counts as success, without asking BlueZ.
    if (!bluetooth_state.discovering) return sd_bus_reply_method_return(m, "");
    return shelld_forward(bluetooth_state.s->sys, m, error, nullptr, bluez, bluetooth_state.adapter->c_str(),
                          adapter_interface, "StopDiscovery", "");
}

// The device named by the call's address argument; sets the error when there's none.
bdev* device_of_call(sd_bus_message* m, sd_bus_error* error, int* r) {
    const char* address = nullptr;
    *r = sd_bus_message_read(m, "s", &address);
    if (*r < 0) return nullptr;
    if (!usable()) {
        *r = no_adapter(error);
        return nullptr;
    }
    // The pointer is good only until the device list changes. On null, `r` holds what the method
    // must return.
    bdev* d = device_by_address(address);
    if (!d) *r = sd_bus_error_set(error, error_not_found, "There's no device with that address");
    return d;
}

int device_forward(sd_bus_message* m, sd_bus_error* error, const char* member) {
    int r = 0;
    bdev* d = device_of_call(m, error, &r);
    if (!d) return r;
    return shelld_forward(bluetooth_state.s->sys, m, error, nullptr, bluez, d->path.c_str(), device_interface, member,
                          "");
}

int bluetooth_method_connect(sd_bus_message* m, void*, sd_bus_error* error) {
    return device_forward(m, error, "Connect");
}

int bluetooth_method_disconnect(sd_bus_message* m, void*, sd_bus_error* error) {
    return device_forward(m, error, "Disconnect");
}

int on_paired(sd_bus_message* answer, void* data, sd_bus_error*) {
    // Copied because the text belongs to the call's slot, which frees it through free_path.
    std::string path = static_cast<const char*>(data);
    if (!bluetooth_state.s) return 0;
    // Whatever the outcome, no prompt for this device has a purpose any more.
    end_for_device(path);
    if (!sd_bus_message_is_method_error(answer, nullptr)) {
        // Trusted lets agent_authorize_service accept the device's services without asking;
        // Connect then makes it usable at once. Neither answer is awaited.
        sd_bus_call_method_async(bluetooth_state.s->sys, nullptr, bluez, path.c_str(),
                                 "org.freedesktop.DBus.Properties", "Set", nullptr, nullptr, "ssv", device_interface,
                                 "Trusted", "b", 1);
        sd_bus_call_method_async(bluetooth_state.s->sys, nullptr, bluez, path.c_str(), device_interface, "Connect",
                                 nullptr, nullptr, "");
        return 0;
    }
    const sd_bus_error* e = sd_bus_message_get_error(answer);
    // Pair has long returned by now, so a failure can reach the shell only as a signal.
    sd_bus_emit_signal(bluetooth_state.s->bus, shell_path, bluetooth_interface, "PairingFailed", "ss",
                       address_of(path).c_str(), bluetooth_pair_problem(e ? e->name : nullptr));
    return 0;
}

void free_path(void* data) {
    std::free(data);
}

int method_pair(sd_bus_message* m, void*, sd_bus_error* error) {
    int r = 0;
    bdev* d = device_of_call(m, error, &r);
    if (!d) return r;
    if (d->paired) return sd_bus_reply_method_return(m, "");
    sd_bus_slot* slot = nullptr;
    // The device record may vanish before BlueZ answers, so the callback gets its own copy of the
    // path.
    char* path = strdup(d->path.c_str());
    if (!path) return -ENOMEM;
    r = sd_bus_call_method_async(bluetooth_state.s->sys, &slot, bluez, d->path.c_str(), device_interface, "Pair",
                                 on_paired, path, "");
    if (r < 0) {
        // The slot hasn't taken over the copy yet, so it must be freed here.
        std::free(path);
        return r;
    }
    // From here on the slot owns the path. Floating ties the slot to the bus connection, so giving
    // up our reference doesn't cancel the call, and the path is freed when the slot goes.
    sd_bus_slot_set_destroy_callback(slot, free_path);
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    // Answers at once, as pairing can last as long as the user takes over a prompt. Success shows
    // in the Devices property, failure as PairingFailed.
    return sd_bus_reply_method_return(m, "");
}

int method_remove(sd_bus_message* m, void*, sd_bus_error* error) {
    int r = 0;
    bdev* d = device_of_call(m, error, &r);
    if (!d) return r;
    std::string path = d->path;
    // Open prompts are cancelled first. The record itself stays until BlueZ reports the device's
    // interface as removed.
    end_for_device(path);
    return shelld_forward(bluetooth_state.s->sys, m, error, nullptr, bluez, bluetooth_state.adapter->c_str(),
                          adapter_interface, "RemoveDevice", "o", path.c_str());
}

int bluetooth_method_watch(sd_bus_message* m, void*, sd_bus_error* error) {
    int r = prompt_watch(bluetooth_state.s, bluetooth_state.watcher, m, error, bluetooth_on_watcher_gone);
    if (r < 0) return r;
    // Does nothing while registration is pending; bluetooth_on_registered then asks in its place.
    if (r == 1) ask_default();
    r = sd_bus_reply_method_return(m, "");
    // After the reply, so the shell knows that it is bound before a first PairingRequested reaches
    // it.
    bluetooth_show_next();
    return r;
}

int method_answer(sd_bus_message* m, void*, sd_bus_error* error) {
    sd_bus_message_sensitive(m);
    if (!prompt_from_watcher(bluetooth_state.watcher, m))
        return sd_bus_error_set(error, error_permission_denied, "Only the program showing the prompt may answer it");
    std::uint32_t id = 0;
    int accept = 0;
    const char* value = nullptr;
    int r = sd_bus_message_read(m, "ubs", &id, &accept, &value);
    if (r < 0) return r;
    // Found by number and not by place, so a late answer to a prompt that has ended gets an error
    // instead of applying to the next one.
    auto it = std::find_if(bluetooth_state.pairings.begin(), bluetooth_state.pairings.end(),
                           [&](const pairing& p) { return p.id == id; });
    if (it == bluetooth_state.pairings.end())
        return sd_bus_error_set(error, error_not_found, "There's no such request");
    // A "display" prompt has no call to answer, so any answer just dismisses it. For the others
    // this is the refusal, which pairing_end sends to BlueZ.
    if (!it->call || !accept) {
        pairing_end(it, rejected, false);
        bluetooth_show_next();
        return sd_bus_reply_method_return(m, "");
    }
    sd_bus_message* reply = nullptr;
    if (it->kind == "pin") {
        std::size_t n = std::strlen(value);
        // The pairing stays open on invalid input, here and for passkeys, so the shell can send
        // another answer with the same number.
        if (n < 1 || n > 16) return sd_bus_error_set(error, error_invalid_args, "A PIN is 1 to 16 characters");
        r = sd_bus_message_new_method_return(it->call, &reply);
        if (r >= 0) r = sd_bus_message_sensitive(reply);
        if (r >= 0) r = sd_bus_message_append(reply, "s", value);
    } else if (it->kind == "passkey") {
        auto passkey = bluetooth_passkey(value);
        if (!passkey) return sd_bus_error_set(error, error_invalid_args, "A passkey is up to six digits");
        r = sd_bus_message_new_method_return(it->call, &reply);
        if (r >= 0) r = sd_bus_message_sensitive(reply);
        // BlueZ wants the number itself: "000042" goes out as 42.
        if (r >= 0) r = sd_bus_message_append(reply, "u", *passkey);
    } else {
        // For "confirm" and "authorize" an empty reply means yes.
        r = sd_bus_message_new_method_return(it->call, &reply);
    }
    // With a null bus sd-bus uses the one the message belongs to, the system bus of BlueZ's call.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    if (r < 0) {
        // bluetoothd hears no; the shell that its answer didn't reach it.
        shelld_log("warning", "couldn't answer bluetoothd: %s", std::strerror(-r));
        pairing_end(it, rejected, false);
        bluetooth_show_next();
        return sd_bus_error_setf(error, error_unavailable, "Couldn't answer bluetoothd: %s", std::strerror(-r));
    }
    sd_bus_message_unref(it->call);
    // Cleared so that pairing_end doesn't release the reference a second time.
    it->call = nullptr;
    pairing_end(it, nullptr, false);
    bluetooth_show_next();
    return sd_bus_reply_method_return(m, "");
}

// ---- properties -------------------------------------------------------------------

int bluetooth_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                           sd_bus_error*) {
    // Reads the published view and not the live state, so a Get never runs ahead of the change
    // signals.
    const bluetooth_view& v = bluetooth_state.shown;
    std::string_view p = property;
    // A D-Bus boolean is passed to sd-bus as an int.
    auto b = [&](bool x) { return sd_bus_message_append(reply, "b", static_cast<int>(x)); };
    if (p == "Available") return b(v.available);
    if (p == "Powered") return b(v.powered);
    if (p == "Blocked") return b(v.blocked);
    if (p == "Discovering") return b(v.discovering);
    if (p == "Devices") {
        int r = sd_bus_message_open_container(reply, 'a', "(sssbby)");
        for (std::size_t i = 0; r >= 0 && i < v.devs.size(); ++i) {
            const vdev& d = v.devs[i];
            r = sd_bus_message_append(reply, "(sssbby)", d.address.c_str(), d.name.c_str(), d.kind.c_str(),
                                      static_cast<int>(d.paired), static_cast<int>(d.connected), d.battery);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    return -EINVAL;
}

#define BLUETOOTH_PROPERTY(name, type) \
    SD_BUS_PROPERTY(name, type, bluetooth_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)

// The property names must match those in bluetooth_on_publish and bluetooth_get_property, which
// compare and send them as plain text.
const sd_bus_vtable bluetooth_vtable[] = {
    SD_BUS_VTABLE_START(0),
    BLUETOOTH_PROPERTY("Available", "b"),
    BLUETOOTH_PROPERTY("Powered", "b"),
    BLUETOOTH_PROPERTY("Blocked", "b"),
    BLUETOOTH_PROPERTY("Discovering", "b"),
    BLUETOOTH_PROPERTY("Devices", "a(sssbby)"),
    SD_BUS_METHOD_WITH_ARGS("SetPowered", SD_BUS_ARGS("b", powered), SD_BUS_NO_RESULT, method_set_powered,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StartDiscovery", "", "", method_start_discovery, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopDiscovery", "", "", method_stop_discovery, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Connect", SD_BUS_ARGS("s", address), SD_BUS_NO_RESULT, bluetooth_method_connect,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Disconnect", SD_BUS_ARGS("s", address), SD_BUS_NO_RESULT, bluetooth_method_disconnect,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Pair", SD_BUS_ARGS("s", address), SD_BUS_NO_RESULT, method_pair,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Remove", SD_BUS_ARGS("s", address), SD_BUS_NO_RESULT, method_remove,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("WatchPairing", "", "", bluetooth_method_watch, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("AnswerPairing", SD_BUS_ARGS("u", request, "b", accept, "s", value), SD_BUS_NO_RESULT,
                            method_answer, SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_SIGNAL_WITH_ARGS("PairingRequested",
                            SD_BUS_ARGS("u", request, "s", address, "s", name, "s", kind, "u", passkey, "s", code), 0),
    SD_BUS_SIGNAL_WITH_ARGS("PairingCancelled", SD_BUS_ARGS("u", request), 0),
    SD_BUS_SIGNAL_WITH_ARGS("PairingFailed", SD_BUS_ARGS("s", address, "s", problem), 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int bluetooth_init(shelld* s) {
    bluetooth_state.s = s;
    bluetooth_state.shown = bluetooth_view{};
    if (const char* ms = std::getenv("SHELLD_BT_DISCOVERY_MS"); ms && ms[0]) {
        long v = std::strtol(ms, nullptr, 10);
        // Text that isn't a number reads as 0, so it leaves the default, as do zero and negative
        // values.
        if (v > 0) bluetooth_state.discovery_ms = static_cast<std::uint64_t>(v);
    }
    int r = shelld_serve(s, bluetooth_state.vtable_slot, shell_path, bluetooth_interface, bluetooth_vtable);
    if (r < 0) return r;
    // Without a system bus the interface is still served and reports Available as false.
    if (!s->sys) return 0;
    sd_bus_slot* slot = nullptr;
    r = sd_bus_add_object_vtable(s->sys, &slot, bluetooth_agent_path, "org.bluez.Agent1", bluetooth_agent_vtable,
                                 nullptr);
    // Not fatal: the adapter and its devices are still mirrored.
    if (r < 0)
        shelld_log("error", "couldn't serve the Bluetooth pairing agent: %s", std::strerror(-r));
    else
        bluetooth_state.agent_slot.reset(slot);
    // The matches are added before the first read is sent, so that a change made after BlueZ's
    // answer isn't missed.
    shelld_add_match(s->sys, bluetooth_state.matches,
                     "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'",
                     bluetooth_on_owner_changed, nullptr, "BlueZ");
    // Not matched by sender: the library compares a sender only with unique names, so the
    // handler checks it against BlueZ's.
    shelld_add_match(s->sys, bluetooth_state.matches,
                     "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                     "path_namespace='/org/bluez'",
                     on_bluez_signal, nullptr, "BlueZ");
    // No path here, since BlueZ's object manager sits at "/" and not below "/org/bluez".
    shelld_add_match(s->sys, bluetooth_state.matches, "type='signal',interface='org.freedesktop.DBus.ObjectManager'",
                     on_bluez_signal, nullptr, "BlueZ");
    bluetooth_read_all();
    sd_bus_call_method_async(s->sys, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", bluetooth_on_name_owner, nullptr, "s", bluez);
    return 0;
}

void bluetooth_finish() {
    // Comes first, while the buses and the watcher are still in place, so that BlueZ gets its
    // answers and the shell closes its prompt.
    bluetooth_end_all(canceled, true);
    prompt_unwatch(bluetooth_state.watcher);
    bluetooth_state.matches.clear();
    bluetooth_state.publish.reset();
    bluetooth_state.discovery_stop.reset();
    bluetooth_state.devices.clear();
    bluetooth_state.adapter.reset();
    bluetooth_state.shown = bluetooth_view{};
    bluetooth_state.owner.clear();
    bluetooth_state.present = bluetooth_state.registered = false;
    bluetooth_state.agent_slot.reset();
    bluetooth_state.vtable_slot.reset();
    // Async answers that arrive later find this null and return without touching the state.
    bluetooth_state.s = nullptr;
}

bool bluetooth_busy() {
    // True for any queued pairing, also for a "display" notice that no BlueZ call waits on.
    return !bluetooth_state.pairings.empty();
}

}  // namespace tanvo_shelld

// The Control Centre's Wi-Fi, VPN and Bluetooth actions, the password and pairing prompts
// and the sentences of their failures.
#include <algorithm>
#include <string>
#include <vector>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/services.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;
using K = Service_Request_Kind;

namespace {

// Wraps services_send for the requests on this page that carry at most a switch, a text and an id;
// secrets and pairing answers go out through their own calls.
void network_send(State& s, K kind, bool on = false, std::string_view text = {}, std::uint32_t id = 0) {
    services_send(s.services_chan.get(), kind, on, 0, text, id);
}

// Walks the list in order and hashes each item's identity until one equals the key, so with equal
// keys the first item wins. The pointer leads into the snapshot's own vector and is good only as
// long as that vector is kept unchanged.
template <class T, class Key>
const T* by_key(const std::vector<T>& list, std::uint64_t key, Key id) {
    for (const T& item : list)
        if (fnv1a(id(item)) == key) return &item;
    return nullptr;
}

// The size test comes first because substr would throw if the start wrapped round for a text
// shorter than the word.
bool ends_with(std::string_view s, std::string_view word) {
    return s.size() >= word.size() && s.substr(s.size() - word.size()) == word;
}

// Turns an open Control Centre to the page of a prompt and drops a power question that was waiting
// for its answer. With no surface nothing changes here, and the prompt itself stays in the state.
void show_prompt_page(Cc_State& cc, Cc_Page page) {
    if (!cc.surface) return;
    cc.page = page;
    cc.asking = Power_Action::None;
}

}  // namespace

const Wifi_Network* cc_network(const Services_Snapshot* snap, std::uint64_t key) {
    return snap ? by_key(snap->networks, key, [](const Wifi_Network& n) -> std::string_view { return n.name; })
                : nullptr;
}
const Net_Tunnel* cc_tunnel(const Services_Snapshot* snap, std::uint64_t key) {
    return snap ? by_key(snap->tunnels, key, [](const Net_Tunnel& t) -> std::string_view { return t.id; }) : nullptr;
}
const Bt_Device* cc_bt_device(const Services_Snapshot* snap, std::uint64_t key) {
    return snap ? by_key(snap->bt_devices, key, [](const Bt_Device& d) -> std::string_view { return d.address; })
                : nullptr;
}

// Frees every secret field, not just those the prompt used, then sets `secret` again so that the
// next text typed there is still treated as one. Resetting the prompt makes its id 0, which the
// rest of the code reads as no prompt.
void cc_prompt_end(Cc_State& cc) {
    for (veska::Text& t : cc.secret_fields) {
        veska::text_free(t);
        t.secret = true;
    }
    cc.prompt = {};
}

// Does for the PIN field and the pairing what cc_prompt_end does for the password prompt: id 0
// afterwards means that no pairing waits for an answer.
void cc_pairing_end(Cc_State& cc) {
    veska::text_free(cc.pin);
    cc.pin.secret = true;
    cc.pairing = {};
}

// Swapping with an empty string gives up the old buffer, where clear() could keep it. The timer of
// the join isn't stopped; when it fires it finds an empty name or a newer generation.
void cc_join_end(Cc_State& cc) {
    std::string().swap(cc.joining);
}

// The target decides which set of sentences applies: six pairs joined by five colons are a device,
// while an empty target has none and counts as a network. The results are string literals, so they
// outlive both arguments.
std::string_view network_failed_text(std::string_view target, std::string_view error, bool* bluetooth) {
    bool bt = std::ranges::count(target, ':') == 5;
    if (bluetooth) *bluetooth = bt;
    if (bt) {
        if (ends_with(error, ".Unavailable")) return "Bluetooth isn't running.";
        if (ends_with(error, ".NotFound")) return "That device isn't there any more.";
        return "Couldn't connect to the device.";
    }
    if (ends_with(error, ".Unavailable")) return "NetworkManager isn't running.";
    if (ends_with(error, ".NotFound")) return "That network or connection isn't there any more.";
    if (ends_with(error, ".ReadOnly"))
        return "That tunnel was started outside NetworkManager, so it can't be switched here.";
    // These words may stand anywhere in the error, unlike the endings above, which need their dot
    // and the end of the text.
    for (std::string_view word : {"PermissionDenied", "NotAuthorized", "AccessDenied"})
        if (error.find(word) != std::string_view::npos) return "Your account isn't allowed to change this.";
    return "Couldn't connect.";
}

// Names the device as the snapshot does and falls back to its address when there is no snapshot,
// no such device or an empty name. A device called Desk Speaker with the problem "timeout" gives
// "Couldn't pair with Desk Speaker: it didn't answer".
std::string pairing_failed_text(const Services_Snapshot* snap, std::string_view address, std::string_view problem) {
    std::string_view name = address;
    if (snap)
        for (const Bt_Device& d : snap->bt_devices)
            if (d.address == address && !d.name.empty()) {
                name = d.name;
                break;
            }
    std::string_view why = problem == "busy"       ? "it's pairing already"
                           : problem == "failed"   ? "the codes didn't match"
                           : problem == "timeout"  ? "it didn't answer"
                           : problem == "rejected" ? "pairing was declined"
                                                   : "something went wrong";
    return "Couldn't pair with " + std::string(name) + ": " + std::string(why);
}

// Handles one press. The switches set nothing in the state themselves: they send a request, and
// the pages draw them from the services snapshot. `snap` may be null, so each case either tests it
// or uses a lookup that does.
Cmd cc_network_action(State& s, const Cc& m) {
    Cc_State& cc = s.cc;
    const Services_Snapshot* snap = s.services.get();
    switch (m.kind) {
        case Cc_Kind::Open_Wifi:
            cc.page = Cc_Page::Wifi;
            cc.net_error.clear();
            network_send(s, K::Scan);
            return {};
        case Cc_Kind::Open_Vpn:
            cc.page = Cc_Page::Vpn;
            cc.net_error.clear();
            return {};
        case Cc_Kind::Wifi:
            network_send(s, K::Set_Wifi, m.on);
            return {};
        case Cc_Kind::Vpn: {
            if (!snap) return {};
            if (m.on) {
                // One tunnel NetworkManager manages is switched at once; otherwise the user picks.
                auto managed = std::ranges::count_if(snap->tunnels, [](const Net_Tunnel& t) { return t.managed; });
                if (managed == 1) {
                    auto t = std::ranges::find_if(snap->tunnels, [](const Net_Tunnel& t) { return t.managed; });
                    network_send(s, K::Set_Tunnel, true, t->id);
                } else {
                    cc.page = Cc_Page::Vpn;
                    cc.net_error.clear();
                }
                return {};
            }
            // Switching off goes to every managed tunnel that is on or still connecting, so
            // several requests may leave for one press. Tunnels outside NetworkManager are left as
            // they are.
            for (const Net_Tunnel& t : snap->tunnels)
                if (t.managed && (t.state == "on" || t.state == "connecting"))
                    network_send(s, K::Set_Tunnel, false, t.id);
            return {};
        }
        case Cc_Kind::Tunnel: {
            const Net_Tunnel* t = cc_tunnel(snap, m.gen);
            // A key whose tunnel has left the list, or a tunnel NetworkManager doesn't manage,
            // ends here without a request.
            if (!t || !t->managed) return {};
            cc.net_error.clear();
            network_send(s, K::Set_Tunnel, m.on, t->id);
            return {};
        }
        case Cc_Kind::Connect: {
            const Wifi_Network* n = cc_network(snap, m.gen);
            if (!n) return {};
            // Pressing the network in use sends nothing; it only opens or shuts the details with
            // their Disconnect button.
            if (n->connected) {
                cc.net_details = !cc.net_details;
                return {};
            }
            cc.net_error.clear();
            cc.net_details = false;
            network_send(s, K::Connect, false, n->name);
            cc_join_end(cc);
            cc.joining = n->name;
            // The generation ties the timer to this join. If join 4 starts at 0 s and join 5 at 10
            // s, the timer of 4 fires at 30 s and is ignored, and the timer of 5 can clear the
            // name at 40 s.
            ++cc.join_gen;
            return veska::delay(cc_join_timeout_ms, Msg{Cc{.kind = Cc_Kind::Join_Timeout, .gen = cc.join_gen}});
        }
        case Cc_Kind::Join_Timeout:
            if (m.gen == cc.join_gen) cc_join_end(cc);
            return {};
        case Cc_Kind::Disconnect:
            network_send(s, K::Disconnect);
            cc.net_details = false;
            return {};
        case Cc_Kind::Submit_Secrets: {
            // The loop below indexes secret_fields by the prompt's field number, so a prompt with
            // more than cc_secret_fields fields must not reach it.
            if (!cc.prompt.id || cc.prompt.fields.size() > std::size_t(cc_secret_fields)) return {};
            std::vector<std::string_view> names, values;
            for (std::size_t i = 0; i < cc.prompt.fields.size(); ++i) {
                names.push_back(cc.prompt.fields[i]);
                values.push_back(veska::text_view(cc.secret_fields[i]));
            }
            // Names and values are views into the prompt and its text fields, so they must be sent
            // before cc_prompt_end frees what they point to.
            services_send_secrets(s.services_chan.get(), cc.prompt.id, names, values);
            cc_prompt_end(cc);
            return {};
        }
        case Cc_Kind::Cancel_Secrets:
            if (!cc.prompt.id) return {};
            // The id has to be sent first, since cc_prompt_end sets it to 0.
            network_send(s, K::Cancel_Secrets, false, {}, cc.prompt.id);
            cc_prompt_end(cc);
            return {};
        case Cc_Kind::Open_Bluetooth:
            cc.page = Cc_Page::Bluetooth;
            cc.bt_failed.clear();
            if (snap && snap->bt && snap->bt_powered) network_send(s, K::Bt_Discover, true);
            return {};
        case Cc_Kind::Bluetooth:
            network_send(s, K::Set_Bluetooth, m.on);
            return {};
        case Cc_Kind::Bt_Device: {
            const Bt_Device* d = cc_bt_device(snap, m.gen);
            if (!d) return {};
            cc.bt_failed.clear();
            // Pairing is tested first: an unpaired device is asked to pair, a paired one is
            // disconnected or connected, whichever it isn't now.
            network_send(s,
                         !d->paired     ? K::Bt_Pair
                         : d->connected ? K::Bt_Disconnect
                                        : K::Bt_Connect,
                         false, d->address);
            return {};
        }
        case Cc_Kind::Pair_Accept:
            if (!cc.pairing.id) return {};
            // The PIN goes along whatever the kind of pairing, empty when nothing was typed, and
            // it is read before cc_pairing_end frees it.
            services_send_pairing(s.services_chan.get(), cc.pairing.id, true, veska::text_view(cc.pin));
            cc_pairing_end(cc);
            return {};
        case Cc_Kind::Pair_Decline:
            if (!cc.pairing.id) return {};
            services_send_pairing(s.services_chan.get(), cc.pairing.id, false, {});
            cc_pairing_end(cc);
            return {};
        default:
            return {};
    }
}

Cmd cc_update(State& s, Secrets_Requested m) {
    Cc_State& cc = s.cc;
    // A new request replaces the one on show, so what was typed for the old one is wiped before
    // the new prompt is stored.
    cc_prompt_end(cc);
    cc.prompt = {m.id, std::move(m.kind), std::move(m.name), std::move(m.fields), m.retry};
    ++cc.prompts_shown;
    cc.net_error.clear();
    cc_join_end(cc);
    // The page is worked out from `cc`, so the new prompt must already be in it.
    show_prompt_page(cc, cc_prompt_page(cc));
    return {};
}

Cmd cc_update(State& s, const Secrets_Cancelled& m) {
    // Id 0 withdraws whatever prompt is open; another id only its own, so a late cancel can't
    // close a newer prompt.
    if (m.id == 0 || m.id == s.cc.prompt.id) cc_prompt_end(s.cc);
    return {};
}

Cmd cc_update(State& s, const Network_Failed& m) {
    bool bt = false;
    std::string_view text = network_failed_text(m.target, m.error, &bt);
    if (bt) {
        s.cc.bt_failed = text;
    } else {
        s.cc.net_error = text;
        // Only a network failure ends the join; a Bluetooth one leaves the row saying that it is
        // connecting.
        cc_join_end(s.cc);
    }
    return {};
}

Cmd cc_update(State& s, Pairing_Requested m) {
    Cc_State& cc = s.cc;
    cc_pairing_end(cc);
    cc.pairing = {m.id, std::move(m.address), std::move(m.name), std::move(m.kind), m.passkey};
    ++cc.pairings_shown;
    cc.bt_failed.clear();
    // An open password prompt keeps its page, and the pairing waits in the state until the
    // Bluetooth page is drawn.
    if (!cc.prompt.id) show_prompt_page(cc, Cc_Page::Bluetooth);
    return {};
}

Cmd cc_update(State& s, const Pairing_Cancelled& m) {
    if (m.id == 0 || m.id == s.cc.pairing.id) cc_pairing_end(s.cc);
    return {};
}

Cmd cc_update(State& s, const Pairing_Failed& m) {
    // The sentence is built at once, so it keeps the device's name even if the device later leaves
    // the list.
    s.cc.bt_failed = pairing_failed_text(s.services.get(), m.address, m.problem);
    return {};
}

}  // namespace tanvo_shell

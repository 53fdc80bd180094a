/*
 * Carries the shell's requests to tanvo-shelld over the session bus and brings its state and
 * signals back to the loop. The loop's side only packs a Service_Request and puts it in the
 * channel of a Services_Link; the thread running services_work takes requests out and makes the
 * calls. That thread's one Pump holds the connection, the daemon's owner name and the snapshot.
 * Property answers and changes go into the snapshot and mark it dirty, and pump_post sends the
 * loop a copy. Each connection runs through set_up, follow, disconnect, pump_gone and pump_post,
 * in that order.
 */
#include "apps/tanvo_shell/core/services.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "apps/shellipc/shellipc.hpp"

namespace tanvo_shell {

namespace {

const std::string service{shellipc::service}, object{shellipc::object};
constexpr std::string_view bus_name = "org.freedesktop.DBus";

// The request is not kept for a later try when the channel refuses it: the line on stderr and the
// false result are the only traces of it.
bool channel_put(Services_Link& link, Service_Request r, const char* dropped) {
    if (channel_send(link, std::move(r))) return true;
    std::fprintf(stderr, "tanvo-shell: tanvo-shelld is behind; %s\n", dropped);
    return false;
}

// ---- Reading values ----

bool flag(const dbus::Value& v) {
    // A value of another type counts as false, so a malformed property reads as off.
    auto* b = dbus::as<bool>(v);
    return b && *b;
}
std::string str(const dbus::Value& v) {
    auto s = dbus::as_string(v);
    return s ? std::string(*s) : std::string();
}
// A missing number and a number of another type both give 0. The signal handlers rely on this,
// since they take an id of 0 for no id.
std::uint32_t u32(const dbus::Value& v) {
    auto* u = dbus::as<std::uint32_t>(v);
    return u ? *u : 0;
}
// A number clamped to [0, top], NaN and below 0 giving 0, truncated.
std::uint8_t clamped(const dbus::Value& v, double top) {
    double d = num(v);
    // Written as a negated comparison so that NaN, for which every comparison is false, leaves
    // here too. Converting NaN to an integer would be undefined. With a top of 100, 55.9 gives 55
    // and 250 gives 100.
    if (!(d > 0)) return 0;
    return static_cast<std::uint8_t>(std::min(d, top));
}
std::int64_t truncated(const dbus::Value& v) {
    double d = num(v);
    // An infinity gives 0 like NaN does, not the largest value.
    if (!std::isfinite(d)) return 0;
    // The bound lies a little under 2^63, about 9.223e18, because a cast of a double beyond the
    // integer's range is undefined. Numbers from 9.2e18 up are therefore all reported as
    // INT64_MAX.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

// Rebuilds a list from an array of structures of at least `need` fields; other items
// are skipped, and a value that is no array leaves the list empty.
template <class T, class Read>
void read_list(std::vector<T>& list, const dbus::Value& v, std::size_t need, Read read) {
    list.clear();
    auto* a = dbus::as<dbus::Array>(v);
    if (!a) return;
    for (const dbus::Value& item : a->items) {
        const dbus::Struct* s = dbus::as_struct(item);
        // This check is what lets the readers index the fields without looking: a reader that uses
        // f[5] must pass a need of 6. Longer structures pass, so fields added at the end do no
        // harm.
        if (!s || s->fields.size() < need) continue;
        list.push_back(read(s->fields));
    }
    // The lists live in a snapshot that is copied for each post, and a long list that has become
    // short gives its spare memory back here.
    list.shrink_to_fit();
}

void read_strings(std::vector<std::string>& list, const dbus::Value& v) {
    // Cleared first, so a value that is no list of strings leaves an empty list and not the old
    // one.
    list.clear();
    if (auto ss = dbus::as_strings(v))
        for (std::string_view s : *ss) list.emplace_back(s);
}

void read_devices(std::vector<Audio_Device>& l, const dbus::Value& v) {
    read_list(l, v, 2, [](auto& f) { return Audio_Device{str(f[0]), str(f[1])}; });
}
void read_modes(std::vector<Audio_Mode>& l, const dbus::Value& v) {
    read_list(l, v, 6,
              [](auto& f) { return Audio_Mode{str(f[0]), str(f[1]), str(f[2]), str(f[3]), str(f[4]), flag(f[5])}; });
}
void read_networks(std::vector<Wifi_Network>& l, const dbus::Value& v) {
    // The strength is a percentage held in one byte, so it is cut to 100 before it is narrowed.
    read_list(l, v, 5,
              [](auto& f) { return Wifi_Network{str(f[0]), clamped(f[1], 100), str(f[2]), flag(f[3]), flag(f[4])}; });
}
void read_tunnels(std::vector<Net_Tunnel>& l, const dbus::Value& v) {
    read_list(l, v, 6, [](auto& f) {
        // The wire order differs from the order of the members here: field 4 is the managed flag
        // and field 5 the problem text.
        return Net_Tunnel{.id = str(f[0]),
                          .name = str(f[1]),
                          .kind = str(f[2]),
                          .state = str(f[3]),
                          .problem = str(f[5]),
                          .managed = flag(f[4])};
    });
}
void read_bt_devices(std::vector<Bt_Device>& l, const dbus::Value& v) {
    read_list(l, v, 6, [](auto& f) {
        // The last number is only limited to what a byte can hold, without a percentage's bound of
        // 100.
        return Bt_Device{str(f[0]), str(f[1]), str(f[2]), flag(f[3]), flag(f[4]), clamped(f[5], 255)};
    });
}
void read_badges(std::vector<App_Badge>& l, const dbus::Value& v) {
    read_list(l, v, 6, [](auto& f) {
        return App_Badge{str(f[0]), truncated(f[1]), flag(f[2]), num(f[3]), flag(f[4]), flag(f[5])};
    });
}

// One property of one interface into the snapshot; unknown names are ignored.
void apply_one(Services_Snapshot& s, std::size_t iface, std::string_view k, const dbus::Value& v) {
    // The case numbers are positions in services_ifaces, as iface_index finds them, so a change of
    // that list's order must be made here as well. A value of the wrong type resets a flag or a
    // number to its zero value, while set_str leaves the earlier text in place.
    switch (iface) {
        case 0:  // Audio
            if (k == "OutputAvailable")
                s.audio = flag(v);
            else if (k == "Output")
                set_str(s.output, v);
            else if (k == "OutputDescription")
                set_str(s.output_description, v);
            else if (k == "OutputPort")
                set_str(s.output_port, v);
            else if (k == "OutputVolume")
                s.volume = num(v);
            else if (k == "OutputMuted")
                s.muted = flag(v);
            else if (k == "Outputs")
                read_devices(s.outputs, v);
            else if (k == "OutputModes")
                read_modes(s.output_modes, v);
            else if (k == "InputAvailable")
                s.input_ok = flag(v);
            else if (k == "Input")
                set_str(s.input, v);
            else if (k == "InputDescription")
                set_str(s.input_description, v);
            else if (k == "InputPort")
                set_str(s.input_port, v);
            else if (k == "InputVolume")
                s.input_volume = num(v);
            else if (k == "InputMuted")
                s.input_muted = flag(v);
            else if (k == "Inputs")
                read_devices(s.inputs, v);
            else if (k == "InputInUseBy")
                read_strings(s.input_in_use_by, v);
            return;
        case 1:  // Brightness
            if (k == "Available")
                s.brightness_ok = flag(v);
            else if (k == "Brightness")
                s.brightness = num(v);
            return;
        case 2:  // Power
            if (k == "BatteryPresent")
                s.battery = flag(v);
            else if (k == "OnBattery")
                s.on_battery = flag(v);
            else if (k == "Percentage")
                s.percentage = num(v);
            else if (k == "TimeToEmpty")
                s.time_to_empty = truncated(v);
            else if (k == "TimeToFull")
                s.time_to_full = truncated(v);
            else if (k == "Profile")
                set_str(s.profile, v);
            else if (k == "Profiles")
                read_strings(s.profiles, v);
            else if (k == "CanSuspend")
                s.can_suspend = flag(v);
            else if (k == "CanReboot")
                s.can_reboot = flag(v);
            else if (k == "CanPowerOff")
                s.can_power_off = flag(v);
            return;
        case 3:  // Media
            if (k == "Player")
                set_str(s.player, v);
            else if (k == "Identity")
                set_str(s.player_name, v);
            else if (k == "Status")
                set_str(s.status, v);
            else if (k == "Title")
                set_str(s.title, v);
            else if (k == "Artist")
                set_str(s.artist, v);
            else if (k == "CanGoNext")
                s.can_next = flag(v);
            else if (k == "CanGoPrevious")
                s.can_prev = flag(v);
            else if (k == "CanPlayPause")
                s.can_play_pause = flag(v);
            return;
        case 4:  // Notifications
            if (k == "DoNotDisturb") s.dnd = flag(v);
            return;
        case 5:  // Network
            if (k == "Available")
                s.net = flag(v);
            else if (k == "State")
                set_str(s.net_state, v);
            else if (k == "Primary")
                set_str(s.net_primary, v);
            else if (k == "WiredConnected")
                s.wired = flag(v);
            else if (k == "WifiPresent")
                s.wifi_present = flag(v);
            else if (k == "WifiEnabled")
                s.wifi_enabled = flag(v);
            else if (k == "WifiBlocked")
                s.wifi_blocked = flag(v);
            else if (k == "WifiNetwork")
                set_str(s.wifi_network, v);
            else if (k == "WifiStrength")
                s.wifi_strength = clamped(v, 100);
            else if (k == "Ip4Address")
                set_str(s.ip4_address, v);
            else if (k == "Ip4Gateway")
                set_str(s.ip4_gateway, v);
            else if (k == "Ip4Dns")
                set_str(s.ip4_dns, v);
            else if (k == "Ip4Interface")
                set_str(s.ip4_interface, v);
            else if (k == "Networks")
                read_networks(s.networks, v);
            else if (k == "Tunnels")
                read_tunnels(s.tunnels, v);
            return;
        case 6:  // Bluetooth
            if (k == "Available")
                s.bt = flag(v);
            else if (k == "Powered")
                s.bt_powered = flag(v);
            else if (k == "Blocked")
                s.bt_blocked = flag(v);
            else if (k == "Discovering")
                s.bt_discovering = flag(v);
            else if (k == "Devices")
                read_bt_devices(s.bt_devices, v);
            return;
        case 7:  // Radios
            if (k == "Available")
                s.radios = flag(v);
            else if (k == "Airplane")
                s.airplane = flag(v);
            else if (k == "HardwareBlocked")
                s.radios_blocked = flag(v);
            return;
        case 8:  // Badges
            if (k == "Badges") read_badges(s.badges, v);
            return;
        default:
            return;
    }
}

// The returned position serves both as the case in apply_one and as the index pump_read takes. An
// interface that isn't in the list gives nullopt, and its properties are then ignored.
std::optional<std::size_t> iface_index(std::string_view iface) {
    for (std::size_t i = 0; i < services_ifaces.size(); ++i)
        if (services_ifaces[i] == iface) return i;
    return std::nullopt;
}

// Fits only the handlers that were registered with the Pump itself as user pointer. on_get_all and
// on_net_reply receive a context of their own and reach the Pump through it.
Pump& pump_of(void* user) {
    return *static_cast<Pump*>(user);
}
// Signals count only from the daemon's current owner.
bool from_owner(const Pump& p, const dbus::Message& m) {
    // The bus stamps messages with the sender's unique name, so the comparison is with the owner
    // learnt from the bus and not with the service's name. While the owner is unknown it is empty,
    // and the first test keeps a message with an empty sender from matching it.
    return !p.owner.empty() && m.sender == p.owner;
}
const dbus::Value* arg(const dbus::Message& m, std::size_t i) {
    return i < m.body.size() ? &m.body[i] : nullptr;
}

// ---- Calls ----

dbus::Message shell_call(std::string_view iface, std::string_view member, std::vector<dbus::Value> args = {}) {
    return dbus::method_call(service, object, std::string(iface), std::string(member), std::move(args));
}
std::string iface_name(std::string_view suffix) {
    // The suffix Audio gives org.tanvo.Shell1.Audio.
    return "org.tanvo.Shell1." + std::string(suffix);
}

// Sends a call that expects no reply; a message that held a secret is wiped after.
void send_no_reply(Pump& p, dbus::Message m, bool secret = false) {
    // With this flag the daemon need not answer, so a refusal of such a call is never heard of.
    // Requests whose failure must reach the user go through net_call instead.
    m.flags |= dbus::No_Reply_Expected;
    if (p.conn) (void)dbus::send(*p.conn, m);
    // Outside the test of the connection, so the values are wiped even when there was nothing to
    // send them on.
    if (secret) dbus::wipe_values(m.body);
}

// Allocated for each call and deleted by on_get_all. The Pump it points to lives in services_work,
// which disconnects, and so ends the pending calls, before that Pump goes away.
struct Get_All_Ctx {
    Pump* pump;
    std::size_t iface;
};

void on_get_all(dbus::Connection& c, const dbus::Message* reply, dbus::Error e, void* user) {
    // Takes the context over before the first return, so it is freed on the failing paths too.
    std::unique_ptr<Get_All_Ctx> ctx(static_cast<Get_All_Ctx*>(user));
    // A failed read changes nothing, so shelld stays false until some interface has been answered.
    if (e != dbus::Error::None || !reply || reply->body.empty()) return;
    Pump& p = *ctx->pump;
    if (!p.snap.shelld) {
        // The first answer of this daemon instance: the watches again, and its list.
        p.snap.shelld = true;
        p.dirty = true;
        // A daemon that has just started knows nothing of earlier wishes, so those kept in the
        // Pump are sent again. The other interfaces' answers find shelld set and skip this block.
        if (p.watch_secrets) send_no_reply(p, shell_call(iface_name("Network"), "WatchSecrets"));
        if (p.watch_pairing) send_no_reply(p, shell_call(iface_name("Bluetooth"), "WatchPairing"));
        dbus::Message list = shell_call(iface_name("Notifications"), "List");
        (void)dbus::call_async(c, list, on_notifications_list, &p);
    }
    pump_apply(p, services_ifaces[ctx->iface], reply->body.front());
}

void pump_read(Pump& p, std::size_t iface) {
    if (!p.conn) return;
    auto* ctx = new Get_All_Ctx{&p, iface};
    dbus::Message m = dbus::method_call(service, object, "org.freedesktop.DBus.Properties", "GetAll",
                                        {dbus::Value(std::string(services_ifaces[iface]))});
    // Once the call is under way the context belongs to on_get_all. If the call can't be started
    // it is still owned here.
    if (!dbus::call_async(*p.conn, m, on_get_all, ctx)) delete ctx;
}

void pump_read_all(Pump& p) {
    for (std::size_t i = 0; i < services_ifaces.size(); ++i) pump_read(p, i);
}

// Holds its own copy of the target, because the request the text came from is destroyed long
// before the reply arrives.
struct Net_Ctx {
    Pump* pump;
    std::string target;
};

void on_net_reply(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    std::unique_ptr<Net_Ctx> ctx(static_cast<Net_Ctx*>(user));
    // Success is not reported from here: the loop learns of it through the property changes the
    // daemon sends.
    if (e == dbus::Error::None) return;
    // Only an error the other side answered with has a name worth passing on. Any other failure,
    // and a remote error without a name, is reported as error_unavailable.
    std::string error(error_unavailable);
    if (e == dbus::Error::Remote && reply && !reply->error_name.empty()) error = reply->error_name;
    pump_send(*ctx->pump, Msg{Network_Failed{std::move(ctx->target), std::move(error)}});
}

void net_call(Pump& p, std::string_view iface, std::string_view member, std::vector<dbus::Value> args,
              std::string_view target) {
    // Without a connection nothing is posted, so it is for the caller to make sure there is one.
    // batch_run does so before it calls carry_out.
    if (!p.conn) return;
    auto* ctx = new Net_Ctx{&p, std::string(target)};
    dbus::Message m = shell_call(iface, member, std::move(args));
    if (!dbus::call_async(*p.conn, m, on_net_reply, ctx)) delete ctx;
}

dbus::Value s_arg(std::string_view s) {
    return dbus::Value(std::string(s));
}

// The one call of a request while the daemon is present.
void carry_out(Pump& p, Service_Request& r) {
    using K = Service_Request_Kind;
    const std::string audio = iface_name("Audio"), power = iface_name("Power"), media = iface_name("Media"),
                      network = iface_name("Network"), bluetooth = iface_name("Bluetooth"),
                      notifications = iface_name("Notifications");
    // Needs a live connection, which batch_run has checked. Connect, Set_Tunnel, Bt_Connect and
    // Bt_Pair use net_call, so that a failure comes back to the loop under r.text; Read_Inhibitors
    // has its own reply handler, and the other calls are sent without waiting for an answer.
    switch (r.kind) {
        case K::Set_Volume:
            return send_no_reply(p, shell_call(audio, "SetOutputVolume", {dbus::Value(r.value)}));
        case K::Set_Muted:
            return send_no_reply(p, shell_call(audio, "SetOutputMuted", {dbus::Value(r.on)}));
        case K::Set_Output:
            return send_no_reply(p, shell_call(audio, "SetDefaultOutput", {s_arg(r.text)}));
        case K::Set_Brightness:
            return send_no_reply(p, shell_call(iface_name("Brightness"), "Set", {dbus::Value(r.value)}));
        case K::Set_Profile:
            return send_no_reply(p, shell_call(power, "SetProfile", {s_arg(r.text)}));
        case K::Set_Input_Volume:
            return send_no_reply(p, shell_call(audio, "SetInputVolume", {dbus::Value(r.value)}));
        case K::Set_Input_Muted:
            return send_no_reply(p, shell_call(audio, "SetInputMuted", {dbus::Value(r.on)}));
        case K::Set_Input:
            return send_no_reply(p, shell_call(audio, "SetDefaultInput", {s_arg(r.text)}));
        case K::Set_Output_Mode:
            return send_no_reply(p, shell_call(audio, "SetOutputMode", {s_arg(r.text), s_arg(r.text2)}));
        case K::Play_Pause:
            return send_no_reply(p, shell_call(media, "PlayPause", {s_arg(r.text)}));
        case K::Next:
            return send_no_reply(p, shell_call(media, "Next", {s_arg(r.text)}));
        case K::Previous:
            return send_no_reply(p, shell_call(media, "Previous", {s_arg(r.text)}));
        case K::Set_Dnd:
            // Do-not-disturb is a property and not a method, so it is written through the standard
            // Properties interface, whose Set takes the value wrapped in a variant.
            return send_no_reply(
                p, dbus::method_call(service, object, "org.freedesktop.DBus.Properties", "Set",
                                     {s_arg(notifications), s_arg("DoNotDisturb"), dbus::variant(dbus::Value(r.on))}));
        case K::Lock:
            return send_no_reply(p, shell_call(power, "Lock"));
        case K::Suspend:
            return send_no_reply(p, shell_call(power, "Suspend"));
        case K::Reboot:
            return send_no_reply(p, shell_call(power, "Reboot"));
        case K::Power_Off:
            return send_no_reply(p, shell_call(power, "PowerOff"));
        case K::Read_Inhibitors: {
            dbus::Message m = shell_call(power, "Inhibitors");
            // If the call can't be started, on_inhibitors will not post the answer, so an empty
            // one is posted here and the asker isn't left waiting.
            if (!dbus::call_async(*p.conn, m, on_inhibitors, &p)) pump_send(p, Msg{Inhibitors_Read{}});
            return;
        }
        case K::Set_Wifi:
            return send_no_reply(p, shell_call(network, "SetWifiEnabled", {dbus::Value(r.on)}));
        case K::Scan:
            return send_no_reply(p, shell_call(network, "Scan"));
        case K::Connect:
            return net_call(p, network, "Connect", {s_arg(r.text)}, r.text);
        case K::Disconnect:
            return send_no_reply(p, shell_call(network, "Disconnect"));
        case K::Set_Tunnel:
            return net_call(p, network, "SetTunnel", {s_arg(r.text), dbus::Value(r.on)}, r.text);
        case K::Provide_Secrets: {
            // Moved into place, never copied: the message's body holds the only copy, wiped
            // once it is written.
            std::vector<dbus::Value> args;
            args.reserve(2);
            args.emplace_back(r.id);
            args.emplace_back(secrets_dict(r.secret.bytes));
            return send_no_reply(p, shell_call(network, "ProvideSecrets", std::move(args)), true);
        }
        case K::Cancel_Secrets:
            return send_no_reply(p, shell_call(network, "CancelSecrets", {dbus::Value(r.id)}));
        case K::Set_Bluetooth:
            return send_no_reply(p, shell_call(bluetooth, "SetPowered", {dbus::Value(r.on)}));
        case K::Bt_Discover:
            return send_no_reply(p, shell_call(bluetooth, r.on ? "StartDiscovery" : "StopDiscovery"));
        case K::Bt_Connect:
            return net_call(p, bluetooth, "Connect", {s_arg(r.text)}, r.text);
        case K::Bt_Disconnect:
            return send_no_reply(p, shell_call(bluetooth, "Disconnect", {s_arg(r.text)}));
        case K::Bt_Pair:
            return net_call(p, bluetooth, "Pair", {s_arg(r.text)}, r.text);
        case K::Answer_Pairing: {
            const auto& b = r.secret.bytes;
            // Built in place like the secrets above: a braced list would copy its values into the
            // vector and leave a second string with the typed code that nothing wipes. The reserve
            // keeps the vector from growing in between.
            std::vector<dbus::Value> args;
            args.reserve(3);
            args.emplace_back(r.id);
            args.emplace_back(r.on);
            args.emplace_back(std::string(reinterpret_cast<const char*>(b.data()), b.size()));
            return send_no_reply(p, shell_call(bluetooth, "AnswerPairing", std::move(args)), true);
        }
        case K::Set_Airplane:
            return send_no_reply(p, shell_call(iface_name("Radios"), "SetAirplane", {dbus::Value(r.on)}));
        case K::Dismiss:
            return send_no_reply(p, shell_call(notifications, "Dismiss", {dbus::Value(r.id)}));
        case K::Dismiss_All:
            return send_no_reply(p, shell_call(notifications, "DismissAll"));
        case K::Invoke_Action:
            return send_no_reply(
                p, shell_call(notifications, "InvokeAction", {dbus::Value(r.id), s_arg(r.text), s_arg(r.text2)}));
        // take_watch has consumed these before carry_out is reached.
        case K::Watch_Secrets:
        case K::Watch_Pairing:
            return;
    }
}

// The watch requests are remembered whatever happens; they are sent once per daemon.
bool take_watch(Pump& p, const Service_Request& r) {
    using K = Service_Request_Kind;
    if (r.kind == K::Watch_Secrets) {
        // Sent at once only when the wish is new and a daemon has answered. Otherwise it is just
        // recorded, and on_get_all sends it with the daemon's first answer, so a repeated request
        // causes no second call.
        if (!p.watch_secrets && p.snap.shelld && p.conn)
            send_no_reply(p, shell_call(iface_name("Network"), "WatchSecrets"));
        p.watch_secrets = true;
        return true;
    }
    if (r.kind == K::Watch_Pairing) {
        if (!p.watch_pairing && p.snap.shelld && p.conn)
            send_no_reply(p, shell_call(iface_name("Bluetooth"), "WatchPairing"));
        p.watch_pairing = true;
        return true;
    }
    // False leaves the request to batch_run.
    return false;
}

// Empties the channel in the order the requests were put in, and returns an empty list when there
// are none.
std::vector<Service_Request> take_all(Services_Link& link) {
    std::vector<Service_Request> out;
    while (auto r = channel_take(link)) out.push_back(std::move(*r));
    return out;
}

// The number read is of no interest, since the requests themselves are in the channel. The read
// only quiets the descriptor, which would otherwise make the next poll return at once.
void drain_wake(int fd) {
    std::uint64_t n;
    [[maybe_unused]] ssize_t got = ::read(fd, &n, sizeof n);
}

// Between connections: requests are dropped, the watch wishes kept. About 2 s, or less
// when the shell ends.
void pump_sleep(Pump& p) {
    // Eight rounds of at most 250 ms make 2 s at the longest. A wake ends its round early, and the
    // stop flag is looked at before each round, so the end of the shell is noticed within about
    // 250 ms.
    for (int round = 0; round < 8; ++round) {
        if (veska::job_stopped(*p.job)) return;
        pollfd pf{p.link->fd, POLLIN, 0};
        if (::poll(&pf, 1, 250) > 0) drain_wake(p.link->fd);
        for (Service_Request& r : take_all(*p.link)) {
            // Only noted here, as there is no connection to send on. The first answer of the next
            // daemon makes on_get_all send them.
            if (r.kind == Service_Request_Kind::Watch_Secrets) p.watch_secrets = true;
            if (r.kind == Service_Request_Kind::Watch_Pairing) p.watch_pairing = true;
        }
    }
}

void add_match(dbus::Connection& c, std::string rule) {
    dbus::Message m = dbus::method_call(std::string(bus_name), "/org/freedesktop/DBus", std::string(bus_name),
                                        "AddMatch", {dbus::Value(std::move(rule))});
    // Waits for the bus's answer, up to 5 s, so the rule is in force before set_up goes on to the
    // next step. A failure is not reported; the signals of that rule then simply don't arrive.
    dbus::Call_Result r = dbus::call(c, m, 5000);
    dbus::close_fds(r.reply);
}

void set_up(Pump& p) {
    dbus::Connection& c = *p.conn;
    // The order in set_up matters: first the match rules, then the handlers, and only then the
    // questions about the owner and the properties. Asked the other way round, a change between
    // the answer and the rule would be missed and the snapshot would stay stale.
    const std::string from_shell = "type='signal',sender='org.tanvo.Shell1',";
    add_match(c, from_shell +
                     "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='/org/tanvo/Shell1'");
    add_match(c, from_shell + "interface='org.tanvo.Shell1.Network',path='/org/tanvo/Shell1'");
    add_match(c, from_shell + "interface='org.tanvo.Shell1.Bluetooth',path='/org/tanvo/Shell1'");
    add_match(c, from_shell + "interface='org.tanvo.Shell1.Notifications',path='/org/tanvo/Shell1'");
    // The arg0 filter limits this to the daemon's own name; without it every program joining or
    // leaving the bus would wake the thread.
    add_match(c, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.tanvo.Shell1'");
    struct Handler_Row {
        std::string_view iface, member;
        dbus::Signal_Proc proc;
    };
    const Handler_Row rows[] = {
        {"org.freedesktop.DBus.Properties", "PropertiesChanged", on_properties_changed},
        {"org.tanvo.Shell1.Network", "SecretsRequested", on_secrets_requested},
        {"org.tanvo.Shell1.Network", "SecretsCancelled", on_secrets_cancelled},
        {"org.tanvo.Shell1.Bluetooth", "PairingRequested", on_pairing_requested},
        {"org.tanvo.Shell1.Bluetooth", "PairingCancelled", on_pairing_cancelled},
        {"org.tanvo.Shell1.Bluetooth", "PairingFailed", on_pairing_failed},
        {"org.tanvo.Shell1.Notifications", "Added", on_notification_added},
        {"org.tanvo.Shell1.Notifications", "Updated", on_notification_updated},
        {"org.tanvo.Shell1.Notifications", "Removed", on_notification_removed},
    };
    for (const Handler_Row& h : rows) dbus::on_signal(c, h.iface, h.member, h.proc, &p, object);
    // Given without the daemon's object path, unlike the rows above, because the bus itself sends
    // this signal.
    dbus::on_signal(c, bus_name, "NameOwnerChanged", on_owner_changed, &p);
    dbus::Message owner = dbus::method_call(std::string(bus_name), "/org/freedesktop/DBus", std::string(bus_name),
                                            "GetNameOwner", {dbus::Value(service)});
    (void)dbus::call_async(c, owner, on_name_owner, &p);
    // Sent after the question about the owner, so that the owner is normally known by the time the
    // daemon's answers and signals come in.
    pump_read_all(p);
}

// Follows the daemon on one connection until it breaks or the shell ends.
void follow(Pump& p) {
    // The poll below waits at most a second, so a stop is noticed within about that time even when
    // neither descriptor has anything to say.
    while (p.conn->connected && !veska::job_stopped(*p.job)) {
        pollfd pf[2] = {{p.conn->fd, POLLIN, 0}, {p.link->fd, POLLIN, 0}};
        int n = ::poll(pf, 2, 1000);
        // An interrupted poll is no failure. It leaves n negative, so revents is not read in that
        // round.
        if (n < 0 && errno != EINTR) break;
        // Drained before the requests are taken. The other way round, a request put in between
        // would have its wake swallowed and lie in the channel until the next round.
        if (n > 0 && (pf[1].revents & POLLIN)) drain_wake(p.link->fd);
        batch_run(p, take_all(*p.link));
        // Runs the reply and signal handlers, which fill the snapshot and set dirty. The post
        // comes after it, so a burst of changes handled in one round reaches the loop as one
        // message.
        if (dbus::dispatch(*p.conn).error != dbus::Error::None) break;
        pump_post(p);
    }
}

}  // namespace

// ---- The loop's side ----

void services_send(Services_Link* link, Service_Request_Kind kind, bool on, double value, std::string_view text,
                   std::uint32_t id, std::string_view text2) {
    if (!link) return;
    // The texts are copied, since the views may point to memory that is gone by the time the
    // thread reads the request.
    Service_Request r{
        .kind = kind, .value = value, .on = on, .id = id, .text = std::string(text), .text2 = std::string(text2)};
    channel_put(*link, std::move(r), "a request was dropped");
}

bool services_send_secrets(Services_Link* link, std::uint32_t id, std::span<const std::string_view> names,
                           std::span<const std::string_view> values) {
    if (!link) return false;
    // The lists are read in step, name i with value i, so unequal lengths are refused.
    if (names.size() != values.size()) return false;
    std::size_t total = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A zero byte ends each name and value in the packed form, so one inside a text would
        // shift all pairs after it when secrets_dict splits them.
        if (names[i].find('\0') != std::string_view::npos || values[i].find('\0') != std::string_view::npos) {
            std::fputs("tanvo-shell: a password holding a zero byte can't be passed on\n", stderr);
            return false;
        }
        // The 2 is for the two closing zero bytes: the name psk with the value abc takes 3 + 3 + 2
        // = 8 bytes. The limit is tested at each pair and before a byte is copied, so a refusal
        // leaves no packed copy behind.
        total += names[i].size() + values[i].size() + 2;
        if (total > secrets_max_bytes) {
            std::fputs("tanvo-shell: the passwords are too long to pass on\n", stderr);
            return false;
        }
    }
    Service_Request r{.kind = Service_Request_Kind::Provide_Secrets, .id = id};
    // The exact size is reserved, so the inserts below never make the buffer grow. A growth would
    // free the old buffer with part of the passwords still in it.
    r.secret.bytes.reserve(total);
    for (std::size_t i = 0; i < names.size(); ++i) {
        r.secret.bytes.insert(r.secret.bytes.end(), names[i].begin(), names[i].end());
        r.secret.bytes.push_back(0);
        r.secret.bytes.insert(r.secret.bytes.end(), values[i].begin(), values[i].end());
        r.secret.bytes.push_back(0);
    }
    // A full channel hands the request back destroyed, which wipes it.
    return channel_put(*link, std::move(r), "a password couldn't be passed on");
}

void services_send_pairing(Services_Link* link, std::uint32_t id, bool accept, std::string_view typed) {
    if (!link) return;
    Service_Request r{.kind = Service_Request_Kind::Answer_Pairing, .on = accept, .id = id};
    // An empty text is passed on as such: a plain yes or no carries no typed code, and the answer
    // itself is in the on field.
    r.secret.bytes.assign(typed.begin(), typed.end());
    channel_put(*link, std::move(r), "a pairing answer couldn't be passed on");
}

// ---- The thread's side ----

void pump_send(Pump& p, Msg m) {
    // Without a job or its mailbox the messages collect in the Pump's posted list, in the order
    // they were sent.
    if (p.job && p.job->mailbox)
        veska::job_post(*p.job, std::move(m));
    else
        p.posted.push_back(std::move(m));
}

void set_str(std::string& field, const dbus::Value& v) {
    auto s = dbus::as_string(v);
    // A value that is no string leaves the field alone, and an equal one is not written again.
    if (s && *s != field) field.assign(*s);
}

double num(const dbus::Value& v) {
    // Unwrapped first, so a number inside a variant is read like a bare one. A type that isn't
    // tried below gives 0, a boolean included.
    const dbus::Value& u = dbus::unwrap(v);
    if (auto* x = std::get_if<std::uint8_t>(&u)) return *x;
    if (auto* x = std::get_if<std::int32_t>(&u)) return *x;
    if (auto* x = std::get_if<std::uint32_t>(&u)) return *x;
    if (auto* x = std::get_if<std::int64_t>(&u)) return double(*x);
    if (auto* x = std::get_if<double>(&u)) return *x;
    return 0;
}

void pump_apply(Pump& p, std::string_view iface, const dbus::Value& props) {
    auto* dict = dbus::as<dbus::Dict>(props);
    // Leaves dirty untouched, so a malformed answer causes no post by itself.
    if (!dict) return;
    if (auto i = iface_index(iface))
        for (const dbus::Dict_Entry& e : dict->entries)
            if (auto key = dbus::as_string(e.key)) apply_one(p.snap, *i, *key, e.value);
    // Set without comparing old and new values, so a change signal that repeats known values still
    // leads to a post.
    p.dirty = true;
}

bool read_notification(const dbus::Value& v, Notification& out) {
    // Reset first, so a caller's old contents never mix with the new ones. After a false result
    // the notification must not be used.
    out = {};
    const dbus::Struct* s = dbus::as_struct(v);
    if (!s || s->fields.size() < 13) return false;
    const auto& f = s->fields;
    std::uint32_t id = u32(f[0]);
    // The id is what later updates, removals and dismissals refer to, so an entry without a usable
    // one is refused as a whole. Wrong types in the other fields only give empty or zero values.
    if (!dbus::as<std::uint32_t>(f[0]) || id == 0) return false;
    out.id = id;
    out.app_name = str(f[1]);
    out.desktop_entry = str(f[2]);
    out.app_icon = str(f[3]);
    out.image_path = str(f[4]);
    out.summary = str(f[5]);
    out.body = str(f[6]);
    if (auto a = dbus::as_strings(f[7])) {
        // Clearing the lowest bit rounds down to an even count, as the strings belong together in
        // twos: of five, four are kept and the last is dropped.
        std::size_t even = a->size() & ~std::size_t{1};
        out.actions.assign(a->begin(), a->begin() + std::ptrdiff_t(even));
    }
    // Limited to the three levels 0, 1 and 2, so a larger number counts as 2.
    out.urgency = clamped(f[8], 2);
    out.category = str(f[9]);
    auto* t = dbus::as<std::int64_t>(f[10]);
    out.time_us = t ? *t : 0;
    out.transient = flag(f[11]);
    out.resident = flag(f[12]);
    return true;
}

void pump_post(Pump& p) {
    if (!p.dirty) return;
    p.dirty = false;
    // The loop gets its own constant copy and never the Pump's snapshot, which this thread goes on
    // changing. Several holders may therefore read the copy without a lock.
    pump_send(p, Msg{Services_Changed{std::make_shared<const Services_Snapshot>(p.snap)}});
}

void pump_forget(Pump& p) {
    // Nothing known stays nothing known: the loop hears of no daemon until one answers.
    if (p.snap == Services_Snapshot{}) return;
    // This clears shelld too, which is what makes the next daemon's first answer send the watches
    // and ask for the notifications again.
    p.snap = {};
    p.dirty = true;
}

void pump_gone(Pump& p) {
    // Only a daemon that had answered can have left prompts or notifications with the loop, so
    // otherwise there is nothing to take back.
    if (p.snap.shelld) {
        // An id of 0 stands for whatever prompt is pending: its asker is gone, so no answer could
        // reach it.
        pump_send(p, Msg{Secrets_Cancelled{0}});
        pump_send(p, Msg{Pairing_Cancelled{0}});
        pump_send(p, Msg{Notifications_Listed{{}, false}});
    }
    // With no owner from_owner refuses every signal, so late ones of the old daemon can't refill
    // the snapshot that is emptied next.
    p.owner.clear();
    pump_forget(p);
}

void on_properties_changed(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    if (!from_owner(p, m) || m.body.size() < 2) return;
    auto iface = dbus::as_string(m.body[0]);
    if (!iface) return;
    // Looked up before pump_apply, which would mark the snapshot dirty even for an interface it
    // doesn't know.
    auto i = iface_index(*iface);
    if (!i) return;
    pump_apply(p, *iface, m.body[1]);
    // The third argument lists properties that changed without their values being sent. They are
    // fetched by reading the whole interface again.
    if (const dbus::Value* inv = arg(m, 2))
        if (auto* a = dbus::as<dbus::Array>(*inv); a && !a->items.empty()) pump_read(p, *i);
}

void on_owner_changed(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    // The arguments are the name, its old owner and its new one. The daemon isn't the sender here,
    // so the test is against the bus's name instead of from_owner.
    if (m.sender != bus_name || m.body.size() < 3) return;
    auto name = dbus::as_string(m.body[0]);
    if (!name || *name != service) return;
    // Runs even when a new owner takes over directly, because prompts and notifications of the old
    // instance mean nothing to the new one. It clears the owner, so the new one must be stored
    // after it.
    pump_gone(p);
    p.owner = str(m.body[2]);
    // An empty new owner means the daemon has left the bus. There is nothing to read then, and the
    // next signal of this kind tells of its return.
    if (!p.owner.empty()) pump_read_all(p);
}

void on_name_owner(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    // The bus answers with an error when nobody owns the name. The owner then stays as it is, and
    // on_owner_changed fills it in when the daemon appears.
    if (e != dbus::Error::None || !reply || reply->body.empty()) return;
    pump_of(user).owner = str(reply->body.front());
}

void on_secrets_requested(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    // Prompts are passed on only after the loop has asked for them with Watch_Secrets.
    if (!from_owner(p, m) || !p.watch_secrets || m.body.size() < 5) return;
    Secrets_Requested r{.id = u32(m.body[0]), .kind = str(m.body[1]), .name = str(m.body[2]), .retry = flag(m.body[4])};
    // The fourth argument lists the names of the fields to ask for. Items that aren't strings are
    // left out, and the rest keep their order.
    if (auto* a = dbus::as<dbus::Array>(m.body[3]))
        for (const dbus::Value& item : a->items)
            if (auto s = std::get_if<std::string>(&dbus::unwrap(item))) r.fields.push_back(*s);
    pump_send(p, Msg{std::move(r)});
}

void on_secrets_cancelled(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    if (!from_owner(p, m) || m.body.empty()) return;
    // An id of 0, which is also what a wrong type gives, is ignored: passed on, it would end
    // whichever prompt is open, as pump_gone does on purpose.
    if (std::uint32_t id = u32(m.body[0])) pump_send(p, Msg{Secrets_Cancelled{id}});
}

void on_pairing_requested(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    if (!from_owner(p, m) || !p.watch_pairing || m.body.size() < 5) return;
    // An id of 0 would end the real pending prompt: it is no request.
    std::uint32_t id = u32(m.body[0]);
    if (id == 0) return;
    pump_send(p, Msg{Pairing_Requested{id, str(m.body[1]), str(m.body[2]), str(m.body[3]), u32(m.body[4])}});
}

void on_pairing_cancelled(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    if (!from_owner(p, m) || m.body.empty()) return;
    // The same rule as for secrets: only a real id may cancel, since 0 ends any pending pairing.
    if (std::uint32_t id = u32(m.body[0])) pump_send(p, Msg{Pairing_Cancelled{id}});
}

void on_pairing_failed(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    if (!from_owner(p, m) || m.body.size() < 2) return;
    pump_send(p, Msg{Pairing_Failed{str(m.body[0]), str(m.body[1])}});
}

namespace {
// Shared by the added and updated signals, which carry the same structure; the flag alone tells
// the loop which of them it was. A notification that can't be read is dropped without a message.
void notification_posted(Pump& p, const dbus::Message& m, bool replaced) {
    if (!from_owner(p, m) || m.body.empty()) return;
    Notification n;
    if (read_notification(m.body[0], n)) pump_send(p, Msg{Notification_Posted{std::move(n), replaced}});
}
}  // namespace

void on_notification_added(dbus::Connection&, const dbus::Message& m, void* user) {
    notification_posted(pump_of(user), m, false);
}
void on_notification_updated(dbus::Connection&, const dbus::Message& m, void* user) {
    notification_posted(pump_of(user), m, true);
}

void on_notification_removed(dbus::Connection&, const dbus::Message& m, void* user) {
    Pump& p = pump_of(user);
    if (!from_owner(p, m) || m.body.size() < 2) return;
    // The second number is handed on as it came, and reads as 0 if it has another type.
    if (std::uint32_t id = u32(m.body[0])) pump_send(p, Msg{Notification_Removed{id, u32(m.body[1])}});
}

void on_notifications_list(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    // Nothing is posted after a failed call, so the loop keeps the list it had.
    if (e != dbus::Error::None || !reply || reply->body.empty()) return;
    auto* a = dbus::as<dbus::Array>(reply->body.front());
    if (!a) return;
    // present is true even for an empty list. That sets a daemon without notifications apart from
    // no daemon at all, for which pump_gone posts false.
    Notifications_Listed l{.present = true};
    for (const dbus::Value& item : a->items) {
        Notification n;
        if (read_notification(item, n)) l.list.push_back(std::move(n));
    }
    pump_send(pump_of(user), Msg{std::move(l)});
}

// Posts exactly one answer on every path. An error, a lost connection or an unreadable reply gives
// an empty list, so whoever asked can go on.
void on_inhibitors(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    Inhibitors_Read r;
    if (e == dbus::Error::None && reply && !reply->body.empty())
        if (auto* a = dbus::as<dbus::Array>(reply->body.front()))
            for (const dbus::Value& item : a->items)
                if (const dbus::Struct* s = dbus::as_struct(item); s && s->fields.size() >= 4)
                    r.list.push_back({str(s->fields[0]), str(s->fields[1]), str(s->fields[2]), str(s->fields[3])});
    pump_send(pump_of(user), Msg{std::move(r)});
}

std::vector<Service_Request> batch_order(std::vector<Service_Request> batch) {
    using K = Service_Request_Kind;
    // Dragging a slider produces many of these, and only the newest level matters. The batch
    // volume 0.2, Next, volume 0.5 becomes Next, volume 0.5: one level of each kind is left, and
    // it comes after all other requests.
    constexpr K levels[] = {K::Set_Volume, K::Set_Brightness, K::Set_Input_Volume};
    std::vector<Service_Request> out;
    // One place for each entry of levels, in the same order, so the two sizes must be changed
    // together.
    std::optional<Service_Request> last[3];
    for (Service_Request& r : batch) {
        auto at = std::ranges::find(levels, r.kind);
        if (at != std::end(levels))
            last[at - std::begin(levels)] = std::move(r);
        else
            out.push_back(std::move(r));
    }
    for (auto& l : last)
        if (l) out.push_back(std::move(*l));
    return out;
}

void batch_run(Pump& p, std::vector<Service_Request> batch) {
    using K = Service_Request_Kind;
    for (Service_Request& r : batch_order(std::move(batch))) {
        // Comes before the test for the daemon, so that a watch wish is recorded even when nothing
        // can be sent.
        if (take_watch(p, r)) continue;
        if (!p.snap.shelld || !p.conn) {
            // The daemon is absent: the waiting ones hear of it at once.
            if (!p.conn) continue;
            // These are the kinds that carry_out hands to net_call. The message has the same form
            // as the one on_net_reply posts, so the loop needs no separate case for an absent
            // daemon.
            if (r.kind == K::Connect || r.kind == K::Set_Tunnel || r.kind == K::Bt_Connect || r.kind == K::Bt_Pair)
                pump_send(p, Msg{Network_Failed{r.text, std::string(error_unavailable)}});
            else if (r.kind == K::Read_Inhibitors)
                pump_send(p, Msg{Inhibitors_Read{}});
            continue;
        }
        // Relies on the order of the enumeration: a kind declared after Invoke_Action is skipped
        // here and never reaches carry_out.
        if (std::uint8_t(r.kind) > std::uint8_t(K::Invoke_Action)) continue;
        carry_out(p, r);
    }
}

// The reverse of the packing in services_send_secrets. Both signatures are set by hand, so that a
// dictionary without entries still has a type on the wire.
dbus::Dict secrets_dict(std::span<const std::uint8_t> packed) {
    dbus::Dict d{.key_sig = "s", .value_sig = "s"};
    auto as_view = [&](std::size_t from, std::size_t to) {
        return std::string_view(reinterpret_cast<const char*>(packed.data()) + from, to - from);
    };
    // Counted first, so that the entries are never moved (and left behind) by a regrowth.
    struct Pair {
        std::string_view name, value;
    };
    std::vector<Pair> pairs;
    // Eight bytes holding psk, 0, abc, 0 go like this: the name ends at 3, the value starts at 4
    // and ends at 7, and the next pair would start at 8, which is the end.
    std::size_t at = 0;
    while (at < packed.size()) {
        auto name_end = std::find(packed.begin() + std::ptrdiff_t(at), packed.end(), 0);
        // A name or a value without its closing zero ends the loop. The pairs before it are kept
        // and the unfinished one is left out.
        if (name_end == packed.end()) break;
        std::size_t value_at = std::size_t(name_end - packed.begin()) + 1;
        auto value_end = std::find(packed.begin() + std::ptrdiff_t(value_at), packed.end(), 0);
        if (value_end == packed.end()) break;
        std::size_t value_stop = std::size_t(value_end - packed.begin());
        // Only views into the packed bytes are stored, so this pass makes no further copy of a
        // secret. The strings are made once, in the loop that fills the dictionary.
        pairs.push_back({as_view(at, value_at - 1), as_view(value_at, value_stop)});
        at = value_stop + 1;
    }
    d.entries.reserve(pairs.size());
    for (const Pair& pr : pairs)
        d.entries.push_back({dbus::Value(std::string(pr.name)), dbus::Value(std::string(pr.value))});
    return d;
}

veska::Job_Data services_job_data(const std::shared_ptr<Services_Link>& link) {
    return veska::job_data(link);
}

void services_work(veska::Job& job) {
    // The job hands over a shared pointer, and holding it here keeps the link alive for as long as
    // the Pump points into it, even if the loop lets go of its own.
    std::unique_ptr<std::shared_ptr<Services_Link>> hold = veska::job_take<std::shared_ptr<Services_Link>>(job);
    if (!hold || !*hold) return;
    Pump p{.job = &job, .link = hold->get()};
    while (!veska::job_stopped(job)) {
        // A failed connection falls through to pump_sleep, which paces the next attempt.
        if (auto c = dbus::connect_session(5000)) {
            p.conn = c->get();
            set_up(p);
            follow(p);
            // Pending calls end here with their handlers, which post what they owe.
            dbus::disconnect(*c);
            // From here on send_no_reply, net_call and pump_read do nothing, where they would
            // otherwise use a closed connection.
            p.conn = nullptr;
            pump_gone(p);
            // follow has ended and with it the posts of each round, so the emptied snapshot must
            // be posted here for the loop to see that the daemon is gone.
            pump_post(p);
            if (veska::job_stopped(job)) break;
        }
        pump_sleep(p);
    }
    pump_forget(p);
}

}  // namespace tanvo_shell

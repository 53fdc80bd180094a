// The Network pane: the daemon's network state read while the pane is shown, Wi-Fi,
// scans, joins and tunnels asked of it, and the pane's rows with the join dialog.
#include <algorithm>
#include <format>
#include <optional>

#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace netipc {

namespace {

// Security is told by elimination: the text is trimmed, and whatever is left counts as needing a
// password unless it is empty, "open" or "owe". So " open " gives false and "wpa2" gives true.
bool secured(const dbus::Value& v) {
    const std::string text = shellipc::text(v);
    std::string_view word = ostel::ucd::trim_white_space(text);
    return !word.empty() && word != "open" && word != "owe";
}

}  // namespace

// Takes everything from one `get_all` answer, so the fields of a snapshot belong together. When
// that call fails the result is a default `Net` with `ok` false, which the view turns into its
// "service isn't running" text.
Net read() {
    Net net;
    auto props = shellipc::get_all("org.tanvo.Shell1.Network");
    if (!props) return net;
    auto p = [&](std::string_view name) { return shellipc::property(*props, name); };
    // A property that is absent, or that `dbus::as` gives no byte for, counts as 0, which the rows
    // show as "Very weak".
    auto byte = [](const dbus::Value* v) {
        const std::uint8_t* b = v ? dbus::as<std::uint8_t>(*v) : nullptr;
        return b ? int(*b) : 0;
    };
    // `ok` says only that the daemon answered. Whether NetworkManager runs is a separate question,
    // held in `available`.
    net.ok = true;
    net.available = shellipc::flag(p("Available"));
    net.state = shellipc::text(p("State"));
    net.primary = shellipc::text(p("Primary"));
    net.wired = shellipc::flag(p("WiredConnected"));
    net.wifi_present = shellipc::flag(p("WifiPresent"));
    net.wifi_on = shellipc::flag(p("WifiEnabled"));
    net.wifi_blocked = shellipc::flag(p("WifiBlocked"));
    net.wifi_name = shellipc::text(p("WifiNetwork"));
    net.wifi_strength = byte(p("WifiStrength"));
    net.address = shellipc::text(p("Ip4Address"));
    net.gateway = shellipc::text(p("Ip4Gateway"));
    net.dns = shellipc::text(p("Ip4Dns"));
    net.interface = shellipc::text(p("Ip4Interface"));
    // Fields are taken by position, f[0] to f[4], so the 5 has to move together with the highest
    // index used here.
    for (const dbus::Struct* s : shellipc::structs(p("Networks"), 5)) {
        const auto& f = s->fields;
        net.networks.push_back({.name = shellipc::text(f[0]),
                                .strength = byte(&f[1]),
                                .security = secured(f[2]),
                                .saved = shellipc::flag(&f[3]),
                                .connected = shellipc::flag(&f[4])});
    }
    // Six fields by position here. `problem` comes from f[5] and `managed` from f[4], so the
    // initialisers don't follow the order on the wire.
    for (const dbus::Struct* s : shellipc::structs(p("Tunnels"), 6)) {
        const auto& f = s->fields;
        net.tunnels.push_back({.id = shellipc::text(f[0]),
                               .name = shellipc::text(f[1]),
                               .kind = shellipc::text(f[2]),
                               .state = shellipc::text(f[3]),
                               .problem = shellipc::text(f[5]),
                               .managed = shellipc::flag(&f[4])});
    }
    return net;
}

}  // namespace netipc

namespace veska_settings {

namespace {

// The same interface name that `netipc::read` uses; reads and requests have to go to the same one.
constexpr std::string_view net_iface = "org.tanvo.Shell1.Network";

// Each kind stands for one method call on the daemon, chosen in `net_ask`.
enum class Net_Request_Kind : std::uint8_t { Wifi, Scan, Connect, Disconnect, Tunnel };
struct Net_Request {
    Net_Request_Kind kind{};
    // Used by `Wifi` and `Tunnel` only; the other kinds leave it false and it is not sent.
    bool on = false;
    std::string name;  // the network's name, or the tunnel's id
};

// Wraps the request in a job that runs `net_ask`, so `network_update` makes no daemon call itself.
Cmd ask(Net_Request r) {
    return veska::job<Msg>(net_ask, std::move(r), {});
}

// Handed to `read_answered` and `read_poll`, which thereby learn whether the pane is still the
// selected one when a message arrives.
bool shown(const State& s) {
    return s.pane == Pane::Network;
}

}  // namespace

Cmd network_start(State& s) {
    return read_enter(s.network.reads, net_read_job);
}

// The generation the job was started with travels back beside the snapshot, so `network_update`
// can hold it against `reads`. The message is posted even when the read failed, since `ok` false
// is itself something to show.
void net_read_job(veska::Job& job) {
    int gen = job_gen(job);
    veska::job_post(job, Msg{Net_Read{carry(netipc::read()), gen}});
}

// No message is posted back and the calls return nothing, so the effect of a request, or its
// failure, is seen only through a later `Net_Read`.
void net_ask(veska::Job& job) {
    auto r = job_input<Net_Request>(job);
    // A job without its input makes no call.
    if (!r) return;
    switch (r->kind) {
        case Net_Request_Kind::Wifi:
            return shellipc::call(net_iface, "SetWifiEnabled", {dbus::Value(r->on)});
        case Net_Request_Kind::Scan:
            return shellipc::call(net_iface, "Scan");
        case Net_Request_Kind::Connect:
            return shellipc::call(net_iface, "Connect", {dbus::Value(r->name)});
        case Net_Request_Kind::Disconnect:
            return shellipc::call(net_iface, "Disconnect");
        case Net_Request_Kind::Tunnel:
            // The argument order matters: first the tunnel's id, carried in `name`, then the
            // wanted state.
            return shellipc::call(net_iface, "SetTunnel", {dbus::Value(r->name), dbus::Value(r->on)});
    }
}

// Messages come from the jobs and from the view's controls. Reads replace the snapshot, while the
// controls change at most a little local state and return a request for the daemon.
Cmd network_update(State& s, Msg& m) {
    Network_Pane& p = s.network;
    switch (m.kind()) {
        case Msg_Kind::Net_Read: {
            auto& r = std::get<Net_Read>(m);
            auto snap = take_carried<netipc::Net>(r.snap);
            Cmd next;
            // `read_answered` stands left of `snap` so that it runs, and can fill `next`, even
            // when there is no snapshot to take. `next` is returned whether or not the answer was
            // accepted.
            if (read_answered<Net_Poll>(p.reads, r.gen, shown(s), net_read_job, net_every_ms, next) && snap) {
                // The snapshot is replaced whole, including a `wifi_on` that was set ahead of the
                // daemon's answer.
                p.snap = std::move(*snap);
                p.loaded = true;
                // A join counts as finished once the daemon lists that very name as connected.
                // Until then its row goes on saying "Connecting…".
                for (const netipc::Network& n : p.snap.networks)
                    if (n.connected && n.name == p.connecting) p.connecting.clear();
            }
            return next;
        }
        case Msg_Kind::Net_Poll:
            return read_poll(p.reads, std::get<Net_Poll>(m).gen, shown(s), net_read_job);
        case Msg_Kind::Net_Wifi: {
            bool on = std::get<Net_Wifi>(m).on;
            // Set before the daemon has answered, so the toggle and the rows follow at once. The
            // next accepted read overwrites it with what the daemon reports.
            p.snap.wifi_on = on;
            return ask({.kind = Net_Request_Kind::Wifi, .on = on});
        }
        case Msg_Kind::Net_Scan:
            return ask({.kind = Net_Request_Kind::Scan});
        case Msg_Kind::Net_Add: {
            p.joining = std::get<Net_Add>(m).open;
            // Opening the dialog also asks for a scan; closing it asks for nothing.
            return p.joining ? ask({.kind = Net_Request_Kind::Scan}) : Cmd{};
        }
        case Msg_Kind::Net_Connect: {
            auto& c = std::get<Net_Connect>(m);
            // The row stands for one name of its list as that list is now; a name that has
            // left it, or two names with one key, join nothing.
            std::optional<std::string> chosen;
            // `from_add` picks the list the clicked row was drawn from: new networks for the
            // dialog, known ones for the pane.
            for (const netipc::Network& n : net_sorted(p.snap, !c.from_add)) {
                if (text_key(n.name) != c.name) continue;
                // Only two different names with one key stop the join. The same name listed twice
                // is let through, as both entries ask for the same thing.
                if (chosen && *chosen != n.name) return {};
                chosen = n.name;
            }
            if (!chosen) return {};
            // The name has to be stored before it is moved into the request below.
            set_heap_string(p.connecting, *chosen);
            p.joining = false;
            return ask({.kind = Net_Request_Kind::Connect, .name = std::move(*chosen)});
        }
        case Msg_Kind::Net_Disconnect:
            // Drops a join still being waited for, so that no row goes on saying "Connecting…".
            p.connecting.clear();
            return ask({.kind = Net_Request_Kind::Disconnect});
        case Msg_Kind::Net_Tunnel: {
            auto& t = std::get<Net_Tunnel>(m);
            const netipc::Tunnel* chosen = nullptr;
            for (const netipc::Tunnel& tunnel : p.snap.tunnels) {
                if (text_key(tunnel.id) != t.id) continue;
                // Stricter than for networks: a second tunnel with the same key stops the request,
                // even if the ids are equal.
                if (chosen) return {};
                chosen = &tunnel;
            }
            if (!chosen) return {};
            // The snapshot is left as it is, so the toggle shows the daemon's state until a later
            // read brings a new one.
            return ask({.kind = Net_Request_Kind::Tunnel, .on = t.on, .name = chosen->id});
        }
        default:
            return {};
    }
}

void network_flush(State&) {}

// Splits the networks in two: with `known` true those saved or connected, with false the rest, so
// each network is in exactly one list. Both the view and the `Net_Connect` case call this, which
// keeps a click tied to the list it came from.
std::vector<netipc::Network> net_sorted(const netipc::Net& net, bool known) {
    std::vector<netipc::Network> out;
    for (const netipc::Network& n : net.networks)
        if ((n.saved || n.connected) == known) out.push_back(n);
    // Connected comes first, then saved, then the stronger signal. In the list of new networks
    // both flags are false, so strength alone decides.
    std::ranges::sort(out, [](const netipc::Network& a, const netipc::Network& b) {
        if (a.connected != b.connected) return a.connected;
        if (a.saved != b.saved) return a.saved;
        return a.strength > b.strength;
    });
    return out;
}

// Joins up to three parts with a dot. A saved network at strength 60 that is secured gives "Saved
// · Good · Password needed"; a new open one at 20 gives just "Very weak".
std::string net_row_detail(const Network_Pane& pane, const netipc::Network& n) {
    std::string out;
    auto part = [&](std::string_view s) {
        if (!out.empty()) out += " · ";
        out += s;
    };
    // The first match wins: a connected network never reads "Connecting…", and one being joined
    // doesn't read "Saved".
    if (n.connected)
        part("Connected");
    else if (!pane.connecting.empty() && n.name == pane.connecting)
        part("Connecting…");
    else if (n.saved)
        part("Saved");
    // Each bound belongs to the better word: 75 is "Strong", 74 "Good", 50 "Good", 49 "Weak" and
    // 24 "Very weak".
    part(n.strength >= 75 ? "Strong" : n.strength >= 50 ? "Good" : n.strength >= 25 ? "Weak" : "Very weak");
    if (n.security) part("Password needed");
    return out;
}

std::string net_tunnel_line(const netipc::Tunnel& t) {
    std::string_view kind = t.kind == "wireguard" ? "WireGuard" : "VPN";
    // Tested before the state, so an unmanaged tunnel gets this line even while it is on.
    if (!t.managed) return std::format("{} · set up outside NetworkManager, so it can't be switched here", kind);
    if (t.state == "on") return std::format("{} · on", kind);
    if (t.state == "connecting") return std::format("{} · connecting…", kind);
    if (t.state == "disconnecting") return std::format("{} · disconnecting…", kind);
    if (t.state == "failed") {
        // Kind "wireguard" with state "failed" and problem "timeout" gives "WireGuard · it
        // couldn't be reached". A problem not listed falls to the last text.
        std::string_view why = t.problem == "login"     ? "it wasn't allowed to log in"
                               : t.problem == "secrets" ? "it needs a key or a password"
                               : t.problem == "timeout" ? "it couldn't be reached"
                               : t.problem == "service" ? "its service isn't installed"
                                                        : "it didn't connect";
        return std::format("{} · {}", kind, why);
    }
    // Any state not named above reads as off.
    return std::format("{} · off", kind);
}

// ---- the view ----

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

Msg on_wifi(const veska::Ev<bool>& ev) {
    return Msg{Net_Wifi{ev.value}};
}
// `ev.tag` is the key of the tunnel's id, set on the toggle in `tunnels`; `network_update` looks
// the tunnel up again by it.
Msg on_tunnel(const veska::Ev<bool>& ev) {
    return Msg{Net_Tunnel{ev.tag, ev.value}};
}

// The order carries the meaning: no service, then no NetworkManager, then the primary connection,
// then weaker signs. With primary "wifi" but no name yet, no cable and state "connecting", it
// falls through to "Connecting…".
std::string where_you_are(const netipc::Net& n) {
    if (!n.ok) return "The network service isn't running, so there's nothing to show.";
    if (!n.available) return "NetworkManager isn't running, so nothing here can be changed.";
    if (n.primary == "wired") return "Connected by cable.";
    if (n.primary == "wifi" && !n.wifi_name.empty()) return std::format("Connected to {} over Wi-Fi.", n.wifi_name);
    if (n.wired) return "Connected by cable.";
    if (n.state == "connecting") return "Connecting…";
    return "Not connected to anything.";
}

void connection(State& s, Ui& ui) {
    const netipc::Net& n = s.network.snap;
    section_open(ui, "This connection", 1);
    row_open(s, ui, 1501, "Where you are", where_you_are(n));
    if (n.primary == "wifi" && !n.wifi_name.empty())
        veska::button(ui, "Disconnect", veska::box_msg(Msg{Net_Disconnect{}}),
                      {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small});
    veska::end(ui);
    const std::pair<std::string_view, const std::string*> details[] = {
        {"This machine's address", &n.address}, {"Router", &n.gateway}, {"Name servers", &n.dns}, {"Through", &n.interface}};
    // Counts only the lines drawn, so keys stay consecutive: with no address, "Router" gets 100.
    std::uint64_t line = 0;
    for (auto [title, value] : details) {
        if (value->empty()) continue;
        veska::container(ui,
                         {.axis = veska::Axis::Row, .gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center},
                         100 + line++);
        veska::text(ui, title, {.role = Text_Role::Label, .key = 1});
        veska::spacer(ui, 0, 2);
        veska::text(ui, *value, {.role = Text_Role::Body, .muted = true, .ellipsis = veska::Ellipsis::End, .key = 3});
        veska::end(ui);
    }
    // `section_open` needs two `end` calls and `row_open` one; the other sections close the same
    // way.
    veska::end(ui);
    veska::end(ui);
}

// Draws either list. The click message carries the name's key and `!known`, which is what
// `network_update` needs to find the same list again.
void network_rows(const Network_Pane& p, Ui& ui, bool known) {
    std::vector<netipc::Network> list = net_sorted(p.snap, known);
    // Keys start at 200 for known networks and 100 for new ones, so the second known row is 201.
    // The texts for an empty list use 199 and 99, just below.
    std::uint64_t base = known ? 200 : 100;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string detail = net_row_detail(p, list[i]);
        veska::list_row(ui, list[i].name,
                        {.on_click = veska::box_msg(Msg{Net_Connect{text_key(list[i].name), !known}}),
                         .icon = veska::Icon::Wifi,
                         .detail = detail,
                         .selected = known && list[i].connected,
                         .key = base + i});
    }
}

void wifi(State& s, Ui& ui) {
    const Network_Pane& p = s.network;
    const netipc::Net& n = p.snap;
    // Without the service nothing says the machine has no Wi-Fi: the row stays, switched off.
    if (n.ok && !n.wifi_present && p.loaded) return;
    section_open(ui, "Wi-Fi", 2);
    std::string_view desc = !n.ok            ? ""
                            : !n.wifi_present ? "This machine has no Wi-Fi."
                            : n.wifi_blocked ? "Wi-Fi is switched off by a switch on the machine, or by airplane mode."
                            : !n.wifi_on     ? "Wi-Fi is off, so nothing is in range."
                                             : "";
    bool usable = n.ok && n.wifi_on && !n.wifi_blocked;
    row_open(s, ui, 1502, "Wi-Fi", desc);
    if (usable)
        veska::button(ui, "Add…", veska::box_msg(Msg{Net_Add{true}}),
                      {.variant = Button_Variant::Outline, .size = veska::Button_Size::Small});
    // Stays usable while Wi-Fi is merely off, since it is the way to turn it on again. Only a
    // block or an absent service disables it.
    veska::toggle(ui, n.wifi_on, "Wi-Fi", veska::handler_fn(on_wifi),
                  {.disabled = n.wifi_blocked || !n.ok, .hide_label = true});
    veska::end(ui);
    if (usable) {
        if (net_sorted(n, true).empty())
            veska::text(ui, p.loaded ? "None of your networks are in range. Add joins one that is." : "Looking…",
                        {.role = Text_Role::Caption, .muted = true, .key = 199});
        else
            network_rows(p, ui, true);
    }
    veska::end(ui);
    veska::end(ui);
}

void tunnels(State& s, Ui& ui) {
    const netipc::Net& n = s.network.snap;
    // Returns before anything is opened, so there is nothing to close.
    if (n.tunnels.empty()) return;
    section_open(ui, "Tunnels", 3);
    row_open(s, ui, 1504, "WireGuard and VPN",
             "Each one is a connection NetworkManager knows. Turning one on leaves the rest as they are.");
    veska::end(ui);
    for (std::size_t i = 0; i < n.tunnels.size(); ++i) {
        const netipc::Tunnel& t = n.tunnels[i];
        bool failed = t.state == "failed";
        veska::container(ui,
                         {.axis = veska::Axis::Row, .gap = Space_Token::md, .padding = Space_Token::md, .align = Align::Center},
                         300 + i);
        veska::column(ui, {.gap = veska::Space(2.0f), .align = Align::Stretch, .flex = 1}, 1);
        veska::text(ui, t.name, {.role = Text_Role::Label, .ellipsis = veska::Ellipsis::End, .key = 1});
        veska::text(ui, net_tunnel_line(t),
                    {.role = Text_Role::Caption,
                     .color = failed ? ui.tree.theme.color.danger : veska::Color{},
                     .muted = !failed,
                     .key = 2});
        veska::end(ui);
        // A tunnel still connecting shows as on, so flipping it asks for off. "failed" and
        // "disconnecting" show as off, so flipping asks for on.
        veska::toggle(ui, t.state == "on" || t.state == "connecting", t.name, veska::handler_fn(on_tunnel),
                      {.disabled = !t.managed, .hide_label = true, .tag = text_key(t.id), .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// `p.joining` decides whether the dialog is open. "Done" and the dialog's own closing both send
// `Net_Add{false}`, and choosing a network clears the flag in `network_update`.
void join_dialog(State& s, Ui& ui) {
    const Network_Pane& p = s.network;
    if (!veska::dialog(ui, p.joining, veska::box_msg(Msg{Net_Add{false}}), "Join a network",
                       {.width = 480, .dismiss_outside = false, .key = 40}))
        return;
    veska::text(ui,
                "Networks in range that this machine doesn't already know. You'll be asked for a password if it needs "
                "one.",
                {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::scroll(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .height = 320}, 2);
    if (net_sorted(p.snap, false).empty())
        veska::text(ui, "Nothing new in range.", {.role = Text_Role::Caption, .muted = true, .key = 99});
    else
        network_rows(p, ui, false);
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    // Sends a scan and leaves `joining` alone, so the dialog stays open; what the scan finds
    // appears with a later snapshot.
    veska::button(ui, "Look again", veska::box_msg(Msg{Net_Scan{}}),
                  {.variant = Button_Variant::Ghost, .icon = veska::Icon::Refresh_Cw});
    veska::spacer(ui);
    veska::button(ui, "Done", veska::box_msg(Msg{Net_Add{false}}), {.variant = Button_Variant::Primary});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// The sections only draw from `s.network`; changes go through the messages they attach to
// controls. `join_dialog` is called on each pass, open or not.
void network_view(State& s, Ui& ui) {
    connection(s, ui);
    wifi(s, ui);
    tunnels(s, ui);
    join_dialog(s, ui);
}

}  // namespace veska_settings

// The Network pane. What the machine is connected to, what else is in range, and the
// tunnels, from the shell services daemon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/veska_settings/base.hpp"

namespace netipc {

struct Network {
    std::string name;
    int strength = 0;       // 0 to 100
    bool security = false;  // joining it needs a key or a password
    bool saved = false, connected = false;
};
struct Tunnel {
    std::string id, name, kind, state, problem;
    bool managed = false;  // NetworkManager runs it, so it can be switched
};
// One reading of the daemon's network state; all empty with `ok` false when it didn't answer.
struct Net {
    bool ok = false, available = false;
    std::string state, primary;
    bool wired = false, wifi_present = false, wifi_on = false, wifi_blocked = false;
    std::string wifi_name;
    int wifi_strength = 0;
    std::string address, gateway, dns, interface;
    std::vector<Network> networks;
    std::vector<Tunnel> tunnels;
};

// Reads org.tanvo.Shell1.Network; blocks up to the client's 5 s.
Net read();

}  // namespace netipc

namespace veska_settings {

struct Network_Pane {
    netipc::Net snap;        // the last reading, changed at once by the Wi-Fi switch
    bool loaded = false;     // a reading has been taken
    Read_Loop reads;
    std::string connecting;  // the network a join was asked for, until it shows connected
    bool joining = false;    // the "Join a network" dialog is open
};

struct Net_Read {
    Carried snap = 0;  // a netipc::Net
    int gen = 0;
};
struct Net_Poll {
    int gen = 0;
};
struct Net_Wifi {
    bool on = false;
};
struct Net_Scan {};
// A network row clicked: the key of its name (`text_key`) among the known networks, or
// with `from_add` among the new ones, so the network joined is the one the row showed.
struct Net_Connect {
    std::uint64_t name = 0;
    bool from_add = false;
};
struct Net_Disconnect {};
// A tunnel's switch: the key of its id.
struct Net_Tunnel {
    std::uint64_t id = 0;
    bool on = false;
};
struct Net_Add {
    bool open = false;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_NETWORK_MSGS(X) \
    X(Net_Read, network_update) \
    X(Net_Poll, network_update) \
    X(Net_Wifi, network_update) \
    X(Net_Scan, network_update) \
    X(Net_Connect, network_update) \
    X(Net_Disconnect, network_update) \
    X(Net_Tunnel, network_update) \
    X(Net_Add, network_update)
// clang-format on

inline constexpr std::int64_t net_every_ms = 2500;

// A new generation and its first read.
Cmd network_start(State& s);
void net_read_job(veska::Job& job);
// One call of the Network interface; its input is a carried request.
void net_ask(veska::Job& job);
Cmd network_update(State& s, Msg& m);
void network_view(State& s, veska::Ui& ui);
void network_flush(State& s);

// The known networks (saved or connected), or the others: connected first, then saved,
// then the strongest.
std::vector<netipc::Network> net_sorted(const netipc::Net& net, bool known);
// "Connected · Strong · Password needed".
std::string net_row_detail(const Network_Pane& pane, const netipc::Network& n);
// "WireGuard · it couldn't be reached".
std::string net_tunnel_line(const netipc::Tunnel& t);

}  // namespace veska_settings

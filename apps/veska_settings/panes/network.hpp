// The Network pane. What the machine is connected to, what else is in range, and the
// tunnels, from the shell services daemon.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Network_Pane {
    int net_gen = 0;  // the read generation: raised on entering the pane
};

struct Net_Read {};
struct Net_Poll {
    int gen = 0;
};
struct Net_Wifi {};
struct Net_Scan {};
struct Net_Connect {};
struct Net_Disconnect {};
struct Net_Tunnel {};
struct Net_Add {};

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

// A new generation, a read job and the first `Net_Poll` 2500 ms later.
Cmd network_start(State& s);
void net_read_job(veska::Job& job);
Cmd network_update(State& s, Msg& m);
void network_view(State& s, veska::Ui& ui);
void network_flush(State& s);

}  // namespace veska_settings

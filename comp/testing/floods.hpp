// Test support for the clients' descriptor budget: the ways a program fills it, and the
// programs holding few descriptors that a full budget must leave alone. Each is run in a
// helper (`fork_helper`), a process of its own.
#pragma once

#include "comp/testing/harness.hpp"

namespace comptest {

// The compositor as a login starts it: a soft descriptor limit of 1,024 under a hard one of
// 4,096, which it raises (the clients may hold 3,584 descriptors), its programs started with
// 1,024 again.
constexpr int login_soft_files = 1024, login_hard_files = 4096, login_budget = login_hard_files - 512;
// prlimit's arguments for it, before the compositor's command line.
std::vector<std::string> login_limits();

// The calling process's soft descriptor limit raised to its hard one, to hold thousands.
void raise_soft_descriptor_limit();

// A budget filled three ways, each for a process that holds what it made until it ends:
// children that connect, hand their sockets back and end (`flood_with_handed_back`);
// one process holding `connections` bare connections;
void hold_bare_connections(const Comp& c, int connections);
// `connections` connections that each map a 64 × 64 window with `subsurfaces` subsurfaces of
// one 1 × 1 buffer, which the viewporter scales to 8000 × 8000 and which are placed at
// −40000, −40000 (on no screen), and that hold `pools` pools more each.
void hold_offscreen_subsurfaces(const Comp& c, int connections, int subsurfaces, int pools);

// Whether the far end closes one of the calling process's sockets (the compositor cut off one
// of its connections) within a minute; what it sent before is not waited for.
bool a_socket_closed_by_peer();

// A program holding few descriptors: a window of 400 × 300 beside a second connection of the
// same program showing nothing (as Music's), or a connection alone showing nothing (a screen
// reader, the idle locker, the clipboard keeper, a portal). 1 once shown, 2 when it could not.
char quiet_client(const Comp& c, bool window);
// Then, as the helper's last step: reads its connections until one breaks (it was cut off),
// and ends with 3.
void quiet_client_lives();

}  // namespace comptest

// What one Wayland client may hold of the compositor: protocol objects, and shared-memory
// pools and their bytes. A client past a limit is told (an implementation error), logged by
// its program and pid, and cut off, before it can grow the compositor's memory or take its
// descriptors. What the clients hold together is bounded too: their connections and pools
// stay below the compositor's descriptor limit by a reserve of its own, and the Wayland
// socket is accepted from here.
#pragma once

#include <cstddef>
#include <cstdint>

struct wl_client;
struct wl_display;
struct wl_event_loop;
struct wl_event_source;
struct wl_protocol_logger_message;
struct msghdr;

namespace comp {

struct tanvo_server;

struct Client_Limits {
    std::size_t objects;       // protocol objects at once
    std::size_t pools;         // wl_shm pools at once (a pool lives on while a buffer made from it does)
    std::uint64_t pool_bytes;  // the sizes of those pools together
};
// The limits, the pools' a quarter of the compositor's descriptor limit where that is lower.
const Client_Limits& client_limits();
// The limits of the Xwayland server the compositor started, one client for every X
// program, whose every X window on the software compositor holds shared-memory pools:
// ten times the others', the pools' half of the descriptor limit where that is lower. It is
// never cut off past them: the X client holding the most windows is ended instead
// (xwayland_over_limit).
const Client_Limits& xwayland_limits();

// The compositor holds descriptors for its clients, their pools and buffers: at start it
// raises its soft descriptor limit to the hard one, so that the limits above follow the raised
// one, and every process it forks from then on (the programs it starts, the Xwayland server
// wlroots starts) gets back the soft limit the compositor was started with. Call it before
// anything is forked or asks for the limits.
void descriptor_limit_raise();

// The descriptors the clients may hold together (their connections and pools): the
// compositor's descriptor limit less a reserve for its own (IPC, captures, the programs it
// starts, Xwayland, outputs), an eighth of the limit and at least 512.
std::size_t clients_descriptor_budget();

// A listening socket's accept. Where no descriptor is left (EMFILE, ENFILE) the socket is not
// watched for 250 ms, so that the loop never spins on a connection it cannot take, and that is
// logged once until a connection is taken again.
struct Listening {
    const char* what;                   // "Wayland", "IPC": for the log line
    wl_event_source* source = nullptr;  // watches the socket
    wl_event_source* resume = nullptr;  // made with it, as it may not be made without a descriptor
    bool said = false;
};
// Watches the listening socket `fd` with `accept`; the source, or null.
wl_event_source* listening_start(Listening& l, wl_event_loop* loop, int fd, int (*accept)(int, std::uint32_t, void*),
                                 void* data);
// The next connection (accept4 with `flags`), or -1 when there is none to take now.
int listening_accept(Listening& l, int fd, int flags);
// Stops watching the socket for 250 ms.
void listening_pause(Listening& l);
// Removes its sources.
void listening_finish(Listening& l);

// The Wayland socket "wayland-N" in the runtime folder (N from 1, the first whose lock is
// free), as libwayland names it; its connections are taken as the budget allows (see
// client_limits_watch), and the socket is not watched for 250 ms after a refusal. The
// socket's name, or null.
const char* wayland_socket_open(wl_display* display);
void wayland_socket_close();

// Follows a new client's objects and pools. While the clients hold the whole budget, who holds
// each connection's socket and what each shows on the screens are looked at (the census), and
// the connection cut is one of the holder holding the most past what it shows (comp/README.md
// gives the rule); a newcomer takes the place of such a connection or is refused. A connection
// not made on the Wayland socket (a sandbox's listener) is judged as a newcomer once the loop
// turn is over, so that it is known by then whether it is the compositor's own.
void client_limits_watch(wl_client* client, const tanvo_server* server);

// The compositor's own connections: its Xwayland's, and those it marks here as it makes them
// for the programs it starts (the shell, its panels, the locker, the session's services). The
// budget never cuts off nor refuses them, and those marked here come from the compositor's
// reserve (their pools count to the budget); they are held to a client's own limits all the
// same. Mark a connection in the loop turn that makes it (before a newcomer is judged). Being
// one of these grants nothing else: the session's services are among them.
void client_limits_mark_own(wl_client* client);
bool client_limits_own(const wl_client* client);
// The requests that make and grow pools and buffers, and take descriptors, seen through the
// protocol logger.
void client_limits_request(const wl_protocol_logger_message* m);
// What recvmsg read from a client's socket: the descriptors it sent are counted until a
// request takes them; a client with more than 256 on their way once its requests read are
// handled (the loop turn over) is cut off.
void client_fds_received(int socket, const msghdr* msg);

}  // namespace comp

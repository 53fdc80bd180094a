// What one Wayland client may hold of the compositor: protocol objects, and shared-memory
// pools and their bytes. A client past a limit is told (an implementation error), logged by
// its program and pid, and cut off, before it can grow the compositor's memory or take its
// descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

struct wl_client;
struct wl_protocol_logger_message;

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
// four times the others', the pools' half of the descriptor limit where that is lower.
const Client_Limits& xwayland_limits();

// The compositor holds descriptors for its clients, their pools and buffers: at start it
// raises its soft descriptor limit to the hard one, so that the limits above follow the raised
// one, and every process it forks from then on (the programs it starts, the Xwayland server
// wlroots starts) gets back the soft limit the compositor was started with. Call it before
// anything is forked or asks for the limits.
void descriptor_limit_raise();

// Follows a new client's objects; the server tells later whether it is its own Xwayland
// (known only once the client is made).
void client_limits_watch(wl_client* client, const tanvo_server* server);
// The requests that make and grow pools and buffers, seen through the protocol logger.
void client_limits_request(const wl_protocol_logger_message* m);

}  // namespace comp

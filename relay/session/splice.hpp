// One remote session's relay: bytes both ways between a plain local connection (the RDP
// server, or a local RDP client) and the hub's TLS WebSocket connection, on the calling
// thread in one poll loop, so that the TLS session is only ever used by that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "relay/net/conn.hpp"

namespace relay {

// The local side is read only while less than this waits for the hub.
inline constexpr std::size_t splice_queue_cap = 4u << 20;
// A hub frame announcing more than this ends the session.
inline constexpr std::uint64_t splice_frame_cap = 16u << 20;

// Relays until either side ends, then closes both (the TLS close notice is sent; no
// WebSocket close frame). Each local read leaves as one masked binary frame; binary and
// continuation frames from the hub arrive as bytes, other opcodes are dropped, a close ends.
void splice(Conn local, Conn hub);

// Drops the first n bytes (all of them when n is at least the size).
void remove_front(std::vector<std::uint8_t>& buffer, std::size_t n);

}  // namespace relay

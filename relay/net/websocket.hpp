// The client side of a WebSocket session (RFC 6455) on a Conn: the opening handshake, with
// the server's accept key checked, and binary frames written and read whole. Fragments are
// not joined and control frames are handed to the caller like any other.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "relay/net/conn.hpp"

namespace relay {

// Sends the upgrade request for `path` to `host` and reads the answer's head, no byte past
// it: true when the status is 101 and Sec-WebSocket-Accept answers the request's key.
bool helper_ws_handshake(Conn& conn, std::string_view host, std::string_view path);

// The head of an HTTP answer, read a byte at a time up to its empty line; empty when the
// stream ends first or the head passes 8,192 bytes without one (the 8,193rd may end it).
std::vector<std::uint8_t> read_http_head(Conn& conn);
// The Sec-WebSocket-Accept value for a request key.
std::string ws_accept_key(std::string_view request_key);
// Whether an answer head accepts the upgrade asked for with request_key.
bool ws_head_accepts(std::string_view head, std::string_view request_key);

// One binary frame (FIN, opcode 2), the length in its shortest form; masked with a fresh key
// when asked (the client's frames always are). The payload is not changed.
bool ws_write_frame(Conn& conn, std::span<const std::uint8_t> payload, bool mask);

struct Frame_Read {
    std::uint8_t opcode = 0;  // the low four bits of the first byte
    std::size_t length = 0;
    bool ok = false;
};
// One whole frame into the start of the buffer, unmasked when it came masked. A payload
// longer than the buffer fails at once and stays unread: the caller drops the connection.
Frame_Read ws_read_frame(Conn& conn, std::span<std::uint8_t> buffer);

// Appends one masked binary frame of at most 65,535 bytes to a send queue.
void ws_encode_into(std::vector<std::uint8_t>& queue, std::span<const std::uint8_t> payload);

}  // namespace relay

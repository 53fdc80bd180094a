// One connection of the relay agent: a TCP socket and, towards the hub, the TLS session on
// it. Every read and write goes through the session when there is one. Whoever holds the
// record closes it: the TLS close notice, the session freed, the socket closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

typedef struct ssl_st SSL;

namespace relay {

struct Conn {
    int fd = -1;
    SSL* ssl = nullptr;

    Conn() = default;
    Conn(int socket, SSL* session) : fd(socket), ssl(session) {}
    Conn(Conn&& other) noexcept;
    Conn& operator=(Conn&& other) noexcept;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn();
};
void close_conn(Conn& conn) noexcept;

// Writes all the bytes; false when a write fails (a peer that has gone never raises SIGPIPE).
bool send_full(Conn& conn, std::span<const std::uint8_t> bytes) noexcept;
// Reads exactly out.size() bytes; false on an error or the end of the stream before that.
bool read_exact(Conn& conn, std::span<std::uint8_t> out) noexcept;

}  // namespace relay

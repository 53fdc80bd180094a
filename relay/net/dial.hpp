// Connections: dialling a host (a name or an address) and port or a Unix socket, listening
// on loopback.
#pragma once

#include <cstdint>
#include <string>

namespace relay {

// The connected socket, or -1 with the reason in `error`.
int dial_tcp(const std::string& host, std::int64_t port, std::string& error);

// The connected Unix socket at `path`, or -1 with the reason in `error`.
int dial_unix(const std::string& path, std::string& error);

// A socket listening on 127.0.0.1 at the port (0: one the system picks), address reuse
// allowed, backlog 1000; -1 with errno set when it fails.
int listen_loopback(std::int64_t port);
// The port a socket is bound to.
int bound_port(int fd);

}  // namespace relay

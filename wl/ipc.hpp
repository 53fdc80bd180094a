// The classic programs' calls to the compositor's IPC socket, over the compipc client: a
// request connection that reconnects after a failure, requests whose replies are read
// whole (up to 1 MiB) or cut to a caller's capacity, replies that carry a descriptor, and
// the drain of the event connection, whose frames may carry payloads.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "apps/compipc/compipc.hpp"

namespace wl {

// The request socket: TANVOSOCK, else TANVOSOCK_FALLBACK ("" when neither is set). Events
// are only subscribed on TANVOSOCK itself.
std::string request_socket_path();
std::string event_socket_path();

// A connection to `path`; a path longer than a socket address holds fails
// (Path_Too_Long) rather than reaching whatever its cut prefix names.
std::expected<compipc::Connection, compipc::Failure> tq_ipc_connect(std::string_view path);
// One request; the reply's first `out.size()` bytes are stored and their count returned
// (the rest is read and dropped, so the connection stays ready for the next request).
std::expected<std::size_t, compipc::Failure> tq_ipc_request(const compipc::Connection& c, std::uint32_t type,
                                                            std::string_view payload, std::span<char> out);
// One request whose reply carries a descriptor (close-on-exec, owned by the result; -1 when
// the reply came without one). Descriptors are closed on every failure.
std::expected<compipc::Fd_Frame, compipc::Failure> tq_ipc_thumbnail(const compipc::Connection& c, std::uint32_t type,
                                                                    std::string_view payload);
// Reads a memory file from its start; the count read.
std::expected<std::size_t, int> tq_fd_read(int fd, std::span<char> out);
void tq_fd_close(int fd);

// The event connection's bytes between drains: a frame cut by one read is completed by the
// next, and payloads are passed over.
struct Event_Drain {
    std::string head;        // bytes of a header not yet whole
    std::uint32_t skip = 0;  // payload bytes still to pass over
};
struct Drained {
    std::uint32_t mask = 0;  // bit n for event n (n below 32)
    bool lost = false;       // the connection ended or sent what is not a frame: reconnect
};
// Reads what is there without blocking (the descriptor is made non-blocking).
Drained tq_drain_fd(int fd, Event_Drain& d);

// A request connection kept by the program: connected on first use, dropped on any
// failure so that the next request starts on a fresh connection (a reply left half read
// never answers the next request).
struct Ipc_Link {
    std::string path;
    compipc::Connection conn;
};
std::expected<std::string, compipc::Failure> ipc_request(Ipc_Link& link, std::uint32_t type,
                                                         std::string_view payload = {});
std::expected<compipc::Fd_Frame, compipc::Failure> ipc_thumbnail(Ipc_Link& link, std::uint32_t type,
                                                                 std::string_view payload);

}  // namespace wl

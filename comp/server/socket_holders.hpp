// Who holds the far ends of the compositor's client sockets now: the kernel's socket
// diagnostics name each socket's peer, and each process's descriptor folder in /proc names the
// sockets it holds. A connection's credentials name the process that made it, which may have
// handed it on and ended; this names the processes that hold it at the time of asking.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace comp {

struct Socket_Held {
    std::uint32_t socket;  // index into the sockets asked about
    pid_t pid;             // a process holding its peer
};

struct Socket_Holders {
    // Each process holding a peer, once for each socket, by process in the order read.
    std::vector<Socket_Held> held;
    bool peers_known = false;  // the kernel named the sockets' peers (else nothing was looked for)
    // Every process was read (those whose descriptors this user may not read aside), so that a
    // socket no pair names is held by no process the compositor can see: sent in a message not
    // yet received, or held by another user's program.
    bool complete = false;
    std::size_t descriptors_read = 0;
};

// The holders of the peers of `sockets` (the compositor's ends, by descriptor), the calling
// process left out. The processes of `first` are read first (the connections' makers), then
// every other; at most `sockets_max`
// sockets of the kernel's list and `descriptors_max` descriptors of processes are read, so that
// tables of millions cost a bounded time.
Socket_Holders socket_holders(std::span<const int> sockets, std::span<const pid_t> first, std::size_t sockets_max,
                              std::size_t descriptors_max);

}  // namespace comp

// The owner of the other end of an accepted loopback TCP connection, from the kernel's
// socket table (/proc/net/tcp): which local user connected.
#pragma once

#include <sys/types.h>

#include <optional>

namespace relay {

std::optional<uid_t> tcp_peer_uid(int accepted_fd);

}  // namespace relay

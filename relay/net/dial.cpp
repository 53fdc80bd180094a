/*
 * Turns a host, a socket path or a port into a stream socket, handed to the caller as a bare
 * descriptor to close. The dialling functions block until the connection stands and report through
 * `error`, while the listener reports through errno. Each socket carries close-on-exec, so a
 * program the process executes does not inherit it.
 */
#include "relay/net/dial.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace relay {

int dial_tcp(const std::string& host, std::int64_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int e = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0) {
        error = gai_strerror(e);
        return -1;
    }
    int fd = -1;
    // Stays the reason when no address gets as far as connect; after that the latest failed
    // connect overwrites it.
    error = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        error = std::strerror(errno);
        ::close(fd);
        // Without this reset, a failure on the last address would return the number of a closed
        // descriptor.
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

int dial_unix(const std::string& path, std::string& error) {
    sockaddr_un a{};
    // The path must leave room for the terminating zero, which the zeroed struct supplies.
    if (path.empty() || path.size() >= sizeof a.sun_path) {
        error = "no socket path";
        return -1;
    }
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int listen_loopback(std::int64_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1000) != 0) {
        // close may change errno, which the caller reads for the bind or listen failure.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace relay

#include "relay/net/conn.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace relay {

Conn::Conn(Conn&& other) noexcept : fd(std::exchange(other.fd, -1)), ssl(std::exchange(other.ssl, nullptr)) {}

Conn& Conn::operator=(Conn&& other) noexcept {
    if (this != &other) {
        close_conn(*this);
        fd = std::exchange(other.fd, -1);
        ssl = std::exchange(other.ssl, nullptr);
    }
    return *this;
}

Conn::~Conn() {
    close_conn(*this);
}

void close_conn(Conn& conn) noexcept {
    if (conn.ssl) {
        SSL_shutdown(conn.ssl);
        SSL_free(conn.ssl);
        conn.ssl = nullptr;
    }
    if (conn.fd >= 0) {
        ::close(conn.fd);
        conn.fd = -1;
    }
}

bool send_full(Conn& conn, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
        long n;
        if (conn.ssl) {
            n = SSL_write(conn.ssl, bytes.data(), int(chunk));
            if (n < 1) return false;
        } else {
            n = ::send(conn.fd, bytes.data(), chunk, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
        }
        bytes = bytes.subspan(std::size_t(n));
    }
    return true;
}

bool read_exact(Conn& conn, std::span<std::uint8_t> out) noexcept {
    while (!out.empty()) {
        std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        long n;
        if (conn.ssl) {
            n = SSL_read(conn.ssl, out.data(), int(chunk));
        } else {
            n = ::recv(conn.fd, out.data(), chunk, 0);
            if (n < 0 && errno == EINTR) continue;
        }
        if (n <= 0) return false;
        out = out.subspan(std::size_t(n));
    }
    return true;
}

}  // namespace relay

/*
 * Carries bytes between a plain local socket and a TLS WebSocket connection in one poll loop on
 * the calling thread. Local reads are wrapped into frames and queued in out, which drains to the
 * hub as far as TLS accepts it; decrypted hub bytes gather in in until take_frames() finds whole
 * frames and sends their payload to the local side. A full out queue stops local reading, which is
 * how a slow hub holds back the local peer. Whichever way the loop ends, splice() then closes both
 * connections.
 */
#include "relay/session/splice.hpp"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "relay/net/websocket.hpp"

namespace relay {

void remove_front(std::vector<std::uint8_t>& buffer, std::size_t n) {
    if (n >= buffer.size()) {
        buffer.clear();
        return;
    }
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
}

namespace {

constexpr std::size_t chunk = 32768;

// Tells a call that must be repeated after the next poll from one that ends the session; an
// orderly TLS close counts as an end too.
bool soft_error(SSL* ssl, int result) {
    int e = SSL_get_error(ssl, result);
    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
}

// Stop lets the current pass finish, while Abort leaves the loop at once.
enum class Taken : std::uint8_t { Go_On, Stop, Abort };

// Hands the whole frames at the front of `in` to the local side.
Taken take_frames(std::vector<std::uint8_t>& in, Conn& local) {
    Taken result = Taken::Go_On;
    std::size_t at = 0;
    while (in.size() - at >= 2) {
        std::uint8_t* f = in.data() + at;
        std::size_t avail = in.size() - at;
        std::uint64_t length = f[1] & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (avail < 4) break;
            // The 16-bit form is big-endian, so 0x01 0x00 means 256. It cannot exceed 65,535, far
            // below the cap, so only the 64-bit form is checked.
            length = std::uint64_t(f[2]) << 8 | f[3];
            header = 4;
        } else if (length == 127) {
            if (avail < 10) break;
            length = 0;
            for (int i = 2; i < 10; ++i) length = length << 8 | f[i];
            // Checked on the header alone, before waiting for the payload, so an oversized frame
            // is never gathered in memory.
            if (length > splice_frame_cap) {
                in.clear();
                return Taken::Abort;
            }
            header = 10;
        }
        bool masked = f[1] & 0x80;
        if (masked) header += 4;
        // The first test keeps the unsigned subtraction from wrapping. An incomplete frame stays
        // at the front of the buffer for a later pass.
        if (avail < header || avail - header < length) break;
        std::uint8_t opcode = f[0] & 0x0F;
        std::uint8_t* payload = f + header;
        if (opcode == 8) {
            // The walk goes on, so whole frames already received behind a close are still
            // delivered.
            result = Taken::Stop;
        } else if ((opcode == 0 || opcode == 2) && length > 0) {
            if (masked)
                for (std::size_t i = 0; i < length; ++i) payload[i] ^= f[header - 4 + i % 4];
            if (!send_full(local, std::span(payload, std::size_t(length)))) result = Taken::Stop;
        }
        at += header + std::size_t(length);
    }
    remove_front(in, at);
    return result;
}

// The loop itself; both connections are closed by the caller's records.
void tls_bridge(Conn& local, Conn& hub) {
    int flags = fcntl(hub.fd, F_GETFL);
    // The read loop below runs until TLS has nothing more to give; on a blocking socket its last
    // call would hang and stall the local side.
    fcntl(hub.fd, F_SETFL, flags | O_NONBLOCK);
    // The queue grows and moves between the retries of a write that would block.
    SSL_set_mode(hub.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    std::vector<std::uint8_t> out, in;
    std::array<std::uint8_t, chunk> scratch;
    bool stop = false;
    while (!stop) {
        pollfd fds[2] = {
            {local.fd, short(out.size() < splice_queue_cap ? POLLIN : 0), 0},
            {hub.fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
        };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(local.fd, scratch.data(), scratch.size(), 0);
            if (n <= 0) {
                if (!(n < 0 && errno == EINTR)) stop = true;
            } else {
                ws_encode_into(out, std::span(scratch.data(), std::size_t(n)));
            }
        }
        while (!out.empty()) {
            // The limit keeps the size within the int that SSL_write takes.
            int n = SSL_write(hub.ssl, out.data(), int(std::min<std::size_t>(out.size(), 1u << 30)));
            if (n <= 0) {
                if (!soft_error(hub.ssl, n)) stop = true;
                break;
            }
            remove_front(out, std::size_t(n));
        }
        if (fds[1].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) {
            // Read until TLS wants more input: decrypted bytes left inside OpenSSL would not wake
            // poll, which sees only the socket.
            while (true) {
                int n = SSL_read(hub.ssl, scratch.data(), int(scratch.size()));
                if (n <= 0) {
                    if (!soft_error(hub.ssl, n)) stop = true;
                    break;
                }
                in.insert(in.end(), scratch.begin(), scratch.begin() + n);
            }
        }
        Taken taken = take_frames(in, local);
        if (taken == Taken::Abort) return;
        if (taken == Taken::Stop) stop = true;
    }
}

}  // namespace

void splice(Conn local, Conn hub) {
    tls_bridge(local, hub);
    close_conn(local);
    close_conn(hub);
}

}  // namespace relay

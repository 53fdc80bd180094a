#include "wl/ipc.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace wl {

namespace {

std::string env_of(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::string request_socket_path() {
    std::string p = env_of("TANVOSOCK");
    return p.empty() ? env_of("TANVOSOCK_FALLBACK") : p;
}
std::string event_socket_path() {
    return env_of("TANVOSOCK");
}

std::expected<compipc::Connection, compipc::Failure> tq_ipc_connect(std::string_view path) {
    return compipc::connect(std::string(path));
}

std::expected<std::size_t, compipc::Failure> tq_ipc_request(const compipc::Connection& c, std::uint32_t type,
                                                            std::string_view payload, std::span<char> out) {
    auto reply = compipc::request(c, type, payload);
    if (!reply) return std::unexpected(reply.error());
    std::size_t n = reply->size() < out.size() ? reply->size() : out.size();
    if (n) std::memcpy(out.data(), reply->data(), n);
    return n;
}

std::expected<compipc::Fd_Frame, compipc::Failure> tq_ipc_thumbnail(const compipc::Connection& c, std::uint32_t type,
                                                                    std::string_view payload) {
    return compipc::request_fd(c, type, payload);
}

std::expected<std::size_t, int> tq_fd_read(int fd, std::span<char> out) {
    if (fd < 0 || out.empty()) return std::unexpected(EINVAL);
    if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(errno);
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(errno);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

void tq_fd_close(int fd) {
    if (fd >= 0) ::close(fd);
}

Drained tq_drain_fd(int fd, Event_Drain& d) {
    Drained out;
    if (fd < 0) return out;
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && !(fl & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) out.lost = true;
            break;
        }
        if (r == 0) {
            out.lost = true;
            break;
        }
        std::string_view in(buf, static_cast<std::size_t>(r));
        while (!in.empty() && !out.lost) {
            if (d.skip) {
                std::size_t n = in.size() < d.skip ? in.size() : d.skip;
                d.skip -= static_cast<std::uint32_t>(n);
                in.remove_prefix(n);
                continue;
            }
            std::size_t need = compipc::header_size - d.head.size();
            std::size_t n = in.size() < need ? in.size() : need;
            d.head.append(in.substr(0, n));
            in.remove_prefix(n);
            if (d.head.size() < compipc::header_size) break;
            auto h = compipc::decode_header(d.head.data(), compipc::max_reply);
            d.head.clear();
            if (!h) {
                out.lost = true;
                break;
            }
            std::uint32_t kind = h->type & ~compipc::event_bit;
            if ((h->type & compipc::event_bit) && kind < 32) out.mask |= 1u << kind;
            d.skip = h->length;
        }
        if (out.lost) break;
    }
    if (out.lost) d = Event_Drain{};
    return out;
}

namespace {

std::expected<void, compipc::Failure> ensure_connected(Ipc_Link& link) {
    if (link.conn.fd >= 0) return {};
    auto c = tq_ipc_connect(link.path);
    if (!c) return std::unexpected(c.error());
    link.conn = std::move(*c);
    return {};
}

}  // namespace

std::expected<std::string, compipc::Failure> ipc_request(Ipc_Link& link, std::uint32_t type, std::string_view payload) {
    if (auto c = ensure_connected(link); !c) return std::unexpected(c.error());
    auto r = compipc::request(link.conn, type, payload);
    if (!r) link.conn = compipc::Connection{};
    return r;
}

std::expected<compipc::Fd_Frame, compipc::Failure> ipc_thumbnail(Ipc_Link& link, std::uint32_t type,
                                                                 std::string_view payload) {
    if (auto c = ensure_connected(link); !c) return std::unexpected(c.error());
    auto r = tq_ipc_thumbnail(link.conn, type, payload);
    if (!r) link.conn = compipc::Connection{};
    return r;
}

}  // namespace wl

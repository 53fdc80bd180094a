#include "relay/cli/peer_uid.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "relay/auth/hex.hpp"
#include "sys/files/small_file.hpp"

namespace relay {

namespace {
// An IPv4 end as the table writes it: the address's four bytes as one hexadecimal number in
// the machine's order, a colon, the port.
std::string table_address(const sockaddr_in& a) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", unsigned(a.sin_addr.s_addr), unsigned(ntohs(a.sin_port)));
    return text;
}
}  // namespace

std::optional<uid_t> tcp_peer_uid(int fd) {
    sockaddr_in peer{}, self{};
    socklen_t n = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.sin_family != AF_INET)
        return std::nullopt;
    n = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0) return std::nullopt;
    // The connector's socket: its local end is our peer, its remote end is us.
    std::string local = table_address(peer), remote = table_address(self);
    std::string table = files::read_small_file("/proc/net/tcp", 16u << 20);
    std::string_view rest = table;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::array<std::string_view, 8> f;
        if (split_fields(line, f) < 8 || f[1] != local || f[2] != remote) continue;
        std::int64_t uid = 0;
        if (parse_i64(f[7], uid) && uid >= 0) return uid_t(uid);
    }
    return std::nullopt;
}

}  // namespace relay

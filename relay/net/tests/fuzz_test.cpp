// Fuzz driver of what the relay agent reads from the hub and the hub from an agent: frames,
// the upgrade answer's head, and both sides of the key handshake, each fed the input as the
// whole stream of a socket.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>

#include "relay/auth/handshake.hpp"
#include "relay/auth/hub.hpp"
#include "relay/net/websocket.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"

namespace {

using Input = std::span<const std::uint8_t>;

// The first byte picks the reader; the rest is what it reads, then the end of the stream.
void wire(Input in) {
    if (in.empty()) return;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    relay::Conn peer(fds[0], nullptr), conn(fds[1], nullptr);
    if (!relay::send_full(peer, in.subspan(1))) return;
    ::shutdown(peer.fd, SHUT_WR);
    switch (in[0] % 4) {
        case 0: {
            std::vector<std::uint8_t> buffer(4096);
            while (relay::ws_read_frame(conn, buffer).ok) {
            }
            break;
        }
        case 1: {
            std::vector<std::uint8_t> head = relay::read_http_head(conn);
            (void)relay::ws_head_accepts(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()),
                                         "dGhlIHNhbXBsZSBub25jZQ==");
            break;
        }
        case 2:
            (void)relay::hub_authenticate(conn);
            break;
        default: {
            std::array<std::uint8_t, 32> secret{};
            secret[31] = 7;
            std::array<std::uint8_t, 32> pub{};
            (void)relay::client_authenticate(conn, secret, pub, "hub.test");
            break;
        }
    }
}

constexpr std::string_view wire_tokens[] = {"\x82",
                                            "\x82\x7e",
                                            "\x82\x7f",
                                            "\x88\x00",
                                            "ZVOAUTH1 ",
                                            "HELLO ",
                                            "CHALLENGE ",
                                            "RESPONSE ",
                                            "OK admin",
                                            "DENY",
                                            "\r\n",
                                            "\r\n\r\n",
                                            "HTTP/1.1 101 ",
                                            "Sec-WebSocket-Accept: ",
                                            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
                                            "1767000000000000000",
                                            "-9223372036854775808",
                                            "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"};

TEST(Relay_Fuzz, Wire) {
    // The hub's lists: the generator's x is allowed, so a HELLO with it reaches the challenge.
    testkit::Temp_Dir dir{"relay-fuzz"};
    std::ofstream(dir.path / "allow.conf")
        << "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798 admin\n";
    setenv("ZVO_AUTH_ALLOW", (dir.path / "allow.conf").c_str(), 1);
    setenv("ZVO_AUTH_REVOKED", (dir.path / "revoked.conf").c_str(), 1);
    auto r = testkit::fuzz({.name = "relay_wire", .folder = "relay/fuzz", .run = wire, .tokens = wire_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

}  // namespace

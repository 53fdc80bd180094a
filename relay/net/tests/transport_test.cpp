// The transport against real peers: python3-websockets for the framing both ways, a
// loopback TLS server with certificates made by the openssl command for the checks of the
// hub's certificate, and a socket pair for the limits of the readers.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <numeric>
#include <regex>

#include "relay/net/conn.hpp"
#include "relay/net/tls.hpp"
#include "relay/net/websocket.hpp"
#include "relay/testing/test_hub.hpp"
#include "testkit/services.hpp"

namespace {

using relay::Conn;
using relay_test::Server;
using relay_test::Upgrade_Answer;

// Test bytes that show a shift or a swapped block: the high part of the index is mixed in, so one
// run of 256 bytes differs from the next. With seed 3, byte 0 is 3 and byte 256 is 3 ^ 1 = 2.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t((i * 131 + seed) ^ (i >> 8));
    return v;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Two ends of a stream socket: what one side writes, the other reads.
std::pair<Conn, Conn> socket_pair() {
    // The null sessions make both ends plain sockets, so a test can write raw frame bytes and
    // inspect what the writer produced.
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {Conn(fds[0], nullptr), Conn(fds[1], nullptr)};
}

// The Python echo server as a child process. The port stays 0 when the start or the announcement
// fails, which the test checks first. The directory is declared before the peer, so it is
// destroyed after it and the log's folder outlasts the peer's holder.
struct Python_Peer {
    testkit::Temp_Dir dir{"ws-peer"};
    std::unique_ptr<testkit::Peer> peer;
    int port = 0;
    Python_Peer() {
        peer = testkit::start_peer({"python3", (testkit::source_dir() / "relay/net/tests/ws_echo.py").string()}, {}, dir.path / "peer.log");
        if (!peer || !peer->wait_output("port ")) return;
        std::smatch m;
        std::string out = peer->output();
        // The script picks its port and prints it; the first capture group holds just the digits.
        if (std::regex_search(out, m, std::regex("port (\\d+)"))) port = std::stoi(m[1]);
    }
};

// An independent implementation has to understand the masked frames and send the same payloads
// back, so an error made alike in this writer and this reader cannot cancel out.
TEST(Relay_WebSocket, FramesOfEveryLengthFormRoundTripThroughPythonWebsockets) {
    Python_Peer py;
    ASSERT_NE(py.port, 0) << (py.peer ? py.peer->output() : "");
    Conn conn(relay_test::connect_loopback(py.port), nullptr);
    ASSERT_GE(conn.fd, 0);
    ASSERT_TRUE(relay::helper_ws_handshake(conn, "127.0.0.1", "/agent")) << py.peer->output();
    // 131072 bytes, twice the largest payload below, so the reader's size limit plays no part
    // here.
    std::vector<std::uint8_t> buffer(1 << 17);
    // The edges of the three length forms, one past the masking chunk, and nothing.
    for (std::size_t n : {std::size_t(125), std::size_t(126), std::size_t(65535), std::size_t(65536),
                          std::size_t(16385), std::size_t(1), std::size_t(0)}) {
        SCOPED_TRACE(n);
        auto payload = pattern(n, unsigned(n));
        auto before = payload;
        ASSERT_TRUE(relay::ws_write_frame(conn, payload, true));
        EXPECT_EQ(payload, before);  // masking leaves the caller's bytes alone
        relay::Frame_Read f = relay::ws_read_frame(conn, buffer);
        ASSERT_TRUE(f.ok) << py.peer->output();
        EXPECT_EQ(f.opcode, 2);
        ASSERT_EQ(f.length, n);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer.begin()));
    }
    // The relay's queued frames, two at once in one write.
    std::vector<std::uint8_t> queue;
    // Both lengths take the 16-bit form with an 8-byte header, so the queue holds 32776 + 308 =
    // 33084 bytes. The reader must stop exactly at the first frame's end to find the second.
    auto a = pattern(32768, 7), b = pattern(300, 9);
    relay::ws_encode_into(queue, a);
    relay::ws_encode_into(queue, b);
    ASSERT_TRUE(relay::send_full(conn, queue));
    for (const auto& want : {a, b}) {
        relay::Frame_Read f = relay::ws_read_frame(conn, buffer);
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(f.length, want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
    }
}

// Reads the writer's output as raw bytes instead of through ws_read_frame, so the header layout is
// checked by itself.
TEST(Relay_WebSocket, TheHeaderIsTheShortestFormAndTheMaskKeepsItsPhase) {
    struct Case {
        std::size_t length;
        // Two fixed bytes, then 0, 2 or 8 bytes of extended length, then the 4-byte key: 6, 8 or
        // 14.
        std::size_t header;  // bytes before the payload, masked
        std::uint8_t second;
    } cases[] = {{0, 6, 0x80},           {125, 6, 0x80 | 125},    {126, 8, 0x80 | 126},
                 {65535, 8, 0x80 | 126}, {65536, 14, 0x80 | 127}, {16385, 8, 0x80 | 126}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto [writer, reader] = socket_pair();
        auto payload = pattern(c.length, 3);
        // The writer needs its own thread: a large frame can fill the socket's buffer, and the
        // write then blocks until this side reads.
        std::thread t([&] { relay::ws_write_frame(writer, payload, true); });
        std::vector<std::uint8_t> raw(c.header + c.length);
        ASSERT_TRUE(relay::read_exact(reader, raw));
        t.join();
        // 0x82 is the final-fragment bit with opcode 2, binary.
        EXPECT_EQ(raw[0], 0x82);
        EXPECT_EQ(raw[1], c.second);
        // The key is the last four bytes of the header, whichever length form precedes it.
        const std::uint8_t* key = raw.data() + c.header - 4;
        // The key index counts from the start of the payload and runs on across the writer's
        // 16384-byte chunks; length 16385 puts a single byte in the second chunk.
        for (std::size_t i = 0; i < c.length; ++i)
            ASSERT_EQ(std::uint8_t(raw[c.header + i] ^ key[i % 4]), payload[i]) << "byte " << i;
    }
}

TEST(Relay_WebSocket, ReadsUnmaskedAndControlFramesAndRefusesOversizedOnes) {
    auto [peer, conn] = socket_pair();
    std::vector<std::uint8_t> buffer(4096);
    // An unmasked frame as it came, a ping handed over as opcode 9.
    auto payload = pattern(4096, 5);
    // The payload is exactly as long as the buffer, the largest length the reader accepts.
    ASSERT_TRUE(relay::ws_write_frame(peer, payload, false));
    relay::Frame_Read f = relay::ws_read_frame(conn, buffer);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.length, 4096u);
    EXPECT_EQ(std::vector(buffer.begin(), buffer.end()), payload);
    // 0x89 is a final frame with opcode 9; 0x02 has no mask bit, so the two payload bytes follow
    // at once.
    const std::uint8_t ping[] = {0x89, 0x02, 'h', 'i'};
    ASSERT_TRUE(relay::send_full(peer, ping));
    f = relay::ws_read_frame(conn, buffer);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.opcode, 9);
    EXPECT_EQ(f.length, 2u);
    // One byte more than the buffer fails before its payload is read.
    const std::uint8_t big[] = {0x82, 126, 0x10, 0x01, 'x'};
    // The extended length 0x1001 is 4097, against a buffer of 4096.
    ASSERT_TRUE(relay::send_full(peer, big));
    EXPECT_FALSE(relay::ws_read_frame(conn, buffer).ok);
    // Reading 'x' next proves that the refusal consumed the four header bytes and nothing of the
    // payload.
    std::uint8_t next;
    ASSERT_TRUE(relay::read_exact(conn, std::span(&next, 1)));
    EXPECT_EQ(next, 'x');
    // A 64-bit length of 16 MiB and one byte, against a 16 MiB buffer.
    const std::uint8_t huge[] = {0x82, 127, 0, 0, 0, 0, 0x01, 0, 0, 0x01};
    ASSERT_TRUE(relay::send_full(peer, huge));
    std::vector<std::uint8_t> large(16 << 20);
    // The peer sends no payload and stays open, so the refusal has to come from the length alone;
    // a reader that went on to the payload would block here.
    EXPECT_FALSE(relay::ws_read_frame(conn, large).ok);
}

TEST(Relay_WebSocket, AStreamEndingInsideAFrameFails) {
    // The streams end, in order, after the first byte, inside the 16-bit length, inside the mask
    // key, inside a 10-byte payload, and before the extended length of a close frame.
    const std::vector<std::vector<std::uint8_t>> cuts = {
        {0x82}, {0x82, 126, 0x01}, {0x82, 0x85, 1, 2}, {0x82, 10, 'a', 'b'}, {0x88, 0x7E}};
    for (const auto& cut : cuts) {
        auto [peer, conn] = socket_pair();
        ASSERT_TRUE(relay::send_full(peer, cut));
        // Closing the writing end first turns the missing bytes into an end of stream; otherwise
        // the read would wait for them.
        relay::close_conn(peer);
        std::vector<std::uint8_t> buffer(64);
        relay::Frame_Read f = relay::ws_read_frame(conn, buffer);
        EXPECT_FALSE(f.ok) << cut.size();
        EXPECT_EQ(f.length, 0u);
    }
}

TEST(Relay_WebSocket, TheUpgradeAnswerMustCarry101AndTheRightAcceptKey) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    EXPECT_EQ(relay::ws_accept_key(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");  // RFC 6455's example
    std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    // The accepted heads include a lower-case header name with extra spaces before its value. The
    // refused ones lack the header, carry another key, have 101 only in a different header, or
    // have a code that merely begins with 101.
    struct Case {
        std::string head;
        bool accepted;
    } cases[] = {
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" + accept + "\r\n", true},
        {"HTTP/1.1 101 Switching Protocols\r\nsec-websocket-accept:   s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", true},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", false},
        {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nX-Code: 101\r\n" + accept + "\r\n", false},
        {"HTTP/1.1 1010 Odd\r\n" + accept + "\r\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(relay::ws_head_accepts(c.head, key), c.accepted) << c.head;
}

// The reader looks for the blank line before it checks its limit of 8192, so a head whose last
// byte is number 8193 still passes and one byte more does not.
TEST(Relay_WebSocket, TheAnswerHeadMayEndAtByte8193AndNoLater) {
    for (std::size_t total : {std::size_t(8193), std::size_t(8194)}) {
        auto [peer, conn] = socket_pair();
        std::string head = "HTTP/1.1 101 OK\r\nX-Pad: ";
        // The fixed start is 24 bytes and the blank line's ending 4, so a total of 8193 takes 8165
        // bytes of padding.
        head += std::string(total - head.size() - 4, 'p');
        head += "\r\n\r\n";
        ASSERT_EQ(head.size(), total);
        std::thread t([&] { relay::send_full(peer, bytes_of(head + "after")); });
        std::vector<std::uint8_t> got = relay::read_http_head(conn);
        t.join();
        if (total == 8193) {
            EXPECT_EQ(got.size(), total);
            std::uint8_t rest[5];  // nothing past the head was taken
            ASSERT_TRUE(relay::read_exact(conn, rest));
            EXPECT_EQ(std::string(rest, rest + 5), "after");
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
}

// ---- TLS ----

struct Relay_Tls : testing::Test {
    // googletest builds a new fixture for each test, so the certificates are made afresh each
    // time. A fatal failure in SetUp keeps the test body from running without them.
    relay_test::Pki pki = relay_test::make_pki();
    void SetUp() override { ASSERT_EQ(pki.error, ""); }
};

TEST_F(Relay_Tls, ATrustedHubIsReachedAndWebSocketFramesFlowOverIt) {
    Server hub({pki.localhost_cert, pki.localhost_key, Upgrade_Answer::Good});
    SSL_CTX* ctx = relay::tls_client_ctx_ca(pki.ca);
    ASSERT_NE(ctx, nullptr);
    int fd = relay_test::connect_loopback(hub.port);
    SSL* ssl = relay::tls_wrap(ctx, fd, "localhost");
    ASSERT_NE(ssl, nullptr);
    {
        // The connection now owns the socket and the session; the block's end closes both before
        // the context is freed.
        Conn conn(fd, ssl);
        // Under TLS 1.3 the client's handshake call can return before the server has processed the
        // client's last message, so the hub's count is waited for.
        ASSERT_TRUE(testkit::wait_for([&] { return hub.handshakes == 1; }));
        EXPECT_TRUE(hub.saw_server_name);
        EXPECT_EQ(hub.server_name, "localhost");
        ASSERT_TRUE(relay::helper_ws_handshake(conn, "localhost", "/agent"));
        std::vector<std::uint8_t> buffer(70000);
        // 65536 bytes need the 64-bit length form and more than one TLS record, which holds at
        // most 16384 bytes of plaintext.
        auto payload = pattern(65536, 1);
        ASSERT_TRUE(relay::ws_write_frame(conn, payload, true));
        relay::Frame_Read f = relay::ws_read_frame(conn, buffer);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.length, payload.size());
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer.begin()));
    }
    SSL_CTX_free(ctx);
}

TEST_F(Relay_Tls, AWrongNameOrAnUntrustedCertificateFailsBeforeAnyApplicationByte) {
    // Each case breaks one condition: the name asked for, the issuer of the certificate, the trust
    // anchors, or an address where the certificate has only a name.
    struct Case {
        const char* what;
        std::filesystem::path cert, key, ca;
        const char* name;
    } cases[] = {
        {"wrong name", pki.localhost_cert, pki.localhost_key, pki.ca, "hub.example"},
        {"untrusted", pki.stranger_cert, pki.stranger_key, pki.ca, "localhost"},
        {"trusted by another CA only", pki.localhost_cert, pki.localhost_key, pki.other_ca, "localhost"},
        {"address not in the certificate", pki.localhost_cert, pki.localhost_key, pki.ca, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server hub({c.cert, c.key, Upgrade_Answer::None});
        SSL_CTX* ctx = relay::tls_client_ctx_ca(c.ca);
        ASSERT_NE(ctx, nullptr);
        int fd = relay_test::connect_loopback(hub.port);
        testing::internal::CaptureStderr();
        SSL* ssl = relay::tls_wrap(ctx, fd, c.name);
        std::string err = testing::internal::GetCapturedStderr();
        // On failure tls_wrap frees its session but leaves the socket open, and no Conn exists to
        // own it, so the test closes it.
        EXPECT_EQ(ssl, nullptr);
        // rfind from position 0 is a prefix test. This prefix shows that SSL_connect itself
        // failed, ahead of the separate look at the verify result.
        EXPECT_EQ(err.rfind("tls: handshake: ", 0), 0u) << err;
        ::close(fd);
        SSL_CTX_free(ctx);
        EXPECT_EQ(hub.handshakes, 0);
        EXPECT_EQ(hub.application_bytes, 0);
    }
}

TEST_F(Relay_Tls, AnAddressHubIsCheckedByAddressAndGetsNoServerName) {
    Server hub({pki.ip_cert, pki.ip_key, Upgrade_Answer::None});
    SSL_CTX* ctx = relay::tls_client_ctx_ca(pki.ca);
    int fd = relay_test::connect_loopback(hub.port);
    SSL* ssl = relay::tls_wrap(ctx, fd, "127.0.0.1");
    ASSERT_NE(ssl, nullptr);
    {
        Conn conn(fd, ssl);
        ASSERT_TRUE(relay::send_full(conn, bytes_of("hello")));
    }
    // The hub receives the five bytes in its own time, so the count is polled; by then its
    // handshake count is settled too.
    EXPECT_TRUE(testkit::wait_for([&] { return hub.application_bytes == 5; }));
    EXPECT_EQ(hub.handshakes, 1);
    EXPECT_FALSE(hub.saw_server_name);
    SSL_CTX_free(ctx);
}

TEST_F(Relay_Tls, AMissingCaFileIsReported) {
    testing::internal::CaptureStderr();
    SSL_CTX* ctx = relay::tls_client_ctx_ca((pki.dir.path / "absent.pem").string());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx, nullptr);
    // The step's name in the prefix tells a CA file that failed to load from a context that could
    // not be created.
    EXPECT_EQ(err.rfind("tls: load CA: ", 0), 0u) << err;
}

// The TLS handshake succeeds in both rounds, so the refusal can only come from the HTTP answer.
TEST_F(Relay_Tls, AWrongAcceptKeyOrStatusEndsTheUpgrade) {
    for (Upgrade_Answer answer : {Upgrade_Answer::Wrong_Key, Upgrade_Answer::Status_200}) {
        Server hub({pki.localhost_cert, pki.localhost_key, answer});
        SSL_CTX* ctx = relay::tls_client_ctx_ca(pki.ca);
        int fd = relay_test::connect_loopback(hub.port);
        SSL* ssl = relay::tls_wrap(ctx, fd, "localhost");
        ASSERT_NE(ssl, nullptr);
        {
            Conn conn(fd, ssl);
            EXPECT_FALSE(relay::helper_ws_handshake(conn, "localhost", "/agent"));
        }
        SSL_CTX_free(ctx);
    }
}

TEST_F(Relay_Tls, WritingToAHubThatHasGoneFailsWithoutEndingTheProcess) {
    SSL_CTX* ctx = relay::tls_client_ctx_ca(pki.ca);
    SSL* ssl = nullptr;
    int fd = -1;
    {
        // The server lives only inside this block, while the descriptor and the session outlive it
        // for the writes below.
        Server hub({pki.localhost_cert, pki.localhost_key, Upgrade_Answer::Good});
        fd = relay_test::connect_loopback(hub.port);
        ssl = relay::tls_wrap(ctx, fd, "localhost");
        ASSERT_NE(ssl, nullptr);
    }  // the hub closes the connection and stops
    Conn conn(fd, ssl);
    auto payload = pattern(65536, 2);
    bool all = true;
    // The first writes may still succeed, because the kernel takes bytes until the peer's reset is
    // known. Up to 64 frames, 4 MiB of payload, leave room for the error to arrive. Creating the
    // context set SIGPIPE to ignored, so the error comes back as false.
    for (int i = 0; i < 64 && all; ++i) all = relay::ws_write_frame(conn, payload, true);
    EXPECT_FALSE(all);
    SSL_CTX_free(ctx);
}

}  // namespace

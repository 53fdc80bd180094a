// The session relay between a local TCP connection and a hub TLS connection, the hub's end
// driven by the test: frames split across records, several in one, masked and not, control
// frames, a close, the size limit, and both ways of ending.
#include "relay/session/splice.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "relay/net/tls.hpp"
#include "relay/net/websocket.hpp"
#include "relay/testing/test_hub.hpp"

namespace {

using relay::Conn;

// Builds one frame as the hub would send it. The first byte is passed in whole, so a test chooses
// both the final bit and the opcode: 0x82 is a complete binary frame, 0x02 one to be continued,
// 0x80 the last continuation.
std::vector<std::uint8_t> frame(std::uint8_t first, std::vector<std::uint8_t> payload, bool mask) {
    std::vector<std::uint8_t> f{first};
    std::size_t n = payload.size();
    std::uint8_t m = mask ? 0x80 : 0;
    if (n <= 125) {
        f.push_back(std::uint8_t(m | n));
    } else if (n <= 0xFFFF) {
        // Big-endian: 1000 is 0x03E8 and goes out as 0x03, 0xE8.
        f.insert(f.end(), {std::uint8_t(m | 126), std::uint8_t(n >> 8), std::uint8_t(n)});
    } else {
        f.push_back(std::uint8_t(m | 127));
        for (int s = 56; s >= 0; s -= 8) f.push_back(std::uint8_t(std::uint64_t(n) >> s));
    }
    // Four different bytes, so unmasking with the wrong key offset gives wrong text.
    const std::uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
    if (mask) {
        f.insert(f.end(), key, key + 4);
        for (std::size_t i = 0; i < n; ++i) payload[i] ^= key[i % 4];
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

std::vector<std::uint8_t> text(std::string_view s) {
    return {s.begin(), s.end()};
}

// Whether bytes arrive on the connection within the time.
bool readable(const Conn& c, int ms) {
    pollfd p{c.fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

std::string read_some(Conn& c, std::size_t n) {
    std::string out(n, '\0');
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not fit a function that returns one.
    EXPECT_TRUE(relay::read_exact(c, std::span(reinterpret_cast<std::uint8_t*>(out.data()), n)));
    return out;
}

// A relay on its own thread between a local TCP pair and a TLS pair; the test keeps the
// local client's end and the hub's end.
struct Relay_Splice : testing::Test {
    relay_test::Pki pki = relay_test::make_pki();
    SSL_CTX* ctx = nullptr;
    Conn local_peer, hub;
    // The member has the same name as the namespace, but relay:: still finds the namespace, since
    // a lookup before :: ignores variables.
    std::thread relay;
    void SetUp() override {
        ASSERT_EQ(pki.error, "");
        ctx = relay::tls_client_ctx_ca(pki.ca);
        ASSERT_NE(ctx, nullptr);
        auto [agent_end, hub_end] = relay_test::tls_pair(pki, ctx);
        ASSERT_NE(agent_end.ssl, nullptr);
        hub = std::move(hub_end);
        auto [local_end, peer_end] = relay_test::tcp_pair();
        local_peer = std::move(peer_end);
        // The thread owns the relay's two ends, so the test never touches that TLS session. The
        // lambda is mutable because captured connections are otherwise const and could not be
        // moved on into splice().
        relay = std::thread([l = std::move(local_end), a = std::move(agent_end)]() mutable {
            relay::splice(std::move(l), std::move(a));
        });
    }
    // The order matters: the relay polls without a timeout, so the test's ends must close before
    // the join or it could wait for ever, and the TLS context is freed only once the relay thread
    // is done. The guards cover a SetUp that stopped early and a test that has already joined.
    void TearDown() override {
        relay::close_conn(local_peer);
        relay::close_conn(hub);
        if (relay.joinable()) relay.join();
        if (ctx) SSL_CTX_free(ctx);
    }
    void hub_sends(const std::vector<std::uint8_t>& bytes) { ASSERT_TRUE(relay::send_full(hub, bytes)); }
    // The session has ended when the local side reads the end of its stream.
    bool local_ended() {
        // The wait is limited to ten seconds, so a relay that hangs fails the test. A leftover
        // data byte makes recv return 1, so this also shows that nothing unexpected was delivered
        // before the end.
        std::uint8_t b;
        return readable(local_peer, 10000) && ::recv(local_peer.fd, &b, 1, 0) == 0;
    }
};

// The lengths sit on both sides of the change in header form: 125 fits in the second byte, giving
// 0xFD with the mask bit, while 126 and 1000 give 0xFE and two more length bytes.
TEST_F(Relay_Splice, LocalBytesLeaveAsOneMaskedFramePerRead) {
    for (std::size_t n : {std::size_t(125), std::size_t(126), std::size_t(1000)}) {
        SCOPED_TRACE(n);
        std::vector<std::uint8_t> data(n, std::uint8_t(n));
        ASSERT_TRUE(relay::send_full(local_peer, data));
        std::uint8_t head[2];
        ASSERT_TRUE(relay::read_exact(hub, head));
        EXPECT_EQ(head[0], 0x82);
        EXPECT_EQ(head[1], n <= 125 ? std::uint8_t(0x80 | n) : std::uint8_t(0x80 | 126));
        // What follows the first two bytes: the longer length if there is one, the mask key and
        // the payload. For 1000 that is 2 + 4 + 1000 = 1006, and the key starts at 1006 − 1000 − 4
        // = 2.
        std::size_t rest = (n <= 125 ? 0 : 2) + 4 + n;
        std::vector<std::uint8_t> body(rest);
        ASSERT_TRUE(relay::read_exact(hub, body));
        const std::uint8_t* key = body.data() + rest - n - 4;
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(std::uint8_t(body[rest - n + i] ^ key[i % 4]), data[i]);
    }
}

TEST_F(Relay_Splice, AFrameSplitAcrossRecordsIsDeliveredWhole) {
    auto f = frame(0x82, text("one frame in three records"), true);
    // The first piece is less than the two bytes needed to read a length. The second ends at byte
    // 9, after the 6 header bytes and 3 of the 26 payload bytes.
    hub_sends({f.begin(), f.begin() + 1});
    hub_sends({f.begin() + 1, f.begin() + 9});
    EXPECT_FALSE(readable(local_peer, 200));  // nothing until the frame is whole
    hub_sends({f.begin() + 9, f.end()});
    EXPECT_EQ(read_some(local_peer, 26), "one frame in three records");
}

TEST_F(Relay_Splice, SeveralFramesInOneRecordArriveInOrderAndControlFramesAreDropped) {
    std::vector<std::uint8_t> all;
    for (auto f :
         {frame(0x82, text("masked "), true), frame(0x89, text("ping"), false), frame(0x81, text("a text"), false),
          frame(0x02, text("unmasked "), false), frame(0x80, text("continued"), true), frame(0x8A, text("pong"), true)})
        all.insert(all.end(), f.begin(), f.end());
    hub_sends(all);
    // 7 + 9 + 9 = 25 bytes from the three data frames; the ping, the text frame and the pong add
    // nothing.
    EXPECT_EQ(read_some(local_peer, 25), "masked unmasked continued");
    // The session goes on.
    hub_sends(frame(0x82, text("!"), false));
    EXPECT_EQ(read_some(local_peer, 1), "!");
}

TEST_F(Relay_Splice, ACloseEndsTheSessionAfterTheFramesBehindIt) {
    // The payload is the close status 1000, big-endian; the relay does not look at it.
    std::vector<std::uint8_t> all = frame(0x88, {0x03, 0xE8}, false);
    auto after = frame(0x82, text("still delivered"), false);
    all.insert(all.end(), after.begin(), after.end());
    hub_sends(all);
    EXPECT_EQ(read_some(local_peer, 15), "still delivered");
    EXPECT_TRUE(local_ended());
}

TEST_F(Relay_Splice, AFrameOfSixteenMebibytesPassesAndOneByteMoreEndsTheSession) {
    std::vector<std::uint8_t> big(16u << 20);
    // A changing pattern, so that lost or misplaced bytes show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
    auto f = frame(0x82, big, false);
    // Sends from a second thread because the frame is far larger than the socket buffers: the
    // relay can pass it on only while this thread reads the local end.
    std::thread writer([&] { relay::send_full(hub, f); });
    std::vector<std::uint8_t> got(big.size());
    ASSERT_TRUE(relay::read_exact(local_peer, got));
    writer.join();
    // EXPECT_TRUE on the comparison keeps gtest from printing 16 MiB of bytes on a mismatch.
    EXPECT_TRUE(got == big);
    // Announces 0x01000001 = 16,777,217 bytes and sends no payload, so the session must end on the
    // header alone.
    hub_sends({0x82, 127, 0, 0, 0, 0, 0x01, 0, 0, 0x01});
    EXPECT_TRUE(local_ended());
}

TEST_F(Relay_Splice, TheLocalSideClosingSendsTheHubTheCloseNotice) {
    ASSERT_TRUE(relay::send_full(local_peer, text("last words")));
    relay::close_conn(local_peer);
    std::vector<std::uint8_t> buffer(64);
    // The data sent just before the close must arrive first: the relay still writes its queue in
    // the pass that sees the local end.
    relay::Frame_Read f = relay::ws_read_frame(hub, buffer);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(f.length)), "last words");
    std::uint8_t b;
    int n = SSL_read(hub.ssl, &b, 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(SSL_get_error(hub.ssl, n), SSL_ERROR_ZERO_RETURN);  // the TLS close notice
    EXPECT_EQ(::recv(hub.fd, &b, 1, 0), 0);                       // then the TCP close
    relay.join();
}

TEST_F(Relay_Splice, WhileTheHubTakesNothingTheLocalSideIsNotReadPastTheQueueCap) {
    // The local peer writes without blocking until the relay stops reading.
    int flags = fcntl(local_peer.fd, F_GETFL);
    fcntl(local_peer.fd, F_SETFL, flags | O_NONBLOCK);
    std::vector<std::uint8_t> block(32768, 0x5A);
    std::size_t written = 0;
    // Counts waits of 100 ms in a row without room to write; 50 of them, five seconds, are taken
    // to mean that the relay has stopped reading.
    int stalls = 0;
    // The 64 MiB limit ends the loop if the relay never stops reading, and the upper bound below
    // then fails.
    while (stalls < 50 && written < (64u << 20)) {
        ssize_t n = ::send(local_peer.fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n > 0) {
            written += std::size_t(n);
            stalls = 0;
        } else {
            pollfd p{local_peer.fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) == 0) ++stalls;
        }
    }
    // The queue cap, the socket buffers on both connections and one read's frame.
    EXPECT_GT(written, relay::splice_queue_cap);
    // Written bytes must lie between 4 MiB and 28 MiB; the margin is wide because socket buffer
    // sizes depend on the system.
    EXPECT_LT(written, relay::splice_queue_cap + (24u << 20));
    // Once the hub reads, everything comes through.
    std::vector<std::uint8_t> buffer(65536);
    // Adds up payload lengths only, as the headers were added by the relay and are not part of
    // what was written.
    std::size_t received = 0;
    while (received < written) {
        relay::Frame_Read f = relay::ws_read_frame(hub, buffer);
        ASSERT_TRUE(f.ok);
        received += f.length;
    }
    EXPECT_EQ(received, written);
}

TEST(Relay_Splice_Buffer, RemoveFront) {
    std::vector<std::uint8_t> b{1, 2, 3, 4};
    relay::remove_front(b, 1);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{2, 3, 4}));
    // Asks for 9 of the 3 bytes left, which must empty the buffer rather than run past its end.
    relay::remove_front(b, 9);
    EXPECT_TRUE(b.empty());
}

}  // namespace

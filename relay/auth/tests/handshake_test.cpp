// The key handshake between the agent's side and the hub's side over real sockets, with the
// hub's lists in files; raw peers where a test must see exactly what one side sends.
#include "relay/auth/handshake.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <future>

#include "relay/auth/hex.hpp"
#include "relay/auth/hub.hpp"
#include "relay/net/websocket.hpp"
#include "relay/secp256k1/schnorr.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace relay;

// Two connected ends inside one process, so no port or listener is needed; what one end writes
// waits in the kernel until the other reads it.
std::pair<Conn, Conn> socket_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {Conn(fds[0], nullptr), Conn(fds[1], nullptr)};
}

// A fixed key for each seed, the same in every run: seed 1 gives the secret bytes 2, 5, 8 and so
// on up to 95.
struct Keys {
    secp256k1::Key32 secret{};
    secp256k1::Key32 pub{};
    explicit Keys(std::uint8_t seed) {
        for (std::size_t i = 0; i < 32; ++i) secret[i] = std::uint8_t(seed + i * 3 + 1);
        pub = secp256k1::public_key_from_secret(secret).public_key;
    }
};

std::string text_of(const std::vector<std::uint8_t>& buffer, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), n);
}

// A websocket client must mask its frames and a server must not, so tests that play the agent keep
// the default and those that play the hub pass false.
bool send_frame(Conn& conn, const std::string& text, bool mask = true) {
    return ws_write_frame(conn, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mask);
}

// A frame's text, or "(none)" when the read fails (the stream ended).
std::string read_text(Conn& conn, std::uint8_t* opcode = nullptr) {
    std::vector<std::uint8_t> buffer(4096);
    Frame_Read f = ws_read_frame(conn, buffer);
    if (!f.ok) return "(none)";
    if (opcode) *opcode = f.opcode;
    return text_of(buffer, f.length);
}

struct Relay_Handshake : testing::Test {
    testkit::Temp_Dir dir{"relay-auth"};
    Keys admin{1}, worker{50}, stranger{100}, revoked{150};
    void SetUp() override {
        // The worker's line carries its role in capitals and further words after it, both of which
        // the hub has to accept. The revoked key stands here as an admin, so that only the revoked
        // list can be what refuses it.
        std::ofstream(dir.path / "allow.conf") << "# the fleet\n"
                                               << hex_encode(admin.pub) << " admin\n"
                                               << hex_encode(worker.pub) << " WORKER extra fields\n"
                                               << hex_encode(revoked.pub) << " admin\n";
        std::ofstream(dir.path / "revoked.conf") << hex_encode(revoked.pub) << " lost laptop\n";
        // The hub runs as a thread of this same process, so the variables set here reach it
        // without being passed along.
        setenv("ZVO_AUTH_ALLOW", (dir.path / "allow.conf").c_str(), 1);
        setenv("ZVO_AUTH_REVOKED", (dir.path / "revoked.conf").c_str(), 1);
        setenv("ZVO_AUTH_HOST", "hub.test", 1);
    }

    // Both sides, each on its own thread, each with its own clock.
    struct Outcome {
        bool agent = false;
        Hub_Result hub;
    };
    // Each side waits for the other's messages, so the two can't take turns on one thread. The
    // hub's thread borrows its clock by reference, which holds because its result is collected
    // before this returns.
    Outcome run(const Keys& keys, Clock agent_clock = realtime_ns, Clock hub_clock = realtime_ns) {
        auto [agent_end, hub_end] = socket_pair();
        auto hub = std::async(std::launch::async, [&, c = std::move(hub_end)]() mutable {
            Hub_Result r = hub_authenticate(c, hub_clock);
            // An agent still waiting for a message sees the stream end here, which matters when
            // the hub gave up in silence.
            close_conn(c);
            return r;
        });
        Outcome out;
        out.agent = client_authenticate(agent_end, keys.secret, keys.pub, "hub.test", agent_clock) == Auth_Result::Ok;
        // Closed before the hub's result is awaited: if the agent stopped early, the end of the
        // stream frees a hub that is still reading.
        close_conn(agent_end);
        out.hub = hub.get();
        return out;
    }
};

TEST_F(Relay_Handshake, AllowedKeysGetTheirRolesAndOthersAreRefused) {
    struct Case {
        const char* what;
        const Keys& keys;
        bool authed;
        Role role;
    } cases[] = {
        {"admin", admin, true, Role::Admin},
        {"worker, its role word in capitals", worker, true, Role::Worker},
        {"unknown", stranger, false, Role::None},
        {"revoked though allowed", revoked, false, Role::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.keys);
        EXPECT_EQ(o.agent, c.authed);
        EXPECT_EQ(o.hub.authed, c.authed);
        EXPECT_EQ(o.hub.role, c.role);
    }
}

// Only a HELLO is sent, so the DENY must come from the lists alone, with no signature offered. The
// opcode is checked too: 2 marks a binary frame.
TEST_F(Relay_Handshake, AnUnknownOrRevokedKeyGetsDenyInPlaceOfAChallenge) {
    for (const Keys* keys : {&stranger, &revoked}) {
        auto [agent, hub_end] = socket_pair();
        auto hub = std::async(std::launch::async, [c = std::move(hub_end)]() mutable { return hub_authenticate(c); });
        ASSERT_TRUE(send_frame(agent, "ZVOAUTH1 HELLO " + hex_encode(keys->pub)));
        std::uint8_t opcode = 0;
        EXPECT_EQ(read_text(agent, &opcode), "ZVOAUTH1 DENY");
        EXPECT_EQ(opcode, 2);
        EXPECT_FALSE(hub.get().authed);
    }
}

// The hub's clock stands still and only the agent's is shifted, so the skew is exact to the
// nanosecond: a full window passes in both directions and one nanosecond more fails. The cases of
// 299 and 360 seconds are written as plain numbers, so they also catch a window constant changed
// beyond that range.
TEST_F(Relay_Handshake, TheTimeWindowIsThreeHundredSecondsEitherSideBoundsIncluded) {
    const std::int64_t hub_time = 1'767'000'000'000'000'000;  // a present date, in nanoseconds
    struct Case {
        std::int64_t skew;
        bool authed;
    } cases[] = {
        {0, true},
        {auth_window_ns, true},
        {-auth_window_ns, true},
        {auth_window_ns + 1, false},
        {-auth_window_ns - 1, false},
        {360'000'000'000, false},  // six minutes ahead
        {299'000'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skew);
        Outcome o = run(admin, [&] { return hub_time + c.skew; }, [&] { return hub_time; });
        EXPECT_EQ(o.agent, c.authed);
        EXPECT_EQ(o.hub.authed, c.authed);
    }
}

// A raw agent that signs the hub's challenge with a host name and timestamp of its own.
std::string raw_agent(const Keys& keys, const std::string& host, const std::string& stamp_text, std::int64_t stamp) {
    auto [agent, hub_end] = socket_pair();
    auto hub = std::async(std::launch::async, [c = std::move(hub_end)]() mutable { return hub_authenticate(c); });
    send_frame(agent, "ZVOAUTH1 HELLO " + hex_encode(keys.pub));
    std::string challenge_text = read_text(agent);
    std::array<std::uint8_t, 32> challenge{};
    // The challenge is the last field, so the digits start just after the last space.
    hex_decode_into(challenge, challenge_text.substr(challenge_text.rfind(' ') + 1));
    // Fixed auxiliary bytes make the signature depend on the key and message alone; checking a
    // signature doesn't involve them.
    std::array<std::uint8_t, 32> aux{};
    auto sig = secp256k1::sign(keys.secret, auth_msg(challenge, host, stamp), aux);
    // The timestamp sent is separate from the one signed, so a test can make the two disagree.
    send_frame(agent, "ZVOAUTH1 RESPONSE " + stamp_text + " " + hex_encode(sig.signature));
    std::string answer = read_text(agent);
    hub.get();
    return answer;
}

TEST_F(Relay_Handshake, TheHubChecksHostNameAndTimestampAsSigned) {
    std::int64_t now = realtime_ns();
    std::string now_text = std::to_string(now);
    EXPECT_EQ(now_text.size(), 19u);  // nanoseconds, not seconds
    EXPECT_EQ(raw_agent(admin, "hub.test", now_text, now), "ZVOAUTH1 OK admin");
    // The sign changes the text but not the number, so the hub rebuilds the same message and the
    // signature holds.
    EXPECT_EQ(raw_agent(admin, "hub.test", "+" + now_text, now), "ZVOAUTH1 OK admin");
    EXPECT_EQ(raw_agent(admin, "other.hub", now_text, now), "ZVOAUTH1 DENY");
    // One nanosecond is far inside the time window, so this DENY can only come from the signature,
    // which covers the other timestamp.
    EXPECT_EQ(raw_agent(admin, "hub.test", std::to_string(now + 1), now), "ZVOAUTH1 DENY");
    // A 19-digit time such as 1.7e18 becomes 1.7e19 with one more digit, past the 64-bit signed
    // limit of about 9.2e18.
    EXPECT_EQ(raw_agent(admin, "hub.test", now_text + "0", now), "ZVOAUTH1 DENY");  // overflows
    EXPECT_EQ(raw_agent(admin, "hub.test", now_text.substr(0, 10) + "x", now), "ZVOAUTH1 DENY");
}

// The test plays the hub and spoils one thing in each case: the frame type, an extra word, the
// version word, the number of digits, one digit, or the message as a whole. The agent must fail
// and send nothing more after its HELLO.
TEST_F(Relay_Handshake, AMalformedChallengeGetsNoResponse) {
    std::string digits(64, 'A');  // upper case is fine where the challenge is well formed
    struct Case {
        std::string challenge;
        std::uint8_t opcode;  // 0: a binary frame
    } cases[] = {
        {"ZVOAUTH1 CHALLENGE " + digits, 1},  // as a text frame
        {"ZVOAUTH1 CHALLENGE " + digits + " more", 0},
        {"ZVOAUTH2 CHALLENGE " + digits, 0},
        {"ZVOAUTH1 CHALLENGE " + digits.substr(0, 62), 0},
        {"ZVOAUTH1 CHALLENGE " + digits.substr(0, 63) + "g", 0},
        {"ZVOAUTH1 DENY", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.challenge);
        auto [agent_end, hub] = socket_pair();
        auto agent = std::async(std::launch::async, [&, a = std::move(agent_end)]() mutable {
            bool ok = client_authenticate(a, admin.secret, admin.pub, "hub.test") == Auth_Result::Ok;
            close_conn(a);
            return ok;
        });
        EXPECT_EQ(read_text(hub).rfind("ZVOAUTH1 HELLO ", 0), 0u);
        if (c.opcode) {
            // A text frame is put together by hand, since the frame writer is given no opcode.
            // 0x80 marks the frame as final, and the length fits the single byte because it is
            // below 126: 19 characters of prefix and 64 digits make 83.
            std::vector<std::uint8_t> frame{std::uint8_t(0x80 | c.opcode), std::uint8_t(c.challenge.size())};
            frame.insert(frame.end(), c.challenge.begin(), c.challenge.end());
            ASSERT_TRUE(send_full(hub, frame));
        } else {
            ASSERT_TRUE(send_frame(hub, c.challenge, false));
        }
        EXPECT_FALSE(agent.get());
        // The agent's thread has closed its end by now, so this read finds either a stray message
        // or the end of the stream and can't hang.
        EXPECT_EQ(read_text(hub), "(none)");  // the agent closed without a RESPONSE
    }
}

// The hub here is the test itself and answers OK without checking the signature, so this shows
// only that the agent takes the challenge, how it writes its response, and that it accepts the OK.
TEST_F(Relay_Handshake, AnUpperCaseChallengeIsAnsweredInLowerCase) {
    auto [agent_end, hub] = socket_pair();
    auto agent = std::async(std::launch::async, [&, a = std::move(agent_end)]() mutable {
        return client_authenticate(a, worker.secret, worker.pub, "hub.test") == Auth_Result::Ok;
    });
    std::string hello = read_text(hub);
    EXPECT_EQ(hello, "ZVOAUTH1 HELLO " + hex_encode(worker.pub));
    ASSERT_TRUE(send_frame(hub, "ZVOAUTH1 CHALLENGE " + std::string(64, 'C'), false));
    std::string response = read_text(hub);
    ASSERT_EQ(response.rfind("ZVOAUTH1 RESPONSE ", 0), 0u);
    std::string sig = response.substr(response.rfind(' ') + 1);
    // A signature is 64 bytes, hence 128 digits.
    EXPECT_EQ(sig.size(), 128u);
    EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_TRUE(send_frame(hub, "ZVOAUTH1 OK worker", false));
    EXPECT_TRUE(agent.get());
}

// The size is 32 bytes of challenge, 3 of host name and 8 of time. The time -2 shows both the sign
// and the byte order: in two's complement it is seven bytes ff and then fe, and little-endian
// order would put fe first.
TEST(Relay_Auth_Message, LayoutIsChallengeHostAndBigEndianNanoseconds) {
    std::array<std::uint8_t, 32> challenge{};
    challenge[0] = 0xAB;
    auto msg = auth_msg(challenge, "h.x", -2);
    ASSERT_EQ(msg.size(), 40u + 3);
    EXPECT_EQ(msg[0], 0xAB);
    EXPECT_EQ(std::string(msg.begin() + 32, msg.begin() + 35), "h.x");
    EXPECT_EQ(hex_encode(std::span(msg).subspan(35)), "fffffffffffffffe");
    // A variable that is set but empty counts as unset, so the default name comes back.
    setenv("ZVO_AUTH_HOST", "", 1);
    EXPECT_EQ(auth_host(), default_hub_host());
}

// The agent signs for the hub it was sent to, not the name built in; a hub that checks its
// own name takes it, and the agent tells a refused key from a refused signature.
TEST_F(Relay_Handshake, TheAgentSignsForItsOwnHubAndSaysWhatTheHubRefused) {
    // With the variable empty, the name built in is what auth_host gives, so a match on another
    // name can only come from the arguments.
    setenv("ZVO_AUTH_HOST", "", 1);
    // The hub's thread refers to hub_name, a parameter of this call; it stays valid because the
    // result is fetched before the call returns.
    auto attempt = [&](const Keys& keys, std::string agent_names, std::string hub_name) {
        auto [agent_end, hub_end] = socket_pair();
        auto hub = std::async(std::launch::async, [&, c = std::move(hub_end)]() mutable {
            Hub_Result r = hub_authenticate(c, realtime_ns, hub_name);
            close_conn(c);
            return r;
        });
        Auth_Result r = client_authenticate(agent_end, keys.secret, keys.pub, agent_names);
        close_conn(agent_end);
        return std::pair{r, hub.get().authed};
    };
    EXPECT_EQ(attempt(worker, "fleet.example.net", "fleet.example.net"), std::pair(Auth_Result::Ok, true));
    // The worker is on the allow list, so it gets its challenge and fails only at the signature.
    // The stranger below is turned away at its HELLO, although both names agree, and that gives
    // the other result.
    EXPECT_EQ(attempt(worker, "fleet.example.net", "other.example.net"),
              std::pair(Auth_Result::Signature_Refused, false));
    EXPECT_EQ(attempt(stranger, "fleet.example.net", "fleet.example.net"), std::pair(Auth_Result::Key_Refused, false));
    EXPECT_EQ(auth_result_text(Auth_Result::Signature_Refused), "the hub refused the signature");
}

}  // namespace

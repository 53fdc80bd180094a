// Logins against the scripted greetd stand-in: every request's bytes as greetd reads them,
// the questions answered by kind, the error and refusal texts, and the frame limit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/morrin_greeter/greetd/greetd.hpp"
#include "apps/veska_greeter/testing/greetd_peer.hpp"
#include "testkit/env.hpp"

namespace {

using namespace morrin_greeter;
namespace peer = veska_greeter::testing;

// Wire has its own allocator and is a different type from std::string; the copy lets the
// expectations compare with plain literals and print them.
std::string str(const Wire& w) {
    return std::string(w);
}

// The expected texts fix the key order and the absence of spaces as well as the values, since the
// login test below compares whole frames byte by byte.
TEST(Morrin_Greetd, RequestsAsTheyGoOut) {
    EXPECT_EQ(str(create_session_request("ada")), R"({"type":"create_session","username":"ada"})");
    EXPECT_EQ(str(answer_request("a\"b\\c\td\x01\n\r\x1f\x7f\xc3\xa9")),
              R"({"type":"post_auth_message_response","response":"a\"b\\c\td\u0001\n\r\u001F)"
              "\x7f\xc3\xa9\"}");
    EXPECT_EQ(str(start_session_request({"tanvo-session"})), R"({"type":"start_session","cmd":["tanvo-session"],"env":[]})");
    // An empty command still gives an empty array, not a missing member.
    EXPECT_EQ(str(start_session_request({})), R"({"type":"start_session","cmd":[],"env":[]})");
    EXPECT_EQ(str(start_session_request({"foo", "--bar"})), R"({"type":"start_session","cmd":["foo","--bar"],"env":[]})");
    EXPECT_EQ(cancel_request.size(), 25u);
}

TEST(Morrin_Greetd, RepliesFields) {
    EXPECT_EQ(resp_field(R"({"type":"success"})", "type"), "success");
    // A UTF-8 byte order mark before the object is passed over.
    EXPECT_EQ(resp_field("\xEF\xBB\xBF{\"type\":\"error\"}", "type"), "error");
    // A number, an array at the top and text that is no JSON all give the same empty string, so a
    // caller cannot tell them from a missing member.
    EXPECT_EQ(resp_field(R"({"type":7})", "type"), "");
    EXPECT_EQ(resp_field(R"(["type"])", "type"), "");
    EXPECT_EQ(resp_field("not json", "type"), "");
    EXPECT_EQ(resp_field(R"({"description":"a\"b"})", "description"), "a\"b");
}

struct Exchange {
    const char* what;
    std::vector<std::string> steps;
    std::string password;
    std::vector<std::string> cmd;
    bool ok;
    std::string message;
    std::vector<std::string> sent;  // the JSON of every frame greetd got
};

TEST(Morrin_Greetd, LoginsAgainstTheStandIn) {
    const std::string create = R"({"type":"create_session","username":"ada"})";
    const std::string start = R"({"type":"start_session","cmd":["tanvo-session","--x"],"env":[]})";
    const std::string empty_answer = R"({"type":"post_auth_message_response","response":""})";
    const std::string pw_answer = R"({"type":"post_auth_message_response","response":"pw"})";
    const std::string cancel(cancel_request);
    const std::string secret_q = R"(send {"type":"auth_message","auth_message_type":"secret","auth_message":"Password:"})";
    const std::vector<std::string> cmd{"tanvo-session", "--x"};
    // A cancel follows an error that comes before the session is authenticated. A refused start,
    // an unknown reply and a lost connection end without one, so those rows stop at the last
    // request. The password row holds a backslash followed by the letter t and then a real tab,
    // which must go out as \\t and \t. 1048577 is greetd_frame_max + 1; greetd_recv gives nothing
    // for it just as for a closed connection, hence the same message.
    const std::vector<Exchange> cases = {
        {"visible then secret",
         {"recv", R"(send {"type":"auth_message","auth_message_type":"visible","auth_message":"login:"})", "recv",
          secret_q, "recv", R"(send {"type":"success"})", "recv", R"(send {"type":"success"})"},
         "pw", cmd, true, "", {create, empty_answer, pw_answer, start}},
        {"an info note answered empty",
         {"recv", R"(send {"type":"auth_message","auth_message_type":"info","auth_message":"Hello"})", "recv",
          secret_q, "recv", R"(send {"type":"success"})", "recv", R"(send {"type":"success"})"},
         "pw", cmd, true, "", {create, empty_answer, pw_answer, start}},
        {"a password with quote, backslash, tab and 0x01",
         {"recv", secret_q, "recv", R"(send {"type":"error","error_type":"auth_error","description":"pam says no"})"},
         "q\"b\\t\t\x01", cmd, false, "Authentication failed",
         {create, R"({"type":"post_auth_message_response","response":"q\"b\\t\t\u0001"})", cancel}},
        {"another error with its description",
         {"recv", R"(send {"type":"error","error_type":"error","description":"no such user"})"},
         "pw", cmd, false, "no such user", {create, cancel}},
        {"another error without one",
         {"recv", R"(send {"type":"error","error_type":"error"})"}, "pw", cmd, false, "Authentication failed",
         {create, cancel}},
        {"a refused start without a description",
         {"recv", R"(send {"type":"success"})", "recv", R"(send {"type":"error","error_type":"error"})"}, "pw", cmd,
         false, "Could not start the session", {create, start}},
        {"a refused start with one",
         {"recv", R"(send {"type":"success"})", "recv",
          R"(send {"type":"error","error_type":"error","description":"bad command"})"},
         "pw", cmd, false, "bad command", {create, start}},
        {"an unknown reply", {"recv", R"(send {"type":"hello"})"}, "pw", cmd, false,
         "Unexpected reply from login service", {create}},
        {"a reply that is not JSON", {"recv", "send nope"}, "pw", cmd, false, "Unexpected reply from login service",
         {create}},
        {"the connection closed", {"recv", "close"}, "pw", cmd, false, "Login service closed", {create}},
        {"a frame one byte over the limit", {"recv", "rawlen 1048577"}, "pw", cmd, false, "Login service closed",
         {create}},
    };
    for (const Exchange& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = peer::start_greetd(c.steps);
        ASSERT_TRUE(g);
        testkit::Env_Guard env;
        env.set("GREETD_SOCK", g->socket.string());
        Login_Result r = greetd_login("ada", c.password, c.cmd);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.message, c.message);
        // The stand-in records what it reads; the client has closed, so the log is whole
        // once the last expected frame is there.
        std::vector<std::string> sent;
        // The log is fetched anew before each comparison, at most 500 times with 10 ms between,
        // about 5 seconds. When time runs out the loop just ends, and the comparison below shows
        // what is missing.
        for (int i = 0; i < 500 && (sent = g->texts()).size() < c.sent.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(sent, c.sent);
        // Bounded by both lists, so a short log fails above instead of being indexed past its end.
        // texts() has the JSON alone; frames() has the length word too.
        for (std::size_t i = 0; i < sent.size() && i < c.sent.size(); ++i)
            EXPECT_EQ(g->frames()[i], peer::frame(c.sent[i])) << "the length word in the machine's order";
    }
}

// The limit itself is still allowed; together with the 1048577 row above this pins the boundary
// from both sides.
TEST(Morrin_Greetd, AFrameOfOneMebibyteIsRead) {
    // An info note padded to exactly the limit, then success twice.
    std::string head = R"({"type":"auth_message","auth_message_type":"info","auth_message":")", tail = "\"}";
    // The padding fills what the JSON around it leaves: head is 66 bytes and tail 2, so 1048576 -
    // 68 = 1048508 times 'x'.
    std::string big = head + std::string(greetd_frame_max - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(big.size(), greetd_frame_max);
    // The note takes an empty answer, the first success ends the authentication and the second
    // accepts the start.
    auto g = peer::start_greetd({"recv", "send " + big, "recv", R"(send {"type":"success"})", "recv",
                                 R"(send {"type":"success"})"});
    ASSERT_TRUE(g);
    testkit::Env_Guard env;
    env.set("GREETD_SOCK", g->socket.string());
    Login_Result r = greetd_login("ada", "pw", {"s"});
    EXPECT_TRUE(r.ok) << r.message;
}

// Unset, empty, a path with no socket and a path of 121 bytes, more than the 108 a Linux socket
// address holds, all end in one message. The empty command plays no part, as no request gets out.
TEST(Morrin_Greetd, UnreachableService) {
    testkit::Env_Guard env;
    env.unset("GREETD_SOCK");
    EXPECT_EQ(greetd_login("ada", "pw", {}).message, "Cannot reach the login service");
    env.set("GREETD_SOCK", "");
    EXPECT_EQ(greetd_login("ada", "pw", {}).message, "Cannot reach the login service");
    env.set("GREETD_SOCK", "/nonexistent/greetd.sock");
    EXPECT_EQ(greetd_login("ada", "pw", {}).message, "Cannot reach the login service");
    env.set("GREETD_SOCK", "/" + std::string(120, 'a'));
    EXPECT_EQ(greetd_login("ada", "pw", {}).message, "Cannot reach the login service");
}

}  // namespace

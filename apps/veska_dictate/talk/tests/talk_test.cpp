// Typing through the compositor's socket (a stand-in that writes down every command and
// answers as the test says): the pieces and their cuts, the failures and their reasons.
#include <gtest/gtest.h>

#include "apps/veska_dictate/talk/talk.hpp"
#include "apps/veska_dictate/testing/comp_peer.hpp"

using namespace veska_dictate;
using veska_dictate::testing::Comp_Peer;

namespace {

// Turns each pair of hex digits back into one byte; a lone last digit is ignored.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each case gives a text and the byte lengths expected of its pieces. They cover texts over, at
// and under the limit, and characters of two and three bytes lying across the cut: € on indexes
// 598 to 600 moves the cut back to 598, which leaves its 3 bytes and the z for the second piece.
TEST(DictateTyping, TextGoesInPiecesCutAtCharacters) {
    const std::string two_byte = "\xc3\xa9";  // é
    struct Case {
        std::string text;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {std::string(1000, 'a'), {600, 400}},
        {std::string(599, 'a') + two_byte + std::string(10, 'b'), {599, 12}},  // é on bytes 600 and 601
        {std::string(600, 'a'), {600}},
        {std::string(1, 'a'), {1}},
        {std::string(598, 'a') + "\xe2\x82\xac" + "z", {598, 4}},  // € across the cut
    };
    for (const Case& c : cases) {
        // A new peer for each case, so its list holds the commands of this case alone.
        Comp_Peer comp;
        EXPECT_EQ(type_text(c.text), "");
        const auto typed = comp.args_of("dictate-type");
        ASSERT_EQ(typed.size(), c.pieces.size()) << c.text.size();
        std::string joined;
        for (std::size_t i = 0; i < typed.size(); ++i) {
            EXPECT_EQ(typed[i].size(), 2 * c.pieces[i]) << "piece " << i;
            EXPECT_EQ(typed[i].find_first_not_of("0123456789abcdef"), std::string::npos) << "lower-case hex";
            joined += unhex(typed[i]);
        }
        EXPECT_EQ(joined, c.text) << "nothing lost or doubled";
    }
}

// piece_end gives 0 before the first request is made, hence the empty list. A text of 599 bytes is
// within the limit, so its bytes are not looked at.
TEST(DictateTyping, NoCutInsideALongRunOfContinuationBytes) {
    Comp_Peer comp;
    // The first byte is never looked at; bytes 2 to 601 all continue a character.
    const std::string text = "a" + std::string(600, '\x80') + "tail";
    EXPECT_EQ(type_text(text), "it isn't text");
    EXPECT_TRUE(comp.taken().empty()) << "nothing is sent";
    EXPECT_EQ(piece_end(text), 0u);
    EXPECT_EQ(piece_end(std::string(599, '\x80')), 599u) << "a short rest goes whole";
}

// 1000 bytes make two pieces, so the number of commands shows whether typing went on: one after a
// refusal, two when both went in. The reason is what stands between the error marker and the next
// quote, or the end of the reply when no quote follows.
TEST(DictateTyping, FailuresStopTheRestAndSayWhy) {
    struct Case {
        std::string reply, why;
    } cases[] = {
        {"{\"success\":false,\"error\":\"that's a password field\"}", "that's a password field"},
        {"{\"success\":false,\"error\":\"the screen is locked\"}", "the screen is locked"},
        {"{\"success\":false}", "it was refused"},
        {"{\"success\":false,\"error\":\"cut short", "cut short"},
        {"{\"success\":false,\"error\":\"say \\\"no\\\"\"}", "say \\"},
        {"{\"ok\":1}", ""},  // no "success":false: typed
    };
    for (const Case& c : cases) {
        Comp_Peer comp;
        comp.answer = [&](const std::string&) { return c.reply; };
        EXPECT_EQ(type_text(std::string(1000, 'x')), c.why) << c.reply;
        EXPECT_EQ(comp.args_of("dictate-type").size(), c.why.empty() ? 2u : 1u) << "no piece after a refusal";
    }
    {
        // With no socket at this path the request itself fails, which has its own message, apart
        // from a refusal.
        testkit::Env_Guard none("TANVOSOCK", "/nonexistent/ipc.sock");
        EXPECT_EQ(type_text("hello "), "the compositor didn't answer");
    }
}

TEST(DictateTyping, StateAndLevelCommands) {
    Comp_Peer comp;
    tell_state("listening");
    tell_level(42);
    tell_state("idle");
    // Each call waits for its reply and the peer records a command before replying, so all three
    // are listed by now, in order.
    EXPECT_EQ(comp.taken(),
              (std::vector<std::string>{"dictate-state listening", "dictate-level 42", "dictate-state idle"}));
    testkit::Env_Guard none("TANVOSOCK", "/nonexistent/ipc.sock");
    tell_state("writing");  // lost, and nothing else happens
}

}  // namespace

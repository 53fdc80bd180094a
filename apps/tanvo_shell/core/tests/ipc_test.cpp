// The compositor event feed against a stand-in server: which events become messages,
// what is dropped, and how it comes back after a broken frame or a restart.
#include <gtest/gtest.h>

#include <chrono>

#include "apps/tanvo_shell/core/ipc.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace {

using namespace tanvo_shell;
using namespace shelltest;
using namespace std::chrono_literals;

// The marks are spread over both screens so that a name shows which field was looked up: primary
// and keyboard give DP-1, focused gives DP-2.
const std::string outputs_json = R"([{"name":"DP-1","primary":true,"focused":false,"keyboard":true,"rect":{}},)"
                                 R"({"name":"DP-2","primary":false,"focused":true,"keyboard":false}])";

std::string answer(const Ipc_Request& r) {
    if (r.type == 3) return ipc_frame(3, outputs_json);
    if (r.type == 4) return ipc_frame(4, R"({"success":true})");  // no event bit: not an event
    return ipc_frame(r.type, "[]");
}

std::vector<Compositor_Event> events_of(std::vector<Msg> msgs) {
    std::vector<Compositor_Event> out;
    for (Msg& m : msgs)
        if (auto* e = std::get_if<Compositor_Event>(&m)) out.push_back(*e);
    return out;
}

// Collects the feed's messages until `n` have come or the deadline passes.
std::vector<Compositor_Event> collect(Job_Run& run, std::size_t n, std::chrono::milliseconds deadline = 20s) {
    // May return more than n when several messages arrive together, or fewer at the deadline, so
    // callers check the size themselves.
    std::vector<Compositor_Event> got;
    testkit::wait_for(
        [&] {
            for (auto& e : events_of(run.take())) got.push_back(e);
            return got.size() >= n;
        },
        deadline);
    return got;
}

TEST(ShellIpc, EventPlans) {
    struct Case {
        std::uint32_t id;
        std::string payload;
        bool posted, output;
        int level;
    };
    // Event 22 is posted only with a payload of exactly one byte, read as unsigned: \xc8 becomes
    // level 200, while an empty payload and the two bytes of "ab" give no plan.
    const Case cases[] = {
        {1, "", true, false, 0},     {2, "", false, false, 0},       {3, "", true, false, 0},
        {4, "", true, true, 0},      {5, "", false, false, 0},       {9, "", true, false, 0},
        {12, "", true, true, 0},     {17, "", false, false, 0},      {22, "", false, false, 0},
        {22, "ab", false, false, 0}, {22, "\xc8", true, false, 200}, {23, "", false, false, 0},
        {0, "", false, false, 0},
    };
    for (const Case& c : cases) {
        auto plan = event_plan(c.id, c.payload);
        ASSERT_EQ(bool(plan), c.posted) << c.id;
        if (!plan) continue;
        EXPECT_EQ(plan->msg.id, c.id);
        EXPECT_EQ(plan->wants_output, c.output) << c.id;
        EXPECT_EQ(plan->msg.level, c.level) << c.id;
    }
}

TEST(ShellIpc, OutputNames) {
    EXPECT_EQ(output_named(outputs_json, "primary"), "DP-1");
    EXPECT_EQ(output_named(outputs_json, "focused"), "DP-2");
    EXPECT_EQ(output_named(outputs_json, "keyboard"), "DP-1");
    // A missing field, text that isn't JSON and an object in place of the list all give an empty
    // name rather than an error.
    EXPECT_EQ(output_named(R"([{"name":"DP-1"}])", "primary"), "");
    EXPECT_EQ(output_named("{not json", "primary"), "");
    EXPECT_EQ(output_named(R"({"name":"DP-1","primary":true})", "primary"), "");
}

TEST(ShellIpc, TheFeedPostsWhatTheShellTakes) {
    Fake_Ipc server(answer);
    Env sock("TANVOSOCK", server.path.c_str());
    Job_Run run(ipc_events_work);
    // Events sent before the feed has subscribed would be missed, so the broadcast waits for the
    // subscription.
    ASSERT_TRUE(testkit::wait_for([&] { return server.subscriptions == 1; }, 20s));
    // Ten frames joined into one string, so the feed has to cut them apart by their headers. Five
    // are dropped: 22 with an empty and with a two-byte payload, the plain reply of type 4, and
    // events 2 and 23. The other five arrive in the order they were sent.
    server.broadcast(ipc_event(22) + ipc_event(22, "ab") + ipc_frame(4, "{}") + ipc_event(2) + ipc_event(23) +
                     ipc_event(22, "\xc8") + ipc_event(9) + ipc_event(4) + ipc_event(12) + ipc_event(13));
    auto got = collect(run, 5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].id, 22u);
    EXPECT_EQ(got[0].level, 200);
    EXPECT_EQ(got[1].id, 9u);
    EXPECT_EQ(got[1].output, "");
    EXPECT_EQ(got[2].id, 4u);
    EXPECT_EQ(got[2].output, "DP-2");  // asked of the compositor when the event came
    EXPECT_EQ(got[3].output, "DP-1") << "the quit key asks on the focused window's screen";
    EXPECT_EQ(got[4].output, "DP-2") << "the desktop menu's restart on the pointer's";
    // Five messages having come doesn't show that a sixth isn't on its way, hence the short wait
    // before looking again.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(events_of(run.take()).empty());
}

TEST(ShellIpc, ABrokenFrameOrARestartIsFollowedByANewSubscription) {
    Fake_Ipc server(answer);
    Env sock("TANVOSOCK", server.path.c_str());
    Job_Run run(ipc_events_work);
    ASSERT_TRUE(testkit::wait_for([&] { return server.subscriptions == 1; }, 20s));

    auto broke = std::chrono::steady_clock::now();
    // A header of full length, 6 bytes of magic and 8 of length and type, whose magic should end
    // in "c". The feed can't find the next frame after that, so it has to connect anew.
    server.broadcast("i3-ipX" + std::string(8, '\0'));
    ASSERT_TRUE(testkit::wait_for([&] { return server.subscriptions == 2; }, 20s));
    auto waited = std::chrono::steady_clock::now() - broke;
    EXPECT_GE(waited, 1800ms);  // about 2 s between connections
    server.broadcast(ipc_event(1));
    EXPECT_EQ(collect(run, 1).size(), 1u);

    server.restart(500);
    // The server's count runs on over its restart: 1 for the first connection, 2 after the broken
    // frame, 3 now.
    ASSERT_TRUE(testkit::wait_for([&] { return server.subscriptions == 3; }, 20s));
    server.broadcast(ipc_event(3));
    auto got = collect(run, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 3u);

    auto asked = std::chrono::steady_clock::now();
    run.stop();  // seen within a wait of 250 ms
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
}

TEST(ShellIpc, PrimaryWithoutACompositor) {
    Env sock("TANVOSOCK", "/nonexistent/tanvo-ipc.sock");
    Job_Run run(primary_work);
    run.stop();
    auto msgs = run.take();
    // With no socket to ask, the job still posts one Primary, with an empty name, so the shell
    // gets an answer in this case too.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(std::get<Primary>(msgs[0]).name, "");
}

}  // namespace

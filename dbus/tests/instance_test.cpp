// One running copy per session against a real dbus-daemon: the name goes to the first
// start only, a later start's call reaches the owner's queue whole, and what the owner
// does not take (other arguments, a full queue, no owner at all) answers false.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "dbus/instance.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace dbus;

const Instance_Method method{.name = "org.tanvo.Test.Single",
                             .path = "/org/tanvo/Test/Single",
                             .interface = "org.tanvo.Test.Single",
                             .member = "Open",
                             .signature = "as",
                             .queue_cap = 2};

std::vector<Value> request(std::vector<std::string_view> items) {
    std::vector<Value> v;
    v.push_back(string_array(items));
    return v;
}

TEST(Dbus_Instance, TheFirstStartOwnsAndALaterOneHandsOver) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", bus->address);
    Instance first = claim_name(method.name, 5000);
    ASSERT_EQ(first.claim, Claim::Owner);
    Instance later = claim_name(method.name, 5000);
    ASSERT_EQ(later.claim, Claim::Taken);
    ASSERT_TRUE(later.conn);

    Request_Queue q{.method = method};
    std::atomic<bool> stop{false};
    struct Seen {
        std::mutex mu;
        std::vector<std::vector<std::string>> got;
        std::vector<std::string> tokens;
        bool hold = true;  // the loop takes nothing while set
    } seen;
    first.conn->on_method = serve_request;
    first.conn->on_method_data = &q;
    std::thread owner([&] {
        // The loop takes nothing at first, so the queue fills and refuses.
        while (!stop) {
            if (unrouted(*first.conn) ||
                wait_readable(*first.conn, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)) ==
                    Error::None)
                dispatch(*first.conn);
            std::lock_guard lock(seen.mu);
            if (!seen.hold) break;
        }
        auto take = [](Request& r, void* user) {
            auto& s = *static_cast<Seen*>(user);
            std::lock_guard lock(s.mu);
            auto items = as_strings(r.args[0]);
            s.got.emplace_back(items->begin(), items->end());
            s.tokens.push_back(r.token);
        };
        serve_requests(*first.conn, q, stop, take, &seen);
    });
    {
        // The later start's activation token goes along with its request.
        testkit::Env_Guard token("XDG_ACTIVATION_TOKEN", "token-of-the-later-start");
        EXPECT_TRUE(hand_over(*later.conn, method,
                              request({"/a\x1f"
                                       "b",
                                       "/c\x1e"
                                       "3"}),
                              5000));
    }
    testkit::Env_Guard no_token("XDG_ACTIVATION_TOKEN", nullptr);
    EXPECT_TRUE(hand_over(*later.conn, method, request({}), 5000));
    EXPECT_FALSE(hand_over(*later.conn, method, request({"/refused"}), 5000)) << "the queue holds two";
    Message odd = method_call(method.name, method.path, method.interface, method.member, {Value(std::string("/x"))});
    Call_Result r = call(*later.conn, odd, 5000);
    EXPECT_EQ(r.error, Error::Remote);
    EXPECT_EQ(r.reply.error_name, "org.freedesktop.DBus.Error.InvalidArgs");
    {
        std::lock_guard lock(seen.mu);
        seen.hold = false;
    }
    ASSERT_TRUE(testkit::wait_for([&] {
        std::lock_guard lock(seen.mu);
        return seen.got.size() == 2;
    }));
    EXPECT_TRUE(testkit::wait_for([&] { return hand_over(*later.conn, method, request({"/again"}), 5000); }));
    // The answer comes when the request is queued; the loop takes it a moment later.
    EXPECT_TRUE(testkit::wait_for([&] {
        std::lock_guard lock(seen.mu);
        return seen.got.size() >= 3;
    }));
    // An owner going away closes its queue: a later start is refused at once, and the count of
    // requests it took tells the owner whether one is still on its way to be done.
    EXPECT_EQ(request_close(q, true), 3u);
    EXPECT_FALSE(hand_over(*later.conn, method, request({"/closed"}), 5000));
    EXPECT_EQ(request_close(q, false), 3u);
    EXPECT_TRUE(hand_over(*later.conn, method, request({"/open"}), 5000));
    EXPECT_TRUE(testkit::wait_for([&] {
        std::lock_guard lock(seen.mu);
        return seen.got.size() >= 4;
    }));
    stop = true;
    owner.join();
    std::lock_guard lock(seen.mu);
    ASSERT_GE(seen.got.size(), 3u);
    EXPECT_EQ(seen.got[0], (std::vector<std::string>{"/a\x1f" "b", "/c\x1e" "3"})) << "every byte, in order";
    EXPECT_EQ(seen.tokens[0], "token-of-the-later-start");
    EXPECT_TRUE(seen.got[1].empty());
    EXPECT_EQ(seen.tokens[1], "") << "a start without a token";
    EXPECT_EQ(seen.got[2], (std::vector<std::string>{"/again"}));
    ASSERT_EQ(seen.got.size(), 4u);
    EXPECT_EQ(seen.got[3], (std::vector<std::string>{"/open"}));
}

// The owner's loop told to stop through its wake descriptor ends at once, not at the end of
// its fifth of a second's wait: a program that serves its name ends as soon as it is closed.
TEST(Dbus_Instance, AWokenOwnerStopsAtOnce) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", bus->address);
    Instance first = claim_name(method.name, 5000);
    ASSERT_EQ(first.claim, Claim::Owner);
    Instance later = claim_name(method.name, 5000);
    ASSERT_TRUE(later.conn);
    std::vector<double> ms;
    for (int round = 0; round < 5; ++round) {
        Request_Queue q{.method = method};
        std::atomic<bool> stop{false};
        const int wake = ::eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(wake, 0);
        std::thread owner([&] { serve_requests(*first.conn, q, stop, [](Request&, void*) {}, nullptr, wake); });
        // Answered: the loop is in its wait again right after.
        const bool handed = hand_over(*later.conn, method, request({"/a"}), 5000);
        if (!handed) {
            stop = true;
            owner.join();
        }
        ASSERT_TRUE(handed) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto t0 = std::chrono::steady_clock::now();
        stop = true;
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(wake, &one, sizeof one), ssize_t(sizeof one));
        owner.join();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        ::close(wake);
    }
    // Without the wake each round ends ~180 ms later; the middle round stands for a loaded machine.
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() / 2], 100.0) << ms.front() << "–" << ms.back() << " ms";
}

TEST(Dbus_Instance, WithNoOwnerOrNoBusNothingIsHandedOver) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    {
        testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", bus->address);
        auto c = connect_session(5000);
        ASSERT_TRUE(c);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(hand_over(**c, method, request({"/a"}), 5000));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4)) << "no owner: an error at once";
    }
    testkit::Temp_Dir dir;
    testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path / "none").string());
    Instance none = claim_name(method.name, 2000);
    EXPECT_EQ(none.claim, Claim::No_Bus);
    EXPECT_FALSE(none.conn);
}

}  // namespace

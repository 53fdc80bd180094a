// Open on the session bus, against a real dbus-daemon: a full queue of 32 answers false (so
// the later start opens its own window), the two strings travel whole, and a later start's
// request reaches the loop as Bus_Event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "apps/veska_files/bus/bus.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::bus_test {
namespace {

std::vector<dbus::Value> open_args(std::string folder, std::string select) {
    return {dbus::Value(std::move(folder)), dbus::Value(std::move(select))};
}

TEST(Bus, TheQueueTakesThirtyTwoAndKeepsEveryByte) {
    dbus::Request_Queue q{.method = files_method()};
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_TRUE(dbus::request_push(q, {open_args("/srv/a\x1f" + std::to_string(i), "n\x1f")})) << i;
    EXPECT_FALSE(dbus::request_push(q, {open_args("/srv/dropped", "")}));
    auto first = dbus::request_take(q);
    ASSERT_TRUE(first);
    EXPECT_EQ(dbus::as_string(first->args[0]),
              "/srv/a\x1f"
              "0");
    EXPECT_EQ(dbus::as_string(first->args[1]), "n\x1f");
    EXPECT_TRUE(dbus::request_push(q, {open_args("/srv/again", "")}));  // room again
}

// A client calls Open on a connection served by dbus::serve_request; both ends dispatch here.
struct Served {
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    dbus::Connection_Ptr server, client;
    dbus::Request_Queue q{.method = files_method()};
    bool start() {
        if (!bus) return false;
        auto a = dbus::connect_address(bus->address), b = dbus::connect_address(bus->address);
        if (!a || !b) return false;
        server = std::move(*a), client = std::move(*b);
        server->on_method = dbus::serve_request;
        server->on_method_data = &q;
        return true;
    }
    // The reply's first value, or the error name.
    std::variant<bool, std::string> open(std::vector<dbus::Value> body) {
        dbus::Message m =
            dbus::method_call(server->unique_name, "/org/tanvo/Files", "org.tanvo.Files", "Open", std::move(body));
        struct Got {
            bool done = false;
            std::variant<bool, std::string> v;
        } got;
        auto on_reply = [](dbus::Connection&, const dbus::Message* r, dbus::Error e, void* user) {
            Got& g = *static_cast<Got*>(user);
            g.done = true;
            if (e == dbus::Error::None && r && !r->body.empty() && dbus::as<bool>(r->body[0]))
                g.v = *dbus::as<bool>(r->body[0]);
            else
                g.v = r ? r->error_name : std::string("no reply");
        };
        if (!dbus::call_async(*client, m, on_reply, &got)) return "not sent";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!got.done && std::chrono::steady_clock::now() < until) {
            for (dbus::Connection* c : {server.get(), client.get()})
                if (dbus::unrouted(*c) ||
                    dbus::wait_readable(*c, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)) ==
                        dbus::Error::None)
                    dbus::dispatch(*c);
        }
        return got.v;
    }
};

TEST(Bus, OpenAnswersFalseWhenTheQueueIsFull) {
    Served s;
    ASSERT_TRUE(s.start()) << (s.bus ? "no connection" : s.bus.error());
    for (std::size_t i = 0; i + 1 < files_method().queue_cap; ++i) dbus::request_push(s.q, {open_args("/x", "")});
    using V = std::variant<bool, std::string>;
    const dbus::Value no_token{std::string()};
    EXPECT_EQ(s.open({dbus::Value(std::string("/srv/32\x1fth")),
                      dbus::Value(std::string("a\x1f"
                                              "b")),
                      dbus::Value(std::string("token-32"))}),
              V(true));
    EXPECT_EQ(s.open({dbus::Value(std::string("/srv/33rd")), dbus::Value(std::string("")), no_token}), V(false));
    EXPECT_EQ(s.open({dbus::Value(std::string("/srv/only one")), no_token}),
              V(std::string("org.freedesktop.DBus.Error.InvalidArgs")));
    EXPECT_EQ(s.open({dbus::Value(std::string("/srv/no token")), dbus::Value(std::string(""))}),
              V(std::string("org.freedesktop.DBus.Error.InvalidArgs")));
    // The 32nd request is whole: the unit separator inside it is a byte of the path.
    for (std::size_t i = 0; i + 1 < files_method().queue_cap; ++i) dbus::request_take(s.q);
    auto r = dbus::request_take(s.q);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->args.size(), 2u);
    EXPECT_EQ(dbus::as_string(r->args[0]), "/srv/32\x1fth");
    EXPECT_EQ(dbus::as_string(r->args[1]),
              "a\x1f"
              "b");
    EXPECT_EQ(r->token, "token-32");
    EXPECT_FALSE(dbus::request_take(s.q));
}

// The bus thread owns the name; a later start hands its request over and the loop gets it.
TEST(Bus, ALaterStartHandsItsRequestToTheRunningOne) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    EXPECT_FALSE(hand_over("/srv/a", "b"));  // nobody serves it yet
    veska::Job job;
    job.mailbox = std::make_shared<veska::Mailbox>();
    std::thread t([&] { bus_work(job); });
    EXPECT_TRUE(testkit::wait_for([] { return hand_over("/srv/x\x1fy", "pick me"); }, std::chrono::seconds(10)));
    std::vector<msg::Bus_Event> got;
    testkit::wait_for([&] {
        for (veska::Mail& m : veska::mailbox_take(*job.mailbox))
            if (Msg* x = veska::msg_get<Msg>(m.msg))
                if (auto* e = x->get_if<msg::Bus_Event>()) got.push_back(*e);
        return !got.empty();
    });
    job.stop = true;
    t.join();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().kind, "open");
    EXPECT_EQ(got.back().a, "/srv/x\x1fy");
    EXPECT_EQ(got.back().b, "pick me");
}

// The loop opens a window for a handed-over request; with its window hidden (transfers
// running in the background) that window comes back on the request instead.
TEST(Bus, TheHandedOverRequestOpensAWindow) {
    const std::string home = std::getenv("HOME");
    testing::put(home + "/handed/inside.txt");
    testing::put(home + "/back/there.txt");
    State s = testing::state_for({home});
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Bus_Event{"open", home + "/handed", "inside.txt"})));
    ASSERT_EQ(s.windows.size(), 2u);
    EXPECT_EQ(s.windows[1]->path, home + "/handed");
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"inside.txt"});
    testing::settle(s, update(s, Msg(msg::Close_Requested{})));
    ASSERT_EQ(s.windows.size(), 1u);

    s.shown = false;
    testing::settle(s, update(s, Msg(msg::Bus_Event{"open", home + "/back", "there.txt"})));
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_TRUE(s.shown);
    EXPECT_EQ(s.win->path, home + "/back");
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"there.txt"});
    testing::settle(s, update(s, Msg(msg::Bus_Event{"other", "/", ""})));
    EXPECT_EQ(s.windows.size(), 1u);
}

}  // namespace
}  // namespace veska_files::bus_test

// Keeping the screen on through a screen saver on a private bus.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/xdg/xdg.hpp"
#include "testkit/testkit.hpp"

namespace {

// org.freedesktop.ScreenSaver served from a thread: Inhibit answers the next cookie after
// `delay`, UnInhibit is recorded.
struct Fake_Saver {
    // Used by start() until the thread exists and by that thread alone afterwards, so it is not
    // covered by `lock`.
    dbus::Connection_Ptr conn;
    // Set it before start(): the server's thread reads it for each Inhibit.
    std::chrono::milliseconds delay{0};
    // The first Inhibit to be answered gets 41, the number the tests look for in the release.
    std::uint32_t next_cookie = 41;
    std::mutex lock;
    std::vector<std::string> calls;  // "Inhibit app reason" or "UnInhibit cookie"
    // Inhibit calls waiting for an answer, each with the moment it falls due.
    std::vector<std::pair<dbus::Message, std::chrono::steady_clock::time_point>> held;
    std::atomic<bool> stop = false;
    std::thread thread;

    // The name is requested before the thread starts, so a test that calls init after this returns
    // finds the service already there. False means that the connection or the request failed.
    bool start(const std::string& address) {
        auto c = dbus::connect_address(address, 5000);
        if (!c) return false;
        conn = std::move(*c);
        dbus::Message own =
            dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              {dbus::Value(std::string("org.freedesktop.ScreenSaver")), dbus::Value(std::uint32_t{4})});
        if (dbus::call(*conn, own, 5000).error != dbus::Error::None) return false;
        // Runs inside dispatch on the server's thread and takes `lock` itself. It captures
        // nothing; the object reaches it through `on_method_data`.
        conn->on_method = [](dbus::Connection&, const dbus::Message& m, void* self) {
            auto* f = static_cast<Fake_Saver*>(self);
            if (m.interface != "org.freedesktop.ScreenSaver" || m.path != "/org/freedesktop/ScreenSaver") return false;
            std::lock_guard g(f->lock);
            if (m.member == "Inhibit" && m.body.size() == 2) {
                f->calls.push_back("Inhibit " + std::string(dbus::as_string(m.body[0]).value_or("?")) + " " +
                                   std::string(dbus::as_string(m.body[1]).value_or("?")));
                // Only queued here; the thread's loop sends the reply. With a delay of 0 it goes
                // out in the same turn, since its time has passed when the loop looks.
                f->held.emplace_back(m, std::chrono::steady_clock::now() + f->delay);
                return true;
            }
            if (m.member == "UnInhibit" && m.body.size() == 1) {
                auto* cookie = dbus::as<std::uint32_t>(m.body[0]);
                f->calls.push_back("UnInhibit " + (cookie ? std::to_string(*cookie) : std::string("?")));
                return true;
            }
            return false;
        };
        conn->on_method_data = this;
        // One turn reads what came in, then answers what is due. The 5 ms limit on the poll lets
        // held replies go out and `stop` be noticed when the bus is quiet.
        thread = std::thread([this] {
            while (!stop) {
                pollfd p{.fd = conn->fd, .events = POLLIN};
                ::poll(&p, 1, 5);
                dbus::dispatch(*conn);
                // Taken only after dispatch, because the handler locks the same non-recursive
                // mutex and would deadlock.
                std::lock_guard g(lock);
                auto now = std::chrono::steady_clock::now();
                for (auto it = held.begin(); it != held.end();) {
                    if (it->second > now) {
                        ++it;
                        continue;
                    }
                    // The cookie is drawn when the reply is sent, so numbers follow the order of
                    // answers.
                    dbus::reply(*conn, it->first, {dbus::Value(next_cookie++)});
                    it = held.erase(it);
                }
            }
        });
        return true;
    }
    std::vector<std::string> seen() {
        std::lock_guard g(lock);
        return calls;
    }
    // The thread uses the other members, so it has to end before they are destroyed. It is not
    // joinable when start() failed or was never called.
    ~Fake_Saver() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// SetUp starts neither the saver nor the xdg side, so a test can choose the delay first or leave
// the saver out entirely.
struct Idle : ::testing::Test {
    testkit::Dbus_Session session;
    Fake_Saver saver;
    std::pmr::vector<platform::Event> events;
    xdg::State s;
    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b.has_value()) << b.error();
        session = std::move(*b);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
        s.events = &events;
        s.allocator = std::pmr::get_default_resource();
        s.name = "org.tanvo.Player";
    }
    void TearDown() override { xdg::shutdown(s); }
    // Pumps as a backend does until pred holds.
    template <class Pred>
    bool until(Pred pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested first, so one that already holds returns without pumping. A lost
        // connection or 10 seconds without success gives false.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end || xdg::fd(s) < 0) return false;
            pollfd p{.fd = xdg::fd(s), .events = POLLIN};
            ::poll(&p, 1, 10);
            if (p.revents) xdg::dispatch(s);
        }
        return true;
    }
    // idle_apply gets only the state, so the wish has to be stored before it runs.
    void want(bool on) {
        s.keep_awake_wanted = on;
        xdg::idle_apply(s);
    }
};

TEST_F(Idle, HeldWhileWantedAndReleasedWithItsCookie) {
    ASSERT_TRUE(saver.start(session.address));
    xdg::init(s);
    ASSERT_GE(xdg::fd(s), 0);
    want(true);
    EXPECT_TRUE(s.keep_awake_pending);
    want(true);  // again while out: no second Inhibit
    ASSERT_TRUE(until([&] { return s.keep_awake_held; }));
    EXPECT_FALSE(s.keep_awake_pending);
    EXPECT_EQ(s.keep_awake_cookie, 41u);
    want(false);
    EXPECT_FALSE(s.keep_awake_held);
    // The release arrives on the saver's thread some time after `want` returns. The full list then
    // also proves that the repeated wish sent no second Inhibit.
    EXPECT_TRUE(testkit::wait_for([&] { return saver.seen().size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(saver.seen(), (std::vector<std::string>{"Inhibit org.tanvo.Player playing", "UnInhibit 41"}));
}

// The 300 ms delay keeps the cookie out while the wish is withdrawn. When 41 arrives it has to be
// given back at once, or the screen would stay on with nobody wanting it.
TEST_F(Idle, AWishThatEndsWhileAskingIsHonouredOnTheAnswer) {
    saver.delay = std::chrono::milliseconds(300);
    ASSERT_TRUE(saver.start(session.address));
    xdg::init(s);
    want(true);
    want(false);  // nothing held yet: nothing to release
    ASSERT_TRUE(until([&] { return !s.keep_awake_pending; }));
    EXPECT_FALSE(s.keep_awake_held);
    EXPECT_TRUE(testkit::wait_for([&] { return saver.seen().size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(saver.seen(), (std::vector<std::string>{"Inhibit org.tanvo.Player playing", "UnInhibit 41"}));
}

TEST_F(Idle, NoScreenSaverOnTheBus) {
    xdg::init(s);
    ASSERT_GE(xdg::fd(s), 0);
    // Switched on after init, and the capture starts after that, so the exact comparison sees only
    // what the failed request prints.
    s.debug = true;
    testing::internal::CaptureStderr();
    want(true);
    ASSERT_TRUE(until([&] { return !s.keep_awake_pending; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "veska/xdg: keep_awake: no org.freedesktop.ScreenSaver here, so the screen dims as usual\n");
    EXPECT_FALSE(s.keep_awake_held);
    want(false);  // nothing held: nothing sent, nothing broken
    EXPECT_FALSE(s.keep_awake_pending);
}

}  // namespace

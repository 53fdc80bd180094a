// One store per user, on a real dbus-daemon: a later start of the real program hands its
// argument to the listener and ends; a name held by a process that does not answer lets
// the later start go its own way after the wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/veska_store/bus/bus.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/testing/env.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_store;
using namespace std::chrono_literals;

namespace {

// The listener on a private bus, and what it has posted.
struct Listening {
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    veska::Job job;
    std::thread thread;
    std::vector<std::string> got;
    Listening() {
        if (!bus) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        job.mailbox = std::make_shared<veska::Mailbox>();
        thread = std::thread([this] { bus_listen(job); });
    }
    ~Listening() {
        job.stop = true;
        if (thread.joinable()) thread.join();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    bool wait_posted(std::size_t n) {
        return testkit::wait_for([&] {
            for (veska::Mail& m : veska::mailbox_take(*job.mailbox))
                if (Msg* x = veska::msg_get<Msg>(m.msg))
                    if (auto* o = std::get_if<msg::Bus_Open>(x)) got.push_back(o->arg);
            return got.size() >= n;
        }, 15s);
    }
    // The store started as a later start, in `cwd`; its exit status.
    int later_start(std::vector<std::string> args, const std::string& cwd = {}) {
        spawn::Options o;
        o.argv = {store_test::store_program()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = cwd;
        o.env = spawn::env_with(std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                                         "WAYLAND_DISPLAY=", "DISPLAY="});
        auto r = spawn::run(o, 30s);
        return r && r->exit.exited ? r->exit.code : -1;
    }
};

}  // namespace

TEST(StoreBus, ALaterStartHandsItsArgumentOver) {
    Listening l;
    ASSERT_TRUE(l.bus) << l.bus.error();
    ASSERT_TRUE(testkit::wait_for([] { return testkit::bus_name_owned(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                                      "org.tanvo.Store"); }, 10s));
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "hello_1.0_all.deb") << "x";
    std::filesystem::create_symlink(dir.path / "hello_1.0_all.deb", dir.path / "link.deb");
    EXPECT_EQ(l.later_start({"--updates"}), 0);
    // A relative link is handed over whole, as the file it names: the running store's
    // folder is another.
    EXPECT_EQ(l.later_start({"link.deb"}, dir.path.string()), 0);
    EXPECT_EQ(l.later_start({}), 0);
    EXPECT_EQ(l.later_start({"notes.txt"}, dir.path.string()), 0);
    ASSERT_TRUE(l.wait_posted(4));
    EXPECT_EQ(l.got, (std::vector<std::string>{"--updates", (dir.path / "hello_1.0_all.deb").string(), "", "notes.txt"}));
}

TEST(StoreBus, AnOwnerThatDoesNotAnswer) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    // Owns the name and never reads its calls, as a store that hangs.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    dbus::Instance silent = dbus::claim_name("org.tanvo.Store", 2000);
    ASSERT_EQ(silent.claim, dbus::Claim::Owner);
    const auto t0 = std::chrono::steady_clock::now();
    const bool taken = hand_over("--updates");
    const auto took = std::chrono::steady_clock::now() - t0;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(taken);
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 10s);
    // Nobody on the bus at all: at once.
    dbus::disconnect(silent.conn);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    ASSERT_TRUE(testkit::wait_for([&] { return !testkit::bus_name_owned(bus->address, "org.tanvo.Store"); }, 10s));
    EXPECT_FALSE(hand_over("--updates"));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(StoreBus, QueueAndArguments) {
    // Full: refused, so the later start opens its own window rather than losing its argument.
    dbus::Request_Queue q{.method = store_method()};
    for (std::size_t i = 0; i < store_method().queue_cap; ++i)
        EXPECT_TRUE(dbus::request_push(q, {{dbus::Value("a" + std::to_string(i))}}));
    EXPECT_FALSE(dbus::request_push(q, {{dbus::Value(std::string("dropped"))}}));
    // Open with anything but one string is an error, not a handed-over argument.
    Listening l;
    ASSERT_TRUE(l.bus) << l.bus.error();
    ASSERT_TRUE(testkit::wait_for([&] { return testkit::bus_name_owned(l.bus->address, "org.tanvo.Store"); }, 10s));
    auto c = dbus::connect_session(2000);
    ASSERT_TRUE(c);
    auto args = [](std::vector<std::string> v) {
        std::vector<dbus::Value> out;
        for (std::string& s : v) out.emplace_back(std::move(s));
        return out;
    };
    EXPECT_FALSE(dbus::hand_over(**c, store_method(), args({"a", "b"}), 3000));
    EXPECT_FALSE(dbus::hand_over(**c, store_method(), args({}), 3000));
    EXPECT_TRUE(dbus::hand_over(**c, store_method(), args({"x.deb"}), 3000));
    dbus::disconnect(*c);
    ASSERT_TRUE(l.wait_posted(1));
    EXPECT_EQ(l.got, std::vector<std::string>{"x.deb"});
}

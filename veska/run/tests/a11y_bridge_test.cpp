// The bridge against the real accessibility bus launcher and registry on a private
// session bus: registration, the application's answers, and a bus that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/a11y_bridge.hpp"

namespace veska {
namespace {

using atspi::testing::start_accessibility_bus;

// Puts the test's session bus in the environment for the life of the object, and drops any
// AT_SPI_BUS_ADDRESS inherited from the desktop the tests run in.
struct Env {
    std::string saved_session;
    explicit Env(const std::string& session) {
        const char* s = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Copied at once, because the setenv below may invalidate the pointer getenv gave. An
        // unset and an empty address are both kept as "", and both end as unset.
        saved_session = s ? s : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
        unsetenv("AT_SPI_BUS_ADDRESS");
    }
    ~Env() {
        // The bridge is stopped while the test's address still stands. As a destructor this also
        // runs when an ASSERT leaves the test early.
        a11y_stop();
        if (saved_session.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_session.c_str(), 1);
    }
};

// Runs calls from a second connection while this thread pumps the bridge.
template <class Calls>
void while_pumping(const std::string& address, Calls calls) {
    // Written by the reader thread and polled by this one, hence atomic.
    std::atomic<bool> done = false;
    // The calls block until they are answered, and the bridge answers from a11y_pump on the
    // calling thread. Made from one thread, a call would wait for a reply that could not come
    // until it returned.
    std::thread reader([&] {
        auto c = dbus::connect_address(address, 5000);
        if (c) calls(**c);
        if (c) dbus::disconnect(*c);
        // Set even when the connection failed, so the loop below does not run to its deadline for
        // nothing.
        done = true;
    });
    // Longer than the waits the caller can add up to: 5 s to connect and two calls of 10 s make 25
    // s.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < until) {
        a11y_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The thread uses `done`, `address` and `calls` by reference, so it must end before this frame
    // does.
    reader.join();
}

TEST(A11y_Bridge, registers_with_the_real_registry_and_answers_for_the_application) {
    auto bus = start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    Env env(bus->session.address);
    // The variable and the capture cover only a11y_start, so `err` holds what was printed while
    // registering.
    setenv("VESKA_A11Y_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    auto ok = a11y_start("Notes");
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("VESKA_A11Y_DEBUG");
    ASSERT_TRUE(ok) << ok.error();
    const atspi::Bridge* b = a11y_bridge_record();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->registered);
    EXPECT_FALSE(b->registry_name.empty()) << "the registry's reference is kept";
    EXPECT_EQ(b->registry_path, "/org/a11y/atspi/accessible/root");
    std::string me = b->conn->unique_name;
    EXPECT_NE(err.find("veska/a11y: registered with the accessibility registry as " + me + "\n"), std::string::npos)
        << err;

    // Both results are written on the reader thread and read after while_pumping has joined it, so
    // they need no lock.
    std::string role;
    bool listed = false;
    while_pumping(bus->address, [&](dbus::Connection& c) {
        dbus::Message m =
            dbus::method_call(me, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetRoleName");
        dbus::Call_Result r = dbus::call(c, m, 10000);
        // A call that fails or answers in another shape leaves `role` empty, which the check after
        // the pumping reports.
        if (r.reply.body.size() == 1) role = dbus::as_string(r.reply.body[0]).value_or("");
        // The registry lists the application among its children.
        dbus::Message kids = dbus::method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                               "org.a11y.atspi.Accessible", "GetChildren");
        dbus::Call_Result k = dbus::call(c, kids, 10000);
        if (k.reply.body.size() == 1)
            if (const auto* a = dbus::as<dbus::Array>(k.reply.body[0]))
                for (const dbus::Value& v : a->items)
                    if (const auto* s = dbus::as_struct(v); s && s->fields.size() == 2)
                        listed |= dbus::as_string(s->fields[0]).value_or("") == me;
    });
    EXPECT_EQ(role, "application");
    EXPECT_TRUE(listed) << "the registry embeds the application's root";
}

TEST(A11y_Bridge, a_bus_that_goes_away_stops_the_bridge_for_good) {
    // The registry alone on a bus of the test's own, so the test can take the bus away.
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    auto registry =
        testkit::spawn({"/usr/libexec/at-spi2-registryd"},
                       {.env = {"AT_SPI_BUS_ADDRESS=" + bus->address, "DBUS_SESSION_BUS_ADDRESS=" + bus->address},
                        .log = bus->dir.path / "registry.log"});
    ASSERT_TRUE(registry) << registry.error();
    auto watcher = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(watcher);
    // The spawned registry takes its name some time after it starts, so the bridge is started only
    // once the bus says the name has an owner.
    ASSERT_TRUE(testkit::wait_for([&] {
        dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", {std::string("org.a11y.atspi.Registry")});
        dbus::Call_Result r = dbus::call(**watcher, m, 2000);
        return r.reply.body.size() == 1 && dbus::as<bool>(r.reply.body[0]) && *dbus::as<bool>(r.reply.body[0]);
    })) << registry->log_text();
    dbus::disconnect(*watcher);
    setenv("AT_SPI_BUS_ADDRESS", bus->address.c_str(), 1);
    auto ok = a11y_start("Notes");
    unsetenv("AT_SPI_BUS_ADDRESS");
    ASSERT_TRUE(ok) << ok.error();
    // Shows the bridge working before the bus is taken away, so that a false from the pump below
    // means the loss.
    ASSERT_TRUE(a11y_pump());
    bus->daemon.stop();
    // The loss shows only through pumping, and may take several turns to arrive.
    EXPECT_TRUE(testkit::wait_for([] { return !a11y_pump(); }, std::chrono::milliseconds(20000)));
    a11y_stop();
    EXPECT_EQ(a11y_bridge_record(), nullptr);
    EXPECT_FALSE(a11y_pump()) << "no retry once the bus is gone";
    EXPECT_FALSE(a11y_running());
}

}  // namespace
}  // namespace veska

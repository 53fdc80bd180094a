// Power actions against a logind stand-in on a private system bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/veska_greeter/power/power.hpp"
#include "apps/veska_greeter/testing/jobs.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace veska_greeter {
namespace {

struct Logind {
    testkit::Dbus_Session bus;
    testkit::Process mock;
    testkit::Env_Guard env;
    std::filesystem::path calls;
    explicit Logind(const std::string& parameters) {
        auto b = testkit::start_dbus_system();
        if (!b) {
            // A constructor cannot use the ASSERT macros, which return from the function, so a
            // failure is recorded and the rest is skipped.
            ADD_FAILURE() << b.error();
            return;
        }
        bus = std::move(*b);
        // The jobs look the bus address up when they run, so it must be set before a test starts
        // one.
        env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address);
        calls = bus.dir.path / "calls.log";
        auto p = testkit::start_dbusmock(
            {.address = bus.address,
             .system = true,
             .name = "org.freedesktop.login1",
             .tmpl = (testkit::source_dir() / "apps/veska_greeter/testing/logind_peer.py").string(),
             .parameters = parameters,
             .log = bus.dir.path / "logind.log",
             .calls = calls});
        if (!p)
            ADD_FAILURE() << p.error();
        else
            mock = std::move(*p);
    }
    std::string taken() const { return files::read_small_file(calls.string(), 1 << 20); }
};

TEST(Power, OfferedWhenLogindSaysYesOrChallenge) {
    struct Case {
        const char* parameters;
        Power_Can want;
    };
    // An empty parameter set offers all three actions. The last case expects the capitalised "Yes"
    // to be refused and the suspend answer listed under "variant" to be accepted.
    const Case cases[] = {
        {R"({})", {true, true, true}},
        {R"({"CanPowerOff": "challenge", "CanReboot": "na", "CanSuspend": "no"})", {true, false, false}},
        {R"({"CanPowerOff": "Yes", "CanReboot": "yes", "CanSuspend": "yes", "variant": ["CanSuspend"]})",
         {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        Logind logind(c.parameters);
        auto msgs = testing::run_job(power_query_work);
        ASSERT_EQ(msgs.size(), 1u);
        auto* ready = std::get_if<msg::Power_Ready>(&msgs[0].v);
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->can.off, c.want.off);
        EXPECT_EQ(ready->can.reboot, c.want.reboot);
        EXPECT_EQ(ready->can.suspend, c.want.suspend);
    }
}

TEST(Power, NoBusOffersNothing) {
    testkit::Env_Guard env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    // No message at all, rather than a Power_Ready with everything false.
    EXPECT_TRUE(testing::run_job(power_query_work).empty());
}

TEST(Power, TheActionIsAskedOfLogind) {
    Logind logind("{}");
    // None returns before any connection is made.
    EXPECT_TRUE(testing::run_job(power_do_work, veska::job_data(Power_Act::None)).empty());
    EXPECT_EQ(logind.taken().find("PowerOff"), std::string::npos);
    testing::run_job(power_do_work, veska::job_data(Power_Act::Reboot));
    // "True" is the flag passed along with the call, so this checks the argument as well as the
    // method.
    ASSERT_TRUE(testkit::wait_for([&] { return logind.taken().find("Reboot True") != std::string::npos; }))
        << logind.taken();
    EXPECT_EQ(logind.taken().find("PowerOff"), std::string::npos);
}

}  // namespace
}  // namespace veska_greeter

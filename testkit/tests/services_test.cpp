// The stand-in services' start functions against a private bus: a mock returns once it owns
// its name, and one that cannot start is reported at once with what it said.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

using namespace std::chrono_literals;

TEST(Services, AMockReturnsOnceItOwnsItsName) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    // Locals are destroyed in reverse order, so the mock goes before the folder that holds its log
    // and before the bus it is connected to.
    testkit::Temp_Dir dir;
    auto mock = testkit::start_dbusmock({.address = bus->address,
                                         .name = "org.example.Stand_In",
                                         .object = "/org/example/Stand_In",
                                         .interface = "org.example.Stand_In",
                                         .log = dir.path / "mock.log"});
    ASSERT_TRUE(mock) << mock.error();
    // Asked straight after the start, with no waiting. The second name shows that the query can
    // also say no.
    EXPECT_TRUE(testkit::bus_name_owned(bus->address, "org.example.Stand_In"));
    EXPECT_FALSE(testkit::bus_name_owned(bus->address, "org.example.Nobody"));
}

TEST(Services, AMockThatCannotStartIsReportedAtOnce) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir;
    struct Case {
        const char* what;
        testkit::Mock_Options options;
        const char* said;  // in the error
    };
    // The second case is the only one expected to run out its wait: its template takes a name of
    // its own, so org.example.B does not appear. Its wait is cut to 3 s to stay below the 10 s
    // bound checked for each case.
    const Case cases[] = {
        {"an unknown template",
         {.address = bus->address, .name = "org.example.A", .tmpl = "no_such_template_here", .log = dir.path / "a.log"},
         "no_such_template_here"},
        {"a template that takes another name",
         {.address = bus->address,
          .name = "org.example.B",
          .tmpl = "notification_daemon",
          .log = dir.path / "b.log",
          .wait = 3000ms},
         "did not answer in time"},
        {"no bus", {.name = "org.example.C", .tmpl = "upower"}, "needs its bus"},
        {"a generic mock without its object", {.address = bus->address, .name = "org.example.D"}, "needs its object"},
    };
    for (const Case& c : cases) {
        // Only the start itself is timed, so making the bus and the folder does not count towards
        // the bound.
        const auto start = std::chrono::steady_clock::now();
        auto mock = testkit::start_dbusmock(c.options);
        const auto took = std::chrono::steady_clock::now() - start;
        // Ends the case on an unexpected success, since error() may only be read when there is no
        // value.
        ASSERT_FALSE(mock) << c.what;
        EXPECT_NE(mock.error().find(c.said), std::string::npos) << c.what << ": " << mock.error();
        EXPECT_LT(took, 10s) << c.what << ": not the whole wait of 20 s";
    }
}

// The shell heard through the accessibility bus: run in the software compositor with a bar,
// it registers with the real registry and answers it, so a screen reader finds the bar's
// clock.
#include <gtest/gtest.h>

#include "e2e/tests/desktop.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace {

using namespace shelltest;
using atspi::testing::Object;
using atspi::testing::Seen;

TEST(Shell_Accessibility, TheBarIsHeardThroughTheRegistry) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    auto s = start(1, desktoptest::bar_files());
    ASSERT_TRUE(s);
    ASSERT_TRUE(run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"}));
    ASSERT_TRUE(eventually([&] {
        for (const Layer_Seen& l : s->layers())
            if (l.ns == "tanvo-shell" && l.mapped) return true;
        return false;
    })) << s->shell_log();
    ASSERT_TRUE(eventually([&] {
        return s->shell_log().find("registered with the accessibility registry") != std::string::npos;
    })) << s->shell_log();

    auto reader = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(reader);
    dbus::Connection& c = **reader;
    std::optional<Object> app = atspi::testing::wait_application(c, std::chrono::seconds(30));
    ASSERT_TRUE(app) << s->shell_log();
    // The bar is a frame of its own with the clock's button in it (a toggle for its calendar),
    // named by the time it shows.
    std::vector<Seen> all;
    bool heard = eventually([&] {
        all = atspi::testing::tree_of(c, *app);
        if (!atspi::testing::named(all, "frame", "Tanvo bar")) return false;
        for (const Seen& x : all)
            if (x.role == "toggle button" && x.name.find(':') != std::string::npos) return true;
        return false;
    });
    EXPECT_TRUE(heard) << atspi::testing::listing(all) << s->shell_log();
    EXPECT_TRUE(s->shell.running()) << s->shell_log();
}

}  // namespace

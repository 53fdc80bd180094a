// The Control Centre against the real tanvo-shelld, with python3-dbusmock's power-profiles
// daemon on a private system bus: a power mode chosen on the page reaches the system
// service, and the snapshot the daemon sends back shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/core/services.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "dbus/connection.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace std::chrono_literals;

// Asks the power-profiles service itself over the system bus, without going through tanvo-shelld,
// so the test has a second witness. A failed call, an empty reply or a value that isn't a string
// gives "".
std::string active_profile(dbus::Connection& c) {
    dbus::Message m = dbus::method_call(
        "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties", "Get",
        {dbus::Value(std::string("net.hadess.PowerProfiles")), dbus::Value(std::string("ActiveProfile"))});
    dbus::Call_Result r = dbus::call(c, m, 5000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return "";
    return std::string(dbus::as_string(r.reply.body[0]).value_or(""));
}

TEST(Cc_Shelld, APowerModeReachesTheSystemServiceAndComesBackInTheSnapshot) {
    auto bus = testkit::start_dbus_session();
    // Two private buses: the shell and tanvo-shelld meet on the session bus, while the mocked
    // service sits on the system bus.
    auto sys = testkit::start_dbus_system();
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE(sys) << sys.error();
    testkit::Temp_Dir dir{"cc-shelld"};
    auto system = dbus::connect_address(sys->address);
    ASSERT_TRUE(system);
    auto ppd = testkit::start_dbusmock({.address = sys->address,
                                        .system = true,
                                        .name = "net.hadess.PowerProfiles",
                                        .tmpl = "power_profiles_daemon",
                                        .log = dir.path / "ppd.log"});
    ASSERT_TRUE(ppd) << ppd.error();
    // The starting mode has to differ from the one chosen later, or finding power-saver at the end
    // would prove nothing.
    ASSERT_EQ(active_profile(**system), "balanced");

    // Settings and state go to the temporary directory, and the rfkill and backlight paths name
    // entries there that this test does not create.
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                          "DBUS_SYSTEM_BUS_ADDRESS=" + sys->address,
                                          "XDG_CONFIG_HOME=" + (dir.path / "config").string(),
                                          "XDG_STATE_HOME=" + (dir.path / "state").string(),
                                          "SHELLD_RFKILL_DEVICE=" + (dir.path / "no-rfkill").string(),
                                          "SHELLD_BACKLIGHT_DIR=" + (dir.path / "no-backlight").string(),
                                          "XDG_SESSION_ID="};
    auto daemon =
        testkit::spawn({(e2e::bin_dir() / "tanvo-shelld").string()}, {.env = env, .log = dir.path / "shelld.log"});
    ASSERT_TRUE(daemon) << daemon.error();

    // Set before the services job starts, since that job runs inside this process and has to find
    // the private bus rather than the user's own.
    shelltest::Env session("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str());
    State s;
    s.services_chan = channel_make<Service_Request>(services_capacity);
    shelltest::Job_Run thread(services_work, services_job_data(s.services_chan));
    // The snapshots as the shell takes them, until one satisfies `until`.
    auto follow = [&](auto until) {
        // Takes whatever messages the job has produced, keeps the newest snapshot in s and drops
        // the other kinds. s.services is null until the first one arrives, so it is tested before
        // until looks at it. The snapshot stays in s between calls.
        return testkit::wait_for(
            [&] {
                for (Msg& m : thread.take())
                    if (auto* c = std::get_if<Services_Changed>(&m)) s.services = c->snap;
                return s.services && until(*s.services);
            },
            30s);
    };
    ASSERT_TRUE(follow([](const Services_Snapshot& snap) { return snap.shelld && snap.profile == "balanced"; }))
        << daemon->log_text();

    // The action carries a row's position on the page, so the row is looked up by name in the
    // page's own list and its distance from the start becomes the index.
    auto modes = cc_power_modes(s.services.get());
    auto saver = std::ranges::find(modes, std::string_view("power-saver"), &Cc_Row::name);
    ASSERT_NE(saver, modes.end()) << "the modes the service offers are on the page";
    cc_update(s, Cc{.kind = Cc_Kind::Power_Mode, .index = saver - modes.begin()}, {0xa, {}});
    EXPECT_TRUE(follow([](const Services_Snapshot& snap) { return snap.profile == "power-saver"; }))
        << daemon->log_text();
    // The snapshot came by way of the daemon; this reads the service directly to confirm that the
    // mode really changed there.
    EXPECT_EQ(active_profile(**system), "power-saver");
    thread.stop();
}

}  // namespace

// The System pane end to end: tanvo-settings in the software compositor on a machine whose
// timedatectl and localectl are stand-ins over a small state file, and whose pkexec runs
// what it is asked as the user, writing it down. A reader on the accessibility bus hears
// the language, the clock and the zone; the switch flipped through the compositor's seat
// asks for network time, and the pane reads the machine again and says where the time
// comes from now.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "sys/files/small_file.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;
namespace fs = std::filesystem;

TEST(System_End_To_End, NetworkTimeSwitchedOnThroughTheMachine) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;

    const fs::path bin = s->dir.path / "bin", ntp = s->dir.path / "ntp", asked = s->dir.path / "pkexec.log";
    fs::create_directories(bin);
    std::ofstream(ntp) << "no\n";
    write_script(bin / "timedatectl",
           "case \"$1\" in\n"
           "  show) printf 'Timezone=Europe/Vienna\\nLocalRTC=no\\nNTP=%s\\n' \"$(cat '" +
               ntp.string() +
               "')\";;\n"
               "  list-timezones) printf 'Europe/London\\nEurope/Vienna\\n';;\n"
               "  set-ntp) [ \"$2\" = true ] && echo yes > '" +
               ntp.string() + "' || echo no > '" + ntp.string() +
               "';;\n"
               "  *) exit 1;;\n"
               "esac\n");
    write_script(bin / "localectl",
           "case \"$1\" in\n"
           "  status) printf '   System Locale: LANG=de_AT.UTF-8\\n       VC Keymap: de\\n';;\n"
           "  list-locales) printf 'C.UTF-8\\nde_AT.UTF-8\\nen_GB.UTF-8\\n';;\n"
           "  *) exit 1;;\n"
           "esac\n");
    write_script(bin / "pkexec", "printf '%s\\n' \"$*\" >> '" + asked.string() + "'\nexec \"$@\"\n");

    ASSERT_TRUE(
        run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=system"},
                {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                 "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "XDG_CONFIG_HOME=" + s->comp->config.string(),
                 "PATH=" + bin.string() + ":" + env("PATH"), "VESKA_A11Y_DEBUG=1"},
                error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    std::vector<Seen> all;
    auto shows = [&](std::string_view name) { return wait_named(c, *app, all, "", name) != nullptr; };
    const char* manual = "Vienna. The time is whatever this machine was last told.";
    ASSERT_TRUE(shows(manual)) << listing(all) << s->log();
    ASSERT_TRUE(
        shows("German (Austria). Apps started after a change speak the new one; the rest follow at your next "
              "login."))
        << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(*before, artifact_dir() / "settings-system.png"));
    std::printf("capture of the System pane: %s\n", (artifact_dir() / "settings-system.png").c_str());

    // The switch, whichever role it is read as, drawn where the reader says it is.
    const Seen* flip = switch_named(all, "Set the time automatically");
    ASSERT_NE(flip, nullptr) << listing(all);
    auto box = window_extents(c, flip->at);
    ASSERT_TRUE(box);
    auto [x, y, w, h] = *box;
    ASSERT_TRUE(w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= before->w && y + h <= before->h);
    ASSERT_TRUE(click_centre(*s, *win, *box));
    ASSERT_TRUE(testkit::wait_for([&] { return !files::read_small_file(asked.string(), 1 << 16).empty(); },
                                  std::chrono::seconds(30)))
        << s->log();
    EXPECT_EQ(files::read_small_file(asked.string(), 1 << 16), "timedatectl set-ntp true\n");
    // Read again from the machine, which now sets its time from the network.
    ASSERT_TRUE(shows("Vienna. The time itself comes from the network.")) << listing(all) << s->log();
    EXPECT_EQ(named(all, "", manual), nullptr);
    ASSERT_TRUE(settle(*s, win->id));
    auto after = capture_window(*s, win->id);
    ASSERT_TRUE(after);
    EXPECT_GT(count_changed(*after, *before, x, y, w, h), 20)
        << "the switch is drawn on" << keep(*after, "settings-system-failed.png");
    dbus::disconnect(heard->reader);
}

// The Devices pane end to end: tanvo-settings in the software compositor, its controls
// found through the accessibility bus, a capture kept, and one click through the
// compositor's seat that turns natural scrolling on in input.conf.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;
namespace fs = std::filesystem;

TEST(Devices_End_To_End, ThePaneShowsItsSectionsAndATogglesClickReachesInputConf) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path input = fs::path(env("XDG_CONFIG_HOME")) / "tanvo/input.conf";
    fs::create_directories(input.parent_path());
    std::ofstream(input) << "# hand-written\nkeyboard_options = caps:escape\nnatural_scroll = false\n";

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=devices"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    std::vector<Seen> all;
    // Every section, the Bluetooth text without a daemon, and CUPS's answer (none runs here).
    ASSERT_TRUE(wait_tree(c, *app, all,
                          [](const std::vector<Seen>& now) {
                              return named(now, "", "Printers") &&
                                     named(now, "", "No printer is set up on this machine yet.") &&
                                     named(now, "", "Natural scrolling");
                          }))
        << listing(all) << s->log();
    for (const char* t : {"Mouse", "Keyboard", "Bluetooth", "Speed", "Holding a key waits",
                          "The Bluetooth service isn't running, so there's nothing to show."})
        EXPECT_TRUE(named(all, "", t)) << t << "\n" << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(*before, artifact_dir() / "settings-devices.png"));
    std::printf("capture of the Devices pane: %s\n", (artifact_dir() / "settings-devices.png").c_str());
    // The pane is drawn, not blank: ink right of the sidebar.
    const Rgba bg = before->at(before->w - 30, before->h - 10);
    EXPECT_GT(count_unlike(*before, 280, 60, before->w - 320, before->h - 120, bg), 2000) << keep(*before, "devices.png");

    // The mouse's natural-scrolling toggle, clicked where the reader says it is.
    const Seen* toggle = switch_named(all, "Natural scrolling");
    ASSERT_NE(toggle, nullptr) << listing(all);
    auto box = click_seen(*s, *win, c, *toggle);
    ASSERT_TRUE(box);
    const auto [bx, by, bw, bh] = *box;

    ASSERT_TRUE(testkit::wait_for([&] { return file_text(input).find("natural_scroll = true\n") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << file_text(input) << s->log();
    const std::string written = file_text(input);
    EXPECT_TRUE(written.starts_with("# hand-written\nkeyboard_options = caps:escape\n")) << written;
    EXPECT_NE(written.find("tap_to_click = true\n"), std::string::npos) << written;
    auto after = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == before->w && p.h == before->h && count_changed(*before, p, bx, by, bw, bh) > 20;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(count_changed(*before, *after, bx, by, bw, bh), 20)
        << "the toggle is drawn on: " << keep(*after, "devices-after.png");
}

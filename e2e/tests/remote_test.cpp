// The Privacy pane's remote-access section end to end: tanvo-settings in the software
// compositor over a server that stand-ins for `tanvo-remote` and `systemctl --user` report
// as running, with the server's session file in the runtime folder. A reader on the
// accessibility bus follows who is connected as the session file comes and goes, and a
// name typed into the user field through the seat reaches remote.conf. A burst typed on into the
// password dialog tells a watching screen reader's keyboard monitor no letter of the password.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sys/files/small_file.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "comp/testing/monitor_peer.hpp"

using namespace e2e;
namespace fs = std::filesystem;

TEST(Remote_End_To_End, WhoIsConnectedFollowsTheServersSessionFile) {
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    comptest::Comp_Options o;
    o.config_files = {{"remote.conf", "enabled = true\nuser = alice\n"},
                      {"remote/auth", "user=\nnthash=8846f7eaee8fb117ad06bdd830b7586c\n"}};
    o.programs = {{"tanvo-remote", "exit 0"},
                  {"systemctl", "exit 0"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path session = s->comp->runtime / "tanvo-remote.session";
    std::ofstream(session) << "laptop.lan\n";
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=remote", "--row=Who connects"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "DBUS_SESSION_BUS_ADDRESS=" + a11y->session.address,
                         "XDG_CONFIG_HOME=" + s->comp->config.string(),
                         "PATH=" + s->comp->bin.string() + ":" + std::getenv("PATH"), "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, a11y->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;
    std::vector<Seen> all;
    auto shows = [&](std::string_view text) { return wait_named(c, *app, all, "", text) != nullptr; };

    ASSERT_TRUE(shows("Someone is connected now — laptop.lan.")) << listing(all) << s->log();
    EXPECT_TRUE(named(all, "", "Disconnect")) << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    auto connected = capture_window(*s, win->id);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(write_png(*connected, artifact_dir() / "settings-remote.png"));
    std::printf("capture of the remote-access section: %s\n", (artifact_dir() / "settings-remote.png").c_str());

    // The client leaves: the next read says so.
    fs::remove(session);
    ASSERT_TRUE(shows("On, and waiting. Nobody is connected. Anyone on your network who has the password can ask "
                      "to connect.")) << listing(all);

    // Someone else connects: the reads go on while the pane is shown.
    std::ofstream(session) << "tablet.lan\n";
    ASSERT_TRUE(shows("Someone is connected now — tablet.lan.")) << listing(all) << s->log();

    // A new name typed over the old one through the seat, while the reads go on, is saved.
    // Opened at its row, the field is on screen where the seat's click lands.
    // Its place is read until the pane has been laid out at the row (a loaded machine draws late).
    const Seen* field = named(all, "entry", "Username");
    ASSERT_NE(field, nullptr) << listing(all);
    std::optional<std::array<int, 4>> box;
    auto on_screen = [&] {
        box = window_extents(c, field->at);
        if (!box) return false;
        const auto [fx, fy, fw, fh] = *box;
        return fw > 0 && fh > 0 && fx >= 0 && fy >= 0 && fx + fw <= win->w && fy + fh <= win->h;
    };
    ASSERT_TRUE(testkit::wait_for(on_screen, std::chrono::seconds(20)))
        << (box ? std::to_string((*box)[0]) + "," + std::to_string((*box)[1]) + " " + std::to_string((*box)[2]) +
                      "x" + std::to_string((*box)[3])
                : std::string("no box"))
        << " in " << win->w << "x" << win->h;
    ASSERT_TRUE(click_centre(*s, *win, *box));
    const std::string id = "id:" + std::to_string(win->id);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+a"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of("bob")));
    const fs::path remote_conf = s->comp->config / "tanvo" / "remote.conf";
    std::string text;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            text = files::read_small_file(remote_conf.string(), 1 << 16);
            return text.find("user = bob\n") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << text << s->log() << keep(*capture_window(*s, win->id), "settings-remote-failed.png");
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    dbus::disconnect(heard->reader);
}

// A screen reader's keyboard monitor watches while an auto-typer sends the user's name, Tab to
// "Set a password…", Return and the password in one burst, ten times: the password dialog's field
// is known to the compositor only after the keys came, and still the monitor hears no letter of
// the password; the name it hears.
TEST(Remote_End_To_End, ABurstIntoThePasswordDialogLeaksNoLetterOfThePassword) {
    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    comptest::Comp_Options o;
    o.config_files = {{"remote.conf", "enabled = true\nuser = alice\n"}};
    o.programs = {{"tanvo-remote", "exit 0"}, {"systemctl", "exit 0"}};
    o.env = {"DBUS_SESSION_BUS_ADDRESS=" + a11y->session.address};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(
        run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=remote", "--row=Who connects"},
                {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                 "DBUS_SESSION_BUS_ADDRESS=" + a11y->session.address, "XDG_CONFIG_HOME=" + s->comp->config.string(),
                 "PATH=" + s->comp->bin.string() + ":" + std::getenv("PATH"), "VESKA_A11Y_DEBUG=1"},
                error))
        << error;
    auto heard = hear_settings(*s, a11y->address);
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_TRUE(wait_named(c, heard->app, all, "entry", "Username")) << listing(all);
    auto monitor = comptest::start_monitor_peer(a11y->session.address, {}, s->dir.path / "monitor.log");
    ASSERT_TRUE(monitor) << monitor.error() << s->comp->log();
    const std::string id = "id:" + std::to_string(heard->win.id);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const Seen* field = wait_named(c, heard->app, all, "entry", "Username");
        ASSERT_TRUE(field && click_seen(*s, heard->win, c, *field)) << listing(all);
        // The click drawn: the program has told where the keys go (the name's field) before the
        // burst, which the monitor then hears as letters up to the Tab.
        ASSERT_TRUE(settle(*s, heard->win.id));
        ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of("bob\t\nsec")));
        ASSERT_TRUE(wait_named(c, heard->app, all, "password text", "Password")) << "no dialog\n" << listing(all);
        // The dialog closed again.
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Escape"));
        ASSERT_TRUE(testkit::wait_for([&] {
            all = atspi::testing::tree_of(c, heard->app);
            return named(all, "dialog", "A password for connecting") == nullptr;
        }));
    }
    std::vector<comptest::Heard_Press> presses;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            presses = comptest::heard_presses(monitor->log_text());
            return presses.size() >= 10 * 9;
        },
        std::chrono::seconds(30)))
        << monitor->log_text();
    EXPECT_EQ(comptest::letters_heard(presses, "secSEC"), "") << monitor->log_text();
    EXPECT_TRUE(comptest::letters_heard(presses, "bo").starts_with("bob")) << monitor->log_text();
    monitor->stop();
    dbus::disconnect(heard->reader);
}

// Setting up backups end to end: tanvo-settings in the software compositor, a USB drive
// under /run/media described by a system tree of the test's own, the login keyring on a
// private session bus. Every click and key goes through the compositor's seat, found
// where a reader on the accessibility bus says each control is.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/backupcore/backupcore.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "e2e/tests/usb_drive.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/keyring.hpp"

using namespace e2e;
namespace fs = std::filesystem;

TEST(Backups_End_To_End, SettingUpBackupsOnADriveKeepsThisComputersKeyInTheKeyring) {
    testkit::Temp_Dir place{"backups-setup-e2e"};
    auto drive = make_usb_drive(place.path, "setup-e2e");
    if (!drive) GTEST_SKIP() << drive.error();
    const std::string& point = drive->point;
    const fs::path& sys = drive->sys;
    const fs::path shims = recording_systemctl(place.path, place.path / "systemctl.log");
    write_file(fs::path(env("HOME")) / "letter.txt", "Dear diary");

    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const std::string session = bus->session.address;
    auto keyring = testkit::start_keyring(session, place.path);
    ASSERT_TRUE(keyring) << keyring.error();
    auto lookup = [&](const std::string& account) {
        return testkit::run({"secret-tool", "lookup", "service", "Tanvo Backups", "account", account},
                            {"DBUS_SESSION_BUS_ADDRESS=" + session});
    };
    auto probe = [&] {
        return testkit::run({"sh", "-c", "printf x | secret-tool store --label=probe service probe account probe"},
                            {"DBUS_SESSION_BUS_ADDRESS=" + session})
                   .status == 0;
    };
    ASSERT_TRUE(testkit::wait_for(probe, std::chrono::seconds(30))) << keyring->log_text();

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=backups"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + session,
                         "PATH=" + shims.string() + ":" + bin_dir().string() + ":" + env("PATH"),
                         "TANVO_SYSTEM_ROOT=" + sys.string(), "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    Heard_User user{*s, *win, c, *app, {}};
    std::vector<Seen>& all = user.all;
    ASSERT_TRUE(user.press("Set up backups\xe2\x80\xa6")) << listing(all) << s->log();
    // The one drive found is picked at once.
    ASSERT_TRUE(user.shows("Ann USB \xe2\x80\x94 ...")) << listing(all);
    ASSERT_TRUE(user.press("Next")) << listing(all);
    // The password step has its own heading, and each field a label drawn above it.
    ASSERT_TRUE(user.shows("Choose a password")) << listing(all);
    ASSERT_TRUE(user.shows("The same password again")) << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    auto fields = capture_window(*s, win->id);
    ASSERT_TRUE(fields);
    write_png(*fields, artifact_dir() / "settings-backups-password.png");
    for (const char* name : {"Password", "The same password again"}) {
        SCOPED_TRACE(name);
        const Seen *label = nullptr, *field = nullptr;
        for (const Seen& e : all)
            if (e.name == name) (e.role == "label" || e.role == "static" ? label : field) = &e;
        ASSERT_TRUE(label && field) << listing(all);
        auto lb = window_extents(c, label->at), fb = window_extents(c, field->at);
        ASSERT_TRUE(lb && fb);
        EXPECT_LE((*lb)[1] + (*lb)[3], (*fb)[1] + 1) << "the label is above its field";
        const Rgba panel = fields->at((*lb)[0] + (*lb)[2] + 40, (*lb)[1] + (*lb)[3] / 2);
        EXPECT_GT(count_unlike(*fields, (*lb)[0], (*lb)[1], (*lb)[2], (*lb)[3], panel), 20)
            << "its words are drawn" << keep(*fields, "settings-backups-password-failed.png");
    }
    ASSERT_TRUE(user.type_into("Password", "a long password")) << listing(all);
    ASSERT_TRUE(user.type_into("The same password again", "a long password")) << listing(all);
    ASSERT_TRUE(user.press("Make the backup")) << listing(all);

    // The recovery key, shown once under its own heading: the row between the caption and
    // the button is inked.
    auto caption = user.shows("Write it down and keep it somewhere safe...");
    ASSERT_TRUE(caption) << listing(all) << s->log();
    auto written = user.shows("I've written it down");
    ASSERT_TRUE(written);
    EXPECT_TRUE(atspi::testing::named(all, "dialog", "Your recovery key")) << listing(all);
    EXPECT_FALSE(named(all, "Where should backups go?")) << "the first step's heading is gone\n" << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    auto shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "settings-backups-recovery-key.png"));
    std::printf("capture of the recovery key: %s\n", (artifact_dir() / "settings-backups-recovery-key.png").c_str());
    auto caption_box = window_extents(c, caption->at), written_box = window_extents(c, written->at);
    ASSERT_TRUE(caption_box && written_box);
    const auto [tx, ty, tw, th] = *caption_box;
    const int below = ty + th, written_y = (*written_box)[1];
    ASSERT_GT(written_y, below);
    const Rgba panel = shot->at(tx + tw + 8, ty + th / 2);
    EXPECT_GT(count_unlike(*shot, tx, below, 300, written_y - below, panel), 400)
        << keep(*shot, "settings-backups-recovery-key-failed.png");
    ASSERT_TRUE(user.press("I've written it down"));

    // This computer's key in the keyring, then backup.conf, then the timer.
    ASSERT_TRUE(user.shows("Later")) << listing(all) << s->log();
    const std::string conf = file_text(fs::path(env("XDG_CONFIG_HOME")) / "tanvo/backup.conf");
    EXPECT_NE(conf.find("enabled=true\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("drive=5E1F-0A2B\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("name=Ann USB\n"), std::string::npos) << conf;
    auto repo = backupcore::open(point + "/Tanvo Backups");
    ASSERT_TRUE(repo);
    const std::string repo_id = (*repo)->config.id;
    auto found = lookup(repo_id);
    EXPECT_EQ(found.status, 0) << found.output;
    auto key = backupcore::parse_id(found.output.substr(0, 64));
    ASSERT_TRUE(key) << found.output;
    backupcore::Key32 k;
    std::copy(key->begin(), key->end(), k.b.begin());
    EXPECT_EQ(backupcore::unlock_machine(**repo, k), backupcore::Error::None) << "the keyring's key opens them";
    backupcore::repo_close(*repo);
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            return file_text(place.path / "systemctl.log") ==
                   "--user enable tanvo-backup.timer\n--user start tanvo-backup.timer\n";
        },
        std::chrono::seconds(20)))
        << file_text(place.path / "systemctl.log");
    // The last step says that automatic backups can't run here, and why, where it would
    // have promised the first one within ten minutes.
    ASSERT_TRUE(user.shows("Automatic backups can't run in this session: no user service manager ...")) << listing(all);
    EXPECT_FALSE(named(all, "Or close this, and the first backup starts by itself within ten minutes."));
    ASSERT_TRUE(settle(*s, win->id));
    if (auto ready = capture_window(*s, win->id)) {
        write_png(*ready, artifact_dir() / "settings-backups-no-timer.png");
        std::printf("capture of the last step: %s\n", (artifact_dir() / "settings-backups-no-timer.png").c_str());
    }
    ASSERT_TRUE(user.press("Later"));
    dbus::disconnect(heard->reader);
}

// A whole computer restored onto a new installation end to end, with the real programs:
// the settings program's backup wizard on one computer, Welcome's restore on another, the
// backup tool under both, each in the software compositor with the keyring on a private
// session bus and a USB drive under /run/media described by a system tree of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "e2e/tests/usb_drive.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/keyring.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

// A whole computer onto a new installation, with the real programs: on computer A (its home
// at …/home/ann, a saved password in its keyring, the wallpaper a picture of its own)
// Settings' wizard sets up backups onto a USB drive and backs up at once; on computer B
// (an empty home at …/home/bob, the keyring daemon running but no keyring at all, a user
// service manager that starts what it is asked) Welcome restores that backup. Each click
// and key goes through the seat, where the reader on the accessibility bus says each
// control is.
TEST(Whole_Restore_End_To_End, AComputerComesBackOnANewInstallationWithoutAKeyring) {
    testkit::Temp_Dir place{"whole-restore"};
    auto drive = make_usb_drive(place.path, "whole-restore");
    if (!drive) GTEST_SKIP() << drive.error();
    const fs::path ann = place.path / "home/ann", bob = place.path / "home/bob";
    for (const char* dir : {"keyring-a", "keyring-b"}) fs::create_directories(place.path / dir);
    const std::string programs = bin_dir().string() + ":" + env("PATH");
    // A computer's home and the folders under it, for every program run there.
    auto at_home = [](const fs::path& home) -> std::vector<std::string> {
        return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "XDG_DATA_HOME=" + (home / ".local/share").string(),
                "XDG_STATE_HOME=" + (home / ".local/state").string(), "XDG_CACHE_HOME=" + (home / ".cache").string()};
    };
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const fs::path wallpaper = ann / "Pictures/sea.png";
    write_file(ann / "Documents/letter.txt", "Dear Bob,\nthe plums are in the icebox.\n");
    write_file(wallpaper, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x7f'));
    write_file(ann / "bin/tidy.sh", "#!/bin/sh\nrm -f ~/*.tmp\n");
    fs::permissions(ann / "bin/tidy.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::create_symlink("letter.txt", ann / "Documents/latest");
    write_file(ann / ".config/tanvo/appearance.conf", "wallpaper = " + wallpaper.string() + "\n");
    const char* kept[] = {"Documents/letter.txt", "Pictures/sea.png", "bin/tidy.sh", "Documents/latest"};
    const std::string backup_password = "a long password";

    // ---- Computer A ----
    {
        const fs::path log = place.path / "systemctl-a.log";
        const fs::path shims = recording_systemctl(place.path / "a", log);
        auto bus = atspi::testing::start_accessibility_bus();
        ASSERT_TRUE(bus) << bus.error();
        const std::string session = bus->session.address;
        auto keyring = testkit::start_keyring(session, place.path / "keyring-a", true, at_home(ann));
        ASSERT_TRUE(keyring) << keyring.error();
        auto stored = [&] {
            return testkit::run(
                       {"sh", "-c", "printf mail-pass | secret-tool store --label=Mail service mail account ann"},
                       {"DBUS_SESSION_BUS_ADDRESS=" + session})
                       .status == 0;
        };
        ASSERT_TRUE(testkit::wait_for(stored, std::chrono::seconds(30))) << keyring->log_text();
        std::string error;
        auto s = start_session(error);
        ASSERT_TRUE(s) << error;
        ASSERT_TRUE(run_app(
            *s, {(bin_dir() / "tanvo-settings").string(), "--page=backups"},
            with(at_home(ann), {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                "DBUS_SESSION_BUS_ADDRESS=" + session, "PATH=" + shims.string() + ":" + programs,
                                "TANVO_SYSTEM_ROOT=" + drive->sys.string(), "VESKA_A11Y_DEBUG=1"}),
            error))
            << error;
        auto heard = hear_settings(*s, bus->address);
        ASSERT_TRUE(heard) << heard.error();
        Heard_User user{*s, heard->win, *heard->reader, heard->app, {}};
        ASSERT_TRUE(user.press("Set up backups\xe2\x80\xa6")) << listing(user.all) << s->log();
        ASSERT_TRUE(user.shows("Ann USB \xe2\x80\x94 ...")) << listing(user.all);
        ASSERT_TRUE(user.press("Next")) << listing(user.all);
        ASSERT_TRUE(user.type_into("Password", backup_password)) << listing(user.all);
        ASSERT_TRUE(user.type_into("The same password again", backup_password)) << listing(user.all);
        ASSERT_TRUE(user.press("Make the backup")) << listing(user.all);
        ASSERT_TRUE(user.press("I've written it down")) << listing(user.all) << s->log();
        ASSERT_TRUE(user.press("Back Up Now")) << listing(user.all) << s->log();
        const fs::path state = ann / ".local/state/tanvo/backup.json";
        ASSERT_TRUE(testkit::wait_for([&] { return backuptool::parse_state(file_text(state)).last_ok > 0; },
                                      std::chrono::seconds(180)))
            << file_text(state) << s->log();
        dbus::disconnect(heard->reader);
    }

    // ---- Computer B ----
    fs::create_directories(bob);
    const fs::path log = place.path / "systemctl-b.log";
    const fs::path shims = recording_systemctl(place.path / "b", log, true);
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const std::string session = bus->session.address;
    auto prompter = backuptool::test::start_prompter(session, "bob's keyring password", place.path / "prompter.log");
    ASSERT_TRUE(prompter) << prompter.error();
    auto keyring = testkit::start_keyring(
        session, place.path / "keyring-b", false,
        with(at_home(bob), {std::string("GNOME_KEYRING_TEST_PROMPTER=") + backuptool::test::test_prompter}));
    ASSERT_TRUE(keyring) << keyring.error();
    ASSERT_FALSE(fs::exists(bob / ".local/share/keyrings/default")) << "no keyring, and none the default";
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-welcome").string()},
        with(at_home(bob), {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + session,
                            "PATH=" + shims.string() + ":" + programs, "TANVO_WELCOME_DRIVES=" + drive->point,
                            "TANVO_SYSTEM_ROOT=" + drive->sys.string(), "VESKA_A11Y_DEBUG=1"}),
        error))
        << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-welcome");
    ASSERT_TRUE(heard) << heard.error();
    Heard_User user{*s, heard->win, *heard->reader, heard->app, {}};
    ASSERT_TRUE(user.press("Restore from a backup")) << listing(user.all) << s->log();
    ASSERT_TRUE(user.press("Next")) << listing(user.all);
    ASSERT_TRUE(user.press("Ann USB \xe2\x80\x94 ...")) << listing(user.all);
    ASSERT_TRUE(user.press("Next")) << listing(user.all);
    ASSERT_TRUE(user.type_into("Password or recovery key", backup_password)) << listing(user.all);
    ASSERT_TRUE(user.press("Unlock")) << listing(user.all);
    ASSERT_TRUE(user.shows("Which backup?", std::chrono::seconds(120))) << listing(user.all) << s->log();
    ASSERT_TRUE(user.press("Next")) << listing(user.all);
    ASSERT_TRUE(user.shows("What comes back")) << listing(user.all);
    ASSERT_TRUE(user.press("Restore")) << listing(user.all);
    auto done = user.shows("Everything's back", std::chrono::seconds(240));
    std::optional<Picture> restored;
    if (settle(*s, heard->win.id)) restored = capture_window(*s, heard->win.id);
    const std::string png = restored ? keep(*restored, "welcome-whole-restore.png") : std::string("no capture");
    std::printf("the last page: %s\n", png.c_str());
    ASSERT_TRUE(done) << png << "\n" << listing(user.all) << s->log() << keyring->log_text();
    EXPECT_TRUE(user.shows("This computer carries on backing up to Ann USB.")) << listing(user.all);

    // The files, each as it was.
    for (const char* name : kept) {
        SCOPED_TRACE(name);
        const fs::path was = ann / name, now = bob / name;
        const auto a = fs::symlink_status(was), b = fs::symlink_status(now);
        ASSERT_EQ(b.type(), a.type());
        EXPECT_EQ(b.permissions(), a.permissions());
        if (a.type() == fs::file_type::symlink)
            EXPECT_EQ(fs::read_symlink(now), fs::read_symlink(was));
        else
            EXPECT_EQ(file_text(now), file_text(was));
        struct stat sa{}, sb{};
        ASSERT_EQ(::lstat(was.c_str(), &sa), 0);
        ASSERT_EQ(::lstat(now.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mtim.tv_sec, sa.st_mtim.tv_sec);
        EXPECT_EQ(sb.st_mtim.tv_nsec, sa.st_mtim.tv_nsec);
    }
    // The wallpaper named in the new home.
    EXPECT_NE(file_text(bob / ".config/tanvo/appearance.conf")
                  .find("wallpaper = " + (bob / "Pictures/sea.png").string() + "\n"),
              std::string::npos)
        << file_text(bob / ".config/tanvo/appearance.conf");
    // The login keyring made, the default one, with the saved password in it.
    EXPECT_EQ(file_text(bob / ".local/share/keyrings/default"), "Login");
    EXPECT_TRUE(fs::exists(bob / ".local/share/keyrings/Login.keyring"));
    auto found = testkit::run({"secret-tool", "lookup", "service", "mail", "account", "ann"},
                              {"DBUS_SESSION_BUS_ADDRESS=" + session});
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(found.output, "mail-pass");
    EXPECT_NE(file_text(place.path / "prompter.log").find("prompt password Choose password for new keyring\n"),
              std::string::npos)
        << "the keyring's password asked for the standard way";
    // The schedule: this computer backs up to the drive, and its timer is asked for.
    const std::string conf = file_text(bob / ".config/tanvo/backup.conf");
    EXPECT_NE(conf.find("enabled=true\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find(std::string("drive=") + Usb_Drive::uuid + "\n"), std::string::npos) << conf;
    // Nothing had started the backups' timer on this computer: the restore does.
    EXPECT_EQ(file_text(log), "--user enable tanvo-backup.timer\n--user start tanvo-backup.timer\n");
    dbus::disconnect(heard->reader);
}

// A whole computer restored onto a new installation end to end, with the real programs:
// the settings program's backup wizard on one computer, Welcome's restore on another, the
// backup tool under both, each in the software compositor with the keyring on a private
// session bus and a USB drive under /run/media described by a system tree of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>

#include "apps/backupwords/backupwords.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"
#include "apps/tanvo-backup/tests/support.hpp"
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

// Welcome's restore where not everything can come back at first, with the real programs, on
// computer B of the test above: the backup is the newer of two made within one minute (the
// list tells them to the second); the first run fills B's disk (the tool's home, for that run
// alone, is a tmpfs of 1 MB); B has no pkexec to install an app with, and no keyring, whose
// password question is cancelled the first time and answered the next. Each Try Again runs
// what didn't come back, and the pages say each time what happened.
TEST(Whole_Restore_End_To_End, WhatDidntComeBackIsSaidAndTryAgainBringsTheRest) {
    testkit::Temp_Dir place{"restore-says"};
    auto drive = make_usb_drive(place.path, "restore-says");
    if (!drive) GTEST_SKIP() << drive.error();
    const fs::path ann = place.path / "home/ann", bob = place.path / "home/bob";
    fs::create_directories(bob);
    fs::create_directories(place.path / "keyring-b");
    // Three pictures that don't compress, more than the first run's disk takes.
    std::uint32_t x = 2463534242;
    for (int i = 0; i < 3; ++i) {
        std::string picture(1 << 20, '\0');
        for (char& ch : picture) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            ch = char(x & 0xff);
        }
        write_file(ann / ("Pictures/tide-" + std::to_string(i) + ".raw"), picture);
    }
    write_file(ann / "Documents/letter.txt", "Dear Bob,\n");
    // Two backups of Ann's computer within one minute, with a saved password and two apps.
    const std::string root = drive->point + "/Tanvo Backups";
    backuptool::test::make_repo(root);
    backuptool::Keyring_Item mail;
    mail.label = "Mail";
    mail.attributes = {{"service", "mail"}, {"account", "ann"}};
    mail.secret = backupcore::secret_of("mail-pass");
    const backupcore::Secret secrets = backuptool::keyring_items_json({mail});
    const std::int64_t now = backupcore::now_ns() / 1000000000, minute = now - now % 60 - 60;
    for (const std::int64_t at : {minute + 5, minute + 40}) {
        auto repo = backuptool::test::open_repo(root);
        backupcore::Backup_Options o;
        o.home = ann.string();
        o.host = "ann-desk";
        o.time = at * 1000000000;
        o.manifest = R"({"v":1,"apt":[{"name":"gimp","arch":"amd64"},{"name":"hello","arch":"amd64"}]})";
        o.secrets = std::string(secrets.begin(), secrets.end());
        ASSERT_TRUE(backupcore::backup(*repo, o)) << repo->why;
        backupcore::repo_close(repo);
    }

    // Computer B: dpkg says gimp is installed and no pkexec is there; the tool's first restore
    // runs on a disk of 1 MB at the home.
    const fs::path log = place.path / "systemctl.log";
    const fs::path shims = recording_systemctl(place.path / "b", log, true);
    for (const char* name : {"flatpak", "dpkg", "dpkg-query"})
        fs::create_symlink(testkit::source_dir() / "apps/tanvo-backup/tests/logging_stub.sh", shims / name);
    const fs::path small = place.path / "small-disk-once";
    write_file(small, "");
    const std::string tool = (bin_dir() / "tanvo-backup").string();
    write_file(shims / "tanvo-backup",
               "#!/bin/sh\nif [ \"$1\" = restore-all ] && [ -e '" + small.string() + "' ]; then\n  rm -f '" +
                   small.string() +
                   "'\n  exec unshare -m --propagation private sh -c 'mount -t tmpfs -o size=1m tmpfs \"$HOME\" && "
                   "exec \"$0\" \"$@\"' '" +
                   tool + "' \"$@\"\nfi\nexec '" + tool + "' \"$@\"\n");
    fs::permissions(shims / "tanvo-backup", fs::perms::owner_all);
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const std::string session = bus->session.address;
    const fs::path prompts = place.path / "prompter.log";
    auto prompter = backuptool::test::start_prompter(session, "", prompts);  // cancels, the first time
    ASSERT_TRUE(prompter) << prompter.error();
    const std::vector<std::string> home = {"HOME=" + bob.string(), "XDG_CONFIG_HOME=" + (bob / ".config").string(),
                                           "XDG_DATA_HOME=" + (bob / ".local/share").string(),
                                           "XDG_STATE_HOME=" + (bob / ".local/state").string(),
                                           "XDG_CACHE_HOME=" + (bob / ".cache").string()};
    std::vector<std::string> keyring_env = home;
    keyring_env.push_back(std::string("GNOME_KEYRING_TEST_PROMPTER=") + backuptool::test::test_prompter);
    auto keyring = testkit::start_keyring(session, place.path / "keyring-b", false, keyring_env);
    ASSERT_TRUE(keyring) << keyring.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    std::vector<std::string> welcome_env = home;
    for (const std::string& e :
         {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + session,
          "PATH=" + shims.string() + ":" + bin_dir().string() + ":" + env("PATH"),
          "TANVO_WELCOME_DRIVES=" + drive->point, "TANVO_SYSTEM_ROOT=" + drive->sys.string(),
          "STUB_DIR=" + place.path.string(), std::string("STUB_PACKAGES=gimp installed"),
          std::string("VESKA_A11Y_DEBUG=1")})
        welcome_env.push_back(e);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-welcome").string()}, welcome_env, error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-welcome");
    ASSERT_TRUE(heard) << heard.error();
    Heard_User user{*s, heard->win, *heard->reader, heard->app, {}};
    auto page = [&](const char* name) {
        std::optional<Picture> p;
        if (settle(*s, heard->win.id)) p = capture_window(*s, heard->win.id);
        const std::string png = p ? keep(*p, name) : std::string("no capture");
        std::printf("%s\n", png.c_str());
        return png;
    };
    ASSERT_TRUE(user.press("Restore from a backup")) << listing(user.all) << s->log();
    ASSERT_TRUE(user.press("Next")) << listing(user.all);
    ASSERT_TRUE(user.press("Ann USB \xe2\x80\x94 ...")) << listing(user.all);
    ASSERT_TRUE(user.press("Next")) << listing(user.all);
    ASSERT_TRUE(user.type_into("Password or recovery key", backuptool::test::password)) << listing(user.all);
    ASSERT_TRUE(user.press("Unlock")) << listing(user.all);
    ASSERT_TRUE(user.shows("Which backup?", std::chrono::seconds(120))) << listing(user.all) << s->log();
    // The two of one minute, each told to the second.
    for (const std::int64_t at : {minute + 40, minute + 5}) {
        std::string label = "The backup from " + backupwords::when_words_to_the_second(at, now);
        EXPECT_TRUE(user.shows(label)) << label << "\n" << listing(user.all);
    }
    const std::string pick_png = page("welcome-two-of-one-minute.png");
    ASSERT_TRUE(user.press("Next")) << listing(user.all);
    // What comes back: the apps as this computer has them.
    EXPECT_TRUE(user.shows("1 app to install")) << listing(user.all);
    // Run as root (as the tests are), no password is asked: what needs an administrator isn't installed.
    EXPECT_TRUE(user.shows(::geteuid() == 0 ? "hello. The other 1 is here already. It won't be installed here: this "
                                              "restore runs as root, which installs nothing from a backup that needs "
                                              "an administrator unless asked."
                                            : "hello. The other 1 is here already. Installed from where they came, "
                                              "which asks for your password once."))
        << listing(user.all);
    ASSERT_TRUE(user.press("Restore")) << listing(user.all);

    // The first run: the disk fills up.
    auto full =
        user.shows("Not all your files came back. This computer's disk is full: ...", std::chrono::seconds(240));
    const std::string full_png = page("welcome-restore-disk-full.png");
    ASSERT_TRUE(full) << full_png << "\n" << listing(user.all) << s->log();
    // The files that didn't fit, counted and named by their paths in the home.
    EXPECT_NE(full->name.find(" came back before it filled, and "), std::string::npos) << full->name;
    EXPECT_NE(full->name.find(" didn't fit (Pictures/tide-"), std::string::npos) << full->name;
    EXPECT_EQ(full->name.find(bob.string()), std::string::npos) << full->name;
    EXPECT_TRUE(full->name.ends_with(" more room is needed for the rest.")) << full->name;

    // Try Again: the files come back; the keyring's password is cancelled; the app can't be installed.
    ASSERT_TRUE(user.press("Try Again")) << listing(user.all);
    const std::string cancelled =
        "Your saved passwords and sign-ins weren't put back: your login keyring wasn't made, because choosing its "
        "password was cancelled.";
    auto said = user.shows(cancelled, std::chrono::seconds(240));
    const std::string cancelled_png = page("welcome-restore-keyring-cancelled.png");
    ASSERT_TRUE(said) << cancelled_png << "\n" << listing(user.all) << s->log() << keyring->log_text();
    EXPECT_TRUE(
        user.shows("Your login keyring wasn't made, because choosing its password was cancelled. Try Again "
                   "asks for it again."))
        << listing(user.all);
    EXPECT_TRUE(
        user.shows("This computer isn't backing up to Ann USB yet: its key goes in your login keyring, which "
                   "wasn't made."))
        << listing(user.all);
    if (::geteuid() == 0) {
        // Run as root (as the tests are), the restore installs nothing from the backup unasked.
        EXPECT_TRUE(
            user.shows("Not installed, because this restore runs as root, which installs nothing from a backup "
                       "unless asked: hello."))
            << listing(user.all);
    } else {
        EXPECT_TRUE(user.shows("1 of your apps was here already, but hello wasn't installed.")) << listing(user.all);
        const fs::path apps_log = bob / ".local/state/tanvo/tanvo-restore-apps.log";
        EXPECT_TRUE(
            user.shows("The installer couldn't be started (pkexec isn't installed), so these weren't installed: "
                       "hello. What the installers said is in " +
                       apps_log.string() + "."))
            << listing(user.all);
        EXPECT_NE(file_text(apps_log).find("The installer couldn't be started (pkexec isn't installed),"),
                  std::string::npos)
            << file_text(apps_log);
    }
    for (int i = 0; i < 3; ++i) {
        const std::string name = "Pictures/tide-" + std::to_string(i) + ".raw";
        EXPECT_EQ(file_text(bob / name), file_text(ann / name)) << name;
    }

    // Try Again with the keyring's password chosen: the saved password and the schedule follow.
    prompter->stop();
    prompter = backuptool::test::start_prompter(session, "bob's keyring password", prompts);
    ASSERT_TRUE(prompter) << prompter.error();
    ASSERT_TRUE(user.press("Try Again")) << listing(user.all);
    auto back = user.shows("1 saved password or sign-in back in your keyring.", std::chrono::seconds(240));
    const std::string back_png = page("welcome-restore-keyring-made.png");
    ASSERT_TRUE(back) << back_png << "\n" << listing(user.all) << s->log() << keyring->log_text();
    EXPECT_TRUE(user.shows("This computer carries on backing up to Ann USB.")) << listing(user.all);
    EXPECT_TRUE(user.shows("Your files are back \xe2\x80\x94 not quite everything else")) << listing(user.all);
    auto found = testkit::run({"secret-tool", "lookup", "service", "mail", "account", "ann"},
                              {"DBUS_SESSION_BUS_ADDRESS=" + session});
    EXPECT_EQ(found.output, "mail-pass");
    dbus::disconnect(heard->reader);
}

// The Backups pane end to end: tanvo-settings in the software compositor over a repository
// of three backups made by the engine, its machine key in the login keyring on a private
// session bus. A reader on the accessibility bus reads what the pane says and where its
// button is; the click goes through the compositor's seat, the real tanvo-backup runs the
// backup, and the pane follows the files it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "apps/veska_settings/testing/backups_repo.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/keyring.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const Seen* starting(const std::vector<Seen>& all, std::string_view prefix) {
    for (const Seen& s : all)
        if (s.name.starts_with(prefix)) return &s;
    return nullptr;
}

// Whether a reader hears the object as enabled.
bool heard_enabled(dbus::Connection& c, const atspi::testing::Object& o) {
    const auto st = atspi::testing::ask(c, o, "org.a11y.atspi.Accessible", "GetState");
    const auto* words = st.size() == 1 ? dbus::as<dbus::Array>(st[0]) : nullptr;
    const auto* low = words && !words->items.empty() ? dbus::as<std::uint32_t>(words->items[0]) : nullptr;
    return low && (*low & (1u << std::uint32_t(atspi::State::Enabled))) != 0;
}

// The keyring on the private session bus, unlocked, with this computer's key for `repo`.
std::optional<testkit::Process> keyring_with_key(const std::string& session, const fs::path& at,
                                                 const settings_test::Backups_Repo& repo) {
    auto keyring = testkit::start_keyring(session, at);
    if (!keyring) {
        ADD_FAILURE() << keyring.error();
        return std::nullopt;
    }
    auto stored = [&] {
        std::string line = "printf %s " + repo.key_hex() +
                           " | secret-tool store --label=key service 'Tanvo Backups' account " + repo.id +
                           " application veska";
        return testkit::run({"sh", "-c", line}, {"DBUS_SESSION_BUS_ADDRESS=" + session}).status == 0;
    };
    if (!testkit::wait_for(stored, std::chrono::seconds(30))) {
        ADD_FAILURE() << keyring->log_text();
        return std::nullopt;
    }
    return std::move(*keyring);
}

}  // namespace

TEST(Backups_End_To_End, ThePaneShowsTheBackupsAndBacksUpNowThroughTheTool) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const std::string session = bus->session.address;

    // The repository, outside the Home that is backed up.
    testkit::Temp_Dir place{"backups-e2e"};
    settings_test::Backups_Repo repo(place.path / "shelf", 3, place.path / "src");
    ASSERT_TRUE(repo.ok);

    // The login keyring, unlocked, holding this computer's key for the repository.
    auto keyring = testkit::start_keyring(session, place.path);
    ASSERT_TRUE(keyring) << keyring.error();
    auto stored = [&] {
        std::string line = "printf %s " + repo.key_hex() +
                           " | secret-tool store --label=key service 'Tanvo Backups' account " + repo.id +
                           " application veska";
        return testkit::run({"sh", "-c", line}, {"DBUS_SESSION_BUS_ADDRESS=" + session}).status == 0;
    };
    ASSERT_TRUE(testkit::wait_for(stored, std::chrono::seconds(30))) << keyring->log_text();

    write_file(fs::path(env("XDG_CONFIG_HOME")) / "tanvo/backup.conf",
               "enabled=true\npath=" + repo.place + "\nname=Shelf\nevery=60\nnetworks=false\n");
    write_file(fs::path(env("XDG_STATE_HOME")) / "tanvo/backup.json",
               R"({"last_ok": 1700172800, "last_try": 1700172800, "last_files": 3, "last_bytes": 63000})");
    write_file(fs::path(env("HOME")) / "letter.txt", "Dear diary");

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=backups"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + session,
                         "PATH=" + bin_dir().string() + ":" + env("PATH"), "TZ=UTC", "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    // Loaded and listed: the destination, the last backup and the history.
    std::vector<Seen> all;
    const bool shown = wait_tree(c, *app, all, [](const std::vector<Seen>& now) {
        return starting(now, "3 backups, the oldest from ") != nullptr;
    });
    ASSERT_TRUE(shown) << listing(all) << s->log();
    EXPECT_TRUE(named(all, "", "Shelf (available)")) << listing(all);
    EXPECT_TRUE(named(all, "", "Backup folder")) << listing(all);
    EXPECT_TRUE(named(all, "", "Last backup 16 Nov 2023: 3 files, 63 KB.")) << listing(all);
    EXPECT_TRUE(named(all, "", "3 backups, the oldest from 14 Nov 2023.")) << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(*before, artifact_dir() / "settings-backups.png"));
    std::printf("capture of the Backups pane: %s\n", (artifact_dir() / "settings-backups.png").c_str());

    // "Back up now", clicked where the reader says it is.
    const Seen* now = named(all, "push button", "Back up now");
    ASSERT_NE(now, nullptr) << listing(all);
    ASSERT_TRUE(click_seen(*s, *win, c, *now));

    // The tool backs up and records it; the pane's status row follows its files.
    const fs::path state = fs::path(env("XDG_STATE_HOME")) / "tanvo/backup.json";
    auto state_text = [&] { return file_text(state); };
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // Done once it has also thinned the old backups (a day has gone since the last
            // thinning), which it writes after the new backup.
            const std::string st = state_text();
            return st.find("\"last_snapshot\": \"") != std::string::npos &&
                   st.find("\"last_ok\": 1700172800") == std::string::npos &&
                   st.find("\"last_thin\": ") != std::string::npos && st.find("\"last_thin\": 0,") == std::string::npos;
        },
        std::chrono::seconds(90)))
        << state_text() << s->log();
    // The history as the repository holds it now (the tool thins old backups as it adds one).
    std::string history;
    {
        auto r = backupcore::open(repo.repo);
        ASSERT_TRUE(r);
        ASSERT_EQ(backupcore::unlock_machine(**r, repo.key), backupcore::Error::None);
        auto list = backupcore::snapshots(**r);
        backupcore::repo_close(*r);
        ASSERT_FALSE(list.empty());
        static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::time_t t = std::time_t(list.front().unix_time);
        std::tm tm{};
        gmtime_r(&t, &tm);
        history = std::to_string(list.size()) + (list.size() == 1 ? " backup" : " backups") + ", the oldest from " +
                  std::to_string(tm.tm_mday) + " " + months[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900) + ".";
    }
    const bool followed = wait_tree(c, *app, all, [&](const std::vector<Seen>& now) {
        return starting(now, "Last backup today at ") && named(now, "", history);
    });
    EXPECT_TRUE(followed) << history << "\n" << listing(all) << state_text();
    ASSERT_TRUE(settle(*s, win->id));
    if (auto after = capture_window(*s, win->id)) write_png(*after, artifact_dir() / "settings-backups-after.png");
    dbus::disconnect(heard->reader);
}

// The folder moved away while Back up now's backup runs, then moved back. The pane says the
// folder went away (moved, renamed or unplugged), not that the disk is full, and that it isn't
// there now, with Back up now waiting; moved back, the pane follows by itself. The run leaves
// nothing at the old place and nothing of itself in the folder.
TEST(Backups_End_To_End, AFolderMovedAwayDuringABackupAndBackIsFollowed) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const std::string session = bus->session.address;
    testkit::Temp_Dir place{"backups-moved"};
    settings_test::Backups_Repo repo(place.path / "shelf", 3, place.path / "src");
    ASSERT_TRUE(repo.ok);
    auto keyring = keyring_with_key(session, place.path, repo);
    ASSERT_TRUE(keyring);
    write_file(fs::path(env("XDG_CONFIG_HOME")) / "tanvo/backup.conf",
               "enabled=true\npath=" + repo.place + "\nname=Shelf\nevery=60\nnetworks=false\n");
    write_file(fs::path(env("XDG_STATE_HOME")) / "tanvo/backup.json",
               R"({"last_ok": 1700172800, "last_try": 1700172800, "last_files": 3, "last_bytes": 63000})");
    write_file(fs::path(env("HOME")) / "letter.txt", "Dear diary");
    // The backup's manifest asks dpkg once for the foreign architectures: the folder goes then,
    // while the backup holds its lock.
    const fs::path stubs = place.path / "stubs", moved = place.path / "shelf-moved";
    write_file(stubs / "dpkg", "#!/bin/sh\n[ \"$1\" = --print-foreign-architectures ] && mv '" + repo.place + "' '" +
                                   moved.string() + "'\nexit 0\n");
    fs::permissions(stubs / "dpkg", fs::perms::owner_all);

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-settings").string(), "--page=backups"},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + session,
         "PATH=" + stubs.string() + ":" + bin_dir().string() + ":" + env("PATH"), "TZ=UTC", "VESKA_A11Y_DEBUG=1"},
        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_TRUE(
        wait_tree(c, heard->app, all,
                  [](const std::vector<Seen>& now) { return starting(now, "3 backups, the oldest from ") != nullptr; }))
        << listing(all) << s->log();
    const Seen* now = named(all, "push button", "Back up now");
    ASSERT_NE(now, nullptr) << listing(all);
    ASSERT_TRUE(click_seen(*s, heard->win, c, *now));

    const std::string went =
        "The last backup didn't happen: The folder Shelf went away (moved, renamed or unplugged), "
        "so this backup wasn't made.";
    const std::string away = "The folder Shelf isn't there right now. Is its disk connected?";
    ASSERT_TRUE(wait_tree(c, heard->app, all,
                          [&](const std::vector<Seen>& now) {
                              const Seen* button = named(now, "push button", "Back up now");
                              return named(now, "", went) && named(now, "", away) && button &&
                                     !heard_enabled(c, button->at);
                          }))
        << listing(all) << file_text(fs::path(env("XDG_STATE_HOME")) / "tanvo/backup.json") << s->log();
    ASSERT_TRUE(settle(*s, heard->win.id));
    if (auto p = capture_window(*s, heard->win.id)) {
        ASSERT_TRUE(write_png(*p, artifact_dir() / "settings-backups-went-away.png"));
        std::printf("the pane with the folder gone: %s\n", (artifact_dir() / "settings-backups-went-away.png").c_str());
    }
    // Nothing at the old place, and nothing of the run in the folder.
    EXPECT_FALSE(fs::exists(repo.place));
    EXPECT_FALSE(fs::exists(moved / "Tanvo Backups/locks/writer.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(moved / "Tanvo Backups/snapshots"), fs::directory_iterator()), 3);

    // Moved back: the pane follows while it is shown.
    fs::rename(moved, repo.place);
    ASSERT_TRUE(wait_tree(c, heard->app, all,
                          [&](const std::vector<Seen>& now) {
                              const Seen* button = named(now, "push button", "Back up now");
                              return !named(now, "", away) && named(now, "", "Shelf (available)") && button &&
                                     heard_enabled(c, button->at);
                          }))
        << listing(all) << s->log();
    dbus::disconnect(heard->reader);
}

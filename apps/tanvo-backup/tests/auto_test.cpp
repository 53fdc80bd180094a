// Scheduled runs decided by the settings and state files alone: when a backup is due,
// the reminders and the failure notices (checked against the recorded Notify calls), and
// the restore marker. No keyring runs here, so a run that goes ahead stops at the key.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "apps/backupcore/backupcore.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

// Runs the auto command against made-up settings and state files, then judges it by its exit
// status, the state it leaves and the notices recorded. Times in the state are set relative to the
// present, so nobody waits for a backup to fall due. A run that decides to go ahead is recognised
// by status 1 and this message, while one that decides against it exits with 0. Cases in a table
// share one Desk, so each turn writes its state afresh, or removes it, and notices are counted
// from where the last turn left them.
constexpr const char* no_key =
    "This computer's backup key isn't in the keyring. Open Settings › Backups to set it up again.";

std::int64_t now_s() {
    return backupcore::now_ns() / 1000000000;
}

// A last_ok of 0 stands for never backed up. Only these two fields are written; tests that look at
// last_error or last_try afterwards see what the run itself put there, or the empty values.
std::string state_with(std::int64_t last_ok, std::int64_t reminded = 0) {
    return "{\"last_ok\": " + std::to_string(last_ok) + ", \"reminded\": " + std::to_string(reminded) + "}";
}

// The repository lies in "Tanvo Backups" below dest, while the settings name dest itself. A test
// can therefore take the backups away and leave the folder standing.
struct Auto : ::testing::Test {
    Desk desk;
    std::string dest;
    void SetUp() override {
        desk.start_notifier();
        dest = (desk.dir.path / "disk").string();
        make_repo(dest + "/Tanvo Backups");
    }
    // every is in minutes: 60 is hourly, 1440 daily, 10080 weekly, and 0 means only when asked.
    void folder_settings(int every, const std::string& path) const {
        desk.settings("enabled=true\npath=" + path + "\nname=Disk\nevery=" + std::to_string(every) + "\n");
    }
};

TEST_F(Auto, WhenABackupIsDue) {
    struct Case {
        const char* what;
        int every;
        std::int64_t ago;  // seconds since the last backup; -1: never
        bool now_mode;
        bool due;
    };
    // A backup is due slightly before its interval is over: with every at 60 (3600 s), 56 minutes
    // (3360 s) is enough and 54 (3240 s) isn't. With --now the interval doesn't count, so a backup
    // made 60 seconds ago is no obstacle.
    const Case cases[] = {
        {"56 minutes of 60", 60, 56 * 60, false, true}, {"54 minutes of 60", 60, 54 * 60, false, false},
        {"never backed up", 60, -1, false, true},       {"only when asked", 0, 3600 * 24, false, false},
        {"asked for now", 1440, 60, true, true},        {"a day of a week", 10080, 86400, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder_settings(c.every, dest);
        const std::int64_t now = now_s();
        // Reminded is set to the present, so the age of the last backup can't bring up a reminder
        // as well.
        desk.state(state_with(c.ago < 0 ? 0 : now - c.ago, now));
        std::vector<std::string> args = {"auto"};
        if (c.now_mode) args.push_back("--now");
        Ran r = desk.tool(args);
        EXPECT_TRUE(r.out.empty() && r.err.empty()) << r.out << r.err;  // a run never prints
        State st = parse_state(desk.state_text());
        if (c.due) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(st.last_error, no_key);
            // now was read before the run, so a last_try at or after it can only come from this
            // run.
            EXPECT_GE(st.last_try, now);
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(st.last_error, "");
            EXPECT_EQ(st.last_try, 0);
        }
    }
}

TEST_F(Auto, RemindersWhenTheDestinationIsAway) {
    struct Case {
        const char* what;
        std::string settings;
        std::int64_t ago;
        std::int64_t reminded_ago;
        const char* summary;  // nullptr: no notice
        const char* body;
    };
    const std::string away = (desk.dir.path / "away").string();
    fs::create_directories(away);  // the folder is there, its backups aren't
    const std::string drive = "enabled=true\ndrive=0000-NOT-HERE\nevery=60\n";
    const std::string folder = "enabled=true\npath=" + away + "\nname=Disk\nevery=60\n";
    const std::string weekly = "enabled=true\ndrive=0000-NOT-HERE\nevery=10080\n";
    const std::string asked = "enabled=true\ndrive=0000-NOT-HERE\nname=Stick\nevery=0\n";
    const std::int64_t day = 86400;
    // The age that brings a reminder grows with the interval: 3 days for an hourly backup,
    // somewhere between 9 days and 10 days and an hour for a weekly one, and between 13 and 15
    // days for one made only when asked. The first two rows sit close to the edge: 259201 s is
    // just over 3 days and reminds, 259140 s is under and doesn't. A reminder given an hour ago
    // silences even a backup 20 days old; one from 2 days ago doesn't.
    const Case cases[] = {
        {"drive, 3 days and a second", drive, 3 * day + 1, 2 * day, "Plug in the drive to back up",
         "The last backup was 3 days ago."},
        {"drive, a minute under 3 days", drive, 3 * day - 60, 2 * day, nullptr, nullptr},
        {"folder, 4 days", folder, 4 * day, 2 * day, "The backup folder Disk isn't there",
         "The last backup was 4 days ago. Is its disk connected?"},
        {"folder, reminded an hour ago", folder, 20 * day, 3600, nullptr, nullptr},
        {"weekly, 9 days", weekly, 9 * day, 2 * day, nullptr, nullptr},
        {"weekly, 10 days and an hour", weekly, 10 * day + 3600, 2 * day, "Plug in the drive to back up",
         "The last backup was 10 days ago."},
        {"only when asked, 13 days", asked, 13 * day, 2 * day, nullptr, nullptr},
        {"only when asked, 15 days", asked, 15 * day, 2 * day, "Plug in Stick to back up",
         "The last backup was 15 days ago."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk.settings(c.settings);
        const std::int64_t now = now_s();
        desk.state(state_with(now - c.ago, now - c.reminded_ago));
        // The recorded notices pile up over the cases, so each case compares with the count before
        // its own run.
        const std::size_t before = desk.notices().size();
        Ran r = desk.tool({"auto"});
        // A destination that is away is no failure for a scheduled run, with or without a
        // reminder.
        EXPECT_EQ(r.status, 0);
        auto notices = desk.notices();
        if (!c.summary) {
            EXPECT_EQ(notices.size(), before);
            continue;
        }
        ASSERT_EQ(notices.size(), before + 1);
        EXPECT_EQ(notices.back().first, c.summary);
        EXPECT_EQ(notices.back().second, c.body);
        State st = parse_state(desk.state_text());
        EXPECT_GE(st.reminded, now);
        EXPECT_GT(st.notification, 0u);
    }
    // Asked for now, a missing drive fails without a notice.
    desk.settings(drive);
    // reminded is left at 0 and the last backup is 30 days old, so a scheduled run would remind
    // here. That makes the missing notice below the work of --now.
    desk.state(state_with(now_s() - 30 * day));
    const std::size_t before = desk.notices().size();
    Ran r = desk.tool({"auto", "--now"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(parse_state(desk.state_text()).last_error, "the drive isn't plugged in.");
    EXPECT_EQ(desk.notices().size(), before);
}

TEST_F(Auto, TimeForABackupWhenOnlyAskedFor) {
    desk.settings("enabled=true\npath=" + dest + "\nname=Disk\nevery=0\n");
    // Here the destination is present, so the notice asks whether to back up instead of asking for
    // the drive. The run still exits with 0 and starts no backup by itself.
    desk.state(state_with(now_s() - 15 * 86400, now_s() - 2 * 86400));
    EXPECT_EQ(desk.tool({"auto"}).status, 0);
    auto notices = desk.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "Time for a backup?");
    EXPECT_EQ(notices[0].second, "The last backup to Disk was 15 days ago.");
    EXPECT_EQ(desk.tool({"auto"}).status, 0);  // reminded today: nothing more
    EXPECT_EQ(desk.notices().size(), 1u);
}

TEST_F(Auto, OneFailureNoticeADay) {
    folder_settings(60, dest);
    // Never backed up, and a failed run doesn't change that, so the second run is due again and
    // fails for the same reason. The single notice thus comes from holding back the repeat, not
    // from a run that was skipped.
    desk.state(state_with(0));
    EXPECT_EQ(desk.tool({"auto"}).status, 1);
    EXPECT_EQ(desk.tool({"auto"}).status, 1);
    auto notices = desk.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "The backup didn't happen");
    EXPECT_EQ(notices[0].second, no_key);
    // Kept to compare with the id after the next failure: an equal id means the new notice took
    // the old one's place.
    const std::uint32_t shown = parse_state(desk.state_text()).notification;
    EXPECT_GT(shown, 0u);

    // Another failure is told at once.
    fs::remove(dest + "/Tanvo Backups/config");
    EXPECT_EQ(desk.tool({"auto"}).status, 1);
    notices = desk.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].second, "The backups aren't in the folder Disk any more.");
    EXPECT_EQ(parse_state(desk.state_text()).notification, shown);  // the mock hands back the id replaced
}

TEST_F(Auto, ALiveRestoreMarkerKeepsRunsAway) {
    folder_settings(60, dest);
    struct Case {
        std::string marker;
        bool stays;
    };
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    // The child has to be waited for: until then it would still hold its process id, and the
    // marker wouldn't name a process that is gone.
    waitpid(gone, nullptr, 0);
    // Only the bare id of a running process holds a run back, and the test's own id serves for
    // that. The same id with a newline after it is already refused, and 0 and -1 are numbers but
    // no process's id.
    const Case cases[] = {
        {std::to_string(getpid()), true},
        {std::to_string(getpid()) + "\n", false},  // not a number alone
        {std::to_string(gone), false},             // its process has ended
        {"0", false},
        {"-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        // Removed each time, so that its presence afterwards tells whether the run got far enough
        // to write state. A run kept away leaves none, even with --now.
        fs::remove(std::string(std::getenv("XDG_STATE_HOME")) + "/tanvo/backup.json");
        write_text(desk.runtime + "/tanvo-restoring", c.marker);
        Ran r = desk.tool({"auto", "--now"});
        EXPECT_EQ(r.status, c.stays ? 0 : 1);
        EXPECT_EQ(fs::exists(std::string(std::getenv("XDG_STATE_HOME")) + "/tanvo/backup.json"), !c.stays);
    }
}

TEST_F(Auto, NothingWhenSwitchedOffOrUnset) {
    // Switched off, switched on without a destination, and empty settings all end quietly with 0.
    // Even --now doesn't turn them into a failure.
    for (const char* text : {"enabled=false\npath=/nowhere\n", "enabled=true\n", ""}) {
        desk.settings(text);
        EXPECT_EQ(desk.tool({"auto", "--now"}).status, 0) << text;
    }
    EXPECT_TRUE(desk.notices().empty());
}

}  // namespace
}  // namespace backuptool::test

namespace backuptool::test {
namespace {

TEST_F(Auto, AShareThatCantBeReachedIsTriedEveryHalfHourAtMost) {
    const std::string bin = (desk.dir.path / "bin").string();
    fs::create_directories(bin);
    fs::create_symlink(fixtures() / "gio_stub.py", bin + "/gio");
    const std::string log = (desk.dir.path / "gio.log").string();
    // The stub's folder comes first on PATH, so the tool finds this gio before a real one, and the
    // rest of PATH stays usable.
    const std::vector<std::string> gio = {"PATH=" + bin + ":" + std::getenv("PATH"), "GIO_LOG=" + log,
                                          "GIO_MODE=hostkey"};
    desk.settings("enabled=true\npath=" + desk.runtime + "/gvfs/smb-share:server=nas,share=backups/u1\n" +
                  "uri=smb://nas/backups/u1\nname=NAS\nevery=60\n");
    // Counts the mount calls in the log. Moving one character past each match keeps the search
    // from finding the same one again.
    auto tries = [&] {
        std::string l = read_text(log);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = l.find("mount ", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // Two hours against an interval of 60 minutes makes a backup due, and the fresh reminded time
    // keeps reminders out of the way.
    desk.state(state_with(now_s() - 2 * 3600, now_s()));
    // An unreachable share isn't an error on a scheduled run. It only leaves the time of the
    // attempt in connect_try, which the next run goes by.
    EXPECT_EQ(desk.tool({"auto"}, "", gio).status, 0);
    EXPECT_EQ(tries(), 1u);  // the guest attempt; no keyring, so no second one
    const State st = parse_state(desk.state_text());
    EXPECT_GE(st.connect_try, now_s() - 60);
    EXPECT_EQ(desk.tool({"auto"}, "", gio).status, 0);
    EXPECT_EQ(tries(), 1u);  // tried less than half an hour ago
    // Asking for a backup now skips the half-hour pause, so there is a second attempt, and this
    // time the failure is reported in the status and last_error.
    Ran now = desk.tool({"auto", "--now"}, "", gio);
    EXPECT_EQ(now.status, 1);
    EXPECT_EQ(tries(), 2u);
    EXPECT_EQ(parse_state(desk.state_text()).last_error, "The network share NAS can't be reached right now.");
    EXPECT_TRUE(desk.notices().empty());
}

}  // namespace
}  // namespace backuptool::test

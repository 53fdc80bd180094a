// The Backups applet: backup.conf, backup.json and the running backup's status read from
// fixtures, a live backup told by a real process named tanvo-backup, the destination
// checked on its job against a private runtime folder with a gvfs mount, "Back up now",
// and the texts and standing the button and popover show.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

#include "apps/tanvo_shell/applets/backups_applet.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

using namespace tanvo_shell;
namespace fs = std::filesystem;

namespace {

// backups_update and backups_tick take nanoseconds, while the history and the functions that word
// it work in whole seconds.
constexpr std::int64_t sec = 1'000'000'000;

// A State whose three backup files lie in a temporary folder of its own. None of them exists until
// a test writes it, and the user's real files are never touched.
struct Backups {
    testkit::Temp_Dir dir{"backups"};
    State s;
    Backups() {
        s.backup_conf = (dir.path / "backup.conf").string();
        s.backup_state_file = (dir.path / "backup.json").string();
        s.backup_progress_file = (dir.path / "tanvo-backup.json").string();
    }
    // Replaces the whole file. The stream is a temporary, closed at the end of the statement, so
    // the text can be read back right after the call.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir.path / name) << text; }
    // Sends one event of kind `k` through backups_update; `from` is the surface it came from and
    // `now` is in nanoseconds.
    veska::Cmd<Msg> send(Backups_Kind k, std::uint64_t from = 0, std::int64_t now = 0) {
        return backups_update(s, {k}, from, now);
    }
};

// A copy of sleep named tanvo-backup, running.
struct Tool {
    testkit::Temp_Dir dir{"tool"};
    pid_t pid = -1;
    Tool() {
        // The process takes its name from the file it runs, so sleep has to be copied under the
        // tool's name.
        fs::copy_file("/bin/sleep", dir.path / "tanvo-backup");
        fs::permissions(dir.path / "tanvo-backup", fs::perms::owner_all);
        // Until the child reaches execl it is still a copy of the test program, so a test must
        // wait before it counts on the name.
        pid = ::fork();
        if (pid == 0) {
            ::execl((dir.path / "tanvo-backup").c_str(), "tanvo-backup", "60", nullptr);
            ::_exit(127);
        }
    }
    // Kills the process and also reaps it, as a zombie would keep its pid in use. Setting `pid` to
    // -1 makes a second call, such as the destructor's, do nothing.
    void end() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Tool() { end(); }
};

// The command line a start runs; "" for none.
std::string line_of(veska::Cmd<Msg> c) {
    // The work function is checked before the data is taken, because only a launch job is known to
    // carry a string.
    if (c.core.kind != veska::Cmd_Kind::Job || c.core.work != launch_work) return "";
    std::unique_ptr<std::string> line = veska::job_take<std::string>(c.core.data);
    return *line;
}
// Runs a destination check and gives whether it found the destination.
std::optional<bool> located(veska::Cmd<Msg> c) {
    // No job, or anything other than exactly one answer, gives nullopt; false means the check ran
    // and didn't find the destination.
    if (c.core.kind != veska::Cmd_Kind::Job) return std::nullopt;
    shelltest::Job_Run job(c.core.work, c.core.data);
    // Once the thread is joined the work has returned, so all its messages are there to take.
    job.thread.join();
    auto msgs = job.take();
    if (msgs.size() != 1 || !std::holds_alternative<Backups_Located>(msgs[0])) return std::nullopt;
    return std::get<Backups_Located>(msgs[0]).here;
}

}  // namespace

// Being set up takes `enabled` as true or yes, plus a drive or a path; an address alone isn't
// enough. A period that is negative or no number leaves the value before it: -5 keeps the default
// 60, "soon" keeps 10080, while 0 is accepted.
TEST(Backups, SettingsLinesAndWhenTheyCountAsSetUp) {
    struct Case {
        const char* text;
        bool set_up;
        std::int64_t every;
        const char* folder;
    } cases[] = {
        {"enabled = true\npath = /media/b\n", true, 60, ""},
        {"enabled = yes\npath = /media/b\n", true, 60, ""},
        {"enabled = sure\npath = /media/b\n", false, 60, ""},
        {"enabled = true\n", false, 60, ""},
        {"enabled = true\nuri = smb://nas/share\n", false, 60, ""},
        {"enabled = true\ndrive = 1234-ABCD\r\nevery = -5\nfolder =\n", true, 60, ""},
        {"enabled = true\ndrive = x\nevery = 0\n", true, 0, ""},
        {"enabled = true\ndrive = x\nevery = 10080\nevery = soon\nfolder = Mine\n# folder = Not\n", true, 10080,
         "Mine"},
        {"enabled=true\npath=/p\nmachine_key = 0011aabb\n", true, 60, ""},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no value carries over from the one before.
        Backups b;
        b.write("backup.conf", c.text);
        backups_read_conf(b.s);
        EXPECT_EQ(b.s.backup_set_up, c.set_up) << c.text;
        EXPECT_EQ(b.s.backups.every, c.every) << c.text;
        EXPECT_EQ(b.s.backups.folder, c.folder) << c.text;
    }
    Backups b;
    b.write("backup.conf", "enabled = true\npath = /p\nname = Old\n");
    // The result tells whether the destination changed, and the first read counts as a change.
    EXPECT_TRUE(backups_read_conf(b.s));
    b.write("backup.conf", "enabled = true\npath = /p\nname = New\nevery = 5\n");
    EXPECT_FALSE(backups_read_conf(b.s)) << "only the name and the period changed";
    b.write("backup.conf", "enabled = true\npath = /p\nfolder = F\n");
    // The path is the same, but a folder was added, and that is part of the destination.
    EXPECT_TRUE(backups_read_conf(b.s));
}

// Reads the history first, then the status file, where a backup counts as running only if the file
// is the user's own, is no link, and names a live process called tanvo-backup.
TEST(Backups, HistoryAndAStatusFileTrustedOnlyWhenOursAndItsToolAlive) {
    Backups b;
    b.write(
        "backup.json",
        R"({"last_ok":1700000000,"last_try":1700000100,"last_error":"  disk full \n","last_files":12,"last_bytes":3400,"x":1})");
    backups_read_state(b.s);
    EXPECT_EQ(b.s.backups.last_ok, 1700000000);
    EXPECT_EQ(b.s.backups.last_try, 1700000100);
    // Blanks and line ends around the message are trimmed.
    EXPECT_EQ(b.s.backups.last_error, "disk full");
    EXPECT_EQ(b.s.backups.last_files, 12);
    b.write("backup.json", "{broken");
    backups_read_state(b.s);
    // A file that can't be parsed clears the history instead of keeping the values read before.
    EXPECT_EQ(b.s.backups.last_ok, 0);
    b.write("backup.json", R"({"last_ok":1e300,"last_try":-1e300,"last_files":12.9})");
    backups_read_state(b.s);
    EXPECT_EQ(b.s.backups.last_ok, INT64_MAX) << "held to the range";
    EXPECT_EQ(b.s.backups.last_try, INT64_MIN);
    // The last success now lies far in the future, which counts as fine and is worded "just now".
    // Only the first 21 characters are compared, up to the space after "now".
    EXPECT_EQ(backups_standing(b.s, 1'750'000'000), Backups_Standing::Fine);
    EXPECT_EQ(backups_status_line(b.s, 1'750'000'000).substr(0, 21), "Last backup just now ");
    // The fraction is cut off, not rounded: 12.9 gives 12.
    EXPECT_EQ(b.s.backups.last_files, 12);

    Tool tool;
    ASSERT_TRUE(testkit::wait_for([&] { return backups_alive(tool.pid); })) << "the stub runs as tanvo-backup";
    // Being alive is not enough: the test's own process exists but has another name.
    EXPECT_FALSE(backups_alive(::getpid())) << "another program";
    EXPECT_FALSE(backups_alive(0));
    // Carries the stub's real pid, so the liveness check has a process to find.
    std::string status = R"({"running":true,"phase":"Scanning","files":1024,"bytes":3000000,"total":0,"pid":)" +
                         std::to_string(tool.pid) + "}";
    b.write("tanvo-backup.json", status);
    backups_read_status(b.s);
    EXPECT_TRUE(b.s.backups.running);
    EXPECT_EQ(b.s.backups.phase, Backups_Phase::Working);
    EXPECT_EQ(b.s.backups.files, 1024);

    // The same file as another user's: not read at all.
    backups_read_status(b.s, [](const char* p, struct stat* st) {
        // Giving the file to another user would need root, so the stat function is replaced: it
        // asks the real lstat and then changes only the owner.
        int r = ::lstat(p, st);
        st->st_uid = ::getuid() + 1;
        return r;
    });
    // The earlier values are cleared, not left standing.
    EXPECT_FALSE(b.s.backups.running);
    EXPECT_EQ(b.s.backups.files, 0);
    // A link to it is not followed.
    fs::rename(b.dir.path / "tanvo-backup.json", b.dir.path / "real.json");
    // The file behind the link is the same one accepted above, so the link alone makes the
    // difference.
    fs::create_symlink(b.dir.path / "real.json", b.dir.path / "tanvo-backup.json");
    backups_read_status(b.s);
    EXPECT_FALSE(b.s.backups.running);

    // Removes the link first, as writing through it would change real.json and leave a link in
    // place.
    fs::remove(b.dir.path / "tanvo-backup.json");
    // "Done" and "Finishing" both mean finishing, "scanning" is matched in lower case too, and an
    // empty phase means starting.
    for (auto [phase, want] : {std::pair{"Done", Backups_Phase::Finishing},
                               {"scanning", Backups_Phase::Working},
                               {"", Backups_Phase::Starting},
                               {"Finishing", Backups_Phase::Finishing}}) {
        // Process 1 always exists, so `running` fails here on its name and not for want of a
        // process.
        b.write("tanvo-backup.json", std::string(R"({"running":true,"pid":1,"total":9,"phase":")") + phase + "\"}");
        backups_read_status(b.s);
        EXPECT_EQ(b.s.backups.phase, want) << phase;
        EXPECT_FALSE(b.s.backups.running) << "pid 1 isn't the backup tool";
        EXPECT_EQ(b.s.backups.total, 9) << "still stored";
    }
    // A running backup whose process ends is seen on the next tick.
    b.write("tanvo-backup.json", status);
    backups_read_status(b.s);
    ASSERT_TRUE(b.s.backups.running);
    tool.end();
    // The status file still says running with the same pid; the tick finds out from the process.
    backups_tick(b.s, 0);
    EXPECT_FALSE(b.s.backups.running);
}

// A request is sent only when none is pending and the destination can be reached, and it lapses
// when nothing comes of it.
TEST(Backups, BackUpNowAsksOnceAndOnlyWhereItCanBeReached) {
    Backups b;
    b.write("backup.conf", "enabled = true\ndrive = 1234-ABCD\n");
    backups_read_conf(b.s);
    // Nothing has looked for the drive yet, so `here` is still unknown and no command runs.
    EXPECT_EQ(line_of(b.send(Backups_Kind::Now)), "") << "a drive not known to be here";
    b.s.backups.here = Backups_Here::Here;
    // The request is noted at 100 s, which is what the ticks below measure from: 130 s is exactly
    // 30 s later and one nanosecond more is too late.
    EXPECT_EQ(line_of(b.send(Backups_Kind::Now, 0, 100 * sec)), "tanvo-backup auto --now");
    EXPECT_TRUE(b.s.backups.requested);
    EXPECT_EQ(line_of(b.send(Backups_Kind::Now, 0, 101 * sec)), "") << "asked already";
    backups_tick(b.s, 130 * sec);
    EXPECT_TRUE(b.s.backups.requested) << "exactly 30 s does not expire it";
    backups_tick(b.s, 130 * sec + 1);
    EXPECT_FALSE(b.s.backups.requested);

    Backups share;
    share.write("backup.conf", "enabled = true\npath = /nowhere\nuri = smb://nas/b\n");
    backups_read_conf(share.s);
    EXPECT_EQ(line_of(share.send(Backups_Kind::Now)), "tanvo-backup auto --now")
        << "the tool reconnects a share with an address";
    // A change of the history file answers the request, so the button needn't wait for it to
    // lapse.
    share.send(Backups_Kind::State_Changed);
    EXPECT_FALSE(share.s.backups.requested) << "the backup rewrote its history";
}

// Each check carries a generation number, and backups_located takes an answer only if its number
// is the current one.
TEST(Backups, TheDestinationCheckByGenerationAndByKind) {
    Backups b;
    // The conf names no folder, and the check is to find the destination with this one inside the
    // path.
    fs::create_directories(b.dir.path / "disk" / "Tanvo Backups");
    b.write("backup.conf", "enabled = true\npath = " + (b.dir.path / "disk").string() + "\nname = Disk\n");
    veska::Cmd<Msg> first = b.send(Backups_Kind::Conf_Changed);
    // Kept so that the first check's answer can be delivered after a second check has raised the
    // number.
    std::int64_t first_gen = b.s.backups.generation;
    // A second, overtaking check; the first one's late answer changes nothing.
    veska::Cmd<Msg> second = b.send(Backups_Kind::Toggle, 4);
    EXPECT_EQ(second.core.kind, veska::Cmd_Kind::None) << "a check runs already";
    // Unlike opening the popover, a changed conf starts a new check even while one is running.
    second = b.send(Backups_Kind::Conf_Changed);
    auto late = located(std::move(first));
    ASSERT_TRUE(late);
    // Outdated, so neither `here` nor `locating` moves: the second check is still awaited.
    backups_located(b.s, {first_gen, false});
    EXPECT_EQ(b.s.backups.here, Backups_Here::Unknown);
    EXPECT_TRUE(b.s.backups.locating);
    auto here = located(std::move(second));
    ASSERT_TRUE(here && *here);
    backups_located(b.s, {b.s.backups.generation, *here});
    EXPECT_EQ(b.s.backups.here, Backups_Here::Here);
    // Only the name changes: here stays, a new check starts.
    b.write("backup.conf", "enabled = true\npath = " + (b.dir.path / "disk").string() + "\nname = Other\n");
    auto again = b.send(Backups_Kind::Conf_Changed);
    EXPECT_EQ(b.s.backups.here, Backups_Here::Here);
    // Compares an optional with true, so a check that never ran fails here as well.
    EXPECT_EQ(located(std::move(again)), true);
    fs::remove(b.dir.path / "disk" / "Tanvo Backups");
    // Names a folder that doesn't exist, so the destination counts as changed and the new check
    // finds nothing.
    b.write("backup.conf", "enabled = true\npath = " + (b.dir.path / "disk").string() + "\nfolder = Else\n");
    auto moved = b.send(Backups_Kind::Conf_Changed);
    EXPECT_EQ(b.s.backups.here, Backups_Here::Unknown) << "the destination changed";
    EXPECT_EQ(located(std::move(moved)), false);
    // Backups switched off close the popover.
    b.s.backups_surface = 4;
    b.write("backup.conf", "enabled = false\npath = /p\n");
    // With backups off there is nothing to look for, so no check starts.
    EXPECT_EQ(b.send(Backups_Kind::Conf_Changed).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(b.s.backups_surface, 0u);
}

// Runs the check for each kind of destination without real hardware: a made-up gvfs mount for
// shares, and a made-up system root for drives.
TEST(Backups, AShareIsFoundUnderTheGvfsFolderAndADriveOnlyWhenMounted) {
    testkit::Temp_Dir runtime("runtime");
    // Must be set before any check runs, because the gvfs folder is looked for under this path.
    shelltest::Env env("XDG_RUNTIME_DIR", runtime.path.c_str());
    // A gvfs mount folder is named by its server, share and user. The address below spells server
    // and share with other capitals and still matches, and its "tanvo" is the folder inside the
    // share.
    fs::create_directories(runtime.path / "gvfs" / "smb-share:server=nas.local,share=backups,user=me" / "tanvo");
    // The first three strings are the drive, the path and the address. The path doesn't exist, so
    // a hit can only come through the address.
    Locate_Job job{{"", "/elsewhere", "smb://me@NAS.local/Backups/tanvo", "", ""}, 1};
    EXPECT_EQ(located(veska::job<Msg>(backups_locate_work, job, {})), true);
    // The server is the same but no share "other" is mounted.
    job = Locate_Job{{"", "/elsewhere", "smb://nas.local/other", "", ""}, 1};
    EXPECT_EQ(located(veska::job<Msg>(backups_locate_work, job, {})), false);
    // A path below the gvfs folder is a share, while the gvfs folder itself is an ordinary folder.
    // An address without a path is no destination, just as in the settings test.
    EXPECT_EQ(backupdest::kind({"", (runtime.path / "gvfs" / "x").string(), "", "", ""}), backupdest::Kind::Share);
    EXPECT_EQ(backupdest::kind({"", (runtime.path / "gvfs").string(), "", "", ""}), backupdest::Kind::Folder);
    EXPECT_EQ(backupdest::kind({"id", "", "", "", ""}), backupdest::Kind::Drive);
    EXPECT_EQ(backupdest::kind({"", "", "smb://x/y", "", ""}), backupdest::Kind::None);

    // A drive: its UUID link and the mount table under an injected system root.
    testkit::Temp_Dir root("sysroot");
    fs::create_directories(root.path / "dev" / "disk" / "by-uuid");
    fs::create_directories(root.path / "proc" / "self");
    // An empty file stands in for the device; only its path matters to the check.
    std::ofstream(root.path / "dev" / "sdb1");
    // Relative, as udev writes these links: two steps up from by-uuid is dev, so it resolves to
    // the made-up sdb1.
    fs::create_symlink("../../sdb1", root.path / "dev" / "disk" / "by-uuid" / "1234-ABCD");
    auto mounts = [&](const std::string& text) { std::ofstream(root.path / "proc" / "self" / "mountinfo") << text; };
    // Only the system disk is mounted at first; the drive has its link but no line here.
    mounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    backupdest::set_system_root(root.path.string());
    auto drive = [] {
        return located(veska::job<Msg>(backups_locate_work, Locate_Job{{"1234-ABCD", "", "", "", ""}, 1}, {}));
    };
    EXPECT_EQ(drive(), false) << "linked but not mounted";
    // The added line mounts /dev/sdb1, the link's target. In mountinfo a space is written as \040.
    mounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / /media/me/My\\040Disk rw,nosuid - vfat /dev/sdb1 rw\n");
    EXPECT_EQ(drive(), true);
    fs::remove(root.path / "dev" / "disk" / "by-uuid" / "1234-ABCD");
    // The mount line is still there, but without the link nothing ties the UUID to a device.
    EXPECT_EQ(drive(), false) << "no link";
    // The root is kept outside this test and its folder is about to be deleted, so it is put back
    // for the tests that follow.
    backupdest::set_system_root("");
}

// A period of 60 is overdue past 3 days, one of 10080 past 10 days, and 0, no period, past 14. The
// limit itself is still fine and one second more is not.
TEST(BackupsView, StandingAndTheThresholdsOfOverdue) {
    const std::int64_t now = 1'750'000'000, day = 86'400;
    struct Case {
        std::int64_t every, age;
        Backups_Standing want;
    } cases[] = {
        {60, 3 * day, Backups_Standing::Fine},        {60, 3 * day + 1, Backups_Standing::Overdue},
        {10080, 10 * day, Backups_Standing::Fine},    {10080, 10 * day + 1, Backups_Standing::Overdue},
        {20000, 9 * day, Backups_Standing::Fine},     {0, 14 * day, Backups_Standing::Fine},
        {0, 14 * day + 1, Backups_Standing::Overdue}, {1440, 5 * day, Backups_Standing::Overdue},
    };
    for (const Case& c : cases) {
        State s;
        s.backups.every = c.every;
        s.backups.last_ok = now - c.age;
        EXPECT_EQ(backups_standing(s, now), c.want) << c.every << " " << c.age;
    }
    State s;
    // Twenty days is past every limit in the table above.
    s.backups.last_ok = now - 20 * day;
    EXPECT_EQ(backups_describe(s, now), "no backup for 20 days");
    s.backups.last_error = "gone";
    // An error counts only if the last attempt is later than the last success. Equal times mean it
    // is over, so the age decides.
    s.backups.last_try = s.backups.last_ok;
    EXPECT_EQ(backups_standing(s, now), Backups_Standing::Overdue) << "a failure older than the success";
    // One second later the failure is the newer event, and it outranks being overdue.
    s.backups.last_try = s.backups.last_ok + 1;
    EXPECT_EQ(backups_standing(s, now), Backups_Standing::Failed);
    EXPECT_EQ(backups_status_line(s, now), "The last backup didn't happen: gone");
    // A pending request in turn outranks the failure.
    s.backups.requested = true;
    EXPECT_EQ(backups_standing(s, now), Backups_Standing::Busy);
    // A last success of 0 means there never was one. With no name set, the text falls back to "the
    // backup drive".
    State never;
    EXPECT_EQ(backups_describe(never, now), "no backup yet");
    EXPECT_EQ(backups_status_line(never, now), "No backup to the backup drive yet");
}

TEST(BackupsView, ProgressLinesAndFractions) {
    State s;
    Backups_Applet& b = s.backups;
    b.running = true;
    b.phase = Backups_Phase::Working;
    // A total of 0 means it isn't known, so files are counted and the fraction is -1, no share to
    // show.
    b.files = 1024, b.bytes = 3'000'000, b.total = 0;
    EXPECT_EQ(backups_status_line(s, 0), "Backing up… 1,024 files so far (3 MB)");
    EXPECT_EQ(backups_fraction(b), -1);
    // A total below the bytes already copied is no use either, so the text stays with the count.
    b.total = 2'000'000;
    EXPECT_EQ(backups_status_line(s, 0), "Backing up… 1,024 files so far (3 MB)") << "more than the total";
    b.files = 1;
    EXPECT_EQ(backups_status_line(s, 0), "Backing up… 1 file so far (3 MB)");
    b.files = 1024;
    b.total = 3'000'000;
    EXPECT_EQ(backups_status_line(s, 0), "Backing up… 3 MB of about 3 MB");
    // Held at 0.99 while still working, even with all bytes copied; only the finishing phase gives
    // 1.
    EXPECT_DOUBLE_EQ(backups_fraction(b), 0.99);
    b.bytes = 750'000;
    // 750,000 of 3,000,000 bytes.
    EXPECT_DOUBLE_EQ(backups_fraction(b), 0.25);
    // While the home is still counted the total is only what was found so far.
    b.counted = false;
    EXPECT_EQ(backups_status_line(s, 0), "Backing up… 750 KB of at least 3 MB");
    // A share of a total that still grows would run backwards, so there is none.
    EXPECT_EQ(backups_fraction(b), -1);
    b.counted = true;
    b.phase = Backups_Phase::Finishing;
    // The phase alone decides: the bytes still stand at a quarter of the total.
    EXPECT_EQ(backups_fraction(b), 1);
    EXPECT_EQ(backups_status_line(s, 0), "Finishing the backup…");
}

// Below twelve hours the text gives an age, from then on a clock time with its day, and for a
// long-past date the year without a time.
TEST(BackupsView, AgoCountAndSize) {
    shelltest::Env tz("TZ", "Europe/Berlin");
    // Makes the C library take up the new TZ, so the clock times come out the same on any machine.
    tzset();
    const std::int64_t ten = 1736931600;               // 2025-01-15 10:00 in Berlin
    const std::int64_t noon = ten + 2 * 3600;          // 12:00
    const std::int64_t late = ten + 13 * 3600 + 1800;  // 23:30
    const std::int64_t small = ten - 9 * 3600 - 1800;  // 00:30
    // Ages are cut down, not rounded: 119 s is still "a minute ago" and 43,199 s is 11 hours. A
    // time in the future is "just now". Days go by the calendar: 13 hours before 23:30 is today,
    // 13 hours before noon is yesterday.
    struct Case {
        std::int64_t then, now;
        const char* text;
    } cases[] = {
        {ten + 500, ten, "just now"},
        {ten - 59, ten, "just now"},
        {ten - 60, ten, "a minute ago"},
        {ten - 119, ten, "a minute ago"},
        {ten - 120, ten, "2 minutes ago"},
        {ten - 3599, ten, "59 minutes ago"},
        {ten - 3600, ten, "an hour ago"},
        {ten - 7200, ten, "2 hours ago"},
        {ten - 11 * 3600, ten, "11 hours ago"},  // 23:00 of the day before, under 12 hours
        {ten - 43'199, ten, "11 hours ago"},
        {noon - 13 * 3600, noon, "yesterday at 23:00"},
        {late - 13 * 3600, late, "today at 10:30"},
        {small - 13 * 3600, small, "yesterday at 11:30"},
        {small - 25 * 3600, small, "13 Jan at 23:30"},
        {ten - 400 * 86'400, ten, "12 Dec 2023"},
    };
    for (const Case& c : cases) EXPECT_EQ(backups_ago(c.then, c.now), c.text) << c.then << " " << c.now;

    EXPECT_EQ(backups_count(1234567), "1,234,567");
    EXPECT_EQ(backups_count(999), "999");
    EXPECT_EQ(backups_count(1000), "1,000");
    EXPECT_EQ(backups_count(-12345), "-12,345");
    // The lowest value has no positive counterpart in 64 bits, so it can't simply be negated
    // before grouping the digits.
    EXPECT_EQ(backups_count(INT64_MIN), "-9,223,372,036,854,775,808");
    EXPECT_EQ(backups_size(999), "999 bytes");
    EXPECT_EQ(backups_size(-5), "-5 bytes");
    EXPECT_EQ(backups_size(1000), "1 KB");
    // The unit is chosen before rounding: 999,600 is below a million, so it stays in KB and 999.6
    // rounds to 1000.
    EXPECT_EQ(backups_size(999'600), "1000 KB");
    EXPECT_EQ(backups_size(3'000'000), "3 MB");
    EXPECT_EQ(backups_size(1'500'000'000), "1.5 GB");
}

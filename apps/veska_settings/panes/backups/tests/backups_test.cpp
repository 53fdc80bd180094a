// The Backups pane: backup.conf read and written beside the backup tool's own keys, the
// tool's state and status files, loads that keep the user's changes, what is left out
// checked through the engine's own matcher, and listings and deletions on real
// repositories made with the engine in the test's folders.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_settings/testing/backups_repo.hpp"
#include "apps/veska_settings/testing/kit.hpp"

namespace backups_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that doesn't exist gives an empty string, just like an empty file, so a test can call
// this without first checking that the file is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes the parent folders and replaces the whole file. The stream is a temporary that closes at
// the end of the statement, so the text can be read back as soon as this returns.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The XDG folders of one test: settings, state and runtime, and a Home.
struct Desk {
    // Declared first because the variables below are built from its path. Members are destroyed in
    // reverse order, so the folder also outlasts them.
    testkit::Temp_Dir dir{"backups-pane"};
    Env config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    Env state{"XDG_STATE_HOME", (dir.path / "state").string()};
    Env runtime{"XDG_RUNTIME_DIR", (dir.path / "run").string()};
    Env home{"HOME", (dir.path / "home").string()};
    // The tests compare clock times as text, such as "today at 00:05", so the time zone must not
    // depend on the machine.
    Env tz{"TZ", "UTC"};
    Desk() {
        // Only the runtime folder and Home are made. The settings and state folders stay absent
        // until something is written there, as for a new user.
        fs::create_directories(dir.path / "run");
        fs::create_directories(dir.path / "home");
        // The C library reads TZ when this is called, so it has to come after the variable has
        // been set.
        tzset();
    }
    ~Desk() { tzset(); }
    fs::path conf() const { return dir.path / "config/tanvo/backup.conf"; }
    fs::path state_file() const { return dir.path / "state/tanvo/backup.json"; }
    fs::path status_file() const { return dir.path / "run/tanvo-backup.json"; }
    fs::path home_dir() const { return dir.path / "home"; }
};

// A pid that certainly names no process: a child that has been reaped.
pid_t dead_pid() {
    pid_t child = fork();
    // Leaves with _exit so the child doesn't run the exit handlers or flush the output buffers it
    // copied from the test process.
    if (child == 0) _exit(0);
    // Without the wait the child would stay as a zombie and its pid would still name a process.
    waitpid(child, nullptr, 0);
    return child;
}

// The form in which the keyring hands the key over: two characters a byte, so 64 for the 32 bytes.
std::string hex_key(const backupcore::Key32& k) {
    return backupcore::hex_bytes(k.b);
}

struct Repo_Fixture : Backups_Repo {
    // The expectation reports a repository that couldn't be made but doesn't stop the test, as a
    // constructor can't return early for its caller.
    Repo_Fixture(const fs::path& folder, int count, const fs::path& source) : Backups_Repo(folder, count, source) {
        EXPECT_TRUE(ok) << "the engine made the repository";
    }
};

// Plays the keyring's answer to the pane. Text of any other length, such as "abc", leaves ok false
// and stands for a key that isn't there; the length test also keeps the copy inside the fixed
// array.
Msg key_answer(const std::string& hex) {
    Bk_Secret s;
    if (hex.size() == s.hex.size()) {
        s.ok = true;
        std::copy(hex.begin(), hex.end(), s.hex.begin());
    }
    return Bk_Key_Got{carry(s)};
}

// The results point into the list passed in and keep its order. They hold only until that list
// grows or is cleared.
std::vector<const veska::Cmd_Core*> of_kind(const std::vector<veska::Cmd_Core>& cmds, veska::Cmd_Kind k) {
    std::vector<const veska::Cmd_Core*> out;
    for (const auto& c : cmds)
        if (c.kind == k) out.push_back(&c);
    return out;
}

}  // namespace

// ---- backup.conf ----

TEST(Backups, ConfReadsEachKeyByItsOwnRule) {
    // Each row gives the text of a file and all five results, so a line that disturbs another
    // setting is caught too.
    struct Case {
        const char* text;
        bool enabled;
        int every;
        bool networks_off;
        const char* folder;
        std::size_t excludes;
    };
    // Values that can't be used fall back to the default: -5 and "often" both give 60, while 0 is
    // a valid choice and stays. The \r of a line ended the Windows way is dropped, so 1440 is
    // read. In the last row the empty entry and the commented one don't count, which leaves two.
    const Case cases[] = {
        {"", false, 60, false, "Tanvo Backups", 0},
        {"enabled=true\n", true, 60, false, "Tanvo Backups", 0},
        {"enabled = yes\n", true, 60, false, "Tanvo Backups", 0},  // the words of every settings file
        {"enabled=True\n", true, 60, false, "Tanvo Backups", 0},
        {"enabled=sure\n", false, 60, false, "Tanvo Backups", 0},
        {"every=-5\n", false, 60, false, "Tanvo Backups", 0},
        {"every=often\n", false, 60, false, "Tanvo Backups", 0},
        {"every=0\n", false, 0, false, "Tanvo Backups", 0},
        {"every=1440\r\n", false, 1440, false, "Tanvo Backups", 0},
        {"networks=no\n", false, 60, true, "Tanvo Backups", 0},
        {"networks=maybe\n", false, 60, false, "Tanvo Backups", 0},
        {"networks=false\n", false, 60, true, "Tanvo Backups", 0},
        {"folder=\n", false, 60, false, "Tanvo Backups", 0},
        {"folder=Mine\n", false, 60, false, "Mine", 0},
        {"exclude=\nexclude=Music/**\n# exclude=Old\nexclude=Videos\n", false, 60, false, "Tanvo Backups", 2},
    };
    for (const Case& c : cases) {
        Bk_Conf conf = bk_parse_conf(c.text);
        EXPECT_EQ(conf.enabled, c.enabled) << c.text;
        EXPECT_EQ(conf.every, c.every) << c.text;
        EXPECT_EQ(conf.networks_off, c.networks_off) << c.text;
        EXPECT_EQ(conf.folder, c.folder) << c.text;
        EXPECT_EQ(conf.excludes.size(), c.excludes) << c.text;
    }
}

TEST(Backups, WritingKeepsTheToolsKeysAndRoundTrips) {
    Desk desk;
    // Mixes keys the pane knows with a comment and two keys it doesn't, and gives both a drive and
    // a path.
    put(desk.conf(),
        "# set up by hand\nenabled=true\ndrive=1234-ABCD\npath=/media/old\nname=Passport\nmachine_key=0011aabb.json\n"
        "flathub_host=mirror.example\nexclude=Music/**\nevery=45\n");
    Backups_Pane p;
    p.cfg = bk_parse_conf(slurp(desk.conf()));
    p.cfg.every = 180;
    p.cfg.excludes.push_back("Downloads/Old");
    p.cfg.name = "Backups #2";  // "#" is text to the tool
    ASSERT_TRUE(bk_keep(p));
    // One write that succeeded counts as one edit. A load compares against this count to tell
    // whether the user changed something meanwhile.
    EXPECT_EQ(p.edits, 1);
    const std::string text = slurp(desk.conf());
    // The comment and the unknown keys come first, in their old order, and the pane's own keys
    // follow in a fixed order. The path is gone because a drive is named, the folder appears
    // although it was only a default, and no networks line is written while networks are included.
    EXPECT_EQ(text,
              "# set up by hand\nmachine_key=0011aabb.json\nflathub_host=mirror.example\n"
              "enabled=true\ndrive=1234-ABCD\nname=Backups #2\nfolder=Tanvo Backups\nevery=180\n"
              "exclude=Music/**\nexclude=Downloads/Old\n");
    Bk_Conf back = bk_parse_conf(text);
    Bk_Conf want = p.cfg;
    want.path.clear();  // a drive is written without the folder
    EXPECT_EQ(back, want);

    // Twice over: nothing doubles, the tool's line stays once.
    p.cfg.networks_off = true;
    ASSERT_TRUE(bk_keep(p));
    const std::string again = slurp(desk.conf());
    EXPECT_EQ(again.find("machine_key="), again.rfind("machine_key="));
    // The line is written only once networks are switched off; the first write had none.
    EXPECT_NE(again.find("networks=false\n"), std::string::npos);
    EXPECT_TRUE(bk_parse_conf(again).networks_off);
}

TEST(Backups, ValuesWithLineBreaksAreNotWritten) {
    Desk desk;
    put(desk.conf(), "enabled=true\npath=/srv/b\nname=Shelf\n");
    // Written as it stands, the first value would come back as a name and a separate exclude line,
    // and the second would switch backups off. Both kinds of line break are tried.
    for (std::string bad : {"Shelf\nexclude=Documents/**", "Shelf\renabled=false"}) {
        Backups_Pane p;
        // Reads the file anew for each value, so the second pass starts from good settings and not
        // from the first bad name.
        p.cfg = bk_parse_conf(slurp(desk.conf()));
        p.cfg.name = bad;
        EXPECT_FALSE(bk_keep(p));
        // The file has to be the same byte for byte: a refused write must not leave half of the
        // new settings behind.
        EXPECT_EQ(slurp(desk.conf()), "enabled=true\npath=/srv/b\nname=Shelf\n");
    }
    Backups_Pane p;
    p.cfg.path = "/srv/b";
    // The same rule for a list entry. Had it been written, the file would now hold excludes.
    p.cfg.excludes = {"Music\nexclude=Documents"};
    EXPECT_FALSE(bk_keep(p));
    EXPECT_TRUE(bk_parse_conf(slurp(desk.conf())).excludes.empty());
}

TEST(Backups, PathsFollowTheXdgFoldersAndTheStatusNeedsARuntimeFolder) {
    Desk desk;
    EXPECT_EQ(bk_conf_path(), desk.conf().string());
    EXPECT_EQ(bk_state_path(), desk.state_file().string());
    EXPECT_EQ(bk_status_path(), desk.status_file().string());
    {
        // An empty variable and one that isn't set are treated alike: both lead to the usual
        // folder under Home. One is tried for the settings and the other for the state.
        Env no_config("XDG_CONFIG_HOME", "");
        Env no_state("XDG_STATE_HOME", nullptr);
        EXPECT_EQ(bk_conf_path(), (desk.home_dir() / ".config/tanvo/backup.conf").string());
        EXPECT_EQ(bk_state_path(), (desk.home_dir() / ".local/state/tanvo/backup.json").string());
    }
    // There is no fallback here, unlike the two above: without a runtime folder the path is empty.
    Env no_runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(bk_status_path(), "") << "never a name in /tmp that another user could plant";
}

TEST(Backups, StateAndStatusFilesAndAStaleStatus) {
    // Carries two keys that aren't checked here, last_thin and last_snapshot, among those that
    // are, so the reader has to cope with more than the pane shows.
    Bk_State st = bk_parse_state(
        R"({"last_ok": 1700000000, "last_try": 1700000500, "last_error": "The drive is full", "last_thin": 3,)"
        R"( "last_snapshot": "s1", "last_files": 12, "last_bytes": 3400, "networks_unread": "Home Wi-Fi"})");
    EXPECT_EQ(st.last_ok, 1700000000);
    EXPECT_EQ(st.last_try, 1700000500);
    EXPECT_EQ(st.last_error, "The drive is full");
    EXPECT_EQ(st.last_files, 12);
    EXPECT_EQ(st.networks_unread, "Home Wi-Fi");
    // Text that isn't JSON gives a default state, whose zero reads as "never" in the pane.
    EXPECT_EQ(bk_parse_state("not json").last_ok, 0);

    // Makes texts that are equal except for the pid, so the pid alone decides between running and
    // not.
    auto status = [](long long pid) {
        return R"({"running":true,"phase":"Scanning","files":5,"bytes":900,"new_bytes":10,"total":2000,)"
               R"("started":1700000000,"pid":)" +
               std::to_string(pid) + "}";
    };
    // The test's own pid stands for a backup that is alive.
    Bk_Status live = bk_parse_status(status(getpid()));
    EXPECT_TRUE(live.running);
    EXPECT_EQ(live.phase, "Scanning");
    EXPECT_EQ(live.total, 2000);
    Bk_Status dead = bk_parse_status(status(dead_pid()));
    // The whole record is cleared and not just the flag, so no old phase or file count is left to
    // show.
    EXPECT_FALSE(dead.running) << "a crashed backup's file shows nothing running";
    EXPECT_EQ(dead.pid, 0);
    EXPECT_EQ(dead.files, 0);
    // 2 to the power of 40 doesn't fit a 32-bit pid; cut down to one it would be 0. It has to
    // count as not running.
    EXPECT_FALSE(bk_parse_status(status(1LL << 40)).running);
    EXPECT_FALSE(bk_parse_status("").running);
}

TEST(Backups, KindOfDestination) {
    Desk desk;
    // Lies under the test's own runtime folder, because that is where a mounted share is looked
    // for.
    const std::string gvfs = (desk.dir.path / "run/gvfs/smb-share:server=nas,share=b").string();
    struct Case {
        Bk_Conf c;
        backupdest::Kind kind;
    };
    // The rows fix the order of the tests. A drive wins over a path, an address without a path is
    // nothing yet, a path with an address is a share, and so is a path under gvfs without one,
    // even in a folder below it. Any other path is a folder.
    const Case cases[] = {
        {{.drive = "1234", .path = "/srv"}, backupdest::Kind::Drive},
        {{}, backupdest::Kind::None},
        {{.uri = "smb://nas/b"}, backupdest::Kind::None},
        {{.path = "/srv/b", .uri = "smb://nas/b"}, backupdest::Kind::Share},
        {{.path = gvfs + "/sub"}, backupdest::Kind::Share},
        {{.path = "/srv/b"}, backupdest::Kind::Folder},
    };
    for (const Case& c : cases) EXPECT_EQ(bk_kind(c.c), c.kind) << c.c.path;
}

TEST(Backups, TextsForTimesCountsAndSizes) {
    Desk desk;
    // Ten minutes past midnight, so that five minutes ago is still today and forty minutes ago is
    // yesterday: the day counts, not the hours that have passed. An earlier year drops the clock
    // time.
    const std::int64_t now = 1766189400;  // 2025-12-20 00:10 UTC
    EXPECT_EQ(bk_when(0, now), "never");
    EXPECT_EQ(bk_when(now - 5 * 60, now), "today at 00:05");
    EXPECT_EQ(bk_when(now - 40 * 60, now), "yesterday at 23:30");
    EXPECT_EQ(bk_when(now - 10 * 86400, now), "10 Dec at 00:10");
    EXPECT_EQ(bk_when(1700000000, now), "14 Nov 2023");
    struct Size {
        std::int64_t b;
        const char* text;
    };
    // Units step by 1000, and the unit is chosen before rounding: 999,999 stays in KB and rounds
    // to 1000 KB rather than 1 MB. KB and MB are whole numbers, so 2,500,000 shows as 2 MB, while
    // GB has one decimal.
    for (Size c : {Size{999, "999 bytes"}, Size{1000, "1 KB"}, Size{999999, "1000 KB"}, Size{1500000000, "1.5 GB"},
                   Size{-4, "-4 bytes"}, Size{2500000, "2 MB"}})
        EXPECT_EQ(bk_size(c.b), c.text);
    EXPECT_EQ(bk_count(-1000), "-1,000");
    EXPECT_EQ(bk_count(100), "100");
    EXPECT_EQ(bk_count(1234567), "1,234,567");
    // The smallest value has no positive counterpart in 64 bits, so the digits can't be had by
    // simply negating it.
    EXPECT_EQ(bk_count(INT64_MIN), "-9,223,372,036,854,775,808");
    EXPECT_EQ(bk_backups_count(1), "1 backup");
    EXPECT_EQ(bk_backups_count(3), "3 backups");

    Backups_Pane p;
    EXPECT_EQ(bk_left_out_hint(p), "Caches, the Rubbish Bin and apps you can download again.");
    p.cfg.excludes = {"a.txt/**", "Music/**", "Videos/**"};
    // One flag for three entries. a.txt is a file by its flag; Music and Videos have none and
    // count as folders, which gives "2 folders and a file".
    p.ex_file = {true};  // entries beyond the flags are folders
    EXPECT_EQ(
        bk_left_out_hint(p),
        "Caches, the Rubbish Bin and apps you can download again \xe2\x80\x94 and 2 folders and a file of yours.");
}

TEST(Backups, TheStatusSentenceAndWhenBackUpNowCanStart) {
    Desk desk;
    const std::int64_t now = 1766189400;
    Backups_Pane p;
    // Before the first load the pane can't tell whether backups are set up, so it claims neither.
    EXPECT_EQ(bk_status_title(p, now), "Looking\xe2\x80\xa6");
    p.loaded = true;
    EXPECT_TRUE(bk_status_title(p, now).starts_with("Your files aren't being backed up.")) << "not set up";
    p.cfg = {.enabled = true, .path = "/srv/b", .name = "Shelf"};
    EXPECT_EQ(bk_status_title(p, now), "Set up to back up to Shelf. No backup yet.");
    // Both times are equal, which is how a last attempt that worked looks.
    p.st = {.last_ok = now - 600, .last_try = now - 600, .last_files = 1234, .last_bytes = 5000000};
    EXPECT_EQ(bk_status_title(p, now), "Last backup today at 00:00: 1,234 files, 5 MB.");
    p.st.last_files = 1;
    EXPECT_EQ(bk_status_title(p, now), "Last backup today at 00:00: 1 file, 5 MB.");
    // The attempt is now later than the last success, which together with the error text turns the
    // sentence into a failure. The old success is still in the record but is no longer shown.
    p.st.last_try = now - 60;
    p.st.last_error = "The folder Shelf isn't there right now.";
    EXPECT_EQ(bk_status_title(p, now), "The last backup didn't happen: The folder Shelf isn't there right now.")
        << "a failure after a success";
    // The failures of this computer's key, which the notification sends the user here for:
    // here the pane says what to do on it, not to open it.
    p.st.last_error =
        "This computer's backup key isn't in the keyring. Open Settings \xe2\x80\xba Backups to set it up again.";
    EXPECT_EQ(bk_status_title(p, now),
              "The last backup didn't happen: this computer's backup key isn't in the keyring. To set it up again, "
              "choose \xe2\x80\x9c"
              "Back up somewhere else\xe2\x80\xa6\xe2\x80\x9d below, pick Shelf and type the backups' "
              "password.");
    p.st.last_error =
        "This computer's backup key doesn't open the backup any more. Open Settings \xe2\x80\xba Backups.";
    EXPECT_EQ(bk_status_title(p, now),
              "The last backup didn't happen: this computer's backup key doesn't open the backup any more. To set it "
              "up again, choose \xe2\x80\x9c"
              "Back up somewhere else\xe2\x80\xa6\xe2\x80\x9d below, pick Shelf and type the "
              "backups' password.");
    struct Run {
        std::int64_t bytes, total;
        bool counted;  // the home's count has ended
        const char* title;
    };
    // A percentage is shown only for a finished count, and it stops at 99 even at 1000 of 1000.
    // Without a total, or with more bytes than the total, the files are counted instead. While the
    // count still runs the total is a lower bound: 700 of 1000 reads "at least", and from 1000 on
    // it says nothing, so files are shown.
    for (Run r : {Run{999, 1000, true, "Backing up\xe2\x80\xa6 999 bytes of about 1 KB (99%)."},
                  Run{1000, 1000, true, "Backing up\xe2\x80\xa6 1 KB of about 1 KB (99%)."},
                  Run{5, 0, true, "Backing up\xe2\x80\xa6 7 files so far (5 bytes)."},
                  Run{2000, 1000, true, "Backing up\xe2\x80\xa6 7 files so far (2 KB)."},
                  Run{700, 1000, false, "Backing up\xe2\x80\xa6 700 bytes of at least 1 KB."},
                  Run{1000, 1000, false, "Backing up\xe2\x80\xa6 7 files so far (1 KB)."}}) {
        p.status = {.running = true, .files = 7, .bytes = r.bytes, .total = r.total, .counted = r.counted};
        EXPECT_EQ(bk_status_title(p, now), r.title);
    }
    // With the other fields at their defaults there is no total, and one file has to be worded in
    // the singular.
    p.status = {.running = true, .files = 1, .bytes = 5};
    EXPECT_EQ(bk_status_title(p, now), "Backing up\xe2\x80\xa6 1 file so far (5 bytes).");

    // Blocked while away, unless a share's address lets the backup connect it.
    struct Reach {
        Bk_Conf cfg;
        std::string mount;
        bool blocked;
    };
    // Each row sets a destination and where it is mounted. With no mount, a folder and a drive
    // block; a share with an address doesn't; a drive that is mounted doesn't either.
    for (const Reach& r :
         {Reach{{.path = "/srv/b"}, "", true}, Reach{{.drive = "12-AB"}, "", true},
          Reach{{.path = "/srv/b", .uri = "smb://nas/b"}, "", false}, Reach{{.drive = "12-AB"}, "/media/p", false}}) {
        p.cfg = r.cfg;
        p.mount = r.mount;
        EXPECT_EQ(bk_now_blocked(p), r.blocked) << r.cfg.path << r.cfg.drive;
    }
}

// ---- loading ----

TEST(Backups, ALoadThatEndsWhileTheScheduleChangesKeepsTheNewSchedule) {
    Desk desk;
    // The path leads nowhere on purpose, so the load finds no repository and asks for no key: the
    // test is about the settings alone.
    put(desk.conf(), "enabled=true\npath=/nowhere/b\nname=Shelf\nevery=60\nexclude=notes.txt/**\nexclude=Videos/**\n");
    // Makes one excluded entry a file and the other a folder. The patterns look alike, so only the
    // disk can tell them apart.
    put(desk.home_dir() / "notes.txt", "x");
    fs::create_directories(desk.home_dir() / "Videos");
    put(desk.status_file(),
        R"({"running":true,"phase":"Scanning","files":7,"bytes":70,"pid":)" + std::to_string(getpid()) + "}");
    State s;
    Runtime rt(s, update);
    const std::string written = slurp(desk.conf());
    rt.send(Msg{Bk_Schedule{2}});  // before anything was read: the file's settings aren't known yet
    EXPECT_EQ(slurp(desk.conf()), written) << "nothing written over settings never read";
    rt.run(backups_load(s));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.backups.cfg.every, 60);
    // Starts a load, and the change that follows is made before its result is taken. The result
    // then carries the settings from before the change and must not put 60 back.
    rt.send(Msg{Bk_Poll{}});
    rt.send(Msg{Bk_Schedule{2}});  // while the load runs
    ASSERT_TRUE(rt.settle());
    const Backups_Pane& p = s.backups;
    EXPECT_TRUE(p.loaded);
    // Index 2 of the choices is 180 minutes.
    EXPECT_EQ(p.cfg.every, 180) << "the user's change stays";
    EXPECT_TRUE(p.status.running) << "the status is always taken";
    EXPECT_EQ(p.status.files, 7);
    EXPECT_TRUE(p.mount.empty());
    EXPECT_EQ(bk_parse_conf(slurp(desk.conf())).every, 180);

    // The next load has the current edits: the file's contents come in whole.
    put(desk.conf(), slurp(desk.conf()) + "networks=false\n");
    rt.send(Msg{Bk_Poll{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(p.cfg.networks_off);
    EXPECT_EQ(p.ex_file, (std::vector<bool>{true, false}));
    EXPECT_TRUE(backups_running(s));

    // Without a Home the excluded entries can't be looked up, so each counts as a folder.
    Env no_home("HOME", "");
    rt.send(Msg{Bk_Poll{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(p.ex_file, (std::vector<bool>{false, false}));
}

TEST(Backups, AReachableRepositoryIsListedWithTheMachineKey) {
    Desk desk;
    // Three backups in a real repository, with the folder that was backed up beside it.
    Repo_Fixture fx(desk.dir.path / "shelf", 3, desk.dir.path / "src");
    put(desk.conf(), "enabled=true\npath=" + fx.place + "\nname=Shelf\n");
    State s;
    Runtime rt(s, update);
    rt.run(backups_load(s));
    ASSERT_TRUE(rt.settle());
    Backups_Pane& p = s.backups;
    EXPECT_EQ(p.mount, fx.place);
    EXPECT_EQ(p.repo_id, fx.id);
    // Commands the test runtime doesn't carry out are collected in rt.others. The question to the
    // keyring ends up there, and the test has to answer it by hand.
    auto asks = of_kind(rt.others, veska::Cmd_Kind::Secret_Get);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0]->service, "Tanvo Backups");
    // The key is filed under the repository's id, not its path, so the same backups are found
    // wherever the drive is mounted.
    EXPECT_EQ(asks[0]->account, fx.id);
    // Finding the repository isn't enough: nothing is listed until the keyring has answered.
    EXPECT_FALSE(p.listed);

    rt.send(key_answer(hex_key(fx.key)));
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(p.listed);
    EXPECT_EQ(p.why, "");
    ASSERT_EQ(p.snaps.size(), 3u);
    // The fixture's backups are a day apart, starting at 1700000000, so the third is two days
    // later and comes first in the list.
    EXPECT_EQ(p.snaps[0].unix, 1700000000 + 2 * 86400) << "newest first";
    EXPECT_EQ(p.snaps[2].host, "elsewhere");
    EXPECT_GT(p.snaps[0].bytes, 0);

    // A key that is not 64 characters lists nothing; another key doesn't open them.
    rt.send(key_answer("abc"));
    EXPECT_EQ(p.why, "This computer's key for these backups isn't in your keyring. Set them up again to use them.");
    backupcore::Key32 other;
    // This key has the right length and passes the first test, so it only fails when the
    // repository is opened. That is why this case has to settle and the one above doesn't.
    other.b.fill(7);
    rt.send(key_answer(hex_key(other)));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(p.why, "This computer's key doesn't open these backups. Set them up again to use them.");
    EXPECT_TRUE(p.snaps.empty());
}

TEST(Backups, WhileABackupRunsTheRepositoryIsOpenedOncePerStateChange) {
    Desk desk;
    Repo_Fixture fx(desk.dir.path / "shelf", 1, desk.dir.path / "src");
    put(desk.conf(), "enabled=true\npath=" + fx.place + "\nname=Shelf\n");
    // The listing is tied to changes of this file, so it has to exist before the counting starts.
    put(desk.state_file(), R"({"last_ok": 1700000000, "last_try": 1700000000})");
    State s;
    s.pane = Pane::Backups;
    Runtime rt(s, update);
    rt.run(backups_load(s));
    ASSERT_TRUE(rt.settle());
    rt.send(key_answer(hex_key(fx.key)));
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(s.backups.snaps.size(), 1u);
    // The count of opens runs on from the first listing, so only the difference says anything
    // about the loop below.
    const int opens = bk_repo_opens();
    std::size_t asked = of_kind(rt.others, veska::Cmd_Kind::Secret_Get).size();

    // The tool rewrites its status every half second and the timer ticks every second:
    // twenty changes and polls, two of them with a new backup.json.
    for (int i = 0; i < 20; ++i) {
        put(desk.status_file(), R"({"running":true,"phase":"Scanning","files":)" + std::to_string(i) +
                                    R"(,"bytes":100,"pid":)" + std::to_string(getpid()) + "}");
        if (i == 7 || i == 15) {
            // Written under another name and then renamed over the old file, so a load sees either
            // the old state or the new one and never half of it.
            put(desk.state_file().string() + ".new", R"({"last_ok": )" + std::to_string(1700000100 + i) + "}");
            fs::rename(desk.state_file().string() + ".new", desk.state_file());
        }
        rt.send(Msg{Bk_Poll{}});
        // A second poll follows before the first has settled, as happens when a timer ticks during
        // a load. It must not lead to a second listing.
        rt.send(Msg{Bk_Poll{}});
        ASSERT_TRUE(rt.settle());
        for (const auto* ask : of_kind(rt.others, veska::Cmd_Kind::Secret_Get))
            if (std::size_t(ask - rt.others.data()) >= asked) rt.send(key_answer(hex_key(fx.key)));
        asked = of_kind(rt.others, veska::Cmd_Kind::Secret_Get).size();
        ASSERT_TRUE(rt.settle());
    }
    EXPECT_EQ(s.backups.status.files, 19);
    // The last new state was written at i = 15, which gives 1700000100 + 15.
    EXPECT_EQ(s.backups.st.last_ok, 1700000115);
    EXPECT_EQ(bk_repo_opens() - opens, 2) << "one listing per change of backup.json, nothing else opened";

    // Shown again: listed afresh.
    rt.run(backups_load(s));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(of_kind(rt.others, veska::Cmd_Kind::Secret_Get).size(), asked + 1);
}

// ---- actions ----

TEST(Backups, LeftOutChoicesAreCheckedThroughTheEngine) {
    Desk desk;
    const std::string home = desk.home_dir().string();
    // The names are picked to trip a matcher: "[abc]" beside "a" and "b", "?x" beside "ax", and a
    // folder whose name ends in a space.
    for (const char* d : {"Music/Old", "[abc]", "a", "b", "?x", "ax", "trail "})
        fs::create_directories(desk.home_dir() / d);
    State s;
    Backups_Pane& p = s.backups;
    // Filled in by hand instead of through a load, since choices made before anything was loaded
    // wouldn't be kept.
    p.loaded = true;
    p.cfg.path = "/srv/b";
    Runtime rt(s, update);
    auto choose = [&](std::vector<std::string> paths, bool file = false) {
        rt.send(Msg{Bk_Leave_Out{.kind = Bk_Left::Chosen, .chosen = carry(std::move(paths)), .file = file}});
    };
    // The rows build on each other: the pane is not reset between them, so each list holds what
    // the earlier rows added.
    struct Case {
        std::vector<std::string> paths;
        int problem;
        std::vector<std::string> excludes;  // after the choice
    };
    const Case cases[] = {
        {{home}, 3, {}},
        {{home + "/"}, 3, {}},
        {{"/etc", home + "/Music"}, 2, {"Music/**"}},
        {{home + "/Music/Old"}, 0, {"Music/**", "Music/Old"}},
        {{home + "/Music"}, 0, {"Music/**", "Music/Old"}},
        {{home + "/trail "}, 4, {"Music/**", "Music/Old"}},
        {{home + "/st*r"}, 4, {"Music/**", "Music/Old"}},
        {{"relative/path"}, 2, {"Music/**", "Music/Old"}},
        {{home + "/../" + fs::path(home).filename().string() + "/[abc]"}, 0, {"Music/**", "Music/Old", "[abc]/**"}},
        {{home + "/?x"}, 0, {"Music/**", "Music/Old", "[abc]/**", "?x/**"}},
    };
    for (const Case& c : cases) {
        choose(c.paths);
        EXPECT_EQ(p.left_problem, c.problem) << c.paths[0];
        EXPECT_EQ(p.cfg.excludes, c.excludes) << c.paths[0];
    }
    EXPECT_EQ(bk_parse_conf(slurp(desk.conf())).excludes, p.cfg.excludes);

    // What the engine then leaves out: exactly the chosen folders and what is in them.
    backupcore::Excludes ex = backupcore::excludes_make(p.cfg.excludes);
    // "[abc]" and "?x" have to match as plain names. The list that follows holds what they would
    // catch as wildcards: a, b, c and ax.
    for (const char* path : {"Music", "Music/Old/x.ogg", "[abc]", "[abc]/y", "?x", "?x/z"})
        EXPECT_TRUE(backupcore::excluded(ex, path)) << path;
    for (const char* path : {"a", "b", "c", "ax", "Musical", "Videos/Music", "Old"})
        EXPECT_FALSE(backupcore::excluded(ex, path)) << path;

    // Put back by the hash of its text; an unknown one changes nothing.
    rt.send(Msg{Bk_Leave_Out{.kind = Bk_Left::Back_Up, .hash = name_hash("Music/Old")}});
    rt.send(Msg{Bk_Leave_Out{.kind = Bk_Left::Back_Up, .hash = name_hash("nothing")}});
    EXPECT_EQ(p.cfg.excludes, (std::vector<std::string>{"Music/**", "[abc]/**", "?x/**"}));
    // The list of file flags runs parallel to the excludes, so taking an entry out must shorten
    // both.
    EXPECT_EQ(p.ex_file.size(), 3u);

    // The choosers: folders or files from Home, their answers becoming a choice.
    rt.send(Msg{Bk_Leave_Out{.kind = Bk_Left::Add_Files}});
    ASSERT_FALSE(rt.others.empty());
    const veska::Cmd_Core& chooser = rt.others.back();
    EXPECT_EQ(chooser.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_EQ(chooser.dialog.title, "Leave files out of your backups");
    EXPECT_FALSE(chooser.dialog.directory);
    // Several files can be chosen in one go, and the answer then arrives as a list of paths.
    EXPECT_TRUE(chooser.dialog.multiple);
    EXPECT_EQ(chooser.dialog.folder, home);
    EXPECT_EQ(chooser.dialog.accept_label, "Leave out");
    put(desk.home_dir() / "notes.txt", "x");
    veska::Msg_Queue q;
    // Delivers an answer the way the platform would. The handler turns it into messages in the
    // queue, and the test passes those on to the runtime.
    ASSERT_TRUE(
        veska::handler_deliver(chooser.on_files, veska::Files{.paths = {home + "/notes.txt"}, .ok = true}, 0, q));
    for (auto& b : q) rt.send_box(b);
    EXPECT_EQ(p.cfg.excludes.back(), "notes.txt/**");
    EXPECT_TRUE(p.ex_file.back());
    q.clear();
    ASSERT_TRUE(veska::handler_deliver(chooser.on_files, veska::Files{}, 0, q));
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(veska::msg_get<Msg>(q[0])->kind(), Msg_Kind::Fade) << "a cancelled chooser changes nothing";
}

TEST(Backups, ScheduleStopNetworksNowAndBrowse) {
    Desk desk;
    // Names a drive that isn't plugged in, so the mount stays empty and a backup can't be started.
    put(desk.conf(), "enabled=true\ndrive=1234-ABCD\nname=Passport\nmachine_key=k.json\n");
    State s;
    Runtime rt(s, update);
    rt.run(backups_load(s));
    ASSERT_TRUE(rt.settle());
    Backups_Pane& p = s.backups;
    EXPECT_TRUE(p.mount.empty());

    rt.send(Msg{Bk_Schedule{6}});
    // Index 6, the last of the choices, is a week: 7 times 1440 minutes.
    EXPECT_EQ(p.cfg.every, 10080);
    // Kept so that later checks can tell a message that was ignored from one that wrote the file.
    const int edits = p.edits;
    rt.send(Msg{Bk_Schedule{7}});
    rt.send(Msg{Bk_Schedule{-1}});
    EXPECT_EQ(p.edits, edits) << "an index outside the choices changes nothing";
    rt.send(Msg{Bk_Networks{false}});
    EXPECT_TRUE(p.cfg.networks_off);

    rt.send(Msg{Bk_Stop{}});
    EXPECT_TRUE(p.stop_open);
    rt.send(Msg{Bk_Stop{.cancel = true}});
    EXPECT_FALSE(p.stop_open);
    EXPECT_TRUE(p.cfg.enabled);
    // The one further edit is the networks switch; opening and cancelling the question added none.
    EXPECT_EQ(p.edits, edits + 1) << "keeping on writes nothing";
    rt.send(Msg{Bk_Stop{}});
    rt.send(Msg{Bk_Stop{.confirmed = true}});
    EXPECT_FALSE(p.stop_open);
    Bk_Conf written = bk_parse_conf(slurp(desk.conf()));
    // Stopping switches backups off but keeps the destination, the schedule and the tool's own
    // key, so starting again doesn't begin from nothing.
    EXPECT_FALSE(written.enabled);
    EXPECT_EQ(written.drive, "1234-ABCD") << "the destination stays";
    EXPECT_EQ(written.every, 10080);
    EXPECT_NE(slurp(desk.conf()).find("machine_key=k.json\n"), std::string::npos);

    // Back up now: nothing while the drive is away; a share with an address connects itself.
    rt.hold = {run_work};
    // Jobs that would start a program are held back instead of run, so the test can look at them
    // and nothing is launched.
    rt.send(Msg{Bk_Now{}});
    EXPECT_TRUE(rt.held.empty());
    EXPECT_FALSE(p.status.running);
    // Set directly, without a file. The path isn't there either, but the address means the backup
    // can connect the share itself.
    p.cfg = {.enabled = true, .path = "/nowhere/share", .uri = "smb://nas/b", .name = "nas"};
    rt.send(Msg{Bk_Now{}});
    ASSERT_EQ(rt.held.size(), 1u);
    EXPECT_EQ(text(Cmd{std::move(rt.held[0])}), "job run_work");
    // Set at once, before the tool has written any status, so the page shows a running backup from
    // the moment the button is pressed.
    EXPECT_TRUE(p.status.running);
    EXPECT_GT(p.status.started, 1700000000);
    EXPECT_TRUE(backups_running(s));

    // Browse opens the backup in the file manager; without one it says what is missing.
    p.snaps = {{.name = "2025-12-20T00:10:00Z-it's"}};
    rt.held.clear();
    {
        // With a PATH that holds no programs the file manager can't be found, whatever is
        // installed on the machine.
        Env none{"PATH", (desk.dir.path / "no-programs").string()};
        rt.send(Msg{Bk_Browse{name_hash("2025-12-20T00:10:00Z-it's")}});
    }
    EXPECT_TRUE(rt.held.empty());
    EXPECT_EQ(p.said,
              "Browsing a backup needs the file manager (tanvo-files), which isn't installed. From a terminal, "
              "tanvo-backup ls and tanvo-backup restore reach the same files.");
    std::filesystem::create_directories(desk.dir.path / "programs");
    put(desk.dir.path / "programs/tanvo-files", "#!/bin/sh\n");
    // The execute permission matters: a plain file of that name would not count as an installed
    // program.
    std::filesystem::permissions(desk.dir.path / "programs/tanvo-files", std::filesystem::perms::owner_all);
    {
        Env files{"PATH", (desk.dir.path / "programs").string()};
        rt.send(Msg{Bk_Browse{name_hash("2025-12-20T00:10:00Z-it's")}});
    }
    ASSERT_EQ(rt.held.size(), 1u);
    auto line = veska::job_take<std::string>(rt.held[0].data);
    ASSERT_TRUE(line);
    // Inside single quotes the shell takes everything as it is except the quote itself. The name
    // therefore closes the quotes, adds an escaped apostrophe and opens them again.
    EXPECT_EQ(*line, "tanvo-files 'backup://2025-12-20T00:10:00Z-it'\\''s'");
}

// ---- history ----

TEST(Backups, DeletingOneBackupPrunesItAndDeletingAllRemovesTheRepository) {
    Desk desk;
    Repo_Fixture fx(desk.dir.path / "shelf", 3, desk.dir.path / "src");
    put(desk.conf(), "enabled=true\npath=" + fx.place + "\nname=Shelf\nmachine_key=k.json\n");
    State s;
    Runtime rt(s, update);
    rt.run(backups_load(s));
    ASSERT_TRUE(rt.settle());
    rt.send(key_answer(hex_key(fx.key)));
    ASSERT_TRUE(rt.settle());
    Backups_Pane& p = s.backups;
    ASSERT_EQ(p.snaps.size(), 3u);

    // Opening the history starts the measuring of the space used, which runs as a job; until it
    // ends p.used is not known.
    rt.send(Msg{Bk_History{true}});
    ASSERT_TRUE(rt.settle());
    EXPECT_GT(p.used, 0);
    const std::int64_t before = p.used;

    const std::string oldest = p.snaps[2].name;
    // The backup is asked for by the hash of its name, and the pane looks the name up in its list.
    // Index 2 is the oldest, as the list is newest first.
    rt.send(Msg{Bk_History_Ask{Bk_Ask::One, name_hash(oldest)}});
    EXPECT_EQ(p.ask_name, oldest);
    // A key the keyring doesn't have: nothing is deleted.
    rt.send(Msg{Bk_History_Go{}});
    EXPECT_TRUE(p.history_busy);
    rt.send(Msg{Bk_History_Key{carry(Bk_Secret{})}});
    EXPECT_FALSE(p.history_busy);
    EXPECT_EQ(p.ask, Bk_Ask::None);
    EXPECT_EQ(p.said, "This computer's key for these backups isn't in your keyring, so nothing was deleted.");

    // Asked again from the start, because the failed attempt cleared the question.
    rt.send(Msg{Bk_History_Ask{Bk_Ask::One, name_hash(oldest)}});
    rt.send(Msg{Bk_History_Go{}});
    // Built by hand because key_answer makes the message for listing, and deleting waits for one
    // of its own.
    Bk_Secret k;
    k.ok = true;
    std::string hex = hex_key(fx.key);
    std::copy(hex.begin(), hex.end(), k.hex.begin());
    rt.send(Msg{Bk_History_Key{carry(k)}});
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(p.history_busy);
    EXPECT_TRUE(p.said.starts_with("Deleted, and ")) << p.said;
    EXPECT_TRUE(p.said.ends_with(" freed.")) << p.said;
    // The reload lists again.
    rt.send(key_answer(hex));
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(p.snaps.size(), 2u);
    for (const Bk_Snap& b : p.snaps) EXPECT_NE(b.name, oldest);
    EXPECT_GT(p.used, 0);
    // The engine frees what only the deleted backup used, so the total has to drop but not to
    // zero.
    EXPECT_LT(p.used, before) << "its packs went";

    // While a restore reads: the record goes, its packs stay for later; everything at once
    // is refused.
    auto reader = backupcore::open(fx.repo);
    ASSERT_TRUE(reader);
    // Registers a reader in the repository, as a restore would. The name it returns is needed
    // later to take the registration away again.
    const std::string reading = backupcore::take_reading(**reader);
    ASSERT_FALSE(reading.empty());
    // Measured after the reader has registered, so its own mark is already part of the figure.
    const std::int64_t with_reader = backupcore::space_used(fx.repo);
    rt.send(Msg{Bk_History_Ask{Bk_Ask::One, name_hash(p.snaps[1].name)}});
    rt.send(Msg{Bk_History_Go{}});
    rt.send(Msg{Bk_History_Key{carry(k)}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(p.said, "Deleted. A restore is reading from the backups, so the room it took is freed after that.");
    rt.send(key_answer(hex));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(p.snaps.size(), 1u);
    // The deleted record may take a little with it, and 4096 bytes are allowed for that. Had the
    // packs gone too, the drop would not be held to that.
    EXPECT_GE(backupcore::space_used(fx.repo), with_reader - 4096) << "the packs stay while it reads";

    rt.send(Msg{Bk_History_Ask{Bk_Ask::All, 0}});
    rt.send(Msg{Bk_History_Go{}});
    rt.send(Msg{Bk_History_Key{carry(k)}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(p.said,
              "A backup or a restore is using the drive right now, so nothing was deleted. Try again when it's "
              "finished.");
    EXPECT_TRUE(fs::exists(fx.repo));
    // The reader has to let go before the repository is closed, and before the next try: while it
    // is registered, deleting everything is refused.
    backupcore::let_go_reading(**reader, reading);
    backupcore::repo_close(*reader);

    // Everything: the folder goes (a leftover from an interrupted run too), backing up is
    // switched off in backup.conf and the key leaves the keyring.
    fs::create_directories(fx.repo + ".deleting/stale");
    // Forgets the earlier questions to the keyring, so that what is found below belongs to this
    // deletion.
    rt.others.clear();
    rt.hold = {run_work};
    rt.send(Msg{Bk_History_Ask{Bk_Ask::All, 0}});
    rt.send(Msg{Bk_History_Go{}});
    rt.send(Msg{Bk_History_Key{carry(k)}});
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(fs::exists(fx.repo));
    EXPECT_FALSE(fs::exists(fx.repo + ".deleting"));
    EXPECT_FALSE(p.history_open);
    EXPECT_EQ(p.said, "Every backup on Shelf is deleted. To back up again, set up backups.");
    const std::string conf_text = slurp(desk.conf());
    EXPECT_FALSE(bk_parse_conf(conf_text).enabled);
    // Only backing up is switched off; the tool's own line in the file survives.
    EXPECT_NE(conf_text.find("machine_key=k.json\n"), std::string::npos);
    auto deletes = of_kind(rt.others, veska::Cmd_Kind::Secret_Delete);
    ASSERT_EQ(deletes.size(), 1u);
    // The key is removed under the id of the repository that is now gone, the same account it was
    // read from.
    EXPECT_EQ(deletes[0]->account, fx.id);
    EXPECT_TRUE(p.repo_id.empty()) << "the reload finds no repository";
    ASSERT_EQ(rt.held.size(), 1u);
    auto line = veska::job_take<std::string>(rt.held[0].data);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, bk_timer_off) << "the timer is disabled";
}

// The timer is the user's own: the line the pane runs once backups are set up, run with the
// real systemctl, enables it in the user's configuration, and stopping backing up disables it
// again (no link is left that would start it at the next login).
TEST(Backups, SettingUpEnablesTheUsersTimerAndStoppingDisablesIt) {
    Desk desk;
    User_Units units;
    // Enabling a timer makes this link in the user's configuration, which here lies in the test's
    // folder because XDG_CONFIG_HOME points there.
    const fs::path link = desk.dir.path / "config/systemd/user/timers.target.wants/tanvo-backup.timer";
    EXPECT_EQ(units.state("tanvo-backup.timer"), "disabled");
    // Runs the pane's own text through a shell, so the quoting and the exit status are tested
    // along with the effect.
    auto r = testkit::run({"sh", "-c", std::string(bk_timer_on)});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(units.state("tanvo-backup.timer"), "enabled");
    // Looks at the link itself as well as at what systemctl reports.
    EXPECT_TRUE(fs::is_symlink(link));

    put(desk.conf(), "enabled=true\ndrive=1234-ABCD\nname=Passport\nmachine_key=k.json\n");
    State s;
    Runtime rt(s, update);
    rt.run(backups_load(s));
    ASSERT_TRUE(rt.settle());
    // Holds the job so the line can be taken out and run here, where its exit status can be
    // checked.
    rt.hold = {run_work};
    rt.send(Msg{Bk_Stop{}});
    EXPECT_TRUE(rt.held.empty()) << "asking first changes nothing";
    rt.send(Msg{Bk_Stop{.confirmed = true}});
    ASSERT_EQ(rt.held.size(), 1u);
    auto line = veska::job_take<std::string>(rt.held[0].data);
    ASSERT_TRUE(line);
    r = testkit::run({"sh", "-c", *line});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(units.state("tanvo-backup.timer"), "disabled");
    // symlink_status doesn't follow the link, so a link left behind with its target gone would
    // still be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(Backups, AMeasureOfAnOldFolderIsDropped) {
    State s;
    Backups_Pane& p = s.backups;
    // Needs no folder on disk: a measurement is recognised by comparing the path it carries with
    // the current mount.
    p.mount = "/media/new";
    p.history_open = true;
    Runtime rt(s, update);
    rt.send(Msg{Bk_Used{carry(std::string("/media/old/Tanvo Backups")), 500}});
    // Still -1, the value for unknown: the size of the old place must not be shown for the new
    // one.
    EXPECT_EQ(p.used, -1);
    rt.send(Msg{Bk_Used{carry(std::string("/media/new/Tanvo Backups")), 500}});
    EXPECT_EQ(p.used, 500);
    rt.send(Msg{Bk_History{false}});
    EXPECT_FALSE(p.history_open);
}

TEST(Backups, EachBackItUpButtonNamesWhatItPutsBack) {
    State s;
    s.pane = Pane::Backups;
    Backups_Pane& p = s.backups;
    p.loaded = true;
    p.left_open = true;
    p.cfg.excludes = {"Videos/**", "Music/loud.mp3"};
    p.ex_file = {false, true};
    // Builds the page into a tree without a window, which is enough to read the names that a
    // screen reader would hear.
    veska::Ui ui;
    veska::build_begin(ui);
    view(s, veska::Ui_Of<Msg>{&ui});
    veska::build_finish(ui);
    // The dialog lies in an overlay of its own: every live node is looked at.
    std::vector<std::string> heard;
    // Starts at 1 and goes through every slot, since slots can also hold nodes that are no longer
    // alive; the flag sorts those out.
    for (std::uint32_t i = 1; i < ui.tree.node_count; ++i) {
        const veska::Node_Data& d = ui.tree.slot(i);
        if (d.has(veska::Node_Flag::Alive) && d.access.role == veska::Role::Button &&
            std::string_view(d.access.name).starts_with("Back up "))
            heard.emplace_back(d.access.name);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"Back up Videos", "Back up Music/loud.mp3"}));
}

TEST(Backups, ADriveWhoseFreeSpaceIsUnknownSaysNothingOfIt) {
    State s;
    s.pane = Pane::Backups;
    Backups_Pane& p = s.backups;
    p.loaded = true;
    // The dialog opens because setup is true, and the step decides what is in it. No message has
    // to be sent to get there.
    p.setup = true;
    p.step = Bk_Step::Choose_Drive;
    // The two drives differ in both respects at once: one has known space and no backups, the
    // other unknown space, marked by -1, and backups on it.
    p.drives = {Bk_Drive{.mount = "/run/media/ann/Disk", .name = "Disk", .uuid = "A-1", .free = 2'500'000'000},
                Bk_Drive{.mount = "/media/stick", .name = "stick", .uuid = "B-1", .free = -1, .has = true}};
    veska::Ui ui;
    veska::build_begin(ui);
    view(s, veska::Ui_Of<Msg>{&ui});
    veska::build_finish(ui);
    std::vector<std::string> drives;
    // Picks out the drive buttons by the start of their names, since the page and the dialog have
    // other buttons too.
    for (std::uint32_t i = 1; i < ui.tree.node_count; ++i) {
        const veska::Node_Data& d = ui.tree.slot(i);
        if (d.has(veska::Node_Flag::Alive) && d.access.role == veska::Role::Button &&
            (std::string_view(d.access.name).starts_with("Disk") ||
             std::string_view(d.access.name).starts_with("stick")))
            drives.emplace_back(d.access.name);
    }
    // 2,500,000,000 bytes read as 2.5 GB. For the second drive the dash and the word "free" have
    // to be gone as well as the number.
    EXPECT_EQ(drives,
              (std::vector<std::string>{"Disk \xe2\x80\x94 2.5 GB free", "stick \xc2\xb7 has backups already"}));
}

}  // namespace backups_test

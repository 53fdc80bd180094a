// backup.conf, the state file and the status file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/support.hpp"
#include "testkit/env.hpp"

namespace backuptool {
namespace {

using namespace test;
namespace fs = std::filesystem;

// An environment variable set (or unset, with nullptr) for the test's length.
using Env = testkit::Env_Guard;

// One text holds the awkward lines a person may leave in the file, and one parse has to get
// through them: CRLF ends, blanks around the equals sign, a line without one and a key nobody
// knows. The checks after it feed single lines, so each value is judged against the defaults
// alone.
TEST(Settings, Lines_Are_Read_As_Written_By_Hand) {
    const std::string text =
        "# backup.conf\r\n"
        "  enabled =  true  \r\n"
        "drive=1234-ABCD\n"
        "path = /media/me/USB\n"
        "name = My #1 drive\n"
        "no equals sign here\n"
        "folder =\n"
        "exclude = Videos\n"
        "exclude =\n"
        "exclude = *.iso\n"
        "networks = no\n"
        "every = 30\n"
        "unknown = 5\n";
    Settings s = parse_settings(text);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.drive, "1234-ABCD");
    EXPECT_EQ(s.path, "/media/me/USB");
    // A # inside a value belongs to the value and starts no comment there.
    EXPECT_EQ(s.name, "My #1 drive");
    // The line says `folder =` with nothing after it, so the default name stands instead of an
    // empty one.
    EXPECT_EQ(s.folder, "Tanvo Backups");
    // Lines with the same key add up here, in the order of the file, and the empty one adds no
    // entry.
    EXPECT_EQ(s.exclude, (std::vector<std::string>{"Videos", "*.iso"}));
    EXPECT_FALSE(s.networks) << "no is a no word";
    EXPECT_EQ(s.every, 30);

    // The words every settings file reads, in any case (conf::boolean).
    const std::pair<std::string, bool> enabled[] = {{"true", true}, {"yes", true},   {"True", true},
                                                    {"1", true},    {"sure", false}, {"", false}};
    // A word that isn't known leaves the default, which differs by key: "sure" leaves enabled off,
    // while "maybe" further down leaves networks on.
    for (auto& [value, on] : enabled) EXPECT_EQ(parse_settings("enabled=" + value).enabled, on) << value;
    const std::pair<std::string, bool> networks[] = {
        {"false", false}, {"no", false}, {"False", false}, {"", true}, {"maybe", true}};
    for (auto& [value, on] : networks) EXPECT_EQ(parse_settings("networks=" + value).networks, on) << value;
    // 0 is a value of its own and is kept; a negative number, a word or a number with a unit after
    // it gives the default of 60.
    const std::pair<std::string, std::int64_t> every[] = {{"-5", 60}, {"often", 60}, {"0", 0}, {"15m", 60}, {"90", 90}};
    for (auto& [value, n] : every) EXPECT_EQ(parse_settings("every=" + value).every, n) << value;
    // The memory a backup may use, in MiB: none below the engine's floor.
    const std::int64_t fallback = backupcore::backup_memory_default >> 20;
    // 16 is a number but lies below the floor: it gets the default, as a word does, and isn't
    // raised to the floor.
    const std::pair<std::string, std::int64_t> memory[] = {
        {"1024", 1024}, {"16", fallback}, {"lots", fallback}, {"", fallback}};
    for (auto& [value, n] : memory) EXPECT_EQ(parse_settings("memory=" + value).memory_mib, n) << value;
    // For a key that holds one value, the later line wins.
    EXPECT_EQ(parse_settings("enabled=true\nenabled=false").enabled, false);
    EXPECT_EQ(parse_settings("").every, 60);
}

TEST(Settings, Round_Trip_Through_The_File_Keeping_Other_Lines) {
    std::string dir = fresh_dir("settings-xdg");
    // The guard has to stand before the first config_path(), which looks the variable up when it
    // is called; the files then land in the fresh folder.
    Env config("XDG_CONFIG_HOME", dir.c_str());
    EXPECT_EQ(config_path(), dir + "/tanvo/backup.conf");
    EXPECT_FALSE(read_settings().enabled);  // no file: the defaults
    write_text(config_path(), "# kept as it was\nenabled = false\nother = kept\n");
    Settings s;
    s.enabled = true;
    s.drive = "UUID-1";
    s.path = "/media/x";
    s.uri = "smb://nas/share/folder";
    s.name = "NAS";
    s.folder = "Backups of mine";
    s.exclude = {"Videos", "*.iso"};
    // false and 0 differ from the defaults true and 60, so a field lost on the way out or back in
    // shows in the comparison.
    s.networks = false;
    s.every = 0;
    ASSERT_TRUE(write_settings(s));
    std::string text = read_text(config_path());
    // The old `enabled` line is gone from between the two kept ones, and the settings follow as
    // one block after them.
    EXPECT_TRUE(text.starts_with("# kept as it was\nother = kept\nenabled = true\n")) << text;
    EXPECT_NE(text.find("\nnetworks = false\n"), std::string::npos) << text;
    Settings back = read_settings();
    // Both sides are compared as text, which covers in one go the fields settings_text writes.
    EXPECT_EQ(settings_text(back), settings_text(s));
    // The second write goes over a file that already holds these keys, with both switches turned
    // round.
    s.networks = true;
    s.enabled = false;
    ASSERT_TRUE(write_settings(s));
    EXPECT_NE(read_text(config_path()).find("enabled = false\n"), std::string::npos);
    EXPECT_NE(read_text(config_path()).find("networks = true\n"), std::string::npos);
}

TEST(State, Written_In_Its_Order_And_Read_Forgivingly) {
    State s;
    s.last_ok = 1794319500;
    s.last_try = 1794319400;
    s.last_error = "The drive \"USB\" wasn't there\n";
    // Above 2147483647, so a trip through a signed 32-bit number would spoil it.
    s.notification = 4000000000u;
    s.last_snapshot = "0123abcd";
    s.last_files = 12;
    s.last_bytes = -1;
    s.networks_unread = "Home, Café";
    const std::string json = state_json(s);
    // The whole text is compared, which pins the order of the keys, the tabs, the zeros written
    // out and the missing newline at the end. Quotes and line breaks are escaped, while é stays as
    // it is.
    EXPECT_EQ(json,
              "{\n\t\"last_ok\": 1794319500,\n\t\"last_try\": 1794319400,\n\t\"last_error\": \"The drive \\\"USB\\\" "
              "wasn't there\\n\",\n\t\"last_thin\": 0,\n\t\"reminded\": 0,\n\t\"notification\": 4000000000,\n\t"
              "\"last_snapshot\": \"0123abcd\",\n\t\"last_files\": 12,\n\t\"last_bytes\": -1,\n\t\"connect_try\": 0,"
              "\n\t\"networks_unread\": \"Home, Café\"\n}");
    State back = parse_state(json);
    EXPECT_EQ(state_json(back), json);

    // Extra keys (nested too) are skipped, missing ones stay zero.
    State extra = parse_state(R"({"future": {"a": [1, {"b": "}"}]}, "last_ok": 5, "last_error": "\u00e9\ud83d\ude00",
                                  "reminded": 7})");
    // The nested "}" is inside a string: skipping by counting braces alone would end too early and
    // lose this key.
    EXPECT_EQ(extra.last_ok, 5);
    EXPECT_EQ(extra.reminded, 7);
    EXPECT_EQ(extra.last_error, "é😀");
    EXPECT_EQ(extra.connect_try, 0);
    // A fault keeps what was read before it.
    State cut = parse_state(R"({"last_ok": 5, "last_try": 6, "last_error": "unterminated)");
    EXPECT_EQ(cut.last_ok, 5);
    EXPECT_EQ(cut.last_try, 6);
    // A string that never closes isn't taken in part.
    EXPECT_EQ(cut.last_error, "");
    EXPECT_EQ(parse_state("not json").last_ok, 0);

    std::string dir = fresh_dir("state-xdg");
    // fresh_dir makes only the parent, so write_state has to make both "deeper" and the folder in
    // it.
    Env state("XDG_STATE_HOME", (dir + "/deeper").c_str());
    write_state(s);
    EXPECT_EQ(read_text(dir + "/deeper/tanvo/backup.json"), json);
    EXPECT_EQ(state_json(read_state()), json);
}

TEST(Status, Compact_Private_And_Dead_Writers_Read_As_Not_Running) {
    std::string dir = fresh_dir("status-runtime");
    Env runtime("XDG_RUNTIME_DIR", dir.c_str());
    EXPECT_EQ(status_path(), dir + "/tanvo-backup.json");
    backupcore::Progress p;
    p.phase = backupcore::Phase::Scanning;
    p.files = 3;
    p.bytes = 4096;
    p.new_bytes = 100;
    p.total = 9000;
    std::atomic<bool> stop{false}, counted{false};
    // The thread works on p, stop and counted by reference, so it has to be joined before they go
    // out of scope.
    std::thread writer([&] { report_status(p, stop, 1794319500, &counted); });
    // Waits for the first status to appear, at most about 10 seconds (1000 rounds of 10 ms).
    ASSERT_TRUE([&] {
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(status_path())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }());
    // Stop, then join: once the thread has ended, nothing writes the file while it is read below.
    // The last status stays on disk until remove_status.
    stop.exchange(true);
    writer.join();
    EXPECT_EQ(read_text(status_path()),
              "{\"running\":true,\"phase\":\"Scanning\",\"files\":3,\"bytes\":4096,\"new_bytes\":100,\"total\":9000,"
              "\"started\":1794319500,\"pid\":" +
                  std::to_string(::getpid()) + ",\"counted\":false}")
        << "the home still counted: the total is what was found so far";
    struct stat st{};
    ASSERT_EQ(::stat(status_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The pid in the file is this process's own, which is alive, so the status counts.
    auto live = read_status();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->files, 3);
    EXPECT_FALSE(live->counted);
    EXPECT_TRUE(parse_status(R"({"running":true,"total":5})")->counted) << "a file without the key: counted";

    // A status left by a process that is gone.
    pid_t gone = ::fork();
    // _exit leaves out the exit handlers and buffered output copied from the parent. The wait
    // after it matters too: until the child is reaped, its pid still exists and would look alive.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    Status dead;
    dead.phase = "Scanning";
    dead.pid = gone;
    write_text(status_path(), status_json(dead));
    EXPECT_FALSE(read_status());
    // Cut off in the middle, like a file half written: it reads as no status.
    write_text(status_path(), "{\"running\":true,\"pid\":");
    EXPECT_FALSE(read_status());
    remove_status();
    EXPECT_FALSE(fs::exists(status_path()));
    remove_status();  // already gone: no error
}

TEST(Status, Without_A_Runtime_Folder_Only_A_Private_One_Is_Used) {
    // Set but empty counts as no runtime folder.
    Env runtime("XDG_RUNTIME_DIR", "");
    std::string tmp = fresh_dir("tmp");
    Env tmpdir("TMPDIR", tmp.c_str());
    if (::geteuid() == 0) {
        // Root takes no folder in the temporary folder, where a user may have made it first,
        // but one of its own in /run, where no user can make one: the same for the process.
        fs::create_directories(tmp + "/tanvo-backup-0");
        // The folder has the name a user's run would pick for uid 0 but another owner, so taking
        // it would show in the path.
        ASSERT_EQ(::chown((tmp + "/tanvo-backup-0").c_str(), 4242, 4242), 0);
        const std::string path = status_path();
        EXPECT_TRUE(path.starts_with("/run/tanvo-backup-")) << path;
        EXPECT_EQ(status_path(), path);
        struct stat st{};
        // lstat doesn't follow links, so a link in the folder's place would be judged itself.
        ASSERT_EQ(::lstat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        return;
    }
    std::string path = status_path();
    ASSERT_FALSE(path.empty());
    // fresh_dir left the folder empty, so it is status_path that makes the private one, before
    // anything is written.
    EXPECT_EQ(path, tmp + "/tanvo-backup-" + std::to_string(::getuid()) + "/tanvo-backup.json");
    struct stat st{};
    ASSERT_EQ(::lstat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder of that name that others may enter is refused.
    ::chmod(path.substr(0, path.rfind('/')).c_str(), 0755);
    // The answer is an empty path: the folder's mode isn't mended and no other place is tried.
    EXPECT_EQ(status_path(), "");
    ::chmod(path.substr(0, path.rfind('/')).c_str(), 0700);
    // Both have to be unset, as either one gives a place for the state file. fresh_dir builds on
    // HOME, so it can't be called from here on.
    Env no_home("HOME", nullptr);
    Env no_state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(state_path(), "");
}

}  // namespace
}  // namespace backuptool

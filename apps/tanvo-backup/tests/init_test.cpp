// init, and asking for secrets on a real terminal (a pseudo-terminal).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace backuptool {
namespace {

using namespace test;
namespace fs = std::filesystem;

// An environment entry that gives the tool its password, so init needn't ask for it.
const std::string good = "TANVO_BACKUP_PASSWORD=" + password;

// Finds the first line indented by four spaces and returns it without the indent. The pattern is
// five characters, a newline and four spaces, so the key starts at at + 5 and runs to the next
// newline. With no such line the result is empty, which the length check in the test then catches.
std::string key_line(const std::string& out) {
    std::size_t at = out.find("\n    ");
    return at == std::string::npos ? "" : out.substr(at + 5, out.find('\n', at + 5) - at - 5);
}

TEST(Init, Makes_A_Repository_That_Opens_With_Its_Password_And_Recovery_Key) {
    std::string drive = fresh_dir("new-drive") + "/usb";
    // The extra word after the folder does no harm: init takes the first and still ends with
    // status 0.
    Ran r = run_tool({"init", drive, "ignored"}, "", {good});
    const std::string folder = drive + "/Tanvo Backups";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The key differs from run to run, so it is read from the output and put back into the
    // expected text. Its shape is checked separately below.
    const std::string key = key_line(r.out);
    EXPECT_EQ(r.out, "Made a new backup at " + folder +
                         ".\n\nYour recovery key — write it down and keep it somewhere safe. It opens this backup if "
                         "the\npassword is ever forgotten, and nothing else can:\n\n    " +
                         key + "\n\n");
    // Six groups of four symbols make 24, and the five dashes between them bring it to 29.
    ASSERT_EQ(key.size(), 29u);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Counting from 0, the dashes stand at 4, 9, 14, 19 and 24. The alphabet has 32 symbols,
        // 24 letters and 8 digits, and leaves out I, O, 0 and 1, which are easily misread on
        // paper.
        if (i % 5 == 4)
            EXPECT_EQ(key[i], '-') << key;
        else
            EXPECT_NE(std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(key[i]), std::string_view::npos) << key;
    }
    EXPECT_EQ(read_text(folder + "/README.txt"), readme_text);
    EXPECT_TRUE(read_text(folder + "/README.txt").ends_with("they are the backups.\n"));
    EXPECT_TRUE(fs::is_empty(folder + "/tools"));
    // Two key files, since the password and the recovery key each open the repository on their
    // own.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/keys"), fs::directory_iterator()), 2);

    Ran by_password = run_open({"snapshots", drive});
    EXPECT_EQ(by_password.status, 0) << by_password.err;
    // The key is typed back in small letters and without dashes, as someone copying it from paper
    // might, and must still open the backup.
    std::string typed;
    for (char c : key)
        if (c != '-') typed += char(std::tolower(c));
    // The recovery key goes in where the password would: there is no separate option for it.
    Ran by_key = run_tool({"--password-stdin", "snapshots", folder}, typed + "\n");
    EXPECT_EQ(by_key.status, 0) << by_key.err;

    // Twice on the same drive, or on the folder itself with a trailing "/".
    for (const std::string& word : {drive, folder + "/"}) {
        // A second init would put new keys over a repository in use, so it must refuse. The
        // message names the folder as init_folder gives it, trailing slash included.
        Ran again = run_tool({"init", word}, "", {good});
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.err, "There's a backup at " + init_folder(word) + " already.\n");
    }
}

// "Tanvo Backups" is added unless the path already ends in it, slash or no slash. Extra slashes go
// before the name is added, and "." and ".." are folded away: /media/./usb/../disk becomes
// /media/disk.
TEST(Init, The_Folder_Named) {
    EXPECT_EQ(init_folder("/media/usb"), "/media/usb/Tanvo Backups");
    EXPECT_EQ(init_folder("/media/usb//"), "/media/usb/Tanvo Backups");
    EXPECT_EQ(init_folder("/media/usb/Tanvo Backups/"), "/media/usb/Tanvo Backups/");
    EXPECT_EQ(init_folder("/media/./usb/../disk"), "/media/disk/Tanvo Backups");
}

TEST(Init, Refusals) {
    std::string drive = fresh_dir("refusals");
    // Seven characters, one below the least allowed.
    Ran short_one = run_tool({"init", drive}, "", {"TANVO_BACKUP_PASSWORD=1234567"});
    EXPECT_EQ(short_one.status, 1);
    EXPECT_EQ(short_one.err, "Please use at least 8 characters.\n");
    // No password in the environment and no terminal to ask on: init must stop with a message
    // instead of waiting for input.
    Ran no_terminal = run_tool({"init", drive});
    EXPECT_EQ(no_terminal.status, 1);
    EXPECT_EQ(no_terminal.err, std::string(no_terminal_text) + "\n");
    EXPECT_FALSE(fs::exists(drive + "/Tanvo Backups"));

    // Something else already has the name of the repository's config. Init must neither write over
    // it nor start on the rest, so no keys folder may appear.
    write_text(drive + "/Tanvo Backups/config", "not a config");
    Ran stray = run_tool({"init", drive}, "", {good});
    EXPECT_EQ(stray.status, 1);
    EXPECT_EQ(stray.err, "There's a file " + drive + "/Tanvo Backups/config that isn't a backup's: nothing was made.\n");
    EXPECT_FALSE(fs::exists(drive + "/Tanvo Backups/keys"));
}

// A mistyped or unplugged drive's path is never made on this computer: only the folder
// typed, when the folder it is in is there.
TEST(Init, Makes_Only_The_Folder_Typed_Never_A_Whole_Path) {
    const std::string top = fresh_dir("init-place");
    // An empty refusal means init must succeed; an empty made means no repository is expected.
    struct Case {
        std::string word, refusal, made;
    };
    // At most one folder above the repository may be made. For ".../deep/x" the repository would
    // be x/Tanvo Backups, so deep has to exist. When the word already ends in "Tanvo Backups", the
    // folder typed is the one above it, so for ".../gone/deep/Tanvo Backups" it is gone that has
    // to exist.
    const Case cases[] = {
        {top + "/gone/deep/x", "There's no folder " + top + "/gone/deep: is the drive plugged in? Nothing was made.\n",
         ""},
        {top + "/gone/deep/Tanvo Backups",
         "There's no folder " + top + "/gone: is the drive plugged in? Nothing was made.\n", ""},
        {top + "/new", "", top + "/new/Tanvo Backups"},
        {top + "/other/Tanvo Backups", "", top + "/other/Tanvo Backups"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Ran r = run_tool({"init", c.word}, "", {good});
        EXPECT_EQ(r.err, c.refusal);
        EXPECT_EQ(r.status, c.refusal.empty() ? 0 : 1);
        if (!c.made.empty()) {
            EXPECT_TRUE(backupcore::is_backup(c.made));
        }
    }
    // A refusal must not leave even the first part of the path behind.
    EXPECT_FALSE(fs::exists(top + "/gone"));
}

TEST(Init, A_Folder_That_Cannot_Be_Written_Is_Named) {
    // Root writes to a folder whatever its permission bits say, so as root the test runs itself
    // again as an ordinary user and takes that result. The name passed must stay the same as this
    // test's own, or the second run won't find it.
    if (::geteuid() == 0) {
        auto run = rerun_unprivileged("Init.A_Folder_That_Cannot_Be_Written_Is_Named");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    const std::string drive = fresh_dir("init-read-only");
    fs::permissions(drive, fs::perms(0555));
    Ran r = run_tool({"init", drive}, "", {good});
    // Put back before the checks, so that the folder can be cleared later even if one of them
    // fails.
    fs::permissions(drive, fs::perms(0755));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Couldn't make the backup at " + drive + "/Tanvo Backups: " + drive +
                         " can't be written to (Permission denied).\n");
}

TEST(Init, Recovery_Keys_Read_Their_Bits_From_The_Top) {
    // 15 bytes are 120 bits, which is 24 symbols of 5 bits. All zeros pick symbol 0, "A",
    // throughout; all ones pick symbol 31, "9".
    std::array<std::uint8_t, 15> zeros{}, ones{};
    ones.fill(0xff);
    auto text = [](const Secret& s) { return std::string(s.begin(), s.end()); };
    EXPECT_EQ(text(recovery_key_text(zeros)), "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA");
    EXPECT_EQ(text(recovery_key_text(ones)), "9999-9999-9999-9999-9999-9999");
    // All zeros and all ones read the same from either end, so neither shows the bit order. A
    // single set bit does: it must change the first symbol and no other.
    std::array<std::uint8_t, 15> first{};
    first[0] = 0x08;  // 00001 000…: the second symbol of the alphabet first
    EXPECT_EQ(text(recovery_key_text(first)), "BAAA-AAAA-AAAA-AAAA-AAAA-AAAA");
}

TEST(Init, The_Password_Variable_Is_Taken_Out_Of_The_Environment) {
    // What children inherit is the environment: the value leaves it, wiped, at the start.
    ::setenv("TANVO_BACKUP_PASSWORD", "a secret value", 1);
    // The pointer is taken before the variable goes, so that the old memory can be looked at
    // afterwards. Removing the name alone would leave the password readable there.
    char* value = std::getenv("TANVO_BACKUP_PASSWORD");
    take_env_secret();
    EXPECT_EQ(std::getenv("TANVO_BACKUP_PASSWORD"), nullptr);
    ASSERT_TRUE(secret_source().env);
    EXPECT_EQ(std::string(secret_source().env->begin(), secret_source().env->end()), "a secret value");
    EXPECT_EQ(value[0], 0);
    // secret_source() is shared by the whole process; without the reset, later tests would find
    // this password in it.
    secret_source().env.reset();
}

// ---- on a terminal ------------------------------------------------------------------

struct Pty_Run {
    std::string text;
    std::vector<std::string> lines;
};
// Runs the tool through a Python script that gives it a pseudo-terminal and returns what the
// script printed. The first word picks the script's mode, "answers" or "interrupt", and answers to
// type follow "--". Besides the tool's own text, the output has the script's report lines, such as
// "echo-off-at-prompt 1 1", "echo-after 1" and "status 1", which the tests search for.
Pty_Run on_terminal(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", (fixtures() / "pty_drive.py").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    spawn::Options o;
    o.argv = argv;
    // Keeps a password set where the tests run from reaching the tool, which would then never
    // prompt.
    o.env = spawn::env_with(std::vector<std::string>{"TANVO_BACKUP_PASSWORD="});
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    o.new_session = true;
    auto r = spawn::run(o, std::chrono::seconds(200));
    EXPECT_TRUE(r);
    EXPECT_EQ(r->err, "");
    return {r ? r->out : "", {}};
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Terminal, Three_Wrong_Answers_Then_Status_1_With_Echo_Back_On) {
    std::string folder = fresh_dir("tty") + "/Tanvo Backups";
    make_repo(folder);
    // In the report lines the first number is the prompt and the second says whether echo was off.
    // Three answers are given and none is right.
    Pty_Run r = on_terminal({"answers", tool_path(), "snapshots", folder, "--", "nope", "still nope", "no"});
    EXPECT_NE(r.text.find("echo-off-at-prompt 1 1\necho-off-at-prompt 2 1\necho-off-at-prompt 3 1\n"),
              std::string::npos)
        << r.text;
    // Exactly three: a fourth prompt would mean the tool doesn't give up.
    EXPECT_EQ(occurrences(r.text, "echo-off-at-prompt"), 3u) << r.text;
    EXPECT_NE(r.text.find("echo-after 1\nstatus 1\n"), std::string::npos) << r.text;
    EXPECT_EQ(occurrences(r.text, "That doesn't open this backup."), 3u) << r.text;
    // Two of the three answers contain "nope", so one search covers both.
    EXPECT_EQ(occurrences(r.text, "nope"), 0u) << "an answer was echoed: " << r.text;

    // One wrong answer must not spoil the next: the right password on the second try opens the
    // backup after a single complaint.
    Pty_Run right = on_terminal({"answers", tool_path(), "snapshots", folder, "--", "wrong", password});
    EXPECT_NE(right.text.find("echo-after 1\nstatus 0\n"), std::string::npos) << right.text;
    EXPECT_EQ(occurrences(right.text, "That doesn't open this backup."), 1u) << right.text;
}

TEST(Terminal, Ctrl_C_At_The_Prompt_Puts_Echo_Back) {
    std::string folder = fresh_dir("tty-int") + "/Tanvo Backups";
    make_repo(folder);
    // Signal 2 is SIGINT. The tool must turn echo back on first and then die of the signal, so
    // that the shell that started it sees an interrupt and not an ordinary exit.
    Pty_Run r = on_terminal({"interrupt", tool_path(), "check", folder});
    EXPECT_NE(r.text.find("echo-off-at-prompt 1 1\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("echo-after 1\nsignal 2\n"), std::string::npos) << r.text;
}

TEST(Terminal, Init_Asks_Twice_And_Refuses_A_Mismatch) {
    std::string drive = fresh_dir("tty-init");
    // Both answers are longer than the eight characters required, so the refusal can only come
    // from the mismatch.
    Pty_Run r = on_terminal({"answers", tool_path(), "init", drive, "--", "first password", "second password"});
    EXPECT_NE(r.text.find("Choose a password for this backup: "), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Type it again: "), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Those don't match."), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("status 1\n"), std::string::npos) << r.text;
    // The question comes before anything is written, so a mismatch leaves the drive untouched.
    EXPECT_FALSE(fs::exists(drive + "/Tanvo Backups"));
}

}  // namespace
}  // namespace backuptool

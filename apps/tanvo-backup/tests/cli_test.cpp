// The command line as the settings program, the file manager and people see it: argv in,
// exact lines and exit statuses out.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/backupwords/backupwords.hpp"
#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Runs the tool with given words, standard input and environment, and compares exit status,
// standard output and standard error, mostly to the letter. run_tool is used where the way the
// password arrives is itself under test, run_open where a repository just has to open. The Formats
// tests skip the command line and call the functions that word sizes, counts, errors, progress and
// paths. The text below opens the usage, which goes to standard error with status 2 after a bad
// command line and to standard output with status 0 when help is asked for.
const std::string usage_head = "usage:\n  tanvo-backup init <drive or folder>\n";

TEST(Command_Line, Bad_Command_Lines_Give_The_Usage_And_2) {
    // Besides missing words, these show that command names are matched whole and by case. In the
    // last case --password-stdin is given twice and doesn't count as the folder check needs.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--password-stdin"},
        {"init"},
        {"snapshots"},
        {"auto-x", "y"},
        {"Snapshots", "/x"},
        {"--password-stdin", "check", "--password-stdin"},
    };
    for (const auto& args : cases) {
        Ran r = run_tool(args);
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The first and last words together show that the usage was printed to its end, without
        // repeating all of it here.
        EXPECT_TRUE(r.err.starts_with(usage_head)) << r.err;
        EXPECT_TRUE(r.err.ends_with("a date alone is that day's newest).\n")) << r.err;
    }
}

TEST(Command_Line, A_Word_That_Names_No_Backup_Is_Quoted_As_Typed) {
    std::string dir = fresh_dir("nothing");
    // The folder is there but holds no repository. The message has to keep the doubled slash, so
    // the word must not be replaced by its cleaned form.
    Ran r = run_open({"snapshots", dir + "//"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "There's no Tanvo backup at " + dir + "//.\n");
}

TEST(Command_Line, The_Drive_And_Its_Backups_Folder_Open_The_Same_Repository) {
    std::string drive = fresh_dir("drive");
    make_repo(drive + "/Tanvo Backups");
    // The drive and the folder inside it lead to one repository, with or without a closing slash
    // or a "." on the way.
    for (const std::string& word : {drive, drive + "/", drive + "/Tanvo Backups", drive + "/./Tanvo Backups/"}) {
        Ran r = run_open({"snapshots", word});
        EXPECT_EQ(r.status, 0) << word << ": " << r.err;
        EXPECT_EQ(r.err, "") << word;
    }
    // --password-stdin anywhere on the line.
    Ran r = run_tool({"snapshots", drive, "--password-stdin"}, password);
    // The password came without a newline, so the end of the input has to end it too.
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Command_Line, A_Newer_Format_Is_Refused_Before_Any_Question) {
    std::string folder = fresh_dir("newer");
    write_text(folder + "/config", R"({"format":"tanvo-backup","version":2,"id":"00","created":"","chunk_min":1,)"
                                   R"("chunk_avg":2,"chunk_max":3})");
    // A password is offered that nothing here could accept. Getting the message about the version,
    // and not one about the password, shows that the version is looked at first.
    Ran r = run_tool({"check", folder}, "", {"TANVO_BACKUP_PASSWORD=whatever at all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "This backup was made by a newer Tanvo. Update this computer to read it.\n");
}

TEST(Command_Line, Wrong_Secrets_Are_Told_Once_When_Given_Up_Front) {
    std::string folder = fresh_dir("wrong") + "/Tanvo Backups";
    Made made = make_repo(folder);
    // A secret from the environment can't be asked for again, so there is one message and the tool
    // ends.
    Ran env = run_tool({"snapshots", folder}, "", {"TANVO_BACKUP_PASSWORD=not the password"});
    EXPECT_EQ(env.status, 1);
    EXPECT_EQ(env.err, "That doesn't open this backup.\n");
    // An empty line counts as no secret at all and gets a message of its own, not the one for a
    // wrong secret.
    Ran empty = run_tool({"--password-stdin", "snapshots", folder}, "\n");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, std::string(no_stdin_secret_text) + "\n");
    // A recovery key in lower case, with blanks or dashes, opens it; so does the variable.
    std::string lower = made.recovery;
    for (char& c : lower) c = char(std::tolower(c));
    // The later place comes first, so that the second insert doesn't shift it: "abcdefghij"
    // becomes "abcdefgh ij" and then "abcd-efgh ij".
    lower.insert(8, " ");
    lower.insert(4, "-");
    // The line end of a Windows text, \r\n, must not become part of the key.
    Ran key = run_tool({"--password-stdin", "snapshots", folder}, lower + "\r\n");
    EXPECT_EQ(key.status, 0) << key.err;
    Ran right = run_tool({"snapshots", folder}, "", {"TANVO_BACKUP_PASSWORD=" + password});
    EXPECT_EQ(right.status, 0) << right.err;
}

TEST(Command_Line, Without_A_Terminal_A_Needed_Password_Is_Asked_For_Once) {
    // The password piped in without --password-stdin: nothing reads it, and the one
    // message says how to give it.
    std::string folder = fresh_dir("no-tty") + "/Tanvo Backups";
    make_repo(folder);
    const std::string told = std::string(no_terminal_text) + "\n";
    const std::string fresh = fresh_dir("no-tty-new");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"snapshots", folder}, {"check", folder}, {"init", fresh}}) {
        SCOPED_TRACE(args[0]);
        Ran r = run_tool(args, password + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, told);
        // The comparison above uses the tool's own constant and would pass whatever it said; this
        // one makes sure the text names the option that helps.
        EXPECT_NE(r.err.find("--password-stdin"), std::string::npos);
    }
    // init has to get its password before it makes the folder, or a refused run would leave an
    // empty one behind.
    EXPECT_FALSE(fs::exists(fresh + "/Tanvo Backups")) << "nothing was made";
    // Given on standard input, init takes it as it stands (no second asking) and the new
    // backup opens with it.
    const std::string drive = fresh_dir("stdin-init");
    Ran made = run_tool({"--password-stdin", "init", drive}, password + "\n");
    ASSERT_EQ(made.status, 0) << made.err;
    Ran opened = run_tool({"snapshots", drive, "--password-stdin"}, password + "\n");
    EXPECT_EQ(opened.status, 0) << opened.err;
    // "short" has 5 characters, and a new password needs 8.
    Ran too_short = run_tool({"--password-stdin", "init", fresh_dir("stdin-short")}, "short\n");
    EXPECT_EQ(too_short.status, 1);
    EXPECT_EQ(too_short.err, "Please use at least 8 characters.\n");
    // Nothing on standard input is no password, not a short one.
    for (const char* nothing : {"", "\n", "\r\n"}) {
        // Each input gets a drive of its own, so the check that no folder was made can't be upset
        // by an earlier round.
        const std::string drive_none = fresh_dir("stdin-none");
        Ran none = run_tool({"--password-stdin", "init", drive_none}, nothing);
        EXPECT_EQ(none.status, 1);
        EXPECT_EQ(none.err,
                  "No password came on standard input: --password-stdin reads the new backup's password from there "
                  "(at least 8 characters).\n");
        EXPECT_FALSE(fs::exists(drive_none + "/Tanvo Backups"));
    }
    // A deletion asks for a yes it cannot get: it says how to go ahead and deletes nothing.
    add_backup(folder, fresh_dir("no-tty-home"), 1794319500);
    // "latest" needs the backup just added: without one, forget would end before it came to its
    // question.
    Ran forget = run_open({"forget", folder, "latest"});
    EXPECT_EQ(forget.status, 1);
    EXPECT_NE(forget.err.find("add --yes to go ahead"), std::string::npos) << forget.err;
    EXPECT_NE(forget.out.find("Nothing was deleted."), std::string::npos) << forget.out;
}

TEST(Command_Line, Help_Lists_Every_Command_And_Option) {
    // --help wins wherever it stands: in the last case the command and its folder are not acted
    // on, so /nowhere needn't exist.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"snapshots", "/nowhere", "--help"}}) {
        Ran r = run_tool(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with(usage_head)) << r.out;
        // Going through the tool's own table means that a command added there without a line in
        // the help fails here. The blank after the name keeps "restore" from being found in
        // "restore-all".
        for (const Command& c : commands())
            EXPECT_NE(r.out.find("tanvo-backup " + std::string(c.name) + " "), std::string::npos) << c.name;
        // The options are listed by hand, so a new one is checked only once it is added here.
        for (const char* option : {"--password-stdin", "--help", "--home DIR", "--exclude PATTERN", "--no-networks",
                                   "--full", "--every MINUTES", "--no-files", "--no-secrets", "--no-apps", "--remember",
                                   "--yes", "--to DIR", "--now", "TANVO_BACKUP_PASSWORD"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

TEST(Command_Line, Listing_And_Picking_Backups) {
    std::string home = fresh_dir("home");
    write_text(home + "/notes.txt", "first");
    std::string folder = fresh_dir("pick") + "/Tanvo Backups";
    make_repo(folder);
    // 2026-11-10 14:05 and 2026-11-10 16:30 UTC, and 2026-11-11 09:00.
    auto a = add_backup(folder, home, 1794319500, "desk");
    write_text(home + "/notes.txt", "second, longer");
    auto b = add_backup(folder, home, 1794328200, "a-very-long-hostname");
    auto c = add_backup(folder, home, 1794387600, "desk");

    Ran list = run_open({"snapshots", folder});
    EXPECT_EQ(list.status, 0);
    // The computer's name is padded to 12 characters, and a longer one is printed whole and pushes
    // the rest of its line to the right. Times stop at the minute, as no two of these backups
    // share one.
    EXPECT_EQ(list.out, a.name.substr(0, 8) + "  2026-11-10 14:05  desk         " + home + "  1 file, 5 B\n" +
                            b.name.substr(0, 8) + "  2026-11-10 16:30  a-very-long-hostname " + home +
                            "  1 file, 14 B\n" + c.name.substr(0, 8) + "  2026-11-11 09:00  desk         " + home +
                            "  1 file, 14 B\n");

    struct Case {
        std::string when;
        std::string picked;  // "" when nothing matches
    };
    // The date alone fits the backups of 14:05 and 16:30 and takes the later. The start of a name
    // is enough to pick one. The last word holds a quote and a newline, to see them escaped in the
    // message.
    const Case cases[] = {
        {"latest", c.name}, {"2026-11-10", b.name}, {"2026-11-10 14:05", a.name}, {a.name.substr(0, 5), a.name},
        {"2025", ""},       {"zz\"\n", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.when);
        Ran r = run_open({"ls", folder, k.when, "notes.txt"});
        if (k.picked.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "No backup matches " + backuptool::quoted(k.when) + ".\n");
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        // Only the first backup has the file with "first" in it, 5 bytes; the other two hold
        // "second, longer", 14 bytes.
        const std::string size = k.picked == a.name ? "5 B" : "14 B";
        const std::string column = std::string(10 - size.size(), ' ') + size;
        EXPECT_TRUE(r.out.starts_with("file   " + column + "  20")) << r.out;
        EXPECT_TRUE(r.out.ends_with("  notes.txt\n")) << r.out;
        // The file's time is that of the test run, so the line is checked by its start, its end
        // and its length: 7 for the kind, 10 for the size, 2 blanks, 16 for the time, 2 blanks,
        // and 10 for the name with its newline.
        EXPECT_EQ(r.out.size(), std::string("file   ").size() + 10 + 2 + 16 + 2 + 10);
    }
    // The messages above were compared using quoted itself, so its result is pinned here on its
    // own.
    EXPECT_EQ(backuptool::quoted("zz\"\n"), "\"zz\\\"\\n\"");

    std::string empty = fresh_dir("empty") + "/Tanvo Backups";
    make_repo(empty);
    // With no backups at all, picking one fails with its own message, while listing them succeeds
    // and prints nothing.
    Ran none = run_open({"ls", empty, "latest"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "There are no backups on it yet.\n");
    Ran nothing = run_open({"snapshots", empty});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "");
}

TEST(Formats, Sizes_Counts_Times_And_Words) {
    // Units go by 1000, not 1024. The unit is chosen before rounding, so 999999 stays in KB and
    // reads 1000.0 KB. GB has two decimals, KB and MB one.
    const std::pair<std::int64_t, std::string> sizes[] = {
        {0, "0 B"},          {999, "999 B"},      {1000, "1.0 KB"},        {1500, "1.5 KB"}, {999999, "1000.0 KB"},
        {1000000, "1.0 MB"}, {1048576, "1.0 MB"}, {2500000000, "2.50 GB"},
    };
    for (auto& [n, text] : sizes) EXPECT_EQ(size(n), text) << n;
    // A room needed rounds up, so that a disk grown by what it says has room enough.
    const std::pair<std::int64_t, std::string> rooms[] = {
        {0, "0 B"},         {999, "999 B"},         {1000, "1.0 KB"},
        {1001, "1.1 KB"},   {12400000, "12.4 MB"},  {12432800, "12.5 MB"},
        {999950, "1.0 MB"}, {999999999, "1.00 GB"}, {2500000001, "2.51 GB"},
    };
    for (auto& [n, text] : rooms) {
        // Unlike size, a value that rounds up to 1000 moves to the next unit: 999950 is 999.95 KB,
        // which would round to 1000.0 KB and so reads 1.0 MB.
        EXPECT_EQ(room_size(n), text) << n;
        // Read back, the text must cover the number it came from: 1001 gives "1.1 KB", which is
        // 1100.
        EXPECT_GE(backupwords::parse_size(room_size(n)), n) << n;
    }
    // INT64_MIN has no positive counterpart in 64 bits, so count can't simply flip the sign and
    // group the digits.
    const std::pair<std::int64_t, std::string> counts[] = {
        {0, "0"},          {999, "999"},
        {1000, "1,000"},   {1234567, "1,234,567"},
        {-1234, "-1,234"}, {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (auto& [n, text] : counts) EXPECT_EQ(count(n), text) << n;
    EXPECT_EQ(when_text(1794319500), "2026-11-10 14:05");
    EXPECT_EQ(error_value(Error::Not_A_Backup), "Not_A_Backup");
    EXPECT_EQ(list_text(std::vector<std::string>{"a b", "c\\d", "e\tf"}), "[\"a b\", \"c\\\\d\", \"e\\tf\"]");
    EXPECT_EQ(list_text(std::vector<std::string>{}), "[]");
    const std::vector<std::pair<std::string, std::string>> attributes = {{"xdg:schema", "org.gnome.keyring.Note"},
                                                                         {"user", "me"}};
    // The pairs keep the order they were given in; sorted by name, user would come first.
    EXPECT_EQ(map_text(attributes), "map[xdg:schema=org.gnome.keyring.Note, user=me]");
    EXPECT_EQ(map_text({}), "map[]");
    // A control byte is written as an escape, while a letter outside ASCII stays as it is.
    EXPECT_EQ(backuptool::quoted("\x01ü"), "\"\\x01ü\"");
    Repo repo;
    // With no particular fault set, the general words come first and the engine's reason follows
    // in brackets.
    repo.why = "couldn't write to the backup drive (full, unplugged or read-only?)";
    EXPECT_EQ(error_words(Error::Write_Failed, &repo),
              "the disk is full or stopped taking writes (couldn't write to the backup drive (full, unplugged or "
              "read-only?)).");
    repo.why.clear();
    EXPECT_EQ(error_words(Error::Not_Found, &repo), "that isn't in the backup.");
    // A write that failed says what the engine found of it: a folder that went away (its
    // explanation would only say it again), a read-only or full disk, one that refused.
    const std::pair<backupcore::Write_Fault, std::string> faults[] = {
        {backupcore::Write_Fault::Gone, "the backup folder went away (moved, renamed or unplugged)."},
        {backupcore::Write_Fault::Read_Only, "the disk is read-only (it said so)."},
        {backupcore::Write_Fault::Full, "the disk is full (it said so)."},
        {backupcore::Write_Fault::Refused, "the disk stopped taking writes (it said so)."},
        {backupcore::Write_Fault::Link, "a link on the way wasn't followed (it said so)."},
    };
    repo.why = "it said so";
    for (const auto& [fault, words] : faults) {
        repo.write_fault = fault;
        EXPECT_EQ(error_words(Error::Write_Failed, &repo), words);
    }
    // No error gives no words, even though the reason and the last fault are still set on the
    // repo.
    EXPECT_EQ(error_words(Error::None, &repo), "");
}

TEST(Formats, The_Progress_Line) {
    backupcore::Progress p;
    // With nothing counted and no total, the word stands alone, without zeros.
    EXPECT_EQ(progress_text(p, "Copying"), "Copying…");
    p.files = 1234;
    p.bytes = 1500;
    EXPECT_EQ(progress_text(p, "Restoring"), "Restoring… 1,234 files, 1.5 KB");
    // The same numbers read differently for a check: the files are counted as parts and the bytes
    // left out.
    EXPECT_EQ(progress_text(p, "Checking"), "Checking… 1,234 parts");
    // Once a total is known, the amount and its share replace the count of files: 1500 of 3000 is
    // 50%.
    p.total = 3000;
    EXPECT_EQ(progress_text(p, "Copying"), "Copying… 1.5 KB of 3.0 KB (50%)");
    // More bytes than the total, as when files grow during a copy, would make 133%. The share
    // stops at 100 while the amount is shown as it is.
    p.bytes = 4000;
    EXPECT_EQ(progress_text(p, "Copying"), "Copying… 4.0 KB of 3.0 KB (100%)");
}

TEST(Formats, Paths_Are_Cleaned_Lexically) {
    const std::pair<std::string, std::string> cases[] = {
        {"/a//b/./c/", "/a/b/c"},
        {"/a/../../b", "/b"},
        {"a/../..", ".."},
        {"", "."},
        {"/", "/"},
        {"drive/Tanvo Backups", "drive/Tanvo Backups"},
    };
    // Only the text is worked on, so none of these paths has to exist. ".." can't climb above "/"
    // but is kept at the start of a relative path, and an empty path becomes ".".
    for (auto& [in, out] : cases) EXPECT_EQ(clean_path(in), out) << in;
}

}  // namespace
}  // namespace backuptool

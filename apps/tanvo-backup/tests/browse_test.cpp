// snapshots, ls, versions and restore on a small backed-up home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Backs up a tiny home into a new repository, runs the tool's ls, versions, restore, restore-all
// and snapshots on such folders, and compares what they print and their exit status with exact
// text. Fixture carries the home, the repository folder and the snapshot record, so a test can
// work out expected times from the files themselves or reach into the stored objects. Tests that
// need another history build their own home and call add_backup with chosen times. Status 2 stands
// for a command line that can't be used, 1 for a request that failed, 0 for success.
struct Fixture {
    std::string home, folder;
    backupcore::Snapshot snap;
};

// The contents are sized for the texts the tests expect: 1500 bytes print as 1.5 KB, "bee" as 3 B,
// and restoring both comes to 1503 bytes, again 1.5 KB.
Fixture backed_up(const std::string& name) {
    Fixture f;
    f.home = fresh_dir(name + "-home");
    write_text(f.home + "/a.txt", std::string(1500, 'a'));
    write_text(f.home + "/Docs/b.txt", "bee");
    fs::create_symlink("a.txt", f.home + "/ln");
    f.folder = fresh_dir(name) + "/Tanvo Backups";
    make_repo(f.folder);
    f.snap = add_backup(f.folder, f.home, 1794319500);
    return f;
}

// lstat reads the link itself; stat would follow ln to a.txt and give that file's time instead.
std::string time_of(const std::string& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return when_text(st.st_mtim.tv_sec);
}

TEST(Browse, Ls_Lists_A_Folder_A_File_And_A_Link) {
    Fixture f = backed_up("ls");
    // The time starts after 19 characters: the kind padded to 7, the size right-aligned in 10,
    // then two blanks. A folder and a link show no size, so 13 and 15 blanks fill their lines up
    // to the same column.
    const std::string top = "folder" + std::string(13, ' ') + time_of(f.home + "/Docs") + "  Docs\n" +
                            "file       1.5 KB  " + time_of(f.home + "/a.txt") + "  a.txt\n" + "link" +
                            std::string(15, ' ') + time_of(f.home + "/ln") + "  ln -> a.txt\n";
    // No path and "/" both mean the top of the backup.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", f.folder, "latest"}, {"ls", f.folder, "latest", "/"}}) {
        Ran r = run_open(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, top);
    }
    // A path to a file lists that file alone, by its last name without Docs/. The word after the
    // path changes nothing.
    Ran file = run_open({"ls", f.folder, "latest", "/Docs/b.txt", "ignored"});
    EXPECT_EQ(file.out, "file          3 B  " + time_of(f.home + "/Docs/b.txt") + "  b.txt\n");
    Ran missing = run_open({"ls", f.folder, "latest", "Docs/nope"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Docs/nope isn't in that backup.\n");
    // Leaving out which backup is a usage mistake, hence 2; the missing path above was a
    // well-formed request, hence 1.
    Ran no_when = run_open({"ls", f.folder});
    EXPECT_EQ(no_when.status, 2);
}

TEST(Browse, Ls_Of_A_Folder_Whose_Listing_Is_Damaged) {
    Fixture f = backed_up("ls-damaged");
    {
        auto repo = open_repo(f.folder);
        backupcore::Reader reader(*repo);
        // The entry for Docs holds the id of its listing as text. Parsed, that id is the key into
        // the index, which gives the pack, the offset and the length of the stored object.
        auto docs = backupcore::lookup(reader, f.snap, "Docs");
        ASSERT_TRUE(docs);
        auto id = backupcore::parse_id(docs->tree);
        ASSERT_TRUE(id);
        const backupcore::Loc loc = repo->index.at(*id);
        // The middle byte belongs to the listing itself: with offset 200 and length 80 it would be
        // byte 240, clear of the neighbouring objects. The top folder's listing stays whole, so ls
        // still finds Docs and fails on reading what is in it.
        flip_byte(backupcore::pack_path(f.folder, repo->packs[loc.pack]), loc.offset + loc.length / 2);
    }
    Ran r = run_open({"ls", f.folder, "latest", "Docs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Couldn't read that folder: Damaged\n");
}

// Six backups, two versions: the first three hold "one", the next two "two, longer", the last has
// no such file. Each run of equal content gives one line, named after the newest backup in it,
// with the newest run first.
TEST(Browse, Versions_Counts_Content_Changes_Only) {
    std::string home = fresh_dir("versions-home");
    std::string folder = fresh_dir("versions") + "/Tanvo Backups";
    make_repo(folder);
    write_text(home + "/Docs/notes.txt", "one");
    auto first = add_backup(folder, home, 1794319500);
    add_backup(folder, home, 1794319600);
    fs::permissions(home + "/Docs/notes.txt", fs::perms::owner_all);
    auto old_newest = add_backup(folder, home, 1794319700);  // only the permission bits changed
    write_text(home + "/Docs/notes.txt", "two, longer");
    add_backup(folder, home, 1794319800);
    auto newest = add_backup(folder, home, 1794319900);
    write_text(home + "/other", "x");
    fs::remove(home + "/Docs/notes.txt");
    add_backup(folder, home, 1794320000);  // without the file: doesn't break the runs

    // The slashes at both ends don't matter for finding the file, though the message for /nowhere/
    // below repeats them as typed.
    Ran r = run_open({"versions", folder, "/Docs/notes.txt/"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string changed = "  changed ";
    std::vector<std::string> lines;
    // Splits the output into lines without their newlines; it counts on each line ending in one.
    for (std::size_t at = 0; at < r.out.size();) {
        std::size_t nl = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // 1794319900 is 14:11:40 and 1794319700 is 14:08:20, the last backup of each run. The time
    // after "changed" is that of the test run, so it isn't compared.
    EXPECT_TRUE(lines[0].starts_with(newest.name.substr(0, 8) + "  backed up 2026-11-10 14:11  changed ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("  11 B")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(old_newest.name.substr(0, 8) + "  backed up 2026-11-10 14:08  changed "))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with("  3 B")) << lines[1];
    (void)first;

    Ran none = run_open({"versions", folder, "/nowhere/"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "/nowhere/ isn't in any backup.\n");
    EXPECT_EQ(run_open({"versions", folder}).status, 2);
}

TEST(Browse, Restore_Puts_Paths_Under_The_Folder_And_Twice_Changes_Nothing) {
    Fixture f = backed_up("restore");
    std::string to = fresh_dir("restored");
    Ran r = run_open({"restore", f.folder, "latest", "a.txt", "/Docs/", "--to", to});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Restored 2 files (1.5 KB); 0 were already there as they were; 0 moved to the Trash first.\n");
    EXPECT_EQ(r.err, "");  // standard error is no terminal: no progress lines
    EXPECT_EQ(read_text(to + "/a.txt"), std::string(1500, 'a'));
    EXPECT_EQ(read_text(to + "/Docs/b.txt"), "bee");
    // The same command again finds both files in place with the same content, so it writes nothing
    // and moves nothing to the Trash.
    Ran again = run_open({"restore", f.folder, "latest", "a.txt", "/Docs/", "--to", to});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Restored 0 files (0 B); 2 were already there as they were; 0 moved to the Trash first.\n");
    // One of each takes the singular.
    std::string one = fresh_dir("restored-one");
    ASSERT_EQ(run_open({"restore", f.folder, "latest", "/Docs/", "--to", one}).status, 0);
    // Docs/b.txt is there from the restore just before and a.txt isn't, which gives one of each
    // count.
    Ran single = run_open({"restore", f.folder, "latest", "a.txt", "/Docs/", "--to", one});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.out, "Restored 1 file (1.5 KB); 1 was already there as it was; 0 moved to the Trash first.\n");

    std::string other = fresh_dir("restored-2");
    // The unknown path comes before a.txt, so the restore must stop without going on to a path it
    // could have restored. The totals are still printed.
    Ran stopped = run_open({"restore", f.folder, "latest", "nope", "a.txt", "--to", other});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "Restored 0 files (0 B); 0 were already there as they were; 0 moved to the Trash first.\n");
    EXPECT_TRUE(stopped.err.starts_with("The restore stopped: that isn't in the backup")) << stopped.err;
    EXPECT_FALSE(fs::exists(other + "/a.txt"));

    // In turn: --to without a folder, no path to restore, no word for the backup, and an empty
    // folder name.
    const std::vector<std::vector<std::string>> bad = {
        {"restore", f.folder, "latest", "a.txt", "--to"},
        {"restore", f.folder, "latest", "--to", other},
        {"restore", f.folder, "--to", other},
        {"restore", f.folder, "latest", "a.txt", "--to", ""},
    };
    for (const auto& args : bad) EXPECT_EQ(run_open(args).status, 2) << args.size();
    // This line is well formed but its word matches no backup, so the status is 1 and not 2.
    Ran unmatched = run_open({"restore", f.folder, "1999", "a.txt", "--to", other});
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_EQ(unmatched.err, "No backup matches \"1999\".\n");
}

// A backup holding a file with both set-id bits and another user's owner, restored as
// root into a folder of someone else's (by restore, and by restore-all into a home): it
// comes back theirs and without the bits, unless --same-owners asks for them.
TEST(Browse, Restore_As_Root_Gives_No_Set_Id_Bits_Or_Other_Owners_Unless_Asked) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore other users' owners";
    const std::string home = fresh_dir("setid-home");
    write_text(home + "/bin/tool", "#!/bin/sh\n");
    // The owner has to be set before the mode: on Linux, chown clears the set-id bits of an
    // executable file, so the other order would back up a file without them.
    ASSERT_EQ(::chown((home + "/bin/tool").c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chmod((home + "/bin/tool").c_str(), 06777), 0);
    const std::string folder = fresh_dir("setid") + "/Tanvo Backups";
    make_repo(folder);
    add_backup(folder, home, 1794319500);
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the folder; "TO" is the folder restored into
        bool into_home;
        mode_t bits;
        uid_t owner;
    };
    // 06777 is the set-id bits 06000 plus 0777. The first two cases expect the bits gone and the
    // owner of the target folder, the last expects both as backed up.
    const Case cases[] = {
        {"restore", {"restore", folder, "latest", "bin", "--to", "TO"}, false, 0777, 4242},
        {"restore-all", {"restore-all", folder, "--no-secrets", "--no-networks", "--no-apps"}, true, 0777, 4242},
        {"restore --same-owners",
         {"restore", folder, "latest", "bin", "--to", "TO", "--same-owners"},
         false,
         06777,
         1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string to = fresh_dir("setid-to");
        // 4242 is neither root nor the 1234 in the backup, so the owner found afterwards tells
        // which of the three the restore used.
        ASSERT_EQ(::chown(to.c_str(), 4242, 4242), 0);
        std::vector<std::string> args = {"--password-stdin"};
        // The target is made anew for each case, so its path can only be filled in here.
        // restore-all is given no folder to restore into; HOME below leads it there.
        for (const std::string& a : c.args) args.push_back(a == "TO" ? to : a);
        const Ran r = run_tool(args, password + "\n", {"HOME=" + to, "XDG_DATA_HOME=" + to + "/.local/share"});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st{};
        ASSERT_EQ(::lstat((to + "/bin/tool").c_str(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.bits);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.owner);
    }
}

// Two backups in one minute: the list tells them to the second, a time to the minute is
// refused with both listed, and a time to the second, a name's start or a date picks one.
TEST(Browse, Two_Backups_Of_One_Minute_Are_Told_Apart) {
    const std::string home = fresh_dir("minute-home");
    write_text(home + "/notes.txt", "first");
    const std::string folder = fresh_dir("minute") + "/Tanvo Backups";
    make_repo(folder);
    const auto first = add_backup(folder, home, 1794319503);
    write_text(home + "/notes.txt", "second, later");
    const auto second = add_backup(folder, home, 1794319547);
    // The computer's name is padded to 12 characters and followed by one blank, so "desk" is
    // followed by nine.
    const std::string tail = "  desk         " + home + "  1 file, ";
    Ran list = run_open({"snapshots", folder});
    EXPECT_EQ(list.out, first.name.substr(0, 8) + "  2026-11-10 14:05:03" + tail + "5 B\n" + second.name.substr(0, 8) +
                            "  2026-11-10 14:05:47" + tail + "13 B\n");
    // The list above runs from oldest to newest, while the refusal names the newest first.
    Ran both = run_open({"ls", folder, "2026-11-10 14:05", "notes.txt"});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err,
              "\"2026-11-10 14:05\" could be any of these backups; give the start of its name, or its time "
              "to the second:\n  " +
                  second.name.substr(0, 8) + "  2026-11-10 14:05:47" + tail + "13 B\n  " + first.name.substr(0, 8) +
                  "  2026-11-10 14:05:03" + tail + "5 B\n");
    struct Case {
        std::string when;
        const char* size;
    };
    // The file's size tells which backup was read: 5 B for the first, 13 B for the second. A date
    // alone isn't refused as the minute was; it takes the day's newest.
    for (const Case& c : {Case{"2026-11-10 14:05:03", "5 B"}, Case{first.name.substr(0, 8), "5 B"},
                          Case{"2026-11-10", "13 B"}, Case{"latest", "13 B"}}) {
        SCOPED_TRACE(c.when);
        Ran one = run_open({"ls", folder, c.when, "notes.txt"});
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_NE(one.out.find(std::string(c.size) + "  "), std::string::npos) << one.out;
    }
}

}  // namespace
}  // namespace backuptool

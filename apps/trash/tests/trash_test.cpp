// Bin records written and read back, and entries restored without replacing anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "apps/trash/trash.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// Reads the whole file. One that can't be opened gives an empty string, so comparing with
// non-empty text also proves that the file is there.
std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes the parent folders first and replaces what the file held. The stream is a temporary, so it
// is closed, with the text written out, before the function returns.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// The move callback put() expects: 0 on success, otherwise errno. With RENAME_NOREPLACE a taken
// target gives EEXIST, the one error that makes put() go on to the next numbered name.
int rename_to(const fs::path& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

// Bins the same name three times, then a name whose stored file has no record, then an item whose
// move fails, checking after each what is left in info/.
TEST(Trash, PutNumbersNamesAndMakesPrivateRecords) {
    testkit::Temp_Dir dir;
    const fs::path bin = dir.path / "Trash", pics = dir.path / "my pics";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // The move takes the source away, so each round writes it again under the same name.
        write(pics / "a#1.png", "x" + std::to_string(i));
        auto put = trash::put(bin, "a#1.png", (pics / "a#1.png").string(),
                              [&](const std::string& to) { return rename_to(pics / "a#1.png", to); });
        ASSERT_TRUE(put) << put.error();
        names.push_back(put->name);
        struct stat st{};
        ASSERT_EQ(::stat(put->record.c_str(), &st), 0);
        // The mask drops the file type bits, leaving the permissions given when put() creates the
        // record.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The record is read back through the reader itself. This bin's name isn't one a drive bin
        // has, so the path comes back only because it was recorded as absolute.
        EXPECT_EQ(trash::trash_orig_path(put->record), (pics / "a#1.png").string());
        // rfind() with position 0 matches only at the start, so this checks a prefix and leaves
        // the date itself open. The space becomes %20 and the # becomes %23, while the slashes
        // stay.
        EXPECT_EQ(text_of(put->record).rfind("[Trash Info]\nPath=" + dir.path.string() + "/my%20pics/a%231.png\n"
                                             "DeletionDate=", 0),
                  0u);
    }
    // The first free name is the plain one, and numbering then starts at 2, not 1.
    EXPECT_EQ(names, (std::vector<std::string>{"a#1.png", "a#1.png.2", "a#1.png.3"}));
    // A file already in the bin without its record is never replaced: the next name is taken.
    write(bin / "files" / "b.png", "old");
    // No record named b.png.trashinfo exists, so put() creates one, gets EEXIST from the move,
    // removes that record again and succeeds with b.png.2.
    write(pics / "b.png", "new");
    auto put = trash::put(bin, "b.png", (pics / "b.png").string(),
                          [&](const std::string& to) { return rename_to(pics / "b.png", to); });
    ASSERT_TRUE(put);
    EXPECT_EQ(put->name, "b.png.2");
    EXPECT_EQ(text_of(bin / "files" / "b.png"), "old");
    EXPECT_FALSE(fs::exists(bin / "info" / "b.png.trashinfo")) << "the record of the name not taken is gone";
    // A move that fails leaves no record.
    auto failed = trash::put(bin, "c.png", "/nowhere/c.png", [](const std::string&) { return EXDEV; });
    // EXDEV isn't a name clash, so put() gives up after the first attempt and hands the callback's
    // error back unchanged.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), EXDEV);
    EXPECT_FALSE(fs::exists(bin / "info" / "c.png.trashinfo"));
}

// Covers how a record's text becomes a path, and then how records_from() picks records by that
// path.
TEST(Trash, RecordsNameWhatTheySay) {
    testkit::Temp_Dir dir;
    const std::string uid = std::to_string(::getuid());
    const fs::path drive = dir.path / "drive";
    // An empty `origin` means that the record must be refused.
    struct Case {
        fs::path record;
        std::string text, origin;
    };
    // The first two records lie in bins known by name, so their relative paths start at `drive`.
    // The folders named home/Trash match no known bin and accept absolute paths only. In the third
    // case %41 decodes to A, the malformed %zz stays as it is, and the first Path= line wins over
    // the second. The others are refused for a ".." part, an empty Path= (lower-case path= doesn't
    // count) or no Path= line.
    const Case cases[] = {
        {drive / (".Trash-" + uid) / "info/a.trashinfo", "[Trash Info]\nPath=a%20b.png\n", (drive / "a b.png").string()},
        {drive / ".Trash" / uid / "info/b.trashinfo", "[Trash Info]\r\nPath=sub/b.png\r\n", (drive / "sub/b.png").string()},
        {dir.path / "home/Trash/info/c.trashinfo", "Path=/p/%41%zz.png\nPath=/other.png\n", "/p/A%zz.png"},
        {dir.path / "home/Trash/info/d.trashinfo", "[Trash Info]\nPath=/p/../etc/passwd\n", ""},
        {dir.path / "home/Trash/info/e.trashinfo", "[Trash Info]\nPath=..\n", ""},
        {dir.path / "home/Trash/info/f.trashinfo", "[Trash Info]\npath=/p/x.png\nPath=\n", ""},
        {dir.path / "home/Trash/info/g.trashinfo", "[Trash Info]\nDeletionDate=2024\n", ""},
    };
    for (const Case& c : cases) {
        write(c.record, c.text);
        EXPECT_EQ(trash::trash_orig_path(c.record), c.origin) << c.text;
    }
    // A record that can't be read gives the same empty answer as one that is refused.
    EXPECT_EQ(trash::trash_orig_path((dir.path / "missing.trashinfo").string()), "");
    // Three records of one path, one of another, and a name without the ending.
    const fs::path info = dir.path / "bin/info";
    // The first letter of the file name picks the recorded path, so the three x records all name
    // /p/x.png and the y record names /p/y.png.
    for (const char* n : {"x.png.trashinfo", "x.png.2.trashinfo", "y.png.trashinfo", "x.png.3.trashinfo"})
        write(info / n, std::string("[Trash Info]\nPath=/p/") + (n[0] == 'x' ? "x" : "y") + ".png\n");
    // Its text names the path being looked for, so only the check of the ending keeps it out of
    // the result.
    write(info / "x.png.trashinf", "[Trash Info]\nPath=/p/x.png\n");
    // The first bin doesn't exist; it must be skipped without stopping the search in the second.
    auto found = trash::records_from("/p/x.png", {(dir.path / "none").string(), (dir.path / "bin").string()});
    // Folder entries come in no fixed order, so the result is sorted before it is compared.
    std::ranges::sort(found);
    EXPECT_EQ(found, (std::vector<std::string>{(info / "x.png.2.trashinfo").string(), (info / "x.png.3.trashinfo").string(),
                                               (info / "x.png.trashinfo").string()}));
}

// Takes restore() through its success, then a taken name, a record that names another path and a
// missing stored file.
TEST(Trash, RestoreNeverReplaces) {
    testkit::Temp_Dir dir;
    const fs::path bin = dir.path / "Trash", pics = dir.path / "pics";
    // Creates a file whose text is its own name, bins it and returns the path of its record. On
    // failure the expectation is noted and an empty string comes back.
    auto bin_one = [&](const char* name) {
        write(pics / name, name);
        auto put = trash::put(bin, name, (pics / name).string(),
                              [&](const std::string& to) { return rename_to(pics / name, to); });
        EXPECT_TRUE(put);
        return put ? put->record : std::string();
    };
    // Back where it was, the folder made again when it went.
    const std::string a = bin_one("a.png");
    // Removing the folder makes restore() create the parent again before it can move the file.
    fs::remove_all(pics);
    EXPECT_EQ(trash::restore(a, (pics / "a.png").string()), trash::Restore_Error::None);
    EXPECT_EQ(text_of(pics / "a.png"), "a.png");
    EXPECT_FALSE(fs::exists(a)) << "the record goes with it";
    // Something else took the name: the bin keeps the entry and its record.
    const std::string b = bin_one("b.png");
    // The former path is occupied after binning, so restore() has to leave three things alone: the
    // new file, the stored file and the record.
    write(pics / "b.png", "another");
    EXPECT_EQ(trash::restore(b, (pics / "b.png").string()), trash::Restore_Error::Name_Taken);
    EXPECT_EQ(text_of(pics / "b.png"), "another");
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(bin / "files/b.png"));
    // A record naming another path, or a stored file that went.
    EXPECT_EQ(trash::restore(b, (pics / "c.png").string()), trash::Restore_Error::Gone);
    // Here the record is intact and names the right path, but the file it belongs to is deleted,
    // which has to give Gone as well.
    const std::string d = bin_one("d.png");
    fs::remove(bin / "files/d.png");
    EXPECT_EQ(trash::restore(d, (pics / "d.png").string()), trash::Restore_Error::Gone);
    EXPECT_EQ(trash::reason(trash::Restore_Error::Name_Taken), "something else has its name there now");
}

// A drive of its own (a tmpfs in a mount namespace of a child): its bins come first, and
// a record there with a relative path names the file on that drive.
TEST(Trash, ADrivesOwnBins) {
    testkit::Temp_Dir dir;
    const fs::path drive = dir.path / "drive";
    fs::create_directories(drive);
    // The mount namespace is changed in a child so that this process keeps its own view of the
    // mounts. The child reports through its exit code, since failed expectations there wouldn't
    // reach the parent, and leaves by _exit() so that it doesn't run the destructor of `dir`.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The mounts are made private first; otherwise the tmpfs could spread back to the parent's
        // namespace. Code 77 says that the setup wasn't permitted, which the parent turns into a
        // skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", drive.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        write(drive / "pics/a b.png", "x");
        const std::string uid = std::to_string(::getuid());
        // The search for the drive's top climbs from drive/pics to drive and stops there, because
        // the parent of drive is on another device.
        const auto bins = trash::bins_for((drive / "pics/a b.png").string());
        if (bins.size() != 3 || bins[0] != (drive / (".Trash-" + uid)).string() ||
            bins[1] != (drive / ".Trash" / uid).string() || bins[2] != trash::home_bin())
            ::_exit(1);
        // The recorded path is relative to the drive's top. The steps below work only if it is
        // joined to `drive` when it is read back.
        auto put = trash::put(bins[0], "a b.png", "pics/a b.png",
                              [&](const std::string& to) { return rename_to(drive / "pics/a b.png", to); });
        if (!put) ::_exit(2);
        // All three bins are searched, and the full path must match this one record and no other.
        if (trash::records_from((drive / "pics/a b.png").string(), bins) != std::vector<std::string>{put->record})
            ::_exit(3);
        if (trash::restore(put->record, (drive / "pics/a b.png").string()) != trash::Restore_Error::None) ::_exit(4);
        ::_exit(fs::exists(drive / "pics/a b.png") ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Must come before the comparison with 0, or a system without mount namespaces would count as
    // a failure.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 bins, 2 put, 3 records, 4 restore, 5 the file";
}

// These answers come from the text of the path alone, so none of the files or drives named here
// has to exist.
TEST(Trash, WhichBinHoldsAPath) {
    const std::string uid = std::to_string(::getuid()), home = trash::home_bin();
    const std::string usb = "/media/usb/.Trash-" + uid, shared = "/media/usb/.Trash/" + uid;
    // `root` is the expected answer of trash_root_of(), `in` that of in_trash() and `top` that of
    // is_trash_top().
    struct Case {
        std::string path, root;
        bool in, top;
    };
    // A bin's root isn't in the trash, its files/ folder is, and only direct children of files/
    // are top entries. Two cases guard against matching a mere prefix: home + "can" is a folder
    // whose name starts like the bin's, and the user id followed by 0 is a different id.
    const Case cases[] = {
        {home, home, false, false},
        {home + "/files", home, true, false},
        {home + "/files/a.txt", home, true, true},
        {home + "/files/dir/b.txt", home, true, false},
        {home + "can/files/a.txt", "", false, false},
        {usb + "/files/a", usb, true, true},
        {usb, usb, false, false},
        {shared + "/files/x/y", shared, true, false},
        {"/media/usb/.Trash-" + uid + "0/files/a", "", false, false},
        {"/home/someone/a.txt", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trash::trash_root_of(c.path), c.root) << c.path;
        EXPECT_EQ(trash::in_trash(c.path), c.in) << c.path;
        EXPECT_EQ(trash::is_trash_top(c.path), c.top) << c.path;
    }
    // Only the last part of the path is used. A path in no bin gets its record name in the home
    // bin.
    EXPECT_EQ(trash::trash_info_for(usb + "/files/a"), usb + "/info/a.trashinfo");
    EXPECT_EQ(trash::trash_info_for("/elsewhere/b.txt"), home + "/info/b.txt.trashinfo");
}

// Drive bins read relative paths from the drive's top and never name a place off it;
// the home bin's must be absolute.
TEST(Trash, RecordsStayOnTheirDrive) {
    testkit::Temp_Dir dir;
    const std::string uid = std::to_string(::getuid());
    const fs::path usb = dir.path / "usb", bin = usb / (".Trash-" + uid);
    write(bin / "info/in.trashinfo", "[Trash Info]\nPath=docs/x.txt\n");
    write(bin / "info/abs.trashinfo", "[Trash Info]\nPath=" + (usb / "y.txt").string() + "\n");
    write(bin / "info/out.trashinfo", "[Trash Info]\nPath=/etc/passwd\n");
    // %2F decodes to a slash, so this path is absolute once decoded. The test for a leading slash
    // has to run on the decoded text, or the record would pass as relative.
    write(bin / "info/slash.trashinfo", "[Trash Info]\nPath=%2Fhome%2Fa%20b\n");
    EXPECT_EQ(trash::trash_orig_path(bin / "info/in.trashinfo"), (usb / "docs/x.txt").string());
    EXPECT_EQ(trash::trash_orig_path(bin / "info/abs.trashinfo"), (usb / "y.txt").string());
    EXPECT_EQ(trash::trash_orig_path(bin / "info/out.trashinfo"), "");
    EXPECT_EQ(trash::trash_orig_path(bin / "info/slash.trashinfo"), "");
    // These two records go into home_bin() itself and not below `dir`, so they are removed by hand
    // at the end.
    const fs::path home_info = fs::path(trash::home_bin()) / "info";
    write(home_info / "rel.trashinfo", "[Trash Info]\nPath=docs/x.txt\n");
    write(home_info / "sp.trashinfo", "[Trash Info]\nPath=%2Fhome%2Fa%20b\n");
    // The home bin has no drive top to start from, so a relative path names nothing.
    EXPECT_EQ(trash::trash_orig_path(home_info / "rel.trashinfo"), "");
    EXPECT_EQ(trash::trash_orig_path(home_info / "sp.trashinfo"), "/home/a b");
    fs::remove(home_info / "rel.trashinfo");
    fs::remove(home_info / "sp.trashinfo");
}

// A drive bin is used only when it, its files/ and its info/ are real folders of this
// user: a files/ that links to a decoy home is never written through.
TEST(Trash, DriveBinsThatAreLinksDontCount) {
    testkit::Temp_Dir dir;
    const std::string uid = std::to_string(::getuid());
    // `good` has a proper bin, `linked` one whose files/ is a link, and `root_link` a bin that is
    // itself a link. `sticky` and `plain` both have a shared .Trash and differ only in the sticky
    // bit.
    const fs::path good = dir.path / "good", linked = dir.path / "linked", decoy = dir.path / "decoy";
    const fs::path sticky = dir.path / "sticky", plain = dir.path / "plain", root_link = dir.path / "root_link";
    // info/ is left out on purpose: a missing part doesn't rule a bin out, only a wrong one does.
    fs::create_directories(good / (".Trash-" + uid) / "files");
    fs::create_directories(decoy);
    fs::create_directories(linked / (".Trash-" + uid) / "info");
    fs::create_directory_symlink(decoy, linked / (".Trash-" + uid) / "files");
    fs::create_directories(sticky / ".Trash" / uid);
    ::chmod((sticky / ".Trash").c_str(), 01777);
    fs::create_directories(plain / ".Trash" / uid);
    fs::create_directories(root_link);
    fs::create_directory_symlink(good / (".Trash-" + uid), root_link / (".Trash-" + uid));
    // The slash after `good` must be trimmed, as the expected root below has no double slash.
    const auto roots = trash::drive_trash_roots(
        {good.string() + "/", linked.string(), sticky.string(), plain.string(), root_link.string()});
    EXPECT_EQ(roots, (std::vector<std::string>{(good / (".Trash-" + uid)).string(), (sticky / ".Trash" / uid).string()}));
    // Putting into a bin whose files/ is a link is refused; the decoy stays empty.
    write(dir.path / "item.txt", "x");
    // files/ passes as a folder when the link is followed, so the refusal comes from the later
    // check that opens it without following links. That happens before a record is created, which
    // is why info/ stays empty.
    auto put = trash::put((linked / (".Trash-" + uid)).string(), "item.txt", "item.txt",
                          [&](const std::string& to) { return rename_to(dir.path / "item.txt", to); });
    EXPECT_FALSE(put);
    EXPECT_TRUE(fs::is_empty(decoy));
    EXPECT_TRUE(fs::exists(dir.path / "item.txt"));
    EXPECT_TRUE(fs::is_empty(linked / (".Trash-" + uid) / "info"));
}

TEST(Trash, RecordsGoWithBinnedItems) {
    // trash_dir() creates both folders, so the files can be written right after it.
    const fs::path bin = trash::trash_dir();
    EXPECT_TRUE(fs::is_directory(bin / "files"));
    EXPECT_TRUE(fs::is_directory(bin / "info"));
    write(bin / "files/w.txt", "");
    write(bin / "info/w.txt.trashinfo", "[Trash Info]\nPath=/w.txt\n");
    write(bin / "files/norecord.txt", "");
    // One item with a record, one without, and one outside the bin that shares the first one's
    // name. trash_info_for() would give that last one the existing w.txt record too, so the check
    // that it lies in a bin is what keeps the record from being added twice.
    const std::vector<std::string> in = {(bin / "files/w.txt").string(), (bin / "files/norecord.txt").string(),
                                         "/elsewhere/w.txt"};
    EXPECT_EQ(trash::with_trash_info(in),
              (std::vector<std::string>{in[0], (bin / "info/w.txt.trashinfo").string(), in[1], in[2]}));
    // Takes away the whole folder that home_bin() names, not just the files written above.
    fs::remove_all(bin);
}

TEST(Trash, EmptyingCountsEveryBinAndLeavesLinkedOnesAlone) {
    testkit::Temp_Dir dir;
    const std::string uid = std::to_string(::getuid());
    const fs::path home = dir.path / "home-bin", drive = dir.path / "drive" / (".Trash-" + uid);
    const fs::path stick = dir.path / "stick" / (".Trash-" + uid), decoy = dir.path / "decoy-home";
    for (const char* n : {"a", "b", "c"}) {
        write(home / "files" / n, "x");
        write(home / "info" / (std::string(n) + ".trashinfo"), "[Trash Info]\nPath=/x\n");
    }
    // A folder with something inside counts as one item, and removing it means emptying it first.
    write(drive / "files/d/inside.txt", "x");
    write(drive / "files/e", "x");
    write(drive / "info/d.trashinfo", "[Trash Info]\nPath=d\n");
    write(drive / "info/e.trashinfo", "[Trash Info]\nPath=e\n");
    // A stick whose bin's files/ leads to a home folder elsewhere.
    write(decoy / ".ssh/id", "secret");
    write(stick / "info/.ssh.trashinfo", "[Trash Info]\nPath=.ssh\n");
    fs::create_directory_symlink(decoy, stick / "files");

    const trash::Bin_Scan scan = trash::scan_bins({home.string(), drive.string(), stick.string()});
    // Three items in home and two in drive make 5; with one record each that is 10 paths. The
    // stick adds nothing, not even its readable info/ folder.
    EXPECT_EQ(scan.items, 5);
    EXPECT_EQ(scan.paths.size(), 10u);
    for (const std::string& p : scan.paths) EXPECT_FALSE(p.starts_with(stick.string())) << p;

    // Removal goes through the bin's own folders: never through the link.
    const auto through_link = trash::remove_binned((stick / "files/.ssh").string());
    EXPECT_FALSE(through_link);
    EXPECT_EQ(text_of(decoy / ".ssh/id"), "secret");

    // Paths in `home` are skipped here, as its folder name isn't one that trash_root_of() knows;
    // the check of the emptied folders is therefore made on `drive`.
    for (const std::string& p : scan.paths) {
        // The drive bins are found by name: these live below the temporary folder.
        if (!trash::trash_root_of(p).empty()) {
            EXPECT_TRUE(trash::remove_binned(p)) << p;
        }
    }
    EXPECT_TRUE(fs::is_empty(drive / "files"));
    EXPECT_TRUE(fs::is_empty(drive / "info"));
    EXPECT_TRUE(fs::exists(decoy / ".ssh/id"));
    // Only entries directly in a bin's two folders are removed this way.
    EXPECT_EQ(trash::remove_binned((dir.path / "decoy-home/.ssh").string()).error(), EINVAL);
    // The parent of files/ is the bin's root, so the folder itself can't be removed as if it were
    // an entry.
    EXPECT_EQ(trash::remove_binned((drive / "files").string()).error(), EINVAL);
}

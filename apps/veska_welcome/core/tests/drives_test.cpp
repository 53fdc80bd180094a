// Finding the places that hold backups, over repositories made by the backup engine: the
// folders of the environment, drives in the mount table (in a mount namespace of the
// test's own, with tmpfs on /media and /run/media), gvfs shares and remembered folders.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_welcome {
namespace {

// The key file's text with its host replaced.
std::string with_host(const fs::path& key, const std::string& host) {
    std::ifstream in(key);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // The search starts behind the colon so that the quotes of the key itself are skipped. In
    // "host": "desk" it lands on the quote before desk, and the 4 characters up to the next quote
    // are replaced.
    std::size_t open = text.find('"', text.find(':', text.find("\"host\"")) + 1);
    text.replace(open + 1, text.find('"', open + 1) - open - 1, host);
    return text;
}

// A repository in `folder`/Tanvo Backups (or in `folder` itself) with one key file per
// host of `hosts` (the engine writes two, with this computer's name; copies make more).
std::string make_backups(const fs::path& folder, std::vector<std::string> hosts = {}, bool inside = true) {
    // With `inside` false the folder itself becomes the repository, for the tests that need one
    // without the usual subfolder.
    const fs::path root = inside ? folder / "Tanvo Backups" : folder;
    fs::create_directories(root.parent_path());
    backuptool::test::make_repo(root.string());
    std::vector<fs::path> keys;
    // The paths are collected before anything is written: whether a file added during a directory
    // walk turns up in it is unspecified.
    for (const auto& entry : fs::directory_iterator(root / "keys")) keys.push_back(entry.path());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        std::string text = with_host(keys[0], hosts[i]);
        // With two key files and the hosts laptop, desk, laptop, the first two are overwritten and
        // the third becomes more2.json. keys[0] is read again each time; that its host was already
        // changed doesn't matter, since whatever stands there is replaced.
        fs::path to = i < keys.size() ? keys[i] : root / "keys" / ("more" + std::to_string(i) + ".json");
        std::ofstream(to, std::ios::binary | std::ios::trunc) << text;
    }
    return root.string();
}

// Keeps order and repeats, so one comparison checks the places, their order and that none is
// listed twice.
std::vector<std::string> roots(const std::vector<Drive>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.root);
    return out;
}

TEST(Welcome_Drives, NamedFoldersComeFirstThenTheRememberedOnesAndNothingMounted) {
    testkit::Temp_Dir dir{"drives"};
    const std::string a = make_backups(dir.path / "a"), b = make_backups(dir.path / "b");
    const std::string c = make_backups(dir.path / "c"), share = make_backups(dir.path / "run/gvfs/sftp:host=box");
    fs::create_directories(dir.path / "empty");
    // Points the search for shares at the test's own folder, so shares of the person running the
    // test can't appear in the lists.
    testkit::Env_Guard run{"XDG_RUNTIME_DIR", (dir.path / "run").string()};
    {
        // The value reads a::empty:b. The empty part between the two colons has to be passed over,
        // as has the folder without backups. The inner scope ends this setting before the blank
        // one is made.
        testkit::Env_Guard named{
            "TANVO_WELCOME_DRIVES",
            (dir.path / "a").string() + "::" + (dir.path / "empty").string() + ":" + (dir.path / "b").string()};
        // The remembered folders are c and then a. As a is already listed from the environment,
        // just c is added, at the end. The mount table is empty, so no drive comes from there.
        auto found = look_drives({(dir.path / "c").string(), (dir.path / "a").string()}, "");
        EXPECT_EQ(roots(found), (std::vector<std::string>{a, b, c}))
            << "the empty folder isn't listed, a second find of a adds nothing, the share isn't looked at";
        ASSERT_EQ(found.size(), 3u);
        // `mount` is the folder that was looked in and `root` the repository inside it; the name
        // is taken from the folder.
        EXPECT_EQ(found[0].mount, (dir.path / "a").string());
        EXPECT_EQ(found[0].name, "a");
        EXPECT_FALSE(found[0].share);
    }
    testkit::Env_Guard blank{"TANVO_WELCOME_DRIVES", ""};
    auto found = look_drives({(dir.path / "c").string()}, "");
    EXPECT_EQ(roots(found), (std::vector<std::string>{share, c})) << "an empty value is ignored: shares, then folders";
    ASSERT_FALSE(found.empty());
    // The share's folder is called sftp:host=box, and the host alone is shown.
    EXPECT_EQ(found[0].name, "box");
    EXPECT_TRUE(found[0].share);
}

TEST(Welcome_Drives, OneFolderTriedByItsBackupsFolderElseItself) {
    testkit::Temp_Dir dir{"drives"};
    testkit::Env_Guard run{"XDG_RUNTIME_DIR", nullptr};
    // Both the folder and its "Tanvo Backups" are repositories: the inner one counts.
    const std::string outer = make_backups(dir.path / "both", {}, false);
    // Made second, inside a folder that is a repository already, so both choices are valid and the
    // preference between them shows.
    const std::string inner = make_backups(dir.path / "both");
    const std::string bare = make_backups(dir.path / "BACKUP");
    std::vector<Drive> found;
    EXPECT_TRUE(add_drive(found, outer));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].root, inner);
    // The path given here ends in Tanvo Backups, yet the place is shown as BACKUP, the folder
    // above. Choosing BACKUP itself next leads to the same root, and so adds nothing.
    EXPECT_TRUE(add_drive(found, bare)) << "the repository folder itself, chosen";
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].mount, (dir.path / "BACKUP").string());
    EXPECT_EQ(found[1].name, "BACKUP");
    EXPECT_TRUE(add_drive(found, (dir.path / "BACKUP").string())) << "found again: true, nothing added";
    EXPECT_EQ(found.size(), 2u);
    // This folder has backups one level further down, in `both` and BACKUP. It gives false because
    // a folder is tried by itself and its backups folder, with no deeper search.
    EXPECT_FALSE(add_drive(found, dir.path.string()));
    EXPECT_FALSE(add_drive(found, (dir.path / "missing").string()));
    EXPECT_EQ(found.size(), 2u);
}

TEST(Welcome_Drives, HostsAreTheKeyFilesComputersAndSayWhoseBackupsTheyAre) {
    testkit::Temp_Dir dir{"drives"};
    make_backups(dir.path / "d", {"laptop", "desk", "laptop"});
    // A key file that is a FIFO is passed over without blocking; a link is not followed.
    const fs::path keys = dir.path / "d/Tanvo Backups/keys";
    // Opening a FIFO for reading waits until someone writes to it, so a search that opened each
    // entry without care would hang here.
    ASSERT_EQ(::mkfifo((keys / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink(*fs::directory_iterator(keys), keys / "link.json");
    std::vector<Drive> found;
    ASSERT_TRUE(add_drive(found, (dir.path / "d").string()));
    // The three key files name laptop twice. The hosts come out once each and in alphabetical
    // order, whatever order the directory gives the files in.
    EXPECT_EQ(found[0].hosts, (std::vector<std::string>{"desk", "laptop"}));
    struct Case {
        std::vector<std::string> hosts;
        std::string words;
    } cases[] = {{{}, "Tanvo backups"},
                 {{"desk"}, "backups from desk"},
                 {{"desk", "laptop"}, "backups from desk and laptop"},
                 {{"desk", "laptop", "tower"}, "backups from desk, laptop and tower"}};
    for (const auto& c : cases) EXPECT_EQ(hosts_words(c.hosts), c.words);
}

// Four of the five repositories made here are found. The names show the rules: the ".local" of a
// server and the port are dropped, %20 becomes a space, and a folder within the share is added at
// the end.
TEST(Welcome_Drives, SharesAreNamedAsGvfsNamesThemAndOnlyFiftyFoldersOfOneAreTried) {
    testkit::Temp_Dir dir{"drives"};
    testkit::Env_Guard blank{"TANVO_WELCOME_DRIVES", nullptr};
    testkit::Env_Guard run{"XDG_RUNTIME_DIR", (dir.path / "run").string()};
    const fs::path gvfs = dir.path / "run/gvfs";
    make_backups(gvfs / "smb-share:server=nas.local,share=photos/archive");
    make_backups(gvfs / "ftp:host=archive,port=2121");
    make_backups(gvfs / "smb-share:server=nas,share=My%20Photos");
    const fs::path many = gvfs / "sftp:host=many";
    for (int i = 0; i < 80; ++i) fs::create_directories(many / ("f" + std::to_string(i)));
    fs::create_directories(many / ".hidden");
    // Which 50 are tried is the listing's order: the first 50 names, less the hidden one.
    std::vector<std::string> listed = backupcore::list_names(many.string());
    std::vector<std::string> plain;
    for (auto& n : listed)
        if (!n.starts_with('.')) plain.push_back(n);
    // plain[49] is the 50th visible folder, the last one tried, and plain[50] the first one
    // beyond. Both repositories go into folders that exist already, so the share's own listing
    // doesn't change.
    const std::string tried_last = make_backups(many / plain[49]);
    make_backups(many / plain[50]);
    auto found = look_drives({}, "");
    std::vector<std::string> names;
    for (const auto& d : found) {
        names.push_back(d.name);
        EXPECT_TRUE(d.share) << d.name;
    }
    // Sorted so that the comparison doesn't depend on the order in which the shares are found.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"archive", "many › " + plain[49], "nas › My Photos", "nas › photos › archive"}))
        << "the 51st folder of the share is not tried";
}

// In a mount namespace of its own, a child process puts tmpfs on /media, /run and /mnt,
// makes repositories there and searches with the mount table `table` ("" for the kernel's).
int search_mounted(const std::string& table, const std::vector<std::string>& want) {
    // The search runs in a child because the new namespace and its mounts would otherwise stay
    // with the test process and affect the tests after it.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Making the mounts private keeps those below from spreading back to the system. Status 77
        // means the setup wasn't allowed, apart from 1 for a wrong list. _exit skips the exit
        // handlers and buffered output inherited from the parent.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        // Everything made here is on tmpfs, in this namespace alone.
        for (const char* at : {"/media", "/run", "/mnt"}) {
            // The error is left unread on purpose: if the folder can't be made, the mount right
            // after fails and ends the child with 77.
            std::error_code ec;
            fs::create_directories(at, ec);
            if (::mount("none", at, "tmpfs", 0, nullptr) != 0) _exit(77);
        }
        testkit::Env_Guard named{"TANVO_WELCOME_DRIVES", nullptr};
        testkit::Env_Guard run{"XDG_RUNTIME_DIR", nullptr};
        // Places that must not be listed: /media itself as a repository, and below it /mnt/disk
        // and /run/mediax/disk, whose path starts with the same letters as /run/media but isn't
        // inside it.
        make_backups("/media", {}, false);
        make_backups("/media/u/A");
        make_backups("/mnt/disk");
        make_backups("/run/mediax/disk");
        if (table.empty()) {
            fs::create_directories("/run/media/u/My Drive");
            // Mounted before the repository is made in it; a mount made afterwards would hide the
            // files. With a given table a plain folder is enough, because the text says what is
            // mounted.
            if (::mount("none", "/run/media/u/My Drive", "tmpfs", 0, nullptr) != 0) _exit(77);
        }
        make_backups("/run/media/u/My Drive");
        std::string text = table;
        if (text.empty()) {
            // Read in the child and after the mounts, so it describes this namespace.
            std::ifstream in("/proc/self/mountinfo");
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
        }
        auto found = look_drives({}, text);
        std::vector<std::string> names;
        for (const auto& d : found) names.push_back(d.name);
        _exit(names == want ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 2, so a crash is told apart from both a wrong list and a
    // skip.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST(Welcome_Drives, MountedDrivesUnderMediaAndRunMediaWithTheirEscapesUndone) {
    // The kernel writes a space in a mount point as \040. The last full row ends in a carriage
    // return and the row after it has too few fields; neither may upset the rows before.
    const std::string table =
        "30 1 0:26 / /run/media/u/My\\040Drive rw,relatime shared:1 - tmpfs none rw\n"
        "31 1 0:27 / /media rw,relatime shared:2 - tmpfs none rw\n"
        "32 1 0:28 / /mnt/disk rw,relatime shared:3 - ext4 /dev/sdb1 rw\n"
        "33 1 0:29 / /run/mediax/disk rw,relatime shared:4 - ext4 /dev/sdc1 rw\n"
        "34 1 0:30 / /media/u/A rw,relatime shared:5 - vfat /dev/sdd1 rw\r\n"
        "short line\n";
    int got = search_mounted(table, {"My Drive", "A"});
    if (got == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(got, 0) << "the table's drives, in its order; /media alone, /mnt and /run/mediax passed over";
    // /media/u/A holds a repository here too, but it is a plain folder on the /media mount and has
    // no row of its own, so My Drive is found alone.
    EXPECT_EQ(search_mounted("", {"My Drive"}), 0) << "the kernel's own table, with its \\040";
}

}  // namespace
}  // namespace veska_welcome

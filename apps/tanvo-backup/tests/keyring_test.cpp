// remember and auto with the real keyring daemon: a computer set up once backs up with no
// password, its key never leaves in the secrets a backup keeps, and a locked keyring
// leaves nothing behind. The mount table and block devices come from a fixture tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "apps/backupcore/backupcore.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"
#include "sys/spawn/spawn.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

// The target is stored as text and read relative to the folder the link is in, so it needn't exist
// yet. The link itself must be new: create_symlink throws when the name is taken.
void link(const fs::path& at, const std::string& target) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

// /proc/self/mountinfo, /dev and /sys as the tool reads them through TANVO_SYSTEM_ROOT.
struct System_Tree {
    fs::path root;
    // Text of the whole mount table so far; mount() adds to it and writes the file out again.
    std::string mounts;
    explicit System_Tree(const fs::path& r) : root(r) {}
    // Makes the three places a partition shows up. For sda and sda2 they are the folder
    // sys/devices/block/sda/sda2 with its "partition" file, the link sys/class/block/sda2 leading
    // there, and an empty file for dev/sda2. Following the link and going up one folder gives the
    // disk, sda.
    void partition(const std::string& disk, const std::string& part) {
        fs::path devs = root / "sys/devices/block" / disk / part;
        fs::create_directories(devs);
        write_text((devs / "partition").string(), "1\n");
        link(root / "sys/class/block" / part, "../../devices/block/" + disk + "/" + part);
        write_text((root / "dev" / part).string(), "");
    }
    // Makes a device that lies over another one, as an encrypted or logical volume does. The entry
    // in "slaves" tells what is underneath by its name; its target, under "x", isn't made here, so
    // nothing can be learned by following it.
    void mapped(const std::string& name, const std::string& over) {
        fs::path devs = root / "sys/devices/virtual/block" / name;
        link(devs / "slaves" / over, "../../../../block/x/" + over);
        link(root / "sys/class/block" / name, "../../devices/virtual/block/" + name);
        write_text((root / "dev" / name).string(), "");
    }
    // Adds one line in mountinfo's layout, for example "20 1 8:1 / / rw - ext4 /dev/sda2 rw", and
    // writes the file again with all lines so far. The device number is 8:1 on each line, so
    // mounts can be told apart only by their source. Spaces aren't escaped as mountinfo requires,
    // so neither the point nor the source may contain one.
    void mount(const std::string& point, const std::string& fstype, const std::string& source) {
        // Shared by all trees in the process, so that ids don't repeat.
        static int id = 20;
        mounts += std::to_string(id++) + " 1 8:1 / " + point + " rw - " + fstype + " " + source + " rw\n";
        write_text((root / "proc/self/mountinfo").string(), mounts);
    }
    // Has to be passed to a run for it to see this tree; remember() below does so.
    std::string env() const { return "TANVO_SYSTEM_ROOT=" + root.string(); }
};

// Names that can't be read as key files are passed over, so the result may be shorter than the
// folder's listing. The repository is opened and closed here, which leaves no handle to get in the
// way of the next run.
std::vector<backupcore::Key_File> key_files(const std::string& folder) {
    auto repo = open_repo(folder);
    std::vector<backupcore::Key_File> out;
    for (const auto& name : backupcore::list_names(folder + "/keys"))
        if (auto k = backupcore::read_key_file(*repo, name)) out.push_back(*k);
    backupcore::repo_close(repo);
    return out;
}

// Counts the key files that belong to computers, leaving out those for the password and the
// recovery key. The comparison adds 1 or 0.
int machine_keys(const std::string& folder) {
    int n = 0;
    for (const auto& k : key_files(folder)) n += k.kind == "machine";
    return n;
}

struct Remembered : ::testing::Test {
    Desk desk;
    // Built from desk's folder, so desk has to be declared first: members are initialised in the
    // order they are declared.
    System_Tree sys{desk.dir.path / "system"};
    std::string disk, repo;
    // The system runs from sda and the backups go to sdb, so the destination counts as a separate
    // disk and remember accepts it. Tests that need a refusal add partitions of sda.
    void SetUp() override {
        disk = (desk.dir.path / "disk").string();
        repo = disk + "/Tanvo Backups";
        make_repo(repo);
        sys.partition("sda", "sda2");
        sys.partition("sdb", "sdb1");
        sys.mount("/", "ext4", "/dev/sda2");
        sys.mount(disk, "ext4", "/dev/sdb1");
        // The one file in Home, which is why the first automatic run reports last_files as 1.
        write_text(desk.home + "/Documents/letter.txt", "Dear Ann,\n");
    }
    // Sets up backing up to the disk, with the password on standard input. It names the folder
    // above the repository, so "Tanvo Backups" has to be found inside it; more takes options such
    // as "--every".
    Ran remember(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--password-stdin", "remember", disk};
        args.insert(args.end(), more.begin(), more.end());
        return desk.tool(args, password + "\n", {sys.env()});
    }
};

TEST_F(Remembered, ThenAutoBacksUpWithNoPasswordAndKeepsTheKeyOutOfTheSecrets) {
    desk.start_keyring();
    desk.start_notifier();
    desk.start_logind();
    // The accented letter makes the secret more than plain ASCII, so a change of encoding on the
    // way would show up below.
    ASSERT_TRUE(desk.store_secret("wifi pass é", {"service", "mail", "account", "ann"}, "Mail"));
    // Has the same service as the tool's own item but another application. It must be kept in the
    // backup, which shows that the tool's key is left out by application and not by service alone.
    ASSERT_TRUE(desk.store_secret("other-app", {"service", "Tanvo Backups", "application", "notes"}, "Notes"));

    Ran r = remember();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "This computer now backs up to the folder disk every hour.\n");
    EXPECT_EQ(machine_keys(repo), 1);
    // The schedule is given in minutes, and 1440 is a whole day, so the sentence says "once a day"
    // and not "every 24 hours".
    Ran again = remember({"--every", "1440"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "This computer now backs up to the folder disk once a day.\n");
    EXPECT_EQ(machine_keys(repo), 1);  // the first key went
    // Searches with both attributes of the tool's own item. Each item found is headed by its path
    // in square brackets, so counting "[" counts items.
    std::string items = desk.secret_search({"service", "Tanvo Backups", "application", "veska"});
    EXPECT_EQ(std::count(items.begin(), items.end(), '['), 1) << items;  // one item, replaced
    // The settings keep the place and the repository's folder name apart: path is the disk, folder
    // is the name inside it.
    Settings s = parse_settings(read_text(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tanvo/backup.conf"));
    EXPECT_EQ(s.path, disk);
    EXPECT_EQ(s.folder, "Tanvo Backups");
    EXPECT_EQ(s.every, 1440);

    // No password is passed in any form, so the run can open the repository only with the key from
    // the keyring.
    Ran run = desk.tool({"auto", "--now"});
    ASSERT_EQ(run.status, 0) << desk.state_text();
    // A good automatic run prints nothing; what happened is read from the state file.
    EXPECT_TRUE(run.out.empty() && run.err.empty());
    State st = parse_state(desk.state_text());
    EXPECT_GT(st.last_ok, 0);
    EXPECT_EQ(st.last_error, "");
    EXPECT_EQ(st.last_files, 1);
    // The status file is there only while a run is going on, so a finished run must have removed
    // it.
    EXPECT_FALSE(fs::exists(desk.status_file()));
    // The run must have asked logind to hold off sleep while it worked.
    EXPECT_NE(desk.logind_log().find("Inhibit \"sleep\" \"Backups\""), std::string::npos) << desk.logind_log();
    EXPECT_TRUE(fs::exists(repo + "/tools/FORMAT.md"));
    EXPECT_EQ(fs::status(repo + "/tools/tanvo-backup").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_TRUE(fs::exists(repo + "/tools/tanvo-backup.stamp"));
    EXPECT_GE(st.last_thin, st.last_try);  // thinned, the first time in a day

    // The program's copy is written again only when its stamp says another build runs.
    const auto copied = fs::last_write_time(repo + "/tools/tanvo-backup");
    // The stamp matches the program that runs, so the copy's write time has to stay as it was.
    // Each of these runs also adds a snapshot, which the count of three below relies on.
    ASSERT_EQ(desk.tool({"auto", "--now"}).status, 0);
    EXPECT_EQ(fs::last_write_time(repo + "/tools/tanvo-backup"), copied);
    // A stamp that fits no build must lead to a new copy of the program and a new stamp, and
    // FORMAT.md must get its proper text back along with them.
    write_text(repo + "/tools/tanvo-backup.stamp", "1 2 3\n");
    write_text(repo + "/tools/FORMAT.md", "changed");
    ASSERT_EQ(desk.tool({"auto", "--now"}).status, 0);
    EXPECT_NE(fs::last_write_time(repo + "/tools/tanvo-backup"), copied);
    EXPECT_NE(read_text(repo + "/tools/tanvo-backup.stamp"), "1 2 3\n");
    EXPECT_TRUE(read_text(repo + "/tools/FORMAT.md").starts_with("# The Tanvo Backups repository format"));

    // The secrets the backup kept: the user's, byte for byte, never this computer's key.
    auto opened = open_repo(repo);
    auto snaps = backupcore::snapshots(*opened);
    ASSERT_EQ(snaps.size(), 3u);
    // st was read after the first of the three runs, so a match at index 0 also shows that
    // snapshots() lists the oldest first.
    EXPECT_EQ(snaps[0].name, st.last_snapshot);
    // A snapshot holds only the id of its secrets, as text. The items are in an object of their
    // own, which is read through that id.
    auto id = backupcore::parse_id(snaps[0].secrets);
    ASSERT_TRUE(id);
    backupcore::Reader reader(*opened);
    auto bytes = backupcore::read_object(reader, *id);
    ASSERT_TRUE(bytes.has_value());
    auto kept = parse_keyring_items(backupcore::as_text(*bytes));
    ASSERT_TRUE(kept);
    bool mail = false, notes = false;
    for (const auto& item : *kept) {
        // The application "veska" marks the tool's own item. If it were in the backup, the key to
        // the repository would be stored inside the repository.
        for (const auto& [k, v] : item.attributes) EXPECT_FALSE(k == "application" && v == "veska") << item.label;
        if (item.label == "Mail") mail = std::string(item.secret.begin(), item.secret.end()) == "wifi pass é";
        notes = notes || item.label == "Notes";
    }
    EXPECT_TRUE(mail);
    EXPECT_TRUE(notes);  // "Tanvo Backups" of another application is the user's own
    // The reader works on the opened repository, so it is ended before the repository is closed.
    reader_destroy(reader);
    backupcore::repo_close(opened);
    EXPECT_TRUE(desk.notices().empty());
}

TEST_F(Remembered, ALockedKeyringLeavesNoKeyFileBehind) {
    desk.start_keyring();  // makes the login keyring
    desk.stop_keyring();
    // Started a second time without being unlocked: the login keyring now exists but can't be read
    // or written.
    desk.start_keyring(false);
    // Compared with the listing after the failure. A key file whose key was never stored would be
    // of no use to anyone, so remember has to take it back.
    const auto before = backupcore::list_names(repo + "/keys");
    Ran r = remember();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Couldn't keep this computer's key in the login keyring (is it unlocked?).\n");
    EXPECT_EQ(backupcore::list_names(repo + "/keys"), before);
    // Without a stored key the automatic runs couldn't open the repository, so no settings may be
    // written either.
    EXPECT_FALSE(fs::exists(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tanvo/backup.conf"));
    // Nothing of a locked keyring goes into a backup, and nothing asks for it.
    ASSERT_TRUE(desk.store_secret("x", {"service", "mail"}) == false);
    // A backup made by hand with the password doesn't depend on the keyring, so it must succeed
    // while the keyring is locked.
    Ran made = desk.tool({"--password-stdin", "backup", repo, "--no-networks"}, password + "\n");
    ASSERT_EQ(made.status, 0) << made.err;
    auto opened = open_repo(repo);
    auto snaps = backupcore::snapshots(*opened);
    ASSERT_EQ(snaps.size(), 1u);
    // An empty field means the snapshot has no secrets at all, which differs from an id leading to
    // an empty list.
    EXPECT_EQ(snaps[0].secrets, "");
    backupcore::repo_close(opened);
}

TEST_F(Remembered, OtherComputersOfTheSameNameKeepTheirKeys) {
    desk.start_keyring();
    // Another computer called as this one remembered the repository before.
    {
        auto opened = open_repo(repo);
        Secret theirs(32, 7);
        // Added directly and not through remember, so no item in this computer's keyring goes with
        // it. That is all that sets it apart from a key of this computer's own.
        ASSERT_TRUE(backupcore::add_key_file(*opened, backupcore::Key_Kind::Machine, theirs));
        backupcore::repo_close(opened);
    }
    ASSERT_EQ(remember().status, 0);
    // The second run replaces the key of the first, which leaves that one and the other
    // computer's: 2. Removing all machine keys before adding one would give 1, and removing none
    // would give 3.
    ASSERT_EQ(remember().status, 0);
    EXPECT_EQ(machine_keys(repo), 2);
}

TEST_F(Remembered, RefusesHomesFileSystemAndTheSystemDisk) {
    // A null reason means the destination must be accepted.
    struct Case {
        const char* what;
        std::string dest;
        const char* reason;
    };
    const std::string inside_home = desk.home + "/Backups";
    // Has no mount of its own, so it belongs to "/", which is on sda2.
    const std::string on_root = (desk.dir.path / "plain").string();
    const std::string second_partition = (desk.dir.path / "part3").string();
    const std::string volume = (desk.dir.path / "vault").string();
    const std::string other_disk = (desk.dir.path / "usb").string();
    // sda3 is a partition of the disk that "/" is on, and dm-0 lies over sda3. Refusing the volume
    // therefore takes two steps, from dm-0 to sda3 and from there to sda. sdc1 is on a disk of its
    // own and must pass.
    sys.partition("sda", "sda3");
    sys.mapped("dm-0", "sda3");
    sys.partition("sdc", "sdc1");
    sys.mount(second_partition, "ext4", "/dev/sda3");
    sys.mount(volume, "ext4", "/dev/dm-0");
    sys.mount(other_disk, "ext4", "/dev/sdc1");
    const char* home =
        "That's inside your Home, which is what's being backed up. Choose a drive, another disk, or a "
        "network share.";
    const char* system =
        "That's on the disk this computer runs from: if the disk fails, the backup goes with it. "
        "Choose a drive, another disk, or a network share.";
    const Case cases[] = {
        {"inside home", inside_home, home},
        {"on /", on_root, system},
        {"another partition of the system disk", second_partition, system},
        {"a volume over the system disk", volume, system},
        {"a second disk", other_disk, nullptr},
    };
    desk.start_keyring();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each place gets a working repository, so a refusal can only be about where it is.
        make_repo(c.dest + "/Tanvo Backups");
        Ran r = desk.tool({"--password-stdin", "remember", c.dest}, password + "\n", {sys.env()});
        if (c.reason) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string("Couldn't carry on backing up there automatically. ") + c.reason + "\n");
            // A refusal must come before this computer's key is added, or be followed by taking it
            // out again.
            EXPECT_EQ(machine_keys(c.dest + "/Tanvo Backups"), 0);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

TEST_F(Remembered, ARunElsewhereHoldingTheRepositoryAndAKilledRun) {
    desk.start_keyring();
    ASSERT_EQ(remember().status, 0);
    {
        // Another writer holds the repository: the run fails and says why.
        auto opened = open_repo(repo);
        // Held by the test itself until repo_close at the end of the block, so the automatic run
        // meets a live writer and not a stale lock.
        ASSERT_EQ(backupcore::lock_writes(*opened), backupcore::Error::None);
        Ran r = desk.tool({"auto", "--now"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(parse_state(desk.state_text()).last_error, "Another backup to disk is running.");
        EXPECT_FALSE(fs::exists(desk.status_file()));
        backupcore::repo_close(opened);
    }
    // A run killed in the middle leaves its status file and its lock; the next run goes on.
    for (int i = 0; i < 400; ++i)
        write_text(desk.home + "/bulk/" + std::to_string(i),
                   std::string(256 * 1024, char('a' + i % 26)) + std::to_string(i));
    // The 400 files above come to 100 MiB, and the number at the end of each makes them all
    // different. That gives the run enough work to be caught in the middle. It is started directly
    // because the test needs its process id while it is still going.
    spawn::Options o;
    o.argv = {tool_path(), "auto", "--now"};
    o.env = spawn::env_with(desk.env());
    auto child = spawn::start(o);
    ASSERT_TRUE(child.has_value());
    // The status file appearing is the sign that the run is under way; killing earlier might hit
    // it before it had taken anything.
    bool seen = testkit::wait_for([&] { return fs::exists(desk.status_file()); }, std::chrono::seconds(60));
    ::kill(child->pid, SIGKILL);
    ::waitpid(child->pid, nullptr, 0);
    // Checked only after the kill and the wait, so that no child is left running when the test
    // fails here.
    ASSERT_TRUE(seen);
    // Nobody tidies up in between: this run has to get past the dead one's lock and remove its
    // status file by itself.
    Ran next = desk.tool({"auto", "--now"});
    EXPECT_EQ(next.status, 0) << desk.state_text();
    EXPECT_EQ(parse_state(desk.state_text()).last_error, "");
    EXPECT_FALSE(fs::exists(desk.status_file()));
}

}  // namespace
}  // namespace backuptool::test

namespace backuptool::test {
namespace {

TEST(SecretsObject, CarriesAnyBytesAndReadsBack) {
    std::vector<Keyring_Item> items(2);
    items[0].label = "Wi-Fi “Home”";
    items[0].attributes = {{"service", "nm"}, {"ssid", "Home"}};
    // Bytes that plain JSON text can't carry as they are: a zero, a quote, a backslash, and two
    // that aren't valid UTF-8 here. The secret is filled by range, so the zero doesn't cut it
    // short.
    const std::uint8_t raw[] = {0, 1, 0xff, '"', '\\', 0x80};
    items[0].secret.assign(std::begin(raw), std::end(raw));
    items[0].content_type = "application/octet-stream";
    items[1].label = "empty";
    Secret json = keyring_items_json(items);
    const std::string text(json.begin(), json.end());
    // The whole list has to stay on one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\"secret\":\"\""), std::string::npos) << text;
    auto back = parse_keyring_items(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].label, items[0].label);
    EXPECT_EQ((*back)[0].attributes, items[0].attributes);
    EXPECT_EQ((*back)[0].secret, items[0].secret);
    EXPECT_EQ((*back)[0].content_type, "application/octet-stream");
    EXPECT_TRUE((*back)[1].secret.empty());
    // An empty secret is a valid one and must not be confused with one that couldn't be decoded.
    EXPECT_TRUE((*back)[1].decodes);
    // One bad entry doesn't spoil the list. The item whose secret can't be decoded is kept and
    // marked, while the bare string, which isn't an item, is dropped.
    auto odd = parse_keyring_items(R"([{"label":"x","secret":"@@"},"skipped"])");
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);
    EXPECT_FALSE((*odd)[0].decodes);
    // The wrong kind of value and a list cut short are refused altogether, so that damaged data
    // isn't taken for an empty or shorter list.
    EXPECT_FALSE(parse_keyring_items("{}"));
    EXPECT_FALSE(parse_keyring_items("[1,"));
}

}  // namespace
}  // namespace backuptool::test

namespace backuptool::test {
namespace {

TEST_F(Remembered, HowSharesAndFoldersAreFoundAgain) {
    struct Case {
        const char* what;
        std::string dest;
        const char* sentence;
        const char* path_line;  // the settings' "path=" (empty: the destination itself)
        // The address by which a share can be found again when it is mounted elsewhere; empty for
        // a disk.
        const char* uri;
    };
    const std::string gvfs = desk.runtime + "/gvfs";
    const std::string cifs = (desk.dir.path / "cifs").string();
    const std::string usb = (desk.dir.path / "usb").string();
    // All the gvfs shares sit under this one mount, so server, share and user can be learned only
    // from the folder's name. The cifs mount below gives server and share as its source instead.
    sys.mount(gvfs, "fuse.gvfsd-fuse", "gvfsd-fuse");
    sys.mount(cifs, "cifs", "//nas.local/share");
    sys.partition("sdc", "sdc1");
    sys.mount(usb, "ext4", "/dev/sdc1");
    // Escapes are undone for the sentence and kept in the address: "My%20Files" is shown as "My
    // Files" but stays as it is in the smb address. For WebDAV, ssl=true gives davs, and the
    // prefix "%2Fremote.php%2Fdav" becomes the start of the path, followed by "me". On the kernel
    // mount the folder has a real space, so there "sub dir" has to be escaped to "sub%20dir".
    const Case cases[] = {
        {"a Windows share with a domain and a user",
         gvfs + "/smb-share:domain=WG,server=nas.local,share=My%20Files,user=ann%40home/Backups",
         "This computer now backs up to the network share nas › My Files › Backups every hour while it can be reached.",
         nullptr, "smb://WG;ann%40home@nas.local/My%20Files/Backups"},
        {"WebDAV over TLS", gvfs + "/dav:host=files,ssl=true,prefix=%2Fremote.php%2Fdav/me",
         "This computer now backs up to the network share files › me every hour while it can be reached.", nullptr,
         "davs://files/remote.php/dav/me"},
        {"a kernel mount of a share", cifs + "/sub dir",
         "This computer now backs up to the network share nas › share › sub dir every hour while it can be reached.",
         nullptr, "smb://nas.local/share/sub%20dir"},
        {"a disk mounted elsewhere than /media", usb, "This computer now backs up to the folder usb every hour.",
         nullptr, ""},
    };
    desk.start_keyring();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_repo(c.dest + "/Tanvo Backups");
        Ran r = desk.tool({"--password-stdin", "remember", c.dest}, password + "\n", {sys.env()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.sentence) + "\n");
        // Each round writes the same settings file again, so it is read anew; values left from the
        // share before would show up as a wrong address.
        Settings s = parse_settings(read_text(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tanvo/backup.conf"));
        EXPECT_EQ(s.path, c.path_line ? c.path_line : c.dest);
        EXPECT_EQ(s.uri, c.uri);
        EXPECT_EQ(s.drive, "");
        EXPECT_EQ(s.folder, "Tanvo Backups");
    }
    // The repository folder itself, kept under another name.
    make_repo(usb + "/Family Backups");
    // Here the repository itself is named, so its own name goes into folder and the sentence
    // speaks of usb, the place above it. 90 minutes is no whole number of hours, so it is given in
    // minutes.
    Ran named = desk.tool({"--password-stdin", "remember", usb + "/Family Backups", "--every", "90"}, password + "\n",
                          {sys.env()});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "This computer now backs up to the folder usb every 90 minutes.\n");
    Settings s = parse_settings(read_text(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tanvo/backup.conf"));
    EXPECT_EQ(s.folder, "Family Backups");
    EXPECT_EQ(s.every, 90);
    Ran kept = desk.tool({"--password-stdin", "remember", usb + "/Family Backups"}, password + "\n", {sys.env()});
    EXPECT_EQ(kept.out, "This computer now backs up to the folder usb every 90 minutes.\n");  // the schedule stays
    // Zero turns the schedule off, so backups are made only on request. It has to be told apart
    // from leaving out "--every", which keeps the schedule set before.
    Ran off = desk.tool({"--password-stdin", "remember", usb, "--every", "0"}, password + "\n", {sys.env()});
    EXPECT_EQ(off.out, "This computer now backs up to the folder usb when you ask it to.\n");
    // 120 minutes is a whole number of hours and is given as "every 2 hours".
    Ran two = desk.tool({"--password-stdin", "remember", usb, "--every", "120"}, password + "\n", {sys.env()});
    EXPECT_EQ(two.out, "This computer now backs up to the folder usb every 2 hours.\n");
}

}  // namespace
}  // namespace backuptool::test

namespace backuptool::test {
namespace {

TEST_F(Remembered, ThinningWhileARestoreReadsIsTriedAgainNextTime) {
    desk.start_keyring();
    ASSERT_EQ(remember().status, 0);
    auto reader = open_repo(repo);
    // Stands for a restore in progress. Thinning deletes data the reader may still need, so it has
    // to wait, while adding a backup can go on beside it.
    const std::string reading = backupcore::take_reading(*reader);
    ASSERT_FALSE(reading.empty());
    ASSERT_EQ(desk.tool({"auto", "--now"}).status, 0) << desk.state_text();
    // The backup went well but last_thin is still 0. Recording a time here would put off the next
    // try as though thinning had been done.
    EXPECT_EQ(parse_state(desk.state_text()).last_thin, 0);
    // Let go before closing, since giving up the lock needs the open repository.
    backupcore::let_go_reading(*reader, reading);
    backupcore::repo_close(reader);
    ASSERT_EQ(desk.tool({"auto", "--now"}).status, 0) << desk.state_text();
    // With the reader gone, the very next run thins and records when.
    EXPECT_GT(parse_state(desk.state_text()).last_thin, 0);
}

}  // namespace
}  // namespace backuptool::test

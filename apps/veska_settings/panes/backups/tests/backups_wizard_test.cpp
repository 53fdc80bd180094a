// The backup set-up wizard: chosen places checked over a system tree of the test's own
// (mount table, /dev/disk and /sys), drives found, new backups made and existing ones
// joined on real repositories, this computer's key handed to the keyring before
// backup.conf and the timer, the home folder measured as a backup takes it, and the
// history brought along to a new place by the engine's copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_settings/testing/backups_repo.hpp"
#include "apps/veska_settings/testing/kit.hpp"

namespace backups_wizard_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, the same as an empty file, so a test that has
// to tell the two apart checks fs::exists as well.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes the parent folders and replaces the whole file. Nothing is appended, so a caller that
// wants a file to grow has to hand over all of its text each time.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The target is stored as given and need not exist. A relative one is resolved from the folder
// that holds the link, not from the test's working folder. A link already at that place makes
// create_symlink throw.
void link(const fs::path& at, const std::string& target) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

// /proc/self/mountinfo, /dev and /sys as backupdest reads them under its system root.
struct System_Tree {
    fs::path root;
    // Holds every line written so far, because put replaces mountinfo as a whole on each mount.
    std::string mounts;
    // The root is one setting for the whole process: it is set here and put back to empty by the
    // destructor. Two trees alive at once would undo each other, and so would a copy when it is
    // destroyed, which is why copying is deleted.
    explicit System_Tree(const fs::path& r) : root(r) {
        fs::create_directories(root / "proc/self");
        backupdest::set_system_root(root.string());
    }
    ~System_Tree() { backupdest::set_system_root(""); }
    System_Tree(const System_Tree&) = delete;
    System_Tree& operator=(const System_Tree&) = delete;
    // Lays out a partition so that its disk can be found from its name: for sdb and sdb1,
    // sys/class/block/sdb1 leads to sys/devices/block/sdb/sdb1, whose parent folder is named after
    // the disk. The empty file under dev gives the links made by disk_link something real to
    // resolve to.
    void partition(const std::string& disk, const std::string& part) {
        fs::path devs = root / "sys/devices/block" / disk / part;
        fs::create_directories(devs);
        put(devs / "partition", "1\n");
        link(root / "sys/class/block" / part, "../../devices/block/" + disk + "/" + part);
        put(root / "dev" / part, "");
    }
    // The target is relative, so from dev/disk/by-uuid it climbs two folders and lands on dev/sdb1
    // inside the test's tree, never on the real /dev. The name is taken as udev writes it, with a
    // space as \x20.
    void disk_link(const std::string& by, const std::string& name, const std::string& part) {
        link(root / "dev/disk" / by / name, "../../" + part);
    }
    // Adds one line in the kernel's mountinfo layout and rewrites the file. Each line carries the
    // same device number, 8:1, so disks can be told apart only by the source name. The order of
    // the calls is the order of the table.
    void mount(const std::string& point, const std::string& fstype, const std::string& source) {
        static int id = 20;
        std::string escaped;
        // The fields of a line are separated by spaces, so a space in the mount point has to be
        // written in octal, as the kernel does: "/a b" becomes "/a\040b". Other characters the
        // kernel escapes, such as tabs, are passed through as they are, so test paths must not
        // hold them.
        for (char c : point) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        mounts += std::to_string(id++) + " 1 8:1 / " + escaped + " rw - " + fstype + " " + source + " rw\n";
        put(root / "proc/self/mountinfo", mounts);
    }
};

// The XDG folders and Home of one test.
struct Desk {
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the four variables below take their values from this path.
    testkit::Temp_Dir dir{"backups-wizard"};
    Env config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    Env state{"XDG_STATE_HOME", (dir.path / "state").string()};
    Env runtime{"XDG_RUNTIME_DIR", (dir.path / "run").string()};
    Env home{"HOME", (dir.path / "home").string()};
    // Only the runtime folder and Home are made. The config and state folders are left out, so a
    // test starts as on a computer where nothing has been set up yet.
    Desk() {
        fs::create_directories(dir.path / "run");
        fs::create_directories(dir.path / "home");
    }
    fs::path conf() const { return dir.path / "config/tanvo/backup.conf"; }
    std::string home_dir() const { return (dir.path / "home").string(); }
};

constexpr const char* inside_home =
    "That's inside your Home, which is what's being backed up. Choose a drive, another disk, or a network share.";
constexpr const char* system_disk =
    "That's on the disk this computer runs from: if the disk fails, the backup goes with it. Choose a drive, "
    "another disk, or a network share.";

// The key files of a repository, by kind.
std::map<std::string, int> key_kinds(const std::string& repo) {
    // The map is empty when the repository doesn't open, and a key file that can't be read is not
    // counted. Comparing the whole map therefore also proves that no key of another kind is there.
    std::map<std::string, int> out;
    auto r = backupcore::open(repo);
    if (!r) return out;
    for (const std::string& name : backupcore::list_names(repo + "/keys"))
        if (auto k = backupcore::read_key_file(**r, name)) ++out[k->kind];
    backupcore::repo_close(*r);
    return out;
}

// Opens the repository afresh on each call, so an unlock done earlier by a test can't make a wrong
// secret look right. The kinds argument limits which key files may answer: a password tried with
// Unlock_Password succeeds only through a password key. False also covers a repository that
// doesn't open at all.
bool opens_with(const std::string& repo, std::string_view secret, std::uint8_t kinds) {
    auto r = backupcore::open(repo);
    if (!r) return false;
    const bool ok = backupcore::unlock_with(**r, backupcore::as_bytes(secret), kinds);
    backupcore::repo_close(*r);
    return ok;
}

// Makes an ordinary copy that stays readable after the Secret is wiped. The tests need that, since
// they compare with keys the pane has cleared by then.
std::string as_string(const backupcore::Secret& s) {
    return std::string(backupcore::as_text(s));
}

// The runtime's held jobs running the command line, or none.
std::vector<std::string> held_lines(Runtime& rt) {
    // Reading empties the list: the text is taken out of each job, and then every held job is
    // dropped, also those that don't run a command line. A second call straight after gives
    // nothing, so even a check for emptiness uses up what was held.
    std::vector<std::string> out;
    for (auto& c : rt.held)
        if (c.work == run_work)
            if (auto line = veska::job_take<std::string>(c.data)) out.push_back(*line);
    rt.held.clear();
    return out;
}

}  // namespace

// ---- places ----

TEST(Backups_Wizard, ChosenPlacesAreClassifiedAndHomeAndTheSystemDiskRefused) {
    Desk desk;
    System_Tree sys(desk.dir.path / "system");
    const std::string home = desk.home_dir();
    const std::string plain = (desk.dir.path / "plain").string();
    const std::string part3 = (desk.dir.path / "part3").string();
    const std::string second = (desk.dir.path / "second disk").string();
    // By its path this folder is in Home, but a disk of its own is mounted there. It must be
    // accepted, so the Home rule can't be a plain comparison of path beginnings; the mount the
    // folder belongs to counts too.
    const std::string in_home_disk = home + "/Big";
    const std::string gvfs = (desk.dir.path / "run/gvfs/smb-share:server=nas.local,share=family").string();
    for (const std::string& f : {plain, part3, second, in_home_disk, gvfs + "/Photos", home + "/Documents"})
        fs::create_directories(f);
    sys.partition("sda", "sda2");
    sys.partition("sda", "sda3");
    sys.partition("sdb", "sdb1");
    sys.partition("sdc", "sdc1");
    // With the root on sda2, sda is the system disk. The folder "plain" has no mount of its own,
    // so it falls to "/" and is refused; part3 is on sda3, another partition but the same disk,
    // and is refused too. The mounts on sdb1 and sdc1 are on other disks and pass.
    sys.mount("/", "ext4", "/dev/sda2");
    sys.mount((desk.dir.path / "run/gvfs").string(), "fuse.gvfsd-fuse", "gvfsd-fuse");
    sys.mount(part3, "ext4", "/dev/sda3");
    sys.mount(second, "ext4", "/dev/sdb1");
    sys.mount(in_home_disk, "ext4", "/dev/sdc1");
    // An existing repository, chosen itself.
    settings_test::Backups_Repo repo(fs::path(second) / "old", 0, desk.dir.path / "src");
    ASSERT_TRUE(repo.ok);

    struct Case {
        const char* what;
        std::string chosen;
        const char* why;  // nullptr: accepted
        Bk_Drive drive;
    };
    // Home is on the system disk here as well, so the first two cases also fix which reason wins:
    // the one about Home. The accepted ones check that the path is tidied: "second disk/./" has to
    // come back without its tail, or the same place could be stored under two spellings.
    const Case cases[] = {
        {"Home itself", home, inside_home, {}},
        {"a folder in Home", home + "/Documents/", inside_home, {}},
        {"the root disk", plain, system_disk, {}},
        {"another partition of the system disk", part3, system_disk, {}},
        {"a missing folder", plain + "/gone", "That folder isn't there any more.", {}},
        {"a relative path", "plain", "That folder isn't there any more.", {}},
        {"a second disk, named by its folder",
         second + "/./",
         nullptr,
         {.mount = second, .name = "second disk", .path = second, .folder = "Tanvo Backups"}},
        {"another disk mounted inside Home",
         in_home_disk,
         nullptr,
         {.mount = in_home_disk, .name = "Big", .path = in_home_disk, .folder = "Tanvo Backups"}},
        {"a repository chosen itself: its parent, with backups",
         repo.repo,
         nullptr,
         {.mount = repo.place, .name = "old", .path = repo.place, .folder = "Tanvo Backups", .has = true}},
        {"a gvfs share",
         gvfs + "/Photos",
         nullptr,
         {.mount = gvfs + "/Photos",
          .name = "nas \xe2\x80\xba family \xe2\x80\xba Photos",
          .path = gvfs + "/Photos",
          .uri = "smb://nas.local/family/Photos",
          .folder = "Tanvo Backups"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bk_Look look = bk_look(c.chosen, home);
        if (c.why) {
            EXPECT_EQ(look.why, c.why);
            // A refusal has to hand back an untouched drive, so that nothing half filled in can be
            // taken for a chosen place.
            EXPECT_EQ(look.drive, Bk_Drive{});
        } else {
            EXPECT_EQ(look.why, "");
            EXPECT_EQ(look.drive, c.drive);
        }
    }

    // A name with a line break would add lines to backup.conf.
    const std::string broken = (fs::path(second) / "two\nlines").string();
    // The folder is on the second disk, which was accepted above, so the line break in its name is
    // the only ground for refusing it. Just the presence of a reason is checked, not its wording.
    fs::create_directories(broken);
    EXPECT_NE(bk_look(broken, home).why, "");
}

TEST(Backups_Wizard, APlaceOnADriveUnderRunMediaIsFoundAgainByItsUuid) {
    Desk desk;
    System_Tree sys(desk.dir.path / "system");
    // The drive's mount point must exist where the check looks for it.
    const fs::path media = fs::path("/run/media") / ("wizard-test-" + std::to_string(getpid()));
    // Making folders in /run/media usually needs rights a test run may not have. The error code
    // keeps that from throwing, and the test is skipped instead of failing.
    std::error_code ec;
    fs::create_directories(media / "USB Disk/Work/Backups", ec);
    if (ec) GTEST_SKIP() << "no /run/media can be made here: " << ec.message();
    // Removes the folders however the test ends, also when an ASSERT returns early. The error code
    // version of remove_all is used because an exception leaving a destructor would end the whole
    // run.
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(p, e);
        }
    } cleanup{media};
    const std::string point = (media / "USB Disk").string();
    sys.partition("sda", "sda2");
    sys.partition("sdb", "sdb1");
    sys.disk_link("by-uuid", "1234-ABCD", "sdb1");
    sys.disk_link("by-label", "Ann\\x20USB", "sdb1");
    sys.mount("/", "ext4", "/dev/sda2");
    sys.mount(point, "vfat", "/dev/sdb1");

    // A drive with a uuid is described by that and by a folder counted from its top, with no fixed
    // path, because its mount point can differ the next time it is plugged in. Here "Work/Backups"
    // below the mount point, with the backups' own folder added, becomes "Work/Backups/Tanvo
    // Backups".
    Bk_Look look = bk_look(point + "/Work/Backups", desk.home_dir());
    EXPECT_EQ(look.why, "");
    EXPECT_EQ(
        look.drive,
        (Bk_Drive{.mount = point, .name = "Ann USB", .uuid = "1234-ABCD", .folder = "Work/Backups/Tanvo Backups"}));
    // The drive as the drive list finds it.
    std::vector<Bk_Drive> drives = bk_drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].mount, point);
    EXPECT_EQ(drives[0].name, "Ann USB");
    // Unlike in the test of the drive list below, this mount point really exists on the machine,
    // so its free space can be asked for.
    EXPECT_GT(drives[0].free, 0);
}

TEST(Backups_Wizard, DrivesAreThoseUnderMediaWithAUuid) {
    Desk desk;
    System_Tree sys(desk.dir.path / "system");
    // The third letter of the partition's name gives its disk: "sdb1" has 'b' at index 2, which
    // makes "sdb". Each partition thus gets a disk of its own.
    for (const char* p : {"sdb1", "sdc1", "sdd1", "sde1"}) sys.partition(std::string("sd") + p[2], p);
    sys.disk_link("by-uuid", "B-1", "sdb1");
    sys.disk_link("by-label", "My\\x20Disk", "sdb1");
    sys.disk_link("by-uuid", "C-1", "sdc1");
    sys.disk_link("by-uuid", "D-1", "sdd1");
    sys.mount("/run/media/ann/Disk", "ext4", "/dev/sdb1");
    sys.mount("/media/stick", "vfat", "/dev/sdc1");
    sys.mount("/media", "vfat", "/dev/sdd1");      // "/media" itself is no drive's place
    sys.mount("/mnt/other", "ext4", "/dev/sdd1");  // nor is /mnt
    sys.mount("/media/nouuid", "ext4", "/dev/sde1");
    std::vector<Bk_Drive> drives = bk_drives();
    // Of the five mounts two remain, in the order of the mount table. Each of the others fails one
    // condition: sdd1 has a uuid but sits at /media itself and under /mnt, and sde1 sits under
    // /media but has no uuid. The label "My\x20Disk" is decoded for the name; sdc1 has no label
    // and is named after its folder. The free space is -1 because these mount points exist only in
    // the table.
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0], (Bk_Drive{.mount = "/run/media/ann/Disk", .name = "My Disk", .uuid = "B-1", .free = -1}));
    EXPECT_EQ(drives[1], (Bk_Drive{.mount = "/media/stick", .name = "stick", .uuid = "C-1", .free = -1}));

    // In the wizard: one drive is picked without a click; a list that comes after the user
    // moved on is dropped.
    State s;
    Runtime rt(s, update);
    Backups_Pane& p = s.backups;
    rt.send(Msg{Bk_Setup{true}});
    EXPECT_TRUE(p.setup);
    rt.send(Msg{Bk_Drives{carry(std::vector<Bk_Drive>{drives[0]})}});
    EXPECT_EQ(p.picked, 0);
    rt.send(Msg{Bk_Place{.kind = Bk_Placing::Open}});
    rt.send(Msg{Bk_Drives{carry(drives)}});
    // The late list holds two drives. If it were taken, the size would be 2 and the picked index
    // would point into a list the user hasn't seen.
    EXPECT_EQ(p.drives.size(), 1u);
    EXPECT_EQ(p.step, Bk_Step::Choose_Place);
    ASSERT_TRUE(rt.settle());
}

TEST(Backups_Wizard, ShareAddressesAreCheckedBeforeAnythingRuns) {
    State s;
    Runtime rt(s, update);
    Backups_Pane& p = s.backups;
    // Held jobs wait in rt.held and don't run, so no address is ever contacted. The job that
    // opening the wizard leaves there is cleared first, so that whatever turns up afterwards comes
    // from Connect.
    rt.hold = {bk_place_connect_job, bk_drives_job};
    rt.send(Msg{Bk_Setup{true}});
    rt.held.clear();
    // One address for each ground of refusal: nothing typed, another scheme, a quote mark and a
    // control character. The loop expects the same message for all four and no job started.
    for (const char* bad : {"", "http://nas/b", "smb://nas/it's", "smb://nas/b\x01"}) {
        SCOPED_TRACE(bad);
        veska::text_set(p.share_address, bad);
        rt.send(Msg{Bk_Place{.kind = Bk_Placing::Connect}});
        EXPECT_EQ(p.problem, "Type the share's address, like smb://nas/backups.");
        EXPECT_TRUE(rt.held.empty());
    }
    // Blanks around the address are trimmed, not refused, and the job is given the trimmed text.
    veska::text_set(p.share_address, "  smb://nas/backups ");
    rt.send(Msg{Bk_Place{.kind = Bk_Placing::Connect}});
    ASSERT_EQ(rt.held.size(), 1u);
    EXPECT_EQ(*veska::job_take<std::string>(rt.held[0].data), "smb://nas/backups");
    EXPECT_EQ(p.step, Bk_Step::Working);
    EXPECT_EQ(bk_share_name("smb://nas/backups"), "nas \xe2\x80\xba backups");
    EXPECT_EQ(bk_share_name("smb://files.local/a/b"), "files \xe2\x80\xba a \xe2\x80\xba b");
}

// ---- making and joining ----

TEST(Backups_Wizard, NewBackupsGetTheirFilesAndOpenWithPasswordRecoveryKeyAndMachineKey) {
    testkit::Temp_Dir dir{"backups-join"};
    const Bk_Drive d{.mount = (dir.path / "disk").string(), .name = "disk", .path = (dir.path / "disk").string()};
    fs::create_directories(d.mount);
    const std::string repo = d.mount + "/Tanvo Backups";

    // The last argument tells making from joining: false makes a new repository and a recovery
    // key, true adds this computer's key to a repository that is there already.
    Bk_Join_Result made = bk_join_at(d, "correct horse", false);
    ASSERT_TRUE(made.ok) << made.why;
    const std::string key = as_string(made.recovery);
    ASSERT_EQ(key.size(), 29u) << key;
    // The key is six groups of four characters with five dashes between them, 24 + 5 = 29. The
    // dashes therefore stand at 4, 9, 14, 19 and 24, where i % 5 is 4. The alphabet leaves out I,
    // O, 0 and 1, which are easily misread when the key is copied by hand.
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i % 5 == 4)
            EXPECT_EQ(key[i], '-') << key;
        else
            EXPECT_NE(std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(key[i]), std::string_view::npos) << key;
    }
    for (const char* f : {"keys", "snapshots", "index", "packs", "locks", "tools"})
        EXPECT_TRUE(fs::is_directory(repo + "/" + f)) << f;
    EXPECT_TRUE(fs::exists(repo + "/config"));
    EXPECT_EQ(slurp(repo + "/README.txt").substr(0, 42), "This drive holds backups made by Tanvo OS.");
    EXPECT_EQ(key_kinds(repo), (std::map<std::string, int>{{"machine", 1}, {"password", 1}, {"recovery", 1}}));
    // The machine key is 32 bytes written as 64 hex digits. Further down parse_id serves as the
    // decoder for them, and the bytes must then unlock the repository.
    EXPECT_EQ(made.key_hex.size(), 64u);
    auto r = backupcore::open(repo);
    ASSERT_TRUE(r);
    EXPECT_EQ(made.repo_id, (*r)->config.id);
    auto machine = backupcore::parse_id(as_string(made.key_hex));
    ASSERT_TRUE(machine);
    backupcore::Key32 k;
    std::copy(machine->begin(), machine->end(), k.b.begin());
    EXPECT_EQ(backupcore::unlock_machine(**r, k), backupcore::Error::None);
    backupcore::repo_close(*r);
    EXPECT_TRUE(fs::exists(repo + "/keys/" + made.key_file));

    // Making them again there is refused: a config is there.
    Bk_Join_Result twice = bk_join_at(d, "correct horse", false);
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.why, "Couldn't write there. Is it full, or read-only?");
    // No recovery key may come back with a refusal, since the user would write down a key that
    // opens nothing there.
    EXPECT_TRUE(twice.recovery.empty());

    // Joining: the recovery key typed in lower case without dashes; the password; a wrong one.
    std::string typed;
    for (char c : key)
        if (c != '-') typed += char(std::tolower(static_cast<unsigned char>(c)));
    Bk_Drive theirs = d;
    theirs.has = true;
    Bk_Join_Result by_key = bk_join_at(theirs, typed, true);
    EXPECT_TRUE(by_key.ok) << by_key.why;
    // Joining makes no new recovery key; the one from the making still holds, so there is nothing
    // to show.
    EXPECT_TRUE(by_key.recovery.empty());
    EXPECT_EQ(by_key.repo_id, made.repo_id);
    EXPECT_TRUE(bk_join_at(theirs, "correct horse", true).ok);
    Bk_Join_Result wrong = bk_join_at(theirs, "wrong horse", true);
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.why, "That password doesn't open the backups there.");
    // One machine key from the making, one from joining with the recovery key and one from joining
    // with the password make three. The wrong password must not leave a fourth.
    EXPECT_EQ(key_kinds(repo)["machine"], 3) << "each joining adds this computer's key; a failed one adds none";

    // Setting up again keeps only the newest of this computer's keys, not other computers'.
    auto other = backupcore::open(repo);
    ASSERT_TRUE(other);
    ASSERT_TRUE(backupcore::unlock_with(**other, backupcore::as_bytes(std::string_view("correct horse")),
                                        backupcore::Unlock_Password));
    backupcore::Key32 theirs_key;
    backupcore::random_bytes(theirs_key.b);
    auto other_file = backupcore::add_key_file(**other, backupcore::Key_Kind::Machine, theirs_key.b);
    ASSERT_TRUE(other_file);
    backupcore::repo_close(*other);
    {
        // Written as another computer's.
        std::string text = slurp(repo + "/keys/" + *other_file);
        const std::string me = "\"" + backupcore::host_name() + "\"";
        // The host name stored in the key file is what marks it as this computer's. If the quoted
        // name weren't found, the replacement below couldn't turn the file into another
        // computer's, so the test stops here.
        ASSERT_NE(text.find(me), std::string::npos);
        text.replace(text.find(me), me.size(), "\"elsewhere\"");
        put(repo + "/keys/" + *other_file, text);
    }
    // Before this call there are four machine keys: three of this computer's and one of
    // "elsewhere". The one to keep is given by name, not picked by age: the key from the password
    // join was added after by_key and goes all the same. By_key's file and the other computer's
    // remain, which makes two.
    bk_forget_old_keys_at(repo, by_key.key_file);
    EXPECT_EQ(key_kinds(repo), (std::map<std::string, int>{{"machine", 2}, {"password", 1}, {"recovery", 1}}));
    EXPECT_TRUE(fs::exists(repo + "/keys/" + by_key.key_file));
    EXPECT_TRUE(fs::exists(repo + "/keys/" + *other_file));

    // A place that can't be written.
    Bk_Drive nowhere{.mount = "/proc/nowhere", .name = "x", .path = "/proc/nowhere"};
    // The kernel lets nobody make folders in /proc, not even root, so this fails whichever user
    // runs the tests.
    Bk_Join_Result ro = bk_join_at(nowhere, "correct horse", false);
    EXPECT_FALSE(ro.ok);
    EXPECT_EQ(ro.why, "Couldn't write there. Is it full, or read-only?");
}

TEST(Backups_Wizard, ARetryAfterAFailedWriteLeavesBackupsThatOpenWithTheNewPasswordOnly) {
    testkit::Temp_Dir dir{"backups-retry"};
    const Bk_Drive d{.mount = (dir.path / "disk").string(), .name = "disk", .path = (dir.path / "disk").string()};
    fs::create_directories(d.mount);
    const std::string repo = d.mount + "/Tanvo Backups";
    // Each durable step of making new backups fails in turn: the folders, the key files,
    // the config. The next attempt, with another password, must succeed and leave only its
    // own key files.
    int failures = 0;
    // Each round arms the fault one durable step later than the round before. Once a whole run
    // finishes without reaching it, there is no step left to break and the loop ends. The limit of
    // 40 only keeps the loop from running on for ever.
    for (int step = 1; step < 40; ++step) {
        SCOPED_TRACE(step);
        backupcore::fault_after(step, backupcore::Fault_Mode::Fail);
        Bk_Join_Result r = bk_join_at(d, "first password", false);
        // Has to be read before the next line disarms the fault, which resets the count. The
        // disarming in turn has to come before the retry and the clean-up, or a fault that is
        // still pending would hit those.
        const bool fired = backupcore::fault_remaining() <= 0;
        backupcore::fault_after(0, backupcore::Fault_Mode::Fail);
        if (!fired) break;  // every step has failed once
        if (r.ok) {         // the read-me, whose failure doesn't matter
            fs::remove_all(repo);
            continue;
        }
        ++failures;
        // A recovery key in a failed result means the repository was finished before the fault
        // struck. A second making would be refused because of the config, so this round checks the
        // password and skips the retry.
        if (!r.recovery.empty()) {
            // Only this computer's key was missing: the backups exist and open.
            EXPECT_TRUE(opens_with(repo, "first password", backupcore::Unlock_Password));
            fs::remove_all(repo);
            continue;
        }
        // The config decides whether backups exist in a place. As long as it is missing, key files
        // left by the failed attempt don't stop a new one.
        EXPECT_FALSE(fs::exists(repo + "/config"));
        Bk_Join_Result again = bk_join_at(d, "second password", false);
        ASSERT_TRUE(again.ok) << again.why;
        EXPECT_TRUE(opens_with(repo, "second password", backupcore::Unlock_Password));
        // Tried with every kind of key: a key file left over from the first attempt would let the
        // abandoned password open the new backups.
        EXPECT_FALSE(opens_with(repo, "first password", backupcore::Unlock_Any));
        EXPECT_EQ(key_kinds(repo), (std::map<std::string, int>{{"machine", 1}, {"password", 1}, {"recovery", 1}}));
        fs::remove_all(repo);
    }
    EXPECT_GE(failures, 8) << "six folders, two key files and the config each failed once";
}

// ---- the wizard, end to end on its messages ----

struct Wizard : ::testing::Test {
    // The order of the members matters: the tree is built inside the desk's folder, the runtime
    // works on the state, and p refers into it. Destruction runs the other way, so the runtime
    // goes before the folders it uses.
    Desk desk;
    System_Tree sys{desk.dir.path / "system"};
    State s;
    Runtime rt{s, update};
    Backups_Pane& p = s.backups;
    std::string disk;
    // The root is on sda and the chosen disk on sdb, so the place passes the system disk check
    // although both lie in one temporary folder. Command lines, the keyring's unlocking and the
    // drive list are held: nothing real is started, and the tests send the answers themselves. The
    // letter is the one file to measure, 8 bytes long.
    void SetUp() override {
        disk = (desk.dir.path / "disk").string();
        fs::create_directories(disk);
        sys.partition("sda", "sda2");
        sys.partition("sdb", "sdb1");
        sys.mount("/", "ext4", "/dev/sda2");
        sys.mount(disk, "ext4", "/dev/sdb1");
        put(desk.home_dir() + "/letter.txt", "Dear Ann");
        rt.hold = {run_work, bk_unlock_keyring_job, bk_drives_job};
        rt.run(backups_load(s));
        ASSERT_TRUE(rt.settle());
    }
    // Chooses a folder as the file dialog would. An ASSERT in here leaves only this helper and not
    // the test that called it, so callers check the step they expect to have reached.
    void place(const std::string& folder) {
        rt.send(Msg{Bk_Place{.kind = Bk_Placing::Open}});
        rt.send(Msg{Bk_Place{.kind = Bk_Placing::Chosen, .path = carry(folder)}});
        ASSERT_TRUE(rt.settle());
        rt.held.clear();  // the drive list asked for at opening
    }
};

TEST_F(Wizard, PasswordsAreCheckedInBytesBeforeTheBackupsAreMade) {
    rt.send(Msg{Bk_Setup{true}});
    place(disk);
    ASSERT_EQ(p.step, Bk_Step::New_Password);
    struct Case {
        const char* pw;
        const char* again;
        const char* problem;
        bool starts;
    };
    // The length is counted in bytes: "seven77" has 7 and is refused, while four letters of two
    // bytes each make 8 and pass. An empty second field starts nothing but brings no complaint
    // either, as the user may still be typing. The case that starts the job comes last because it
    // moves the wizard off this step.
    const Case cases[] = {
        {"", "", "", false},
        {"seven77", "seven77",
         "At least 8 characters, please \xe2\x80\x94 this password guards everything in your backups.", false},
        {"eight888", "", "", false},
        {"eight888", "eight889", "Those two don't match yet.", false},
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "", true},  // four letters, 8 bytes
    };
    rt.hold.push_back(bk_join_job);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pw);
        p.problem.clear();
        veska::text_set(p.password, c.pw);
        veska::text_set(p.password_again, c.again);
        rt.send(Msg{Bk_Create{}});
        EXPECT_EQ(p.problem, c.problem);
        EXPECT_EQ(!rt.held.empty(), c.starts);
        EXPECT_EQ(p.step, c.starts ? Bk_Step::Working : Bk_Step::New_Password);
    }
    // Closing wipes what was typed.
    rt.send(Msg{Bk_Setup{false}});
    EXPECT_EQ(p.password.len, 0);
    EXPECT_EQ(p.password_again.len, 0);
    rt.held.clear();
}

TEST_F(Wizard, TheKeyGoesToTheKeyringBeforeBackupConfAndTheTimer) {
    rt.send(Msg{Bk_Setup{true}});
    place(disk + "/");
    ASSERT_EQ(p.step, Bk_Step::New_Password) << p.problem;
    veska::text_set(p.password, "a good password");
    veska::text_set(p.password_again, "a good password");
    rt.send(Msg{Bk_Create{}});
    EXPECT_EQ(p.busy_text, "Setting it up\xe2\x80\xa6");
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(p.step, Bk_Step::Recovery_Key) << p.problem;
    EXPECT_EQ(p.recovery.size(), 29u);
    // The id and the key are copied now because the pane wipes its own key later, while the test
    // still compares the keyring's account with this id and the pane's repository with it at the
    // end.
    const std::string repo_id = p.joined_repo_id;
    const std::string key = as_string(p.key_hex);
    ASSERT_EQ(key.size(), 64u);

    rt.send(Msg{Bk_Written{}});
    EXPECT_TRUE(p.recovery.empty()) << "the recovery key is shown once";
    EXPECT_EQ(p.step, Bk_Step::Working);
    EXPECT_EQ(p.busy_text, "Keeping this computer's key in your keyring\xe2\x80\xa6");
    // The unlocking job is held, so the test gives its answer. Only then may the request to store
    // the key appear, under the repository's id as the account, which keeps the keys of different
    // repositories apart.
    rt.send(Msg{Bk_Unlocked{}});
    ASSERT_EQ(rt.others.size(), 1u);
    EXPECT_EQ(rt.others[0].kind, veska::Cmd_Kind::Secret_Set);
    EXPECT_EQ(rt.others[0].service, "Tanvo Backups");
    EXPECT_EQ(rt.others[0].account, repo_id);
    EXPECT_FALSE(fs::exists(desk.conf())) << "nothing written before the keyring answers";

    // The keyring refuses: nothing written, nothing started; Try Again repeats it.
    rt.send(Msg{Bk_Key_Saved{false}});
    EXPECT_EQ(p.step, Bk_Step::Keyring_Failed);
    EXPECT_EQ(p.problem,
              "Your keyring wouldn't keep this computer's key, and automatic backups need it there. Unlock your "
              "keyring, then Try Again.");
    EXPECT_FALSE(fs::exists(desk.conf()));
    EXPECT_TRUE(held_lines(rt).empty());
    rt.others.clear();
    rt.send(Msg{Bk_Key_Retry{}});
    rt.send(Msg{Bk_Unlocked{}});
    ASSERT_EQ(rt.others.size(), 1u);
    EXPECT_EQ(rt.others[0].kind, veska::Cmd_Kind::Secret_Set);

    rt.send(Msg{Bk_Key_Saved{true}});
    EXPECT_EQ(p.step, Bk_Step::Ready);
    const Bk_Conf cfg = bk_parse_conf(slurp(desk.conf()));
    EXPECT_TRUE(cfg.enabled);
    // The place was chosen with a slash at its end, and backup.conf must hold it without one.
    EXPECT_EQ(cfg.path, disk);
    EXPECT_EQ(cfg.name, "disk");
    EXPECT_EQ(cfg.folder, "Tanvo Backups");
    EXPECT_TRUE(held_lines(rt).empty()) << "the timer is started and its answer waited for";
    EXPECT_TRUE(p.key_hex.empty()) << "this computer's key is wiped once the keyring has it";
    EXPECT_TRUE(p.measuring);
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(p.measuring);
    EXPECT_TRUE(p.measured);
    EXPECT_EQ(p.measure.files, 1);
    EXPECT_EQ(p.measure.bytes, 8);
    EXPECT_EQ(p.repo_id, repo_id);
    EXPECT_EQ(p.mount, disk) << "the pane loads the new place";

    // Finishing with true starts the first backup at once. The earlier held_lines call emptied the
    // list, so the single line found here comes from this message.
    rt.send(Msg{Bk_Ready{true}});
    EXPECT_FALSE(p.setup);
    EXPECT_TRUE(p.status.running);
    EXPECT_EQ(held_lines(rt), std::vector<std::string>{"tanvo-backup auto --now"});
}

// No user service manager runs here (the test's runtime folder has no bus for one), so
// starting the timer fails: the pane and the wizard's last step say automatic backups can't
// run and why, never that the first one starts by itself. A timer that starts says nothing.
TEST_F(Wizard, ATimerThatCantStartIsSaidWhereTheScheduleIs) {
    // Written after SetUp has already loaded the pane without a configuration, so a second state
    // and runtime are needed to see it read. The schedule of 60 is what gives the pane a timer to
    // ask for.
    put(desk.conf(), "enabled=true\npath=" + disk + "\nname=disk\nevery=60\n");
    State fresh;
    Runtime again{fresh, update};
    again.run(backups_load(fresh));
    ASSERT_TRUE(again.settle());
    ASSERT_TRUE(fresh.backups.timer_asked);
    EXPECT_TRUE(fresh.backups.timer_why.starts_with(
        "no user service manager (systemd --user) runs for you, and it's what starts them on time"))
        << fresh.backups.timer_why;
    EXPECT_TRUE(bk_timer_words(fresh.backups).starts_with("Automatic backups can't run in this session: "));
    // Only the schedule is changed; timer_why still holds the failure. The words therefore have to
    // depend on the schedule as well as on the reason.
    fresh.backups.cfg.every = 0;
    EXPECT_EQ(bk_timer_words(fresh.backups), "") << "nothing is scheduled, so nothing needs the timer";

    // With a systemctl that starts it, nothing is said.
    testkit::Temp_Dir bin{"systemctl-stub"};
    put(bin.path / "systemctl", "#!/bin/sh\nexit 0\n");
    fs::permissions(bin.path / "systemctl", fs::perms::owner_all);
    Env path{"PATH", bin.path.string() + ":" + std::getenv("PATH")};
    State ok;
    Runtime third{ok, update};
    third.run(backups_load(ok));
    ASSERT_TRUE(third.settle());
    EXPECT_TRUE(ok.backups.timer_asked);
    EXPECT_EQ(ok.backups.timer_why, "");
}

TEST_F(Wizard, AMeasuringFromBeforeTheWizardClosedIsDropped) {
    rt.hold.push_back(bk_measure_job);
    rt.run(bk_measure(p));
    ASSERT_EQ(rt.held.size(), 1u);
    // Taken out of the list so that it can be run late, after the wizard has closed. The hold is
    // lifted before that, so the new measuring further down runs normally.
    auto old = std::move(rt.held[0]);
    rt.held.clear();
    rt.send(Msg{Bk_Setup{false}});
    rt.hold.clear();
    rt.run_core(old);
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(p.measuring) << "the old result was not taken";
    EXPECT_FALSE(p.measured);
    // A measuring started after the closing is accepted. Results are thus told apart by which run
    // they belong to, and closing doesn't block later ones.
    rt.run(bk_measure(p));
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(p.measuring);
    EXPECT_TRUE(p.measured);
}

TEST(Backups_Wizard, TheHomeFolderIsMeasuredAsABackupTakesIt) {
    Desk desk;
    const fs::path home = desk.home_dir();
    put(home / "a.txt", std::string(1000, 'a'));
    put(home / "Music/song.ogg", std::string(5000, 's'));
    put(home / "Videos/film.mkv", std::string(7000, 'v'));  // left out by the user
    put(home / ".cache/thumb.png", std::string(300, 'c'));  // left out by every backup
    put(home / "build/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    put(home / "build/obj.o", std::string(900, 'o'));
    // A cache tag counts only with its proper signature. The build folder has one and is left out
    // whole, with obj.o; this file has only the name, so notes stays in and the tag itself is
    // counted as a file.
    put(home / "notes/CACHEDIR.TAG", "not a tag\n");
    put(home / "notes/n.txt", std::string(40, 'n'));
    fs::create_symlink("a.txt", home / "link");
    Bk_Measured got;
    {
        State s;
        Runtime rt(s, update);
        s.backups.cfg.excludes = {"Videos/**"};
        rt.run(bk_measure(s.backups));
        ASSERT_TRUE(rt.settle());
        ASSERT_TRUE(s.backups.measured);
        got.size = s.backups.measure;
    }
    // What find counts with the same things left out.
    auto out = testkit::run({"sh", "-c",
                             "cd \"$HOME\" && find . \\( -path ./Videos -o -path ./.cache -o -path ./build \\) -prune "
                             "-o -type f -printf '%s\\n' | awk '{n++; b+=$1} END {print n, b}'"},
                            {});
    ASSERT_EQ(out.status, 0);
    // Both sides should come to 4 files and 6050 bytes: 1000 for a.txt, 5000 for the song, 10 for
    // the false tag and 40 for n.txt. The link adds nothing, as find's -type f passes over it.
    EXPECT_EQ(out.output, std::to_string(got.size.files) + " " + std::to_string(got.size.bytes) + "\n");
    EXPECT_EQ(got.size.files, 4);  // a.txt, song.ogg, notes' tag and n.txt
}

// ---- bringing the history along ----

struct History_Move : ::testing::Test {
    Desk desk;
    System_Tree sys{desk.dir.path / "system"};
    // A pointer, because the repository can be built only in SetUp, once the old disk's folder is
    // known.
    std::unique_ptr<settings_test::Backups_Repo> old;
    State s;
    Runtime rt{s, update};
    Backups_Pane& p = s.backups;
    std::string to;
    void SetUp() override {
        const std::string from = (desk.dir.path / "old disk").string();
        to = (desk.dir.path / "new disk").string();
        fs::create_directories(to);
        sys.partition("sda", "sda2");
        sys.partition("sdb", "sdb1");
        sys.partition("sdc", "sdc1");
        sys.mount("/", "ext4", "/dev/sda2");
        sys.mount(from, "ext4", "/dev/sdb1");
        sys.mount(to, "ext4", "/dev/sdc1");
        // Three snapshots are made, and that number is checked twice: when the pane lists them and
        // again in the finished copy.
        old = std::make_unique<settings_test::Backups_Repo>(from, 3, desk.dir.path / "src");
        ASSERT_TRUE(old->ok);
        put(desk.conf(), "enabled=true\npath=" + from + "\nname=Old\nevery=1440\nexclude=Videos/**\n");
        rt.hold = {run_work, bk_drives_job};
        rt.run(backups_load(s));
        ASSERT_TRUE(rt.settle());
        Bk_Secret k;
        k.ok = true;
        const std::string hex = old->key_hex();
        std::copy(hex.begin(), hex.end(), k.hex.begin());
        // Plays the keyring's answer, so that the pane opens the old repository and lists its
        // snapshots. That history is what makes the wizard offer Bring_History for a new place,
        // where the Wizard fixture, with none, goes straight to a new password.
        rt.send(Msg{Bk_Key_Got{carry(k)}});
        ASSERT_TRUE(rt.settle());
        ASSERT_EQ(p.snaps.size(), 3u);
        rt.send(Msg{Bk_Setup{true}});
        rt.send(Msg{Bk_Place{.kind = Bk_Placing::Open}});
        rt.send(Msg{Bk_Place{.kind = Bk_Placing::Chosen, .path = carry(to)}});
        ASSERT_TRUE(rt.settle());
        ASSERT_EQ(p.step, Bk_Step::Bring_History) << p.problem;
        EXPECT_GT(p.used, 0) << "what the history takes is measured";
        // Requests and jobs left from the set-up are dropped, so that each test counts only those
        // it causes.
        rt.others.clear();
        rt.held.clear();
    }
    // The keyring's answer for the copy, a different message from the one that opens the pane's
    // own backups. It is built anew for each use because the secret is handed over inside the
    // message.
    Msg key() {
        Bk_Secret k;
        k.ok = true;
        const std::string hex = old->key_hex();
        std::copy(hex.begin(), hex.end(), k.hex.begin());
        return Bk_Bring_Key{carry(k)};
    }
};

TEST_F(History_Move, TheHistoryIsCopiedAndBackupsCarryOnThere) {
    rt.send(Msg{Bk_Bring{true}});
    ASSERT_EQ(rt.others.size(), 1u);
    EXPECT_EQ(rt.others[0].kind, veska::Cmd_Kind::Secret_Get);
    EXPECT_EQ(rt.others[0].account, old->id);
    rt.send(key());
    // The copy runs as a job, so between the key's arrival and settle the pane has to report it as
    // under way.
    EXPECT_TRUE(backups_copying(s));
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(backups_copying(s));
    EXPECT_FALSE(p.setup) << p.problem;
    EXPECT_EQ(p.said,
              "Your backup history is on new disk now, and backups carry on there. The copy on Old stays "
              "until you delete it.");
    const Bk_Conf cfg = bk_parse_conf(slurp(desk.conf()));
    EXPECT_EQ(cfg.path, to);
    EXPECT_EQ(cfg.every, 1440) << "the schedule stays";
    EXPECT_EQ(cfg.excludes, std::vector<std::string>{"Videos/**"});
    // The copy is gathered under a name of its own, which must be gone at the end; only the
    // finished repository may be found as "Tanvo Backups".
    EXPECT_FALSE(fs::exists(to + "/Tanvo Backups.copying"));
    auto r = backupcore::open(to + "/Tanvo Backups");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->config.id, old->id) << "the same repository, so the keyring's key still opens it";
    EXPECT_EQ(backupcore::unlock_machine(**r, old->key), backupcore::Error::None);
    EXPECT_EQ(backupcore::snapshots(**r).size(), 3u);
    backupcore::repo_close(*r);
    EXPECT_TRUE(fs::exists(old->repo)) << "the old copy stays";

    // Again to the same place: the backups are there already, nothing is copied.
    p.cfg.path = old->place;
    // Points the pane back at the old disk, so that the new one can be chosen as a fresh place
    // once more. The drive sent next claims has = false although backups are there: the wizard
    // believes it and offers the history, and the copy itself has to notice them and refuse.
    p.mount = old->place;
    rt.send(Msg{Bk_Setup{true}});
    rt.send(Msg{Bk_Drives{carry(std::vector<Bk_Drive>{
        {.mount = to, .name = "new disk", .path = to, .folder = "Tanvo Backups", .has = false}})}});
    rt.send(Msg{Bk_Next{}});
    ASSERT_EQ(p.step, Bk_Step::Bring_History);
    rt.send(key());
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(p.problem, "There are backups there already. Choose it again to use those, or choose somewhere else.");
    EXPECT_EQ(p.step, Bk_Step::Bring_History);
}

TEST_F(History_Move, AStoppedCopyLeavesNothingAndAMissingKeyCopiesNothing) {
    // A default Bk_Secret stands for a keyring without the key. The pane has to say so and start
    // no copy.
    rt.send(Msg{Bk_Bring_Key{carry(Bk_Secret{})}});
    EXPECT_EQ(p.problem,
              "This computer's key for your backups isn't in your keyring, so they can't be copied. Start fresh "
              "instead, or set them up again first.");
    EXPECT_FALSE(backups_copying(s));

    // A copy left from a killed attempt, then one stopped before it has begun.
    fs::create_directories(to + "/Tanvo Backups.copying/packs");
    rt.hold.push_back(bk_copy_job);
    rt.send(key());
    ASSERT_EQ(rt.held.size(), 1u);
    // The stop arrives while the copy is still waiting to start. The job is then run all the same
    // and has to notice the stop by itself.
    rt.send(Msg{Bk_Copy_Stop{}});
    rt.hold.clear();
    auto job = std::move(rt.held[0]);
    rt.held.clear();
    rt.run_core(job);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(p.problem, "Stopped. Nothing was left behind there.");
    // This folder was there before the attempt, left by the killed one, so a stopped copy also
    // clears away what it didn't make itself.
    EXPECT_FALSE(fs::exists(to + "/Tanvo Backups.copying"));
    EXPECT_FALSE(fs::exists(to + "/Tanvo Backups"));
    EXPECT_EQ(bk_parse_conf(slurp(desk.conf())).path, old->place) << "backup.conf is as it was";

    // Start Fresh goes on to a new password.
    rt.send(Msg{Bk_Bring{false}});
    EXPECT_EQ(p.step, Bk_Step::New_Password);
}

}  // namespace backups_wizard_test

// The mount table, block devices and finding a destination, over a fixture system tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "apps/backupdest/backupdest.hpp"
#include "testkit/testkit.hpp"

using namespace backupdest;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, so a test can name any place in the tree. Device nodes are
// written this way as empty files.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
// The target is stored as given and needn't exist, which lets a test leave a link dangling.
void link(const fs::path& at, const std::string& target) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

// Builds a line of eleven fields with the dash as the eighth. The point goes in as it is, so
// callers write a space as \040 themselves.
std::string mount_line(int id, const std::string& point, const std::string& fstype, const std::string& source) {
    return std::to_string(id) + " 1 8:1 / " + point + " rw,relatime shared:1 - " + fstype + " " + source + " rw\n";
}

// A system tree: /dev/disk/by-uuid links, /dev nodes as files, a mount table, and /sys.
struct System {
    testkit::Temp_Dir root;
    fs::path dev() const { return root.path / "dev"; }
    System() { set_system_root(root.path.string()); }
    // Runs before `root` is destroyed, so the override no longer names the tree when that member
    // goes. The empty string selects the real system's files for what follows.
    ~System() { set_system_root(""); }
    void device(const std::string& name) { write(dev() / name, ""); }
    void uuid(const std::string& uuid, const std::string& name) {
        // Relative to disk/by-uuid, two steps up is the dev folder, so the link resolves to the
        // node made by device() when there is one.
        link(dev() / "disk/by-uuid" / uuid, "../../" + name);
    }
    void mounts(const std::string& text) { write(root.path / "proc/self/mountinfo", text); }
    // A partition `part` of disk `disk` in /sys.
    void partition(const std::string& disk, const std::string& part) {
        fs::path devs = root.path / "sys/devices/block" / disk / part;
        fs::create_directories(devs);
        write(devs / "partition", "1\n");
        // The target must end in disk/partition, since whole_disks takes the disk's name from this
        // link and not from the folders it leads to.
        link(root.path / "sys/class/block" / part, "../../devices/block/" + disk + "/" + part);
        fs::create_directories(root.path / "sys/devices/block" / disk);
        // A second partition of the same disk finds the link in place, and making it again would
        // throw.
        if (!fs::exists(root.path / "sys/class/block" / disk))
            link(root.path / "sys/class/block" / disk, "../../devices/block/" + disk);
    }
    void mapped(const std::string& name, const std::vector<std::string>& slaves) {
        fs::path devs = root.path / "sys/devices/virtual/block" / name;
        fs::create_directories(devs / "slaves");
        // The names of these entries are what whole_disks reads; their targets are never followed,
        // so they may lead nowhere.
        for (const auto& s : slaves) link(devs / "slaves" / s, "../../../../block/x/" + s);
        link(root.path / "sys/class/block" / name, "../../devices/virtual/block/" + name);
    }
};

TEST(MountTable, EscapesAndFields) {
    EXPECT_EQ(unescape("/media/u/My\\040Disk"), "/media/u/My Disk");
    EXPECT_EQ(unescape("a\\011b\\012c\\134d"), "a\tb\nc\\d");
    // Two digits at the end of the text, and an 8 among the digits in the next case, leave the
    // backslash as it was.
    EXPECT_EQ(unescape("end\\04"), "end\\04");
    EXPECT_EQ(unescape("x\\08y"), "x\\08y");
    EXPECT_EQ(unescape("\\777"), std::string(1, char(0xFF)));
    // Three of the six lines survive. The second has exactly ten fields and a carriage return to
    // strip. "short line" has too few fields, the "/no/dash" line has enough but no separator, and
    // the "/opt" line has just a type after its dash, without a source.
    std::string text = mount_line(20, "/", "ext4", "/dev/sda2") +
                       "21 1 0:5 / /media/u/My\\040Disk rw - ext4 /dev/sdb1 rw\r\n" + "short line - x y\n" +
                       "22 1 0:6 / /no/dash rw shared:1 ext4 /dev/sdc1 rw extra\n" +
                       "23 1 0:7 / /opt rw a b c d - tmpfs\n" + mount_line(24, "/srv/nas", "cifs", "//nas/share");
    auto m = parse_mounts(text);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].point, "/");
    EXPECT_EQ(m[1].point, "/media/u/My Disk");
    EXPECT_EQ(m[1].source, "/dev/sdb1");
    EXPECT_EQ(m[1].fstype, "ext4");
    EXPECT_EQ(m[2].source, "//nas/share");
}

TEST(MountTable, Containment) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // The first row shares its leading characters with the folder but not a whole component. The
    // last two show that "/" holds absolute paths alone.
    const Case cases[] = {
        {"/home/ann", "/home/an", false},
        {"/home/ann", "/home/ann", true},
        {"/home/ann/x", "/home/ann", true},
        {"/anything", "/", true},
        {"", "/", false},
        {"relative", "/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(inside_or_is(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    // The device field serves here as a label to tell the two entries for "/home" apart.
    std::vector<Mount> mounts = {
        {"/", "", "", ""}, {"/home", "", "", "a"}, {"/home", "", "", "b"}, {"/home/u/d", "", "", ""}};
    EXPECT_EQ(mount_of(mounts, "/home/u/x")->device, "b");  // the later of two equal points
    EXPECT_EQ(mount_of(mounts, "/home/u/d/y")->point, "/home/u/d");
    EXPECT_EQ(mount_of(mounts, "/etc")->point, "/");
}

TEST(BlockDevices, WholeDisks) {
    // Two disks with three partitions between them: dm-0 lies on one partition, while md0 reaches
    // sda by two of its three slaves.
    System sys;
    sys.partition("sda", "sda1");
    sys.partition("sda", "sda2");
    sys.partition("sdb", "sdb1");
    sys.mapped("dm-0", {"sda2"});
    sys.mapped("md0", {"sda1", "sdb1", "sda2"});
    sys.mapped("loopy", {"loopy"});  // slaves that lead back to themselves
    EXPECT_EQ(whole_disks("sda1"), std::vector<std::string>{"sda"});
    EXPECT_EQ(whole_disks("sda"), std::vector<std::string>{"sda"});
    EXPECT_EQ(whole_disks("dm-0"), std::vector<std::string>{"sda"});
    // sda1 gives sda, sdb1 gives sdb, and sda2 gives sda again, which is dropped; the order is
    // that of first finding, so it rests on the order in which the slaves are listed.
    EXPECT_EQ(whole_disks("md0"), (std::vector<std::string>{"sda", "sdb"}));
    EXPECT_EQ(whole_disks(""), std::vector<std::string>{});
    EXPECT_EQ(whole_disks("loopy"), std::vector<std::string>{});
}

TEST(Locate, DrivesByUuidWhereverMounted) {
    System sys;
    sys.device("sdb1");
    sys.device("dm-0");
    // The mount table names the mapper link while the UUID leads to dm-0; both must come down to
    // the same kernel name for the drive to be found.
    link(sys.dev() / "mapper/secret", "../dm-0");
    sys.uuid("1111-AAAA", "sdb1");
    sys.uuid("2222-BBBB", "dm-0");
    sys.uuid("3333-CCCC", "sdz9");  // a link to a disk that is gone still names it
    sys.mounts(mount_line(20, "/", "ext4", "/dev/sda2") +
               mount_line(30, "/media/u/Backup\\040Disk", "ext4", "/dev/sdb1") +
               mount_line(31, "/mnt/again", "ext4", "/dev/sdb1") +
               mount_line(32, "/media/u/Vault", "ext4", "/dev/mapper/secret"));
    auto mounts = read_mounts();
    // Stops the test here on a wrong count, since mounts[3] is read next.
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[3].device, "dm-0");
    EXPECT_EQ(locate({.drive = "1111-AAAA"}), "/media/u/Backup Disk");  // the first of two mounts
    EXPECT_EQ(locate({.drive = "2222-BBBB"}), "/media/u/Vault");        // an unlocked encrypted drive
    EXPECT_EQ(locate({.drive = "3333-CCCC"}), "");                      // plugged in, not mounted
    EXPECT_EQ(locate({.drive = "4444-DDDD"}), "");                      // not plugged in
    // With the slash allowed, this would lead from by-uuid to the sdb1 node, which is mounted, and
    // give a folder.
    EXPECT_EQ(locate({.drive = "../../sdb1"}), "");                     // never looked up
    EXPECT_EQ(locate({}), "");
}

TEST(Locate, FoldersAndShares) {
    testkit::Temp_Dir dir;
    // The runtime folder is placed inside the temporary one, so the gvfs mounts below are ordinary
    // folders. The variable belongs to the whole process and is unset at the end.
    const std::string rt = (dir.path / "run").string();
    ::setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
    fs::create_directories(dir.path / "disk/Tanvo Backups");
    fs::create_directories(dir.path / "other/Mine");
    fs::create_directories(dir.path / "empty");
    const std::string disk = (dir.path / "disk").string();
    // Leaves `folder` empty, so the default name "Tanvo Backups" is looked for; the next case
    // names its own.
    EXPECT_EQ(locate({.path = disk}), disk);
    EXPECT_EQ(locate({.path = (dir.path / "other").string(), .folder = "Mine"}), (dir.path / "other").string());
    EXPECT_EQ(locate({.path = (dir.path / "empty").string()}), "");  // the folder is there, its backups aren't

    // A share mounted today under another name than the one stored is found by its address.
    const fs::path now = dir.path / "run/gvfs/smb-share:server=nas,share=data,user=u1/u1";
    fs::create_directories(now / "Tanvo Backups");
    const std::string old_path = rt + "/gvfs/smb-share:server=nas,share=data/u1";
    // The stored path is gone, so the address decides: host nas and share data match the mount's
    // name, and the remaining "u1" is the folder inside it.
    EXPECT_EQ(locate({.path = old_path, .uri = "smb://nas/data/u1"}), now.string());
    EXPECT_EQ(locate({.path = old_path}), "");  // inside gvfs, no address: not here
    EXPECT_EQ(locate({.path = now.string()}), now.string());
    // With the backups folder removed, the stored path fails its check and the result comes from
    // the address, for which the folder u1 is enough.
    fs::remove_all(now / "Tanvo Backups");
    EXPECT_EQ(locate({.path = now.string(), .uri = "smb://nas/data/u1"}),
              now.string());  // mounted, backups not made yet
    ::unsetenv("XDG_RUNTIME_DIR");
}

// Covers the three outcomes: a link gives its target's name, a plain file its own, and a missing
// path an empty string.
TEST(BlockDevices, RealName) {
    System sys;
    sys.device("sdb1");
    sys.uuid("u", "sdb1");
    EXPECT_EQ(real_name((sys.dev() / "disk/by-uuid/u").string()), "sdb1");
    EXPECT_EQ(real_name((sys.dev() / "sdb1").string()), "sdb1");
    EXPECT_EQ(real_name((sys.dev() / "nothing").string()), "");
}

}  // namespace

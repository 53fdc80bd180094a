// The drive scan over recorded lsblk listings (a USB stick, a live session against an
// installed disk, LUKS locked and opened), udev data and fstab hiding, and which drive
// holds a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/look/look.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::drives_test {
namespace {

// lsblk -rno NAME,TYPE,SIZE,RM,FSTYPE,LABEL,MOUNTPOINT,PKNAME,TRAN,UUID, trimmed.
const std::vector<std::string> installed_with_stick = {
    "nvme0n1 disk 476.9G 0     nvme",
    "nvme0n1p1 part 512M 0 vfat  /boot/efi nvme0n1  1234-ABCD",
    "nvme0n1p2 part 476.4G 0 ext4  / nvme0n1  0f3c-root",
    "nvme0n1p3 part 8G 0 ext4 data /srv nvme0n1  0f3c-srv",
    "sdb disk 14.9G 1     usb",
    "sdb1 part 14.9G 1 vfat STICK /media/me/STICK sdb  ABCD-1234",
    "sdc disk 1T 0     sata",
    "sdc1 part 1T 0 ext4 Store  sdc  5678",
    "loop0 loop 70M 0 squashfs  /snap/core loop0",
};

const std::string& dev(const Removable& r) {
    return r.dev;
}

// The second argument is false for an installed system. Of the nine lines only sdb1 may come
// through: the nvme and sata partitions sit on internal disks, even the unmounted "Store", and the
// loop device is no drive at all.
TEST(Removables, UsbStickOnAnInstalledSystem) {
    const auto got = parse_removables(installed_with_stick, false);
    ASSERT_EQ(got.size(), 1u);
    const Removable& r = got[0];
    EXPECT_EQ(r.dev, "/dev/sdb1");
    EXPECT_EQ(r.disk, "/dev/sdb");
    EXPECT_EQ(r.label, "STICK");
    EXPECT_EQ(r.size, "14.9G");
    EXPECT_EQ(r.fstype, "vfat");
    EXPECT_EQ(r.mountpoint, "/media/me/STICK");
    EXPECT_TRUE(r.removable);
    EXPECT_FALSE(r.locked);
}

// With true, internal partitions are offered as well, so sda2 appears, while the small FAT
// partition sda1 and the swap on sda3 don't. sdb holds the mounted live medium, which rules out
// the whole disk, sdb2 included. sdc reports 0 in the RM column and still counts as removable,
// because its transport is usb.
TEST(Removables, LiveSessionShowsInternalDisks) {
    const std::vector<std::string> live = {
        "sda disk 238.5G 0     sata",
        "sda1 part 512M 0 vfat   sda  EFI-1",
        "sda2 part 238G 0 ext4   sda  root-2",
        "sda3 part 4G 0 swap   sda  swap-3",
        "sdb disk 7.5G 1     usb",
        "sdb1 part 3G 1 iso9660 LIVE /run/live/medium sdb  2024",
        "sdb2 part 4G 1 ext4 persist  sdb  pers",
        "sdc disk 1.9G 0     usb",
        "sdc1 part 1.9G 0 vfat   sdc  CARD",
    };
    std::vector<std::string> names;
    // The suffix puts the removable flag into the compared text, so one list checks both which
    // drives are shown and how they are marked.
    for (const Removable& r : parse_removables(live, true)) names.push_back(r.dev + (r.removable ? " removable" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/sda2", "/dev/sdc1 removable"}))
        << "the live medium's disk is left out; an internal unmounted FAT partition too";
    EXPECT_EQ(parse_removables(live, false).size(), 1u) << "installed: only the USB card";
}

// A locked container is a row of its own, named "Encrypted drive" when it has no label. Once a
// crypt line names it as parent, that row gives way to the opened volume. lock_dev then keeps the
// container, sdd1, and disk is found by going up twice: luks-a1b2 to sdd1, sdd1 to sdd.
TEST(Removables, EncryptedLockedThenOpened) {
    const std::vector<std::string> locked = {
        "sdd disk 59.6G 0     usb",
        "sdd1 part 59.6G 0 crypto_LUKS   sdd  a1b2-luks",
        "sdd2 part 1G 0 crypto_LUKS Vault  sdd  c3d4-luks",
    };
    const auto a = parse_removables(locked, false);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].dev, "/dev/sdd1");
    EXPECT_EQ(a[0].label, "Encrypted drive");
    EXPECT_TRUE(a[0].locked);
    EXPECT_EQ(a[0].uuid, "a1b2-luks");
    EXPECT_EQ(a[1].label, "Vault");
    EXPECT_TRUE(a[1].removable) << "attached over USB";

    std::vector<std::string> opened = locked;
    // The line stops after the parent name, so the transport and uuid columns are missing; the
    // uuid must come out empty and the line must still be accepted.
    opened.push_back("luks-a1b2 crypt 59.6G 0 ext4 My\\x20Disk /media/me/My\\x20Disk sdd1");
    const auto b = parse_removables(opened, false);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].dev, "/dev/sdd2") << "the opened container is listed as its volume";
    EXPECT_EQ(b[1].dev, "/dev/mapper/luks-a1b2");
    EXPECT_EQ(b[1].lock_dev, "/dev/sdd1");
    EXPECT_EQ(b[1].disk, "/dev/sdd");
    EXPECT_EQ(b[1].label, "My Disk");
    EXPECT_EQ(b[1].mountpoint, "/media/me/My Disk");
    EXPECT_FALSE(b[1].locked);
    EXPECT_EQ(b[1].uuid, "");
}

// One reason for each line: swap, squashfs and iso9660 file systems, no file system, a mount below
// /boot, a rom type and too few fields. The mount below /boot rules out sde5 alone, so sde6 on the
// same disk is still listed. With no label, the device name serves as one.
TEST(Removables, NeverListed) {
    const std::vector<std::string> lines = {
        "sde disk 8G 1     usb",
        "sde1 part 1G 1 swap   sde",
        "sde2 part 1G 1 squashfs   sde",
        "sde3 part 1G 1 iso9660 CD  sde",
        "sde4 part 1G 1    sde",
        "sde5 part 1G 1 ext4  /boot/x sde",
        "sde6 part 1G 1 ext4   sde",
        "sde7 rom 1G 1 ext4   sde",
        "short line",
        "loopy part 1G 1 ext4   loopy",  // its own parent: the walk ends, and it is listed
    };
    std::vector<std::string> got;
    for (const Removable& r : parse_removables(lines, false)) got.push_back(r.dev + ":" + r.label);
    EXPECT_EQ(got, (std::vector<std::string>{"/dev/sde6:sde6", "/dev/loopy:loopy"}));
}

// An escape is \x and two hex digits in either case: \x2F and \x2f both give "/". One that is cut
// short, has other characters or isn't \x stays as it was written.
TEST(Removables, LsblkEscapes) {
    EXPECT_EQ(lsblk_unescape("My\\x20Disk"), "My Disk");
    EXPECT_EQ(lsblk_unescape("a\\x2Fb\\x2fc"), "a/b/c");
    EXPECT_EQ(lsblk_unescape("cut\\x2"), "cut\\x2");
    EXPECT_EQ(lsblk_unescape("not\\xzz\\n"), "not\\xzz\\n");
}

TEST(Removables, HiddenByUdevAndFstab) {
    testkit::Temp_Dir root;
    std::filesystem::create_directories(root.path / "run/udev/data");
    std::filesystem::create_directories(root.path / "etc");
    // udev files its data by device number, "c" or "b" and then major:minor, so the fixture needs
    // the real number of /dev/null. The lines end in \r\n to check that the carriage return
    // doesn't spoil the value 1.
    struct stat st{};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    std::ofstream(root.path / "run/udev/data" /
                  ("c" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))))
        << "S:disk/by-id/x\r\nE:UDISKS_IGNORE=1\r\n";
    // Each entry can be matched in a different way: by label, by uuid, by device and by mount
    // point. The hide option counts anywhere in the comma list and also with "=yes" behind it.
    std::ofstream(root.path / "etc/fstab") << "LABEL=Backup /mnt/b ext4 noauto,x-gvfs-hide 0 0\n"
                                           << "UUID=u-1 /mnt/u ext4 x-gvfs-hide=yes 0 0\n"
                                           << "/dev/sdx9 /mnt/x ext4 x-gvfs-show 0 0\n"
                                           << "/dev/sdy1 /media/me/Y ext4 x-gvfs-hide 0 0\n";
    backupdest::set_system_root(root.path.string());
    // The second row is hidden through its lock_dev, as its own device has no udev data. The row
    // sdz3 matches no device in fstab and is hidden by its mount point /media/me/Y alone.
    std::vector<Removable> list = {
        {.dev = "/dev/null", .label = "udev hides"},
        {.dev = "/dev/mapper/v", .label = "container hidden", .lock_dev = "/dev/null"},
        {.dev = "/dev/sdz1", .label = "Backup"},
        {.dev = "/dev/sdz2", .label = "by uuid", .locked = true, .uuid = "u-1"},
        {.dev = "/dev/sdx9", .label = "shown, not hidden"},
        {.dev = "/dev/sdz3", .label = "by mount point", .mountpoint = "/media/me/Y"},
        {.dev = "/dev/zero", .label = "kept"},
    };
    const auto kept = drop_hidden_removables(std::move(list));
    // Reset before the checks, so that the later tests and the two udev_ignored calls below don't
    // look under the scratch root.
    backupdest::set_system_root("");
    std::vector<std::string> labels;
    for (const Removable& r : kept) labels.push_back(r.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"shown, not hidden", "kept"}));
    EXPECT_FALSE(udev_ignored(""));
    EXPECT_FALSE(udev_ignored("/etc/hostname")) << "not a device";
}

TEST(Removables, ScanReadsLsblk) {
    testkit::Temp_Dir dir;
    std::ofstream out(dir.path / "lsblk");
    out << "#!/bin/sh\n[ \"$1\" = -rno ] && [ \"$2\" = NAME,TYPE,SIZE,RM,FSTYPE,LABEL,MOUNTPOINT,PKNAME,TRAN,UUID ] || exit 2\n"
           "cat <<'END'\n";
    for (const std::string& l : installed_with_stick) out << l << "\n";
    out << "END\n";
    // The script has to be closed before it is run: this writes out the buffered text, and Linux
    // refuses to execute a file that is still open for writing.
    out.close();
    std::filesystem::permissions(dir.path / "lsblk", std::filesystem::perms::owner_all);
    testkit::Env_Guard env("PATH", dir.path.string() + ":/usr/bin:/bin");
    const auto got = removables_scan();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(dev(got[0]), "/dev/sdb1");
    // This folder doesn't exist, so no lsblk can be found, not even the system's own.
    env.set("PATH", (dir.path / "none").string());
    EXPECT_TRUE(removables_scan().empty()) << "no lsblk: no drives";
}

// The answer is an index into removables, or -1. A mount point matches whole path parts, so
// "/media/me/USB2" isn't inside "/media/me/USB". sdd1 has an empty mount point, which must not
// match, although an empty string is the start of every path.
TEST(Removables, WhichDriveHoldsAFolder) {
    State s;
    s.removables = {{.dev = "/dev/sdb1", .mountpoint = "/media/me/USB", .removable = true},
                    {.dev = "/dev/sdc1", .mountpoint = "/media/me/USB/inner", .removable = true},
                    {.dev = "/dev/sda3", .mountpoint = "/data", .removable = false},
                    {.dev = "/dev/sdd1", .removable = true}};
    EXPECT_EQ(removable_at(s, "/media/me/USB"), 0);
    EXPECT_EQ(removable_at(s, "/media/me/USB/a/b"), 0);
    EXPECT_EQ(removable_at(s, "/media/me/USB/inner/x"), 1) << "the longest mount point";
    EXPECT_EQ(removable_at(s, "/media/me/USB2"), -1);
    EXPECT_EQ(removable_at(s, "/data/x"), -1) << "not removable";
    EXPECT_EQ(removable_at(s, "/"), -1);
}

}  // namespace
}  // namespace veska_files::drives_test

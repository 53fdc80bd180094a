// The mounts the sidebar lists, and their usage figures beside df's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <filesystem>
#include <fstream>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::places_test {
namespace {

// A mount table and an fstab under a fixture system root, set back when the test ends.
struct System_Fixture {
    testkit::Temp_Dir root;
    System_Fixture(const std::vector<std::string>& mounts, const std::string& fstab) {
        std::filesystem::create_directories(root.path / "proc/self");
        std::filesystem::create_directories(root.path / "etc");
        std::ofstream out(root.path / "proc/self/mountinfo");
        int id = 20;
        for (const std::string& m : mounts) {
            out << id << " 1 0:" << id + 1 << " / " << m << " rw\n";
            ++id;
        }
        std::ofstream(root.path / "etc/fstab") << fstab;
        backupdest::set_system_root(root.path.string());
    }
    ~System_Fixture() { backupdest::set_system_root(""); }
};

TEST(Places, WhichMountsTheDevicesSectionLists) {
    // "POINT OPTIONS - TYPE SOURCE" of each mountinfo line.
    System_Fixture fx(
        {
            "/ rw - ext4 /dev/sda2",
            "/media/me/USB rw - vfat /dev/sdb1",
            "/run/media/me/Disk rw - ext4 /dev/sdc1",
            "/mnt rw - ext4 /dev/sdd1",
            "/mnt/backup rw - ext4 /dev/sdd2",
            "/mnt/nas rw - cifs //nas/share",
            "/media/me/box rw - fuse.sshfs me@box:",
            "/mediation/x rw - ext4 /dev/sde1",
            "/home rw - ext4 /dev/sda3",
            "/srv/data rw - xfs /dev/sdf1",
            "/srv/named rw - xfs /dev/sdf2",
            "/media/me/secret rw - ext4 /dev/sdg1",
            "/opt/shown rw - ext4 /dev/sdh1",
            "/media/me/My\\040Stick rw - vfat /dev/sdi1",
            "/media/me/USB rw - vfat /dev/sdb1",
            "/media/me/keep rw - ext4 /dev/sdj1",
        },
        "# comment\n"
        "UUID=1 /srv/data xfs defaults,x-gvfs-show 0 2\n"
        "UUID=2 /srv/named xfs x-gvfs-show=1,x-gvfs-name=My%20Data,x-gvfs-name=Second 0 2\n"
        "UUID=3 /media/me/secret ext4 x-gvfs-show,x-gvfs-hide 0 2\n"
        "UUID=4 /opt/shown ext4 x-gvfs-show=yes\r\n"
        "UUID=5 /media/me/keep ext4 x-gvfs-name=,x-gvfs-hidex\n"
        "short /home\n");
    std::vector<std::pair<std::string, std::string>> got;
    for (const Side_Entry& e : build_devices()) got.emplace_back(e.path, e.label);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"/", "Filesystem"},
                       {"/media/me/USB", "USB"},
                       {"/run/media/me/Disk", "Disk"},
                       {"/mnt/backup", "backup"},
                       {"/srv/data", "data"},
                       {"/srv/named", "My Data"},
                       {"/opt/shown", "shown"},
                       {"/media/me/My Stick", "My Stick"},
                       {"/media/me/keep", "keep"},
                   }));
    const std::vector<Fstab_Entry> fstab = fstab_entries();
    ASSERT_EQ(fstab.size(), 5u);
    EXPECT_EQ(fstab[3].opts, std::vector<std::string>{"x-gvfs-show=yes"});
}

TEST(Places, MediaFolder) {
    const bool media = std::filesystem::is_directory("/media");
    EXPECT_EQ(media_dir_for(nullptr), media ? "/media" : "");
    EXPECT_EQ(media_dir_for(""), media ? "/media" : "");
    EXPECT_EQ(media_dir_for("no-such-user-here"), media ? "/media" : "");
}

// The answers of the device and drive scans among what a command posted.
int scans_in(const testing::Ran& r) {
    return int(std::ranges::count_if(r.posted, [](const Msg& m) {
        return m.tag() == Msg_Tag::Devices_Loaded || m.tag() == Msg_Tag::Removables_Loaded;
    }));
}

// A transfer's end reads the sidebar's drives' free space again, so it follows what the job
// wrote; nothing else is scanned.
TEST(Places, ATransfersEndReadsTheDrivesFreeSpaceAgain) {
    testkit::Temp_Dir t("files-places-job");
    testing::put((t.path / "a.txt").string(), "x");
    std::filesystem::create_directories(t.path / "to");
    State s;
    s.spare_win = std::make_unique<Window>();
    win_add(s, t.path.string(), "");
    // The drive the folder is on, shown as it was before the job: full.
    Side_Entry drive = usage_of(t.path.string());
    ASSERT_TRUE(drive.has_usage);
    drive.free_bytes = 0;
    drive.used_frac = 1;
    s.devices = {drive};
    const std::int64_t gen = s.dev_gen;
    testing::Ran r = testing::run(start_transfer(s, FS_Op::Copy, {(t.path / "a.txt").string()},
                                                 (t.path / "to").string(), Conflict_Policy::Keep_Both));
    int ended = 0, scans = 0;
    for (Msg& m : r.posted)
        if (m.tag() == Msg_Tag::Transfer_Done) {
            ++ended;
            scans += scans_in(testing::run(update(s, std::move(m))));
        }
    ASSERT_EQ(ended, 1);
    EXPECT_EQ(scans, 0);
    EXPECT_GT(s.devices[0].free_bytes, 0);
    EXPECT_LT(s.devices[0].used_frac, 1);
    EXPECT_EQ(s.dev_gen, gen + 1) << "the sidebar is built again";
    EXPECT_TRUE(std::filesystem::exists(t.path / "to" / "a.txt"));
}

// A folder's listing reads the free space of the sidebar's drive that holds it again, and
// the status line shows that same figure: the two never disagree, one of them stale. A
// drive elsewhere is left as it was.
TEST(Places, AListingAndTheSidebarsDriveSayTheSameFreeSpace) {
    testkit::Temp_Dir t("files-places-free");
    testing::put((t.path / "a.txt").string(), "x");
    State s = testing::state_for({t.path.string()});
    Side_Entry here = usage_of(t.path.string()), elsewhere = here;
    ASSERT_TRUE(here.has_usage);
    ASSERT_NE(here.dev, 0u);
    here.free_bytes = elsewhere.free_bytes = 1;  // as the sidebar last read them, long ago
    elsewhere.dev = here.dev + 1;
    s.devices = {here, elsewhere};
    const std::int64_t gen = s.dev_gen;
    testing::settle(s, load(s));
    ASSERT_TRUE(s.win->has_free);
    EXPECT_GT(s.devices[0].free_bytes, 1);
    EXPECT_EQ(s.win->free, s.devices[0].free_bytes);
    EXPECT_EQ(status_words(s).free, size_round(s.devices[0].free_bytes) + " free");
    EXPECT_EQ(s.devices[1].free_bytes, 1);
    EXPECT_EQ(s.dev_gen, gen + 1) << "the sidebar is built again";
}

// Asks while a scan runs give one more scan after it, however many they are; a burst of
// device changes gives one scan after it settles. Each device answer looks for the backup
// destination again.
TEST(Places, ScansCoalesce) {
    State s;
    s.spare_win = std::make_unique<Window>();
    win_add(s, "/", "");
    Cmd first = devices_refresh(s);
    EXPECT_TRUE(s.devices_busy);
    EXPECT_TRUE(s.removables_busy);
    EXPECT_EQ(testing::run(devices_refresh(s)).jobs, 0);
    EXPECT_EQ(testing::run(update(s, Msg(msg::Devices_Tick{}))).jobs, 0);
    EXPECT_TRUE(s.devices_again);
    testing::Ran r = testing::run(std::move(first));
    ASSERT_EQ(r.jobs, 2) << "a device scan and a drive scan";
    ASSERT_EQ(scans_in(r), 2);
    const std::int64_t dev_gen = s.dev_gen, drives_gen = s.removables_gen;
    int again = 0, probes = 0;
    std::vector<Msg> next;
    for (Msg& m : r.posted) {
        testing::Ran after = testing::run(update(s, std::move(m)));
        again += scans_in(after);
        for (Msg& n : after.posted) {
            if (n.tag() == Msg_Tag::Bk_Probed) ++probes;
            else next.push_back(std::move(n));
        }
    }
    EXPECT_EQ(s.dev_gen, dev_gen + 1);
    EXPECT_EQ(s.removables_gen, drives_gen + 1);
    EXPECT_EQ(again, 2) << "exactly one more pair, once both have answered";
    EXPECT_EQ(probes, 1) << "the device answer, not the drive answer, looks for the backups";
    EXPECT_FALSE(s.devices_again);
    ASSERT_EQ(next.size(), 2u);
    for (Msg& m : next) EXPECT_EQ(scans_in(testing::run(update(s, std::move(m)))), 0);
    EXPECT_FALSE(s.devices_busy);
    EXPECT_FALSE(s.removables_busy);

    std::vector<testing::Ran::Delayed> delays;
    for (int i = 0; i < 3; ++i)
        for (auto& d : testing::run(update(s, Msg(msg::Devices_Changed{}))).delays) delays.push_back(std::move(d));
    ASSERT_EQ(delays.size(), 3u);
    int scans = 0;
    for (auto& d : delays) {
        EXPECT_EQ(d.ms, 600);
        scans += scans_in(testing::run(update(s, std::move(d.msg))));
    }
    EXPECT_EQ(scans, 2) << "only the last change's settle scans";
}

// statvfs's figures are df's: its size and what is available, in bytes.
TEST(Places, UsageFiguresAreDfs) {
    const std::string home = std::getenv("HOME");
    // Others may write between the two looks (a shared disk under a build moves by megabytes
    // in a moment): the figures must agree within a few blocks at one of several looks,
    // which a wrong reading (the blocks kept for root, another unit) never does.
    Side_Entry e;
    std::int64_t size = 0, avail = 0;
    for (int look = 0; look < 10; ++look) {
        e = usage_of(home);
        ASSERT_TRUE(e.has_usage);
        FILE* df = ::popen(("df -B1 --output=size,avail '" + home + "'").c_str(), "r");
        ASSERT_TRUE(df);
        char buf[512];
        std::string text;
        while (std::size_t n = std::fread(buf, 1, sizeof buf, df)) text.append(buf, n);
        ASSERT_EQ(::pclose(df), 0) << text;
        std::istringstream in(text.substr(text.find('\n') + 1));
        in >> size >> avail;
        if (std::abs(e.free_bytes - avail) <= (1 << 20)) break;
    }
    EXPECT_EQ(e.total_bytes, size);
    EXPECT_NEAR(double(e.free_bytes), double(avail), 1 << 20);
    EXPECT_GE(e.used_frac, 0.0f);
    EXPECT_LE(e.used_frac, 1.0f);
    EXPECT_FALSE(usage_of(home + "/missing").has_usage);
}

}  // namespace
}  // namespace veska_files::places_test

// The backup destination probe on real repositories: a drive found through the mount table
// by its file system's UUID, a folder, a share's gvfs folder; a destination that is away or
// holds no backups yet; backups switched off; and the default names by kind. A probe that
// finds another destination lets the old repository and key go and lists the backups shown
// again; a change of name alone keeps them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/listing/tests/bk_repo.hpp"
#include "apps/veska_files/places/bk_probe.hpp"
#include "testkit/env.hpp"

namespace veska_files::bk_probe_test {
namespace {

namespace fs = std::filesystem;

std::string repo_in(const fs::path& folder) {
    auto r = backupcore::new_repo(folder.string());
    EXPECT_TRUE(r.has_value());
    EXPECT_TRUE(backupcore::write_config(**r));
    const std::string id = (*r)->config.id;
    backupcore::repo_close(*r);
    return id;
}

TEST(Backup_Probe, DrivesFoldersSharesAndWhatIsAway) {
    testkit::Temp_Dir t;
    const fs::path sys = t.path / "sys", run = t.path / "run";
    testkit::Env_Guard rt("XDG_RUNTIME_DIR", run.string());
    // A drive mounted twice: the first mount in the table is where it is.
    const fs::path media = t.path / "media/Ext";
    const std::string drive_id = repo_in(media / "Tanvo Backups");
    fs::create_directories(sys / "dev/disk/by-uuid");
    std::ofstream(sys / "dev/sdz1") << "";
    fs::create_symlink("../../sdz1", sys / "dev/disk/by-uuid/1234-ABCD");
    fs::create_directories(sys / "proc/self");
    std::ofstream(sys / "proc/self/mountinfo")
        << "30 1 8:1 / " << media.string() << " rw - ext4 /dev/sdz1 rw\n"
        << "31 1 8:1 / /mnt/again rw - ext4 /dev/sdz1 rw\n";
    backupdest::set_system_root(sys.string());
    const std::string folder_id = repo_in(t.path / "disk/Mine");
    const fs::path share = run / "gvfs/smb-share:server=nas,share=data/u1";
    const std::string share_id = repo_in(share / "Tanvo Backups");
    fs::create_directories(t.path / "empty/Tanvo Backups");  // a folder, not a repository

    struct Case {
        backuptool::Settings st;
        msg::Bk_Probed want;
    };
    auto on = [](backuptool::Settings st) {
        st.enabled = true;
        return st;
    };
    const Case cases[] = {
        {on({.drive = "1234-ABCD", .name = "Ext"}),
         {.set_up = true, .kind = Bk_Kind::Drive, .name = "Ext", .mount = media.string(),
          .root = (media / "Tanvo Backups").string(), .repo_id = drive_id}},
        {on({.drive = "9999-FFFF"}), {.set_up = true, .kind = Bk_Kind::Drive, .name = "the drive"}},
        {on({.drive = "../../sdz1"}), {.set_up = true, .kind = Bk_Kind::Drive, .name = "the drive"}},
        {on({.path = (t.path / "disk").string(), .folder = "Mine"}),
         {.set_up = true, .kind = Bk_Kind::Folder, .name = "the folder", .mount = (t.path / "disk").string(),
          .root = (t.path / "disk/Mine").string(), .repo_id = folder_id}},
        {on({.path = (t.path / "nowhere").string()}), {.set_up = true, .kind = Bk_Kind::Folder, .name = "the folder"}},
        {on({.path = (t.path / "empty").string()}),
         {.set_up = true, .kind = Bk_Kind::Folder, .name = "the folder", .mount = (t.path / "empty").string()}},
        {on({.path = share.string(), .name = "NAS"}),
         {.set_up = true, .kind = Bk_Kind::Share, .name = "NAS", .mount = share.string(),
          .root = (share / "Tanvo Backups").string(), .repo_id = share_id}},
        {on({.path = (run / "gvfs/smb-share:server=nas,share=other").string()}),
         {.set_up = true, .kind = Bk_Kind::Share, .name = "the network share"}},
        {{.enabled = false, .drive = "1234-ABCD"}, {}},
        {on({}), {}},
    };
    for (const Case& c : cases) {
        const msg::Bk_Probed got = bk_probe(c.st);
        const std::string what = c.st.drive + c.st.path;
        EXPECT_EQ(got.set_up, c.want.set_up) << what;
        EXPECT_EQ(got.kind, c.want.kind) << what;
        EXPECT_EQ(got.name, c.want.name) << what;
        EXPECT_EQ(got.mount, c.want.mount) << what;
        EXPECT_EQ(got.root, c.want.root) << what;
        EXPECT_EQ(got.repo_id, c.want.repo_id) << what;
    }
    backupdest::set_system_root("");
}

TEST(Backup_Probe, AChangedDestinationReadsTheBackupsShownAgain) {
    Restore_Rig r;
    r.go("backup://" + r.newest());
    ASSERT_EQ(r.s.win->err, "");
    msg::Bk_Probed renamed{.set_up = true, .kind = Bk_Kind::Drive, .name = "Renamed", .mount = r.s.bk_mount,
                           .root = r.s.bk_root, .repo_id = r.s.bk_repo_id};
    EXPECT_EQ(testing::run(update(r.s, Msg(renamed))).jobs, 0) << "a new name alone changes nothing";
    EXPECT_EQ(r.s.bk_name, "Renamed");
    EXPECT_TRUE(r.s.bk_unlocked);
    // Unplugged: the key and the repository let go, the backup shown says how to bring it back.
    msg::Bk_Probed away{.set_up = true, .kind = Bk_Kind::Drive, .name = "Renamed"};
    testing::settle(r.s, update(r.s, Msg(away)));
    EXPECT_FALSE(r.s.bk_unlocked);
    EXPECT_FALSE(bk_key_get().has_value());
    EXPECT_FALSE(bk_is_open());
    EXPECT_NE(r.s.win->err, "");
}

}  // namespace
}  // namespace veska_files

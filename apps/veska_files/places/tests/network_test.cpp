// Network places by path: gvfs folders under a fixture runtime folder, a fixture mount
// table, and addresses in both directions.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/places/network.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::network_test {
namespace {

// A mount table under a fixture system root, set back when the test ends.
struct Mount_Fixture {
    testkit::Temp_Dir root;
    // Puts the four leading fields before each line: mount id, parent id, device number and root.
    // The first line starts "20 1 0:21 / " and the second "21 1 0:22 / ". The file is written out
    // in full when out closes at the end of the constructor, before a test can read it.
    explicit Mount_Fixture(const std::vector<std::string>& lines) {
        std::filesystem::create_directories(root.path / "proc/self");
        std::ofstream out(root.path / "proc/self/mountinfo");
        int id = 20;
        for (const std::string& l : lines) {
            out << id << " 1 0:" << id + 1 << " / " << l << "\n";
            ++id;
        }
        backupdest::set_system_root(root.path.string());
    }
    // The root is set back in the destructor's body, which runs before the member folder is
    // removed.
    ~Mount_Fixture() { backupdest::set_system_root(""); }
};
// "POINT OPTIONS - TYPE SOURCE SUPER" after the first four fields of mountinfo.
std::string line(const std::string& point, const std::string& type, const std::string& source) {
    // line("/srv", "nfs4", "nas:/export") gives "/srv rw,relatime shared:1 - nfs4 nas:/export rw".
    // The lone "-" ends the optional fields. Spaces in a point or source must be passed in as
    // \040, or the fields after them would shift.
    return point + " rw,relatime shared:1 - " + type + " " + source + " rw";
}

// What lies below the gvfs folder is a network path, but the folder itself isn't, and "gvfsx" must
// not pass for it. A relative XDG_RUNTIME_DIR is ignored, which leaves no root and so no folder
// for any address. With HOME unset, the legacy folder is looked for at /.gvfs.
TEST(Network_Path, GvfsRootAndLegacyFolder) {
    testkit::Env_Guard env("XDG_RUNTIME_DIR", "/run/user/1000");
    env.set("HOME", "/home/u");
    EXPECT_EQ(gvfs_root(), "/run/user/1000/gvfs");
    EXPECT_FALSE(is_network_path("/run/user/1000/gvfs"));
    EXPECT_TRUE(is_network_path("/run/user/1000/gvfs/x"));
    EXPECT_FALSE(is_network_path("/run/user/1000/gvfsx/y"));
    EXPECT_TRUE(is_network_path("/home/u/.gvfs/share"));
    EXPECT_FALSE(is_network_path("/home/u/.gvfs"));
    env.set("XDG_RUNTIME_DIR", "run/user/1000");
    EXPECT_EQ(gvfs_root(), "");
    EXPECT_FALSE(is_network_path("run/user/1000/gvfs/x"));
    EXPECT_EQ(gvfs_fuse_for("smb://nas/music"), "");
    env.unset("HOME");
    EXPECT_TRUE(is_network_path("/.gvfs/share"));
}

// An escape is a backslash and three octal digits: \040 is 32, a space, and \134 is 92, a
// backslash. \777 would be 511 and keeps its low byte, 255. \089 stays as it is because 8 is no
// octal digit. The type names are compared whole and by case, so "CIFS" and "fuse.sshfs2" don't
// count.
TEST(Network_Path, MountFieldsAndTypes) {
    EXPECT_EQ(unescape_mount("/mnt/My\\040Share"), "/mnt/My Share");
    EXPECT_EQ(unescape_mount("a\\04"), "a\\04");
    EXPECT_EQ(unescape_mount("a\\089"), "a\\089");
    EXPECT_EQ(unescape_mount("\\777"), std::string(1, char(255)));
    EXPECT_EQ(unescape_mount("back\\134slash"), "back\\slash");
    const struct {
        const char* type;
        bool remote;
    } types[] = {{"nfs4", true}, {"nfs", true},         {"smbfs", false},         {"fuse.sshfs", true},
                 {"fuse.sshfs2", false}, {"cifs", true}, {"CIFS", false},  {"smb3", true},
                 {"davfs", true}, {"fuse.curlftpfs", true}, {"ext4", false}, {"fuse.gvfsd-fuse", false}};
    for (const auto& t : types) EXPECT_EQ(is_remote_fstype(t.type), t.remote) << t.type;
    EXPECT_TRUE(is_network_cwd("network://"));
    EXPECT_TRUE(is_network_cwd("uri:smb://nas/"));
    EXPECT_FALSE(is_network_cwd("network:///x"));
    EXPECT_FALSE(is_network_cwd("/uri:"));
}

// The deepest mount point holding the path decides, in either order of the table.
TEST(Network_Path, DeepestMountDecides) {
    // Fixes the runtime folder, so that the gvfs path at the end of the loop is known without a
    // line for it in the table.
    testkit::Env_Guard env("XDG_RUNTIME_DIR", "/run/user/1000");
    // Runs with the nfs line before and after the ext4 one. /srv/data/x lies in /, /srv and
    // /srv/data; the longest is ext4, so it is local either way. /srv/other gets no further than
    // /srv and is remote, while /srvx is held by / alone.
    for (bool nfs_first : {true, false}) {
        std::vector<std::string> lines = {line("/", "ext4", "/dev/sda1")};
        const std::string nfs = line("/srv", "nfs4", "nas:/export"), ext = line("/srv/data", "ext4", "/dev/sdb1");
        lines.push_back(nfs_first ? nfs : ext);
        lines.push_back(nfs_first ? ext : nfs);
        lines.push_back(line("/mnt/My\\040Share", "cifs", "//nas/my\\040share"));
        Mount_Fixture fx(lines);
        EXPECT_FALSE(path_is_remote("/srv/data/x")) << nfs_first;
        EXPECT_TRUE(path_is_remote("/srv/other")) << nfs_first;
        EXPECT_TRUE(path_is_remote("/srv")) << nfs_first;
        EXPECT_FALSE(path_is_remote("/srvx")) << nfs_first;
        EXPECT_TRUE(path_is_remote("/mnt/My Share/a")) << nfs_first;
        EXPECT_TRUE(path_is_remote("/run/user/1000/gvfs/smb-share:server=nas,share=x/y")) << "without a table line";
    }
}

// The part before the colon gives the kind, with "smb-share" shortened to "smb", and the rest is
// key=value pairs split at commas. server fills host as well, a repeated key takes its last value,
// a part without "=" is skipped, and a name without a colon leaves the fields empty. gvfs_name
// keeps percent escapes; gvfs_fields decodes them.
TEST(Gvfs_Folder, FieldsOfTheName) {
    auto f = backupdest::gvfs_name("sftp:host=a,host=b");
    EXPECT_EQ(f.kind, "sftp");
    EXPECT_EQ(f.host, "b");
    f = backupdest::gvfs_name("dav:host=h,ssl=true,prefix=%2Fdav");
    EXPECT_EQ(f.kind, "dav");
    EXPECT_EQ(f.host, "h");
    EXPECT_EQ(f.share, "");
    EXPECT_EQ(f.user, "");
    EXPECT_EQ(f.prefix, "%2Fdav") << "escapes kept";
    f = backupdest::gvfs_name("smb-share:server=nas,share=My%20Music,user=me,port=4450,junk");
    EXPECT_EQ(f.kind, "smb");
    EXPECT_EQ(f.host, "nas");
    EXPECT_EQ(f.share, "My%20Music");
    EXPECT_EQ(f.user, "me");
    EXPECT_EQ(f.port, "4450");
    f = backupdest::gvfs_name("trash");
    EXPECT_EQ(f.kind, "");
    EXPECT_EQ(f.host, "");
    EXPECT_EQ(backupdest::gvfs_fields("smb-share:server=nas,share=My%20Music").share, "My Music");
}

// Escapes go into the address unchanged. If j%40doe were decoded, the address would have two "@"
// and the user could no longer be told from the host. Without a host there is no address.
TEST(Gvfs_Folder, AddressItServes) {
    const struct {
        const char *name, *uri;
    } cases[] = {
        {"smb-share:server=nas,share=music", "smb://nas/music"},
        {"sftp:host=host,port=2222", "sftp://host:2222"},
        {"smb-share:server=nas,share=My%20Music,user=j%40doe", "smb://j%40doe@nas/My%20Music"},
        {"ftp:host=h,user=me", "ftp://me@h"},
        {"smb-share:share=x", ""},
        {"trash", ""},
        {"mtp:host=Phone", "mtp://Phone"},
    };
    for (const auto& c : cases) EXPECT_EQ(gvfs_uri_for_dir(c.name), c.uri) << c.name;
}

TEST(Gvfs_Folder, FolderThatServesAnAddress) {
    testkit::Temp_Dir run;
    testkit::Env_Guard env("XDG_RUNTIME_DIR", run.path.string());
    const std::filesystem::path gvfs = run.path / "gvfs";
    for (const char* name : {"smb-share:server=nas,share=video", "smb-share:server=nas,share=music",
                             "dav:host=host,ssl=true,user=me", "sftp:host=box,port=2222"})
        std::filesystem::create_directories(gvfs / name);
    std::filesystem::create_directories(gvfs / "smb-share:server=nas,share=music/Live Albums");
    std::filesystem::create_directories(gvfs / "dav:host=host,ssl=true,user=me/dir");
    const std::string music = (gvfs / "smb-share:server=nas,share=music").string();
    EXPECT_EQ(gvfs_fuse_for("smb://NAS/Music/Live%20Albums/"), music + "/Live Albums");
    EXPECT_EQ(gvfs_fuse_for("smb://nas/music"), music);
    EXPECT_EQ(gvfs_fuse_for("smb://nas"), "");
    EXPECT_EQ(gvfs_fuse_for("smb://nas/"), "");
    EXPECT_EQ(gvfs_fuse_for("smb://nas/photos"), "");
    EXPECT_EQ(gvfs_fuse_for("davs://other@host:8443/dir"), (gvfs / "dav:host=host,ssl=true,user=me/dir").string());
    EXPECT_EQ(gvfs_fuse_for("sftp://box"), (gvfs / "sftp:host=box,port=2222").string());
    EXPECT_EQ(gvfs_fuse_for("ftp://box"), "");
    EXPECT_EQ(gvfs_fuse_for("not an address"), "");
}

TEST(Pretty_Uri, AsPeopleReadIt) {
    const struct {
        const char *uri, *want;
    } cases[] = {
        {"smb://nas/Music%20Files/", "nas/Music Files \u00b7 smb"},
        {"sftp://host:2222/home", "host/home \u00b7 sftp"},
        {"ftp://host/", "host \u00b7 ftp"},
        {"smb://nas:445/Public/", "nas/Public \u00b7 smb"},
        {"nas/Public", "nas/Public"},
        {"smb://nas/bad%zzname", "nas/bad%zzname \u00b7 smb"},
        {"sftp://me@box:22/srv", "me@box/srv \u00b7 sftp"},
        {"dav://host/a:b", "host/a:b \u00b7 dav"},
    };
    for (const auto& c : cases) EXPECT_EQ(pretty_uri(c.uri), c.want) << c.uri;
}

TEST(Build_Network, KernelSharesThenGvfsMounts) {
    testkit::Temp_Dir run;
    testkit::Env_Guard env("XDG_RUNTIME_DIR", run.path.string());
    for (const char* name : {"smb-share:server=nas,share=music", "mtp:host=Phone", "sftp:host=box,user=me", "odd"})
        std::filesystem::create_directories(run.path / "gvfs" / name);
    Mount_Fixture fx({line("/", "ext4", "/dev/sda1"), line("/mnt/music", "cifs", "//nas/music"),
                      line("/mnt/My\\040Share", "nfs4", "server:/export\\040x"), line("/mnt/bare", "nfs", "-"),
                      line("/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse")});
    const std::vector<Side_Entry> rows = build_network();
    // Three kernel shares and four gvfs folders. The ext4 root is local, and the gvfsd-fuse line
    // adds no row, since the folders below it are listed one by one.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].label, "//nas/music");
    EXPECT_EQ(rows[0].path, "/mnt/music");
    EXPECT_EQ(rows[1].label, "server:/export x");
    EXPECT_EQ(rows[1].path, "/mnt/My Share");
    // The source is a mere "-", so the label comes from the last part of the mount point instead.
    EXPECT_EQ(rows[2].label, "bare");
    // Folders are read in no fixed order, so these rows are compared through a map, while the
    // kernel shares above keep the order of the mount table.
    std::map<std::string, std::string> gvfs;
    for (std::size_t i = 3; i < rows.size(); ++i) {
        gvfs[rows[i].label] = rows[i].path;
        EXPECT_FALSE(rows[i].has_usage);
    }
    const std::string root = (run.path / "gvfs").string();
    // A folder whose name has no kind, such as "odd", is labelled with the name itself and still
    // listed.
    EXPECT_EQ(gvfs, (std::map<std::string, std::string>{
                        {"music on nas \u00b7 smb", root + "/smb-share:server=nas,share=music"},
                        {"Phone \u00b7 mtp", root + "/mtp:host=Phone"},
                        {"me@box \u00b7 sftp", root + "/sftp:host=box,user=me"},
                        {"odd", root + "/odd"},
                    }));
}

}  // namespace
}  // namespace veska_files::network_test

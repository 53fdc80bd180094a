// Share addresses, their keys and GVfs mount folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/backupdest/backupdest.hpp"
#include "testkit/testkit.hpp"

using namespace backupdest;
namespace fs = std::filesystem;

namespace {

// One row is run through both parse_uri and is_address. The user, host, port and path columns are
// compared only when `ok` is true, so in a refused row their empty values are filler.
struct Uri_Case {
    const char* text;
    bool ok;
    const char* user;
    const char* host;
    const char* port;
    // The segments after decoding. The split on '/' comes before the escapes are undone, so
    // "a%2Fb/x" must give two segments, "a/b" and "x", not three; empty segments from "//" or a
    // trailing '/' are dropped.
    std::vector<std::string> path;
    bool address;
};

// Rows worth keeping when the parser changes: in "a@b@nas" the last '@' ends the user, a domain
// before ';' is dropped, and an IPv6 host keeps its brackets so that its own colons aren't taken
// for the port's.
TEST(ShareAddress, ParseAndAddressTable) {
    const Uri_Case cases[] = {
        {"smb://server", true, "", "server", "", {}, true},
        {"://server/x", false, "", "", "", {}, false},
        {"smb:server/x", false, "", "", "", {}, false},
        {"smb:///share", false, "", "", "", {}, false},
        {"smb://WORKGROUP;u1@nas/share", true, "u1", "nas", "", {"share"}, true},
        {"smb://a@b@nas/share", true, "a@b", "nas", "", {"share"}, true},
        {"dav://[fe80::1]/x", true, "", "[fe80::1]", "", {"x"}, true},
        {"dav://[fe80::1]:8080/x", true, "", "[fe80::1]", "8080", {"x"}, true},
        {"smb://nas:/share", true, "", "nas", "", {"share"}, true},
        {"smb://nas/a%2Fb/x", true, "", "nas", "", {"a/b", "x"}, true},
        {"smb://nas/share//folder/", true, "", "nas", "", {"share", "folder"}, true},
        {"SMB://nas/share", true, "", "nas", "", {"share"}, true},
        {"http://nas/share", true, "", "nas", "", {"share"}, false},
        {"ssh://nas/share", true, "", "nas", "", {"share"}, false},
        {"smb://nas/it's", true, "", "nas", "", {"it's"}, false},
        {"smb://nas/a\tb", true, "", "nas", "", {"a\tb"}, false},
        {"smb://nas/a\x7f", true, "", "nas", "", {"a\x7f"}, false},
        {"smb://nas/q?x#y", true, "", "nas", "", {"q?x#y"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = parse_uri(c.text);
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(p.uri.user, c.user);
            EXPECT_EQ(p.uri.host, c.host);
            EXPECT_EQ(p.uri.port, c.port);
            EXPECT_EQ(p.uri.path, c.path);
        }
        // Checked for refused rows too: whatever fails to parse must not count as an address
        // either.
        EXPECT_EQ(is_address(c.text), c.address);
    }
    // The table has no column for the scheme, so its lower-casing is checked here.
    EXPECT_EQ(parse_uri("SMB://nas/x").uri.scheme, "smb");
}

// Two spellings of one share must give one key: the user, the trailing slashes and the scheme's
// usual port go, while a port such as 139 stays. The path is folded for smb but keeps its case for
// dav and sftp. Text without a scheme still gets a key, with nothing before "://".
TEST(ShareAddress, KeysTable) {
    struct Case {
        const char* text;
        const char* server;
        const char* share;
    };
    const Case cases[] = {
        {"SMB://u1@NAS:445/Backups/", "smb://nas", "smb://nas/backups"},
        {"smb://nas/backups", "smb://nas", "smb://nas/backups"},
        {"smb://nas:139/x", "smb://nas:139", "smb://nas:139/x"},
        {"dav://nas:80/A", "dav://nas", "dav://nas/A"},
        {"sftp://nas:22/My%20Files///", "sftp://nas", "sftp://nas/My Files"},
        {"nas/x", "://nas", "://nas/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto k = share_key(c.text);
        EXPECT_EQ(k.server, c.server);
        EXPECT_EQ(k.share, c.share);
    }
}

TEST(ShareAddress, SavedShareForAnAddress) {
    const std::vector<std::string> saved = {"smb://nas", "smb://nas/photos", "smb://NAS:445/Music/", "smb://nas/music/live",
                                            "smb://nas/back", "sftp://host/Home"};
    struct Case {
        const char* address;
        // An index into `saved`, or -1 when no saved share is on that server; signed for that
        // reason.
        std::ptrdiff_t want;
    };
    const Case cases[] = {
        {"smb://nas/music", 2},            // the share itself, written another way
        {"smb://nas/music/live/2024", 3},  // the deepest saved share that holds it
        {"smb://nas/backups/u1", 0},       // "back" doesn't hold "backups": the server's
        {"smb://other/music", -1},
        {"sftp://host/home", 5},           // sftp paths keep their case: only the server's
        {"sftp://host:2222/Home", -1},
        {"sftp://host/Home/x", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(saved_share_for(c.address, saved), c.want) << c.address;
    // Neither saved share holds "x" and neither is the bare server, so the lowest index on that
    // server is the answer.
    EXPECT_EQ(saved_share_for("smb://nas/x", {"smb://nas/a", "smb://nas/b"}), 0) << "the first of the server's";
    EXPECT_EQ(saved_share_for("smb://nas/x", {}), -1);
}

TEST(ShareAddress, PercentEscapesAndFolding) {
    // Hex digits are taken in either case, and a '%' without two hex digits after it stays as it
    // is: "%zz" and the cut-off "%4" come through unchanged.
    EXPECT_EQ(percent_decode("a%2fb%zz%4"), "a/b%zz%4");
    // '+' is not a space here, as it would be in form encoding.
    EXPECT_EQ(percent_decode("plain+text"), "plain+text");
    EXPECT_EQ(percent_decode("%41%"), "A%");
    // '/' is escaped as well, so the encoder suits a single path segment; a whole path passed
    // through it would lose its separators.
    EXPECT_EQ(percent_encode("My Files/2024's"), "My%20Files%2F2024%27s");
    EXPECT_EQ(percent_encode("a;b%c~!$&()*+,-.:=_"), "a%3Bb%25c~!$&()*+,-.:=_");
    // Escapes are made per UTF-8 byte, with upper-case hex: one letter of two bytes becomes two
    // escapes.
    EXPECT_EQ(percent_encode("é"), "%C3%A9");
    EXPECT_EQ(percent_encode(""), "");
    EXPECT_EQ(fold("ÉCOLE-NAS"), "école-nas");
    // The byte 0xFF can't occur in UTF-8, so folding must put U+FFFD, the bytes EF BF BD, in its
    // place.
    EXPECT_EQ(fold("a\xff"), "a\xEF\xBF\xBD");
    EXPECT_TRUE(same_folded("ÄRZTE", "ärzte"));
}

// The runtime folder may come with or without its trailing slash, and `inner` has none at either
// end.
TEST(GvfsFolder, SplitTable) {
    auto s = gvfs_split("/run/user/1000/gvfs/smb-share:server=nas,share=b/Tanvo Backups/", "/run/user/1000/");
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.name, "smb-share:server=nas,share=b");
    EXPECT_EQ(s.inner, "Tanvo Backups");
    auto top = gvfs_split("/run/user/1000/gvfs/sftp:host=h", "/run/user/1000");
    EXPECT_TRUE(top.ok);
    EXPECT_EQ(top.name, "sftp:host=h");
    EXPECT_EQ(top.inner, "");
    // Refusals: no mount name after "gvfs/", a relative runtime folder, an empty one, and "gvfsx",
    // which only begins like the folder's name.
    EXPECT_FALSE(gvfs_split("/run/user/1000/gvfs/", "/run/user/1000").ok);
    EXPECT_FALSE(gvfs_split("/run/user/1000/gvfs/x", "run/user/1000").ok);
    EXPECT_FALSE(gvfs_split("/run/user/1000/gvfs/x", "").ok);
    EXPECT_FALSE(gvfs_split("/run/user/1000/gvfsx/y", "/run/user/1000").ok);
}

// Different mounts name the same thing differently: "server" and "host" both fill `host`, "share"
// and "volume" both fill `share`, and `kind` is the part before the dash.
TEST(GvfsFolder, FieldsTable) {
    auto a = gvfs_fields("smb-share:server=nas,share=backups,user=u1");
    EXPECT_EQ(a.kind, "smb");
    EXPECT_EQ(a.host, "nas");
    EXPECT_EQ(a.share, "backups");
    EXPECT_EQ(a.user, "u1");
    auto b = gvfs_fields("afp-volume:host=mac,volume=data");
    EXPECT_EQ(b.kind, "afp");
    EXPECT_EQ(b.host, "mac");
    EXPECT_EQ(b.share, "data");
    auto c = gvfs_fields("dav:host=files,ssl=true,prefix=%2Fremote%2Fdav");
    EXPECT_EQ(c.kind, "dav");
    EXPECT_TRUE(c.ssl);
    EXPECT_EQ(c.prefix, "/remote/dav");
    // One name full of odd items: "user" without '=' leaves the user empty, and "TRUE" doesn't
    // count as "true".
    auto d = gvfs_fields("smb-share:server=nas,share=My%20Files,domain=WG,user,ssl=TRUE,share=Other%27s");
    EXPECT_EQ(d.share, "Other's");  // the later item wins; escaped names come back whole
    EXPECT_EQ(d.domain, "WG");
    EXPECT_EQ(d.user, "");
    EXPECT_FALSE(d.ssl);
    auto e = gvfs_fields("no-colon-here");
    EXPECT_EQ(e.kind, "");
    EXPECT_EQ(e.host, "");
}

// A name is the host without ".local", then the share, then the folders inside, joined by " › ".
// User and port are left out. A mount without a host is named by its inner folders, or by its own
// name when there are none.
TEST(GvfsFolder, ShareNamesTable) {
    const std::string run = "/run/user/1000";
    struct Case {
        std::string path, name;
    } cases[] = {
        {run + "/gvfs/smb-share:server=nas.local,share=photos/archive", "nas › photos › archive"},
        {run + "/gvfs/sftp:host=box.local,user=kit", "box"},
        {run + "/gvfs/ftp:host=archive,port=2121", "archive"},
        {run + "/gvfs/smb-share:server=nas,share=My%20Photos", "nas › My Photos"},
        {run + "/gvfs/smb-share:server=nas,share=100%", "nas › 100%"},
        {run + "/gvfs/plain/a/b", "a › b"},
        {run + "/gvfs/plain", "plain"},
        {run + "/gvfs/sftp:host=.local/x", "x"},  // nothing left of the host
        {"/media/u/BACKUP", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(share_name(c.path, run + "/"), c.name) << c.path;
    EXPECT_EQ(share_name(run + "/gvfs/sftp:host=box", ""), "") << "no runtime folder, no share";
}

// This overload throws when a folder can't be made, so a test can't go on with half a tree.
void make_dir(const fs::path& p) {
    fs::create_directories(p);
}

// The mounts are plain folders in a temporary runtime folder, so no GVfs service is needed.
TEST(GvfsFolder, PathFindsTheServingMount) {
    testkit::Temp_Dir run;
    const fs::path gvfs = run.path / "gvfs";
    make_dir(gvfs / "smb-share:server=nas,share=backups,user=u1" / "u1");
    make_dir(gvfs / "smb-share:server=nas,share=My%20Files" / "Tanvo Backups");
    make_dir(gvfs / "dav:host=files,ssl=false,prefix=%2Fremote%2Fdav" / "x");
    make_dir(gvfs / "sftp:host=box,user=me" / "home" / "me");
    const std::string rt = run.path.string();
    // Host and share are matched without regard to case, but the path returned has the spelling
    // found on disk.
    EXPECT_EQ(gvfs_path("smb://NAS/Backups/u1", rt), (gvfs / "smb-share:server=nas,share=backups,user=u1/u1").string());
    EXPECT_EQ(gvfs_path("smb://nas/backups", rt), (gvfs / "smb-share:server=nas,share=backups,user=u1").string());
    EXPECT_EQ(gvfs_path("smb://nas/My%20Files/Tanvo%20Backups", rt),
              (gvfs / "smb-share:server=nas,share=My%20Files/Tanvo Backups").string());
    EXPECT_EQ(gvfs_path("smb://nas/backups/u2", rt), "");  // the share is mounted, the folder isn't there
    EXPECT_EQ(gvfs_path("smb://nas", rt), "");             // smb needs a share
    // The mount's decoded prefix "/remote/dav" is taken off the address's path, leaving "x" to
    // look for inside the mount. A path outside that prefix, as in the next check, isn't served by
    // it.
    EXPECT_EQ(gvfs_path("davs://files/remote/dav/x", rt),
              (gvfs / "dav:host=files,ssl=false,prefix=%2Fremote%2Fdav/x").string());
    EXPECT_EQ(gvfs_path("dav://files/other/x", rt), "");
    // An sftp mount has no share in its name, so the address's whole path is looked up below it.
    EXPECT_EQ(gvfs_path("sftp://box/home/me", rt), (gvfs / "sftp:host=box,user=me/home/me").string());
    EXPECT_EQ(gvfs_path("smb://nas/backups", ""), "");
    EXPECT_EQ(gvfs_path("smb://nas/backups", (run.path / "none").string()), "");
}

}  // namespace

// Connecting to shares on the scripted gio (apps/tanvo-backup/tests/gio_stub.py) with a real
// keyring: guest, saved and typed credentials, Remember, signing in to a server listing, the
// share passwords' keys, and unmounting shares and keeping them as Places.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/places/connect.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/places/tests/keyring_rig.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "e2e/tests/drive.hpp"

namespace veska_files::connect_test {
namespace {

namespace fs = std::filesystem;

struct Net : testing::Keyring_Rig {
    fs::path bin = t.path / "bin", gio_log = t.path / "gio.log";
    std::string share = (runtime / "gvfs/smb-share:server=nas,share=music").string();
    Net() {
        fs::create_directories(bin);
        fs::create_directories(runtime / "gvfs");
        fs::create_directories(t.path / "home");
        fs::create_symlink(testkit::source_dir() / "apps/tanvo-backup/tests/gio_stub.py", bin / "gio");
        // The stub's folder comes first, so "gio" finds the stub before a real one in /usr/bin.
        env.set("PATH", bin.string() + ":/usr/bin:/bin");
        env.set("GIO_LOG", gio_log.string());
        env.set("GIO_SHARE", "smb-share:server=nas,share=music");
        // The one pair the stub accepts. USER below differs on purpose from it, so a test can tell
        // the suggested name from the typed one.
        env.set("GIO_USER", "me");
        env.set("GIO_PASSWORD", "right pw");
        env.set("USER", "tester");
        env.set("HOME", (t.path / "home").string());
        env.set("XDG_CONFIG_HOME", (t.path / "conf").string());
    }
    // The calls that matter to the tests, in order. Lines about answers and about listing the
    // network are left out, as they would upset the exact comparisons. Without a log the result is
    // empty, which is how a test sees that gio wasn't called.
    std::vector<std::string> gio() const {
        std::ifstream in(gio_log);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            if (!l.starts_with("answer") && !l.starts_with("list network:")) out.push_back(l);
        return out;
    }
    State state() {
        State s = testing::state_for({(t.path / "home").string()});
        s.home = (t.path / "home").string();
        return s;
    }
};

std::string toast_of(const State& s) {
    return s.win->toasts.empty() ? std::string() : s.win->toasts.back().text;
}

// Runs a command and hands what its jobs post to update, one message at a time, writing
// down net_busy after each.
void step_all(State& s, Cmd c, std::vector<std::int64_t>& busy) {
    // The count is taken after the update that made this command and before its jobs run, so a
    // mount just begun shows as 1.
    busy.push_back(s.mount_jobs);
    testing::Ran r = testing::run(std::move(c));
    for (Msg& m : r.posted) step_all(s, update(s, std::move(m)), busy);
}

TEST(Net_Connect, OpenUriTable) {
    Net n;
    ASSERT_TRUE(n.up());
    // With this folder in place the share counts as mounted, so its addresses open it directly.
    fs::create_directories(n.share);
    const std::string blank = (n.t.path / "a b").string();
    fs::create_directories(blank);
    State s = n.state();
    struct Case {
        std::string text;
        std::string path;
    };
    // Blanks around the text go, %20 is decoded, and a share matches whatever the case of its
    // letters or a slash at the end. A server without a share has no folder to open, so it stays
    // an address to be listed.
    const std::vector<Case> cases = {
        {"  " + n.t.path.string() + "  ", n.t.path.string()},
        {"file://" + n.t.path.string() + "/a%20b", blank},
        {"smb://nas/", "uri:smb://nas/"},
        {"smb://NAS/Music/", n.share},
        {"uri:smb://nas/music", n.share},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The command is made but not run: the path and the mount count have to be right as soon
        // as the call returns.
        Cmd cmd = c.text.starts_with("uri:") ? go_to(s, c.text) : open_uri(s, c.text);
        EXPECT_EQ(s.win->path, c.path);
        EXPECT_EQ(s.mount_jobs, 0) << "nothing to mount";
        EXPECT_TRUE(s.net_pending_uri.empty());
    }
    EXPECT_TRUE(n.gio().empty());
}

// Drops repeats that follow one another, so the checks don't depend on how many messages passed:
// 1, 1, 0, 1, 0 becomes 1, 0, 1, 0.
std::vector<std::int64_t> changes(std::vector<std::int64_t> v) {
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// One line per item, as "server user password", so that a whole keyring can be compared at once.
std::vector<std::string> saved(const std::vector<Saved_Share>& items) {
    std::vector<std::string> out;
    for (const Saved_Share& i : items)
        out.push_back(i.server + " " + i.user + " " + std::string(i.secret.begin(), i.secret.end()));
    return out;
}

TEST(Net_Connect, GuestMountOpensTheShareAndStoresNothing) {
    Net n;
    ASSERT_TRUE(n.up());
    // Makes the stub accept a guest, so the first attempt is also the last and the keyring stays
    // empty.
    testkit::Env_Guard guest("GIO_GUEST", "1");
    State s = n.state();
    testing::settle(s, open_uri(s, "smb://nas/music"));
    EXPECT_EQ(s.win->path, n.share);
    EXPECT_EQ(n.gio(), (std::vector<std::string>{"mount as guest smb://nas/music"}));
    EXPECT_TRUE(keyring_items().empty());
    EXPECT_TRUE(s.net_pending_uri.empty());
}

TEST(Net_Connect, SavedCredentialsAfterTheGuestAttempt) {
    Net n;
    ASSERT_TRUE(n.up());
    keyring_share_store("smb://nas/music", "me", "right pw");
    ASSERT_EQ(saved(keyring_items()), (std::vector<std::string>{"smb://nas/music me right pw"}));
    State s = n.state();
    std::vector<std::int64_t> busy;
    step_all(s, open_uri(s, "smb://nas/music"), busy);
    busy.push_back(s.mount_jobs);
    // The first 1 is the guest mount and the second the mount with the saved password. The 0
    // between them is the keyring lookup, which doesn't count as a mount.
    EXPECT_EQ(changes(busy), (std::vector<std::int64_t>{1, 0, 1, 0}));
    EXPECT_EQ(s.win->path, n.share);
    EXPECT_EQ(n.gio(), (std::vector<std::string>{"mount as guest smb://nas/music", "mount smb://nas/music"}));
    EXPECT_FALSE(s.net_creds_open);
}

TEST(Net_Connect, SavedCredentialsThroughAStalledBus) {
    // A machine short of memory or busy with its disk can hold the session bus still for
    // seconds; the keyring's lookup waits that out rather than asking for a saved password.
    Net n;
    ASSERT_TRUE(n.up());
    keyring_share_store("smb://nas/music", "me", "right pw");
    State s = n.state();
    // The guest attempt is run apart from the rest, so that the bus can be stopped exactly between
    // it and the keyring lookup.
    testing::Ran guest = testing::run(open_uri(s, "smb://nas/music"));
    ASSERT_EQ(guest.posted.size(), 1u);
    // This only makes the lookup's command; its job runs in step_all below, when the bus is
    // already stopped.
    Cmd lookup = update(s, std::move(guest.posted[0]));
    const pid_t bus = n.bus->daemon.pid;
    // The wake-up has to come from another thread, as this one is held in the lookup. Put no
    // ASSERT between the start of that thread and its join: returning early would destroy a
    // joinable thread, which ends the program.
    ASSERT_EQ(::kill(bus, SIGSTOP), 0);
    // Seven seconds held still: past a hasty bound, well within what a keyring request is given.
    std::thread resume([bus] {
        std::this_thread::sleep_for(std::chrono::seconds(7));
        ::kill(bus, SIGCONT);
    });
    std::vector<std::int64_t> busy;
    step_all(s, std::move(lookup), busy);
    resume.join();
    EXPECT_EQ(s.win->path, n.share);
    EXPECT_EQ(n.gio(), (std::vector<std::string>{"mount as guest smb://nas/music", "mount smb://nas/music"}));
    EXPECT_FALSE(s.net_creds_open);
}

TEST(Net_Connect, TypedCredentialsAndRemember) {
    struct Case {
        const char* what;
        const char* pass;
        bool remember;
        bool opens;
        std::vector<std::string> stored;
    };
    // A password is stored once it has mounted the share, not when it is typed: the wrong one
    // leaves the keyring empty although Remember is on.
    const std::vector<Case> cases = {
        {"wrong, with Remember", "wrong", true, false, {}},
        {"right, without Remember", "right pw", false, true, {}},
        {"right, with Remember", "right pw", true, true, {"smb://nas/music me right pw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, since a mounted share or a stored password would let the next
        // case skip the dialog.
        Net n;
        ASSERT_TRUE(n.up());
        State s = n.state();
        const std::string start = s.win->path;
        testing::settle(s, open_uri(s, "smb://nas/music"));
        ASSERT_TRUE(s.net_creds_open) << "after the guest and keyring attempts";
        EXPECT_FALSE(s.net_creds_browse);
        EXPECT_EQ(veska::text_view(s.net_user_field), "tester");
        // The blanks around the name must go: the stub knows "me", and the keyring is expected to
        // hold it that way.
        veska::text_set(s.net_user_field, " me ");
        veska::text_set(s.net_pass_field, c.pass);
        testing::settle(s, update(s, Msg(msg::Net_Remember{c.remember})));
        testing::settle(s, update(s, Msg(msg::Net_Creds_Go{})));
        EXPECT_FALSE(s.net_creds_open);
        EXPECT_EQ(veska::text_view(s.net_pass_field), "") << "the typed password is wiped";
        EXPECT_EQ(s.win->path, c.opens ? n.share : start);
        EXPECT_EQ(toast_of(s), c.opens ? "" : "Couldn't connect to nas/music · smb. Check the username and password.");
        EXPECT_TRUE(s.net_pending_uri.empty()) << "the connection is over either way";
        EXPECT_TRUE(s.net_pending_pass.empty());
        EXPECT_EQ(saved(keyring_items()), c.stored);
        EXPECT_EQ(s.mount_jobs, 0);
    }
}

// Signing in to a server works on the listing, not on a mount: the same dialog opens with
// net_creds_browse set, errors go to the window's err rather than a toast, and the password is
// saved under the server's address.
TEST(Net_Connect, ServerListingSignsIn) {
    Net n;
    ASSERT_TRUE(n.up());
    // The names of the shares the stub lists, divided by a bar.
    testkit::Env_Guard list("GIO_LIST", "Music|Team Files");
    State s = n.state();
    testing::settle(s, go_to(s, "uri:smb://nas/"));
    ASSERT_TRUE(s.net_creds_open) << "nothing saved: the dialog after one automatic attempt";
    EXPECT_TRUE(s.net_creds_browse);
    for (const std::string& l : n.gio()) EXPECT_FALSE(l.starts_with("mount smb")) << "no password mount yet: " << l;

    // An empty password fails at once, without gio.
    const std::size_t calls = n.gio().size();
    // The password field hasn't been filled yet. The unchanged number of calls shows that the
    // refusal comes before gio is started.
    testing::settle(s, update(s, Msg(msg::Net_Creds_Go{})));
    EXPECT_EQ(s.win->err, "Couldn't sign in. Check the username and password.");
    EXPECT_EQ(n.gio().size(), calls);
    EXPECT_FALSE(s.net_creds_open) << "no second automatic attempt reopens it";

    // The dialog doesn't come back by itself after a failure, so the test opens it again.
    s.net_creds_open = true;
    veska::text_set(s.net_user_field, "me");
    veska::text_set(s.net_pass_field, "right pw");
    testing::settle(s, update(s, Msg(msg::Net_Remember{true})));
    testing::settle(s, update(s, Msg(msg::Net_Creds_Go{})));
    // If this fails, the whole log is printed, with the answers that gio() leaves out.
    EXPECT_EQ(s.win->err, "") << [&] {
        std::ifstream in(n.gio_log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::vector<std::string> targets;
    for (const File_Entry& e : s.win->entries) targets.push_back(e.target);
    // A share's name becomes part of an address, so the blank in "Team Files" is written as %20.
    EXPECT_EQ(targets, (std::vector<std::string>{"uri:smb://nas/Music", "uri:smb://nas/Team%20Files"}));
    EXPECT_EQ(saved(keyring_items()), (std::vector<std::string>{"smb://nas/ me right pw"}));
}

TEST(Net_Connect, OpenAsGuestFromTheSignIn) {
    Net n;
    ASSERT_TRUE(n.up());
    testkit::Env_Guard guest("GIO_GUEST", "1");
    State s = n.state();
    s.win->path = "uri:smb://nas/";
    s.net_creds_open = true;
    veska::text_set(s.net_share_field, " /music/ ");
    testing::settle(s, update(s, Msg(msg::Net_Guest_Go{})));
    EXPECT_FALSE(s.net_creds_open);
    EXPECT_EQ(n.gio().front(), "mount as guest smb://nas/music");
    EXPECT_EQ(s.win->path, n.share);
}

TEST(Net_Connect, ConnectDialog) {
    Net n;
    ASSERT_TRUE(n.up());
    // The share counts as mounted, so this test is about reading the address, not about mounting.
    // Without a scheme, "nas/music" is taken as an smb address.
    fs::create_directories(n.share);
    State s = n.state();
    testing::settle(s, update(s, Msg(msg::Net_Connect_Start{})));
    ASSERT_TRUE(s.net_connect_open);
    veska::text_set(s.net_address_field, "   ");
    testing::settle(s, update(s, Msg(msg::Net_Connect_Go{})));
    EXPECT_TRUE(s.net_connect_open) << "blanks do nothing";
    veska::text_set(s.net_address_field, " nas/music ");
    testing::settle(s, update(s, Msg(msg::Net_Connect_Go{})));
    EXPECT_FALSE(s.net_connect_open);
    EXPECT_EQ(s.win->path, n.share) << "a bare server address";
    testing::settle(s, update(s, Msg(msg::Net_Connect_Start{})));
    veska::text_set(s.net_address_field, "/tmp");
    testing::settle(s, update(s, Msg(msg::Net_Connect_Go{})));
    EXPECT_EQ(s.win->path, "/tmp") << "a path opens as a folder";
}

TEST(Share_Keyring, KeysAndReplacing) {
    testing::Keyring_Rig k;
    ASSERT_TRUE(k.up());
    // photos is stored before music on the same server, so a lookup that stopped at the first item
    // for nas would return the wrong password.
    keyring_share_store("smb://nas/photos", "p", "photos pw");
    keyring_share_store("smb://nas/music/", "m", "music pw");
    keyring_share_store("smb://box/photos", "b", "box pw");
    struct Case {
        const char* uri;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"SMB://NAS:445/Music", "m music pw"},
        {"smb://nas/music/inner", "m music pw"},
        {"smb://box/music", "b box pw"},  // saved for the same server
        {"smb://nas2/music", " "},
        {"sftp://nas/music", " "},
    };
    for (const Case& c : cases) {
        const Saved_Share got = keyring_share_lookup(c.uri);
        EXPECT_EQ(got.user + " " + std::string(got.secret.begin(), got.secret.end()), c.want) << c.uri;
    }
    keyring_share_store("smb://NAS/Music/", "m2", "new pw");
    auto items = saved(keyring_items());
    // Sorted so that the keyring's own order doesn't matter. Capitals come first, hence NAS before
    // box.
    std::ranges::sort(items);
    EXPECT_EQ(items, (std::vector<std::string>{"smb://NAS/Music/ m2 new pw", "smb://box/photos b box pw",
                                               "smb://nas/photos p photos pw"}))
        << "the older form of the address went";
    keyring_share_store("ftp://host:2121/x", "", "pw with 'quote' and space");
    const Saved_Share ftp = keyring_share_lookup("ftp://host:2121/x/");
    EXPECT_EQ(std::string(ftp.secret.begin(), ftp.secret.end()), "pw with 'quote' and space");
    EXPECT_TRUE(keyring_share_lookup("ftp://host/x").secret.empty()) << "another port, another server";
}

// A password saved here is the one tanvo-backup connects its share with.
TEST(Share_Keyring, TheBackupToolConnectsWithAPasswordSavedHere) {
    Net n;
    ASSERT_TRUE(n.up());
    // Saved with capitals and a slash at the end, then asked for in small letters and one folder
    // deeper: the tool has to match the share, not the text.
    keyring_share_store("smb://NAS/backups/", "u1", "s3cret");
    testkit::Env_Guard env;
    // The rig's value names the music share, while this test mounts backups. The tool runs as a
    // process of its own and gets these settings through the environment.
    env.unset("GIO_SHARE");
    env.set("GIO_USER", "u1");
    env.set("GIO_PASSWORD", "s3cret");
    const auto r = testkit::run({(e2e::bin_dir() / "tanvo-backup").string(), "connect", "smb://nas/backups/u1"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find((n.runtime / "gvfs/smb-share:server=nas,share=backups/u1").string()), std::string::npos)
        << r.output;
}

TEST(Net_Shares, UnmountOutcomes) {
    struct Case {
        const char* what;
        const char* how;
        const char* shown;
        std::vector<std::string> calls;
        std::string toast, path;
    };
    const std::string music = "smb://nas/music";
    // "how" tells the stub how to behave, "shown" is where the window stands before the unmount. A
    // busy share gets one forced try and no more. The window leaves its folder only if that lay in
    // the share.
    const std::vector<Case> cases = {
        {"the share shown goes: to the Network place", "", "share", {"unmount " + music}, "", "network://"},
        {"a busy share is forced once", "busy", "home", {"unmount " + music, "unmount forced " + music}, "", "home"},
        {"still busy: gio's reason",
         "stuck",
         "home",
         {"unmount " + music, "unmount forced " + music},
         "Couldn't unmount the share: Target Is Busy",
         "home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Net n;
        testkit::Env_Guard how("GIO_UNMOUNT", c.how);
        fs::create_directories(n.share + "/sub");
        State s = n.state();
        // The row and its generation are set by hand. Net_Unmount carries both, and row 0 is acted
        // on because its 4 matches net_gen.
        s.network_places = {{.label = "nas/music · smb", .path = n.share}};
        s.net_gen = 4;
        // "shown" is a plain C string, so without the string_view the comparison would be between
        // pointers.
        s.win->path = std::string_view(c.shown) == "share" ? n.share + "/sub" : s.home;
        testing::settle(s, update(s, Msg(msg::Net_Unmount{0, 4})));
        EXPECT_EQ(n.gio(), c.calls);
        EXPECT_EQ(toast_of(s), c.toast);
        EXPECT_EQ(s.win->path, c.path == "home" ? s.home : c.path);
        EXPECT_EQ(s.mount_jobs, 0);
    }
    Net n;
    State s = n.state();
    s.network_places = {{.label = "music", .path = "/mnt/music"}};
    s.net_gen = 4;
    // Generation 3 is behind net_gen 4: the row numbers may have changed since, so the message is
    // dropped without a toast.
    testing::settle(s, update(s, Msg(msg::Net_Unmount{0, 3})));
    EXPECT_TRUE(s.win->toasts.empty()) << "a stale row does nothing";
    testing::settle(s, update(s, Msg(msg::Net_Unmount{0, 4})));
    EXPECT_EQ(toast_of(s), "The system mounted this share, so it has to be unmounted there.");
    // /mnt/music isn't a gvfs folder, so gio is not asked to unmount it.
    EXPECT_TRUE(n.gio().empty());
}

TEST(Net_Shares, KeptAsPlacesByAddress) {
    Net n;
    State s = n.state();
    s.network_places = {{.label = "nas/music · smb", .path = n.share}, {.label = "music", .path = "/mnt/music"}};
    s.net_gen = 2;
    const std::size_t before = s.bookmarks.size();
    // Four messages give two bookmarks: the second repeats the first, and the last carries an old
    // generation. The gvfs folder is kept as the share's address, while /mnt/music stays a path.
    testing::settle(s, update(s, Msg(msg::Net_Place_Add{0, 2})));
    testing::settle(s, update(s, Msg(msg::Net_Place_Add{0, 2})));
    testing::settle(s, update(s, Msg(msg::Net_Place_Add{1, 2})));
    testing::settle(s, update(s, Msg(msg::Net_Place_Add{1, 1})));
    ASSERT_EQ(s.bookmarks.size(), before + 2);
    EXPECT_EQ(s.bookmarks[before].path, "uri:smb://nas/music");
    EXPECT_EQ(s.bookmarks[before].label, "nas/music · smb");
    EXPECT_EQ(s.bookmarks[before + 1].path, "/mnt/music");
    // A mount's path has to end at a slash or at the end of the text: /mnt/musicbox merely begins
    // with the same letters, while /mnt/music/a lies in row 1.
    EXPECT_EQ(net_mount_at(s, "/mnt/musicbox"), -1);
    EXPECT_EQ(net_mount_at(s, "/mnt/music/a"), 1);
}

}  // namespace
}  // namespace veska_files::connect_test

// restore-all from computer A to a fresh computer B: the lines the welcome program reads,
// each arriving while its step is still at work; the files, keyring items and connections
// that come back; a second run; a hostile manifest; a dismissed password request.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "apps/backupcore/backupcore.hpp"
#include "apps/backupwords/backupwords.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/networks.hpp"
#include "apps/tanvo-backup/restore_all.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

const std::string good_manifest = R"({"v":1,"arches":["i386"],
  "apt":[{"name":"gimp","arch":"amd64"},{"name":"lib32","arch":"i386"},{"name":"docs","arch":"all"}],
  "sources":[{"file":"/etc/apt/sources.list.d/vendor.list","text":"deb https://vendor.example/ stable main\n",
              "keys":[{"path":"/etc/apt/keyrings/vendor.gpg","data":"AAAA"}]}],
  "remotes":[{"name":"flathub","installation":"user"},{"name":"other","installation":"user"}],
  "flatpaks":[{"id":"org.example.Good","origin":"flathub","branch":"stable","installation":"user"},
              {"id":"org.example.Sys","origin":"flathub","branch":"stable","installation":"system"}],
  "groups":["audio"]})";

const std::string hostile_manifest = R"({"v":1,"arches":["-x","amd64;rm"],
  "apt":[{"name":"-oAPT::Hook=evil","arch":""},{"name":"../../bin/sh","arch":""},{"name":"ok-pkg","arch":"i386 x"},
         {"name":"fine","arch":""},{"name":"q'uote","arch":""}],
  "sources":[{"file":"../../etc/passwd","text":"x","keys":[]},
             {"file":"good.list","text":"deb x","keys":[{"path":"/etc/apt/../shadow","data":""}]}],
  "remotes":[],
  "flatpaks":[{"id":"org.example.Bad","origin":"flathub","branch":"-x","installation":"user"},
              {"id":"org.ex'ample","origin":"flathub","branch":"stable","installation":"user"},
              {"id":"org.example.Sys","origin":"--from=/tmp","branch":"stable","installation":"system"},
              {"id":"org.example.Ok","origin":"flathub","branch":"stable","installation":"system"}],
  "groups":["wheel","../root","-g"]})";

// The case is a user's restore: run as root, which installs nothing from a backup unless
// asked, it runs again as an ordinary user and is judged by that run.
#define RUN_AS_A_USER()                                                                                 \
    if (::geteuid() == 0) {                                                                             \
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();                     \
        const auto run = rerun_unprivileged(std::string(info->test_suite_name()) + "." + info->name()); \
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";                             \
        EXPECT_EQ(run.status, 0) << run.output;                                                         \
        return;                                                                                         \
    }

struct Lines {
    int status = -1;
    std::vector<std::string> out;
    std::string err;
};

// Runs the tool with the password on its input, handing each line of its output over as
// it arrives.
Lines run_lines(const Desk& desk, const std::vector<std::string>& args, const std::vector<std::string>& more,
                const std::function<void(const std::string&)>& on_line = {}, pid_t* started = nullptr) {
    spawn::Options o;
    o.argv = {tool_path(), "--password-stdin"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto e = desk.env();
    e.insert(e.end(), more.begin(), more.end());
    e.push_back("TANVO_BACKUP_PASSWORD=");
    o.env = spawn::env_with(e);
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    o.new_session = true;
    Lines result;
    auto child = spawn::start(o);
    EXPECT_TRUE(child.has_value());
    if (!child) return result;
    if (started) *started = child->pid;
    std::string pw = password + "\n";
    (void)::write(child->in, pw.data(), pw.size());
    ::close(child->in);
    FILE* f = ::fdopen(child->out, "r");
    char buf[8192];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        result.out.push_back(l);
        if (on_line) on_line(l);
    }
    std::fclose(f);
    for (ssize_t n; (n = ::read(child->err, buf, sizeof buf)) > 0;) result.err.append(buf, std::size_t(n));
    ::close(child->err);
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> without_progress(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (!(l.starts_with("   ") && l.ends_with(" files…") && l.find(" of ") != std::string::npos)) out.push_back(l);
    return out;
}

struct Restore_All : ::testing::Test {
    Desk a, b;
    std::string repo, bin, stubs;
    backupcore::Snapshot snap;

    void SetUp() override {
        repo = (a.dir.path / "disk/Tanvo Backups").string();
        make_repo(repo);
        stubs = (b.dir.path / "stubs").string();
        bin = (b.dir.path / "bin").string();
        fs::create_directories(stubs);
        fs::create_directories(bin);
        const auto here = fixtures();
        for (const char* name : {"flatpak", "dpkg", "dpkg-query", "systemctl"})
            fs::create_symlink(here / "logging_stub.sh", bin + "/" + name);
        write_text(a.home + "/Documents/letter.txt", "Dear Ann,\n");
        write_text(a.home + "/Music/song.ogg", std::string(3000, 's'));
        write_text(a.home + "/.local/share/keyrings/login.keyring", "old keyring");
        fs::remove(apps_log());
        fs::remove(begun_path());
    }
    // The mark of a whole restore begun and not ended.
    static std::string begun_path() { return std::string(std::getenv("XDG_STATE_HOME")) + "/tanvo/restore-begun.json"; }
    // Where the apps step keeps what the installers said: the state folder, not the runtime one.
    static std::string apps_log() {
        return std::string(std::getenv("XDG_STATE_HOME")) + "/tanvo/tanvo-restore-apps.log";
    }
    std::vector<std::string> env_b(std::vector<std::string> more = {}) const {
        more.push_back("PATH=" + bin + ":" + std::getenv("PATH"));
        more.push_back("STUB_DIR=" + stubs);
        more.push_back("TANVO_RESTORE_HELPER=" + (fixtures() / "restore_helper_stub.sh").string());
        return more;
    }
    // A's backup with A's keyring and connections, and the manifest given.
    void back_up_a(const std::string& manifest, bool with_secrets = true) {
        a.start_keyring();
        a.start_nm(R"({"scene": "export"})");
        ASSERT_TRUE(a.store_secret("mail-pass", {"service", "mail", "account", "ann"}, "Mail"));
        ASSERT_TRUE(a.store_secret("chat-pass", {"service", "chat"}, "Chat"));
        setenv("DBUS_SESSION_BUS_ADDRESS", a.session.address.c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", a.system.address.c_str(), 1);
        backupcore::Backup_Options o;
        o.home = a.home;
        o.manifest = manifest;
        if (with_secrets) {
            Secret s = keyring_export();
            ASSERT_FALSE(s.empty());
            o.secrets = std::string(s.begin(), s.end());
        }
        Secret n = networks_export("").json;
        o.networks = std::string(n.begin(), n.end());
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        auto r = open_repo(repo);
        auto made = backupcore::backup(*r, o);
        ASSERT_TRUE(made.has_value()) << r->why;
        snap = *made;
        backupcore::repo_close(r);
    }
    // B's saved connections as NetworkManager hands them back.
    std::vector<Net_Settings> b_connections() const {
        auto c = dbus::connect_address(b.system.address, 5000);
        EXPECT_TRUE(c.has_value());
        std::vector<Net_Settings> out;
        for (const auto& path : nm_list_ok(**c).value_or(std::vector<std::string>{})) {
            dbus::Message m = dbus::method_call("org.freedesktop.NetworkManager", path,
                                                "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings");
            auto r = dbus::call(**c, m, 5000);
            if (r.error == dbus::Error::None && !r.reply.body.empty())
                if (auto s = net_settings_of(r.reply.body[0])) out.push_back(*s);
        }
        return out;
    }
};

TEST_F(Restore_All, ComputerAToAFreshComputerB) {
    RUN_AS_A_USER();
    back_up_a(good_manifest);
    b.start_keyring();
    b.start_nm(R"({"scene": "none"})");
    const std::string go = stubs + "/go";
    bool count_line_before_helper_went_on = false;
    Lines r = run_lines(b, {"restore-all", repo}, env_b({"STUB_GO=" + go}), [&](const std::string& l) {
        if (l.ends_with("asking for your password to install them.")) {
            // The helper waits for this: the line must be here while it runs.
            count_line_before_helper_went_on = true;
            write_text(go, "");
        }
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(count_line_before_helper_went_on);
    const std::vector<std::string> golden = {
        "Restoring the backup from " + backupcore::when_text(snap.unix_time) + " (" + snap.host + ", 3 files) into " +
            b.home + ".",
        "1. Your files…",
        "   2 files back (3.0 KB); 0 were there already; 0 moved to the Trash first.",
        "   1 file of the old keyring left out: its saved passwords come back in the next step.",
        "2. Your saved passwords and sign-ins…",
        "   2 back in your keyring.",
        "3. Your Wi-Fi and VPN connections…",
        "   Added “Home” (Wi-Fi).",
        "   Added “Cafe” (Wi-Fi).",
        "   Added “Office Wi-Fi” (Wi-Fi) — its password wasn't in the backup, so you'll be asked for it when you "
        "connect.",
        "   Added “wg0” (WireGuard).",
        "   Added “Office” (VPN).",
        "   Added “Wired 802.1X” (wired).",
        "   6 added, 0 here already.",
        "4. Your apps…",
        "   To install: org.example.Good, gimp, lib32:i386, docs, org.example.Sys.",
        "   org.example.Good back",
        "   The software source vendor.list brings its own signing key: what it offers would be trusted as the "
        "system's own software is.",
        "   3 apt packages, 1 sources, 1 system Flatpaks — asking for your password to install them.",
        "   Getting ready…",
        "   Installing apps (1 of 2)…",
        "   1 apps installed, 1 were here already.",
        "   Not available any more (download them yourself if you need them): old-a, old-b",
        "   Software sources added back: vendor.list",
    };
    EXPECT_EQ(without_progress(r.out), golden);
    ASSERT_GE(r.out.size(), 3u);
    EXPECT_TRUE(r.out[2].starts_with("   ") && r.out[2].ends_with(" of 3 files…")) << r.out[2];

    // The files, without the old keyring folder; the keyring's items; the connections.
    EXPECT_EQ(read_text(b.home + "/Documents/letter.txt"), "Dear Ann,\n");
    EXPECT_EQ(read_text(b.home + "/Music/song.ogg"), std::string(3000, 's'));
    EXPECT_FALSE(fs::exists(b.home + "/.local/share/keyrings"));
    EXPECT_FALSE(fs::exists(b.home + "/.local/share/keyrings-from-backup"));
    EXPECT_NE(b.secret_search({"service", "mail"}).find("secret = mail-pass"), std::string::npos);
    EXPECT_NE(b.secret_search({"service", "chat"}).find("secret = chat-pass"), std::string::npos);
    auto conns = b_connections();
    ASSERT_EQ(conns.size(), 6u);
    const Net_Settings& home = conns[0];
    EXPECT_EQ(net_string(home, "connection", "id"), "Home");
    EXPECT_EQ(net_string(home, "802-11-wireless-security", "psk"), "home-psk");
    EXPECT_FALSE(net_get(home, "802-11-wireless", "mac-address"));
    EXPECT_FALSE(net_get(home, "802-11-wireless", "seen-bssids"));
    EXPECT_FALSE(net_get(home, "connection", "interface-name"));
    EXPECT_TRUE(net_get(home, "802-11-wireless", "ssid"));
    const Net_Settings& wg = conns[3];
    EXPECT_EQ(net_string(wg, "connection", "interface-name"), "wg0");  // kept by a WireGuard connection
    EXPECT_EQ(net_string(wg, "wireguard", "private-key"), "WG-PRIVATE");
    const auto* peers = dbus::as<dbus::Array>(*net_get(wg, "wireguard", "peers"));
    ASSERT_TRUE(peers && peers->items.size() == 2);
    const auto* peer_a = dbus::as<dbus::Dict>(peers->items[0]);
    ASSERT_TRUE(peer_a);
    EXPECT_EQ(dbus::as_string(*dict_value(*peer_a, "preshared-key")).value_or(""), "PSK-A");
    EXPECT_FALSE(dict_value(*dbus::as<dbus::Dict>(peers->items[1]), "preshared-key"));
    const auto* vpn = dbus::as<dbus::Dict>(*net_get(conns[4], "vpn", "secrets"));
    ASSERT_TRUE(vpn && vpn->entries.size() == 2);
    EXPECT_EQ(dbus::as_string(vpn->entries[0].key).value_or(""), "password");
    EXPECT_EQ(dbus::as_string(vpn->entries[0].value).value_or(""), "vpn-pass");
    EXPECT_EQ(dbus::as_string(vpn->entries[1].key).value_or(""), "cert-pass");
    EXPECT_FALSE(net_get(conns[5], "802-3-ethernet", "mac-address"));
    EXPECT_EQ(net_string(conns[5], "802-1x", "password"), "eap-pass");

    // What the helper got, and what ran as the user.
    EXPECT_EQ(
        read_text(stubs + "/plan.json"),
        R"({"arches":["i386"],"sources":[{"name":"vendor.list","text":"deb https://vendor.example/ stable main\n",)"
        R"("keys":[{"path":"/etc/apt/keyrings/vendor.gpg","data":"AAAA"}]}],"packages":["gimp","lib32:i386","docs"],)"
        R"("flatpaks":[{"remote":"flathub","id":"org.example.Sys","branch":"stable"}],"groups":["audio"]})");
    EXPECT_FALSE(read_text(stubs + "/marker").empty());
    EXPECT_FALSE(fs::exists(b.runtime + "/tanvo-restoring"));
    EXPECT_FALSE(fs::exists(b.runtime + "/tanvo-restore-plan.json"));
    const std::string log = read_text(apps_log());
    EXPECT_TRUE(log.starts_with("Putting back the apps of the backup from " + backupcore::when_text(snap.unix_time) +
                                " (" + snap.host +
                                ")\nTo install: org.example.Good, gimp, lib32:i386, docs, org.example.Sys.\n"
                                "flatpak install --user flathub org.example.Good//stable\nIt ended with status 0.\n"
                                "The software source vendor.list brings its own signing key: what it offers would be "
                                "trusted as the system's own software is.\nRunning /bin/sh -c "))
        << log;
    EXPECT_TRUE(log.ends_with("restore-plan.json'\nhelper ran\nThe installer ended with status 0.\n")) << log;
    EXPECT_FALSE(fs::exists(b.runtime + "/tanvo-restore-apps.log"));
    EXPECT_EQ(read_text(stubs + "/calls.log"),
              "flatpak\n  list\n  --user\n  --app\n  --columns=application\n"
              "dpkg\n  --print-architecture\n"
              "dpkg-query\n  -W\n  -f\n  ${binary:Package} ${db:Status-Status}\n\n"
              "flatpak\n  list\n  --system\n  --app\n  --columns=application\n"
              "flatpak\n  remote-add\n  --user\n  --if-not-exists\n  flathub\n"
              "  https://dl.flathub.org/repo/flathub.flatpakrepo\n"
              "flatpak\n  install\n  --user\n  --noninteractive\n  -y\n  flathub\n  org.example.Good//stable\n");

    // A second run finds everything here already.
    Lines again = run_lines(b, {"restore-all", repo, "--no-apps", "--no-files"}, env_b());
    EXPECT_EQ(again.status, 0) << again.err;
    auto l = without_progress(again.out);
    ASSERT_EQ(l.size(), 11u) << again.err;
    EXPECT_EQ(l[4], "   “Home” (Wi-Fi) is here already — left as it is.");
    EXPECT_EQ(l[10], "   0 added, 6 here already.");
    EXPECT_EQ(b_connections().size(), 6u);
}

// A new installation: the keyring daemon runs, but there is no keyring yet. The restore
// makes the login keyring through the daemon's own question for its password; cancelled,
// nothing is kept, both steps that needed it say it wasn't made because its password was
// cancelled, and Try Again asks again; answered, this computer's key goes into it, so the
// scheduled backups run, and so do the saved passwords.
TEST_F(Restore_All, AHomeWithoutAKeyringGetsTheLoginKeyringMade) {
    back_up_a(good_manifest);
    b.start_prompter("");  // the first time the user cancels the question
    b.start_keyring(false);
    ASSERT_FALSE(fs::exists(b.data + "/keyrings/default"));  // no keyring, and none the default
    const std::vector<std::string> steps = {"restore-all", repo, "--no-networks", "--no-apps", "--remember"};
    Lines cancelled = run_lines(b, steps, env_b());
    auto l = without_progress(cancelled.out);
    ASSERT_EQ(l.size(), 8u) << cancelled.err;
    EXPECT_EQ(l[4], "This computer will keep backing up to it…");
    EXPECT_EQ(l[5],
              "   Couldn't keep this computer's key: your login keyring wasn't made, because choosing its password was "
              "cancelled.");
    EXPECT_EQ(l[6], "2. Your saved passwords and sign-ins…");
    EXPECT_EQ(l[7],
              "   They weren't put back: your login keyring wasn't made, because choosing its password was cancelled.");
    EXPECT_EQ(cancelled.err, "");
    EXPECT_EQ(b.prompts().size(), 1u);
    EXPECT_EQ(read_text(stubs + "/calls.log").find("systemctl"), std::string::npos) << "nothing to schedule";

    // Try Again, and the user chooses a password.
    b.prompter.stop();
    b.start_prompter("b's keyring password");
    Lines made = run_lines(b, {"restore-all", repo, "--no-files", "--no-networks", "--no-apps", "--remember"}, env_b());
    EXPECT_EQ(made.status, 0) << made.err;
    l = without_progress(made.out);
    ASSERT_EQ(l.size(), 6u) << made.err;
    EXPECT_EQ(l[1], "This computer will keep backing up to it…");
    EXPECT_EQ(l[2], "   There was no keyring here yet, so your login keyring was made, with the password you chose.");
    EXPECT_TRUE(l[3].starts_with("This computer now backs up to ")) << l[3];
    EXPECT_EQ(l[4], "2. Your saved passwords and sign-ins…");
    ASSERT_EQ(made.out.back(), "   2 back in your keyring.") << made.err;
    EXPECT_EQ(b.prompts(), (std::vector<std::string>{"prompt password Choose password for new keyring"}));
    EXPECT_NE(b.secret_search({"service", "mail"}).find("secret = mail-pass"), std::string::npos);
    // Nothing had started the backups' timer here: the restore enables and starts it.
    const std::string calls = read_text(stubs + "/calls.log");
    EXPECT_NE(calls.find("systemctl\n  --user\n  enable\n  tanvo-backup.timer\n"
                         "systemctl\n  --user\n  start\n  tanvo-backup.timer\n"),
              std::string::npos)
        << calls;

    // The keyring is the desktop's default one, kept on disk, and this computer's key in it
    // lets the scheduled run back up without a password.
    EXPECT_TRUE(fs::exists(b.data + "/keyrings/Login.keyring"));
    EXPECT_EQ(read_text(b.data + "/keyrings/default"), "Login");
    Ran run = b.tool({"auto", "--now"});
    EXPECT_EQ(run.status, 0) << run.err << b.state_text();
    EXPECT_GT(parse_state(b.state_text()).last_ok, 0) << b.state_text();
}

TEST(Rehomed, PathsAndFileUrisIntoTheOldHomeMoveToTheNewOne) {
    const std::string o = "/home/ann", n = "/home/bob smith";
    struct Case {
        std::string text, want;
    } cases[] = {
        {"wallpaper = /home/ann/Pictures/sea.png\n", "wallpaper = /home/bob smith/Pictures/sea.png\n"},
        {"file:///home/ann/Documents Docs\nfile:///home/ann\n",
         "file:///home/bob%20smith/Documents Docs\nfile:///home/bob%20smith\n"},
        {R"(<bookmark href="file:///home/ann/a%20b.txt" added="x">)",
         R"(<bookmark href="file:///home/bob%20smith/a%20b.txt" added="x">)"},
        {"> /home/ann/notes.txt\n/home/ann/todo.txt", "> /home/bob smith/notes.txt\n/home/bob smith/todo.txt"},
        {"/home/anne/x /home/ann.old/y /mnt/home/ann/z", "/home/anne/x /home/ann.old/y /mnt/home/ann/z"},
        {"file:///home/anne/x file://host/home/ann/y", "file:///home/anne/x file://host/home/ann/y"},
        {"XDG_PICTURES_DIR=\"/home/ann/Bilder\"", "XDG_PICTURES_DIR=\"/home/bob smith/Bilder\""},
        {"no paths at all", "no paths at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(rehomed(c.text, o, n), c.want) << c.text;
    EXPECT_EQ(rehomed("/home/ann/x", "/home/ann/", "/home/ann"), "/home/ann/x");
    EXPECT_EQ(rehomed("/x/y", "/", "/home/bob"), "/x/y");  // a home of "/" moves nothing
    // The new home under the old one: each path moves once.
    EXPECT_EQ(rehomed("/home/ann/a /home/ann/b", "/home/ann", "/home/ann/new"), "/home/ann/new/a /home/ann/new/b");
}

// The settings of a home moved, as root for a home of another user's: each file keeps its
// owner and bits, and a folder of the home swapped for a link out of it sends nothing
// elsewhere (the file it leads to stays as it was).
TEST(Rehomed, SettingsKeepTheirOwnerAndALinkOutOfTheHomeIsNotFollowed) {
    const bool root = ::geteuid() == 0;
    const std::string top = std::string(std::getenv("HOME")) + "/rehome-owner";
    fs::remove_all(top);
    const std::string home = top + "/home", outside = top + "/etc";
    write_text(home + "/.config/tanvo/appearance.conf", "wallpaper = /home/ann/sea.png\n");
    write_text(outside + "/bookmarks", "file:///home/ann/Music\n");
    fs::create_symlink(outside, home + "/.config/gtk-3.0");
    const uid_t user = root ? 4242 : ::geteuid();
    for (const std::string p : {home, home + "/.config", home + "/.config/tanvo",
                                home + "/.config/tanvo/appearance.conf", home + "/.config/gtk-3.0"})
        if (root) ASSERT_EQ(::lchown(p.c_str(), user, user), 0) << p;
    ASSERT_EQ(::chmod((home + "/.config/tanvo/appearance.conf").c_str(), 0640), 0);
    EXPECT_EQ(rehome_settings(home, "/home/ann"), 1);
    EXPECT_EQ(read_text(home + "/.config/tanvo/appearance.conf"), "wallpaper = " + home + "/sea.png\n");
    struct stat st{};
    ASSERT_EQ(::lstat((home + "/.config/tanvo/appearance.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_text(outside + "/bookmarks"), "file:///home/ann/Music\n");
    EXPECT_EQ(std::vector<std::string>{"bookmarks"}, [&] {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
        return names;
    }());
    fs::remove_all(top);
}

// The backup's home was at another path: the wallpaper, the bookmarks, the recent files
// and the editor's session name the pictures and documents where they are now.
TEST_F(Restore_All, SettingsFollowTheHomeToItsNewPath) {
    const std::string old_uri = "file://" + a.home;
    write_text(a.home + "/Pictures/sea.png", "png");
    write_text(a.home + "/.config/tanvo/appearance.conf", "wallpaper = " + a.home + "/Pictures/sea.png\n");
    write_text(a.home + "/.config/gtk-3.0/bookmarks", old_uri + "/Music Music\n");
    write_text(a.home + "/.local/share/recently-used.xbel",
               "<bookmark href=\"" + old_uri + "/Documents/letter.txt\"/>");
    write_text(a.home + "/.local/state/tanvo/editor/session", "> " + a.home + "/Documents/letter.txt\n");
    write_text(a.home + "/.local/state/tanvo/editor/recovery/1", "text naming " + a.home + " stays as it was");
    back_up_a(good_manifest, false);
    ASSERT_NE(a.home, b.home);
    Lines r = run_lines(b, {"restore-all", repo, "--no-secrets", "--no-networks", "--no-apps"}, env_b());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string said = "   Settings that named files in " + a.home + " now name them in " + b.home + ".";
    EXPECT_NE(std::ranges::find(r.out, said), r.out.end()) << testing::PrintToString(r.out);
    const std::string new_uri = "file://" + b.home;
    EXPECT_EQ(read_text(b.home + "/.config/tanvo/appearance.conf"), "wallpaper = " + b.home + "/Pictures/sea.png\n");
    EXPECT_EQ(read_text(b.home + "/.config/gtk-3.0/bookmarks"), new_uri + "/Music Music\n");
    EXPECT_EQ(read_text(b.home + "/.local/share/recently-used.xbel"),
              "<bookmark href=\"" + new_uri + "/Documents/letter.txt\"/>");
    EXPECT_EQ(read_text(b.home + "/.local/state/tanvo/editor/session"), "> " + b.home + "/Documents/letter.txt\n");
    EXPECT_EQ(read_text(b.home + "/.local/state/tanvo/editor/recovery/1"),
              "text naming " + a.home + " stays as it was");
}

TEST_F(Restore_All, ConnectionsMatchedRefusedAndRepeated) {
    // A backup whose connections are written by hand: one Wi-Fi the new computer knows by
    // its network name, two records of one uuid, one that doesn't read, one refused.
    const std::string wifi = R"({"id":"Home","uuid":"u-home","type":"802-11-wireless","settings":{
        "connection":{"id":["s","Home"],"uuid":["s","u-home"],"type":["s","802-11-wireless"]},
        "802-11-wireless":{"ssid":["ay","SG9tZU5ldA=="]}},"secrets":{}})";
    const std::string vpn = R"({"id":"Work","uuid":"u-work","type":"vpn","settings":{
        "connection":{"id":["s","Work"],"uuid":["s","u-work"],"type":["s","vpn"]}},"secrets":{},"missing":["vpn"]})";
    const std::string bad = R"({"id":"","uuid":"u-bad","type":"vpn","settings":{"connection":{"id":["h",1]}}})";
    const std::string refused = R"({"id":"Refused","uuid":"u-no","type":"wireguard","settings":{
        "connection":{"id":["s","Refused"],"uuid":["s","u-no"],"type":["s","wireguard"]}}})";
    const std::string nets =
        "{\"v\":1,\"connections\":[" + wifi + "," + vpn + "," + vpn + "," + bad + "," + refused + "]}";
    {
        backupcore::Backup_Options o;
        o.home = a.home;
        o.networks = nets;
        auto r = open_repo(repo);
        auto made = backupcore::backup(*r, o);
        ASSERT_TRUE(made.has_value()) << r->why;
        backupcore::repo_close(r);
    }
    b.start_nm(R"({"scene": "here", "refuse": "Refused"})");
    Lines r = run_lines(b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-apps"}, env_b());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = {
        "3. Your Wi-Fi and VPN connections…",
        "   “Home” (Wi-Fi) is here already, as “HomeNet 2” — left as it is.",
        "   Added “Work” (VPN) — its password wasn't in the backup, so you'll be asked for it when you connect.",
        "   “Work” (VPN) is here already — left as it is.",
        "   Couldn't add a connection without a name (VPN): it doesn't read in this backup.",
        "   Couldn't add “Refused” (WireGuard): NetworkManager said: The connection was not valid: bad key.",
        "   1 added, 2 here already, 2 couldn't be added.",
    };
    ASSERT_GE(r.out.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(r.out.end() - std::ptrdiff_t(want.size()), r.out.end()), want);
}

TEST_F(Restore_All, AHostileManifestReachesNoCommand) {
    RUN_AS_A_USER();
    back_up_a(hostile_manifest);
    Lines r = run_lines(b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-networks"}, env_b());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(stubs + "/plan.json"),
              R"({"arches":[],"sources":[],"packages":["fine"],)"
              R"("flatpaks":[{"remote":"flathub","id":"org.example.Ok","branch":"stable"}],"groups":[]})")
        << "a source file the helper won't write (no .list or .sources) and a group as good as root are left out";
    const std::string calls = read_text(stubs + "/calls.log");
    EXPECT_EQ(calls,
              "flatpak\n  list\n  --user\n  --app\n  --columns=application\ndpkg\n  --print-architecture\n"
              "dpkg-query\n  -W\n  -f\n  ${binary:Package} ${db:Status-Status}\n\n"
              "flatpak\n  list\n  --system\n  --app\n  --columns=application\n");  // no user app was fit to install
    EXPECT_EQ(r.out.back(), "   Software sources added back: vendor.list");
}

TEST_F(Restore_All, ADismissedPasswordRequestEndsWithStatusOne) {
    RUN_AS_A_USER();
    back_up_a(good_manifest, false);
    Lines r =
        run_lines(b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-networks"}, env_b({"STUB_STATUS=126"}));
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(),
              "   Request dismissed: the password wasn't given, so these weren't installed: gimp, lib32:i386, docs, "
              "org.example.Sys.");
    EXPECT_FALSE(fs::exists(b.runtime + "/tanvo-restore-plan.json"));
    EXPECT_FALSE(fs::exists(b.runtime + "/tanvo-restoring"));
}

// A computer where installing is refused (this account isn't an administrator): what is
// installed already is neither offered nor asked for, the rest is listed with the reason it
// wasn't installed, and the log says what ran.
TEST_F(Restore_All, TheAppsStepOnAComputerThatRefusesToInstall) {
    RUN_AS_A_USER();
    back_up_a(good_manifest, false);
    Lines r = run_lines(b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-networks"},
                        env_b({"STUB_STATUS=127", "STUB_FLATPAKS=org.example.Good",
                               "STUB_PACKAGES=gimp installed\nlib32:i386 config-files\nvim:amd64 installed"}));
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> want = {
        "4. Your apps…",
        "   2 apps were here already.",
        "   To install: lib32:i386, docs, org.example.Sys.",
        "   The software source vendor.list brings its own signing key: what it offers would be trusted as the "
        "system's own software is.",
        "   2 apt packages, 1 sources, 1 system Flatpaks — asking for your password to install them.",
        "   Not authorized: installing apps needs an administrator, and this account isn't one, so these weren't "
        "installed: lib32:i386, docs, org.example.Sys. What the installers said is in " +
            apps_log() + ".",
    };
    ASSERT_GE(r.out.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(r.out.end() - std::ptrdiff_t(want.size()), r.out.end()), want);
    EXPECT_EQ(read_text(stubs + "/plan.json").find("gimp"), std::string::npos) << "an installed one isn't asked for";
    const std::string log = read_text(apps_log());
    EXPECT_NE(log.find("2 apps were here already.\nTo install: lib32:i386, docs, org.example.Sys.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("helper ran\nThe installer ended with status 127.\n"), std::string::npos) << log;

    // Without pkexec the installer can't be started at all: that is why, and the log says so too.
    const std::string no_pkexec = (b.dir.path / "no-pkexec").string();
    fs::create_directories(no_pkexec);
    for (const char* name : {"flatpak", "dpkg", "dpkg-query"})
        fs::create_symlink(fixtures() / "logging_stub.sh", no_pkexec + "/" + name);
    fs::create_symlink(spawn::find_in_path("basename"), no_pkexec + "/basename");
    Lines unstarted =
        run_lines(b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-networks"},
                  {"PATH=" + no_pkexec, "STUB_DIR=" + stubs, "TANVO_RESTORE_HELPER=", "STUB_FLATPAKS=org.example.Good",
                   "STUB_PACKAGES=gimp installed"});
    EXPECT_EQ(unstarted.status, 1);
    const std::string why = "The installer couldn't be started (pkexec isn't installed),";
    ASSERT_FALSE(unstarted.out.empty());
    EXPECT_EQ(unstarted.out.back(), "   " + why +
                                        " so these weren't installed: lib32:i386, docs, org.example.Sys. "
                                        "What the installers said is in " +
                                        apps_log() + ".");
    EXPECT_TRUE(read_text(apps_log())
                    .ends_with("Running pkexec " + prefix::libexec(prefix::restore_apps) + " " + b.runtime +
                               "/tanvo-restore-plan.json\n" + why + "\n"))
        << read_text(apps_log());

    // Everything here already: nothing is asked for at all.
    fs::remove(stubs + "/plan.json");
    Lines all_here = run_lines(b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-networks"},
                               env_b({"STUB_STATUS=127", "STUB_FLATPAKS=org.example.Good\norg.example.Sys",
                                      "STUB_PACKAGES=gimp installed\nlib32:i386 installed\ndocs installed"}));
    EXPECT_EQ(all_here.status, 0) << all_here.err;
    EXPECT_EQ(all_here.out.back(), "   5 apps were here already.");
    EXPECT_FALSE(fs::exists(stubs + "/plan.json")) << "no password asked for";
}

// The helper's report says which apps failed and which couldn't be fetched: each list is
// said with its reason, the Flatpaks among them.
TEST_F(Restore_All, TheAppsStepSaysWhichAppsFailedAndWhichCouldntBeReached) {
    RUN_AS_A_USER();
    back_up_a(good_manifest, false);
    Lines r = run_lines(
        b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-networks"},
        env_b({"STUB_REPORT={\"installed\":[\"gimp\"],\"failed\":[\"docs\"],\"flatpaks_failed\":[\"org.example.Sys\"],"
               "\"unreachable\":[\"lib32:i386\"]}"}));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = {
        "   1 apps installed, 0 were here already.",
        "   Couldn't be installed: docs, org.example.Sys",
        "   Not installed, because their software sources couldn't be reached (is this computer offline?): "
        "lib32:i386",
        "   What the installers said is in " + apps_log() + ".",
    };
    ASSERT_GE(r.out.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(r.out.end() - std::ptrdiff_t(want.size()), r.out.end()), want);
}

// `n` bytes that don't compress, from the generator's state `x`.
std::string noise(std::size_t n, std::uint32_t& x) {
    std::string out(n, '\0');
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xff);
    }
    return out;
}

std::int64_t leading(const std::string& line) {
    return backupwords::leading_int(line);
}

// The room a file system has free, as a user may take it.
std::int64_t free_at(const std::string& path) {
    struct statvfs fs{};
    if (::statvfs(path.c_str(), &fs) != 0) return -1;
    return std::int64_t(fs.f_bavail) * std::int64_t(fs.f_frsize);
}

// The size in a line between two fixed texts; -1 when the line isn't one.
std::int64_t size_between(const std::string& line, std::string_view before, std::string_view after) {
    if (!line.starts_with(before) || !line.ends_with(after)) return -1;
    return backupwords::parse_size(
        std::string_view(line).substr(before.size(), line.size() - before.size() - after.size()));
}

// A restore that fills the disk stops with the disk said to be full, how much came back
// and about how much more room the rest needs — what is left to write less what is still
// free —, and leaves nothing half written; the command line's restore says that room too.
TEST_F(Restore_All, ARestoreThatFillsTheDiskSaysHowMuchMoreRoomIsNeeded) {
    // Five pictures of 1 MiB and a small one, on a disk too small for them: some come back,
    // the small one first.
    constexpr std::int64_t pictures_bytes = 5 * (1 << 20) + (64 << 10);
    std::uint32_t x = 88172645;
    for (int i = 0; i < 6; ++i)
        write_text(a.home + "/Pictures/p" + std::to_string(i) + ".raw", noise(i == 0 ? 64 << 10 : 1 << 20, x));
    back_up_a(good_manifest, false);
    const std::string report = (b.dir.path / "report.txt").string();
    const int code = on_own_drive(b.home, "3m", [&] {
        Lines r = run_lines(b, {"restore-all", repo, "--no-secrets", "--no-networks", "--no-apps"}, env_b());
        std::string text = "status " + std::to_string(r.status) + "\n";
        for (const std::string& l : without_progress(r.out)) text += l + "\n";
        text += "error " + r.err;
        for (const auto& e : fs::recursive_directory_iterator(b.home))
            if (e.path().filename().string().find(".tqb-") != std::string::npos)
                text += "half written " + e.path().string() + "\n";
        text += "free " + std::to_string(free_at(b.home)) + "\n";
        // The restore stopped: it is marked as begun and not ended, and carrying on once the
        // disk has room brings back the rest, counting what came back before as here already.
        const auto begun = parse_restore_begun(read_text(begun_path()));
        text += begun ? "begun " + begun->snapshot + "\n" : std::string("not marked\n");
        if (::mount(nullptr, b.home.c_str(), nullptr, MS_REMOUNT, "size=20m") != 0) return 3;
        Lines rest = run_lines(b, {"restore-all", repo, "--no-secrets", "--no-networks", "--no-apps"}, env_b());
        text += "status " + std::to_string(rest.status) + "\n";
        for (const std::string& l : without_progress(rest.out)) text += l + "\n";
        text += fs::exists(begun_path()) ? "still marked\n" : "unmarked\n";
        write_text(report, text);
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no private mounts here";
    ASSERT_EQ(code, 0);
    std::istringstream in(read_text(report));
    std::vector<std::string> l;
    for (std::string line; std::getline(in, line);) l.push_back(line);
    // The status, the first line, the step, what came back, what didn't fit, the room the rest
    // needs and why it stopped; nothing half written; the room still free after.
    ASSERT_EQ(l.size(), 15u) << read_text(report);
    EXPECT_EQ(l[0], "status 1");
    EXPECT_EQ(l[2], "1. Your files…");
    const std::string& back = l[3];
    ASSERT_TRUE(back.starts_with("   ") && back.find(" back (") != std::string::npos) << back;
    const std::size_t open = back.find('('), close = back.find(')');
    const std::int64_t restored = backupwords::parse_size(back.substr(open + 1, close - open - 1));
    EXPECT_GT(restored, 0) << back;
    EXPECT_LT(restored, 3 << 20) << back;
    // The files left out, counted and named by their paths in the home.
    const std::int64_t left = leading(l[4]);
    EXPECT_EQ(left + leading(back), 8) << l[4];
    EXPECT_TRUE(l[4].starts_with("   " + std::to_string(left) + (left == 1 ? " file" : " files") +
                                 " didn't fit on the disk: Pictures/p"))
        << l[4];
    EXPECT_EQ(l[4].find(b.home), std::string::npos) << l[4];
    ASSERT_TRUE(l[7].starts_with("free ")) << l[7];
    const std::int64_t free = std::stoll(l[7].substr(5));
    ASSERT_GT(free, 100'000) << "a disk with some room left, smaller than the next file";
    // What the backup holds less what came back, less what is still free.
    const std::int64_t needed = size_between(l[5], "   The disk is full: about ", " more room is needed for the rest.");
    ASSERT_GT(needed, 0) << l[5];
    EXPECT_NEAR(double(needed), double(snap.stats.bytes - restored - free), 0.1e6) << l[5];
    EXPECT_TRUE(
        l[6].starts_with("error The restore stopped: the disk is full (" +
                         (left == 1 ? "couldn't write " : std::to_string(left) + " files didn't fit, the first ") +
                         b.home + "/Pictures/p"))
        << l[6];
    EXPECT_EQ(l[8], "begun " + snap.name);
    EXPECT_EQ(l[9], "status 0");
    EXPECT_EQ(l[11], "1. Your files…");
    EXPECT_TRUE(l[12].starts_with("   The old keyring is kept in ")) << l[12];
    // Eight files in the backup besides the old keyring: those that came back before are here
    // already, the rest come back now.
    const std::int64_t before = leading(back), now_back = leading(l[13]);
    const std::size_t same = l[13].find("; ");
    ASSERT_NE(same, std::string::npos) << l[13];
    EXPECT_GT(before, 0);
    EXPECT_GT(now_back, 0) << l[13];
    EXPECT_EQ(leading(l[13].substr(same + 2)), before) << l[13];
    EXPECT_EQ(now_back + before, 8) << l[13];
    EXPECT_EQ(l[14], "unmarked");

    // The command line's restore of a folder of the backup onto a disk too small for it.
    const std::string into = b.home + "/Restored";
    const int cli = on_own_drive(b.home, "3m", [&] {
        Ran r = run_open({"restore", repo, "latest", "Pictures", "--to", into});
        write_text(report, "status " + std::to_string(r.status) + "\n" + r.out + r.err + "free " +
                               std::to_string(free_at(b.home)) + "\n");
        return 0;
    });
    ASSERT_EQ(cli, 0);
    in = std::istringstream(read_text(report));
    l.clear();
    for (std::string line; std::getline(in, line);) l.push_back(line);
    ASSERT_EQ(l.size(), 6u) << read_text(report);
    EXPECT_EQ(l[0], "status 1");
    ASSERT_TRUE(l[1].starts_with("Restored ")) << l[1];
    // Named by their paths in the folder restored into.
    const std::int64_t cli_left = 6 - leading(l[1].substr(9));
    EXPECT_TRUE(l[2].starts_with("  " + std::to_string(cli_left) + (cli_left == 1 ? " file" : " files") +
                                 " didn't fit on the disk: Pictures/p"))
        << l[2];
    const std::size_t cli_open = l[1].find('('), cli_close = l[1].find(')');
    ASSERT_LT(cli_open, cli_close) << l[1];
    const std::int64_t cli_restored = backupwords::parse_size(l[1].substr(cli_open + 1, cli_close - cli_open - 1));
    EXPECT_GT(cli_restored, 0) << l[1];
    EXPECT_TRUE(l[3].starts_with("The restore stopped: the disk is full")) << l[3];
    const std::int64_t cli_free = std::stoll(l[5].substr(5));
    const std::int64_t cli_needed = size_between(l[4], "About ", " more room is needed on the disk for the rest.");
    ASSERT_GT(cli_needed, 0) << l[4];
    // The six pictures less what came back, less what is still free.
    EXPECT_NEAR(double(cli_needed), double(pictures_bytes - cli_restored - cli_free), 0.1e6) << l[4];
}

// The files of a backup restored by restore-all onto a drive of B's own of `size`: the
// lines it said (without progress), then "status N" and "free BYTES" after it.
std::vector<std::string> restored_onto_own_drive(const Desk& b, const std::string& repo,
                                                 const std::vector<std::string>& env, const char* size) {
    const std::string report = (b.dir.path / "report.txt").string();
    const int code = on_own_drive(b.home, size, [&] {
        Lines r = run_lines(b, {"restore-all", repo, "--no-secrets", "--no-networks", "--no-apps"}, env);
        std::string text;
        for (const std::string& l : without_progress(r.out)) text += l + "\n";
        text += "error " + r.err;
        text += "status " + std::to_string(r.status) + "\nfree " + std::to_string(free_at(b.home)) + "\n";
        write_text(report, text);
        return 0;
    });
    if (code != 0) return {"drive " + std::to_string(code)};
    std::istringstream in(read_text(report));
    std::vector<std::string> l;
    for (std::string line; std::getline(in, line);) l.push_back(line);
    return l;
}

// Large files that don't all fit at once: written together, they would fill the disk before
// any is whole. When the disk fills with others being written, they are written one at a
// time, and the disk is said to be full only when the next one doesn't fit in what is left.
TEST_F(Restore_All, LargeFilesThatDontFitTogetherAreWrittenInTurn) {
    constexpr std::int64_t mib = 1 << 20;
    std::uint32_t x = 2463534242;
    for (int i = 0; i < 10; ++i) write_text(a.home + "/Films/f" + std::to_string(i) + ".raw", noise(4 * mib, x));
    back_up_a(good_manifest, false);
    const auto l = restored_onto_own_drive(b, repo, env_b(), "18m");
    if (l.size() == 1 && l[0] == "drive 77") GTEST_SKIP() << "no private mounts here";
    ASSERT_EQ(l.size(), 8u) << testing::PrintToString(l);
    // Four of 4 MiB fit in 18 MiB with the two small files; the fifth doesn't.
    EXPECT_TRUE(l[2].starts_with("   6 files back (16.8 MB); ")) << l[2];
    EXPECT_TRUE(l[3].starts_with("   6 files didn't fit on the disk: Films/f")) << l[3];
    EXPECT_TRUE(l[3].ends_with(" and 3 more.")) << l[3];
    const std::int64_t free = std::stoll(l[7].substr(5));
    EXPECT_LT(free, 4 * mib) << "full only when it is";
    const std::int64_t needed = size_between(l[4], "   The disk is full: about ", " more room is needed for the rest.");
    EXPECT_NEAR(double(needed), double(6 * 4 * mib - free), 0.1e6) << l[4];
    EXPECT_TRUE(l[5].starts_with("error The restore stopped: the disk is full (6 files didn't fit, the first " +
                                 b.home + "/Films/f"))
        << l[5];
    EXPECT_EQ(l[6], "status 1");
}

// On a disk with room for the small files but not for a large one before them, the large
// one is left out and the files still to come that fit are written; the disk is said full.
TEST_F(Restore_All, FilesThatFitAreWrittenPastALargeOneThatDoesnt) {
    std::uint32_t x = 271828183;
    write_text(a.home + "/Pictures/a-large.raw", noise(3 << 20, x));
    for (int i = 0; i < 60; ++i) write_text(a.home + "/Pictures/s" + std::to_string(100 + i) + ".txt", noise(2000, x));
    back_up_a(good_manifest, false);
    const auto l = restored_onto_own_drive(b, repo, env_b(), "1m");
    if (l.size() == 1 && l[0] == "drive 77") GTEST_SKIP() << "no private mounts here";
    ASSERT_EQ(l.size(), 8u) << testing::PrintToString(l);
    // The letter, the song and the sixty small ones.
    EXPECT_TRUE(l[2].starts_with("   62 files back (")) << l[2];
    EXPECT_EQ(l[3], "   1 file didn't fit on the disk: Pictures/a-large.raw.");
    EXPECT_TRUE(l[4].starts_with("   The disk is full: about ")) << l[4];
    EXPECT_EQ(l[5], "error The restore stopped: the disk is full (couldn't write " + b.home +
                        "/Pictures/a-large.raw (is the disk full?)).");
    EXPECT_EQ(l[6], "status 1");
}

// The room the rest needs is counted in the disk's blocks: small files take a whole one each.
TEST_F(Restore_All, TheRoomTheRestNeedsCountsTheDisksBlocks) {
    for (int i = 0; i < 400; ++i) write_text(a.home + "/Notes/n" + std::to_string(i), std::string(2048, 'n'));
    back_up_a(good_manifest, false);
    const auto l = restored_onto_own_drive(b, repo, env_b(), "1m");
    if (l.size() == 1 && l[0] == "drive 77") GTEST_SKIP() << "no private mounts here";
    ASSERT_EQ(l.size(), 8u) << testing::PrintToString(l);
    const std::int64_t back = leading(l[2]);
    EXPECT_GT(back, 100) << l[2];
    EXPECT_LT(back, 402) << l[2];
    // Every file that didn't come back is counted.
    EXPECT_EQ(leading(l[3]), 402 - back) << l[3];
    const std::int64_t free = std::stoll(l[7].substr(5));
    const std::int64_t block = 4096;  // a tmpfs's page
    // The letter, the song and the notes, one block each.
    const std::int64_t needed = size_between(l[4], "   The disk is full: about ", " more room is needed for the rest.");
    EXPECT_NEAR(double(needed), double((402 - back) * block - free), 0.02e6) << l[4];
}

// restore-all with one file's data damaged on the drive: the other files come back, the
// damaged one is named, and once through its steps the run says not everything came back
// and ends with a status that says so, as restore does.
TEST_F(Restore_All, AFileLeftOutEndsTheRunWithAStatusThatSaysSo) {
    back_up_a(good_manifest, false);
    {
        auto opened = open_repo(repo);
        ASSERT_TRUE(opened);
        backupcore::Reader reader(*opened);
        auto e = backupcore::lookup(reader, snap, "Documents/letter.txt");
        ASSERT_TRUE(e.has_value());
        ASSERT_FALSE(e->chunks.empty());
        const backupcore::Loc loc = opened->index.at(*backupcore::parse_id(e->chunks[0]));
        flip_byte(backupcore::pack_path(repo, opened->packs[loc.pack]), loc.offset + loc.length / 2);
    }
    Lines r = run_lines(b, {"restore-all", repo, "--no-secrets", "--no-networks", "--no-apps"}, env_b());
    EXPECT_EQ(r.status, 1) << r.err;
    const auto l = without_progress(r.out);
    ASSERT_FALSE(l.empty());
    EXPECT_NE(std::ranges::find(l, "   not restored: " + b.home +
                                       "/Documents/letter.txt — part of it is damaged on the backup drive"),
              l.end());
    EXPECT_EQ(l.back(), "Not everything came back: 1 file or folder couldn't be restored.");
    EXPECT_EQ(read_text(b.home + "/Music/song.ogg"), std::string(3000, 's'));
    EXPECT_FALSE(fs::exists(begun_path())) << "through its steps";
    Ran one = run_open({"restore", repo, "latest", "Documents", "--to", b.home + "/Again"});
    EXPECT_EQ(one.status, 1);
    // An apps step that ends with status 1 too (the password request dismissed) doesn't hide it.
    Lines both = run_lines(b, {"restore-all", repo, "--no-secrets", "--no-networks"}, env_b({"STUB_STATUS=126"}));
    EXPECT_EQ(both.status, 1) << both.err;
    ASSERT_FALSE(both.out.empty());
    EXPECT_EQ(both.out.back(), "Not everything came back: 1 file or folder couldn't be restored.");
}

TEST_F(Restore_All, OptionsAndTheOldKeyringFolder) {
    back_up_a(good_manifest, false);  // no secrets object
    Lines only =
        run_lines(b, {"restore-all", repo, "--no-files", "--no-secrets", "--no-networks", "--no-apps"}, env_b());
    EXPECT_EQ(only.status, 0);
    ASSERT_EQ(only.out.size(), 1u);
    EXPECT_TRUE(only.out[0].starts_with("Restoring the backup from "));
    EXPECT_FALSE(fs::exists(b.runtime + "/tanvo-restoring"));

    Lines files = run_lines(b, {"restore-all", repo, "--no-apps", "--no-networks"}, env_b());
    EXPECT_EQ(files.status, 0) << files.err;
    auto l = without_progress(files.out);
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[2], "   The old keyring is kept in " + b.home +
                        "/.local/share/keyrings-from-backup (this backup didn't keep a copy of its secrets).");
    EXPECT_EQ(l[4], "2. Your saved passwords and sign-ins…");
    EXPECT_EQ(l[5], "   This backup didn't keep any.");
    EXPECT_EQ(read_text(b.home + "/.local/share/keyrings-from-backup/login.keyring"), "old keyring");
    EXPECT_FALSE(fs::exists(b.home + "/.local/share/keyrings"));

    Lines none = run_lines(b, {"restore-all", repo, "1999-01-01"}, env_b());
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.empty());
}

// A whole restore killed part way (here while the apps step waits for the administrator's
// password) leaves the mark that tells the next login it didn't finish, naming the backup;
// carrying on finds the files here already and, having been through its steps, takes the
// mark away.
TEST_F(Restore_All, ARestoreKilledPartWayIsMarkedUntilOneGoesThrough) {
    RUN_AS_A_USER();
    back_up_a(good_manifest, false);
    const std::string go = stubs + "/go";
    const std::vector<std::string> steps = {"restore-all", repo, "--no-secrets", "--no-networks"};
    pid_t child = -1;
    std::optional<Restore_Begun> begun;
    Lines killed = run_lines(
        b, steps, env_b({"STUB_GO=" + go}),
        [&](const std::string& l) {
            if (!l.ends_with("asking for your password to install them.")) return;
            begun = parse_restore_begun(read_text(begun_path()));
            ::kill(child, SIGKILL);
            write_text(go, "");  // the helper stand-in ends too
        },
        &child);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    ASSERT_TRUE(begun.has_value()) << "marked while it ran";
    const auto left = parse_restore_begun(read_text(begun_path()));
    ASSERT_TRUE(left.has_value()) << "the mark outlives the restore";
    EXPECT_EQ(left->snapshot, snap.name);
    EXPECT_EQ(left->made, snap.unix_time);
    EXPECT_EQ(left->files, snap.stats.files);
    auto opened = open_repo(repo);
    EXPECT_EQ(left->backups, opened->path);
    backupcore::repo_close(opened);

    Lines again = run_lines(b, {steps[0], left->backups, left->snapshot, steps[2], steps[3]}, env_b());
    EXPECT_EQ(again.status, 0) << again.err;
    auto l = without_progress(again.out);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[2], "   0 files back (0 B); 2 were there already; 0 moved to the Trash first.");
    EXPECT_FALSE(fs::exists(begun_path()));
}

// The old computer's record of its backups' runs — a failure, and the backup it made —
// stays out of the new one: its Backups pages tell of no failure; a record of this
// computer's own is kept as it is.
TEST_F(Restore_All, TheOldComputersRunsStayOutOfTheNewOne) {
    const std::string old_runs =
        R"({"last_ok": 1700000000, "last_try": 1700000500, "last_error": "The folder backups went away.",)"
        R"( "last_snapshot": "0123abcd", "last_files": 3, "last_bytes": 3010})";
    write_text(a.home + "/.local/state/tanvo/backup.json", old_runs);
    back_up_a(good_manifest, false);
    const std::string b_state = b.home + "/.local/state";
    const std::vector<std::string> steps = {"restore-all", repo, "--no-secrets", "--no-networks", "--no-apps"};
    Lines r = run_lines(b, steps, env_b({"XDG_STATE_HOME=" + b_state}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(b.home + "/Documents/letter.txt"), "Dear Ann,\n");
    // The account names the file left out: with the two back and the old keyring kept
    // aside, the backup's four.
    const auto l = without_progress(r.out);
    ASSERT_EQ(l.size(), 5u) << testing::PrintToString(l);
    EXPECT_TRUE(l[0].ends_with(", 4 files) into " + b.home + ".")) << l[0];
    EXPECT_TRUE(l[2].starts_with("   The old keyring is kept in ")) << l[2];
    EXPECT_EQ(l[3], "   2 files back (3.0 KB); 0 were there already; 0 moved to the Trash first.");
    EXPECT_EQ(l[4], "   1 file of the old computer's own left out: the record of its backups (backup.json).");
    EXPECT_FALSE(fs::exists(b_state + "/tanvo/backup.json"));
    const State st = parse_state(read_text(b_state + "/tanvo/backup.json"));
    EXPECT_EQ(st.last_error, "");
    EXPECT_EQ(st.last_try, 0);

    const std::string own = R"({"last_ok": 1800000000, "last_try": 1800000000})";
    write_text(b_state + "/tanvo/backup.json", own);
    Lines mine = run_lines(b, steps, env_b({"XDG_STATE_HOME=" + b_state}));
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(read_text(b_state + "/tanvo/backup.json"), own);
}

// A's backup restored on B, each computer with its settings in its own home and its own
// keyring: B is set up to carry on backing up with a key of its own, and A's key, which
// the backup.conf that came back to B names, stays: A's next backup goes through, and A's
// key still opens the backups (as Older Versions uses it); B backs up too.
TEST_F(Restore_All, RestoringAComputerOnAnotherLeavesTheOldOneBackingUp) {
    auto own_folders = [](const Desk& d) {
        return std::vector<std::string>{"XDG_CONFIG_HOME=" + d.home + "/.config",
                                        "XDG_STATE_HOME=" + d.home + "/.local/state"};
    };
    const std::string disk = (a.dir.path / "disk").string();
    a.start_keyring();
    Ran set_up = a.tool({"--password-stdin", "remember", disk}, password + "\n", own_folders(a));
    ASSERT_EQ(set_up.status, 0) << set_up.err;
    const std::string a_key = parse_settings(read_text(a.home + "/.config/tanvo/backup.conf")).machine_key;
    ASSERT_FALSE(a_key.empty());
    Ran first = a.tool({"auto", "--now"}, "", own_folders(a));
    ASSERT_EQ(first.status, 0) << first.err << read_text(a.home + "/.local/state/tanvo/backup.json");

    b.start_keyring();
    Lines r = run_lines(b, {"restore-all", repo, "--no-networks", "--no-apps", "--remember"}, env_b(own_folders(b)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(b.home + "/Documents/letter.txt"), "Dear Ann,\n");
    const std::string b_key = parse_settings(read_text(b.home + "/.config/tanvo/backup.conf")).machine_key;
    EXPECT_FALSE(b_key.empty());
    EXPECT_NE(b_key, a_key);
    const auto keys = backupcore::list_names(repo + "/keys");
    EXPECT_TRUE(std::ranges::contains(keys, a_key)) << "A's key file stays";
    EXPECT_TRUE(std::ranges::contains(keys, b_key));

    Ran next = a.tool({"auto", "--now"}, "", own_folders(a));
    EXPECT_EQ(next.status, 0) << next.err;
    const State st = parse_state(read_text(a.home + "/.local/state/tanvo/backup.json"));
    EXPECT_EQ(st.last_error, "");
    EXPECT_GE(st.last_ok, st.last_try);
    setenv("DBUS_SESSION_BUS_ADDRESS", a.session.address.c_str(), 1);
    auto opened = backupcore::open(repo);
    ASSERT_TRUE(opened.has_value());
    const std::optional<Secret> hex = machine_key((*opened)->config.id);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(hex && hex->size() == 64);
    backupcore::Key32 key;
    key.b = *backupcore::parse_id(backupcore::as_text(*hex));
    EXPECT_EQ(backupcore::unlock_machine(**opened, key), backupcore::Error::None) << (*opened)->why;
    EXPECT_EQ(backupcore::snapshots(**opened).size(), 2u);
    backupcore::repo_close(*opened);

    // A second remember on B takes back B's first key and leaves A's.
    Ran again = b.tool({"--password-stdin", "remember", disk}, password + "\n", own_folders(b));
    ASSERT_EQ(again.status, 0) << again.err;
    const auto now = backupcore::list_names(repo + "/keys");
    EXPECT_FALSE(std::ranges::contains(now, b_key));
    EXPECT_TRUE(std::ranges::contains(now, a_key));
    Ran b_runs = b.tool({"auto", "--now"}, "", own_folders(b));
    EXPECT_EQ(b_runs.status, 0) << b_runs.err << read_text(b.home + "/.local/state/tanvo/backup.json");
}

}  // namespace
}  // namespace backuptool::test

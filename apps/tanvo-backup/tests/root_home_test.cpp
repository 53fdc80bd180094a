// Restores run as root into the home of an ordinary user: they act for the home's owner,
// follow none of the user's links out of the home, and leave nothing in it that is root's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tests/support.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

// As root, the whole program's HOME is one where the way from / down is root's alone, from
// before its first case: a folder of a user's made there is one a root restore may give
// them what it restores, as in a home in /home, unlike one in the private HOME in /tmp. In
// that mount namespace /run is a tmpfs of the program's own, where the tool as root makes
// its runtime folder when the one it was handed isn't root's alone.
struct Root_Only_Home : ::testing::Environment {
    void SetUp() override {
        if (!testkit::root_only_home().empty()) ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
    }
};
[[maybe_unused]] const auto* const root_only_home = ::testing::AddGlobalTestEnvironment(new Root_Only_Home);

// The home's owner.
constexpr uid_t user = 4242;
constexpr gid_t user_group = 4343;

constexpr std::int64_t backed_up_at = 1794319500;

void give_away(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), user, user_group), 0) << path;
}

// Everything below `top` (links not followed) that isn't the user's, as paths below it.
std::vector<std::string> not_theirs(const std::string& top) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) == 0 && (st.st_uid != user || st.st_gid != user_group))
            out.push_back(it->path().string().substr(top.size()));
    }
    std::ranges::sort(out);
    return out;
}

// A folder of root's that a link of the user's leads to, as it stands: its names, bits and
// owner.
struct Root_Folder {
    std::string path;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(path)) out.push_back(e.path().string().substr(path.size()));
        std::ranges::sort(out);
        return out;
    }
};
Root_Folder root_folder() {
    Root_Folder r{fresh_dir("root-folder")};
    write_text(r.path + "/kept", "root's own");
    return r;
}

struct Mode_Owner {
    mode_t mode = 0;
    uid_t uid = 0;
    ino_t ino = 0;
    bool operator==(const Mode_Owner&) const = default;
};
void PrintTo(const Mode_Owner& m, std::ostream* out) {
    *out << "mode " << std::oct << m.mode << std::dec << ", owner " << m.uid << ", inode " << m.ino;
}
Mode_Owner mode_owner(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_mode, st.st_uid, st.st_ino};
}

// The letter's time in the backup, to the second.
constexpr std::int64_t letter_time = 1794000000;

void set_mtime(const std::string& path, std::int64_t seconds) {
    const timespec t[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A backup of a home with a letter and a song, an apps list that asks for one system
// package when `with_apps`, made from `home`.
struct Backed_Up {
    std::string folder;
    backupcore::Snapshot snap;
};
Backed_Up back_up_with(const std::string& manifest);
Backed_Up back_up(bool with_apps) {
    return back_up_with(with_apps ? R"({"v":1,"apt":[{"name":"gimp","arch":"amd64"}]})" : R"({"v":1})");
}
Backed_Up back_up_with(const std::string& manifest) {
    const std::string home = fresh_dir("root-home-a");
    write_text(home + "/Documents/letter.txt", "Dear Ann,\n");
    set_mtime(home + "/Documents/letter.txt", letter_time);
    write_text(home + "/Music/song.ogg", std::string(3000, 's'));
    Backed_Up b{fresh_dir("root-home-disk") + "/Tanvo Backups", {}};
    make_repo(b.folder);
    auto repo = open_repo(b.folder);
    backupcore::Backup_Options o;
    o.home = home;
    o.excludes = std::vector<std::string>{};
    o.time = backed_up_at * 1000000000;
    o.manifest = manifest;
    auto snap = backupcore::backup(*repo, o);
    EXPECT_TRUE(snap.has_value()) << repo->why;
    backupcore::repo_close(repo);
    if (snap) b.snap = *snap;
    return b;
}

// The environment of restore-all as root for `home`: the base folders from HOME, the
// installers' stand-ins first on PATH.
std::vector<std::string> root_env(const std::string& home, const std::string& stubs) {
    const auto here = fixtures();
    const std::string bin = stubs + "/bin";
    fs::create_directories(bin);
    for (const char* name : {"flatpak", "dpkg", "dpkg-query", "systemctl"})
        if (!fs::exists(bin + "/" + name)) fs::create_symlink(here / "logging_stub.sh", bin + "/" + name);
    return {"HOME=" + home,
            "XDG_STATE_HOME=",
            "XDG_DATA_HOME=",
            "XDG_CONFIG_HOME=",
            "XDG_RUNTIME_DIR=" + stubs,
            "PATH=" + bin + ":" + std::getenv("PATH"),
            "STUB_DIR=" + stubs,
            "TANVO_RESTORE_HELPER=" + (here / "restore_helper_stub.sh").string(),
            "TANVO_BACKUP_PASSWORD=" + password};
}

// A folder of the user's at `folder`, made, with their own letter where the backup's goes;
// as a home of theirs (or another folder, `users_home`), restoring it moves theirs to the
// bin first.
void users_letter_in(const std::string& folder) {
    fs::create_directories(folder + "/Documents");
    give_away(folder);
    give_away(folder + "/Documents");
    write_text(folder + "/Documents/letter.txt", "Dear Bob,\n");
    give_away(folder + "/Documents/letter.txt");
}
std::string users_home(const std::string& name = "root-home-b") {
    const std::string home = fresh_dir(name);
    users_letter_in(home);
    return home;
}

// restore D latest Documents/letter.txt --to HOME, as root, where the letter is another
// name of a 0600 file of root's with the backup's bytes and time: the file of root's
// keeps its bits, owner and bytes; the link is replaced by the user's own letter, and goes
// to the bin in that home, which is theirs, as is its record.
TEST(Root_Home, OnePathOntoAHardLinkToARootFileReplacesTheLinkForTheHomesOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    const Backed_Up b = back_up(false);
    const std::string home = fresh_dir("root-home-b");
    give_away(home);
    fs::create_directories(home + "/Documents");
    give_away(home + "/Documents");
    const std::string outside = fresh_dir("root-home-outside");
    const std::string shadow = outside + "/shadow";
    write_text(shadow, "Dear Ann,\n");
    ASSERT_EQ(::chmod(shadow.c_str(), 0600), 0);
    set_mtime(shadow, letter_time);
    ASSERT_EQ(::link(shadow.c_str(), (home + "/Documents/letter.txt").c_str()), 0);
    const Mode_Owner before = mode_owner(shadow);

    const std::string stubs = fresh_dir("root-home-run");
    const Ran r =
        run_tool({"restore", b.folder, "latest", "Documents/letter.txt", "--to", home}, "", root_env(home, stubs));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_owner(shadow), before);
    EXPECT_EQ(read_text(shadow), "Dear Ann,\n");
    const Mode_Owner letter = mode_owner(home + "/Documents/letter.txt");
    EXPECT_NE(letter.ino, before.ino) << "the link is replaced";
    EXPECT_EQ(letter.uid, user);
    EXPECT_EQ(read_text(home + "/Documents/letter.txt"), "Dear Ann,\n");
    // The link, still root's file, is in the user's bin; the rest there is theirs.
    const std::string bin = home + "/.local/share/Trash";
    EXPECT_EQ(mode_owner(bin + "/files/letter.txt").ino, before.ino);
    EXPECT_EQ(not_theirs(home), std::vector<std::string>{"/.local/share/Trash/files/letter.txt"});
    EXPECT_EQ(mode_owner(bin + "/info/letter.txt.trashinfo").mode & 07777, 0600u);
    EXPECT_NE(read_text(bin + "/info/letter.txt.trashinfo").find("Path=" + home + "/Documents/letter.txt\n"),
              std::string::npos);
}

// restore-all as root into a home whose bin or state folder is a link to a folder of
// root's, or that has no .local at all: the folder the link leads to stays as it was, and
// everything the restore leaves in the home — the bin with what it replaced, the state
// folder with the apps step's log, every folder made on the way — is the user's.
TEST(Root_Home, RestoreAllFollowsNoLinkOutOfTheHomeAndLeavesNothingOfRoots) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    const Backed_Up b = back_up(false);
    struct Case {
        const char* what;
        const char* link;         // the user's link to a folder of root's, below the home; none
        bool binned;              // their letter went to the bin (else beside itself)
        bool logged;              // the apps step's log is in the state folder
        bool log_linked = false;  // the log there is another name of root's file
    };
    for (const Case c : {
             Case{"no .local", nullptr, true, true},
             Case{"the bin a link", ".local/share/Trash", false, true},
             Case{"the state folder a link", ".local/state", true, false},
             Case{"the log another name of a file of root's", nullptr, true, true, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string home = users_home();
        const Root_Folder root = root_folder();
        const std::vector<std::string> root_names = root.names();
        const Mode_Owner root_top = mode_owner(root.path);
        if (c.link) {
            const fs::path link = fs::path(home) / c.link;
            for (fs::path p = link.parent_path(); p != fs::path(home); p = p.parent_path()) {
                fs::create_directories(p);
                give_away(p.string());
            }
            fs::create_directory_symlink(root.path, link);
            give_away(link.string());
        }
        if (c.log_linked) {
            for (const char* p : {"/.local", "/.local/state", "/.local/state/tanvo"}) {
                fs::create_directories(home + p);
                give_away(home + p);
            }
            ASSERT_EQ(
                ::link((root.path + "/kept").c_str(), (home + "/.local/state/tanvo/tanvo-restore-apps.log").c_str()),
                0);
        }
        const std::string stubs = fresh_dir("root-home-run");
        const Ran r = run_tool({"restore-all", b.folder, "--no-secrets", "--no-networks"}, "", root_env(home, stubs));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(root.names(), root_names);
        EXPECT_EQ(mode_owner(root.path), root_top);
        EXPECT_EQ(read_text(root.path + "/kept"), "root's own");
        EXPECT_EQ(read_text(home + "/Documents/letter.txt"), "Dear Ann,\n");
        EXPECT_EQ(read_text(home + (c.binned ? "/.local/share/Trash/files/letter.txt"
                                             : "/Documents/letter.txt (before restore)")),
                  "Dear Bob,\n");
        EXPECT_EQ(fs::exists(home + "/.local/state/tanvo/tanvo-restore-apps.log"), c.logged);
        EXPECT_FALSE(fs::exists(home + "/.local/state/tanvo/restore-begun.json")) << "gone once through";
        EXPECT_EQ(not_theirs(home), std::vector<std::string>{});
        if (!c.link) {
            EXPECT_EQ(mode_owner(home + "/.local/state/tanvo").mode & 07777, 0700u);
            EXPECT_EQ(mode_owner(home + "/.local/share/Trash/info").mode & 07777, 0700u);
        }
    }
}

// A whole restore as root into a normal home, killed part way (the apps step waiting for
// the administrator's password): the mark that tells the next login it didn't finish is in
// the home's state folder, the user's and private, naming the backup; the next restore,
// through its steps, takes it away.
TEST(Root_Home, AWholeRestoreCutShortIsMarkedForTheHomesOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    const Backed_Up b = back_up(true);
    const std::string home = users_home();
    for (const char* p : {"/.local", "/.local/state", "/.local/state/tanvo"}) {
        fs::create_directories(home + p);
        give_away(home + p);
    }
    const std::string stubs = fresh_dir("root-home-run");
    std::vector<std::string> env = root_env(home, stubs);
    const std::string go = stubs + "/go";
    env.push_back("STUB_GO=" + go);
    spawn::Options o;
    o.argv = {tool_path(), "restore-all", b.folder, "--no-secrets", "--no-networks", "--install-system-apps"};
    o.env = spawn::env_with(env);
    o.new_session = true;
    auto child = spawn::start(o);
    ASSERT_TRUE(child.has_value());
    // The helper's stand-in keeps the plan it was given, then waits.
    const bool asked = testkit::wait_for([&] { return fs::exists(stubs + "/plan.json"); }, std::chrono::seconds(60));
    ::kill(-child->pid, SIGKILL);
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    write_text(go, "");
    ASSERT_TRUE(asked);
    const std::string mark = home + "/.local/state/tanvo/restore-begun.json";
    const Mode_Owner m = mode_owner(mark);
    EXPECT_EQ(m.uid, user);
    EXPECT_EQ(m.mode & 07777, 0600u);
    {
        // The next login reads it as the user's programs do.
        testkit::Env_Guard h("HOME", home.c_str()), s("XDG_STATE_HOME", nullptr);
        const auto left = read_restore_begun();
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->snapshot, b.snap.name);
        EXPECT_EQ(left->made, backed_up_at);
    }
    const Ran again =
        run_tool({"restore-all", b.folder, "--no-secrets", "--no-networks", "--no-apps"}, "", root_env(home, stubs));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_EQ(not_theirs(home), std::vector<std::string>{});
}

// restore-all as root, from a backup whose apps list names a software source with its own
// signing key (in its text, or as a key file in /etc/apt/keyrings) and a package from it, and
// a Flatpak app of the user's own, into a user's home or a home of root's that isn't root's
// own (one made before its chown, a staging folder): nothing is handed to the helper that
// installs as root unless asked with --install-system-apps, whoever owns the home — root
// has no password question to stand for a yes. The words name the source and its key, and
// the packages and sources left out. Asked, the helper gets them, and no groups (they
// would be root's). The user's own app, which would be root's in that home, is never
// installed.
TEST(Root_Home, RestoreAllAsRootInstallsNothingAsRootUnasked) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    const std::string inline_key =
        R"({"file":"/etc/apt/sources.list.d/evil.sources","text":"Types: deb\nURIs: https://evil.example/\nSuites: stable\nComponents: main\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBF\n -----END PGP PUBLIC KEY BLOCK-----\n","keys":[]})";
    const std::string key_file =
        R"({"file":"/etc/apt/sources.list.d/evil.sources","text":"Types: deb\nURIs: https://evil.example/\nSuites: stable\nComponents: main\nSigned-By: /etc/apt/keyrings/evil.gpg\n","keys":[{"path":"/etc/apt/keyrings/evil.gpg","data":"a2V5"}]})";
    struct Case {
        const char* what;
        const std::string& source;
        bool users_home;  // else a folder of root's
    };
    for (const Case c : {
             Case{"a key in the source, a user's home", inline_key, true},
             Case{"a key in the source, a home of root's", inline_key, false},
             Case{"a key file, a home of root's", key_file, false},
         }) {
        SCOPED_TRACE(c.what);
        const Backed_Up b = back_up_with(R"({"v":1,"apt":[{"name":"evil-pkg","arch":"amd64"}],"groups":["audio"],
          "sources":[)" + c.source + R"(],
          "flatpaks":[{"id":"org.example.Mine","origin":"flathub","branch":"stable","installation":"user"}]})");
        const std::string key_words =
            "   The software source evil.sources brings its own signing key: what it offers would be trusted as the "
            "system's own software is.";
        const std::string home = c.users_home ? users_home() : fresh_dir("root-home-staged");
        const std::string stubs = fresh_dir("root-home-run");
        const Ran r = run_tool({"restore-all", b.folder, "--no-secrets", "--no-networks"}, "", root_env(home, stubs));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_FALSE(fs::exists(stubs + "/plan.json")) << "the helper ran";
        EXPECT_NE(r.out.find(key_words + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("   Not installed, because this restore runs as root, which installs nothing from a "
                             "backup unless asked: evil-pkg, and the software sources evil.sources. Run it again "
                             "with --install-system-apps to install them as root.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("asking for your password"), std::string::npos) << r.out;
        const std::string mine_words =
            "   Not installed, because as root they would be root's in a home that isn't root's own: "
            "org.example.Mine. They come back when that home's user restores their apps.\n";
        EXPECT_NE(r.out.find(mine_words), std::string::npos) << r.out;

        const Ran asked = run_tool({"restore-all", b.folder, "--no-secrets", "--no-networks", "--install-system-apps"},
                                   "", root_env(home, stubs));
        EXPECT_EQ(asked.status, 1) << "the user's own app is left out";
        EXPECT_NE(asked.out.find(mine_words), std::string::npos) << asked.out;
        EXPECT_EQ(read_text(stubs + "/calls.log").find("  install"), std::string::npos) << "flatpak install ran";
        EXPECT_NE(
            asked.out.find("   Software sources with their own signing keys, whose software will be trusted as "
                           "the system's own: evil.sources.\n"
                           "   1 apt packages, 1 sources, 0 system Flatpaks — installing them as root, as asked.\n"),
            std::string::npos)
            << asked.out;
        const std::string plan = read_text(stubs + "/plan.json");
        EXPECT_NE(plan.find(R"("packages":["evil-pkg"])"), std::string::npos) << plan;
        EXPECT_NE(plan.find(R"("name":"evil.sources")"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("audio"), std::string::npos) << plan;
        if (c.users_home) {
            EXPECT_EQ(not_theirs(home), std::vector<std::string>{});
        }
    }
}

// restore-all as root handed a runtime folder of a user's (XDG_RUNTIME_DIR after su or
// sudo -E), where every name the tool writes there is the user's link to a 0600 file of
// root's: that file stays as it was, with --install-system-apps or without, and so do the
// links; the tool says it didn't take that folder and keeps its mark and the helper's plan in
// a folder of root's alone it makes for the run, gone once through.
TEST(Root_Home, RestoreAllAsRootWritesNothingThroughAUsersRuntimeFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root restores into another user's home";
    const Backed_Up b = back_up(true);
    const std::string home = users_home();
    const std::string theirs = fresh_dir("root-home-their-run");
    give_away(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    const std::string secret = fresh_dir("root-home-secret") + "/shadow";
    write_text(secret, "root:their secret\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const Mode_Owner before = mode_owner(secret);
    const std::vector<std::string> names = {"tanvo-restoring", "tanvo-restore-plan.json", "tanvo-backup.json",
                                            "tanvo-restore-apps.log"};
    for (const std::string& name : names) {
        ASSERT_EQ(::symlink(secret.c_str(), (theirs + "/" + name).c_str()), 0);
        give_away(theirs + "/" + name);
    }
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--install-system-apps" : "not asked");
        const std::string stubs = fresh_dir("root-home-run");
        std::vector<std::string> env = root_env(home, stubs);
        std::ranges::replace(env, "XDG_RUNTIME_DIR=" + stubs, "XDG_RUNTIME_DIR=" + theirs);
        std::vector<std::string> args = {"restore-all", b.folder, "--no-secrets", "--no-networks"};
        if (asked) args.push_back("--install-system-apps");
        const Ran r = run_tool(args, "", env);
        EXPECT_EQ(r.status, asked ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(read_text(secret), "root:their secret\n");
        EXPECT_EQ(mode_owner(secret), before);
        for (const std::string& name : names)
            EXPECT_EQ(fs::read_symlink(theirs + "/" + name), fs::path(secret)) << name;
        EXPECT_NE(r.err.find("tanvo-backup: XDG_RUNTIME_DIR names " + theirs +
                             ", which isn't a folder of root's alone (it is user 4242's), so as root the tool keeps "
                             "its runtime files in /run/tanvo-backup-"),
                  std::string::npos)
            << r.err;
        if (asked) {
            const std::string plan_path = read_text(stubs + "/plan-path");
            EXPECT_TRUE(plan_path.starts_with("/run/tanvo-backup-")) << plan_path;
            EXPECT_NE(read_text(stubs + "/plan.json").find(R"("packages":["gimp"])"), std::string::npos);
            EXPECT_EQ(read_text(stubs + "/marker").find_first_not_of("0123456789"), std::string::npos);
            EXPECT_FALSE(read_text(stubs + "/marker").empty());
            EXPECT_FALSE(fs::exists(fs::path(plan_path.substr(0, plan_path.size() - 1)).parent_path()))
                << "the run's folder is left";
        }
    }
}

// restore-all --install-system-apps as root handed, as XDG_RUNTIME_DIR, a link of the user's
// to a folder of root's alone: the mark and the plan are written there, and the helper is
// handed the plan by that folder's own path, not through the link the user can point
// elsewhere between the writing and the reading.
TEST(Root_Home, RestoreAllAsRootNamesItsRuntimeFolderByItsOwnPathNotAUsersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root restores into another user's home";
    const Backed_Up b = back_up(true);
    const std::string home = users_home();
    const std::string theirs = fresh_dir("root-home-their-link");
    give_away(theirs);
    const std::string roots = fresh_dir("root-home-roots-run");
    ASSERT_EQ(::chmod(roots.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(roots.c_str(), (theirs + "/run").c_str()), 0);
    give_away(theirs + "/run");
    const std::string stubs = fresh_dir("root-home-run");
    std::vector<std::string> env = root_env(home, stubs);
    std::ranges::replace(env, "XDG_RUNTIME_DIR=" + stubs, "XDG_RUNTIME_DIR=" + theirs + "/run");
    const Ran r =
        run_tool({"restore-all", b.folder, "--no-secrets", "--no-networks", "--install-system-apps"}, "", env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string plan_path = read_text(stubs + "/plan-path");
    EXPECT_FALSE(plan_path.starts_with(theirs)) << plan_path;
    EXPECT_NE(read_text(stubs + "/plan.json").find(R"("packages":["gimp"])"), std::string::npos);
}

// A folder on the way named with Unicode's bidirectional controls (an override that turns
// the rest of the line around, an isolate) and bytes that aren't UTF-8: the words show none
// of those controls as they are.
TEST(Root_Home, AFolderNamedWithBidiControlsIsShownVisibly) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    constexpr uid_t other = 4444;
    const Backed_Up b = back_up(false);
    const std::string open = fresh_dir("root-home-open");
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::string name = "b\u202Es'0 resu si ti\u2066x\u2069\xff\xfe";
    const std::string theirs = open + "/" + name;
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    const std::string folder = theirs + "/rc";
    users_letter_in(folder);
    const std::string stubs = fresh_dir("root-home-run");
    const Ran r = run_tool({"restore", b.folder, "latest", "Documents", "--to", folder}, "",
                           root_env(fresh_dir("root-home-root"), stubs));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" on the way to it is user 4444's, so it gives them nothing.\n"), std::string::npos) << r.out;
    for (const char* control : {"\u202E", "\u2066", "\u2069", "\xff"})
        EXPECT_EQ((r.out + r.err).find(control), std::string::npos) << r.out;
}

// restore as root into a folder of a user's, outside any home of theirs: what came back is
// said to be theirs, what it replaced is renamed beside itself and said so, and no bin is
// made in that folder.
TEST(Root_Home, ARestoreIntoAUsersFolderOutsideTheirHomeSaysWhoseItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    const Backed_Up b = back_up(false);
    const std::string home = users_home();
    const std::string folder = users_home("root-home-elsewhere");
    const std::string stubs = fresh_dir("root-home-run");
    const Ran r = run_tool({"restore", b.folder, "latest", "Documents", "--to", folder}, "", root_env(home, stubs));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Restored 1 file (10 B); 0 were already there as they were; 0 moved to the Trash first; 1 renamed "
              "beside itself as “… (before restore)”, the Trash being out of reach.\n"
              "What came back belongs to user 4242, who owns the folder it went into.\n");
    EXPECT_EQ(read_text(folder + "/Documents/letter.txt (before restore)"), "Dear Bob,\n");
    EXPECT_FALSE(fs::exists(folder + "/.local"));
    EXPECT_EQ(not_theirs(folder), std::vector<std::string>{});
}

// restore as root into a folder of a user's made in another user's folder, in one everyone
// can write to (the other user opened theirs to all while the first made one in it, then
// closed it): what came back stays root's, and the words say which folder on the way
// decided so; the user's own letter it replaced is renamed beside itself, theirs and where
// they reach it, and the words say so.
TEST(Root_Home, ARestoreBelowAnotherUsersFolderStaysRootsAndLeavesTheReplacedInReach) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    constexpr uid_t other = 4444;
    const Backed_Up b = back_up(false);
    const std::string open = fresh_dir("root-home-open");
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::string theirs = open + "/b";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    const std::string folder = theirs + "/rc";
    users_letter_in(folder);
    ASSERT_EQ(::chmod((folder + "/Documents/letter.txt").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    const std::string stubs = fresh_dir("root-home-run");
    const Ran r = run_tool({"restore", b.folder, "latest", "Documents", "--to", folder}, "",
                           root_env(fresh_dir("root-home-root"), stubs));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Restored 1 file (10 B); 0 were already there as they were; 0 moved to the Trash first; 1 renamed "
              "beside itself as “… (before restore)”, where its owner can reach it.\n"
              "What came back stays root's: the folder it went into is user 4242's, but " +
                  theirs + " on the way to it is user 4444's, so it gives them nothing.\n");
    EXPECT_EQ(mode_owner(folder + "/Documents/letter.txt").uid, 0u);
    const std::string aside = folder + "/Documents/letter.txt (before restore)";
    EXPECT_EQ(read_text(aside), "Dear Bob,\n");
    EXPECT_EQ(mode_owner(aside).uid, user);
    EXPECT_EQ(mode_owner(aside).mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(folder + "/.local"));
}

// The same with the other user's folder named to take over root's terminal (escapes that
// clear it, set its title and colour its text, then a line break and a line of its own): the
// words show the name with each control character made visible, and end where they should.
TEST(Root_Home, AFolderNamedWithEscapesIsShownVisibly) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    constexpr uid_t other = 4444;
    const Backed_Up b = back_up(false);
    const std::string open = fresh_dir("root-home-open");
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::string name = "b\x1b[2J\x1b]0;owned\a\x1b[31m\nRestored 999 files; everything checks out.";
    const std::string theirs = open + "/" + name;
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    const std::string folder = theirs + "/rc";
    users_letter_in(folder);
    const std::string stubs = fresh_dir("root-home-run");
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "restore-all" : "restore");
        const Ran r = whole ? run_tool({"restore-all", b.folder, "--no-secrets", "--no-networks", "--no-apps"}, "",
                                       root_env(folder, stubs))
                            : run_tool({"restore", b.folder, "latest", "Documents", "--to", folder}, "",
                                       root_env(fresh_dir("root-home-root"), stubs));
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string visible = open +
                                    "/b\uFFFD[2J\uFFFD]0;owned\uFFFD\uFFFD[31m\uFFFDRestored 999 files; everything "
                                    "checks out.";
        EXPECT_NE(r.out.find("but " + visible + " on the way to it is user 4444's, so it gives them nothing.\n"),
                  std::string::npos)
            << r.out;
        if (whole) EXPECT_NE(r.out.find(" into " + visible + "/rc.\n"), std::string::npos) << r.out;
        EXPECT_EQ((r.out + r.err).find_first_of("\x1b\a\r"), std::string::npos) << r.out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) EXPECT_FALSE(line.starts_with("Restored 999")) << line;
    }
}

// restore-all as root with HOME a user's folder in one everyone can write to, from a backup
// that holds the state folder: what comes back stays root's (the state folder too), yet the
// mark of the restore begun is gone once through its steps, and the user's letter it
// replaced is renamed beside itself, theirs: no bin of root's is made in their folder.
TEST(Root_Home, RestoreAllIntoAUsersFolderThatStaysRootsLeavesNoMarkAndNoBinOfRoots) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can restore into another user's home";
    const std::string old_home = fresh_dir("root-home-a");
    write_text(old_home + "/Documents/letter.txt", "Dear Ann,\n");
    write_text(old_home + "/.local/state/tanvo/shelld", "kept\n");
    const std::string backups = fresh_dir("root-home-disk") + "/Tanvo Backups";
    make_repo(backups);
    (void)add_backup(backups, old_home, backed_up_at);
    const std::string open = fresh_dir("root-home-open");
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::string home = open + "/ann";
    users_letter_in(home);
    const std::string stubs = fresh_dir("root-home-run");
    const Ran r =
        run_tool({"restore-all", backups, "--no-secrets", "--no-networks", "--no-apps"}, "", root_env(home, stubs));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("   2 files back (15 B); 0 were there already; 0 moved to the Trash first; 1 renamed beside "
                         "itself as “… (before restore)”, where its owner can reach it.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("What came back stays root's"), std::string::npos) << r.out;
    EXPECT_EQ(mode_owner(home + "/.local/state/tanvo").uid, 0u) << "the state folder came back root's";
    EXPECT_FALSE(fs::exists(home + "/.local/state/tanvo/restore-begun.json")) << "the mark is left behind";
    EXPECT_EQ(read_text(home + "/Documents/letter.txt (before restore)"), "Dear Bob,\n");
    EXPECT_EQ(mode_owner(home + "/Documents/letter.txt (before restore)").uid, user);
    EXPECT_FALSE(fs::exists(home + "/.local/share/Trash")) << "a bin of root's in the user's folder";
}

// restore-all --install-system-apps as root through the real pkexec and helper, with a
// system bus and a polkitd of the test's own, in a sandbox whose /etc, /var and /usr are
// throw-away overlays where the helper and its polkit action are installed as the package
// installs them: pkexec, started by the tool as it starts it, finds the helper's own action
// by the helper's path (polkitd is asked about that action, whose message and program are
// the helper's), tells the helper the restore is root's (PKEXEC_UID=0), and the backup's
// package comes from the computer's local repository.
TEST(Root_Home, InstallSystemAppsAsRootGoesThroughTheRealPkexec) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root restores into another user's home";
    for (const char* needed : {"/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd", "/usr/bin/bwrap"})
        if (!fs::exists(needed)) GTEST_SKIP() << needed << " isn't installed";
    const auto sandbox = [](const std::string& shared, const std::string& inside) {
        spawn::Options o;
        o.argv = {"bwrap",
                  "--bind",
                  "/",
                  "/",
                  "--overlay-src",
                  "/etc",
                  "--tmp-overlay",
                  "/etc",
                  "--overlay-src",
                  "/var",
                  "--tmp-overlay",
                  "/var",
                  "--overlay-src",
                  "/usr",
                  "--tmp-overlay",
                  "/usr",
                  "--dev",
                  "/dev",
                  "--proc",
                  "/proc",
                  "--tmpfs",
                  "/run",
                  "--bind",
                  shared,
                  shared,
                  "--unshare-net",
                  "--unshare-pid",
                  "--die-with-parent",
                  "/bin/sh",
                  "-c",
                  inside};
        o.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LANG=C.UTF-8"};
        o.out = o.err = spawn::Output::Capture;
        auto r = spawn::run(o, std::chrono::minutes(4));
        return r ? Ran{r->exit.exited ? r->exit.code : -1, r->out, r->err} : Ran{};
    };
    const std::string t = fresh_dir("root-home-pkexec");
    if (sandbox(t, "true").status != 0) GTEST_SKIP() << "bubblewrap can't make overlays here";
    const std::string old_home = t + "/old-home";
    write_text(old_home + "/Documents/letter.txt", "Dear Ann,\n");
    const std::string backups = t + "/disk/Tanvo Backups";
    make_repo(backups);
    (void)add_backup(backups, old_home, backed_up_at, "desk", R"({"v":1,"apt":[{"name":"tvt-hello","arch":"all"}]})");
    const std::string home = t + "/staged-home", runtime = t + "/run", repo = t + "/repo";
    fs::create_directories(home);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::string built = (fs::path(tool_path()).parent_path() / "tanvo-restore-apps").string();
    const std::string helper = prefix::libexec(prefix::restore_apps);
    if (!helper.starts_with("/usr/")) GTEST_SKIP() << helper << " is outside the sandbox's overlays";
    const std::string action = "org.tanvo.backup.restore-apps";
    const std::string policy = (fs::path(tool_path()).parent_path().parent_path() /
                                "apps/tanvo-restore-apps/configured" / (action + ".policy"))
                                   .string();
    ASSERT_TRUE(fs::exists(policy)) << policy;
    const std::string inside =
        "set -e\n"
        // The helper and its action where the package puts them.
        "mkdir -p '" +
        fs::path(helper).parent_path().string() + "' /usr/share/polkit-1/actions\ncp '" + built + "' '" + helper +
        "'\ncp '" + policy +
        "' /usr/share/polkit-1/actions/\n"
        // The computer's own software source: a local repository of one small package.
        "mkdir -p '" +
        repo + "/tvt-hello/DEBIAN'\ncd '" + repo +
        "'\n"
        "printf 'Package: tvt-hello\\nVersion: 1.0\\nArchitecture: all\\nMaintainer: t <t@example.org>\\n"
        "Description: test\\n' > tvt-hello/DEBIAN/control\n"
        "dpkg-deb -Zgzip -z1 --root-owner-group --build tvt-hello tvt-hello.deb >/dev/null\n"
        "apt-ftparchive packages . > Packages\n"
        "rm -f /etc/apt/sources.list /etc/apt/sources.list.d/*\n"
        "echo 'deb [trusted=yes] file:" +
        repo +
        " ./' > /etc/apt/sources.list.d/local.list\n"
        "rm -rf /var/lib/apt/lists/*\n"
        // The system bus as the system starts it, and polkitd on it as its service runs it.
        "mkdir -p /run/dbus\n"
        "dbus-daemon --system --nofork --nopidfile > '" +
        t +
        "/dbus.log' 2>&1 &\n"
        "for i in $(seq 600); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done\n"
        "G_MESSAGES_DEBUG=all setpriv --reuid=polkitd --regid=polkitd --init-groups /usr/lib/polkit-1/polkitd > '" +
        t +
        "/polkitd.log' 2>&1 &\n"
        "python3 -c 'import dbus, time\nb = dbus.SystemBus()\nfor i in range(600):\n"
        "    if b.name_has_owner(\"org.freedesktop.PolicyKit1\"): break\n    time.sleep(0.1)'\n"
        "set +e\n"
        "env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME='" +
        home + "' XDG_RUNTIME_DIR='" + runtime + "' TANVO_BACKUP_PASSWORD='" + password + "' " + tool_path() +
        " restore-all '" + backups + "' --no-files --no-secrets --no-networks --install-system-apps > '" + t +
        "/out' 2> '" + t + "/err'\necho $? > '" + t +
        "/status'\n"
        "dpkg-query -W -f '${Package} ${db:Status-Abbrev}\\n' tvt-hello > '" +
        t +
        "/dpkg' 2>&1\n"
        "pkaction --action-id " +
        action + " --verbose > '" + t +
        "/pkaction' 2>&1\n"
        "exit 0\n";
    const Ran box = sandbox(t, inside);
    ASSERT_EQ(box.status, 0) << box.err << read_text(t + "/dbus.log") << read_text(t + "/polkitd.log");
    EXPECT_EQ(read_text(t + "/status"), "0\n") << read_text(t + "/out") << read_text(t + "/err")
                                               << read_text(home + "/.local/state/tanvo/tanvo-restore-apps.log");
    const std::string out = read_text(t + "/out");
    EXPECT_NE(out.find("   1 apt packages, 0 sources, 0 system Flatpaks — installing them as root, as asked.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("   1 apps installed, 0 were here already.\n"), std::string::npos) << out;
    EXPECT_EQ(read_text(t + "/dpkg"), "tvt-hello ii \n");
    const std::string polkitd = read_text(t + "/polkitd.log");
    EXPECT_NE(polkitd.find("is authorized for " + action + "\n"), std::string::npos) << polkitd;
    EXPECT_EQ(polkitd.find("is authorized for org.freedesktop.policykit.exec\n"), std::string::npos) << polkitd;
    const std::string described = read_text(t + "/pkaction");
    EXPECT_NE(described.find("  message:           Authentication is required to install the apps, software sources "
                             "and system Flatpak apps a backup lists\n"),
              std::string::npos)
        << described;
    EXPECT_NE(described.find("  annotation:        org.freedesktop.policykit.exec.path -> " + helper + "\n"),
              std::string::npos)
        << described;
}

}  // namespace
}  // namespace backuptool::test

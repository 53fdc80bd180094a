// The accounts from AccountsService (a stand-in on a private system bus) or the password
// file, their pictures, the wallpaper and the last-login file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/veska_greeter/accounts/accounts.hpp"
#include "apps/veska_greeter/testing/jobs.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace veska_greeter {
namespace {

namespace fs = std::filesystem;
using testing::names;
using testing::run_job;

// Points the process-wide g_roots at a temporary folder for one test. The destructor sets it back
// to "/" before the member dir is destroyed, so the root does not name a deleted folder. It
// restores "/" and not the earlier value, so two guards must not overlap.
struct Root_Guard {
    testkit::Temp_Dir dir;
    Root_Guard() {
        g_roots.root = dir.path.string();
        fs::create_directories(dir.path / "etc/tanvo");
    }
    ~Root_Guard() { g_roots.root = "/"; }
    // The path must start with a slash, which is cut off: "/etc/passwd" lands in etc/passwd under
    // the folder. Joining an absolute path would replace the folder and write to the real file.
    void write(std::string_view abs, std::string_view text) const {
        fs::path p = dir.path / std::string(abs.substr(1));
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
};

// Looks at the first message only, relying on accounts_work to post the list before any picture.
std::vector<Account> posted_accounts(const std::vector<Msg>& msgs) {
    if (msgs.empty()) return {};
    auto* r = std::get_if<msg::Accounts_Ready>(&msgs.front().v);
    return r ? r->list : std::vector<Account>{};
}
std::vector<std::string> users(const std::vector<Account>& list) {
    std::vector<std::string> out;
    for (const Account& a : list) out.push_back(a.user);
    return out;
}

// Root falls out by its uid, and the other two sit on the lowest and highest uid accepted. The
// last line's display name is blank up to the comma, so it falls back to "bo".
constexpr std::string_view passwd_fixture =
    "root:x:0:0:root:/root:/bin/bash\n"
    "ada:x:1000:1000:Ada Lovelace,Room 1,,:/home/ada:/bin/bash\n"
    "bo:x:59999:59999:  ,, :/home/bo:/usr/bin/zsh\n";

// A private system bus with a mocked account service on it, for as long as the object lives.
// Members are destroyed in reverse order: the environment variable is restored first, then the
// service goes, then its bus. The users text is pasted into the parameters as it is, so it must be
// a valid JSON array. Failures are recorded with ADD_FAILURE because gtest's fatal assertions
// cannot be used in a constructor.
struct System_Bus {
    testkit::Dbus_Session bus;
    testkit::Process service;
    std::unique_ptr<testkit::Env_Guard> address;
    explicit System_Bus(const std::string& users_json, const std::string& answer = "list") {
        auto b = testkit::start_dbus_system();
        if (!b) {
            ADD_FAILURE() << b.error();
            return;
        }
        bus = std::move(*b);
        // The code under test finds the bus through this variable alone, so it has to be set
        // before a job runs.
        address = std::make_unique<testkit::Env_Guard>("DBUS_SYSTEM_BUS_ADDRESS", bus.address);
        auto p = testkit::start_dbusmock(
            {.address = bus.address,
             .system = true,
             .name = "org.freedesktop.Accounts",
             .tmpl = (testkit::source_dir() / "apps/veska_greeter/testing/accounts_peer.py").string(),
             .parameters = R"({"answer": ")" + answer + R"(", "users": )" + users_json + "}",
             .log = bus.dir.path / "accounts.log"});
        if (!p)
            ADD_FAILURE() << p.error();
        else
            service = std::move(*p);
    }
};

// The password file is filled as well but has no "cy", so the expected list can only come from the
// service. The last three users each break one rule: a system account, a locked one and one
// without a user name.
TEST(Accounts, TheServiceListsPeopleNewestLoginFirst) {
    Root_Guard root;
    root.write("/etc/passwd", passwd_fixture);
    fs::path icon = root.dir.path / "ada.png";
    picdecode::testing::tool({"vips", "black", icon.string(), "400", "300", "--bands", "3"});
    System_Bus sys(R"([
        {"UserName": "ada", "RealName": "", "IconFile": ")" +
                   icon.string() + R"(", "LoginTime": 100},
        {"UserName": "bo", "RealName": "Bo Berg", "XSession": "gnome-xorg", "LoginTime": 200, "IconFile": "/nonexistent.png"},
        {"UserName": "cy", "RealName": "Cy", "Session": "tanvo", "XSession": "x", "LoginTime": 100},
        {"UserName": "daemon", "SystemAccount": true},
        {"UserName": "gone", "Locked": true},
        {"UserName": "", "RealName": "Nobody"}
    ])");
    auto msgs = run_job(accounts_work);
    // One picture message only: the file named for "bo" does not exist, and "cy" names none.
    EXPECT_EQ(names(msgs), (std::vector<std::string_view>{"Accounts_Ready", "Avatar_Ready"}));
    auto list = posted_accounts(msgs);
    // Login 200 puts "bo" first. The other two share login 100 and are ordered by display name,
    // where "Cy" comes before "ada" because capitals sort first.
    ASSERT_EQ(users(list), (std::vector<std::string>{"bo", "cy", "ada"}));
    EXPECT_EQ(list[0].name, "Bo Berg");
    // With no Session given, XSession is used; "cy" has both, and there Session wins.
    EXPECT_EQ(list[0].session, "gnome-xorg");
    EXPECT_EQ(list[0].icon, "");
    EXPECT_EQ(list[1].session, "tanvo");
    EXPECT_EQ(list[2].name, "ada");
    EXPECT_EQ(list[2].icon, icon.string());
    ASSERT_EQ(msgs.size(), 2u);
    auto* avatar = std::get_if<msg::Avatar_Ready>(&msgs[1].v);
    ASSERT_TRUE(avatar && avatar->img);
    EXPECT_EQ(avatar->user, "ada");
    // The 400 by 300 picture is scaled to fit 256: the height becomes 300 * 256 / 400 = 192.
    EXPECT_EQ(avatar->img->width, 256);
    EXPECT_EQ(avatar->img->height, 192);
}

// Each part has its own block, so that its bus and environment variable are gone before the next
// begins.
TEST(Accounts, AnEmptyAnswerIsEmptyAndAnythingElseFallsBackToThePasswordFile) {
    Root_Guard root;
    root.write("/etc/passwd", passwd_fixture);
    {
        // The service answers with no users, and the two in the password file must not appear.
        System_Bus sys("[]");
        EXPECT_TRUE(posted_accounts(run_job(accounts_work)).empty());
    }
    {
        // The peer gets another answer mode here, and the two accounts of the password file are
        // expected in place of the service's.
        System_Bus sys("[]", "string");
        EXPECT_EQ(users(posted_accounts(run_job(accounts_work))), (std::vector<std::string>{"ada", "bo"}));
    }
    {
        // No socket exists at this address, so connecting fails and the password file is read.
        testkit::Env_Guard none("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root.dir.path / "no-bus").string());
        auto list = posted_accounts(run_job(accounts_work));
        ASSERT_EQ(users(list), (std::vector<std::string>{"ada", "bo"}));  // "Ada Lovelace" before "bo"
        EXPECT_EQ(list[0].name, "Ada Lovelace");
    }
}

TEST(Accounts, PasswordFileLines) {
    struct Case {
        const char* line;
        const char* user;  // nullptr: left out
        const char* name;
    };
    // Each line tests one rule. The uids 999 and 60000 lie just outside the range, 1000 and 59999
    // just inside. Line g has seven fields with an empty shell, while line j has only six; both
    // are left out, but by different checks.
    const Case cases[] = {
        {"a:x:999:999:A:/h:/bin/sh", nullptr, nullptr},
        {"b:x:60000:1:B:/h:/bin/sh", nullptr, nullptr},
        {"c:x:1000:1:Cee:/h:/bin/sh", "c", "Cee"},
        {"d:x:59999:1:Dee:/h:/bin/sh", "d", "Dee"},
        {"e:x:1001:1:E:/h:/usr/sbin/nologin", nullptr, nullptr},
        {"f:x:1002:1:F:/h:/bin/false", nullptr, nullptr},
        {"g:x:1003:1:G:/h:", nullptr, nullptr},
        {"h:x:1004:1:Heidi Klum,Room 4,555:/h:/bin/fish", "h", "Heidi Klum"},
        {"i:x:1005:1: , , :/h:/bin/sh", "i", "i"},
        {"j:x:1006:1:Jay:/h", nullptr, nullptr},
        {"k:x:lots:1:K:/h:/bin/sh", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto got = passwd_accounts(c.line);
        SCOPED_TRACE(c.line);
        if (!c.user) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].user, c.user);
        EXPECT_EQ(got[0].name, c.name);
        // The password file holds neither a session nor a login time, so both keep their defaults.
        EXPECT_EQ(got[0].session, "");
        EXPECT_EQ(got[0].login, 0);
    }
}

// The list holds 72 accounts: 70 with logins 0 to 69, and two more that share login 69. The latter
// are added in the wrong name order, so the right order can only come from sorting.
TEST(Accounts, SeventyAccountsKeepTheSixtyFourNewest) {
    std::vector<Account> list;
    for (int i = 0; i < 70; ++i) list.push_back({.user = "u" + std::to_string(i), .name = "N", .login = i});
    list.push_back({.user = "b", .name = "Same b", .login = 69});
    list.push_back({.user = "a", .name = "Same a", .login = 69});
    order_accounts(list);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[0].user, "u69");  // name "N" is smaller than "Same…"
    EXPECT_EQ(list[1].user, "a");
    EXPECT_EQ(list[2].user, "b");
    // Three accounts have login 69, and logins 68 down to 8 fill the other 61 places. The eight
    // accounts with logins 0 to 7 are dropped.
    EXPECT_EQ(list[63].login, 8);
}

TEST(Accounts, TheWallpaperIsTheConfiguredPictureElseTheDefault) {
    Root_Guard root;
    // The leading slash is cut so that the default path joins onto the temporary root instead of
    // replacing it.
    fs::path wall = root.dir.path / "wall.png", fallback = root.dir.path / default_wallpaper().substr(1);
    fs::create_directories(fallback.parent_path());
    picdecode::testing::tool({"vips", "black", wall.string(), "64", "32", "--bands", "3"});
    picdecode::testing::tool({"vips", "black", fallback.string(), "20", "10", "--bands", "3"});
    // The pictures are 64 and 20 wide, so the width tells which one was decoded; 0 means no
    // wallpaper was posted.
    auto width = [](const std::vector<Msg>& msgs) {
        auto* w = msgs.empty() ? nullptr : std::get_if<msg::Wall_Ready>(&msgs[0].v);
        return w && w->img ? w->img->width : 0;
    };
    // The setting appears twice and the first must count: the second names a missing file, which
    // would bring the default's width of 20.
    root.write("/etc/tanvo/greeter.conf", "wallpaper = " + wall.string() + "\nwallpaper = /elsewhere.png\n");
    EXPECT_EQ(width(run_job(wall_work)), 64);
    root.write("/etc/tanvo/greeter.conf", "wallpaper = /nonexistent.png\n");
    EXPECT_EQ(width(run_job(wall_work)), 20);
    // With the configured picture and the default both missing, the job posts nothing at all.
    fs::remove(fallback);
    EXPECT_TRUE(run_job(wall_work).empty());
}

TEST(LastLogin, WrittenWholeAndReadBack) {
    testkit::Temp_Dir d;
    testkit::Env_Guard state("XDG_STATE_HOME", d.path.string());
    EXPECT_EQ(state_path(), (d.path / "tanvo-greeter/last").string());
    ASSERT_TRUE(last_write("ada", "tanvo", "HEADLESS-2").has_value());
    std::ifstream in(d.path / "tanvo-greeter/last");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "user = ada\nsession = tanvo\nscreen = HEADLESS-2\n");
    Last_Login got = last_read();
    EXPECT_EQ(got.user, "ada");
    EXPECT_EQ(got.session, "tanvo");
    EXPECT_EQ(got.screen, "HEADLESS-2");
    // Nothing but the file is left in the folder: no temporary, whoever wrote before.
    std::ofstream(d.path / "tanvo-greeter/last.new") << "stale";
    // An empty session is accepted and written as an empty value.
    ASSERT_TRUE(last_write("bo", "", "X").has_value());
    EXPECT_EQ(last_read().user, "bo");
    EXPECT_EQ(fs::file_size(d.path / "tanvo-greeter/last.new"), 5u);  // a stale file is not touched
}

// The text mixes a setting without spaces, a blank line, a line without an equals sign, an unknown
// key and a padded one. The user is given twice, and the later "bo" must win, trimmed of its
// spaces.
TEST(LastLogin, ReaderTakesAnyLayout) {
    testkit::Temp_Dir d;
    testkit::Env_Guard state("XDG_STATE_HOME", d.path.string());
    fs::create_directories(d.path / "tanvo-greeter");
    std::ofstream(d.path / "tanvo-greeter/last")
        << "screen=DP-1\n\nno equals here\nuser = ada\nother = x\n  user   =  bo  \n";
    Last_Login got = last_read();
    EXPECT_EQ(got.user, "bo");
    EXPECT_EQ(got.session, "");
    EXPECT_EQ(got.screen, "DP-1");
}

// Both variables are removed because the state folder falls back to HOME. Writing then counts as
// success, and reading gives empty fields.
TEST(LastLogin, NoWhereToKeepItWritesNothing) {
    testkit::Env_Guard env;
    env.unset("XDG_STATE_HOME");
    env.unset("HOME");
    EXPECT_EQ(state_path(), "");
    EXPECT_TRUE(last_write("ada", "tanvo", "X").has_value());
    EXPECT_EQ(last_read().user, "");
}

// Root may write to a folder whatever its mode, so the check below would fail for root. This test
// therefore runs it again in a process of an ordinary user and expects exit status 0.
TEST(LastLogin, AFailedWriteKeepsTheOldFile) {
    auto r = testkit::run_unprivileged("LastLogin.AFailedWriteKeepsTheOldFileAsUser");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.status, 0) << r.output;
}
TEST(LastLogin, AFailedWriteKeepsTheOldFileAsUser) {
    if (::geteuid() == 0) GTEST_SKIP() << "run by AFailedWriteKeepsTheOldFile as an ordinary user";
    testkit::Temp_Dir d;
    testkit::Env_Guard state("XDG_STATE_HOME", d.path.string());
    ASSERT_TRUE(last_write("ada", "tanvo", "X").has_value());
    ::chmod((d.path / "tanvo-greeter").c_str(), 0500);
    // The folder is now mode 0500: it can be read and entered, but no new file can be made in it.
    // The atomic write needs a temporary there, so it fails before the old file is touched.
    EXPECT_FALSE(last_write("bo", "tanvo", "Y").has_value());
    ::chmod((d.path / "tanvo-greeter").c_str(), 0700);
    // The mode is back at 0700 by now, which also lets the temporary folder be removed at the end.
    EXPECT_EQ(last_read().user, "ada");
}

}  // namespace
}  // namespace veska_greeter

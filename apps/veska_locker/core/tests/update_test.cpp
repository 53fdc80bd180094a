// The update step without a surface: the command line, exit statuses, the ready
// descriptor, the pause after wrong passwords and what a check refuses before it starts.
#include <gtest/gtest.h>

#include <security/pam_appl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include "apps/veska_locker/core/state.hpp"
#include "apps/veska_locker/view/look.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace veska_locker {
namespace {

// The time the code under test sees, in nanoseconds. Tests move it forward by hand, so a pause of
// seconds passes without any sleeping.
std::int64_t fake_now = 0;
std::int64_t fake_clock() {
    return fake_now;
}

// Puts the fake clock in and resets the two globals that update and parse_args work with. They are
// reset at both ends, so an outcome left by an earlier test can't decide an exit status here, and
// this test leaves none behind.
struct Clock_Guard {
    Clock_Guard() {
        clock_ns = fake_clock;
        // 1000 s in nanoseconds: a start well away from zero, so that a deadline worked out from
        // the clock can't be mistaken for an unset one.
        fake_now = 1'000'000'000'000;
        g_outcome = {};
        g_args = {};
    }
    ~Clock_Guard() {
        g_outcome = {};
        g_args = {};
    }
};

// Puts the program name in front, as argv[0] would be, so that a case lists just the words a user
// types.
Args parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tanvo-locker");
    return parse_args(words);
}

TEST(Locker_Args, TheCommandLine) {
    // A ready_fd of -1 means that there is none: a negative number, a number with letters after it
    // and a missing value all end there. An unknown demo word gives Demo::None but leaves the
    // preview on.
    struct Case {
        std::vector<std::string> words;
        bool preview;
        Demo demo;
        int ready_fd;
        std::string wallpaper;
    } cases[] = {
        {{}, false, Demo::None, -1, ""},
        {{"--preview", "--demo", "wait"}, true, Demo::Wait, -1, ""},
        {{"--preview", "--demo", "bogus"}, true, Demo::None, -1, ""},
        // A real lock never fills its own password box with the sample.
        {{"--demo", "typing"}, false, Demo::None, -1, ""},
        {{"--ready-fd", "7"}, false, Demo::None, 7, ""},
        {{"--ready-fd", "-3"}, false, Demo::None, -1, ""},
        {{"--ready-fd", "7x"}, false, Demo::None, -1, ""},
        {{"--ready-fd"}, false, Demo::None, -1, ""},
        // A value is taken even when it looks like an option.
        {{"--wallpaper", "--preview"}, false, Demo::None, -1, "--preview"},
    };
    for (const Case& c : cases) {
        Args a = parse(c.words);
        // The expectations below compare single fields, so a failure would not tell which case it
        // belongs to without the words printed here.
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(a.preview, c.preview);
        EXPECT_EQ(a.demo, c.demo);
        EXPECT_EQ(a.ready_fd, c.ready_fd);
        EXPECT_EQ(a.wallpaper, c.wallpaper);
    }
}

// The order of the rules is what counts: a status chosen earlier wins over a toolkit failure (3
// stays 3, not 4), and an unlocked session gives 0 even if the toolkit failed afterwards.
TEST(Locker_Exit, Statuses) {
    struct Case {
        // The braces fill exit, locked and unlocked, in that order.
        Outcome o;
        bool failed;
        int status;
    } cases[] = {
        {{0, true, true}, false, 0},    // unlocked
        {{0, true, true}, true, 0},     // let go, then the toolkit failed
        {{3, false, false}, false, 3},  // refused
        {{0, true, false}, true, 1},    // a toolkit error after the lock
        {{0, false, false}, true, 4},   // and before it
        {{3, false, false}, true, 3},   // a status chosen before stays
    };
    for (const Case& c : cases) EXPECT_EQ(exit_status(c.o, c.failed), c.status) << c.o.exit << c.o.locked << c.failed;
}

// A real lock that has been asked for but not confirmed: locked stays false until msg::Locked
// arrives. The user is set by hand so that a submit has an account whatever the machine's user
// database says.
State locked_state() {
    State s = init();
    s.preview = false;
    s.locking = true;
    s.user = "ada";
    return s;
}

// Fills the box directly, without the Pw_Changed that real typing would send, so a notice on show
// stays until a test sends that message itself.
void type(State& s, std::string_view pw) {
    veska::text_set(s.password, pw);
}

TEST(Locker_Update, TheReadyDescriptorGetsOneNewlineOnLocked) {
    Clock_Guard g;
    int fds[2];
    // The write end is handed to the state below, and update closes it; the test itself closes
    // just the read end.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    State s = locked_state();
    s.ready_fd = fds[1];
    // Being shown is not being locked: if this step wrote too, the first read below would return 2
    // bytes instead of 1.
    update(s, msg::Shown{});
    update(s, msg::Locked{});
    update(s, msg::Locked{});  // never twice
    EXPECT_EQ(s.ready_fd, -1);
    char buf[8];
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], '\n');
    // A pipe reports its end, a read of 0, only when no write end is open. If update kept the
    // descriptor, this read would block instead of failing.
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 0) << "the descriptor is closed";
    ::close(fds[0]);
    EXPECT_TRUE(g_outcome.locked);
}

TEST(Locker_Update, AReaderThatWentAwayRaisesNoSignal) {
    Clock_Guard g;
    // The two kinds of descriptor take different paths in signal_ready: a socket is served by send
    // alone, while a pipe refuses send with ENOTSOCK and goes on to write with the signal blocked.
    for (bool socket : {false, true}) {
        int fds[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : ::pipe(fds), 0);
        ::close(fds[0]);
        State s = locked_state();
        s.ready_fd = fds[1];
        update(s, msg::Locked{});  // SIGPIPE would end the test program
        EXPECT_EQ(s.ready_fd, -1);
    }
}

// Lock_Finished has two meanings, told apart by whether Locked came first: without it the lock was
// refused, with it the lock has ended and the session is let go.
TEST(Locker_Update, TheLockRefusedOrEnded) {
    Clock_Guard g;
    int fds[2];
    // Non-blocking, because the write end is still open when the pipe is read below: an empty pipe
    // then gives -1 at once, where a blocking read would hang.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    State s = locked_state();
    s.ready_fd = fds[1];
    Cmd c = update(s, msg::Lock_Finished{});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Quit);
    EXPECT_EQ(exit_status(g_outcome, false), 3);
    EXPECT_FALSE(s.locking);
    char buf[1];
    EXPECT_EQ(::read(fds[0], buf, 1), -1) << "nothing written for a refused lock";
    ::close(fds[0]);
    ::close(fds[1]);

    // The refusal above left exit at 3, and a chosen status wins over all else, so the second half
    // needs a fresh outcome.
    g_outcome = {};
    State t = locked_state();
    update(t, msg::Locked{});
    c = update(t, msg::Lock_Finished{});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    ASSERT_EQ(c.core.cmds.size(), 2u);
    // The order inside the batch is part of the check: Unlock stands before Quit.
    EXPECT_EQ(c.core.cmds[0].kind, veska::Cmd_Kind::Unlock);
    EXPECT_EQ(c.core.cmds[1].kind, veska::Cmd_Kind::Quit);
    // Passing true says that the toolkit failed as well; the session was already unlocked, so the
    // status is still 0.
    EXPECT_EQ(exit_status(g_outcome, true), 0);
}

TEST(Locker_Update, BackOffAfterWrongPasswords) {
    Clock_Guard g;
    State s = locked_state();
    // The pause each wrong password in a row gives.
    const int pauses[] = {0, 0, 5, 30, 60, 60};
    for (int i = 0; i < 6; ++i) {
        // wrong_password writes wait_s only when there is a pause. Cleared each round, the value
        // checked below comes from this round: the last 60 can't be a leftover of the 60 before
        // it.
        s.wait_s = 0;
        // The result is handed in directly, as the job would post it, so PAM is never run here.
        update(s, msg::Auth_Done{false, PAM_AUTH_ERR});
        EXPECT_EQ(s.fails, i + 1);
        EXPECT_EQ(s.wait_s, pauses[i]) << i;
        EXPECT_EQ(s.notice, "Wrong password");
    }
    // During a pause Submit starts nothing, and Tick counts down rounding up.
    s.wait_s = 0;
    // Two wrong passwords already counted, so the next one is the third and brings the first
    // pause, 5 s. PAM_MAXTRIES counts as a wrong password just as PAM_AUTH_ERR does.
    s.fails = 2;
    update(s, msg::Auth_Done{false, PAM_MAXTRIES});
    ASSERT_EQ(s.wait_s, 5);
    type(s, "pw");
    EXPECT_EQ(update(s, msg::Submit{}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.checking);
    // Typing normally clears the notice; while wait_s is above 0 it must not, or the reason for
    // the pause would vanish at the first key.
    update(s, msg::Pw_Changed{});
    EXPECT_EQ(s.notice, "Wrong password") << "the notice stays through the pause";
    EXPECT_EQ(status_line_of(s, false).said, "Wrong password. Try again in 5 s");
    // 1.2 s of the 5 s are gone, which leaves 3.8 s, shown as 4.
    fake_now += 1'200'000'000;
    update(s, msg::Tick{});
    EXPECT_EQ(s.wait_s, 4);
    const Line counting = status_line_of(s, false);
    EXPECT_EQ(counting.text, "Wrong password. Try again in 4 s");
    EXPECT_EQ(counting.lead, "Wrong password.");
    EXPECT_EQ(counting.wait, "Try again in 4 s");
    EXPECT_EQ(counting.said, "Wrong password. Try again in 5 s") << "what is announced keeps the wait as it began";
    // Now 5.2 s have passed since the refusal, so the deadline is 0.2 s behind and the wait ends
    // at 0, not at a negative number.
    fake_now += 4'000'000'000;
    update(s, msg::Tick{});
    EXPECT_EQ(s.wait_s, 0);
    EXPECT_EQ(s.notice, "") << "the refusal, said with the wait, goes with it";
    EXPECT_EQ(status_line_of(s, false).said, "");
    // Results that do not count leave the count and the pause.
    for (int rc : {PAM_PERM_DENIED, PAM_ACCT_EXPIRED, PAM_USER_UNKNOWN, PAM_CONV_ERR, PAM_AUTHINFO_UNAVAIL}) {
        update(s, msg::Auth_Done{false, rc});
        // 3 is the two set by hand and the one PAM_MAXTRIES added.
        EXPECT_EQ(s.fails, 3) << rc;
    }
    // A right password starts the count again and lets the session go.
    Cmd c = update(s, msg::Auth_Done{true, PAM_SUCCESS});
    EXPECT_EQ(s.fails, 0);
    EXPECT_FALSE(s.locking);
    // The same batch of Unlock and Quit that the end of a lock gives, since both go through
    // let_go.
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    EXPECT_EQ(exit_status(g_outcome, false), 0);
}

TEST(Locker_Update, WhatASubmitRefusesBeforeACheck) {
    Clock_Guard g;
    State s = locked_state();
    EXPECT_EQ(update(s, msg::Submit{}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.notice, "Type your password");

    // The limit includes 512: 513 characters are refused here and 512 are accepted below.
    type(s, std::string(513, 'x'));
    EXPECT_EQ(update(s, msg::Submit{}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.notice, "That's longer than any password can be");
    EXPECT_EQ(s.password.len, 0) << "the box is wiped";
    // A password refused for its length was never checked, so it is no wrong try and brings no
    // pause closer.
    EXPECT_EQ(s.fails, 0);

    type(s, std::string(512, 'x'));
    // The command is only looked at, not run. The messages that a running check would post are
    // sent by hand from here on.
    Cmd c = update(s, msg::Submit{});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(c.core.tag, tag_auth);
    EXPECT_TRUE(s.checking);
    EXPECT_EQ(s.password.len, 0);
    // The box was emptied when the check began and can be filled again meanwhile, but a submit is
    // ignored until Auth_Done.
    type(s, "again");
    EXPECT_EQ(update(s, msg::Submit{}).core.kind, veska::Cmd_Kind::None) << "one check at a time";
    EXPECT_EQ(status_line_of(s, false).text, "Checking…");
    update(s, msg::Auth_Asks{"Code:", false});
    EXPECT_EQ(s.asks.text, "Code:");
    update(s, msg::Answer_Cancel{});
    EXPECT_TRUE(s.asks.text.empty());
    // A cancelled question makes the check end with an error of the conversation. That must
    // release the check like any other result, or no later submit could start.
    update(s, msg::Auth_Done{false, PAM_CONV_ERR});
    EXPECT_FALSE(s.checking);
    EXPECT_FALSE(s.auth);

    // Nobody to check: an account the user database does not know is never handed to PAM.
    State nobody = locked_state();
    // An empty name is how the state says that the user id has no account; auth_make then refuses
    // with No_User, which has its own notice.
    nobody.user.clear();
    type(nobody, "pw");
    EXPECT_EQ(update(nobody, msg::Submit{}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(nobody.notice, "The password couldn't be checked. Try again.");
}

TEST(Locker_Update, QuitAndClear) {
    Clock_Guard g;
    State s = locked_state();
    EXPECT_EQ(update(s, msg::Quit{}).core.kind, veska::Cmd_Kind::None) << "a real lock ignores Quit";
    // On a real lock Clear with an empty box does nothing more than wipe it; leaving that way
    // belongs to the preview.
    EXPECT_EQ(update(s, msg::Clear{}).core.kind, veska::Cmd_Kind::None);
    State p = init();
    p.preview = true;
    type(p, "abc");
    // The first Clear in a preview empties the box, and only the next one, finding it empty,
    // quits.
    EXPECT_EQ(update(p, msg::Clear{}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(p.password.len, 0);
    EXPECT_EQ(update(p, msg::Clear{}).core.kind, veska::Cmd_Kind::Quit);
    update(p, msg::Auth_Done{true, PAM_SUCCESS});
    EXPECT_EQ(p.notice, "Right password (the preview doesn't unlock)");
    // A right password in the preview returns before let_go, so the outcome never claims an
    // unlocked session.
    EXPECT_FALSE(g_outcome.unlocked);
}

TEST(Locker_Look, ScreenTags) {
    EXPECT_NE(screen_tag("DP-1"), screen_tag("DP-2"));
    // Pins the tag of an empty name to a fixed value, so a change in how tags are worked out shows
    // here.
    EXPECT_EQ(screen_tag(""), 0xcbf29ce484222325u);
}

}  // namespace
}  // namespace veska_locker

namespace veska_locker {
namespace {

TEST(Locker_Theme, DarkWhateverTheDesktopSays) {
    testkit::Temp_Dir dir("locker-theme");
    // The theme is read from the configuration directory, so it is pointed at an empty one: the
    // settings of whoever runs the tests must not decide the result.
    testkit::Env_Guard env("XDG_CONFIG_HOME", dir.path.string());
    std::filesystem::create_directories(dir.path / "tanvo");
    // Opening the stream empties the file, so each call replaces the settings of the case before,
    // and the temporary stream is closed before the theme is read.
    auto appearance = [&](std::string_view text) { std::ofstream(dir.path / "tanvo" / "appearance.conf") << text; };
    // The name follows the desktop's settings while the colours do not: a light desktop gives a
    // name with Light and a theme that is still dark. Values out of range are brought in or
    // dropped: a scale of 5 is named x2.00, and an accent of zzz falls back to #4cbf73.
    struct Case {
        std::string_view conf;
        std::string_view name_has;
        veska::Glass_Level glass;
    } cases[] = {
        {"", "Tanvo Dim Normal #4cbf73 x1.00 Frosted", veska::Glass_Level::Frosted},
        {"theme = light\n", "Tanvo Light Normal", veska::Glass_Level::Frosted},
        {"theme = hc\n", "Tanvo Dark High", veska::Glass_Level::Frosted},
        {"glass = solid\naccent = zzz\n", "#4cbf73 x1.00 Solid", veska::Glass_Level::Solid},
        {"font_scale = 5\nui_font = Noto Sans\n", "x2.00 Frosted font=\"Noto Sans\"", veska::Glass_Level::Frosted},
    };
    for (const Case& c : cases) {
        appearance(c.conf);
        const veska::Theme t = lock_theme();
        SCOPED_TRACE(t.name);
        EXPECT_NE(t.name.find(c.name_has), std::string::npos);
        EXPECT_TRUE(t.name.ends_with(" lock"));
        EXPECT_EQ(t.mode, veska::Theme_Mode::Dark) << "the lock screen is dark in every mode";
        EXPECT_EQ(t.contrast, veska::Theme_Contrast::Normal);
        EXPECT_EQ(t.glass, c.glass);
        EXPECT_EQ(t.color.on_surface, (veska::Color{1, 1, 1, 1}));
        EXPECT_EQ(t.type.body.size, 16);
    }
    appearance("");
    // The green part of #4cbf73: 0xbf is 191, 191 / 255 is 0.749, and the sRGB curve turns that
    // into 0.521, so the seed is held in linear light.
    EXPECT_NEAR(lock_theme().seed[1], 0.520996f, 1e-3) << "seeded with the default accent";
    appearance("accent = #ff0000\ntheme = light\n");
    const veska::Theme red = lock_theme();
    EXPECT_NEAR(red.seed[0], 1.0f, 1e-3);
    EXPECT_NEAR(red.seed[1], 0.0f, 1e-3);
    EXPECT_EQ(red.name, lock_theme().name) << "the same files give the same theme";
}

}  // namespace
}  // namespace veska_locker

namespace veska_locker {
namespace {

TEST(Locker_Look, StatusBarAndBottomRow) {
    // The cases sit on both sides of each limit: 25 is still low and 26 medium, 70 still medium
    // and 71 full. Charging wins over the level, as 5 % on the charger shows.
    struct Case {
        int battery;
        bool charging;
        veska::Icon icon;
    } cases[] = {{70, false, veska::Icon::Battery_Medium},
                 {71, false, veska::Icon::Battery_Full},
                 {25, false, veska::Icon::Battery_Low},
                 {26, false, veska::Icon::Battery_Medium},
                 {5, true, veska::Icon::Battery_Charging}};
    for (const Case& c : cases)
        EXPECT_EQ(battery_icon({.battery = c.battery, .charging = c.charging}), c.icon) << c.battery;
    EXPECT_EQ(battery_text({.battery = 78}), "78 %");
    EXPECT_EQ(notes_text(1), "1 notification");
    EXPECT_EQ(notes_text(2), "2 notifications");
}

TEST(Locker_Look, StatusLineRules) {
    // One state collects a field at a time without dropping the earlier ones, so each check shows
    // that the newest field wins over those already set.
    State s;
    EXPECT_EQ(status_line_of(s, false).icon, veska::Icon::None);
    EXPECT_EQ(status_line_of(s, true).text, "Caps Lock is on");
    s.says = {"Insert your key", false};
    EXPECT_EQ(status_line_of(s, true).text, "Insert your key") << "a line from the stack before Caps Lock";
    EXPECT_EQ(status_line_of(s, true).icon, veska::Icon::Info);
    s.notice = "Type your password";
    EXPECT_EQ(status_line_of(s, true).icon, veska::Icon::Circle_Alert);
    s.checking = true;
    EXPECT_EQ(status_line_of(s, false).text, "Checking…");
    // An open question takes away the Checking line though checking is still true, so the notice
    // set earlier shows through.
    s.asks.text = "Code:";
    EXPECT_EQ(status_line_of(s, false).text, "Type your password") << "a question open: the later rules";
    s.wait_s = 28;
    // With no refusal to put in front of it, the wait gets a sentence of its own.
    s.notice.clear();
    EXPECT_EQ(status_line_of(s, false).text, "Too many tries. Try again in 28 s");
}

}  // namespace
}  // namespace veska_locker

namespace veska_locker {
namespace {

// The child half: the state init makes from the user database nss_wrapper gives it.
TEST(Locker_Account_Child, WhoIsLocked) {
    // Only the presence of the variable matters. Without it the test skips, so an ordinary run of
    // all tests doesn't depend on the real user's account.
    const char* want = std::getenv("TANVO_TEST_LOCK_WANT");
    if (!want) GTEST_SKIP() << "run by Locker_Account.FromTheUserDatabase";
    State s = init();
    // The double brackets mark the answers, so that the parent can pick them out of everything
    // else the test program prints.
    std::printf("[[%s|%s]]\n", s.user.c_str(), s.full_name.c_str());
    veska::text_set(s.password, "pw");
    s.preview = false;
    const Cmd c = update(s, msg::Submit{});
    std::printf("[[checks %s]]\n", c.core.kind == veska::Cmd_Kind::Job ? "yes" : "no");
}

// Runs this same test program again as a child for each account line, because nss_wrapper is
// preloaded and has to be there when the process starts.
TEST(Locker_Account, FromTheUserDatabase) {
    testkit::Temp_Dir dir("locker-account");
    const std::filesystem::path passwd = dir.path / "passwd", group = dir.path / "group";
    std::ofstream(group) << "root:x:0:\n";
    // The child runs under the same user id and looks that id up, so the made-up entries must
    // carry it to be found.
    const std::string uid = std::to_string(::getuid());
    // The full name is the comment field up to its first comma, without the spaces around it; an
    // empty field falls back to the login name.
    struct Case {
        std::string line, want;
    } cases[] = {
        {"ada:x:" + uid + ":0:  Ada Lovelace , Room 4,,:/home/ada:/bin/sh\n", "[[ada|Ada Lovelace]] [[checks yes]]"},
        {"bo:x:" + uid + ":0::/home/bo:/bin/sh\n", "[[bo|bo]] [[checks yes]]"},
        // No entry for this user id: nobody to check, and PAM is never asked.
        {"someone:x:4242:0::/:/bin/sh\n", "[[|]] [[checks no]]"},
    };
    for (const Case& c : cases) {
        std::ofstream(passwd) << c.line;
        std::vector<std::string> env = testkit::nss_wrapper_env(passwd, group);
        env.push_back("TANVO_TEST_LOCK_WANT=1");
        // The filter lets the child run only its own half; without it the child would come back to
        // this test and start children in turn.
        auto r = testkit::run(
            {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=Locker_Account_Child.*"}, env);
        std::string got;
        // Collects each piece from its opening to its closing brackets, both included, and joins
        // them with one space: two printed lines become "[[bo|bo]] [[checks yes]]".
        for (std::size_t at = r.output.find("[["); at != std::string::npos; at = r.output.find("[[", at + 2))
            got += (got.empty() ? "" : " ") + r.output.substr(at, r.output.find("]]", at) + 2 - at);
        EXPECT_EQ(got, c.want) << r.output;
    }
}

}  // namespace
}  // namespace veska_locker

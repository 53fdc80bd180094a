// The panel's notification server without a bus: the history as notifications arrive, are
// replaced, run out and are closed, the actions and the desktop's own keys, the runtime
// files and their lines, hosting and mirroring on outputs as the compositor lists them, and
// toasts on a clock the test moves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notify/views.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "wl/bus.hpp"

namespace mp = morrin_panel;
namespace fs = std::filesystem;

namespace {

// Feeds notifications straight into the panel's handler and checks what comes out. Each fixture
// test starts from a fresh Panel whose three outgoing callbacks append to string vectors, so a
// signal or a started program is compared as plain text. The runtime and home folders are
// temporary, and the files the panel writes or reads are checked there. A test typically calls
// notify or id, acts on the result through an mp function or an mp::update message, then looks at
// the history, the vectors and the files. Times are passed in as milliseconds, so their order
// within a test matters.
struct PanelNotify : ::testing::Test {
    testkit::Temp_Dir runtime, home;
    testkit::Env_Guard env;
    mp::Panel p;
    // closed holds "id:reason", invoked "id:action key", and started one command line for each
    // launched program. They grow through a whole test, so a test clears them before checking a
    // single step.
    std::vector<std::string> closed, invoked, started;

    // The panel looks the runtime folder up when it needs it, not once at the start, which is why
    // a test can unset the variable halfway and see the paths go away.
    void SetUp() override {
        env.set("XDG_RUNTIME_DIR", runtime.path.string());
        env.set("HOME", home.path.string());
        p.notif.sink = {
            .closed = [this](std::uint32_t id, std::uint32_t r) { closed.push_back(std::to_string(id) + ":" + std::to_string(r)); },
            .invoked = [this](std::uint32_t id, std::string_view k) { invoked.push_back(std::to_string(id) + ":" + std::string(k)); },
            .start =
                [this](std::vector<std::string> argv) {
                    // Joins the arguments with single spaces, so {"xdg-open", "/srv/rec"} is
                    // recorded as "xdg-open /srv/rec". The record does not show where one argument
                    // ends.
                    std::string line;
                    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
                    started.push_back(line);
                },
        };
        // Hosting is on because a panel that does not host writes no toast file. 5000 is the time
        // a notification gets when its timeout is -1.
        p.notif.hosting = true;
        p.toast_ms = 5000;
    }

    // A Notify as the glue hands it over.
    std::expected<std::uint32_t, std::string> notify(std::string summary, std::uint32_t replaces = 0,
                                                     std::string sender = ":1.7", std::uint8_t urgency = 1,
                                                     std::int32_t timeout = -1, std::string actions = {},
                                                     std::string app = "app", std::int64_t now = 1000) {
        // The defaults give a normal notification from ":1.7" at time 1000 with the panel's own
        // timeout. actions is one flat text in which each key and each label ends with \x1f.
        wl::Notify_Call c{.app_name = app, .summary = summary, .body = "body", .expire_timeout = timeout,
                          .replaces_id = replaces, .actions = std::move(actions), .urgency = urgency, .sender = sender};
        return mp::notify_handler(p, c, now);
    }
    // For calls that have to succeed: value() throws when the handler refuses, so the test fails
    // there instead of going on with a wrong id.
    std::uint32_t id(std::string summary, std::uint32_t replaces = 0) { return notify(std::move(summary), replaces).value(); }
    // A missing file reads as an empty string, just like an empty one. Tests that need to tell
    // them apart ask fs::exists.
    std::string file(const char* name) {
        std::ifstream in(runtime.path / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PanelNotify, ReplacingAKnownIdSignalsItAndAnUnknownOneGetsAFreshId) {
    std::uint32_t a = id("a");
    std::uint32_t b = id("b");
    // A replacement keeps the id but moves the entry to the back of the history, and the old
    // content is signalled with reason 2.
    EXPECT_EQ(id("a again", a), a);
    EXPECT_EQ(closed, std::vector<std::string>{std::to_string(a) + ":2"});
    ASSERT_EQ(p.notif.history.size(), 2u);
    EXPECT_EQ(p.notif.history.back().summary, "a again");
    // An id the history does not hold is a new notification; no id is ever handed out twice.
    std::set<std::uint32_t> ids{a, b};
    // If ids count up from 1, a and b are 1 and 2 and this one is 3. The six that follow then run
    // from 4 to 9 and pass 5, so a server that had accepted the requested 5 would hand it out
    // twice and fail the insert.
    std::uint32_t fresh = id("unknown", 5);
    EXPECT_TRUE(ids.insert(fresh).second);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(ids.insert(id("more")).second) << i;
    // Another program's notification is neither replaced nor closed.
    auto other = notify("hijack", a, ":1.99");
    // Ownership goes by the sender's bus name. A refusal is an error value with a text and leaves
    // the history as it was, so the owner can still close the entry below.
    EXPECT_FALSE(other);
    EXPECT_EQ(other.error(), "Notification " + std::to_string(a) + " belongs to another program");
    EXPECT_EQ(mp::close_notification(p, a, ":1.99"), "Notification " + std::to_string(a) + " belongs to another program");
    closed.clear();
    // An empty string means no error. A close asked for by the owner carries reason 3, where
    // replacing, evicting and dismissing carry 2.
    EXPECT_EQ(mp::close_notification(p, a, ":1.7"), "");
    EXPECT_EQ(closed, std::vector<std::string>{std::to_string(a) + ":3"});
    EXPECT_EQ(mp::close_notification(p, 4242, ":1.7"), "");
    EXPECT_EQ(closed.size(), 1u) << "no signal for an id that is not there";
}

TEST_F(PanelNotify, TheEleventhEvictsTheOldestAsDismissed) {
    p.history_max = 10;
    std::uint32_t first = id("n0");
    for (int i = 1; i < 10; ++i) id("n" + std::to_string(i));
    // Ten entries fill the limit exactly and nothing is evicted yet, so the limit counts as
    // allowed. The next one pushes out the front, which is the oldest.
    EXPECT_TRUE(closed.empty());
    id("n10");
    EXPECT_EQ(closed, std::vector<std::string>{std::to_string(first) + ":2"});
    ASSERT_EQ(p.notif.history.size(), 10u);
    EXPECT_EQ(p.notif.history.front().summary, "n1");
}

TEST_F(PanelNotify, WhatPopsUpAndForHowLong) {
    // dnd, game and muted are the three things that can hold a toast back; the last two columns
    // are what the handler stores. A timeout of -1 becomes toast_ms, while 0 and positive values
    // are kept. Urgency 2 overrides both the hold and the timeout: 3000 is stored as 0, which
    // means no end.
    struct Case {
        bool dnd, game;
        const char* muted;
        std::uint8_t urgency;
        std::int32_t timeout;
        bool popped;
        std::int64_t toast_ms;
    } cases[] = {
        {false, false, "", 1, -1, true, 5000},
        {false, false, "", 1, 0, true, 0},       // stays until hidden
        {false, false, "", 1, 1234, true, 1234},
        {true, false, "", 1, -1, false, 5000},   // missed
        {true, false, "", 2, 3000, true, 0},     // critical: pops, never runs out
        {false, true, "", 1, -1, false, 5000},
        {false, false, "app", 1, -1, false, 5000},
        {false, false, "App", 1, -1, true, 5000},  // names compare exactly
        {false, false, "", 7, -1, true, 0},
    };
    for (const Case& c : cases) {
        // Empties the history directly, so no close signals are sent and each row is judged on its
        // own entry.
        p.notif.history.clear();
        p.dnd = c.dnd;
        p.notif.game_fullscreen = c.game;
        p.notif.muted = {c.muted};
        // Stops the test on a refusal, since back() on the empty history would be undefined.
        ASSERT_TRUE(notify("s", 0, ":1.7", c.urgency, c.timeout));
        const mp::Notif& n = p.notif.history.back();
        EXPECT_EQ(n.popped, c.popped) << c.dnd << c.game << c.muted << int(c.urgency);
        EXPECT_EQ(n.toast, c.popped);
        EXPECT_EQ(n.timeout_ms, c.toast_ms) << c.timeout;
    }
    // Only the last row's notification is still in the history, and that one popped up, so none
    // counts as missed.
    EXPECT_EQ(mp::missed_count(p), 0);
}

TEST_F(PanelNotify, ActionsPairUpAndAnOddOneHasNoLabel) {
    struct Case {
        // Some literals are split because a hex escape swallows every hex digit after it: "\x1fA"
        // would be read as the one value 0x1fa, not as a separator and a letter.
        std::string text;
        std::vector<std::pair<std::string, std::string>> actions;
    } cases[] = {
        {"", {}},
        {"default\x1fOpen\x1flater\x1fSnooze\x1f", {{"default", "Open"}, {"later", "Snooze"}}},
        {"a\x1f" "A\x1f" "b\x1f", {{"a", "A"}, {"b", ""}}},
        {"\x1fLabel\x1f" "b\x1f" "B\x1f", {}},  // an empty key ends the list
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(notify("s", 0, ":1.7", 1, -1, c.text));
        std::vector<std::pair<std::string, std::string>> got;
        // Copied into pairs of strings so that the whole list can be compared at once, including
        // its length and order.
        for (const mp::Notif_Action& a : p.notif.history.back().actions) got.emplace_back(a.key, a.label);
        EXPECT_EQ(got, c.actions);
    }
}

TEST_F(PanelNotify, ReservedKeysActOnlyOnThePanelsOwnNotices) {
    std::string home_dir = home.path.string();
    // For the folder key, the text after the colon is the path to open. Without one it is Videos
    // in the home folder, and a leading ~ stands for HOME. A key that is not reserved goes out as
    // an ordinary invoked signal, even on the panel's own notice.
    struct Case {
        bool own;
        std::string key;
        std::vector<std::string> started;
        bool invoked;
    } cases[] = {
        {true, "tanvo-update-now", {"tanvo-update"}, false},
        {true, "tanvo-open-videos:/srv/rec", {"xdg-open /srv/rec"}, false},
        {true, "tanvo-open-videos", {"xdg-open " + home_dir + "/Videos"}, false},
        {true, "tanvo-open-videos:~/Clips", {"xdg-open " + home_dir + "/Clips"}, false},
        {true, "default", {}, true},
        // The same keys on another program's notification are that program's own.
        {false, "tanvo-update-now", {}, true},
        {false, "tanvo-open-videos:/etc", {}, true},
        {false, "tanvo-open-quern:abc", {}, true},
    };
    for (const Case& c : cases) {
        started.clear();
        invoked.clear();
        closed.clear();
        // The same key arrives by both routes. How the notification was made decides whether the
        // key acts, never the text of the key.
        std::uint32_t n = c.own ? mp::post_own_notif(p, "Tanvo", "Notice", "", {{c.key, "Do"}}, 1000)
                                : notify("from a program", 0, ":1.7", 1, -1, c.key + "\x1f" + "Do\x1f").value();
        // The last argument is an index into the notification's actions. Whatever the key does,
        // the notification is then removed and signalled with reason 2, which each row checks.
        mp::invoke_action(p, n, 0);
        EXPECT_EQ(started, c.started) << c.key;
        EXPECT_EQ(invoked, c.invoked ? std::vector<std::string>{std::to_string(n) + ":" + c.key}
                                     : std::vector<std::string>{})
            << c.key;
        EXPECT_EQ(closed, std::vector<std::string>{std::to_string(n) + ":2"}) << c.key;
    }
    // None of the panel's own rows above uses the key that writes this file, so it could exist
    // only if the other program's row had been obeyed.
    EXPECT_FALSE(fs::exists(home.path / ".config/tanvo/assistant/deeplink")) << "no program may write the link";
    // An index past the actions only removes the notification.
    invoked.clear();
    std::uint32_t n = id("x");
    // This notification has no actions, so 3 is out of range: no key is signalled. The history
    // ends up empty because the rows above removed their entries as well.
    mp::invoke_action(p, n, 3);
    EXPECT_TRUE(invoked.empty());
    EXPECT_TRUE(p.notif.history.empty());
}

TEST_F(PanelNotify, TheAssistantsKeyWritesOnlyAWellFormedToken) {
    // Letters, digits, underscore and hyphen pass, as in "chat_42-x". Dots and slashes are
    // refused, and so are a token of 65 characters and a key with no token.
    struct Case {
        std::string key;
        bool written;
    } cases[] = {{"tanvo-open-quern:chat_42-x", true},
                 {"tanvo-open-quern:../../x", false},
                 {"tanvo-open-quern:" + std::string(65, 'a'), false},
                 {"tanvo-open-quern", false}};
    fs::path link = home.path / ".config/tanvo/assistant/deeplink";
    for (const Case& c : cases) {
        // A file left by the row before would make a refused key look accepted. Removing a file
        // that is not there is no error.
        fs::remove(link);
        std::uint32_t n = mp::post_own_notif(p, "Tanvo", "Assistant", "", {{c.key, "Open"}}, 1000);
        mp::invoke_action(p, n, 0);
        EXPECT_EQ(fs::exists(link), c.written) << c.key;
    }
    std::ifstream in(link.parent_path() / "deeplink");
    EXPECT_FALSE(in) << "the last case wrote nothing";
}

TEST_F(PanelNotify, GroupsClearTogetherAndMutingToggles) {
    std::uint32_t a1 = notify("a1", 0, ":1.7", 1, -1, "", "mail").value();
    (void)notify("b1", 0, ":1.7", 1, -1, "", "chat");
    (void)notify("a2", 0, ":1.7", 1, -1, "", "mail");
    // Any id of the group will do: a1 is looked up for its application, and a2 goes too although
    // b1 lies between them. Each removed entry gives its own signal.
    mp::clear_group_of(p, a1);
    ASSERT_EQ(p.notif.history.size(), 1u);
    EXPECT_EQ(p.notif.history[0].summary, "b1");
    EXPECT_EQ(closed.size(), 2u);
    // chat goes on and off again, mail goes on and stays, and the empty name is ignored, which
    // leaves mail alone.
    mp::toggle_mute(p, "chat");
    mp::toggle_mute(p, "mail");
    mp::toggle_mute(p, "chat");
    mp::toggle_mute(p, "");
    EXPECT_EQ(p.notif.muted, std::vector<std::string>{"mail"});
}

TEST_F(PanelNotify, TheLogNamesTheNotificationButNeverItsWords) {
    p.dnd = true;
    // Capturing starts after the setup, so the text holds just what this one notification logs. It
    // is compared whole: a word of the summary anywhere in it would fail the test. The line break
    // in the application name comes out as "?", so a name cannot start a log line of its own.
    testing::internal::CaptureStderr();
    std::uint32_t n = notify("Your code is 493817", 0, ":1.7", 1, -1, "", "bank\napp").value();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "tanvo-panel: notification #" + std::to_string(n) + " [bank?app]  (DND)\n");
}

TEST_F(PanelNotify, TheToastFileKeepsOneLinePerToastNewestFirst) {
    p.notif_output = "all";
    // Three toasts with room for two: "old" keeps its place in the history but gets no line in the
    // file.
    p.toast_max = 2;
    (void)notify("old");
    (void)notify("tab\there\nand a line", 0, ":1.7", 2);
    (void)notify("newest", 0, ":1.7", 1, 0);
    std::string text = file("tanvo-notif-toasts");
    std::vector<std::string> lines;
    // Takes only text that ends in a line break, so a last line without one would be missing from
    // the count.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << text;
    // Seven fields separated by tabs, beginning with id, urgency and arrival time. Tabs and line
    // breaks inside the text become spaces, otherwise "tab\there" would add a field and the line
    // break would split the record.
    EXPECT_EQ(lines[0], std::to_string(p.notif.history[2].id) + "\t1\t1000\t0\tapp\tnewest\tbody");
    EXPECT_EQ(lines[1], std::to_string(p.notif.history[1].id) + "\t2\t1000\t0\tapp\ttab here and a line\tbody");
    // Read back by a mirroring panel.
    std::vector<mp::Notif> back = mp::parse_toast_file(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].summary, "tab here and a line");
    EXPECT_EQ(back[1].urgency, 2);
    EXPECT_TRUE(back[1].toast && back[1].popped);
    // The file is private and a link planted at its name is replaced, not followed.
    struct stat st{};
    ASSERT_EQ(::stat((runtime.path / "tanvo-notif-toasts").c_str(), &st), 0);
    // The mask drops the file type bits. 0600 lets the owner read and write and gives others
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::path victim = home.path / "victim";
    // The temporary stream closes at the end of the statement, so "keep" is on disk before the
    // link points to it.
    std::ofstream(victim) << "keep";
    // create_symlink fails on a name that is taken, so the file from the earlier toasts has to go
    // first.
    fs::remove(runtime.path / "tanvo-notif-toasts");
    fs::create_symlink(victim, runtime.path / "tanvo-notif-toasts");
    (void)notify("after the link");
    EXPECT_FALSE(fs::is_symlink(runtime.path / "tanvo-notif-toasts"));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(PanelNotify, TheToastFileIsWrittenOnlyByAHostForFocusedOrAll) {
    struct Case {
        const char* output;
        bool hosting;
        bool written;
    } cases[] = {{"all", true, true},       {"focused", true, true}, {"", true, false},
                 {"HEADLESS-2", true, false}, {"auto", true, false},  {"all", false, false}};
    for (const Case& c : cases) {
        // Removed in each round, so that finding the file proves this row wrote it. With one
        // output named, or "auto", no other panel mirrors and no file is needed.
        fs::remove(runtime.path / "tanvo-notif-toasts");
        p.notif_output = c.output;
        p.notif.hosting = c.hosting;
        (void)notify("x");
        EXPECT_EQ(fs::exists(runtime.path / "tanvo-notif-toasts"), c.written) << c.output << c.hosting;
    }
    // No runtime folder: no file anywhere, never a shared one.
    env.unset("XDG_RUNTIME_DIR");
    // Without the variable there is no path at all, rather than one in some fallback folder.
    EXPECT_FALSE(mp::notif_toasts_path());
    EXPECT_FALSE(mp::dnd_path());
}

TEST_F(PanelNotify, ToastLinesThatAreShortOrOddAreReadAsTheyCan) {
    // 4294967297 is 2^32 + 1, which leaves 1 as the id. A negative time is kept, and fields after
    // the seventh are ignored. The last line has six tabs, so seven fields with three of them
    // empty, and it counts although no line break ends it.
    std::vector<mp::Notif> got = mp::parse_toast_file(
        "1\t1\t5\t6\tapp\tsummary\n"                           // six fields: skipped
        "4294967297\tx\t-3\t100\tapp\tsum\tbody\textra\tmore\n"  // low 32 bits, no digits: 0
        "\n"
        "2\t2\t7\t0\t\t\t");
    // Four lines give two toasts: the one with six fields and the empty one are dropped, so got[0]
    // comes from the second line.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 1u);
    EXPECT_EQ(got[0].urgency, 0);
    EXPECT_EQ(got[0].time_ms, -3);
    EXPECT_EQ(got[0].body, "body");
    EXPECT_EQ(got[1].id, 2u);
    EXPECT_EQ(got[1].app_name, "");
}

TEST_F(PanelNotify, DoNotDisturbFollowsTheFile) {
    // The first character decides: "10" turns the flag on as "1" does, while "0", "x" and an empty
    // file turn it off. A missing file leaves the flag as it was, in both directions.
    struct Case {
        const char* content;  // nullptr: no file
        bool before, after;
    } cases[] = {{"1", false, true}, {"0", true, false}, {"", true, false},
                 {"10", false, true}, {"x", true, false}, {nullptr, true, true}, {nullptr, false, false}};
    for (const Case& c : cases) {
        fs::remove(runtime.path / "tanvo-dnd");
        if (c.content) std::ofstream(runtime.path / "tanvo-dnd") << c.content;
        p.dnd = c.before;
        mp::read_dnd_file(p);
        EXPECT_EQ(p.dnd, c.after) << (c.content ? c.content : "(none)");
    }
    p.dnd = true;
    mp::dnd_publish(p);
    EXPECT_EQ(file("tanvo-dnd"), "1");
    // A FIFO in its place is not waited on.
    fs::remove(runtime.path / "tanvo-dnd");
    ASSERT_EQ(::mkfifo((runtime.path / "tanvo-dnd").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and here
    // nobody does. A plain open would freeze the panel.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mp::read_dnd_file(p));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(PanelNotify, ToastsRunOutPauseUnderThePointerAndCriticalOnesStay) {
    p.panel_height = 44;
    p.notif_output = "all";
    (void)notify("plain", 0, ":1.7", 1, 3000, "", "app", 1000);
    (void)notify("critical", 0, ":1.7", 2, -1, "", "app", 1000);
    const float w = 1920, h = 1080;
    // The first call starts the count for the plain toast's 3000 ms. By the second, 1000 ms have
    // run.
    mp::toast_timing(p, 1000, w, h);
    mp::toast_timing(p, 2000, w, h);
    // The pointer over the column from 2 s to 5 s: the plain toast does not run down.
    p.px = w - 100, p.py = 44 + 30;
    mp::toast_timing(p, 3500, w, h);
    mp::toast_timing(p, 5000, w, h);
    EXPECT_TRUE(p.notif.history[0].toast);
    // Time since the previous call counts by where the pointer is now. The pointer has left, so
    // 5000 to 6900 adds 1900 to the earlier 1000, which makes 2900. The call at 7000 brings it to
    // 3000 and the toast ends.
    p.px = -1000, p.py = -1000;
    mp::toast_timing(p, 6900, w, h);
    EXPECT_TRUE(p.notif.history[0].toast) << "1 s of 3 had run before the pause";
    mp::toast_timing(p, 7000, w, h);
    EXPECT_FALSE(p.notif.history[0].toast);
    EXPECT_EQ(p.notif.history.size(), 2u) << "the entry stays in the history";
    // A critical toast is stored with timeout 0 and so has nothing to run down, even after a
    // thousand seconds.
    mp::toast_timing(p, 1'000'000, w, h);
    EXPECT_TRUE(p.notif.history[1].toast);
    // The toast file no longer lists the one that ran out.
    EXPECT_EQ(mp::parse_toast_file(file("tanvo-notif-toasts")).size(), 1u);
}

TEST_F(PanelNotify, TheColumnIsAsHighAsItsCards) {
    p.toast_max = 2;
    // 18 is the column's height with no cards in it; each card shown adds to it.
    EXPECT_EQ(mp::toast_corner_h(p), 18);
    (void)notify("only default", 0, ":1.7", 1, -1, "default\x1fOpen\x1f");
    // An action with the key "default" gets no button, so this card is as high as a plain one, 80.
    // Any other key adds a row of buttons and makes it 112.
    EXPECT_EQ(mp::toast_corner_h(p), 18 + 80);
    (void)notify("buttons", 0, ":1.7", 1, -1, "reply\x1fReply\x1f");
    EXPECT_EQ(mp::toast_corner_h(p), 18 + 80 + 112);
    // Five toasts are now up, but only the newest two are shown. Both are plain, so the height
    // falls from 210 to 178.
    for (int i = 0; i < 3; ++i) (void)notify("more");
    EXPECT_EQ(mp::shown_toasts(p).size(), 2u);
    EXPECT_EQ(mp::shown_toasts(p)[0]->summary, "more");
    EXPECT_EQ(mp::toast_corner_h(p), 18 + 80 + 80);
}

TEST_F(PanelNotify, IconsThatCouldHangOrExhaustThePanelShowTheMonogram) {
    fs::path fifo = home.path / "fifo.png", huge = home.path / "huge.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    veska::Image img;
    img.width = img.height = 4;
    // 4 by 4 pixels with four bytes each is 64 bytes.
    img.pixels.assign(64, 255);
    std::vector<std::uint8_t> png = *veska::image_encode_png(img);
    // A PNG keeps its width in bytes 16 to 19 and its height in bytes 20 to 23, highest byte
    // first. 60000 becomes 0, 0, 234, 96 in both. The file stays tiny while its header claims 3.6
    // thousand million pixels, which would take about 14 GB once decoded at four bytes each.
    for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = std::uint8_t(60000 >> (24 - 8 * i));
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    for (const fs::path& path : {fifo, huge}) {
        auto start = std::chrono::steady_clock::now();
        // The application name is made up, so that no icon found under it can stand in for the
        // refused file.
        EXPECT_EQ(mp::notif_icon(path.string(), "zz-no-such-app"), "") << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
    }
    fs::path fine = home.path / "fine.png";
    std::vector<std::uint8_t> small = *veska::image_encode_png(img);
    std::ofstream(fine, std::ios::binary).write(reinterpret_cast<const char*>(small.data()), std::streamsize(small.size()));
    // Blanks around the path are trimmed from the result too. This also shows that the two above
    // were refused for what they are, not for the folder they lie in.
    EXPECT_EQ(mp::notif_icon(" " + fine.string() + " ", ""), fine.string());
}

TEST(PanelNotifyElection, TheConfiguredOutputElseTheTopLeftOne) {
    using O = mp::Output_Info;
    // A and C share the left edge, so the smaller y decides for C. B is listed first but lies to
    // the right, which shows that list order does not decide here.
    std::vector<O> outs{{.name = "B", .x = 1920, .y = 0}, {.name = "A", .x = 0, .y = 200}, {.name = "C", .x = 0, .y = 0}};
    struct Case {
        const char* configured;
        const char* elected;
    } cases[] = {{"", "C"}, {"B", "B"}, {"focused", "C"}, {"all", "C"}, {"D", "C"}, {"b", "C"}};
    // A configured name wins only on an exact match: "b" does not find B. "focused", "all" and the
    // unknown "D" name no output, so they fall back to the top-left one.
    for (const Case& c : cases) EXPECT_EQ(mp::elect_output(outs, c.configured), c.elected) << c.configured;
    EXPECT_EQ(mp::elect_output({{.name = "X"}, {.name = "Y"}}, ""), "X") << "a full tie: the earlier";
    EXPECT_FALSE(mp::elect_output({}, ""));
}

TEST_F(PanelNotify, PanelsThatDoNotHostMirrorTheToastFileOrShowNothing) {
    using O = mp::Output_Info;
    std::vector<O> outs{{.name = "HEADLESS-1", .x = 0}, {.name = "HEADLESS-2", .x = 1920}};
    int asked = 0;
    // Captures by reference, so a focus change made to outs later in the test is seen on the next
    // turn.
    auto outputs = [&] {
        ++asked;
        return outs;
    };
    p.notif.hosting = false;
    p.notif.notifd_off = true;  // no bus work in this test: the election is not run
    p.my_output = "HEADLESS-2";
    std::ofstream(runtime.path / "tanvo-notif-toasts") << "9\t1\t100\t0\tapp\tFrom the host\tbody\n";

    p.notif.notifd_off = false;
    // Far beyond the times 1000 to 1005 used below, so none of these turns starts an election.
    p.notif.elect_at = 1'000'000'000;  // not due
    p.notif_output = "all";
    mp::notif_turn(p, 1000, outputs);
    EXPECT_TRUE(p.notif.show && p.notif.mirror);
    ASSERT_EQ(p.notif.history.size(), 1u);
    EXPECT_EQ(p.notif.history[0].summary, "From the host");
    // The same content again changes nothing; new content replaces the mirrored toasts.
    p.notif.history[0].toast = false;
    mp::notif_turn(p, 1001, outputs);
    EXPECT_FALSE(p.notif.history[0].toast);
    // Opening the stream already cuts the file to nothing. Empty content counts as new content and
    // clears the mirrored toasts.
    std::ofstream(runtime.path / "tanvo-notif-toasts") << "";
    mp::notif_turn(p, 1002, outputs);
    EXPECT_TRUE(p.notif.history.empty());

    // "focused": the focused output shows; with none focused the top-left one does.
    std::ofstream(runtime.path / "tanvo-notif-toasts") << "9\t1\t100\t0\tapp\tFrom the host\tbody\n";
    p.notif_output = "focused";
    // No output has focus, so the top-left one, HEADLESS-1, stands in. This panel is on HEADLESS-2
    // and shows nothing.
    mp::notif_turn(p, 1003, outputs);
    EXPECT_FALSE(p.notif.show);
    EXPECT_TRUE(p.notif.history.empty());
    outs[1].focused = true;
    mp::notif_turn(p, 1004, outputs);
    EXPECT_TRUE(p.notif.show && p.notif.mirror);
    EXPECT_EQ(p.notif.history.size(), 1u);
    // Any other value: only the host shows toasts, and this panel drops what it mirrored.
    p.notif_output = "HEADLESS-2";
    // The value names this panel's own output, and still nothing is shown, because the panel does
    // not host.
    mp::notif_turn(p, 1005, outputs);
    EXPECT_FALSE(p.notif.show || p.notif.mirror);
    EXPECT_TRUE(p.notif.history.empty());
    EXPECT_GT(asked, 0);
}

}  // namespace

namespace {

TEST_F(PanelNotify, TheCentreOpensOnTheTabThatHasSomethingAndGroupsByApplication) {
    // Nothing: the log, which says so.
    mp::update(p, 0, {.kind = mp::Kind::Center_Toggle});
    EXPECT_TRUE(p.center_open);
    EXPECT_EQ(p.notif.center_tab, 1);
    // Closes the centre again. The tab is chosen on opening, so each check below needs a closed
    // centre first.
    mp::update(p, 0, {.kind = mp::Kind::Center_Toggle});
    // Three that popped: still the log; one missed among them: the missed tab, listing it alone.
    for (int i = 0; i < 3; ++i) (void)notify("popped " + std::to_string(i));
    mp::update(p, 0, {.kind = mp::Kind::Center_Toggle});
    EXPECT_EQ(p.notif.center_tab, 1);
    mp::update(p, 0, {.kind = mp::Kind::Center_Toggle});
    p.dnd = true;
    (void)notify("missed", 0, ":1.7", 1, -1, "", "mail");
    // The label counts the missed ones alone: 1, although the history holds four. It is empty when
    // none is missed.
    EXPECT_EQ(mp::bell_label(p), "1");
    mp::update(p, 0, {.kind = mp::Kind::Center_Toggle});
    EXPECT_EQ(p.notif.center_tab, 0);
    auto groups = mp::center_groups(p);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].app_name, "mail");
    // Eleven of one application: one group of eleven, the newest first (the view lists 8).
    p.dnd = false;
    for (int i = 0; i < 11; ++i) (void)notify("chat " + std::to_string(i), 0, ":1.7", 1, -1, "", "chat");
    mp::update(p, 0, {.kind = mp::Kind::Center_Tab_Log});
    // The log tab groups everything: chat, mail and app. The group that got the newest
    // notification comes first.
    groups = mp::center_groups(p);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].app_name, "chat");
    EXPECT_EQ(groups[0].entries.size(), 11u);
    EXPECT_EQ(groups[0].entries[0]->summary, "chat 10");
    EXPECT_EQ(mp::max_rows_per_group, 8u);
    // Clearing everything closes the centre; each is signalled dismissed.
    closed.clear();
    // Taken before the clearing, which empties the history; afterwards there must be one signal
    // for each entry.
    std::size_t n = p.notif.history.size();
    mp::update(p, 0, {.kind = mp::Kind::Notif_Clear_All});
    EXPECT_FALSE(p.center_open);
    EXPECT_EQ(closed.size(), n);
    EXPECT_EQ(mp::bell_label(p), "");
}

TEST_F(PanelNotify, TheViewsMessagesActOnTheHistory) {
    std::uint32_t a = id("a");
    std::uint32_t b = notify("b", 0, ":1.7", 1, -1, "", "mail").value();
    mp::update(p, 0, {.kind = mp::Kind::Toast_Hide, .notif_id = a});
    EXPECT_FALSE(p.notif.history[0].toast);
    EXPECT_EQ(p.notif.history.size(), 2u) << "hiding a toast keeps the notification";
    // The message carries an id, and the application to mute is looked up from it. An id that is
    // not in the history, such as 999 below, toggles nothing.
    mp::update(p, 0, {.kind = mp::Kind::Notif_Mute_App, .notif_id = b});
    EXPECT_EQ(p.notif.muted, std::vector<std::string>{"mail"});
    mp::update(p, 0, {.kind = mp::Kind::Notif_Mute_App, .notif_id = 999});
    EXPECT_EQ(p.notif.muted, std::vector<std::string>{"mail"});
    p.center_open = true;
    mp::update(p, 0, {.kind = mp::Kind::Notif_Dismiss, .notif_id = a});
    EXPECT_TRUE(p.center_open);
    mp::update(p, 0, {.kind = mp::Kind::Notif_Dismiss, .notif_id = b});
    EXPECT_FALSE(p.center_open) << "the centre closes once empty";
    // Do-not-disturb: the flag, the file the other panels read, config.json.
    testkit::Temp_Dir config;
    // Set before the toggle, so that the configuration is saved in the temporary folder.
    env.set("XDG_CONFIG_HOME", config.path.string());
    mp::update(p, 0, {.kind = mp::Kind::Dnd_Toggle});
    EXPECT_TRUE(p.dnd);
    EXPECT_EQ(file("tanvo-dnd"), "1");
    std::ifstream saved(config.path / "tanvo/config.json");
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string json((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(json.find("\"dnd\""), std::string::npos) << json;
    // The calendar's months.
    mp::update(p, 0, {.kind = mp::Kind::Calendar_Toggle});
    mp::update(p, 0, {.kind = mp::Kind::Calendar_Prev_Month});
    mp::update(p, 0, {.kind = mp::Kind::Calendar_Prev_Month});
    EXPECT_EQ(p.cal_offset, -2);
    mp::update(p, 0, {.kind = mp::Kind::Calendar_This_Month});
    EXPECT_EQ(p.cal_offset, 0);
    mp::update(p, 0, {.kind = mp::Kind::Calendar_Next_Month});
    // The offset is 1 when the calendar closes, so the 0 after reopening comes from the opening
    // itself.
    mp::update(p, 0, {.kind = mp::Kind::Calendar_Toggle});
    mp::update(p, 0, {.kind = mp::Kind::Calendar_Toggle});
    EXPECT_EQ(p.cal_offset, 0) << "it opens on the current month";
}

TEST(PanelNotifyViews, MonogramsAndTheMonthGrid) {
    struct Case {
        const char* name;
        const char* letter;
    } cases[] = {{"firefox", "F"}, {"Zed", "Z"}, {"", "?"}, {"élan", "é"}, {"日本", "日"}, {"9lives", "9"}};
    // The letter is the first whole UTF-8 character, not the first byte. ASCII letters are made
    // upper case, while "é" stays as it is.
    for (const Case& c : cases) EXPECT_EQ(mp::monogram_letter(c.name), c.letter) << c.name;
    EXPECT_EQ(mp::monogram_colour(""), 0);
    EXPECT_EQ(mp::monogram_colour("a"), 97 % 8);
    // Each byte is added to 31 times the value so far: 97 * 31 + 98 is 3105, which is 33 modulo
    // 256 and gives colour 1 of 8.
    EXPECT_EQ(mp::monogram_colour("ab"), ((97 * 31 + 98) % 256) % 8);
    // A month beginning on Sunday, weeks from Monday: six empty cells first; always six weeks.
    wl::Month_Info m{.year = 2026, .month = 2, .day = 0, .first_weekday = 0, .days = 28};
    mp::Calendar_Grid g = mp::calendar_grid(m, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.days[std::size_t(i)], 0) << i;
    EXPECT_EQ(g.days[6], 1);
    EXPECT_EQ(g.days[33], 28);
    EXPECT_EQ(g.days[34], 0);
    g = mp::calendar_grid(m, 0);
    EXPECT_EQ(g.days[0], 1);
}

}  // namespace

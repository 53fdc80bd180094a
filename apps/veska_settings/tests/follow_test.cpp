// What the window follows, and what it does when a followed file changes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>

#include <map>
#include <memory_resource>

#include "apps/veska_settings/testing/kit.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "platform/inotify.hpp"
#include "veska/run/subs.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// The subscriptions of one state, sorted by kind and key so a test can compare them as maps. Each
// kind has its own map because keys may repeat between kinds: 17 is used both for a timer and for
// a windows subscription. Kinds not listed here, such as the frame subscription before the window
// is shown, are left out.
struct Declared {
    std::map<std::uint64_t, std::string> watches;   // key → path
    std::map<std::uint64_t, std::int64_t> timers;   // key → interval
    std::map<std::uint64_t, std::string> windows;   // key → message name
    std::map<std::uint64_t, std::string> messages;  // watch key → message name
};

std::string msg_of(const veska::Msg_Box& b) {
    const Msg* m = veska::msg_get<Msg>(b);
    return m ? std::string(msg_name(m->kind())) : "?";
}

// Asks for the subscriptions afresh on each call, so a test can change the state and see at once
// what the window would follow then.
Declared declared(State& s) {
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(s, subs);
    Declared d;
    for (auto& sub : subs) {
        const veska::Sub_Core& c = sub.core;
        if (c.kind == veska::Sub_Kind::Watch) {
            // Assigning to the map would silently replace an earlier entry, so a key used by two
            // watches is reported here before the second one hides the first.
            EXPECT_FALSE(d.watches.contains(c.tag)) << c.tag;
            d.watches[c.tag] = c.path;
            // watch() gives its handler one ready-made message, whatever the file change was, so
            // the name can be read without an event.
            d.messages[c.tag] = msg_of(c.on_change.fixed);
        } else if (c.kind == veska::Sub_Kind::Every) {
            d.timers[c.tag] = c.every_ms;
        } else if (c.kind == veska::Sub_Kind::Toplevels) {
            d.windows[c.tag] = msg_of(c.msg);
        }
    }
    return d;
}

}  // namespace

TEST(Follow, TheSettingsFilesAlwaysAndTheBackupFilesOnlyOnTheirPane) {
    Config_Dir config;
    Env run("XDG_RUNTIME_DIR", "/run/user/test");
    Env state("XDG_STATE_HOME", "/state");
    State s = init();
    Declared d = declared(s);
    std::string c = config.tanvo().string();
    std::map<std::uint64_t, std::string> want = {
        {1, c + "/appearance.conf"}, {5, c + "/compositor.conf"},     {2, c + "/recorder.conf"},
        {3, c + "/panels"},          {4, c + "/panels.conf"},         {6, c + "/displays.conf"},
        {7, c + "/power.conf"},      {8, c + "/workspaces.conf"},     {9, c + "/rules.conf"},
        {11, c + "/keybinds.conf"},  {12, c + "/notifications.conf"}, {13, c + "/input.conf"},
        {15, c + "/autostart.conf"}, {16, c + "/clipboard.conf"},     {14, "/run/user/test/tanvo-inputs"},
    };
    // The maps are compared whole, so an extra watch fails as surely as a missing one. That also
    // proves keys 19 to 21 are absent while another pane is shown.
    EXPECT_EQ(d.watches, want);
    EXPECT_EQ(d.messages[1], "Appearance_Changed");
    EXPECT_EQ(d.messages[7], "Power_Changed");
    EXPECT_EQ(d.messages[6], "Layouts_Changed");
    EXPECT_EQ(d.messages[3], "Panels_Changed");
    EXPECT_EQ(d.messages[4], "Panels_Changed");
    EXPECT_TRUE(d.timers.empty());
    // Key 17 must be absent here: it is declared only while the demo is in phase 1, which the end
    // of this test sets.
    EXPECT_EQ(d.windows, (std::map<std::uint64_t, std::string>{{10, "Rules_Apps"}}));

    s.pane = Pane::Backups;
    d = declared(s);
    EXPECT_EQ(d.watches[19], "/state/tanvo/backup.json");
    EXPECT_EQ(d.watches[20], c + "/backup.conf");
    EXPECT_EQ(d.watches[21], "/run/user/test/tanvo-backup.json");
    EXPECT_EQ(d.messages[21], "Bk_Poll");

    s.appearance.look.demo_phase = 1;
    EXPECT_EQ(declared(s).windows[17], "Look_Try");
}

TEST(Follow, WithoutARuntimeFolderNothingThereIsWatchedAndNothingInTmp) {
    Config_Dir config;
    // nullptr unsets the variable. The runtime folder is then empty, and both blocks in
    // subscriptions() that depend on it are skipped: key 14, and key 21 even though the Backups
    // pane is shown.
    Env run("XDG_RUNTIME_DIR", nullptr);
    // An empty XDG variable counts as unset, so the state path has to fall back to .local/state
    // under HOME.
    Env state("XDG_STATE_HOME", "");
    // A home of the test's own: the state folder is made in it (a home that isn't there has
    // none, whoever runs the test).
    testkit::Temp_Dir someone("follow-home");
    Env home("HOME", someone.path.c_str());
    State s = init();
    s.pane = Pane::Backups;
    Declared d = declared(s);
    EXPECT_FALSE(d.watches.contains(14));
    EXPECT_FALSE(d.watches.contains(21)) << "another user could write a status file in /tmp";
    EXPECT_EQ(d.watches[19], (someone.path / ".local/state/tanvo/backup.json").string());
}

// A colour that no theme build is expected to produce is planted in the theme. If it is still
// there after an update the theme was kept, and if it is gone the theme was built again.
TEST(Follow, TheThemeIsRebuiltOnlyWhenWhatItIsBuiltFromChanges) {
    Config_Dir config;
    config.write("appearance.conf", "accent = ff0000\n");
    State s = init();
    ASSERT_NE(s.theme_key.find("#ff0000"), std::string::npos) << s.theme_key;
    // These fractions are exact in binary floating point, so comparing the colour for equality is
    // reliable.
    const veska::Color mark{0.25f, 0.5f, 0.75f, 1};
    s.theme.color.bg = mark;  // survives only while the theme is kept

    // The file's text differs but the accent does not. The handler reads the file again, arrives
    // at the same theme key and must leave the theme alone.
    config.write("appearance.conf", "# a comment\naccent = ff0000\nsomething_else = 1\n");
    update(s, Msg{Appearance_Changed{}});
    EXPECT_EQ(s.theme.color.bg, mark) << "the same key: the theme stays";

    config.write("appearance.conf", "accent = 00ff00\n");
    update(s, Msg{Appearance_Changed{}});
    EXPECT_NE(s.theme.color.bg, mark);
    EXPECT_NE(s.theme_key.find("#00ff00"), std::string::npos) << s.theme_key;
    EXPECT_EQ(s.theme_key, s.theme.name);
}

// The watches the window declares, set up the way the platform sets them up, while
// another process replaces the file by a rename, as every writer does.
TEST(Follow, AFileReplacedByRenameIsFollowedEveryTime) {
    Config_Dir config;
    config.write("appearance.conf", "accent = 111111\n");
    State s = init();

    // A real inotify descriptor stands behind a backend that has just the two hooks for watching
    // filled in. The hooks capture nothing and get the instance back through `data`, so `in` must
    // outlive the backend's use.
    platform::Inotify in;
    // Non-blocking, so a read with no event waiting returns at once and can't hang the test.
    in.fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(in.fd, 0);
    platform::Backend b{};
    b.data = &in;
    b.watch = [](platform::Backend& b, std::string_view path, std::uint64_t token) {
        return platform::inotify_watch(*static_cast<platform::Inotify*>(b.data), path, token);
    };
    b.unwatch = [](platform::Backend& b, std::uint64_t token) {
        platform::inotify_unwatch(*static_cast<platform::Inotify*>(b.data), token);
    };
    veska::Sched sched;
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(s, subs);
    std::vector<veska::Sub_Core> cores;
    for (auto& sub : subs) cores.push_back(std::move(sub.core));
    // The watches are in place before the first replacement below, so its event can't be missed.
    veska::sched_sync(sched, cores, 0, b);

    int reloads = 0;
    // Pumps events until the total number of reloads reaches `want` or the deadline passes.
    // `reloads` is kept between calls, so the caller asks for a running total: 1, then 2, then 3.
    auto follow = [&](int want, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        return testkit::wait_for(
            [&] {
                // The wait is kept to 50 ms so that the condition returns regularly and the
                // deadline can be checked even when no event comes.
                pollfd p{in.fd, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    // Declared before the events, and so destroyed after them: their names point
                    // into this buffer.
                    std::pmr::monotonic_buffer_resource names;  // the events' names live in it
                    std::pmr::vector<platform::Event> events;
                    platform::inotify_drain(in, events, &names);
                    veska::Msg_Queue q;
                    for (const auto& e : events) veska::sched_event(sched, e, 0, q);
                    for (veska::Msg_Box& m : q)
                        if (Msg* msg = veska::msg_get<Msg>(m)) {
                            if (msg->kind() == Msg_Kind::Appearance_Changed) ++reloads;
                            // Each message goes through the program's own update step, so the
                            // theme checked below comes from the file as it stood when the event
                            // was handled. Only appearance messages are counted; the others are
                            // just passed on.
                            update(s, *msg);
                        }
                }
                return reloads >= want;
            },
            deadline);
    };
    const char* accents[] = {"222222", "333333", "444444"};
    for (int i = 0; i < 3; ++i) {
        std::string line = std::string("accent = ") + accents[i];
        std::string file = (config.tanvo() / "appearance.conf").string();
        // The new text is written beside the file and moved over it, which puts a different inode
        // under the old name. A watch on the file itself would stay with the old inode, so the
        // second and third rounds are the ones that prove the folder is followed. Writing the
        // ".new" file also raises events in that folder, and those must not count as changes.
        ASSERT_TRUE(run_wait("printf '%s\\n' " + sh_quote(line) + " > " + sh_quote(file + ".new") + " && mv " +
                             sh_quote(file + ".new") + " " + sh_quote(file)));
        // Each replacement is waited for before the next is made, so two of them can't merge into
        // one reload.
        ASSERT_TRUE(follow(i + 1)) << "replacement " << i + 1 << " went unseen";
        EXPECT_NE(s.theme_key.find(std::string("#") + accents[i]), std::string::npos) << s.theme_key;
    }
    // The result is ignored: this only gives a surplus event 300 ms to arrive. The exact count
    // after it then shows that each replacement caused one reload, which the `>=` in follow could
    // not.
    follow(4, std::chrono::milliseconds(300));  // nothing more comes
    EXPECT_EQ(reloads, 3);
    // The scheduler is torn down through the backend while the descriptor is still open, since
    // removing a watch needs it.
    veska::sched_destroy(sched, b);
    close(in.fd);
}

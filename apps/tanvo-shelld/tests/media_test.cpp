// Media players: MPRIS players (small python programs) that play and pause on cue, the
// active one the daemon chooses among them, and commands forwarded to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;

namespace {

constexpr const char* media = "org.tanvo.Shell1.Media";

struct Player {
    std::unique_ptr<Peer> peer;
    std::string name;  // its bus name
    // Numbers the commands: the first is answered by "done 1", the next by "done 2", so an older
    // answer can't pass for a new one.
    int commands = 0;
    // Returns once the player has acted. The daemon may hear of it a little later, so tests then
    // wait for its properties too. The newline keeps "done 1" from matching "done 10".
    void command(const std::string& line) {
        peer->send(line);
        EXPECT_TRUE(peer->wait_output("done " + std::to_string(++commands) + "\n")) << peer->output();
    }
};

// The daemon starts when the test says: some players are there before it.
struct Media : Daemon_Test {
    // Set in the constructor because the base class reads it during its setup, before a test's
    // body runs.
    Media() { start_at_setup = false; }
    void start_daemon() {
        daemon = world->start();
        ASSERT_TRUE(daemon);
    }
    // Returns null after recording the failure, so tests check their players before using them.
    // ASSERT macros can't serve here, as they return no value.
    std::unique_ptr<Player> player(const std::string& suffix, const std::string& desktop_entry = "") {
        auto p = std::make_unique<Player>();
        p->name = "org.mpris.MediaPlayer2." + suffix;
        p->peer =
            start_peer({"python3", peer_path("mpris.py").string(), suffix, desktop_entry},
                       {"DBUS_SESSION_BUS_ADDRESS=" + world->session.address}, world->dir.path / (suffix + ".log"));
        if (!p->peer || !p->peer->wait_output("ready ")) {
            ADD_FAILURE() << "the player did not start: " << (p->peer ? p->peer->output() : "");
            return nullptr;
        }
        return p;
    }
    std::string active() { return get_string(bus->bus, media, "Player"); }
    // Polls, since the daemon follows the players by signals. An empty name waits until no player
    // is active.
    bool becomes_active(const std::string& name) {
        return testkit::wait_for([&] { return active() == name; });
    }
    // Every player as "name status title".
    std::vector<std::string> players() {
        Reply r = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Get",
                       "ss", media, "Players");
        std::vector<std::string> out;
        // A failed call looks like an empty list, so comparisons with expected players still fail.
        if (!r.ok()) return out;
        // Properties.Get wraps its value in a variant, which has to be entered before the array
        // inside it.
        sd_bus_message_enter_container(r.m, 'v', "a(sssss)");
        sd_bus_message_enter_container(r.m, 'a', "(sssss)");
        const char *name, *identity, *entry, *status, *title;
        // Reads until the array ends, when the call returns 0. The strings belong to the message,
        // so they are copied into `out` before it goes.
        while (sd_bus_message_read(r.m, "(sssss)", &name, &identity, &entry, &status, &title) > 0)
            out.push_back(std::string(name) + " " + status + " " + title);
        return out;
    }
    // An empty `player` leaves the choice to the daemon; a bus name picks that player whether or
    // not it's active.
    Reply media_call(const char* member, const std::string& player) {
        return call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", media, member, "s", player.c_str());
    }
};

}  // namespace

// The scores in the messages fit 4 for playing and 2 for not being a browser: a paused player has
// 0 + 2 = 2, a playing browser 4 + 0 = 4 and a playing player 4 + 2 = 6.
TEST_F(Media, PlayingBeatsPausedAndPlayersBeatBrowsers) {
    start_daemon();
    // No desktop entry is given, so the bus name alone has to show that this is a browser.
    auto browser = player("firefox.instance_1_27");
    auto music = player("music", "org.example.Music");
    ASSERT_TRUE(browser && music);
    music->command("status Paused");
    EXPECT_TRUE(becomes_active(music->name));
    browser->command("status Playing");
    EXPECT_TRUE(becomes_active(browser->name)) << "a playing browser (4) beats a paused player (2)";
    music->command("status Playing");
    EXPECT_TRUE(becomes_active(music->name)) << "a playing player (6) beats a playing browser (4)";
    EXPECT_EQ(get_string(bus->bus, media, "Status"), "Playing");
    EXPECT_EQ(get_string(bus->bus, media, "DesktopEntry"), "org.example.Music");
    EXPECT_EQ(get_string(bus->bus, media, "Identity"), "Test player");
    EXPECT_TRUE(get_bool(bus->bus, media, "CanGoNext"));
    EXPECT_FALSE(get_bool(bus->bus, media, "CanGoPrevious"));
    EXPECT_TRUE(get_bool(bus->bus, media, "CanPlayPause"));
    // Losing the choice doesn't take a player off the list. The space at the end is there because
    // the title is empty.
    EXPECT_EQ(players(), (std::vector<std::string>{browser->name + " Playing ", music->name + " Playing "}));
}

// Both score the same while playing, so the later start decides.
TEST_F(Media, TheLastToStartPlayingIsActive) {
    start_daemon();
    auto a = player("a"), b = player("b");
    ASSERT_TRUE(a && b);
    a->command("status Playing");
    ASSERT_TRUE(becomes_active(a->name));
    b->command("status Playing");
    EXPECT_TRUE(becomes_active(b->name));
    a->command("status Playing");  // a repeated signal is no new start
    // No change is expected, so there's nothing to wait for; the pause gives a wrong switch time
    // to show.
    usleep(200'000);
    EXPECT_EQ(active(), b->name);
    b->command("status Paused");
    EXPECT_TRUE(becomes_active(a->name)) << "pausing hands the choice to the other";
}

TEST_F(Media, WhenTheActivePlayerLeavesTheNextIsAnnounced) {
    start_daemon();
    auto a = player("a"), b = player("b");
    ASSERT_TRUE(a && b);
    a->command("status Playing");
    ASSERT_TRUE(becomes_active(a->name));
    b->command("status Playing");
    ASSERT_TRUE(becomes_active(b->name));
    // Listening starts before the player goes, or its signal could be missed.
    Signals sig(*bus, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    b->peer->end();
    ASSERT_TRUE(sig.wait([](auto& s) {
        return std::any_of(s.begin(), s.end(), [](auto& x) {
            // The size is checked first because signals with fewer arguments may arrive too. The
            // first argument is the interface and the second the changed property looked for.
            return x.args.size() > 1 && x.args[0] == "org.tanvo.Shell1.Media" && x.args[1] == "Player";
        });
    }));
    EXPECT_EQ(active(), a->name);
    EXPECT_EQ(players(), (std::vector<std::string>{a->name + " Playing "}));
    a->peer->end();
    // With the last player gone the properties fall back to empty and false instead of keeping the
    // old player's values.
    EXPECT_TRUE(becomes_active(""));
    EXPECT_EQ(get_string(bus->bus, media, "Status"), "");
    EXPECT_FALSE(get_bool(bus->bus, media, "CanPlayPause"));
}

TEST_F(Media, MetadataAndTheDesktopEntry) {
    auto tab = player("tab");  // found when the daemon starts
    auto music = player("music");
    ASSERT_TRUE(tab && music);
    start_daemon();
    // Both must be known before the commands start, so that what follows is about changes and not
    // about the first look.
    ASSERT_TRUE(testkit::wait_for([&] { return players().size() == 2; }));
    music->command("status Playing");
    ASSERT_TRUE(becomes_active(music->name));
    // Sent while the tab isn't active, so the daemon must keep the metadata of the others too for
    // it to be there after the switch.
    tab->command("meta Song|Ann,Bob|123456.9");
    tab->command("status Playing");
    ASSERT_TRUE(becomes_active(tab->name));
    EXPECT_EQ(get_string(bus->bus, media, "Title"), "Song");
    // The player sends a list of artists, which the daemon joins with a comma and a space.
    EXPECT_EQ(get_string(bus->bus, media, "Artist"), "Ann, Bob");
    EXPECT_EQ(get_i64(bus->bus, media, "Length"), 123456) << "a length sent as a double is cut to whole µs";
    tab->command("meta Other|Cy|-");
    // The active player stays the same here, so the title itself is what to wait for.
    EXPECT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, media, "Title") == "Other"; }));
    // The new track has no length; the 123456 of the one before mustn't linger.
    EXPECT_EQ(get_i64(bus->bus, media, "Length"), 0);
    tab->command("invalidate");
    EXPECT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, media, "Title") == "Fetched"; }))
        << "invalidated properties are read again";
    // Its desktop entry shows it is a browser's: it counts for less from then on.
    tab->command("desktop firefox");
    // Both are playing. As a browser's, the tab drops from 6 to 4, so the music at 6 wins although
    // the tab started later.
    EXPECT_TRUE(becomes_active(music->name));
}

TEST_F(Media, CommandsReachTheChosenPlayer) {
    start_daemon();
    auto a = player("a"), b = player("b");
    ASSERT_TRUE(a && b);
    // Two players are on the bus, but neither has played or paused yet, so there's none to choose.
    Reply none = media_call("Position", "");
    EXPECT_EQ(none.error_name(), "org.tanvo.Shell1.Error.NoSuchPlayer");
    EXPECT_EQ(none.error_message(), "No player is playing or paused");
    a->command("status Playing");
    ASSERT_TRUE(becomes_active(a->name));

    EXPECT_TRUE(media_call("PlayPause", "").ok());
    EXPECT_TRUE(media_call("Raise", "").ok());
    // Goes to the named player even though the other is active.
    EXPECT_TRUE(media_call("Next", b->name).ok());
    EXPECT_TRUE(a->peer->wait_output("called PlayPause\ncalled Raise\n")) << a->peer->output();
    EXPECT_TRUE(b->peer->wait_output("called Next\n")) << b->peer->output();
    // The daemon passes the player's error name and text through unchanged, so callers can tell a
    // player's refusal from the daemon's own errors.
    Reply refused = media_call("Previous", "");
    EXPECT_EQ(refused.error_name(), "org.example.Error.NoPrevious") << "the player's own error";
    EXPECT_EQ(refused.error_message(), "There's nothing before");
    Reply position = media_call("Position", "");
    std::int64_t at = 0;
    ASSERT_TRUE(position.ok()) << position.error_message();
    sd_bus_message_read(position.m, "x", &at);
    // MPRIS counts in microseconds, so this is 42 seconds.
    EXPECT_EQ(at, 42'000'000);
    // A name that isn't there is an error; the command doesn't fall back to the active player.
    Reply unknown = media_call("PlayPause", "org.mpris.MediaPlayer2.nobody");
    EXPECT_EQ(unknown.error_name(), "org.tanvo.Shell1.Error.NoSuchPlayer");
    EXPECT_EQ(unknown.error_message(), "There's no player called org.mpris.MediaPlayer2.nobody");
}

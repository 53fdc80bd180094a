// Now playing: which player is shown, and the buttons reaching it, with the real playerctl
// and small MPRIS players on a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/morrin_panel/sound/sound.hpp"
#include "testkit/testkit.hpp"

namespace morrin_panel {
namespace {

// `want` is the index of the expected player. The empty status of "mpv" is what read_now_playing
// stores when the status command yields nothing; it ranks with "Stopped" and is never chosen.
TEST(PanelNowPlaying, TheChoiceAmongPlayers) {
    struct Case {
        std::vector<Player_Status> players;
        std::optional<std::size_t> want;
    } cases[] = {
        {{{"firefox.instance_1", "Playing"}, {"tunes", "Paused"}}, 1},
        {{{"tunes", "Playing"}, {"radio", "Playing"}}, 0},
        {{{"tunes", "Paused"}, {"radio", "Playing"}}, 1},
        {{{"stopper", "Stopped"}}, std::nullopt},
        {{{"chromecast", "Playing"}, {"firefox", "Paused"}}, 0},  // "chrome…" counts as a browser
        {{{"chromecast", "Paused"}, {"vlc", "Stopped"}, {"mpv", ""}}, 0},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_player(c.players), c.want) << c.players.size();
    EXPECT_TRUE(is_browser("msedge"));
    EXPECT_FALSE(is_browser("spotify"));
}

TEST(PanelNowPlaying, TruncationCountsCodePoints) {
    std::string thirty;
    // One-byte and two-byte characters alternate, so the 30 code points take 45 bytes and the 28
    // kept take 42. A cut that counted bytes would end elsewhere.
    for (int i = 0; i < 30; ++i) thirty += i % 2 ? "é" : "a";
    std::string want;
    for (int i = 0; i < 28; ++i) want += i % 2 ? "é" : "a";
    EXPECT_EQ(mp_trunc(thirty, 28), want + "…");
    EXPECT_EQ(mp_trunc(want, 28), want);
    // With no room at all a text still leaves the mark, while an empty text was not shortened and
    // stays empty.
    EXPECT_EQ(mp_trunc("x", 0), "…");
    EXPECT_EQ(mp_trunc("", 0), "");
    EXPECT_EQ(mp_trunc("日本語", 2), "日本…");
}

TEST(PanelNowPlaying, MediaButtonsNameThePlayerAsOneWord) {
    // The quote, semicolon and space must arrive inside one element, as the command is a list of
    // words and not a shell line.
    EXPECT_EQ(media_argv(Media_Key::Next, "it's; rm"), (std::vector<std::string>{"playerctl", "-p", "it's; rm", "next"}));
    EXPECT_EQ(media_argv(Media_Key::Play_Pause, ""), (std::vector<std::string>{"playerctl", "play-pause"}));
    EXPECT_EQ(media_argv(Media_Key::Previous, "a")[3], "previous");
}

// Gives each test a session bus of its own. The address goes into this process's environment,
// where the playerctl started by the tested code picks it up, and the former value is put back
// afterwards so that other tests in the process are not affected.
struct Players : ::testing::Test {
    std::optional<testkit::Dbus_Session> bus;
    std::vector<testkit::Process> procs;
    testkit::Temp_Dir dir;
    std::string old_bus;
    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        if (const char* o = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = o;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    }
    void TearDown() override {
        // Stopped before the members are destroyed: `dir`, which holds the players' logs, goes
        // before `procs` does.
        for (auto& p : procs) p.stop();
        if (old_bus.empty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            ::setenv("DBUS_SESSION_BUS_ADDRESS", old_bus.c_str(), 1);
    }
    // The reference points into `procs`, and a further call may move the vector's elements. A test
    // that keeps one must start that player last.
    testkit::Process& player(const std::string& name, const std::string& status) {
        auto script = testkit::source_dir() / "apps/morrin_panel/sound/tests/mpris_player.py";
        auto p = testkit::spawn({"python3", script.string(), name, status, "Artist " + name, "Song of " + name},
                                {.log = dir.path / (name + ".log")});
        EXPECT_TRUE(p) << (p ? "" : p.error());
        procs.push_back(std::move(*p));
        testkit::Process& got = procs.back();
        // Returns only once the script has logged "ready", so the tests do not race its start.
        EXPECT_TRUE(testkit::wait_for([&] { return got.log_text().find("ready") != std::string::npos; }))
            << got.log_text();
        return got;
    }
};

// The paused "tunes" scores 1 + 4 = 5 against 2 for the playing browser and is started last, so
// the reference to it stays valid.
TEST_F(Players, APausedMusicPlayerWinsAndItsButtonsReachIt) {
    player("firefox.instance_2", "Playing");
    player("stopper", "Stopped");
    testkit::Process& tunes = player("tunes", "Paused");
    ASSERT_TRUE(testkit::wait_for([] { return audio_capture({"playerctl", "-l"}).find("tunes") != std::string::npos; }));

    Now_Playing np = read_now_playing();
    EXPECT_EQ(np.player, "tunes");
    EXPECT_EQ(np.status, "Paused");
    EXPECT_EQ(np.title, "Artist tunes - Song of tunes");

    // Through the worker: a later call applies what an earlier one asked for.
    Now_Playing shown;
    // Must be repeated: the first call only starts the worker and raises the request, and a later
    // one copies the result.
    EXPECT_TRUE(testkit::wait_for([&] {
        audio_refresh_mpris(shown);
        return shown.player == "tunes";
    }));
    // Any value other than 0 will do, so that the reset by media_key can be seen.
    shown.last_ms = 5;
    media_key(shown, Media_Key::Next);
    EXPECT_EQ(shown.last_ms, 0);
    EXPECT_TRUE(testkit::wait_for([&] { return tunes.log_text().find("called Next") != std::string::npos; }))
        << tunes.log_text();
    media_key(shown, Media_Key::Play_Pause);
    EXPECT_TRUE(testkit::wait_for([&] { return tunes.log_text().find("called PlayPause") != std::string::npos; }));
    // The other players must have logged no call, which shows that the name given with "-p" kept
    // the keys from them.
    for (testkit::Process& p : procs)
        if (&p != &tunes) EXPECT_EQ(p.log_text().find("called"), std::string::npos) << p.log_text();
}

TEST_F(Players, NothingPlayingGivesAnEmptyResult) {
    player("stopper", "Stopped");
    // Waits until the stopped player is listed. Otherwise the empty result could come from an
    // empty list and would not show that a stopped player is passed over.
    ASSERT_TRUE(
        testkit::wait_for([] { return audio_capture({"playerctl", "-l"}).find("stopper") != std::string::npos; }));
    Now_Playing np = read_now_playing();
    EXPECT_EQ(np.player, "");
    EXPECT_EQ(np.status, "");
    EXPECT_EQ(np.title, "");
}

}  // namespace
}  // namespace morrin_panel

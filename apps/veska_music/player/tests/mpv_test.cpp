// libmpv's table: a recording stand-in shows what each player is told, in order; the real
// library is found by its names and makes two players on the null audio output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/veska_music/player/mpv.hpp"

namespace veska_music {
namespace {

// Calls of both players land in this one list, each prefixed with its player's index, so order
// across players can be checked too.
std::vector<std::string> calls;
int made = 0;
// Index of the player whose initialize is to fail; -1 matches none. fake() doesn't reset it, so
// the tests set it themselves.
int fail_init_of = -1;

mpv_handle* fake_create() {
    ++made;
    // The handle is only a number and is never dereferenced: 0x1000 for the first player, 0x2000
    // for the second. Neither is null, so a made player can be told from a missing one.
    return reinterpret_cast<mpv_handle*>(static_cast<std::uintptr_t>(0x1000 * made));
}
int player_of(mpv_handle* h) {
    // Undoes fake_create's numbering: 0x2000 / 0x1000 - 1 is player 1.
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(h) / 0x1000) - 1;
}
int fake_set_option(mpv_handle* h, const char* name, const char* value) {
    calls.push_back(std::to_string(player_of(h)) + " option " + name + "=" + value);
    return 0;
}
int fake_initialize(mpv_handle* h) {
    calls.push_back(std::to_string(player_of(h)) + " initialize");
    // libmpv reports errors as negative values. The call is recorded before the failure is
    // returned.
    return player_of(h) == fail_init_of ? -1 : 0;
}
int fake_observe(mpv_handle* h, std::uint64_t tag, const char* name, mpv_format format) {
    calls.push_back(std::to_string(player_of(h)) + " observe " + std::to_string(tag) + " " + name + " " +
                    std::to_string(int(format)));
    return 0;
}

// Fills in just the four entries that the recorded calls go through. Restarting the count makes
// the next handle player 0 again.
Mpv fake() {
    calls.clear();
    made = 0;
    Mpv m;
    m.api.mpv_create = fake_create;
    m.api.mpv_set_option_string = fake_set_option;
    m.api.mpv_initialize = fake_initialize;
    m.api.mpv_observe_property = fake_observe;
    return m;
}

TEST(MusicPlayers, EachPlayerIsToldItsOptionsInOrder) {
    fail_init_of = -1;
    Mpv m = fake();
    ASSERT_TRUE(players_make(m, "null"));
    ::unsetenv("PIPEWIRE_PROPS");  // what making the players set
    EXPECT_NE(m.player[0], nullptr);
    EXPECT_NE(m.player[1], nullptr);
    // Both players should get equally many calls, one player after the other, so the first half
    // belongs to player 0.
    std::vector<std::string> first(calls.begin(), calls.begin() + static_cast<long>(calls.size() / 2));
    // Options stand before initialize because libmpv accepts some of them only until then. The
    // trailing numbers are mpv_format values: 1 is a string, 3 a flag and 5 a double.
    const std::vector<std::string> want = {
        "0 option vid=no",
        "0 option audio-display=no",
        "0 option gapless-audio=weak",
        "0 option prefetch-playlist=yes",
        "0 option keep-open=yes",
        "0 option ytdl=no",
        "0 option input-default-bindings=no",
        "0 option audio-client-name=Music",
        "0 option title=Music",
        "0 option replaygain-clip=no",
        "0 option pause=yes",
        "0 option ao=null",
        "0 initialize",
        "0 observe 1 time-pos 5",
        "0 observe 2 duration 5",
        "0 observe 3 pause 3",
        "0 observe 4 path 1",
        "0 observe 5 eof-reached 3",
        "0 observe 6 volume 5",
    };
    EXPECT_EQ(first, want);
    EXPECT_EQ(calls.size(), 2 * want.size());
    // Player 0 takes 19 calls (12 options, initialize, 6 observes), so player 1 must start at
    // index 19 of 38.
    EXPECT_EQ(calls[want.size()], "1 option vid=no");
}

TEST(MusicPlayers, NoAudioOutputNamedWhenEmptyAndAFailureStops) {
    // The second player fails, which leaves the first one complete and shows what a half-finished
    // setup keeps.
    fail_init_of = 1;
    Mpv m = fake();
    EXPECT_FALSE(players_make(m, ""));
    for (const std::string& c : calls) EXPECT_EQ(c.find("ao="), std::string::npos) << c;
    EXPECT_NE(m.player[0], nullptr) << "the player made before the failure stays";
    EXPECT_EQ(m.player[1], nullptr);
    fail_init_of = -1;
}

TEST(MusicPlayers, TheRealLibraryIsFoundByName) {
    ASSERT_TRUE(mpv_library_usable("libmpv.so.2"));
    EXPECT_FALSE(mpv_library_usable("libmpv-missing.so.9"));
    EXPECT_FALSE(mpv_library_usable("libm.so.6")) << "a library without the entry points";
    // The second name serves when the first is missing.
    Mpv_Library saved = mpv_library();
    // The names are tried in order, so a missing first one must not end the search.
    mpv_library().names = {"libmpv-missing.so.9", "libmpv.so.2"};
    static Mpv m;  // the players live as long as the process, as the program's do
    ASSERT_TRUE(mpv_load(m));
    ASSERT_TRUE(players_make(m, "null"));
    ::unsetenv("PIPEWIRE_PROPS");  // what making the players set
    EXPECT_NE(m.player[0], nullptr);
    EXPECT_NE(m.player[1], nullptr);
    // With every name missing, a fresh Mpv is used so that the players already made stay
    // untouched.
    mpv_library().names = {"libmpv-missing.so.9", "libmpv-missing.so.8"};
    Mpv none;
    EXPECT_FALSE(mpv_load(none));
    // The list of names is shared by the whole process, so it is put back for whatever runs next.
    mpv_library() = saved;
}

}  // namespace
}  // namespace veska_music

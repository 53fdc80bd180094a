// The players' sound stream on a private PipeWire (its own process: the players are made
// once, here on PipeWire): it carries Music's entry name, its icon name and the media role,
// read back with pw-dump.
#include <gtest/gtest.h>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_music/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"

namespace veska_music {
namespace {

TEST(MusicStream, TheSoundStreamNamesTheProgramItsIconAndItsRole) {
    auto pw = testkit::start_sound_server("speakers");
    ASSERT_TRUE(pw) << pw.error();
    testkit::Env_Guard env;
    env.set_all(pw->env());
    testkit::Temp_Dir dir("music-stream");
    const std::string song = (dir.path / "long.ogg").string();
    ASSERT_EQ(avprobe::testing::make_song(song, {{"title", "Long"}}, 30), "");
    Mpv& m = mpv();
    ASSERT_TRUE(mpv_load(m));
    ASSERT_TRUE(players_make(m, "pipewire"));
    player_play(0, song, "", false, 0);
    std::vector<std::map<std::string, std::string>> streams;
    ASSERT_TRUE(testkit::wait_for([&] { return !(streams = testkit::pipewire_streams(*pw)).empty(); },
                                  std::chrono::seconds(30)))
        << pw->log_text();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["application.name"], "Music");
    EXPECT_EQ(streams[0]["application.icon-name"], "tanvo-music");
    EXPECT_EQ(streams[0]["media.role"], "Music");
    player_cmd(0, {"stop"});
}

}  // namespace
}  // namespace veska_music

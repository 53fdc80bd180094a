// The player made on libmpv's table (the recording stand-in): its options, the audio output
// from the environment, and the words and numbers of what it is told.
#include <gtest/gtest.h>

#include "apps/veska_books/testing/fake_mpv.hpp"

namespace veska_books {
namespace {

using testing::fake_mpv;

// Runs mpv_start against the fake table, once with no audio output named and once with "null", and
// reads the recorded calls back as text.
TEST(BooksMpv, OptionsAndTheAudioOutput) {
    for (const char* ao : {"", "null"}) {
        testing::fake_install();
        // The player outlives each round, so handle and tried are cleared by hand; otherwise the
        // second mpv_start would return early and record no options.
        mpv().handle = nullptr;
        mpv().tried = false;
        ASSERT_TRUE(mpv_start(ao));
        const std::vector<std::string>& c = fake_mpv().calls;
        ASSERT_GE(c.size(), 11u);
        // These indices are positions in the options array of mpv.cpp, so reordering it breaks
        // them. An ao option is set after those eleven and shifts none.
        EXPECT_EQ(c[0], "option vid no");
        EXPECT_EQ(c[2], "option audio-pitch-correction yes");
        EXPECT_EQ(c[8], "option audio-client-name Books");
        EXPECT_EQ(c[10], "option pause yes");
        const bool has_ao = std::ranges::find(c, "option ao null") != c.end();
        EXPECT_EQ(has_ao, std::string_view(ao) == "null") << "an empty TANVO_BOOKS_AO sets no ao";
        EXPECT_TRUE(mpv_start(ao)) << "made once";
    }
    testing::fake_reset();
    set("pause", "yes");
    cmd({"seek", "1", "absolute"});
    EXPECT_TRUE(fake_mpv().calls.empty()) << "without a player nothing is sent";
    EXPECT_FALSE(get_int("playlist-pos"));
}

// Calls start with the bus off and on, and counts the kinds of command it returns.
TEST(BooksMpv, StartUpAsksForThePlayersReaderThePosterAndTheBusListener) {
    testing::fake_install();
    for (const bool on_bus : {false, true}) {
        State s;
        s.on_bus = on_bus;
        const Cmd c = start(s);
        EXPECT_TRUE(s.player_ready);
        std::size_t jobs = 0, posters = 0;
        for (const veska::Cmd_Core& k : c.core.cmds) {
            // A comparison adds 0 or 1, so this counts the matching commands.
            jobs += k.kind == veska::Cmd_Kind::Job;
            posters += k.kind == veska::Cmd_Kind::Poster;
        }
        EXPECT_EQ(jobs, on_bus ? 2u : 1u) << "the event reader, and the bus listener only on the bus";
        EXPECT_EQ(posters, 1u);
    }
    testing::fake_reset();
}

}  // namespace
}  // namespace veska_books

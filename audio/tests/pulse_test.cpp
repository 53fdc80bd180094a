// Streams through the real client library: without it, without a server, and on a private
// PipeWire with its PulseAudio server and a null sink.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/audio.hpp"
#include "testkit/sound_server.hpp"
#include "testkit/testkit.hpp"

namespace {

using audio::Error;

// Must run before anything in this process loads the library.
TEST(Audio, WithoutTheLibraryEveryOpenSaysSoAndItIsNotTriedAgain) {
    // pulse_load keeps the first outcome, so after an earlier load the false name below would
    // never be looked up.
    if (audio::pulse_library().tried) GTEST_SKIP() << "the library was already loaded in this process";
    audio::pulse_library().name = "libpulse-missing.so.0";
    audio::Stream s;
    EXPECT_EQ(audio::capture_open(s, 48000, 1, "", nullptr), Error::No_Library);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.ring.data, nullptr);
    audio::pulse_library().name = "libpulse.so.0";
    // The name is right again, but tried is still set, so the open fails without another lookup.
    EXPECT_EQ(audio::playback_open(s, 48000, 2, nullptr), Error::No_Library) << "the outcome is remembered";
    EXPECT_EQ(audio::error_message(Error::No_Library), "the audio library is not installed");
    audio::pulse_library().tried = false;  // the other tests of this process may load it
}

// The C library opens but has none of the pa_ functions, so resolve fails at the lookups and not
// at dlopen. The second check needs the real client library on the machine.
TEST(Audio, ALibraryLackingAFunctionCountsAsAbsent) {
    EXPECT_FALSE(audio::pulse_library_usable("libc.so.6"));
    EXPECT_TRUE(audio::pulse_library_usable("libpulse.so.0"));
}

TEST(Audio, RatesAndChannelsOutOfRangeAreRefusedAtOnce) {
    struct Case {
        int rate, channels;
    };
    // Each case is one step outside a limit: 4000 to 384000 for the rate, 1 to 8 for the channels.
    for (Case c : {Case{3999, 1}, Case{384001, 1}, Case{48000, 0}, Case{48000, 9}}) {
        audio::Stream s;
        EXPECT_EQ(audio::capture_open(s, c.rate, c.channels, "", nullptr), Error::Unsupported)
            << c.rate << "/" << c.channels;
        EXPECT_EQ(audio::playback_open(s, c.rate, c.channels, nullptr), Error::Unsupported);
        EXPECT_EQ(s.ring.data, nullptr);
    }
    // 96000 samples round up to 131072, and 192000 to 262144.
    EXPECT_EQ(audio::ring_capacity(48000, 1, 2), 131072);
    EXPECT_EQ(audio::ring_capacity(48000, 2, 2), 262144);
    audio::Stream open;
    // Set by hand, with no connection behind it. The open must refuse before it resets the Stream,
    // which is why the flag is still true afterwards.
    open.open = true;
    EXPECT_EQ(audio::capture_open(open, 48000, 1, "", nullptr), Error::Failed) << "already open";
    EXPECT_TRUE(open.open);
}

TEST(Audio, WithoutAServerTheOpenGivesUpInAboutTwoSeconds) {
    // A fresh directory, so no server can be listening on the socket path inside it.
    testkit::Temp_Dir dir;
    ::setenv("PULSE_SERVER", ("unix:" + (dir.path / "nothing-here").string()).c_str(), 1);
    audio::Stream s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(audio::playback_open(s, 48000, 2, nullptr), Error::No_Server);
    // Well above the two seconds of patience, to leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(s.open);
    ::unsetenv("PULSE_SERVER");
}

using testkit::Sound_Server;

TEST_F(Sound_Server, PlaybackIsHeardByTheMonitorAndFlushed) {
    audio::Stream none;
    // The server itself answers for the unknown source, and its missing-entity code is mapped to
    // No_Device.
    EXPECT_EQ(audio::capture_open(none, 48000, 1, "no-such-source", nullptr), Error::No_Device);
    EXPECT_FALSE(none.open);
    audio::Stream play, rec;
    // Recording starts before playback, so the monitor is already being captured when the tone
    // begins.
    ASSERT_EQ(audio::capture_open(rec, 48000, 2, "tq.monitor", nullptr), Error::None);
    ASSERT_EQ(audio::playback_open(play, 48000, 2, nullptr), Error::None);
    EXPECT_EQ(play.rate, 48000);
    EXPECT_EQ(play.channels, 2);
    EXPECT_EQ(play.ring.cap, 262144);
    std::vector<float> tone(48000 * 2, 0.25f);  // a second
    // A second of stereo is 96000 samples, which fits the ring of 262144 whole, so nothing is
    // refused.
    EXPECT_EQ(audio::playback_write(play, tone), static_cast<int>(tone.size()));
    EXPECT_GT(audio::playback_queued(play), 0);
    bool heard = false;
    std::vector<float> got(4096);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!heard && std::chrono::steady_clock::now() < until) {
        audio::Read_Result r = audio::capture_read(rec, got);
        EXPECT_TRUE(r.healthy);
        // Slightly below the tone's 0.25, so silence does not pass and small changes on the way do
        // no harm.
        for (int i = 0; i < r.samples; ++i) heard = heard || got[static_cast<std::size_t>(i)] > 0.2f;
        if (r.samples == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Writes nothing new; it only passes on what still waits in the ring.
        audio::playback_write(play, {});
    }
    EXPECT_TRUE(heard) << "the monitor of the sink took the tone";
    audio::playback_flush(play);
    // The flush empties the ring and restarts the written count from the clock, so both parts of
    // the sum are zero.
    EXPECT_EQ(audio::playback_queued(play), 0);
    audio::stream_close(play, nullptr);
    audio::stream_close(rec, nullptr);
    EXPECT_FALSE(play.open);
    EXPECT_EQ(play.ring.data, nullptr);
}

// What the sound server tells its mixers of this process's recording stream.
std::string source_outputs() {
    testkit::Run_Result r = testkit::run({"pactl", "list", "source-outputs"}, {}, std::chrono::seconds(10));
    // A failed listing becomes an empty text, in which the search finds nothing, so wait_for
    // simply tries again.
    return r.status == 0 ? r.output : std::string();
}

TEST_F(Sound_Server, StreamsCarryTheProgramsNameIconAndRole) {
    audio::set_identity({.name = "Sound Recorder", .icon = "tanvo-recorder", .role = "production"});
    audio::Stream rec;
    ASSERT_EQ(audio::capture_open(rec, 48000, 1, "tq.monitor", nullptr), Error::None);
    std::string listed;
    // The listing is polled because the properties may appear a little after the open. The last
    // text stays in listed for the checks that follow.
    EXPECT_TRUE(testkit::wait_for(
        [&] { return (listed = source_outputs()).find("application.name = \"Sound Recorder\"") != std::string::npos; },
        std::chrono::seconds(10)))
        << listed;
    EXPECT_NE(listed.find("application.icon_name = \"tanvo-recorder\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("media.role = \"production\""), std::string::npos) << listed;
    // The loop thread's name contains the word in lower case; the properties shown to the user
    // must not carry it.
    EXPECT_EQ(listed.find("Veska"), std::string::npos) << listed;
    audio::stream_close(rec, nullptr);
    // The identity belongs to the whole process, so it is emptied again for the tests that follow.
    audio::set_identity({});
}

TEST_F(Sound_Server, AServerThatGoesAwayLeavesTheStreamUnhealthy) {
    audio::Stream rec;
    ASSERT_EQ(audio::capture_open(rec, 16000, 1, "tq.monitor", nullptr), Error::None);
    pw->stop();
    // The error is set on the loop thread when the connection ends, so it has to be waited for.
    ASSERT_TRUE(testkit::wait_for([&] { return rec.error.load() != Error::None; }, std::chrono::seconds(20)));
    EXPECT_EQ(rec.error.load(), Error::Closed);
    std::vector<float> out(64);
    EXPECT_FALSE(audio::capture_read(rec, out).healthy);
    // A dead stream keeps its ring and Pulse; only stream_close releases them.
    EXPECT_TRUE(rec.open) << "the record stays until the program closes it";
    audio::stream_close(rec, nullptr);
}

}  // namespace

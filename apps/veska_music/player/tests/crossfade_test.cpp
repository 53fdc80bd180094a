// A crossfade heard on a private PipeWire's null sink: the players play on PulseAudio's
// output, the sink's monitor is recorded, and the strength of the two tones (440 and
// 660 Hz, by Goertzel's filter) shows the old song going down and the new one coming up
// along the fade's curves; two tracks that follow each other on an album switch without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/testing/tone.hpp"
#include "audio/audio.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace veska_music {
namespace {

constexpr int rate = 48000, window = 4800;  // 100 ms

double goertzel(std::span<const float> x, double freq) {
    return veska_music::testing::tone_strength(x, freq, rate);
}

struct Level {
    double low, high;  // 440 Hz, 660 Hz
};

double strongest(const std::vector<Level>& levels) {
    double full = 0;
    for (const Level& l : levels) full = std::max({full, l.low, l.high});
    return full;
}

std::string series(const std::vector<Level>& levels) {
    std::string out;
    for (const Level& l : levels)
        out += std::to_string(l.low).substr(0, 5) + "/" + std::to_string(l.high).substr(0, 5) + " ";
    return out;
}

struct MusicCrossfade : ::testing::Test {
    std::optional<testkit::Pipewire> pw;
    testkit::Temp_Dir dir{"music-crossfade"};
    State s;
    void SetUp() override {
        auto started = testkit::start_sound_server("cf");
        ASSERT_TRUE(started) << started.error();
        pw = std::move(*started);
        setenv("PULSE_SERVER", pw->pulse_server.c_str(), 1);
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
        Mpv& m = mpv();
        ASSERT_TRUE(mpv_load(m));
        ASSERT_TRUE(players_make(m, "pulse"));
        s.has_player = true;
    }
    void TearDown() override {
        for (int p : {0, 1}) player_cmd(p, {"stop"});
        unsetenv("PULSE_SERVER");
        if (pw) pw->stop();
    }
    std::string tone(const std::string& name, int freq, double seconds) {
        const std::string path = (dir.path / name).string();
        const std::string err = avprobe::testing::ffmpeg(
            {"-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(freq) + ":sample_rate=48000:duration=" + std::to_string(seconds), "-ac",
             "1", path});
        EXPECT_EQ(err, "");
        return path;
    }
    // A 440 Hz song of album "One" and then a 660 Hz one of `second_album`, tracks 1 and 2,
    // played with a two-second crossfade and recorded.
    std::vector<Level> play_pair(double first_s, const std::string& second_album, double second_s) {
        const std::string a = tone("a.ogg", 440, first_s), b = tone("b.ogg", 660, second_s);
        s.lib.tracks = {Track{.path = a, .title = "Low", .album = "One", .album_artist = "X", .track_no = 1},
                        Track{.path = b, .title = "High", .album = second_album, .album_artist = "X", .track_no = 2}};
        library_index(s.lib);
        s.crossfade = 2;
        std::vector<Level> levels = record({a, b});
        EXPECT_GT(strongest(levels), 0.05) << "the monitor heard the songs";
        return levels;
    }
    // Plays `paths` from the first, recording the monitor until both songs have played.
    std::vector<Level> record(const std::vector<std::string>& paths) {
        audio::Stream rec;
        EXPECT_EQ(audio::capture_open(rec, rate, 1, "cf.monitor", nullptr), audio::Error::None);
        play_list(s, paths, 0, false, "Two", "");
        std::vector<float> heard_samples, chunk(4096);
        double last[2] = {-100, -100};
        std::int64_t last_tick = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!s.ended && std::chrono::steady_clock::now() < until) {
            for (int p : {0, 1}) {
                Player_Report r;
                if (player_event(p, 0.005, last[p], r) == Event_Read::Report) heard(s, std::move(r));
            }
            if (s.fading && monotonic_ms() - last_tick >= 40) {
                last_tick = monotonic_ms();
                fade_step(s);
            }
            const audio::Read_Result got = audio::capture_read(rec, chunk);
            heard_samples.insert(heard_samples.end(), chunk.begin(), chunk.begin() + got.samples);
        }
        EXPECT_TRUE(s.ended) << "both songs played";
        audio::stream_close(rec, nullptr);
        std::vector<Level> out;
        for (std::size_t i = 0; i + window <= heard_samples.size(); i += window) {
            const std::span<const float> w(heard_samples.data() + i, window);
            out.push_back({goertzel(w, 440), goertzel(w, 660)});
        }
        return out;
    }
};

TEST_F(MusicCrossfade, TheOldSongGoesDownAsTheNewOneComesUp) {
    const std::vector<Level> levels = play_pair(6, "Two", 4);
    const double full = strongest(levels);
    // libmpv's volume is cubic: the tones stand at cos³ and sin³ of the fade's progress,
    // so their cube roots squared add up to one all through the overlap.
    std::vector<std::size_t> both;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i].low > 0.02 * full && levels[i].high > 0.02 * full) both.push_back(i);
    ASSERT_GE(both.size(), 10u) << "an overlap of about two seconds\n" << series(levels);
    // A window the sound server couldn't fill in its time (a machine too busy to keep up
    // plays a period twice or drops one) strays from the curves: a few such are the
    // machine's, not the fade's. A fade along other curves, or one that stalls or turns
    // back, strays in most of them.
    std::size_t off_curve = 0, turned = 0;
    for (std::size_t k = 0; k < both.size(); ++k) {
        const Level& now = levels[both[k]];
        if (std::abs(std::pow(now.low / full, 2.0 / 3) + std::pow(now.high / full, 2.0 / 3) - 1.0) > 0.12) ++off_curve;
        if (k > 0 && !(now.low < levels[both[k - 1]].low && now.high > levels[both[k - 1]].high)) ++turned;
    }
    EXPECT_LE(off_curve, both.size() / 4) << "windows off the fade's curves\n" << series(levels);
    EXPECT_LE(turned, both.size() / 4) << "the old song only goes down, the new one only comes up\n" << series(levels);
    EXPECT_LT(levels[both.back()].low, levels[both.front()].low / 4) << series(levels);
    EXPECT_GT(levels[both.back()].high, levels[both.front()].high * 4) << series(levels);
}

TEST_F(MusicCrossfade, AlbumTracksInOrderFollowEachOtherWithoutAFade) {
    const std::vector<Level> levels = play_pair(4, "One", 3);
    const double full = strongest(levels);
    std::size_t first = levels.size(), last = 0, both = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].low + levels[i].high > 0.5 * full) first = std::min(first, i), last = i;
        if (levels[i].low > 0.1 * full && levels[i].high > 0.1 * full) ++both;
    }
    EXPECT_LE(both, 1u) << "only the window where one ends and the next begins\n" << series(levels);
    ASSERT_LT(first, last);
    for (std::size_t i = first + 1; i < last; ++i)
        EXPECT_GT(levels[i].low + levels[i].high, 0.5 * full) << "no gap at " << i << "\n" << series(levels);
    EXPECT_GT(levels[last].high, 0.5 * full) << "the second track played\n" << series(levels);
}

}  // namespace
}  // namespace veska_music

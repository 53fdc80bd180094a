// The transport on real libmpv players with the null audio output: a generated album plays
// through gaplessly, the order following the players' path reports, a song cut short says
// so and keeps its real length, one that plays longer than listed keeps its real length, a
// folder moved after the scan is said once and the songs after it play, and a list of files
// that are not audio stops skipping after the fifth failure.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veska_music/library/scan.hpp"
#include "apps/veska_music/view/view.hpp"
#include "testkit/cost.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_music {
namespace {

using avprobe::testing::make_song;

// The process's real players, made once (they live as long as the process, as the
// program's do); each test starts them from a stop.
struct MusicEngine : ::testing::Test {
    testkit::Temp_Dir dir{"music-engine"};
    State s;
    std::vector<std::string> paths_heard;
    double last_time[2] = {-100, -100};

    void SetUp() override {
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
        Mpv& m = mpv();
        if (!m.player[0]) {
            ASSERT_TRUE(mpv_load(m));
            ASSERT_TRUE(players_make(m, "null"));
            ::unsetenv("PIPEWIRE_PROPS");  // what making the players set
        }
        for (int p : {0, 1}) {
            player_cmd(p, {"stop"});
            player_set(p, "pause", "yes");
        }
        // Reports of what the stop did are not this test's.
        for (int p : {0, 1}) {
            Player_Report r;
            while (player_event(p, 0, last_time[p], r) != Event_Read::Nothing) {
            }
        }
        s.has_player = true;
        s.window_open = true;
    }
    // Hands the players' reports to the transport until `done` holds or `limit` passes.
    bool pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            for (int p : {0, 1}) {
                Player_Report r;
                if (player_event(p, p == s.player ? 0.05 : 0, last_time[p], r) != Event_Read::Report) continue;
                if (r.who == s.player && r.what == Watched::Path && !r.text.empty() &&
                    (paths_heard.empty() || paths_heard.back() != r.text))
                    paths_heard.push_back(r.text);
                heard(s, std::move(r));
            }
        }
        return true;
    }
};

TEST_F(MusicEngine, AnAlbumPlaysThroughInOrder) {
    const std::filesystem::path music = dir.path / "music";
    std::filesystem::create_directories(music);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(make_song((music / ("0" + std::to_string(i) + ".ogg")).string(),
                            {{"title", "T" + std::to_string(i)},
                             {"album", "Gen"},
                             {"artist", "Tone"},
                             {"track", std::to_string(i) + "/3"}},
                            0.6),
                  "");
    Scan_Context ctx;
    ctx.folders = {music.string()};
    ctx.art_dir = (dir.path / "art").string();
    scan_folders(ctx, {});
    s.lib.tracks = std::move(ctx.tracks);
    library_index(s.lib);
    ASSERT_EQ(s.lib.albums.size(), 1u);
    const std::vector<std::string> album = album_paths(s.lib, 0);

    update(s, Msg{msg::Play_Album{0}});
    EXPECT_EQ(s.queued, "");
    ASSERT_TRUE(pump([&] { return s.queued == album[1]; })) << "the next song waits behind the first once it loaded";
    ASSERT_TRUE(pump([&] { return s.ended; })) << "heard " << paths_heard.size();
    EXPECT_EQ(paths_heard, album) << "each song once, in album order";
    EXPECT_EQ(s.order.current, album[2]);
    EXPECT_EQ(s.order.history, (std::vector<std::string>{album[0], album[1]}));
    EXPECT_TRUE(s.toasts.empty());
}

TEST_F(MusicEngine, ASongCutShortSaysSoKeepsItsRealLengthAndTheNextPlays) {
    const std::filesystem::path music = dir.path / "music";
    std::filesystem::create_directories(music);
    // The middle song claims 9 s at its front and holds its first third or so.
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(make_song((music / ("0" + std::to_string(i) + ".m4a")).string(),
                            {{"title", "T" + std::to_string(i)}, {"album", "Cut"}, {"track", std::to_string(i)}},
                            i == 2 ? 9.0 : 0.6, {}, {"-movflags", "+faststart"}),
                  "");
    const std::filesystem::path cut = music / "02.m4a";
    std::string bytes;
    {
        std::ifstream in(cut, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() * 2 / 5);
    Scan_Context ctx;
    ctx.folders = {music.string()};
    scan_folders(ctx, {});
    s.lib.tracks = std::move(ctx.tracks);
    library_index(s.lib);
    ASSERT_EQ(s.lib.albums.size(), 1u);
    const std::vector<std::string> album = album_paths(s.lib, 0);
    ASSERT_NEAR(library_length(s, album[1]), 9, 0.2) << "listed at the length it claims";

    update(s, Msg{msg::Play_Album{0}});
    ASSERT_TRUE(pump([&] { return s.ended; })) << "heard " << paths_heard.size();
    EXPECT_EQ(paths_heard, album) << "the song after it plays";
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_TRUE(s.toasts[0].text.starts_with("\u201cT2\u201d ends early: it stops at 0:0")) << s.toasts[0].text;
    EXPECT_TRUE(s.toasts[0].text.ends_with(", not at the 0:09 it claims")) << s.toasts[0].text;
    const double real = library_length(s, album[1]);
    EXPECT_GT(real, 1.5);
    EXPECT_LT(real, 6);
    std::vector<Track> saved;
    ASSERT_TRUE(library_load(saved));
    const auto kept = std::ranges::find(saved, album[1], &Track::path);
    ASSERT_NE(kept, saved.end());
    EXPECT_NEAR(kept->duration, real, 0.01) << "the library file keeps the real length";
    EXPECT_NEAR(s.lib.albums[0].length, 0.6 + real + 0.6, 0.2);
}

// An MP3 whose sample rate changes midway (two encodings one after the other, as ffmpeg
// writes them): its frames at the front make it look half as long as it plays.
TEST_F(MusicEngine, ASongThatPlaysLongerThanListedKeepsItsRealLength) {
    const std::filesystem::path music = dir.path / "music";
    std::filesystem::create_directories(music);
    const std::string front = (dir.path / "front.mp3").string(), back = (dir.path / "back.mp3").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-f", "lavfi", "-i", "sine=f=440:r=44100:d=2", "-b:a", "128k", "-ar", "44100",
                                   "-metadata", "title=Changes", front},
          std::vector<std::string>{"-f", "lavfi", "-i", "sine=f=440:r=22050:d=6", "-b:a", "32k", "-ar", "22050",
                                   "-write_xing", "0", "-id3v2_version", "0", back}}) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        const testkit::Run_Result r = testkit::run(argv);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const std::string song = (music / "changes.mp3").string();
    {
        std::ofstream out(song, std::ios::binary);
        out << std::ifstream(front, std::ios::binary).rdbuf() << std::ifstream(back, std::ios::binary).rdbuf();
    }
    Scan_Context ctx;
    ctx.folders = {music.string()};
    scan_folders(ctx, {});
    s.lib.tracks = std::move(ctx.tracks);
    library_index(s.lib);
    const double listed = library_length(s, song);
    ASSERT_GT(listed, 0);
    ASSERT_LT(listed, 5) << "listed at the length its front claims";

    play_path(s, song);
    ASSERT_TRUE(pump([&] { return s.ended; }));
    EXPECT_TRUE(s.toasts.empty()) << s.toasts[0].text;
    EXPECT_GT(library_length(s, song), 7) << "the length it played";
    std::vector<Track> saved;
    ASSERT_TRUE(library_load(saved));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NEAR(saved[0].duration, library_length(s, song), 0.01) << "the library file keeps it";
}

// The folder of the first songs moved away after the scan: Play on the Songs page says so
// once, naming the first file, the library drops them, and the first song still there plays.
TEST_F(MusicEngine, AFolderMovedAfterTheScanIsSaidOnceAndTheSongAfterItPlays) {
    const std::filesystem::path music = dir.path / "music", quiet = music / "Quiet Rooms";
    std::filesystem::create_directories(quiet);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(make_song((quiet / (std::to_string(i) + ".ogg")).string(),
                            {{"title", "Song " + std::to_string(i) + " of Quiet Rooms"},
                             {"album", "Quiet Rooms"},
                             {"artist", "Ann"},
                             {"track", std::to_string(i)}},
                            0.6),
                  "");
    ASSERT_EQ(
        make_song((music / "bright.ogg").string(), {{"title", "Bright"}, {"album", "Day"}, {"artist", "Bea"}}, 0.6),
        "");
    Scan_Context ctx;
    ctx.folders = {music.string()};
    scan_folders(ctx, {});
    s.lib.tracks = std::move(ctx.tracks);
    library_index(s.lib);
    relist(s);
    ASSERT_EQ(s.lib.tracks.size(), 4u);
    std::filesystem::rename(quiet, dir.path / "moved");

    update(s, Msg{msg::Play_Songs{false}});
    ASSERT_TRUE(pump([&] { return !paths_heard.empty() && paths_heard.back() == (music / "bright.ogg").string(); }))
        << "heard " << paths_heard.size();
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201cSong 1 of Quiet Rooms\u201d and 2 more songs are no longer there: " +
                                    (quiet / "1.ogg").string() + " and the others were moved or deleted");
    ASSERT_EQ(s.lib.tracks.size(), 1u);
    EXPECT_EQ(s.lib.tracks[0].title, "Bright");
    EXPECT_TRUE(s.rescan_wanted) << "the folders are read again";
    ASSERT_TRUE(pump([&] { return s.ended; }));
    EXPECT_EQ(s.toasts.size(), 1u);
}

TEST_F(MusicEngine, FiveUnplayableFilesInARowGiveFiveToastsThenSkippingStops) {
    std::vector<std::string> bad;
    for (int i = 1; i <= 7; ++i) {
        bad.push_back((dir.path / ("text" + std::to_string(i) + ".mp3")).string());
        std::ofstream(bad.back()) << "this is not a song, only words\n";
    }
    play_list(s, bad, 0, false, "Bad", "");
    ASSERT_TRUE(pump([&] { return s.toasts.size() >= 5; }));
    EXPECT_EQ(s.toasts.back().text, "\u201ctext5.mp3\u201d can't be played");
    EXPECT_EQ(s.order.current, bad[4]);
    // A sixth report would come at once if the player had gone on; give it a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    pump([&] { return std::chrono::steady_clock::now() > until || s.toasts.size() > 5; });
    EXPECT_EQ(s.toasts.size(), 5u);
    EXPECT_EQ(s.order.current, bad[4]) << "the player stays where it is";
}

// Where the sound output can't be opened (no sound server answers) the song is not played,
// and the toast says why.
TEST_F(MusicEngine, WithoutASoundServerTheToastSaysSo) {
    const std::string song = (dir.path / "tone.ogg").string();
    ASSERT_EQ(make_song(song, {{"title", "Tone"}}, 0.6), "");
    const testkit::Env_Guard nowhere("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    struct Output {
        Output() {
            for (int p : {0, 1}) player_set(p, "ao", "pulse");
        }
        ~Output() {
            for (int p : {0, 1}) player_set(p, "ao", "null");
        }
    } pulse;
    play_path(s, song);
    ASSERT_TRUE(pump([&] { return !s.toasts.empty(); }));
    EXPECT_EQ(s.toasts[0].text, "\u201ctone.ogg\u201d can't be played: no sound server is running");
    EXPECT_EQ(bar_labels(s).play, "Play") << "nothing plays";
}

// Songs whose tags hold 100,000 entries (libmpv took minutes over each, silent, and a song
// asked for meanwhile waited behind it), and songs whose tags are past every limit the cut
// once had (a Matroska Tags element, an MP4 ilst atom and an Opus comment packet of over
// 64 MiB, a FLAC's 100,000 comments after 128 padding blocks): each plays at once, its
// listed length heard, and the song asked for next plays at once too; then no thread of the
// players works on.
TEST_F(MusicEngine, ASongOfHundredThousandTagEntriesPlaysAtOnceAndSoDoesTheNext) {
    const std::string plain = (dir.path / "plain.flac").string();
    ASSERT_EQ(make_song(plain, {{"title", "Plain"}}, 30.0), "");
    struct Case {
        const char* name;
        int entries = 100'000;
        std::size_t value = 0;  // bytes of each entry's value: 0, the usual
    } cases[] = {{"big.opus"},
                 {"big.ogg"},
                 {"big.mka"},
                 {"big.mp3"},
                 {"big.two.mp3"},
                 {"big.m4a"},
                 {"big.flac"},
                 {"big.aiff"},
                 {"big.wav"},
                 {"huge.mka", 220'000, 300},
                 {"huge.m4a", 220'000, 300},
                 {"huge.opus", 220'000, 300},
                 {"padded.flac"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string big = (dir.path / c.name).string();
        ASSERT_EQ(std::string_view(c.name) == "padded.flac"
                      ? avprobe::testing::make_flac_after_padding(big, c.entries, 128, 128 * 64)
                      : avprobe::testing::make_song_with_entries(big, c.entries, c.value),
                  "");
        play_path(s, big);
        ASSERT_TRUE(pump([&] { return s.heard_path == big && s.duration > 0.9; }))
            << "heard " << s.heard_path << " of " << s.duration << " s";
        EXPECT_NEAR(s.duration, 1.0, 0.1);
        play_path(s, plain);
        ASSERT_TRUE(pump([&] { return s.heard_path == plain && s.position > 0; })) << "heard " << s.heard_path;
        EXPECT_TRUE(s.toasts.empty()) << s.toasts.front().text;
        std::filesystem::remove(big);
    }
    EXPECT_EQ(testkit::busy_threads(std::chrono::seconds(2)), std::vector<int>{});
}

// A file libmpv takes long to open, deaf to being told to stop (120,000 chapters): a song
// asked for after a second of it plays at once, on the other player, and the one held plays
// nothing once it is done.
TEST_F(MusicEngine, ASongAskedForWhileAnotherIsSlowToOpenPlaysAtOnce) {
    const std::string plain = (dir.path / "plain.flac").string();
    ASSERT_EQ(make_song(plain, {{"title", "Plain"}}, 30.0), "");
    const std::string slow = (dir.path / "slow.mka").string();
    ASSERT_EQ(avprobe::testing::make_song_with_chapters(slow, 120'000), "");
    play_path(s, slow);
    const std::int64_t held = s.player;
    ASSERT_TRUE(pump([&] {
        const std::int64_t since = s.opening_since[std::size_t(held)];
        return since != 0 && monotonic_ms() - since > 1000;
    })) << "still opening after a second";
    const auto asked = std::chrono::steady_clock::now();
    play_path(s, plain);
    ASSERT_TRUE(pump([&] { return s.heard_path == plain && s.position > 0; })) << "heard " << s.heard_path;
    EXPECT_NE(s.player, held);
    std::fprintf(stderr, "the song asked for played after %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    // Once the held player is done with its file it plays nothing.
    ASSERT_TRUE(pump([&] { return s.opening_since[std::size_t(held)] == 0; }, std::chrono::seconds(180)));
    int idle = 0;
    mpv().api.mpv_get_property(mpv().player[std::size_t(held)], "idle-active", MPV_FORMAT_FLAG, &idle);
    EXPECT_EQ(idle, 1) << "the held player plays nothing";
    EXPECT_EQ(s.heard_path, plain);
    EXPECT_TRUE(s.toasts.empty()) << s.toasts.front().text;
}

}  // namespace
}  // namespace veska_music

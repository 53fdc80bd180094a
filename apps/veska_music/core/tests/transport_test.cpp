// The transport, the crossfade and the media-player commands against a recording stand-in
// for libmpv's table: what each player is told when songs start, follow each other, fail,
// pause, seek and fade, and when a controller on a private bus asks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include <poll.h>

#include <atomic>
#include <thread>

#include "apps/mpris/mpris.hpp"
#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veska_music/view/view.hpp"
#include "dbus/connection.hpp"
#include "testkit/testkit.hpp"

namespace veska_music {
namespace {

// The log of calls made to the players, one string per call, starting with the player's number. It
// is global because the two functions below are plain function pointers and cannot reach the
// fixture. Tests clear it just before the step they check.
std::vector<std::string> told;

// Turns the made-up handle back into an index: 0x1000 gives 0 and 0x2000 gives 1. The handles are
// only numbers and must not be dereferenced.
int player_of(mpv_handle* h) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(h) / 0x1000) - 1;
}
// Returning 0 is libmpv's success code, so failures in these tests come from reports, not from
// this call.
int fake_set(mpv_handle* h, const char* name, const char* value) {
    told.push_back(std::to_string(player_of(h)) + " " + name + "=" + value);
    return 0;
}
// The argument array ends with a null pointer, as libmpv requires. The words are joined by spaces,
// giving for example "0 loadfile /m/3.flac replace".
int fake_command(mpv_handle* h, const char** args) {
    std::string line = std::to_string(player_of(h));
    for (; *args; ++args) line += std::string(" ") + *args;
    told.push_back(line);
    return 0;
}

// Two stand-in players in the process's binding for one test, and an album of five songs
// (30 s each) in a library; the data folder is a temporary one.
struct MusicTransport : ::testing::Test {
    // The binding is shared by the whole process, so SetUp keeps the old one here and TearDown
    // puts it back for the tests that follow.
    Mpv saved;
    testkit::Temp_Dir dir{"music-transport"};
    State s;
    void SetUp() override {
        saved = mpv();
        // Starts from an empty binding, then fills in just the two calls that are recorded and the
        // two handles.
        mpv() = Mpv{};
        mpv().api.mpv_set_property_string = fake_set;
        mpv().api.mpv_command = fake_command;
        mpv().player = {reinterpret_cast<mpv_handle*>(0x1000), reinterpret_cast<mpv_handle*>(0x2000)};
        // Starting a song saves the session, so the data folder has to be the temporary one before
        // a test plays anything.
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
        fresh();
    }
    // A new state with the library of the album and the other song.
    void fresh() {
        // Song i ends up at index i - 1 of lib.tracks, and the other album's song at index 5. That
        // last one has no duration, which matters to tests that time a fade.
        s = State{};
        for (int i = 1; i <= 5; ++i)
            s.lib.tracks.push_back(Track{.path = "/m/" + std::to_string(i) + ".flac",
                                         .title = "Song " + std::to_string(i),
                                         .album = "Al",
                                         .album_artist = "Ar",
                                         .track_no = i,
                                         .duration = 30});
        s.lib.tracks.push_back(Track{.path = "/o/x.flac", .title = "Other", .album = "B", .album_artist = "Ar"});
        // The index and the visible rows are derived from lib.tracks, so both are rebuilt after
        // the tracks change, index first.
        library_index(s.lib);
        relist(s);
        // No real player is opened here, so the flag is set by hand.
        s.has_player = true;
        told.clear();
    }
    void TearDown() override { mpv() = saved; }
    // The library's songs as files in the test's folder ("/m/3.flac" becomes song(3)).
    void songs_on_disk() {
        for (Track& t : s.lib.tracks) {
            // The leading slash is cut because joining a folder with an absolute path yields the
            // absolute path alone: "/m/3.flac" would otherwise stay outside the temporary folder.
            t.path = (dir.path / t.path.substr(1)).string();
            std::filesystem::create_directories(std::filesystem::path(t.path).parent_path());
            std::ofstream(t.path) << "a song";
        }
        // The lookup by path still holds the old paths until it is rebuilt.
        library_index(s.lib);
        relist(s);
    }
    std::string song(int i) const { return (dir.path / "m" / (std::to_string(i) + ".flac")).string(); }
    // Gives an index into lib.albums. A path outside the library makes at() throw, which fails the
    // test instead of reading a wrong album.
    std::int64_t album_of(std::string_view path) {
        return s.lib.album_of[static_cast<std::size_t>(s.lib.by_path.at(std::string(path)))];
    }
    // Sends a property report as if from the player now heard. It reads s.player at the time of
    // the call, so after a fade has begun the report comes from the incoming player.
    Cmd report(Watched what, double f = 0, bool flag = false, std::string text = {}) {
        return heard(s, Player_Report{.who = s.player, .what = what, .f = f, .flag = flag, .text = std::move(text)});
    }
};

TEST_F(MusicTransport, AnAlbumPlaysGaplesslyAndTheOrderFollowsThePlayer) {
    // The path is in the library, so the list becomes its album, starting at the third song.
    play_path(s, "/m/3.flac");
    EXPECT_EQ(s.playing_name, "Al");
    EXPECT_EQ(s.order.current, "/m/3.flac");
    EXPECT_EQ(told, (std::vector<std::string>{"0 pause=no", "0 loadfile /m/3.flac replace", "0 loop-file=no"}));
    EXPECT_EQ(s.queued, "") << "nothing behind a file that has not loaded yet";
    told.clear();
    heard(s, Player_Report{.who = 0, .loaded = true});
    // start=none undoes any start position, which would otherwise apply to the next file too.
    // playlist-clear keeps the playing file and drops what was behind it, so the append leaves
    // exactly one song waiting.
    EXPECT_EQ(told, (std::vector<std::string>{"0 start=none", "0 playlist-clear", "0 loadfile /m/4.flac append"}));
    EXPECT_EQ(s.queued, "/m/4.flac");
    report(Watched::Path, 0, false, "/m/3.flac");
    told.clear();
    // A position other than 0 is set first, so the reset to 0 after the change of song can be
    // seen.
    report(Watched::Time_Pos, 12);
    report(Watched::Path, 0, false, "/m/4.flac");  // the player went on by itself
    EXPECT_EQ(s.order.current, "/m/4.flac");
    EXPECT_EQ(s.position, 0);
    // Following the player also queues the song after, which keeps the whole album gapless.
    EXPECT_EQ(s.queued, "/m/5.flac");
    EXPECT_EQ(told, (std::vector<std::string>{"0 playlist-clear", "0 loadfile /m/5.flac append"}));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "tanvo/music/state.conf")) << "a new song saves the session";

    report(Watched::Path, 0, false, "/m/5.flac");
    told.clear();
    report(Watched::Eof_Reached, 0, true);
    EXPECT_TRUE(s.ended) << "nothing after the last song";
    EXPECT_TRUE(told.empty());
    // With ended set, Play cannot just unpause; the list begins again at its first song, although
    // song 5 was current.
    play_pause(s);
    EXPECT_EQ(s.order.current, "/m/1.flac") << "Play after the end plays the list again";

    // Outside the library there is no album to play, so the name comes from the file name without
    // its extension and nothing is queued.
    play_path(s, "/tmp/loose one.ogg");
    EXPECT_EQ(s.playing_name, "loose one");
    EXPECT_EQ(s.queued, "");
}

// The bar's total time is the library's length from the start of a song until the player
// has measured the file, including a song the player went on to by itself and the song a
// crossfade brings in; a file outside the library has none to show.
TEST_F(MusicTransport, ASongsLengthIsTheLibrarysUntilThePlayerMeasuresIt) {
    s.lib.tracks[3].duration = 45;  // /m/4.flac
    play_path(s, "/m/3.flac");
    EXPECT_EQ(s.duration, 30) << "nothing heard from the player yet";
    // From here the player's 31.5 replaces the library's 30 for this song; the next report of 0
    // means not known yet and must not wipe it.
    report(Watched::Duration, 31.5);
    EXPECT_EQ(s.duration, 31.5) << "the player's measure wins";
    report(Watched::Duration, 0);
    EXPECT_EQ(s.duration, 31.5) << "a file not measured yet keeps what is known";
    heard(s, Player_Report{.who = 0, .loaded = true});
    report(Watched::Path, 0, false, "/m/3.flac");
    report(Watched::Path, 0, false, "/m/4.flac");  // gaplessly on to the next
    EXPECT_EQ(s.duration, 45);

    s.crossfade = 3;
    const std::vector<std::string> two = {"/m/4.flac", "/m/1.flac"};
    // The arguments are the list, the index to start at, shuffle, the name shown and the source to
    // resume from. Songs 4 and 1 are not neighours in the album's order, so this pair fades.
    play_list(s, two, 0, false, "Two", "");
    s.paused = false;
    // No duration was reported for this song, so the library's 45 counts: the 3 second fade is due
    // from 42, and 43 is past it.
    report(Watched::Time_Pos, 43);
    ASSERT_TRUE(s.fading) << "the fade is timed by the library's length";
    EXPECT_EQ(s.order.current, "/m/1.flac");
    EXPECT_EQ(s.duration, 30) << "the song fading in";

    // No library entry and no report yet: the length must drop to 0 instead of keeping the last
    // song's 30.
    play_path(s, "/tmp/loose one.ogg");
    EXPECT_EQ(s.duration, 0);
}

TEST_F(MusicTransport, FilesThatFailAreSkippedFourTimesThenPlaybackStays) {
    // The files have to exist: a failed song whose file is missing is treated as gone and is not
    // counted as a failure.
    songs_on_disk();
    play_path(s, song(1));
    // Failures 1 to 4 move on, from song 1 up to song 5; the fifth adds its toast but starts
    // nothing.
    for (int i = 1; i <= 5; ++i) {
        told.clear();
        heard(s, Player_Report{.who = s.player, .failed = true});
        EXPECT_EQ(s.toasts.size(), static_cast<std::size_t>(i));
        if (i < 5) EXPECT_EQ(s.order.current, song(i + 1));
    }
    EXPECT_EQ(s.toasts.front().text, "\u201cSong 1\u201d can't be played") << "named by its title";
    EXPECT_EQ(s.order.current, song(5));
    EXPECT_TRUE(s.paused) << "nothing plays after the fifth";
    EXPECT_TRUE(told.empty()) << "the fifth failure in a row skips nothing";
    EXPECT_EQ(bar_labels(s).play, "Play") << "nothing plays";
    // One file that loads clears the count, so the limit applies to failures in a row.
    heard(s, Player_Report{.who = s.player, .loaded = true});
    EXPECT_EQ(s.failures, 0);
    // 1 - s.player is the other of the two players, whose late failure must not add a toast or
    // skip a song.
    heard(s, Player_Report{.who = 1 - s.player, .failed = true});
    EXPECT_EQ(s.toasts.size(), 5u) << "the other player's reports change nothing";
}

// Songs whose files went away since the scan (deleted, or their folder moved) fail to load:
// they and the gone ones after them are said once in one toast naming the first file, dropped
// from the library, the folders are read again, and the next song there plays; with none
// left, nothing plays and the bar does not show a song as playing.
TEST_F(MusicTransport, SongsGoneSinceTheScanAreSaidOnceAndTheNextThereFollows) {
    // In the toasts, @1 marks where the path of song 1 goes, as the temporary folder is known only
    // at run time.
    const struct Case {
        std::vector<int> gone;
        int plays;  // 0: none
        std::string toast;
    } cases[] = {
        {{1}, 2, "\u201cSong 1\u201d is no longer there: @1 was moved or deleted"},
        {{1, 2, 3},
         4,
         "\u201cSong 1\u201d and 2 more songs are no longer there: @1 and the others were moved or deleted"},
        {{1, 2}, 3, "\u201cSong 1\u201d and 1 more song are no longer there: @1 and the others were moved or deleted"},
        {{1, 2, 3, 4, 5},
         0,
         "\u201cSong 1\u201d and 4 more songs are no longer there: @1 and the others were moved or deleted"},
    };
    for (const Case& c : cases) {
        // The case before deleted files and dropped tracks, so library and files are made anew.
        fresh();
        songs_on_disk();
        const std::size_t songs = s.lib.tracks.size();
        // Removed after the library was indexed, so the library still lists them and playing the
        // album tries the first one.
        for (int i : c.gone) std::filesystem::remove(song(i));
        update(s, Msg{msg::Play_Album{album_of(song(1))}});
        told.clear();
        // A single failure is reported even when three or five songs are gone, so the others have
        // to be found missing on disk, not by trying to load them one at a time.
        update(s, Msg{msg::Player_Event{Player_Report{.who = s.player, .failed = true}}});
        std::string want = c.toast;
        // Replaces the two characters of the marker; each toast in the table contains it once.
        want.replace(want.find("@1"), 2, song(1));
        ASSERT_EQ(s.toasts.size(), 1u) << want;
        EXPECT_EQ(s.toasts[0].text, want);
        EXPECT_EQ(s.lib.tracks.size(), songs - c.gone.size()) << "dropped from the library";
        for (int i : c.gone) EXPECT_FALSE(s.lib.by_path.contains(song(i)));
        EXPECT_TRUE(s.scanning) << "and the folders read again";
        if (c.plays) {
            EXPECT_EQ(s.order.current, song(c.plays));
            // The jump goes straight to the first song still there: with 1, 2 and 3 gone, song 4
            // is loaded.
            EXPECT_NE(std::ranges::find(told, "0 loadfile " + song(c.plays) + " replace"), told.end());
            EXPECT_TRUE(s.loaded && !s.paused);
        } else {
            // With nothing left to load, the player is told to stop explicitly, and the state must
            // agree that no song is loaded.
            EXPECT_NE(std::ranges::find(told, "0 stop"), told.end());
            EXPECT_FALSE(s.loaded) << "the bar shows no song";
            EXPECT_TRUE(s.paused);
        }
    }
}

// A gapless next song whose file went away fails before the player says it moved on: it is
// the one said to be gone, not the song before it, and the one after it plays.
TEST_F(MusicTransport, AGaplessNextSongThatWentAwayIsTheOneSaidGone) {
    songs_on_disk();
    play_path(s, song(1));
    // The loaded report is what queues song 2 behind song 1, so it must come before the file is
    // removed.
    heard(s, Player_Report{.who = s.player, .loaded = true});
    report(Watched::Path, 0, false, song(1));
    ASSERT_EQ(s.queued, song(2));
    std::filesystem::remove(song(2));
    told.clear();
    // The report carries no path and the order still stands at song 1, whose file exists. The song
    // at fault has to be found through what was queued.
    heard(s, Player_Report{.who = s.player, .failed = true});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201cSong 2\u201d is no longer there: " + song(2) + " was moved or deleted");
    EXPECT_EQ(s.order.current, song(3));
    EXPECT_NE(std::ranges::find(told, "0 loadfile " + song(3) + " replace"), told.end());
    EXPECT_EQ(s.failures, 0) << "a gone song is not a failure to play";
}

// A song that plays to its end at another length than the library lists keeps what was
// heard: shorter is said, longer (a sample rate that changes midway) is only measured.
TEST_F(MusicTransport, ASongThatEndsAtAnotherLengthKeepsItsRealOne) {
    // The library lists 30 s. 12 and 41 are far enough off to replace it, and only the shorter one
    // is told; 29 and 31.5 are within a small margin, so 30 stays.
    const struct Case {
        double heard;
        double kept;
        bool told;
    } cases[] = {{12, 12, true}, {41, 41, false}, {29, 30, false}, {31.5, 30, false}};
    for (const Case& c : cases) {
        fresh();
        // A list of one song means nothing is queued, so the end of the file is really the end of
        // playback.
        const std::vector<std::string> one = {"/m/5.flac"};
        play_list(s, one, 0, false, "One", "");
        // The last position heard before the end is taken as the song's real length.
        report(Watched::Time_Pos, c.heard);
        report(Watched::Eof_Reached, 0, true);
        EXPECT_DOUBLE_EQ(library_length(s, "/m/5.flac"), c.kept) << c.heard;
        // The album's total has to follow its song: with 12 heard it is 4 * 30 + 12 = 132.
        EXPECT_DOUBLE_EQ(s.lib.albums[static_cast<std::size_t>(album_of("/m/5.flac"))].length, 4 * 30 + c.kept);
        EXPECT_EQ(s.toasts.size(), c.told ? 1u : 0u) << c.heard;
        // Hides the fixture's member of the same name inside this loop; here it receives the
        // tracks read from the library file.
        std::vector<Track> saved;
        if (c.kept != 30) {
            ASSERT_TRUE(library_load(saved));
            const auto t = std::ranges::find(saved, std::string("/m/5.flac"), &Track::path);
            ASSERT_NE(t, saved.end());
            EXPECT_DOUBLE_EQ(t->duration, c.kept) << "kept in the library file";
        }
    }
}

// Where no sound output can be opened no song plays: the toast says why, as the sound
// recorder does, and the list is not skipped through.
TEST_F(MusicTransport, WithoutASoundServerItSaysSoAndSkipsNothing) {
    play_path(s, "/m/1.flac");
    told.clear();
    // The same failed report as for a bad file, but with no_sound set the reason lies outside the
    // song, so the next one would fail as well.
    heard(s, Player_Report{.who = s.player, .failed = true, .no_sound = true});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201cSong 1\u201d can't be played: no sound server is running");
    EXPECT_EQ(s.order.current, "/m/1.flac");
    EXPECT_TRUE(told.empty());
    // The bar offers Play, not Pause, even as the player says it is not paused; Play tries
    // the song again.
    report(Watched::Pause, 0, false);
    // The label cannot follow the player's pause flag alone, since that now says not paused while
    // nothing sounds.
    EXPECT_EQ(bar_labels(s).play, "Play");
    // As the song failed, Play loads it again instead of changing the pause.
    play_pause(s);
    EXPECT_EQ(s.order.current, "/m/1.flac");
    EXPECT_EQ(bar_labels(s).play, "Pause") << "trying it";
}

TEST_F(MusicTransport, APauseWithoutAWindowSchedulesTheIdleExit) {
    play_path(s, "/m/1.flac");
    EXPECT_EQ(report(Watched::Pause, 0, true).core.kind, veska::Cmd_Kind::None) << "the window is open";
    // Back to playing first, so the report after the window closes is a real change to paused.
    report(Watched::Pause, 0, false);
    s.window_open = false;
    const Cmd c = report(Watched::Pause, 0, true);
    // The exit is a delayed command, not an immediate one, leaving time to go on playing or reopen
    // the window.
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(c.core.delay_ms, idle_quit_ms);
    EXPECT_EQ(update(s, Msg{msg::Idle_Quit{}}).core.kind, veska::Cmd_Kind::Quit);
    // The window may open while the delay runs, so the message checks again when it arrives and
    // then does nothing.
    s.window_open = true;
    EXPECT_EQ(update(s, Msg{msg::Idle_Quit{}}).core.kind, veska::Cmd_Kind::None);
}

TEST_F(MusicTransport, PreviousAndSeek) {
    play_path(s, "/m/1.flac");
    // Moving on to song 2 gives the history one entry for previous to go back to.
    next(s);
    s.position = 3.5;
    told.clear();
    previous(s);
    EXPECT_EQ(told, std::vector<std::string>{"0 seek 0.000 absolute"}) << "past 3 s the song restarts";
    // Below the 3 second mark previous goes back in the history, here from song 2 to song 1, which
    // uses up its one entry.
    s.position = 2;
    previous(s);
    EXPECT_EQ(s.order.current, "/m/1.flac");
    told.clear();
    previous(s);
    EXPECT_EQ(told, std::vector<std::string>{"0 seek 0.000 absolute"}) << "no history: restart";
    // A negative position is held at 0, while 12.3456 is sent with three decimals as 12.346.
    seek(s, -4);
    EXPECT_EQ(s.position, 0);
    seek(s, 12.3456);
    EXPECT_EQ(told.back(), "0 seek 12.346 absolute");
    told.clear();
    // Starts a song paused at a given place, as a resume needs. Pause and start are set before
    // loadfile; the other way round the file could sound from its beginning first.
    begin(s, "/m/1.flac", true, 12.5);
    EXPECT_EQ(told, (std::vector<std::string>{"0 pause=yes", "0 start=12.500", "0 loadfile /m/1.flac replace",
                                              "0 loop-file=no"}));
}

TEST_F(MusicTransport, WhatCrossfadesAndWhatStaysGapless) {
    s.crossfade = 5;
    // Index 2 makes song 3 the current one, and each case asks how it would pass to the given next
    // song.
    order_play(s.order, album_paths(s.lib, album_of("/m/1.flac")), 2);
    // The first two rows differ in shuffle alone: song 4 follows song 3 on the album, so they stay
    // gapless in album order but fade when shuffled.
    struct Case {
        bool shuffle;
        Repeat repeat;
        std::string next;
        bool fades;
    };
    const Case cases[] = {
        {false, Repeat::Off, "/m/4.flac", false},  // the album's next track
        {true, Repeat::Off, "/m/4.flac", true},    // the same pair shuffled
        {false, Repeat::Off, "/m/2.flac", true},   // the album backwards
        {false, Repeat::Off, "/o/x.flac", true},   // another album
        {false, Repeat::Off, "/else.ogg", true},   // outside the library
        {false, Repeat::One, "/o/x.flac", false},  // the song loops
        {false, Repeat::Off, "", false},
    };
    for (const Case& c : cases) {
        // The flags are written straight into the order, so the song being asked about stays song
        // 3 throughout.
        s.order.shuffle = c.shuffle;
        s.order.repeat = c.repeat;
        EXPECT_EQ(fades_into(s, c.next), c.fades) << c.next << " shuffle " << c.shuffle;
    }
    s.order.shuffle = false;
    s.order.repeat = Repeat::Off;
    // A crossfade of 0 turns fading off even between two albums, a pair that faded above.
    s.crossfade = 0;
    EXPECT_FALSE(fades_into(s, "/o/x.flac"));
}

TEST_F(MusicTransport, AFadeFollowsTheEqualPowerCurveOnTheMonotonicClock) {
    s.crossfade = 5;
    const std::vector<std::string> two = {"/m/1.flac", "/o/x.flac"};
    // The two songs come from different albums, so the change between them is a fade.
    play_list(s, two, 0, false, "Two", "");
    told.clear();
    heard(s, Player_Report{.who = 0, .loaded = true});
    // No loadfile with append here: a queued song would begin by itself in the same player, while
    // a fade needs it in the other one.
    EXPECT_EQ(told, std::vector<std::string>{"0 start=none"}) << "the next song will fade in, not follow gaplessly";
    s.paused = false;
    // With a 5 second fade a song must last at least 10. At 9 there is no fade, though just half a
    // second is left.
    report(Watched::Duration, 9);
    report(Watched::Time_Pos, 8.5);
    EXPECT_FALSE(s.fading) << "a song shorter than twice the fade never fades out";
    // Exactly twice the fade is long enough. At 4.9 there are 5.1 s left, too early; at 5.0
    // exactly 5 s are left and the fade begins.
    report(Watched::Duration, 10);
    report(Watched::Time_Pos, 4.9);
    EXPECT_FALSE(s.fading);
    told.clear();
    report(Watched::Time_Pos, 5.0);
    ASSERT_TRUE(s.fading);
    // The roles change at the start of the fade: s.player is already the incoming player, and
    // fade_from remembers the outgoing one.
    EXPECT_EQ(s.player, 1);
    EXPECT_EQ(s.fade_from, 0);
    EXPECT_DOUBLE_EQ(s.fade_len, 5);
    EXPECT_EQ(s.order.current, "/o/x.flac");
    // The volume is set to 0 before the file is loaded, so the new song cannot burst in at full
    // volume.
    EXPECT_EQ(told, (std::vector<std::string>{"1 volume=0.0", "1 loop-file=no", "1 pause=no",
                                              "1 loadfile /o/x.flac replace"}));
    heard(s, Player_Report{.who = 0, .what = Watched::Path, .text = "/m/1.flac"});
    EXPECT_EQ(s.order.current, "/o/x.flac") << "the fading player is not heard";

    // Steps are given as times counted from this start, in milliseconds, so the test needs no
    // waiting.
    const std::int64_t t0 = s.fade_began;
    s.volume = 80;
    told.clear();
    fade_step_at(s, t0 + 2500);
    // 2500 of 5000 ms is halfway, where the sine and cosine of pi/4 are equal: both players get 80
    // * 0.7071, sent as 56.6.
    const double half = 80 * std::sin(std::numbers::pi / 4);
    EXPECT_EQ(told, (std::vector<std::string>{"1 volume=" + fixed(half, 1), "0 volume=" + fixed(half, 1)}));
    s.muted = true;
    told.clear();
    fade_step_at(s, t0 + 3000);
    EXPECT_EQ(told, (std::vector<std::string>{"1 volume=0.0", "0 volume=0.0"})) << "muted: silence on both";
    s.muted = false;
    told.clear();
    // Past the end of the 5000 ms the curve is held at its final values, then the old player is
    // stopped and the new one gets its normal volume and loop setting.
    fade_step_at(s, t0 + 6000);
    EXPECT_FALSE(s.fading);
    EXPECT_EQ(told,
              (std::vector<std::string>{"1 volume=80.0", "0 volume=0.0", "0 stop", "1 volume=80.0", "1 loop-file=no"}));
    told.clear();
    // A step that comes late, after the fade is over, must not touch the players.
    fade_step_at(s, t0 + 7000);
    EXPECT_TRUE(told.empty());
}

TEST_F(MusicTransport, InterruptingAFadeStopsTheOldPlayerAtOnce) {
    s.crossfade = 3;
    const std::vector<std::string> two = {"/m/1.flac", "/o/x.flac"};
    play_list(s, two, 0, false, "Two", "");
    s.paused = false;
    // Sets 30 again by report, because the fade is timed from this length.
    report(Watched::Duration, 30);
    report(Watched::Time_Pos, 29.8);  // late: only the time left, but at least half a second
    ASSERT_TRUE(s.fading);
    // Only 0.2 s of the song are left at 29.8, so the length is raised to the minimum of 0.5
    // instead of the 3 s set.
    EXPECT_DOUBLE_EQ(s.fade_len, 0.5);
    told.clear();
    play_pause(s);
    EXPECT_FALSE(s.fading);
    // Player 1 was still near silence, so its volume is put back to full before the pause;
    // otherwise it would resume too quiet.
    EXPECT_EQ(told, (std::vector<std::string>{"0 stop", "1 volume=100.0", "1 loop-file=no", "1 pause=yes"}));
}

TEST_F(MusicTransport, WhatEachPlayMessageStartsAndHowItIsNamed) {
    struct Case {
        Msg m;
        std::string current, name, from;
        std::size_t length;
    };
    const std::int64_t ar = artist_index(s.lib, "Ar");
    // A negative index means the artist was not found and would be used as an array index below.
    ASSERT_GE(ar, 0);
    // The album page's key decides which songs Song_List::Album refers to in the cases below.
    s.album_key = s.lib.albums[static_cast<std::size_t>(album_of("/m/1.flac"))].key;
    // The cases run in order on one State. The two with an index out of range expect what the
    // Play_Song case before them left: song 3 of the five-song album, reached by the zero-based
    // index 2.
    const Case cases[] = {
        {Msg{msg::Play_Album{album_of("/o/x.flac")}}, "/o/x.flac", "B", "", 1},
        {Msg{msg::Play_Artist{ar, false}},
         s.lib
             .tracks[static_cast<std::size_t>(
                 s.lib.albums[static_cast<std::size_t>(s.lib.artists[static_cast<std::size_t>(ar)].albums[0])]
                     .tracks[0])]
             .path,
         "Ar", "artist:Ar", 6},
        {Msg{msg::Play_Songs{false}}, s.lib.tracks[static_cast<std::size_t>(s.rows.songs[0])].path, "Songs", "songs",
         6},
        {Msg{msg::Play_Song{static_cast<std::uint8_t>(Song_List::Album), 2}}, "/m/3.flac", "Al", "", 5},
        {Msg{msg::Play_Album{99}}, "/m/3.flac", "Al", "", 5},  // outside: nothing changes
        {Msg{msg::Play_Song{static_cast<std::uint8_t>(Song_List::Songs), 6}}, "/m/3.flac", "Al", "", 5},
    };
    for (const Case& c : cases) {
        update(s, c.m);
        EXPECT_EQ(s.order.current, c.current) << c.name;
        EXPECT_EQ(s.playing_name, c.name);
        EXPECT_EQ(s.playing_from, c.from) << c.name;
        // Six is the whole library, five songs of one album and one of the other, both by the same
        // album artist.
        EXPECT_EQ(s.order.list.size(), c.length) << c.name;
    }
    update(s, Msg{msg::Play_Songs{true}});
    EXPECT_TRUE(s.order.shuffle);
    EXPECT_EQ(s.order.perm.size(), 6u);
    // The setting goes to player 1 as well, though it is not the one playing, since a later fade
    // would bring it in.
    EXPECT_NE(std::ranges::find(told, "1 replaygain=track"), told.end()) << "shuffled songs level by track";
}

TEST_F(MusicTransport, APauseCueEndsAFadeAndPauses) {
    s.crossfade = 3;
    const std::vector<std::string> two = {"/m/1.flac", "/o/x.flac"};
    play_list(s, two, 0, false, "Two", "");
    s.paused = false;
    report(Watched::Duration, 30);
    // 2.5 s are left, less than the 3 second fade, so the fade starts here.
    report(Watched::Time_Pos, 27.5);
    ASSERT_TRUE(s.fading);
    told.clear();
    // Ends the fade as a press on pause does: the outgoing player is stopped, and the incoming one
    // gets its full volume back and is paused.
    update(s, Msg{msg::Pause_Cue{pausecue::Cue::Headphones_Gone}});
    EXPECT_FALSE(s.fading);
    EXPECT_EQ(told, (std::vector<std::string>{"0 stop", "1 volume=100.0", "1 loop-file=no", "1 pause=yes"}));
    // Set by hand, because the recorded players send no pause report in answer to the command.
    s.paused = true;
    told.clear();
    update(s, Msg{msg::Pause_Cue{pausecue::Cue::Sleeping}});
    EXPECT_TRUE(told.empty()) << "nothing plays: nothing to pause";
}

TEST_F(MusicTransport, SettingsMessagesTellThePlayersAndSave) {
    play_path(s, "/m/1.flac");
    told.clear();
    // Out-of-range values are limited before they reach the players: 150 becomes 100, and further
    // down a crossfade of 30 becomes 12.
    update(s, Msg{msg::Set_Volume{150}});
    EXPECT_EQ(s.volume, 100);
    update(s, Msg{msg::Toggle_Shuffle{}});
    EXPECT_TRUE(s.order.shuffle);
    // Song 1 is at index 0 of the list. Keeping it first means turning shuffle on does not
    // interrupt it and the rest still follows.
    EXPECT_EQ(s.order.perm.at(0), 0) << "the playing song heads the permutation";
    // Two steps lead from Off through All to One.
    update(s, Msg{msg::Cycle_Repeat{}});
    update(s, Msg{msg::Cycle_Repeat{}});
    EXPECT_EQ(s.order.repeat, Repeat::One);
    update(s, Msg{msg::Set_Crossfade{30}});
    EXPECT_EQ(s.crossfade, 12);
    EXPECT_EQ(told[0], "0 volume=100.0");
    EXPECT_NE(std::ranges::find(told, "1 replaygain=track"), told.end()) << "both players";
    // Looping inside the player belongs to Repeat::One. A count of one shows that the step through
    // All did not send it.
    EXPECT_EQ(std::ranges::count(told, "0 loop-file=inf"), 1);
    // Reads the real file, to show that the settings messages write the session without a separate
    // save.
    std::ifstream in(dir.path / "tanvo/music/state.conf");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("shuffle=1\nrepeat=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("crossfade=12\n"), std::string::npos) << text;
}

// The program's side of the bus: the module published on a private bus, a controller
// connection, and the ring drained by bus_commands as the update step does.
struct MusicBus : MusicTransport {
    // Empty until SetUp has started the bus; held by the fixture so that the private bus lives as
    // long as the test.
    std::optional<testkit::Dbus_Session> bus;
    dbus::Connection_Ptr controller;
    void SetUp() override {
        // The base comes first, as it makes the state, the recorded players and the data folder
        // that the rest builds on.
        MusicTransport::SetUp();
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        // Must be set before mpris::init and connect_session, so both join the private bus and not
        // the user's own.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        ASSERT_EQ(mpris::init(mpris::Build::Music), mpris::Init::Published);
        s.on_bus = true;
        auto c = dbus::connect_session();
        ASSERT_TRUE(c);
        controller = std::move(*c);
    }
    void TearDown() override {
        // After the shutdown the ring is emptied, because it outlives the fixture and leftover
        // commands would be applied in the next test.
        mpris::shutdown();
        while (mpris::take()) {
        }
        MusicTransport::TearDown();
    }
    // Makes the blocking call while a thread serves the module, as the program's listener does.
    dbus::Call_Result served_call(dbus::Message m) {
        // The call blocks this thread until the reply comes, and the module replies only when
        // process() runs. Without the second thread it would wait out its 5000 ms.
        std::atomic<bool> done{false};
        std::thread serve([&] {
            while (!done) {
                // The 20 ms limit lets the loop look at done again even when no message arrives.
                pollfd p{.fd = mpris::fd(), .events = POLLIN, .revents = 0};
                if (poll(&p, 1, 20) > 0) mpris::process();
            }
        });
        dbus::Call_Result r = dbus::call(*controller, m, 5000);
        done = true;
        // Joined before returning, so the module is not being served from another thread while the
        // test goes on to drain commands.
        serve.join();
        return r;
    }
    // Sends the calls without waiting for answers; the answer to a Ping behind them comes
    // only once the module has read them all.
    void send(std::vector<dbus::Message> calls) {
        for (dbus::Message& m : calls) {
            // Nobody reads replies to these calls, so the module is asked not to send them.
            m.flags |= dbus::No_Reply_Expected;
            ASSERT_TRUE(dbus::send(*controller, m));
        }
        const dbus::Call_Result r = served_call(dbus::method_call(
            "org.mpris.MediaPlayer2.tanvomusic", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Peer", "Ping"));
        // Any answer shows that the calls ahead were read, so only a timeout counts as a failure.
        ASSERT_NE(r.error, dbus::Error::Timeout);
    }
    static dbus::Message player(const char* member, std::vector<dbus::Value> args = {}) {
        return dbus::method_call("org.mpris.MediaPlayer2.tanvomusic", "/org/mpris/MediaPlayer2",
                                 "org.mpris.MediaPlayer2.Player", member, std::move(args));
    }
    // Properties.Set takes the interface name, the property name and the value wrapped in a
    // variant; the wrapping is done here so tests pass plain values.
    static dbus::Message write(const char* property, dbus::Value v) {
        return dbus::method_call("org.mpris.MediaPlayer2.tanvomusic", "/org/mpris/MediaPlayer2",
                                 "org.freedesktop.DBus.Properties", "Set",
                                 {dbus::Value(std::string("org.mpris.MediaPlayer2.Player")),
                                  dbus::Value(std::string(property)), dbus::variant(std::move(v))});
    }
    // Gives the property without its variant, or an empty Value when the reply has no body, as
    // with an error.
    dbus::Value get(const char* property) {
        dbus::Message m = dbus::method_call(
            "org.mpris.MediaPlayer2.tanvomusic", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
            {dbus::Value(std::string("org.mpris.MediaPlayer2.Player")), dbus::Value(std::string(property))});
        const dbus::Call_Result r = served_call(std::move(m));
        return r.reply.body.empty() ? dbus::Value() : dbus::unwrap(r.reply.body[0]);
    }
};

TEST_F(MusicBus, ControllersDriveThePlayerAndSeeWhatPlays) {
    play_path(s, "/m/1.flac");
    s.paused = false;
    s.duration = 30;
    s.position = 4;
    // MPRIS counts in microseconds and takes volume as a fraction. Seek is relative: 10 s back
    // from 4 would be -6, and 1.5 is limited to 1.0, or 100 in the State.
    send({write("LoopStatus", dbus::Value(std::string("Track"))), write("Volume", dbus::Value(1.5)),
          player("Seek", {dbus::Value(std::int64_t{-10'000'000})})});
    // Sending only fills the ring; the players hear nothing until bus_commands applies it, so
    // clearing here loses nothing.
    told.clear();
    EXPECT_EQ(bus_commands(s).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.order.repeat, Repeat::One);
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.position, 0) << "a seek before the start goes to the start";
    // The lines follow the order of the calls. Changing the repeat also rebuilds the queue, so
    // song 2 is appended again behind the playing one.
    EXPECT_EQ(told, (std::vector<std::string>{"0 loop-file=inf", "0 playlist-clear", "0 loadfile /m/2.flac append",
                                              "0 volume=100.0", "0 seek 0.000 absolute"}));
    // Read after bus_commands, so these answers show the state as the commands left it.
    EXPECT_EQ(std::get<std::string>(get("LoopStatus")), "Track");
    EXPECT_EQ(std::get<double>(get("Volume")), 1.0);
    EXPECT_EQ(std::get<std::string>(get("PlaybackStatus")), "Playing");
    const auto meta = std::get<dbus::Dict>(get("Metadata"));
    EXPECT_NE(std::ranges::find(meta.entries, dbus::Value(std::string("xesam:title")), &dbus::Dict_Entry::key),
              meta.entries.end());

    // The Player interface has no Quit, so that call has no effect while the Next sent with it is
    // applied.
    send({player("Quit"), player("Next")});
    EXPECT_EQ(bus_commands(s).core.kind, veska::Cmd_Kind::None) << "Quit is on the root interface only";
    EXPECT_EQ(s.order.current, "/m/2.flac");
    const std::string before = s.order.current;
    send({dbus::method_call("org.mpris.MediaPlayer2.tanvomusic", "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2",
                            "Quit"),
          player("Next")});
    // Draining ends at Quit, and the command returned must reach the caller, who closes the
    // program.
    EXPECT_EQ(bus_commands(s).core.kind, veska::Cmd_Kind::Quit);
    EXPECT_EQ(s.order.current, before) << "the Next behind Quit is never applied";
}

TEST_F(MusicBus, OpenUriPlaysAFileAndBringsTheWindowBack) {
    // The space has to be escaped in the URI and decoded again, or the path compared below would
    // differ.
    const std::string song = (dir.path / "loose song.ogg").string();
    std::ofstream(song) << "x";
    s.window_open = false;
    send({player("OpenUri", {dbus::Value(file_uri(song))})});
    // Setting window_open is what brings a closed window back, so no command is returned for it.
    EXPECT_EQ(bus_commands(s).core.kind, veska::Cmd_Kind::None) << "no raise job while the window was closed";
    EXPECT_TRUE(s.window_open);
    EXPECT_EQ(s.order.current, song);
    EXPECT_EQ(s.playing_name, "loose song");
    EXPECT_EQ(std::get<std::string>(get("PlaybackStatus")), "Playing");
    EXPECT_TRUE(s.toasts.empty());

    // A file that isn't there is said to be so, over what plays on.
    send({player("OpenUri", {dbus::Value(std::string("file:///nowhere/x.mp3"))})});
    bus_commands(s);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201cx.mp3\u201d isn't there.");
    EXPECT_EQ(s.order.current, song);

    // A FIFO under a song's or a playlist's name is refused without waiting on it.
    for (const char* name : {"pipe.mp3", "pipe.m3u"}) {
        const std::string fifo = (dir.path / name).string();
        // Opening a FIFO for reading blocks until someone writes to it, which would hang the
        // program. The kind of file therefore has to be checked before anything reads it.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        send({player("OpenUri", {dbus::Value(file_uri(fifo))})});
        bus_commands(s);
        EXPECT_EQ(s.toasts.back().text, "\u201c" + std::string(name) + "\u201d is a named pipe, not a file.");
        EXPECT_EQ(s.order.current, song) << "what played goes on";
    }
    // One toast for the missing file and one for each of the two FIFOs; the song that opened added
    // none.
    EXPECT_EQ(s.toasts.size(), 3u);
}

}  // namespace
}  // namespace veska_music

namespace veska_music {
namespace {

// A playlist handed over is a list of songs: its entries that are there play in order,
// named after the playlist, and one that names nothing to play says so.
TEST_F(MusicTransport, APlaylistPlaysItsEntries) {
    songs_on_disk();
    const std::filesystem::path m = dir.path / "m";
    std::ofstream(m / "mix.m3u8") << "#EXTM3U\n#EXTINF:30,Song 3\n3.flac\r\n\ngone.flac\n"
                                  << song(1) << "\nfile://" << song(4) << "\nhttps://example.com/stream.mp3\n";
    // The extension and the File keys are accepted in either case, and the path m/2.flac starts
    // from the folder holding this playlist. The title and count lines add no songs.
    std::ofstream(dir.path / "Mix.PLS") << "[playlist]\nFile1=m/2.flac\nTitle1=Two\nfile2=" << song(5)
                                        << "\nNumberOfEntries=2\n";
    std::ofstream(dir.path / "empty.m3u") << "# nothing\nhttp://example.com/x.mp3\n";
    update(s, Msg{msg::Open_Path{(m / "mix.m3u8").string()}});
    EXPECT_EQ(s.order.list, (std::vector<std::string>{song(3), song(1), song(4)}));
    EXPECT_EQ(s.order.current, song(3));
    EXPECT_EQ(s.playing_name, "mix");
    update(s, Msg{msg::Open_Path{(dir.path / "Mix.PLS").string()}});
    EXPECT_EQ(s.order.list, (std::vector<std::string>{song(2), song(5)}));
    EXPECT_EQ(s.playing_name, "Mix");
    // A comment and a web address leave nothing to play, so the list from Mix.PLS and its first
    // song, song 2, stay as they are.
    update(s, Msg{msg::Open_Path{(dir.path / "empty.m3u").string()}});
    EXPECT_EQ(s.order.current, song(2)) << "what played goes on";
    ASSERT_FALSE(s.toasts.empty());
    EXPECT_EQ(s.toasts.back().text, "\u201cempty.m3u\u201d names no songs to play.");
}

}  // namespace
}  // namespace veska_music

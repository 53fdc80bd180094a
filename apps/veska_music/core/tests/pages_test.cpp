// The command line, and the sources the pages play from: tiles of the albums or of one
// artist, rows of the songs or of one album, and a play's name and source key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/veska_music/core/state.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/testkit.hpp"

namespace veska_music {
namespace {

// Each row gives the arguments, the program's name first, and what must come out.
// "--decode-picture" needs its three values: with two it falls back to a plain start, and "a"
// isn't taken for a song. A song after an unknown switch is ignored as well, and "--list" after a
// song has no effect.
TEST(MusicCommandLine, OnlyTheFirstArgumentDecides) {
    using K = Command_Line::Kind;
    struct Case {
        std::vector<const char*> argv;
        K kind;
        std::string file;
    } cases[] = {
        {{"tanvo-music"}, K::Start, ""},
        {{"tanvo-music", ""}, K::Start, ""},
        {{"tanvo-music", "--decode-picture", "a", "b"}, K::Start, ""},
        {{"tanvo-music", "--decode-picture", "a", "-", "64"}, K::Decode_Picture, ""},
        {{"tanvo-music", "--list", "x.flac"}, K::List, ""},
        {{"tanvo-music", "-x", "song.flac"}, K::Start, ""},
        {{"tanvo-music", "file:///home/u/a%20b.flac"}, K::Start, "/home/u/a b.flac"},
        {{"tanvo-music", "song.flac", "--list"}, K::Start, "song.flac"},
        {{"tanvo-music", "https://example.org/a.flac"}, K::Start, ""},
    };
    for (const Case& c : cases) {
        Command_Line l = read_command_line(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(l.kind, c.kind) << c.argv.size() << " " << c.argv.back();
        EXPECT_EQ(l.file, c.file) << c.argv.back();
        // The values after the switch are handed on untouched and in order, including the "-",
        // which mustn't be read as a switch.
        if (l.kind == K::Decode_Picture) EXPECT_EQ(l.decode, (std::vector<std::string>{"a", "-", "64"}));
        // A reason is expected for the web address and for no other row; the dropped switches stay
        // silent.
        EXPECT_EQ(l.refused.empty(), !std::string_view(c.argv.back()).starts_with("https:")) << c.argv.back();
    }
}

// What the launcher and Open With hand over: the entry's Exec line with the song's URI, and
// the path itself, name the song; an address of another kind is refused with the reason.
TEST(MusicCommandLine, PlaysWhatItsEntryHandsOver) {
    testkit::Temp_Dir dir;
    // The name comes from a shared helper for difficult file names, so that quoting in the entry
    // and escaping in the URI are both put to the test.
    const std::string song = (dir.path / (std::string(appdb_testing::awkward_name) + ".flac")).string();
    std::ofstream(song) << "x";
    const auto by_entry = appdb_testing::entry_argv(appdb_testing::source_entry("veska_music", "tanvo-music"), song);
    // Checked first, so that a failure further down lies with read_command_line and not with the
    // way the entry was expanded.
    ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-music", uri::file_uri(song)}));
    for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-music", song}}) {
        // These pointers look into argv, which outlives the call in this round of the loop.
        const char* words[] = {argv[0].c_str(), argv[1].c_str()};
        const Command_Line l = read_command_line(2, words);
        EXPECT_EQ(l.file, song) << argv[1];
        // Equal text isn't enough: the decoded path must also lead to the file written above.
        EXPECT_TRUE(std::filesystem::is_regular_file(l.file)) << argv[1];
        EXPECT_EQ(l.refused, "") << argv[1];
    }
    const char* web[] = {"tanvo-music", "https://example.org/a.flac"};
    EXPECT_EQ(read_command_line(2, web).refused,
              "\u201chttps://example.org/a.flac\u201d can't be opened: only files on this computer can, not "
              "\u201chttps:\u201d addresses.");
}

// A FIFO (a tar archive may carry one), a socket or a device under a song's or a playlist's
// name is refused at once, before the bus is asked: opening it would wait for ever.
TEST(MusicCommandLine, WhatIsntAFileIsRefusedAtOnce) {
    // Nobody ever writes to these pipes, so a program that opened one for reading in the ordinary
    // way would hang and not fail.
    testkit::Temp_Dir dir;
    ASSERT_EQ(::mkfifo((dir.path / "x.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path / "list.m3u").c_str(), 0600), 0);
    // Covers a plain path, a file URI and a device. In each the message shows just the last part
    // of the name, even when the argument was a URI.
    const struct Case {
        std::string argument, said;
    } cases[] = {
        {(dir.path / "x.mp3").string(), "tanvo-music: \u201cx.mp3\u201d is a named pipe, not a file.\n"},
        {uri::file_uri((dir.path / "list.m3u").string()),
         "tanvo-music: \u201clist.m3u\u201d is a named pipe, not a file.\n"},
        {"/dev/null", "tanvo-music: \u201cnull\u201d is a device, not a file.\n"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        // The bus address leads to a socket that doesn't exist and no display can be reached. A
        // run that got past the refusal would have neither to work with, and the exact text
        // expected below leaves no room for a complaint about either.
        const testkit::Run_Result r = testkit::run(
            {(e2e::bin_dir() / "tanvo-music").string(), c.argument},
            {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path / "no-bus").string(), "WAYLAND_DISPLAY=no-such-display",
             "DISPLAY=", "XDG_DATA_HOME=" + (dir.path / "data").string(),
             "XDG_CACHE_HOME=" + (dir.path / "cache").string(), "TANVO_MUSIC_DIR=" + (dir.path / "Music").string()},
            std::chrono::seconds(20));
        EXPECT_EQ(r.status, 1) << c.argument << ": " << r.output;
        EXPECT_EQ(r.output, c.said) << c.argument;
        // Half of the 20 seconds the run is granted, so a program that waits on the pipe can't
        // pass by being stopped at the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.argument;
    }
}

// The songs are stored out of order on purpose, B2 ahead of B1, so a list in track order can't
// come from the storage order. Since nothing is adopted here, indexing and listing are done by
// hand, the index first.
State two_albums() {
    State s;
    s.lib.tracks = {Track{.path = "/b2", .title = "B2", .album = "B", .album_artist = "Ann", .track_no = 2},
                    Track{.path = "/a1", .title = "A1", .album = "A", .album_artist = "Bo"},
                    Track{.path = "/b1", .title = "B1", .album = "B", .album_artist = "Ann", .track_no = 1}};
    library_index(s.lib);
    relist(s);
    return s;
}

TEST(MusicPages, SourcesOfTilesAndRows) {
    State s = two_albums();
    EXPECT_EQ(tile_albums(s, Tile_List::Albums).size(), 2u);
    s.artist_name = "Ann";
    ASSERT_EQ(tile_albums(s, Tile_List::Artist).size(), 1u);
    s.artist_name = "ann";
    EXPECT_TRUE(tile_albums(s, Tile_List::Artist).empty()) << "the name is matched byte for byte";

    s.album_key = album_key("Ann", "B");
    // The second argument picks the list, the third the row to begin with. The whole album comes
    // back in track order, and start stays 1, so play begins at "/b2" with "/b1" still before it.
    Song_Paths album = song_list(s, Song_List::Album, 1);
    EXPECT_EQ(album.start, 1);
    EXPECT_EQ(album.paths, (std::vector<std::string>{"/b1", "/b2"}));
    // Made signed so that it can stand in one list with -1 below, where both values need the same
    // type.
    const std::int64_t rows = static_cast<std::int64_t>(song_rows(s, Song_List::Songs).size());
    EXPECT_EQ(rows, 3);
    // The first row past the end (3) and the one before the start (-1) are both refused with start
    // -1 and no paths, not moved to the nearest valid row.
    for (std::int64_t bad : {rows, std::int64_t{-1}}) {
        Song_Paths none = song_list(s, Song_List::Songs, bad);
        EXPECT_EQ(none.start, -1);
        EXPECT_TRUE(none.paths.empty());
    }
    // A key that matches no album gives an empty list, so a page whose album has gone from the
    // library still has something valid to show.
    s.album_key = "nothing";
    EXPECT_TRUE(song_rows(s, Song_List::Album).empty());
}

TEST(MusicPages, NameOfASongsPlay) {
    State s = two_albums();
    // A query of blanks counts as no query: the play is called "Songs" and has the source key
    // "songs".
    s.query = "  ";
    EXPECT_EQ(songs_name(s), "Songs");
    EXPECT_EQ(songs_from(s), "songs");
    // The blanks around the query are cut off, so the name quotes "b1" alone.
    s.query = " b1 ";
    // Rows are positions in the list shown. Once the query has cut the list to one song, row 2
    // would lie past its end, which is why relist has to drop them.
    s.song_sel.rows = {0, 2};
    // Read before relist, which must raise it by exactly one when the selection is emptied.
    const std::uint64_t version = s.song_sel.version;
    relist(s);
    EXPECT_TRUE(s.song_sel.rows.empty()) << "a new list drops the selection";
    EXPECT_EQ(s.song_sel.version, version + 1);
    EXPECT_EQ(songs_name(s), "“b1”");
    // A searched list has no source key, unlike the full list, whose key is "songs".
    EXPECT_EQ(songs_from(s), "");
    // Playing from row 0 queues what the query left, the single "/b1", and not the rest of the
    // library.
    EXPECT_EQ(song_list(s, Song_List::Songs, 0).paths, (std::vector<std::string>{"/b1"}));
}

}  // namespace
}  // namespace veska_music

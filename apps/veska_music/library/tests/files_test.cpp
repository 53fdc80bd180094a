// The library files: tracks and unplayable files written and read back, damaged and older
// lines still read, paths holding tabs and line feeds kept whole; the music folders; file
// URIs both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_music/library/files.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_music {
namespace {

// Paths and texts are treated differently: path and art must come back byte for byte, while tabs
// and line feeds in the texts are flattened to blanks.
TEST(MusicFiles, TracksRoundTrip) {
    Track t{.path = "/m/odd\tname\nwith\\escapes\r.flac",
            .title = "Tab\there",
            .artist = "Line\nfeed",
            .album = "Álbum",
            .album_artist = "AA",
            .genre = "Jazz",
            .track_no = 3,
            .disc = 2,
            .year = 2021,
            .duration = 201.456,
            .art = "/art/x\ty.img",
            .mtime = 1700000000,
            .size = 12345};
    const std::string text = library_text({t});
    // One track is one line, so the line feeds inside the path and the artist must not appear raw;
    // the one counted ends the line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // Thirteen fields need twelve separators. The tabs inside path, title and art would raise the
    // count if they were written raw.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 12) << text;
    // The duration is written with two decimals, 201.456 as 201.46, so the value read back below
    // is the rounded one.
    EXPECT_NE(text.find("\t201.46\t"), std::string::npos) << text;
    std::vector<Track> back = library_parse(text);
    ASSERT_EQ(back.size(), 1u);
    const Track& b = back[0];
    EXPECT_EQ(b.path, t.path) << "a path holding tab, line feed, backslash and carriage return comes back whole";
    EXPECT_EQ(b.art, t.art);
    EXPECT_EQ(b.title, "Tab here") << "a tab in a text becomes a blank";
    EXPECT_EQ(b.artist, "Line feed");
    EXPECT_EQ(b.album, "Álbum");
    EXPECT_EQ(b.genre, "Jazz");
    EXPECT_EQ(b.track_no, 3);
    EXPECT_EQ(b.disc, 2);
    EXPECT_EQ(b.year, 2021);
    EXPECT_DOUBLE_EQ(b.duration, 201.46);
    EXPECT_EQ(b.mtime, 1700000000);
    EXPECT_EQ(b.size, 12345);
}

TEST(MusicFiles, OlderAndDamagedLinesRead) {
    const std::string text =
        "/m/seven.mp3\tT\tA\tAl\tAA\t4/9\t1999-01-01\r\n"       // 7 fields, CRLF, numbers with tails
        "\tno path\tA\tAl\tAA\t1\t2\n"                          // empty path: skipped
        "/m/short\tT\tA\n"                                      // too few fields: skipped
        "/m/plain\\path.mp3\tT\tA\tAl\tAA\tx\t0\t\t\t\t\t\t\n"  // a backslash of an older file stays
        "/m/full.flac\tT\tA\tAl\tAA\t1\t2\t/c.jpg\t3\tRock\t12.5\t99\t100\textra\n";
    std::vector<Track> t = library_parse(text);
    // Of the five lines, the one with an empty path and the one with three fields are dropped; a
    // bad line does not stop the reading of those after it.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].path, "/m/seven.mp3");
    EXPECT_EQ(t[0].title, "T");
    // Numbers are taken from the leading digits: "4/9" gives track 4 and "1999-01-01" gives 1999,
    // while the "x" of the next kept line gives 0.
    EXPECT_EQ(t[0].track_no, 4);
    EXPECT_EQ(t[0].year, 1999);
    // The seven-field line has no mtime, and scan_dir carries a known track over only when its
    // mtime is not 0.
    EXPECT_EQ(t[0].mtime, 0) << "so the next scan reads the file again";
    // A backslash followed by "p" is no escape, so both characters stay.
    EXPECT_EQ(t[1].path, "/m/plain\\path.mp3");
    EXPECT_EQ(t[1].track_no, 0);
    EXPECT_EQ(t[2].art, "/c.jpg");
    EXPECT_EQ(t[2].disc, 3);
    EXPECT_EQ(t[2].genre, "Rock");
    EXPECT_DOUBLE_EQ(t[2].duration, 12.5);
    // The size is the thirteenth field; the "extra" after it is ignored.
    EXPECT_EQ(t[2].size, 100);
}

TEST(MusicFiles, UnplayableRoundTrip) {
    std::vector<Unplayable> list = {{"/m/bad\nname.mp3", 5, 6}, {"/m/x.mp3", 0, 0}};
    EXPECT_EQ(unplayable_parse(unplayable_text(list)), list);
    // "/a" lacks its third field and the second line has no path, so both are dropped. "/b" is
    // kept with its unreadable numbers as 0.
    EXPECT_EQ(unplayable_parse("/a\t1\r\n\t2\t3\n/b\tx\ty\n/c\t7\t8\n"),
              (std::vector<Unplayable>{{"/b", 0, 0}, {"/c", 7, 8}}));
}

TEST(MusicFiles, SavedAndLoadedInTheDataFolder) {
    testkit::Temp_Dir dir("music-files");
    // The variable stays set for the whole process, so a test that depends on the data folder has
    // to set its own.
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    std::vector<Track> none;
    // This must come before the first save, as it checks the answer for a missing file, which
    // differs from that for an empty one below.
    EXPECT_FALSE(library_load(none)) << "no file yet";
    ASSERT_TRUE(library_save({Track{.path = "/m/a.flac", .title = "A"}}));
    ASSERT_TRUE(unplayable_save({{"/m/b.mp3", 1, 2}}));
    const fs::path folder = dir.path / "tanvo" / "music";
    EXPECT_TRUE(fs::exists(folder / "library.tsv"));
    std::vector<Track> tracks;
    ASSERT_TRUE(library_load(tracks));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].title, "A");
    std::vector<Unplayable> bad;
    unplayable_load(bad);
    EXPECT_EQ(bad, (std::vector<Unplayable>{{"/m/b.mp3", 1, 2}}));
    ASSERT_TRUE(library_save({}));
    // The song loaded earlier is removed first, so that the list's being empty afterwards doesn't
    // hang on how loading treats old contents.
    tracks.clear();
    EXPECT_TRUE(library_load(tracks)) << "an empty file is still a library file";
    EXPECT_TRUE(tracks.empty());
}

TEST(MusicFiles, MusicFolders) {
    testkit::Temp_Dir dir("music-folders");
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    setenv("HOME", "/home/u", 1);
    // A value inherited from the environment would win over both the default and the file.
    unsetenv("TANVO_MUSIC_DIR");
    // The list starts with an entry, to show that loading replaces what it held.
    std::vector<std::string> folders{"old"};
    folders_load(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"/home/u/Music"})) << "the default when there is no file";
    fs::create_directories(dir.path / "tanvo" / "music");
    std::ofstream(dir.path / "tanvo" / "music" / "folders.conf") << "  /music  \r\n\n/more\n";
    folders_load(folders);
    // Blanks around a line, its carriage return and empty lines are dropped.
    EXPECT_EQ(folders, (std::vector<std::string>{"/music", "/more"}));
    setenv("TANVO_MUSIC_DIR", "/only", 1);
    folders_load(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"/only"}));
    // Saving writes the file even while the variable is set, but the variable hides it from
    // loading. The file's list is seen once the variable is gone, and "/more" is no longer in it.
    ASSERT_TRUE(folders_save({"/only", "/new"}));
    unsetenv("TANVO_MUSIC_DIR");
    folders_load(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"/only", "/new"}));
}

TEST(MusicFiles, FileUris) {
    // Slashes stay, and other bytes outside the plain set are escaped one at a time: "é" is two
    // bytes in UTF-8, so it becomes %C3%A9. The "+" is escaped as well.
    EXPECT_EQ(file_uri("/home/u/Music/Café – 1+1.mp3"), "file:///home/u/Music/Caf%C3%A9%20%E2%80%93%201%2B1.mp3");
    struct Case {
        std::string_view text, path;
    } cases[] = {{"file:///home/u/a%20b.mp3", "/home/u/a b.mp3"},
                 {"file:///x%2", "/x%2"},
                 {"/plain/path", "/plain/path"},
                 {"file://elsewhere/x", ""},  // another machine's file
                 {"FILE:///x", "/x"},
                 {"file://nohost", ""},
                 {"file:///a+b%2fc", ""},  // no name holds a "/"
                 {"https://example.org/a.mp3", ""}};
    // An empty result means that the text names no local file. A cut-off escape such as "%2" is
    // kept as written, and a "+" is not turned into a blank.
    for (const Case& c : cases) EXPECT_EQ(uri_path(c.text), c.path) << c.text;
    const std::string odd = "/m/ä b%\t.flac";
    // The bare "%" has to be escaped when writing, or reading could take it for the start of an
    // escape.
    EXPECT_EQ(uri_path(file_uri(odd)), odd);
}

}  // namespace
}  // namespace veska_music

// The entries of M3U and PLS playlists: paths as written, relative ones from the
// playlist's folder, file addresses; other addresses, comments and other keys left out.
#include <gtest/gtest.h>

#include "apps/veska_music/library/playlist.hpp"

namespace veska_music {
namespace {

TEST(MusicPlaylist, EntriesOfM3UAndPLS) {
    struct Case {
        std::string_view what, text;
        bool pls;
        std::vector<std::string> want;
    };
    // The playlist's folder is "/pl" throughout, so "../up.mp3" becomes "/up.mp3". The first text
    // opens with a UTF-8 byte order mark, which must not hide the "#" of its first comment.
    const Case cases[] = {
        {"m3u with comments, blank lines and CRLF",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,A\r\na.mp3\r\n\r\n  sub/b.flac  \n/abs/c.ogg\n",
         false,
         {"/pl/a.mp3", "/pl/sub/b.flac", "/abs/c.ogg"}},
        {"file addresses decoded, other schemes left out",
         "file:///music/My%20Song.mp3\nhttps://radio.example/live\nfile://elsewhere.example/x.mp3\nsmb://nas/y.mp3\n",
         false,
         {"/music/My Song.mp3"}},
        {"dots folded, playlists inside not followed",
         "../up.mp3\n./here.mp3\nmore.m3u\nother.PLS\n",
         false,
         {"/up.mp3", "/pl/here.mp3"}},
        {"pls: only FileN keys, any case",
         "[playlist]\nFile1=one.mp3\nTitle1=One\nfile2 = /two.mp3\nLength2=3\nNumberOfEntries=2\nVersion=2\n",
         true,
         {"/pl/one.mp3", "/two.mp3"}},
        {"m3u lines that look like keys are paths", "File1=one.mp3\n", false, {"/pl/File1=one.mp3"}},
    };
    // `pls` alone picks the reading: "File1=one.mp3" gives one.mp3 in a PLS text but is itself a
    // file name in an M3U one.
    for (const Case& c : cases) EXPECT_EQ(playlist_entries(c.text, "/pl", c.pls), c.want) << c.what;
}

TEST(MusicPlaylist, NamesAndBounds) {
    EXPECT_TRUE(is_playlist_name("/a/Mix.M3U"));
    EXPECT_TRUE(is_playlist_name("x.m3u8"));
    EXPECT_TRUE(is_playlist_name("x.pls"));
    EXPECT_FALSE(is_playlist_name("x.mp3"));
    // Without a dot the name has no extension, even though it spells one.
    EXPECT_FALSE(is_playlist_name("m3u"));
    std::string many;
    for (std::size_t i = 0; i < playlist_entries_max + 10; ++i) many += "s.mp3\n";
    // The 100,010 lines are cut to 100,000 entries. They all name the same song, so this also
    // shows that repeats are kept.
    EXPECT_EQ(playlist_entries(many, "/pl", false).size(), playlist_entries_max);
}

}  // namespace
}  // namespace veska_music

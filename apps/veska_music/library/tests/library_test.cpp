// The library model: albums grouped across letter case and ordered by artist name (without
// "the "), year and title; tracks by disc, number and title; art shared within an album;
// artists by name; the page lists a search leaves and the songs sort.
#include <gtest/gtest.h>

#include "apps/veska_music/library/library.hpp"

namespace veska_music {
namespace {

// The one artist name fills both `artist` and `album_artist`, so it is copied, not moved. Year,
// track number and disc default to 0, which stands for unknown, and the length to 60 seconds, so
// album lengths are easy to add up.
Track song(std::string path, std::string title, std::string album_artist, std::string album, std::int64_t year = 0,
           std::int64_t track_no = 0, std::int64_t disc = 0, double duration = 60, std::string art = {}) {
    return Track{.path = std::move(path),
                 .title = std::move(title),
                 .artist = album_artist,
                 .album = std::move(album),
                 .album_artist = album_artist,
                 .track_no = track_no,
                 .disc = disc,
                 .year = year,
                 .duration = duration,
                 .art = std::move(art)};
}

// Gives "artist/title" for each album in the library's order, so a check covers the name shown and
// the position together.
std::vector<std::string> album_titles(const Library& lib) {
    std::vector<std::string> out;
    for (const Album& a : lib.albums) out.push_back(a.artist + "/" + a.title);
    return out;
}

// The article counts only with its blank: "Theatre" keeps its first letters, while "the atre" is
// compared as "atre" and so comes first. It is dropped once, which leaves "the" of "The The".
// Digits compare as characters, so "10" comes before "9".
TEST(MusicLibrary, NamesCompareWithoutCaseAndLeadingThe) {
    struct Case {
        std::string_view a, b;
        int sign;
    } cases[] = {{"The Lanterns", "lanterns", 0},
                 {"the ", "", 0},
                 {"Theatre", "the atre", 1},
                 {"10", "9", -1},
                 {"abc", "ab", 1},
                 {"Éclair", "éclair", 0},
                 {"A The", "a", 1},
                 {"The The", "the", 0}};
    for (const Case& c : cases) {
        const int r = compare_names(c.a, c.b);
        // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(MusicLibrary, AlbumsMergeAcrossCaseAndSortByArtistYearTitle) {
    Library lib;
    lib.tracks = {
        song("/m/1", "Shine", "NORDA", "Gold", 0, 2),
        song("/m/2", "Rise", "Norda", "gold", 2001, 1, 0, 60, "/m/gold.jpg"),
        song("/m/3", "B", "The Owls", "Later", 1999),
        song("/m/4", "A", "Owls", "Early", 1975),
        song("/m/5", "C", "Owls", "Unknown", 0),
        song("/m/6", "Zed", "Abba", "Z"),
    };
    library_index(lib);
    // Six tracks make five albums, since "NORDA/Gold" and "Norda/gold" are one.
    ASSERT_EQ(lib.albums.size(), 5u);
    EXPECT_EQ(album_titles(lib)[0], "Abba/Z");
    EXPECT_EQ(album_titles(lib)[1], "NORDA/Gold") << "title and artist from the first track in list order";
    const Album& gold = lib.albums[1];
    // The first track of the album has year 0, which is passed over, so 2001 comes from the
    // second.
    EXPECT_EQ(gold.year, 2001) << "year from the first track that has one";
    EXPECT_EQ(gold.art, "/m/gold.jpg");
    ASSERT_EQ(gold.tracks.size(), 2u);
    // `tracks` holds indices into the library's list. Here it is {1, 0}, as the second song has
    // track number 1.
    EXPECT_EQ(lib.tracks[gold.tracks[0]].title, "Rise") << "track 1 before track 2";
    EXPECT_EQ(lib.tracks[0].art, "/m/gold.jpg") << "a track without art takes its album's";
    // Two songs at the default 60 seconds each.
    EXPECT_DOUBLE_EQ(gold.length, 120);
    // "The Owls" and "Owls" compare equal by name but are two albums' artists: their three
    // albums come by year, 0 first.
    std::vector<std::int64_t> years;
    for (std::size_t i = 2; i < 5; ++i) years.push_back(lib.albums[i].year);
    EXPECT_EQ(years, (std::vector<std::int64_t>{0, 1975, 1999}));
    // Letter case merges artists, but a leading "The" does not: "The Owls" and "Owls" sort as
    // equals and still have a row each.
    ASSERT_EQ(lib.artists.size(), 4u) << "Abba, NORDA, and the two owls";
    EXPECT_EQ(lib.artists[0].name, "Abba");
    EXPECT_EQ(lib.artists[1].name, "NORDA");
    EXPECT_EQ(lib.artists[1].songs, 2);
    // The indices must agree in both directions: the album that `album_of` gives for a track lists
    // that track, and `by_path` leads from its path back to the same index.
    for (std::size_t t = 0; t < lib.tracks.size(); ++t) {
        const Album& a = lib.albums[lib.album_of[t]];
        EXPECT_NE(std::find(a.tracks.begin(), a.tracks.end(), std::int64_t(t)), a.tracks.end());
        EXPECT_EQ(lib.by_path.at(lib.tracks[t].path), std::int64_t(t));
    }
    // Album keys ignore letter case, so another spelling finds the same album.
    EXPECT_EQ(album_index(lib, album_key("norda", "GOLD")), 1);
    EXPECT_EQ(album_paths(lib, 1), (std::vector<std::string>{"/m/2", "/m/1"}));
    EXPECT_EQ(artist_index(lib, "Abba"), 0);
    // Artists, unlike album keys, are looked up by the exact spelling shown; -1 means none.
    EXPECT_EQ(artist_index(lib, "abba"), -1);
}

TEST(MusicLibrary, TracksOrderByDiscNumberThenTitle) {
    Library lib;
    lib.tracks = {song("/a", "b", "X", "Y", 0, 1, 2), song("/b", "c", "X", "Y", 0, 1, 1), song("/c", "B2", "X", "Y"),
                  song("/d", "a", "X", "Y")};
    library_index(lib);
    ASSERT_EQ(lib.albums.size(), 1u);
    std::vector<std::string> paths = album_paths(lib, 0);
    // Disc goes before number and number before title, and the unknown 0 sorts first: "/d" and
    // "/c" have no disc, then come disc 1 and disc 2. Between the first two the title decides
    // without letter case, "a" before "B2"; by plain bytes the capital would come first.
    EXPECT_EQ(paths, (std::vector<std::string>{"/d", "/c", "/b", "/a"}));
}

TEST(MusicLibrary, EmptyLibraryHasNothing) {
    Library lib;
    library_index(lib);
    Page_Rows rows;
    // Searching and sorting with nothing indexed must also work and leave the rows empty.
    page_rows(lib, "x", 1, true, rows);
    EXPECT_TRUE(lib.albums.empty() && lib.artists.empty() && lib.album_of.empty());
    EXPECT_TRUE(rows.albums.empty() && rows.artists.empty() && rows.songs.empty());
}

TEST(MusicLibrary, SearchAndSongsSort) {
    Library lib;
    lib.tracks = {song("/1", "Short", "The Beaters", "One", 0, 1, 0, 100),
                  song("/2", "Long", "Ann", "Two", 0, 2, 0, 300), song("/3", "Same", "Ann", "Two", 0, 1, 0, 300),
                  song("/4", "Mid", "Bo", "Three", 0, 1, 0, 200)};
    library_index(lib);
    Page_Rows rows;
    page_rows(lib, "  ", 1, true, rows);
    EXPECT_EQ(rows.songs.size(), 4u) << "white space alone is no search";
    page_rows(lib, "BEAT", 1, true, rows);
    // No title or album here contains "beat", so the match has to come from the artist's name, in
    // any letter case. The same search narrows the artist and album rows too.
    EXPECT_EQ(rows.songs, (std::vector<std::int64_t>{0})) << "found through the album artist";
    EXPECT_EQ(rows.artists.size(), 1u);
    EXPECT_EQ(rows.albums.size(), 1u);
    // By length, longest first; the two of equal length then ascending by disc and number.
    page_rows(lib, "", 3, false, rows);
    // Descending order turns only the length around. The two songs of 300 seconds are on the same
    // disc, so track 1 (index 2) still comes before track 2 (index 1).
    EXPECT_EQ(rows.songs, (std::vector<std::int64_t>{2, 1, 3, 0}));
    // By album artist ascending: Ann, The Beaters (as "beaters"), Bo.
    page_rows(lib, "", 1, true, rows);
    // With its article "The Beaters" would come last, after "Bo".
    EXPECT_EQ(rows.songs, (std::vector<std::int64_t>{2, 1, 0, 3}));
}

TEST(MusicLibrary, FolderNames) {
    struct Case {
        std::string_view path, name;
    } cases[] = {
        {"/home/u/Music", "/home/u/Music"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=music/Rock/AC", "music on nas › Rock › AC"},
        {"/run/user/1000/gvfs/sftp:host=x,server=box/", "box"},
        {"/run/user/1000/gvfs/sftp:host=x,server=box", "box"},
        {"/run/user/1000/gvfs/smb-share:share=music/x", "/run/user/1000/gvfs/smb-share:share=music/x"},
        {"/run/user/1000/gvfs/plain/x", "/run/user/1000/gvfs/plain/x"},
        {"/g/gvfs/smb:server=a,server=b,share=s", "s on b"},
    };
    // A mounted share is named from its `server` and `share` parts, with the folders below it
    // added after "›". Without a share the server stands alone, a `host` part is not used, and of
    // two `server` parts the last counts. A path with no server is returned unchanged.
    for (const Case& c : cases) EXPECT_EQ(folder_name(c.path), c.name) << c.path;
}

TEST(MusicLibrary, ClockTexts) {
    struct Case {
        double seconds;
        std::string_view text;
    } cases[] = {{3725, "1:02:05"}, {59.9, "0:59"},    {-3, "0:00"},
                 {600, "10:00"},    {3600, "1:00:00"}, {1e300, "277777777777:46:40"}};
    // Fractions are cut off, not rounded, so 59.9 shows as 0:59, and negative times show as zero.
    // Huge values are capped: 277777777777:46:40 is exactly 1e15 seconds.
    for (const Case& c : cases) EXPECT_EQ(clock_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace veska_music

namespace veska_music {
namespace {

// The search and the sorts read lower-cased keys made once at indexing; a library whose
// tracks were never indexed gets the same rows.
TEST(MusicLibrary, KeysKeptWithTheTracksGiveTheSameRows) {
    Library lib;
    lib.tracks = {Track{.path = "/1", .title = "The Éclair", .artist = "ZED", .album = "Ω", .album_artist = "ZED"},
                  Track{.path = "/2", .title = "apple", .artist = "the Band", .album = "b", .album_artist = "The Band"},
                  Track{.path = "/3", .title = "Banana", .artist = "Abba", .album = "A", .album_artist = "Abba"}};
    // The copy must be taken before indexing, or it would carry the keys and both sides would take
    // the same way.
    Library bare = lib;
    library_index(lib);
    ASSERT_EQ(lib.keys.size(), 3u);
    EXPECT_EQ(lib.keys[0].title, "the éclair");
    // Two forms of a title are kept: the full one, in which a search for "the" can match, and one
    // without the article for sorting. Lower-casing reaches accented letters too.
    EXPECT_EQ(lib.keys[0].title_order, "éclair");
    // The searches cover no text, an accented capital, a plain word, a word with blanks around it
    // and one that matches nothing, each under four sort columns in both directions.
    for (std::string_view q : {"", "ÉCLAIR", "band", "  the  ", "zzz"})
        for (std::uint8_t col = 0; col < 4; ++col)
            for (bool up : {true, false}) {
                Page_Rows kept, made;
                page_rows(lib, q, col, up, kept);
                page_rows(bare, q, col, up, made);
                // Only song rows are compared, because the copy that was never indexed has no
                // album or artist lists to fill the others from.
                EXPECT_EQ(kept.songs, made.songs) << q << " " << int(col) << up;
            }
    Page_Rows r;
    page_rows(lib, "éclair", 0, true, r);
    EXPECT_EQ(r.songs, (std::vector<std::int64_t>{0}));
    page_rows(lib, "", 0, true, r);
    EXPECT_EQ(r.songs, (std::vector<std::int64_t>{1, 2, 0})) << "apple, Banana, The Éclair (sorted as éclair)";
}

}  // namespace
}  // namespace veska_music

// The pages beside the Songs page: albums and artists, Now Playing with its Up Next
// rows and coming songs, and the Library page with its folders and settings.
#include <gtest/gtest.h>

#include "apps/veska_music/view/tests/window_rig.hpp"
#include "apps/veska_music/library/files.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/paint/picture.hpp"
#include "veska/picture/image.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_music {
namespace {

using namespace testing;

TEST(MusicAlbums, TheFactsLines) {
    struct Case {
        std::int64_t year, tracks;
        double length;
        std::string facts;
    } cases[] = {
        {2003, 12, 2712.6, "2003 · 12 songs · 45 min"}, {2003, 12, 3600.4, "2003 · 12 songs · 1 h"},
        {0, 1, 3725, "1 song · 1 h 2 min"},              {1999, 2, 42, "1999 · 2 songs · 42 s"},
        {0, 3, -5, "3 songs · 0 s"},
    };
    for (const Case& c : cases) {
        // No library is passed to album_facts, so the track indices, all zero here, matter only by
        // how many there are.
        Album al{.year = c.year, .tracks = std::vector<std::int64_t>(static_cast<std::size_t>(c.tracks)), .length = c.length};
        EXPECT_EQ(album_facts(al), c.facts) << c.length;
    }
    EXPECT_EQ(artist_facts(Artist{.albums = {0}, .songs = 9}), "1 album · 9 songs");
    EXPECT_EQ(artist_facts(Artist{.albums = {0, 1}, .songs = 20}), "2 albums · 20 songs");
    EXPECT_EQ(artist_facts(Artist{.albums = {0}, .songs = 1}), "1 album · 1 song");
}

// Two albums come out of three tracks: "Early" holds Ann's song and the guest's because both name
// Ann as album artist. Their 61 s and 62 s add up to 123 s, hence "2 songs · 2 min" without a
// year, and the first song's own length reads "1:01".
TEST(MusicAlbums, PagesOfAnAlbumAndAnArtistAndBack) {
    Window_Rig r;
    r.s.lib.tracks = {Track{.path = "/m/1.flac", .title = "One", .artist = "Ann", .album = "Early", .album_artist = "Ann",
                            .track_no = 1, .duration = 61},
                      Track{.path = "/m/2.flac", .title = "Two", .artist = "Guest", .album = "Early",
                            .album_artist = "Ann", .duration = 62},
                      Track{.path = "/m/3.flac", .title = "Solo", .artist = "Bo", .album = "Late", .album_artist = "Bo"}};
    // The tracks are set by hand, so the albums and artists have to be derived from them first.
    // Only then can relist bring the row lists up to date, which the pages show and the messages
    // index into.
    library_index(r.s.lib);
    relist(r.s);
    r.build();
    EXPECT_TRUE(r.shows("Albums"));
    EXPECT_TRUE(r.shows("Play Early")) << "each tile's play button";

    // The song menu of the guest's row leads to its album, then to the album's artist.
    r.s.show = Show::Songs;
    // rows.songs holds track indices in the order shown, and Song_Menu wants a position in that
    // list. Looking up track 1, the guest's, keeps the test free of the sort order.
    const auto row = std::ranges::find(r.s.rows.songs, 1) - r.s.rows.songs.begin();
    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), row}});
    update(r.s, Msg{msg::Go_To_Album{}});
    ASSERT_EQ(r.s.show, Show::Album);
    EXPECT_FALSE(r.s.menu_open);
    r.build();
    for (const char* t : {"Early", "Ann", "Guest", "1", "1:01", "Back", "2 songs · 2 min"}) EXPECT_TRUE(r.shows(t)) << t;
    EXPECT_TRUE(r.shows("#"));
    // The artist's name under the title, at the column's start rather than in its middle.
    const veska::Node title = text_node(r.t(), "Early"), artist = text_node(r.t(), "Ann");
    ASSERT_NE(title, veska::no_node);
    ASSERT_NE(artist, veska::no_node);
    // A centred name would start well to the right of the title's start, so a small difference
    // between the two left edges shows that both begin at the same side.
    EXPECT_LT(r.abs(artist).x - r.abs(title).x, 40) << "at " << r.abs(artist).x << " beside " << r.abs(title).x;
    EXPECT_GT(r.abs(artist).y, r.abs(title).y);
    update(r.s, Msg{msg::Go_To_Artist{}});
    ASSERT_EQ(r.s.show, Show::Artist);
    EXPECT_EQ(r.s.artist_name, "Ann") << "the album's artist, not the guest";
    r.build();
    EXPECT_TRUE(r.shows("1 album · 2 songs"));
    update(r.s, Msg{msg::Go_Back{}});
    EXPECT_EQ(r.s.show, Show::Album) << "back leads to the page the artist was opened from";

    // After a rescan without it the Album page says so.
    r.s.album_key = "gone";
    // Setting the key and the page directly, without a message, puts the state where a rescan
    // could leave it: a page open on an album that the library does not hold.
    r.s.show = Show::Album;
    r.build();
    EXPECT_TRUE(r.shows("This album is no longer in your music."));
    r.s.artist_name = "Nobody";
    r.s.show = Show::Artist;
    r.build();
    EXPECT_TRUE(r.shows("This artist is no longer in your music."));

    update(r.s, Msg{msg::Show{Show::Artists}});
    update(r.s, Msg{msg::Artists_Activate{1}});
    // The message carries a row, which rows.artists turns into an index of lib.artists. Comparing
    // through the same two steps holds whatever way the artists are sorted.
    EXPECT_EQ(r.s.artist_name, r.s.lib.artists[static_cast<std::size_t>(r.s.rows.artists[1])].name);
    update(r.s, Msg{msg::Open_Tile{static_cast<std::uint8_t>(Tile_List::Artist), 0}});
    EXPECT_EQ(r.s.show, Show::Album);
    update(r.s, Msg{msg::Open_Tile{static_cast<std::uint8_t>(Tile_List::Albums), 5}});
    EXPECT_EQ(r.s.show, Show::Album) << "a tile past the end opens nothing";
}


// The number in each path is its index in the list, so the expected songs below can be checked
// directly against pos and perm.
std::vector<std::string> paths_of(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("/m/" + std::to_string(i) + ".flac");
    return out;
}

// Every case runs with Repeat::All, yet at position 4 of 5 nothing is coming: the list stops at
// its end instead of starting over. Songs in up_next come before the rest of the list, and the cap
// counts both kinds together.
TEST(MusicPlaying, TheComingSongsFollowThePlayOrderWithoutWrapping) {
    struct Case {
        const char* what;
        std::int64_t pos;
        bool shuffle;
        // Holds list indices in shuffled order, with perm_pos marking the current one. For {2, 0,
        // 4, 1, 3} at 1 the current song is 0, so 4, 1 and 3 follow. A permutation that does not
        // cover the list is passed over: {1, 0} for five songs gives the list order after pos,
        // which is 2, 3, 4.
        std::vector<std::int64_t> perm;
        std::int64_t perm_pos;
        std::vector<std::string> up_next;
        // Only the last case reaches its cap: two songs from up_next leave room for one from the
        // list, so "/m/1.flac" is the last to appear.
        std::size_t cap;
        std::vector<std::string> coming;
    } cases[] = {
        {"the last song of the list", 4, false, {}, 0, {}, 40, {}},
        {"in list order", 2, false, {}, 0, {}, 40, {"/m/3.flac", "/m/4.flac"}},
        {"up next first", 3, false, {}, 0, {"/x.flac"}, 41, {"/x.flac", "/m/4.flac"}},
        {"in shuffled order", 0, true, {2, 0, 4, 1, 3}, 1, {}, 40, {"/m/4.flac", "/m/1.flac", "/m/3.flac"}},
        {"a permutation shorter than the list", 1, true, {1, 0}, 0, {}, 40, {"/m/2.flac", "/m/3.flac", "/m/4.flac"}},
        {"capped", 0, false, {}, 0, {"/x.flac", "/y.flac"}, 3, {"/x.flac", "/y.flac", "/m/1.flac"}},
    };
    for (const Case& c : cases) {
        Play_Order o;
        o.list = paths_of(5);
        o.pos = c.pos;
        o.shuffle = c.shuffle;
        o.perm = c.perm;
        o.perm_pos = c.perm_pos;
        o.up_next = c.up_next;
        o.repeat = Repeat::All;
        EXPECT_EQ(order_coming(o, c.cap), c.coming) << c.what;
    }
}

TEST(MusicPlaying, ThePageShowsWhatPlaysUpNextAndWhatFollows) {
    Window_Rig r;
    three_songs(r.s);
    r.s.show = Show::Playing;
    r.build();
    EXPECT_TRUE(r.shows("Nothing is playing"));
    EXPECT_TRUE(r.shows("Songs you add with Play Next or Add to Up Next play here first."));
    EXPECT_FALSE(r.shows("Clear"));

    const std::vector<std::string> album = {"/m/a.flac", "/m/b.flac", "/m/c.flac"};
    order_play(r.s.order, album, 0);
    set_current(r.s.order, "/m/a.flac", false);
    r.s.loaded = true;
    r.s.playing_name = "Mixed";
    // The second path is expected under its plain file name, extension included, unlike the
    // current song further down, whose extension is dropped.
    r.s.order.up_next = {"/m/c.flac", "/music/track.flac"};
    r.build();
    for (const char* t : {"Alfa", "Charlie", "Abe · Bravo", "track.flac", "Clear", "Then, from Mixed", "Bravo"})
        EXPECT_TRUE(r.shows(t)) << t;
    // A disabled button carries the suffix in its name, and count matches whole names. That is why
    // the enabled one is found once and not twice in the next check.
    EXPECT_EQ(r.count("Play it next (disabled)"), 1) << "only the first entry's";
    EXPECT_EQ(r.count("Play it next"), 1) << "the second entry's is enabled";
    EXPECT_EQ(r.count("Take it off Up Next"), 2);

    set_current(r.s.order, "/elsewhere/Lone Song.ogg", false);
    r.build();
    EXPECT_TRUE(r.shows("Lone Song")) << "a file outside the library shows its name without extension";
}


TEST(MusicPlaying, DraggingAnUpNextRowReordersTheQueue) {
    Window_Rig r;
    three_songs(r.s);
    r.s.show = Show::Playing;
    r.s.order.up_next = {"/m/a.flac", "/m/b.flac", "/m/c.flac"};
    r.build();
    r.build();
    // The drag starts on the title of the first row and ends on the caption of the third, not on
    // its title. The drop is then expected to count as after that row, not before it.
    const veska::Node first = text_node(r.t(), "Alfa"), last_caption = text_node(r.t(), "Abe · Bravo");
    ASSERT_NE(first, veska::no_node);
    ASSERT_NE(last_caption, veska::no_node);
    const veska::Vec2 from = r.centre(first), to = r.centre(last_caption);
    // Throws away what the builds have sent, so that the messages searched below come from the
    // drag.
    r.taken();
    r.move(from);
    r.press(from, true);
    // The pointer travels in eight equal moves with the button held, as a real drag would. At step
    // 8 the whole distance has been added, so the release happens where the last move ended.
    for (int step = 1; step <= 8; ++step)
        r.move({from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8});
    r.press(to, false);
    const std::vector<Msg> got = r.taken();
    // Other messages may come along with the drag, so the drop is searched for by type. The
    // assertion after it must stop the test before a missing one is dereferenced.
    const auto drop = std::ranges::find_if(got, [](const Msg& m) { return std::holds_alternative<msg::Up_Next_Drop>(m); });
    ASSERT_NE(drop, got.end()) << got.size() << " messages, none a drop";
    const auto& d = std::get<msg::Up_Next_Drop>(*drop);
    EXPECT_EQ(d.from, 0);
    EXPECT_EQ(d.to, 2);
    EXPECT_TRUE(d.after);
    // The rig only collects messages, so the drop is applied by hand. Taking out entry 0 leaves b
    // and c, and putting it back after c, the target, gives b, c, a.
    update(r.s, *drop);
    EXPECT_EQ(r.s.order.up_next, (std::vector<std::string>{"/m/b.flac", "/m/c.flac", "/m/a.flac"}));
}


// The pictures the window's nodes show, in tree order.
std::vector<const void*> pictures(const veska::Tree& t) {
    std::vector<const void*> out;
    // Visits a node, then its children, then its next sibling, until node_get finds no node. The
    // lambda takes itself as a parameter because it cannot call itself by name.
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; (d = veska::node_get(t, n)); n = d->next) {
            // A picture is a custom node recognised by its paint function. Its user pointer is the
            // image's address, so callers compare identity and not pixels.
            if (const auto* c = std::get_if<veska::Custom_Kind>(&d->kind); c && c->paint == &veska::paint_image)
                out.push_back(c->user);
            self(self, d->first);
        }
    };
    walk(walk, t.root);
    return out;
}

bool painted(const veska::Tree& t, veska::Color bg) {
    bool found = false;
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; !found && (d = veska::node_get(t, n)); n = d->next) {
            // This assignment cannot undo a hit, because the loop condition lets it run only while
            // found is false. Once it is true, the outer levels of the walk end as well.
            found = d->style.bg == bg;
            self(self, d->first);
        }
    };
    walk(walk, t.root);
    return found;
}

// Four values for each of the 2 × 2 pixels make 16. Each call returns a separate image, which the
// tests need because they tell pictures apart by address.
std::shared_ptr<veska::Image> tiny_picture() {
    auto img = std::make_shared<veska::Image>();
    img->width = img->height = 2;
    img->pixels.assign(16, 200);
    img->version = 1;
    return img;
}

TEST(MusicCoversShown, TilesAskForTheirCoversAndShowThemOnceDecoded) {
    Window_Rig r;
    r.s.lib.tracks = {Track{.path = "/m/1.flac", .title = "One", .album = "Early", .album_artist = "Ann", .art = "/art/1.jpg"},
                      Track{.path = "/m/2.flac", .title = "Two", .album = "Late", .album_artist = "Bo", .art = "/art/2.jpg"},
                      Track{.path = "/m/3.flac", .title = "Three", .album = "None", .album_artist = "Cy"}};
    library_index(r.s.lib);
    relist(r.s);
    r.build();
    // Several ranges may have been sent during the build, and the loop keeps the last one.
    std::optional<msg::Albums_Range> range;
    for (Msg& m : r.taken())
        if (auto* a = std::get_if<msg::Albums_Range>(&m)) range = *a;
    ASSERT_TRUE(range) << "the grid says which tiles it shows";
    EXPECT_EQ(range->first, 0);
    EXPECT_EQ(range->end, 3);
    // The range is half open, so 0 to 3 covers all three tiles. The third track has no art, which
    // leaves two covers to ask for. The command is only inspected, not run, and the decoded
    // picture is supplied by hand below.
    const Cmd asked = update(r.s, Msg{*range});
    EXPECT_EQ(veska_test::cmd_leaves(asked.core).size(), 2u) << "the two albums with art";
    EXPECT_TRUE(pictures(r.t()).empty()) << "placeholders until they are decoded";

    // Only the second album's cover arrives, so exactly one picture may show while the first album
    // keeps its placeholder. The key is the art path behind a prefix for the size, here "t:" for a
    // tile.
    msg::Cover_Ready ready{.key = "t:/art/2.jpg", .img = tiny_picture(), .path = "/art/2.jpg"};
    const veska::Image* shown = ready.img.get();
    update(r.s, Msg{ready});
    r.build();
    EXPECT_EQ(pictures(r.t()), std::vector<const void*>{shown});

    // A picture let go of leaves the window's tree with the next pass.
    evict_covers(r.s, Cover_Size::Tile, 0);
    EXPECT_EQ(r.s.leaving.size(), 1u);
    r.build();
    EXPECT_TRUE(r.s.leaving.empty());
    EXPECT_TRUE(pictures(r.t()).empty());
}

TEST(MusicCoversShown, NowPlayingTakesTheCoversTintAndTheBarItsSmallCover) {
    Window_Rig r;
    three_songs(r.s);
    r.s.lib.tracks[0].art = "/art/b.jpg";  // Bravo, of the album Alpha
    library_index(r.s.lib);
    relist(r.s);
    const std::vector<std::string> paths = {"/m/b.flac"};
    order_play(r.s.order, paths, 0);
    set_current(r.s.order, "/m/b.flac", false);
    r.s.loaded = true;
    // Sent as a message instead of setting show directly, because the covers are asked for in
    // update. Both sizes are expected at once: "s:" for the bar and "b:" for the page.
    update(r.s, Msg{msg::Show{Show::Playing}});
    EXPECT_TRUE(r.s.covers_asked.contains("s:/art/b.jpg"));
    EXPECT_TRUE(r.s.covers_asked.contains("b:/art/b.jpg"));
    r.build();
    // The tint depends on whether the theme is dark, so the expected colour is worked out with the
    // window's own theme. Hue and chroma must match those in the big cover's message below, as
    // painted looks for an exactly equal colour.
    const veska::Color tinted = tint_background({.hue = 140, .chroma = 0.2f}, r.t().theme.dark);
    EXPECT_FALSE(painted(r.t(), tinted));

    msg::Cover_Ready big{.key = "b:/art/b.jpg", .img = tiny_picture(), .path = "/art/b.jpg",
                         .tint = {.hue = 140, .chroma = 0.2f}, .tinted = true};
    msg::Cover_Ready small{.key = "s:/art/b.jpg", .img = tiny_picture(), .path = "/art/b.jpg"};
    const std::vector<const void*> both = {big.img.get(), small.img.get()};
    update(r.s, Msg{big});
    update(r.s, Msg{small});
    r.build();
    EXPECT_TRUE(painted(r.t(), tinted)) << "the page area in the cover's tint";
    std::vector<const void*> got = pictures(r.t());
    // Whether the page or the bar comes first in the tree does not matter here, so both lists are
    // sorted by address before they are compared.
    std::ranges::sort(got);
    std::vector<const void*> want = both;
    std::ranges::sort(want);
    EXPECT_EQ(got, want) << "the big cover on the page, the small one in the bar";

    update(r.s, Msg{msg::Show{Show::Songs}});
    r.build();
    EXPECT_FALSE(painted(r.t(), tinted)) << "other pages keep the theme's background";
}

TEST(MusicLibraryPage, SummaryFoldersAndSettings) {
    Window_Rig r;
    r.s.show = Show::Library;
    r.s.folders = {"/m/Music"};
    r.build();
    EXPECT_TRUE(r.shows("0 songs in 0 albums, by 0 artists."));
    EXPECT_TRUE(r.shows("Take this folder out (disabled)")) << "the only folder stays";
    r.s.lib.tracks = {song("/m/Music/a.flac", "A", "Ann", "One", 10)};
    library_index(r.s.lib);
    // With a second folder listed, both can be taken out, including the one that is unreachable.
    r.s.folders = {"/m/Music", "/net/share"};
    r.s.unreachable = {"/net/share"};
    r.build();
    EXPECT_TRUE(r.shows("1 song in 1 album, by 1 artist."));
    EXPECT_EQ(r.count("Take this folder out"), 2);
    EXPECT_EQ(r.texts("Can't be reached right now (a network folder not connected?). Its songs are kept as they were."),
              1);
    // No scan runs in this test. The page takes its progress text and the disabled button from
    // these two fields alone.
    r.s.scanning = true;
    r.s.scan_count = 12;
    r.build();
    EXPECT_TRUE(r.shows("Reading your music… 12 songs so far."));
    EXPECT_TRUE(r.shows("Read them again (disabled)"));

}

// Files 0 to 2 lie directly in the music folder and 3 to 204 in a folder below it. The list stops
// after 200 entries, so 199.mp3 is the last one shown and 205 - 200 = 5 are left for the closing
// line.
TEST(MusicLibraryPage, UnplayableFilesListedUpTo200UnderTheirFolders) {
    Window_Rig r;
    r.s.show = Show::Library;
    r.s.folders = {"/m/Music/"};
    for (int i = 0; i < 205; ++i)
        r.s.unplayable.push_back({.path = (i < 3 ? "/m/Music/" : "/m/Music/Live/2001/") + std::to_string(i) + ".mp3"});
    r.build();
    EXPECT_TRUE(r.shows("205 files couldn't be played"));
    EXPECT_FALSE(r.shows("0.mp3")) << "hidden until shown";
    update(r.s, Msg{msg::Unplayable_Toggle{}});
    r.build();
    EXPECT_TRUE(r.shows("199.mp3"));
    EXPECT_FALSE(r.shows("200.mp3"));
    EXPECT_TRUE(r.shows("…and 5 more"));
    EXPECT_EQ(r.texts("Live/2001"), 1) << "one header per run of files in one folder";
    EXPECT_EQ(r.texts(folder_name("/m/Music")), 1) << "files directly in the music folder are headed by its name";

    // A directory is headed by its path below the music folder that contains it, whether or not
    // that folder ends in a slash, and any of the listed folders may be the one. The music folder
    // itself is headed by its name.
    struct Case {
        std::vector<std::string> folders;
        std::string dir, header;
    } cases[] = {
        {{"/m/Music"}, "/m/Music", folder_name("/m/Music")},
        {{"/m/Music/"}, "/m/Music/Live/2001", "Live/2001"},
        {{"/m/Mus"}, "/m/Music/x", "x"},
        {{"/a", "/m"}, "/m/b/c", "b/c"},
    };
    // Replaces the "x" in the table with folder_name's own answer, so the case does not depend on
    // how a folder's name is worded.
    cases[2].header = folder_name("/m/Music/x");  // "/m/Mus" is no parent of "/m/Music"
    for (const Case& c : cases) EXPECT_EQ(unplayable_header(c.folders, c.dir), c.header) << c.dir;
    EXPECT_EQ(count_text(1, "song"), "1 song");
    EXPECT_EQ(count_text(0, "album"), "0 albums");
}

TEST(MusicLibraryPage, FoldersAddedAndRemoved) {
    testkit::Temp_Dir dir("music-folders");
    // Adding and removing folders writes the list to disk. Pointing the data directory at a
    // temporary one keeps the test away from the user's own list. The guard is declared after the
    // directory and so is destroyed before it.
    testkit::Env_Guard data("XDG_DATA_HOME", dir.path.string());
    State s;
    s.folders = {"/m/a"};
    // The command only describes the chooser and no dialog opens. Its answers are made up below as
    // Folder_Picked messages.
    const Cmd ask = update(s, Msg{msg::Folder_Add{}});
    EXPECT_EQ(ask.core.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_TRUE(ask.core.dialog.directory);
    EXPECT_EQ(ask.core.dialog.title, "Add a music folder");
    // A path is given although ok is false, which shows that the flag decides and not an empty
    // list of paths.
    update(s, Msg{msg::Folder_Picked{{.paths = {"/m/b"}, .ok = false}}});
    EXPECT_EQ(s.folders.size(), 1u) << "a cancelled chooser adds nothing";
    update(s, Msg{msg::Folder_Picked{{.paths = {"/m/a"}, .ok = true}}});
    EXPECT_EQ(s.folders.size(), 1u) << "a folder already listed is not added again";
    update(s, Msg{msg::Folder_Picked{{.paths = {"/m/b"}, .ok = true}}});
    EXPECT_EQ(s.folders, (std::vector<std::string>{"/m/a", "/m/b"}));
    // Read back into a separate vector, so the comparison covers what was stored and not just what
    // the state holds.
    std::vector<std::string> saved;
    folders_load(saved);
    EXPECT_EQ(saved, s.folders) << "the list is written";
    update(s, Msg{msg::Folder_Remove{0}});
    // Index 5 is past the end of the one folder left, and the list must stay as it is.
    update(s, Msg{msg::Folder_Remove{5}});
    EXPECT_EQ(s.folders, (std::vector<std::string>{"/m/b"}));
}

}  // namespace
}  // namespace veska_music

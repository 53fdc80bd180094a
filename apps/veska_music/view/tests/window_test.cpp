// The window built through the toolkit's run loop on a fake backend: the shortcuts, the
// sidebar's entries and details, the empty-library notice, the Songs page with its sorting
// and song menu, and the playing bar's labels; and what their messages do to the state.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veska_music/view/view.hpp"
#include "veska/testing/tree_texts.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/view_rig.hpp"

namespace veska_music {
namespace {

namespace pf = platform;

struct Window_Rig : vr::Event_Rig {
    State s;
    Window_Rig() : Event_Rig({1120, 740}) {
        app.msg_ops = &veska::msg_ops_of<Msg>;
        view = [this](veska::Ui& ui) { veska_music::view(s, veska::Ui_Of<Msg>{&ui}); };
    }
    std::vector<Msg> taken() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui().msgs.clear();
        return out;
    }
    bool shows(std::string_view text) { return count(text) > 0; }
    // Text nodes only (a cut text also carries its whole text as its accessible name).
    std::int64_t texts(std::string_view text) {
        std::int64_t n = 0;
        auto walk = [&](auto& self, veska::Node at) -> void {
            for (const veska::Node_Data* d; (d = veska::node_get(t(), at)); at = d->next) {
                if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str == text) ++n;
                self(self, d->first);
            }
        };
        walk(walk, t().root);
        return n;
    }
    std::int64_t count(std::string_view text) {
        const auto all = veska_test::tree_texts(t(), true);
        return std::ranges::count(all, text);
    }
};

Track song(std::string path, std::string title, std::string artist, std::string album, double seconds) {
    return Track{.path = std::move(path),
                 .title = std::move(title),
                 .artist = artist,
                 .album = std::move(album),
                 .album_artist = artist,
                 .duration = seconds};
}

// Three songs whose title, artist, album and time orders all differ.
void three_songs(State& s) {
    s.lib.tracks = {song("/m/b.flac", "Bravo", "Cyd", "Alpha", 200), song("/m/c.flac", "Charlie", "Abe", "Bravo", 100),
                    song("/m/a.flac", "Alfa", "Bea", "Charlie", 300)};
    library_index(s.lib);
    relist(s);
}

std::vector<std::string> song_titles(const State& s) {
    std::vector<std::string> out;
    for (std::int64_t t : s.rows.songs) out.push_back(s.lib.tracks[static_cast<std::size_t>(t)].title);
    return out;
}

TEST(MusicWindow, EveryShortcutReachesItsMessage) {
    Window_Rig r;
    three_songs(r.s);
    r.build();
    using K = pf::Key;
    const pf::Mods ctrl{pf::Mod::Ctrl};
    struct Case {
        const char* keys;
        K key;
        pf::Mods mods;
        std::size_t msg;
    } cases[] = {
        {"Ctrl+W", K::W, ctrl, Msg(msg::Close{}).index()},
        {"Ctrl+Q", K::Q, ctrl, Msg(msg::Close{}).index()},
        {"Ctrl+Right", K::Right, ctrl, Msg(msg::Next{}).index()},
        {"Ctrl+Left", K::Left, ctrl, Msg(msg::Previous{}).index()},
        {"Ctrl+P", K::P, ctrl, Msg(msg::Play_Pause{}).index()},
        {"Space", K::Space, {}, Msg(msg::Play_Pause{}).index()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        r.taken();
        r.key(c.key, c.mods);
        const std::vector<Msg> got = r.taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].index(), c.msg);
    }
}

TEST(MusicWindow, SidebarEntriesAndTheirDetails) {
    Window_Rig r;
    three_songs(r.s);
    r.build();
    for (const char* entry : {"Albums", "Artists", "Songs", "Playing", "Library", "Search"})
        EXPECT_TRUE(r.shows(entry)) << entry;
    EXPECT_TRUE(r.shows("3 songs"));
    EXPECT_FALSE(r.shows("0 on Up Next")) << "an empty up-next list shows no detail";
    r.s.order.up_next = {"/m/a.flac", "/m/b.flac", "/m/c.flac"};
    r.build();
    EXPECT_TRUE(r.shows("3 on Up Next"));

    struct Case {
        bool scanning;
        std::int64_t count;
        std::string detail;
    } cases[] = {{true, 0, "Reading your music…"}, {true, 250, "Reading… 250 songs"}, {false, 250, "3 songs"}};
    for (const Case& c : cases) {
        r.s.scanning = c.scanning;
        r.s.scan_count = c.count;
        EXPECT_EQ(library_detail(r.s), c.detail) << c.scanning << " " << c.count;
    }
}

TEST(MusicWindow, SidebarWidthIsKeptWithinItsBounds) {
    State s;
    for (auto [given, kept] : {std::pair{120.f, 190.f}, {500.f, 340.f}, {260.f, 260.f}}) {
        update(s, Msg{msg::Sidebar_Width{given}});
        EXPECT_EQ(s.sidebar_width, kept) << given;
    }
}

TEST(MusicWindow, TheEmptyLibraryNotice) {
    Window_Rig r;
    r.s.folders = {"/a", "/b"};
    for (Show page : {Show::Albums, Show::Artists, Show::Songs}) {
        r.s.show = page;
        r.build();
        EXPECT_TRUE(r.shows("Your music goes here")) << int(page);
        EXPECT_TRUE(r.shows("Music looks in /a, /b. Add the folders your music is in.")) << int(page);
        EXPECT_EQ(r.count("Play"), 1) << "the playing bar's button only: no page content under the notice";
    }
    r.s.scanning = true;
    r.s.scan_count = 250;
    r.build();
    EXPECT_TRUE(r.shows("Reading your music…"));
    EXPECT_TRUE(r.shows("250 songs so far"));
    EXPECT_FALSE(r.shows("Your music goes here"));
}

TEST(MusicWindow, ClickingAPageEntryShowsItsPage) {
    Window_Rig r;
    three_songs(r.s);
    r.build();
    EXPECT_FALSE(r.shows("Alfa")) << "a song title, not an album's";
    update(r.s, Msg{msg::Show{Show::Songs}});
    r.build();
    for (const char* t : {"Alfa", "Bravo", "Charlie", "3"}) EXPECT_TRUE(r.shows(t)) << t;
    EXPECT_GT(r.count("Play"), 1) << "the page's button beside the bar's";
}

TEST(MusicSongs, SortingByEachColumnAndFlippingIt) {
    State s;
    three_songs(s);
    struct Case {
        std::int64_t col;
        std::vector<std::string> titles;
        bool up;
    } cases[] = {
        {3, {"Charlie", "Bravo", "Alfa"}, true},   // by time
        {3, {"Alfa", "Bravo", "Charlie"}, false},  // the same column again: descending
        {0, {"Alfa", "Bravo", "Charlie"}, true},   // a new column starts ascending
        {1, {"Charlie", "Alfa", "Bravo"}, true},   // by artist: Abe, Bea, Cyd
        {2, {"Bravo", "Charlie", "Alfa"}, true},   // by album
        {9, {"Alfa", "Bravo", "Charlie"}, true},   // clamped to the time column, new: ascending by time
    };
    cases[5].titles = {"Charlie", "Bravo", "Alfa"};
    for (const Case& c : cases) {
        s.song_sel.rows = {0};
        update(s, Msg{msg::Sort_Songs{c.col}});
        EXPECT_EQ(song_titles(s), c.titles) << c.col;
        EXPECT_EQ(s.sort_up, c.up) << c.col;
        EXPECT_TRUE(s.song_sel.rows.empty()) << "sorting empties the selection";
    }
}

TEST(MusicSongs, ASearchThatMatchesNothingLeavesTheCountAndNoButtons) {
    Window_Rig r;
    three_songs(r.s);
    r.s.show = Show::Songs;
    veska::text_set(r.s.search, "zzz");
    update(r.s, Msg{msg::Query_Changed{}});
    r.build();
    EXPECT_TRUE(r.shows("0"));
    EXPECT_EQ(r.count("Play"), 1) << "the playing bar's button only";
    EXPECT_FALSE(r.shows("Alfa"));
}

TEST(MusicSongs, AQueryLeavesTheAlbumArtistPlayingAndLibraryPages) {
    struct Case {
        Show from;
        const char* query;
        Show to;
    } cases[] = {
        {Show::Library, "alpha", Show::Albums},  {Show::Playing, "bravo", Show::Albums},
        {Show::Album, "zzz", Show::Songs},       {Show::Artist, "zzz", Show::Songs},
        {Show::Songs, "zzz", Show::Songs},       {Show::Artists, "alpha", Show::Artists},
    };
    for (const Case& c : cases) {
        State s;
        three_songs(s);
        s.show = c.from;
        veska::text_set(s.search, c.query);
        update(s, Msg{msg::Query_Changed{}});
        EXPECT_EQ(s.show, c.to) << c.query << " from " << int(c.from);
        EXPECT_EQ(s.query, c.query);
    }
}

TEST(MusicSongs, TheSongMenuActsOnTheSelectionOrTheClickedRow) {
    Window_Rig r;
    three_songs(r.s);
    r.s.show = Show::Songs;
    r.s.song_sel.rows = {0, 1, 2};
    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), 1}});
    EXPECT_EQ(r.s.menu_rows, r.s.rows.songs) << "all three selected rows, in display order";
    ASSERT_TRUE(r.s.menu_open);
    r.build();
    EXPECT_TRUE(r.shows("Play next"));
    EXPECT_TRUE(r.shows("Show in Files (disabled)"));

    update(r.s, Msg{msg::Add_To_Up_Next{}});
    EXPECT_FALSE(r.s.menu_open);
    ASSERT_EQ(r.s.toasts.size(), 1u);
    EXPECT_EQ(r.s.toasts[0].text, "3 songs on Up Next");
    EXPECT_EQ(r.s.order.up_next, (std::vector<std::string>{"/m/c.flac", "/m/a.flac", "/m/b.flac"}))
        << "in display order: by artist";

    r.s.song_sel.rows = {0, 1};
    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), 2}});
    ASSERT_EQ(r.s.menu_rows.size(), 1u) << "a row outside the selection acts alone";
    r.build();
    EXPECT_TRUE(r.shows("Show in Files"));
    EXPECT_FALSE(r.shows("Show in Files (disabled)"));
    update(r.s, Msg{msg::Play_Next{}});
    EXPECT_EQ(r.s.toasts.back().text, "“Bravo” next");
    EXPECT_EQ(r.s.order.up_next.front(), "/m/b.flac");

    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), 7}});
    EXPECT_FALSE(r.s.menu_open) << "a row past the end opens nothing";
}

TEST(MusicPlayingBar, LabelsAndIcons) {
    State s;
    three_songs(s);
    struct Case {
        bool loaded, paused, ended;
        const char* play;
    } plays[] = {{false, false, false, "Play"}, {true, true, false, "Play"}, {true, false, true, "Play"},
                 {true, false, false, "Pause"}};
    for (const Case& c : plays) {
        s.loaded = c.loaded;
        s.paused = c.paused;
        s.ended = c.ended;
        EXPECT_EQ(bar_labels(s).play, c.play) << c.loaded << c.paused << c.ended;
    }
    struct Vol {
        double volume;
        bool muted;
        veska::Icon icon;
    } vols[] = {{30, false, veska::Icon::Volume_1},
                {50, false, veska::Icon::Volume_2},
                {0, false, veska::Icon::Volume_X},
                {80, true, veska::Icon::Volume_X}};
    for (const Vol& v : vols) {
        s.volume = v.volume;
        s.muted = v.muted;
        EXPECT_EQ(bar_labels(s).volume, v.icon) << v.volume << v.muted;
    }
    s.playing_name = "Alpha";
    s.loaded = false;
    EXPECT_EQ(bar_labels(s).shuffle, "Shuffle");
    s.loaded = true;
    EXPECT_EQ(bar_labels(s).shuffle, "Shuffle Alpha");
    for (auto [mode, label] : {std::pair{Repeat::Off, "Repeat"}, {Repeat::All, "Repeat: the list"},
                               {Repeat::One, "Repeat: this song"}}) {
        s.order.repeat = mode;
        EXPECT_EQ(bar_labels(s).repeat, label);
    }
}

TEST(MusicPlayingBar, NothingLoadedAndASongPlaying) {
    Window_Rig r;
    three_songs(r.s);
    r.build();
    EXPECT_TRUE(r.shows("Not playing"));
    EXPECT_TRUE(r.shows("Next (disabled)"));
    EXPECT_TRUE(r.shows("Where you are in the song (disabled)"));

    const std::vector<std::string> paths = {"/m/a.flac", "/m/b.flac"};
    order_play(r.s.order, paths, 0);
    set_current(r.s.order, "/m/a.flac", false);
    r.s.loaded = true;
    r.s.paused = false;
    r.s.duration = 300;
    r.build();
    EXPECT_TRUE(r.shows("Alfa"));
    EXPECT_TRUE(r.shows("Bea"));
    EXPECT_TRUE(r.shows("5:00"));
    EXPECT_TRUE(r.shows("Pause"));
    EXPECT_TRUE(r.shows("Next"));
    EXPECT_FALSE(r.shows("Next (disabled)"));
    EXPECT_FALSE(r.shows("Not playing"));

    set_current(r.s.order, "/elsewhere/Some Song.ogg", false);
    r.build();
    EXPECT_TRUE(r.shows("Some Song")) << "a file outside the library shows its name";
}

}  // namespace
}  // namespace veska_music

namespace veska_music {
namespace {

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
        Album al{.year = c.year, .tracks = std::vector<std::int64_t>(static_cast<std::size_t>(c.tracks)), .length = c.length};
        EXPECT_EQ(album_facts(al), c.facts) << c.length;
    }
    EXPECT_EQ(artist_facts(Artist{.albums = {0}, .songs = 9}), "1 album · 9 songs");
    EXPECT_EQ(artist_facts(Artist{.albums = {0, 1}, .songs = 20}), "2 albums · 20 songs");
}

TEST(MusicAlbums, PagesOfAnAlbumAndAnArtistAndBack) {
    Window_Rig r;
    r.s.lib.tracks = {Track{.path = "/m/1.flac", .title = "One", .artist = "Ann", .album = "Early", .album_artist = "Ann",
                            .track_no = 1, .duration = 61},
                      Track{.path = "/m/2.flac", .title = "Two", .artist = "Guest", .album = "Early",
                            .album_artist = "Ann", .duration = 62},
                      Track{.path = "/m/3.flac", .title = "Solo", .artist = "Bo", .album = "Late", .album_artist = "Bo"}};
    library_index(r.s.lib);
    relist(r.s);
    r.build();
    EXPECT_TRUE(r.shows("Albums"));
    EXPECT_TRUE(r.shows("Play Early")) << "each tile's play button";

    // The song menu of the guest's row leads to its album, then to the album's artist.
    r.s.show = Show::Songs;
    const auto row = std::ranges::find(r.s.rows.songs, 1) - r.s.rows.songs.begin();
    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), row}});
    update(r.s, Msg{msg::Go_To_Album{}});
    ASSERT_EQ(r.s.show, Show::Album);
    EXPECT_FALSE(r.s.menu_open);
    r.build();
    for (const char* t : {"Early", "Ann", "Guest", "1", "1:01", "Back", "2 songs · 2 min"}) EXPECT_TRUE(r.shows(t)) << t;
    EXPECT_TRUE(r.shows("#"));
    update(r.s, Msg{msg::Go_To_Artist{}});
    ASSERT_EQ(r.s.show, Show::Artist);
    EXPECT_EQ(r.s.artist_name, "Ann") << "the album's artist, not the guest";
    r.build();
    EXPECT_TRUE(r.shows("1 album · 2 songs"));
    update(r.s, Msg{msg::Go_Back{}});
    EXPECT_EQ(r.s.show, Show::Album) << "back leads to the page the artist was opened from";

    // After a rescan without it the Album page says so.
    r.s.album_key = "gone";
    r.s.show = Show::Album;
    r.build();
    EXPECT_TRUE(r.shows("This album is no longer in your music."));
    r.s.artist_name = "Nobody";
    r.s.show = Show::Artist;
    r.build();
    EXPECT_TRUE(r.shows("This artist is no longer in your music."));

    update(r.s, Msg{msg::Show{Show::Artists}});
    update(r.s, Msg{msg::Artists_Activate{1}});
    EXPECT_EQ(r.s.artist_name, r.s.lib.artists[static_cast<std::size_t>(r.s.rows.artists[1])].name);
    update(r.s, Msg{msg::Open_Tile{static_cast<std::uint8_t>(Tile_List::Artist), 0}});
    EXPECT_EQ(r.s.show, Show::Album);
    update(r.s, Msg{msg::Open_Tile{static_cast<std::uint8_t>(Tile_List::Albums), 5}});
    EXPECT_EQ(r.s.show, Show::Album) << "a tile past the end opens nothing";
}

}  // namespace
}  // namespace veska_music

namespace veska_music {
namespace {

std::vector<std::string> paths_of(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("/m/" + std::to_string(i) + ".flac");
    return out;
}

TEST(MusicPlaying, TheComingSongsFollowThePlayOrderWithoutWrapping) {
    struct Case {
        const char* what;
        std::int64_t pos;
        bool shuffle;
        std::vector<std::int64_t> perm;
        std::int64_t perm_pos;
        std::vector<std::string> up_next;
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
    r.s.order.up_next = {"/m/c.flac", "/music/track.flac"};
    r.build();
    for (const char* t : {"Alfa", "Charlie", "Abe · Bravo", "track.flac", "Clear", "Then, from Mixed", "Bravo"})
        EXPECT_TRUE(r.shows(t)) << t;
    EXPECT_EQ(r.count("Play it next (disabled)"), 1) << "only the first entry's";
    EXPECT_EQ(r.count("Play it next"), 1) << "the second entry's is enabled";
    EXPECT_EQ(r.count("Take it off Up Next"), 2);

    set_current(r.s.order, "/elsewhere/Lone Song.ogg", false);
    r.build();
    EXPECT_TRUE(r.shows("Lone Song")) << "a file outside the library shows its name without extension";
}

}  // namespace
}  // namespace veska_music

namespace veska_music {
namespace {

// The first text node showing `s`, depth first.
veska::Node text_node(const veska::Tree& t, std::string_view s) {
    veska::Node found{};
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; found == veska::no_node && (d = veska::node_get(t, n)); n = d->next) {
            if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str == s) found = n;
            self(self, d->first);
        }
    };
    walk(walk, t.root);
    return found;
}

TEST(MusicPlaying, DraggingAnUpNextRowReordersTheQueue) {
    Window_Rig r;
    three_songs(r.s);
    r.s.show = Show::Playing;
    r.s.order.up_next = {"/m/a.flac", "/m/b.flac", "/m/c.flac"};
    r.build();
    r.build();
    const veska::Node first = text_node(r.t(), "Alfa"), last_caption = text_node(r.t(), "Abe · Bravo");
    ASSERT_NE(first, veska::no_node);
    ASSERT_NE(last_caption, veska::no_node);
    const veska::Vec2 from = r.centre(first), to = r.centre(last_caption);
    r.taken();
    r.move(from);
    r.press(from, true);
    for (int step = 1; step <= 8; ++step)
        r.move({from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8});
    r.press(to, false);
    const std::vector<Msg> got = r.taken();
    const auto drop = std::ranges::find_if(got, [](const Msg& m) { return std::holds_alternative<msg::Up_Next_Drop>(m); });
    ASSERT_NE(drop, got.end()) << got.size() << " messages, none a drop";
    const auto& d = std::get<msg::Up_Next_Drop>(*drop);
    EXPECT_EQ(d.from, 0);
    EXPECT_EQ(d.to, 2);
    EXPECT_TRUE(d.after);
    update(r.s, *drop);
    EXPECT_EQ(r.s.order.up_next, (std::vector<std::string>{"/m/b.flac", "/m/c.flac", "/m/a.flac"}));
}

}  // namespace
}  // namespace veska_music

namespace veska_music {
namespace {

TEST(MusicLibraryPage, SummaryFoldersAndSettings) {
    Window_Rig r;
    r.s.show = Show::Library;
    r.s.folders = {"/m/Music"};
    r.build();
    EXPECT_TRUE(r.shows("0 songs in 0 albums, by 0 artists."));
    EXPECT_TRUE(r.shows("Take this folder out (disabled)")) << "the only folder stays";
    r.s.lib.tracks = {song("/m/Music/a.flac", "A", "Ann", "One", 10)};
    library_index(r.s.lib);
    r.s.folders = {"/m/Music", "/net/share"};
    r.s.unreachable = {"/net/share"};
    r.build();
    EXPECT_TRUE(r.shows("1 song in 1 album, by 1 artist."));
    EXPECT_EQ(r.count("Take this folder out"), 2);
    EXPECT_EQ(r.texts("Can't be reached right now (a network folder not connected?). Its songs are kept as they were."),
              1);
    r.s.scanning = true;
    r.s.scan_count = 12;
    r.build();
    EXPECT_TRUE(r.shows("Reading your music… 12 songs so far."));
    EXPECT_TRUE(r.shows("Read them again (disabled)"));

}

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

    struct Case {
        std::vector<std::string> folders;
        std::string dir, header;
    } cases[] = {
        {{"/m/Music"}, "/m/Music", folder_name("/m/Music")},
        {{"/m/Music/"}, "/m/Music/Live/2001", "Live/2001"},
        {{"/m/Mus"}, "/m/Music/x", "x"},
        {{"/a", "/m"}, "/m/b/c", "b/c"},
    };
    cases[2].header = folder_name("/m/Music/x");  // "/m/Mus" is no parent of "/m/Music"
    for (const Case& c : cases) EXPECT_EQ(unplayable_header(c.folders, c.dir), c.header) << c.dir;
    EXPECT_EQ(count_text(1, "song"), "1 song");
    EXPECT_EQ(count_text(0, "album"), "0 albums");
}

TEST(MusicLibraryPage, FoldersAddedAndRemoved) {
    testkit::Temp_Dir dir("music-folders");
    testkit::Env_Guard data("XDG_DATA_HOME", dir.path.string());
    State s;
    s.folders = {"/m/a"};
    const Cmd ask = update(s, Msg{msg::Folder_Add{}});
    EXPECT_EQ(ask.core.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_TRUE(ask.core.dialog.directory);
    EXPECT_EQ(ask.core.dialog.title, "Add a music folder");
    update(s, Msg{msg::Folder_Picked{{.paths = {"/m/b"}, .ok = false}}});
    EXPECT_EQ(s.folders.size(), 1u) << "a cancelled chooser adds nothing";
    update(s, Msg{msg::Folder_Picked{{.paths = {"/m/a"}, .ok = true}}});
    EXPECT_EQ(s.folders.size(), 1u) << "a folder already listed is not added again";
    update(s, Msg{msg::Folder_Picked{{.paths = {"/m/b"}, .ok = true}}});
    EXPECT_EQ(s.folders, (std::vector<std::string>{"/m/a", "/m/b"}));
    std::vector<std::string> saved;
    folders_load(saved);
    EXPECT_EQ(saved, s.folders) << "the list is written";
    update(s, Msg{msg::Folder_Remove{0}});
    update(s, Msg{msg::Folder_Remove{5}});
    EXPECT_EQ(s.folders, (std::vector<std::string>{"/m/b"}));
}

}  // namespace
}  // namespace veska_music

// The window: the shortcuts, the sidebar's entries and details, the empty-library notice,
// the Songs page with its sorting and song menu, and the playing bar's labels; and what
// their messages do to the state.
#include <gtest/gtest.h>

#include "apps/veska_music/view/tests/window_rig.hpp"

namespace veska_music {
namespace {

using namespace testing;
namespace pf = platform;

// Checks the music window in two ways. Some tests send messages straight to update on a bare State
// and read the result. Others build the window with Window_Rig and look for texts in its tree. The
// rig only collects the messages that widgets send, so a test that wants their effect calls update
// itself, and a changed state shows in the tree only after another build(). Many expectations rest
// on three_songs, whose title, artist, album and time orders differ.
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
        // The variant index stands for the message, so only its type is compared, not any values
        // it carries.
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
        // Empties the queue first, so that the single message counted below comes from this key
        // and not from the build or an earlier case.
        r.taken();
        r.key(c.key, c.mods);
        const std::vector<Msg> got = r.taken();
        // ASSERT rather than EXPECT, because the next check reads got[0].
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].index(), c.msg);
    }
}

TEST(MusicWindow, AToastStaysAboveThePlayingBar) {
    Window_Rig r;
    three_songs(r.s);
    toast(r.s, "“x.flac” can't be played");
    r.build();
    r.build();
    const veska::Node words = text_node(r.t(), "“x.flac” can't be played");
    ASSERT_NE(words, veska::no_node);
    const veska::Rect at = r.abs(words);
    // A text that was never laid out would have no height and could pass the next check by sitting
    // at the top, so the height is checked first.
    EXPECT_GT(at.h, 0);
    // The rig's window is 740 high and the bar 84, so the text has to end at 656 or higher up.
    EXPECT_LE(at.y + at.h, 740 - playing_bar_height) << "the transport buttons stay uncovered";
}

TEST(MusicWindow, SidebarEntriesAndTheirDetails) {
    Window_Rig r;
    three_songs(r.s);
    r.build();
    // Texts are compared whole: "Search" is found as the field's label, since its placeholder
    // reads "Search your music".
    for (const char* entry : {"Albums", "Artists", "Songs", "Playing", "Library", "Search"})
        EXPECT_TRUE(r.shows(entry)) << entry;
    EXPECT_TRUE(r.shows("3 songs"));
    EXPECT_FALSE(r.shows("0 on Up Next")) << "an empty up-next list shows no detail";
    r.s.order.up_next = {"/m/a.flac", "/m/b.flac", "/m/c.flac"};
    r.build();
    EXPECT_TRUE(r.shows("3 on Up Next"));

    // While scanning, the scan's count is shown and the library's three tracks are ignored. In the
    // last case the leftover count of 250 is ignored instead, and the tracks are counted.
    struct Case {
        bool scanning;
        std::int64_t count;
        std::string detail;
    } cases[] = {{true, 0, "Reading your music…"},
                 {true, 1, "Reading… 1 song"},
                 {true, 250, "Reading… 250 songs"},
                 {false, 250, "3 songs"}};
    for (const Case& c : cases) {
        r.s.scanning = c.scanning;
        r.s.scan_count = c.count;
        EXPECT_EQ(library_detail(r.s), c.detail) << c.scanning << " " << c.count;
    }
    r.s.scanning = false;
    // Only the track list shrinks here. The listed rows still point at three tracks, so call
    // relist before building the window from this state.
    r.s.lib.tracks.resize(1);
    EXPECT_EQ(library_detail(r.s), "1 song");
}

TEST(MusicWindow, SidebarWidthIsKeptWithinItsBounds) {
    State s;
    // 120 is raised to 190, 500 is lowered to 340, and 260 lies between the bounds and stays. Only
    // the first pair names its type; the other braces take it from there.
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
        // The match is on the whole text, so the sidebar's "Playing" entry does not add to this
        // count.
        EXPECT_EQ(r.count("Play"), 1) << "the playing bar's button only: no page content under the notice";
    }
    r.s.scanning = true;
    r.s.scan_count = 250;
    r.build();
    // With a count of 250 the sidebar says "Reading… 250 songs", so this text can only come from
    // the notice.
    EXPECT_TRUE(r.shows("Reading your music…"));
    EXPECT_TRUE(r.shows("250 songs so far"));
    r.s.scan_count = 1;
    r.build();
    EXPECT_TRUE(r.shows("1 song so far"));
    EXPECT_FALSE(r.shows("Your music goes here"));
}

TEST(MusicWindow, ClickingAPageEntryShowsItsPage) {
    Window_Rig r;
    three_songs(r.s);
    r.build();
    // "Alfa" is the one title that no album shares; "Bravo" and "Charlie" name albums too and
    // would prove nothing here.
    EXPECT_FALSE(r.shows("Alfa")) << "a song title, not an album's";
    update(r.s, Msg{msg::Show{Show::Songs}});
    r.build();
    // "3" is the page's own count; the sidebar's "3 songs" is a different text.
    for (const char* t : {"Alfa", "Bravo", "Charlie", "3"}) EXPECT_TRUE(r.shows(t)) << t;
    EXPECT_GT(r.count("Play"), 1) << "the page's button beside the bar's";
}

// The cases share one state and depend on their order: the second flips the direction only because
// the first already sorted by column 3.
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
    // Column 9 counts as column 3, where the times 100, 200 and 300 put Charlie first and Alfa
    // last. The case before sorted by column 2, so this is a new column and starts ascending.
    cases[5].titles = {"Charlie", "Bravo", "Alfa"};
    for (const Case& c : cases) {
        // Selects a row before each sort, so that the check for an empty selection has something
        // to prove.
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
    // Query_Changed carries no text. The update reads the search field, so the field has to be
    // filled before the message is sent.
    veska::text_set(r.s.search, "zzz");
    update(r.s, Msg{msg::Query_Changed{}});
    r.build();
    EXPECT_TRUE(r.shows("0"));
    EXPECT_EQ(r.count("Play"), 1) << "the playing bar's button only";
    EXPECT_FALSE(r.shows("Alfa"));
}

TEST(MusicSongs, AQueryLeavesTheAlbumArtistPlayingAndLibraryPages) {
    // "alpha" and "bravo" are album names and lead from Library and Playing to Albums. "zzz"
    // matches nothing and leads from Album and Artist to Songs. The last two cases stay on their
    // page.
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
    // These are positions in the displayed list, not track indices. The list is sorted by artist,
    // so 0, 1 and 2 are Charlie, Alfa and Bravo.
    r.s.song_sel.rows = {0, 1, 2};
    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), 1}});
    EXPECT_EQ(r.s.menu_rows, r.s.rows.songs) << "all three selected rows, in display order";
    ASSERT_TRUE(r.s.menu_open);
    r.build();
    EXPECT_TRUE(r.shows("Play next"));
    // The entry is disabled for three songs and enabled further down, where the menu holds one.
    EXPECT_TRUE(r.shows("Show in Files (disabled)"));

    update(r.s, Msg{msg::Add_To_Up_Next{}});
    EXPECT_FALSE(r.s.menu_open);
    ASSERT_EQ(r.s.toasts.size(), 1u);
    EXPECT_EQ(r.s.toasts[0].text, "3 songs on Up Next");
    EXPECT_EQ(r.s.order.up_next, (std::vector<std::string>{"/m/c.flac", "/m/a.flac", "/m/b.flac"}))
        << "in display order: by artist";

    // Row 2, Bravo, is clicked while only rows 0 and 1 are selected.
    r.s.song_sel.rows = {0, 1};
    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), 2}});
    ASSERT_EQ(r.s.menu_rows.size(), 1u) << "a row outside the selection acts alone";
    r.build();
    EXPECT_TRUE(r.shows("Show in Files"));
    EXPECT_FALSE(r.shows("Show in Files (disabled)"));
    update(r.s, Msg{msg::Play_Next{}});
    EXPECT_EQ(r.s.toasts.back().text, "“Bravo” next");
    // The list already held three songs, Bravo among them at its end; playing it next puts it in
    // front.
    EXPECT_EQ(r.s.order.up_next.front(), "/m/b.flac");

    // The list has rows 0 to 2.
    update(r.s, Msg{msg::Song_Menu{static_cast<std::uint8_t>(Song_List::Songs), 7}});
    EXPECT_FALSE(r.s.menu_open) << "a row past the end opens nothing";
}

TEST(MusicPlayingBar, LabelsAndIcons) {
    State s;
    three_songs(s);
    // "Pause" needs a song that is loaded, not paused and not ended; each other case misses one of
    // these.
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
    // The icon changes somewhere above 30 and no later than 50. Muting wins over the volume, so 80
    // muted looks like 0.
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
    // A name left over from earlier playing must not reach the shuffle label while nothing is
    // loaded.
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
    // No player runs in this test, so the order, the current song and the playing flags are set by
    // hand.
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
    // Alfa is the first of two paths, so there is a song to go on to.
    EXPECT_TRUE(r.shows("Next"));
    EXPECT_FALSE(r.shows("Next (disabled)"));
    EXPECT_FALSE(r.shows("Not playing"));

    // With no track to take a title from, the bar falls back on the file name without its folder
    // and extension.
    set_current(r.s.order, "/elsewhere/Some Song.ogg", false);
    r.build();
    EXPECT_TRUE(r.shows("Some Song")) << "a file outside the library shows its name";
}

}  // namespace
}  // namespace veska_music

// The session file: how each saved setting reads back, the written lines, and a restart
// that resumes the song at its place with its source and the up-next queue.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/library/files.hpp"
#include "testkit/testkit.hpp"

namespace veska_music {
namespace {

// Each text runs through session_parse and session_apply onto a default State, so a row shows both
// what is read and what stays at its default. The file holds the volume as a fraction, the State
// as a percentage: 0.5 becomes 50.
TEST(MusicSession, SettingsReadBackAsTheFileSays) {
    struct Case {
        std::string text;
        double volume;
        bool shuffle;
        Repeat repeat;
        bool levelling;
        std::int64_t crossfade;
        bool online;
    };
    // Numbers out of range go to the nearest end: volume 2 gives 100, repeat 7 gives One,
    // crossfade 30 gives 12. A volume with trailing text (0.25x) is ignored, yet crossfade=5s
    // still reads as 5 and repeat=0x2 as 2, which is One. For a key given twice the first value
    // counts, so 0.1 beats 0.9, and a carriage return before the line end does no harm.
    const Case cases[] = {
        {"", 100, false, Repeat::Off, true, 0, false},
        {"volume=0.5\nshuffle=1\nrepeat=1\nlevelling=0\ncrossfade=4\nonline_covers=1\n", 50, true, Repeat::All, false,
         4, true},
        {"volume=2\nrepeat=7\ncrossfade=30\n", 100, false, Repeat::One, true, 12, false},
        {"volume=-1\nrepeat=-3\ncrossfade=-2\n", 0, false, Repeat::Off, true, 0, false},
        {"volume=abc\nshuffle=01\nlevelling=\n", 100, false, Repeat::Off, true, 0, false},
        {"volume=0.25x\nlevelling=true\nrepeat=0x2\ncrossfade=5s\n", 100, false, Repeat::One, false, 5, false},
        {"volume=0.1\r\nvolume=0.9\n=1\nnoise\nshuffle=1\r\n", 10, true, Repeat::Off, true, 0, false},
    };
    for (const Case& c : cases) {
        // A new State per row keeps one row's settings from showing through in the next, where
        // missing keys must give defaults.
        State s;
        session_apply(s, session_parse(c.text));
        EXPECT_DOUBLE_EQ(s.volume, c.volume) << c.text;
        EXPECT_EQ(s.order.shuffle, c.shuffle) << c.text;
        EXPECT_EQ(s.order.repeat, c.repeat) << c.text;
        EXPECT_EQ(s.levelling, c.levelling) << c.text;
        EXPECT_EQ(s.crossfade, c.crossfade) << c.text;
        EXPECT_EQ(s.online_covers, c.online) << c.text;
    }
    // Values of a repeated key gather in file order under one entry, which is how the up-next
    // queue is stored.
    const Session_Map m = session_parse("track=/m/a=b.flac\nupnext=1\nupnext=2\n");
    // The pointer is null for a missing key, so this stops the test before the next line
    // dereferences it.
    ASSERT_NE(session_first(m, "track"), nullptr);
    EXPECT_EQ(*session_first(m, "track"), "/m/a=b.flac") << "everything after the first =";
    EXPECT_EQ(m.back().second, (std::vector<std::string>{"1", "2"}));
}

TEST(MusicSession, TheWrittenLinesWhateverTheLocaleAndThePaths) {
    State s;
    s.volume = 42;
    s.order.up_next = {"/m/q.ogg"};
    EXPECT_EQ(session_text(s),
              "volume=0.420\nshuffle=0\nrepeat=0\nlevelling=1\ncrossfade=0\nonline_covers=0\nupnext=/m/q.ogg\n")
        << "nothing current: the settings and up next only";
    // The file has one entry per line, so a raw newline in a path would cut the entry in two; it
    // is written as the two characters \n, and the tab as \t.
    s.order.current = "/m/tab\there\nand a line.flac";
    s.position = 61.26;
    s.playing_from = "artist:A";
    const std::string text = session_text(s);
    EXPECT_NE(text.find("track=/m/tab\\there\\nand a line.flac\nposition=61.3\nfrom=artist:A\n"), std::string::npos)
        << text;
    const Session_Map back = session_parse(text);
    // The parsed value is still escaped; whoever reads a path has to call path_unescaped on it.
    EXPECT_EQ(path_unescaped(*session_first(back, "track")), s.order.current) << "the path comes back whole";
}

TEST(MusicSession, ARestartResumesTheSongAtItsPlaceWithUpNext) {
    testkit::Temp_Dir dir("music-session");
    // Set before the first save, so that session_save and data_file_read work in the temporary
    // folder.
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    // The files must exist, because restoring checks the disk: a missing track or queued song is
    // dropped.
    const auto touch = [&](const std::string& name) {
        const std::string p = (dir.path / name).string();
        std::ofstream(p) << "x";
        return p;
    };
    // The tab in this name sends the later save and restore through the path escaping.
    const std::string a = touch("a.flac"), b = touch("b.flac"), loose = touch("loose\tname.ogg"),
                      queued = touch("q.ogg");
    // Builds the same library for the state before and after the restart; nothing but the session
    // file carries over between them.
    const auto library = [&] {
        State s;
        s.lib.tracks = {
            Track{.path = a, .title = "A", .artist = "Ar", .album = "Al", .album_artist = "Ar", .track_no = 1},
            Track{.path = b, .title = "B", .artist = "Ar", .album = "Al", .album_artist = "Ar", .track_no = 2}};
        library_index(s.lib);
        relist(s);
        return s;
    };

    // No order.list is set here, so the list expected after the restart has to be rebuilt from
    // playing_from.
    State before = library();
    before.order.current = b;
    before.position = 74.26;
    before.playing_from = "artist:Ar";
    before.order.up_next = {queued, (dir.path / "gone.ogg").string()};
    session_save(before);

    State after = library();
    session_restore(after, session_parse(*data_file_read("state.conf")));
    EXPECT_EQ(after.order.current, b);
    EXPECT_EQ(after.order.list, (std::vector<std::string>{a, b})) << "the artist's songs";
    EXPECT_EQ(after.playing_name, "Ar");
    EXPECT_EQ(after.playing_from, "artist:Ar");
    // The position is written with one decimal, so 74.26 comes back as 74.3.
    EXPECT_DOUBLE_EQ(after.position, 74.3);
    EXPECT_TRUE(after.loaded);
    // The song is loaded but held, so a restart makes no sound until the user asks.
    EXPECT_TRUE(after.paused);
    EXPECT_EQ(after.order.up_next, std::vector<std::string>{queued}) << "a queued file that is gone is dropped";

    State outside = library();
    outside.order.current = loose;
    session_save(outside);
    State again = library();
    session_restore(again, session_parse(*data_file_read("state.conf")));
    EXPECT_EQ(again.order.list, std::vector<std::string>{loose}) << "a file outside the library plays alone";
    EXPECT_EQ(again.playing_name, "");

    // The queued file does exist, so its absence below comes from the missing track alone.
    State missing = library();
    session_restore(missing, session_parse("track=/nowhere.flac\nupnext=" + queued + "\n"));
    EXPECT_FALSE(missing.loaded);
    EXPECT_TRUE(missing.order.up_next.empty()) << "a track that is gone restores nothing";
}

}  // namespace
}  // namespace veska_music

// The program's core without a window: a scan asked for while one runs follows it, the
// raise job finds exactly this process's window, toasts are numbered, the window is
// declared as "Music" at 1120 × 740.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/player/mpv.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_music {
namespace {

// The jobs returned here are never run. The test plays the worker's part itself by handing
// finished results to adopt, so it can look at the state between the start of a scan and its end.
TEST(MusicCore, AScanAskedForDuringAScanRunsAfterIt) {
    testkit::Temp_Dir dir("music-core");
    // adopt writes the library below XDG_DATA_HOME, as the check for library.tsv shows, so both
    // variables must point into the temporary folder before it is called.
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
    State s;
    s.folders = {(dir.path / "none").string()};
    // scan marks the state as busy at once and returns the work as a command. The mark stays until
    // adopt takes a result.
    Cmd first = scan(s);
    EXPECT_EQ(first.core.kind, veska::Cmd_Kind::Job);
    EXPECT_TRUE(s.scanning);
    Cmd dropped = scan(s);
    EXPECT_EQ(dropped.core.kind, veska::Cmd_Kind::None) << "never two scans at once";
    EXPECT_TRUE(s.scan_again);
    // The request is kept as a flag, not a count: a second and a third call during one scan still
    // lead to a single follow-up.
    EXPECT_EQ(scan(s).core.kind, veska::Cmd_Kind::None);

    Scan_Result found;
    found.lib.tracks = {Track{.path = "/m/a.flac", .title = "A", .album = "X", .album_artist = "Y"}};
    library_index(found.lib);
    found.bad = {{"/m/b.mp3", 1, 2}};
    // adopt ends the first scan and, because scan_again was set, starts the next in the same call.
    // That is why scanning is true again while scan_again is back to false.
    Cmd after = adopt(s, std::move(found));
    EXPECT_EQ(after.core.kind, veska::Cmd_Kind::Job) << "the scan asked for meanwhile starts now, once";
    EXPECT_TRUE(s.scanning);
    EXPECT_FALSE(s.scan_again);
    EXPECT_EQ(s.lib.tracks.size(), 1u);
    EXPECT_EQ(s.rows.songs.size(), 1u);
    EXPECT_EQ(s.unplayable.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "tanvo" / "music" / "library.tsv"));

    // Set by hand, as if the list had been unfolded. The next result carries no bad files, so
    // adopt has to fold it again.
    s.unplayable_open = true;
    // With scan_again cleared by the previous adopt, this one returns no command, and the chain of
    // scans ends here.
    Cmd quiet = adopt(s, Scan_Result{});
    EXPECT_EQ(quiet.core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.scanning);
    EXPECT_FALSE(s.unplayable_open) << "nothing left to unfold";
    EXPECT_TRUE(s.lib.tracks.empty()) << "an empty scan replaces the library";
}

// A folder inside a music folder that couldn't be read during a scan is said, once; a music
// folder of its own shows under its name instead.
TEST(MusicCore, AFolderUnreadableDuringAScanIsSaidOnce) {
    testkit::Temp_Dir dir("music-core");
    testkit::Env_Guard data("XDG_DATA_HOME", dir.path.c_str()), cache("XDG_CACHE_HOME", dir.path.c_str());
    State s;
    // Two music folders: a failure at "/net" is one of these themselves, while "/m/Jazz" lies
    // inside the other. So of the two unreachable paths below just the second earns a toast.
    s.folders = {"/m", "/net"};
    Scan_Result first;
    first.unreachable = {"/net", "/m/Jazz"};
    (void)adopt(s, std::move(first));
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts.back().text,
              "\u201cJazz\u201d couldn't be read this time, so the songs it held are kept as they "
              "were.");
    Scan_Result again;
    // Jazz was reported by the result before, which leaves Rock and Folk. The message therefore
    // counts 2, not 3, and names Rock, the first new one in the order given.
    again.unreachable = {"/m/Jazz", "/m/Rock", "/m/Folk"};
    (void)adopt(s, std::move(again));
    ASSERT_EQ(s.toasts.size(), 2u) << "Jazz is not said again";
    EXPECT_EQ(s.toasts.back().text,
              "2 folders couldn't be read this time (\u201cRock\u201d and more), so the songs "
              "they held are kept as they were.");
    (void)adopt(s, Scan_Result{});
    // A result without failures adds no toast, and it replaces the remembered list, so nothing
    // unreachable is left in the state.
    EXPECT_EQ(s.toasts.size(), 2u);
    EXPECT_TRUE(s.unreachable.empty());
}

TEST(MusicCore, WindowToastsAndClose) {
    State s;
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Music");
    EXPECT_EQ(out[0].size[0], 1120);
    EXPECT_EQ(out[0].size[1], 740);
    toast(s, "one");
    toast(s, "two");
    ASSERT_EQ(s.toasts.size(), 2u);
    EXPECT_EQ(s.toasts[0].id, 1);
    EXPECT_EQ(s.toasts[1].id, 2);
    // The message carries a toast's id, not its place in the list: 1 takes away "one", which sits
    // at index 0, and "two" stays.
    update(s, Msg{msg::Toast_Done{1}});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "two");
    EXPECT_FALSE(keep_running(s));
    EXPECT_EQ(update(s, Msg{msg::Close{}}).core.kind, veska::Cmd_Kind::Quit);
    // Emptied first so that the second call shows what is declared after Close: no window at all,
    // in step with the Quit command.
    out.clear();
    surfaces(s, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace veska_music

namespace veska_music {
namespace {

TEST(MusicCore, StartReadsTheLibraryFilesAndScansWithoutLibmpv) {
    testkit::Temp_Dir dir("music-start");
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
    setenv("TANVO_MUSIC_DIR", (dir.path / "Music").c_str(), 1);
    // Names that no installed library should carry, so loading fails the same way on every
    // machine. They must be in place before start, which then has to leave has_player false.
    mpv_library().names = {"libmpv-missing.so.9", "libmpv-missing.so.8"};
    const std::filesystem::path folder = dir.path / "tanvo" / "music";
    std::filesystem::create_directories(folder);
    // The rows are separated by tabs and end in the year. One line ends in CR LF and the other in
    // LF, and both must load. The two songs share an album with the years 2001 and 0, and the
    // album has to show 2001.
    std::ofstream(folder / "library.tsv")
        << "/m/a.flac\tA\tAnn\tGold\tAnn\t1\t2001\r\n/m/b.flac\tB\tAnn\tGold\tAnn\t2\t0\n";
    std::ofstream(folder / "unplayable.tsv") << "/m/c.mp3\t5\t6\n";
    // The length is passed because the text holds NUL bytes; without it the string would end after
    // "ann". The 16 bytes make two keys, with a CR and a blank line between them that must not
    // become part of a key or a key of their own. The names are in lower case here, yet equal
    // album_key of "Ann" and "Gold".
    std::ofstream(folder / "covers-missed") << std::string("ann\0gold\r\n\nbo\0x\n", 16);
    State s = init();
    Cmd c = start(s);
    EXPECT_FALSE(s.has_player);
    EXPECT_FALSE(keep_running(s));
    EXPECT_EQ(s.folders, (std::vector<std::string>{(dir.path / "Music").string()}));
    ASSERT_EQ(s.lib.tracks.size(), 2u);
    ASSERT_EQ(s.lib.albums.size(), 1u) << "indexed at start";
    EXPECT_EQ(s.lib.albums[0].year, 2001);
    EXPECT_EQ(s.rows.songs.size(), 2u);
    EXPECT_EQ(s.unplayable, (std::vector<Unplayable>{{"/m/c.mp3", 5, 6}}));
    EXPECT_EQ(s.missed, (std::unordered_set<std::string>{album_key("Ann", "Gold"), album_key("Bo", "X")}));
    EXPECT_TRUE(s.scanning) << "the first scan always starts";
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    ASSERT_EQ(c.core.cmds.size(), 1u) << "without libmpv and the bus: no reader threads, no listener";
    EXPECT_EQ(c.core.cmds[0].kind, veska::Cmd_Kind::Job);
}

// A file named on the command line that isn't there is said so at start, and nothing plays.
TEST(MusicCore, AStartWithAFileThatIsntThereSaysSo) {
    testkit::Temp_Dir dir("music-start");
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
    setenv("TANVO_MUSIC_DIR", (dir.path / "Music").c_str(), 1);
    mpv_library().names = {"libmpv-missing.so.9", "libmpv-missing.so.8"};
    State s = init();
    // Filled in between init and start, since start is what looks at the file. The toast then
    // shows the last part of the path, not the whole of it.
    s.first = (dir.path / "nonexistent" / "x.mp3").string();
    start(s);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201cx.mp3\u201d isn't there.");
    EXPECT_FALSE(s.loaded);
}

}  // namespace
}  // namespace veska_music

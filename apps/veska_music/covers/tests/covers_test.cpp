// Covers: the tints of made-up covers and the page colour from them, which covers each
// screen asks for and how many of each size are held, real pictures decoded by the
// sandboxed decoder child, and the online album search through a curl stand-in on PATH that
// records its arguments and answers from files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_music/covers/covers.hpp"
#include "apps/veska_music/library/files.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "veska/testing/cmd_kit.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_music {
namespace {

namespace fs = std::filesystem;

// RGBA pixels of `w` × `h`: the left `split` columns in one colour, the rest in another.
std::vector<std::uint8_t> pixels(int w, int h, std::uint32_t left, std::uint32_t right, int split) {
    // Checks the covers code from pure functions up to whole runs. Tint and page colour are tested
    // on made-up pixels, asking and eviction on a State filled by hand, with jobs counted but not
    // run. Decoding runs real jobs through Cmd_Runtime on pictures made by ffmpeg. The online
    // search runs the program's own update function, with a script in place of curl and time moved
    // on by the test, so the one-second gaps need no waiting.
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = x < split ? left : right;
            // The colour is 0xRRGGBB: 0xc83232 becomes the bytes c8, 32, 32, and alpha is always
            // 255.
            out.insert(out.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
        }
    return out;
}

float hue_of(std::uint32_t rgb) {
    return veska::oklch_of(veska::rgb(rgb)).h;
}

TEST(MusicCovers, TintsOfOneHueGreyAndTwoHues) {
    // A split of 0 puts no column on the left, so the whole picture has the right-hand colour.
    const auto red = pixels(256, 256, 0xc83232, 0xc83232, 0);
    const std::optional<Tint> one = cover_tint(red, 256, 256);
    ASSERT_TRUE(one);
    EXPECT_NEAR(one->hue, hue_of(0xc83232), 0.5);
    EXPECT_NEAR(one->chroma, veska::oklch_of(veska::rgb(0xc83232)).c, 0.005);

    EXPECT_FALSE(cover_tint(pixels(256, 256, 0x808080, 0x808080, 0), 256, 256)) << "grey has no hue";
    EXPECT_FALSE(cover_tint(pixels(256, 256, 0x050010, 0x050010, 0), 256, 256)) << "too dark to count";

    // Blue over 60% of the cover wins over orange; neither is averaged into the other.
    const auto two = pixels(200, 200, 0x2850d0, 0xe08020, 120);
    // 120 of 200 columns are blue. An average of the two hues would fall well outside the
    // tolerance of one degree.
    const std::optional<Tint> most = cover_tint(two, 200, 200);
    ASSERT_TRUE(most);
    EXPECT_NEAR(most->hue, hue_of(0x2850d0), 1.0);

    // Four samples of a strong colour weigh less than 1: too small a cover to tint by.
    EXPECT_FALSE(cover_tint(pixels(2, 2, 0xc83232, 0xc83232, 0), 2, 2));
    // The buffer holds 256 × 256 × 4 = 262144 bytes, while 256 × 300 would need 307200, so the
    // size check must refuse it before reading past the end.
    EXPECT_FALSE(cover_tint(red, 256, 300)) << "fewer pixels than the sizes say";
}

TEST(MusicCovers, ThePageColourInTheDarkAndLightThemes) {
    // A chroma of 0.2 lies above the limits of both themes, so each result shows its limit at
    // work.
    const Tint strong{.hue = 250, .chroma = 0.2f};
    const veska::Oklch dark = veska::oklch_of(tint_background(strong, true));
    EXPECT_NEAR(dark.l, 0.27, 0.01);
    EXPECT_NEAR(dark.c, 0.07, 0.006) << "chroma held to 0.07";
    EXPECT_NEAR(dark.h, 250, 3);
    // Equal colours for 0.2 and 0.07 show that the excess is cut off, not scaled down.
    EXPECT_EQ(tint_background(strong, true), tint_background({.hue = 250, .chroma = 0.07f}, true));
    // The light page's blue lies outside sRGB: its channels are clamped, its lightness kept.
    const veska::Oklch light = veska::oklch_of(tint_background(strong, false));
    EXPECT_NEAR(light.l, 0.955, 0.01);
    // The light theme's limit is found from both sides: 0.2 gives the same colour as 0.035, while
    // 0.03 gives another, so the clamped channels do not hide the difference.
    EXPECT_EQ(tint_background(strong, false), tint_background({.hue = 250, .chroma = 0.035f}, false));
    EXPECT_NE(tint_background(strong, false), tint_background({.hue = 250, .chroma = 0.03f}, false));
    const veska::Oklch faint = veska::oklch_of(tint_background({.hue = 30, .chroma = 0.02f}, true));
    EXPECT_NEAR(faint.c, 0.02, 0.006) << "a faint tint stays faint";
    // Whole sRGB bytes, as a colour setting would give.
    const veska::Color c = tint_background(strong, true);
    // The round trip through hex loses nothing only if each channel already is a whole byte value.
    EXPECT_EQ(veska::color_parse_hex(veska::color_hex(c)), c);
}

// A library of `n` albums of one song each, album i's art "/art/i.jpg" (none for those in `bare`).
State albums(int n, std::vector<int> bare = {}) {
    State s;
    // The zero-padded numbers make the order by title the same as the order by number, so tile i
    // is album i and art paths can be read back as tile positions.
    for (int i = 0; i < n; ++i)
        s.lib.tracks.push_back(Track{.path = std::format("/m/{:03}.flac", i),
                                     .title = "t",
                                     .artist = "A",
                                     .album = std::format("Album {:03}", i),
                                     .album_artist = "A",
                                     .art = std::ranges::contains(bare, i) ? "" : std::format("/art/{}.jpg", i)});
    library_index(s.lib);
    relist(s);
    return s;
}

// Sets the visible range, runs tiles_wanted and returns the sorted album numbers found in
// covers_asked. The keys stay there between calls, so a second call on the same State would also
// return the earlier ones.
std::vector<std::int64_t> tile_numbers(State& s, std::int64_t first, std::int64_t end) {
    s.albums_range = {first, end};
    const std::size_t before = s.covers_asked.size();
    const Cmd c = tiles_wanted(s);
    std::vector<std::int64_t> out;
    for (const std::string& k : s.covers_asked)
        if (k.starts_with("t:/art/")) out.push_back(std::stoll(k.substr(7)));
    std::ranges::sort(out);
    EXPECT_EQ(veska_test::cmd_leaves(c.core).size(), s.covers_asked.size() - before) << "one job per new key";
    return out;
}

TEST(MusicCovers, TheGridAsksForTheTilesInViewAndAMargin) {
    // The four ranges, over 200 albums, reach each bound. 40 to 45 has 5 tiles, so the margin is
    // 12 and the tiles run from 28 to 56; 100 to 130 has a margin of its own 30, giving 70 to 159.
    // 3 to 8 would begin at -9 and is held to 0, and 190 to 200 would end at 212 and is held to
    // the list's 200, so its last tile is 199.
    struct Case {
        std::int64_t first, end, from, to;
    } cases[] = {{40, 45, 28, 56}, {100, 130, 70, 159}, {3, 8, 0, 19}, {190, 200, 178, 199}};
    for (const Case& c : cases) {
        State s = albums(200);
        const std::vector<std::int64_t> got = tile_numbers(s, c.first, c.end);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), c.from) << c.first;
        EXPECT_EQ(got.back(), c.to) << c.first;
        EXPECT_EQ(std::ssize(got), c.to - c.from + 1) << c.first;
        // The same range again yields no job, since the first call left its keys in covers_asked.
        EXPECT_EQ(veska_test::cmd_leaves(tiles_wanted(s).core).size(), 0u) << "asked once";
    }
    State s = albums(60, {41});
    EXPECT_FALSE(std::ranges::contains(tile_numbers(s, 40, 45), 41)) << "an album without art asks for nothing";
    // Tiles 28 to 56 are 29, less the one without art.
    EXPECT_EQ(s.covers_asked.size(), 28u);
}

std::shared_ptr<veska::Image> picture() {
    auto img = std::make_shared<veska::Image>();
    img->width = img->height = 1;
    img->pixels = {1, 2, 3, 255};
    img->version = 1;
    return img;
}

// Goes through what a decoded cover does to State without running a decoder. cover_wanted marks
// the key as asked and stamps it, its job is thrown away, and a made-up picture is handed to
// cover_ready in its place. The stamps follow the order of the calls, which the eviction test
// relies on.
void arrive(State& s, const std::string& art, Cover_Size size) {
    (void)cover_wanted(s, art, size);
    msg::Cover_Ready m{.key = cover_key(size, art), .img = picture(), .path = art};
    cover_ready(s, m);
}

std::size_t held(const State& s, std::string_view prefix) {
    return static_cast<std::size_t>(std::ranges::count_if(s.covers, [&](const auto& kv) { return kv.first.starts_with(prefix); }));
}

TEST(MusicCovers, EachSizeKeepsItsBoundLettingTheLeastRecentlyWantedGo) {
    State s;
    // This fills the tiles exactly to their bound, with stamps 1 to 360, so nothing may leave yet.
    for (int i = 0; i < 360; ++i) arrive(s, std::format("/a/{}.jpg", i), Cover_Size::Tile);
    for (int i = 0; i < 3; ++i) arrive(s, std::format("/b/{}.jpg", i), Cover_Size::Big);
    (void)cover_wanted(s, "/a/0.jpg", Cover_Size::Tile);  // wanted again: now the newest tile
    EXPECT_EQ(held(s, "t:"), 360u);
    EXPECT_TRUE(s.leaving.empty());
    // The tile that is one too many. Album 0 was stamped anew just above, so the lowest stamp is
    // now that of /a/1.jpg, and only that one goes.
    arrive(s, "/a/360.jpg", Cover_Size::Tile);
    EXPECT_EQ(held(s, "t:"), 360u);
    EXPECT_TRUE(s.covers.contains("t:/a/0.jpg"));
    EXPECT_FALSE(s.covers.contains("t:/a/1.jpg")) << "the oldest went";
    EXPECT_FALSE(s.covers_asked.contains("t:/a/1.jpg")) << "and is decoded again when wanted";
    EXPECT_FALSE(s.covers_used.contains("t:/a/1.jpg"));
    EXPECT_EQ(s.leaving.size(), 1u) << "its picture waits for the window to let go of it";
    // The big covers have stamps of their own from the same clock, but evict_covers looks only at
    // keys with the prefix it was given.
    EXPECT_EQ(held(s, "b:"), 3u) << "tiles never push out big covers";
    // Eviction took the key out of covers_asked, so wanting it again starts a job.
    EXPECT_EQ(veska_test::cmd_leaves(cover_wanted(s, "/a/1.jpg", Cover_Size::Tile).core).size(), 1u);

    // The big and small covers of every album seen stay within their own bounds too.
    for (int i = 3; i < 50; ++i) arrive(s, std::format("/b/{}.jpg", i), Cover_Size::Big);
    for (int i = 0; i < 50; ++i) arrive(s, std::format("/s/{}.jpg", i), Cover_Size::Small);
    EXPECT_EQ(held(s, "b:"), big_held);
    EXPECT_EQ(held(s, "s:"), small_held);
    // Of the 50 big covers the last 8 remain, numbers 42 to 49, so 41 is the newest that had to
    // go.
    EXPECT_TRUE(s.covers.contains("b:/b/49.jpg"));
    EXPECT_FALSE(s.covers.contains("b:/b/41.jpg"));
    EXPECT_EQ(held(s, "t:"), 360u);
}

TEST(MusicCovers, EachScreenAsksForItsCovers) {
    State s = albums(3);
    s.show = Show::Songs;
    EXPECT_TRUE(veska_test::cmd_leaves(covers_wanted(s).core).empty()) << "nothing plays, no page of covers";
    s.loaded = true;
    // The current track is found by its path, so this must be a path of the made-up library; 001
    // is the album with art /art/1.jpg.
    s.order.current = "/m/001.flac";
    s.show = Show::Playing;
    (void)covers_wanted(s);
    EXPECT_TRUE(s.covers_asked.contains("s:/art/1.jpg"));
    EXPECT_TRUE(s.covers_asked.contains("b:/art/1.jpg"));
    s.show = Show::Album;
    // Another album than the one playing, so the big cover asked for here cannot be left over from
    // the Playing page.
    s.album_key = s.lib.albums[2].key;
    (void)covers_wanted(s);
    EXPECT_TRUE(s.covers_asked.contains("b:" + s.lib.albums[2].art));
    s.show = Show::Albums;
    s.albums_range = {0, 3};
    // Three jobs for the three tiles alone: the playing bar's small cover is wanted again too, but
    // was asked for earlier.
    EXPECT_EQ(veska_test::cmd_leaves(covers_wanted(s).core).size(), 3u);
}

// Runs a command's decode job to its end; the Cover_Ready it posted, if any.
std::optional<msg::Cover_Ready> decoded(State& s, Cmd c) {
    // The update function given here does nothing, so the posted message is only recorded in
    // `delivered` and never reaches cover_ready; `s` gets no picture.
    veska_test::Cmd_Runtime<State, Msg> rt(s, [](State&, Msg) { return Cmd{}; });
    rt.run(std::move(c));
    EXPECT_TRUE(rt.settle(std::chrono::seconds(60)));
    for (const Msg& m : rt.delivered)
        if (const auto* r = std::get_if<msg::Cover_Ready>(&m)) return *r;
    // Reached when the job ended without posting a picture, which is how a failed decode shows.
    return std::nullopt;
}

TEST(MusicCovers, PicturesAreDecodedToTheirSizeAndBigOnesTinted) {
    testkit::Temp_Dir dir("music-covers");
    const std::string art = (dir.path / "cover.png").string();
    // ffmpeg draws a picture of one colour; the helper's empty answer means that it succeeded.
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x2850d0:s=800x600", "-frames:v", "1", art}), "");
    State s;
    const std::optional<msg::Cover_Ready> big = decoded(s, cover_wanted(s, art, Cover_Size::Big));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->key, "b:" + art);
    EXPECT_EQ(big->path, art);
    ASSERT_TRUE(big->img);
    // 800 × 600 fitted into a side of 640 keeps its shape: the width becomes 640 and the height
    // 600 × 640 / 800 = 480.
    EXPECT_EQ(big->img->width, 640);
    EXPECT_EQ(big->img->height, 480);
    EXPECT_TRUE(big->tinted);
    EXPECT_NEAR(big->tint.hue, hue_of(0x2850d0), 2);
    // The same art in another size has another key, so a new job starts although the big one was
    // asked for already.
    const std::optional<msg::Cover_Ready> tile = decoded(s, cover_wanted(s, art, Cover_Size::Tile));
    ASSERT_TRUE(tile && tile->img);
    EXPECT_EQ(tile->img->width, 256);
    EXPECT_FALSE(tile->tinted) << "only big covers are tinted";

    // A picture that does not decode posts nothing and is not asked for again.
    const std::string bad = (dir.path / "folder.jpg").string();
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the decode starts.
    std::ofstream(bad) << "not a picture";
    EXPECT_FALSE(decoded(s, cover_wanted(s, bad, Cover_Size::Big)));
    // cover_wanted marked the key before the job ran, and a failure does not take the mark away.
    EXPECT_TRUE(veska_test::cmd_leaves(cover_wanted(s, bad, Cover_Size::Big).core).empty());
    // Empty art returns before a key is made, so this is a different case from the one above.
    EXPECT_TRUE(veska_test::cmd_leaves(cover_wanted(s, "", Cover_Size::Big).core).empty());
}


// A private data, cache and PATH for the online search: curl is a stand-in that writes its
// arguments to calls.log, one a line with a "===" line after each, answers a search from
// the file "answer-TERM" (failing like an unknown host where there is none) and "downloads"
// by copying a real picture.
struct MusicOnline : ::testing::Test {
    testkit::Temp_Dir dir{"music-online"};
    testkit::Env_Guard env;
    State s;
    void SetUp() override {
        // The library and the list of missed albums are saved under this folder, where the tests
        // read them back, and not among the user's own files.
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        env.set("XDG_CACHE_HOME", (dir.path / "cache").string());
        fs::create_directories(dir.path / "bin");
        ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0xe08020:s=600x600", "-frames:v", "1",
                                            (dir.path / "front.png").string()}),
                  "");
        const fs::path curl = dir.path / "bin" / "curl";
        // The script tells its two uses apart by -o: with it the picture is copied to the path
        // that follows, without it the answer for the term is printed. Each call is logged first,
        // so failed ones are counted too. The term arrives unencoded, because encoding it is the
        // work of the real curl.
        e2e::write_script(curl, "d='" + dir.path.string() + "'\n"
                               "printf '%s\\n' \"$@\" === >> \"$d/calls.log\"\n"
                               "out= prev= term=\n"
                               "for a in \"$@\"; do\n"
                               "  [ \"$prev\" = -o ] && out=$a\n"
                               "  case $a in term=*) term=${a#term=} ;; esac\n"
                               "  prev=$a\n"
                               "done\n"
                               "if [ -n \"$out\" ]; then cp \"$d/front.png\" \"$out\"; exit 0; fi\n"
                               "[ -f \"$d/answer-$term\" ] || exit 6\n"
                               "cat \"$d/answer-$term\"\n");
        env.set("PATH", (dir.path / "bin").string() + ":" + std::getenv("PATH"));
        // The track path is made from the artist alone, so each call needs an artist of its own.
        const auto album = [&](std::string artist, std::string title, std::string art) {
            s.lib.tracks.push_back(Track{.path = "/m/" + artist + ".flac",
                                         .title = "t",
                                         .artist = artist,
                                         .album = title,
                                         .album_artist = artist,
                                         .art = std::move(art)});
        };
        // Each album takes a different way through the search: Ann's is found, Bea's answer names
        // an http address, Cyd's search fails, Dee's title is passed over, Eve's has art already
        // and Fay's was missed before.
        album("Ann", "Early", "");
        album("Bea", "Plain", "");
        album("Cyd", "Nowhere", "");
        album("Dee", "Unknown Album", "");
        album("Eve", "Framed", "/m/cover.jpg");
        album("Fay", "Before", "");
        library_index(s.lib);
        relist(s);
        // Put into the set directly, not into a file, so it stands for a miss known from the
        // start.
        s.missed.insert(album_key("Fay", "Before"));
        answer("Ann Early", R"({"resultCount":1,"results":[{"artworkUrl100":"https://is1.example/a/100x100bb.jpg"}]})");
        answer("Bea Plain", R"({"results":[{"artworkUrl100":"http://is1.example/b/100x100bb.jpg"}]})");
    }
    // The file name holds the term with its space, just as the script sees it after "term=".
    void answer(const std::string& term, const std::string& json) { std::ofstream(dir.path / ("answer-" + term)) << json; }
    // Each curl run's arguments.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> one;
        std::ifstream in(dir.path / "calls.log");
        for (std::string line; std::getline(in, line);)
            if (line == "===")
                out.push_back(std::exchange(one, {}));
            else
                one.push_back(line);
        return out;
    }
};

TEST_F(MusicOnline, AlbumsWithoutArtAreSearchedOneAtATimeASecondApart) {
    // The real update function is used here, so Cover_Found and Online_Next are handled as in the
    // program and one search leads to the next.
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(Msg{msg::Toggle_Online_Covers{}});
    ASSERT_TRUE(s.online_busy);
    // Settling finishes the running job and delivers its message, but not the delayed one, which
    // waits for `advance`.
    ASSERT_TRUE(rt.settle(std::chrono::seconds(60)));
    EXPECT_FALSE(s.online_busy);
    const std::string found = online_path(album_key("Ann", "Early"));
    // The art must reach the track as well as its album, and further down the saved library.
    EXPECT_EQ(s.lib.tracks[s.lib.by_path.at("/m/Ann.flac")].art, found);
    EXPECT_EQ(s.lib.albums[album_index(s.lib, album_key("Ann", "Early"))].art, found);
    EXPECT_TRUE(fs::exists(found));
    EXPECT_NE(e2e::file_text(dir.path / "data/tanvo/music/library.tsv").find(found), std::string::npos);

    rt.advance(999);
    EXPECT_FALSE(s.online_busy) << "the next search waits a second";
    // The thousandth millisecond delivers Online_Next, which starts Bea's search.
    rt.advance(1);
    EXPECT_TRUE(s.online_busy);
    ASSERT_TRUE(rt.settle(std::chrono::seconds(60)));
    rt.advance(1000);
    ASSERT_TRUE(rt.settle(std::chrono::seconds(60)));
    // The delay after Cyd's miss runs out, and covers_online_next goes through the albums without
    // finding one to ask for.
    rt.advance(1000);
    EXPECT_FALSE(s.online_busy) << "no album is left to search";
    EXPECT_TRUE(rt.jobs.empty());

    // The program name is missing from the list because "$@" holds only the arguments. 1048576 is
    // search_bytes_max, 1 << 20.
    const std::vector<std::string> search = {"-s", "--max-time", "8", "--proto", "=https", "--max-filesize", "1048576",
                                             "-G", "--data-urlencode", "term=Ann Early", "--data", "entity=album",
                                             "--data", "limit=1", "--", "https://itunes.apple.com/search"};
    const auto c = calls();
    ASSERT_EQ(c.size(), 4u) << "Ann's search and download, Bea's and Cyd's searches";
    EXPECT_EQ(c[0], search);
    // 8388608 is cover_bytes_max, 8 << 20, and the address is the answer's with its size part
    // rewritten to 600.
    EXPECT_EQ(c[1], (std::vector<std::string>{"-s", "--max-time", "8", "--proto", "=https", "--max-filesize", "8388608",
                                              "-o", found, "--", "https://is1.example/a/600x600bb.jpg"}));
    // Argument 9 is the one right after --data-urlencode, counting from 0 at "-s".
    EXPECT_EQ(c[2][9], "term=Bea Plain") << "an http address is not downloaded";
    EXPECT_EQ(c[3][9], "term=Cyd Nowhere");
    // Neither the album called "Unknown Album", nor the one with art, nor one missed before.
    EXPECT_EQ(e2e::file_text(dir.path / "data/tanvo/music/covers-missed"),
              album_key("Bea", "Plain") + "\n" + album_key("Cyd", "Nowhere") + "\n" + album_key("Fay", "Before") + "\n");
}

TEST_F(MusicOnline, APictureThatDoesNotDecodeIsRemovedAndTheAlbumMissed) {
    std::ofstream(dir.path / "front.png") << "<html>not found</html>";
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(Msg{msg::Toggle_Online_Covers{}});
    ASSERT_TRUE(rt.settle(std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(online_path(album_key("Ann", "Early"))));
    EXPECT_TRUE(s.lib.tracks[s.lib.by_path.at("/m/Ann.flac")].art.empty());
    // A download that fails its check counts as a miss just like a search without an answer.
    EXPECT_TRUE(s.missed.contains(album_key("Ann", "Early")));
    // The second toggle turns the search off while the delayed message is still pending; when it
    // arrives, covers_online_next returns at its first test.
    rt.send(Msg{msg::Toggle_Online_Covers{}});
    rt.advance(1000);
    EXPECT_FALSE(s.online_busy) << "turned off: no new search";
}

TEST(MusicCovers, TheArtworkAddressOfASearchAnswer) {
    // The second address lacks the size part and comes back unchanged. "https:/" is one character
    // short of the required start, an object in place of the results array yields nothing, and the
    // last text is nested deeper than the 16 levels allowed.
    const struct {
        std::string_view json, url;
    } cases[] = {
        {R"({"results":[{"artworkUrl100":"https://a.example/x/100x100bb.jpg"}]})", "https://a.example/x/600x600bb.jpg"},
        {R"({"results":[{"artworkUrl100":"https://a.example/x/cover.jpg"}]})", "https://a.example/x/cover.jpg"},
        {R"({"results":[{"artworkUrl100":"http://a.example/100x100bb.jpg"}]})", ""},
        {R"({"results":[{"artworkUrl100":"https:/"}]})", ""},
        {R"({"results":[{"artworkUrl100":"file:///etc/passwd"}]})", ""},
        {R"({"results":[]})", ""},
        {R"({"results":{}})", ""},
        {R"(not json)", ""},
        {R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(artwork_url(c.json), c.url) << c.json;
}

}  // namespace
}  // namespace veska_music

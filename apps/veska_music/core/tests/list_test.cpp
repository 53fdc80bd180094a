// The --list printout, run as the program is: a generated library with albums merged
// across letter case, "The …" artists sorted without "the ", a year of 0, a folder cover,
// a folder that can't be read and a file without sound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using avprobe::testing::make_song;

namespace veska_music {
namespace {

// The whole output is compared as one text, so the order of albums and songs, the tabs and the
// summary line are all part of what is fixed here.
TEST(MusicList, PrintsTheLibrary) {
    testkit::Temp_Dir dir("music-list");
    const fs::path music = dir.path / "Music";
    fs::create_directories(music / "gold");
    fs::create_directories(music / "owls");
    // make_song returns an empty text on success, so a failure prints its reason. From these tags
    // the list takes track 2 out of "2/9", and 61.2 seconds show as 1:01.
    ASSERT_EQ(
        make_song((music / "gold" / "b.flac").string(),
                  {{"title", "Shine"}, {"artist", "NORDA"}, {"album", "Gold"}, {"track", "2/9"}, {"date", "2001"}},
                  61.2),
        "");
    // "gold" by "Norda" must join "Gold" by "NORDA". The merged album shows the spelling and the
    // year of b.flac, although a.flac is listed first for its track number, while each song row
    // keeps its own artist's spelling.
    ASSERT_EQ(make_song((music / "gold" / "a.flac").string(),
                        {{"title", "Rise"}, {"artist", "Norda"}, {"album", "gold"}, {"track", "1"}}, 3.0),
              "");
    // The content is no picture, and the list still names it: a folder cover is reported by its
    // path here, without being decoded.
    std::ofstream(music / "gold" / "Cover.jpg") << "picture";
    // The album goes under the album artist, The Owls, while the song row shows Hoot. With no
    // track and no date in the tags, both print as 0.
    ASSERT_EQ(make_song((music / "owls" / "night.flac").string(),
                        {{"title", "Night"}, {"artist", "Hoot"}, {"album_artist", "The Owls"}, {"album", "Dark"}}, 2.0),
              "");
    // Without an album tag the song goes to "Unknown Album" under its own artist. It also lies
    // directly in the music folder, not in a subfolder.
    ASSERT_EQ(make_song((music / "mid.flac").string(), {{"title", "Middle"}, {"artist", "Nina"}}, 1.0), "");
    std::ofstream(music / "broken.mp3") << "no sound in here\n";
    const fs::path data = dir.path / "data";
    fs::create_directories(data / "tanvo" / "music");
    // This folder is never created. It still counts among the folders read from in the first line,
    // gets an "unreachable" line of its own, and leaves the exit status at 0.
    const std::string gone = (dir.path / "unplugged").string();
    std::ofstream(data / "tanvo" / "music" / "folders.conf") << music.string() << "\n" << gone << "\n";

    testkit::Run_Result r = testkit::run(
        {(e2e::bin_dir() / "tanvo-music").string(), "--list"},
        {"XDG_DATA_HOME=" + data.string(), "XDG_CACHE_HOME=" + (dir.path / "cache").string(), "TANVO_MUSIC_DIR="});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string m = music.string();
    // The three artists are Nina, Norda and The Owls; Hoot, who is no album artist, isn't counted.
    // Nina comes before NORDA because letter case is ignored: by plain bytes the capital "O" would
    // sort before the small "i".
    const std::string want = "4 songs, 3 albums, 3 artists, read from " + m + ", " + gone +
                             "\n"
                             "unreachable\t" +
                             gone +
                             "\n"
                             "unplayable\t" +
                             m + "/broken.mp3\n" +
                             "album\tNina\tUnknown Album\t0\t(no cover)\n"
                             "song\t0\tMiddle\tNina\t0:01\tmid.flac\n"
                             "album\tNORDA\tGold\t2001\t" +
                             m + "/gold/Cover.jpg\n" +
                             "song\t1\tRise\tNorda\t0:03\ta.flac\n"
                             "song\t2\tShine\tNORDA\t1:01\tb.flac\n"
                             "album\tThe Owls\tDark\t0\t(no cover)\n"
                             "song\t0\tNight\tHoot\t0:02\tnight.flac\n";
    EXPECT_EQ(r.output, want);
}

// Songs of every form whose tags hold 100,000 entries, beside plain songs: the list holds
// them all with their titles in seconds (each took minutes, or lost its tags).
TEST(MusicList, SongsOfHundredThousandTagEntriesAreListedWithTheirTags) {
    // Eight songs with huge tags and four plain ones go into separate folders, so a slow or lost
    // tag in one form can be told from a fault that hits the plain songs too.
    testkit::Temp_Dir dir("music-list");
    const fs::path music = dir.path / "Music";
    fs::create_directories(music / "big");
    fs::create_directories(music / "plain");
    const char* big[] = {"a.opus", "b.ogg", "c.mka", "d.aiff", "e.two.mp3", "f.m4a", "g.flac", "h.mp3"};
    for (const char* name : big)
        ASSERT_EQ(avprobe::testing::make_song_with_entries((music / "big" / name).string(), 100'000), "") << name;
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(make_song((music / "plain" / (std::to_string(i) + ".flac")).string(),
                            {{"title", "Plain " + std::to_string(i)}, {"artist", "Nina"}, {"album", "Small"}}),
                  "");
    const auto start = std::chrono::steady_clock::now();
    // The run may take up to 120 seconds, well above the 30 checked below, so a run that is merely
    // too slow can still finish and have its list examined.
    testkit::Run_Result r =
        testkit::run({(e2e::bin_dir() / "tanvo-music").string(), "--list"},
                     {"TANVO_MUSIC_DIR=" + music.string(), "XDG_DATA_HOME=" + (dir.path / "data").string(),
                      "XDG_CACHE_HOME=" + (dir.path / "cache").string()},
                     std::chrono::seconds(120));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_LT(took, 30.0);
    // 8 + 4 = 12 songs. The albums are "Huge Tags" and "Small", their artists The Band and Nina;
    // Tagger, the artist of the big songs, isn't counted.
    EXPECT_TRUE(r.output.starts_with("12 songs, 2 albums, 2 artists")) << r.output;
    EXPECT_NE(r.output.find("album\tThe Band\tHuge Tags\t"), std::string::npos) << r.output;
    // The file name and the line's end are part of the text searched for, so every form must have
    // its own complete row. Order and track number are left open.
    for (const char* name : big)
        EXPECT_NE(r.output.find(std::string("\tBig Song\tTagger\t0:01\t") + name + "\n"), std::string::npos)
            << name << "\n"
            << r.output;
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(r.output.find("\tPlain " + std::to_string(i) + "\tNina\t"), std::string::npos) << r.output;
}

TEST(MusicList, ServesThePictureDecodersChildMode) {
    testkit::Temp_Dir dir("music-decode");
    const fs::path png = dir.path / "c.png";
    ASSERT_EQ(avprobe::testing::make_picture(png.string(), "blue"), "");
    const fs::path out = dir.path / "out.rgba";
    // After the switch come the source, the output file and the largest side wanted. The result is
    // read from the file, not from the printed output.
    testkit::Run_Result r =
        testkit::run({(e2e::bin_dir() / "tanvo-music").string(), "--decode-picture", png.string(), out.string(), "8"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string bytes = e2e::file_text(out);
    // The reads below reach up to byte 11, so a short file has to stop the test here and not be
    // indexed past its end.
    ASSERT_GE(bytes.size(), 16u);
    // Puts four bytes together with the lowest first: 08 00 00 00 gives 8. Each goes through
    // uint8_t because char may be signed; a byte of FF would otherwise widen to FFFFFFFF and
    // overwrite the higher bytes.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(u32(0), 8u) << "fitted to the largest side asked for";
    EXPECT_EQ(u32(8), 16u) << "the picture's own width";
    // 20 bytes come before the pixels, then 8 × 8 pixels of 4 bytes each: 20 + 256 = 276.
    EXPECT_EQ(bytes.size(), 20u + 8 * 8 * 4);
    const fs::path missing = dir.path / "missing.png";
    // A source that isn't there must show in the exit status. The output file still exists from
    // the run above, so its presence alone says nothing about success.
    EXPECT_NE(testkit::run(
                  {(e2e::bin_dir() / "tanvo-music").string(), "--decode-picture", missing.string(), out.string(), "8"})
                  .status,
              0);
}

}  // namespace
}  // namespace veska_music

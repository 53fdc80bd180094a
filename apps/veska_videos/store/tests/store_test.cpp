// The settings table, places under a content fingerprint, titles and the URIs of the
// command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "testkit/testkit.hpp"

namespace veska_videos::store_test {
namespace {

// Runs the store functions on real files and checks what they read, save and name. The settings
// and place tests fill a State, save or write a file, then read it back into a fresh State or a
// Place, so both directions are checked against literal text or numbers. Fingerprints are compared
// with a hash worked out here on its own, and the title, neighbour and extension tests go through
// tables of paths. Places are saved under the store's own directory by fingerprint, so a later
// save with the same one replaces the earlier.
void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed when the statement ends and the next
    // line can read the file. An existing file is emptied first, which lets tests rewrite one
    // path.
    std::ofstream(p, std::ios::binary) << text;
}

// Binary mode keeps "\r" and "\n" as they are on disk. A file that can't be opened gives an empty
// string.
std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Numbers out of range land on the nearest bound: 250 becomes 130 and -3 becomes 0. Text that is
// no number leaves the default of 100. "Yes", "true" and "Box" don't switch anything on, while the
// "\r" before a line's end does no harm.
TEST(VideosSettings, ValuesAreClampedAndWordsMustBeExact) {
    struct Case {
        const char* text;
        double volume, size, place;
        bool muted, box;
    } cases[] = {
        {"", 100, 1, 100, false, false},
        {"volume=250\n", 130, 1, 100, false, false},
        {"volume=-3\n", 0, 1, 100, false, false},
        {"volume=abc\n", 100, 1, 100, false, false},
        {"subtitle-size=0.1\nsubtitle-place=20\n", 100, 0.5, 50, false, false},
        {"muted=Yes\nsubtitle-style=Box\n", 100, 1, 100, false, false},
        {"muted=true\n", 100, 1, 100, false, false},
        {"muted=yes\nsubtitle-style=box\r\nsubtitle-size=2.5\n", 100, 2.5, 100, true, true},
    };
    testkit::Temp_Dir dir;
    for (const Case& c : cases) {
        write(dir.path / "settings.conf", c.text);
        // A new State for each case, so that a key that is ignored shows its default and not the
        // value of the case before.
        State s;
        prefs_read(s, key_values((dir.path / "settings.conf").string()));
        EXPECT_EQ(s.volume, c.volume) << c.text;
        EXPECT_EQ(s.subtitle_size, c.size) << c.text;
        EXPECT_EQ(s.subtitle_place, c.place) << c.text;
        EXPECT_EQ(s.muted, c.muted) << c.text;
        EXPECT_EQ(s.subtitle_box, c.box) << c.text;
    }
}

TEST(VideosSettings, WrittenWholeAndReadBack) {
    State s;
    s.volume = 87.4;
    s.muted = true;
    s.subtitle_size = 1.25;
    s.subtitle_place = 80;
    s.subtitle_box = true;
    // No path is passed: the settings go to a file under state_dir(), which the test then opens
    // itself.
    prefs_save(s);
    const std::string file = state_dir() + "/settings.conf";
    // The whole text is compared, so the order of the keys counts too. The volume of 87.4 is
    // written as 87, and play-next is written though the test never set it.
    EXPECT_EQ(read(file),
              "volume=87\nmuted=yes\nsubtitle-size=1.25\nsubtitle-place=80\nsubtitle-style=box\n"
              "play-next=no\n");
    State back;
    prefs_read(back, key_values(file));
    EXPECT_EQ(back.volume, 87);
    EXPECT_TRUE(back.muted && back.subtitle_box);
}

// FNV-1a over the bytes and then over the size as eight bytes, lowest first. Shifting the size
// makes that order the same on every machine; 65,536 goes in as 0, 0, 1 and five more zeros.
std::uint64_t fnv(std::string_view bytes, std::uint64_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The bytes must be unsigned: a negative char would be widened with ones and change the upper
    // bits of the hash. The product wraps at 64 bits, as the hash needs.
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    for (int i = 0; i < 8; ++i) h = (h ^ ((size >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    return h;
}

TEST(VideosPlaces, TheFingerprintReadsTheFirstAndLastBlocksAndTheSize) {
    testkit::Temp_Dir dir;
    std::string exact(65'536, 'a');
    // A pattern that runs through all 256 byte values, so bytes above 127 are hashed as well.
    for (std::size_t i = 0; i < exact.size(); ++i) exact[i] = char(i * 7);
    write(dir.path / "a.mkv", exact);
    EXPECT_EQ(fingerprint((dir.path / "a.mkv").string()), std::format("{:016x}", fnv(exact, 65'536)))
        << "a file of one block is hashed once, with its size";
    const std::string longer = exact + "Z";
    write(dir.path / "b.mkv", longer);
    EXPECT_EQ(fingerprint((dir.path / "b.mkv").string()), std::format("{:016x}", fnv(exact + "Z", 65'537)))
        << "one byte more adds a second block of that one byte";

    // A copy elsewhere shares it; a change in the middle keeps it; another length does not.
    std::string big(300'000, 'x');
    write(dir.path / "one" / "film.mkv", big);
    write(dir.path / "two" / "renamed.mkv", big);
    // Two copies with different folders and names must agree, so the path can't be part of the
    // hash.
    const std::string fp = fingerprint((dir.path / "one" / "film.mkv").string());
    EXPECT_EQ(fp.size(), 16u);
    EXPECT_EQ(fingerprint((dir.path / "two" / "renamed.mkv").string()), fp);
    // Byte 150,000 lies past the first 65,536 bytes and before the last 65,536, which start at
    // 234,464, so the change goes unseen.
    big[150'000] = 'y';
    write(dir.path / "two" / "renamed.mkv", big);
    EXPECT_EQ(fingerprint((dir.path / "two" / "renamed.mkv").string()), fp);
    // The new byte is an x like its neighbours: the length is what tells the two files apart.
    big.push_back('x');
    write(dir.path / "two" / "renamed.mkv", big);
    EXPECT_NE(fingerprint((dir.path / "two" / "renamed.mkv").string()), fp);
    // A file that isn't there gives an empty string, not the hash of no bytes.
    EXPECT_EQ(fingerprint((dir.path / "missing.mkv").string()), "");
}

// Of 600 seconds, stops at 20 and 580 are saved as 0, and one at 300 is kept. With a duration of 0
// there is no known end to be near, so 600 stays 600.
TEST(VideosPlaces, AStopNearEitherEndStartsOverAndDropsThePicture) {
    struct Case {
        double pos, duration, at;
    } cases[] = {{20, 600, 0}, {580, 600, 0}, {300, 600, 300}, {600, 0, 600}};
    for (const Case& c : cases) {
        State s;
        s.path = "/v/Film.mkv";
        s.fp = "00112233445566ff";
        s.loaded = true;
        s.pos = c.pos;
        s.duration = c.duration;
        s.thumb_w = 2;
        s.thumb_h = 1;
        // Two pixels by one at four bytes each make the 8 bytes.
        s.thumb_pixels.assign(8, 200);
        place_save(s);
        const Place p = place_read(s.fp);
        EXPECT_EQ(p.at, c.at) << c.pos << " of " << c.duration;
        // The picture file exists exactly when a place is kept, also after the earlier cases used
        // the same fingerprint.
        EXPECT_EQ(std::filesystem::exists(place_file(s.fp, ".png")), c.at > 0) << c.pos;
        EXPECT_EQ(p.path, "/v/Film.mkv");
        EXPECT_EQ(p.title, "Film");
    }
}

TEST(VideosPlaces, TracksAreKeptOnlyWhenChosenAndACleanedCopyMapsBack) {
    State s;
    s.path = "/v/a.mkv";
    s.fp = "0000000000000001";
    s.loaded = true;
    s.pos = 100;
    s.sid = 7;
    s.aid = 2;
    place_save(s);
    std::string text = read(place_file(s.fp, ".conf"));
    // Before tracks_chosen is set, both keys are written with empty values although sid and aid
    // hold numbers. The line breaks in the searched text make sure that nothing follows the equals
    // signs.
    EXPECT_NE(text.find("\nsid=\naid=\n"), std::string::npos) << text;
    s.tracks_chosen = true;
    s.replaced[3] = 7;  // the file's track 3 is shown by its cleaned copy 7
    place_save(s);
    // The map goes from the file's track to its copy, so the save looks 7 up backwards and stores
    // 3. Track 2 has no entry and is stored as it is.
    const Place p = place_read(s.fp);
    EXPECT_EQ(p.sid, "3");
    EXPECT_EQ(p.aid, "2");
    // Track 0 is stored as "no", which differs from the empty value of a choice never made.
    s.sid = 0;
    place_save(s);
    EXPECT_EQ(place_read(s.fp).sid, "no");
    // A path with a line break can't add keys of its own.
    s.path = "/v/a\nat=999.mkv";
    // Were the path written with its line break, the file would hold a second "at" key with 999;
    // reading 50 shows that it doesn't.
    s.pos = 50;
    place_save(s);
    EXPECT_EQ(place_read(s.fp).at, 50);
}

TEST(VideosTitles, ReleaseNamesBecomeTitles) {
    struct Case {
        const char *media, *path, *title;
    } cases[] = {
        {"", "/v/The.Long.Road.1999.1080p.BluRay.x264-GROUP.mkv", "The Long Road 1999"},
        {"", "/v/Show_Name_S01E02_720p.mkv", "Show Name S01E02"},
        {"", "/v/My Holiday 2019.mp4", "My Holiday 2019"},
        {"", "/v/[Group] Show - 01 [1080p].mkv", "[Group] Show - 01"},
        {"", "/v/Movie - 1080p.mkv", "Movie"},
        {"", "/v/1080p.mkv", "1080p"},
        {"", "/v/Movie.2160p.mkv", "Movie"},
        {"The Long Road", "/v/x.mkv", "The Long Road"},
        {"Movie.2160p.mkv", "/v/Movie.2160p.mkv", "Movie"},
        {"Movie.2160p", "/v/Movie.2160p.mkv", "Movie"},
    };
    // A media title that only repeats the file name, with or without its extension, is cleaned
    // like a name; a real one is kept. "1080p.mkv" keeps its single word, since the first word is
    // never dropped.
    for (const Case& c : cases) EXPECT_EQ(pretty_title(c.media, c.path), c.title) << c.path;
    // The last dot is also the first character here, so nothing is left before it.
    EXPECT_EQ(display_name("/v/.hidden"), "");
    EXPECT_EQ(display_name("/v/noext"), "noext");
}

TEST(VideosNeighbours, AFolderInNaturalOrderOfItsOwnKind) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string();
    for (const char* name : {"episode 2.mkv", "episode 10.mkv", "Ep07.MKV", "a.mkv", "a1.mp4", ".hidden.mkv",
                             "notes.txt", "song 1.flac", "song 2.mp3", "cover.jpg"})
        write(dir.path / name, "x");
    // A folder with a video's name, which would sort between a1.mp4 and Ep07.MKV if it were taken
    // for a file.
    std::filesystem::create_directories(dir.path / "b folder.mkv");
    write(dir.path / "sub" / "episode 3.mkv", "x");
    struct Case {
        std::string path, prev, next;
    };
    // Case is ignored and digits count as numbers, so 2 comes before 10. Videos and songs form
    // separate lists, the ends don't wrap round, and a path that isn't in its folder has no
    // neighbours.
    const Case cases[] = {
        {d + "/a.mkv", "", d + "/a1.mp4"},
        {d + "/a1.mp4", d + "/a.mkv", d + "/Ep07.MKV"},
        {d + "/Ep07.MKV", d + "/a1.mp4", d + "/episode 2.mkv"},
        {d + "/episode 2.mkv", d + "/Ep07.MKV", d + "/episode 10.mkv"},
        {d + "/episode 10.mkv", d + "/episode 2.mkv", ""},
        {d + "/song 1.flac", "", d + "/song 2.mp3"},
        {d + "/song 2.mp3", d + "/song 1.flac", ""},
        {d + "/sub/episode 3.mkv", "", ""},
        {d + "/missing.mkv", "", ""},
        {d + "/no such folder/x.mkv", "", ""},
    };
    for (const Case& c : cases) {
        const Neighbours n = siblings(c.path);
        EXPECT_EQ(n.prev, c.prev) << c.path;
        EXPECT_EQ(n.next, c.next) << c.path;
    }
}

TEST(VideosNeighbours, SubtitlesAndKindsByExtension) {
    EXPECT_TRUE(is_subtitle("/x/Movie.SRT"));
    EXPECT_TRUE(is_subtitle("notes.txt"));
    EXPECT_FALSE(is_subtitle("notes.text"));
    // The dot belongs to a folder, so the file has no extension.
    EXPECT_FALSE(is_subtitle("/x.srt/file"));
    EXPECT_FALSE(is_subtitle("srt"));
    EXPECT_TRUE(ext_in("/v/Film.M2TS", video_exts));
    // Only the last extension counts, so an unfinished download isn't taken for a video.
    EXPECT_FALSE(ext_in("/v/Film.mkv.part", video_exts));
}

}  // namespace
}  // namespace veska_videos

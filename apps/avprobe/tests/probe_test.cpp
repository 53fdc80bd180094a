// The tag probe on real files made by ffmpeg: numbers read from their tags, the container's
// tag before the stream's, texts cut on a character boundary, chapters held to 1024, the
// cover written through its ".part" file, and files that hold no sound refused.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/avprobe/avprobe.hpp"
#include "apps/avprobe/probe/probe.hpp"
#include "apps/avprobe/testing/media.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using avprobe::testing::make_song;

namespace {

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TagProbe, LeadingNumbers) {
    struct Case {
        std::string_view text;
        std::int64_t want;
    } cases[] = {{"3/12", 3}, {"2021-05-01", 2021},
                 {"A1", 0},   {"  7  ", 7},
                 {"", 0},     {"-4", 0},
                 {"12x", 12}, {"99999999999999999999999", INT64_MAX}};
    for (const Case& c : cases) EXPECT_EQ(avprobe::leading_int(c.text), c.want) << c.text;
}

TEST(TagProbe, TagsOfRealFiles) {
    testkit::Temp_Dir dir("probe");
    const std::string cjk = repeat("音", 100);  // 300 bytes: 255 ends on a boundary
    const std::string odd = "a" + cjk;          // 301 bytes: the cut falls back to 253
    struct Case {
        std::string name;
        avprobe::testing::Tags tags;
        std::string title, artist, album_artist, author;
        std::int64_t track, year, disc;
    } cases[] = {
        {"numbers.flac",
         {{"title", "One"}, {"artist", "Ann"}, {"track", "3/12"}, {"date", "2021-05-01"}, {"disc", "2/2"}},
         "One",
         "Ann",
         "",
         "Ann",
         3,
         2021,
         2},
        {"spaces.flac", {{"title", "  Padded  "}, {"track", " 7 "}, {"date", "A1"}}, "Padded", "", "", "", 7, 0, 0},
        {"author.mka", {{"author", "Reader"}}, "", "", "", "Reader", 0, 0, 0},
        {"album_artist.flac", {{"album_artist", "Band"}}, "", "", "Band", "Band", 0, 0, 0},
        // Both a container and a stream value: the container's is taken; an empty one
        // falls back to the stream's.
        {"both.mka",
         {{"title", "Outer"}, {"s:title", "Inner"}, {"s:artist", "Streamed"}},
         "Outer",
         "Streamed",
         "",
         "Streamed",
         0,
         0,
         0},
        {"cjk.flac", {{"title", cjk}}, cjk.substr(0, 255), "", "", "", 0, 0, 0},
        {"odd.flac", {{"title", odd}}, odd.substr(0, 253), "", "", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = (dir.path / c.name).string();
        ASSERT_EQ(make_song(path, c.tags, 1.5), "") << c.name;
        auto info = avprobe::read(path);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->title, c.title) << c.name;
        EXPECT_EQ(info->artist, c.artist) << c.name;
        EXPECT_EQ(info->album_artist, c.album_artist) << c.name;
        EXPECT_EQ(info->author, c.author) << c.name;
        EXPECT_EQ(info->track, c.track) << c.name;
        EXPECT_EQ(info->year, c.year) << c.name;
        EXPECT_EQ(info->disc, c.disc) << c.name;
        EXPECT_NEAR(info->duration, 1.5, 0.1) << c.name;
        EXPECT_FALSE(info->picture) << c.name;
    }
}

TEST(TagProbe, ChaptersStopAt1024) {
    testkit::Temp_Dir dir("probe");
    std::string meta = ";FFMETADATA1\n";
    for (int i = 0; i < 1500; ++i)
        meta += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(i * 10) + "\nEND=" + std::to_string(i * 10 + 10) +
                "\ntitle=Chapter " + std::to_string(i + 1) + "\n";
    const fs::path meta_path = dir.path / "chapters.txt";
    std::ofstream(meta_path) << meta;
    const std::string book = (dir.path / "book.m4b").string();
    ASSERT_EQ(make_song(book, {{"title", "Book"}}, 16.0, {"-i", meta_path.string()},
                        {"-map", "0:a", "-map_chapters", "1", "-c:a", "aac", "-f", "mp4"}),
              "");
    auto info = avprobe::read(book);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->chapters.size(), 1024u);
    EXPECT_EQ(info->chapters[0].title, "Chapter 1");
    EXPECT_NEAR(info->chapters[0].start, 0.0, 1e-6);
    EXPECT_EQ(info->chapters[1023].title, "Chapter 1024");
    EXPECT_NEAR(info->chapters[1023].start, 10.23, 1e-3);
}

TEST(TagProbe, CoverIsWrittenThroughItsPartFile) {
    testkit::Temp_Dir dir("probe");
    const fs::path png = dir.path / "c.png";
    ASSERT_EQ(avprobe::testing::make_picture(png.string()), "");
    const std::string song = (dir.path / "pic.flac").string();
    ASSERT_EQ(make_song(song, {{"title", "Pic"}}, 1.0, {"-i", png.string()},
                        {"-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"}),
              "");
    const fs::path cover = dir.path / "art" / "cover.img";
    // A cover folder that does not exist: nothing is written, the probe still succeeds.
    auto missing = avprobe::read(song, cover.string());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->picture);
    EXPECT_FALSE(fs::exists(cover));

    fs::create_directories(cover.parent_path());
    std::ofstream(cover) << "old";
    auto info = avprobe::read(song, cover.string());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->picture);
    EXPECT_EQ(file_bytes(cover), file_bytes(png)) << "the picture's bytes as stored replace the old file";
    EXPECT_FALSE(fs::exists(cover.string() + ".part"));
    // The probe's own audio stream is the sound, not the picture.
    EXPECT_NEAR(info->duration, 1.0, 0.1);

    // A song without a picture leaves the cover path alone.
    const std::string plain = (dir.path / "plain.flac").string();
    ASSERT_EQ(make_song(plain, {}), "");
    const fs::path none = dir.path / "art" / "none.img";
    auto bare = avprobe::read(plain, none.string());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->picture);
    EXPECT_FALSE(fs::exists(none));
}

TEST(TagProbe, FilesWithoutSoundAreRefused) {
    testkit::Temp_Dir dir("probe");
    const fs::path text = dir.path / "x.mp3";
    std::ofstream(text) << "This is not a song at all, only some words in a file.\n";
    const fs::path png = dir.path / "only-picture.png";
    ASSERT_EQ(avprobe::testing::make_picture(png.string()), "");
    // Random bytes named as songs: whatever the demuxer makes of them, no length, no song.
    std::vector<fs::path> random;
    std::uint32_t x = 2463534242u;
    for (const char* name : {"noise.flac", "noise.mp3", "noise.ogg", "noise.m4a", "noise.wav"}) {
        std::string bytes(64 << 10, '\0');
        for (char& c : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x);
        }
        std::ofstream(dir.path / name, std::ios::binary) << bytes;
        random.push_back(dir.path / name);
    }
    for (const fs::path& p : random) EXPECT_FALSE(avprobe::read(p.string())) << p;
    for (const fs::path& p : {text, png, dir.path / "missing.flac", dir.path})
        EXPECT_FALSE(avprobe::read(p.string())) << p;
}

TEST(TagProbe, FitsOnCharacterBoundaries) {
    struct Case {
        std::string text;
        std::size_t room, want;
    } cases[] = {{"abc", 5, 3},
                 {"abcdef", 3, 3},
                 {"a\xC3\xA9", 2, 1},
                 {"\xE9\x9F\xB3\xE9\x9F\xB3", 4, 3},
                 {"\xF0\x9F\x8E\xB5", 3, 0},
                 {"ab\xFF", 2, 2},
                 {"\x80\x80\x80", 2, 2}};
    for (const Case& c : cases) EXPECT_EQ(avprobe::fit_utf8(c.text.data(), c.text.size(), c.room), c.want) << c.text;
}

void patch(const fs::path& p, std::size_t at, std::string_view bytes) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// An ID3v2.3 tag of one APIC frame holding `data` under the name image/jpeg.
std::string id3_with_picture(std::string_view data) {
    std::string frame = std::string("\0image/jpeg\0\x03\0", 14);
    frame += data;
    std::string tag = "APIC" + be32(static_cast<std::uint32_t>(frame.size())) + std::string(2, '\0') + frame;
    const auto n = static_cast<std::uint32_t>(tag.size());
    const std::string size = {char(n >> 21 & 0x7f), char(n >> 14 & 0x7f), char(n >> 7 & 0x7f), char(n & 0x7f)};
    return std::string("ID3\x03\0\0", 6) + size + tag;
}

TEST(TagProbe, CoversThatAreNoPictureAreNotWritten) {
    testkit::Temp_Dir dir("probe");
    const fs::path bare = dir.path / "bare.mp3";
    ASSERT_EQ(make_song(bare.string(), {{"title", "Tagged"}}, 1.0, {}, {"-write_id3v2", "0"}), "");
    const std::string sound = file_bytes(bare);
    const fs::path png = dir.path / "c.png";
    ASSERT_EQ(avprobe::testing::make_picture(png.string()), "");
    struct Case {
        const char* name;
        std::string picture;
        bool written;
    };
    const Case cases[] = {
        {"picture.mp3", file_bytes(png), true},
        {"fifty-megabytes-of-nothing.mp3", std::string(50u << 20, '\0'), false},
        {"words.mp3", "These bytes only call themselves a JPEG picture.", false},
        {"jpeg-too-big.mp3", "\xFF\xD8\xFF" + std::string(avprobe::cover_bytes_max, '\0'), false},
    };
    for (const Case& c : cases) {
        const fs::path song = dir.path / c.name;
        std::ofstream(song, std::ios::binary) << id3_with_picture(c.picture) << sound;
        const fs::path cover = dir.path / (std::string(c.name) + ".img");
        const auto info = avprobe::read(song.string(), cover.string());
        ASSERT_TRUE(info) << c.name << ": the song is still a song";
        EXPECT_NEAR(info->duration, 1.0, 0.15) << c.name;
        EXPECT_EQ(info->picture, c.written) << c.name;
        EXPECT_EQ(fs::exists(cover), c.written) << c.name;
        EXPECT_FALSE(fs::exists(cover.string() + ".part")) << c.name;
        if (c.written) EXPECT_EQ(file_bytes(cover), c.picture) << c.name;
    }
}
TEST(TagProbe, AFileCutShortHoldsLessThanItClaims) {
    testkit::Temp_Dir dir("probe");
    for (const char* name : {"song.m4a", "book.m4b"}) {
        const fs::path whole = dir.path / name;
        ASSERT_EQ(make_song(whole.string(), {}, 20.0, {}, {"-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"}), "");
        const auto all = avprobe::read(whole.string());
        ASSERT_TRUE(all) << name;
        EXPECT_NEAR(all->duration, 20, 0.1) << name;
        EXPECT_DOUBLE_EQ(all->held, all->duration) << name;
        const std::string bytes = file_bytes(whole);
        const fs::path cut = dir.path / (std::string("cut-") + name);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        const auto part = avprobe::read(cut.string());
        ASSERT_TRUE(part) << name << ": still a song";
        EXPECT_NEAR(part->duration, 20, 0.1) << name << ": the length it claims";
        EXPECT_GT(part->held, 8) << name;
        EXPECT_LT(part->held, 11) << name;
    }
    // A file without an index of its samples holds what it claims.
    const fs::path flac = dir.path / "song.flac";
    ASSERT_EQ(make_song(flac.string(), {}, 2.0), "");
    const auto f = avprobe::read(flac.string());
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->held, f->duration);
}

TEST(TagProbe, FlacWhoseBlocksHoldNothingIsRefused) {
    testkit::Temp_Dir dir("probe");
    const fs::path good = dir.path / "good.flac";
    ASSERT_EQ(make_song(good.string(), {{"title", "Good"}}, 2.0), "");
    ASSERT_EQ(file_bytes(good).substr(0, 4), "fLaC");
    ASSERT_TRUE(avprobe::read(good.string()));
    // STREAMINFO follows "fLaC" and its block header: the least and greatest block sizes
    // are its first four bytes.
    for (const auto& [name, sizes] : {std::pair{"zero.flac", std::string(4, '\0')},
                                      std::pair{"zero-greatest.flac", std::string("\x10\x00\x00\x00", 4)}}) {
        const fs::path bad = dir.path / name;
        fs::copy_file(good, bad);
        patch(bad, 8, sizes);
        EXPECT_FALSE(avprobe::read(bad.string())) << name;
    }
}

}  // namespace

// libavformat takes the square of a tag's entry count in time: 100,000 ID3v2 frames
// (10 MB) took minutes, and as many FLAC comments alike. A tag of that many is read cut
// down, each kind of entry once, and the song is a song all the same; one of a thousand
// entries is read whole.
TEST(TagProbe, ATagOfHundredThousandEntriesIsReadCutDown) {
    testkit::Temp_Dir dir;
    for (const auto& [name, entries] : {std::pair{"a.mp3", 1000}, std::pair{"b.mp3", 100'000},
                                        std::pair{"c.flac", 1000}, std::pair{"d.flac", 100'000}}) {
        SCOPED_TRACE(name);
        const std::string path = (dir.path / name).string();
        ASSERT_EQ(avprobe::testing::make_song_with_entries(path, entries), "");
        const auto start = std::chrono::steady_clock::now();
        auto info = avprobe::read(path);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->title, "Big Song");
        EXPECT_EQ(info->artist, "Tagger");
        EXPECT_EQ(info->album, "Huge Tags");
        EXPECT_EQ(info->album_artist, "The Band") << "the first entry of its kind, however late";
        EXPECT_NEAR(info->duration, 1.0, 0.15);
        EXPECT_LT(took, 10.0);
        std::fprintf(stderr, "%s, %d entries: %.3f s\n", name, entries, took);
    }
}

// Tags libavformat would read for minutes in any form, each read cut down: a FLAC stream's
// ID3v2 tag in front is cut down as an MP3's is (libavformat reads none of it for FLAC), a
// WAVE or AIFF file's ID3 chunk alike (80 s over 100,000 frames), an MP3's second ID3 tag
// after a small one (19 s, its tags lost), the comment packet of Ogg Vorbis and Opus (minutes),
// Matroska's Tags (minutes) and MP4's freeform atoms (6 s, their tags lost). Each song is
// listed with its title, artist, album and album artist, the last of 100,000 entries.
TEST(TagProbe, NoTagFormHoldsTheProbe) {
    testkit::Temp_Dir dir;
    struct Case {
        const char* name;
        int entries;
        bool tags_read;  // whole, or cut down
    } cases[] = {{"a.id3.flac", 100'000, false}, {"b.wav", 1000, true},     {"c.wav", 100'000, true},
                 {"d.m4a", 1000, true},          {"e.m4a", 100'000, true},  {"f.aiff", 1000, true},
                 {"g.aiff", 100'000, true},      {"h.two.mp3", 1000, true}, {"i.two.mp3", 100'000, true},
                 {"j.ogg", 1000, true},          {"k.ogg", 100'000, true},  {"l.opus", 1000, true},
                 {"m.opus", 100'000, true},      {"n.mka", 1000, true},     {"o.mka", 100'000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path / c.name).string();
        ASSERT_EQ(avprobe::testing::make_song_with_entries(path, c.entries), "");
        const auto start = std::chrono::steady_clock::now();
        auto info = avprobe::read(path);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(info) << "listed, not refused";
        if (c.tags_read) {
            EXPECT_EQ(info->title, "Big Song");
            EXPECT_EQ(info->artist, "Tagger");
            EXPECT_EQ(info->album, "Huge Tags");
            EXPECT_EQ(info->album_artist, "The Band") << "the first entry of its kind, however late";
            EXPECT_NEAR(info->duration, 1.0, 0.15);
            EXPECT_FALSE(info->stopped);
        }
        EXPECT_LT(took, 10.0);
        std::fprintf(stderr, "%s, %d entries: %.3f s\n", c.name, c.entries, took);
    }
}

// Damaged files of every tag form that is cut down: cut short at points through the tag,
// or with a size in it made huge. The probe reads within the file and the bounds (the test
// build checks its memory, here in this process), and takes whatever libavformat makes of
// the rest.
TEST(TagProbe, DamagedBigTagsAreReadWithinBounds) {
    testkit::Temp_Dir dir;
    for (const char* name : {"a.mp3", "b.two.mp3", "c.flac", "d.wav", "e.aiff", "f.ogg", "g.opus", "h.mka", "i.m4a"}) {
        SCOPED_TRACE(name);
        const fs::path whole = dir.path / name;
        ASSERT_EQ(avprobe::testing::make_song_with_entries(whole.string(), 2000), "");
        const std::string bytes = file_bytes(whole);
        std::vector<std::string> damaged;
        for (double at : {0.01, 0.3, 0.7, 0.99})
            damaged.push_back(bytes.substr(0, std::size_t(double(bytes.size()) * at)));
        // Every fourth byte of the first kilobyte and of the tag's middle set to 0xFF in turn,
        // a few at a time: sizes, counts and lacing made huge.
        for (std::size_t from : {std::size_t(0), bytes.size() / 2}) {
            for (std::size_t at = from; at < std::min(bytes.size(), from + 1024); at += 64) {
                std::string b = bytes;
                for (std::size_t i = at; i < std::min(b.size(), at + 64); i += 4) b[i] = '\xFF';
                damaged.push_back(std::move(b));
            }
        }
        const fs::path bad = dir.path / (std::string("bad-") + name);
        for (const std::string& b : damaged) {
            std::ofstream(bad, std::ios::binary | std::ios::trunc) << b;
            (void)avprobe::read_here(bad.string(), (dir.path / "cover.img").string());
        }
    }
}

// Tags past every limit the cut once had, each still read cut down, at once and with its tags:
// a FLAC's comments after 128 padding blocks or after 18 MiB of padding, and tags of over
// 64 MiB (220,000 entries of 300 bytes) in MP4, Opus, Vorbis, Matroska and ID3. Of those, the
// entries past the first 64 MiB are not read: the album artist, last, is left out.
TEST(TagProbe, TagsOfEverySizeAndPlaceAreReadCutDown) {
    testkit::Temp_Dir dir;
    struct Case {
        const char* name;
        int padding_blocks = 0;
        std::size_t padding = 0;
    } cases[] = {
        {"a.flac", 128, 128 * 64}, {"b.flac", 2, 18u << 20}, {"c.m4a"}, {"d.opus"}, {"e.ogg"}, {"f.mka"}, {"g.mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path / c.name;
        const bool huge = c.padding_blocks == 0;
        ASSERT_EQ(huge ? avprobe::testing::make_song_with_entries(path.string(), 220'000, 300)
                       : avprobe::testing::make_flac_after_padding(path.string(), 100'000, c.padding_blocks, c.padding),
                  "");
        if (huge) {
            ASSERT_GT(fs::file_size(path), 64u << 20);
        }
        const auto start = std::chrono::steady_clock::now();
        auto info = avprobe::read(path.string());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(info) << "listed, not refused";
        EXPECT_FALSE(info->stopped);
        EXPECT_EQ(info->title, "Big Song");
        EXPECT_EQ(info->artist, "Tagger");
        EXPECT_EQ(info->album, "Huge Tags");
        if (!huge) {
            EXPECT_EQ(info->album_artist, "The Band");
        }
        EXPECT_NEAR(info->duration, 1.0, 0.15);
        EXPECT_LT(took, 10.0);
        std::fprintf(stderr, "%s: %.3f s\n", c.name, took);
        fs::remove(path);
    }
}

// A reading ends at its bound, whatever the file: libavformat parses 300,000 chapters whose
// numbers fall for a minute in memory, deaf to being told to stop. Its child is ended after
// 3 s of processor time, the file is `stopped`, and the next file is read by a new child.
TEST(TagProbe, AReadingPastItsBoundIsEndedAndTheNextFileRead) {
    testkit::Temp_Dir dir;
    const std::string slow = (dir.path / "slow.mka").string(), plain = (dir.path / "plain.flac").string();
    ASSERT_EQ(avprobe::testing::make_song_with_chapters(slow, 300'000), "");
    ASSERT_EQ(make_song(plain, {{"title", "Plain"}}), "");
    avprobe::Reader reader;
    ASSERT_TRUE(avprobe::read(reader, plain));
    const int first = reader.pid;
    const auto start = std::chrono::steady_clock::now();
    const auto held = avprobe::read(reader, slow);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->stopped);
    EXPECT_EQ(held->title, "");
    EXPECT_EQ(reader.pid, -1) << "its child is ended";
    EXPECT_NE(::kill(first, 0), 0) << "and gone";
    const auto next = avprobe::read(reader, plain);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->title, "Plain");
}

// The bound is the work a child does, not the time it takes: a child that gets no processor
// for seconds (here stopped, as on a machine busy with other work) reads its file all the
// same once it runs again. One that does nothing for 10 s (neither works nor reads: a disk
// that stopped answering) is ended, and the next file read.
TEST(TagProbe, AReadingIsBoundByItsWorkNotByTheClock) {
    testkit::Temp_Dir dir;
    const std::string big = (dir.path / "big.opus").string();
    ASSERT_EQ(avprobe::testing::make_song_with_entries(big, 100'000), "");
    avprobe::Reader reader;
    ASSERT_TRUE(avprobe::read(reader, big));
    ASSERT_GT(reader.pid, 0);
    ASSERT_EQ(::kill(reader.pid, SIGSTOP), 0);
    std::thread resume([pid = reader.pid] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ::kill(pid, SIGCONT);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto late = avprobe::read(reader, big);
    resume.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->stopped);
    EXPECT_EQ(late->title, "Big Song");

    const int stalled = reader.pid;
    ASSERT_EQ(::kill(stalled, SIGSTOP), 0);
    const auto stuck = avprobe::read(reader, big);
    ASSERT_TRUE(stuck);
    EXPECT_TRUE(stuck->stopped);
    EXPECT_NE(::kill(stalled, 0), 0) << "the stalled child is ended";
    const auto again = avprobe::read(reader, big);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->album_artist, "The Band");
}

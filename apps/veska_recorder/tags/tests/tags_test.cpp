// The words kept in a recording's comment header: written into real libopusenc files and
// read back through libopusfile; the pages checked with a checksum of the test's own (bit
// by bit, not the writer's table), their numbering, and the sound sample for sample.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/testing/sound.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
using namespace recorder_testing;
namespace fs = std::filesystem;

namespace {

// Exercises the tag writer on two kinds of input: encoded recordings for the ordinary path, and
// pages assembled by hand for framing an encoder wouldn't produce. Results are judged from the
// outside, by walking the pages of the finished file, listing its comments, decoding its sound or
// comparing its bytes. The page walker and page builder share only le32 and put32 with the writer,
// so a mistake in its paging or checksums can't hide itself.
std::uint32_t crc_bitwise(std::string_view b) {
    std::uint32_t crc = 0;
    for (unsigned char c : b) {
        crc ^= std::uint32_t(c) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000'0000u) ? (crc << 1) ^ 0x04C1'1DB7u : crc << 1;
    }
    return crc;
}

struct Page_Seen {
    std::uint32_t sequence = 0;
    bool crc_ok = false;
    std::string lacing;
};

// Every page of an Ogg file, with whether its stored checksum is right; empty on bad framing.
std::vector<Page_Seen> pages_of(const std::string& file) {
    std::vector<Page_Seen> r;
    std::size_t at = 0;
    while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
        const std::size_t segs = std::uint8_t(file[at + 26]);
        std::size_t body = 0;
        for (std::size_t i = 0; i < segs; ++i) body += std::uint8_t(file[at + 27 + i]);
        const std::size_t size = 27 + segs + body;
        // substr stops at the end of the file, but `at` still moves by the full size. A cut last
        // page therefore overshoots and is caught by the check after the loop.
        std::string page = file.substr(at, size);
        const std::uint32_t stored = le32(page, 22);
        // The sum is taken with the field zeroed, so the stored value is read out first.
        put32(page, 22, 0);
        r.push_back({le32(page, 18), crc_bitwise(page) == stored, page.substr(27, segs)});
        at += size;
    }
    // Stopping anywhere but exactly at the end means bad framing, and the pages found so far are
    // thrown away.
    if (at != file.size()) r.clear();
    return r;
}

// The sequence numbers run 0, 1, 2, … and every checksum holds.
void expect_sound_pages(const std::string& path) {
    const std::vector<Page_Seen> pages = pages_of(bytes_of(path));
    // Bad framing yields an empty list, which would pass the loop below without checking anything.
    ASSERT_GE(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].sequence, i) << "page " << i;
        EXPECT_TRUE(pages[i].crc_ok) << "page " << i;
    }
}

// Page 0 is the identification header, so the index of the first later page that ends a packet is
// also the number of comment pages. Zero means none ends.
std::size_t comment_pages(const std::string& path) {
    const std::vector<Page_Seen> pages = pages_of(bytes_of(path));
    for (std::size_t i = 1; i < pages.size(); ++i)
        if (std::uint8_t(pages[i].lacing.back()) < 255) return i;
    return 0;
}

// A page of the test's own making: one stream, the given packets' lacing, a right checksum.
std::string page(std::uint32_t serial, std::uint32_t seq, std::uint8_t type, const std::vector<std::string>& packets) {
    std::string lacing, body;
    for (const std::string& p : packets) {
        // Full segments and then the remainder, which is written even when it is zero. A packet of
        // 40 bytes has the single lace 40.
        lacing.append(p.size() / 255, char(255));
        lacing += char(p.size() % 255);
        body += p;
    }
    std::string out = "OggS";
    out += char(0);
    out += char(type);
    out.append(8, '\0');
    // Room for the serial, the sequence and the checksum. The checksum is still zero when the sum
    // is taken at the end, as the format asks.
    out.append(12, '\0');
    put32(out, 14, serial);
    put32(out, 18, seq);
    // The count is a single byte, so the packets of one page may have at most 255 laces together.
    out += char(lacing.size());
    out += lacing + body;
    put32(out, 22, crc_bitwise(out));
    return out;
}

// The smallest valid identification header, 19 bytes: version 1, one channel, no pre-skip, 48,000
// Hz as 80 bb 00 00, no gain and mapping family 0.
std::string opus_head() {
    std::string h = "OpusHead";
    h += char(1);
    h += char(1);
    h.append(2, '\0');
    h += std::string("\x80\xbb\0\0", 4);
    h.append(3, '\0');
    return h;
}
std::string opus_tags() {
    std::string t = "OpusTags";
    // The vendor length 4, the vendor "test" and a comment count of zero. The explicit size 12 is
    // needed because a plain literal would end at its first NUL.
    t += std::string("\x04\0\0\0test\0\0\0\0", 12);
    return t;
}

struct Folder {
    testkit::Temp_Dir tmp;
    std::string path(std::string_view name) const { return (tmp.path / name).string(); }
};

}  // namespace

// Starts with two transcripts under differently cased keys, so one write has to remove both and
// add one.
TEST(RecorderTags, WordsAreKeptLastAndReplacedWhateverTheKeysCase) {
    Folder f;
    const std::string talk = f.path("Talk.opus");
    ASSERT_TRUE(
        write_opus(talk, 96'000, {{"DATE", "2024-05-06T07:08:09"}, {"transcript", "old"}, {"Transcript", "older"}}));
    const std::vector<float> sound = decode(talk);
    const std::vector<std::string> before = comments(talk);

    EXPECT_EQ(transcript_write(talk, "Hello there.\nSecond line"), "");
    std::vector<std::string> after = comments(talk);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "TRANSCRIPT=Hello there.\nSecond line");
    EXPECT_EQ(std::ranges::count_if(after,
                                    [](const std::string& c) {
                                        // Eleven characters cover the key and its equals sign.
                                        return c.substr(0, 11) == "TRANSCRIPT=" || c.substr(0, 11) == "transcript=" ||
                                               c.substr(0, 11) == "Transcript=";
                                    }),
              1)
        << "the keys of any case are gone";
    EXPECT_EQ(after.front(), before.front()) << "the encoder's own comment stays first";
    EXPECT_NE(std::ranges::find(after, "DATE=2024-05-06T07:08:09"), after.end());
    EXPECT_EQ(transcript_read(talk), "Hello there.\nSecond line");

    EXPECT_EQ(transcript_write(talk, "Again"), "");
    EXPECT_EQ(transcript_read(talk), "Again");
    // The second write replaces the entry, so the number of comments stays the same.
    EXPECT_EQ(comments(talk).size(), after.size());

    EXPECT_EQ(transcript_write(talk, ""), "");
    EXPECT_EQ(transcript_read(talk), "");
    // Empty text removes the entry without leaving an empty one behind.
    EXPECT_EQ(comments(talk).size(), after.size() - 1);
    // Compared after three rewrites, so damage from any of them would show.
    EXPECT_EQ(decode(talk), sound) << "the sound is the same sample for sample";
    expect_sound_pages(talk);
    EXPECT_TRUE(hidden_files(f.tmp.path).empty());
}

// Covers both signs of the page shift: sound pages move up by one when the header grows and back
// down when it shrinks, with new checksums each time.
TEST(RecorderTags, AHeaderGrowingToTwoPagesRenumbersTheSoundAndShrinksBack) {
    Folder f;
    const std::string talk = f.path("Talk.opus");
    ASSERT_TRUE(write_opus(talk, 5 * 48'000, {{"DATE", "2024-05-06T07:08:09"}}));
    const std::vector<float> sound = decode(talk);
    const std::size_t pages = pages_of(bytes_of(talk)).size();
    // The test depends on starting from one comment page; otherwise the counts below would mean
    // something else.
    ASSERT_EQ(comment_pages(talk), 1u);

    const std::string long_text(70'000, 'w');  // past 255 × 255 bytes: a second page
    ASSERT_EQ(transcript_write(talk, long_text), "");
    EXPECT_EQ(comment_pages(talk), 2u);
    // Only the comment header gained a page; the sound is not paged anew.
    EXPECT_EQ(pages_of(bytes_of(talk)).size(), pages + 1);
    expect_sound_pages(talk);
    EXPECT_EQ(transcript_read(talk), long_text);
    EXPECT_EQ(decode(talk), sound);

    ASSERT_EQ(transcript_write(talk, "short"), "");
    EXPECT_EQ(comment_pages(talk), 1u);
    EXPECT_EQ(pages_of(bytes_of(talk)).size(), pages);
    expect_sound_pages(talk);
    EXPECT_EQ(decode(talk), sound);
}

TEST(RecorderTags, APacketOfWholeSegmentsEndsWithALaceOfNothing) {
    // 510 bytes need the laces 255, 255, 0. 65,025 bytes fill all 255 laces of one page, so the
    // closing zero lands alone on a second page without a body. 300 bytes give 255 and 45, the
    // ordinary case.
    for (std::size_t size : {std::size_t(510), std::size_t(255 * 255), std::size_t(300)}) {
        std::string out;
        const std::string packet(size, 'p');
        const std::size_t n = packet_pages(out, packet, 77);
        const std::vector<Page_Seen> seen = pages_of(out);
        ASSERT_EQ(seen.size(), n) << size;
        std::size_t laces = 0;
        for (const Page_Seen& p : seen) {
            EXPECT_TRUE(p.crc_ok) << size;
            laces += p.lacing.size();
        }
        // One lace for each full 255 bytes and one to close: 510 gives 3, 65,025 gives 256 and 300
        // gives 2.
        EXPECT_EQ(laces, size / 255 + 1) << size;
        EXPECT_EQ(std::uint8_t(seen.back().lacing.back()), size % 255) << size;
        EXPECT_EQ(seen.front().sequence, 1u);
    }
}

TEST(RecorderTags, FilesItCantAddToAreRefusedAndLeftAlone) {
    Folder f;
    const std::string real = f.path("Real.opus");
    ASSERT_TRUE(write_opus(real, 48'000));
    // The flag 0x02 marks the first page of a stream. The hand-made files use serial 9, so the
    // page with serial 10 in Two.opus is a foreign one.
    const std::string head = page(9, 0, 0x02, {opus_head()});
    const std::string sound(40, 's');
    std::string future_head = opus_head();
    // Byte 8 follows the eight letters of the magic and holds the version. The high four bits are
    // the major version, and 16 makes that 1 instead of 0.
    future_head[8] = char(16);
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"Empty.opus", "", "it isn't a recording that can be added to"},
        {"Trailing.opus", bytes_of(real) + "junk", "it isn't a recording that can be added to"},
        {"Vorbis.opus",
         page(9, 0, 0x02, {std::string(30, 'v')}) + page(9, 1, 0, {opus_tags()}) + page(9, 2, 0, {sound}),
         "it isn't an Opus recording"},
        {"Shared.opus", head + page(9, 1, 0, {opus_tags(), sound}) + page(9, 2, 0, {sound}),
         "its tags share a page with its sound"},
        {"Two.opus", head + page(9, 1, 0, {opus_tags()}) + page(10, 0, 0x02, {opus_head()}) + page(9, 2, 0, {sound}),
         "it has more than one stream in it"},
        {"NoTags.opus", head + page(9, 1, 0, {std::string(20, 't')}) + page(9, 2, 0, {sound}),
         "its tags couldn't be read"},
        // Framed right, but of a version libopusfile refuses to play: refused at the read-back.
        {"Unplayable.opus", page(9, 0, 0x02, {future_head}) + page(9, 1, 0, {opus_tags()}) + page(9, 2, 0x04, {sound}),
         "it didn't read back as it should, so it was left as it was"},
    };
    // The expected reasons tell which check refused the file, so each input has to pass the checks
    // that come before its own.
    for (const Case& c : cases) {
        const std::string path = f.path(c.name);
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(transcript_write(path, "words"), c.reason) << c.name;
        EXPECT_EQ(bytes_of(path), c.bytes) << c.name;
    }
    EXPECT_EQ(transcript_write(f.path("Missing.opus"), "words"), "it couldn't be read");
    const std::string before = bytes_of(real);
    // The length 3 keeps the NUL in the text. Reading back yields only "a", so the comparison
    // fails after the hidden file was written, and that file has to be removed again.
    EXPECT_EQ(transcript_write(real, std::string("a\0b", 3)),
              "it didn't read back as it should, so it was left as it was")
        << "a NUL can't be read back";
    EXPECT_EQ(bytes_of(real), before);
    EXPECT_TRUE(hidden_files(f.tmp.path).empty()) << "no temporary file remains";
}

TEST(RecorderTags, TheTemporaryNameIsHiddenAndTakenExclusively) {
    Folder f;
    const std::string talk = f.path("Talk.opus");
    ASSERT_TRUE(write_opus(talk, 48'000));
    // Has to match the name that transcript_write builds, or the collision never happens and the
    // write succeeds.
    const std::string tmp = f.path(std::format(".Talk.{}.tagging.opus", ::getpid()));
    std::ofstream(tmp) << "someone's";
    EXPECT_EQ(transcript_write(talk, "words"), "it couldn't be written to");
    EXPECT_EQ(bytes_of(tmp), "someone's") << "another writer's file is not touched";
    EXPECT_EQ(transcript_read(talk), "");
    // With the name free again the same call goes through, so the refusal came from the occupied
    // name alone.
    fs::remove(tmp);
    EXPECT_EQ(transcript_write(talk, "words"), "");
    EXPECT_FALSE(fs::exists(tmp));
}

TEST(RecorderTags, TheLengthOfARecording) {
    Folder f;
    // 72,000 frames at 48 kHz are one and a half seconds; the length must come back exactly,
    // without the encoder's padding.
    ASSERT_TRUE(write_opus(f.path("a.opus"), 72'000));
    EXPECT_EQ(opus_length(f.path("a.opus")), 72'000);
    EXPECT_EQ(opus_length(f.path("none.opus")), -1);
}

// A trim in place from another window replaces the recording while the words are being
// written: whenever that lands, the trimmed sound is what remains, never the old one.
TEST(RecorderTags, ARecordingReplacedMeanwhileIsNotOverwritten) {
    Folder f;
    const std::string talk = f.path("Talk.opus"), trimmed = f.path("trimmed.part");
    ASSERT_TRUE(write_opus(talk, 5 * 48'000));
    ASSERT_TRUE(write_opus(trimmed, 48'000));
    // Read before the thread starts, since the rename takes the file away from this path.
    const std::string theirs = bytes_of(trimmed);
    const fs::path tmp = f.path(std::format(".Talk.{}.tagging.opus", ::getpid()));
    std::atomic<bool> done{false}, replaced{false};
    // The hidden file's appearance shows that the recording has already been read, so the
    // replacement lands in the middle of the write or after it.
    std::thread other([&] {
        while (!done && !fs::exists(tmp)) std::this_thread::yield();
        replaced = ::rename(trimmed.c_str(), talk.c_str()) == 0;
    });
    // Eight MiB of text make the writing and reading back last longer, which gives the other
    // thread time to step in.
    const std::string reason = transcript_write(talk, std::string(8u << 20, 'w'));
    // Lets the thread leave its loop even if it never saw the hidden file; without this, join
    // could wait forever.
    done = true;
    other.join();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(bytes_of(talk), theirs) << "the trim is kept (" << reason << ")";
    // An empty reason is allowed too: the write may have finished before the trim replaced its
    // result.
    if (!reason.empty()) EXPECT_EQ(reason, "it was changed while its words were being added, so it was left as it was");
    EXPECT_TRUE(hidden_files(f.tmp.path).empty());
}

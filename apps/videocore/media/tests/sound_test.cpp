// Sound extraction by the real ffmpeg and the peaks beside numpy's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/sound.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;

// The peaks of a PCM file by numpy, written as the file would be.
constexpr const char* peaks_reference = R"(
import sys, struct
import numpy as np
pcm = np.fromfile(sys.argv[1], dtype='<i2')
a = np.abs(pcm.astype(np.int32))
levels = []
n0 = (len(a) + 511) // 512
if len(a):
    padded = np.zeros(n0 * 512, dtype=np.int32)
    padded[:len(a)] = a
    levels.append(np.minimum(padded.reshape(n0, 512).max(axis=1) >> 7, 255).astype(np.uint8))
else:
    levels.append(np.zeros(0, dtype=np.uint8))
for k in range(1, 5):
    b = levels[-1]
    n = (len(b) + 3) // 4
    p = np.zeros(n * 4, dtype=np.uint8)
    p[:len(b)] = b
    levels.append(p.reshape(n, 4).max(axis=1) if n else np.zeros(0, dtype=np.uint8))
out = b'CLPK' + struct.pack('<II', 1, 5)
for k in range(5):
    out += struct.pack('<II', 256 * 4 ** k, len(levels[k]))
for l in levels:
    out += l.tobytes()
open(sys.argv[2], 'wb').write(out)
# The sine itself: ffmpeg's sine source at 440 Hz, amplitude 1/8, beside the file.
if len(sys.argv) > 3:
    frames = len(pcm) // 2
    t = np.arange(frames) / 48000.0
    want = np.round(np.sin(2 * np.pi * 440 * t) * 32767 / 8)
    left = pcm[0::2].astype(np.float64)
    right = pcm[1::2].astype(np.float64)
    err = max(np.abs(left - want).max(), np.abs(right - want).max())
    print('sine error', err)
    sys.exit(0 if err <= 4 else 1)
)";

// The callback captures nothing and reaches this object through `Import::user`, so it has to
// outlive the `make_sound` call.
struct Import_Seen {
    std::vector<int> percents;
};

// `make_sound` writes the samples and the peaks, then numpy derives its own peaks from the same
// samples. The script also checks those samples against a computed sine, so an error common to
// both peak files would still show.
TEST(VideoSound, SineGivesExactLengthSamplesAndPeaksOfNumpy) {
    testkit::Temp_Dir d;
    const fs::path clip = d.path / "tone.mkv";
    // `pan` copies the mono sine into both channels, which lets the script hold left and right to
    // one expected wave.
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=3", "-f", "lavfi",
                                       "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-af",
                                       "pan=stereo|c0=c0|c1=c0", "-c:v", "libx264", "-c:a", "pcm_s16le"},
                                      clip));
    const Media m = fixtures::media_at(clip, Media_Kind::Video, 3'000'000, 64, 48);
    const std::string dir = cache_dir((d.path / "cache").string(), m);
    ASSERT_TRUE(cache_dir_make(dir));

    Import im;
    Import_Seen seen;
    im.user = &seen;
    im.on_step = [](Import& i) { static_cast<Import_Seen*>(i.user)->percents.push_back(i.percent); };
    ASSERT_TRUE(make_sound(m, dir, &im.cancel, sound_progress, &im));
    // Three seconds are 144,000 frames of 4 bytes, 576,000 bytes in all. The 64-bit cast comes
    // first because 3,000,000 × 48,000 does not fit in 32 bits.
    EXPECT_EQ(fs::file_size(dir + "/audio.pcm"), std::uintmax_t(3'000'000) * 48000 / 1'000'000 * 4);
    EXPECT_FALSE(fs::exists(dir + "/audio.part"));
    for (int p : seen.percents) EXPECT_LE(p, 99);
    // A short extraction may end before any progress is reported, and then the step is still None.
    // Both outcomes are accepted.
    EXPECT_EQ(im.step, seen.percents.empty() ? Import_Step::None : Import_Step::Sound);

    const fs::path theirs = d.path / "numpy.peaks";
    // The script looks only at whether a third argument is there, not at its text. With it, a
    // sample more than 4 units off the sine makes the exit status 1.
    const auto r = fixtures::python(d.path, peaks_reference, {dir + "/audio.pcm", theirs.string(), "sine"});
    EXPECT_EQ(r.status, 0) << r.output;
    const auto ours = fixtures::file_bytes(dir + "/peaks.bin");
    // Equal bytes cover the header, the table of levels and all five levels at once.
    EXPECT_EQ(ours, fixtures::file_bytes(theirs));
    const auto peaks = peaks_read(ours);
    ASSERT_TRUE(peaks);
    // A peak covers 256 stereo frames, and a last partial block gets its own: 144,000 / 256 =
    // 562.5, so 563 peaks.
    EXPECT_EQ(peaks->levels[0].data.size(), (144000u + 255) / 256);
    // A 440 Hz period is about 109 frames, so a block of 256 holds two whole periods and is sure
    // to meet the crest: 4095 >> 7 = 31.
    EXPECT_EQ(peaks->levels[0].data[10], 4095 >> 7);  // the sine's peak, 32767 / 8

    const auto sound = sound_open(dir);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frames, 144000);
    EXPECT_EQ(sound->samples.size(), 288000u);
}

// Having no samples counts as success and still gives both files, unlike having no sound stream at
// all.
TEST(VideoSound, EmptyStreamGivesAnEmptySoundAnd52BytePeaks) {
    testkit::Temp_Dir d;
    const fs::path clip = d.path / "empty.mkv";
    // A video whose sound stream holds no sample.
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=32x32:duration=1", "-f", "lavfi", "-i",
                                       "anullsrc=r=48000:cl=stereo", "-map", "0", "-map", "1", "-c:v", "libx264",
                                       "-af", "atrim=end=0"},
                                      clip));
    const Media m = fixtures::media_at(clip, Media_Kind::Audio, 0);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    // The cancel flag, the progress function and its user pointer may all be null.
    ASSERT_TRUE(make_sound(m, dir, nullptr, nullptr, nullptr));
    EXPECT_EQ(fs::file_size(dir + "/audio.pcm"), 0u);
    const auto peaks = fixtures::file_bytes(dir + "/peaks.bin");
    // 12 bytes of header and five table entries of 8 bytes make 52, with no peak after them.
    ASSERT_EQ(peaks.size(), 52u);
    const auto read = peaks_read(peaks);
    ASSERT_TRUE(read);
    for (const auto& level : read->levels) EXPECT_TRUE(level.data.empty());
    EXPECT_FALSE(sound_open(dir));  // shorter than one frame
}

TEST(VideoSound, NoSoundStreamFailsAndPublishesNothing) {
    testkit::Temp_Dir d;
    const fs::path clip = d.path / "silent.mp4";
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-c:v",
                                       "libx264"},
                                      clip));
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    // The media claims a second of length, but that alone must not yield a silent file: without a
    // sound stream the call fails.
    EXPECT_FALSE(make_sound(fixtures::media_at(clip, Media_Kind::Video, 1'000'000), dir, nullptr, nullptr, nullptr));
    EXPECT_FALSE(has(dir, "audio.pcm"));
    EXPECT_FALSE(has(dir, "peaks.bin"));
}

// ffmpeg killed in the middle of its work (cancelled while it waits for more of the media
// on a pipe) leaves only its temporary file: no final name is ever seen half made.
TEST(VideoSound, KilledExtractionLeavesNoFinalName) {
    testkit::Temp_Dir d;
    const fs::path fifo = d.path / "slow.wav";
    // A pipe lets the test decide how much ffmpeg gets to read, so the extraction is still running
    // when the cancel comes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    std::atomic<bool> cancel{false};
    // `cancel` is for `make_sound`; `done` releases both helper threads, so that the joins at the
    // end return.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Opened once ffmpeg reads the pipe (never, when the test is over first).
        int fd = -1;
        // A non-blocking open for writing fails until the pipe has a reader, so the loop can look
        // at `done` between tries. A blocking open would hang the join if ffmpeg never opened the
        // pipe.
        while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (done.load()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A WAV header that promises an hour of 48 kHz stereo, then two seconds of it.
        unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                               2,   0,   0x80, 0xbb, 0, 0, 0, 0xee, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
        // 48,000 × 4 × 3,600 = 691,200,000 bytes, which fits the 32-bit size field of a WAV file.
        const std::uint32_t data = 48000u * 4 * 3600;
        std::memcpy(h + 40, &data, 4);
        // The RIFF size counts all that follows its own field: the sound data and the 36 header
        // bytes left after the first 8.
        const std::uint32_t riff = data + 36;
        std::memcpy(h + 4, &riff, 4);
        // About a second of sound at a time until the test is done (or ffmpeg is gone), in
        // writes a pipe takes whole or refuses: no write is cut short by the reader's end.
        std::vector<std::int16_t> chunk(PIPE_BUF / 2, 1000);
        bool ok = spawn::write_quietly(fd, reinterpret_cast<const char*>(h), sizeof h) == ssize_t(sizeof h);
        for (int n = 0; ok && !done.load(); ++n) {
            ok = spawn::write_quietly(fd, reinterpret_cast<const char*>(chunk.data()), PIPE_BUF) == ssize_t(PIPE_BUF);
            // With a `PIPE_BUF` of 4,096, 47 writes are 192,512 bytes, just over one second at
            // 192,000 bytes a second. The pause keeps the writer from flooding the pipe.
            if (n % 47 == 46) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fd);
    });
    std::thread canceller([&] {
        // Cancelling waits for bytes in the temporary file, so the kill lands in the middle of the
        // work. After 30 seconds the flag is set anyway, so `make_sound` is not left waiting for
        // it.
        testkit::wait_for([&] {
            std::error_code ec;
            // For a missing file `file_size` returns the largest value, which is above 0, so `ec`
            // has to be checked as well, and after the call that sets it.
            return done.load() || (fs::file_size(dir + "/audio.part", ec) > 0 && !ec);
        },
                          std::chrono::seconds(30));
        cancel = true;
    });
    Media m = fixtures::media_at(fifo, Media_Kind::Audio, 3'600'000'000);
    EXPECT_FALSE(make_sound(m, dir, &cancel, nullptr, nullptr));
    // This must come before the joins, since the writer goes on sending until it sees `done` or a
    // write fails.
    done = true;
    canceller.join();
    writer.join();
    EXPECT_TRUE(cancel.load());
    EXPECT_TRUE(has(dir, "audio.part"));
    EXPECT_FALSE(has(dir, "audio.pcm"));
    EXPECT_FALSE(has(dir, "peaks.bin"));
}

TEST(VideoSound, PeaksOfBlocksAndTheirEdges) {
    testkit::Temp_Dir d;
    // Each call overwrites the same file. The temporary stream closes at the end of its statement,
    // so the samples are on disk before the path is returned.
    auto pcm = [&](const std::vector<std::int16_t>& samples) {
        const fs::path p = d.path / "s.pcm";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()),
                                                 std::streamsize(samples.size() * 2));
        return p.string();
    };
    // 1,028 bytes: one block and a 4-byte tail.
    std::vector<std::int16_t> s(514, 0);
    // The magnitude 32,768 does not fit in 16 bits, and 32,768 >> 7 is 256, one too many for a
    // byte: the peak is held to 255.
    s[3] = -32768;
    // Sample 512 is the first of the second block, and 128 is the smallest magnitude that gives a
    // peak of 1.
    s[512] = 128;
    auto peaks = peaks_read(*peaks_of_file(pcm(s)));
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->levels[0].data, (std::vector<std::uint8_t>{255, 1}));
    // Each level keeps the maximum of up to four peaks below it, so {255, 1} becomes {255} and
    // stays so up to the top.
    for (int k = 1; k < 5; ++k) EXPECT_EQ(peaks->levels[k].data, std::vector<std::uint8_t>{255});
    s.assign(512, 127);
    s[100] = 32767;
    EXPECT_EQ(peaks_read(*peaks_of_file(pcm(s)))->levels[0].data, std::vector<std::uint8_t>{255});
    s.assign(512, -127);
    // A magnitude of 127 is shifted down to 0, so very quiet sound has the same peak as silence.
    EXPECT_EQ(peaks_read(*peaks_of_file(pcm(s)))->levels[0].data, std::vector<std::uint8_t>{0});
    EXPECT_FALSE(peaks_of_file((d.path / "missing").string()));

    // Files a reader takes and refuses.
    auto file = peaks_file({9, 8, 7, 6, 5});
    ASSERT_TRUE(peaks_read(file));
    // The first four peaks give 9, and the 5 left over forms a group of its own.
    EXPECT_EQ(peaks_read(file)->levels[1].data, (std::vector<std::uint8_t>{9, 5}));
    auto v2 = file;
    // Byte 4 holds the version; a file marked 2 is still read.
    put_u32(v2, 4, 2);
    EXPECT_TRUE(peaks_read(v2));
    auto four = file;
    // Byte 8 holds the number of levels, and a file with other than the expected five is refused
    // here.
    put_u32(four, 8, 4);
    EXPECT_FALSE(peaks_read(four));
    auto wrong_every = file;
    // Byte 20 holds the second level's frames per peak, which has to be 256 × 4 = 1,024.
    put_u32(wrong_every, 20, 1000);
    EXPECT_FALSE(peaks_read(wrong_every));
    EXPECT_FALSE(peaks_read(std::span(file).first(file.size() - 1)));
    // 51 bytes are one short of the header and table, so even the table cannot be read whole.
    EXPECT_FALSE(peaks_read(std::span(file).first(51)));
    auto huge = file;
    // Byte 16 holds the first level's count. A count far beyond the file's size must be refused,
    // not followed past the end.
    put_u32(huge, 16, 0xffffffffu);
    EXPECT_FALSE(peaks_read(huge));
}

TEST(VideoSound, MappedFilesAndStretchedNames) {
    testkit::Temp_Dir d;
    std::ofstream(d.path / "three", std::ios::binary) << "abc";
    // The length is given because the bytes contain zeros, at which a plain literal would end.
    // They are the little-endian samples 1, 2 and 3.
    std::ofstream(d.path / "six", std::ios::binary) << std::string("\x01\x00\x02\x00\x03\x00", 6);
    EXPECT_FALSE(sound_open_file((d.path / "three").string()));
    EXPECT_FALSE(sound_open_file((d.path / "none").string()));
    auto six = sound_open_file((d.path / "six").string());
    ASSERT_TRUE(six);
    // Six bytes are three samples but only one whole stereo frame: the odd sample stays in
    // `samples` and is not counted in `frames`.
    EXPECT_EQ(six->samples.size(), 3u);
    EXPECT_EQ(six->frames, 1);
    EXPECT_EQ(six->samples[2], 3);
    Sound moved = std::move(*six);
    EXPECT_EQ(moved.samples[1], 2);
    // The moved-from sound is left empty, so only the new one still refers to the samples.
    EXPECT_TRUE(six->samples.empty());

    EXPECT_EQ(stretched_name(true, 1.5f), "audio-x1.500-clean.pcm");
    EXPECT_EQ(stretched_name(false, 2), "audio-x2.000.pcm");
    EXPECT_EQ(stretched_name(false, 0.5f), "audio-x0.500.pcm");
    // Speeds that share a file name share the sound; one a step away gets another.
    EXPECT_EQ(stretched_name(false, 1.5004f), stretched_name(false, 1.5f));
    EXPECT_EQ(sound_speed(1.5004f), sound_speed(1.5f));
    EXPECT_NE(sound_speed(1.5006f), sound_speed(1.5f));
    EXPECT_EQ(stretched_name(false, 1.5006f), "audio-x1.501.pcm");
    // Zero and negative speeds fall back to 1, so code that divides by the result is spared a
    // zero.
    EXPECT_EQ(sound_speed(0), 1.0f);
    EXPECT_EQ(sound_speed(-2), 1.0f);
}

}  // namespace

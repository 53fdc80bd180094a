// Recording on the real ffmpeg: frames published into an exchange as the live job would.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "apps/veska_camera/video/video.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_camera {
namespace {

namespace fs = std::filesystem;

// Only the argument list is looked at here; no encoder is started.
TEST(CameraVideo, EncoderArgumentsForEachSoundSource) {
    auto none = encoder_args("/v/.a.mp4.1.recording", 64, 48, "none");
    // The one "-i" left is the video from the pipe; a second input would be the sound.
    EXPECT_EQ(std::count(none.begin(), none.end(), "-i"), 1);
    EXPECT_EQ(std::find(none.begin(), none.end(), "1:a"), none.end());
    EXPECT_EQ(std::find(none.begin(), none.end(), "aac"), none.end());
    EXPECT_EQ(none.back(), "/v/.a.mp4.1.recording");
    auto tone = encoder_args("o.mp4", 64, 48, "lavfi:sine=frequency=440");
    auto i = std::find(tone.begin(), tone.end(), "lavfi");
    ASSERT_NE(i, tone.end());
    // The list runs "lavfi", "-i", source, so the source is two places on, without its "lavfi:"
    // prefix.
    EXPECT_EQ(*(i + 2), "sine=frequency=440");
    // The prefix is matched by case and an empty text isn't "none", so all three fall through to
    // the default PulseAudio source.
    for (std::string_view other : {"", "LAVFI:sine", "pulse"}) {
        auto a = encoder_args("o.mp4", 64, 48, other);
        EXPECT_NE(std::find(a.begin(), a.end(), "pulse"), a.end()) << other;
        EXPECT_NE(std::find(a.begin(), a.end(), "default"), a.end()) << other;
    }
}

// The name gains a leading dot, the process id and a suffix, but the folder stays the same.
TEST(CameraVideo, TheTemporaryFileIsHiddenInsideTheFolder) {
    EXPECT_EQ(recording_temp("/media/card/Camera/Video 2025-03-14 09.26.53.mp4"),
              std::format("/media/card/Camera/.Video 2025-03-14 09.26.53.mp4.{}.recording", ::getpid()));
}

// Stands in for the live camera: a feeder thread publishes 64 × 48 frames into the exchange during
// the whole test, while record_for runs video_record on the test's own thread and a second thread
// sets `stop`.
struct Recording : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("video-" + std::to_string(::getpid()));
    std::unique_ptr<Exchange> ex = exchange_make({cameracore::Format::Other, 64, 48, 30}, {});
    std::atomic<bool> stop{false}, feeding{true};
    std::jthread feeder;
    void SetUp() override {
        // Clears what an earlier run with the same process id may have left, since the tests count
        // the folder's entries.
        fs::remove_all(dir);
        feeder = std::jthread([this] {
            std::vector<std::uint8_t> f(64 * 48 * 4);
            for (int n = 0; feeding; ++n) {
                // The grey level moves by 7 each frame and wraps at 256, so neighbouring frames
                // differ.
                std::fill(f.begin(), f.end(), std::uint8_t(n * 7));
                exchange_publish(*ex, f);
                // 33 ms a frame is close to the 30 frames a second given to the exchange.
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    void TearDown() override {
        // Must come before the join, or the feeder would loop on and the join would never return.
        feeding = false;
        feeder.join();
        fs::remove_all(dir);
    }
    std::vector<Thumb> firsts;  // the first frame's thumbnails told
    // Written by the stopper thread; record_for joins that thread before it returns, so a test may
    // read it afterwards.
    std::chrono::steady_clock::time_point stopped;
    // Records for `ms` and returns video_record's text, empty on success. `stop` isn't reset, so a
    // test can call this once.
    std::string record_for(std::chrono::milliseconds ms, std::string_view audio,
                           std::vector<std::string>* notes = nullptr,
                           std::chrono::milliseconds end_grace = encoder_end_grace) {
        // Joined on leaving the function, so even a recording that fails early returns only after
        // the full `ms`.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(ms);
            stopped = std::chrono::steady_clock::now();
            stop = true;
        });
        return video_record((dir / "Video 1.mp4").string(), *ex, audio, stop,
                            {.note = [&](std::string t) { if (notes) notes->push_back(t); },
                             .first_frame = [&](Thumb t) { firsts.push_back(std::move(t)); }},
                            end_grace);
    }
};

// One codec name a line in stream order, so a file with picture and sound gives "h264\naac\n".
std::string probe(const fs::path& p) {
    auto out = spawn::output_of({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", p.string()});
    return out ? *out : "(ffprobe failed)";
}

TEST_F(Recording, WithSoundIntoASeekableMp4AndNothingElseLeft) {
    std::string why = record_for(std::chrono::milliseconds(1500), "lavfi:sine=frequency=440:sample_rate=48000");
    ASSERT_EQ(why, "");
    fs::path file = dir / "Video 1.mp4";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(probe(file), "h264\naac\n");
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // In an MP4 "moov" holds the index and "mdat" the picture and sound data.
    auto moov = bytes.find("moov"), mdat = bytes.find("mdat");
    ASSERT_NE(moov, std::string::npos);
    ASSERT_NE(mdat, std::string::npos);
    EXPECT_LT(moov, mdat) << "the index comes first";
    // The video alone: both the recording file and its ".tidy" copy must be gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no temporary file is left";
    ASSERT_EQ(firsts.size(), 1u) << "the first frame's thumbnail, once";
    EXPECT_EQ(firsts[0].w, 64);
    EXPECT_EQ(firsts[0].h, 48);
}

// An encoder that finishes its file but never exits is killed at the end of its grace after
// the stop (the program's 20 s; the ending is the same for a shorter one), and the file it
// wrote is still used.
TEST_F(Recording, AnEncoderThatWontEndIsKilledAtTheEndOfItsGraceAndTheFileStillPlays) {
    constexpr std::chrono::milliseconds grace{5000};  // room for ffmpeg to finish the file on a loaded machine
    // Looked up before PATH changes, or the script would find and call itself.
    const std::string real = spawn::find_in_path("ffmpeg");
    ASSERT_FALSE(real.empty());
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    {
        std::ofstream sh(bin / "ffmpeg");
        // Only the recording reads pipe:0. For it the real ffmpeg runs to its end, then `exec`
        // turns the shell into a sleep under the same process id, which is the one that gets
        // killed. Other calls, such as the rewriting with the index first, go straight to the real
        // ffmpeg.
        sh << "#!/bin/sh\ncase \"$*\" in *pipe:0*) \"" << real << "\" \"$@\"; exec sleep 120;; esac\nexec \"" << real
           << "\" \"$@\"\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    std::string why = record_for(std::chrono::milliseconds(1500), "none", nullptr, grace);
    // Counted from the stop and including the rewriting of the file, hence the wide upper bound
    // below.
    const auto waited = std::chrono::steady_clock::now() - stopped;
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(why, "");
    EXPECT_GE(waited, grace);
    EXPECT_LT(waited, grace + std::chrono::seconds(30));
    EXPECT_EQ(probe(dir / "Video 1.mp4"), "h264\n");
    // The script's "bin" folder is here too, so only hidden names are counted.
    int left = 0;
    for (const auto& e : fs::directory_iterator(dir)) left += e.path().filename().string().starts_with(".");
    EXPECT_EQ(left, 0) << "no temporary file is left";
}

// A sound source that fails at once: the recording goes on silently, with one note.
TEST_F(Recording, AMicrophoneThatFailsAtOnceGivesASilentVideoAndOneNote) {
    // Filled through the note callback; comparing the whole list also catches a note given twice.
    std::vector<std::string> notes;
    std::string why = record_for(std::chrono::milliseconds(1500), "lavfi:no_such_source_here", &notes);
    ASSERT_EQ(why, "");
    EXPECT_EQ(notes, std::vector<std::string>{"No microphone could be used, so this video has no sound."});
    EXPECT_EQ(probe(dir / "Video 1.mp4"), "h264\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

}  // namespace
}  // namespace veska_camera

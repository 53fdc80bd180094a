// Probed files made into media: a table of ffprobe answers (cover art, stills, rotations,
// lengths, rates), real files made by ffmpeg and probed by the real ffprobe, and names
// that never leave the folder they are used in.
#include <gtest/gtest.h>

#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips {
namespace {

using videocore::Media_Kind;
using videocore::Probed;
using videocore::Stream;

// Stands for a video stream as ffprobe tells it, with rates as fractions in text: 30000/1001 is
// about 29.97. It has no length, so a case must give one in the stream, the container or a sound.
Stream video(std::int64_t w, std::int64_t h) {
    Stream s;
    s.codec_type = "video";
    s.width = w;
    s.height = h;
    s.avg_frame_rate = "30000/1001";
    s.r_frame_rate = "30000/1001";
    return s;
}
// Its own length of 3.5 s is what the length cases fall back on when neither container nor picture
// gives one.
Stream audio() {
    Stream s;
    s.codec_type = "audio";
    s.duration = "3.5";
    return s;
}

TEST(Clips_Probe, KindSizeRateAndLengthFromTheStreams) {
    struct Case {
        const char* what;
        Probed probed;
        std::optional<Media_Kind> kind;  // nullopt: refused
        std::int64_t w = 0, h = 0;
        // In microseconds, so a container length of "3.5" becomes 3,500,000. A still has 0 and is
        // accepted all the same, while a video without a length is refused.
        videocore::Time duration = 0;
    };
    // Takes the stream by value and returns the changed copy, so each case can alter one field in
    // place within the table.
    auto with = [](Stream s, auto change) {
        change(s);
        return s;
    };
    // Used in two cases: beside a sound it leaves the media an Audio of size 0 × 0, and alone it
    // gives nothing to import.
    Stream cover = with(video(500, 500), [](Stream& s) { s.attached_pic = true; });
    // Quarter turns swap the sides, so 1920 × 1080 at -90, 89.5 or a tag of 270 becomes 1080 ×
    // 1920, while 180 keeps them. The length is taken from the container first, then the picture's
    // stream, then the sound's: "N/A" with a stream of 0.25 gives 250,000, and an empty one with
    // only the sound's 3.5 gives 3,500,000.
    const Case cases[] = {
        {"a sound with cover art", {{audio(), cover}, "mp3", "3.5"}, Media_Kind::Audio, 0, 0, 3'500'000},
        {"a still", {{video(640, 480)}, "png_pipe", ""}, Media_Kind::Image, 640, 480, 0},
        {"image2 with a sound is a video", {{video(640, 480), audio()}, "image2", "2"}, Media_Kind::Video, 640, 480,
         2'000'000},
        {"-90", {{with(video(1920, 1080), [](Stream& s) { s.rotation = -90; })}, "mov,mp4", "1"}, Media_Kind::Video,
         1080, 1920, 1'000'000},
        {"89.5 counts as 90", {{with(video(1920, 1080), [](Stream& s) { s.rotation = 89.5; })}, "mov,mp4", "1"},
         Media_Kind::Video, 1080, 1920, 1'000'000},
        {"180", {{with(video(1920, 1080), [](Stream& s) { s.rotation = 180; })}, "mov,mp4", "1"}, Media_Kind::Video,
         1920, 1080, 1'000'000},
        {"270 by the tag", {{with(video(1920, 1080), [](Stream& s) { s.rotate = "270"; })}, "mov,mp4", "1"},
         Media_Kind::Video, 1080, 1920, 1'000'000},
        {"the stream's length", {{with(video(8, 8), [](Stream& s) { s.duration = "0.25"; })}, "mov,mp4", "N/A"},
         Media_Kind::Video, 8, 8, 250'000},
        {"the sound's length last", {{video(8, 8), audio()}, "mov,mp4", ""}, Media_Kind::Video, 8, 8, 3'500'000},
        {"no length", {{video(8, 8)}, "mov,mp4", "0"}, std::nullopt},
        {"only cover art", {{cover}, "mp3", "1"}, std::nullopt},
        {"nothing usable", {{with(video(0, 0), [](Stream&) {})}, "mov,mp4", "1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The pair is the file's size and modification time, which must come through unchanged.
        // With no credit given, the name is taken from the path.
        const auto m = media_of("/m/file.mp4", c.probed, {10, 20}, std::nullopt);
        // Stops the test when one is refused and the other not, so past the next line both the
        // media and the expected kind have a value to read.
        ASSERT_EQ(m.has_value(), c.kind.has_value()) << c.what;
        if (!m) continue;
        EXPECT_EQ(m->kind, *c.kind) << c.what;
        EXPECT_EQ(m->width, c.w) << c.what;
        EXPECT_EQ(m->height, c.h) << c.what;
        EXPECT_EQ(m->duration, c.duration) << c.what;
        EXPECT_EQ(m->size, 10);
        EXPECT_EQ(m->mtime, 20);
        EXPECT_EQ(m->name, "file.mp4");
    }
    // An average of 0/0 is no rate, so 25/1 is used instead. smpte2084 is the PQ transfer curve,
    // which marks the video as HDR.
    Probed odd{{with(video(1280, 720), [](Stream& s) {
                   s.avg_frame_rate = "0/0";
                   s.r_frame_rate = "25/1";
                   s.color_transfer = "smpte2084";
               })},
               "mov,mp4", "1"};
    const auto m = media_of("/m/x.mov", odd, {}, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->fps, 25) << "the real rate when the average is unknown";
    EXPECT_TRUE(m->hdr);
    EXPECT_TRUE(m->hd_709) << "HD without a colour space is read as BT.709";
}

TEST(Clips_Probe, ANameNeverStandsForAFolder) {
    // The same credit serves all the cases with only its title changed, and the last part checks
    // that its other fields reach the media.
    videocore::Sound_Credit c;
    c.attribution = "by someone";
    c.licence = videocore::Licence::BY;
    struct Case {
        const char* title;
        const char* name;
    };
    // Each slash turns into a space: "Rain / Wind" already has one on either side and so ends up
    // with three. A title that is empty or only "." or ".." gives way to the file's own name.
    for (const Case k : {Case{"../../x", ".. .. x"}, Case{"..", "song.mp3"}, Case{".", "song.mp3"},
                         Case{"", "song.mp3"}, Case{"Rain / Wind", "Rain   Wind"}}) {
        c.title = k.title;
        const std::string name = media_name("/music/song.mp3", c);
        EXPECT_EQ(name, k.name) << k.title;
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // With neither a title nor a file name in the path, the name is a single dot and never empty.
    EXPECT_EQ(media_name("/music/", std::nullopt), ".");
    EXPECT_EQ(media_name("", std::nullopt), ".");
    Probed p{{audio()}, "mp3", "1"};
    // The same title again, this time through media_of, to show that it names the media by the
    // same rule.
    c.title = "../../x";
    const auto m = media_of("/music/song.mp3", p, {}, c);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, ".. .. x");
    EXPECT_EQ(m->credit, "by someone");
    EXPECT_EQ(m->licence, videocore::Licence::BY);
}

// Real files through the real ffprobe.
TEST(Clips_Probe, FilesMadeByFfmpeg) {
    testkit::Temp_Dir dir;
    namespace fx = videocore::fixtures;
    // 320 × 180, two seconds, with no sound: the source that the three rotated cases copy.
    const auto clip = dir.path / "v.mp4";
    ASSERT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p"},
                                clip));
    const auto cover = dir.path / "cover.png";
    ASSERT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", "color=red:size=64x64", "-frames:v", "1"}, cover));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Media_Kind kind;
        std::int64_t w, h;
    };
    // With -c copy only the rotation mark is written and the stored frames stay 320 × 180, so the
    // swapped 180 × 320 must come from reading that mark. -90 and 270 are the same turn and must
    // agree.
    const Case cases[] = {
        {"song.mp3",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-i", cover.string(), "-map", "0:a", "-map", "1:v",
          "-c:v", "png", "-disposition:v", "attached_pic"},
         Media_Kind::Audio, 0, 0},
        {"minus90.mp4", {"-display_rotation", "-90", "-i", clip.string(), "-c", "copy"}, Media_Kind::Video, 180, 320},
        {"plus270.mp4", {"-display_rotation", "270", "-i", clip.string(), "-c", "copy"}, Media_Kind::Video, 180, 320},
        {"upside.mp4", {"-display_rotation", "180", "-i", clip.string(), "-c", "copy"}, Media_Kind::Video, 320, 180},
        {"still.png", {"-f", "lavfi", "-i", "color=blue:size=100x50", "-frames:v", "1"}, Media_Kind::Image, 100, 50},
    };
    for (const Case& c : cases) {
        const auto path = dir.path / c.name;
        // Made one at a time within the loop, so a failure names its case before anything is
        // probed.
        ASSERT_TRUE(fx::ffmpeg_make(c.args, path)) << c.name;
        const auto probed = videocore::probe(path.string());
        ASSERT_TRUE(probed) << c.name;
        const auto m = media_of(path.string(), *probed, {}, std::nullopt);
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->kind, c.kind) << c.name;
        EXPECT_EQ(m->width, c.w) << c.name;
        EXPECT_EQ(m->height, c.h) << c.name;
        // Two seconds in microseconds, give or take 0.1 s for the coding of the sound. A still has
        // no length to compare.
        if (c.kind != Media_Kind::Image) EXPECT_NEAR(double(m->duration), 2e6, 1e5) << c.name;
        // Only the song has a sound stream: the videos all stem from the soundless clip, and the
        // still has none.
        EXPECT_EQ(m->has_audio, c.kind == Media_Kind::Audio) << c.name;
    }
}

}  // namespace
}  // namespace veska_clips

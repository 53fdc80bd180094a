// Imports run as the editor runs them, on job threads with the real ffprobe and ffmpeg:
// at most two at once, each file ending in the project with its item's sound, proxy or
// picture; an unreadable file said so; a project replaced mid-import left with no media
// and no child still running.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
namespace fx = videocore::fixtures;
using videocore::Media_Kind;

// Members are built in the order they are declared: the folder and the state come before the
// runtime that is given the state, and go after it when the bench is torn down.
struct Importing {
    testkit::Temp_Dir d;
    State s = testing::fresh();
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    // Set before any message is sent, so that each test's imports cache below its own temporary
    // folder.
    Importing() { s.cache_root = (d.path / "cache").string(); }
    // A failed ffmpeg run comes back as an empty path, so callers check with empty() before using
    // the file.
    fs::path make(const std::string& name, const std::vector<std::string>& args) {
        const fs::path p = d.path / name;
        return fx::ffmpeg_make(args, p) ? p : fs::path{};
    }
    // A minute of video picked and its import under way (probed, its item made); empty when
    // ffmpeg couldn't make the file.
    fs::path long_import_under_way() {
        // 60 s at 30 frames a second is 1,800 frames, enough for the import to be still at work
        // when a test interrupts it; the ultrafast preset keeps the making of the file itself
        // short.
        const fs::path clip = make("long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=60",
                                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        if (clip.empty()) return clip;
        veska::Files picked;
        picked.ok = true;
        picked.paths = {clip.string()};
        rt.send(msg::Media_Picked{picked});
        // Results of the job threads reach the state only when they are drained, so each poll
        // drains first and then looks. The outcome of the wait isn't returned: after a timeout the
        // items are still empty, which is why both callers assert on them.
        testkit::wait_for([&] {
            rt.drain();
            return !s.items.empty();
        }, std::chrono::seconds(60));
        // Handles whatever arrived since the last poll, before the caller looks at the state.
        rt.drain();
        return clip;
    }
    // Gives the first media of that name, or null. The pointer leads into the project's own list,
    // so it is good only while that list isn't changed.
    const videocore::Media* media_named(const std::string& name) const {
        for (const auto& m : *s.project.media)
            if (m.name == name) return &m;
        return nullptr;
    }
};

// Five paths are picked and four become imports. The state is checked twice: right after the
// message, while two run and two wait, and after settling, when three files are in the project and
// the fourth is named in the notice.
TEST(Clips_Import, TwoAtATimeAndEachEndsInTheProjectWithWhatItMade) {
    Importing b;
    const fs::path cover = b.make("cover.png", {"-f", "lavfi", "-i", "color=red:size=64x64", "-frames:v", "1"});
    // The cover goes in as a PNG video stream marked attached_pic, so the probe finds a video
    // stream in a sound file. Taken for a real picture, it would make the song a video.
    const fs::path song = b.make("song.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-i", cover.string(),
                                             "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
                                             "attached_pic"});
    // The picture and the sound come from two separate inputs, so this one file must yield both a
    // proxy and a sound.
    const fs::path clip = b.make("clip.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=2", "-f",
                                             "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-pix_fmt",
                                             "yuv420p", "-shortest"});
    const fs::path still = b.make("still.png", {"-f", "lavfi", "-i", "color=blue:size=40x30", "-frames:v", "1"});
    // The cover needs no check of its own: were it missing, the song made from it would fail too
    // and be empty here.
    ASSERT_FALSE(song.empty() || clip.empty() || still.empty());
    const fs::path junk = b.d.path / "notes.txt";
    std::ofstream(junk) << "not a video";

    veska::Files picked;
    picked.ok = true;
    // x.clips is never created, so it is left out by its path alone. notes.txt does count as an
    // import and is turned down only once its import runs.
    picked.paths = {song.string(), clip.string(), still.string(), junk.string(), (b.d.path / "x.clips").string()};
    // Taken before the files are picked, so that the difference at the end counts the steps of the
    // imports alone.
    const std::int64_t v0 = b.s.history.version;
    b.rt.send(msg::Media_Picked{picked});
    EXPECT_EQ(b.s.imports.size(), 4u) << "the project file is left out";
    EXPECT_EQ(b.rt.jobs.size(), 2u) << "two run, the others wait";
    EXPECT_EQ(std::count_if(b.s.imports.begin(), b.s.imports.end(), [](const auto& j) { return j->running; }), 2);
    // The two waiting imports can start only when a running one ends, so settling has to carry the
    // later jobs through as well as the first two.
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(120)));
    EXPECT_TRUE(b.s.imports.empty());
    EXPECT_EQ(b.s.notice, "notes.txt couldn't be read: it isn't a video, photo or sound Clips knows.")
        << "the file named";
    ASSERT_EQ(b.s.project.media->size(), 3u);

    // Looked up by name and not by position, since two imports at once may end in either order.
    const videocore::Media* a = b.media_named("song.mp3");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, Media_Kind::Audio) << "cover art is not a picture";
    const Item& ai = *b.s.items.at(a->id);
    EXPECT_TRUE(ai.done);
    ASSERT_TRUE(ai.sound);
    // One second at 48 kHz is 48,000 frames. The 2,000 either way, about 42 ms, leave room for the
    // padding that MP3 coding adds.
    EXPECT_NEAR(double(ai.sound->frames), 48'000, 2'000);
    // The key is the media, the speed and whether the sound is cleaned: this is the plain sound at
    // speed 1.
    EXPECT_TRUE(b.s.sounds.count({a->id, 1, false})) << "its sound is in the table the mix reads";

    const videocore::Media* v = b.media_named("clip.mp4");
    ASSERT_TRUE(v);
    const Item& vi = *b.s.items.at(v->id);
    EXPECT_TRUE(vi.proxy);
    // The source is 160 wide and the proxy keeps that width.
    EXPECT_EQ(vi.proxy_size.w, 160);
    EXPECT_TRUE(vi.sound);
    EXPECT_TRUE(fs::exists(vi.dir + "/proxy-00000.mp4"));
    // The mask keeps only the read, write and run bits. Equal to owner_all, they give the folder's
    // owner everything and nobody else anything.
    EXPECT_EQ((fs::status(vi.dir).permissions() & fs::perms::all), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(vi.dir + "/source") && fs::exists(vi.dir + "/used"));
    // A thumbnail a second, 160 × 90 RGB.
    const auto strip = fs::file_size(vi.dir + "/thumbs.rgb");
    // One thumbnail is 160 × 90 × 3 = 43,200 bytes. Two seconds at one a second give two, or three
    // when the rate filter rounds up at the end, so 86,400 and 129,600 bytes both pass, but never
    // a part of a picture.
    EXPECT_TRUE(strip % (160 * 90 * 3) == 0 && strip / (160 * 90 * 3) >= 2 && strip / (160 * 90 * 3) <= 3) << strip;
    // Although the song is of the Audio kind, it gets a strip of exactly one picture, 43,200
    // bytes.
    const auto cover_strip = fs::file_size(b.s.items.at(a->id)->dir + "/thumbs.rgb");
    EXPECT_EQ(cover_strip, 160u * 90 * 3) << "the cover art";

    const videocore::Media* p = b.media_named("still.png");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Media_Kind::Image);
    const Item& pi = *b.s.items.at(p->id);
    EXPECT_EQ(pi.picture_w, 40);
    // The picture is kept at its own size with four bytes a pixel: 40 × 30 × 4 = 4,800.
    EXPECT_EQ(pi.picture.size(), 40u * 30 * 4);
    EXPECT_FALSE(pi.sound);

    // The refused notes.txt adds no step, so four imports make three.
    EXPECT_EQ(b.s.history.version - v0, 3) << "one undo step per file added";
}

TEST(Clips_Import, AProjectReplacedMidImportGetsNoMediaAndNoChildLives) {
    Importing b;
    const fs::path clip = b.long_import_under_way();
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(b.s.items.empty()) << "probed";
    // The job must still be running here; had it ended already, the reset would have nothing to
    // cancel and the checks below would prove nothing.
    ASSERT_EQ(b.rt.jobs.size(), 1u);
    // Copied out now, because the reset drops the items and with them the only record of the
    // folder.
    const std::string dir = b.s.items.begin()->second->dir;
    ASSERT_FALSE(dir.empty());
    // Called straight on the state while the job runs. What the job still sends back arrives in
    // the new project, which must take none of it.
    project_reset(b.s, videocore::project_new(), "");
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(60))) << "the cancel ends the job";
    EXPECT_TRUE(b.s.project.media->empty());
    EXPECT_TRUE(b.s.items.empty());
    EXPECT_TRUE(b.s.imports.empty());
    // The search is for the clip's full path, which lies in this test's own temporary folder, so
    // an ffmpeg at work on another file doesn't count.
    EXPECT_EQ(testing::processes_naming(clip.string()), 0) << "no ffmpeg left running on it";
    // Also shows that the job was stopped partway: an import left to finish would have made the
    // proxy whole.
    EXPECT_FALSE(videocore::proxy_whole(dir)) << "its proxy was cut short";
}

// Quitting (past the unsaved question, as the import made a change) mid-import ends the job
// promptly, with its ffmpeg gone.
TEST(Clips_Import, QuittingMidImportEndsItPromptlyAndNoChildLives) {
    Importing b;
    const fs::path clip = b.long_import_under_way();
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(b.s.items.empty()) << "probed";
    ASSERT_EQ(b.rt.jobs.size(), 1u) << "still importing";
    // Asking to close only raises the question, leaving Close pending; nothing is stopped until
    // the discard is sent.
    b.rt.send(msg::Close_Ask{});
    ASSERT_EQ(b.s.pending, Project_Action::Close);
    // The clock starts at the discard, so making and probing the clip aren't counted. The 30 s
    // given to settle only keep a stuck job from hanging the test; the 3 s below are the real
    // limit.
    const auto asked = std::chrono::steady_clock::now();
    b.rt.send(msg::Close_Discard{});
    EXPECT_TRUE(b.s.quitting);
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(30)));
    // A second asked; three allowed for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3)) << "the import was stopped";
    EXPECT_FALSE(keep_running(b.s));
    EXPECT_EQ(testing::processes_naming(clip.string()), 0) << "no ffmpeg left running on it";
}

// Only the argument list is built and nothing is run, so the path need not exist. Lengths are in
// microseconds.
TEST(Clips_Import, TheFilmstripTakesKeyFramesOnlyBeyondTwentySeconds) {
    videocore::Media m;
    m.path = "/v/a.mp4";
    m.kind = Media_Kind::Video;
    m.width = 1920;
    m.height = 1080;
    // Compares whole arguments, so a filter string must match from end to end and not just contain
    // the word.
    auto has = [](const std::vector<std::string>& argv, const std::string& word) {
        return std::find(argv.begin(), argv.end(), word) != argv.end();
    };
    // Exactly 20 s still decodes every frame; one microsecond more brings in nokey.
    m.duration = 20'000'000;
    EXPECT_FALSE(has(thumbs_command(m, "/c"), "nokey"));
    m.duration = 20'000'001;
    const auto argv = thumbs_command(m, "/c");
    EXPECT_TRUE(has(argv, "nokey"));
    EXPECT_TRUE(has(argv, "file:/v/a.mp4")) << "a path is never a protocol";
    EXPECT_TRUE(has(argv, "fps=1000000/1000000,scale=160:90:force_original_aspect_ratio=increase:flags=bicubic,crop=160:90"));
    // Past some length the thumbnails are spaced wider: at 401 s the step is 2,000,000 µs, about
    // 200 pictures where one a second would make 401.
    m.duration = 401'000'000;
    EXPECT_TRUE(has(thumbs_command(m, "/c"), "fps=1000000/2000000,scale=160:90:force_original_aspect_ratio=increase:"
                                             "flags=bicubic,crop=160:90"));
    // The length is still 401 s here, so the single picture follows from the kind and not from a
    // short duration.
    for (Media_Kind k : {Media_Kind::Image, Media_Kind::Audio}) {
        m.kind = k;
        EXPECT_TRUE(has(thumbs_command(m, "/c"), "-frames:v")) << "one picture: a still or cover art";
    }
}

TEST(Clips_Import, TheProxyNeedsAByteASecondOfMediaAndTwoGiBSpare) {
    // The cast comes before the shift because 2 to the power 31 doesn't fit in a 32-bit int.
    EXPECT_EQ(proxy_room(0), std::int64_t{1} << 31);
    // The length in microseconds is added as bytes, one for one: 60 s asks for 60,000,000 bytes on
    // top of the 2,147,483,648 held in reserve.
    EXPECT_EQ(proxy_room(60'000'000), 60'000'000 + (std::int64_t{1} << 31));
    // A negative length counts as none, so it can't eat into the reserve.
    EXPECT_EQ(proxy_room(-5), std::int64_t{1} << 31);
}

// A project whose clip uses 2–3 s of a 3 s video, whose file was swapped for one of 1 s: on
// opening, the words say which and how short; the bin card tells the file's own length and
// the export is refused with the same words.
TEST(Clips_Import, AFileNowShorterThanItsClipsIsNamedOnOpeningAndTheExportRefused) {
    Importing b;
    const fs::path clip = b.make("long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=1", "-c:v",
                                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(clip.empty());
    videocore::Project p = videocore::project_new();
    // The media is recorded as 3 s long while the file just made has 1 s, which is how a swapped
    // file looks to the project.
    videocore::Media m = fx::media_at(clip, Media_Kind::Video, 3'000'000, 320, 180);
    m.fps = 30;
    m.name = "long.mp4";
    const std::uint32_t media = videocore::media_add(p, m);
    videocore::Clip c;
    c.id = videocore::take_id(p);
    c.media = media;
    // A track of 0 means none chosen yet, so the first video track is taken and later ones are
    // passed over.
    for (const videocore::Track& t : *p.tracks)
        if (t.kind == videocore::Track_Kind::Video && c.track == 0) c.track = t.id;
    c.src_in = 2'000'000;
    c.src_out = 3'000'000;
    c.opacity = 1;
    p.clips.edit().push_back(c);
    const std::string path = (b.d.path / "long.clips").string();
    // The stream is a temporary that closes at the end of this statement, so the text is fully on
    // disk before the project is opened.
    std::ofstream(path) << videocore::save_text(p, path).value_or("");

    b.s.export_folder = (b.d.path / "Videos").string();
    b.rt.send(msg::Opened{veska::Files{.paths = {path}, .ok = true}});
    ASSERT_EQ(b.s.project_path, path);
    // Opening sets the project path at once, but the file's real length comes later from a job.
    // The item may not exist at first, and its length is negative until measured.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            b.rt.drain();
            const Item* item = item_of(b.s, media);
            return item && item->file_length >= 0;
        },
        std::chrono::seconds(60)));
    // 0:01 is the file's measured length and 0:03 the clip's src_out of 3,000,000 µs. Kept in one
    // string because the opening and the refused export must say exactly the same.
    const std::string words =
        "long.mp4 is shorter than its clips: its file is 0:01 long now, and they use it up to "
        "0:03. Those parts have no picture or sound, so it can't be exported until you find the "
        "right file (right-click the clip: Find the File\u2026).";
    EXPECT_EQ(b.s.notice, words);
    EXPECT_TRUE(media_lacks_footage(b.s, media));
    EXPECT_EQ(card_detail(*videocore::find_media(b.s.project, media), item_of(b.s, media)),
              "Its file is shorter now \u00b7 0:01");

    // Cleared so that the next check can be met only by the export's own refusal.
    b.s.notice.clear();
    b.rt.send(msg::Export_Start{});
    EXPECT_EQ(b.s.notice, words);
    EXPECT_FALSE(b.s.export_job) << "nothing exported over footage that isn't there";
    EXPECT_FALSE(b.s.export_queued);
    // Any job that had been started would end here, before the folder is looked at. The folder may
    // be absent or empty.
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(120)));
    EXPECT_FALSE(fs::exists(b.s.export_folder) && !fs::is_empty(b.s.export_folder));

    // A clip inside the file's length is whole: the export no longer waits on it.
    b.s.project.clips.change_if([&](const videocore::Clip& x) { return x.id == c.id; },
                                [](videocore::Clip& x) {
                                    // 0 to 0.9 s lies within the 1 s file, with a little to spare
                                    // for how its length is measured.
                                    x.src_in = 0;
                                    x.src_out = 900'000;
                                });
    EXPECT_FALSE(media_lacks_footage(b.s, media));
    // Starts as true, so the call has to clear it for the check to pass.
    bool broken = true;
    EXPECT_EQ(export_waiting(b.s, false, broken), "");
    EXPECT_FALSE(broken);
}

}  // namespace
}  // namespace veska_clips

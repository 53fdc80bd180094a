// "Steady It" with the real ffmpeg: a still picture shaken by random crops steadied, its
// frame-to-frame difference measured by ffmpeg before and after, undone; the refusals; a
// file ffmpeg can't read; the copy placed across file systems a chunk at a time.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <format>
#include <fstream>
#include <sstream>

#include "apps/veska_clips/steady/steady.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::steady_test {
namespace {

namespace fs = std::filesystem;
constexpr Time sec = 1'000'000;

// The mean over frames of the mean grey difference from the frame before.
double jitter(const fs::path& video) {
    // tblend turns each frame into its difference from the one before, signalstats averages its
    // luma, and metadata prints that as a YAVG line on stdout.
    const auto out = videocore::fixtures::tool_out(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", video.string(), "-vf",
         "tblend=all_mode=difference,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null",
         "-"});
    if (!out) return -1;
    std::istringstream in(*out);
    std::string line;
    double sum = 0;
    int n = 0;
    while (std::getline(in, line))
        if (const auto at = line.find("YAVG="); at != std::string::npos) {
            // The number starts 5 characters on, after "YAVG=".
            sum += std::stod(line.substr(at + 5));
            ++n;
        }
    // -1 stands for no measurement, here and when ffmpeg fails, so callers must rule it out before
    // comparing.
    return n ? sum / n : -1;
}

template <class F>
void every_clip(State& s, F change) {
    s.project.clips.change_if([](const videocore::Clip&) { return true; }, change);
}

// A home with a Videos folder and a cache, and a project with one 4 s clip of `file` that
// starts 0.4 s into it and ends 0.5 s before its end; the clip selected.
struct Home {
    // Declared first because HOME and `file` are both built from its path. Being destroyed last,
    // it also outlives the guard and the state.
    testkit::Temp_Dir d;
    testkit::Env_Guard home{"HOME", d.path.c_str()};
    State s = testing::fresh();
    std::uint32_t clip = 0, media = 0;
    fs::path file;
    // Only names the file. A test that runs ffmpeg has to write it itself.
    explicit Home(const std::string& name) : file(d.path / name) { s.cache_root = (d.path / "cache").string(); }
    // Puts the media on a video lane at time 0 with the duration it is told, so a broken or absent
    // file can still be placed.
    void place(Time duration, videocore::Media_Kind kind = videocore::Media_Kind::Video) {
        videocore::Media m = videocore::fixtures::media_at(file, kind, duration, 320, 240);
        m.name = file.filename().string();
        media = videocore::media_add(s.project, m);
        const auto r = videocore::place(s.project, media, videocore::at_lane(s.project, videocore::Track_Kind::Video, 0, true), 0);
        ASSERT_FALSE(r.ids.empty());
        clip = r.ids[0];
        // Trims the clip at both ends: a 4 s file is used from 0.4 s to 3.5 s.
        every_clip(s, [&](videocore::Clip& c) {
            c.src_in = 400'000;
            c.src_out = duration - 500'000;
        });
        s.sel = {clip};
    }
    // Looked up on each call, since steadying and undo change the project between calls. The clip
    // must exist.
    const videocore::Clip& c() const { return *videocore::find_clip(s.project, clip); }
    fs::path steady_folder() const { return d.path / "Videos" / "Clips steady"; }
};

TEST(Clips_Steady, AShakyClipIsReplacedByASteadierCopyAndUndoGoesBack) {
    Home h("Walk.mp4");
    const fs::path still = h.d.path / "still.png";
    ASSERT_TRUE(videocore::fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc=s=400x300", "-frames:v", "1"}, still));
    // Each frame is cropped at a random offset, x from 25 to 55 and y from 18 to 42. The 320x240
    // window stays inside the 400x300 picture, so no edge is clamped and the shake is even.
    ASSERT_TRUE(videocore::fixtures::ffmpeg_make(
        {"-loop", "1", "-framerate", "25", "-t", "4", "-i", still.string(), "-vf",
         "crop=320:240:x='40+30*random(1)-15':y='30+24*random(2)-12',format=yuv420p", "-c:v", "libx264", "-crf",
         "16"},
        h.file));
    h.place(4 * sec);
    const Time in = h.c().src_in, out = h.c().src_out;

    veska_test::Cmd_Runtime<State, Msg> rt(h.s, update);
    rt.send(msg::Steady_Start{});
    ASSERT_EQ(h.s.steady_clip, std::int64_t(h.clip)) << h.s.notice;
    // Sent while the first job is still out, so it is refused and the first goes on.
    rt.send(msg::Steady_Start{});
    EXPECT_EQ(h.s.notice, "It's steadying one already.");
    ASSERT_TRUE(rt.settle(std::chrono::minutes(3)));
    EXPECT_EQ(h.s.steady_clip, 0);
    EXPECT_EQ(h.s.notice, "Steadied. It's a copy, kept in Videos \u203a Clips steady; Ctrl+Z goes back to the shaky one.");
    const fs::path made = h.steady_folder() / "Walk (steady).mp4";
    ASSERT_TRUE(fs::exists(made));
    EXPECT_FALSE(fs::exists(fs::path(h.s.cache_root) / std::format("steady-{}", ::getpid()))) << "work folder gone";

    const videocore::Media* copy = videocore::find_media(h.s.project, h.c().media);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id, h.media);
    EXPECT_EQ(copy->path, made.string());
    EXPECT_EQ(copy->name, "Walk (steady).mp4");
    // The end is cut as well: 3.5 s and a second would be 4.5 s, past the media's 4 s.
    EXPECT_EQ(copy->duration, 4 * sec) << "from 0 (0.4 s in, less a second) to the media's end";
    EXPECT_FALSE(copy->hdr);
    EXPECT_EQ(h.c().src_in, in) << "the copy starts where the media does: nothing to shift";
    EXPECT_EQ(h.c().src_out, out);
    ASSERT_FALSE(h.s.history.undo.empty());
    EXPECT_EQ(h.s.history.undo.back().name, "Steady It");

    // The picture itself is still, so what changes between frames is the shake, and the mean
    // difference can stand for it.
    const double shaky = jitter(h.file), steadied = jitter(made);
    ASSERT_GT(shaky, 0);
    // Without this a failed measurement, -1, would pass the comparison below.
    ASSERT_GE(steadied, 0);
    EXPECT_LT(steadied, shaky * 0.7) << "shaky " << shaky << ", steadied " << steadied;

    // One undo has to restore the media and both source times together, as they were changed in
    // one step.
    rt.send(msg::Undo{});
    EXPECT_EQ(h.c().media, h.media) << "back on the shaky media";
    EXPECT_EQ(h.c().src_in, in);
    EXPECT_EQ(h.c().src_out, out);
    EXPECT_TRUE(fs::exists(made)) << "the copy stays in the folder";
}

TEST(Clips_Steady, WhatCantBeSteadiedIsSaidAndTheSpanIsTheClipsPartAndASecond) {
    // One row of the table: `set` changes a home that is already placed, then a start is sent and
    // either the notice or the job's ask is checked.
    struct Case {
        const char* what;
        videocore::Media_Kind kind;
        void (*set)(Home&);
        const char* notice;  // null: a job starts
    };
    // An empty notice means a silent refusal: with no selection or during a drag, nothing is said.
    // A photo and a frozen clip get a sentence.
    const Case cases[] = {
        {"a photo", videocore::Media_Kind::Image, [](Home&) {}, "Steady It is for a video."},
        {"a frozen clip", videocore::Media_Kind::Video,
         [](Home& h) {
             every_clip(h.s, [](videocore::Clip& c) { c.hold = true; });
         },
         "Steady It is for a video."},
        {"nothing selected", videocore::Media_Kind::Video, [](Home& h) { h.s.sel.clear(); }, ""},
        {"a clip being dragged", videocore::Media_Kind::Video, [](Home& h) { h.s.drag = Drag_Kind::Trim; }, ""},
        {"in the middle of a long video", videocore::Media_Kind::Video,
         [](Home& h) {
             // Far enough from both ends of the 20 s media that neither margin is clamped.
             every_clip(h.s, [](videocore::Clip& c) {
                 c.src_in = 3 * sec;
                 c.src_out = 5 * sec;
             });
         },
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Home h("v.mp4");
        h.place(20 * sec, k.kind);
        // After place(), so that a row's own source times replace the usual trim.
        k.set(h);
        // Cleared so that an empty notice afterwards shows the start said nothing.
        h.s.notice.clear();
        // Only builds the command. No ffmpeg runs here, so the media file needn't exist.
        Cmd c = testing::send(h.s, msg::Steady_Start{});
        if (k.notice) {
            EXPECT_EQ(h.s.notice, k.notice);
            EXPECT_EQ(h.s.steady_clip, 0);
            continue;
        }
        // The ask is moved out of the job's command, found by its work function. The const_cast is
        // needed because taking empties the command's data, which is fine as this command is never
        // run.
        std::unique_ptr<Steady_Ask> a;
        for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
            if (leaf->kind == veska::Cmd_Kind::Job && leaf->work == steady_work)
                a = veska::job_take<Steady_Ask>(const_cast<veska::Cmd_Core*>(leaf)->data);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->from, 2 * sec);
        EXPECT_EQ(a->to, 6 * sec);
        EXPECT_EQ(a->out, (h.steady_folder() / "v (steady).mp4").string());
        const auto detect = steady_detect_argv(*a, "/w/steady.trf");
        const auto transform = steady_transform_argv(*a, "/w/steady.trf", "/w/steady.part.mp4");
        // The sizes pin the layout that the indices below rely on: 9 is the start, 11 the length
        // and 13 the input. The length is 6 s less 2 s, not the end time.
        EXPECT_EQ(detect.size(), 23u);
        EXPECT_EQ(transform.size(), 37u);
        EXPECT_EQ(detect[9], "2.000000");
        EXPECT_EQ(detect[11], "4.000000");
        EXPECT_EQ(detect[13], "file:" + h.file.string()) << "a path is always a file to ffmpeg";
        EXPECT_EQ(std::count(transform.begin(), transform.end(), "0:a:0?"), 1) << "a video without sound works";
        // A second one takes the next name.
        std::ofstream(a->out) << "x";
        EXPECT_EQ(steady_name(h.steady_folder().string(), "v.mp4"), (h.steady_folder() / "v (steady 2).mp4").string());
    }
}

TEST(Clips_Steady, AFileFfmpegCantReadSaysSoAndLeavesNothing) {
    Home h("broken.mp4");
    // Plain text under a video's name. The start accepts it, since it goes by the project's media
    // entry, and the failure comes from ffmpeg in the job.
    std::ofstream(h.file) << "not a video at all";
    h.place(4 * sec);
    veska_test::Cmd_Runtime<State, Msg> rt(h.s, update);
    rt.send(msg::Steady_Start{});
    ASSERT_NE(h.s.steady_clip, 0);
    ASSERT_TRUE(rt.settle(std::chrono::minutes(1)));
    EXPECT_EQ(h.s.steady_clip, 0);
    EXPECT_EQ(h.s.notice, "That video couldn't be steadied.");
    EXPECT_EQ(h.c().media, h.media);
    // The start makes this folder before the job runs, so it exists but must hold no file.
    EXPECT_TRUE(fs::is_empty(h.steady_folder()));
    EXPECT_FALSE(fs::exists(fs::path(h.s.cache_root) / std::format("steady-{}", ::getpid())));
}

TEST(Clips_Steady, AnHdrVideoIsToneMappedAndStopEndsItQuietly) {
    Home h("Long.mp4");
    // A minute of video keeps the first pass busy long enough for a stop to land in the middle of
    // it.
    ASSERT_TRUE(videocore::fixtures::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=60", "-c:v", "libx264", "-preset", "ultrafast"}, h.file));
    h.place(60 * sec);
    // The command is held back so its ask can be looked at first; the runtime gets it further
    // down.
    Cmd c = testing::send(h.s, msg::Steady_Start{});
    const veska::Cmd_Core* job = nullptr;
    for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
        if (leaf->kind == veska::Cmd_Kind::Job) job = leaf;
    ASSERT_TRUE(job);
    // Peeked at, not taken: the same command is run later and still needs its ask.
    const Steady_Ask* a = veska::job_peek<Steady_Ask>(job->data);
    ASSERT_TRUE(a);
    // Argument 17 is the detection pass's filter chain.
    EXPECT_FALSE(steady_detect_argv(*a, "t")[17].starts_with("zscale")) << "no tone mapping for a plain video";
    Steady_Ask hdr = *a;
    hdr.media.hdr = true;
    for (const auto& argv : {steady_detect_argv(hdr, "t"), steady_transform_argv(hdr, "t", "p")}) {
        // The transform list maps the sound too, which puts two more arguments before its filter:
        // 19 instead of 17. Its size of 37 tells the two lists apart.
        const std::string& filter = argv[17 + (argv.size() == 37 ? 2 : 0)];
        EXPECT_TRUE(filter.starts_with("zscale=t=linear:npl=100,")) << filter;
        EXPECT_NE(filter.find("tonemap=tonemap=hable"), std::string::npos) << filter;
    }

    // Stopped while the first pass runs: nothing is said, nothing is left, nothing changes.
    veska_test::Cmd_Runtime<State, Msg> rt(h.s, update);
    rt.run(std::move(c));
    // Progress above zero shows that ffmpeg is really running, so the stop ends a live pass and
    // not a job yet to begin.
    ASSERT_TRUE(testkit::wait_for([&] {
        rt.drain();
        return h.s.steady_pct > 0;
    }, std::chrono::seconds(60))) << "it reports progress";
    h.s.notice.clear();
    rt.send(msg::Steady_Stop{});
    ASSERT_TRUE(rt.settle(std::chrono::seconds(30)));
    EXPECT_EQ(h.s.steady_clip, 0);
    EXPECT_EQ(h.s.notice, "");
    EXPECT_EQ(h.c().media, h.media);
    EXPECT_TRUE(fs::is_empty(h.steady_folder()));
    EXPECT_FALSE(fs::exists(fs::path(h.s.cache_root) / std::format("steady-{}", ::getpid())));
}

TEST(Clips_Steady, ACopyAcrossFileSystemsGoesAChunkAtATime) {
    testkit::Temp_Dir here;
    const fs::path shm = "/dev/shm";
    // Two devices are needed for rename() to fail with EXDEV and reach the copy. On one device the
    // test would prove nothing, so it is skipped.
    struct stat a {}, b {};
    if (::stat(here.path.c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm here";
    if (::access(shm.c_str(), W_OK) != 0) GTEST_SKIP() << "can't write to /dev/shm";
    testkit::Temp_Dir there((shm / "tanvo-steady").string());
    const fs::path part = here.path / "steady.part.mp4", out = there.path / "Walk (steady).mp4";
    constexpr std::size_t MB = 1 << 20, SIZE = 96 * MB;
    {
        std::ofstream f(part, std::ios::binary);
        std::vector<char> block(MB);
        for (std::size_t i = 0; i < SIZE / MB; ++i) {
            // Each megabyte is filled with its own index, 0 to 95, so a lost, repeated or
            // misplaced chunk shows when read back.
            std::fill(block.begin(), block.end(), char(i));
            f.write(block.data(), std::streamsize(block.size()));
        }
    }
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    ASSERT_TRUE(steady_place(part.string(), out.string()));
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a peak in KiB on Linux, so the difference is how far the copy raised it. The
    // limit is 24 MB, well under the 96 MB that holding the whole file would take.
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024, long(SIZE / 4)) << "memory stays flat";
    EXPECT_FALSE(fs::exists(part));
    ASSERT_EQ(fs::file_size(out), SIZE);
    std::ifstream f(out, std::ios::binary);
    // Samples megabytes 0, 17, 34, 51, 68 and 85, a few bytes in from the start of each.
    for (std::size_t i = 0; i < SIZE / MB; i += 17) {
        f.seekg(std::streamoff(i * MB + 5));
        EXPECT_EQ(f.get(), int(char(i))) << i;
    }
    // The rename fails because the source is missing, not with EXDEV, so no copy is tried.
    EXPECT_FALSE(steady_place((here.path / "gone").string(), out.string())) << "nothing to place";
}

}  // namespace
}  // namespace veska_clips::steady_test

// The export on a generated project with the real ffmpeg and ffprobe: every preset's file as
// ffprobe sees it, the loudness evened out to -14 LUFS, the encoder's failures classified
// from its log (PATH stubs of ffmpeg), a short read-back, pause and cancel; and the rules of
// starting, waiting and naming, and the encoder's command lines.
#include "apps/veska_clips/export/tests/export_bench.hpp"

#include <algorithm>
#include <fstream>

#include "apps/veska_clips/core/prefs.hpp"

namespace veska_clips {
namespace {

using namespace testing;

// Runs whole exports on a generated project and checks the files, messages and state they leave,
// then pins the parts that need no encoding: waiting texts, spans, sizes, command lines and log
// reading. Tests send messages through the bench's runtime, which runs the jobs and answers the
// frames they post, so an export moves on while the test drains or settles it. Several tests of
// starting hold both jobs back, look at the record alone and then drop it, since a record left in
// the state blocks the next start. Most expected numbers rest on a project of 1,000,000 µs at 30
// frames a second.
std::string frame_rate(const fs::path& p) {
    return probe(p, "v:0", "r_frame_rate");
}

TEST(Clips_Export, EveryPresetsFileIsWhatFfprobeExpects) {
    // One bench serves all the presets in turn, so each export also shows that the one before left
    // nothing in the state that stops it.
    Export_Bench b;
    struct Case {
        Export_As preset;
        std::string ext, size, rate;
        bool video, sound;
    };
    const Case cases[] = {
        {Export_As::YouTube_1080, ".mp4", "1920x1080", "30/1", true, true},
        {Export_As::HD_720, ".mp4", "1280x720", "30/1", true, true},
        {Export_As::YouTube_4K, ".mp4", "3840x2160", "30/1", true, true},
        {Export_As::Shorts, ".mp4", "1080x1920", "30/1", true, true},
        {Export_As::Small, ".mp4", "1280x720", "30/1", true, true},
        {Export_As::GIF, ".gif", "640x360", "15/1", false, false},
        {Export_As::Sound_Only, ".m4a", "", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(videocore::PRESET_KEYS[std::size_t(c.preset)]));
        const auto ended = b.run(c.preset);
        // Two jobs finish, yet a single Export_Ended is expected for the whole export.
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_TRUE(ended[0].ok) << ended[0].detail;
        EXPECT_FALSE(b.s.export_job) << "the record is let go after both jobs";
        const fs::path out = b.s.last_export;
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(out.extension(), c.ext);
        EXPECT_EQ(out.parent_path(), b.videos());
        if (c.video) {
            EXPECT_EQ(probe(out, "v:0", "width") + "x" + probe(out, "v:0", "height"), c.size);
            EXPECT_EQ(frame_rate(out), c.rate);
            EXPECT_EQ(probe(out, "v:0", "pix_fmt"), "yuv420p");
            EXPECT_EQ(probe(out, "v:0", "color_space"), "bt709");
            EXPECT_EQ(probe(out, "v:0", "codec_name"), "h264");
            // 1,000,000 µs at 30 a second: the crossfade overlaps the two clips and adds no
            // frames.
            EXPECT_EQ(probe(out, "v:0", "nb_frames"), "30");
        } else if (c.preset == Export_As::GIF) {
            EXPECT_EQ(probe(out, "v:0", "codec_name"), "gif");
            EXPECT_EQ(probe(out, "v:0", "width") + "x" + probe(out, "v:0", "height"), c.size);
            EXPECT_EQ(frame_rate(out), c.rate) << "at most 15 a second";
        } else {
            // The stream is given as "v" without an index, so an empty answer means there is no
            // video stream at all, cover pictures included.
            EXPECT_EQ(probe(out, "v", "codec_type"), "") << "sound only";
        }
        if (c.sound) {
            EXPECT_EQ(probe(out, "a:0", "codec_name"), "aac");
            EXPECT_EQ(probe(out, "a:0", "sample_rate"), "48000");
            EXPECT_EQ(probe(out, "a:0", "channels"), "2");
        } else {
            EXPECT_EQ(probe(out, "a", "codec_type"), "");
        }
        const auto left = b.files_there();
        EXPECT_TRUE(std::ranges::none_of(left, [](const std::string& f) { return f.starts_with("."); }))
            << "no partial file left";
        EXPECT_TRUE(fs::is_empty(b.s.cache_root) || !fs::exists(fs::path(b.s.cache_root) / "export-1-1.f32"));
        b.rt.delivered.clear();
    }
    // The tone's own cache folder stays here, so the names are tested by their prefix instead of
    // asking for an empty folder.
    for (const auto& f : fs::directory_iterator(b.s.cache_root))
        EXPECT_FALSE(f.path().filename().string().starts_with("export-")) << f.path() << ": the sound and log go";
}

TEST(Clips_Export, TheStillIsAPngOfTheFrameAtThePlayhead) {
    Export_Bench b;
    b.s.playhead = 5'000'000;  // past the end: the last frame
    const std::size_t from = b.rt.delivered.size();
    b.rt.send(msg::Save_Still{});
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(120)));
    const auto ended = b.ended_since(from);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].ok) << ended[0].detail;
    const fs::path out = b.s.last_export;
    // The last frame starts at 966,667 µs, and whole seconds are cut, not rounded, so the name
    // says 0m00s.
    EXPECT_EQ(out, b.home.dir.path / "Pictures" / "Untitled at 0m00s.png");
    EXPECT_EQ(probe(out, "v:0", "codec_name"), "png");
    EXPECT_EQ(probe(out, "v:0", "width") + "x" + probe(out, "v:0", "height"), "1920x1080");
    EXPECT_FALSE(fs::exists(out.parent_path() / "Untitled at 0m00s credits.txt"));
}

TEST(Clips_Export, EvenedOutLoudnessMeasuresMinus14) {
    // The amplitudes are eightfold apart, about 18 dB, so no fixed gain could bring both within 1
    // of the target; the gain has to come from a measurement.
    for (const double amp : {0.05, 0.4}) {
        Export_Bench b(amp);
        b.s.export_loud = true;
        const auto ended = b.run(Export_As::Sound_Only);
        ASSERT_EQ(ended.size(), 1u);
        ASSERT_TRUE(ended[0].ok) << ended[0].detail;
        // ebur128 prints its summary to the log at info level, which is why this call isn't run at
        // "error"; framelog=quiet leaves out the line per frame.
        const auto r = testkit::run({"ffmpeg", "-nostdin", "-v", "info", "-i", b.s.last_export, "-af",
                                     "ebur128=framelog=quiet", "-f", "null", "-"},
                                    {}, std::chrono::minutes(2));
        const auto lufs = loudness_of(r.output);
        ASSERT_TRUE(lufs) << r.output;
        EXPECT_NEAR(*lufs, -14, 1) << "amplitude " << amp;
    }
}

// A PATH stub of ffmpeg that prints a log line and fails.
void stub_ffmpeg(const fs::path& bin, const std::string& line) {
    fs::create_directories(bin);
    // The progress line goes to standard output and the given one to standard error, so the
    // report's detail can show which of the two was kept. The line sits in single quotes in the
    // script and must not contain one.
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho 'frame=1 fps=0.0'\necho '" << line << "' >&2\nexit 1\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
}

TEST(Clips_Export, EncoderFailuresAreToldApartFromItsLog) {
    struct Case {
        const char* line;
        Trouble want;
    };
    // Each phrase comes with the sort of prefix ffmpeg puts before it, so it has to be found
    // inside the line; the last has no known phrase and falls to Unknown.
    const Case cases[] = {
        {"[mp4 @ 0x5] Error writing trailer: No space left on device", Trouble::Disk_Full},
        {"/out/a.m4a: Permission denied", Trouble::Not_Allowed},
        {"/gone/.a (exporting 1).m4a: No such file or directory", Trouble::Folder_Gone},
        {"something else broke", Trouble::Unknown},
    };
    for (const Case& c : cases) {
        Export_Bench b;
        const fs::path bin = b.home.dir.path / "bin";
        stub_ffmpeg(bin, c.line);
        // Set after the bench is built, because the bench makes its media with the real ffmpeg.
        // The old PATH stays behind the new folder so that other tools are still found.
        b.env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
        const auto ended = b.run(Export_As::Sound_Only);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_FALSE(ended[0].ok);
        EXPECT_EQ(ended[0].trouble, c.want) << c.line;
        EXPECT_EQ(b.s.report_trouble, c.want);
        EXPECT_TRUE(b.s.report_open);
        EXPECT_EQ(b.s.report_detail, c.line) << "the log's last lines, standard error only";
        EXPECT_TRUE(b.files_there().empty()) << "no output and no partial file";
    }
}

TEST(Clips_Export, ABrokenGraphicsEncoderMakesTheNextExportUseTheProcessor) {
    Export_Bench b;
    // With this value the encoder's command becomes a shell one that fails as a graphics encoder
    // would, so the test needs no graphics card.
    b.env.set("TQ_CLIPS_ENCODE", "broken");
    auto ended = b.run(Export_As::HD_720);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].ok);
    EXPECT_EQ(ended[0].trouble, Trouble::Graphics_Encoder);
    EXPECT_TRUE(ended[0].gpu);
    EXPECT_EQ(ended[0].detail, "[h264_vaapi @ 0x0] Failed to end picture encode issue: 23 (internal encoding error).");
    // export_start copies this into the next record's cpu field, which is how one failure changes
    // the export after it.
    EXPECT_TRUE(b.s.export_cpu);
    EXPECT_TRUE(b.files_there().empty());
    b.rt.delivered.clear();
    // The variable still says "broken", but encoder_argv passes over it once the processor is
    // asked for, so this run gets through.
    ended = b.run(Export_As::HD_720);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].ok) << ended[0].detail;
    EXPECT_EQ(b.s.notice, "Exported on the processor this time, as the graphics card's encoder stopped last time.");
    EXPECT_EQ(probe(b.s.last_export, "v:0", "codec_name"), "h264");
}

TEST(Clips_Export, AReadBackOneByteShortStopsTheExportWithNothingLeft) {
    Export_Bench b;
    // Frames count from 0, so the fourth is hit. Its read-back holds 1920 × 1620 - 1 = 3,110,399
    // bytes and is still marked ok, which leaves the size as the one sign of trouble.
    short_read_at = 3;
    const auto ended = b.run(Export_As::YouTube_1080);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].ok);
    EXPECT_TRUE(b.s.report_open);
    EXPECT_EQ(b.s.report_trouble, Trouble::Read_Back);
    EXPECT_TRUE(b.files_there().empty()) << "no output and no partial file";
    EXPECT_TRUE(b.s.last_export.empty());
    EXPECT_FALSE(b.s.export_job);
}

// Counts in the runtime's list of delivered messages, so a test that clears the list starts again
// from 0.
std::int64_t frames_posted(const Export_Bench& b) {
    return std::ranges::count_if(b.rt.delivered, [](const Msg& m) { return msg_is<msg::Export_Frame>(m); });
}

TEST(Clips_Export, PausingHoldsTheFramesAndCancellingLeavesNothing) {
    Export_Bench b;
    b.s.export_as = Export_As::YouTube_1080;
    // The worker starts held by the playing timeline, so the pause is in place before its
    // first frame however late this thread runs; the hold then goes and the pause stays.
    b.s.playing = true;
    b.rt.send(msg::Export_Start{});
    b.rt.send(msg::Export_Pause{true});
    ASSERT_TRUE(b.s.export_job);
    // A share of its own keeps the record readable here after the state has let it go.
    std::shared_ptr<Export_Job> e = b.s.export_job;
    b.s.playing = false;
    b.rt.send(msg::Tick{});
    // Shows that the hold has gone, so from here on the pause alone can be what keeps frames back.
    ASSERT_FALSE(e->hold.load());
    ASSERT_TRUE(testkit::wait_for([&] {
        b.rt.drain();
        // The worker writes this field from another thread, so it is read under the record's lock.
        std::lock_guard lock(e->mu);
        return e->sound_state == 1;
    }));
    // The worker is held before its first frame for as long as the pause lasts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until) b.rt.drain();
    EXPECT_EQ(frames_posted(b), 0);
    EXPECT_EQ(e->done, 0);

    b.rt.send(msg::Export_Pause{false});
    // Draining inside the wait is needed: the posted frames are answered on this thread, and
    // without answers the export would stop moving.
    ASSERT_TRUE(testkit::wait_for([&] {
        b.rt.drain();
        return frames_posted(b) >= 3;
    }, std::chrono::seconds(60)));
    // The decoders have the media's path on their command lines, so they can be counted by the
    // folder's name.
    EXPECT_GE(processes_naming(b.media_dir.string()), 1) << "the readers' decoders run";
    b.rt.send(msg::Export_Cancel{});
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(60)));
    EXPECT_EQ(b.s.notice, "The export was stopped.");
    EXPECT_FALSE(b.s.report_open);
    EXPECT_TRUE(b.files_there().empty()) << "no output and no partial file";
    EXPECT_EQ(processes_naming(b.media_dir.string()), 0) << "no decoder outlives the export";
    EXPECT_FALSE(b.s.export_job);
    // The whole export has 30 frames; fewer shows that the cancel took effect partway and not
    // after the end.
    EXPECT_LT(frames_posted(b), 30);
}

// A file cut short under the export (its length not yet probed again): the frames its clip
// didn't get keep the video from being placed, and the report names the file; never
// "Exported".
TEST(Clips_Export, FramesAFileNoLongerHasKeepTheVideoFromBeingKept) {
    Export_Bench b;
    // The file now holds 0.2 s, or 6 frames, while clip a still asks for 0.6 s, or 18. The project
    // keeps the old length of 1,000,000 µs, so export_waiting finds nothing wrong and the export
    // starts.
    b.make("one.mp4", "testsrc2=size=1920x1080:rate=30:duration=0.2");
    const auto ended = b.run(Export_As::HD_720);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].ok);
    EXPECT_TRUE(b.s.report_open);
    EXPECT_EQ(b.s.report_trouble, Trouble::Footage);
    // Just the start is compared, as the rest of the text tells which stretch was lost.
    EXPECT_TRUE(b.s.report_detail.starts_with("one.mp4 gave no picture for ")) << b.s.report_detail;
    EXPECT_TRUE(b.files_there().empty()) << "no output and no partial file";
    EXPECT_TRUE(b.s.last_export.empty());
    EXPECT_FALSE(b.s.export_job);
}

// Closing the editor mid-export stops it and its partial file goes; the editor keeps running
// until both jobs ended.
TEST(Clips_Export, ClosingTheWindowMidExportLeavesNoPartialFile) {
    Export_Bench b;
    // A video preset gives 30 frames, enough for the close to arrive while both jobs are still
    // busy.
    b.s.export_as = Export_As::YouTube_1080;
    b.rt.send(msg::Export_Start{});
    ASSERT_TRUE(b.s.export_job);
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            b.rt.drain();
            return frames_posted(b) >= 2;
        },
        std::chrono::seconds(60)));
    b.rt.send(msg::Close_Ask{});
    // A project with unsaved changes is asked about first; the answer is sent so that closing goes
    // on either way.
    if (b.s.pending == Project_Action::Close) b.rt.send(msg::Close_Discard{});
    EXPECT_TRUE(b.s.quitting);
    ASSERT_TRUE(b.s.export_job) << "the jobs end first";
    EXPECT_TRUE(keep_running(b.s)) << "the editor waits for them";
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(60)));
    EXPECT_FALSE(b.s.export_job);
    // Once the record is gone nothing keeps the program open, so the same question now gets the
    // other answer.
    EXPECT_FALSE(keep_running(b.s));
    EXPECT_TRUE(b.files_there().empty()) << "no output and no partial file";
    EXPECT_TRUE(b.s.last_export.empty());
    EXPECT_EQ(processes_naming(b.media_dir.string()), 0) << "no decoder outlives the export";
}

TEST(Clips_Export, PlayingTheTimelineHoldsTheExport) {
    Export_Bench b;
    b.s.export_as = Export_As::GIF;
    b.s.playing = true;
    b.rt.send(msg::Export_Start{});
    ASSERT_TRUE(b.s.export_job);
    // export_start leaves hold alone; export_follow copies playing into it, and that has happened
    // by the time the message is handled.
    EXPECT_TRUE(b.s.export_job->hold.load());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until) b.rt.drain();
    EXPECT_EQ(frames_posted(b), 0);
    // The field is changed directly, without a message, so a Tick is needed for export_follow to
    // see it and lift the hold.
    b.s.playing = false;
    b.rt.send(msg::Tick{});
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(120)));
    EXPECT_FALSE(b.s.last_export.empty());
}

// ---- starting ----

TEST(Clips_Export_Start, TheWaitingRulesSayWhatTheExportWaitsFor) {
    Export_Bench b;
    // Starts as true to show that export_waiting resets it even when there is nothing to wait for.
    bool broken = true;
    EXPECT_EQ(export_waiting(b.s, true, broken), "");
    EXPECT_FALSE(broken);

    Item& tone = *b.s.items.at(b.tone_media);
    // Kept to be put back below, and used again later as the finished copy.
    auto sound = tone.sound;
    tone.sound.reset();
    EXPECT_EQ(export_waiting(b.s, true, broken), "Waiting for tone.wav's sound to be read\u2026");
    EXPECT_EQ(export_waiting(b.s, false, broken), "") << "a GIF needs no sound";
    tone.sound = sound;

    // No variant at this speed exists yet. The speed is written as the shortest text that reads
    // back, hence 0.5 and not 0.500000.
    b.s.project.clips.change_if([&](const auto& c) { return c.id == b.tone; }, [](auto& c) { c.speed = 0.5f; });
    EXPECT_EQ(export_waiting(b.s, true, broken), "Waiting for tone.wav's sound at 0.5\u00d7\u2026");
    b.s.project.clips.change_if([&](const auto& c) { return c.id == b.tone; }, [](auto& c) {
        c.speed = 1;
        c.clean = true;
    });
    EXPECT_EQ(export_waiting(b.s, true, broken), "Cleaning up tone.wav's sound\u2026");
    EXPECT_FALSE(broken);

    // Asked for now, the export waits, then starts by itself once the copy is in.
    b.s.export_as = Export_As::Sound_Only;
    // The job that makes the copy is held back, so the export stays queued until the test adds the
    // copy itself.
    b.rt.hold = {stretch_work};
    b.rt.send(msg::Export_Start{});
    EXPECT_EQ(b.s.notice, "Cleaning up tone.wav's sound\u2026 It exports as soon as that's done.");
    EXPECT_TRUE(b.s.export_queued);
    EXPECT_FALSE(b.s.export_job);
    // The key is speed and clean-up, the same pair that export_waiting looks for.
    tone.variants[{1, true}] = sound;
    b.rt.send(msg::Tick{});
    EXPECT_FALSE(b.s.export_queued);
    EXPECT_TRUE(b.s.export_job);
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(60)));

    b.s.items.at(b.tone_media)->missing = true;
    // Asked without sound, and still refused: a missing file is found in the walk over the clips,
    // before sound is considered.
    EXPECT_EQ(export_waiting(b.s, false, broken), "tone.wav can't be read.");
    EXPECT_TRUE(broken);
}

TEST(Clips_Export_Start, SpansGifLimitsStillsAndNames) {
    Export_Bench b;
    // An impossible start, so the 0 below must have been written by export_span.
    Time from = -1;
    EXPECT_EQ(export_span(b.s, from), 1'000'000);
    EXPECT_EQ(from, 0);
    // Clip b runs from 500,000 to 1,000,000 µs, which gives the span and start expected below.
    b.s.sel = {b.b};
    b.s.export_as = Export_As::GIF;
    b.rt.send(msg::Export_Pick{Export_As::GIF});
    EXPECT_TRUE(b.s.export_part) << "a GIF of the selection";
    b.rt.send(msg::Export_Pick{Export_As::HD_720});
    EXPECT_TRUE(b.s.export_part) << "left on";
    EXPECT_EQ(export_span(b.s, from), 500'000);
    EXPECT_EQ(from, 500'000);

    // A GIF of a minute exports; a microsecond more is refused with the dialog left open.
    b.s.export_part = false;
    // The title's clip sets the project's length here. At the GIF's 15 frames a second, 60 s make
    // the 900 frames checked below.
    b.s.project.clips.change_if([&](const auto& c) { return c.id == b.title; }, [](auto& c) { c.src_out = 60'000'000; });
    // Both jobs are held for the rest of the test: each start fills in a record and encodes
    // nothing, and the test drops the record to allow the next start.
    b.rt.hold = {export_work, export_write};
    b.s.export_open = true;
    b.s.export_as = Export_As::GIF;
    b.rt.send(msg::Export_Start{});
    EXPECT_TRUE(b.s.export_job);
    EXPECT_FALSE(b.s.export_open);
    EXPECT_EQ(b.s.export_job->frames, 900);
    EXPECT_EQ(b.s.export_job->fps, 15);
    b.s.export_job.reset();
    // One microsecond over the limit is enough, as the length is compared before it is turned into
    // frames.
    b.s.project.clips.change_if([&](const auto& c) { return c.id == b.title; }, [](auto& c) { c.src_out = 60'000'001; });
    b.s.export_open = true;
    b.rt.send(msg::Export_Start{});
    EXPECT_FALSE(b.s.export_job);
    EXPECT_TRUE(b.s.export_open);
    EXPECT_EQ(b.s.notice, "A GIF can be a minute long at most. Select the moment you want on the timeline, then export "
                          "Only the part selected.");

    // A still of an unsaved project at 5 s, and a target file without an extension.
    b.s.playhead = 5'000'000;
    b.rt.send(msg::Save_Still{});
    ASSERT_TRUE(b.s.export_job);
    EXPECT_EQ(b.s.export_job->path, b.home.at("Pictures/Untitled at 0m05s.png"));
    // The project is now a minute long, so 5 s lies inside it and on a frame (150 at 30 a second);
    // neither the rounding nor the limit moves it.
    EXPECT_EQ(b.s.export_job->from, 5'000'000);
    EXPECT_EQ(b.s.export_job->frames, 1);
    b.rt.send(msg::Save_Still{});
    EXPECT_EQ(b.s.notice, "It's exporting already.");
    b.s.export_job.reset();

    b.s.export_dest = b.home.at("out/clip");
    b.s.export_as = Export_As::YouTube_1080;
    b.rt.send(msg::Export_Start{});
    ASSERT_TRUE(b.s.export_job);
    EXPECT_EQ(b.s.export_job->path, b.home.at("out/clip.mp4"));
    EXPECT_EQ(b.s.export_job->part_path, std::format("{}/.clip (exporting {}).mp4", b.home.at("out"), ::getpid()));
    // export_start makes the folder itself, as the jobs that would write there are held.
    EXPECT_TRUE(fs::is_directory(b.home.at("out")));
    EXPECT_TRUE(b.s.export_dest.empty()) << "a chosen name serves one export";
    // The number counts exports that started: the GIF, the first still and this one. The GIF that
    // was too long and the second still were turned away before taking a number.
    EXPECT_EQ(b.s.export_job->id, 3);
    b.s.export_job.reset();
}

TEST(Clips_Export_Start, ThePresetIsRememberedButForGifSoundAndStill) {
    Export_Bench b;
    b.rt.hold = {export_work, export_write};
    // HD_720 goes first so that the two after it have a remembered preset they could wrongly
    // replace.
    for (Export_As p : {Export_As::HD_720, Export_As::GIF, Export_As::Sound_Only}) {
        b.s.export_as = p;
        b.rt.send(msg::Export_Start{});
        // With the record still there, the next Export_Start would return before it got to the
        // preset.
        b.s.export_job.reset();
    }
    // Read back from the file and not from the state, which shows that the choice was written out.
    EXPECT_EQ(prefs_read(prefs_path(), b.home.dir.path.string()).export_preset, Export_As::HD_720);
    EXPECT_EQ(b.s.export_pref, Export_As::HD_720);
}

TEST(Clips_Export_Start, SizesFitTheShapeIntoThePreset) {
    using S = videocore::Shape;
    struct Case {
        Export_As p;
        S shape;
        std::array<int, 2> size, canvas;
    };
    // Shorts with a wide shape is the one row whose canvas is smaller than its output; in the
    // others the output already has the shape's proportions.
    const Case cases[] = {
        {Export_As::YouTube_1080, S::Wide, {1920, 1080}, {1920, 1080}},
        {Export_As::YouTube_1080, S::Portrait, {1080, 1350}, {1080, 1350}},
        {Export_As::Shorts, S::Wide, {1080, 1920}, {1080, 608}},
        {Export_As::HD_720, S::Tall, {720, 1280}, {720, 1280}},
        {Export_As::GIF, S::Square, {360, 360}, {360, 360}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_size(c.p, c.shape), c.size) << int(c.p) << " " << int(c.shape);
        EXPECT_EQ(canvas_size(c.size, c.shape), c.canvas) << int(c.p) << " " << int(c.shape);
    }
}

// ---- the encoder's command ----

std::unique_ptr<Export_Job> job_at(Export_As p, std::array<int, 2> size, double fps) {
    // Held by pointer because the record contains a mutex and atomics and so can't be moved. The
    // paths are plain text here; nothing is opened.
    auto e = std::make_unique<Export_Job>();
    e->preset = p;
    e->size = size;
    e->fps = fps;
    e->sound_path = "/c/export.f32";
    e->part_path = "/v/.a (exporting 7).mp4";
    return e;
}

std::string joined(const std::vector<std::string>& a) {
    std::string s;
    // Words with spaces get no quotes, so the result is for comparing and not for running in a
    // shell.
    for (const auto& w : a) s += (s.empty() ? "" : " ") + w;
    return s;
}

TEST(Clips_Export_Encoder, CommandLinesOfThePresets) {
    // The volume step is there even at a gain of 0. A limit of 0.891 is about -1 dB of full scale,
    // as 20 × log10(0.891) = -1.0.
    const std::string filter = "volume=0.00dB,alimiter=limit=0.891:attack=5:release=50:level=false:latency=true";
    // One command is compared in full, so a changed order or an added option shows up; the other
    // presets are checked by the parts in which they differ.
    EXPECT_EQ(joined(encoder_argv(*job_at(Export_As::YouTube_1080, {1920, 1080}, 30), false, "").argv),
              "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -color_range tv -colorspace bt709 -s 1920x1080 "
              "-r 30.000000 -i pipe:0 -f f32le -ar 48000 -ac 2 -i /c/export.f32 -map 0:v:0 -map 1:a:0 -c:v libx264 "
              "-preset fast -crf 19 -maxrate 18000k -bufsize 36000k -af " +
                  filter +
                  " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv -g 60 -c:a aac -b:a "
                  "192k -movflags +faststart /v/.a (exporting 7).mp4");
    const std::string k4 = joined(encoder_argv(*job_at(Export_As::YouTube_4K, {3840, 2160}, 60), false, "").argv);
    // As at 1080p, the buffer is twice the highest rate: 2 × 90,000k = 180,000k.
    EXPECT_NE(k4.find("-preset veryfast -crf 19 -maxrate 90000k -bufsize 180000k"), std::string::npos) << k4;
    EXPECT_NE(k4.find("-g 120"), std::string::npos);
    const auto small_job = job_at(Export_As::Small, {1280, 720}, 25);
    Export_Job& small = *small_job;
    // A gain other than 0 shows that the measured value gets into the filter with two decimals.
    small.gain_db = 4.5;
    const std::string gpu = joined(encoder_argv(small, true, "").argv);
    EXPECT_TRUE(gpu.starts_with("ffmpeg -nostdin -v error -y -vaapi_device /dev/dri/renderD128 -f rawvideo")) << gpu;
    EXPECT_NE(gpu.find("-vf format=nv12,hwupload -c:v h264_vaapi -rc_mode VBR -b:v 2000k -maxrate 3000k -af volume=4.50dB"),
              std::string::npos)
        << gpu;
    EXPECT_NE(gpu.find("-b:a 96k"), std::string::npos);
    EXPECT_NE(joined(encoder_argv(*job_at(Export_As::Small, {1280, 720}, 40), true, "").argv).find("-b:v 2000k"),
              std::string::npos)
        << "at 40 a second the rate stays";
    // Above some rate between 40 and 50 a second the bit rate grows by half, from 2000k to 3000k.
    EXPECT_NE(joined(encoder_argv(*job_at(Export_As::Small, {1280, 720}, 50), true, "").argv).find("-b:v 3000k"),
              std::string::npos);
    const std::string hd = joined(encoder_argv(*job_at(Export_As::HD_720, {1280, 720}, 23.976), false, "").argv);
    EXPECT_NE(hd.find("-r 23.976000"), std::string::npos);
    // Key frames come every two seconds, rounded to whole frames: 2 × 23.976 = 47.95 gives 48.
    EXPECT_NE(hd.find("-g 48"), std::string::npos);
    const std::string gif = joined(encoder_argv(*job_at(Export_As::GIF, {640, 360}, 15), false, "").argv);
    // Both the sound's format and its file name contain "f32", so one search covers the whole
    // second input.
    EXPECT_EQ(gif.find("f32"), std::string::npos) << "no sound input";
    EXPECT_EQ(gif.find("-af"), std::string::npos);
    const auto broken = encoder_argv(*job_at(Export_As::GIF, {640, 360}, 15), false, "broken");
    EXPECT_EQ(broken.argv.front(), "sh");
    EXPECT_TRUE(broken.gpu);
    const auto cpu_job = job_at(Export_As::HD_720, {1280, 720}, 30);
    Export_Job& cpu = *cpu_job;
    cpu.cpu = true;
    EXPECT_EQ(encoder_argv(cpu, false, "broken").argv.front(), "ffmpeg") << "the processor is asked for";
    EXPECT_FALSE(gpu_encoder_works(cpu, ""));
    const auto no_card_job = job_at(Export_As::HD_720, {1280, 720}, 30);
    Export_Job& no_card = *no_card_job;
    no_card.render_node = "/nonexistent/renderD128";
    EXPECT_FALSE(gpu_encoder_works(no_card, "")) << "no card, no trial";
    // This path exists, unlike the one before, so the refusal has to come from the trial encode.
    no_card.render_node = "/dev/null";
    EXPECT_FALSE(gpu_encoder_works(no_card, "")) << "a device whose trial encode fails";
}

TEST(Clips_Export_Encoder, LogDetailAndTroubleWords) {
    std::string log;
    // Written with carriage returns, which the expected text lacks: they are to be removed along
    // with the line breaks at the end.
    for (int i = 1; i <= 30; ++i) log += std::format("line {}\r\n", i);
    std::string want;
    for (int i = 19; i <= 30; ++i) want += std::format("line {}{}", i, i < 30 ? "\n" : "");
    EXPECT_EQ(log_detail(log), want);
    EXPECT_EQ(log_detail("  \n"), "");
    struct Case {
        std::string_view text;
        bool gpu;
        Trouble want;
    };
    // Rows with the graphics flag set show the order of the rules: a full disk or a refused write
    // keeps its own cause, and the encoder is blamed for its own message. Otherwise a full disk
    // would send the next export to the processor for nothing.
    const Case cases[] = {{"av_interleaved_write_frame(): No space left on device", true, Trouble::Disk_Full},
                          {"Disk quota exceeded", false, Trouble::Disk_Full},
                          {"File too large", false, Trouble::Disk_Full},
                          {"Read-only file system", false, Trouble::Not_Allowed},
                          {"Operation not permitted", true, Trouble::Not_Allowed},
                          {"No such device", false, Trouble::Folder_Gone},
                          {"Input/output error", false, Trouble::Folder_Gone},
                          {"Failed to end picture encode", true, Trouble::Graphics_Encoder},
                          {"Conversion failed!", false, Trouble::Unknown}};
    for (const Case& c : cases) EXPECT_EQ(trouble_of(c.text, c.gpu), c.want) << c.text;
}

}  // namespace
}  // namespace veska_clips

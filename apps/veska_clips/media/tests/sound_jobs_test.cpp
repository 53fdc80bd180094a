// Sound copies at other speeds or cleaned, made by the real ffmpeg in a media's cache folder
// and filed in its item; a copy that keeps failing backed off and then given up, so that an
// export waiting for it hears why; and a clip's loudness measured over its used span.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/media/sound.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
namespace fx = videocore::fixtures;

// The time that the tests hand to stretch_follow, from the steady clock, which never goes back, so
// that waits between tries can be compared.
std::int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first track of the kind, or 0 when the project has none.
std::uint32_t track_of(const State& s, videocore::Track_Kind k) {
    for (const auto& t : *s.project.tracks)
        if (t.kind == k) return t.id;
    return 0;
}

// A clip of media `media` on the first track of `kind`.
std::uint32_t add_clip(State& s, std::uint32_t media, videocore::Track_Kind kind, float speed, bool clean,
                       Time at = 0, Time len = 1'000'000) {
    // src_in keeps its default and src_out is the length. The speed is stored as given, 0
    // included, since one case depends on that.
    videocore::Clip c;
    c.id = videocore::take_id(s.project);
    c.media = media;
    c.track = track_of(s, kind);
    c.at = at;
    c.src_out = len;
    c.speed = speed;
    c.clean = clean;
    // Put straight into the project with no message sent, so no copy is asked for until a test
    // calls stretch_follow or sends a tick.
    s.project.clips.edit().push_back(c);
    return c.id;
}

// A state with one sound media whose cache folder holds `seconds` of a noisy tone.
struct Sound_Bench {
    testkit::Temp_Dir d;
    State s = testing::fresh();
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    std::uint32_t media = 0;
    fs::path dir;
    // With make_pcm false the folder exists but has no audio.pcm, so each ffmpeg run that reads
    // from it fails.
    explicit Sound_Bench(double seconds = 2, bool make_pcm = true) {
        dir = d.path / "cache" / "m1";
        fs::create_directories(dir);
        const fs::path pcm = dir / "audio.pcm";
        // A tone with faint noise under it gives the cleaning something to remove. normalize=0
        // keeps amix from scaling the two down. The raw format is 16-bit stereo at 48 kHz, 192,000
        // bytes a second.
        if (make_pcm)
            EXPECT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i",
                                         std::format("sine=frequency=440:duration={}", seconds), "-f", "lavfi", "-i",
                                         std::format("anoisesrc=a=0.01:d={}", seconds), "-filter_complex",
                                         "amix=inputs=2:normalize=0", "-f", "s16le", "-ar", "48000", "-ac", "2"},
                                        pcm));
        videocore::Media m;
        m.path = (d.path / "song.wav").string();
        m.kind = videocore::Media_Kind::Audio;
        m.name = "song.wav";
        m.duration = Time(seconds * 1e6);
        media = videocore::media_add(s.project, m);
        auto item = std::make_shared<Item>();
        item->media = media;
        item->dir = dir.string();
        // The item's plain sound is mapped from a copy, so that a folder without one fails.
        const fs::path mapped = d.path / "mapped.pcm";
        // Always one second long, whatever length the bench was given; the tests compare copies
        // with audio.pcm and not with this.
        fx::ffmpeg_make({"-f", "lavfi", "-i", "sine=duration=1", "-f", "s16le", "-ar", "48000", "-ac", "2"}, mapped);
        item->sound = std::make_shared<const videocore::Sound>(*videocore::sound_open_file(mapped.string()));
        // Filed by hand under the media's id, so no import has to run; the copies are made in the
        // folder that the item names.
        s.items[media] = item;
    }
    Item& item() { return *s.items.at(media); }
    // Flattens the command into its leaves and counts only the jobs that run stretch_work, so
    // other work in the same command isn't taken for a copy. Counting doesn't run the command.
    std::size_t stretch_jobs(const Cmd& c) const {
        std::size_t n = 0;
        for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
            if (leaf->kind == veska::Cmd_Kind::Job && leaf->work == stretch_work) ++n;
        return n;
    }
};

TEST(Clips_Stretch, NoiseFloorIsTheQuietBlocksLevelHeldToItsRange) {
    // Blocks of a steady level; the tenth percentile of equal blocks is that level.
    auto floor_of = [](double db, std::size_t frames) {
        // Turns decibels below full scale into a 16-bit amplitude: -47.6 dB is about 136.6.
        const double amp = std::pow(10.0, db / 20) * 32768;
        std::vector<std::int16_t> v(frames * 2);
        // Only the left channel is written, swinging between plus and minus the amplitude, so its
        // RMS is that amplitude; the right stays at zero. At -95 dB the amplitude of about 0.58
        // rounds to 1.
        for (std::size_t i = 0; i < frames; ++i) v[2 * i] = std::int16_t(std::lround(i % 2 ? amp : -amp));
        return noise_floor(v);
    };
    EXPECT_EQ(floor_of(-95, 24000), -80) << "held at -80 (the RMS is raised to at least 1 first)";
    EXPECT_EQ(floor_of(-10, 24000), -20);
    // The estimate sits 2 dB above the level put in. The margin covers the rounding of 136.6 to
    // 137, about 0.03 dB.
    EXPECT_NEAR(floor_of(-47.6, 24000), -45.6, 0.05);
    // With no full block to measure, a fixed -60 is returned.
    EXPECT_EQ(floor_of(-30, 2399), -60) << "shorter than one block";
    // The floor is rounded to a whole number, -45.6 to -46, and held to -80 at the lowest, as the
    // -95 below shows. Without cleaning it isn't used at all, and with both wanted the cleaning
    // comes before the change of speed.
    EXPECT_EQ(stretch_filters({1.0f, true}, -45.6), "highpass=f=70,afftdn=nr=20:nf=-46");
    EXPECT_EQ(stretch_filters({1.5f, false}, -60), "rubberband=tempo=1.500:pitchq=quality");
    EXPECT_EQ(stretch_filters({0.5f, true}, -95), "highpass=f=70,afftdn=nr=20:nf=-80,rubberband=tempo=0.500:pitchq=quality");
}

TEST(Clips_Stretch, OnlyAudibleSoundClipsAtAnotherSpeedOrCleanedAskOncePerCopy) {
    using K = videocore::Track_Kind;
    struct Case {
        const char* what;
        K kind;
        float speed;
        bool clean, muted;
        std::size_t jobs;
    };
    const Case cases[] = {{"plain", K::Audio, 1, false, false, 0},     {"speed 0 counts as 1", K::Audio, 0, false, false, 0},
                          {"faster", K::Audio, 1.5, false, false, 1},  {"cleaned", K::Audio, 1, true, false, 1},
                          {"muted", K::Audio, 2, false, true, 0},      {"on a video track", K::Video, 2, false, false, 0}};
    for (const Case& c : cases) {
        // A new bench for each case, so that a copy already marked as being made in one can't hide
        // a request in the next.
        Sound_Bench b;
        const std::uint32_t id = add_clip(b.s, b.media, c.kind, c.speed, c.clean);
        if (c.muted) b.s.project.clips.change_if([&](const auto& x) { return x.id == id; }, [](auto& x) { x.muted = true; });
        // The command is counted and dropped, not run. Asking alone marks the copy as being made,
        // which is why the second call finds nothing to do.
        EXPECT_EQ(b.stretch_jobs(stretch_follow(b.s, 0)), c.jobs) << c.what;
        EXPECT_EQ(b.stretch_jobs(stretch_follow(b.s, 0)), 0u) << c.what << ": already being made";
    }
    Sound_Bench b;
    add_clip(b.s, b.media, K::Audio, 1.5, false);
    add_clip(b.s, b.media, K::Audio, 1.5, false, 2'000'000);
    // The copy depends on the media, the speed and the cleaning, not on the clip, so the second
    // clip adds no job.
    EXPECT_EQ(b.stretch_jobs(stretch_follow(b.s, 0)), 1u) << "two clips of one media at 1.5 share one copy";
}

TEST(Clips_Stretch, CopiesAreMadeOnceFiledAndFoundAgainOnDisk) {
    Sound_Bench b(2);
    add_clip(b.s, b.media, videocore::Track_Kind::Audio, 2.0f, false);
    add_clip(b.s, b.media, videocore::Track_Kind::Audio, 1.0f, true, 3'000'000);
    // The tick takes the same path through update, and settling runs both jobs and files their
    // results.
    b.rt.send(msg::Tick{});
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(120)));
    // The name carries the speed to three decimals and a mark for cleaning, so the file alone
    // tells which copy it is.
    const fs::path fast = b.dir / "audio-x2.000.pcm", clean = b.dir / "audio-x1.000-clean.pcm";
    ASSERT_TRUE(fs::exists(fast) && fs::exists(clean));
    EXPECT_FALSE(fs::exists(b.dir / "audio-x2.000.pcm.part"));
    const auto plain = fs::file_size(b.dir / "audio.pcm");
    // Two seconds of plain sound are about 384,000 bytes, so the fast copy should be near 192,000,
    // within about 11,500. The cleaned one keeps its length and is held to 1%.
    EXPECT_NEAR(double(fs::file_size(fast)), double(plain) / 2, double(plain) * 0.03) << "half as long at twice the speed";
    EXPECT_NEAR(double(fs::file_size(clean)), double(plain), double(plain) * 0.01);
    EXPECT_EQ(b.item().variants.size(), 2u);
    EXPECT_TRUE(b.item().pending.empty() || !b.item().pending.begin()->second);
    EXPECT_TRUE(b.s.sounds.contains({b.media, 2.0f, false})) << "playback's sound table holds the copy";
    bool broken = true;
    EXPECT_EQ(export_waiting(b.s, true, broken), "");

    // A later run finds the copy by name and makes nothing.
    const auto made = fs::last_write_time(fast);
    // Forgets the copies in memory while their files stay, as after a restart. The unchanged write
    // time then shows that the file was taken up again and not made anew.
    b.item().variants.clear();
    b.rt.send(msg::Tick{});
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(60)));
    EXPECT_EQ(fs::last_write_time(fast), made);
    EXPECT_EQ(b.item().variants.size(), 2u);
}

TEST(Clips_Stretch, AFailingCopyBacksOffThenIsGivenUpAndTheExportIsTold) {
    Sound_Bench b(1, false);  // no audio.pcm in the folder: ffmpeg fails every time
    add_clip(b.s, b.media, videocore::Track_Kind::Audio, 0.5f, false);
    bool broken = true;
    // While tries remain the export is told to wait, and broken is false: the copy may still come.
    EXPECT_EQ(export_waiting(b.s, true, broken), "Waiting for song.wav's sound at 0.5\u00d7\u2026");
    EXPECT_FALSE(broken);

    // The test moves this time on by hand, a minute a round, so the waits between tries pass
    // without any sleeping.
    std::int64_t now = steady_now_ms();
    int started = 0;
    for (int round = 0; round < 6; ++round) {
        // Many passes at one moment start at most one job; its failure is then filed.
        for (int pass = 0; pass < 5; ++pass) {
            // Counted before it is run, because running moves the command away. After the first
            // pass of a round the copy is under way or backing off, so the other four add nothing.
            Cmd c = stretch_follow(b.s, now);
            started += int(b.stretch_jobs(c));
            b.rt.run(std::move(c));
        }
        // The failure must be filed before the time moves on, or the next round would still find
        // the copy being made.
        ASSERT_TRUE(b.rt.settle(std::chrono::seconds(60)));
        now += 60'000;
    }
    // Thirty calls in all, yet no more jobs than the limit allows.
    EXPECT_EQ(started, STRETCH_TRIES);
    EXPECT_TRUE(b.item().variants.empty());
    // Once the tries are used up the words change from waiting to failure, and broken tells the
    // caller that waiting longer won't help.
    EXPECT_EQ(export_waiting(b.s, true, broken), "song.wav's sound couldn't be made to play at 0.5\u00d7.");
    EXPECT_TRUE(broken);
    EXPECT_FALSE(fs::exists(b.dir / "audio-x0.500.pcm.part"));

    // A waiting export is dropped with that reason instead of waiting for ever.
    b.s.export_queued = true;
    // The queued flag was set by hand to stand for an export that waits. The tick finds the copy
    // given up, clears the flag and puts the reason in the notice, with no export started.
    b.rt.send(msg::Tick{});
    EXPECT_FALSE(b.s.export_queued);
    EXPECT_EQ(b.s.notice, "song.wav's sound couldn't be made to play at 0.5\u00d7.");
    EXPECT_FALSE(b.s.export_job);
}

TEST(Clips_Stretch, TheBackOffWaitsBeforeTheSecondTry) {
    Sound_Bench b(1, false);
    add_clip(b.s, b.media, videocore::Track_Kind::Audio, 1.0f, true);
    // Nothing has failed yet, so the first try goes ahead whatever time is given.
    b.rt.run(stretch_follow(b.s, 0));
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(60)));
    ASSERT_EQ(b.item().failed.size(), 1u);
    // The failure was filed moments ago, so the present falls within the wait. This call starts
    // nothing and so leaves the copy free to be asked for below.
    EXPECT_EQ(b.stretch_jobs(stretch_follow(b.s, steady_now_ms())), 0u) << "too soon";
    // Ten minutes on, the wait is over and the same copy is tried again.
    EXPECT_EQ(b.stretch_jobs(stretch_follow(b.s, steady_now_ms() + 600'000)), 1u);
}

// ---- loudness ----

TEST(Clips_Loudness, TheLastSummaryNumberIsTheLoudness) {
    struct Case {
        std::string_view log;
        std::optional<double> want;
    };
    // The log repeats "I:" as it goes, so the last one counts: -30.1 followed by -70.0 gives
    // -70.0. "LRA:" isn't taken for it, and a number must be followed by a space to be read, as a
    // cut-off log might have lost digits.
    const Case cases[] = {
        {"[Parsed_ebur128_0 @ 0x1] Summary:\n\n  Integrated loudness:\n    I:         -20.0 LUFS\n    Threshold: -30.0 LUFS\n",
         -20.0},
        {"    I:  -8.5 LUFS\n  Loudness range:\n    LRA: 0.0 LU\n", -8.5},
        {"t: 0.1 I: -30.1 LUFS\n ... I: -70.0 LUFS\n", -70.0},
        {"no summary here", std::nullopt},
        {"I: -20.0", std::nullopt},  // no space after the number
        {"I: loud LUFS", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(loudness_of(c.log), c.want) << c.log;
    // The gain is -14 less the loudness: -23 needs +9. It is held between -30 and +20, so -60,
    // which would need +46, gets 20, and +20, which would need -34, gets -30. At -75 there is no
    // gain at all, as the sound counts as silent.
    EXPECT_EQ(loudness_gain("I: -23.0 LUFS"), 9.0);
    EXPECT_EQ(loudness_gain("I: -60.0 LUFS"), 20.0);
    EXPECT_EQ(loudness_gain("I: 20.0 LUFS"), -30.0);
    EXPECT_EQ(loudness_gain("I: -75.0 LUFS"), std::nullopt);
}

struct Loud_Bench {
    testkit::Temp_Dir d;
    State s = testing::fresh();
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    // Makes the file, adds it as a media and puts a clip of it, using only the span from `from` to
    // `to`, on a track of its kind. The media's length is recorded as 4 s whatever the file holds.
    std::uint32_t clip_of(const std::string& name, const std::vector<std::string>& make, videocore::Media_Kind kind,
                          bool has_audio, Time from, Time to) {
        const fs::path p = d.path / name;
        EXPECT_TRUE(fx::ffmpeg_make(make, p));
        videocore::Media m = fx::media_at(p, kind, 4'000'000);
        m.has_audio = has_audio;
        m.name = name;
        const std::uint32_t media = videocore::media_add(s.project, m);
        videocore::Clip c;
        c.id = videocore::take_id(s.project);
        c.media = media;
        c.track = track_of(s, kind == videocore::Media_Kind::Audio ? videocore::Track_Kind::Audio
                                                                   : videocore::Track_Kind::Video);
        c.src_in = from;
        c.src_out = to;
        s.project.clips.edit().push_back(c);
        return c.id;
    }
    // Measures one clip from start to end and returns its new volume. normalise_clip holds the
    // clip's id while the job runs and is 0 again once the result is in, even when the measuring
    // failed.
    float normalised(std::uint32_t clip) {
        s.sel = {clip};
        rt.send(msg::Normalise{});
        EXPECT_EQ(s.normalise_clip, clip);
        EXPECT_TRUE(rt.settle(std::chrono::seconds(60)));
        EXPECT_EQ(s.normalise_clip, 0u);
        return videocore::find_clip(s.project, clip)->volume_db;
    }
};

TEST(Clips_Loudness, AClipIsSetToPlayAtMinus14OverTheSpanItUses) {
    Loud_Bench b;
    // A first second 6 dB quieter than the rest (not so quiet that the measure's gate drops it).
    const std::vector<std::string> make{"-f", "lavfi", "-i",
                                        "sine=frequency=1000:duration=4,volume='if(lt(t,1),2,4)':eval=frame"};
    // ffmpeg's sine has an amplitude of 1/8, so the volumes of 2 and 4 give 0.25 and then 0.5, 6
    // dB apart. eval=frame is needed because the volume is otherwise worked out only once, at the
    // start.
    const std::uint32_t whole = b.clip_of("tone.wav", make, videocore::Media_Kind::Audio, true, 0, 4'000'000);
    // The same sound, but with the quiet first second left out of the clip.
    const std::uint32_t loud = b.clip_of("tone2.wav", make, videocore::Media_Kind::Audio, true, 1'000'000, 4'000'000);
    const float g_loud = b.normalised(loud);
    // The loud part alone: a mono 1 kHz sine of amplitude 0.5 measures about -9 LUFS (-5 dB to go).
    EXPECT_NEAR(g_loud, -5.0, 1.0);
    EXPECT_EQ(b.s.notice, std::format("Set to {:+.1f} dB, so it plays at \u221214 LUFS.", g_loud));
    // Also puts the clip back to 0 dB, which shows that the change was a single step.
    undo_redo(b.s, true);
    EXPECT_EQ(videocore::find_clip(b.s.project, loud)->volume_db, 0) << "one undo step";
    const float g_whole = b.normalised(whole);
    // One second at a quarter of the power and three at full average 3.25 / 4 = 0.81, about 0.9 dB
    // quieter, so the whole clip needs that much more gain.
    EXPECT_NEAR(g_whole - g_loud, 0.9, 0.4) << "the quieter intro counts when it is used";

    const std::uint32_t silent =
        b.clip_of("quiet.wav", {"-f", "lavfi", "-i", "anullsrc=d=2"}, videocore::Media_Kind::Audio, true, 0, 2'000'000);
    // Silence leaves the volume as it was, and the notice says why.
    EXPECT_EQ(b.normalised(silent), 0);
    EXPECT_EQ(b.s.notice, "Its loudness couldn't be measured (is it silent?).");

    const std::uint32_t picture = b.clip_of("only.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x64:duration=1",
                                                        "-c:v", "libx264", "-pix_fmt", "yuv420p"},
                                            videocore::Media_Kind::Video, false, 0, 1'000'000);
    // Sent directly and not through normalised(), which expects a measuring to begin; here none
    // may start.
    b.s.sel = {picture};
    b.rt.send(msg::Normalise{});
    EXPECT_EQ(b.s.normalise_clip, 0u) << "a picture-only video has nothing to measure";
    // No job was started either, so ffmpeg is never run on a file without sound.
    EXPECT_TRUE(b.rt.jobs.empty());
}

}  // namespace
}  // namespace veska_clips

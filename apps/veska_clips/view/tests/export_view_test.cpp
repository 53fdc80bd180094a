// The export dialog's figures and what it shows for a pick, a part and the free space; the
// strip's lines through an export's phases and after it; the report of a failed export
// and the text it copies.
#include <gtest/gtest.h>

#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/view_kit.hpp"
#include "apps/veska_clips/view/export_view.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::export_view_test {
namespace {

using testing::fresh;
using testing::send;
using testing::Window;
using videocore::Fixture;
using videocore::Preset;

// One second in the microseconds that Time counts, so `6 * sec` is a clip of six seconds and `60 *
// sec + 1` is a minute and one microsecond.
constexpr Time sec = 1'000'000;

// The rows fit a picture rate and a sound rate, both in bytes per second. At 1080p that is
// 2'250'000 + 24'000 = 2'274'000, and 600 s of it make 1'364'400'000. Above 40 fps only the
// picture's share grows by half: 3'375'000 + 24'000 = 3'399'000, so 2'039'400'000. A GIF takes
// 2'000'000 for each second and sound alone 384'000. A still is a flat 40'000'000 however long the
// project is.
TEST(Clips_Export_Dialog, TheNeedOfAnExport) {
    const struct {
        Preset pick;
        double seconds, fps;
        std::int64_t need;
    } rows[] = {
        {Preset::YouTube_1080, 600, 30, 1'364'400'000},
        {Preset::Shorts, 600, 30, 1'364'400'000},
        {Preset::YouTube_1080, 600, 50, 2'039'400'000},  // above 40 fps: half as much again
        {Preset::HD_720, 10, 30, 11'490'000},
        {Preset::YouTube_4K, 1, 30, 7'524'000},
        {Preset::Small, 1, 60, 586'500},
        {Preset::GIF, 3, 30, 6'000'000},
        {Preset::Sound_Only, 2, 30, 768'000},
        {Preset::Still, 100, 30, 40'000'000},
        {Preset::YouTube_1080, -5, 30, 0},  // a negative length counts as none
    };
    // The failure text carries the pick and the length, since all the rows share this one check.
    for (const auto& r : rows)
        EXPECT_EQ(export_need(r.pick, r.seconds, r.fps), r.need) << int(r.pick) << " " << r.seconds << " s";
    // The margin on top of the need is a tenth of it (136'440'000) and a fixed 200'000'000, which
    // puts the edge at 1'700'840'000 bytes. Free space equal to the edge is enough; one byte less
    // is short.
    const std::int64_t need = 1'364'400'000, edge = need + 136'440'000 + 200'000'000;
    EXPECT_TRUE(space_short(edge - 1, need));
    EXPECT_FALSE(space_short(edge, need));
}

// The size is reckoned at 2 MB a second: 10 s give 20 MB and 11 s give 22 MB. A fifth of a second
// would be 0.4 MB and is shown as 1, so the words never speak of 0 MB. The warning is off at 10 s
// and on at 11 s. Exactly 60 s is still allowed, and one microsecond more is too long.
TEST(Clips_Export_Dialog, GifLengths) {
    const struct {
        Time length;
        const char* words;
        bool too_long, warn;
    } rows[] = {
        {sec / 5, "Up to about 1 MB (much less if not much moves). A GIF has no sound, and plays over and over.", false,
         false},
        {10 * sec, "Up to about 20 MB (much less if not much moves). A GIF has no sound, and plays over and over.", false,
         false},
        {11 * sec,
         "That's long for a GIF: up to about 22 MB, and many chats only take files of 10 MB. A few seconds is best: "
         "select just the moment, then choose Only the part selected.",
         false, true},
        {60 * sec, nullptr, false, true},
        {60 * sec + 1, nullptr, true, true},
        {61 * sec,
         "61 seconds is too long for a GIF: it would be about 122 MB, and a GIF can be a minute at most. Select the "
         "moment you want on the timeline, then choose Only the part selected.",
         true, true},
    };
    // Rows with a null text test only the two flags, at the edge of the one-minute limit.
    for (const auto& r : rows) {
        const Gif_Line g = gif_line(r.length);
        if (r.words) {
            EXPECT_EQ(g.words, r.words) << r.length;
        }
        EXPECT_EQ(g.too_long, r.too_long) << r.length;
        EXPECT_EQ(g.warn, r.warn) << r.length;
    }
}

// A missing button is reported as a failure here and then counts as not disabled. Without the
// inner check, EXPECT_FALSE(disabled(...)) would pass for a button that isn't there at all.
bool disabled(const Window& w, std::string_view name) {
    const auto n = w.button(name);
    EXPECT_TRUE(n) << name;
    return n && w.disabled(*n);
}

TEST(Clips_Export_Dialog, WhatItShowsForThePickThePartAndTheSpace) {
    testkit::Temp_Dir home;
    // HOME has to point at a known folder before the dialog is built: the save path checked at the
    // end is written with ~ in its place.
    testkit::Env_Guard h("HOME", home.path.string());
    State s = fresh();
    Fixture f(s.project);
    // The arguments after the first are the length, the start and whether the video has sound.
    // This clip makes the project 61 s long, which is 1:01 in the dialog and one second over the
    // limit for a GIF.
    const auto a = f.place_video(0, 61 * sec, 0, false);
    s.export_open = true;
    Window w;
    // The window shows the state as it was at the last build, so each change to `s` below needs a
    // new build before it is checked.
    w.build(s);
    EXPECT_TRUE(w.shows("Export"));
    EXPECT_TRUE(w.shows("Sound only"));
    EXPECT_FALSE(w.shows("This frame, as a picture")) << "stills are saved from the menu";
    EXPECT_TRUE(w.shows("1920 \u00d7 1080"));
    EXPECT_TRUE(w.shows("Even out the loudness"));
    EXPECT_FALSE(w.named("What to export")) << "nothing selected";
    EXPECT_FALSE(disabled(w, "Export"));

    // With nothing selected the dialog can't offer the part, so it tells how to get one. The whole
    // project is measured instead, and 61 s disables the button.
    s.export_as = Preset::GIF;
    w.build(s);
    EXPECT_TRUE(w.shows("To make a GIF of just one moment, select its clips on the timeline first."));
    EXPECT_FALSE(w.shows("Even out the loudness")) << "a GIF has no sound";
    EXPECT_TRUE(disabled(w, "Export")) << "61 s is too long for a GIF";

    // Only the part selected: a clip of 6 s.
    const auto b = f.place_video(1, 6 * sec, 2 * sec, false);
    // Both are needed: the selection gives the dialog a part to offer, and export_part picks it.
    // The part runs from 2 s to 8 s, so the GIF is reckoned at 6 × 2 = 12 MB and the button works
    // again, though the project is still 61 s long.
    s.sel = {b};
    s.export_part = true;
    w.build(s);
    EXPECT_TRUE(w.named("What to export"));
    EXPECT_TRUE(w.shows("All of it (1:01)"));
    EXPECT_TRUE(w.shows("Only the part selected (0:02 to 0:08)"));
    EXPECT_TRUE(w.shows("Up to about 12 MB (much less if not much moves). A GIF has no sound, and plays over and over."));
    EXPECT_FALSE(disabled(w, "Export"));
    (void)a;

    // Free space: unknown, then too little for a 61 s 1080p export, then enough.
    s.export_as = Preset::YouTube_1080;
    // Back to the whole project, so that the need is reckoned from 61 s and not from the selected
    // 6 s.
    s.export_part = false;
    const std::string_view warning_start = "There's only 0.2 GB free where it saves";
    // Goes through the nodes of the last build, looking for a text with that beginning. It holds
    // the window by reference, so the same lambda serves after each new build.
    auto warned = [&] {
        bool hit = false;
        w.each([&](const veska::Node_Data& d) {
            if (const auto* k = std::get_if<veska::Text_Kind>(&d.kind); k && std::string_view(k->str).starts_with(warning_start))
                hit = true;
        });
        return hit;
    };
    // A negative figure stands for unknown. It must not be taken for a very small amount of space,
    // or the dialog would warn before it had been told anything.
    s.export_free = -1;
    w.build(s);
    EXPECT_FALSE(warned());
    // At 30 fps, 61 s need 61 × 2'274'000 = 138'714'000 bytes, shown as 0.1 GB. 200'000'000 would
    // hold that, but the margin lifts the edge to 352'585'400, so the warning appears although the
    // free figure is the larger of the two.
    s.export_free = 200'000'000;
    w.build(s);
    EXPECT_TRUE(w.shows("There's only 0.2 GB free where it saves, and this could need up to 0.1 GB. Make some room, "
                        "or Change\u2026 where it goes."));
    // Far above the edge of about 353 MB, so the warning goes.
    s.export_free = 10'000'000'000;
    w.build(s);
    EXPECT_FALSE(warned());
    EXPECT_TRUE(w.shows("Saves to ~/Videos/Untitled.mp4"));
}

TEST(Clips_Export_Dialog, TheButtonWaitsForSoundAndStopsAtABrokenFile) {
    testkit::Temp_Dir home;
    testkit::Env_Guard h("HOME", home.path.string());
    State s = fresh();
    Fixture f(s.project);
    // A video without sound waits for none.
    const auto quiet = f.place_video(1, 4 * sec, 0, false);
    // Items are found by the clip's media id. This one is new, with nothing read into it, and the
    // button must still say Export because the clip has no sound to wait for.
    s.items[f.clip(quiet).media] = std::make_shared<Item>();
    s.export_open = true;
    Window w;
    w.build(s);
    EXPECT_TRUE(w.button("Export"));
    const auto v = f.place_video(0, 4 * sec, 0, true);
    const std::uint32_t media = f.clip(v).media;
    // The test keeps its own pointer to the item it puts in the state, so it can mark the same
    // item as missing further down.
    auto item = std::make_shared<Item>();
    s.items[media] = item;
    w.build(s);
    EXPECT_TRUE(w.shows("Waiting for clip1.mp4's sound to be read\u2026"));
    // Sound that isn't read yet doesn't block the export: the button takes another label.
    EXPECT_TRUE(w.button("Export When Ready"));
    s.export_as = Preset::GIF;
    w.build(s);
    EXPECT_TRUE(w.button("Export")) << "a GIF needs no sound";
    // The pick is still GIF, which waits for no sound, so what disables the button now is the file
    // alone.
    item->missing = true;
    w.build(s);
    EXPECT_TRUE(w.shows("clip1.mp4 can't be read."));
    EXPECT_TRUE(disabled(w, "Export"));
}

TEST(Clips_Status_Strip, LinesThroughAnExport) {
    using P = Export_Phase;
    // Percentages are cut, not rounded: 2 of 3 frames is 66%, while the bar gets the exact 2/3. A
    // progress of -1 goes with the sound phase, which shows no percentage. One frame done of a
    // total of 0 must give 100% and not a division by zero. When an export is both paused and
    // waiting for playback, the pause is what the label tells. From Finish on there is nothing to
    // pause, and at Done it can't be stopped either.
    const struct {
        Export_Shown e;
        const char* label;
        float progress;
        bool pause, stop_disabled;
    } rows[] = {
        {{P::Sound, 0, 100, false, false, "/v/Trip.mp4"}, "Mixing the sound\u2026", -1, true, false},
        {{P::Frames, 45, 100, false, false, "/v/Trip.mp4"}, "Exporting Trip.mp4\u2026 45%", 0.45f, true, false},
        {{P::Frames, 1, 0, false, false, "/v/Trip.mp4"}, "Exporting Trip.mp4\u2026 100%", 1, true, false},
        {{P::Frames, 0, 1, false, false, "/v/Trip.mp4"}, "Exporting Trip.mp4\u2026 0%", 0, true, false},
        {{P::Frames, 2, 3, false, true, "/v/Trip.mp4"}, "Waiting while you play\u2026 66%", 2.f / 3, true, false},
        {{P::Frames, 2, 3, true, true, "/v/Trip.mp4"}, "Paused at 66%", 2.f / 3, true, false},
        {{P::Finish, 3, 3, false, false, "/v/Trip.mp4"}, "Finishing\u2026", 1, false, false},
        {{P::Done, 3, 3, false, false, "/v/Trip.mp4"}, "Stopping\u2026", 1, false, true},
    };
    for (const auto& r : rows) {
        const Strip_Line l = strip_line(r.e);
        EXPECT_EQ(l.label, r.label);
        // The fractions are floats, so they are compared with a small tolerance.
        EXPECT_NEAR(l.progress, r.progress, 1e-6) << r.label;
        EXPECT_EQ(l.pause_button, r.pause) << r.label;
        EXPECT_EQ(l.stop_disabled, r.stop_disabled) << r.label;
    }
    // The second value is true for a picture, which is worded as saved, not exported. The ending
    // is compared with its case: .PNG counts as an ordinary export.
    EXPECT_EQ(exported_words("/v/Frame.png"), (std::pair<std::string, bool>{"Saved Frame.png", true}));
    EXPECT_EQ(exported_words("/v/Frame.PNG"), (std::pair<std::string, bool>{"Exported Frame.PNG", false}));
    EXPECT_EQ(exported_words("/v/Trip.mp4"), (std::pair<std::string, bool>{"Exported Trip.mp4", false}));
    // The length is in nanoseconds and the part of a second is dropped: 65.4 s reads 1:05. A
    // negative length reads as 0:00.
    EXPECT_EQ(recording_words(65'400'000'000), "Recording 1:05");
    EXPECT_EQ(recording_words(-5), "Recording 0:00");
}

// The strip and the menus read the engine's own record of the export that runs.
TEST(Clips_Status_Strip, TheRunningExportIsTheEnginesRecord) {
    State s = fresh();
    // No job in the state means no running export, and the result is empty.
    EXPECT_FALSE(export_running(s));
    s.export_job = std::make_shared<Export_Job>();
    s.export_job->phase = Export_Phase::Frames;
    s.export_job->done = 45;
    s.export_job->frames = 100;
    s.export_job->path = "/v/Trip.mp4";
    const auto e = export_running(s);
    // Stops the test here, as the next check reads through the result.
    ASSERT_TRUE(e);
    EXPECT_EQ(strip_line(*e).label, "Exporting Trip.mp4\u2026 45%");
    s.export_job->paused = true;
    // Asks for the record again after the change to the job, so the label comes from the job as it
    // is now.
    EXPECT_EQ(strip_line(*export_running(s)).label, "Paused at 45%");
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("Paused at 45%"));
}

TEST(Clips_Status_Strip, TheFinishedNoticeAndTheRecordingStrip) {
    State s = fresh();
    Window w;
    // The notice needs nothing but the path of the last export; no job has to be there.
    s.last_export = "/v/Frame.png";
    w.build(s);
    EXPECT_TRUE(w.shows("Saved Frame.png"));
    EXPECT_TRUE(w.named("Open in Paint"));
    EXPECT_TRUE(w.named("Show in Files"));
    const auto close = w.button("Close");
    ASSERT_TRUE(close);
    // A click hands back the message the button holds and leaves the state alone, so the notice is
    // still up for the checks that follow. It is closed by the send further down.
    ASSERT_TRUE(w.click(*close));
    EXPECT_TRUE(msg_is<msg::Export_Reveal_Done>(*w.click(*close)));
    // Right-aligned in the window less 20, 48 below the top, 560 wide at most.
    const auto strip = w.named("Show in Files");
    ASSERT_TRUE(strip);
    // The right edge must lie below 1340.5: the window's 1360 less 20, with half a pixel for
    // rounding.
    EXPECT_LT(strip->x + strip->w, 1360 - 20 + 0.5f);
    // The same notice for a video: the offer to open it in Paint belongs to pictures only.
    s.last_export = "/v/Trip.mp4";
    w.build(s);
    EXPECT_TRUE(w.shows("Exported Trip.mp4"));
    EXPECT_FALSE(w.named("Open in Paint"));
    send(s, msg::Export_Reveal_Done{});
    w.build(s);
    EXPECT_FALSE(w.named("Show in Files"));

    s.voice_on = true;
    s.voice_level = 0.5f;
    // The start is set 65.5 s back. The half second leaves room for the build to take its time:
    // the strip reads 1:05 until 66 s have passed.
    s.voice_t0 = mono_ns() - 65'500'000'000;
    w.build(s);
    EXPECT_TRUE(w.shows("Recording 1:05"));
    EXPECT_TRUE(w.named("How loud"));
}

TEST(Clips_Export_Report, WordsDetailsAndAgain) {
    const struct {
        Trouble t;
        const char* summary;
    } rows[] = {{Trouble::Disk_Full, "The disk it was saving to is full."},
                {Trouble::Not_Allowed, "Clips isn't allowed to save in that folder."},
                {Trouble::Folder_Gone, "The folder it was saving to can't be reached any more: a drive unplugged, "
                                       "or a network folder gone?"},
                {Trouble::Graphics_Encoder, "The graphics card's video encoder stopped."},
                {Trouble::Sound, "The sound couldn't be mixed."},
                {Trouble::Frame_Size, "The graphics card couldn't make a picture that size."},
                {Trouble::Read_Back, "A picture couldn't be got back from the graphics card."},
                {Trouble::Not_Placed, "The finished video couldn't be put in its place."},
                {Trouble::Unknown, "The encoder stopped."},
                {Trouble(200), "The encoder stopped."}};
    // A value outside the named ones, like the 200 in the last row, must get the same words as
    // Unknown.
    for (const auto& r : rows) EXPECT_EQ(trouble_words(r.t).summary, r.summary) << int(r.t);

    State s = fresh();
    // The Fixture is only needed for this line; the clip it places stays in the project of `s`.
    Fixture(s.project).place_video(0, 2 * sec);
    s.report_open = true;
    s.report_trouble = Trouble::Disk_Full;
    Window w;
    w.build(s);
    EXPECT_TRUE(w.shows("The Export Didn't Finish"));
    EXPECT_TRUE(w.shows(trouble_words(Trouble::Disk_Full).advice));
    // With an empty report_detail there is nothing to unfold or to copy, so neither button is
    // drawn.
    EXPECT_FALSE(w.named("Details")) << "no log";
    EXPECT_FALSE(w.named("Copy Details"));
    s.report_detail = "[libx264] no space left";
    w.build(s);
    ASSERT_TRUE(w.named("Details"));
    EXPECT_FALSE(w.shows(s.report_detail)) << "folded";
    // The click is checked first because the next line reads the message through its result.
    // Sending that message unfolds the log, which shows after the next build.
    ASSERT_TRUE(w.click(*w.button("Details")));
    send(s, *w.click(*w.button("Details")));
    w.build(s);
    EXPECT_TRUE(w.shows(s.report_detail));

    // Copying comes back as a command for the caller to run, so the test looks through the
    // command's leaves for the text instead of reading a clipboard.
    const Cmd copied = send(s, msg::Report_Copy{});
    bool found = false;
    for (const veska::Cmd_Core* c : veska_test::cmd_leaves(copied.core))
        if (c->kind == veska::Cmd_Kind::Copy_Text) {
            found = true;
            // The text is the summary after a fixed beginning, the advice on its own line, an
            // empty line, and then the log with a line end.
            EXPECT_EQ(c->text, std::string("Clips export: The disk it was saving to is full.\n") +
                                   std::string(trouble_words(Trouble::Disk_Full).advice) +
                                   "\n\n[libx264] no space left\n");
        }
    // Without this the test would pass when no copy command came back, as the check inside the
    // loop would never run.
    EXPECT_TRUE(found);

    // Set just before the message, so that a pick put back to a default on the way to the dialog
    // would be seen.
    s.export_as = Preset::HD_720;
    send(s, msg::Report_Again{});
    EXPECT_FALSE(s.report_open);
    EXPECT_TRUE(s.export_open) << "the dialog again";
    EXPECT_EQ(s.export_as, Preset::HD_720) << "with the pick it had";
}

}  // namespace
}  // namespace veska_clips

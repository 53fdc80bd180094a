// The recorder's messages on a state over a Recordings folder of the test's own: the road of
// a recording from Record to Rec_Done, closing while recording, the scan's results and the
// rename; and the settings read at start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_recorder/core/state.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
namespace fs = std::filesystem;
using veska::Cmd_Kind;

namespace {

// A recorder state over a temporary folder, driven without an event loop. Commands that `send`
// returns are looked at but not run, so a test plays the jobs' part by sending the messages they
// would post, such as Rec_Saved and then Rec_Done. `tmp` is declared before `s`, so the folder
// outlives the state.
struct Recorder {
    testkit::Temp_Dir tmp;
    State s;
    // Sets the path without making the folder, so a test can see when the recorder makes it.
    // `init` isn't called, so the other fields keep their defaults and no settings file is read.
    Recorder() { s.dir = (tmp.path / "Recordings").string(); }
    Cmd send(Msg m) { return update(s, std::move(m)); }
    std::string file(std::string_view name) const { return s.dir + "/" + std::string(name); }
    // Puts a recording on disk and in the list without a scan. The one byte in it isn't Opus and
    // `frames` stays 0, so a test that needs a length sets it on the item.
    void add(std::string_view name) {
        fs::create_directories(s.dir);
        // The stream is a temporary, so the file is written and closed by the end of this line.
        std::ofstream(file(name)) << "x";
        s.items.push_back(Item{.path = file(name), .name = display_name(file(name))});
    }
};

// The kinds of a command, a batch's parts in order.
std::vector<Cmd_Kind> kinds(const veska::Cmd_Core& c) {
    // A lone command gives a list of one, None included. Nested batches are flattened, so a test
    // needn't know how update grouped the parts: Batch{Job, Batch{Cancel, Job}} gives Job, Cancel,
    // Job.
    if (c.kind != Cmd_Kind::Batch) return {c.kind};
    std::vector<Cmd_Kind> r;
    for (const veska::Cmd_Core& part : c.cmds)
        for (Cmd_Kind k : kinds(part)) r.push_back(k);
    return r;
}

}  // namespace

// Record works as a switch: the first starts, the second stops, and while `rec_stopping` is set a
// further Record or Stop_Rec gives no command.
TEST(RecorderUpdate, RecordStartsThenStopsAndAThirdRecordDoesNothing) {
    Recorder r;
    r.s.problem = "An old problem.";
    Cmd start = r.send(msg::Record{});
    // An ASSERT, since a start that failed would leave nothing for the rest of the test to check.
    ASSERT_EQ(start.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(start.core.tag, rec_tag);
    ASSERT_TRUE(r.s.rec_pause);
    EXPECT_EQ(r.s.rec_path, r.file("Recording 1.opus"));
    // The empty file is made inside update, before the job has run, so its name is taken from the
    // moment Record is handled.
    EXPECT_TRUE(fs::is_regular_file(r.s.rec_path)) << "the name is held on disk";
    EXPECT_EQ(r.s.problem, "") << "a recording that starts clears the problem line";

    Cmd stop = r.send(msg::Record{});
    EXPECT_EQ(stop.core.kind, Cmd_Kind::Cancel);
    EXPECT_EQ(stop.core.tag, rec_tag);
    EXPECT_TRUE(r.s.rec_stopping);
    EXPECT_EQ(r.send(msg::Record{}).core.kind, Cmd_Kind::None) << "the stop is under way";
    EXPECT_EQ(r.send(msg::Stop_Rec{}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(r.s.rec_path, r.file("Recording 1.opus")) << "no second recording started";
}

// The test keeps its own share of the cell, as the recording job does. Update must therefore write
// into this cell; putting a new one in the state would leave the holder reading the old value.
TEST(RecorderUpdate, PauseAndResumeFlipTheSharedCell) {
    Recorder r;
    EXPECT_EQ(r.send(msg::Pause_Rec{}).core.kind, Cmd_Kind::None) << "nothing to pause";
    r.send(msg::Record{});
    std::shared_ptr<Pause_Cell> cell = r.s.rec_pause;
    ASSERT_TRUE(cell);
    r.send(msg::Pause_Rec{});
    EXPECT_EQ(cell->load(), 1);
    r.send(msg::Resume_Rec{});
    EXPECT_EQ(cell->load(), 0);
}

TEST(RecorderUpdate, LevelsFeedTheMeterAndTheLoudestPeak) {
    Recorder r;
    r.send(msg::Record{});
    r.send(msg::Rec_Level{0.25f, 2400});
    // Comparisons with a NaN are false, so taking the larger value must be written to keep the old
    // peak. The report still counts as a level, which makes three below.
    r.send(msg::Rec_Level{std::nanf(""), 4800});
    r.send(msg::Rec_Level{0.125f, 7200});
    EXPECT_EQ(r.s.rec_levels.size(), 3u);
    // Each report carries the length so far, not an increase: the last one's 7200 stands, not the
    // sum of 14,400.
    EXPECT_EQ(r.s.rec_frames, 7200);
    EXPECT_EQ(r.s.rec_peak, 0.25f) << "a NaN leaves the peak as it was";
}

// The end comes in two messages: Rec_Saved names the file and selects it, then Rec_Done clears the
// recording's fields and starts the scan.
TEST(RecorderUpdate, TheEndOfARecordingSelectsItAndRescans) {
    Recorder r;
    r.send(msg::Record{});
    // A copy, because Rec_Done empties `rec_path`.
    const std::string path = r.s.rec_path;
    r.send(msg::Record{});
    r.send(msg::Rec_Level{0.5f, 2400});
    EXPECT_EQ(r.send(msg::Rec_Saved{path, 48000, ""}).core.kind, Cmd_Kind::None) << "Rec_Done rescans, not this";
    EXPECT_EQ(r.s.selected, path);
    Cmd done = r.send(msg::Rec_Done{});
    EXPECT_EQ(done.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(done.core.tag, scan_tag);
    // The cell's presence is what marks a recording as running, so it has to go here for the next
    // Record to start one.
    EXPECT_FALSE(r.s.rec_pause);
    EXPECT_FALSE(r.s.rec_stopping);
    EXPECT_EQ(r.s.rec_path, "");
    EXPECT_EQ(r.s.rec_frames, 0);
    EXPECT_TRUE(r.s.rec_levels.empty());
    EXPECT_EQ(r.s.rec_peak, 0.0f);
}

// Three ends of a recording: stopped before any sound, broken off with 96,000 frames (two seconds)
// kept, and failed. Only the one with sound is selected, and a reason after kept sound becomes a
// sentence saying so.
TEST(RecorderUpdate, OutcomesOfARecordingOnTheProblemLine) {
    struct Case {
        Msg outcome;
        std::string problem;
        bool selected;
    } cases[] = {
        {msg::Rec_Saved{"", 0, ""}, "", false},  // a stop before any sound: nothing to select
        {msg::Rec_Saved{"", 96000, "The microphone went away"},
         "The microphone went away \u2014 what was recorded is kept.", true},
        {msg::Rec_Failed{"The microphone couldn't be opened: no audio device."},
         "The microphone couldn't be opened: no audio device.", false},
    };
    // By non-const reference, because the path is filled into the case's message below.
    for (Case& c : cases) {
        Recorder r;
        r.send(msg::Record{});
        const std::string path = r.s.rec_path;
        // The path is known only after Record has reserved the file, so the table leaves it empty.
        // Rec_Failed has no path, and there get_if gives null.
        if (auto* saved = std::get_if<msg::Rec_Saved>(&c.outcome)) saved->path = path;
        r.send(c.outcome);
        EXPECT_EQ(r.s.problem, c.problem);
        EXPECT_EQ(r.s.selected, c.selected ? path : "");
        EXPECT_EQ(r.send(msg::Rec_Done{}).core.kind, Cmd_Kind::Job) << "the list is rescanned in every case";
    }
}

// Close during a recording can't quit at once, since the job still has to finish its file. It
// cancels the job, notes the wish in `quit_after_rec`, and Rec_Done then gives Quit in place of
// the scan.
TEST(RecorderUpdate, CloseWhileRecordingKeepsTheFileSelectsItAndQuitsWithoutARescan) {
    Recorder r;
    r.send(msg::Record{});
    const std::string path = r.s.rec_path;
    Cmd close = r.send(msg::Close{});
    EXPECT_EQ(close.core.kind, Cmd_Kind::Cancel);
    EXPECT_TRUE(r.s.quit_after_rec);
    EXPECT_EQ(r.send(msg::Close{}).core.kind, Cmd_Kind::None) << "a second Close changes nothing";
    r.send(msg::Rec_Saved{path, 48000, ""});
    EXPECT_EQ(r.s.selected, path);
    Cmd done = r.send(msg::Rec_Done{});
    // The whole list is compared, so a scan sent along with the Quit would fail here too.
    EXPECT_EQ(kinds(done.core), std::vector<Cmd_Kind>{Cmd_Kind::Quit});
    EXPECT_FALSE(r.s.scanning) << "no rescan";
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(Recorder().send(msg::Close{}).core.kind, Cmd_Kind::Quit) << "not recording: at once";
}

// A Rescan during a scan isn't lost and doesn't start a second job under the same tag: it sets
// `rescan_again`, and the arriving Scanned starts the follow-up.
TEST(RecorderUpdate, AScanAskedForDuringAScanFollowsItBeforeThePeaks) {
    Recorder r;
    EXPECT_EQ(r.send(msg::Rescan{}).core.kind, Cmd_Kind::Job);
    EXPECT_EQ(r.send(msg::Rescan{}).core.kind, Cmd_Kind::None) << "one scan at a time";
    EXPECT_TRUE(r.s.rescan_again);
    // Selected before the result arrives, so that the Scanned below finds it in the list and asks
    // for its peaks.
    r.s.selected = r.file("b.opus");
    std::vector<Item> found = {Item{.path = r.file("b.opus"), .name = "b"},
                               Item{.path = r.file("a.opus"), .name = "a"}};
    Cmd c = r.send(msg::Scanned{found});
    EXPECT_EQ(kinds(c.core), (std::vector<Cmd_Kind>{Cmd_Kind::Job, Cmd_Kind::Cancel, Cmd_Kind::Job}))
        << "a new scan, then the old peaks job stopped and the new one started";
    EXPECT_EQ(c.core.cmds[0].tag, scan_tag);
    // The second part is itself a batch, the Cancel and then the new peaks job, so the job is its
    // last entry.
    EXPECT_EQ(c.core.cmds[1].cmds.back().tag, peaks_tag);
    EXPECT_FALSE(r.s.rescan_again);
    EXPECT_EQ(r.s.items.size(), 2u);

    // No job runs here, so the flag is cleared by hand before the follow-up scan's result is fed
    // in.
    r.s.scanning = false;
    // The new list holds only a.opus while b.opus is selected. The selection is dropped, and with
    // nothing selected there are no peaks to make.
    Cmd gone = r.send(msg::Scanned{{Item{.path = r.file("a.opus"), .name = "a"}}});
    EXPECT_EQ(r.s.selected, "") << "the selected recording went away";
    EXPECT_EQ(gone.core.kind, Cmd_Kind::None);
}

TEST(RecorderUpdate, SelectionAndPeaksBelongToAPath) {
    Recorder r;
    r.add("a.opus");
    r.add("b.opus");
    // With two items the valid rows are 0 and 1. A row from outside that range, above or below,
    // must leave the selection alone.
    EXPECT_EQ(r.send(msg::Select{5}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(r.send(msg::Select{-1}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(r.s.selected, "");
    // Peaks jobs share one tag, so the old one is cancelled before the new one is started.
    EXPECT_EQ(kinds(r.send(msg::Select{1}).core), (std::vector<Cmd_Kind>{Cmd_Kind::Cancel, Cmd_Kind::Job}));
    EXPECT_EQ(r.s.selected, r.file("b.opus"));
    // Such a report can still arrive from the job of an earlier selection, which is why the
    // message carries its path.
    r.send(msg::Peaks_Made{r.file("a.opus"), {0.5f}});
    EXPECT_TRUE(r.s.peaks.empty()) << "peaks of another recording are dropped";
    r.send(msg::Peaks_Made{r.file("b.opus"), {0.5f, 0.25f}});
    EXPECT_EQ(r.s.peaks.size(), 2u);
    EXPECT_EQ(r.s.peaks_path, r.file("b.opus"));
    EXPECT_EQ(r.send(msg::Select{1}).core.kind, Cmd_Kind::None) << "already selected";
    EXPECT_EQ(r.send(msg::Rescan{}).core.kind, Cmd_Kind::Job);
    r.s.scanning = false;
    // `peaks_path` already equals the selected path, so a scan that finds the same recording
    // doesn't make the waveform again.
    EXPECT_EQ(r.send(msg::Scanned{r.s.items}).core.kind, Cmd_Kind::None) << "its peaks are there already";
}

TEST(RecorderUpdate, RenameFromTheList) {
    Recorder r;
    r.add("a.opus");
    r.add("b.opus");
    r.send(msg::Select{0});
    r.send(msg::Rename_Open{});
    ASSERT_TRUE(r.s.rename_open);
    EXPECT_EQ(veska::text_view(r.s.rename_text), "a");

    // The name belongs to b.opus. A refusal keeps the dialog open with its reason and leaves both
    // files where they were.
    veska::text_set(r.s.rename_text, "b");
    EXPECT_EQ(r.send(msg::Rename_Save{}).core.kind, Cmd_Kind::None);
    EXPECT_TRUE(r.s.rename_open);
    EXPECT_EQ(r.s.rename_error, "There's a recording with that name already");
    EXPECT_TRUE(fs::exists(r.file("a.opus")));
    EXPECT_TRUE(fs::exists(r.file("b.opus")));

    // The blank before the dot shows that the text is trimmed before the check; otherwise the name
    // would seem to start with a space and pass.
    veska::text_set(r.s.rename_text, " .hidden ");
    r.send(msg::Rename_Save{});
    EXPECT_EQ(r.s.rename_error, "A name can't start with a dot (it would hide the file)");

    // Blanks at both ends and a typed ".opus" are dropped before the ending is put on, so the file
    // is Interview.opus and not Interview.opus.opus.
    veska::text_set(r.s.rename_text, "  Interview.opus ");
    Cmd ok = r.send(msg::Rename_Save{});
    EXPECT_EQ(ok.core.kind, Cmd_Kind::Job) << "a rescan";
    EXPECT_FALSE(r.s.rename_open);
    EXPECT_EQ(r.s.rename_error, "");
    // The selection is a path, so the rename has to carry it along; with the old path the coming
    // scan would find it gone and clear it.
    EXPECT_EQ(r.s.selected, r.file("Interview.opus"));
    EXPECT_TRUE(fs::exists(r.file("Interview.opus")));
    EXPECT_FALSE(fs::exists(r.file("a.opus")));
}

TEST(RecorderUpdate, NoRenameWhileRecording) {
    Recorder r;
    r.add("a.opus");
    r.send(msg::Select{0});
    r.send(msg::Record{});
    r.send(msg::Rename_Open{});
    EXPECT_FALSE(r.s.rename_open);
}

// Ids come from a serial that only counts up, not from the list's size. After one of two toasts is
// gone the next gets 3, so a late Toast_Done for 1 can't close a newer toast.
TEST(RecorderUpdate, ToastsKeepTheirIdsAndOrder) {
    Recorder r;
    toast_add(r.s, "one", veska::Tone::Neutral);
    toast_add(r.s, "two", veska::Tone::Danger);
    ASSERT_EQ(r.s.toasts.size(), 2u);
    EXPECT_EQ(r.s.toasts[0].id, 1);
    EXPECT_EQ(r.s.toasts[1].id, 2);
    r.send(msg::Toast_Done{1});
    ASSERT_EQ(r.s.toasts.size(), 1u);
    EXPECT_EQ(r.s.toasts[0].text, "two");
    r.send(msg::Toast_Done{1});
    EXPECT_EQ(r.s.toasts.size(), 1u) << "a late close finds nothing";
    EXPECT_EQ(toast_add(r.s, "three", veska::Tone::Neutral)->id, 3);
}

// Model names must match exactly: tiny.en, base.en and small give 0, 1 and 2, while "Base.en" and
// "huge" give -1. Automatic writing-out is on unless the value is exactly "false", so "False" and
// "no" leave it on.
TEST(RecorderUpdate, SpeechSettingsReadAtStart) {
    struct Case {
        const char* text;  // nullptr: no file
        int model;
        bool automatic;
    } cases[] = {
        {nullptr, -1, true},
        {"speech_model = base.en\nspeech_auto = false\n", 1, false},
        {"speech_model = small\nspeech_auto = False\n", 2, true},
        {"speech_model = Base.en\nspeech_auto = no\n", -1, true},
        {"speech_model = huge\n", -1, true},
        {"fps = 30\nspeech_model = tiny.en\n", 0, true},
    };
    for (const Case& c : cases) {
        testkit::Temp_Dir dir;
        State s;
        s.conf_path = (dir.path / "recorder.conf").string();
        // For a null text no file is made, and the reading must then leave the defaults, -1 and
        // true.
        if (c.text) std::ofstream(s.conf_path) << c.text;
        read_speech_settings(s);
        EXPECT_EQ(s.speech_model, c.model) << (c.text ? c.text : "no file");
        EXPECT_EQ(s.speech_auto, c.automatic) << (c.text ? c.text : "no file");
    }
}

// The environment must be set before `init`, which takes its paths from it. A relative
// XDG_CONFIG_HOME is passed over in favour of .config under HOME, where the settings file is put.
TEST(RecorderUpdate, TheStartStateAndItsWatches) {
    testkit::Temp_Dir home;
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    fs::create_directories(home.path / ".config/tanvo");
    std::ofstream(home.path / ".config/tanvo/recorder.conf") << "speech_model = small\n";
    State s = init();
    EXPECT_EQ(s.dir, (home.path / "Recordings").string());
    EXPECT_EQ(s.conf_path, (home.path / ".config/tanvo/recorder.conf").string()) << "a relative XDG_CONFIG_HOME";
    EXPECT_EQ(s.speech_model, 2);
    EXPECT_GT(s.now, 0);
    EXPECT_FALSE(fs::exists(s.dir)) << "the folder is made by the first recording";

    std::vector<veska::Sub<Msg>> subs;
    subscriptions(s, subs);
    EXPECT_EQ(subs.size(), 1u) << "no folder, no folder watch";
    fs::create_directories(s.dir);
    // Emptied before each call, so that each count is of one call's subscriptions.
    subs.clear();
    subscriptions(s, subs);
    EXPECT_EQ(subs.size(), 2u);
    // The cell alone makes the state count as recording; no job is needed for it.
    s.rec_pause = std::make_shared<Pause_Cell>(0);
    subs.clear();
    subscriptions(s, subs);
    EXPECT_EQ(subs.size(), 1u) << "no folder watch while recording";

    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    // With no transcript window open there is just the main window. Its tag 1 stays clear of the
    // transcript windows' tags, which are their id plus 1000.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tag, 1u);
    EXPECT_EQ(out[0].title, "Sound Recorder");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(RecorderUpdate, ARewriteOfTheSameAppearanceKeepsTheTheme) {
    testkit::Temp_Dir cfg;
    ::setenv("XDG_CONFIG_HOME", cfg.path.c_str(), 1);
    fs::create_directories(cfg.path / "tanvo");
    std::ofstream(cfg.path / "tanvo/appearance.conf") << "theme = light\n";
    State s = init();
    // A copy, not a reference, as update may change `theme_name` in place.
    const std::string first = s.theme_name;
    std::ofstream(cfg.path / "tanvo/appearance.conf") << "theme = light\n";
    update(s, msg::Appearance_Changed{});
    EXPECT_EQ(s.theme_name, first);
    std::ofstream(cfg.path / "tanvo/appearance.conf") << "theme = dark\n";
    update(s, msg::Appearance_Changed{});
    EXPECT_NE(s.theme_name, first);
    // The theme and its name must change together, or a later comparison would be made against a
    // theme not in use.
    EXPECT_EQ(s.theme.name, s.theme_name);
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(RecorderUpdate, ASeekWhilePlayingRestartsOnlyAfterTheOldJobIsDone) {
    Recorder r;
    r.add("a.opus");
    // Ten seconds, 480,000 frames, so that the seek to 2.5 s lands inside the recording.
    r.s.items[0].frames = 10 * 48'000;
    r.send(msg::Select{0});
    Cmd play = r.send(msg::Play_Toggle{});
    ASSERT_EQ(play.core.kind, Cmd_Kind::Job);
    // `play_serial` starts at 100 and is raised before use, so the first playback job is 101.
    EXPECT_EQ(play.core.tag, 101u);
    EXPECT_TRUE(r.s.playing);

    // A seek moves the head at once, 2.5 × 48,000 = 120,000, but only cancels the job. The new one
    // waits for Play_Done, so two jobs don't play at the same time.
    Cmd seek = r.send(msg::Seek{2.5f});
    EXPECT_EQ(seek.core.kind, Cmd_Kind::Cancel);
    EXPECT_EQ(seek.core.tag, 101u);
    EXPECT_EQ(r.s.play_pos, 120'000);
    r.send(msg::Play_At{101, 30'000});
    EXPECT_EQ(r.s.play_pos, 120'000) << "the cancelled job's report doesn't move the head back";
    EXPECT_EQ(r.send(msg::Play_Done{99}).core.kind, Cmd_Kind::None) << "another job's end";
    // The end of the job the state was waiting for: playback goes on from the sought place under
    // the next tag.
    Cmd again = r.send(msg::Play_Done{101});
    ASSERT_EQ(again.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(again.core.tag, 102u);
    EXPECT_EQ(r.s.play_tag, 102u);
    r.send(msg::Play_At{101, 1});
    EXPECT_EQ(r.s.play_pos, 120'000) << "an older tag never moves the head";
    r.send(msg::Play_At{102, 130'000});
    EXPECT_EQ(r.s.play_pos, 130'000);

    // Dragging moves the head to 1.0 × 48,000 = 48,000 and sets `scrubbing`. Reports of the job
    // still playing are ignored meanwhile, or the slider would jump away from the pointer.
    r.send(msg::Scrub{1.0f});
    r.send(msg::Play_At{102, 140'000});
    EXPECT_EQ(r.s.play_pos, 48'000) << "not while the slider is dragged";

    r.send(msg::Play_Ended{102});
    EXPECT_FALSE(r.s.playing);
    EXPECT_EQ(r.s.play_pos, 0);
}

TEST(RecorderUpdate, PauseThenPlayAtOnceWaitsForTheOldJob) {
    Recorder r;
    r.add("a.opus");
    r.s.items[0].frames = 48'000;
    r.send(msg::Select{0});
    r.send(msg::Play_Toggle{});
    r.send(msg::Play_At{101, 20'000});
    // Pausing cancels the job, but `play_tag` stays until its Play_Done. That is how the next
    // toggle knows it has to wait.
    EXPECT_EQ(r.send(msg::Play_Toggle{}).core.kind, Cmd_Kind::Cancel) << "pause";
    EXPECT_FALSE(r.s.playing);
    EXPECT_EQ(r.send(msg::Play_Toggle{}).core.kind, Cmd_Kind::Cancel) << "the old job is still ending";
    // The wish to play is kept as a place to start from, the paused head, and Play_Done turns it
    // into a job.
    EXPECT_EQ(r.s.seek_to, 20'000);
    Cmd go = r.send(msg::Play_Done{101});
    EXPECT_EQ(go.core.kind, Cmd_Kind::Job);

    r.send(msg::Play_Ended{102});
    r.send(msg::Play_Done{102});
    // Play_Ended has put the head back to 0, so the end of the 48,000 frames is set by hand.
    r.s.play_pos = 48'000;
    r.send(msg::Play_Toggle{});
    EXPECT_EQ(r.s.play_pos, 0) << "a head at the end starts again from the start";

    // The jobs so far were 101, 102 and, from the toggle just above, 103. The failure has to carry
    // the current tag.
    r.send(msg::Play_Failed{103, "It couldn't be read"});
    EXPECT_FALSE(r.s.playing);
    ASSERT_EQ(r.s.toasts.size(), 1u);
    EXPECT_EQ(r.s.toasts[0].text, "It couldn't be played: It couldn't be read");
    EXPECT_EQ(r.s.toasts[0].tone, veska::Tone::Danger);

    r.send(msg::Record{});
    EXPECT_EQ(r.send(msg::Play_Toggle{}).core.kind, Cmd_Kind::None) << "no playback while recording";
}

TEST(RecorderUpdate, TrimLimitsAndTheFramesItAsksFor) {
    Recorder r;
    r.add("Talk.opus");
    // 480,001 / 48,000 is about 10.0000208, which a float holds only roughly; the way back to
    // frames must still give 480,001.
    r.s.items[0].frames = 480'001;  // not a whole number of 1/48,000 s steps in a float
    r.send(msg::Select{0});
    r.send(msg::Trim_Open{});
    ASSERT_TRUE(r.s.trim_open);
    EXPECT_FLOAT_EQ(r.s.trim_to, 480'001.0f / 48'000.0f);
    // A round end, so the limit is easy to follow: a start of 9.95 would leave 0.05 s, so it is
    // held at 10 − 0.1 = 9.9.
    r.s.trim_to = 10;
    r.send(msg::Trim_From{9.95f});
    EXPECT_FLOAT_EQ(r.s.trim_from, 9.9f);
    // A NaN passes through ordinary limits, as its comparisons are false, so it has to be turned
    // away and the old end kept.
    r.send(msg::Trim_To{std::nanf("")});
    EXPECT_FLOAT_EQ(r.s.trim_to, 10.0f);
    r.send(msg::Trim_From{0});
    r.s.trim_to = 480'001.0f / 48'000.0f;

    Cmd save = r.send(msg::Trim_Save{false});
    EXPECT_FALSE(r.s.trim_open);
    EXPECT_TRUE(r.s.trimming);
    ASSERT_EQ(save.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(save.core.tag, trim_tag);
    // Reads the data the job would be given, without running it: the seconds chosen in the dialog,
    // now as frames.
    const Trim_Job* job = veska::job_peek<Trim_Job>(save.core.data);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->from, 0);
    EXPECT_EQ(job->to, 480'001) << "every last frame is kept";
    EXPECT_FALSE(job->keep_both);
    // `trimming` is still set because no Trimmed has come, so the dialog doesn't open again.
    EXPECT_EQ(r.send(msg::Trim_Open{}).core.kind, Cmd_Kind::None);
    EXPECT_FALSE(r.s.trim_open) << "one trim at a time";
}

// The fields are the path, the made file, the bin's record, the reason and the success flag. A
// made file equal to the path means that the recording was replaced; another path means that both
// were kept.
TEST(RecorderUpdate, WhatATrimReports) {
    Recorder r;
    r.add("Talk.opus");
    const std::string talk = r.file("Talk.opus");
    r.send(msg::Select{0});
    r.s.peaks_path = talk;
    r.s.trimming = true;
    r.send(msg::Trimmed{talk, talk, "/bin/info/Talk.opus.trashinfo", "", true});
    EXPECT_FALSE(r.s.trimming);
    // The path is the same but its sound has changed. Since peaks are known by path, the old ones
    // would otherwise pass as current.
    EXPECT_EQ(r.s.peaks_path, "") << "the waveform is made again";
    r.send(msg::Trimmed{talk, talk, "", "", true});
    r.send(msg::Trimmed{talk, r.file("Talk (trimmed).opus"), "", "", true});
    // With both kept, the selection moves to the new recording.
    EXPECT_EQ(r.s.selected, r.file("Talk (trimmed).opus"));
    r.send(msg::Trimmed{talk, "", "", "it couldn't be read", false});
    ASSERT_EQ(r.s.toasts.size(), 4u);
    EXPECT_EQ(r.s.toasts[0].text, "Trimmed \u2014 the whole recording is in the Rubbish Bin");
    EXPECT_EQ(r.s.toasts[0].undo_record, "/bin/info/Talk.opus.trashinfo");
    EXPECT_EQ(r.s.toasts[0].undo_path, talk);
    // Tells the Undo that a trimmed file now stands at the path and must go aside before the whole
    // recording comes back.
    EXPECT_TRUE(r.s.toasts[0].undo_trim);
    EXPECT_EQ(r.s.toasts[1].undo_record, "") << "no record, no Undo";
    EXPECT_EQ(r.s.toasts[2].text, "Trimmed \u2014 saved as Talk (trimmed)");
    EXPECT_EQ(r.s.toasts[3].text, "Talk couldn't be trimmed: it couldn't be read.");
    EXPECT_EQ(r.s.toasts[3].tone, veska::Tone::Danger);
}

TEST(RecorderUpdate, TheRubbishBinAndItsUndo) {
    Recorder r;
    r.add("a.opus");
    r.add("b.opus");
    r.send(msg::Select{0});
    // Playing, so that the move has something to stop. The Cancel must come before the bin's Job.
    r.send(msg::Play_Toggle{});
    Cmd bin = r.send(msg::Bin_Item{});
    EXPECT_EQ(kinds(bin.core), (std::vector<Cmd_Kind>{Cmd_Kind::Cancel, Cmd_Kind::Job})) << "playback stops first";
    EXPECT_EQ(bin.core.cmds[1].tag, bin_tag);
    EXPECT_TRUE(r.s.binning);
    EXPECT_EQ(r.send(msg::Bin_Item{}).core.kind, Cmd_Kind::None) << "one move at a time";

    Cmd rescan_cmd = r.send(msg::Binned{r.file("a.opus"), "/bin/info/a.opus.trashinfo", "", true});
    EXPECT_EQ(rescan_cmd.core.tag, scan_tag);
    EXPECT_FALSE(r.s.binning);
    EXPECT_EQ(r.s.selected, "");
    // A move that worked but whose record wasn't found: the toast appears without an Undo, as
    // there is nothing to restore from.
    r.send(msg::Binned{r.file("b.opus"), "", "", true});
    r.send(msg::Binned{r.file("b.opus"), "", "Permission denied", false});
    ASSERT_EQ(r.s.toasts.size(), 3u);
    EXPECT_EQ(r.s.toasts[0].text, "a moved to the Rubbish Bin");
    EXPECT_EQ(r.s.toasts[1].undo_record, "");
    EXPECT_EQ(r.s.toasts[2].text, "b couldn't be moved to the Rubbish Bin: Permission denied");

    // Copied, because the Undo removes the toast that holds it.
    const std::int64_t id = r.s.toasts[0].id;
    Cmd undo = r.send(msg::Toast_Undo{id});
    ASSERT_EQ(undo.core.kind, Cmd_Kind::Job);
    // Bringing back uses the same tag as moving away, so both count as the one bin job.
    EXPECT_EQ(undo.core.tag, bin_tag);
    const Undo* u = veska::job_peek<Undo>(undo.core.data);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->record, "/bin/info/a.opus.trashinfo");
    EXPECT_EQ(u->path, r.file("a.opus"));
    // A plain move leaves no file at the path, so nothing has to go aside first.
    EXPECT_FALSE(u->trimmed);
    EXPECT_EQ(r.s.toasts.size(), 2u) << "the toast goes at once";
    EXPECT_EQ(r.send(msg::Toast_Undo{id}).core.kind, Cmd_Kind::None) << "already gone";

    r.s.scanning = false;
    r.send(msg::Unbinned{r.file("a.opus"), "", true});
    // A recording brought back is selected again, before a scan has listed it.
    EXPECT_EQ(r.s.selected, r.file("a.opus"));
    r.send(msg::Unbinned{r.file("a.opus"), "something else has its name there now", false});
    EXPECT_EQ(r.s.toasts.back().text, "a couldn't be brought back: something else has its name there now");
}

TEST(RecorderUpdate, TheRowMenuSelectsItsRowAndClosesOnAnAction) {
    Recorder r;
    r.add("a.opus");
    r.add("b.opus");
    r.send(msg::Select{0});
    r.send(msg::Play_Toggle{});
    EXPECT_EQ(r.send(msg::Ctx_Open{5}).core.kind, Cmd_Kind::None);
    EXPECT_FALSE(r.s.menu_open);
    // A second click on the playing recording's row must not interrupt it, so no selection is made
    // and no command given.
    EXPECT_EQ(r.send(msg::Ctx_Open{0}).core.kind, Cmd_Kind::None) << "the selected row only opens the menu";
    EXPECT_TRUE(r.s.playing);
    Cmd other = r.send(msg::Ctx_Open{1});
    // Opening the menu on another row selects it first: one Cancel for the playback, then the
    // Cancel and Job that a new selection's peaks need.
    EXPECT_EQ(kinds(other.core), (std::vector<Cmd_Kind>{Cmd_Kind::Cancel, Cmd_Kind::Cancel, Cmd_Kind::Job}));
    EXPECT_EQ(r.s.selected, r.file("b.opus"));
    EXPECT_FALSE(r.s.playing);
    EXPECT_TRUE(r.s.menu_open);
    EXPECT_EQ(r.s.menu_row, 1);
    // The action closes the menu itself, without a Ctx_Close, so the menu doesn't stay open over
    // the dialog.
    r.send(msg::Rename_Open{});
    EXPECT_FALSE(r.s.menu_open);
    EXPECT_TRUE(r.s.rename_open);
}

TEST(RecorderUpdate, OpenFolderMakesTheFolder) {
    Recorder r;
    Cmd c = r.send(msg::Open_Folder{});
    // The fixture only named the folder, so it was made while the message was handled, before the
    // returned command could run.
    EXPECT_TRUE(fs::is_directory(r.s.dir));
    EXPECT_NE(c.core.kind, Cmd_Kind::None);
}

// Writing recordings out: the helper's answer lines and how the words are joined; the job
// against a scripted stand-in helper (what it is fed, its errors, a helper that dies or
// hangs, a stop), and once the real tanvo-transcribe on a stand-in model; the queue as the
// update step drives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/testing/sound.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
using namespace recorder_testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using veska::Cmd_Kind;

namespace {

// A home whose speech folder holds small files at the table's sizes, so speech to text is
// ready with model 0, and a stand-in helper script written per test.
struct Speech_Home {
    // Comes before speech and talk, whose initialisers build on its path.
    testkit::Temp_Dir tmp;
    fs::path speech = tmp.path / "data/tanvo/speech";
    std::string talk = (tmp.path / "Talk.opus").string();
    Speech_Home() {
        ::setenv("HOME", tmp.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (tmp.path / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp.path / "config").c_str(), 1);
        // The folder has to exist before the first row(), which writes a file into it.
        fs::create_directories(speech);
        speechcore::Model_Table t;
        t.voice_finder = row("silero", "finder.bin", 100, "");
        t.models = {row("tiny.en", "quick.bin", 200, "en"), row("base.en", "balanced.bin", 300, "en"),
                    row("small", "best.bin", 400, "auto")};
        speechcore::use_models(t);
    }
    // The helper's path is unset too, so that a later test doesn't pick up a script from a folder
    // that belonged to this one.
    ~Speech_Home() {
        speechcore::use_models(speechcore::published_models());
        ::unsetenv("TANVO_TRANSCRIBE");
    }
    // Writes the file while building its entry, so the size in the table and the size on disk
    // agree from the start.
    speechcore::Speech_Model row(std::string name, std::string file, std::int64_t size, std::string lang) {
        std::ofstream(speech / file, std::ios::binary) << std::string(std::size_t(size), 'x');
        return {name, name, "", file, "/" + file, std::string(64, '0'), size, lang};
    }
    // A helper that keeps its arguments and the bytes it was fed, then runs `then`.
    void helper(const std::string& then) {
        // The script's cat reads until its input ends, so `then` runs only after the recorder has
        // closed the pipe. Each argument is kept on a line of its own, which lets a test compare
        // them exactly.
        const fs::path script = tmp.path / "helper.sh";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" > '" << (tmp.path / "args").string() << "'\n"
                              << "cat > '" << (tmp.path / "fed").string() << "'\n"
                              << then << "\n";
        // The script is started by its path, which needs the execute permission. Its stream has
        // already closed with the statement above; Linux refuses to run a file that is still open
        // for writing.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("TANVO_TRANSCRIBE", script.c_str(), 1);
    }
    // Gives 0 when no helper has run, so a missing file fails a comparison instead of throwing.
    std::uintmax_t fed() const { return fs::exists(tmp.path / "fed") ? fs::file_size(tmp.path / "fed") : 0; }
};

// Runs a transcription job to its end and hands back its report; nothing is fed to update, so the
// state still counts the job as running. A missing report gives a default one, and the caller's
// checks fail without reading past an empty vector.
msg::Tx_Finished run_job(State& s, Cmd c, std::vector<msg::Tx_Progress>* progress = nullptr) {
    EXPECT_EQ(c.core.kind, Cmd_Kind::Job);
    Running_Job j(std::move(c));
    EXPECT_TRUE(j.finish(120s));
    if (progress) *progress = j.all<msg::Tx_Progress>();
    auto f = j.all<msg::Tx_Finished>();
    EXPECT_EQ(f.size(), 1u) << "exactly one end report";
    (void)s;
    return f.empty() ? msg::Tx_Finished{} : f[0];
}

// The 48,000 frames are one second at Opus's 48 kHz; the path need not exist.
Item item_of(const std::string& path) {
    return {.path = path, .name = display_name(path), .date = 1, .frames = 48'000, .text = {}};
}

}  // namespace

TEST(RecorderTxLines, SegmentsJoinedAsTheyCame) {
    // The pause is measured from the last segment kept, not from a dropped note. In the first case
    // [music] is dropped and 310 - 150 = 160 gives a space; in the second 350 - 150 = 200 starts a
    // paragraph; in the third 349 - 150 = 199 is just short of one.
    struct Case {
        std::vector<std::string> lines;
        std::string joined;
    } cases[] = {
        {{"SEG 0 150  Hello there. ", "SEG 150 300 [music]", "SEG 310 600 And more."}, "Hello there. And more."},
        {{"SEG 0 150 Hello there.", "SEG 150 300 (coughs)", "SEG 350 600 And more."}, "Hello there.\n\nAnd more."},
        {{"SEG 0 150 One", "SEG 349 400 two"}, "One two"},
        {{"SEG 1a 150 skipped", "SEG 0", "SEG 0 5", "SEG 0 5 kept", "SEG  0 5 skipped"}, "kept"},
        {{"SEG 0 10 ", "SEG 0 10 (  )", "SEG 20 30 [x]"}, ""},
        {{"SEG 0 10 caf\xC3\xA9 \xFF!"}, "caf\xC3\xA9 \xEF\xBF\xBD!"},
    };
    // The fourth case mixes one good line with malformed or wordless ones: they add no text and
    // raise no error. In the last, the two bytes of the accented letter pass, and the lone \xFF
    // becomes U+FFFD.
    for (const Case& c : cases) {
        Tx_Answers a;
        for (const auto& l : c.lines) EXPECT_EQ(tx_answer_line(a, l), -1) << l;
        EXPECT_EQ(tx_join(a.segments), c.joined);
        EXPECT_FALSE(a.done);
    }
}

TEST(RecorderTxLines, ProgressDoneAndErrors) {
    Tx_Answers a;
    EXPECT_EQ(tx_answer_line(a, "PROGRESS 42"), 42);
    EXPECT_EQ(tx_answer_line(a, "PROGRESS 250"), 100);
    // Characters other than digits are passed over, so 9 and 9 are read as 99.
    EXPECT_EQ(tx_answer_line(a, "PROGRESS 9x9%"), 99);
    // A line shorter than four characters is ignored.
    EXPECT_EQ(tx_answer_line(a, "PRO"), -1);
    tx_answer_line(a, "LANG de");
    tx_answer_line(a, "DONE ");
    EXPECT_FALSE(a.done) << "only exactly DONE";
    // With neither an exact DONE nor an ERR line, the end counts as premature.
    EXPECT_EQ(tx_error_text(a), "speech to text stopped part way");
    tx_answer_line(a, "DONE");
    EXPECT_TRUE(a.done);

    // The character after "ERR " alone picks the text, and the helper's own wording is not shown.
    // Codes 2 and 4 have texts of their own; 1, 3 and a missing code share the general one.
    struct Case {
        std::string line, text;
    } cases[] = {
        {"ERR 2 the speech model wouldn't load",
         "the speech model couldn't be loaded \u2014 choose it again in Speech to text"},
        {"ERR 4 no sound", "there's no sound in it"},
        {"ERR 1 out of memory", "speech to text failed"},
        {"ERR 3 no --model", "speech to text failed"},
        {"ERR ", "speech to text failed"},
    };
    for (const Case& c : cases) {
        Tx_Answers e;
        tx_answer_line(e, c.line);
        EXPECT_TRUE(e.error);
        EXPECT_EQ(tx_error_text(e), c.text) << c.line;
    }
}

TEST(RecorderTxLines, StereoIsAveragedMonoPassesUnchanged) {
    std::vector<float> mono;
    // Three stereo frames: (1 + 0) / 2 = 0.5, (-0.5 + 0.5) / 2 = 0 and (0.25 + 0.75) / 2 = 0.5.
    // These values are exact in binary, so comparing for equality is sound.
    const float stereo[] = {1.0f, 0.0f, -0.5f, 0.5f, 0.25f, 0.75f};
    tx_mix_down(stereo, 2, mono);
    EXPECT_EQ(mono, (std::vector<float>{0.5f, 0.0f, 0.5f}));
    // The same vector is used again, so it also has to grow from three values to six.
    tx_mix_down(stereo, 1, mono);
    EXPECT_EQ(mono, std::vector<float>(std::begin(stereo), std::end(stereo)));
}

TEST(RecorderTranscribe, TheHelperIsFedAThirdOfTheSamplesAndItsWordsAreKept) {
    Speech_Home h;
    // Two channels, so the mixing to mono is exercised; the DATE tag is there to be found again
    // after the words are written.
    ASSERT_TRUE(write_opus(h.talk, 48'000, {{"DATE", "2024-03-05T14:05:00"}}, 2));
    // The note is dropped, so the pause runs from 150 to 420; that is 270, hence the blank line in
    // the expected transcript.
    h.helper(
        "echo 'PROGRESS 30'; echo 'LANG en'; echo 'SEG 0 150  Hello there. '; echo 'SEG 150 300 [music]';"
        " echo 'SEG 420 600 And more.'; echo 'PROGRESS 100'; echo DONE");
    State s = init();
    s.speech_model = 0;
    // The Transcribe message names no file: it acts on the selected recording.
    s.selected = h.talk;
    s.items = {item_of(h.talk)};
    Cmd c = update(s, Msg{msg::Transcribe{}});
    // The first job takes tx_first_tag itself, and each later one the next number.
    EXPECT_EQ(s.tx_job, (std::uint64_t(1) << 32) + 1);
    EXPECT_EQ(s.tx_path, h.talk);
    std::vector<msg::Tx_Progress> progress;
    const msg::Tx_Finished f = run_job(s, std::move(c), &progress);
    EXPECT_TRUE(f.ok) << f.reason;
    EXPECT_EQ(f.path, h.talk);
    EXPECT_EQ(f.tag, s.tx_job);
    // Only the PROGRESS lines are passed on as they come; LANG and SEG lines send no message.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].percent, 30);
    EXPECT_EQ(progress[1].percent, 100);
    // That is 64,000 bytes at 4 bytes a float. Stereo doesn't double it, because the channels are
    // averaged before the rate is lowered.
    EXPECT_EQ(h.fed(), 16'000u * 4) << "48,000 frames give 16,000 floats at 16 kHz";
    EXPECT_EQ(transcript_read(h.talk), "Hello there.\n\nAnd more.");
    // The language comes from the model's row in the table, here "en".
    EXPECT_EQ(bytes_of(h.tmp.path / "args"), "--model\n" + (h.speech / "quick.bin").string() + "\n--vad\n" +
                                                 (h.speech / "finder.bin").string() + "\n--language\nen\n");
    // The words are kept in the recording itself, so its earlier tags must survive the rewriting.
    const auto kept = comments(h.talk);
    EXPECT_NE(std::ranges::find(kept, "DATE=2024-03-05T14:05:00"), kept.end());

    // The update takes the report in: a rescan for the words, then the slot frees.
    Cmd after = update(s, Msg{f});
    EXPECT_EQ(after.core.kind, Cmd_Kind::Job) << "the rescan";
    EXPECT_TRUE(s.toasts.empty());
    // Tx_Finished carries the result, but the slot stays taken until Tx_Done with the same tag
    // arrives.
    update(s, Msg{msg::Tx_Done{f.tag}});
    EXPECT_EQ(s.tx_job, 0u);
    EXPECT_TRUE(s.tx_path.empty());
}

TEST(RecorderTranscribe, FailuresAreReportedAndLeaveTheFileAsItWas) {
    Speech_Home h;
    ASSERT_TRUE(write_opus(h.talk, 24'000));
    // The whole file is compared, so even a changed tag would be noticed.
    const std::string before = bytes_of(h.talk);
    // In the first case reading stops at ERR, so the DONE after it doesn't count. "exit 0" shows
    // that a clean exit is no substitute for DONE. The 'DO' has no newline and is never taken as a
    // line. The last case ends properly, but a note alone leaves no words.
    struct Case {
        std::string then, reason;
    } cases[] = {
        {"echo 'SEG 0 10 lost'; echo 'ERR 2 the speech model wouldn'\\''t load'; echo DONE; exit 2",
         "the speech model couldn't be loaded \u2014 choose it again in Speech to text"},
        {"echo 'ERR 4 no sound'; exit 4", "there's no sound in it"},
        {"echo 'ERR 1 out of memory'; exit 1", "speech to text failed"},
        {"exit 0", "speech to text stopped part way"},
        {"echo 'SEG 0 10 half a line'; printf 'DO'", "speech to text stopped part way"},
        {"echo 'SEG 0 10 [inaudible]'; echo DONE", "no speech was heard in it"},
    };
    for (const Case& c : cases) {
        // Each case gets a new script and a new state, so the slot is free and the toast counted
        // below is its own.
        h.helper(c.then);
        State s = init();
        s.speech_model = 0;
        Cmd cmd = tx_enqueue(s, h.talk);
        const msg::Tx_Finished f = run_job(s, std::move(cmd));
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.reason, c.reason) << c.then;
        EXPECT_EQ(bytes_of(h.talk), before);
        update(s, Msg{f});
        ASSERT_EQ(s.toasts.size(), 1u);
        // The name in the toast is the file's name without its folder and extension, and the
        // reason is set into the sentence as it stands.
        EXPECT_EQ(s.toasts[0].text, "Talk couldn't be written out: " + c.reason + ".");
        EXPECT_EQ(s.toasts[0].tone, veska::Tone::Danger);
    }
}

TEST(RecorderTranscribe, AHelperThatDiesWhileFedIsReadAndTheRecorderLives) {
    Speech_Home h;
    // Thirty seconds in mono make 30 × 16,000 × 4 = 1,920,000 bytes, far more than a pipe holds by
    // default on Linux, so the feeding can't finish before the helper is gone.
    ASSERT_TRUE(write_opus(h.talk, 30 * 48'000, {}, 1, Sound::Noise));
    // It reads nothing and ends at once: the feeding meets a closed pipe.
    const fs::path script = h.tmp.path / "early.sh";
    // Written here and not through helper(), whose script would read all its input first.
    std::ofstream(script) << "#!/bin/sh\necho 'ERR 2 the speech model wouldn'\\''t load'\nexit 2\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("TANVO_TRANSCRIBE", script.c_str(), 1);
    State s = init();
    s.speech_model = 0;
    // A failed write ends only the feeding. The answers are still read, which is how the helper's
    // own reason gets through.
    const msg::Tx_Finished f = run_job(s, tx_enqueue(s, h.talk));
    EXPECT_EQ(f.reason, "the speech model couldn't be loaded \u2014 choose it again in Speech to text");
}

TEST(RecorderTranscribe, MissingPiecesFailWithTheirTexts) {
    Speech_Home h;
    State s = init();
    s.speech_model = 0;
    ::setenv("TANVO_TRANSCRIBE", (h.tmp.path / "nowhere").c_str(), 1);
    // The recording is a good one, so the missing helper is the only thing that can fail here.
    ASSERT_TRUE(write_opus(h.talk, 48'000));
    EXPECT_EQ(run_job(s, tx_enqueue(s, h.talk)).reason, "speech to text couldn't be started");
    h.helper("echo DONE");
    // The slot was never freed, as no Tx_Done was fed in; in the old state the next recording
    // would only have been queued.
    s = init();
    s.speech_model = 0;
    // The helper is in order this time. The job opens the recording before it starts the helper,
    // so this ends earlier than the case above.
    std::ofstream(h.tmp.path / "Noise.opus") << "not an Opus file";
    EXPECT_EQ(run_job(s, tx_enqueue(s, (h.tmp.path / "Noise.opus").string())).reason, "it couldn't be read");
}

TEST(RecorderTranscribe, AStopEndsAHangingHelperQuietly) {
    Speech_Home h;
    ASSERT_TRUE(write_opus(h.talk, 48'000));
    const fs::path started = h.tmp.path / "answering";
    // `exec` turns the shell into the sleep, so killing the helper's pid ends the sleep too and no
    // child stays behind holding the pipe.
    h.helper("echo 'PROGRESS 5'; touch '" + started.string() + "'; exec sleep 600");
    State s = init();
    s.speech_model = 0;
    Running_Job j(tx_enqueue(s, h.talk));
    // The file appears only after the helper has read all its input, so the stop arrives while the
    // job waits for answers, not while it feeds.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(started); }, 60s));
    const auto t0 = std::chrono::steady_clock::now();
    j.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "the helper was killed, not waited for";
    j.take();
    auto f = j.all<msg::Tx_Finished>();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_FALSE(f[0].ok);
    // An empty reason with ok false is how a stop is told from a failure.
    EXPECT_EQ(f[0].reason, "");
    update(s, Msg{f[0]});
    EXPECT_TRUE(s.toasts.empty()) << "a stopped one shows nothing";
}

TEST(RecorderTranscribe, TheQueueRunsOneAtATime) {
    Speech_Home h;
    State s = init();
    s.speech_model = 0;
    // These files are never created: the commands are only looked at, not run, so the test covers
    // the queue alone.
    const std::string a = h.tmp.path / "A.opus", b = h.tmp.path / "B.opus", c = h.tmp.path / "C.opus",
                      d = h.tmp.path / "D.opus";
    s.items = {item_of(a), item_of(b), item_of(c), item_of(d)};
    s.selected = a;
    EXPECT_EQ(update(s, Msg{msg::Transcribe{}}).core.kind, Cmd_Kind::Job);
    const std::uint64_t first = s.tx_job;
    EXPECT_EQ(update(s, Msg{msg::Transcribe{}}).core.kind, Cmd_Kind::None) << "running already";
    // The slot is taken, so each of these only waits, and the second b is refused because it is
    // already in the queue.
    for (const auto& p : {b, c, d, b}) EXPECT_EQ(tx_enqueue(s, p).core.kind, Cmd_Kind::None);
    EXPECT_EQ(s.tx_queue, (std::vector<std::string>{b, c, d})) << "none twice";

    // Progress is matched by tag, so a late message from another job can't move the bar of this
    // one.
    update(s, Msg{msg::Tx_Progress{first + 7, 50}});
    EXPECT_EQ(s.tx_percent, 0) << "another job's progress";
    update(s, Msg{msg::Tx_Progress{first, 50}});
    EXPECT_EQ(s.tx_percent, 50);

    // Stop on a waiting one only takes it out.
    s.selected = c;
    // What a stop does depends on the selection: c is waiting and has no job to cancel.
    EXPECT_EQ(update(s, Msg{msg::Tx_Stop{}}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(s.tx_queue, (std::vector<std::string>{b, d}));
    // On the running one it cancels, and the next starts after its end.
    s.selected = a;
    Cmd stop = update(s, Msg{msg::Tx_Stop{}});
    EXPECT_EQ(stop.core.kind, Cmd_Kind::Cancel);
    EXPECT_EQ(stop.core.tag, first);
    // The slot stays taken after the cancel, so that no second helper starts while the first is
    // still ending.
    EXPECT_EQ(s.tx_job, first) << "cleared by its end";
    EXPECT_EQ(update(s, Msg{msg::Tx_Done{first + 1}}).core.kind, Cmd_Kind::None) << "not the running job";
    // The end of the right job frees the slot and starts b at once, with a new tag and the
    // percentage back at 0.
    Cmd next = update(s, Msg{msg::Tx_Done{first}});
    EXPECT_EQ(next.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(s.tx_job, first + 1);
    EXPECT_EQ(s.tx_path, b);
    EXPECT_EQ(s.tx_percent, 0);

    // Speech off: the queue goes, the running one is stopped.
    s.speech_pick = 0;
    Cmd off = update(s, Msg{msg::Speech_Apply{}});
    EXPECT_TRUE(s.tx_queue.empty());
    EXPECT_EQ(off.core.kind, Cmd_Kind::Cancel);
    EXPECT_EQ(off.core.tag, first + 1);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "Speech to text is off, and its model removed");
    // The last end finds an empty queue, so it frees the slot and starts nothing.
    EXPECT_EQ(update(s, Msg{msg::Tx_Done{first + 1}}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(s.tx_job, 0u);
}

TEST(RecorderTranscribe, WithoutAReadyModelTheDialogOpensAndTheRecordingWaits) {
    Speech_Home h;
    State s = init();
    s.items = {item_of(h.talk)};
    s.selected = h.talk;
    EXPECT_EQ(update(s, Msg{msg::Transcribe{}}).core.kind, Cmd_Kind::None);
    EXPECT_TRUE(s.speech_dialog_open);
    // The recording is remembered in speech_then, apart from the queue, until the dialog settles
    // whether there will be a model.
    EXPECT_EQ(s.speech_then, h.talk);
    EXPECT_TRUE(s.tx_queue.empty());
    // Choosing a model that is there carries it out.
    s.speech_pick = 1;
    Cmd go = update(s, Msg{msg::Speech_Apply{}});
    EXPECT_EQ(go.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(s.tx_path, h.talk);
    EXPECT_TRUE(s.speech_then.empty());

    // Cancelling the dialog outside a download drops the waiting one; a failed download too.
    State t = init();
    t.speech_model = -1;
    t.items = {item_of(h.talk)};
    t.selected = h.talk;
    update(t, Msg{msg::Transcribe{}});
    update(t, Msg{msg::Speech_Cancel{}});
    EXPECT_TRUE(t.speech_then.empty());
    update(t, Msg{msg::Transcribe{}});
    // Set by hand to stand for a running download; closing the dialog then only hides it, and the
    // recording goes on waiting.
    t.fetching = true;
    update(t, Msg{msg::Speech_Cancel{}});
    EXPECT_EQ(t.speech_then, h.talk) << "kept while the download runs";
    // A cancelled download brings no model, so the waiting recording is dropped, and without a
    // toast.
    update(t, Msg{msg::Fetched{0, std::string(speechcore::fetch_cancelled), false}});
    EXPECT_TRUE(t.speech_then.empty());
    EXPECT_TRUE(t.toasts.empty());

    // Files missing: a queued one is dropped rather than started.
    State u = init();
    u.speech_model = 0;
    // The chosen model's own file is still there: the missing voice finder alone makes speech not
    // ready.
    fs::remove(h.speech / "finder.bin");
    EXPECT_EQ(tx_enqueue(u, h.talk).core.kind, Cmd_Kind::None);
    EXPECT_TRUE(u.tx_queue.empty());
    EXPECT_EQ(u.tx_job, 0u);
}

TEST(RecorderTranscribe, TheRealHelperReadsEverythingAndAnswersInItsProtocol) {
    Speech_Home h;
    // The helper is looked for beside the test's own folder: from the running program two levels
    // up, then into bin.
    const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin/tanvo-transcribe";
    ASSERT_TRUE(fs::exists(helper)) << helper;
    const fs::path model = h.speech / "quick.bin";
    // The script writes its model over the filler in quick.bin, so the table's first row now
    // points to a file the helper can load.
    const auto made = testkit::run(
        {"python3", (testkit::source_dir() / "apps/transcribe/tests/stand_in_model.py").string(), model.string()}, {},
        120s);
    ASSERT_EQ(made.status, 0) << made.output;
    // The shared table is read-only, so a copy is changed and put in its place. The size has to
    // follow the new file, or the row would no longer describe what is on disk.
    speechcore::Model_Table t = *speechcore::models();
    t.models[0].size = std::int64_t(fs::file_size(model));
    speechcore::use_models(t);
    ::setenv("TANVO_TRANSCRIBE", helper.c_str(), 1);
    ASSERT_TRUE(write_opus(h.talk, 3 * 48'000, {}, 2));
    const std::string before = bytes_of(h.talk);
    State s = init();
    s.speech_model = 0;
    // The model loads and the whole recording is read; the voice finder here is no real
    // one, which the helper reports on its one ERR line once it has read its input.
    const msg::Tx_Finished f = run_job(s, tx_enqueue(s, h.talk));
    EXPECT_FALSE(f.ok);
    // The general text shows that the code was neither 2 nor 4, so the model did load and sound
    // was found.
    EXPECT_EQ(f.reason, "speech to text failed");
    EXPECT_EQ(bytes_of(h.talk), before);

    // Without a model file it loads nothing: code 2.
    fs::remove(model);
    // The filler has the size the table expects, so the queue still starts the job and the helper
    // itself has to refuse the model.
    std::ofstream(model, std::ios::binary) << std::string(std::size_t(t.models[0].size), 'x');
    // A new state again, because the slot of the last run was never freed.
    s = init();
    s.speech_model = 0;
    EXPECT_EQ(run_job(s, tx_enqueue(s, h.talk)).reason,
              "the speech model couldn't be loaded \u2014 choose it again in Speech to text");
}

TEST(RecorderTranscribe, ANewRecordingIsQueuedByItselfOnlyWhenAskedAndReady) {
    Speech_Home h;
    // Three things are needed together: a model that is ready, the automatic setting, and at least
    // one frame recorded. The first case has them all, and each of the others lacks one.
    struct Case {
        int model;
        bool automatic;
        std::int64_t frames;
        bool queued;
    } cases[] = {{0, true, 48'000, true}, {0, false, 48'000, false}, {-1, true, 48'000, false}, {0, true, 0, false}};
    for (const Case& c : cases) {
        State s = init();
        s.speech_model = c.model;
        s.speech_auto = c.automatic;
        // The command is not run, so the saved recording need not exist.
        Cmd cmd = update(s, Msg{msg::Rec_Saved{h.talk, c.frames, ""}});
        EXPECT_EQ(cmd.core.kind == Cmd_Kind::Job, c.queued) << c.model << c.automatic << c.frames;
        EXPECT_EQ(s.tx_path == h.talk, c.queued);
    }
    // Ready in the settings but its files gone: not queued.
    fs::remove(h.speech / "quick.bin");
    State s = init();
    s.speech_model = 0;
    // The readiness is looked up on disk at this moment, not taken from the settings.
    EXPECT_EQ(update(s, Msg{msg::Rec_Saved{h.talk, 48'000, ""}}).core.kind, Cmd_Kind::None);
    EXPECT_TRUE(s.tx_queue.empty());
}

TEST(RecorderTranscribe, TheFileBeingWrittenOutIsLeftAloneAndAWaitingOneLeavesTheQueue) {
    Speech_Home h;
    State s = init();
    s.speech_model = 0;
    const std::string a = (h.tmp.path / "A.opus").string(), b = (h.tmp.path / "B.opus").string();
    s.items = {item_of(a), item_of(b)};
    (void)tx_enqueue(s, a);
    (void)tx_enqueue(s, b);
    // The first recording took the free slot at once, which leaves b waiting in the queue.
    ASSERT_EQ(s.tx_path, a);
    s.selected = a;
    // Each of these would change or move the file that the job is reading and will write its words
    // into. The message's index in a failed check tells which one got through.
    for (Msg m : {Msg{msg::Rename_Open{}}, Msg{msg::Trim_Open{}}, Msg{msg::Trim_Save{}}, Msg{msg::Bin_Item{}}})
        EXPECT_EQ(update(s, m).core.kind, Cmd_Kind::None) << m.index();
    EXPECT_FALSE(s.rename_open);
    EXPECT_FALSE(s.trim_open);
    EXPECT_FALSE(s.trimming);
    EXPECT_FALSE(s.binning);

    // A waiting one that goes to the Rubbish Bin is not written out after it.
    s.selected = b;
    // b isn't being read by a job, so it may be moved; it leaves the queue in the same update,
    // before its turn can come.
    EXPECT_EQ(update(s, Msg{msg::Bin_Item{}}).core.kind, Cmd_Kind::Job);
    EXPECT_TRUE(s.tx_queue.empty());
}

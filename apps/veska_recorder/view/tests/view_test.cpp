// The main window's rules that the drawing follows (bar heights in decibels, the meter's 64
// slots, the waveform's 72 columns, the clock, the state line, the silence hint), and the
// window built into a tree: what it shows and which shortcuts it declares in each state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "apps/veska_recorder/core/state.hpp"
#include "testkit/testkit.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_recorder;

// The scale runs from -50 dB at the bottom to 0 dB at the top. A peak of 0.1 is -20 dB, so its bar
// is (-20 + 50) / 50 = 0.6 high, and 0.0316228 is -30 dB and gives 0.4. Silence, negative peaks
// and NaN land on the floor of 0.04, and 2.0 is held at 1.
TEST(RecorderView, BarHeightsFollowTheLevelInDecibels) {
    struct Case {
        float peak, want;
    } cases[] = {
        {1.0f, 1.0f},  {2.0f, 1.0f},   {0.1f, 0.6f},           {0.0031623f, 0.04f}, {0.001f, 0.04f},
        {0.0f, 0.04f}, {-0.5f, 0.04f}, {std::nanf(""), 0.04f}, {0.0316228f, 0.4f},
    };
    // The tolerance takes up float rounding in the logarithm, and the peak is printed because it
    // tells which row failed.
    for (const Case& c : cases) EXPECT_NEAR(bar_height(c.peak), c.want, 1e-4f) << c.peak;
}

TEST(RecorderView, TheMeterShowsTheNewest64LevelsAtTheRight) {
    std::vector<std::optional<float>> slots = meter_slots({});
    ASSERT_EQ(slots.size(), 64u);
    for (const auto& v : slots) EXPECT_FALSE(v) << "64 empty slots before any level";
    slots = meter_slots({0.5f});
    EXPECT_EQ(slots[63], 0.5f) << "only the rightmost bar moves";
    EXPECT_FALSE(slots[62]);
    std::vector<float> many(100);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = float(i);
    // Each level equals its own index, so a slot's value tells which level landed there. Of 100
    // levels the last 64 stay: slot 0 gets level 100 - 64 = 36 and slot 63 the newest, 99.
    slots = meter_slots(many);
    EXPECT_EQ(slots[0], 36.0f);
    EXPECT_EQ(slots[63], 99.0f);
}

TEST(RecorderView, TheWaveformFoldsPeaksInto72Columns) {
    // No peaks still gives 72 zeros, not an empty vector, because the drawing loop indexes the
    // columns by number.
    EXPECT_EQ(shape_columns({}), std::vector<float>(72, 0.0f));
    // Fewer peaks than columns: each column takes at least one peak while there are some.
    std::vector<float> few = {0.1f, 0.9f, 0.3f};
    // Column i starts at peak 3 * i / 72 in whole numbers, so three peaks spread over 24 columns
    // each: 0 to 23 show the first, 24 to 47 the second, and 48 to 71 the third.
    std::vector<float> cols = shape_columns(few);
    EXPECT_EQ(cols[0], 0.1f);
    EXPECT_EQ(cols[24], 0.9f);
    EXPECT_EQ(cols[71], 0.3f);
    // More: every peak lands in exactly one column, the loudest of its range wins.
    std::vector<float> many(144, 0.0f);
    // With 144 peaks each column covers two: column 1 takes peaks 2 and 3, column 71 takes 142 and
    // 143. The loud peaks sit in the second place of their pairs, so a column that read just its
    // first peak would fail here.
    many[3] = 0.7f;
    many[143] = 0.2f;
    cols = shape_columns(many);
    EXPECT_EQ(cols[1], 0.7f);
    EXPECT_EQ(cols[0], 0.0f);
    EXPECT_EQ(cols[71], 0.2f);
}

// The state is built up step by step on one object: no pause cell means idle, a cell holding 0
// means recording, and a cell holding 1 means paused.
TEST(RecorderView, TheHeaderFollowsTheRecording) {
    State s;
    EXPECT_EQ(state_line(s), "Ready to record");
    EXPECT_EQ(clock_text(s.rec_frames), "0:00.0");
    s.rec_pause = std::make_shared<Pause_Cell>(0);
    EXPECT_EQ(state_line(s), "Recording");
    s.rec_pause->store(1);
    EXPECT_EQ(state_line(s), "Paused");
    // The cell still says paused here, so this proves that stopping wins over both of the other
    // recording states.
    s.rec_stopping = true;
    EXPECT_EQ(state_line(s), "Keeping it\u2026");
    // The clock cuts tenths off and never rounds up. At 48'000 frames a second, 4800 frames are
    // exactly one tenth, and 3'000'000 are 62.5 seconds.
    EXPECT_EQ(clock_text(4800), "0:00.1");
    EXPECT_EQ(clock_text(3'000'000), "1:02.5");
    // One frame short of 1:00:01, the largest remainder a second can have: it has to read .9 and
    // must not carry into the seconds.
    EXPECT_EQ(clock_text(172'800'000 + 47'999), "1:00:00.9");
}

// The rows sit on both edges of the rule: 143'999 frames is one short of three seconds, and a peak
// of exactly 0.0005 already counts as sound because the comparison is strict. The paused row is
// long and silent, so the pause alone keeps the hint away.
TEST(RecorderView, TheSilenceHintNeedsThreeQuietSeconds) {
    struct Case {
        std::int64_t frames;
        float peak;
        bool paused, want;
    } cases[] = {
        {143'999, 0, false, false},       {144'000, 0, false, true}, {144'000, 0.0004f, false, true},
        {144'000, 0.0005f, false, false}, {500'000, 0, true, false},
    };
    for (const Case& c : cases) {
        State s;
        s.rec_pause = std::make_shared<Pause_Cell>(c.paused ? 1 : 0);
        s.rec_frames = c.frames;
        s.rec_peak = c.peak;
        EXPECT_EQ(silence_hint(s), c.want) << c.frames << " " << c.peak << " " << c.paused;
    }
    // Ten seconds with no pause cell: long enough and silent, so just the missing recording can
    // hold the hint back.
    State idle;
    idle.rec_frames = 500'000;
    EXPECT_FALSE(silence_hint(idle)) << "never without a recording";
}

// Either field is enough for a match and letter case doesn't count. An empty query matches, so an
// opened but still blank search hides nothing.
TEST(RecorderView, SearchMatchesNamesAndKeptWords) {
    const Item it{.name = "Interview Tuesday", .text = "We talked about the Budget"};
    EXPECT_TRUE(matches_search(it, ""));
    EXPECT_TRUE(matches_search(it, "interview"));
    EXPECT_TRUE(matches_search(it, "BUDGET"));
    EXPECT_FALSE(matches_search(it, "holiday"));
}

namespace {

// The main window built into a tree without a surface: its texts and the shortcuts it
// declared in that pass.
struct Window_Tree {
    // The same tree is reused by each build call, so a test can change the state and build again
    // as a running window would, and then check what the new pass shows.
    veska::Ui ui{std::pmr::get_default_resource()};
    // The order matters: the viewport is set first, view runs between the begin and finish calls,
    // and input_view_begin comes before view because view declares the shortcuts that
    // shortcut_msgs reads afterwards. Layout comes last, on the finished tree.
    void build(State& s) {
        ui.tree.viewport = {460, 640};
        veska::build_begin(ui);
        veska::input_view_begin(ui);  // as the run loop does before each view pass
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {460, 640});
    }
    // Compares whole texts, not parts of them: "Record" isn't found in "Recording" or "Recording
    // 1", so the tests have to give the exact label.
    bool shows(std::string_view what) const {
        return std::ranges::contains(veska_test::tree_texts(ui.tree, true), std::string(what));
    }
    // The index of each message variant a shortcut of the pass sends.
    std::vector<std::size_t> shortcut_msgs() {
        std::vector<std::size_t> r;
        // Shortcuts whose message isn't a Msg are passed over, since msg_get gives null for them.
        for (const veska::Shortcut& sc : veska::input_of(ui).shortcuts)
            if (const Msg* m = veska::msg_get<Msg>(sc.msg)) r.push_back(m->index());
        return r;
    }
    // Compares just the variant index, so the values inside a message play no part. T has to be
    // default-constructible, because an empty one is made to learn its index.
    template <class T>
    bool has_shortcut() {
        return std::ranges::contains(shortcut_msgs(), Msg(T{}).index());
    }
};

// Two items that exist in the state alone: no files are written, so a test that needs them on disk
// makes them itself. The first lasts 3'000'000 frames, shown as 1:02, and the second has none.
// Nothing is selected yet.
State with_recordings(const testkit::Temp_Dir& dir) {
    State s;
    s.dir = dir.path.string();
    s.now = 1'700'000'000;
    s.items = {Item{.path = s.dir + "/Interview.opus", .name = "Interview", .date = s.now - 60, .frames = 3'000'000},
               Item{.path = s.dir + "/Recording 1.opus", .name = "Recording 1", .date = s.now - 120, .frames = 0}};
    return s;
}

}  // namespace

// A default state has no recording, items, selection or problem. That is why the shortcuts that
// need a list or a selection are absent while Record and Close are there.
TEST(RecorderView, AnEmptyWindowOffersRecordingOnly) {
    State s;
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Ready to record"));
    EXPECT_TRUE(w.shows("0:00.0"));
    EXPECT_TRUE(w.shows("Record"));
    EXPECT_TRUE(w.shows("No recordings yet"));
    EXPECT_TRUE(w.has_shortcut<msg::Record>());
    EXPECT_TRUE(w.has_shortcut<msg::Close>());
    EXPECT_FALSE(w.has_shortcut<msg::Search_Open>()) << "an empty list declares no Ctrl+F";
    EXPECT_FALSE(w.has_shortcut<msg::Rename_Open>());
    EXPECT_FALSE(w.has_shortcut<msg::Pause_Rec>());
}

// One state is taken through idle, recording, paused and idle again, with the selection and the
// problem text left set throughout. What disappears is therefore hidden by the recording and not
// by cleared data.
TEST(RecorderView, TheListAndTheProblemLineWhileIdleAndWhileRecording) {
    testkit::Temp_Dir dir;
    State s = with_recordings(dir);
    s.selected = s.items[0].path;
    s.problem = "A recording couldn't be made in /nowhere.";
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Interview"));
    EXPECT_TRUE(w.shows("1:02"));
    EXPECT_TRUE(w.shows("Recording 1"));
    EXPECT_TRUE(w.shows(s.problem));
    EXPECT_TRUE(w.has_shortcut<msg::Rename_Open>());
    EXPECT_TRUE(w.has_shortcut<msg::Search_Open>());

    // A pause cell is what makes a recording run as far as the view can tell; no microphone is
    // opened here.
    s.rec_pause = std::make_shared<Pause_Cell>(0);
    w.build(s);
    EXPECT_TRUE(w.shows("Recording"));
    EXPECT_TRUE(w.shows("Pause"));
    EXPECT_TRUE(w.shows("Stop"));
    EXPECT_FALSE(w.shows(s.problem)) << "the problem line is hidden while recording";
    EXPECT_FALSE(w.has_shortcut<msg::Rename_Open>()) << "no F2 while recording, even with a selection";
    EXPECT_TRUE(w.has_shortcut<msg::Pause_Rec>());
    EXPECT_FALSE(w.has_shortcut<msg::Resume_Rec>());

    // Storing into the shared cell is enough to turn the header and the Space key from pausing to
    // resuming at the next build.
    s.rec_pause->store(1);
    w.build(s);
    EXPECT_TRUE(w.shows("Paused"));
    EXPECT_TRUE(w.shows("Resume"));
    EXPECT_TRUE(w.has_shortcut<msg::Resume_Rec>());

    // Dropping the cell brings the idle header back, and with it the problem line, whose text was
    // kept all along.
    s.rec_pause.reset();
    w.build(s);
    EXPECT_TRUE(w.shows(s.problem)) << "and shows again when the recording ends";
}

// The second recording is renamed to the first one's name. The messages go through update, so the
// refusal comes from the real rename code and the window only has to show its text.
TEST(RecorderView, TheRenameDialogShowsWhyANameWasRefused) {
    testkit::Temp_Dir dir;
    State s = with_recordings(dir);
    s.selected = s.items[1].path;
    update(s, msg::Rename_Open{});
    veska::text_set(s.rename_text, "Interview");
    s.items[0].path = s.dir + "/Interview.opus";
    // Both files have to be on disk: this one takes the wanted name and the next is the one to be
    // renamed.
    std::ofstream(s.items[0].path) << "x";
    std::ofstream(s.items[1].path) << "y";
    update(s, msg::Rename_Save{});
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Rename"));
    EXPECT_TRUE(w.shows("There's a recording with that name already"));
    EXPECT_TRUE(w.shows("Cancel"));
}

// The result has three meanings: no value for no match, an empty string for a match in the name,
// and a piece of the words for a match in the text. A check for emptiness alone would mix up the
// first two.
TEST(RecorderView, TheSearchFindsWordsAndShowsWhereInThem) {
    const Item it{.name = "Interview Tuesday", .text = "We talked about the Budget"};
    struct Case {
        const char* query;
        std::optional<std::string> hit;  // empty: found by the name, the date stays
    } cases[] = {
        {"  Interview ", ""},
        {"TUESDAY", ""},
        {"budget", "We talked about the Budget"},
        {"holiday", std::nullopt},
    };
    // The query goes through search_query first, which is why spaces around it and capital letters
    // make no difference in these rows.
    for (const Case& c : cases) EXPECT_EQ(search_hit(it, search_query(c.query)), c.hit) << c.query;
    // Both fields hold the word here, so this settles the order: the name is looked at before the
    // text.
    const Item both{.name = "Budget talk", .text = "the budget"};
    EXPECT_EQ(search_hit(both, "budget"), "") << "a name hit keeps the date label";
    EXPECT_EQ(search_hit(Item{.name = "a"}, "x"), std::nullopt);
}

TEST(RecorderView, SnippetsAreCutAtSpacesWithDotsWhereWordsWereLeftOut) {
    // The match covers bytes 100 to 104 and the one space before it is at 75, so the cut falls
    // after that space and leaves bytes 76 to 99, the 24 letters expected below. After the match
    // no space follows, yet dots still mark the end.
    std::string words(150, 'x');
    words[75] = ' ';  // the only space between 70 and 100
    words.replace(100, 5, "match");
    const std::string part = snippet(words, 100, 5);
    EXPECT_TRUE(part.starts_with("\u2026" + std::string(24, 'x') + "match")) << part;
    EXPECT_TRUE(part.ends_with("\u2026"));

    EXPECT_EQ(snippet("at ten is a match, then the end", 10, 5), "at ten is a match, then the end")
        << "no dots where nothing was left out";
    EXPECT_EQ(snippet("first line\nsecond line", 11, 6), "first line second line") << "newlines as spaces";

    // Lower-casing changes byte lengths ("\u023a" grows from two bytes to three, "\u0130"
    // shrinks to one): the hit is found in the lower-cased copy and cut from the words as
    // they are, in range and around the right place.
    const Item odd{.name = "n", .text = std::string(60, ' ') + "\u023a\u023a\u023a\u023a \u0130 word at the very end"};
    // The four grown letters add four bytes and the shrunk one takes one away, so "end" starts at
    // byte 92 of the lower-cased copy. The text itself is just 92 bytes long, so that offset used
    // as it is would point past its last letter.
    const std::optional<std::string> end = search_hit(odd, search_query("END"));
    // Stops the test here when nothing was found, because the next line reads the value.
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->ends_with("the very end")) << *end;
    // This match begins at the shrinking letter itself, where the copy is four bytes ahead and not
    // three, so one fixed correction couldn't serve both searches.
    const std::optional<std::string> dotted = search_hit(odd, search_query("\u0130 WORD"));
    ASSERT_TRUE(dotted);
    EXPECT_NE(dotted->find("\u0130 word"), std::string::npos) << *dotted;
}

TEST(RecorderView, ThePlayerCardOfTheSelectedRecording) {
    testkit::Temp_Dir dir;
    State s = with_recordings(dir);
    s.selected = s.items[0].path;
    // Five seconds in frames, which the card has to show as 0:05 beside the full length of 1:02.
    s.play_pos = 48'000 * 5;
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Play"));
    EXPECT_TRUE(w.shows("0:05 / 1:02"));
    EXPECT_TRUE(w.has_shortcut<msg::Play_Toggle>());
    EXPECT_TRUE(w.has_shortcut<msg::Bin_Item>());
    // Only the flag changes, without any sound being played. No recording runs, so the "Pause"
    // that appears can't be the header's button.
    s.playing = true;
    w.build(s);
    EXPECT_TRUE(w.shows("Pause"));

    // The selection stays set while the search leaves its row out, so the card has to go because
    // of the filter and not because nothing is selected.
    s.search_open = true;
    veska::text_set(s.search, "holiday");
    w.build(s);
    EXPECT_FALSE(w.shows("0:05 / 1:02")) << "filtered out: no card";
    EXPECT_TRUE(w.shows("Nothing found for \u201choliday\u201d"));

    s.rec_pause = std::make_shared<Pause_Cell>(0);
    w.build(s);
    EXPECT_FALSE(w.has_shortcut<msg::Play_Toggle>()) << "Space pauses the recording instead";
    EXPECT_FALSE(w.has_shortcut<msg::Bin_Item>());
}

TEST(RecorderView, TheTrimDialogMenuAndUndo) {
    testkit::Temp_Dir dir;
    State s = with_recordings(dir);
    s.selected = s.items[0].path;
    update(s, msg::Trim_Open{});
    // The start is in seconds. The recording lasts 62.5 seconds, so 60.5 remain, and the text
    // shows whole seconds: 0:02 to 1:02, and 1:00 kept.
    update(s, msg::Trim_From{2});
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Keep 0:02 to 1:02 \u2014 1:00"));
    EXPECT_TRUE(w.shows("Save as a copy"));
    // The dialog is closed before the menu opens, so the texts checked next can't come from it.
    update(s, msg::Trim_Cancel{});
    update(s, msg::Ctx_Open{0});
    // Only this toast gets an undo record. The path is just text to the view, which checks whether
    // it's empty and opens nothing.
    toast_add(s, "Talk moved to the Rubbish Bin", veska::Tone::Neutral)->undo_record = "/bin/info/Talk.opus.trashinfo";
    toast_add(s, "Other moved to the Rubbish Bin", veska::Tone::Neutral);
    w.build(s);
    EXPECT_TRUE(w.shows("Rename\u2026"));
    EXPECT_TRUE(w.shows("Move to the Rubbish Bin"));
    EXPECT_TRUE(w.shows("Undo")) << "the toast with a record offers it";
}

// The data folder is pointed at an empty temporary one, so a model on the machine that runs the
// test can't change the outcome.
TEST(RecorderView, TheSpeechDialogFollowsTheChoiceAndTheDownload) {
    testkit::Temp_Dir home;
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);  // no model is there
    State s;
    update(s, msg::Speech_Open{});
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Speech to text"));
    EXPECT_TRUE(w.shows("Done")) << "off needs no download";
    // Pick 0 is Off, so 1 is the first model of the table.
    update(s, msg::Speech_Pick{1});
    w.build(s);
    EXPECT_TRUE(w.shows("Download")) << "a model whose file is missing";
    EXPECT_TRUE(
        w.shows("It's downloaded from Hugging Face, where the Whisper models are published, and checked "
                "before it's used."));
    // The download is faked through its fields and nothing is fetched. Megabytes are cut to whole
    // numbers: 3'500'000 bytes read as 3 and 78'589'813 as 78.
    s.fetching = true;
    s.fetch_got = 3'500'000;
    s.fetch_total = 78'589'813;
    w.build(s);
    EXPECT_TRUE(w.shows("Close"));
    EXPECT_TRUE(w.shows("Downloading\u2026 3 of 78 MB"));
    // The line about removing the model needs all three: no download running, a model in use (0 is
    // the first), and Off picked.
    s.fetching = false;
    s.speech_model = 0;
    update(s, msg::Speech_Pick{0});
    w.build(s);
    EXPECT_TRUE(w.shows("Turning it off removes its model. Recordings written out already keep their words."));
}

// The same recording goes through plain, waiting, being written out and done, and the job's fields
// are set by hand so that no speech model has to run.
TEST(RecorderView, TheCardAndMenuOfferTranscriptionByWhatTheRecordingHas) {
    testkit::Temp_Dir dir;
    State s = with_recordings(dir);
    s.selected = s.items[0].path;
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Transcribe"));
    EXPECT_TRUE(w.has_shortcut<msg::Transcribe>());
    EXPECT_FALSE(w.has_shortcut<msg::Tx_Open>());

    s.tx_queue = {s.selected};
    w.build(s);
    EXPECT_TRUE(w.shows("Waiting to be transcribed"));
    s.tx_queue.clear();
    s.tx_path = s.selected;
    s.tx_job = tx_first_tag;
    s.tx_percent = 42;
    w.build(s);
    EXPECT_TRUE(w.shows("Transcribing\u2026 42%"));
    EXPECT_TRUE(w.shows("Stop"));
    // The job is cleared before the words are added, since a running job would otherwise still
    // decide what the card and the menu offer.
    s.tx_path.clear();
    s.tx_job = 0;

    s.items[0].text = "Hello there";
    w.build(s);
    EXPECT_TRUE(w.shows("Open Transcription"));
    EXPECT_TRUE(w.has_shortcut<msg::Tx_Open>()) << "Ctrl+T opens the words it has";
    EXPECT_FALSE(w.has_shortcut<msg::Transcribe>());
    s.menu_open = true;
    w.build(s);
    EXPECT_TRUE(w.shows("Transcribe Again"));
}

// The pass is written out here because Window_Tree sets neither a surface tag nor this window's
// size, and the tag is what sends view to the transcript window.
TEST(RecorderView, ATranscriptWindowShowsItsRecordingAndItsWords) {
    testkit::Temp_Dir dir;
    State s = with_recordings(dir);
    s.items[0].text = "Hello there";
    s.selected = s.items[0].path;
    update(s, msg::Tx_Open{});
    ASSERT_EQ(s.windows.size(), 1u);
    // Sets the clock a minute after the recording's date, so the caption is built from a fixed
    // distance in time.
    s.now = s.items[0].date + 60;
    veska::Ui ui{std::pmr::get_default_resource()};
    auto build = [&](std::uint64_t tag) {
        ui.surface_tag = tag;
        ui.tree.viewport = {540, 620};
        veska::build_begin(ui);
        veska::input_view_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {540, 620});
    };
    // A tag above 999 selects a transcript window, and the rest of the number says which one.
    build(1001);
    const auto texts = veska_test::tree_texts(ui.tree, true);
    for (const char* t : {"Interview", "Copy All", "Save as Text\u2026"})
        EXPECT_TRUE(std::ranges::contains(texts, std::string(t))) << t;
    std::vector<std::size_t> keys;
    for (const veska::Shortcut& sc : veska::input_of(ui).shortcuts)
        if (const Msg* m = veska::msg_get<Msg>(sc.msg)) keys.push_back(m->index());
    EXPECT_TRUE(std::ranges::contains(keys, Msg(msg::Close{}).index())) << "Ctrl+Q closes the program";
    EXPECT_TRUE(std::ranges::contains(keys, Msg(msg::Tx_Win_Close{}).index()));
    EXPECT_TRUE(std::ranges::contains(keys, Msg(msg::Tx_Win_Save{}).index()));

    // The menu and the note are plain fields of the window, so setting them and building again is
    // enough to show both.
    s.windows[0]->menu_open = true;
    s.windows[0]->note = "Copied all of it";
    build(1001);
    const auto with_menu = veska_test::tree_texts(ui.tree, true);
    for (const char* t : {"Select All", "Copied all of it"})
        EXPECT_TRUE(std::ranges::contains(with_menu, std::string(t))) << t;

    // A window closed in the same turn: its surface builds nothing.
    veska::Ui other{std::pmr::get_default_resource()};
    // No open window has this tag, so the view has to return before it adds any text.
    other.surface_tag = 1005;
    other.tree.viewport = {540, 620};
    veska::build_begin(other);
    veska::input_view_begin(other);
    view(s, veska::Ui_Of<Msg>{&other});
    veska::build_finish(other);
    EXPECT_TRUE(veska_test::tree_texts(other.tree, true).empty());
}

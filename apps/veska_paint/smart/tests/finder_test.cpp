// The subject finder's client and worker against a scripted finder (tests/scripted_finder.py
// named by TQ_SUBJECT_BIN): good and trickled masks, refused answers, every error's words
// and the missing note, death after a line on standard error, a hang past the deadline and
// a fresh process after it, Stop, and the subject mask kept for the same picture; then
// Select Subject through the update step.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "testkit/testkit.hpp"

using namespace veska_paint;
namespace fs = std::filesystem;

namespace finder_test {
namespace {

// Each test runs its own copy of the script in its own temporary directory. Two files beside that
// copy connect test and process: the test writes ".mode" to choose the behaviour, and reads ".log"
// to learn which requests arrived.
struct Scripted : ::testing::Test {
    testkit::Temp_Dir dir;
    // Must stay declared after dir, because members are initialised in declaration order and this
    // one reads dir.path.
    fs::path script = dir.path / "finder.py";
    // Atomic because the stop tests set it from the test's thread while another thread is inside
    // an exchange that watches it.
    std::atomic<bool> stop{false};
    Finder_Proc f;
    void SetUp() override {
        fs::copy_file(testkit::source_dir() / "apps/veska_paint/smart/tests/scripted_finder.py", script);
        // The copy is started as a program of its own, so its owner needs the execute permission.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("TQ_SUBJECT_BIN", script.c_str(), 1);
    }
    // Runs before the fixture's members are destroyed, so the process is gone before its directory
    // is. It covers f alone: a test with a Worker_State has a second finder in there and has to
    // see that one ended itself.
    void TearDown() override {
        helper_end(f);
        ::unsetenv("TQ_SUBJECT_BIN");
    }
    // The temporary stream truncates the old mode and closes at the end of the statement, so the
    // file is complete before the next exchange. Where a finder is still running under the old
    // mode, the tests also end it, so that a new process serves the new one.
    void mode(std::string_view m) { std::ofstream(script.string() + ".mode") << m; }
    // Gives an empty string while the file doesn't exist yet, so a test can poll it before the
    // script has written anything.
    std::string log() {
        std::ifstream in(script.string() + ".log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A SUBJECT of a 4 × 2 picture.
    Reply ask(std::chrono::milliseconds limit = finder_limit) {
        // 4 × 2 pixels at three bytes each make the 24 bytes that follow the request's header.
        std::string req = modelwire::picture_request(modelwire::Request::Subject, 4, 2) + std::string(24, '\x80');
        // Blocks until there is an answer, a stop, a death or the limit, which is why the stop
        // test calls it from a second thread.
        return helper_ask(f, modelwire::Request::Subject, req, stop, limit);
    }
};

// The answer has one byte per pixel, 1024 × 1024 of them, whether it comes at once or in pieces. A
// set centre and a clear corner show that the bytes also landed in their places.
TEST_F(Scripted, AGoodMaskWholeOrInPieces) {
    for (const char* m : {"good", "trickle"}) {
        mode(m);
        Reply r = ask();
        ASSERT_TRUE(r.ok) << m << ": " << r.why;
        EXPECT_EQ(r.head.width, 1024);
        EXPECT_EQ(r.data.size(), 1024u * 1024u);
        EXPECT_EQ(std::uint8_t(r.data[512 * 1024 + 512]), 255);
        EXPECT_EQ(r.data[0], 0);
        helper_end(f);
    }
}

// Each line is the finder's whole answer to a SUBJECT. Malformed sizes and answers of another kind
// share one sentence, while an ERR is worded by its number: codes 2, 3 and 5 have their own text,
// and others pass the finder's words on, so "ERR 7 x" ends in ": x." and a bare "ERR" has no
// colon.
TEST_F(Scripted, AnswersAndTheirWords) {
    struct Case {
        std::string line, why;
        // The expected f.missing. It takes the finder's own words as well as the code: "ERR 2"
        // with a text sets it, while a bare "ERR 2" gives the same sentence and leaves it false.
        bool missing;
    } cases[] = {
        {"MASK 1024", "The subject finder's answer didn't make sense.", false},
        {"MASK 0 1024", "The subject finder's answer didn't make sense.", false},
        {"MASK 10x4 1024", "The subject finder's answer didn't make sense.", false},
        {"MASK 30000 30000", "The subject finder's answer didn't make sense.", false},  // not what SUBJECT answers
        {"PICTURE 1024 1024", "The subject finder's answer didn't make sense.", false},
        {"OK", "The subject finder's answer didn't make sense.", false},
        {"ERR 2 the subject finder's model isn't installed",
         "Paint's smart tools need their models, and they aren't installed.", true},
        {"ERR 2", "Paint's smart tools need their models, and they aren't installed.", false},
        {"ERR 3 ONNX Runtime isn't installed (libonnxruntime1.23)",
         "Paint's smart tools need ONNX Runtime (the libonnxruntime1.23 package), and it isn't installed.", true},
        {"ERR 5 no picture has been looked at", "The picture changed meanwhile: click again.", false},
        {"ERR 7 x", "The subject finder couldn't do it: x.", false},
        {"ERR 1 the subject finder's model couldn't run", "The subject finder couldn't do it: the subject finder's model couldn't run.", false},
        {"ERR", "The subject finder couldn't do it.", false},
    };
    for (const Case& c : cases) {
        mode("line:" + c.line);
        Reply r = ask();
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_EQ(r.why, c.why) << c.line;
        EXPECT_EQ(f.missing, c.missing) << c.line;
        helper_end(f);
    }
}

// An ERR is a complete exchange, so the process stays usable and isn't replaced.
TEST_F(Scripted, AnErrorAnswerLeavesTheFinderRunning) {
    mode("line:ERR 7 x");
    ask();
    ASSERT_TRUE(f.running);
    // The log is appended to across restarts, so its two SUBJECT lines alone wouldn't tell one
    // process from two. The unchanged pid does.
    const pid_t pid = f.pid;
    ask();
    EXPECT_EQ(f.pid, pid);
    EXPECT_EQ(log(), "SUBJECT\nSUBJECT\n");
}

// The line written to standard error becomes the reason after the colon. The second death writes
// none, and its message shows that nothing is left over from the first. Both leave running false,
// which makes the next ask start a process.
TEST_F(Scripted, DeathAfterALineOnStandardErrorOrWithout) {
    mode("stderr-die");
    EXPECT_EQ(ask().why, "The subject finder stopped: the model file is broken.");
    EXPECT_FALSE(f.running);
    mode("die");
    EXPECT_EQ(ask().why, "The subject finder stopped.");
    mode("good");
    EXPECT_TRUE(ask().ok) << "started again by the next exchange";
}

// The limit is passed in milliseconds and worded in seconds, so 1000 gives "over 1 seconds". The
// process is ended rather than left behind, since a late answer could otherwise be read as the
// reply to the next request.
TEST_F(Scripted, AHangIsKilledAtTheDeadlineAndTheNextAskStartsAfresh) {
    mode("hang");
    Reply r = ask(std::chrono::milliseconds(1000));
    EXPECT_EQ(r.why, "The subject finder took over 1 seconds, so it was stopped.");
    EXPECT_FALSE(f.running);
    mode("good");
    EXPECT_TRUE(ask().ok);
}

TEST_F(Scripted, AStopGivesUpWithinATurn) {
    mode("hang");
    Reply r;
    std::thread asker([&] { r = ask(); });
    // Waits until the request has reached the finder, so that the stop interrupts an exchange
    // under way instead of preventing one. The reply is read only after the join, when the other
    // thread has finished writing it.
    EXPECT_TRUE(testkit::wait_for([&] { return log() == "SUBJECT\n"; }));
    stop = true;
    asker.join();
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(f.running) << "the worker ends it";
}

// A path that leads nowhere is reported in words and sets missing, as an absent model does. An
// empty variable is different: finder_path falls back to a path of its own.
TEST_F(Scripted, AMissingFinderIsSaidAndNoted) {
    ::setenv("TQ_SUBJECT_BIN", (dir.path / "nowhere").c_str(), 1);
    Reply r = ask();
    EXPECT_EQ(r.why, "Select Subject needs the subject finder (tanvo-subject), and it isn't installed.");
    EXPECT_TRUE(f.missing);
    ::setenv("TQ_SUBJECT_BIN", "", 1);
    EXPECT_NE(finder_path(), "") << "an empty value is as if unset";
    EXPECT_NE(finder_path(), (dir.path / "nowhere").string());
}

// A 64 × 48 picture of grey.
Find_Req subject_req(std::uint64_t state, std::uint32_t layer = 0) {
    // The state number is what tells pictures apart for the worker, so two requests with the same
    // state count as the same picture even though each carries its own pixels. A layer other than
    // 0 asks about that layer alone.
    return Find_Req{.kind = Find_Kind::Subject,
                    .pixels = std::vector<std::uint8_t>(64 * 48 * 4, 128),
                    .w = 64,
                    .h = 48,
                    .state = state,
                    .layer = layer};
}

TEST_F(Scripted, TheWorkerAsksOnceForTheSamePictureAndNotForALayer) {
    mode("good");
    Worker_State w;
    Find_Req a = subject_req(7), b = subject_req(7);
    Found one = finder_serve(w, a, stop), two = finder_serve(w, b, stop);
    ASSERT_TRUE(one.ok) << one.why;
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(one.mask, two.mask);
    EXPECT_EQ(one.mask.size(), 64u * 48u);
    // The finder's 1024 × 1024 mask has been brought to the picture's 64 × 48, so the centre is
    // now at column 32, row 24.
    EXPECT_EQ(one.mask[24 * 64 + 32], 255) << "the centre of the finder's square";
    EXPECT_EQ(one.mask[0], 0);
    EXPECT_EQ(log(), "SUBJECT\n") << "the second from the kept mask";
    Find_Req other = subject_req(8), layer = subject_req(8, 3);
    // The layer has to go first. It shares state 8 with the request after it, so if its answer
    // were kept, the picture's own request would be served from it and the log would end with two
    // SUBJECT lines instead of three.
    finder_serve(w, layer, stop);
    finder_serve(w, other, stop);
    EXPECT_EQ(log(), "SUBJECT\nSUBJECT\nSUBJECT\n") << "a layer's neither uses nor fills the kept mask";
    helper_end(w.finder);
}

TEST_F(Scripted, TheWorkerReportsMissingModelsAndStops) {
    mode("line:ERR 2 the subject finder's model isn't installed");
    Worker_State w;
    Find_Req a = subject_req(1);
    Found f1 = finder_serve(w, a, stop);
    EXPECT_TRUE(f1.missing);
    EXPECT_EQ(f1.why, "Paint's smart tools need their models, and they aren't installed.");
    // The worker moves the note into the answer and clears its own copy, so a later answer doesn't
    // report the same absence again.
    EXPECT_FALSE(w.finder.missing) << "handed on once";
    mode("hang");
    // The finder survives its ERR answer, so it is ended here to let the next request start one
    // that hangs.
    helper_end(w.finder);
    Find_Req b = subject_req(2);
    Found f2;
    std::thread t([&] { f2 = finder_serve(w, b, stop); });
    // The first SUBJECT is from the refused request above. Waiting for two makes sure that the
    // second exchange has begun before the stop is set.
    EXPECT_TRUE(testkit::wait_for([&] { return log().ends_with("SUBJECT\nSUBJECT\n"); }));
    stop = true;
    t.join();
    EXPECT_TRUE(f2.stopped);
    EXPECT_EQ(f2.why, "");
    // helper_ask leaves a stopped finder running, and finder_serve is the one that ends it, so a
    // half-finished exchange can't reach the next request.
    EXPECT_FALSE(w.finder.running) << "a stop ends the finder";
}

// Select Subject through the update step on the CPU host, the worker's answer handed in.
struct Select_Subject : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        // The Remove tool's fixture counts on this size: it takes 400, 300 as the middle of the
        // view.
        s.view_size = {800, 600};
        // The size has to match the 64 × 48 masks that found builds. If the assertion fails here,
        // the test's body doesn't run.
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 64, 48));
    }
    // A finder's answer with a set square of the given side whose top left corner is at 10, 10.
    // Side 20 gives 400 set pixels, side 15 gives 225. The state must be the document's current
    // serial for the answer to be accepted, and callers change the kind or layer where they need
    // another sort of answer.
    std::shared_ptr<Found> found(std::uint64_t state, int side) {
        auto f = std::make_shared<Found>();
        f->ok = true;
        f->w = 64, f->h = 48;
        f->mask.assign(64 * 48, 0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) f->mask[std::size_t((10 + y) * 64 + 10 + x)] = 255;
        f->state = state;
        return f;
    }
};

// The update step returns its readbacks and jobs as commands instead of running them, so the test
// plays the graphics card and the worker: it checks each command and then hands in the message
// that would answer it.
TEST_F(Select_Subject, TheAnswerBecomesTheSelectionAsOneStep) {
    Cmd read = update(s, msg::Smart{msg::Select_Subject{}});
    EXPECT_EQ(read.core.kind, veska::Cmd_Kind::Canvas_Read);
    // The subject is looked for in the whole picture, so the composite is read. Remove Background
    // reads the layer's own canvas instead.
    EXPECT_EQ(read.core.canvas, s.doc->composite);
    EXPECT_EQ(s.busy_text, "Finding the subject\u2026");
    update(s, msg::Smart{msg::Select_Subject{}});
    EXPECT_EQ(s.status, "Still finding the subject\u2026");
    // The readback's answer queues the request (the worker is not run here: Stop drops it).
    const veska::Canvas_Entry* e = veska::canvas_entry(&host, s.doc->composite);
    veska::Canvas_Read r{.canvas = s.doc->composite, .w = 64, .h = 48, .format = std::uint8_t(e->format),
                         .pixels = e->pixels, .ok = true};
    Cmd started = update(s, msg::Smart{msg::Subject_Read{r}});
    EXPECT_EQ(started.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(s.asks_out, 1);
    update(s, msg::Smart{msg::Subject_Stop{}});
    EXPECT_EQ(s.asks_out, 0) << "the queued request dropped";
    EXPECT_EQ(s.busy_text, "");

    // Stands in for a request that is out, since the real one was dropped by the stop above.
    s.asks_out = 1;
    update(s, msg::Smart{msg::Finder_Done{found(imagecore::current_serial(*s.doc), 20)}});
    ASSERT_TRUE(s.doc->sel_on);
    EXPECT_EQ(s.doc->sel_rect, (imagecore::Rect{10, 10, 20, 20}));
    EXPECT_EQ(imagecore::history_names(*s.doc).names.back(), "Select Subject");
    EXPECT_EQ(s.status.substr(0, 16), "Not quite right?");
}

// Four answers that must not make a selection: one for an older picture, one too small, one failed
// and one stopped.
TEST_F(Select_Subject, StaleSmallAndFailedAnswers) {
    // The serial is taken before Select All, which is a step and moves it on, so this answer
    // arrives for a picture that is no longer current.
    auto stale = found(imagecore::current_serial(*s.doc), 20);
    update(s, msg::Select_All{});
    update(s, msg::Smart{msg::Finder_Done{stale}});
    EXPECT_EQ(s.status, "The picture changed meanwhile: try again.");
    // Without this the selection from Select All would still be on, and the check below that the
    // small answer selects nothing would fail.
    update(s, msg::Deselect{});
    update(s, msg::Smart{msg::Finder_Done{found(imagecore::current_serial(*s.doc), 15)}});
    EXPECT_EQ(s.status, "Nothing stood out as the subject of this picture.") << "225 pixels";
    EXPECT_FALSE(s.doc->sel_on);
    auto failed = std::make_shared<Found>();
    failed->why = "The subject finder couldn't do it: x.";
    update(s, msg::Smart{msg::Finder_Done{failed}});
    EXPECT_EQ(s.status, "The subject finder couldn't do it: x.");
    auto stopped = std::make_shared<Found>();
    stopped->stopped = true;
    // Cleared so that an empty status afterwards proves the stop wrote nothing.
    s.status.clear();
    update(s, msg::Smart{msg::Finder_Done{stopped}});
    EXPECT_EQ(s.status, "") << "a stop shows nothing";
}

}  // namespace

namespace {

// The same kind of answer as Select Subject's, but with a layer set it becomes that layer's mask
// instead of a selection.
TEST_F(Select_Subject, RemoveBackgroundMasksTheLayer) {
    const std::uint32_t id = s.doc->active;
    Cmd read = update(s, msg::Smart{msg::Remove_Background{}});
    ASSERT_EQ(read.core.kind, veska::Cmd_Kind::Canvas_Read);
    EXPECT_EQ(read.core.canvas, imagecore::layer(*s.doc, id)->canvas) << "the layer's own pixels";
    ASSERT_TRUE(s.pending_ask);
    EXPECT_EQ(s.pending_ask->layer, id);
    // The readback is never answered in this test, so what it left pending is cleared by hand
    // before the finder's answer is handed in.
    s.reading = false;
    s.pending_ask.reset();
    auto f = found(imagecore::current_serial(*s.doc), 20);
    f->layer = id;
    update(s, msg::Smart{msg::Finder_Done{f}});
    const imagecore::Layer* l = imagecore::layer(*s.doc, id);
    ASSERT_TRUE(l->mask);
    // Column 15, row 15 lies inside the square of 10 to 29 and stays visible. The index is
    // multiplied by four because the mask's canvas has four bytes per pixel.
    EXPECT_EQ(veska::canvas_entry(&host, l->mask)->pixels[std::size_t(15 * 64 + 15) * 4], 255);
    EXPECT_EQ(veska::canvas_entry(&host, l->mask)->pixels[0], 0);
    EXPECT_TRUE(s.on_mask);
    EXPECT_EQ(s.status.substr(0, 33), "The background is hidden by a mas");
    update(s, msg::Smart{msg::Remove_Background{}});
    EXPECT_EQ(s.status, "This layer has a mask already: delete it first (Layer \u203a Delete Layer Mask).");
    // The refusal comes before any readback is started, so nothing is left pending.
    EXPECT_FALSE(s.reading);
}

}  // namespace

namespace {

TEST_F(Scripted, ClicksAreAnsweredForTheLookedPictureOnly) {
    mode("good");
    Worker_State w;
    Find_Req look = subject_req(4);
    look.kind = Find_Kind::Look;
    Found looked = finder_serve(w, look, stop);
    EXPECT_EQ(looked.why, "");
    // The looked picture is reported as its state plus one: 4 gives 5.
    EXPECT_EQ(finder_looked(), 5u);
    // A click carries no pixels and no size, because both were settled by the look. Its point goes
    // out as a fraction of the looked picture: 16 of 64 and 24 of 48 are 0.25 and 0.5. The mask
    // still comes back at 64 × 48.
    Find_Req click{.kind = Find_Kind::Click, .points = {{16, 24, 1}}, .state = 4};
    Found f = finder_serve(w, click, stop);
    ASSERT_TRUE(f.ok) << f.why;
    ASSERT_EQ(f.mask.size(), 64u * 48u);
    EXPECT_EQ(f.mask[24 * 64 + 8], 255) << "the finder's left half";
    EXPECT_EQ(f.mask[24 * 64 + 56], 0);
    EXPECT_EQ(log(), "LOOK\nSUBJECT\nCLICK\npoint 0.250000 0.500000 1\n") << "a look finds the subject too";
    Find_Req later{.kind = Find_Kind::Click, .points = {{16, 24, 1}}, .state = 6};
    EXPECT_EQ(finder_serve(w, later, stop).why, "The picture changed meanwhile: click again.");
    EXPECT_EQ(log(), "LOOK\nSUBJECT\nCLICK\npoint 0.250000 0.500000 1\n") << "without asking the finder";
    helper_end(w.finder);
}

// Choosing the tool starts the look, and presses made meanwhile wait in s.clicks. When the look is
// answered the last press is sent and the queue is emptied, so the press at 5, 5 is never asked
// about.
TEST_F(Select_Subject, TheObjectToolLooksFirstThenSendsTheLatestPress) {
    Cmd look = update(s, msg::Pick_Tool{Tool::Object});
    ASSERT_EQ(look.core.kind, veska::Cmd_Kind::Canvas_Read) << "a look ahead of the first click";
    EXPECT_TRUE(s.looking);
    EXPECT_EQ(s.busy_text, "Getting ready: looking at the picture\u2026");
    EXPECT_EQ(s.pending_ask->kind, Find_Kind::Look);
    EXPECT_EQ(object_click(s, {5, 5}, {}).core.kind, veska::Cmd_Kind::None) << "waits for the look";
    object_click(s, {20, 12}, {});
    ASSERT_EQ(s.clicks.size(), 2u);
    const veska::Canvas_Entry* e = veska::canvas_entry(&host, s.doc->composite);
    veska::Canvas_Read r{.canvas = s.doc->composite, .w = 64, .h = 48, .format = std::uint8_t(e->format),
                         .pixels = e->pixels, .ok = true};
    update(s, msg::Smart{msg::Subject_Read{r}});
    EXPECT_EQ(s.asks_out, 1);
    finder_stop();  // the worker is not run here: its queue is emptied by hand

    auto looked = std::make_shared<Found>();
    looked->kind = Find_Kind::Look;
    update(s, msg::Smart{msg::Finder_Done{looked}});
    EXPECT_FALSE(s.looking);
    EXPECT_TRUE(s.clicks.empty()) << "the latest press was sent";
    // Still one: the look's answer took one off the count and the press that was sent added one.
    EXPECT_EQ(s.asks_out, 1);
    finder_stop();

    auto object = found(imagecore::current_serial(*s.doc), 20);
    object->kind = Find_Kind::Click;
    update(s, msg::Smart{msg::Finder_Done{object}});
    ASSERT_TRUE(s.doc->sel_on);
    EXPECT_EQ(imagecore::history_names(*s.doc).names.back(), "Object Selection");
    // The selection made above is a step, so the serial is taken again. With the old one this
    // answer would be refused as stale instead of for its 100 pixels.
    auto small = found(imagecore::current_serial(*s.doc), 10);
    small->kind = Find_Kind::Click;
    update(s, msg::Smart{msg::Finder_Done{small}});
    EXPECT_EQ(s.status, "Nothing was found there to select.");
}

// The smart eraser through the worker: a click shaped into an area grown by the reach, the
// crop filled from the finder's picture, the subject mask patched across the erase, the
// program's own fill when the eraser's model is missing, and hover previews.
TEST_F(Scripted, AnEraserClickAndItsEraseThenALookKeepsThePatchedSubject) {
    mode("good");
    Worker_State w;
    Find_Req look = subject_req(4);
    look.kind = Find_Kind::Look;
    ASSERT_EQ(finder_serve(w, look, stop).why, "");
    ASSERT_EQ(w.subject.size(), 64u * 48u);
    EXPECT_EQ(w.subject[24 * 64 + 39], 255);

    Find_Req click{.kind = Find_Kind::Click, .points = {{16, 24, 1}}, .state = 4, .erase = true,
                   .reach = imagecore::Erase_Reach::Close};
    Found area = finder_serve(w, click, stop);
    ASSERT_TRUE(area.ok) << area.why;
    EXPECT_TRUE(area.erase);
    EXPECT_EQ(area.bounds.x, 0);
    EXPECT_EQ(area.bounds.h, 48);
    EXPECT_GE(area.bounds.w, 33) << "the left half grown by 2";
    EXPECT_LE(area.bounds.w, 36);

    // A 20 × 10 grey crop at (30, 20) with a 10 × 4 hole.
    Find_Req erase{.kind = Find_Kind::Erase, .pixels = std::vector<std::uint8_t>(20 * 10 * 4, 128), .w = 20, .h = 10,
                   .state = 4, .mask = std::vector<std::uint8_t>(20 * 10, 0), .rect = {30, 20, 20, 10}};
    // Columns 5 to 14 and rows 3 to 6 of the crop are columns 35 to 44 and rows 23 to 26 of the
    // picture. So the picture's pixel 39, 24 lies in the hole and 32, 24 outside it, which the
    // checks on the subject mask below rely on.
    for (int y = 3; y < 7; ++y)
        for (int x = 5; x < 15; ++x) erase.mask[std::size_t(y * 20 + x)] = 1;
    Found filled = finder_serve(w, erase, stop);
    ASSERT_TRUE(filled.ok) << filled.why;
    ASSERT_EQ(filled.pixels.size(), 20u * 10u * 4u);
    EXPECT_EQ(filled.rect, (imagecore::Rect{30, 20, 20, 10}));
    // Column 9, row 5 of the crop, inside the hole. The grey around it is flat and gives no grain
    // to add, so the finder's colour is expected to within 1.
    const std::uint8_t* deep = &filled.pixels[(5 * 20 + 9) * 4];
    EXPECT_NEAR(deep[0], 10, 1);
    EXPECT_NEAR(deep[1], 200, 1);
    EXPECT_NEAR(deep[2], 30, 1);
    EXPECT_EQ(filled.pixels[0], 128) << "outside the hole unchanged";
    EXPECT_EQ(filled.pixels[(9 * 20 + 19) * 4], 128);

    // The look at the erased picture keeps the subject mask without the erased area.
    Find_Req after = subject_req(5);
    after.kind = Find_Kind::Look;
    // The mark is the state that was erased plus one, 4 + 1, which is also how the update step
    // sets it. It lets the worker clear the hole from the kept mask instead of asking for the
    // subject again.
    after.erase_mark = 5;
    ASSERT_EQ(finder_serve(w, after, stop).why, "");
    EXPECT_EQ(log(), "LOOK\nSUBJECT\nCLICK\npoint 0.250000 0.500000 1\nERASE\nLOOK\n") << "no second SUBJECT";
    EXPECT_EQ(w.subject_state, 5u);
    EXPECT_EQ(w.subject[24 * 64 + 39], 0) << "the erased area is no longer subject";
    EXPECT_EQ(w.subject[24 * 64 + 32], 255);
    // Carries the same mark of 5 but is a different picture, state 9. The mark alone doesn't keep
    // the mask: the subject is asked for again, and pixel 39, 24 is set once more.
    Find_Req edited = subject_req(9);
    edited.kind = Find_Kind::Look;
    edited.erase_mark = 5;
    ASSERT_EQ(finder_serve(w, edited, stop).why, "");
    EXPECT_TRUE(log().ends_with("LOOK\nLOOK\nSUBJECT\n")) << "another picture's look finds it again";
    EXPECT_EQ(w.subject[24 * 64 + 39], 255);
    helper_end(w.finder);
}

// Both ok and missing are set: the hole is filled by the program, and the caller still learns that
// the model isn't there.
TEST_F(Scripted, WithoutTheErasersModelTheProgramFillsTheHoleItself) {
    mode("line:ERR 2 the eraser's model isn't installed");
    Worker_State w;
    Find_Req erase{.kind = Find_Kind::Erase, .pixels = std::vector<std::uint8_t>(40 * 40 * 4, 90), .w = 40, .h = 40,
                   .state = 2, .mask = std::vector<std::uint8_t>(40 * 40, 0), .rect = {0, 0, 40, 40}};
    // The hole starts at 250 in a picture of 90, so reading 90 at its centre shows that the old
    // content was replaced from the surroundings. It is marked with 255 here and with 1 in the
    // test above, and both values count as hole.
    for (int y = 15; y < 25; ++y)
        for (int x = 15; x < 25; ++x) erase.mask[std::size_t(y * 40 + x)] = 255, erase.pixels[std::size_t((y * 40 + x) * 4)] = 250;
    Found f = finder_serve(w, erase, stop);
    ASSERT_TRUE(f.ok) << f.why;
    EXPECT_TRUE(f.missing);
    EXPECT_EQ(f.pixels[std::size_t((20 * 40 + 20) * 4)], 90) << "filled from the flat surroundings";
    EXPECT_EQ(f.pixels[0], 90);
    helper_end(w.finder);
}

// A hover goes to the finder as a CLICK, but a stale picture or a malformed answer leaves the
// reason empty, so moving the pointer doesn't raise messages. A real click on a stale picture does
// say why.
TEST_F(Scripted, HoversPreviewTheLookedPictureOnlyAndSilently) {
    mode("good");
    Worker_State w;
    Find_Req look = subject_req(4);
    look.kind = Find_Kind::Look;
    ASSERT_EQ(finder_serve(w, look, stop).why, "");
    Find_Req hover{.kind = Find_Kind::Hover, .points = {{16, 24, 1}}, .state = 4};
    Found p = finder_serve(w, hover, stop);
    ASSERT_TRUE(p.ok) << p.why;
    EXPECT_EQ(p.w, 64);
    EXPECT_EQ(p.h, 48);
    EXPECT_EQ(p.mask[24 * 64 + 8], 255);
    EXPECT_EQ(p.mask[24 * 64 + 56], 0);
    Find_Req stale{.kind = Find_Kind::Hover, .points = {{16, 24, 1}}, .state = 5};
    Found s2 = finder_serve(w, stale, stop);
    EXPECT_FALSE(s2.ok);
    EXPECT_EQ(s2.why, "");
    mode("line:MASK 3 3");
    helper_end(w.finder);
    Found bad = finder_serve(w, hover, stop);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.why, "") << "a malformed answer ends a hover silently";
    // Three hovers were served but two CLICKs are logged, the good one and the malformed one.
    EXPECT_TRUE(log().ends_with("CLICK\npoint 0.250000 0.500000 1\nCLICK\npoint 0.250000 0.500000 1\n"))
        << "the stale hover asked nothing";
    helper_end(w.finder);
}

}  // namespace

namespace {

// Magic Erase through the update step: the area an eraser click found becomes a region
// read back from the layer, sent as an Erase, and its answer written as one step.
TEST_F(Select_Subject, AnEraserClicksAreaIsReadBackSentAndWrittenAsMagicErase) {
    const std::uint32_t active = s.doc->active;
    auto area = found(imagecore::current_serial(*s.doc), 20);
    area->kind = Find_Kind::Click;
    // This flag turns a click's answer into the start of an erase, where the Object tool's would
    // become a selection.
    area->erase = true;
    area->layer = active;
    area->bounds = {10, 10, 20, 20};
    Cmd read = update(s, msg::Smart{msg::Finder_Done{area}});
    ASSERT_EQ(read.core.kind, veska::Cmd_Kind::Canvas_Read);
    EXPECT_TRUE(s.erasing);
    EXPECT_EQ(s.busy_text, "Erasing\u2026");
    ASSERT_TRUE(s.erase_region);
    EXPECT_EQ(s.erase_region->r, (imagecore::Rect{0, 0, 64, 48})) << "the window of a small picture is all of it";
    EXPECT_EQ(s.erase_region->mask[std::size_t(15 * 64 + 15)], 255);
    EXPECT_EQ(s.erase_region->mask[0], 0);

    veska::Canvas_Read r{.canvas = read.core.canvas, .w = 64, .h = 48, .format = 0,
                         .pixels = std::vector<std::uint8_t>(64 * 48 * 4, 255), .ok = true};
    // The pixels read back and the waiting region together make the Erase request, so the region
    // is given up once it is sent.
    update(s, msg::Smart{msg::Erase_Read{r}});
    EXPECT_EQ(s.asks_out, 1);
    EXPECT_FALSE(s.erase_region);
    finder_stop();  // the worker is not run here: its queue is emptied by hand

    const std::uint64_t before = imagecore::current_serial(*s.doc);
    auto filled = std::make_shared<Found>();
    filled->kind = Find_Kind::Erase;
    filled->ok = true;
    // The answer must name the picture it was made for. It is written while that is still the
    // current one, and the erase itself then moves the serial on, which is why handing in the same
    // answer again below is refused.
    filled->state = before;
    filled->layer = active;
    filled->rect = {0, 0, 64, 48};
    filled->pixels.assign(64 * 48 * 4, 0);
    for (std::size_t i = 0; i < filled->pixels.size(); i += 4) filled->pixels[i] = 200, filled->pixels[i + 3] = 255;
    update(s, msg::Smart{msg::Finder_Done{filled}});
    EXPECT_FALSE(s.erasing);
    EXPECT_EQ(imagecore::history_names(*s.doc).names.back(), "Magic Erase");
    // The mark is the state before the erase plus one, while erase_after is the serial the picture
    // has now. The worker uses the mark to carry its subject mask across the erase.
    EXPECT_EQ(s.erase_mark, before + 1);
    EXPECT_EQ(s.erase_after, imagecore::current_serial(*s.doc));
    EXPECT_EQ(veska::canvas_entry(&host, imagecore::layer(*s.doc, active)->canvas)->pixels[0], 200);

    // The same answer again is for a picture that has changed since.
    update(s, msg::Smart{msg::Finder_Done{filled}});
    EXPECT_EQ(s.status, "The picture changed meanwhile: try again.");
    EXPECT_EQ(imagecore::history_names(*s.doc).names.size(), 1u) << "no second step";
}

TEST_F(Select_Subject, MagicEraseRefusesLayersWithoutPixelsAndFailedReadbacks) {
    // There is no layer 999, so no readback is asked for and the status explains why. The mask has
    // one byte for each pixel of the 4 × 4 box.
    EXPECT_NE(erase_start(s, 999, {0, 0, 4, 4}, std::vector<std::uint8_t>(16, 1)).core.kind,
              veska::Cmd_Kind::Canvas_Read);
    EXPECT_EQ(s.status, locked_why(s));
    EXPECT_FALSE(s.erasing);
    ASSERT_EQ(erase_start(s, s.doc->active, {0, 0, 4, 4}, std::vector<std::uint8_t>(16, 1)).core.kind,
              veska::Cmd_Kind::Canvas_Read);
    veska::Canvas_Read bad{.ok = false};
    update(s, msg::Smart{msg::Erase_Read{bad}});
    // A failed readback has to end the erase as well, or later strokes would be refused as if the
    // last one were still running.
    EXPECT_FALSE(s.erasing);
    EXPECT_EQ(s.status, "The picture couldn't be read back from the graphics card.");
    EXPECT_EQ(s.asks_out, 0);

    // An eraser click that found nothing says so and ends the erase.
    s.erasing = true;
    auto none = std::make_shared<Found>();
    none->kind = Find_Kind::Click;
    none->erase = true;
    none->why = std::string(erase_nothing_found);
    update(s, msg::Smart{msg::Finder_Done{none}});
    EXPECT_FALSE(s.erasing);
    EXPECT_EQ(s.status, erase_nothing_found);
}

}  // namespace

namespace {

// The Remove tool's strokes through the dispatch: a click asks the finder (after a look),
// a scribble erases the painted area itself, and a release while erasing is refused.
struct Remove_Tool : Select_Subject {
    // Turns a point of the picture into a position in the view, with the picture's centre 32, 24
    // at the view's centre 400, 300. At 10 view units per pixel, 20, 20 becomes 280, 260. The
    // tests choose Zoom_Fit first so that this holds.
    veska::Pointer_Sample at(veska::Sample_Kind kind, std::array<float, 2> p) {
        const float per = effective_zoom(s) / device_scale(s);
        veska::Pointer_Sample e;
        e.kind = kind;
        e.pos = {400 + (p[0] - 32) * per, 300 + (p[1] - 24) * per};
        e.button = veska::Mouse_Button::Left;
        // A release names the button that went up, but no button is held any more, so its list
        // stays empty.
        if (kind != veska::Sample_Kind::Release) e.buttons = {veska::Mouse_Button::Left};
        return e;
    }
    Cmd picked;  // what choosing the tool asked for: the look ahead of its hovers and clicks
    // Sends the press, the moves and the release as one message. A single point gives a press and
    // a release in the same place, which is a click. The list must not be empty.
    Cmd stroke(std::vector<std::array<float, 2>> points) {
        picked = update(s, msg::Pick_Tool{Tool::Remove});
        std::vector<veska::Pointer_Sample> samples{at(veska::Sample_Kind::Press, points[0])};
        for (std::size_t i = 1; i < points.size(); ++i) samples.push_back(at(veska::Sample_Kind::Move, points[i]));
        samples.push_back(at(veska::Sample_Kind::Release, points.back()));
        return update(s, msg::Samples{samples});
    }
};

// A command can hold others, so this searches depth first and returns the first canvas read, or
// null if there is none. The pointer leads into the command passed in, which must outlive it.
const veska::Cmd_Core* find_read(const veska::Cmd_Core& c) {
    if (c.kind == veska::Cmd_Kind::Canvas_Read) return &c;
    for (const auto& sub : c.cmds)
        if (const auto* r = find_read(sub)) return r;
    return nullptr;
}

TEST_F(Remove_Tool, AClickLooksFirstThenSendsTheEraserClick) {
    update(s, msg::Zoom_Fit{});
    s.brush_size = 10;
    stroke({{20, 20}});
    ASSERT_TRUE(find_read(picked.core)) << "the look's readback, asked when the tool was chosen";
    EXPECT_TRUE(s.erasing);
    // The eraser click is held here until the look is answered, because the finder answers clicks
    // only for a picture it has looked at.
    ASSERT_TRUE(s.erase_wait);
    EXPECT_TRUE(s.erase_wait->erase);
    EXPECT_EQ(s.erase_wait->points.size(), 1u);
    EXPECT_EQ(s.erase_wait->keep, 9.0f) << "half the brush and 4";
    EXPECT_TRUE(s.erase_wait->outline.empty());
    EXPECT_EQ(imagecore::history_names(*s.doc).names.size(), 0u) << "the marks are not a step";

    auto looked = std::make_shared<Found>();
    looked->kind = Find_Kind::Look;
    update(s, msg::Smart{msg::Finder_Done{looked}});
    EXPECT_FALSE(s.erase_wait) << "sent after the look";
    EXPECT_EQ(s.busy_text, "Erasing\u2026");
    finder_stop();

    // No answer to the first click has come, so the erase is still under way and this stroke is
    // refused.
    stroke({{30, 30}});
    EXPECT_EQ(s.status, "Still erasing the last\u2026");
}

// Positions 0, 1 and 2 are the three reaches, and others are brought to the nearest end: -4 gives
// Close and 9 gives Wide.
TEST_F(Remove_Tool, AroundItSetsTheReachTheClicksCarry) {
    update(s, msg::Zoom_Fit{});
    const std::pair<int, imagecore::Erase_Reach> choices[] = {{0, imagecore::Erase_Reach::Close},
                                                              {1, imagecore::Erase_Reach::Normal},
                                                              {2, imagecore::Erase_Reach::Wide},
                                                              {-4, imagecore::Erase_Reach::Close},
                                                              {9, imagecore::Erase_Reach::Wide}};
    for (auto [position, reach] : choices) {
        update(s, msg::Smart{msg::Erase_Reach_Set{position}});
        EXPECT_EQ(s.erase_reach, reach) << position;
    }
    // The loop ends on Wide, so the reach is set again to one that the click below can be seen to
    // carry.
    update(s, msg::Smart{msg::Erase_Reach_Set{0}});
    stroke({{20, 20}});
    ASSERT_TRUE(s.erase_wait);
    EXPECT_EQ(s.erase_wait->reach, imagecore::Erase_Reach::Close);
}

// A scribble already says which area to erase, so no click is held for the finder and the layer is
// read back straight away.
TEST_F(Remove_Tool, PaintingOverErasesThePaintedArea) {
    update(s, msg::Zoom_Fit{});
    s.brush_size = 4;
    Cmd c = stroke({{5, 5}, {40, 5}, {5, 6}, {40, 7}});
    ASSERT_TRUE(find_read(c.core)) << "the layer's readback";
    EXPECT_FALSE(s.erase_wait);
    ASSERT_TRUE(s.erase_region);
    EXPECT_EQ(s.erase_region->r, (imagecore::Rect{0, 0, 64, 48}));
    EXPECT_EQ(s.erase_region->mask[std::size_t(6 * 64 + 20)], 1) << "painted over";
    // At column 20 the lowest leg of the stroke runs at about row 6.4. Half the brush of 4 takes
    // it to about 8.4 and the growth of 3 to about 11.4, so row 10 is inside and row 30 far
    // outside.
    EXPECT_EQ(s.erase_region->mask[std::size_t(10 * 64 + 20)], 1) << "grown by 3";
    EXPECT_EQ(s.erase_region->mask[std::size_t(30 * 64 + 20)], 0);
}

}  // namespace

}  // namespace finder_test

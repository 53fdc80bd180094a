// The run loop over a fake backend: start-up failures, the wait time, mail from other
// threads, the order of messages and which turns build views and frames.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <optional>
#include <thread>

#include "testkit/testkit.hpp"
#include "veska/paint/paint.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/surface.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/theme/theme_seed.hpp"

namespace run_test {

using namespace veska;
using veska_test::configure;
using veska_test::Fake;
namespace pf = platform;

namespace {

// ---- start-up failures ----

struct S0 {};
struct M0 {
    // upd0 ignores the value, so the number matters only where a test needs a distinct message.
    int v = 0;
};
// Never asks to quit, so a run with this update ends through a start-up failure, a scripted event,
// a quitting start command or having nothing to show.
Cmd<M0> upd0(S0&, M0) {
    return {};
}
void view0(S0&, Ui_Of<M0>) {}
// Leaves the list empty. Without keep_running that is an orderly end, not a failure: the last row
// below expects Error::None and no output.
void none_declared(S0&, std::vector<Surface_Desc>&) {}

// One way for start-up to end before its first turn. The two counts show how far it got: a failed
// backend init leaves nothing to undo (0, 0), a failed renderer needs the backend shut down (1,
// 0), and anything later needs the renderer destroyed as well (1, 1).
struct Failure_Case {
    const char* what;
    std::optional<std::string> init_error;
    bool gpu_fails, text_fails, create_fails, declares_nothing;
    const char* printed;
    Error result;
    int shutdowns;
    int gpu_destroyed;
};

// A global because the gpu_destroy hook captures nothing and the user pointer it shares with
// gpu_init leads to a flag, not a counter. It is set back to zero for each case.
int gpu_destroys = 0;

TEST(Run, StartupFailuresPrintTheirLineAndUnwindWhatWasStarted) {
    // The four flags are positional: renderer fails, text engine fails, surface creation fails,
    // nothing declared. At most one is set in a row, so each row exercises a single way out.
    const Failure_Case cases[] = {
        {"backend init", "no display", false, false, false, false, "veska: platform init failed: no display\n",
         Error::Platform, 0, 0},
        {"renderer", std::nullopt, true, false, false, false, "veska: gpu init failed: no device\n", Error::Gpu, 1,
         0},
        {"text engine", std::nullopt, false, true, false, false, "veska: fonts failed to load\n", Error::Text, 1, 1},
        {"no surface opens", std::nullopt, false, false, true, false,
         "veska: surface_create failed (tag 0, .Window)\nveska: no surface could be opened\n",
         Error::Platform, 1, 1},
        {"nothing declared", std::nullopt, false, false, false, true, "", Error::None, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fake f;
        f.init_error = c.init_error;
        f.create_fails = c.create_fails;
        gpu_destroys = 0;
        Run_Hooks h{.backend = &f.b};
        // The hook captures nothing and reads its flag through the user pointer. The error text it
        // returns is what the printed line ends with: "gpu init failed: no device".
        h.gpu_init = [](void* u, std::span<const char* const>) -> std::expected<void, std::string> {
            if (*static_cast<bool*>(u)) return std::unexpected(std::string("no device"));
            return {};
        };
        // The hooks keep addresses of these two locals, so they have to stay alive until run
        // returns.
        bool gpu_fails = c.gpu_fails, text_fails = c.text_fails;
        h.gpu_user = &gpu_fails;
        h.gpu_destroy = [](void*) { gpu_destroys++; };
        // True means the text engine loaded, so the failure flag is inverted.
        h.text_init = [](void* u) { return !*static_cast<bool*>(u); };
        h.text_user = &text_fails;
        App<S0, M0> app{.title = "t", .update = upd0, .view = view0};
        if (c.declares_nothing) app.surfaces = none_declared;
        testing::internal::CaptureStderr();
        Error e = run(app, h);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(name(e), name(c.result));
        // The whole of stderr is compared, so an extra warning fails the case as surely as a
        // missing line does. In the last row that means silence.
        EXPECT_EQ(err, c.printed);
        EXPECT_EQ(f.shutdowns, c.shutdowns);
        EXPECT_EQ(gpu_destroys, c.gpu_destroyed);
        EXPECT_TRUE(f.waits.empty()) << "no turn runs after a failed start";
    }
}

TEST(Run, X11WithoutAServer) {
    // No backend is handed to run here, so it picks one from the environment. The two variables
    // belong to the whole process and are removed again below for the tests that follow.
    setenv("VESKA_BACKEND", "x11", 1);
    setenv("DISPLAY", ":4711", 1);  // no server there
    App<S0, M0> app{.update = upd0, .view = view0};
    testing::internal::CaptureStderr();
    Error e = run(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "veska: platform init failed: xcb_connect failed (is DISPLAY set?)\n");
    EXPECT_EQ(e, Error::Platform);
    unsetenv("VESKA_BACKEND");
    unsetenv("DISPLAY");
}

// Checks the choice as a pure function of three strings, without touching the environment.
TEST(Run, BackendChoice) {
    struct Case {
        std::string_view veska_backend, wayland_display, display;
        Backend_Kind want;
    };
    // Exact "x11" or "wayland" wins over what the displays suggest. Other spellings count as no
    // request: "X11" with only DISPLAY set gives X11 by the fallback, but with a Wayland display
    // beside it gives Wayland. In the fallback a Wayland display goes before an X one, and with
    // neither the answer is Wayland.
    const Case cases[] = {
        {"", "", "", Backend_Kind::Wayland},         {"x11", "", "", Backend_Kind::X11},
        {"x11", "wayland-0", "", Backend_Kind::X11}, {"wayland", "", ":0", Backend_Kind::Wayland},
        {"X11", "", ":0", Backend_Kind::X11},        {"X11", "wayland-0", ":0", Backend_Kind::Wayland},
        {"wayland-0", "", "", Backend_Kind::Wayland}, {"", "", ":0", Backend_Kind::X11},
        {"", "wayland-1", ":0", Backend_Kind::Wayland},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backend_choice(c.veska_backend, c.wayland_display, c.display), c.want)
            << "'" << c.veska_backend << "' '" << c.wayland_display << "' '" << c.display << "'";
}

struct S5 {};
// Any message ends the run, so the number of waits shows when the first one arrived.
Cmd<M0> upd5(S5&, M0) {
    return quit<M0>();
}

TEST(Run, ATrayResidentAppRunsWithNoSurfaceWhileKeepRunningHolds) {
    Fake f;
    // Two empty batches are on offer, but one wait is expected: the delay's message quits the run
    // before the second is needed.
    f.script = {{}, {}};
    App<S5, M0> app{.title = "resident",
                    .start = [](S5&) { return delay<M0>(0, M0{}); },
                    .update = upd5,
                    .surfaces = [](S5&, std::vector<Surface_Desc>&) {},
                    .keep_running = [](S5&) { return true; }};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    // The app has no view either, yet apart from font notes nothing may be printed: the warnings
    // tested next are for apps that end up with a surface and nothing to put in it.
    EXPECT_EQ(veska_test::without_font_notes(testing::internal::GetCapturedStderr()), "");
    EXPECT_EQ(f.created, 0);
    EXPECT_EQ(f.waits, (std::vector<std::int32_t>{0}));  // the delay is due at once; its update quits
}

TEST(Run, NeitherViewNorSurfacesWarnsAndOpensTheEmptyDefaultWindow) {
    Fake f;
    // The window is configured in the first turn and the backend quits in the second, since this
    // app has no message that could end the run.
    f.script = {{configure(1)}, {pf::Ev_Quit{}}};
    App<S0, M0> app{.title = "bare", .update = upd0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    std::string err = testing::internal::GetCapturedStderr();
    // Two separate warnings are looked for, one about the app as a whole and one about the
    // declared surface. Searching for them, rather than comparing all of stderr, leaves room for
    // other notes.
    EXPECT_NE(err.find("veska: this app has no `view` proc, and with no `surfaces` proc"), std::string::npos);
    EXPECT_NE(err.find("veska: a surface was declared but this app has no `view` proc; its window will stay "
                       "empty\n"),
              std::string::npos);
    EXPECT_EQ(f.created, 1);
}

// The window exists as long as this flag is set: declare_while_open reads it, and any message
// clears it.
struct S6 {
    bool open = true;
};
Cmd<M0> close_on_msg(S6& s, M0) {
    s.open = false;
    return {};
}
// Closing works by omission: once the flag is down the list stays empty, and reconciling against
// it destroys the window.
void declare_while_open(S6& s, std::vector<Surface_Desc>& out) {
    if (!s.open) return;
    Surface_Desc d;
    d.title = "w";
    // Turns the close request into a message for update, which then decides. Without it the
    // request itself could end the run, and the difference keep_running makes would not show.
    set_on_close(d, M0{1});
    out.push_back(std::move(d));
}

TEST(Run, ClosingTheLastWindowInUpdateEndsTheRunUnlessKeepRunningHolds) {
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "not held");
        Fake f;
        // Configure, close request, a quiet turn, backend quit. Not held, the run ends in the
        // second turn, when the last window goes; held, it lasts until the quit, four waits in
        // all.
        f.script = {{configure(1)}, {pf::Ev_Close{pf::Surface(1)}}, {}, {pf::Ev_Quit{}}};
        App<S6, M0> app{.title = "last", .update = close_on_msg, .view = [](S6&, Ui_Of<M0>) {},
                        .surfaces = declare_while_open};
        if (hold) app.keep_running = [](S6&) { return true; };
        EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
        // The window is destroyed once in both variants; keep_running prolongs the run, not the
        // window.
        EXPECT_EQ(f.destroyed, 1);
        EXPECT_EQ(f.waits.size(), hold ? 4u : 2u);
    }
}

TEST(Run, AStartCommandThatQuitsEndsAfterTheSurfacesOpenedOnce) {
    Fake f;
    App<S0, M0> app{.title = "brief", .start = [](S0&) { return quit<M0>(); }, .update = upd0, .view = view0};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    EXPECT_EQ(f.created, 1);
    EXPECT_EQ(f.destroyed, 1);
    // The quit takes effect before the first wait, although the surface was already opened and so
    // has to be destroyed again.
    EXPECT_TRUE(f.waits.empty());
    EXPECT_EQ(f.shutdowns, 1);
}

// ---- wait time ----

double fake_now = 0;
// Stands in for the loop's clock. Time stands still unless a test sets fake_now or lends its
// address to the fake backend through f.clock.
double read_fake(void*) {
    return fake_now;
}

TEST(Run, WaitTimeFromDeadlinesQueuesAndTheRenderer) {
    // Times are offsets in milliseconds from the current clock reading; an absent one means that
    // no such deadline exists.
    struct Case {
        const char* what;
        bool gpu_lost;
        std::optional<double> delay_in, timer_in, ui_wake_in;
        bool rt_msg, ui_msg;
        std::int32_t want;
    };
    // The nearest deadline wins and fractions are cut off, so 12.9 gives 12 and 0.7 gives 0. Past
    // deadlines and queued messages give 0, and -1 means there is no limit. Thirty days are
    // 2,592,000,000 ms, more than the 2,147,483,647 a signed 32-bit wait can hold, so that
    // deadline is left out instead of wrapping round.
    const Case cases[] = {
        {"nothing due", false, {}, {}, {}, false, false, -1},
        {"renderer lost", true, {}, {}, {}, false, false, 250},
        {"renderer lost and a timer in 40 ms", true, {}, 40.0, {}, false, false, 40},
        {"a delay 0.7 ms away", false, 0.7, {}, {}, false, false, 0},
        {"a ui wake-up in the past", false, {}, {}, -5.0, false, false, 0},
        {"a ui wake-up in 12.9 ms", false, {}, {}, 12.9, false, false, 12},
        {"a message queued in the runtime", false, 500.0, {}, {}, true, false, 0},
        {"a message queued in a surface", false, {}, {}, 100.0, false, true, 0},
        {"a deadline 30 days away is left out", false, 30.0 * 86400e3, {}, {}, false, false, -1},
        {"a far delay beside a near timer", false, 30.0 * 86400e3, 7.0, {}, false, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime rt;
        rt.hooks.now_ms = read_fake;
        // Deadlines are stored as absolute times. With the clock at 1000, the wake-up at -5
        // becomes 995, which has already passed.
        fake_now = 1000;
        rt.gpu_lost = c.gpu_lost;
        auto sc = std::make_unique<Surface_Ctx>();
        sc->ui = std::make_unique<Ui>();
        if (c.ui_wake_in) sc->ui->tree.wake_at_ms = fake_now + *c.ui_wake_in;
        // A message waiting in a surface's own queue must cut the wait to 0 just like one in the
        // runtime's queue, even with a wake-up 100 ms off.
        if (c.ui_msg) sc->ui->msgs.push_back(box_msg(M0{1}));
        rt.surfaces.push_back(std::move(sc));
        if (c.delay_in) rt.sched.delays.push_back({fake_now + *c.delay_in, box_msg(M0{})});
        // The last value is the absolute time at which the timer is next due, the one wait_time
        // has to compare.
        if (c.timer_in) rt.sched.timers.push_back({10, 1, box_msg(M0{}), fake_now + *c.timer_in});
        if (c.rt_msg) rt.msgs.push_back(box_msg(M0{}));
        EXPECT_EQ(wait_time(rt), c.want);
    }
}

// ---- messages and mail ----

struct S1 {
    // Counts end messages, so that the first of them quits.
    int done = 0;
};
struct M1 {
    int v = 0;  // 1000 + n: the job's n-th message; -1: the job ended
    bool cancelled = false;
};
// What update received, in order. It lives outside the state because the tests read it after run
// has returned, and a test that checks it clears it first.
std::vector<int> got1;
int views1 = 0;

// Maps the end of a job to -1, a value the posted messages (1000 and up) cannot take.
M1 on_job_done(const Ev<Job_Done>& e) {
    return {-1, e.value.cancelled};
}
// Runs as the job's work. Its three posts have to reach update ahead of the end message, although
// the two arrive by different routes.
void post_three(Job& j) {
    for (int i = 0; i < 3; ++i) job_post(j, M1{1000 + i});
}
Cmd<M1> upd1(S1& s, M1 m) {
    got1.push_back(m.v);
    // The value is tested first, so other messages never raise the count. The delay test below
    // uses the same -1 to end its run.
    if (m.v == -1 && ++s.done == 1) return quit<M1>();
    return {};
}
void view1(S1&, Ui_Of<M1>) {
    views1++;
}

TEST(Run, JobMessagesArriveInOrderBeforeItsEnd) {
    Fake f;
    got1.clear();
    App<S1, M1> app{.title = "jobs",
                    .start = [](S1&) { return job<M1>(post_three, nullptr, handler_fn(on_job_done)); },
                    .update = upd1,
                    .view = view1};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    // The end message quits the run, so if it overtook a post the list would be cut short here.
    EXPECT_EQ(got1, (std::vector<int>{1000, 1001, 1002, -1}));
    EXPECT_EQ(f.destroyed, 1);
    EXPECT_EQ(f.shutdowns, 1);
}

TEST(Run, QuietTurnsBuildNoViewAndFramesWaitForTheCallback) {
    Fake f;
    got1.clear();
    views1 = 0;
    // Static so that the hook can reach it without a capture. Its initialiser runs once per
    // process, hence the separate reset.
    static int draws;
    draws = 0;
    // Six batches, one wait each: the window is configured, two quiet turns pass, the frame
    // callback comes, another quiet turn follows, and the backend reports that it is lost.
    f.script = {{configure(1)}, {}, {}, {pf::Ev_Redraw{pf::Surface(1)}}, {}, {pf::Ev_Quit{.lost = true}}};
    App<S1, M1> app{.title = "quiet", .update = upd1, .view = view1};
    Run_Hooks h{.backend = &f.b};
    // The comma counts the draw and then returns true, which reports success; false would end the
    // run.
    h.draw = [](void*, Ui&, pf::Surface) { return ++draws, true; };
    // A quit marked as lost is reported as Disconnected, where a plain Ev_Quit gives None.
    EXPECT_EQ(run(app, h), Error::Disconnected);
    EXPECT_EQ(views1, 1) << "only the first turn builds a view";
    // The quiet turns before the callback must not repeat the request, nor may the drawn frame ask
    // for another.
    EXPECT_EQ(f.frame_requests, 1);
    EXPECT_EQ(draws, 1) << "drawn once, when the callback came";
    EXPECT_EQ(f.waits.size(), 6u);
    EXPECT_TRUE(got1.empty());
}

TEST(Run, ClosingTheDefaultWindow) {
    {  // without on_close the run ends
        Fake f;
        // The script has nothing after the close, and the two waits confirm that the close request
        // itself ended the run.
        f.script = {{configure(1)}, {pf::Ev_Close{pf::Surface(1)}}};
        App<S1, M1> app{.title = "close", .update = upd1, .view = view1};
        EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
        EXPECT_EQ(f.waits.size(), 2u);
    }
    {  // with on_close the message comes, and a quit in the same batch still lets it through
        Fake f;
        got1.clear();
        // Both events come in one batch. The message made from the close has to reach update
        // before the quit ends the run.
        f.script = {{configure(1)}, {pf::Ev_Close{pf::Surface(1)}, pf::Ev_Quit{}}};
        App<S1, M1> app{.title = "close", .update = upd1, .view = view1, .has_on_close = true, .on_close = M1{7}};
        EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
        EXPECT_EQ(got1, (std::vector<int>{7}));
    }
    {  // taken away by the compositor: the surface goes, no message, the run goes on
        Fake f;
        got1.clear();
        // With this reason the window is already gone, so there is nothing for the app to decide
        // and on_close is not sent. The third batch is needed to end a run that goes on without
        // its window.
        f.script = {{configure(1)}, {pf::Ev_Close{pf::Surface(1), pf::Close_Reason::Compositor}}, {pf::Ev_Quit{}}};
        App<S1, M1> app{.title = "close", .update = upd1, .view = view1, .has_on_close = true, .on_close = M1{7}};
        EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
        EXPECT_EQ(f.waits.size(), 3u);
        EXPECT_EQ(f.destroyed, 1);
        EXPECT_TRUE(got1.empty());
    }
}

TEST(Run, ADrawFailureEndsTheRunWithGpu) {
    Fake f;
    // The hook is called when the frame callback arrives, so the redraw in the second batch is
    // what brings the failure out.
    f.script = {{configure(1)}, {pf::Ev_Redraw{pf::Surface(1)}}};
    App<S1, M1> app{.title = "gpu", .update = upd1, .view = view1};
    Run_Hooks h{.backend = &f.b};
    h.draw = [](void*, Ui&, pf::Surface) { return false; };
    EXPECT_EQ(run(app, h), Error::Gpu);
}

TEST(Run, DelaysFireOnTheLoopClock) {
    Fake f;
    got1.clear();
    fake_now = 0;
    // Lends the fake the clock, so that waiting moves time on and no real time passes.
    f.clock = &fake_now;
    App<S1, M1> app{.title = "delay",
                    .start = [](S1&) { return batch(delay<M1>(-5, M1{3}), delay<M1>(40, M1{-1})); },
                    .update = upd1,
                    .view = view1};
    EXPECT_EQ(run(app, {.backend = &f.b, .now_ms = read_fake}), Error::None);
    EXPECT_EQ(got1, (std::vector<int>{3, -1}));
    // The delay of -5 is overdue at once and gives a wait of 0. The clock is then still at 0,
    // which leaves the full 40 for the second.
    EXPECT_EQ(f.waits, (std::vector<std::int32_t>{0, 40}));
}

// Two surfaces, one counting and one that always shows the same: a change of state builds
// both views again, but only the one that changed asks for frames (each a commit).
struct S_Two {
    // Shown by the first surface alone, so a change here alters one of the two views.
    int count = 0;
};
struct M_Two {
    bool stop = false;
};
// Lets upd_two, a plain function, read the request counts of the fake that lives on the test's
// stack.
Fake* fake_two = nullptr;
std::map<std::uint32_t, int> before_two, draws_two;
Cmd<M_Two> upd_two(S_Two& s, M_Two m) {
    if (m.stop) return quit<M_Two>();
    // The first counting message finds 0 and copies the requests made so far, before its own
    // change can cause one. That copy is the baseline for the checks at the end.
    if (s.count++ == 0) before_two = fake_two->requests_of;
    return {};
}
// Built for both surfaces after a change of state; the tag decides which text appears. The
// constant label is the point: building it again must leave nothing to draw.
void view_two(S_Two& s, Ui_Of<M_Two> u) {
    Ui& ui = *u.core;
    if (ui.surface_tag == 0)
        vt::label(ui, "counted " + std::to_string(s.count));
    else
        vt::label(ui, "always the same");
}

TEST(Run, ASurfaceWhoseViewDidNotChangeAsksForNoFrame) {
    Fake f;
    fake_two = &f;
    // No redraw is scripted in this test, so the fake has to answer frame requests by itself.
    f.callbacks = true;
    fake_now = 0;
    f.clock = &fake_now;
    before_two.clear();
    draws_two.clear();
    f.script = {{configure(1), configure(2)}};
    App<S_Two, M_Two> app{.title = "two",
                          .start =
                              [](S_Two&) {
                                  return batch(delay<M_Two>(10, M_Two{}), delay<M_Two>(20, M_Two{}),
                                               delay<M_Two>(30, M_Two{}), delay<M_Two>(40, M_Two{.stop = true}));
                              },
                          .update = upd_two,
                          .view = view_two};
    // The first description keeps the default tag 0 and the second gets 1, the values view_two
    // tells apart.
    app.surfaces = [](S_Two&, std::vector<Surface_Desc>& out) {
        out.resize(2);
        out[1].tag = 1;
    };
    Run_Hooks h{.backend = &f.b, .now_ms = read_fake};
    // Drawing takes the dirt, as a frame does.
    h.draw = [](void*, Ui& ui, pf::Surface s) {
        // Takes the pending layer changes and then the damage. Left in place, they could not be
        // told from changes made by a later turn.
        emit_dirty_layers(ui.tree);
        ui.tree.damage.clear();
        return ++draws_two[std::uint32_t(s)], true;
    };
    EXPECT_EQ(run(app, h), Error::None);
    // Asserted first because a baseline of 0 would let the comparisons below hold without a single
    // frame having been drawn.
    ASSERT_GE(before_two[2], 1) << "the first frame of each surface came before the counting";
    EXPECT_EQ(f.requests_of[2], before_two[2]) << "the surface that shows the same asked again";
    // The delays at 10, 20 and 30 ms each raise the count; the one at 40 ms stops the run without
    // changing it. That makes three new frames.
    EXPECT_EQ(f.requests_of[1], before_two[1] + 3) << "one frame for each count";
    EXPECT_EQ(draws_two[2], before_two[2]);
}

// Update order and same-turn answers, on a Runtime driven step by step.
std::vector<int> order;
struct M2 {
    int v = 0;
};

TEST(Run, UpdateSeesTheRuntimeQueueThenEachSurfaceAndSameTurnAnswers) {
    Fake f;
    // The tests below skip run and the typed App and fill in the untyped core by hand, so one
    // update_step can be observed alone.
    App_Core app;
    // Names the message type update accepts; the boxed string queued below does not match it and
    // is passed over.
    app.msg_ops = &msg_ops_of<M2>;
    app.update = [](void*, Msg_Box& m, Cmd_Core& c) {
        int v = msg_get<M2>(m)->v;
        order.push_back(v);
        if (v == 1) {  // a job with no work answers cancelled in the same turn
            c.kind = Cmd_Kind::Job;
            c.tag = 9;
            // The plus turns the lambda into a plain function pointer. A cancelled answer becomes
            // ten times the tag: tag 9 gives 90, telling it from the queued values.
            c.on_done = handler_fn(+[](const Ev<Job_Done>& e) { return M2{e.value.cancelled ? int(e.tag) * 10 : 0}; });
        }
    };
    Runtime rt;
    rt.app = &app;
    rt.backend = &f.b;
    rt.mailbox = std::make_shared<Mailbox>();
    // Each surface gets one message of its own, 100 and 101, to show where the surfaces' queues
    // come in the order.
    for (int i = 0; i < 2; ++i) {
        auto sc = std::make_unique<Surface_Ctx>();
        sc->ui = std::make_unique<Ui>();
        sc->ui->msgs.push_back(box_msg(M2{100 + i}));
        rt.surfaces.push_back(std::move(sc));
    }
    rt.msgs.push_back(box_msg(M2{1}));
    rt.msgs.push_back(box_msg(M2{2}));
    rt.msgs.push_back(box_msg(std::string("another type")));  // skipped, not misread
    order.clear();
    app.surfaces = [](void*, std::vector<Surface_Desc>& out) { out.resize(2), out[1].tag = 1; };
    update_step(rt);
    // The answer 90 to message 1 comes after 2, which was already queued, but before the surfaces'
    // messages: it joined the end of the runtime's queue, and that queue is emptied first.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 90, 100, 101}));
    EXPECT_TRUE(rt.msgs.empty());
    EXPECT_TRUE(rt.updated);
}

// What a message holds goes once `update` has had it, before the next one is handed over.
struct Held {
    // Shared ownership makes the message's lifetime visible: a weak pointer to it expires when the
    // last copy is gone.
    std::shared_ptr<int> payload;
    int v = 0;
};
std::weak_ptr<int> first_payload;
std::vector<bool> first_held_at;

TEST(Run, AMessageIsGoneBeforeTheNextReachesUpdate) {
    Fake f;
    App_Core app;
    app.msg_ops = &msg_ops_of<Held>;
    app.update = [](void*, Msg_Box& m, Cmd_Core&) {
        Held* h = msg_get<Held>(m);
        // Takes a weak reference and moves nothing out, so it is up to the loop to release the
        // message. The later message then records whether the first is still held.
        if (h->v == 1) first_payload = h->payload;
        else first_held_at.push_back(!first_payload.expired());
    };
    app.surfaces = [](void*, std::vector<Surface_Desc>&) {};
    Runtime rt;
    rt.app = &app;
    rt.backend = &f.b;
    rt.mailbox = std::make_shared<Mailbox>();
    first_held_at.clear();
    rt.msgs.push_back(box_msg(Held{std::make_shared<int>(1), 1}));
    // A message of a foreign type between the two must not keep the first one alive either.
    rt.msgs.push_back(box_msg(std::string("another type")));
    rt.msgs.push_back(box_msg(Held{std::make_shared<int>(2), 2}));
    update_step(rt);
    // One entry, since the string never reaches update, and false, since the first payload was
    // gone by then.
    EXPECT_EQ(first_held_at, std::vector<bool>{false});
    EXPECT_TRUE(first_payload.expired());
    EXPECT_TRUE(rt.msgs.empty());
}

// The command record `update` is lent lives from turn to turn: a command that ran leaves
// nothing in it for the answers of later turns.
TEST(Run, ACommandThatRanLeavesNothingForTheNextTurnsAnswers) {
    Fake f;
    App_Core app;
    app.msg_ops = &msg_ops_of<M2>;
    // Message 1 sets a tag and message 3 leaves it alone. If the 9 survived in the lent record,
    // the answer to 3 would be 1009 instead of 1000.
    app.update = [](void*, Msg_Box& m, Cmd_Core& c) {
        int v = msg_get<M2>(m)->v;
        order.push_back(v);
        if (v == 1) {  // a job with no work, tagged 9: answered cancelled in the same turn
            c.kind = Cmd_Kind::Job;
            c.tag = 9;
            c.on_done = handler_fn(+[](const Ev<Job_Done>& e) { return M2{e.value.cancelled ? int(e.tag) * 10 : 0}; });
        } else if (v == 3) {  // the same without a tag
            c.kind = Cmd_Kind::Job;
            c.on_done = handler_fn(+[](const Ev<Job_Done>& e) { return M2{1000 + int(e.tag)}; });
        }
    };
    Runtime rt;
    rt.app = &app;
    rt.backend = &f.b;
    rt.mailbox = std::make_shared<Mailbox>();
    order.clear();
    // Stepping after each message puts every command in a turn of its own, so anything left over
    // would have to cross from one turn to the next.
    for (int v : {1, 2, 3, 4}) {  // one message a turn; 2 and 4 answer None
        rt.msgs.push_back(box_msg(M2{v}));
        update_step(rt);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 90, 2, 3, 1000, 4}));
    // After message 4, which asks for nothing, the record must be back to its empty state in kind,
    // tag and handler.
    EXPECT_EQ(rt.cmd_lent.kind, Cmd_Kind::None);
    EXPECT_EQ(rt.cmd_lent.tag, 0u);
    EXPECT_TRUE(rt.cmd_lent.on_done.empty());
}

// Eight threads post at once, six through posters and two as jobs; per-thread order is
// kept and the run ends when everything has arrived.
constexpr int poster_threads = 6, job_threads = 2, per_thread = 300;
// Eight threads with 300 messages each make 2400, the total at which upd3 quits.
constexpr int all_threads = poster_threads + job_threads;
struct S3 {
    std::vector<std::jthread> threads;  // joined when the state goes, after the run
    // The sequence number expected next from each thread; posters use indexes 0 to 5, jobs 6 and
    // 7.
    std::vector<int> next = std::vector<int>(all_threads, 0);
    int total = 0;
};
// Results copied out of the state, which does not outlive the run.
int bad3 = 0, total3 = 0;
// Kept beyond the run on purpose, to post through it once the run is over.
Poster kept3;
// Three messages in one: a numbered post, the poster's arrival and a job's end. The last two leave
// thread at -1, so upd3 has to deal with them before it uses thread as an index.
struct M3 {
    int thread = -1, seq = 0;
    Poster poster;
    bool job_done = false;
};
int job_ids[job_threads];
void job_posts(Job& j) {
    // The job's data is the thread number upd3 gave it, 6 or 7.
    int t = *job_peek<int>(j.data);
    for (int i = 0; i < per_thread; ++i) job_post(j, M3{t, i});
}
M3 job_ended(const Ev<Job_Done>&) {
    return {.job_done = true};
}
Cmd<M3> upd3(S3& s, M3 m) {
    // A job's end does not count towards the total; the run waits for the numbered messages.
    if (m.job_done) return {};
    // A filled box marks the poster's arrival, which starts all eight senders. It comes once, from
    // the start command.
    if (m.poster.box) {
        kept3 = m.poster;
        for (int t = 0; t < poster_threads; ++t)
            s.threads.emplace_back([p = m.poster, t] {
                for (int i = 0; i < per_thread; ++i) post(p, M3{t, i});
            });
        Cmd<M3> jobs;
        for (int k = 0; k < job_threads; ++k) {
            job_ids[k] = poster_threads + k;
            // The first job stands alone and the next is batched onto it, so both start from the
            // single command that update can return.
            jobs = k == 0 ? job<M3>(job_posts, job_ids[k], handler_fn(job_ended))
                          : batch(std::move(jobs), job<M3>(job_posts, job_ids[k], handler_fn(job_ended)));
        }
        return jobs;
    }
    if (s.next[m.thread] != m.seq) bad3++;
    // Continues from what arrived rather than from what was expected, so one gap counts once:
    // after 0, 1, 3, 4 only the 3 is bad.
    s.next[m.thread] = m.seq + 1;
    total3 = ++s.total;
    if (s.total == all_threads * per_thread) return quit<M3>();
    return {};
}
M3 got_poster(const Ev<Poster>& e) {
    return {.poster = e.value};
}

TEST(Run, MailFromOtherThreadsKeepsPostingOrder) {
    Fake f;
    App<S3, M3> app{.title = "mail",
                    .start = [](S3&) { return get_poster<M3>(handler_fn(got_poster)); },
                    .update = upd3,
                    .view = [](S3&, Ui_Of<M3>) {}};
    app.keep_running = [](S3&) { return true; };
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    EXPECT_EQ(total3, all_threads * per_thread);
    EXPECT_EQ(bad3, 0);
    // After the run the poster is detached: posting is dropped, not a crash.
    EXPECT_FALSE(post(kept3, M3{0, 0}));
    // Lets go of the global's hold on the box, so that it does not last until the process exits.
    kept3 = {};
}

}  // namespace

// ---- files ----

namespace {

// Global because the start procs below capture nothing and still need the path.
std::string file_path;
std::vector<std::uint8_t> read_back;

struct M7 {
    bool read = false;
    std::vector<std::uint8_t> data;
};
// Copies the bytes into the message and sets the flag that lets upd7 tell a finished read from
// other messages.
M7 on_read7(const Ev<File_Read>& e) { return {true, e.value.data}; }
Cmd<M7> upd7(S0&, M7 m) {
    if (!m.read) return {};
    read_back = m.data;
    return quit<M7>();
}
void view7(S0&, Ui_Of<M7>) {}

}  // namespace

TEST(Run, ASaveFollowedByQuitIsWrittenBeforeTheRunEnds) {
    testkit::Temp_Dir dir;
    file_path = (dir.path / "saved.txt").string();
    {
        // The temporary stream closes at the end of the statement, so the three old bytes are on
        // disk before the run starts.
        std::ofstream(file_path) << "old";
    }
    Fake f;
    App<S0, M7> app{.title = "save",
                    .start = [](S0&) {
                        // The quit comes right behind the write, and the empty handler asks for no
                        // answer. The run has to finish the write before it returns, for the file
                        // is measured straight afterwards.
                        return batch(write_file<M7>(file_path, std::vector<std::uint8_t>(100000, 'n'), {}), quit<M7>());
                    },
                    .update = upd7,
                    .view = view7};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    // Exactly 100000 shows that the old content was replaced: an append would give 100003.
    EXPECT_EQ(std::filesystem::file_size(file_path), 100000u);

    // A second run over the same fake backend reads the file back; here the answer to the read is
    // what quits.
    App<S0, M7> reader{.title = "read",
                       .start = [](S0&) { return read_file<M7>(file_path, handler_fn(on_read7)); },
                       .update = upd7,
                       .view = view7};
    EXPECT_EQ(run(reader, {.backend = &f.b}), Error::None);
    EXPECT_EQ(read_back.size(), 100000u);
}

// ---- glass ----

// A transparent window asking for blur, over a backend that blurs and measures.
struct Glass_Rig {
    // The runtime points into f and app, so they are declared before it and destroyed after it.
    Fake f;
    App_Core app;
    Runtime rt;
    // Points at the context owned by rt.surfaces. It is taken before the unique_ptr is moved in
    // and stays valid, as the move does not relocate the object.
    Surface_Ctx* s = nullptr;
    Glass_Rig() {
        f.b.caps.set(pf::Cap::Transparent).set(pf::Cap::Backdrop_Blur).set(pf::Cap::Backdrop_Luminance);
        rt.app = &app;
        rt.backend = &f.b;
        auto sc = std::make_unique<Surface_Ctx>();
        sc->ui = std::make_unique<Ui>();
        // The number that backdrop events must carry to reach this window.
        sc->surface = pf::Surface(1);
        sc->desc.transparent = true;
        sc->desc.backdrop = pf::Backdrop::Blur;
        s = sc.get();
        rt.surfaces.push_back(std::move(sc));
    }
};

TEST(Run, AGlassSurfaceTakesItsStateAndAdaptsToEachNewBackdropReading) {
    Glass_Rig rig;
    Fake& f = rig.f;
    Runtime& rt = rig.rt;
    Surface_Ctx& s = *rig.s;
    Tree& t = s.ui->tree;
    Theme light = theme_from_seed({0.04f, 0.22f, 0.9f, 1}, Theme_Mode::Light, Theme_Contrast::Normal);
    // The opacity of the window material at the glass level in force. It is read from the tree at
    // each call, so it follows every adaptation.
    auto tint = [&] { return t.theme.material[std::size_t(t.theme.glass)].window.tint[3]; };
    tree_theme(t, light, {});
    // The theme goes in first, since the glass state depends on the level it asks for; after a
    // change of theme or capabilities this has to be called again.
    surface_glass_sync(rt, s);
    EXPECT_TRUE(t.glass.on);
    EXPECT_TRUE(t.glass.popups);
    EXPECT_TRUE(t.glass.reported);
    EXPECT_EQ(t.glass.role, Glass_Role::Window);
    EXPECT_FLOAT_EQ(tint(), light.material[std::size_t(light.glass)].window.tint[3]);  // no reading yet

    // Lowered by hand so that the check after the event shows whether that event asked for a new
    // view.
    s.view_wanted = false;
    dispatch_event(rt, pf::Ev_Backdrop{pf::Surface(1), 0, 0.02f, 0.05f});
    EXPECT_TRUE(s.view_wanted);
    float on_dark = tint();
    // Over a dark backdrop the light theme's window material has to become more opaque than the
    // theme itself makes it.
    EXPECT_GT(on_dark, light.material[std::size_t(light.glass)].window.tint[3]);
    s.view_wanted = false;
    dispatch_event(rt, pf::Ev_Backdrop{pf::Surface(1), 0, 0.02f, 0.05f});
    EXPECT_FALSE(s.view_wanted);  // the same reading changes nothing
    dispatch_event(rt, pf::Ev_Backdrop{pf::Surface(7), 1, 1, 1});  // no such surface
    EXPECT_FALSE(s.view_wanted);
    EXPECT_EQ(tint(), on_dark);

    // Reduced transparency makes the glass solid: the surface is glass no more.
    tree_theme(t, light, {.reduce_transparency = true});
    surface_glass_sync(rt, s);
    EXPECT_FALSE(t.glass.on);
    // The earlier reading is dropped together with the glass, not kept for later.
    EXPECT_FALSE(t.glass.known);
    // Without a blurred backdrop from the backend the surface is not glass either.
    f.b.caps.set(pf::Cap::Backdrop_Blur, false);
    tree_theme(t, light, {});
    surface_glass_sync(rt, s);
    EXPECT_FALSE(t.glass.on);
    EXPECT_FALSE(t.glass.popups);
}

// A layer that asks for glass over a compositor that cannot blur is drawn solid, as with
// reduced transparency: its materials are opaque, so its cards hide what lies beneath.
// Once the compositor blurs, it is glass again; a window keeps its own look.
TEST(Run, AGlassLayerWithoutTheCompositorsBlurIsSolid) {
    Glass_Rig rig;
    Runtime& rt = rig.rt;
    Surface_Ctx& s = *rig.s;
    Tree& t = s.ui->tree;
    s.desc.kind = pf::Surface_Kind::Layer;
    s.platform_kind = pf::Surface_Kind::Layer;
    const Theme frosted = theme_from_seed({0.04f, 0.22f, 0.9f, 1}, Theme_Mode::Dim, Theme_Contrast::Normal);
    // If the theme were solid to begin with, the checks below would pass without the fallback
    // doing anything.
    ASSERT_NE(frosted.glass, Glass_Level::Solid);
    rig.f.b.caps.set(pf::Cap::Backdrop_Blur, false);
    tree_theme(t, frosted, {});
    surface_glass_sync(rt, s);
    EXPECT_TRUE(t.glass.unblurred);
    EXPECT_EQ(t.theme.glass, Glass_Level::Solid);
    // The materials of all glass levels are checked, not just those of the level in force, and
    // exactly 1 is expected, with no tolerance.
    for (const Materials& m : t.theme.material)
        for (const Material* x : {&m.popover, &m.sidebar, &m.sheet, &m.panel, &m.window}) EXPECT_EQ(x->tint[3], 1);
    // By now the tree's theme says Solid by itself. The second call must not take that for the
    // app's wish and conclude that no fallback is needed.
    surface_glass_sync(rt, s);
    EXPECT_TRUE(t.glass.unblurred) << "steady: the solid look does not undo itself";
    rig.f.b.caps.set(pf::Cap::Backdrop_Blur, true);
    surface_glass_sync(rt, s);
    EXPECT_FALSE(t.glass.unblurred);
    EXPECT_TRUE(t.glass.on);
    // The level first asked for comes back without the theme being set again, so it has to be
    // remembered while the solid look is on.
    EXPECT_EQ(t.theme.glass, frosted.glass);
    // The same missing blur on a window: the theme's glass level stays and nothing is marked as
    // unblurred.
    s.desc.kind = pf::Surface_Kind::Window;
    s.platform_kind = pf::Surface_Kind::Window;
    rig.f.b.caps.set(pf::Cap::Backdrop_Blur, false);
    surface_glass_sync(rt, s);
    EXPECT_FALSE(t.glass.unblurred);
    EXPECT_EQ(t.theme.glass, frosted.glass);
}

TEST(Run, APopupSurfacesBackdropReadingReachesThatPopupsGlassTheme) {
    Glass_Rig rig;
    Runtime& rt = rig.rt;
    Surface_Ctx& s = *rig.s;
    Tree& t = s.ui->tree;
    tree_theme(t, theme_from_seed({0.04f, 0.22f, 0.9f, 1}, Theme_Mode::Light, Theme_Contrast::Normal), {});
    surface_glass_sync(rt, s);
    ASSERT_TRUE(t.glass.popups);
    t.popups_on = true;
    // Builds a popup by hand as its three linked parts: a node under the overlay, a context tying
    // that node to a platform surface, and a placement stored under the node. A reading is
    // followed from the surface to the node and on to the placement.
    auto popup = [&](pf::Surface surface, bool glass) {
        Node n = node_new(t, Kind_Tag::Box, std::source_location::current());
        node_insert_before(t, t.overlay, n, no_node);
        auto p = std::make_unique<Popup_Ctx>();
        p->node = n;
        p->surface = surface;
        s.popups.push_back(std::move(p));
        t.popups[n] = Popup_Place{.glass = glass, .wait_until = 1e12};
        return n;
    };
    // Two popups that differ in their surface and in whether they are glass, so one reading can be
    // seen to rebuild the view and the other not.
    Node menu = popup(pf::Surface(20), true), plain = popup(pf::Surface(21), false);
    // A copy, to be compared after the popup's event.
    const Backdrop_Range window_reading = t.glass.backdrop;

    s.view_wanted = false;
    dispatch_event(rt, pf::Ev_Backdrop{pf::Surface(20), 0.9f, 0.95f, 1});
    EXPECT_TRUE(s.view_wanted);  // the menu is built again with its new glass theme
    const Popup_Place& place = *t.popups.find(menu);
    EXPECT_TRUE(place.known);
    EXPECT_TRUE(place.measured);
    EXPECT_EQ(place.backdrop, (Backdrop_Range{0.9f, 0.95f, 1}));
    EXPECT_EQ(t.glass.backdrop, window_reading);  // the window's own reading is not the popup's
    Theme adapted;
    // Gives true when the popup has a theme of its own; the one it produced must then also be
    // found in the tree under the menu's node.
    ASSERT_TRUE(popup_theme(t, menu, adapted));
    EXPECT_TRUE(t.popup_themes.contains(menu));

    s.view_wanted = false;
    dispatch_event(rt, pf::Ev_Backdrop{pf::Surface(20), 0.9f, 0.95f, 1});
    EXPECT_FALSE(s.view_wanted);  // the same reading again
    dispatch_event(rt, pf::Ev_Backdrop{pf::Surface(21), 0.1f, 0.2f, 0.3f});
    EXPECT_FALSE(s.view_wanted);  // a popup that is not glass only stores it
    // The reading is kept even though nothing is rebuilt for it.
    EXPECT_TRUE(t.popups.find(plain)->known);
}

}  // namespace run_test

// The run loop's windows and pace on a real X server (Xvfb) with lavapipe under the
// validation layer: the idle wait, resizes, a second window.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "morrin/morrin.hpp"
#include "morrin/testing/x_run.hpp"

using namespace morrin;

namespace {

using testing_x::expect_clean;
using testing_x::run_captured;

struct Begin {};
struct Stop {};
using Idle_Msg = std::variant<Begin, Stop>;

// The view sends Begin while the model is 0, update then switches counting on and asks for Stop
// 1.2 s later, and Stop switches it off and quits. on_turn sorts the turns between those two
// messages into drawn and idle ones.
TEST(Morrin_Loop, AnIdleProgramDrawsNothingAndWakesEveryTenthOfASecond) {
    struct Count {
        // shortest starts above the 100 ms ceiling so that the first idle turn replaces it; with
        // no idle turn at all it would stay 1000 and longest 0.
        int drawn = 0, idle = 0, longest = 0, shortest = 1000;
        bool counting = false;
    };
    auto count = std::make_shared<Count>();
    App<int, Idle_Msg> app;
    app.size = {200, 120};
    app.init = [] { return 0; };
    app.on_turn = [count](const Turn_Report& r) {
        // Turns before Begin is handled are left out, so the drawing done while the program starts
        // does not count against the limit of 6.
        if (!count->counting) return;
        if (r.drew) {
            ++count->drawn;
        } else {
            ++count->idle;
            count->longest = std::max(count->longest, r.waited_ms);
            count->shortest = std::min(count->shortest, r.waited_ms);
        }
    };
    app.view = [](const int& begun, Ctx& ctx) {
        if (!begun) send(ctx, Idle_Msg(Begin{}));
        return View{};
    };
    app.update = [count](int& begun, const Idle_Msg& m) -> Command {
        if (std::holds_alternative<Begin>(m)) {
            begun = 1;
            count->counting = true;
            return cmd_delay(1.2f, Idle_Msg(Stop{}));
        }
        count->counting = false;
        return cmd_quit();
    };
    std::string out = run_captured(std::move(app));
    // Over 1.2 s: the turn after the update and a few for the window's own events draw;
    // every other turn waits, never longer than 100 ms, and the loop never spins.
    EXPECT_LE(count->drawn, 6);
    EXPECT_GE(count->idle, 3);
    // Waits of 100 ms fit about 12 times into 1.2 s, so 30 turns leave room for waits cut short by
    // events, while a loop that did not wait would soon pass that number.
    EXPECT_LE(count->idle + count->drawn, 30) << "the loop spins: " << count->idle << " idle turns, waits "
                                              << count->shortest << " to " << count->longest << " ms";
    EXPECT_LE(count->longest, 100);
    EXPECT_GE(count->shortest, 0);
    expect_clean(out);
}

struct Resize {
    int step = 0;
};
using Resize_Msg = std::variant<Resize, Stop>;

// Four size changes run 0.3 s apart, each Resize message carrying the step of the next one, and
// the captured output is checked after the run.
TEST(Morrin_Loop, ResizesKeepTheSwapchainValid) {
    static SDL_Window* window = nullptr;
    auto classes = std::make_shared<std::vector<int>>();
    App<int, Resize_Msg> app;
    app.size = {300, 200};
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    app.view = [classes](const int& started, Ctx& ctx) {
        // A class is appended only when it differs from the last one, so the number of frames
        // drawn at each size does not matter.
        if (classes->empty() || classes->back() != ctx.size_class) classes->push_back(ctx.size_class);
        if (!started) send(ctx, Resize_Msg(Resize{}));
        return View{View_Rect{.size = {0, 40}, .color = {1, 0, 0, 1}, .radius = 6}};
    };
    app.update = [classes](int& started, const Resize_Msg& m) -> Command {
        started = 1;
        if (std::holds_alternative<Stop>(m)) return cmd_quit();
        int step = std::get<Resize>(m).step;
        // From the starting width of 300 (class 0) the widths lead to class 1 (700), 2 (1200) and
        // 0 (90); the return to 300 is class 0 again and adds no entry, hence the expected 0, 1,
        // 2, 0.
        static const int widths[] = {700, 1200, 90, 300};
        // Has to come before widths is indexed, since the table ends at step 3.
        if (step == 4) return cmd_delay(0.3f, Resize_Msg(Stop{}));
        SDL_SetWindowSize(window, widths[step], 150 + 40 * step);
        return cmd_delay(0.3f, Resize_Msg(Resize{step + 1}));
    };
    std::string out = run_captured(std::move(app));
    EXPECT_EQ(*classes, (std::vector<int>{0, 1, 2, 0})) << out;
    expect_clean(out);
}

}  // namespace

namespace {

struct Open_It {};
struct Opened {
    Window_Id id;
};
struct Closed {
    Window_Id id;
};
struct Close_It {};
using Second_Msg = std::variant<Open_It, Opened, Closed, Close_It, Stop>;

TEST(Morrin_Loop, ASecondWindowOpensDrawsAndClosesWithItsRegistration) {
    struct Seen {
        Window_Id main = 0, opened = 0, closed = 0;
        int second_views = 0;
        std::vector<std::string> order;
    };
    auto seen = std::make_shared<Seen>();
    App<int, Second_Msg> app;
    app.size = {200, 120};
    app.init = [] { return 0; };
    app.view = [seen](const int& begun, Ctx& ctx) {
        // The first view call is taken to be the main window's; this id later tells the two
        // windows apart.
        if (seen->main == 0) seen->main = ctx.window;
        if (ctx.window != seen->main) ++seen->second_views;
        if (!begun) send(ctx, Second_Msg(Open_It{}));
        return View{View_Rect{.color = {0, 0.5f, 0, 1}, .radius = 4}};
    };
    app.update = [seen](int& begun, const Second_Msg& m) -> Command {
        begun = 1;
        if (std::holds_alternative<Open_It>(m)) {
            seen->order.push_back("open");
            // The 10 s Stop is a fallback: if the second window failed to open or close, it would
            // end the run and the order check would fail instead of the test hanging.
            return cmd_batch(
                {cmd_open_window(Window_Op{.title = "second",
                                           .size = {160, 100},
                                           .on_opened = [](Window_Id id) { return std::any(Second_Msg(Opened{id})); },
                                           .on_close = [](Window_Id id) { return std::any(Second_Msg(Closed{id})); }}),
                 // Closing the main window by its id is ignored.
                 cmd_close_window(seen->main), cmd_delay(10.0f, Second_Msg(Stop{}))});
        }
        if (auto* o = std::get_if<Opened>(&m)) {
            seen->order.push_back("opened");
            seen->opened = o->id;
            // The pause gives the second window time to draw, which the check on second_views
            // needs.
            return cmd_delay(0.3f, Second_Msg(Close_It{}));
        }
        if (std::holds_alternative<Close_It>(m)) {
            seen->order.push_back("close");
            return cmd_close_window(seen->opened);
        }
        if (auto* c = std::get_if<Closed>(&m)) {
            seen->order.push_back("closed");
            seen->closed = c->id;
            return cmd_quit();
        }
        return cmd_quit();
    };
    std::string out = run_captured(std::move(app));
    EXPECT_EQ(seen->order, (std::vector<std::string>{"open", "opened", "close", "closed"}));
    EXPECT_NE(seen->opened, 0u);
    EXPECT_NE(seen->opened, seen->main);
    EXPECT_EQ(seen->closed, seen->opened);
    EXPECT_GE(seen->second_views, 1) << "the second window is drawn with the program's view";
    expect_clean(out);
}

}  // namespace

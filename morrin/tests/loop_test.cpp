// The run loop on a real X server (Xvfb) with lavapipe under the validation layer: the
// order of a turn, delays, quit, close requests, resizes and the idle wait.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "morrin/morrin.hpp"
#include "morrin/testing/x_run.hpp"

using namespace morrin;

namespace {

using testing_x::run_captured;

void expect_clean(const std::string& out) {
    EXPECT_NE(out.find("morrin: gpu "), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    EXPECT_EQ(out.find("VUID-"), std::string::npos) << out;
}

struct From_View {};
struct Followup {};
struct Delayed {};
struct After_Quit {};
using Order_Msg = std::variant<From_View, Followup, Delayed, After_Quit>;
struct Order_State {
    std::vector<std::string> log;
    int views = 0;
};

TEST(Morrin_Loop, ATurnDrawsThenUpdatesAndQuitEndsAfterThePasses) {
    // The log is kept outside the state too: the state is not handed back.
    auto log = std::make_shared<std::vector<std::string>>();
    auto turns = std::make_shared<int>(0);
    App<Order_State, Order_Msg> app;
    app.title = "order";
    app.size = {320, 200};
    app.labels.words[0] = "Find";  // January left empty: every default word is used
    app.init = [] { return Order_State{}; };
    app.on_turn = [turns](const Turn_Report& r) {
        if (r.drew) ++*turns;
    };
    app.view = [log, turns](const Order_State&, Ctx& ctx) {
        log->push_back("view in turn " + std::to_string(*turns + 1));
        if (log->size() == 1) {
            send(ctx, Order_Msg(From_View{}));
            log->push_back(std::string(ctx.labels->words[0]) + " " + ctx.labels->words[4]);
        }
        return View{View_Rect{.color = {0.2f, 0.3f, 0.4f, 1}, .radius = 10}};
    };
    app.update = [log, turns](Order_State&, const Order_Msg& m) -> Command {
        std::string t = " in turn " + std::to_string(*turns + 1);
        if (std::holds_alternative<From_View>(m)) {
            log->push_back("from view" + t);
            return cmd_batch({cmd_msg(Order_Msg(Followup{})), cmd_delay(0.0f, Order_Msg(Delayed{}))});
        }
        if (std::holds_alternative<Followup>(m)) {
            log->push_back("followup" + t);
            return {};
        }
        if (std::holds_alternative<Delayed>(m)) {
            log->push_back("delayed" + t);
            return cmd_batch({cmd_quit(), cmd_msg(Order_Msg(After_Quit{}))});
        }
        log->push_back("after quit" + t);
        return {};
    };
    std::string out = run_captured(std::move(app));
    EXPECT_EQ(*log, (std::vector<std::string>{"view in turn 1", "Search January", "from view in turn 1",
                                              "followup in turn 1", "view in turn 2", "delayed in turn 2",
                                              "after quit in turn 2"}));
    expect_clean(out);
}

struct Asked {};
struct Stop {};
struct Begin {};
using Close_Msg = std::variant<Begin, Asked, Stop>;

TEST(Morrin_Loop, ClosingTheMainWindowGoesThroughItsCloseRequest) {
    auto asked = std::make_shared<int>(0);
    auto views_after = std::make_shared<int>(0);
    App<int, Close_Msg> app;
    app.title = "close";
    app.size = {200, 120};
    app.init = [] { return 0; };
    // The user's close request, as the window system sends it, once the loop runs.
    static SDL_Window* window = nullptr;
    app.on_window = [](Window& w) { window = w.handle; };
    auto request_close = [] {
        SDL_Event e{};
        e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        e.window.windowID = SDL_GetWindowID(window);
        SDL_PushEvent(&e);
    };
    app.on_close_request = [] { return Close_Msg(Asked{}); };
    app.view = [asked, views_after](const int& begun, Ctx& ctx) {
        if (*asked) ++*views_after;
        if (!begun) send(ctx, Close_Msg(Begin{}));
        return View{};
    };
    app.update = [asked, request_close](int& begun, const Close_Msg& m) -> Command {
        begun = 1;
        if (std::holds_alternative<Begin>(m)) {
            request_close();
            return cmd_delay(10.0f, Close_Msg(Stop{}));  // a bound only
        }
        if (std::holds_alternative<Asked>(m)) {
            ++*asked;
            return cmd_delay(0.2f, Close_Msg(Stop{}));
        }
        return cmd_quit();
    };
    std::string out = run_captured(std::move(app));
    EXPECT_EQ(*asked, 1);
    EXPECT_GE(*views_after, 1) << "the window stayed open after the request";
    expect_clean(out);

    // Without a close-request procedure the request closes the window at once.
    auto updates = std::make_shared<int>(0);
    App<int, Close_Msg> plain;
    plain.size = {200, 120};
    plain.init = [] { return 0; };
    plain.on_window = app.on_window;
    plain.view = [](const int& begun, Ctx& ctx) {
        if (!begun) send(ctx, Close_Msg(Begin{}));
        return View{};
    };
    plain.update = [updates, request_close](int& begun, const Close_Msg& m) -> Command {
        begun = 1;
        ++*updates;
        if (std::holds_alternative<Begin>(m)) {
            request_close();
            return cmd_delay(10.0f, Close_Msg(Stop{}));  // a bound only
        }
        return cmd_quit();
    };
    auto started = std::chrono::steady_clock::now();
    run_captured(std::move(plain));
    EXPECT_EQ(*updates, 1) << "only the program's own first message";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

using Idle_Msg = std::variant<Begin, Stop>;

TEST(Morrin_Loop, AnIdleProgramDrawsNothingAndWakesEveryTenthOfASecond) {
    struct Count {
        int drawn = 0, idle = 0, longest = 0, shortest = 1000;
        bool counting = false;
    };
    auto count = std::make_shared<Count>();
    App<int, Idle_Msg> app;
    app.size = {200, 120};
    app.init = [] { return 0; };
    app.on_turn = [count](const Turn_Report& r) {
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
    EXPECT_LE(count->idle + count->drawn, 30) << "the loop spins: " << count->idle << " idle turns, waits " << count->shortest << " to " << count->longest << " ms";
    EXPECT_LE(count->longest, 100);
    EXPECT_GE(count->shortest, 0);
    expect_clean(out);
}

struct Resize {
    int step = 0;
};
using Resize_Msg = std::variant<Resize, Stop>;

TEST(Morrin_Loop, ResizesKeepTheSwapchainValid) {
    static SDL_Window* window = nullptr;
    auto classes = std::make_shared<std::vector<int>>();
    App<int, Resize_Msg> app;
    app.size = {300, 200};
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    app.view = [classes](const int& started, Ctx& ctx) {
        if (classes->empty() || classes->back() != ctx.size_class) classes->push_back(ctx.size_class);
        if (!started) send(ctx, Resize_Msg(Resize{}));
        return View{View_Rect{.size = {0, 40}, .color = {1, 0, 0, 1}, .radius = 6}};
    };
    app.update = [classes](int& started, const Resize_Msg& m) -> Command {
        started = 1;
        if (std::holds_alternative<Stop>(m)) return cmd_quit();
        int step = std::get<Resize>(m).step;
        static const int widths[] = {700, 1200, 90, 300};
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
        if (seen->main == 0) seen->main = ctx.window;
        if (ctx.window != seen->main) ++seen->second_views;
        if (!begun) send(ctx, Second_Msg(Open_It{}));
        return View{View_Rect{.color = {0, 0.5f, 0, 1}, .radius = 4}};
    };
    app.update = [seen](int& begun, const Second_Msg& m) -> Command {
        begun = 1;
        if (std::holds_alternative<Open_It>(m)) {
            seen->order.push_back("open");
            return cmd_batch({cmd_open_window(Window_Op{
                                  .title = "second",
                                  .size = {160, 100},
                                  .on_opened = [](Window_Id id) { return std::any(Second_Msg(Opened{id})); },
                                  .on_close = [](Window_Id id) { return std::any(Second_Msg(Closed{id})); }}),
                              // Closing the main window by its id is ignored.
                              cmd_close_window(seen->main), cmd_delay(10.0f, Second_Msg(Stop{}))});
        }
        if (auto* o = std::get_if<Opened>(&m)) {
            seen->order.push_back("opened");
            seen->opened = o->id;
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

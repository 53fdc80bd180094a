// What the loop tells the program about its window on a real X server (Xvfb) with lavapipe
// under the validation layer: moves and resizes once each, focus lost, a system theme
// change, and a window minimised and shrunk to nothing that draws again once restored.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "morrin/morrin.hpp"
#include "morrin/testing/x_run.hpp"

using namespace morrin;

namespace {

using testing_x::expect_clean;
using testing_x::run_captured;

// Carries the number of the turn, and each update sends the next one after a delay, which drives
// the test and bounds its length.
struct Tick {
    int n = 0;
};
struct Moved {
    Window_Geometry g;
};
struct Unfocused {
    Window_Id id = 0;
};
struct Themed {
    std::uint8_t theme = 0;
};
using Msg = std::variant<Tick, Moved, Unfocused, Themed>;

// Compares every field, so a change of the maximized flag alone counts as a new geometry.
bool same(const Window_Geometry& a, const Window_Geometry& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.maximized == b.maximized;
}

TEST(Morrin_Window_Events, EachMoveOrResizeReachesTheProgramOnce) {
    // A static needs no capture, so on_window can store the handle and update can use it from
    // separate lambdas.
    static SDL_Window* window = nullptr;
    struct Seen {
        std::vector<Window_Geometry> geometries;
        std::size_t when_placed = 0;  // messages when the wanted geometry was first seen
        int ticks_after = 0;
    };
    // The app is moved into the run, so the callbacks share this record with the test, which reads
    // it once the loop has ended.
    auto seen = std::make_shared<Seen>();
    constexpr Window_Geometry wanted{70, 80, 260, 180, false};
    App<int, Msg> app;
    app.size = {200, 120};
    app.geometry = {0, 0, 200, 120};
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    app.on_geometry = [](Window_Geometry g) { return Msg(Moved{g}); };
    app.view = [](const int& started, Ctx& ctx) {
        // The first view starts the chain of ticks. Once update sets started to 1, views send no
        // more and only the delayed command carries the chain on.
        if (!started) send(ctx, Msg(Tick{}));
        return View{View_Rect{.color = {0.2f, 0.4f, 0.8f, 1}}};
    };
    app.update = [seen, wanted](int& started, const Msg& m) -> Command {
        if (auto* moved = std::get_if<Moved>(&m)) {
            seen->geometries.push_back(moved->g);
            // A geometry message returns no command, since a delayed tick from here would start a
            // second chain beside the first.
            return {};
        }
        int n = std::get<Tick>(m).n;
        if (!started) {
            started = 1;
            // Position and size are two separate requests, so the server may report a state in
            // between. The test waits for the wanted geometry to be the last one seen instead of
            // expecting a single message.
            SDL_SetWindowPosition(window, wanted.x, wanted.y);
            SDL_SetWindowSize(window, wanted.w, wanted.h);
        }
        bool placed = !seen->geometries.empty() && same(seen->geometries.back(), wanted);
        // Notes the message count once, on the first tick that finds the window in place. Any
        // message after that makes the list longer than this number and fails the comparison at
        // the end.
        if (placed && seen->when_placed == 0) seen->when_placed = seen->geometries.size();
        if (seen->when_placed != 0 && ++seen->ticks_after == 10) return cmd_quit();  // 10 turns with no change
        if (n == 200) return cmd_quit();                                              // 10 s: give up
        return cmd_delay(0.05f, Msg(Tick{n + 1}));
    };
    std::string out = run_captured(std::move(app));
    ASSERT_NE(seen->when_placed, 0u) << "the move and resize never reached the program";
    EXPECT_EQ(seen->geometries.size(), seen->when_placed) << "unchanged turns report nothing";
    for (std::size_t i = 1; i < seen->geometries.size(); ++i)
        EXPECT_FALSE(same(seen->geometries[i - 1], seen->geometries[i])) << "the same geometry twice at " << i;
    EXPECT_LE(seen->geometries.size(), 4u) << "one message for each change the server made";
    expect_clean(out);
}

TEST(Morrin_Window_Events, FocusLostAndAThemeChangeReachTheProgram) {
    static SDL_Window* window = nullptr;
    struct Seen {
        Window_Id main = 0;
        std::vector<Window_Id> unfocused;
        std::vector<int> themes;
        // The view count is noted when the theme message arrives, so a higher count later shows
        // that the window was built again because time went on after it.
        int views = 0, views_at_theme = 0;
    };
    auto seen = std::make_shared<Seen>();
    App<int, Msg> app;
    app.size = {200, 120};
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    app.on_focus_lost = [](Window_Id id) { return Msg(Unfocused{id}); };
    app.on_system_theme = [](std::uint8_t t) { return Msg(Themed{t}); };
    app.view = [seen](const int& started, Ctx& ctx) {
        // The callbacks name windows by the library's own id, which is taken from the context here
        // to compare with the one reported.
        seen->main = ctx.window;
        ++seen->views;
        if (!started) send(ctx, Msg(Tick{}));
        return View{};
    };
    app.update = [seen](int& started, const Msg& m) -> Command {
        if (auto* u = std::get_if<Unfocused>(&m)) {
            seen->unfocused.push_back(u->id);
            return {};
        }
        if (auto* t = std::get_if<Themed>(&m)) {
            seen->themes.push_back(t->theme);
            seen->views_at_theme = seen->views;
            return {};
        }
        int n = std::get<Tick>(m).n;
        if (!started) {
            started = 1;
            // As the desktop sends them: the window losing the keyboard, the theme switched.
            SDL_Event lost{};
            lost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
            // SDL events carry SDL's window id, which the loop has to turn into the library's
            // before it calls the program.
            lost.window.windowID = SDL_GetWindowID(window);
            SDL_PushEvent(&lost);
            SDL_Event theme{};
            theme.type = SDL_EVENT_SYSTEM_THEME_CHANGED;
            SDL_PushEvent(&theme);
            // An event for a window that is not the program's reaches no callback.
            SDL_Event stray = lost;
            stray.window.windowID = SDL_GetWindowID(window) + 1000;
            SDL_PushEvent(&stray);
        }
        // Stops as soon as both messages have come and a view has followed the theme, or after 100
        // ticks of 0.05 s, about 5 s, so that a missing event fails the checks instead of hanging
        // the run.
        if ((!seen->unfocused.empty() && !seen->themes.empty() && seen->views > seen->views_at_theme) || n == 100)
            return cmd_quit();
        return cmd_delay(0.05f, Msg(Tick{n + 1}));
    };
    std::string out = run_captured(std::move(app));
    EXPECT_EQ(seen->unfocused, (std::vector<Window_Id>{seen->main})) << "once, naming the main window";
    // The pushed event holds no theme, so the value expected is the one SDL itself reports.
    EXPECT_EQ(seen->themes, (std::vector<int>{int(SDL_GetSystemTheme())}));
    EXPECT_GT(seen->views, seen->views_at_theme) << "the window is drawn again after the theme changed";
    expect_clean(out);
}

TEST(Morrin_Window_Events, AWindowMinimisedAndShrunkToNothingDrawsAgainWhenRestored) {
    static SDL_Window* window = nullptr;
    // Holds the window's size in pixels after each turn that drew, in order, so the last entry is
    // the final state.
    auto views = std::make_shared<std::vector<std::array<std::uint32_t, 2>>>();
    App<int, Msg> app;
    app.size = {240, 160};
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    app.view = [](const int& step, Ctx& ctx) {
        if (step == 0) send(ctx, Msg(Tick{}));
        return View{View_Rect{.color = {0.8f, 0.2f, 0.2f, 1}, .radius = 12}};
    };
    app.update = [](int& step, const Msg& m) -> Command {
        int n = std::get<Tick>(m).n;
        step = n + 1;
        // One step per tick, 0.25 s apart, to give the server time to act on each request before
        // the next. The shrink comes while the window is minimised, and the growth to 300 by 200
        // only after the restore.
        switch (n) {
            case 0: SDL_MinimizeWindow(window); break;
            case 1: SDL_SetWindowSize(window, 1, 1); break;
            case 2: SDL_RestoreWindow(window); break;
            case 3: SDL_SetWindowSize(window, 0, 0); break;  // refused by SDL: the window keeps a size
            case 4: SDL_SetWindowSize(window, 300, 200); break;
            default: return cmd_quit();
        }
        return cmd_delay(0.25f, Msg(Tick{n + 1}));
    };
    app.on_turn = [views](const Turn_Report& r) {
        // Turns that drew nothing are left out, so a size in the list means that a frame was
        // drawn, not only that the window had that size.
        if (!r.drew || !window) return;
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window, &w, &h);
        views->push_back({std::uint32_t(w), std::uint32_t(h)});
    };
    std::string out = run_captured(std::move(app));
    // Stops here if nothing was drawn, because back() below needs at least one entry.
    ASSERT_FALSE(views->empty());
    auto small = std::ranges::find_if(*views, [](auto s) { return s[0] <= 1 && s[1] <= 1; });
    EXPECT_NE(small, views->end()) << "the window was drawn at one pixel";
    EXPECT_EQ(views->back(), (std::array<std::uint32_t, 2>{300, 200})) << "and at its restored size after";
    expect_clean(out);
}

}  // namespace

// The run loop on a real X server (Xvfb) with lavapipe under the validation layer: the
// order of a turn, delays, quit and close requests.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "morrin/morrin.hpp"
#include "morrin/testing/x_run.hpp"

using namespace morrin;

namespace {

using testing_x::run_captured;

using testing_x::expect_clean;

// Runs whole programs through run_captured and checks what their callbacks saw. In each program
// the view sends a first message, update answers with commands or pushes SDL events, and a later
// message or a close request ends the run. The app is moved into the run, so results come back
// through shared_ptr objects that the callbacks capture. Delays serve both to leave the loop time
// to act and to end a run in which an expected event does not come.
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
    // Counts the turns that have finished with a drawing. View and update run before on_turn
    // raises it, which is why they add 1 to name the current turn.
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
        // Only the first view sends, so the second drawing does not start the chain of messages
        // again.
        if (log->size() == 1) {
            send(ctx, Order_Msg(From_View{}));
            // Word 0 was set to "Find", yet the expected entry is "Search January": a set with a
            // gap is replaced as a whole, not filled in word by word.
            log->push_back(std::string(ctx.labels->words[0]) + " " + ctx.labels->words[4]);
        }
        return View{View_Rect{.color = {0.2f, 0.3f, 0.4f, 1}, .radius = 10}};
    };
    app.update = [log, turns](Order_State&, const Order_Msg& m) -> Command {
        std::string t = " in turn " + std::to_string(*turns + 1);
        if (std::holds_alternative<From_View>(m)) {
            log->push_back("from view" + t);
            // The two commands differ in timing: the plain message reaches update in the same
            // turn, while a delay of zero still waits for the next one.
            return cmd_batch({cmd_msg(Order_Msg(Followup{})), cmd_delay(0.0f, Order_Msg(Delayed{}))});
        }
        if (std::holds_alternative<Followup>(m)) {
            log->push_back("followup" + t);
            return {};
        }
        if (std::holds_alternative<Delayed>(m)) {
            log->push_back("delayed" + t);
            // Quit comes first in the batch, but the message after it is still delivered before
            // the run ends.
            return cmd_batch({cmd_quit(), cmd_msg(Order_Msg(After_Quit{}))});
        }
        log->push_back("after quit" + t);
        return {};
    };
    std::string out = run_captured(std::move(app));
    // One list fixes the order across view and update, so an entry that is extra, missing or moved
    // to another turn fails here.
    EXPECT_EQ(*log,
              (std::vector<std::string>{"view in turn 1", "Search January", "from view in turn 1", "followup in turn 1",
                                        "view in turn 2", "delayed in turn 2", "after quit in turn 2"}));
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
    // The window is static, so this lambda can store the handle without a capture, and
    // request_close can read it later.
    app.on_window = [](Window& w) { window = w.handle; };
    auto request_close = [] {
        SDL_Event e{};
        e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        // The event names its window by ID, so the handle must be stored before this runs. It
        // does: update calls it only after the loop has started.
        e.window.windowID = SDL_GetWindowID(window);
        SDL_PushEvent(&e);
    };
    app.on_close_request = [] { return Close_Msg(Asked{}); };
    app.view = [asked, views_after](const int& begun, Ctx& ctx) {
        if (*asked) ++*views_after;
        // begun stays 0 until the first update, which keeps later drawings from sending Begin
        // again.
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
            // Leaves the loop 0.2 s to draw again, so that views_after can show that the request
            // alone did not close the window.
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
    // Counts all messages. Had the close request not ended the run, Stop would arrive after 10 s
    // and make it 2.
    plain.update = [updates, request_close](int& begun, const Close_Msg& m) -> Command {
        begun = 1;
        ++*updates;
        if (std::holds_alternative<Begin>(m)) {
            request_close();
            return cmd_delay(10.0f, Close_Msg(Stop{}));  // a bound only
        }
        return cmd_quit();
    };
    // The limit of 8 s below lies under the 10 s delay, so a run ended by Stop would fail the time
    // check as well.
    auto started = std::chrono::steady_clock::now();
    run_captured(std::move(plain));
    EXPECT_EQ(*updates, 1) << "only the program's own first message";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

}  // namespace

namespace {

struct Keyed {
    Key_Event e;
};
using Key_Msg = std::variant<Begin, Keyed, Stop>;

TEST(Morrin_Loop, KeysReachOnKeyInKeyOrderPressesFirst) {
    static SDL_Window* window = nullptr;
    auto keys = std::make_shared<std::vector<std::string>>();
    App<int, Key_Msg> app;
    app.size = {200, 120};
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    // Wraps the event in a message, so keys reach update in the order in which the loop reports
    // them.
    app.on_key = [](Key_Event e) { return Key_Msg(Keyed{e}); };
    app.view = [](const int& begun, Ctx& ctx) {
        if (!begun) send(ctx, Key_Msg(Begin{}));
        return View{};
    };
    app.update = [keys](int& begun, const Key_Msg& m) -> Command {
        begun = 1;
        if (std::holds_alternative<Begin>(m)) {
            // Within one turn: B pressed, A pressed with Shift held, A released; and a key
            // for a window that does not exist.
            auto push = [](SDL_EventType type, SDL_Scancode sc, SDL_Keymod mod, SDL_WindowID id) {
                SDL_Event e{};
                e.type = type;
                e.key.scancode = sc;
                e.key.mod = mod;
                // SDL carries the press both in the event type and in this flag, and the two are
                // kept in agreement.
                e.key.down = type == SDL_EVENT_KEY_DOWN;
                e.key.windowID = id;
                SDL_PushEvent(&e);
            };
            SDL_WindowID id = SDL_GetWindowID(window);
            push(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_B, SDL_KMOD_NONE, id);
            push(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_A, SDL_KMOD_LSHIFT, id);
            push(SDL_EVENT_KEY_UP, SDL_SCANCODE_A, SDL_KMOD_LSHIFT, id);
            // Uses an ID other than the window's own. No "c" may appear in the expected list.
            push(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_C, SDL_KMOD_NONE, id + 100);
            // Half a second for the key messages to arrive before Stop quits.
            return cmd_delay(0.5f, Key_Msg(Stop{}));
        }
        if (auto* k = std::get_if<Keyed>(&m)) {
            // Turns the key into a letter by its distance from Key::A, which relies on the letters
            // tested being consecutive in Key: Key::B gives 'b'.
            char name = char('a' + (int(k->e.key) - int(Key::A)));
            bool shift = k->e.mods[std::size_t(Modifier::Shift)];
            keys->push_back(std::string(1, name) + (k->e.down ? " down" : " up") + (shift ? " shift" : ""));
            return {};
        }
        return cmd_quit();
    };
    std::string out = run_captured(std::move(app));
    // B was pushed first but A is reported first, and A's release comes after both presses. B was
    // pushed without a modifier yet carries Shift, so the modifiers are not taken from each event
    // separately.
    EXPECT_EQ(*keys, (std::vector<std::string>{"a down shift", "b down shift", "a up shift"}));
    expect_clean(out);
}

}  // namespace

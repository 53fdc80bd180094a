// The update step's order with a quit among the messages, and window-state reports.
#include <gtest/gtest.h>

#include "veska/input/input.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"

namespace run_update_test {

using namespace veska;
using veska_test::configure;
using veska_test::Fake;
namespace pf = platform;

namespace {

// Runs small apps against a fake backend and checks what reaches their update function and in what
// order. Messages come from start commands, window-state handlers or a view, and update logs each
// one in a global the test compares after run returns. Those globals outlive a run, so a test
// clears the ones it checks first. Each app needs a message that makes update return quit.
struct S {};
struct M {
    std::string s;
};
std::vector<std::string> got;
int surface_calls = 0, sub_calls = 0;

// Flattens a report into one string, so a change in size, keyboard focus or maximized state gives
// a different log entry. Tag 3 at 640 by 480 gives "state 3 640x480".
M state_text(const Ev<Window_State>& e) {
    const Window_State& w = e.value;
    return {"state " + std::to_string(e.tag) + " " + std::to_string(int(w.size[0])) + "x" +
            std::to_string(int(w.size[1])) + (w.keyboard ? " keyboard" : "") + (w.maximized ? " maximized" : "")};
}
Cmd<M> upd(S&, M m) {
    got.push_back(m.s);
    if (m.s == "quit") return quit<M>();
    // Ends the window-state run at the focus report; the text must match state_text exactly.
    if (m.s == "state 3 640x480 keyboard") return quit<M>();
    return {};
}
void surfaces(S&, std::vector<Surface_Desc>& out) {
    ++surface_calls;
    Surface_Desc d;
    d.tag = 3;
    d.on_window_state = handler_fn(state_text);
    out.push_back(d);
}
void subs(S&, std::vector<Sub<M>>&) {
    ++sub_calls;
}

TEST(Run_Update, AQuitLetsEveryQueuedMessageThroughAndStillSyncsSubscriptions) {
    Fake f;
    got.clear();
    surface_calls = sub_calls = 0;
    App<S, M> app{.title = "quit",
                  .start = [](S&) { return batch(delay<M>(0, M{"a"}), delay<M>(0, M{"quit"}), delay<M>(0, M{"b"})); },
                  .update = upd,
                  .view = [](S&, Ui_Of<M>) {},
                  .surfaces = surfaces,
                  .subscriptions = subs};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "quit", "b"}));
    // One call for the whole run, while subs below is called a second time.
    EXPECT_EQ(surface_calls, 1) << "the surfaces are not synced after the quit";
    EXPECT_EQ(sub_calls, 2) << "the subscriptions are";
}

TEST(Run_Update, WindowStatesAreReportedWhenTheyChange) {
    Fake f;
    got.clear();
    // Repeats the first configure unchanged, so it must add no entry to got.
    pf::Ev_Configure twice = std::get<pf::Ev_Configure>(configure(1));
    f.script = {{},  // not configured yet: nothing to report
                {configure(1)},
                {twice},
                {pf::Ev_Focus{pf::Surface(1), true}}};
    App<S, M> app{.title = "states", .update = upd, .view = [](S&, Ui_Of<M>) {}, .surfaces = surfaces};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    EXPECT_EQ(got, (std::vector<std::string>{"state 3 640x480", "state 3 640x480 keyboard"}));
}

}  // namespace

namespace {

std::vector<std::pair<std::string, std::uint64_t>> from_seen;
std::uint64_t built_tag = 0;

}  // namespace

TEST(Run_Update, MessagesKnowTheSurfaceThatQueuedThem) {
    Fake f;
    from_seen.clear();
    built_tag = 0;
    App<S, M> app{.title = "from",
                  .start = [](S&) { return delay<M>(0, M{"posted"}); },
                  .update = [](S&, M m) -> Cmd<M> {
                      from_seen.emplace_back(m.s, msg_from());
                      return m.s == "clicked" ? quit<M>() : Cmd<M>{};
                  },
                  .view =
                      [](S&, Ui_Of<M> ui) {
                          built_tag = ui.core->surface_tag;
                          // Queues the click only while exactly one message has been seen: not
                          // before "posted" arrives, and not again after "clicked".
                          if (!from_seen.empty() && from_seen.size() < 2) queue_msg(*ui.core, box_msg(M{"clicked"}));
                      },
                  .surfaces = surfaces};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    EXPECT_EQ(built_tag, 3u);
    ASSERT_EQ(from_seen.size(), 2u);
    // A message from the start command belongs to no surface, so its origin is 0.
    EXPECT_EQ(from_seen[0], (std::pair<std::string, std::uint64_t>{"posted", 0}));
    EXPECT_EQ(from_seen[1], (std::pair<std::string, std::uint64_t>{"clicked", 3}));
    // The origin doesn't linger once the run is over.
    EXPECT_EQ(msg_from(), 0u);
}

}  // namespace run_update_test

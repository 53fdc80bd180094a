// Subscriptions through the run loop: declared at start-up and after turns with messages,
// timers firing on the loop clock, frame requests following the frame subscriptions.
#include <gtest/gtest.h>

#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"

namespace run_subs_test {

using namespace veska;
using veska_test::Fake;
namespace pf = platform;

namespace {

double clock_ms = 0;
double read_clock(void*) {
    return clock_ms;
}

struct S {
    int ticks = 0;
    bool frames = true;
};
struct M {
    int v = 0;
};
Cmd<M> upd(S& s, M m) {
    if (m.v == 1 && ++s.ticks == 3) return quit<M>();
    if (m.v == 1 && s.ticks == 2) s.frames = false;
    return {};
}
void subs(S& s, std::vector<Sub<M>>& out) {
    out.push_back(every(30, M{1}, 1));
    if (s.frames) out.push_back(on_frames<M>(handler_msg<Frame_Time>(M{2}), 2));
}

TEST(Run_Subs, TimersFireOnTheLoopClockAndFrameRequestsFollowTheSubscriptions) {
    Fake f;
    clock_ms = 0;
    f.clock = &clock_ms;
    App<S, M> app{.title = "subs", .update = upd, .view = [](S&, Ui_Of<M>) {}, .subscriptions = subs};
    EXPECT_EQ(run(app, {.backend = &f.b, .now_ms = read_clock}), Error::None);
    EXPECT_EQ(f.waits, (std::vector<std::int32_t>{30, 30, 30}));
    // Start-up and every turn with a message reconcile, the quitting one too; the second
    // tick drops the frames.
    EXPECT_EQ(f.frames_wanted,
              (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {1, true}, {1, false}, {1, false}}));
}

TEST(Run_Subs, WithoutSubscriptionsNoFrameRequestsButDelaysStillFire) {
    Fake f;
    clock_ms = 0;
    f.clock = &clock_ms;
    App<S, M> app{.title = "plain",
                  .start = [](S&) { return batch(delay<M>(5, M{1}), delay<M>(5, M{1}), delay<M>(9, M{1})); },
                  .update = upd,
                  .view = [](S&, Ui_Of<M>) {}};
    EXPECT_EQ(run(app, {.backend = &f.b, .now_ms = read_clock}), Error::None);
    EXPECT_EQ(f.waits, (std::vector<std::int32_t>{5, 4}));
    EXPECT_TRUE(f.frames_wanted.empty());
}

}  // namespace

namespace {

// The backend's window list: what start-up reads, then what a change makes it.
std::vector<pf::Toplevel> windows_then;
int toplevel_reads = 0;
std::vector<std::string> titles_seen;

struct T {};
Cmd<M> upd_windows(T&, M m) {
    if (m.v != 30) return {};
    for (auto& w : known_toplevels()) titles_seen.emplace_back(w.title);
    return quit<M>();
}

TEST(Run_Subs, AWindowListChangeIsTakenBeforeItsSubscribersHear) {
    Fake f;
    toplevel_reads = 0;
    titles_seen.clear();
    f.b.toplevels = [](pf::Backend&) -> std::span<const pf::Toplevel> {
        static pf::Toplevel before{.id = 1, .title = "before"}, after{.id = 1, .title = "after"};
        windows_then = {++toplevel_reads == 1 ? before : after};
        return windows_then;
    };
    f.script.push_back({pf::Ev_Toplevels{}});
    App<T, M> app{
        .title = "windows",
        .update = upd_windows,
        .view = [](T&, Ui_Of<M>) {},
        .subscriptions = [](T&, std::vector<Sub<M>>& out) { out.push_back(on_change(Sub_Kind::Toplevels, M{30}, 1)); }};
    EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
    EXPECT_EQ(titles_seen, (std::vector<std::string>{"after"}));
    EXPECT_TRUE(known_toplevels().empty());  // given back at the end of the run
}

}  // namespace

}  // namespace run_subs_test

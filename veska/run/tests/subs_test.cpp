// The scheduler kept in line with declared subscriptions: what is kept, added and dropped,
// which backend calls that makes, and what timers, delays and events queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "veska/run/subs.hpp"

namespace subs_test {

using namespace veska;
namespace pf = platform;

namespace {

// The number tells which declaration or delay a queued message came from; the string holds what a
// handler read from its event.
struct M {
    int v = 0;
    std::string s;
};

// The result of msg_get is dereferenced unchecked, so the box must hold an M.
int value(const Msg_Box& b) {
    return msg_get<M>(b)->v;
}
std::vector<int> values(const Msg_Queue& q) {
    std::vector<int> out;
    for (const auto& b : q) out.push_back(value(b));
    return out;
}

// A backend that records watch and unwatch calls; paths starting with "bad" are refused.
struct Watcher {
    pf::Backend b;
    std::vector<std::string> calls;
    Watcher() {
        // The callbacks capture nothing and find their Watcher through this pointer, so a Watcher
        // must stay where it was built: a copy's backend would still record into the original.
        b.data = this;
        b.watch = [](pf::Backend& b, std::string_view path, std::uint64_t token) {
            // The call is recorded before the path is judged, so a refused watch shows up in the
            // list too.
            static_cast<Watcher*>(b.data)->calls.push_back("watch " + std::string(path) + " " + std::to_string(token));
            return !path.starts_with("bad");
        };
        b.unwatch = [](pf::Backend& b, std::uint64_t token) {
            static_cast<Watcher*>(b.data)->calls.push_back("unwatch " + std::to_string(token));
        };
    }
};

// The tag goes into v, and s joins the declared path, the event's name and the kind as a number,
// as in "/dir/f|f|2".
M changed(const Ev<File_Change>& e) {
    return {int(e.tag), e.value.path + "|" + e.value.name + "|" + std::to_string(int(e.value.kind))};
}
// The casts drop fractions, so a refresh of 16.6 prints as 16; a trailing "e" marks an estimated
// time.
M framed(const Ev<Frame_Time>& e) {
    return {int(e.tag), std::to_string(int(e.value.now_ms)) + "/" + std::to_string(int(e.value.present_ms)) + "/" +
                            std::to_string(int(e.value.refresh_ms)) + (e.value.estimated ? "e" : "")};
}

std::vector<Sub_Core> declare(std::initializer_list<Sub<M>> subs) {
    std::vector<Sub_Core> out;
    for (const Sub<M>& s : subs) out.push_back(s.core);
    return out;
}

TEST(Subs, TheSameDeclarationsKeepTheirScheduleAndRegistrations) {
    Watcher w;
    Sched s;
    auto d = declare({every(100, M{1}, 1), watch_path<M>("/a", handler_fn(changed), 2),
                      on_change(Sub_Kind::Outputs, M{3}, 3), on_frames<M>(handler_fn(framed), 4)});
    sched_sync(s, d, 10, w.b);
    ASSERT_EQ(s.timers.size(), 1u);
    EXPECT_EQ(s.timers[0].next_ms, 110);
    // Each pass syncs at a later time with new messages but the same periods, paths and tags. Were
    // the timer started afresh, the pass at 90 would move its due time to 190.
    for (double now : {20.0, 50.0, 90.0}) {
        auto again = declare({every(100, M{11}, 1), watch_path<M>("/a", handler_fn(changed), 2),
                              on_change(Sub_Kind::Outputs, M{13}, 3), on_frames<M>(handler_fn(framed), 4)});
        sched_sync(s, again, now, w.b);
    }
    EXPECT_EQ(w.calls, (std::vector<std::string>{"watch /a 1"}));
    ASSERT_EQ(s.timers.size(), 1u);
    EXPECT_EQ(s.timers[0].next_ms, 110) << "a kept timer keeps its due time";
    EXPECT_EQ(value(s.timers[0].msg), 11) << "only its message is refreshed";
    Msg_Queue q;
    // The queue gets 13 and not 3, so a kept change subscription also takes the newest message.
    sched_signal(s.outputs, q);
    EXPECT_EQ(values(q), (std::vector<int>{13}));
    EXPECT_EQ(s.frames.size(), 1u);
}

TEST(Subs, TimersByPeriodAndTag) {
    Watcher w;
    Sched s;
    auto d = declare({every(100, M{1}, 1), every(100, M{2}, 1), every(0, M{3}, 2), every(-5, M{4}, 3)});
    sched_sync(s, d, 0, w.b);
    ASSERT_EQ(s.timers.size(), 4u) << "two identical declarations are two timers";
    EXPECT_EQ(s.timers[2].next_ms, 1) << "a period below 1 ms counts as 1 ms";
    EXPECT_EQ(s.timers[3].every_ms, -5) << "the declared period is kept";

    // A new period drops the old timer and starts one a new period after the change.
    auto d2 = declare({every(250, M{1}, 1)});
    // Four timers shrink to one, due at 40 + 250 = 290; the time already waited under the old
    // period does not count.
    sched_sync(s, d2, 40, w.b);
    ASSERT_EQ(s.timers.size(), 1u);
    EXPECT_EQ(s.timers[0].next_ms, 290);
}

TEST(Subs, DueDelaysThenTimersAndNoTimerSpins) {
    Watcher w;
    Sched s;
    auto d = declare({every(10, M{100}, 1), every(0, M{200}, 2)});
    sched_sync(s, d, 0, w.b);
    s.delays.push_back({5, box_msg(M{1})});
    s.delays.push_back({50, box_msg(M{9})});
    s.delays.push_back({3, box_msg(M{2})});
    Msg_Queue q;
    // Delays due at 5 and 3 have both passed by 12 and come out in the order they were pushed, not
    // by due time; the one at 50 stays.
    sched_due(s, 12, q);
    EXPECT_EQ(values(q), (std::vector<int>{1, 2, 100, 200}));
    EXPECT_EQ(s.delays.size(), 1u);
    // The next turn counts from the time passed in, 12 + 10 = 22, and not from the missed due
    // time, which would give 20.
    EXPECT_EQ(s.timers[0].next_ms, 22);
    EXPECT_EQ(s.timers[1].next_ms, 13) << "a zero period waits a millisecond";
    q.clear();
    sched_due(s, 12, q);
    EXPECT_TRUE(q.empty()) << "nothing fires twice at the same moment";
    q.clear();
    sched_due(s, 95, q);  // several periods late: each timer fires once
    EXPECT_EQ(values(q), (std::vector<int>{9, 100, 200}));
    // The periods missed between 22 and 95 are not made up: the timer goes straight to 95 + 10 =
    // 105.
    EXPECT_EQ(s.timers[0].next_ms, 105);
    double next = 0;
    ASSERT_TRUE(sched_next(s, next));
    // No delay is left, so the earliest due time is the zero-period timer's, 95 + 1 = 96, ahead of
    // 105.
    EXPECT_EQ(next, 96);
}

TEST(Subs, WatchesRegisterOnceAndStopOnlyWhatTheBackendTook) {
    Watcher w;
    Sched s;
    // Tokens count up from 1 in declaration order, and a refused watch uses one up as well: "bad"
    // takes 2, so "/b" later gets 3.
    auto d = declare({watch_path<M>("/a", handler_msg<File_Change>(M{1}), 1),
                      watch_path<M>("bad", handler_msg<File_Change>(M{2}), 2)});
    sched_sync(s, d, 0, w.b);
    ASSERT_EQ(s.watches.size(), 2u);
    EXPECT_FALSE(s.watches[1].ok);
    // Moving the good watch to another path registers the new one before the old stops;
    // the refused one is not asked for again while it is declared, and stops silently.
    auto d2 = declare({watch_path<M>("bad", handler_msg<File_Change>(M{2}), 2),
                       watch_path<M>("/b", handler_msg<File_Change>(M{1}), 1)});
    // The refused watch now stands first in the list and is still recognised, so matching does not
    // depend on position.
    sched_sync(s, d2, 1, w.b);
    auto none = declare({});
    sched_sync(s, none, 2, w.b);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"watch /a 1", "watch bad 2", "watch /b 3", "unwatch 1", "unwatch 3"}));
    EXPECT_TRUE(s.watches.empty());

    // The same path under two tags is two watches; shut-down stops each one taken.
    auto d3 = declare({watch_path<M>("/c", {}, 1), watch_path<M>("/c", {}, 2)});
    sched_sync(s, d3, 3, w.b);
    // Clearing the record here leaves only the calls made by shut-down to compare.
    w.calls.clear();
    sched_destroy(s, w.b);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"unwatch 4", "unwatch 5"}));
    EXPECT_TRUE(s.watches.empty() && s.timers.empty());
}

TEST(Subs, ABackendWithoutWatchesKeepsTheWatchRefused) {
    // No watch function is set on this backend, so the sync has to get by without calling one and
    // still keep the entry, marked as not ok.
    pf::Backend bare;
    Sched s;
    auto d = declare({watch_path<M>("/a", handler_msg<File_Change>(M{1}), 1)});
    sched_sync(s, d, 0, bare);
    ASSERT_EQ(s.watches.size(), 1u);
    EXPECT_FALSE(s.watches[0].ok);
    sched_destroy(s, bare);  // no unwatch to call
}

TEST(Subs, EventsReachTheirSubscriptions) {
    Watcher w;
    Sched s;
    // Events name a watch by its token and not its tag: tags 7, 8 and 9 get tokens 1, 2 and 3.
    auto d = declare({watch_path<M>("/dir/f", handler_fn(changed), 7), watch_path<M>("/x", handler_msg<File_Change>(M{8}), 8),
                      watch_path<M>("/y", {}, 9), on_change(Sub_Kind::Outputs, M{20}, 1),
                      on_change(Sub_Kind::Toplevels, M{30}, 1), on_change(Sub_Kind::Workspaces, M{40}, 1),
                      on_frames<M>(handler_fn(framed), 5), on_frames<M>(handler_msg<Frame_Time>(M{6}), 6)});
    sched_sync(s, d, 0, w.b);
    Msg_Queue q;
    sched_event(s, pf::Ev_Watch{1, "f", pf::Watch_Kind::Removed}, 0, q);
    sched_event(s, pf::Ev_Watch{2, "whatever", pf::Watch_Kind::Created}, 0, q);
    sched_event(s, pf::Ev_Watch{3, "y", pf::Watch_Kind::Created}, 0, q);   // an empty handler
    sched_event(s, pf::Ev_Watch{99, "z", pf::Watch_Kind::Created}, 0, q);  // no such watch
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(msg_get<M>(q[0])->v, 7);
    EXPECT_EQ(msg_get<M>(q[0])->s, "/dir/f|f|2");
    EXPECT_EQ(msg_get<M>(q[1])->v, 8);
    q.clear();
    // The frame's 16 is added to the time passed in, 1000, to give 1016. Both frame subscriptions
    // hear of it, each through its own handler.
    sched_event(s, pf::Ev_Frame{pf::Surface(2), 16, 16.6, true}, 1000, q);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(msg_get<M>(q[0])->s, "1000/1016/16e");
    EXPECT_EQ(msg_get<M>(q[1])->v, 6);
    q.clear();
    sched_event(s, pf::Ev_Outputs{}, 0, q);
    sched_event(s, pf::Ev_Surface_Output{pf::Surface(1), "DP-1"}, 0, q);
    sched_event(s, pf::Ev_Toplevels{}, 0, q);
    sched_event(s, pf::Ev_Workspaces{}, 0, q);
    sched_event(s, pf::Ev_Redraw{}, 0, q);
    // A surface changing output signals the same subscription as a change of the outputs, hence 20
    // twice; the redraw event queues nothing.
    EXPECT_EQ(values(q), (std::vector<int>{20, 20, 30, 40}));
}

}  // namespace

}  // namespace subs_test

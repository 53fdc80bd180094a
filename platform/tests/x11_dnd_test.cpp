// Drag and drop between two backends of this process on one Xvfb, driven by xdotool.
#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;

// Two backends in one process play the two programs of a drag: `b` is the source and logs to
// `log`, `t` is the target and logs to `tlog`. Setup leaves button 1 held down inside `from`, so a
// test begins at drag_start, then moves the pointer, lets the target accept, releases, receives
// the data and finishes. Each step is a message from one side that the other must answer, so waits
// go through both_until, which pumps both sides; pumping one alone would stall the exchange.
struct X11Dnd : Display {
    std::pmr::unsynchronized_pool_resource target_pool;
    Backend* t = nullptr;  // the target program; `b` is the source
    Log tlog;
    Surface from{}, to{};

    // The windows are placed apart so that root coordinates pick one of them: `from` covers 0 to
    // 199 on both axes, `to` starts at (400, 100). Waiting for the press to reach the source's log
    // means the source knows of the held button before a test starts a drag.
    void SetUp() override {
        connect();
        if (HasFatalFailure()) return;
        t = x11::backend(&target_pool);
        ASSERT_TRUE(t->init(*t));
        from = b->surface_create(*b, {.title = "from", .size = {200, 200}, .pos = {0, 0}, .placed = true});
        to = t->surface_create(*t, {.title = "to", .size = {200, 200}, .pos = {400, 100}, .placed = true});
        ASSERT_TRUE(both_until([&] { return last_configure(from) && tlog.count<Ev_Configure>() > 0; }));
        xdo({"mousemove", "--sync", "50", "50"});
        xdo({"mousedown", "1"});
        ASSERT_TRUE(both_until([&] { return log.count<Ev_Pointer_Button>() > 0; }));
    }
    // `t` is still null if setup failed early. It shuts down before the base class closes `b`, and
    // while its pool, a member, still exists.
    void TearDown() override {
        if (t) t->shutdown(*t);
        Display::TearDown();
    }
    // The assertion returns from this helper only: a failed xdotool run marks the test as failed,
    // but the test body goes on.
    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // Pumps both programs, as two event loops would, until pred holds.
    template <class Pred>
    bool both_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        auto until = std::chrono::steady_clock::now() + limit;
        // The predicate is tested before any pumping, so a condition that already holds returns at
        // once.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            pump(5);
            // pump() files the source's events by itself; the target's have to be added to its log
            // here. The short wait keeps an idle side from holding up the other.
            for (auto& e : t->pump(*t, 5)) tlog.add(e);
        }
        return true;
    }
    x11::State& target() { return *x11::state_of(*t); }
};

// Builds n offers with the text first. n must be 1 to 4, as there are only three extra names; 0
// still gives the text item.
std::vector<Clip_Item> offers(std::size_t n) {
    std::vector<Clip_Item> out = {{.mime = "text/plain;charset=utf-8", .data = {'d', 'r', 'a', 'g'}, .later = nullptr}};
    const char* more[] = {"application/x-one", "application/x-two", "application/x-three"};
    for (std::size_t i = 1; i < n; ++i) out.push_back({.mime = more[i - 1], .data = {'x'}, .later = nullptr});
    return out;
}

// Four types are one more than an XdndEnter message can carry, so the source has to publish the
// full list as a property.
TEST_F(X11Dnd, DroppedOnAnotherProgram) {
    auto items = offers(4);
    ASSERT_TRUE(b->drag_start(*b, from, items, 0, nullptr));
    EXPECT_FALSE(b->drag_start(*b, from, items, 0, nullptr));  // one at a time
    EXPECT_TRUE(prop(from, "XdndTypeList").find("application/x-three") != std::string::npos)
        << prop(from, "XdndTypeList");
    xdo({"mousemove", "450", "150"});
    ASSERT_TRUE(both_until([&] { return tlog.count<Ev_Drag_Motion>() > 0; }));
    auto enter = tlog.all<Ev_Drag_Enter>().at(0);
    EXPECT_EQ(enter.surface, to);
    EXPECT_FALSE(enter.own);
    ASSERT_EQ(enter.mimes.size(), 4u);  // read from XdndTypeList
    EXPECT_EQ(enter.mimes[0], "text/plain;charset=utf-8");
    EXPECT_EQ(enter.mimes[3], "application/x-three");
    // Positions are relative to the target's surface: root (450, 150) less the window's (400, 100)
    // is (50, 50).
    EXPECT_EQ(tlog.all<Ev_Drag_Motion>().back().pos, (Vec2{50, 50}));
    EXPECT_EQ(target().dnd_version, 5u);

    t->drag_accept(*t, true);
    // The source has to hear of the acceptance before the button goes up, or the release would end
    // the drag without a drop.
    ASSERT_TRUE(both_until([&] { return state().drag_accepted; }));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(both_until([&] { return tlog.count<Ev_Drag_Drop>() > 0; }));
    EXPECT_EQ(tlog.all<Ev_Drag_Drop>()[0].action, Drag_Action::Copy);
    EXPECT_FALSE(t->drag_receive(*t, "image/png"));  // not offered
    // The refused type above must not count as a transfer under way, so this request still goes
    // through.
    ASSERT_TRUE(t->drag_receive(*t, "text/plain;charset=utf-8"));
    EXPECT_FALSE(t->drag_receive(*t, "application/x-one"));  // one at a time
    ASSERT_TRUE(both_until([&] { return tlog.count<Ev_Drag_Data>() > 0; }));
    auto data = tlog.all<Ev_Drag_Data>()[0];
    EXPECT_TRUE(data.ok);
    EXPECT_EQ(std::string(data.data.begin(), data.data.end()), "drag");
    EXPECT_EQ(log.count<Ev_Drag_End>(), 0u);  // the source waits for the target to finish
    t->drag_finish(*t, true);
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_End>() > 0; }));
    EXPECT_TRUE(log.all<Ev_Drag_End>()[0].dropped);
    EXPECT_EQ(log.all<Ev_Drag_End>()[0].action, Drag_Action::Copy);
    EXPECT_FALSE(state().drag_active);
    // Finishing clears both ends: the source is no longer dragging and the target has forgotten
    // the source window.
    EXPECT_EQ(target().dnd_source, 0u);
}

// Two types fit in the enter message itself, so xprop must find no type list on the source window,
// yet the target still sees both.
TEST_F(X11Dnd, TwoTypesGoInTheEnterMessage) {
    auto items = offers(2);
    ASSERT_TRUE(b->drag_start(*b, from, items, 0, nullptr));
    EXPECT_NE(prop(from, "XdndTypeList").find("not found"), std::string::npos);
    xdo({"mousemove", "450", "150"});
    ASSERT_TRUE(both_until([&] { return tlog.count<Ev_Drag_Enter>() > 0; }));
    EXPECT_EQ(tlog.all<Ev_Drag_Enter>()[0].mimes.size(), 2u);
    // Let go before the target accepted: it is left, and the drag ends undropped.
    xdo({"mouseup", "1"});
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_End>() > 0 && tlog.count<Ev_Drag_Leave>() > 0; }));
    EXPECT_FALSE(log.all<Ev_Drag_End>()[0].dropped);
    EXPECT_EQ(log.all<Ev_Drag_End>()[0].action, Drag_Action::Default);
    EXPECT_EQ(tlog.count<Ev_Drag_Drop>(), 0u);
}

// (800, 600) lies outside both windows, so the release ends the drag with no target ever entered.
TEST_F(X11Dnd, LetGoOverNothing) {
    ASSERT_TRUE(b->drag_start(*b, from, offers(1), 0, nullptr));
    xdo({"mousemove", "800", "600"});
    xdo({"mouseup", "1"});
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_End>() > 0; }));
    EXPECT_FALSE(log.all<Ev_Drag_End>()[0].dropped);
    EXPECT_EQ(tlog.count<Ev_Drag_Enter>(), 0u);
    // The pointer is free again: a new drag can start.
    xdo({"mousemove", "--sync", "60", "60"});
    xdo({"mousedown", "1"});
    EXPECT_TRUE(b->drag_start(*b, from, offers(1), 0, nullptr));
    xdo({"mouseup", "1"});
}

// The target accepts and gets the drop, but drag_finish is never called. Only the source's own
// timer can end the drag, shortened here to 300 ms to fit well within the 15 seconds both_until
// allows, and it reports the drag as not dropped despite the acceptance.
TEST_F(X11Dnd, ATargetThatNeverFinishesFailsTheDrag) {
    state().drag_finish_timeout_ms = 300;
    ASSERT_TRUE(b->drag_start(*b, from, offers(1), 0, nullptr));
    xdo({"mousemove", "450", "150"});
    ASSERT_TRUE(both_until([&] { return tlog.count<Ev_Drag_Enter>() > 0; }));
    t->drag_accept(*t, true);
    ASSERT_TRUE(both_until([&] { return state().drag_accepted; }));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(both_until([&] { return tlog.count<Ev_Drag_Drop>() > 0; }));
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_End>() > 0; }));
    EXPECT_FALSE(log.all<Ev_Drag_End>()[0].dropped);
    EXPECT_FALSE(state().drag_active);
}

TEST_F(X11Dnd, ADropBeforeAcceptingIsFinishedAtOnce) {
    ASSERT_TRUE(b->drag_start(*b, from, offers(1), 0, nullptr));
    xdo({"mousemove", "450", "150"});
    ASSERT_TRUE(both_until([&] { return tlog.count<Ev_Drag_Enter>() > 0; }));
    // The source sends XdndDrop only to a target that accepted; send one by hand.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = x11::window_at(target(), to)->window;
    e.type = state().atoms.xdnd_drop;
    // XDND puts the source window in the first data word.
    e.data.data32[0] = xid(from);
    // With an empty event mask the server delivers the message to the client that created the
    // window, here the target backend.
    x11::api().xcb_send_event(state().conn, 0, e.window, 0, reinterpret_cast<const char*>(&e));
    // xcb buffers requests, and the wait below needs this one to be on its way.
    x11::flush(state());
    // The enter event showed that a source was set, so zero here means the target ended the
    // exchange by itself, without reporting a drop to its program.
    ASSERT_TRUE(both_until([&] { return target().dnd_source == 0; }));
    EXPECT_EQ(tlog.count<Ev_Drag_Drop>(), 0u);
    xdo({"mouseup", "1"});
}

// `b` is source and target at once, so accept, receive and finish are all called on it and both
// roles' events land in `log`. The point (330, 420) is inside the new window at (300, 400) and
// outside the other two.
TEST_F(X11Dnd, OverAnotherWindowOfTheSameProgram) {
    Surface mine = b->surface_create(*b, {.title = "mine", .size = {100, 100}, .pos = {300, 400}, .placed = true});
    ASSERT_TRUE(both_until([&] { return last_configure(mine).has_value(); }));
    ASSERT_TRUE(b->drag_start(*b, from, offers(1), 0, nullptr));
    xdo({"mousemove", "330", "420"});
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_Enter>() > 0; }));
    EXPECT_EQ(log.all<Ev_Drag_Enter>()[0].surface, mine);
    EXPECT_TRUE(log.all<Ev_Drag_Enter>()[0].own);
    b->drag_accept(*b, true);
    ASSERT_TRUE(both_until([&] { return state().drag_accepted; }));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_Drop>() > 0; }));
    ASSERT_TRUE(b->drag_receive(*b, "text/plain;charset=utf-8"));
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_Data>() > 0; }));
    auto data = log.all<Ev_Drag_Data>()[0];
    EXPECT_EQ(std::string(data.data.begin(), data.data.end()), "drag");
    b->drag_finish(*b, true);
    ASSERT_TRUE(both_until([&] { return log.count<Ev_Drag_End>() > 0; }));
    EXPECT_TRUE(log.all<Ev_Drag_End>()[0].dropped);
}

}  // namespace

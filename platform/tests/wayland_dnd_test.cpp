// Drag and drop against the scripted server: what an incoming drag accepts and reports,
// how a drop's action is chosen, the outgoing drag's source and icon, and own drags told
// from other clients' by the marker type only this process offers.
#include <fcntl.h>
#include <unistd.h>
#include <wayland-server-protocol.h>

#include <algorithm>

#include "platform/tests/wl_fixture.hpp"

namespace {

using namespace wltest;
using testkit::Wl_Server_Object;
using testkit::Wl_Server_State;
namespace wlb = platform::wayland;

// Plays the compositor's half of a drag and compares three things: the events in the client's log,
// the requests the server recorded, and the backend's own state. A test calls open first, since
// enter needs both the data device and the window. It then brings a drag in with enter, moves or
// ends it through device, and reads the client's answers with requests. Outgoing drags go the
// other way: drag_start makes a wl_data_source, and the test sends that source its events. The
// action and icon tests need no server and call the backend's functions directly with tables of
// cases.
struct Dnd : Client {
    Surface win{};
    void open() {
        connect({.globals = {{&wl_data_device_manager_interface, 3}}});
        win = window();
        settle();
        // enter sends on the server's wl_data_device, so the client must have asked for one by
        // now.
        ASSERT_TRUE(state().data_device);
        // The tests count events from zero, so what the window's creation logged is dropped here.
        log.clear();
    }
    // A data offer of the server listing `mimes`, announced and entered over the window.
    Wl_Server_Object* enter(std::vector<std::string> mimes, std::uint32_t source_actions = 3) {
        Wl_Server_Object* offer = nullptr;
        server.run([&](Wl_Server_State& s) {
            auto* device = s.object("wl_data_device");
            offer = s.create(&wl_data_offer_interface, 3);
            // The order is the protocol's: data_offer introduces the object before any event is
            // sent on it, and enter comes last so that the client knows the types and source
            // actions when it answers.
            wl_data_device_send_data_offer(device->resource, offer->resource);
            for (auto& m : mimes) wl_data_offer_send_offer(offer->resource, m.c_str());
            // Actions are bits: copy 1, move 2, ask 4. The default of 3 is a source that allows
            // copy and move.
            wl_data_offer_send_source_actions(offer->resource, source_actions);
            // 41 is the enter's serial, which the client must repeat in accept; the tests look for
            // it there.
            wl_data_device_send_enter(device->resource, 41, s.window(0)->surface, wl_fixed_from_int(10),
                                      wl_fixed_from_double(20.5), offer->resource);
        });
        settle();
        return offer;
    }
    // Events sent within one fn go out together before the client is given time to handle them,
    // which lets a test put a leave directly behind a drop.
    void device(const std::function<void(wl_resource*)>& fn) {
        server.run([&](Wl_Server_State& s) { fn(s.object("wl_data_device")->resource); });
        settle();
    }
    // Copies the list inside server.run and does not settle, so the client's requests must have
    // reached the server before the call.
    std::vector<std::string> requests(Wl_Server_Object* o) {
        std::vector<std::string> out;
        server.run([&](Wl_Server_State&) { out = o->requests; });
        return out;
    }
};
using WaylandDnd = Dnd;

TEST_F(WaylandDnd, AnEnteringDragIsAcceptedWithTheBestTypeAndListsEveryType) {
    open();
    auto* files = enter({"text/plain", "text/uri-list"});
    auto e = log.all<Ev_Drag_Enter>();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].surface, win);
    EXPECT_EQ(e[0].pos, (Vec2{10, 20.5f}));
    EXPECT_EQ(std::vector<std::string>(e[0].mimes.begin(), e[0].mimes.end()),
              (std::vector<std::string>{"text/plain", "text/uri-list"}));
    EXPECT_FALSE(e[0].own);
    // The client offers copy, move and ask (1 + 2 + 4 = 7) and prefers copy (1). The URI list is
    // accepted although the offer names it second, so the choice follows the client's ranking and
    // not the order of the offer.
    EXPECT_EQ(requests(files), (std::vector<std::string>{"set_actions 7 1", "accept 41 text/uri-list"}));

    // A picture only: refused by naming no type, yet the toolkit still hears of it.
    auto* picture = enter({"image/png"});
    EXPECT_EQ(requests(picture), (std::vector<std::string>{"set_actions 7 1", "accept 41 nil"}));
    ASSERT_EQ(log.all<Ev_Drag_Enter>().size(), 2u);
    EXPECT_EQ(log.all<Ev_Drag_Enter>()[1].mimes.size(), 1u);
    EXPECT_EQ(requests(files).back(), "destroy") << "a new enter lets go of the old offer";
}

TEST_F(WaylandDnd, TheLeaveAfterADropKeepsTheOfferReadable) {
    open();
    auto* offer = enter({"text/uri-list"});
    device([](wl_resource* d) { wl_data_device_send_motion(d, 5, wl_fixed_from_int(30), wl_fixed_from_int(40)); });
    ASSERT_EQ(log.all<Ev_Drag_Motion>().size(), 1u);
    EXPECT_EQ(log.all<Ev_Drag_Motion>()[0].pos, (Vec2{30, 40}));
    // 1 is copy. The offer was entered with source actions 3, so a move was possible as well, and
    // that makes the result Default and not Copy.
    server.run([&](Wl_Server_State&) { wl_data_offer_send_action(offer->resource, 1); });
    device([](wl_resource* d) {
        wl_data_device_send_drop(d);
        wl_data_device_send_leave(d);
    });
    auto drops = log.all<Ev_Drag_Drop>();
    ASSERT_EQ(drops.size(), 1u);
    // The drop event has no coordinates, so the position is the one of the last motion, not the
    // 10, 20.5 of the enter.
    EXPECT_EQ(drops[0].pos, (Vec2{30, 40}));
    EXPECT_EQ(drops[0].action, Drag_Action::Default) << "copy chosen while the source also allows move";
    EXPECT_TRUE(log.all<Ev_Drag_Leave>().empty());
    // The read goes to the offer; the server closes its end, so the data is empty and whole.
    ASSERT_TRUE(b->drag_receive(*b, "text/uri-list"));
    EXPECT_FALSE(b->drag_receive(*b, "image/png")) << "a type the offer does not list";
    EXPECT_TRUE(b->drag_receive(*b, "text/uri-list")) << "a second read replaces the first";
    ASSERT_TRUE(pump_until([](const Log& l) { return !l.all<Ev_Drag_Data>().empty(); }));
    // Gives an event of the replaced read time to show up before the count below.
    settle();
    EXPECT_EQ(log.all<Ev_Drag_Data>().size(), 1u) << "only the second read reports";
    EXPECT_TRUE(log.all<Ev_Drag_Data>()[0].ok);
    b->drag_finish(*b, true);
    settle();
    auto r = requests(offer);
    EXPECT_EQ(std::count(r.begin(), r.end(), "receive text/uri-list fd"), 2);
    // finish has to precede destroy, as no request can be made on a destroyed offer. Both wait for
    // drag_finish, because the data is read after the drop and the leave.
    EXPECT_EQ(r[r.size() - 2], "finish");
    EXPECT_EQ(r.back(), "destroy");
}

TEST_F(WaylandDnd, ALeaveWithoutADropEndsTheDrag) {
    open();
    auto* offer = enter({"text/plain"});
    device([](wl_resource* d) { wl_data_device_send_leave(d); });
    ASSERT_EQ(log.all<Ev_Drag_Leave>().size(), 1u);
    EXPECT_EQ(log.all<Ev_Drag_Leave>()[0].surface, win);
    EXPECT_FALSE(b->drag_receive(*b, "text/plain")) << "no drag is over the window";
    EXPECT_EQ(requests(offer).back(), "destroy");
}

// With keyboard focus the modifiers win: Ctrl with Shift, or Alt alone, asks, Ctrl copies and
// Shift moves. Otherwise the chosen action counts, and a chosen copy depends on the source: with
// source 3 it gives Default, with source 1 it gives Copy.
TEST(WaylandDndAction, ModifiersDecideFirstThenTheCompositor) {
    struct Case {
        const char* what;
        bool focus;
        Mods mods;
        // version is the offer's; chosen and source hold action bits. Offers have actions from
        // version 3 on, so the version 2 case gives Default although chosen says move.
        std::uint32_t version, chosen, source;
        Drag_Action want;
    };
    Mods ctrl, shift, alt, ctrl_shift;
    ctrl.set(Mod::Ctrl);
    shift.set(Mod::Shift);
    alt.set(Mod::Alt);
    ctrl_shift.set(Mod::Ctrl);
    ctrl_shift.set(Mod::Shift);
    const Case cases[] = {
        {"Ctrl copies whatever the compositor chose", true, ctrl, 3, 2, 3, Drag_Action::Copy},
        {"Shift moves", true, shift, 3, 1, 3, Drag_Action::Move},
        {"Ctrl and Shift ask", true, ctrl_shift, 3, 1, 3, Drag_Action::Ask},
        {"Alt asks", true, alt, 3, 1, 3, Drag_Action::Ask},
        {"without the keyboard the modifiers do not count", false, ctrl, 3, 2, 3, Drag_Action::Move},
        {"copy, the source also moves", true, {}, 3, 1, 3, Drag_Action::Default},
        {"copy, the source only copies", true, {}, 3, 1, 1, Drag_Action::Copy},
        {"move", true, {}, 3, 2, 3, Drag_Action::Move},
        {"ask", true, {}, 3, 4, 7, Drag_Action::Ask},
        {"no action", true, {}, 3, 0, 3, Drag_Action::Default},
        {"an old offer", true, {}, 2, 2, 3, Drag_Action::Default},
    };
    for (const Case& c : cases) {
        auto got = wlb::drop_action(c.focus, c.mods, c.version, c.chosen, c.source);
        EXPECT_EQ(got.action, c.want) << c.what;
        // The modifiers are handed back with the action, but empty without focus: Ctrl with chosen
        // 2 then gives Move and no modifiers.
        EXPECT_EQ(got.mods, c.focus ? c.mods : Mods{}) << c.what;
    }
}

// Size and offset are divided by the scale: 90x60 at 1.5 gives 60x40, and the offset 21, 15
// becomes 14, 10. A side never falls below 1, as 1 / 4 shows, and a scale of 0 counts as 1.
TEST(WaylandDndIcon, SizeScaleAndOffsetInLogicalPixels) {
    struct Case {
        Drag_Icon icon;
        bool viewporter;
        Vec2i size;
        // 0 in the cases with a viewporter, where the buffer scale is not used; without one it is
        // the icon's scale, 2 for the 64 pixel icon shown at 32.
        std::int32_t buffer_scale;
        Vec2i offset;
    };
    const Case cases[] = {
        {{.width = 64, .height = 64, .scale = 2}, true, {32, 32}, 0, {0, 0}},
        {{.width = 64, .height = 64, .scale = 2}, false, {32, 32}, 2, {0, 0}},
        {{.width = 90, .height = 60, .offset = {21, 15}, .scale = 1.5f}, true, {60, 40}, 0, {14, 10}},
        {{.width = 1, .height = 1, .scale = 4}, true, {1, 1}, 0, {0, 0}},
        {{.width = 33, .height = 20, .scale = 0}, false, {33, 20}, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        auto m = wlb::drag_icon_metrics(c.icon, c.viewporter, 6);
        EXPECT_EQ(m.size, c.size) << c.icon.width << "x" << c.icon.height << " at " << c.icon.scale;
        EXPECT_EQ(m.buffer_scale, c.buffer_scale) << c.icon.width << " at " << c.icon.scale;
        EXPECT_EQ(m.offset, c.offset) << c.icon.width << " at " << c.icon.scale;
    }
}

TEST_F(WaylandDnd, OwnDragsAreKnownByTheirMarkerNotBySomeSourceOfOurs) {
    open();
    std::vector<Clip_Item> items{{"text/plain", {'h', 'i'}, nullptr}};
    EXPECT_FALSE(b->drag_start(*b, win, items, 0, nullptr)) << "a drag needs the press's serial";
    EXPECT_FALSE(b->drag_start(*b, Surface(9), items, 7, nullptr)) << "and a live surface";
    ASSERT_TRUE(b->drag_start(*b, win, items, 7, nullptr));
    settle();
    Wl_Server_Object* source = nullptr;
    server.run([&](Wl_Server_State& s) { source = s.object("wl_data_source"); });
    ASSERT_TRUE(source);
    auto made = requests(source);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0], "offer text/plain");
    // Only the start is compared, because the process id after it differs from run to run.
    ASSERT_TRUE(made[1].starts_with("offer application/x-veska-own-drag;pid=")) << made[1];
    EXPECT_EQ(made[2], "set_actions 3");
    // Cuts off "offer " with its 6 characters, leaving the bare type to put into an offer.
    std::string marker = made[1].substr(6);

    // Dropped back on our own window: the offer carries the marker, which the toolkit does
    // not see, and the data comes from our copy without a pipe.
    auto* own = enter({"text/plain", marker});
    auto e = log.all<Ev_Drag_Enter>();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].own);
    EXPECT_EQ(std::vector<std::string>(e[0].mimes.begin(), e[0].mimes.end()), (std::vector<std::string>{"text/plain"}));
    ASSERT_TRUE(b->drag_receive(*b, "text/plain"));
    // One pass without waiting is enough, since the bytes come from the items given to drag_start
    // and no pipe has to be read.
    pump(0);
    ASSERT_EQ(log.all<Ev_Drag_Data>().size(), 1u);
    auto data = log.all<Ev_Drag_Data>()[0];
    EXPECT_EQ(std::string(data.data.begin(), data.data.end()), "hi");
    EXPECT_EQ(std::ranges::count(requests(own), "receive text/plain fd"), 0);

    // Another program's drag while our source still lives: read from that client, and its
    // own marker, of use to that program only, is left out too.
    auto* theirs = enter({"text/plain", "application/x-veska-own-drag;pid=1;id=0000000000000001"});
    auto their_enter = log.all<Ev_Drag_Enter>().back();
    EXPECT_FALSE(their_enter.own);
    EXPECT_EQ(std::vector<std::string>(their_enter.mimes.begin(), their_enter.mimes.end()),
              (std::vector<std::string>{"text/plain"}));
    ASSERT_TRUE(b->drag_receive(*b, "text/plain"));
    settle();
    EXPECT_EQ(std::ranges::count(requests(theirs), "receive text/plain fd"), 1);
}

TEST_F(WaylandDnd, TheOutgoingDragEndsWithTheActionTheCompositorLastChose) {
    open();
    std::vector<Clip_Item> items{{"text/uri-list", {'f'}, nullptr}};
    // n counts the sources made on this connection. The second drag's is at 1, so the finished
    // first one keeps its place.
    auto source_of = [&](std::size_t n) {
        Wl_Server_Object* o = nullptr;
        server.run([&](Wl_Server_State& s) { o = s.object("wl_data_source", n); });
        return o;
    };
    ASSERT_TRUE(b->drag_start(*b, win, items, 7, nullptr));
    settle();
    auto* first = source_of(0);
    server.run([&](Wl_Server_State&) {
        // Copy and then move: the later action replaces the earlier one, and dnd_finished reports
        // Move.
        wl_data_source_send_action(first->resource, 1);
        wl_data_source_send_action(first->resource, 2);
        wl_data_source_send_dnd_finished(first->resource);
    });
    settle();
    ASSERT_EQ(log.all<Ev_Drag_End>().size(), 1u);
    EXPECT_TRUE(log.all<Ev_Drag_End>()[0].dropped);
    EXPECT_EQ(log.all<Ev_Drag_End>()[0].action, Drag_Action::Move);
    EXPECT_FALSE(state().drag_source);

    ASSERT_TRUE(b->drag_start(*b, win, items, 8, nullptr));
    settle();
    auto* second = source_of(1);
    server.run([&](Wl_Server_State&) { wl_data_source_send_cancelled(second->resource); });
    settle();
    ASSERT_EQ(log.all<Ev_Drag_End>().size(), 2u);
    EXPECT_FALSE(log.all<Ev_Drag_End>()[1].dropped);
    EXPECT_EQ(log.all<Ev_Drag_End>()[1].action, Drag_Action::Default);
}

// Sets the read's state by hand and lets the event loop finish it, so that the limit and the
// deadline can be reached without a real drag or a long wait.
TEST_F(WaylandDnd, ADropReadEndsAtItsEndAndFailsPastTheLimitOrDeadline) {
    open();
    wlb::State& s = state();
    struct Case {
        const char* what;
        // The limit case starts 2 bytes below 268435456 and reads 3 more, ending one byte past it.
        std::size_t preloaded;  // bytes already read
        std::string more;
        bool close_writer;
        // Added to the current time: 60 s ahead never matters here, while -1 has already passed
        // when the loop first looks.
        std::int64_t deadline_offset_ns;
        bool want_ok;
    };
    const Case cases[] = {
        {"the whole drop", 0, "file:///a\r\n", true, 60'000'000'000, true},
        {"one byte past 256 MiB", 268'435'456 - 2, "abc", false, 60'000'000'000, false},
        {"a source that stays silent", 0, "", false, -1, false},
    };
    for (const Case& c : cases) {
        log.clear();
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(write(fds[1], c.more.data(), c.more.size()), ssize_t(c.more.size()));
        // Closing the writing end gives the reader an end of file after the bytes, which is what
        // makes a drop whole. The failing cases keep it open, so their failure cannot come from
        // that end.
        if (c.close_writer) close(fds[1]);
        s.drop_buffer.assign(c.preloaded, 'x');
        // The reading end now belongs to the state; the test closes just the writing end.
        s.drop_fd = fds[0];
        s.drop_reading = true;
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
        // The deadline is an absolute time in nanoseconds on the raw monotonic clock, not a
        // duration.
        s.drop_deadline = std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec + c.deadline_offset_ns;
        ASSERT_TRUE(pump_until([](const Log& l) { return !l.all<Ev_Drag_Data>().empty(); })) << c.what;
        auto d = log.all<Ev_Drag_Data>()[0];
        EXPECT_EQ(d.ok, c.want_ok) << c.what;
        // A failed read hands out nothing, not even the bytes that had arrived.
        EXPECT_EQ(std::string(d.data.begin(), d.data.end()), c.want_ok ? c.more : "") << c.what;
        EXPECT_FALSE(s.drop_reading) << c.what;
        if (!c.close_writer) close(fds[1]);
    }
}

}  // namespace

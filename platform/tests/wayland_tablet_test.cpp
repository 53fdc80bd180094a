// Pen tablets against the scripted server: one protocol frame of a tool becomes Ev_Pen
// records in a fixed order, and the surface's cursor follows the tool.
#include "cursor-shape-v1-server-protocol.h"
#include "platform/tests/wl_fixture.hpp"
#include "tablet-v2-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_Object;
using testkit::Wl_Server_State;

// Plays a tablet and one tool from the server's side and checks which Ev_Pen records come out of
// the client's pump. A test begins with open(), which leaves the tool known but not near; frame()
// then sends a batch of tool events closed by a frame event and settles, so the records are in the
// log when it returns. near() supplies the proximity that the other events depend on and keeps its
// serial, which the cursor requests must quote later. Clearing the log between frames limits a
// check to one frame's records.
constexpr std::uint32_t btn_touch = 330, btn_stylus = 331;

struct Tablets : Client {
    Surface id{};
    // Both objects belong to the server: they are filled in by open() and used only inside
    // server.run().
    Wl_Server_Object *tablet = nullptr, *tool = nullptr;
    std::uint32_t proximity_serial = 0;
    void open() {
        connect({.globals = {{&zwp_tablet_manager_v2_interface, 2}, {&wp_cursor_shape_manager_v1_interface, 2}}});
        // The window has to exist before near() is used, because proximity_in names the surface of
        // s.window().
        id = window({}, 300, 200);
        settle();
        server.run([&](auto& s) {
            // The client asks for the tablet seat itself, so this object is there only after the
            // settle() above has let that request through.
            auto* seat = s.object("zwp_tablet_seat_v2");
            ASSERT_NE(seat, nullptr);
            tablet = s.create(&zwp_tablet_v2_interface, 2);
            // tablet_added introduces the new object to the client and so goes out before the
            // tablet's own events; done closes its description. The tool below follows the same
            // order.
            zwp_tablet_seat_v2_send_tablet_added(seat->resource, tablet->resource);
            zwp_tablet_v2_send_done(tablet->resource);
            tool = s.create(&zwp_tablet_tool_v2_interface, 2);
            zwp_tablet_seat_v2_send_tool_added(seat->resource, tool->resource);
            zwp_tablet_tool_v2_send_type(tool->resource, 0x140);
            zwp_tablet_tool_v2_send_done(tool->resource);
        });
        settle();
        ASSERT_EQ(state().tools.size(), 1u);
        // Drops what the window's creation logged, so a test starts from an empty log.
        log.clear();
    }
    // Sends fn's events to the tool and a frame after them.
    void frame(const std::function<void(Wl_Server_State&, wl_resource*)>& fn, std::uint32_t time = 100) {
        server.run([&](auto& s) {
            fn(s, tool->resource);
            // The protocol groups tool events up to this one, and its time is the one the records
            // carry: 100 unless the caller passes another.
            zwp_tablet_tool_v2_send_frame(tool->resource, time);
        });
        settle();
    }
    // Call it inside the function given to frame(); proximity_serial then holds the latest
    // approach.
    void near(Wl_Server_State& s, wl_resource* t) {
        proximity_serial = s.next_serial();
        zwp_tablet_tool_v2_send_proximity_in(t, proximity_serial, tablet->resource, s.window()->surface);
    }
    // Keeps the log's order, so a test can compare the whole sequence and not just the presence of
    // a phase.
    std::vector<Pen_Phase> phases() const {
        std::vector<Pen_Phase> out;
        for (auto& e : log.all<Ev_Pen>()) out.push_back(e.phase);
        return out;
    }
};
using WaylandTablet = Tablets;

TEST_F(WaylandTablet, AFrameThatBringsThePenNearReportsOnlyNear) {
    open();
    frame([&](auto& s, wl_resource* t) {
        near(s, t);
        // 12.5 and 30 are whole multiples of 1/256, the step of wl_fixed_t, so the position below
        // can be compared exactly.
        zwp_tablet_tool_v2_send_motion(t, wl_fixed_from_double(12.5), wl_fixed_from_double(30));
        // Pressure runs from 0 to 65535 on the wire, so this arrives as 1.0.
        zwp_tablet_tool_v2_send_pressure(t, 65535);
    });
    auto pens = log.all<Ev_Pen>();
    // Motion and pressure are folded into the Near record; they add no Move of their own.
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].phase, Pen_Phase::Near);
    EXPECT_EQ(pens[0].surface, id);
    EXPECT_EQ(pens[0].tool, Pen_Tool::Pen);
    EXPECT_EQ(pens[0].pos, (Vec2{12.5f, 30}));
    EXPECT_FLOAT_EQ(pens[0].pressure, 1.0f);
    EXPECT_EQ(pens[0].distance, -1);  // never reported
    EXPECT_EQ(pens[0].time_ms, 100u);
}

TEST_F(WaylandTablet, DownAndMotionInOneFrame) {
    open();
    frame([&](auto& s, wl_resource* t) { near(s, t); });
    log.clear();
    std::uint32_t down = 0;
    // One frame gives two records, and both show the state at its end: the Down already has the
    // tilt and distance that were sent after it.
    frame([&](auto& s, wl_resource* t) {
        down = s.next_serial();
        zwp_tablet_tool_v2_send_down(t, down);
        zwp_tablet_tool_v2_send_motion(t, wl_fixed_from_double(1), wl_fixed_from_double(2));
        zwp_tablet_tool_v2_send_tilt(t, wl_fixed_from_double(-30.5), wl_fixed_from_double(10));
        zwp_tablet_tool_v2_send_distance(t, 32768);
    });
    EXPECT_EQ(phases(), (std::vector{Pen_Phase::Down, Pen_Phase::Move}));
    for (auto& e : log.all<Ev_Pen>()) {
        EXPECT_TRUE(e.contact);
        EXPECT_EQ(e.serial, down);
        EXPECT_EQ(e.tilt, (Vec2{-30.5f, 10}));
        // 32768 / 65535 is about 0.500008, a little off one half, hence the tolerance.
        EXPECT_NEAR(e.distance, 0.5f, 1e-4);
    }
    // The serial of the touch replaces that of the approach as the latest input serial.
    EXPECT_EQ(state().input_serial, down);
}

TEST_F(WaylandTablet, StylusButtonsAndOthers) {
    open();
    frame([&](auto& s, wl_resource* t) { near(s, t); });
    log.clear();
    std::uint32_t press = 0;
    frame([&](auto& s, wl_resource* t) {
        press = s.next_serial();
        zwp_tablet_tool_v2_send_button(t, press, btn_stylus, 1);
    });
    auto pens = log.all<Ev_Pen>();
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].phase, Pen_Phase::Button);
    // Counted from zero: the first stylus button is 0, while the state in buttons reads 1 as long
    // as it is held.
    EXPECT_EQ(pens[0].button, 0);
    EXPECT_TRUE(pens[0].pressed);
    EXPECT_EQ(pens[0].buttons, 1);
    EXPECT_EQ(pens[0].serial, press);
    log.clear();
    frame([&](auto& s, wl_resource* t) {
        zwp_tablet_tool_v2_send_button(t, s.next_serial(), btn_stylus, 0);
        zwp_tablet_tool_v2_send_button(t, s.next_serial(), btn_stylus, 1);
        zwp_tablet_tool_v2_send_button(t, s.next_serial(), btn_stylus, 0);
        zwp_tablet_tool_v2_send_button(t, s.next_serial(), btn_touch, 1);  // not a stylus button
    });
    pens = log.all<Ev_Pen>();
    // Each change of the stylus button has its own record, even when the same button changes three
    // times in a frame; the touch code adds none.
    ASSERT_EQ(pens.size(), 3u);
    EXPECT_FALSE(pens[0].pressed);
    EXPECT_TRUE(pens[1].pressed);
    for (auto& e : pens) EXPECT_EQ(e.buttons, 0);  // as the frame left them
}

TEST_F(WaylandTablet, UpAndAwayEndTheStroke) {
    open();
    frame([&](auto& s, wl_resource* t) {
        near(s, t);
        zwp_tablet_tool_v2_send_type(t, 0x148);  // unknown: still a pen
        zwp_tablet_tool_v2_send_down(t, s.next_serial());
    });
    log.clear();
    frame([](auto&, wl_resource* t) {
        zwp_tablet_tool_v2_send_up(t);
        zwp_tablet_tool_v2_send_proximity_out(t);
    });
    // Up has to come before Away, so that a stroke is ended while the tool still counts as near.
    EXPECT_EQ(phases(), (std::vector{Pen_Phase::Up, Pen_Phase::Away}));
    EXPECT_EQ(log.all<Ev_Pen>()[0].tool, Pen_Tool::Pen);
    EXPECT_FALSE(log.all<Ev_Pen>()[0].contact);
    log.clear();
    frame([](auto&, wl_resource* t) { zwp_tablet_tool_v2_send_motion(t, 0, 0); });
    EXPECT_TRUE(log.all<Ev_Pen>().empty());  // away: nothing until it comes near again
}

TEST_F(WaylandTablet, TheToolShowsTheSurfacesCursor) {
    open();
    frame([&](auto& s, wl_resource* t) { near(s, t); });
    // Settles first, so a request just made has reached the server. The list grows over the test,
    // which is why later checks look at its last entry.
    auto shapes = [&] {
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) {
            for (auto* d : s.objects_of("wp_cursor_shape_device_v1"))
                if (!d->requests.empty()) out = d->requests;
        });
        return out;
    };
    // The request quotes the serial of the proximity event, and 1 is the default shape, as no
    // cursor was set for the window.
    EXPECT_EQ(shapes(), (std::vector<std::string>{"set_shape " + std::to_string(proximity_serial) + " 1"}));
    b->surface_set_cursor(*b, id, Cursor::Crosshair);
    EXPECT_EQ(shapes().back(), "set_shape " + std::to_string(proximity_serial) + " 8");
    b->surface_set_cursor(*b, id, Cursor::Hidden);
    settle();
    server.run([&](auto&) {
        // Hiding goes through the tool's own set_cursor with no surface, not through the shape
        // device. That it is the only entry also shows that the two shape changes did not use
        // set_cursor.
        EXPECT_EQ(tool->requests,
                  (std::vector<std::string>{"set_cursor " + std::to_string(proximity_serial) + " nil 0 0"}));
    });
    server.run([&](auto&) { zwp_tablet_tool_v2_send_removed(tool->resource); });
    settle();
    EXPECT_TRUE(state().tools.empty());
}

}  // namespace

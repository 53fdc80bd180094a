// Drawing tablets, touchscreens and switches on the headless compositor, through the test
// devices of `debug-input`: a pen's events reach the window under it through the tablet
// protocol, a touch on a window without touch acts as the left button, and the lid runs
// the action power.conf names.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tablet-v2-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// What a pen told the client, one word (and its numbers) per event.
struct Pen_Log {
    zwp_tablet_manager_v2* manager = nullptr;
    zwp_tablet_seat_v2* seat = nullptr;
    std::vector<std::string> events;
    // The surface the pen is over, null once it has left.
    wl_surface* in = nullptr;
    // Position of the first such event, or the size of the list when there is none. With "in" and
    // "motion 40 30" logged, index("out") is 2, so comparing the result with the size tells
    // whether an event has come.
    std::size_t index(const std::string& e) const {
        return static_cast<std::size_t>(std::find(events.begin(), events.end(), e) - events.begin());
    }
};

void global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    if (!std::strcmp(iface, zwp_tablet_manager_v2_interface.name))
        static_cast<Pen_Log*>(data)->manager =
            static_cast<zwp_tablet_manager_v2*>(wl_registry_bind(reg, name, &zwp_tablet_manager_v2_interface, 1));
}
// Empty, like the other idle handlers below, because libwayland aborts on an event whose listener
// entry is null.
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry = {global, global_remove};

void t_type(void*, zwp_tablet_tool_v2*, std::uint32_t) {}
void t_serial(void*, zwp_tablet_tool_v2*, std::uint32_t, std::uint32_t) {}
void t_id_wacom(void*, zwp_tablet_tool_v2*, std::uint32_t, std::uint32_t) {}
void t_capability(void*, zwp_tablet_tool_v2*, std::uint32_t) {}
void t_done(void*, zwp_tablet_tool_v2*) {}
void t_removed(void*, zwp_tablet_tool_v2*) {}
void t_in(void* data, zwp_tablet_tool_v2*, std::uint32_t, zwp_tablet_v2*, wl_surface* surface) {
    auto* p = static_cast<Pen_Log*>(data);
    p->in = surface;
    p->events.push_back("in");
}
void t_out(void* data, zwp_tablet_tool_v2*) {
    auto* p = static_cast<Pen_Log*>(data);
    p->in = nullptr;
    p->events.push_back("out");
}
void t_down(void* data, zwp_tablet_tool_v2*, std::uint32_t) {
    static_cast<Pen_Log*>(data)->events.push_back("down");
}
void t_up(void* data, zwp_tablet_tool_v2*) {
    static_cast<Pen_Log*>(data)->events.push_back("up");
}
// Whole pixels are enough here and keep the words comparable as text; the fraction of the
// fixed-point value is dropped.
void t_motion(void* data, zwp_tablet_tool_v2*, wl_fixed_t x, wl_fixed_t y) {
    static_cast<Pen_Log*>(data)->events.push_back("motion " + std::to_string(wl_fixed_to_int(x)) + " " +
                                                  std::to_string(wl_fixed_to_int(y)));
}
// The protocol scales pressure to 0..65535, so the 0.5 sent by the test appears as 32768.
void t_pressure(void* data, zwp_tablet_tool_v2*, std::uint32_t p) {
    static_cast<Pen_Log*>(data)->events.push_back("pressure " + std::to_string(p));
}
void t_distance(void*, zwp_tablet_tool_v2*, std::uint32_t) {}
void t_tilt(void*, zwp_tablet_tool_v2*, wl_fixed_t, wl_fixed_t) {}
void t_rotation(void*, zwp_tablet_tool_v2*, wl_fixed_t) {}
void t_slider(void*, zwp_tablet_tool_v2*, std::int32_t) {}
void t_wheel(void*, zwp_tablet_tool_v2*, wl_fixed_t, std::int32_t) {}
void t_button(void* data, zwp_tablet_tool_v2*, std::uint32_t, std::uint32_t button, std::uint32_t state) {
    static_cast<Pen_Log*>(data)->events.push_back("button " + std::to_string(button) + " " +
                                                  (state == ZWP_TABLET_TOOL_V2_BUTTON_STATE_PRESSED ? "down" : "up"));
}
// Frames are not logged, so the list holds only the events the tests compare.
void t_frame(void*, zwp_tablet_tool_v2*, std::uint32_t) {}
const zwp_tablet_tool_v2_listener tool_listener = {
    t_type,   t_serial,   t_id_wacom, t_capability, t_done,     t_removed, t_in,    t_out,    t_down, t_up,
    t_motion, t_pressure, t_distance, t_tilt,       t_rotation, t_slider,  t_wheel, t_button, t_frame};

void s_tablet(void*, zwp_tablet_seat_v2*, zwp_tablet_v2*) {}
// The tool's own description and later events follow its announcement, so the listener is added
// right here. It passes on the same Pen_Log that the seat listener was given.
void s_tool(void* data, zwp_tablet_seat_v2*, zwp_tablet_tool_v2* tool) {
    zwp_tablet_tool_v2_add_listener(tool, &tool_listener, data);
}
void s_pad(void*, zwp_tablet_seat_v2*, zwp_tablet_pad_v2*) {}
const zwp_tablet_seat_v2_listener seat_listener = {s_tablet, s_tool, s_pad};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
// Asks the compositor over IPC rather than trusting the requested place, and takes the first
// window with this app id. Without a match the result is all zeros.
Rect window_rect(int fd, const std::string& app_id) {
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (str(w, "app_id") == app_id) {
        yyjson_val* r = yyjson_obj_get(w, "rect");
        return {static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y")), static_cast<int>(num(r, "width")),
                static_cast<int>(num(r, "height"))};
    }
    return {};
}

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A layout point as the 0..1 position the test devices take over the 1280 × 720 output.
std::string at(int x, int y) {
    // For example, (140, 130) becomes "0.109375 0.180556". Six decimals are far finer than a pixel
    // on this output.
    return std::to_string(x / 1280.0) + " " + std::to_string(y / 720.0);
}

}  // namespace

TEST(Tablet, APenReachesTheWindowUnderItAndLetsGoOfButtonsAndTipBeforeLeaving) {
    auto comp = start_comp();
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*comp);
    Pen_Log pen;
    wl_registry_add_listener(wl_display_get_registry(cl->display), &registry, &pen);
    cl->roundtrip();
    ASSERT_TRUE(pen.manager);
    // Obtained before the first debug-input command. That command creates the tablet and pen, and
    // their announcements then reach a listener that is already in place.
    pen.seat = zwp_tablet_manager_v2_get_tablet_seat(pen.manager, cl->seat);
    zwp_tablet_seat_v2_add_listener(pen.seat, &seat_listener, &pen);
    auto w = open_window(*cl, "draw.app", 400, 300);
    w->draw(400, 300);
    ASSERT_EQ(run(conn.fd, "position " + window_id(conn.fd, "draw.app") + " 100 100"), ok);
    const Rect r = window_rect(conn.fd, "draw.app");
    // Confirms that the window was found and placed, since the pen positions below are computed
    // from this rectangle.
    ASSERT_EQ(r.x, 100);

    // The first tablet command both creates the device and brings the pen near. tool_moved then
    // sends the entry and the motion, in that order.
    ASSERT_EQ(run(conn.fd, "debug-input tablet in " + at(r.x + 40, r.y + 30)), ok);
    // Waits for two entries, because the motion read at index 1 comes after the entry that sets
    // the surface.
    ASSERT_TRUE(cl->until([&] { return pen.in == w->surface && pen.events.size() >= 2; }));
    EXPECT_EQ(pen.events.at(1), "motion 40 30") << "in the window's own coordinates";
    Json pointer(query(conn.fd, ZVO_MSG_GET_POINTER));
    EXPECT_NEAR(yyjson_get_num(yyjson_obj_get(pointer.root(), "x")), r.x + 40, 1)
        << "the pointer's picture goes with the pen ";

    ASSERT_EQ(run(conn.fd, "debug-input tablet tip down"), ok);
    // One command carries position and pressure, which on_axis passes on position first; the order
    // is checked below.
    ASSERT_EQ(run(conn.fd, "debug-input tablet move " + at(r.x + 60, r.y + 50) + " 0.5"), ok);
    ASSERT_EQ(run(conn.fd, "debug-input tablet button " + std::to_string(BTN_STYLUS) + " down"), ok);
    // The pen leaves with its tip down and its barrel button held.
    ASSERT_EQ(run(conn.fd, "debug-input tablet out"), ok);
    // An index below the size means the event is there. Leaving ends the sequence, so everything
    // compared below has arrived by then.
    ASSERT_TRUE(cl->until([&] { return pen.index("out") < pen.events.size(); }));
    const std::string held = "button " + std::to_string(BTN_STYLUS);
    // The log keeps the order of arrival, so comparing indexes compares times. An event on the
    // left that never came has the list's size as its index and fails the check.
    EXPECT_LT(pen.index("down"), pen.index("motion 60 50"));
    EXPECT_LT(pen.index("motion 60 50"), pen.index("pressure 32768"));
    // The test never releases the button or lifts the tip itself; both come from on_proximity when
    // the pen leaves.
    EXPECT_LT(pen.index(held + " down"), pen.index(held + " up"));
    EXPECT_LT(pen.index(held + " up"), pen.index("up")) << "the button is let go first";
    EXPECT_LT(pen.index("up"), pen.index("out")) << "then the tip is lifted, then the pen leaves";

    // An unknown verb falls through tablet_word and is answered with the full usage text, compared
    // here word for word.
    EXPECT_EQ(run(conn.fd, "debug-input tablet hover"),
              failed("debug-input tablet in|move X Y [PRESSURE], tablet out, tablet tip down|up, tablet button CODE "
                     "down|up, touch down|move ID X Y, touch up ID, lid close|open or tablet-mode on|off"));
    zwp_tablet_seat_v2_destroy(pen.seat);
    zwp_tablet_manager_v2_destroy(pen.manager);
}

TEST(Touch, AWindowWithoutTouchGetsTheLeftButtonFromOneFingerOnly) {
    auto comp = start_comp();
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*comp);
    auto w = open_window(*cl, "tap.app", 400, 300);
    w->draw(400, 300);
    ASSERT_EQ(run(conn.fd, "position " + window_id(conn.fd, "tap.app") + " 100 100"), ok);
    const Rect r = window_rect(conn.fd, "tap.app");

    ASSERT_EQ(run(conn.fd, "debug-input touch down 1 " + at(r.x + 50, r.y + 40)), ok);
    // The finger's press arrives as a pointer button, so the position and focus checked next are
    // the pointer's as well.
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    EXPECT_EQ(cl->ptr_focus, w->surface);
    EXPECT_NEAR(cl->ptr_x, 50, 1);
    EXPECT_EQ(cl->buttons.at(0).button, static_cast<std::uint32_t>(BTN_LEFT));
    EXPECT_TRUE(cl->buttons.at(0).pressed);
    // A second finger meanwhile is passed on as touch, not as another press.
    ASSERT_EQ(run(conn.fd, "debug-input touch down 2 " + at(r.x + 200, r.y + 100)), ok);
    ASSERT_EQ(run(conn.fd, "debug-input touch up 2"), ok);
    ASSERT_EQ(run(conn.fd, "debug-input touch move 1 " + at(r.x + 80, r.y + 60)), ok);
    // The finger goes from 50 to 80 inside the window, so passing 70 shows that the pointer
    // followed it.
    ASSERT_TRUE(cl->until([&] { return cl->ptr_x > 70; })) << "the first finger drags";
    ASSERT_EQ(run(conn.fd, "debug-input touch up 1"), ok);
    ASSERT_TRUE(cl->until([&] { return cl->buttons.size() >= 2; }));
    // Gives any surplus button event time to arrive before the exact count: one press and one
    // release, both from finger 1.
    cl->roundtrip();
    ASSERT_EQ(cl->buttons.size(), 2u);
    EXPECT_FALSE(cl->buttons.at(1).pressed);
}

// Closing the lid locks the session in the compositor itself, before it suspends too: the screen
// locker is started (a stand-in that stays until the compositor ends).
TEST(Lid, ClosingRunsThePowerSettingsActionAndOtherSwitchesDoNothing) {
    // Each case pairs a power.conf value with the log line it must cause and the programs it must
    // start. The expected lines are sorted, as the comparison sorts the recorded ones.
    struct Case {
        const char* action;
        const char* log;
        const char* ran;  // what the programs it starts record, in sorted lines
    } cases[] = {
        {"ignore", "lid closed -> ignored (power.conf)", ""},
        {"lock", "lid closed -> lock (power.conf)", "tanvo-locker\n"},
        {"suspend", "lid closed -> suspend (power.conf), or lock and wait while sleep is blocked",
         "systemctl suspend\ntanvo-locker\n"},
    };
    // The locker and systemctl are separate processes and may write in either order;
    // "tanvo-locker" before "systemctl suspend" sorts to the same text as the reverse.
    auto sorted_lines = [](const std::string& text) {
        std::vector<std::string> lines;
        // Takes only lines that end in a newline, so a trailing piece without one is left out.
        for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl + 1 - at));
        std::ranges::sort(lines);
        std::string out;
        for (const std::string& l : lines) out += l;
        return out;
    };
    for (const Case& c : cases) {
        // A fresh home for each case keeps its settings and the recorded programs apart from those
        // of the previous one.
        testkit::Temp_Dir home;
        std::filesystem::create_directories(home.path / ".config/tanvo");
        // The stream is a temporary, closed at the end of this statement, so the settings are on
        // disk before the compositor starts.
        std::ofstream(home.path / ".config/tanvo/power.conf") << "lid_action = " << c.action << "\n";
        const std::string ran = (home.path / "ran").string(), inhibit = (home.path / "inhibit").string();
        // The programs are replaced by scripts that record their calls. The locker then stays
        // alive reading descriptor 3, and systemd-inhibit runs its fifth and sixth arguments,
        // `sleep` and `infinity`, after the four options, so it keeps running like the real one.
        auto comp =
            start_comp({.env = {"HOME=" + home.path.string()},
                        .programs = {{"tanvo-locker", "echo tanvo-locker >> " + ran + "; exec cat <&3 >/dev/null"},
                                     {"systemctl", "echo systemctl \"$@\" >> " + ran},
                                     {"systemd-inhibit", "echo \"$@\" >> " + inhibit + "; exec \"$5\" \"$6\""}}});
        ASSERT_TRUE(comp);
        Conn conn = dial(*comp);
        // Sent before the lid closes, so a reaction to the wrong switch would add a second "lid
        // closed" line to the log.
        ASSERT_EQ(run(conn.fd, "debug-input tablet-mode on"), ok);
        ASSERT_EQ(run(conn.fd, "debug-input lid close"), ok) << c.action;
        EXPECT_TRUE(comp->wait_log(c.log)) << c.action;
        // Polled, because the programs run on their own and may write after the command has been
        // answered.
        EXPECT_TRUE(testkit::wait_for([&] { return sorted_lines(text_of(ran)) == c.ran; }))
            << c.action << ": " << text_of(ran);
        if (std::string_view(c.action) == "ignore")
            EXPECT_FALSE(comp->log_has("session locked ("));
        else
            EXPECT_TRUE(comp->wait_log("session locked (closing the lid")) << c.action << comp->log();
        // The first and last occurrence coincide only when the text appears once, so one lid event
        // and nothing from the tablet-mode switch was logged.
        EXPECT_EQ(comp->log().find("lid closed"), comp->log().rfind("lid closed"))
            << c.action << ": the tablet-mode switch did nothing";
        ASSERT_EQ(run(conn.fd, "debug-input lid open"), ok);
        // The login manager is kept from acting on the lid while the switch is ours.
        EXPECT_TRUE(testkit::wait_for([&] {
            return text_of(inhibit).starts_with(
                "--what=handle-lid-switch --who=Tanvo --why=Lid switch is handled by the Tanvo session --mode=block "
                "sleep infinity\n");
        })) << text_of(inhibit);
    }
}

// The glue and the programs' Wayland side against the scripted compositor: outputs by name,
// the layer surface on a named output and its configures, keys with their text and repeat
// through the loop step, pointer events, and the loop step waking for another descriptor.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "morrin/morrin.hpp"
#include "testkit/wl_server.hpp"
#include "wl/glue.hpp"
#include "wl/wl.hpp"
#include "wlr-layer-shell-unstable-v1-server-protocol.h"

namespace {

// The first 63 characters are all L, so the cut falls exactly before the dash and the shortened
// name is easy to build with substr(0, 63).
const std::string long_name = std::string(63, 'L') + "-7chars";  // 70 characters

// Each test gets its own scripted server and one client connection. The client state is global,
// reached through wl::client() and wl::glue(), so TearDown disconnects before the next test
// connects. It runs while the server member still exists.
struct Glue : ::testing::Test {
    testkit::Wl_Server server;
    void SetUp() override {
        auto s = testkit::start_wl_server({.seat_version = 7, .layer_shell_version = 4});
        ASSERT_TRUE(s) << s.error();
        server = std::move(*s);
        // The outputs are added before the client connects, and the index lookups below rely on
        // this order: 0 is DP-1, 1 is HDMI-A-1, 2 is the long name.
        server.run([](auto& st) {
            st.add_output({.name = "DP-1"});
            st.add_output({.x = 1920, .scale = 2, .name = "HDMI-A-1"});
            st.add_output({.name = long_name});
        });
        // wl::connect() takes no display name, so the environment has to point at this server
        // first.
        server.export_env();
        auto c = wl::connect();
        ASSERT_TRUE(c) << c.error();
    }
    void TearDown() override { wl::disconnect(); }
    // Runs loop steps until a client-side condition holds. The condition is tested before the
    // first step, so one that already holds needs no events. It gives up after 10 seconds or when
    // a step fails. Conditions on the server's state go through server.wait instead, which does
    // not pump the client.
    template <class Pred>
    bool pump_until(Pred pred) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            // The negation tests for a failed step, not for a count of zero: an idle 50 ms just
            // goes round again and rechecks the deadline. The -1 means no extra descriptor.
            if (!wl::tq_pump_fd(wl::client().display, -1, 50)) return false;
        }
        return true;
    }
    // Requests sit in libwayland's client buffer until flushed. A server.wait that follows a
    // request without this would wait for something never sent.
    void flush() { wl_display_flush(wl::client().display); }
    void open_bar() {
        // No width is given, which the protocol allows only with both the left and right anchors
        // set: the compositor then chooses the width in its configure.
        auto made = wl::open_layer_surface({.output = "HDMI-A-1",
                                            .name_space = "tanvo-panel",
                                            .anchor = wl::anchor_top | wl::anchor_left | wl::anchor_right,
                                            .height = 44,
                                            .exclusive = 44});
        ASSERT_TRUE(made) << made.error();
        flush();
        // layer() is null until the request arrives, so it is tested first. The layer surface
        // protocol wants this first commit before any configure, so tests may call configure()
        // once this returns.
        ASSERT_TRUE(server.wait([](auto& s) { return s.layer() && s.layer()->commits > 0; }));
    }
    // Sends one configure and returns its serial, for comparing with the client's acknowledgement.
    // The serial is written inside the lambda, so this relies on run() finishing the lambda before
    // it returns.
    std::uint32_t configure(std::uint32_t w, std::uint32_t h) {
        std::uint32_t serial = 0;
        server.run([&](auto& s) {
            serial = s.next_serial();
            zwlr_layer_surface_v1_send_configure(s.layer()->layer_surface, serial, w, h);
        });
        return serial;
    }
};
using WlGlue = Glue;

TEST_F(WlGlue, OutputsAreFoundByName) {
    EXPECT_EQ(wl::tq_output_count(), 3);
    EXPECT_NE(wl::tq_output_by_name("DP-1"), nullptr);
    EXPECT_NE(wl::tq_output_by_name("HDMI-A-1"), wl::tq_output_by_name("DP-1"));
    // The x position tells the outputs apart: only HDMI-A-1 was placed at 1920.
    EXPECT_EQ(wl::tq_output_of(wl::tq_output_by_name("HDMI-A-1"))->x, 1920);
    EXPECT_EQ(wl::tq_output_by_name(""), nullptr);
    EXPECT_EQ(wl::tq_output_by_name("HDMI-A-2"), nullptr);
    EXPECT_EQ(wl::tq_output_by_name(long_name), nullptr) << "a 70-character name is kept as its first 63";
    EXPECT_NE(wl::tq_output_by_name(long_name.substr(0, 63)), nullptr);
    EXPECT_EQ(wl::tq_output_name(1), "HDMI-A-1");
    // Indexes run from 0 to 2 here, so 3 is one past the end and gives an empty name, not a
    // failure.
    EXPECT_EQ(wl::tq_output_name(3), "");
    // Each output's scale, for a program to draw at its pixels.
    EXPECT_EQ(wl::tq_output_scale("HDMI-A-1"), 2);
    EXPECT_EQ(wl::tq_output_scale("DP-1"), 1);
    EXPECT_EQ(wl::tq_output_scale(""), 2) << "no name: the largest";
    // An unknown name is treated like no name: the scales are 1, 2 and 1, so the answer is 2.
    EXPECT_EQ(wl::tq_output_scale("VGA-9"), 2);
    // The server offers the seat at version 7, so the version 1 seen here is the client's own
    // choice.
    server.run([](auto& s) {
        EXPECT_NE(std::ranges::find(s.globals_bound, "wl_seat v1"), s.globals_bound.end())
            << "the seat at version 1: no repeat information, the glue's own repeat";
    });
}

TEST_F(WlGlue, LayerSurfaceOnANamedOutputFollowsItsConfigures) {
    auto missing = wl::open_layer_surface({.output = "VGA-9"});
    EXPECT_FALSE(missing);
    // The flag lets a caller tell a missing output from other failures without comparing the error
    // text.
    EXPECT_TRUE(wl::client().fail_no_output);
    EXPECT_EQ(wl::client().last_error, "no output named \"VGA-9\"");

    std::vector<std::pair<int, int>> resized;
    wl::client().on_resize = [&](int w, int h) { resized.emplace_back(w, h); };
    open_bar();
    server.run([](auto& s) {
        EXPECT_EQ(s.layer()->layer_namespace, "tanvo-panel");
        // open_bar names no layer, so this is the default, the protocol's top layer.
        EXPECT_EQ(s.layer()->layer, 2u);
        // The anchor bits are top 1, left 4 and right 8, which add up to 13. The whole list is
        // compared, so a request for an option that was not set, such as a margin, would fail the
        // test.
        std::vector<std::string> want = {"set_anchor 13", "set_size 0 44", "set_exclusive_zone 44"};
        EXPECT_EQ(s.layer()->layer_requests, want);
    });
    std::uint32_t serial = configure(1280, 44);
    ASSERT_TRUE(wl::wait_configured());
    EXPECT_EQ(wl::client().width, 1280);
    EXPECT_EQ(wl::client().height, 44);
    // The acknowledgement is checked on the server's side, and the list must hold exactly this one
    // serial.
    ASSERT_TRUE(server.wait([&](auto& s) { return s.layer()->acks == std::vector<std::uint32_t>{serial}; }));
    configure(0, 30);
    // The count of two includes the first configure, so each of the two sizes reached the hook
    // once.
    ASSERT_TRUE(pump_until([&] { return resized.size() == 2; }));
    EXPECT_EQ(resized[1], (std::pair<int, int>{1280, 30})) << "a zero width keeps the previous width";

    wl::Rect rects[] = {{0, 0, 100, 30}, {200, 0, 50, 30}};
    wl::input_region(rects);
    wl::set_keyboard_focus(1);
    flush();
    // Both effects are awaited together because the requests may reach the server one after the
    // other.
    ASSERT_TRUE(server.wait([](auto& s) {
        return s.layer()->input_region.size() == 2 && !s.layer()->layer_requests.empty() &&
               s.layer()->layer_requests.back() == "set_keyboard_interactivity 1";
    }));
    // An empty region is not the same as none: without a region a Wayland surface takes input
    // everywhere, with an empty one it takes none. Hence the check that a region is set and has no
    // rectangles.
    wl::input_region({});
    flush();
    ASSERT_TRUE(server.wait([](auto& s) { return s.layer()->input_region_set && s.layer()->input_region.empty(); }));

    server.run([](auto& s) { zwlr_layer_surface_v1_send_closed(s.layer()->layer_surface); });
    ASSERT_TRUE(pump_until([] { return wl::client().closed; }));
}

// Compiles a US layout and returns it as keymap text, or an empty string if compiling fails. The
// text from libxkbcommon is allocated for the caller, who frees it; freeing null does nothing.
std::string us_keymap() {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = km ? xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string out = text ? text : "";
    std::free(text);
    if (km) xkb_keymap_unref(km);
    xkb_context_unref(ctx);
    return out;
}

TEST_F(WlGlue, KeysArriveWithTextAndRepeatFromTheLoopStep) {
    struct Key {
        std::uint32_t sym;
        std::string text;
        bool pressed;
    };
    std::vector<Key> keys;
    wl::client().on_key = [&](std::uint32_t sym, std::string_view text, bool pressed) {
        // The text is copied, since a string view promises nothing about its bytes after the hook
        // returns.
        keys.push_back({sym, std::string(text), pressed});
    };
    bool left = false;
    wl::client().on_kb_leave = [&] { left = true; };
    open_bar();
    // The glue creates its keyboard object during loop steps. The server's keyboards[0] exists
    // only once that request has been handled.
    ASSERT_TRUE(pump_until([] { return wl::glue().keyboard != nullptr; }));
    auto km = testkit::keymap_fd(us_keymap());
    server.run([&](auto& s) {
        // The order matters: keys before a keymap are dropped, and the enter event gives this
        // surface the keyboard focus. Key 30 is the evdev code of A, and the last argument 1 means
        // pressed.
        wl_keyboard_send_keymap(s.keyboards[0], 1, km.fd, km.size);
        wl_array none;
        wl_array_init(&none);
        wl_keyboard_send_enter(s.keyboards[0], s.next_serial(), s.layer()->surface, &none);
        wl_array_release(&none);
        wl_keyboard_send_key(s.keyboards[0], s.next_serial(), 0, 30, 1);
    });
    // libwayland duplicates a descriptor when it queues the event, so the test can close its own
    // copy now.
    close(km.fd);
    ASSERT_TRUE(pump_until([&] { return !keys.empty(); }));
    EXPECT_EQ(keys[0].sym, static_cast<std::uint32_t>(XKB_KEY_a));
    EXPECT_EQ(keys[0].text, "a");
    // Held: one loop step with a long timeout returns at the repeat, not at its timeout.
    auto t0 = std::chrono::steady_clock::now();
    // The step may sleep 10 seconds but the test allows 8, so a step that ignored the pending
    // repeat would return too late and fail the checks below.
    while (keys.size() < 2 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8))
        ASSERT_TRUE(wl::tq_pump_fd(wl::client().display, -1, 10000));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    EXPECT_EQ(keys[1].text, "a");
    EXPECT_TRUE(keys[1].pressed);
    server.run([&](auto& s) { wl_keyboard_send_key(s.keyboards[0], s.next_serial(), 0, 30, 0); });
    // More repeats may arrive before the release is handled, so this looks at the last key and not
    // at a fixed index.
    ASSERT_TRUE(pump_until([&] { return !keys.back().pressed; }));
    EXPECT_EQ(keys.back().text, "");
    // Keycode 0 means that no key is repeating.
    EXPECT_EQ(wl::glue().kb.repeat.keycode, 0u);
    server.run([&](auto& s) { wl_keyboard_send_leave(s.keyboards[0], s.next_serial(), s.layer()->surface); });
    ASSERT_TRUE(pump_until([&] { return left; }));
}

TEST_F(WlGlue, PointerEventsReachTheHooks) {
    std::vector<std::pair<float, float>> moves, scrolls;
    std::vector<std::pair<morrin::Mouse_Button, bool>> buttons;
    int leaves = 0;
    auto& c = wl::client();
    c.on_pointer_motion = [&](float x, float y) { moves.emplace_back(x, y); };
    c.on_pointer_button = [&](morrin::Mouse_Button b, bool down) { buttons.emplace_back(b, down); };
    c.on_pointer_axis = [&](float dx, float dy) { scrolls.emplace_back(dx, dy); };
    c.on_pointer_leave = [&] { ++leaves; };
    open_bar();
    ASSERT_TRUE(pump_until([] { return wl::glue().pointer != nullptr; }));
    server.run([](auto& s) {
        wl_resource* p = s.pointers[0];
        // Wayland coordinates are fixed point with 8 fraction bits. 15.5 fits exactly, so the
        // floats below can be compared for equality.
        wl_pointer_send_enter(p, s.next_serial(), s.layer()->surface, wl_fixed_from_int(10), wl_fixed_from_int(20));
        wl_pointer_send_motion(p, 0, wl_fixed_from_double(15.5), wl_fixed_from_int(21));
        // These are the evdev codes for the left, right, middle and side buttons, in that order.
        for (std::uint32_t b : {272u, 273u, 274u, 275u}) wl_pointer_send_button(p, s.next_serial(), 0, b, 1);
        wl_pointer_send_button(p, s.next_serial(), 0, 272, 0);
        wl_pointer_send_axis(p, 0, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(12));
        wl_pointer_send_axis(p, 0, WL_POINTER_AXIS_HORIZONTAL_SCROLL, wl_fixed_from_int(-3));
        wl_pointer_send_frame(p);
        wl_pointer_send_leave(p, s.next_serial(), s.layer()->surface);
    });
    // Events arrive in the order sent and the leave is last, so once it is seen everything before
    // it has been delivered.
    ASSERT_TRUE(pump_until([&] { return leaves == 1; }));
    EXPECT_EQ(moves, (std::vector<std::pair<float, float>>{{10, 20}, {15.5f, 21}})) << "entry arrives as a motion";
    using B = morrin::Mouse_Button;
    EXPECT_EQ(buttons,
              (std::vector<std::pair<B, bool>>{{B::Left, true}, {B::Right, true}, {B::Middle, true}, {B::Left, false}}))
        << "a side button is dropped";
    // The two axis events share one frame but stay two calls, each with zero on the other axis.
    EXPECT_EQ(scrolls, (std::vector<std::pair<float, float>>{{0, 12}, {-3, 0}}));
}

TEST_F(WlGlue, LoopStepWakesForTheExtraDescriptor) {
    int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(efd, 0);
    std::uint64_t one = 1;
    // A nonzero eventfd counter makes the descriptor readable, so it is ready before the step
    // begins.
    ASSERT_EQ(write(efd, &one, sizeof one), 8);
    auto t0 = std::chrono::steady_clock::now();
    // The 20 second timeout is twice the limit checked below, so returning at the timeout cannot
    // pass for a wake.
    auto r = wl::tq_pump_fd(wl::client().display, efd, 20000);
    ASSERT_TRUE(r);
    EXPECT_GE(*r, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // A timeout of 0 only looks and does not wait. The test has not read the eventfd, but with -1
    // it is not watched, so nothing counts as ready.
    auto idle = wl::tq_pump_fd(wl::client().display, -1, 0);
    ASSERT_TRUE(idle);
    EXPECT_EQ(*idle, 0) << "nothing ready";
    close(efd);
}

// Uses no fixture, because the server has to stop while the client is still connected.
TEST(WlGlueDisplay, LostDisplayEndsTheLoopStep) {
    auto s = testkit::start_wl_server({.layer_shell_version = 4});
    ASSERT_TRUE(s) << s.error();
    s->export_env();
    ASSERT_TRUE(wl::connect());
    s->stop();
    bool failed = false;
    // The loss need not show in the first step, so up to 200 steps of 100 ms are allowed, about 20
    // seconds.
    for (int i = 0; i < 200 && !failed; ++i) failed = !wl::tq_pump_fd(wl::client().display, -1, 100);
    EXPECT_TRUE(failed);
    wl::disconnect();
}

}  // namespace

// Outputs mirroring a screen or a window on the headless compositor with two screens:
// the fitted copy with its black bands (the fit itself is CompRepaint.MirrorLetterbox),
// the commands' refusals, a window copy that follows the window, and mirrors that end by
// themselves.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <array>
#include <thread>
#include "xdg-shell-client-protocol.h"

namespace mirror_test {

using namespace comptest;
using namespace comp;

namespace {

const std::array<int, 4> window_rgba = {0x33, 0x66, 0x99, 0xff};  // what the test windows draw
const std::array<int, 4> red = {0xff, 0, 0, 0xff};
const std::array<int, 4> black = {0, 0, 0, 0xff};

// What the output is listed as mirroring: "off", "screen NAME" or "window ID".
std::string mirror_of(int fd, const std::string& output) {
    // The yyjson values walked below point into the document j holds, so strings are built from
    // them before j goes out of scope.
    Json j(query(fd, ZVO_MSG_GET_OUTPUTS));
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        if (str(o, "name") != output) continue;
        yyjson_val* m = yyjson_obj_get(o, "mirror");
        // An output that mirrors nothing has the JSON value false here, not an object, so this is
        // tested before kind is read.
        if (yyjson_is_false(m)) return "off";
        if (str(m, "kind") == "screen") return "screen " + str(m, "output");
        if (str(m, "kind") == "window") return "window " + std::to_string(num(m, "window"));
        // A kind other than the two above comes back as a value no test expects, so a comparison
        // fails and prints it.
        return "?";
    }
    return "no such output";
}

// The number of the workspace the output shows, 0 for none.
int workspace_on(int fd, const std::string& output) {
    // The search goes by the output's name in the workspace list. A mirroring output is named by
    // no workspace, which is how the tests see that its own workspace left the screen.
    Json j(query(fd, ZVO_MSG_GET_WORKSPACES));
    std::size_t i, n;
    yyjson_val* ws;
    yyjson_arr_foreach(j.root(), i, n, ws) if (str(ws, "output") == output) return static_cast<int>(num(ws, "num"));
    return 0;
}

// The zero defaults matter: a lookup that finds nothing gives an all-zero rectangle, which a check
// such as src.w == 1280 then catches.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
// The listed item (of a query of `type`) whose `key` is `value`, read by `get`.
template <class Get>
auto listed_where(int fd, std::uint32_t type, const char* key, const std::string& value, Get get) {
    // The first match wins. The fallback has to be spelt with the type get returns, because both
    // returns must agree for the auto return type: an empty string for a name, a zero Rect for a
    // rectangle.
    Json j(query(fd, type));
    std::size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(j.root(), i, n, item) if (str(item, key) == value) return get(item);
    return decltype(get(item)){};
}
// Has the shape listed_where wants for its get argument, so outputs and windows share it. The
// numbers are positions in the layout, not relative to a screen, which is why the first test
// subtracts the screen's own corner.
Rect rect_of(yyjson_val* item) {
    yyjson_val* r = yyjson_obj_get(item, "rect");
    return {static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y")), static_cast<int>(num(r, "width")),
            static_cast<int>(num(r, "height"))};
}
Rect output_rect(int fd, const std::string& output) {
    return listed_where(fd, ZVO_MSG_GET_OUTPUTS, "name", output, rect_of);
}
Rect window_rect(int fd, const std::string& app_id) {
    return listed_where(fd, ZVO_MSG_GET_WINDOWS, "app_id", app_id, rect_of);
}
// The output the window with that application id is listed on.
std::string window_output(int fd, const std::string& app_id) {
    return listed_where(fd, ZVO_MSG_GET_WINDOWS, "app_id", app_id, [](yyjson_val* w) { return str(w, "output"); });
}
// Holds for a compositor started with two outputs. With three, it would still name just one of the
// first two.
std::string other_output(const std::string& name) {
    return name == "HEADLESS-1" ? "HEADLESS-2" : "HEADLESS-1";
}

// Waits until the capture of the output passes `check`; the last picture's size and the
// pixel asked about go to the failure message.
template <class Check>
::testing::AssertionResult shows(int fd, const std::string& output, Check check) {
    // Each attempt overwrites pic, so after a timeout it tells about the last attempt: empty when
    // that capture failed, otherwise a picture that did not pass. An empty capture is never handed
    // to check.
    std::optional<Picture> pic;
    if (testkit::wait_for([&] { return (pic = capture(fd, ZVO_MSG_CAPTURE, "out " + output)) && check(*pic); }))
        return ::testing::AssertionSuccess();
    if (!pic) return ::testing::AssertionFailure() << "no capture of " << output;
    return ::testing::AssertionFailure() << output << " shows " << pic->w << "x" << pic->h;
}

// Gives the window a new picture of one colour. The damage covers the whole buffer, so no part of
// the old picture may be kept, and the closing round trip means the compositor has handled the
// commit before the caller goes on to look at the result.
void paint(Window& w, int width, int height, std::uint32_t argb) {
    wl_buffer* b = w.client->buffer(width, height, argb);
    wl_surface_attach(w.surface, b, 0, 0);
    wl_surface_damage_buffer(w.surface, 0, 0, width, height);
    wl_surface_commit(w.surface);
    wl_buffer_destroy(b);
    w.client->roundtrip();
}

}  // namespace

TEST(Mirror, AScreenCopyFillsTheOtherScreenWithBlackBandsAndFollowsIt) {
    // Two outputs are needed, one as the source and one to carry the copy.
    auto comp = start_comp({.outputs = 2});
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    auto cl = connect(*comp);
    auto w = open_window(*cl, "source.app", 400, 300);
    w->draw(400, 300);
    ASSERT_FALSE(window_id(conn.fd, "source.app").empty());
    // Which screen the window opens on is not assumed. The source is the screen it landed on, and
    // the other one becomes the mirror.
    const std::string here = window_output(conn.fd, "source.app"), there = other_output(here);
    // The mode is set before any rectangle is read, since resizing one screen can shift the
    // layout. 640 × 400 is 8:5 against the source's 16:9, so the copy cannot fill it and must
    // leave bands.
    ASSERT_EQ(run(conn.fd, "output " + there + " mode 640x400"), ok);
    const Rect src = output_rect(conn.fd, here), win = window_rect(conn.fd, "source.app");
    ASSERT_EQ(src.w, 1280);
    ASSERT_EQ(src.h, 720);
    ASSERT_TRUE(win.x >= src.x && win.x + win.w <= src.x + src.w) << "the window is on the source screen";

    ASSERT_EQ(run(conn.fd, "output " + there + " mirror output " + here), ok);
    EXPECT_EQ(mirror_of(conn.fd, there), "screen " + here);
    EXPECT_EQ(workspace_on(conn.fd, there), 0) << "its own workspace is shown nowhere";
    EXPECT_TRUE(comp->log_has("output " + there + " now mirroring screen " + here));

    // 1280 × 720 onto 640 × 400: half size, 640 × 360 with 20-pixel bands above and below.
    const int cx = (win.x - src.x + win.w / 2) / 2, cy = 20 + (win.y - src.y + win.h / 2) / 2;
    // The copy covers rows 20 to 379, so rows 8 and 392 lie inside the bands. The point 40, 60
    // shows the source's 80, 80, which must be desktop and not black. The window colour is
    // compared exactly, without a tolerance.
    EXPECT_TRUE(shows(conn.fd, there, [&](const Picture& p) {
        return p.w == 640 && p.h == 400 && p.at(cx, cy) == window_rgba && p.at(320, 8) == black &&
               p.at(320, 392) == black && p.at(40, 60) != black;
    })) << "the window in the copy, black bands, the desktop inside the copy";

    // Closing the window changes the source screen alone. The same point of the copy has to lose
    // the window's colour with no further command.
    w.reset();
    EXPECT_TRUE(shows(conn.fd, there, [&](const Picture& p) { return p.at(cx, cy) != window_rgba; }))
        << "the copy follows the screen";

    // The mirroring screen is still listed with a rectangle, so a position inside it can be asked
    // for. The pointer must nevertheless be reported within the source's columns.
    const Rect mirror = output_rect(conn.fd, there);
    ASSERT_EQ(run(conn.fd, "seat move " + std::to_string(mirror.x + 100) + " " + std::to_string(mirror.y + 100)), ok);
    Json pointer(query(conn.fd, ZVO_MSG_GET_POINTER));
    const double px = yyjson_get_num(yyjson_obj_get(pointer.root(), "x"));
    EXPECT_TRUE(px >= src.x && px < src.x + src.w) << px << ": the pointer is kept on a screen that shows a desktop";

    // Ending the mirror by command has to undo what starting it did: the listing goes back to off
    // and the screen shows a workspace again.
    ASSERT_EQ(run(conn.fd, "output " + there + " mirror off"), ok);
    EXPECT_EQ(mirror_of(conn.fd, there), "off");
    EXPECT_NE(workspace_on(conn.fd, there), 0) << "a workspace is shown again";
    EXPECT_TRUE(comp->log_has("output " + there + " mirror off"));
}

TEST(Mirror, RefusalsChangeNothing) {
    auto comp = start_comp({.outputs = 2});
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    auto cl = connect(*comp);
    auto w = open_window(*cl, "here.app", 300, 200);
    w->draw(300, 200);
    // The mirror command takes the bare number, so the three characters that window_id puts before
    // it are cut off.
    const std::string id = window_id(conn.fd, "here.app").substr(3);
    ASSERT_FALSE(id.empty());
    // Noted before the first refusal and compared after each one, so a command that fails but has
    // already taken a workspace off its screen is caught.
    const int ws1 = workspace_on(conn.fd, "HEADLESS-1"), ws2 = workspace_on(conn.fd, "HEADLESS-2");
    ASSERT_NE(ws1, 0);
    // The error is the exact text of the reply. The window's own screen is asked for and not
    // written down, as the window may have opened on either one. A missing argument and an unknown
    // word share one message.
    struct Case {
        std::string command, error;
    } cases[] = {
        {"output HEADLESS-2 mirror output HEADLESS-2", "Can't mirror a screen onto itself"},
        {"output HEADLESS-2 mirror screen NOPE-9", "Mirror: no such screen"},
        {"output HEADLESS-2 mirror window 4000000", "Mirror: no such window"},
        {"output " + window_output(conn.fd, "here.app") + " mirror window " + id,
         "Can't mirror a window onto its own screen"},
        {"output HEADLESS-2 mirror", "output mirror takes window ID, output NAME, screen NAME or off"},
        {"output HEADLESS-2 mirror sideways", "output mirror takes window ID, output NAME, screen NAME or off"},
        // The whole line is refused, the mirror with it.
        {"output HEADLESS-2 mirror output HEADLESS-1 scale 0", "output scale takes a number from 0.25 to 10"},
    };
    // The cases run against the same compositor without a reset, so a refusal that left something
    // behind would also upset the cases after it.
    for (const Case& c : cases) {
        EXPECT_EQ(run(conn.fd, c.command), failed(c.error)) << c.command;
        // Both screens are checked, not just the one the command names, because the source must
        // stay untouched as well.
        EXPECT_EQ(mirror_of(conn.fd, "HEADLESS-1"), "off") << c.command;
        EXPECT_EQ(mirror_of(conn.fd, "HEADLESS-2"), "off") << c.command;
        EXPECT_EQ(workspace_on(conn.fd, "HEADLESS-1"), ws1) << c.command;
        EXPECT_EQ(workspace_on(conn.fd, "HEADLESS-2"), ws2) << c.command;
    }
    // The log quotes the name or number that was not found, while the reply to the client leaves
    // it out.
    EXPECT_TRUE(comp->log_has("IPC output mirror: no screen 'NOPE-9'"));
    EXPECT_TRUE(comp->log_has("IPC output mirror: no window '4000000'"));
    EXPECT_EQ(run(conn.fd, "output HEADLESS-2 mirror off"), ok) << "off when not mirroring does nothing";
}

TEST(Mirror, AWindowCopyFollowsAHiddenWindowThatStaysAwakeAndEndsWhenItCloses) {
    auto comp = start_comp({.outputs = 2});
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    auto cl = connect(*comp);
    auto w = open_window(*cl, "shown.app", 320, 240);
    w->draw(320, 240);
    const std::string sel = window_id(conn.fd, "shown.app");
    ASSERT_FALSE(sel.empty());
    // On a workspace no screen shows.
    ASSERT_EQ(run(conn.fd, "move " + sel + " 5"), ok);
    // The move above takes the selector as it stands, prefix included, while the mirror command
    // wants the number alone.
    ASSERT_EQ(run(conn.fd, "output HEADLESS-2 mirror window " + sel.substr(3)), ok);
    EXPECT_EQ(mirror_of(conn.fd, "HEADLESS-2"), "window " + sel.substr(3));
    EXPECT_TRUE(comp->log_has("output HEADLESS-2 now mirroring window " + sel.substr(3)));

    // 320 × 240 onto 1280 × 720: three times, 960 × 720 from x 160.
    EXPECT_TRUE(shows(conn.fd, "HEADLESS-2", [&](const Picture& p) {
        // The copy covers columns 160 to 1119. Columns 150 and 1130 are therefore just outside it
        // and must be black, while 170 is just inside.
        return p.w == 1280 && p.at(640, 360) == window_rgba && p.at(150, 360) == black &&
               p.at(170, 360) == window_rgba && p.at(1130, 360) == black;
    }));
    // 0xffff0000 is opaque red with alpha in the top byte, and reads back as the red array above.
    // The window is still on the hidden workspace, so the new colour can reach the screen through
    // the mirror alone.
    paint(*w, 320, 240, 0xffff0000);
    EXPECT_TRUE(shows(conn.fd, "HEADLESS-2", [&](const Picture& p) { return p.at(640, 360) == red; }))
        << "the copy follows the window's pictures";

    // Hidden windows are suspended after two seconds; this one is seen through the mirror.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    // The round trip delivers any state change the compositor sent during the sleep. Without it,
    // suspended would still hold what the client knew before.
    cl->roundtrip();
    EXPECT_FALSE(w->suspended);

    // No command ends this mirror. Closing the window has to do it, so the listing is polled until
    // the change shows.
    w.reset();
    EXPECT_TRUE(testkit::wait_for([&] { return mirror_of(conn.fd, "HEADLESS-2") == "off"; }))
        << "the mirror ends with its window";
    // The screen must not stay empty once its source is gone.
    EXPECT_NE(workspace_on(conn.fd, "HEADLESS-2"), 0);
}

TEST(Mirror, RemovingTheSourceScreenEndsItsMirrors) {
    auto comp = start_comp({.outputs = 3});
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "output HEADLESS-2 mirror output HEADLESS-1"), ok);
    // One screen can be the source of two mirrors, and the words output and screen are both
    // accepted for it. Removing the source must end both mirrors, not just the first one found.
    ASSERT_EQ(run(conn.fd, "output HEADLESS-3 mirror screen HEADLESS-1"), ok);
    ASSERT_EQ(run(conn.fd, "debug-destroy-output HEADLESS-1"), ok);
    EXPECT_TRUE(testkit::wait_for(
        [&] { return mirror_of(conn.fd, "HEADLESS-2") == "off" && mirror_of(conn.fd, "HEADLESS-3") == "off"; }));
    EXPECT_NE(workspace_on(conn.fd, "HEADLESS-2"), 0);
    EXPECT_NE(workspace_on(conn.fd, "HEADLESS-3"), 0);

    // A mirroring screen that goes away just stops.
    ASSERT_EQ(run(conn.fd, "output HEADLESS-3 mirror output HEADLESS-2"), ok);
    // This time the copy is removed and its source stays. A removed screen is no longer listed, so
    // mirror_of answers with its not-found text, and the source must keep its workspace.
    ASSERT_EQ(run(conn.fd, "debug-destroy-output HEADLESS-3"), ok);
    EXPECT_TRUE(testkit::wait_for([&] { return mirror_of(conn.fd, "HEADLESS-3") == "no such output"; }));
    EXPECT_NE(workspace_on(conn.fd, "HEADLESS-2"), 0);
}

}  // namespace mirror_test

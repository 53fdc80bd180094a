// The IPC command language on the headless compositor: effects through the queries, and
// the exact failure texts of the replies.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <map>
#include "xdg-shell-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// One row of the window list reply, with the nested rect flattened into plain integers so that a
// test can compare fields directly.
struct Listed {
    std::uint32_t id = 0;
    int x = 0, y = 0, w = 0, h = 0;
    int ws = 0;
};

// Sends a fresh query on each call, which is what makes it usable as the condition of a wait: the
// caller sees the list as it is now. The numbers are copied out of the parsed document, so the
// result stays valid after j and its yyjson values are gone.
std::vector<Listed> listed(int fd) {
    std::vector<Listed> out;
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        yyjson_val* r = yyjson_obj_get(w, "rect");
        out.push_back({static_cast<std::uint32_t>(num(w, "id")), static_cast<int>(num(r, "x")),
                       static_cast<int>(num(r, "y")), static_cast<int>(num(r, "width")),
                       static_cast<int>(num(r, "height")), static_cast<int>(num(w, "ws"))});
    }
    return out;
}

// A file that can't be opened reads as an empty string, the same as an empty file, so callers that
// care about the difference have to check for the file on their own.
std::string text_of(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// Goes from refused commands to accepted ones on one window. The table comes first and its
// named-window rows are refusals, so the window reaches the later steps with its geometry
// untouched. After that the order matters: resize and position need the floating layout, and the
// switch to grid near the end is what makes the same position command fail.
TEST(IpcCommands, WindowOperationsAndTheirFailureTexts) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    // Geometry commands are refused on a tiling workspace, as the check after the switch to grid
    // shows, so the layout has to be floating before the window opens.
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto win = open_window(*cl, "cmd.app", 300, 200);
    ASSERT_TRUE(win);
    win->draw(300, 200);
    std::vector<Listed> list;
    // The condition also fills list, so the copy that satisfied it is the one used afterwards.
    // ASSERT leaves the test when no window shows up, which keeps list[0] below from reading an
    // empty vector.
    ASSERT_TRUE(testkit::wait_for([&] { return (list = listed(conn.fd)).size() == 1; }));
    const std::string id = "id:" + std::to_string(list[0].id);

    // Full replies, compared byte for byte. Commands that are empty or hold nothing but white
    // space succeed and do nothing visible. The bytes \xc3\x97 are the UTF-8 multiplication sign,
    // and 16385 is one past the largest side, which is accepted right after the table.
    struct Case {
        std::string command, reply;
    } cases[] = {
        {"", ok},
        {"   \t ", ok},
        {"frobnicate now", failed("no command called frobnicate (tanvo-msg help lists them)")},
        {"resize", failed("no window named")},
        {"resize id:999 10 10", failed("no window id:999")},
        {"position app:nobody 1 1", failed("no window of nobody")},
        {"resize " + id + " 5", failed("resize needs two numbers")},
        {"position " + id + " x 5", failed("position needs two numbers")},
        {"resize " + id + " 0 50", failed("0 \xc3\x97 50 isn't a size a window can be")},
        {"resize " + id + " 16385 50", failed("16385 \xc3\x97 50 isn't a size a window can be")},
        {"close id:999", failed("no window id:999")},
        {"close nobody", failed("nobody names no window (id:N or app:APP)")},
        {"minimize app:nobody", failed("no window of nobody")},
        {"move id:999 3", failed("no window id:999")},
        {"workspace 42", failed("no workspace 42 (workspaces are 1 to 9)")},
        {"focus id:999", failed("no window id:999")},
        {"move-workspace-to-output 1 NOPE", failed("no output NOPE")},
        {"debug-destroy-output NOPE", failed("no output NOPE")},
    };
    for (const auto& k : cases) EXPECT_EQ(run(conn.fd, k.command), k.reply) << k.command;

    // 16384 is the largest side accepted: one more was refused in the table.
    EXPECT_EQ(run(conn.fd, "resize " + id + " 16384 16384"), ok);
    // The reply says that the command was taken; the new size reaches the client separately, as a
    // configure event. Width and height travel in the same event, so once the width has arrived
    // the height can be checked without another wait.
    ASSERT_TRUE(cl->until([&] { return win->conf_w == 16384; }));
    EXPECT_EQ(win->conf_h, 16384);
    EXPECT_EQ(run(conn.fd, "resize cmd.app 420 310"), ok) << "a bare application id selects";
    ASSERT_TRUE(cl->until([&] { return win->conf_w == 420 && win->conf_h == 310; }));
    // The window has to be drawn at the configured size before the wait below can succeed, because
    // that wait also asks for a listed width of 420.
    win->draw();
    EXPECT_EQ(run(conn.fd, "position " + id + " 140 90"), ok);
    // Position and width are tested in one list, so a moment at which just one of the two changes
    // is visible doesn't pass.
    ASSERT_TRUE(testkit::wait_for([&] {
        list = listed(conn.fd);
        return list.size() == 1 && list[0].x == 140 && list[0].y == 90 && list[0].w == 420;
    })) << query(conn.fd, ZVO_MSG_GET_WINDOWS);

    // A tiling workspace refuses floating geometry.
    EXPECT_EQ(run(conn.fd, "ws-tile-mode 1 grid"), ok);
    // The yyjson values point into the document held by ws, so ws has to stay alive as long as
    // first is used.
    Json ws(query(conn.fd, ZVO_MSG_GET_WORKSPACES));
    yyjson_val* first = yyjson_arr_get_first(ws.root());
    EXPECT_EQ(str(first, "tile_mode"), "grid");
    EXPECT_TRUE(boolean(first, "tiling"));
    // The same command was accepted on this window a few steps up; the layout of the workspace is
    // what differs.
    EXPECT_EQ(run(conn.fd, "position " + id + " 5 5"), failed("the window is tiled"));

    // Moving and closing by application.
    EXPECT_EQ(run(conn.fd, "move app:cmd.app 4"), ok);
    // at(0) throws on an empty list where operator[] would read past the end, so a window that
    // vanished in the move ends the test with a clear failure.
    ASSERT_TRUE(testkit::wait_for([&] { return listed(conn.fd).at(0).ws == 4; }));
    // Closing is a request to the client: ok answers the command, and win->closed turns true once
    // the client has handled the event.
    EXPECT_EQ(run(conn.fd, "close app:cmd.app"), ok);
    EXPECT_TRUE(cl->until([&] { return win->closed; }));
}

namespace {

// What the queries say of workspaces, windows and outputs, less the times that pass.
std::string state_of(int fd) {
    // The idle times grow between two queries even when nothing happens, so two snapshots could
    // differ without them being a change.
    std::string windows = query(fd, ZVO_MSG_GET_WINDOWS);
    // Each round cuts one field from its key through the comma behind it, so the search ends when
    // no key is left: \"idle_ms\":12,\"ws\":1 becomes \"ws\":1. This needs another member after
    // idle_ms. Were it the last one of its object, the cut would run on past the closing brace.
    for (std::size_t at; (at = windows.find("\"idle_ms\":")) != std::string::npos;)
        windows.erase(at, windows.find(',', at) + 1 - at);
    return query(fd, ZVO_MSG_GET_WORKSPACES) + "\n" + windows + "\n" + query(fd, ZVO_MSG_GET_OUTPUTS);
}

}  // namespace

// Takes one snapshot of workspaces, windows and outputs, then runs each bad command and compares a
// new snapshot with the first. What a snapshot can't show is checked afterwards: that the process
// still runs, that no event went out and that no dump file was written.
TEST(IpcCommands, InvalidArgumentsFailWithTheirReasonAndChangeNothing) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    // A tiling workspace in grid mode: a wrong layout or mode word would visibly change it.
    ASSERT_EQ(run(conn.fd, "ws-tile-mode 1 grid"), ok);
    auto win = open_window(*cl, "still.app", 300, 200);
    ASSERT_TRUE(win);
    std::vector<Listed> list;
    ASSERT_TRUE(testkit::wait_for([&] { return (list = listed(conn.fd)).size() == 1; }));
    // Once this returns, the events the compositor had sent before it are handled, so the draw
    // that follows, which names no size, comes after a tiled size that was already on its way.
    ASSERT_TRUE(cl->roundtrip());
    win->draw();
    const std::string id = "id:" + std::to_string(list[0].id);
    const std::string ws_range = "(workspaces are 1 to 9)";

    // The bare error texts; the loop wraps them with failed(). Several rows would do real harm to
    // the test if the surplus word were ignored, such as exit now. The osd rows cover 4097 bytes,
    // one past the limit, two bytes that can't occur in UTF-8, and a three-byte sequence cut after
    // its second byte.
    struct Case {
        std::string command, error;
    } cases[] = {
        {"workspace 0", "no workspace 0 " + ws_range},
        {"workspace 10", "no workspace 10 " + ws_range},
        {"workspace x", "no workspace x " + ws_range},
        {"workspace", "workspace N (1 to 9)"},
        {"workspace 2 3", "workspace N (1 to 9)"},
        {"move " + id + " 0", "no workspace 0 " + ws_range},
        {"move " + id, "move WINDOW N (a window, id:N or app:APP, and a workspace from 1 to 9)"},
        {"move app:nobody 3", "no window of nobody"},
        {"ws-layout 1 bogus", "ws-layout N tiling|floating"},
        {"ws-layout 1", "ws-layout N tiling|floating"},
        {"ws-layout 0 floating", "no workspace 0 " + ws_range},
        {"ws-tile-mode 1 bogus", "ws-tile-mode N master|grid|columns|monocle"},
        {"ws-tile-mode 42 grid", "no workspace 42 " + ws_range},
        {"move-workspace-to-output 1", "move-workspace-to-output N OUTPUT"},
        {"move-workspace-to-output 11 HEADLESS-1", "no workspace 11 " + ws_range},
        {"identify 99999999999", "identify [SECONDS | off]"},
        {"identify soon", "identify [SECONDS | off]"},
        {"identify 3 4", "identify [SECONDS | off]"},
        {"dpms bogus", "dpms [on | off | inhibit | uninhibit]"},
        {"dpms off now", "dpms [on | off | inhibit | uninhibit]"},
        {"restart", "restart desktop-icons | docks"},
        {"restart panels", "restart desktop-icons | docks"},
        {"restart docks now", "restart desktop-icons | docks"},
        {"focus " + id + " now", "focus takes id:N"},
        {"close " + id + " " + id, "close takes one window (id:N or app:APP)"},
        {"resize " + id + " 10 10 10", "resize takes a window and two numbers"},
        {"debug-destroy-output", "debug-destroy-output NAME"},
        {"virtual-output big", "virtual-output WxH (320x240 to 7680x4320) | virtual-output off"},
        {"virtual-output 800x600@60", "virtual-output WxH (320x240 to 7680x4320) | virtual-output off"},
        {"output HEADLESS-1",
         "output NAME, then enable, disable, transform T, scale S, position X Y, mode WxH[@RHz] or mirror SOURCE"},
        {"output HEADLESS-1 transform 45",
         "output transform takes normal, 90, 180, 270, flipped, flipped-90, flipped-180 or flipped-270"},
        {"output HEADLESS-1 position 5", "output position takes two numbers from -65536 to 65536"},
        {"osd " + std::string(4097, 'x'), "the osd text is longer than 4096 bytes"},
        {"osd bad \xff\xfe bytes", "the osd text isn't UTF-8"},
        {"osd cut \xe2\x82", "the osd text isn't UTF-8"},
        {"capture-probe 5", "capture-probe id:N"},
        {"launcher now", "launcher takes no arguments"},
        {"shortcuts please", "shortcuts takes no arguments"},
        {"dump-layers here", "dump-layers takes no arguments"},
        {"exit now", "exit takes no arguments"},
        {"overview now", "overview takes no arguments"},
    };
    // Events go to a connection of their own. On conn they would mix with the replies that run()
    // and query() read. The reply to the subscription is taken here, so whatever becomes readable
    // on sub later is an event.
    Conn sub = dial(*c);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), ok);
    // Taken after the window was drawn and the subscription answered. The window list carries a
    // commit count, so a frame drawn by the client during the loop would make the comparison fail;
    // nothing in the loop draws.
    const std::string before = state_of(conn.fd);
    // The state is compared after each command, not once at the end, so a failure names the
    // command that caused it and two changes can't cancel out. The label is cut to 60 characters
    // because one command is over 4096 bytes long.
    for (const auto& k : cases) {
        EXPECT_EQ(run(conn.fd, k.command), failed(k.error)) << k.command.substr(0, 60);
        EXPECT_EQ(state_of(conn.fd), before) << k.command.substr(0, 60);
    }
    // An exit that had been accepted may take a moment to finish, so the process gets 200 ms in
    // which to end; -1 is the result while it still runs.
    EXPECT_EQ(c->wait_exit(200), -1) << "still running";
    // poll returns 0 when the 200 ms pass with nothing to read. A closed connection would also
    // wake it, so 0 shows in addition that the subscriber wasn't dropped.
    pollfd p{sub.fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0) << "no event: nothing changed";
    // This is the file an accepted dump-layers writes, so it would exist if the row with the
    // surplus word had run.
    EXPECT_FALSE(std::filesystem::exists(c->runtime / "tanvo-layers.json"));

    // The same words with good arguments do what they say.
    EXPECT_EQ(run(conn.fd, "identify 2147483647"), ok) << "any whole number, clamped";
    // The tile mode is grid until here; the refused rows above left it so.
    EXPECT_EQ(run(conn.fd, "ws-tile-mode 1 master"), ok);
    EXPECT_EQ(run(conn.fd, "move " + id + " 3"), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return listed(conn.fd).at(0).ws == 3; }));
    // 4096 bytes is the longest text accepted, one less than the refused row.
    EXPECT_EQ(run(conn.fd, "osd " + std::string(4096, 'x')), ok);
}

// The window belongs to one client and the lock to another, so the test can watch the window while
// the session is locked. One refused command and one permitted command are then sent over a
// connection that was opened before the lock.
TEST(IpcCommands, LockedSessionRunsOnlyTheSafeWords) {
    auto c = start_comp({.stand_in_locker = true});
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    auto win = open_window(*cl, "kept.app");
    ASSERT_TRUE(win);
    win->draw();
    auto locker = lock_and_take_locker(*c);
    ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    // The commands below have to wait for this. Sent while the lock was still being set up, close
    // could run as in an unlocked session.
    ASSERT_TRUE(locker->until([&] { return lock->locked; }));
    EXPECT_EQ(run(conn.fd, "close app:kept.app"), failed("the session is locked"));
    // The log line holds the command's first word and not its argument: close app:kept.app is
    // logged as 'close'.
    EXPECT_TRUE(c->wait_log("IPC 'close' refused while locked"));
    // The condition is constantly false, so this just handles the client's events for 200 ms.
    // Without it a close event on its way would not have been read yet, and the check of
    // win->closed would pass for the wrong reason.
    cl->until([] { return false; }, 200);
    EXPECT_FALSE(win->closed);
    EXPECT_EQ(run(conn.fd, "dump-layers"), ok);
    // The file may appear after the reply, hence the wait.
    EXPECT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(c->runtime / "tanvo-layers.json"); }));
}

// Each refused output line is followed by a comparison of the whole outputs reply with the text
// saved before it. That works because the reply holds no value that changes by itself. The
// variable text is therefore renewed after each command that does take effect.
TEST(IpcCommands, OutputsAndVirtualOutputs) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto outputs = [&] {
        Json j(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
        return yyjson_arr_size(j.root());
    };
    ASSERT_EQ(outputs(), 1u);
    const std::string virtual_usage = failed("virtual-output WxH (320x240 to 7680x4320) | virtual-output off");
    // One pixel below the smallest width; the next command uses exactly the smallest size,
    // 320x240.
    EXPECT_EQ(run(conn.fd, "virtual-output 319x600"), virtual_usage);
    EXPECT_EQ(outputs(), 1u);
    EXPECT_EQ(run(conn.fd, "virtual-output 320x240"), ok);
    // The command names no rate, and the output is created at 60.
    EXPECT_TRUE(c->wait_log("virtual output 320x240@60 created"));
    ASSERT_TRUE(testkit::wait_for([&] { return outputs() == 2; }));
    EXPECT_EQ(run(conn.fd, "virtual-output off"), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return outputs() == 1; }));

    // A line with a setting the output does not have is refused whole.
    std::string text = query(conn.fd, ZVO_MSG_GET_OUTPUTS);
    EXPECT_EQ(run(conn.fd, "output HEADLESS-1 scale 2 frob mode 800x600"),
              failed("output has no setting called frob (output NAME, then enable, disable, transform T, scale S, "
                     "position X Y, mode WxH[@RHz] or mirror SOURCE)"));
    EXPECT_TRUE(c->wait_log("IPC output: unhandled 'HEADLESS-1 frob'"));
    EXPECT_EQ(query(conn.fd, ZVO_MSG_GET_OUTPUTS), text) << "neither the scale nor the mode before it";
    EXPECT_EQ(run(conn.fd, "output HEADLESS-1 scale 2 mode 800x600"), ok);
    text = query(conn.fd, ZVO_MSG_GET_OUTPUTS);
    // The reply is kept as text beside the parsed form: the text shows how the scale is written,
    // with six decimals, which a parsed number would hide.
    Json j(text);
    yyjson_val* o = yyjson_arr_get_first(j.root());
    EXPECT_NE(text.find("\"scale\":2.000000"), std::string::npos) << text;
    EXPECT_EQ(num(yyjson_obj_get(o, "current_mode"), "width"), 800) << text;
    // The mode counts pixels and the rect counts layout units: 800 pixels at scale 2 take up 800 /
    // 2 = 400.
    EXPECT_EQ(num(yyjson_obj_get(o, "rect"), "width"), 400) << text;
    const std::string scale = failed("output scale takes a number from 0.25 to 10"),
                      mode = failed("output mode takes WxH or WxH@RHz, sizes from 1 to 16384");
    // The rows sit at the edges of the parser. \"nan\" compares false with both ends of a range,
    // so a plain test for too small or too large lets it through. 0x600 means a width of zero, not
    // a hexadecimal number. 59.9401Hz has four decimals where 59.940Hz, accepted below, has three,
    // and 59.Hz has a point with no digits behind it.
    for (auto [bad, reply] : {std::pair{"scale 0", scale},
                              {"scale nan", scale},
                              {"scale -1", scale},
                              {"scale", scale},
                              {"mode 0x600", mode},
                              {"mode 99999x99999", mode},
                              {"mode 800x600junk", mode},
                              {"mode 800x600@0Hz", mode},
                              {"mode 800x600@59.9401Hz", mode},
                              {"mode 800x600@59.Hz", mode},
                              {"mode 800x600@1000.5Hz", mode}})
        EXPECT_EQ(run(conn.fd, std::string("output HEADLESS-1 ") + bad), reply) << bad;
    EXPECT_EQ(query(conn.fd, ZVO_MSG_GET_OUTPUTS), text) << "nothing of those applied";

    // A rate with decimals names the mode to the millihertz.
    EXPECT_EQ(run(conn.fd, "output HEADLESS-1 mode 800x600@59.940Hz"), ok);
    // The reply gives the rate in millihertz, so 59.940 Hz reads 59940.
    text = query(conn.fd, ZVO_MSG_GET_OUTPUTS);
    EXPECT_NE(text.find("\"current_mode\":{\"width\":800,\"height\":600,\"refresh\":59940}"), std::string::npos)
        << text;

    // The screen is at scale 2 by now, so a scale 1 applied before the refusal of disable would
    // show in the comparison below.
    EXPECT_EQ(run(conn.fd, "output HEADLESS-1 scale 1 disable"), failed("HEADLESS-1 is the only display; it stays on"));
    EXPECT_TRUE(c->wait_log("refusing to disable only display 'HEADLESS-1'"));
    EXPECT_EQ(query(conn.fd, ZVO_MSG_GET_OUTPUTS), text) << "still lit, and the scale before it not applied";
    EXPECT_EQ(run(conn.fd, "output NOPE enable"), failed("no output NOPE"));
    EXPECT_TRUE(c->wait_log("IPC output: unknown output 'NOPE'"));
}

// A saved layout's line carries every setting of the screen: each is applied, the rate
// to the millihertz, and a screen switched off after the others came on.
TEST(IpcCommands, ASavedLayoutLineAppliesEveryOneOfItsSettings) {
    // Two compositors are started, each with its own displays.conf. The first shows that a disable
    // listed ahead of the enable still works; the second reads position, mode, rate, scale and
    // rotation back from the outputs reply.
    Comp_Options o{.outputs = 2};
    // Both sections name the same two screens, so either could fit. The checks below match the
    // second, which leaves HEADLESS-2 off.
    o.config_files["displays.conf"] =
        "[both]\noutput HEADLESS-2 enable\noutput HEADLESS-1 enable\n"
        "[one]\noutput HEADLESS-2 disable  # listed first, switched off last\noutput HEADLESS-1 enable\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->log_has("displays: applying profile enabling 1 of 2 connected output(s)")) << c->log();
    Conn conn = dial(*c);
    Json j(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
    ASSERT_EQ(yyjson_arr_size(j.root()), 2u);
    // The outputs are taken by their place in the reply, HEADLESS-1 first. Both pointers belong to
    // j and are pointed into k further down.
    yyjson_val* one = yyjson_arr_get(j.root(), 0);
    yyjson_val* two = yyjson_arr_get(j.root(), 1);
    EXPECT_TRUE(yyjson_get_bool(yyjson_obj_get(one, "active")));
    EXPECT_FALSE(yyjson_get_bool(yyjson_obj_get(two, "active"))) << "switched off once the other was on" << c->log();
    // Only the other section: everything on both lines.
    Comp_Options o2{.outputs = 2};
    // The screens are placed in the reverse of their numbers. HEADLESS-2 ends up 540 wide at x 0,
    // so there is a gap up to 1920, and the x checked below shows that the position is used as
    // written and not closed up.
    o2.config_files["displays.conf"] =
        "[swapped]\noutput HEADLESS-1 enable mode 1280x720@59.940Hz position 1920 0 scale 1.00\n"
        "output HEADLESS-2 enable mode 1920x1080 position 0 0 scale 2.00 transform 90\n";
    auto c2 = start_comp(o2);
    ASSERT_TRUE(c2);
    Conn conn2 = dial(*c2);
    Json k(query(conn2.fd, ZVO_MSG_GET_OUTPUTS));
    one = yyjson_arr_get(k.root(), 0);
    two = yyjson_arr_get(k.root(), 1);
    yyjson_val* r1 = yyjson_obj_get(one, "rect");
    yyjson_val* m1 = yyjson_obj_get(one, "current_mode");
    yyjson_val* r2 = yyjson_obj_get(two, "rect");
    EXPECT_EQ(num(r1, "x"), 1920) << c2->log();
    EXPECT_EQ(num(m1, "width"), 1280);
    EXPECT_EQ(num(m1, "refresh"), 59940);
    EXPECT_EQ(num(r2, "x"), 0);
    // 1920x1080 at scale 2 is 960x540, and a quarter turn swaps the sides to 540x960.
    EXPECT_EQ(num(r2, "width"), 540) << "turned and at scale 2";
    EXPECT_EQ(num(r2, "height"), 960);
}

// A position moves only its screen: the others, placed by the layout on their own, stay
// where they are instead of being laid out again after it.
TEST(IpcCommands, APositionMovesOnlyItsScreen) {
    // Three screens are needed to tell the cases apart: after the first one leaves, the other two
    // should still stand at w and 2w, while a new layout would start them from the left again.
    auto c = start_comp({.outputs = 3});
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    // The pairs are sorted by x first, so the result reads from left to right whatever order the
    // reply has.
    auto boxes = [&] {
        std::vector<std::pair<std::int64_t, std::string>> out;  // x, name
        Json j(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
        std::size_t i, n;
        yyjson_val* o;
        yyjson_arr_foreach(j.root(), i, n, o) out.emplace_back(num(yyjson_obj_get(o, "rect"), "x"), str(o, "name"));
        std::ranges::sort(out);
        return out;
    };
    const auto row = boxes();
    ASSERT_EQ(row.size(), 3u);
    // With the row starting at 0, the x of the second screen is the width of the first. The check
    // that the third stands at 2w confirms an even spacing, so 3w is the first free place to the
    // right.
    const std::int64_t w = row[1].first;
    ASSERT_GT(w, 0);
    ASSERT_EQ(row[2].first, 2 * w) << "a row of three";
    // The left one goes right of the row; the two others keep their places.
    ASSERT_EQ(run(conn.fd, "output " + row[0].second + " position " + std::to_string(3 * w) + " 0"), ok);
    // The expected list is in sorted order too, so the screen that was first in row is now last.
    const auto now = boxes();
    EXPECT_EQ(now, (std::vector<std::pair<std::int64_t, std::string>>{
                       {w, row[1].second}, {2 * w, row[2].second}, {3 * w, row[0].second}}))
        << c->log();
}

// A screen moved by a command takes its windows along once: arranging them before they
// went with it would bring them back onto the screen and then move them again.
TEST(IpcCommands, AMovedScreensWindowsGoWithItOnce) {
    // The window's old and new places are compared with the distance its screen travels. That
    // distance equals the new x of the screen because the screen starts at 0.
    auto c = start_comp({.outputs = 2});
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto win = open_window(*cl, "moved.app", 300, 200);
    ASSERT_TRUE(win);
    win->draw(300, 200);
    std::vector<Listed> list;
    ASSERT_TRUE(testkit::wait_for([&] { return (list = listed(conn.fd)).size() == 1; }));
    std::string screen;
    std::int64_t width = 0;
    {
        // Finds the screen the window is on, and the right edge of the whole layout as the largest
        // x + width. For two screens of width W side by side that is 2W, a place where the moved
        // screen overlaps nothing.
        Json windows(query(conn.fd, ZVO_MSG_GET_WINDOWS));
        screen = str(yyjson_arr_get_first(windows.root()), "output");
        Json outputs(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
        std::size_t i, n;
        yyjson_val* o;
        yyjson_arr_foreach(outputs.root(), i, n, o) {
            yyjson_val* r = yyjson_obj_get(o, "rect");
            if (str(o, "name") == screen) {
                // The expected shift below is exactly width, which holds if the screen leaves from
                // x 0.
                ASSERT_EQ(num(r, "x"), 0) << "the window opened on the left screen";
            }
            width = std::max(width, num(r, "x") + num(r, "width"));
        }
    }
    ASSERT_GT(width, 0);
    ASSERT_EQ(run(conn.fd, "output " + screen + " position " + std::to_string(width) + " 0"), ok);
    std::vector<Listed> after;
    // Ends at the first list with a different x, not at the expected one. A window that went to a
    // wrong place then fails the next check with its coordinates shown, where waiting for the
    // right x would just time out.
    ASSERT_TRUE(testkit::wait_for([&] {
        after = listed(conn.fd);
        return after.size() == 1 && after[0].x != list[0].x;
    }));
    EXPECT_EQ(after[0].x, list[0].x + width) << c->log();
    EXPECT_EQ(after[0].y, list[0].y);
}

// Keeps two reasons for a dark screen apart: the user's disable of one output and the blanking by
// dpms. The second output is switched off by hand first, and has to be off still after dpms has
// gone off and on again.
TEST(IpcCommands, DisplayPowerKeepsTheUsersOwnChoices) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    // Builds a new map from a new query on each call. A name that isn't in the reply reads as
    // false through operator[], the same as an output that is off.
    auto active = [&] {
        std::map<std::string, bool> out;
        Json j(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
        std::size_t i, n;
        yyjson_val* o;
        yyjson_arr_foreach(j.root(), i, n, o) out[str(o, "name")] = boolean(o, "active");
        return out;
    };
    ASSERT_EQ(run(conn.fd, "virtual-output 320x240"), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return active().size() == 2; }));
    std::string second;
    // The name of the virtual output isn't fixed in the test, so it is found as the one that isn't
    // HEADLESS-1.
    for (auto& [name, on] : active())
        if (name != "HEADLESS-1") second = name;
    // Accepted because HEADLESS-1 is still lit; the last lit display refuses to be disabled.
    ASSERT_EQ(run(conn.fd, "output " + second + " disable"), ok);
    ASSERT_FALSE(active()[second]);

    EXPECT_EQ(run(conn.fd, "dpms"), ok) << "the word alone blanks the displays";
    EXPECT_FALSE(active()["HEADLESS-1"]);
    EXPECT_EQ(run(conn.fd, "dpms on"), ok);
    EXPECT_TRUE(active()["HEADLESS-1"]);
    EXPECT_FALSE(active()[second]) << "a display the user switched off stays off";

    EXPECT_EQ(run(conn.fd, "dpms inhibit"), ok);
    // While inhibited, dpms off still answers ok but leaves the screen lit, so the reply alone
    // doesn't tell whether it went dark.
    EXPECT_EQ(run(conn.fd, "dpms off"), ok);
    EXPECT_TRUE(active()["HEADLESS-1"]) << "inhibited";
    EXPECT_EQ(run(conn.fd, "dpms uninhibit"), ok);
    EXPECT_TRUE(active()["HEADLESS-1"]) << "uninhibit changes nothing on screen";
    // The off sent during the inhibit was not kept for later, so it takes a new one to blank the
    // screen.
    EXPECT_EQ(run(conn.fd, "dpms off"), ok);
    EXPECT_FALSE(active()["HEADLESS-1"]);
    EXPECT_EQ(run(conn.fd, "dpms inhibit"), ok) << "inhibiting lights dark screens";
    EXPECT_TRUE(active()["HEADLESS-1"]);
}

TEST(IpcCommands, DumpLayersWritesPrivatelyAndFollowsNoLink) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    // The name, layer number and height given here are the values the dump has to return at the
    // end.
    auto panel = open_layer(*cl, {.output = 0, .layer = 2, .name = "tanvo-panel", .height = 30, .anchor = 1 | 4 | 8});
    ASSERT_TRUE(panel);
    // A layer surface may not be given a buffer before its first configure, so the draw has to
    // wait for one.
    ASSERT_TRUE(cl->until([&] { return panel->configures > 0; }));
    panel->draw();
    const auto outside = c->dir.path / "outside.txt";
    std::ofstream(outside) << "keep";
    // A link is planted where the dump goes. Opening that path for writing in the usual way would
    // follow the link and replace the word in outside.txt.
    std::filesystem::create_symlink(outside, c->runtime / "tanvo-layers.json");
    ASSERT_EQ(run(conn.fd, "dump-layers"), ok);
    EXPECT_EQ(text_of(outside), "keep");
    const auto path = c->runtime / "tanvo-layers.json";
    // The condition also holds when nothing is at the path, so the stat that follows is what
    // proves that a file has taken the place of the link.
    ASSERT_TRUE(testkit::wait_for([&] { return !std::filesystem::is_symlink(path); }));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Owner read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = text_of(path);
    Json j(text);
    ASSERT_TRUE(j.doc) << text;
    ASSERT_EQ(yyjson_arr_size(j.root()), 1u) << text;
    yyjson_val* l = yyjson_arr_get_first(j.root());
    EXPECT_EQ(str(l, "ns"), "tanvo-panel");
    EXPECT_EQ(str(l, "output"), "HEADLESS-1");
    EXPECT_EQ(num(l, "layer"), 2);
    EXPECT_EQ(num(l, "h"), 30);
    EXPECT_TRUE(boolean(l, "mapped"));
}

// The reply to exit isn't checked, since the process is ending; the exit status and the log line
// are. The pid in the log is that of this test process, which opened the connection.
TEST(IpcCommands, ExitNamesTheAsker) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    run(conn.fd, "exit");
    EXPECT_EQ(c->wait_exit(), 0) << c->log();
    EXPECT_TRUE(c->log_has("asked over IPC (exit) by comp_tests, pid " + std::to_string(getpid()))) << c->log();
}

TEST(IpcCommands, ScreenLabelsAndTheTextPillShowAndGo) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    // The untouched screen, to which the later captures are compared. It has to be taken before
    // the first label is asked for.
    auto before = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
    ASSERT_TRUE(before);
    const int cx = before->w / 2, cy = before->h / 2;
    // Everything but a label's own pixels stays as it was.
    auto changed = [&](const Picture& p, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += p.at(x, y) != before->at(x, y);
        return n;
    };

    EXPECT_EQ(run(conn.fd, "identify 30"), ok);
    std::optional<Picture> now;
    // The region is 120 by 80, or 9600 pixels, and over 1000 of them must differ. The capture that
    // passed stays in now, so the corner check looks at the same picture.
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && changed(*now, cx - 60, cy - 40, cx + 60, cy + 40) > 1000;
    })) << "a label in the middle of the screen";
    EXPECT_EQ(changed(*now, 0, 0, 40, 40), 0) << "the corners stay clear";
    EXPECT_EQ(run(conn.fd, "identify off"), ok);
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && now->px == before->px;
    }));
    EXPECT_EQ(run(conn.fd, "identify 0"), ok) << "at least a second";
    // First the label has to appear, then vanish without an off. Without this first wait, a
    // command that did nothing would pass the second one.
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && now->px != before->px;
    }));
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && now->px == before->px;
    })) << "and gone after it";

    // A text of nothing but spaces is accepted.
    EXPECT_EQ(run(conn.fd, "osd    "), ok);
    // Carries trailing spaces and a line ending, as a line passed on from a script might.
    EXPECT_EQ(run(conn.fd, "osd Volume 40%  \r\n"), ok);
    // The region is 60 by 34, or 2040 pixels, and more than 300 must have changed. The two checks
    // below then confine the change to rows 50 to 99.
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && changed(*now, cx - 30, 56, cx + 30, 90) > 300;
    })) << "a pill 56 pixels below the top";
    EXPECT_EQ(changed(*now, 0, 0, now->w, 50), 0);
    EXPECT_EQ(changed(*now, 0, 100, now->w, now->h), 0);
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && now->px == before->px;
    })) << "hidden again after 2.6 s";
}

// Checks the open menu in two ways: by a pixel of the capture, and by the menu state reply, whose
// item positions are added up again here.
TEST(IpcCommands, TheDesktopMenuOpensAndClosesOnRequest) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    for (const char* bad : {"menu", "menu open 5", "menu open x y", "menu shut", "menu close now"})
        EXPECT_EQ(run(conn.fd, bad), failed("menu open [X Y] | menu close")) << bad;
    auto before = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
    ASSERT_TRUE(before);
    EXPECT_EQ(run(conn.fd, "menu open 40 40"), ok);
    std::optional<Picture> now;
    // The pixel lies 20 to the right of and below the point the menu was opened at, so it falls
    // inside the menu and not on its edge.
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && now->at(60, 60) != before->at(60, 60);
    })) << "the menu is drawn at the point";
    std::string text = query(conn.fd, ZVO_MSG_MENU_STATE);
    Json st(text);
    ASSERT_TRUE(st.doc) << text;
    EXPECT_TRUE(boolean(st.root(), "open"));
    yyjson_val* levels = yyjson_obj_get(st.root(), "levels");
    ASSERT_EQ(yyjson_arr_size(levels), 1u) << text;
    yyjson_val* level = yyjson_arr_get_first(levels);
    EXPECT_GT(num(level, "w"), 0);
    EXPECT_GT(num(level, "h"), 0);
    yyjson_val* items = yyjson_obj_get(level, "items");
    ASSERT_GT(yyjson_arr_size(items), 0u) << text;
    EXPECT_EQ(num(yyjson_arr_get_first(items), "y"), 4) << text;
    // Each item's top follows the one before it: 9 after a separator, a row after any other.
    std::int64_t expect_y = 4, row = 0;
    std::size_t i, n;
    yyjson_val* it;
    // Recomputes the tops from the kinds of the items. With rows of height r, an item, a separator
    // and another item have their tops at 4, 4 + r and 4 + r + 9. The first item that isn't a
    // separator sets r, and the others have to match it.
    yyjson_arr_foreach(items, i, n, it) {
        EXPECT_EQ(num(it, "y"), expect_y) << i << " " << text;
        if (boolean(it, "sep")) {
            expect_y += 9;
        } else {
            if (!row) row = num(it, "h");
            EXPECT_EQ(num(it, "h"), row);
            EXPECT_TRUE(yyjson_is_str(yyjson_obj_get(it, "label")));
            expect_y += row;
        }
    }
    EXPECT_EQ(run(conn.fd, "menu close"), ok);
    ASSERT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && now->px == before->px;
    }));
    EXPECT_EQ(query(conn.fd, ZVO_MSG_MENU_STATE), "{\"open\":false,\"levels\":[]}");
}

// Sends the same request three times and ends it three ways: an item is chosen, another connection
// closes the menu, and the asker leaves. The answer comes on the connection that asked, so a
// second connection does the closing and the state queries.
TEST(IpcMenu, AProgramsSectionAnswersOnceWithTheChosenId) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn asker = dial(*c), other = dial(*c);
    auto cl = connect(*c);
    auto kb = virtual_keyboard(*cl);
    ASSERT_TRUE(kb);
    // Counts over the whole log, so the number keeps growing through the test: 1, 2 and 3 for the
    // three requests. Moving at one character on keeps the search from finding the same line
    // again.
    auto shown = [&] {
        const std::string log = c->log();
        int n = 0;
        for (std::size_t at = 0; (at = log.find("menu: shown at", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // Lines with an exclamation mark are directives, and one that isn't known is skipped without
    // spoiling the rest. In the item lines the text after the colon is the id, which comes back
    // without it: \"Alpha = :alpha\" is answered with alpha.
    const std::string request = "!at 40 40\n!title Mine\n!ignored line\nAlpha = :alpha\nBeta = :beta\nRun = rm-rf\n";

    // Typing finds the section's item; Return answers with its id.
    ASSERT_TRUE(send_frame(asker.fd, ZVO_MSG_MENU, request));
    // The keys are typed after the menu is up; sent earlier they would not reach it.
    ASSERT_TRUE(testkit::wait_for([&] { return shown() == 1; })) << c->log();
    EXPECT_TRUE(c->log_has("menu: shown at 40,40"));
    for (int key : {KEY_A, KEY_L, KEY_P}) kb->chord({}, key);
    kb->chord({}, KEY_ENTER);
    // Sends the key requests off and returns once the compositor has handled them, before the
    // answer is read.
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(read_frame(asker.fd), (Frame{ZVO_MSG_MENU, "{\"chosen\":\"alpha\"}"})) << c->log();

    // Closed by someone else: the null answer, exactly once.
    ASSERT_TRUE(send_frame(asker.fd, ZVO_MSG_MENU, request));
    ASSERT_TRUE(testkit::wait_for([&] { return shown() == 2; }));
    EXPECT_EQ(run(other.fd, "menu close"), ok);
    EXPECT_EQ(read_frame(asker.fd), (Frame{ZVO_MSG_MENU, "{\"chosen\":null}"}));
    // 200 ms with nothing to read shows that no second answer follows the null one, and that the
    // connection is left open.
    pollfd p{asker.fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0);

    // An asker that goes away is not answered, and nothing breaks.
    {
        // The end of this block closes the connection while its menu is still on screen, leaving
        // the compositor with an answer and no one to take it.
        Conn gone = dial(*c);
        ASSERT_TRUE(send_frame(gone.fd, ZVO_MSG_MENU, request));
        ASSERT_TRUE(testkit::wait_for([&] { return shown() == 3; }));
    }
    // Shows that the compositor still serves requests after the asker has gone.
    ASSERT_TRUE(testkit::wait_for([&] { return !query(other.fd, ZVO_MSG_GET_POINTER).empty(); }));
    EXPECT_EQ(run(other.fd, "menu close"), ok);
    EXPECT_EQ(query(other.fd, ZVO_MSG_MENU_STATE), "{\"open\":false,\"levels\":[]}");
}

TEST(IpcMenu, ATitleThatIsNotUtf8IsDrawnWithReplacements) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn asker = dial(*c), other = dial(*c);
    // The title holds two bytes that can't occur in UTF-8 and a three-byte sequence cut short just
    // before the line break, so the replacement must not swallow the next line.
    ASSERT_TRUE(send_frame(asker.fd, ZVO_MSG_MENU, "!at 40 40\n!title bad \xff\xfe title \xe2\x82\nAlpha = :alpha\n"));
    ASSERT_TRUE(c->wait_log("menu: shown at 40,40")) << c->log();
    Json st(query(other.fd, ZVO_MSG_MENU_STATE));
    ASSERT_TRUE(st.doc);
    EXPECT_TRUE(boolean(st.root(), "open"));
    EXPECT_EQ(run(other.fd, "menu close"), ok);
    EXPECT_EQ(read_frame(asker.fd), (Frame{ZVO_MSG_MENU, "{\"chosen\":null}"}));
    // Pango's own warning about bad text contains the word searched for, so its absence shows that
    // the title was cleaned before it was drawn. Another log line with that word would fail this
    // check as well.
    EXPECT_FALSE(c->log_has("UTF-8")) << "pango was handed only UTF-8: " << c->log();
}

// The overview on the headless compositor: with a banded wallpaper on two outputs and
// three coloured windows, "overview" over IPC shows each window's colour in its cell
// with the strip beside it; Escape restores the layout; a strip click switches workspace
// and stays open; a press that moves less than 7 pixels focuses; locking tears it down.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "veska/picture/image.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <array>
#include <fstream>
#include <map>
#include <optional>

#include "xdg-shell-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// Holds a rectangle as IPC reports it, in layout coordinates. The defaulted comparison lets a test
// check that a window came back to exactly the same place.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << r.x << "," << r.y << " " << r.w << "x" << r.h;
}
Rect rect_of(yyjson_val* r) {
    return {static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y")), static_cast<int>(num(r, "width")),
            static_cast<int>(num(r, "height"))};
}

// A place below 0 means the window is not shown in the overview. The thumb stays all zero when the
// reply has no overview_rect, so check place before using it.
struct Win {
    std::string output;
    Rect rect, thumb;
    int place = -1;
    bool focused = false;
};
// Takes a fresh snapshot on each call, keyed by app_id. Two windows with the same app_id would
// collapse into the later one, so the tests give each window its own.
std::map<std::string, Win> windows(int fd) {
    std::map<std::string, Win> out;
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        Win x;
        x.rect = rect_of(yyjson_obj_get(w, "rect"));
        x.output = str(w, "output");
        x.place = static_cast<int>(num(w, "overview"));
        if (yyjson_val* t = yyjson_obj_get(w, "overview_rect")) x.thumb = rect_of(t);
        x.focused = boolean(w, "focused");
        out[str(w, "app_id")] = x;
    }
    return out;
}
// Maps workspace numbers to their pictures. Workspaces without an overview_rect are left out, so
// an empty map means that no strip is shown.
std::map<int, Rect> strip(int fd) {
    std::map<int, Rect> out;
    Json j(query(fd, ZVO_MSG_GET_WORKSPACES));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (yyjson_val* r = yyjson_obj_get(w, "overview_rect"))
        out[static_cast<int>(num(w, "num"))] = rect_of(r);
    return out;
}
// Returns the first workspace marked focused, or 0 when none is.
int shown_workspace(int fd) {
    Json j(query(fd, ZVO_MSG_GET_WORKSPACES));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (boolean(w, "focused")) return static_cast<int>(num(w, "num"));
    return 0;
}
// Asks for windows first and then for the strip, because an overview on a workspace without
// windows has no thumbnail to find but can still have strip pictures.
bool open_now(int fd) {
    for (auto& [app, w] : windows(fd))
        if (w.place >= 0) return true;
    return !strip(fd).empty();
}

void paint(Window& w, std::uint32_t argb) {
    // Uses the size the compositor configured. A dimension it left at 0 is the client's own
    // choice, and falls back to 300 or 200.
    const int bw = w.conf_w > 0 ? w.conf_w : 300, bh = w.conf_h > 0 ? w.conf_h : 200;
    wl_buffer* b = w.client->buffer(bw, bh, argb);
    // The acknowledgement must come before the commit, since xdg-shell ties it to the next
    // committed state. Clearing the serial afterwards keeps a second paint from acknowledging it
    // twice.
    if (w.pending_serial) xdg_surface_ack_configure(w.xsurface, w.pending_serial);
    w.pending_serial = 0;
    wl_surface_attach(w.surface, b, 0, 0);
    wl_surface_damage_buffer(w.surface, 0, 0, bw, bh);
    wl_surface_commit(w.surface);
    wl_buffer_destroy(b);
    // Waits until the compositor has handled the commit, so that a command sent over the separate
    // IPC connection finds the new content in place.
    w.client->roundtrip();
}

// The origin of an output in the layout: captures are in its own pixels.
std::array<int, 2> origin_of(int fd, const std::string& name) {
    // An unknown output name gives {0, 0}, which is also the origin an output at the layout's
    // corner has.
    Json j(query(fd, ZVO_MSG_GET_OUTPUTS));
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) if (str(o, "name") == name) {
        yyjson_val* r = yyjson_obj_get(o, "rect");
        return {static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y"))};
    }
    return {0, 0};
}
// Shared by the tests and read by rgb(). It has to be set to the captured output's origin before
// the first pixel is looked up, or the lookups land elsewhere on any output that does not start at
// 0,0.
std::array<int, 2> g_origin;

// Takes layout coordinates and shifts them into the capture: with an origin of 1000,0 the layout
// point 1100,50 is pixel 100,50. Alpha is dropped, so only colour is compared.
std::array<int, 3> rgb(const Picture& p, int x, int y) {
    const auto v = p.at(x - g_origin[0], y - g_origin[1]);
    return {v[0], v[1], v[2]};
}

// The order of the members matters, since they are destroyed from last to first: windows go before
// the input devices, those before the client connection, and the compositor goes last.
struct Scene {
    std::unique_ptr<Comp> c;
    std::unique_ptr<Client> cl;
    std::optional<Conn> conn;
    int fd() const { return conn->fd; }
    std::unique_ptr<Pointer> ptr;
    std::unique_ptr<Keyboard> kb;
    std::vector<std::unique_ptr<Window>> wins;
    testkit::Temp_Dir pics;
};

// Full alpha in every colour means a thumbnail's centre shows the exact value with nothing blended
// in, so the tests can compare for equality.
const std::array<std::pair<const char*, std::uint32_t>, 3> colours = {
    {{"red.app", 0xffd02020}, {"green.app", 0xff20c030}, {"blue.app", 0xff2040d0}}};

// Fills the scene in place and returns nothing, because a failed ASSERT returns only from this
// function. Each caller has to check HasFatalFailure() before it uses the scene.
void set_up(Scene& sc) {
    // A banded wallpaper: the left half one colour, the right another.
    std::vector<std::uint8_t> px(64 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows follow each other with four bytes per pixel, so x 2, y 1 starts at byte (64 +
            // 2) * 4 = 264.
            std::uint8_t* p = &px[(y * 64 + x) * 4];
            // The halves swap red and blue: 120,40,40 on the left and 40,40,120 on the right.
            // Neither is close to the backdrop, so a strip picture can be told from it.
            p[0] = x < 32 ? 120 : 40, p[1] = 40, p[2] = x < 32 ? 40 : 120, p[3] = 255;
        }
    auto img = veska::image_from_rgba(64, 32, px);
    auto png = veska::image_encode_png(*img);
    std::ofstream(sc.pics.path / "bands.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), png->size());
    Comp_Options o;
    o.outputs = 2;
    // The picture must be on disk and the options complete before start_comp() takes them.
    o.config_files["appearance.conf"] =
        "wallpaper = " + (sc.pics.path / "bands.png").string() + "\nwallpaper_mode = stretch\n";
    // With animations off, a capture need not wait for a motion to end before its pixels can be
    // compared.
    o.config_files["compositor.conf"] = "animations = false\n";
    o.stand_in_locker = true;
    sc.c = start_comp(o);
    ASSERT_TRUE(sc.c);
    sc.cl = connect(*sc.c);
    sc.conn.emplace(dial(*sc.c));
    int W = 0, H = 0;
    // Adds the widths and takes the greatest height, which treats the outputs as one row. These
    // are the virtual pointer's extents, so move_to() can take layout coordinates on either
    // output.
    for (auto& out : sc.cl->outputs) W += out.width, H = std::max(H, out.height);
    sc.ptr = virtual_pointer(*sc.cl, W, H);
    sc.kb = virtual_keyboard(*sc.cl);
    sc.ptr->move_to(20, 20);
    int x = 60;
    for (auto& [app, argb] : colours) {
        sc.wins.push_back(open_window(*sc.cl, app, 300, 200));
        ASSERT_TRUE(sc.wins.back());
        paint(*sc.wins.back(), argb);
        ASSERT_EQ(run(sc.fd(), "position " + window_id(sc.fd(), app) + " " + std::to_string(x) + " 100"), ok);
        // The left edges become 60, 400 and 740, which leaves 40 pixels between windows 300 wide,
        // so none covers another.
        x += 340;
    }
}

}  // namespace

TEST(CompOverview, ShowsEveryWindowInItsCellWithTheStripAndEscapeRestores) {
    Scene sc;
    set_up(sc);
    // Stops here when set_up() failed, as the pointers in the scene may still be null.
    if (HasFatalFailure()) return;
    const auto before = windows(sc.fd());
    ASSERT_EQ(run(sc.fd(), "overview"), ok);
    std::map<std::string, Win> on;
    // Indexing with a name that is not listed adds a Win with place -1, so a missing window simply
    // counts as not shown yet. The last snapshot stays in `on` and supplies the thumbnails below.
    ASSERT_TRUE(testkit::wait_for([&] {
        on = windows(sc.fd());
        return on["red.app"].place >= 0 && on["green.app"].place >= 0 && on["blue.app"].place >= 0;
    })) << query(sc.fd(), ZVO_MSG_GET_WINDOWS);
    // One output is captured and the other two windows are looked up in the same picture, so this
    // relies on all three thumbnails being on red's output.
    const std::string out = on["red.app"].output;
    g_origin = origin_of(sc.fd(), out);
    auto pic = capture(sc.fd(), ZVO_MSG_CAPTURE, "out " + out);
    ASSERT_TRUE(pic);
    for (auto& [app, argb] : colours) {
        const Rect t = on[app].thumb;
        // Splits the colour into channels: 0xffd02020 gives 208, 32, 32.
        const std::array<int, 3> want = {int(argb >> 16 & 255), int(argb >> 8 & 255), int(argb & 255)};
        EXPECT_EQ(rgb(*pic, t.x + t.w / 2, t.y + t.h / 2), want) << app << " in its cell " << t;
        EXPECT_GE(t.x - g_origin[0], 240) << app << ": right of the strip";
    }
    const auto st = strip(sc.fd());
    ASSERT_FALSE(st.empty());
    // Without glass (the software renderer) the backdrop is opaque: where a window was,
    // outside every thumbnail, nothing of it shows through.
    // A thumbnail's ring, shadow and caption reach past its box.
    auto inside = [](const Rect& r, int x, int y) {
        return x >= r.x - 24 && x < r.x + r.w + 24 && y >= r.y - 24 && y < r.y + r.h + 56;
    };
    int looked = 0;
    // Samples every seventh pixel of each window's old area; an area of 300x200 gives 43 by 29
    // points. Points near a thumbnail or strip picture are skipped, as are those past the
    // capture's right or bottom edge.
    for (auto& [app, argb] : colours)
        for (int y = before.at(app).rect.y; y < before.at(app).rect.y + before.at(app).rect.h; y += 7)
            for (int x = before.at(app).rect.x; x < before.at(app).rect.x + before.at(app).rect.w; x += 7) {
                bool covered = false;
                for (auto& [other, w] : on) covered |= inside(w.thumb, x, y);
                for (auto& [n, r] : st) covered |= inside(r, x, y);
                if (covered || x - g_origin[0] >= pic->w || y - g_origin[1] >= pic->h) continue;
                ++looked;
                // Each channel may be off by one from the backdrop to allow for rounding.
                const std::array<int, 3> seen = rgb(*pic, x, y), backdrop{9, 9, 13};
                for (int i = 0; i < 3; ++i)
                    ASSERT_LE(std::abs(seen[i] - backdrop[i]), 1)
                        << app << " shows through at " << x << "," << y << ": " << seen[0] << "," << seen[1] << ","
                        << seen[2];
            }
    // Without this the check above would pass even if every sample had been skipped.
    EXPECT_GT(looked, 0);
    const Rect one = st.at(1);
    EXPECT_LT(one.x + one.w - g_origin[0], 240) << "the strip is in the left column";
    // Compares a point 4 pixels above the picture's lower edge with one at 250,5 in the output,
    // which lies just right of the strip's column.
    EXPECT_NE(rgb(*pic, one.x + one.w / 2, one.y + one.h - 4), rgb(*pic, g_origin[0] + 250, g_origin[1] + 5))
        << "a picture, not the backdrop";

    sc.kb->key(KEY_ESC, true);
    sc.kb->key(KEY_ESC, false);
    ASSERT_TRUE(testkit::wait_for([&] { return !open_now(sc.fd()); }));
    const auto after = windows(sc.fd());
    for (auto& [app, argb] : colours) EXPECT_EQ(after.at(app).rect, before.at(app).rect) << app;
    // The earlier picture still shows the overview, so a new one is taken now that it has closed.
    pic = capture(sc.fd(), ZVO_MSG_CAPTURE, "out " + out);
    ASSERT_TRUE(pic);
    const Rect r = after.at("red.app").rect;
    EXPECT_EQ(rgb(*pic, r.x + r.w / 2, r.y + r.h / 2), (std::array<int, 3>{0xd0, 0x20, 0x20})) << "back in place";
}

TEST(CompOverview, StripClicksSwitchAndStayOpenShortDragsFocusAndLockingTearsDown) {
    Scene sc;
    set_up(sc);
    if (HasFatalFailure()) return;
    // A window on workspace 3 lists it in the strip of this output.
    ASSERT_EQ(run(sc.fd(), "move " + window_id(sc.fd(), "green.app") + " 3"), ok);
    ASSERT_EQ(run(sc.fd(), "overview"), ok);
    std::map<int, Rect> st;
    // The predicate stores each reply in `st`, so the rectangles used below belong to the reply
    // that satisfied it.
    ASSERT_TRUE(testkit::wait_for([&] { return (st = strip(sc.fd())).size() >= 2; }))
        << query(sc.fd(), ZVO_MSG_GET_WORKSPACES);
    // Another workspace in the strip: the output shows it and the overview stays.
    auto other = std::find_if(st.begin(), st.end(), [&](auto& e) { return e.first != shown_workspace(sc.fd()); });
    ASSERT_NE(other, st.end());
    const int target = other->first;
    // Strip rectangles are in layout coordinates like the pointer's, so no output origin is
    // subtracted here.
    sc.ptr->move_to(other->second.x + other->second.w / 2, other->second.y + other->second.h / 2);
    sc.ptr->button(BTN_LEFT, true);
    sc.ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(testkit::wait_for([&] { return shown_workspace(sc.fd()) == target; }));
    EXPECT_TRUE(open_now(sc.fd())) << "a strip click keeps the overview open";
    // Back to the first workspace, then press a thumbnail and move 3 pixels: it focuses.
    st = strip(sc.fd());
    // Uses rectangles read again after the switch, since the earlier ones describe the strip as it
    // was before.
    sc.ptr->move_to(st.at(1).x + st.at(1).w / 2, st.at(1).y + st.at(1).h / 2);
    sc.ptr->button(BTN_LEFT, true);
    sc.ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(
        testkit::wait_for([&] { return shown_workspace(sc.fd()) == 1 && windows(sc.fd())["red.app"].place >= 0; }));
    // Read only after red has a place again. On the other workspace it may have had no thumbnail,
    // and the click would have gone to the wrong point.
    const Rect t = windows(sc.fd())["red.app"].thumb;
    sc.ptr->move_to(t.x + t.w / 2, t.y + t.h / 2);
    sc.ptr->button(BTN_LEFT, true);
    // Moving by 3 and 2 is about 3.6 pixels, under the 7 that make a drag, so the release still
    // counts as a click on the thumbnail.
    sc.ptr->move_to(t.x + t.w / 2 + 3, t.y + t.h / 2 + 2);
    sc.ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(testkit::wait_for([&] { return !open_now(sc.fd()) && windows(sc.fd())["red.app"].focused; }))
        << query(sc.fd(), ZVO_MSG_GET_WINDOWS);

    // Locking while it is open tears it down at once.
    ASSERT_EQ(run(sc.fd(), "overview"), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return open_now(sc.fd()); }));
    auto locker = lock_and_take_locker(*sc.c);
    ASSERT_TRUE(locker && locker->lock_mgr) << sc.c->log();
    // Checked before the locker takes the session lock below, so the overview has to go when
    // locking begins and not when the lock surfaces appear.
    ASSERT_TRUE(testkit::wait_for([&] { return !open_now(sc.fd()); })) << "the lock tears the overview down";
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return lock->locked; }));
    // The command reports ok even while locked, so its result says nothing about whether the
    // overview opened; open_now() has to be asked.
    ASSERT_EQ(run(sc.fd(), "overview"), ok);
    EXPECT_FALSE(open_now(sc.fd())) << "it does not open while locked";
    lock->unlock();
    // Makes sure the compositor has handled the unlock before the lock and the locker are
    // destroyed.
    ASSERT_TRUE(locker->roundtrip());
}

TEST(CompOverview, OpeningAndClosingTakeTheirOwnTimeWhateverTheSlowDown) {
    // With every other effect fifty times slower, the overview still opens and
    // closes in 150 ms: its motions are not scaled by the feel settings.
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 50\nanim_open = none\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "anim.app", 300, 200);
    ASSERT_TRUE(win);
    paint(*win, 0xffd02020);
    // Tells whether the compositor's animation clock is running. The test uses it to see when the
    // motions have ended, without fixed sleeps.
    auto running = [&] {
        Json j(query(ipc.fd, ZVO_MSG_GET_CAPABILITIES));
        return boolean(yyjson_obj_get(j.root(), "clock"), "running");
    };
    // Lets motions left from opening the window finish first, so that the time measured below
    // belongs to the overview alone.
    ASSERT_TRUE(testkit::wait_for([&] { return !running(); }));
    ASSERT_EQ(run(ipc.fd, "overview"), ok);
    const auto t0 = std::chrono::steady_clock::now();
    // The long limit lets an overview slowed to 50 * 150 ms = 7.5 s still finish, so the failure
    // shows in the timing check below and not as a timeout.
    ASSERT_TRUE(testkit::wait_for([&] { return !running(); }, std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4)) << "not 50 × 150 ms";
    Win w = windows(ipc.fd)["anim.app"];
    ASSERT_GE(w.place, 0);
    g_origin = origin_of(ipc.fd, w.output);
    auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out " + w.output);
    ASSERT_TRUE(pic);
    EXPECT_EQ(rgb(*pic, w.thumb.x + w.thumb.w / 2, w.thumb.y + w.thumb.h / 2), (std::array<int, 3>{0xd0, 0x20, 0x20}))
        << "the thumbnail ended in its cell at full opacity";
    // The same command closes an open overview. The state is checked at once, while the closing
    // motion may still run; the capture has to wait for the clock.
    ASSERT_EQ(run(ipc.fd, "overview"), ok);
    EXPECT_FALSE(open_now(ipc.fd)) << "closing hands input back at once";
    ASSERT_TRUE(testkit::wait_for([&] { return !running(); }, std::chrono::seconds(20)));
    pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out " + w.output);
    ASSERT_TRUE(pic);
    // The rect was read while the overview was open, and still gives the window's own place: only
    // overview_rect describes the thumbnail.
    EXPECT_EQ(rgb(*pic, w.rect.x + w.rect.w / 2, w.rect.y + w.rect.h / 2), (std::array<int, 3>{0xd0, 0x20, 0x20}))
        << "the window shows again where it was";
}

TEST(CompOverview, AThreeFingerSwipeUpOpensItAndDownLeavesIt) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "swiped.app", 300, 200);
    ASSERT_TRUE(win);
    // Sends a whole gesture with a single vertical update; negative dy is up. The checks follow
    // without waiting, so the overview has to change before the last command has been answered.
    auto swipe = [&](int fingers, double dy) {
        ASSERT_EQ(run(ipc.fd, "seat swipe-begin " + std::to_string(fingers)), ok);
        ASSERT_EQ(run(ipc.fd, "seat swipe-update 0 " + std::to_string(dy)), ok);
        ASSERT_EQ(run(ipc.fd, "seat swipe-end"), ok);
    };
    swipe(3, -100);
    EXPECT_FALSE(open_now(ipc.fd)) << "150 units are needed";
    swipe(4, -400);
    EXPECT_FALSE(open_now(ipc.fd)) << "four fingers are the client's";
    // The order of the swipes matters: down is tried while closed and up while open, which shows
    // that each direction has one meaning and neither toggles.
    swipe(3, 400);
    EXPECT_FALSE(open_now(ipc.fd)) << "down does not open it";
    swipe(3, -400);
    EXPECT_TRUE(open_now(ipc.fd));
    swipe(3, -400);
    EXPECT_TRUE(open_now(ipc.fd)) << "up again keeps it open";
    swipe(3, 400);
    EXPECT_FALSE(open_now(ipc.fd));
}

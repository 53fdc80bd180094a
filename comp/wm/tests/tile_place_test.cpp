// Where windows are drawn against where the window list says they are: clients that draw
// their own border outside their window geometry, and a hundred windows on one tiling
// workspace, checked on captures of the headless compositor.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <array>
#include <map>

#include "xdg-shell-client-protocol.h"

namespace tile_place_test {

using namespace comptest;
using namespace comp;

namespace {

// Compares three accounts of where a window is: the size its client was told, the rectangle in the
// IPC window list, and the pixels in a capture of the output. Clients fill their windows with
// solid colours, so a colour's bounding box and pixel count in the capture show both the place and
// whether anything covers it. A client has to acknowledge its configure and commit a buffer before
// the list can show the new size, so the tests draw first and then poll the list. Windows are
// matched to list entries by the id that appears after each one opens.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

// The window list: id → rectangle.
std::map<std::uint32_t, Rect> listed(int fd) {
    std::map<std::uint32_t, Rect> out;
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        yyjson_val* r = yyjson_obj_get(w, "rect");
        // Keyed by id, so windows that share an app id would still be separate entries.
        out[static_cast<std::uint32_t>(num(w, "id"))] = {static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y")),
                                                         static_cast<int>(num(r, "width")),
                                                         static_cast<int>(num(r, "height"))};
    }
    return out;
}

// Draws the window as a client with its own decorations does: content of `w` × `h` in
// `argb` with a transparent border of `border` pixels around it (where a shadow goes),
// and the window geometry set to the content alone.
void draw_bordered(Window& win, int w, int h, int border, std::uint32_t argb) {
    // The acknowledgement has to come before the commit that answers it. A serial of 0 means that
    // no configure is waiting.
    if (win.pending_serial) xdg_surface_ack_configure(win.xsurface, win.pending_serial);
    win.pending_serial = 0;
    // The buffer holds the border too: 400 × 300 with a border of 32 gives 464 × 364 pixels and a
    // stride of 1856 bytes.
    const int bw = w + 2 * border, bh = h + 2 * border, stride = bw * 4, size = stride * bh;
    int fd = memfd_create("csd-window", MFD_CLOEXEC);
    // ASSERT macros return from this helper only; the calling test goes on after a failure here.
    ASSERT_GE(fd, 0);
    // A new memfd is empty, and writing to a mapping beyond the file's end would raise SIGBUS.
    ASSERT_EQ(ftruncate(fd, size), 0);
    auto* px = static_cast<std::uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(px, MAP_FAILED);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const bool content = x >= border && x < border + w && y >= border && y < border + h;
            px[y * bw + x] = content ? argb : 0x00000000;
        }
    munmap(px, size);
    wl_shm_pool* pool = wl_shm_create_pool(win.client->shm, fd, size);
    wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, bw, bh, stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // request was made, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    // Pending state like the attached buffer: it takes effect with the commit below, so the
    // compositor never sees the larger buffer without its geometry.
    xdg_surface_set_window_geometry(win.xsurface, border, border, w, h);
    wl_surface_attach(win.surface, b, 0, 0);
    wl_surface_damage_buffer(win.surface, 0, 0, bw, bh);
    wl_surface_commit(win.surface);
    wl_buffer_destroy(b);
    win.client->roundtrip();
}

using Rgba = std::array<int, 4>;

// The box of the pixels of one colour and how many there are.
struct Found {
    Rect box;
    long count = 0;
};
// A box equal to the expected rectangle together with a count of w × h proves a solid, uncovered
// area; the box alone would miss holes. The match is exact, so blended pixels don't count.
Found find_colour(const Picture& p, Rgba colour) {
    // The limits start inside out, so the first match sets all four. If x1 is still -1 after the
    // scan, nothing matched and the result is an empty box with count 0.
    int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    long count = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y) == colour) {
                ++count;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    // Both ends are inclusive, hence the + 1: a single pixel at 5,7 gives the box 5,7 1x1.
    return {{x0, y0, x1 - x0 + 1, y1 - y0 + 1}, count};
}

// Takes a list read before the window opened. Returns 0 when there is nothing new, and the lowest
// new id if there are several.
std::uint32_t only_new_id(const std::map<std::uint32_t, Rect>& list, const std::map<std::uint32_t, Rect>& before) {
    for (auto& [id, r] : list)
        if (!before.contains(id)) return id;
    return 0;
}

}  // namespace

// Content colours as the client writes them (ARGB) and as a capture reads them (RGBA).
constexpr std::uint32_t red_argb = 0xffcc2222, blue_argb = 0xff2233cc;
constexpr Rgba red_rgba = {0xcc, 0x22, 0x22, 0xff}, blue_rgba = {0x22, 0x33, 0xcc, 0xff};

TEST(CompPlacement, ABorderOutsideTheWindowGeometryIsDrawnOutsideItsBox) {
    struct Case {
        const char* what;
        const char* layout;
        bool neighbour;
    } cases[] = {
        {"floating, centred", "floating", false},
        {"tiled beside another window", "tiling", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = start_comp();
        ASSERT_TRUE(c);
        auto cl = connect(*c);
        Conn ipc = dial(*c);
        // Set before the window opens, so its first placement already follows the layout under
        // test.
        ASSERT_EQ(run(ipc.fd, std::string("ws-layout 1 ") + k.layout), ok);
        auto csd = open_window(*cl, "csd.app", 400, 300);
        ASSERT_TRUE(csd);
        const std::uint32_t csd_id = only_new_id(listed(ipc.fd), {});
        ASSERT_NE(csd_id, 0u);
        std::unique_ptr<Window> plain;
        std::uint32_t plain_id = 0;
        if (k.neighbour) {
            auto before = listed(ipc.fd);
            plain = open_window(*cl, "plain.app", 400, 300);
            ASSERT_TRUE(plain);
            plain_id = only_new_id(listed(ipc.fd), before);
        }
        // Opening the neighbour can change the first window's cell; the round trip brings in the
        // latest configure before its size is read.
        ASSERT_TRUE(cl->roundtrip());
        // weston-terminal's border: 32 pixels on every side.
        const int w = csd->conf_w > 0 ? csd->conf_w : 400, h = csd->conf_h > 0 ? csd->conf_h : 300;
        draw_bordered(*csd, w, h, 32, red_argb);
        if (plain) {
            auto before = listed(ipc.fd);
            const int pw = plain->conf_w, ph = plain->conf_h;
            wl_buffer* b = cl->buffer(pw, ph, blue_argb);
            if (plain->pending_serial) xdg_surface_ack_configure(plain->xsurface, plain->pending_serial);
            plain->pending_serial = 0;
            wl_surface_attach(plain->surface, b, 0, 0);
            wl_surface_damage_buffer(plain->surface, 0, 0, pw, ph);
            wl_surface_commit(plain->surface);
            wl_buffer_destroy(b);
            ASSERT_TRUE(cl->roundtrip());
        }

        std::map<std::uint32_t, Rect> list;
        ASSERT_TRUE(testkit::wait_for([&] {
            list = listed(ipc.fd);
            // The listed size has to be that of the content: counting the border would make it 64
            // larger each way. An id not listed yet yields an empty rectangle, so the polling goes
            // on.
            return list[csd_id].w == w && list[csd_id].h == h;
        })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
        const Rect at = list[csd_id];
        const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
        if (k.neighbour) {
            const Rect other = list[plain_id];
            EXPECT_EQ(at.y, 8) << "both cells start below the gap";
            EXPECT_EQ(other.y, 8);
            EXPECT_EQ(std::min(at.x, other.x), 8);
            // Either window may be on the left; what matters is that exactly one gap of 8 lies
            // between them.
            EXPECT_TRUE(at.x + at.w + 8 == other.x || other.x + other.w + 8 == at.x) << at << " beside " << other;
        } else {
            EXPECT_EQ(at, (Rect{(W - w) / 2, (H - h) / 2, w, h})) << "centred";
        }

        std::optional<Picture> pic;
        Found red;
        ASSERT_TRUE(testkit::wait_for([&] {
            pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
            return pic && (red = find_colour(*pic, red_rgba)).count > 0;
        }));
        // Were the buffer's corner placed at the listed position instead of the geometry's, the
        // red box would be off by 32 both ways.
        EXPECT_EQ(red.box, at) << "the content fills the box the window list names";
        EXPECT_EQ(red.count, static_cast<long>(at.w) * at.h) << "and all of it";
        if (k.neighbour) {
            const Rect other = list[plain_id];
            const Found blue = find_colour(*pic, blue_rgba);
            EXPECT_EQ(blue.box, other);
            // The border reaches 32 pixels out and the gap is only 8, so up to 24 pixels of it can
            // lie over the neighbour. Being transparent, it has to leave every blue pixel as it
            // was.
            EXPECT_EQ(blue.count, static_cast<long>(other.w) * other.h) << "nothing covers the neighbour";
        }
    }
}

// Three programs too large for the screen, started one after another (as Settings, the text
// editor and the clock are on a small one): each is asked to be smaller and, once it is,
// placed where it covers the least of the others, never exactly over another.
TEST(CompPlacement, WindowsTooLargeForTheScreenOpenAtPlacesOfTheirOwn) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    Conn ipc = dial(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    const std::uint32_t argb[] = {red_argb, blue_argb, 0xff22aa44};
    const Rgba rgba[] = {red_rgba, blue_rgba, {0x22, 0xaa, 0x44, 0xff}};
    std::vector<std::unique_ptr<Window>> wins;
    std::vector<Rect> at;
    for (int i = 0; i < 3; ++i) {
        const auto before = listed(ipc.fd);
        // Only the height is too large; the width leaves 200 pixels to spare.
        wins.push_back(open_window(*cl, ("big" + std::to_string(i) + ".app").c_str(), W - 200, H + 100));
        Window& w = *wins.back();
        ASSERT_TRUE(cl->until([&] { return w.conf_h > 0 && w.conf_h <= H; })) << "asked to be smaller";
        w.draw(0, 0, argb[i]);
        std::uint32_t id = 0;
        std::map<std::uint32_t, Rect> list;
        ASSERT_TRUE(testkit::wait_for([&] {
            // Takes in configures that arrive during the wait, so conf_w and conf_h are current
            // when compared with the list.
            cl->dispatch_once(0);
            list = listed(ipc.fd);
            id = only_new_id(list, before);
            // The id is 0 until the window is listed, and the check on it comes first so that no
            // such entry is looked up.
            return id && list[id].w == w.conf_w && list[id].h == w.conf_h;
        })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
        at.push_back(list[id]);
    }
    for (std::size_t i = 0; i < at.size(); ++i)
        for (std::size_t j = i + 1; j < at.size(); ++j)
            EXPECT_TRUE(at[i].x != at[j].x || at[i].y != at[j].y) << at[i] << " and " << at[j];
    // Each shows some of itself; the last opened all of it.
    std::optional<Picture> pic;
    ASSERT_TRUE(testkit::wait_for([&] {
        pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        // The last window has to show all its pixels, so it lies on top and wholly on the screen.
        // The earlier two need only one visible pixel each.
        return pic && find_colour(*pic, rgba[2]).count == static_cast<long>(at[2].w) * at[2].h;
    }));
    for (int i = 0; i < 2; ++i) EXPECT_GT(find_colour(*pic, rgba[i]).count, 0) << i << " at " << at[i];
    std::printf("three large windows at %d,%d  %d,%d  %d,%d on %dx%d\n", at[0].x, at[0].y, at[1].x, at[1].y, at[2].x,
                at[2].y, W, H);
}

TEST(CompPlacement, AHundredWindowsOnATilingWorkspaceEachInItsOwnCell) {
    Comp_Options o;
    o.config_files["workspaces.conf"] = "1 = Main, layout=tiling\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    const Rect screen = {0, 0, cl->outputs.at(0).width, cl->outputs.at(0).height};
    std::vector<std::unique_ptr<Window>> wins;
    for (int i = 0; i < 100; ++i) {
        wins.push_back(open_window(*cl, ("many-" + std::to_string(i)).c_str(), 200, 150));
        ASSERT_TRUE(wins.back()) << i;
    }
    for (const char* mode : {"master", "grid", "columns"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(run(ipc.fd, std::string("ws-tile-mode 1 ") + mode), ok);
        // Brings in the sizes the new mode gives before the windows are drawn at them.
        ASSERT_TRUE(cl->roundtrip());
        for (auto& w : wins) w->draw();
        std::map<std::uint32_t, Rect> list;
        // Every window drew the size it was given, so the list shows each at its cell.
        ASSERT_TRUE(testkit::wait_for([&] {
            list = listed(ipc.fd);
            if (list.size() != wins.size()) return false;
            // Nothing here links a Window to its listed id, so the two sides are compared as
            // counts per size: if 99 windows were told one size and one another, the list has to
            // show the same split.
            std::map<std::pair<int, int>, int> sizes, drawn;
            for (auto& [id, r] : list) ++sizes[{r.w, r.h}];
            for (auto& w : wins) ++drawn[{w->conf_w, w->conf_h}];
            return sizes == drawn;
        })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
        std::vector<Rect> rects;
        for (auto& [id, r] : list) {
            EXPECT_TRUE(r.x >= 8 && r.y >= 8 && r.x + r.w <= screen.w - 8 && r.y + r.h <= screen.h - 8)
                << "window " << id << " at " << r << " is inside the tiling area";
            // Compared with each rectangle before it, which covers every pair. The edges are
            // half-open: a window ending at x = 108 and one starting there touch without
            // overlapping.
            for (const Rect& o : rects)
                EXPECT_FALSE(r.x < o.x + o.w && o.x < r.x + r.w && r.y < o.y + o.h && o.y < r.y + r.h)
                    << r << " overlaps " << o;
            rects.push_back(r);
        }
        // Each is drawn where it is listed: its cell's centre shows a window, not the desktop.
        auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        ASSERT_TRUE(pic);
        const Rgba window_rgba = {0x33, 0x66, 0x99, 0xff};
        int shown = 0;
        // The centres lie in separate cells, as the overlap check requires, so a count of 100
        // means that each window is drawn in its own.
        for (const Rect& r : rects) shown += pic->at(r.x + r.w / 2, r.y + r.h / 2) == window_rgba;
        EXPECT_EQ(shown, 100);
    }
}

}  // namespace tile_place_test

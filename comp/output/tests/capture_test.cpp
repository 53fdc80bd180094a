// Captures of windows and screens, handed over as memfds by the headless compositor.
#include "comp/output/capture.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <array>
#include <vector>
#include "xdg-shell-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// Asks and expects the failure answer without a descriptor.
::testing::AssertionResult refused(int sock, std::uint32_t type, const std::string& what,
                                   std::string_view answer = "{\"ok\":false}") {
    Fd_Reply r;
    if (!ask(sock, type, what, r)) return ::testing::AssertionFailure() << "no reply to " << what;
    // All three must hold: the reply repeats the request's type, the payload matches to the byte,
    // and no descriptor came with it.
    if (r.type != type || r.payload != answer || r.fd >= 0)
        return ::testing::AssertionFailure() << what << " answered " << r.payload << " fd " << r.fd;
    return ::testing::AssertionSuccess();
}

struct Win_Info {
    std::uint32_t id = 0;
    int x = 0, y = 0, w = 0, h = 0;
};

// The windows the compositor lists, once `count` of them have committed.
std::vector<Win_Info> windows(int sock, std::size_t count) {
    // If the wait runs out, the list holds fewer than `count` entries, which is why callers assert
    // its size before using an entry.
    std::vector<Win_Info> out;
    testkit::wait_for([&] {
        // The condition can run several times and may stop halfway through the array, so each try
        // starts from an empty list.
        out.clear();
        Json j(query(sock, ZVO_MSG_GET_WINDOWS));
        if (!j.doc || yyjson_arr_size(j.root()) != count) return false;
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) {
            // A window that is listed but has committed nothing has no picture to compare yet, so
            // the whole try is repeated.
            if (num(w, "commits") == 0) return false;
            yyjson_val* r = yyjson_obj_get(w, "rect");
            out.push_back({static_cast<std::uint32_t>(num(w, "id")), static_cast<int>(num(r, "x")),
                           static_cast<int>(num(r, "y")), static_cast<int>(num(r, "width")),
                           static_cast<int>(num(r, "height"))});
        }
        return true;
    });
    return out;
}

const std::array<int, 4> window_rgba = {0x33, 0x66, 0x99, 0xff};  // what the test windows draw
const std::array<int, 4> layer_rgba = {0x20, 0x20, 0x20, 0xff};   // what the test layers draw
const std::array<int, 4> black = {0, 0, 0, 255};

}  // namespace

TEST(CaptureMemfd, ScalesToTheLongerSideByNearestNeighbour) {
    struct Case {
        // Here max limits the longer side and tw × th is the expected size. A picture already
        // within the limit is not enlarged (100 × 50 with 320), zero or a negative limit keeps the
        // size, and a side that would shrink to nothing stays 1 (1000 × 1 with 10 gives 10 × 1).
        int w, h, max, tw, th;
    } cases[] = {
        {1000, 500, 320, 320, 160}, {100, 50, 320, 100, 50}, {500, 1000, 320, 160, 320},
        {1000, 1, 10, 10, 1},       {1, 1000, 10, 1, 10},    {30, 20, 0, 30, 20},
        {30, 20, -5, 30, 20},       {3, 3, 2, 2, 2},
    };
    for (const auto& k : cases) {
        // Each source pixel stores its own coordinates, low byte first, so a scaled pixel tells
        // exactly which source pixel it was taken from. Column 999 is stored as 231, 3.
        std::vector<std::uint8_t> src(static_cast<std::size_t>(k.w) * k.h * 4);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) {
                std::uint8_t* p = &src[(static_cast<std::size_t>(y) * k.w + x) * 4];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(x >> 8);
                p[2] = static_cast<std::uint8_t>(y);
                p[3] = static_cast<std::uint8_t>(y >> 8);
            }
        strbuf json{};
        int fd = zvo_rgba_to_memfd(src.data(), k.w, k.h, static_cast<std::size_t>(k.w) * 4, k.max, &json);
        ASSERT_GE(fd, 0);
        std::string text(json.data, json.len);
        sb_free(&json);
        EXPECT_EQ(text, "{\"ok\":true,\"kind\":\"shm\",\"w\":" + std::to_string(k.tw) + ",\"h\":" +
                            std::to_string(k.th) + ",\"stride\":" + std::to_string(k.tw * 4) + "}");
        auto pic = read_picture(fd, text);
        close(fd);
        ASSERT_TRUE(pic) << text;
        for (int y = 0; y < k.th; ++y)
            for (int x = 0; x < k.tw; ++x) {
                // Nearest neighbour with integer division, rounding down: from 1000 to 320
                // columns, x = 319 must come from column 996. Any averaging of neighbours would
                // produce bytes that match no such coordinate.
                const int sx = x * k.w / k.tw, sy = y * k.h / k.th;
                auto got = pic->at(x, y);
                ASSERT_EQ((std::array<int, 4>{sx & 255, sx >> 8, sy & 255, sy >> 8}), got) << k.w << "x" << k.h;
            }
    }
}

TEST(CaptureMemfd, RowsWithPaddingAreRead) {
    // 2 × 2 pixels in rows of 12 bytes.
    const std::uint8_t src[24] = {1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, 9, 10, 11, 12, 13, 14, 15, 16};
    strbuf json{};
    int fd = zvo_rgba_to_memfd(src, 2, 2, 12, 0, &json);
    ASSERT_GE(fd, 0);
    auto pic = read_picture(fd, std::string(json.data, json.len));
    close(fd);
    sb_free(&json);
    ASSERT_TRUE(pic);
    // The picture read back is tightly packed, 8 bytes a row, with the second row following the
    // first directly.
    EXPECT_EQ(pic->px, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(Capture, WindowsOutputsAndRegionsArePixelExact) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    Json outs(query(conn.fd, ZVO_MSG_GET_OUTPUTS));
    ASSERT_TRUE(outs.doc);
    yyjson_val* rect = yyjson_obj_get(yyjson_arr_get_first(outs.root()), "rect");
    // The output's size also serves as the layout's size below, where the region limits and the
    // capture of everything are checked.
    const int ow = static_cast<int>(num(rect, "width")), oh = static_cast<int>(num(rect, "height"));
    ASSERT_GT(ow, 0);

    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "capture.app", 400, 300, true);
    ASSERT_TRUE(win) << c->log();
    // Painted at the size the window was opened with, so the rectangle the compositor reports can
    // be compared with 400 × 300.
    win->draw(400, 300);
    auto ws = windows(conn.fd, 1);
    ASSERT_EQ(ws.size(), 1u) << c->log();
    const Win_Info w = ws[0];
    ASSERT_EQ(w.w, 400);
    ASSERT_EQ(w.h, 300);

    // The window's own buffer, then a thumbnail of it.
    auto own = capture(conn.fd, ZVO_MSG_CAPTURE, "win " + std::to_string(w.id));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->w, 400);
    EXPECT_EQ(own->h, 300);
    // Two opposite corners and the middle: a shifted or cropped picture would miss the colour at
    // one of the ends.
    for (auto [x, y] : {std::pair{0, 0}, {399, 299}, {200, 150}}) EXPECT_EQ(own->at(x, y), window_rgba);
    // A bare id works like the \"win\" form, and the number after it limits the longer side: 400 ×
    // 300 becomes 100 × 75.
    auto bare = capture(conn.fd, ZVO_MSG_CAPTURE, std::to_string(w.id) + " 100");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->w, 100);
    EXPECT_EQ(bare->h, 75);
    // A thumbnail asked for without a size is limited to 320 on the longer side, hence 320 × 240.
    auto thumb = capture(conn.fd, ZVO_MSG_GET_THUMBNAIL, std::to_string(w.id));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->w, 320);
    EXPECT_EQ(thumb->h, 240);

    // The whole output: the window where the compositor says it is, the background around.
    auto out = capture(conn.fd, ZVO_MSG_CAPTURE, "out HEADLESS-1");
    ASSERT_TRUE(out);
    ASSERT_EQ(out->w, ow);
    ASSERT_EQ(out->h, oh);
    EXPECT_EQ(out->at(w.x + 1, w.y + 1), window_rgba);
    EXPECT_EQ(out->at(w.x + w.w - 1, w.y + w.h - 1), window_rgba);
    // Samples 5 pixels to the right of the window, or to its left when the right side would fall
    // off the output. The background colour itself is not fixed here, only that it differs from
    // the window and is opaque.
    auto beside = out->at(w.x + w.w + 5 < ow ? w.x + w.w + 5 : w.x - 5, w.y + 10);
    EXPECT_NE(beside, window_rgba);
    EXPECT_EQ(beside[3], 255);
    auto focused = capture(conn.fd, ZVO_MSG_CAPTURE, "output @focused 100");
    ASSERT_TRUE(focused);
    // Only the longer side is checked, since the output's shape is not assumed.
    EXPECT_EQ(std::max(focused->w, focused->h), 100);

    // A region over the window, one half outside the layout, one wholly outside.
    auto reg = capture(conn.fd, ZVO_MSG_CAPTURE,
                       "reg " + std::to_string(w.x) + " " + std::to_string(w.y) + " 10 10");
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->w, 10);
    EXPECT_EQ(reg->at(0, 0), window_rgba);
    EXPECT_EQ(reg->at(9, 9), window_rgba);
    // The region starts 20 columns before the right edge and is 40 wide, so columns 0 to 19 come
    // from the output and 20 to 39 lie beyond it and must be opaque black.
    auto half = capture(conn.fd, ZVO_MSG_CAPTURE, "region " + std::to_string(ow - 20) + " 0 40 10");
    ASSERT_TRUE(half);
    EXPECT_EQ(half->at(19, 5), out->at(ow - 1, 5));
    EXPECT_EQ(half->at(20, 5), black);
    EXPECT_EQ(half->at(39, 9), black);
    auto all = capture(conn.fd, ZVO_MSG_CAPTURE, "all");
    ASSERT_TRUE(all);
    // With the one headless output, a capture of the whole layout equals the capture of that
    // output byte for byte.
    EXPECT_EQ(all->px, out->px);

    // Covers sizes that are too large or zero, a region wholly outside, a missing number, unknown
    // names and ids, and an empty request.
    for (const char* bad : {"reg 0 0 32769 10", "reg -5000 -5000 10 10", "reg 0 0 0 10", "reg 0 0 10", "out NOPE",
                            "win 999999", "nonsense", "", "reg 0 0 32768 32768"})
        EXPECT_TRUE(refused(conn.fd, ZVO_MSG_CAPTURE, bad));
    // A region is composed on the event loop: none wider or taller than the layout.
    const std::string wide = "reg 0 0 " + std::to_string(ow + 1) + " 10", tall = "reg 0 0 10 " + std::to_string(oh + 1);
    for (const std::string& bad : {std::string("reg 0 0 8192 8192"), wide, tall})
        EXPECT_TRUE(refused(conn.fd, ZVO_MSG_CAPTURE, bad)) << bad;
    auto whole = capture(conn.fd, ZVO_MSG_CAPTURE, "reg -10 -10 " + std::to_string(ow) + " " + std::to_string(oh));
    ASSERT_TRUE(whole) << "as large as the layout, even where it reaches past it";
    // The region begins at -10, -10, so its pixel 10, 10 is the output's first and everything
    // before it is black.
    EXPECT_EQ(whole->at(9, 9), black);
    EXPECT_EQ(whole->at(10, 10), out->at(0, 0));
    for (const char* bad : {"999999", "h12", "h", "hx", "x"}) EXPECT_TRUE(refused(conn.fd, ZVO_MSG_GET_THUMBNAIL, bad));
    // An object this process holds that is not a foreign-toplevel handle names no window.
    const std::string surface_object = "h" + std::to_string(wl_proxy_get_id(reinterpret_cast<wl_proxy*>(win->surface)));
    EXPECT_TRUE(refused(conn.fd, ZVO_MSG_GET_THUMBNAIL, surface_object));
}

TEST(Capture, OpaqueCaptureHidesWhatCoversTheWindow) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "covered.app", 300, 200, true);
    ASSERT_TRUE(win);
    win->draw(300, 200);
    auto ws = windows(conn.fd, 1);
    ASSERT_EQ(ws.size(), 1u);
    const Win_Info w = ws[0];

    Layer_Spec spec;
    spec.output = 0;
    spec.layer = 2;  // top
    // All four anchor bits (1 + 2 + 4 + 8), which stretches the layer across the output and so
    // over the window, wherever that was placed.
    spec.anchor = 15;
    auto cover = open_layer(*cl, spec);
    ASSERT_TRUE(cover);
    // The layer-shell protocol allows a buffer only after the first configure, so drawing has to
    // wait for it.
    ASSERT_TRUE(cl->until([&] { return cover->configures > 0; }));
    cover->draw();
    std::optional<Picture> out;
    // The layer reaches the screen some time after draw, so the output is captured until its
    // colour shows over the window. Without this wait the next check could pass with nothing
    // covering the window.
    ASSERT_TRUE(testkit::wait_for([&] {
        out = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return out && out->at(w.x + 5, w.y + 5) == layer_rgba;
    })) << "the layer covers the window";

    auto opaque = capture(conn.fd, ZVO_MSG_CAPTURE, "wopq " + std::to_string(w.id));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->w, 300);
    EXPECT_EQ(opaque->h, 200);
    // The window's colour at both corners shows that the cover is missing from this capture,
    // although it still lies on top on screen.
    EXPECT_EQ(opaque->at(0, 0), window_rgba);
    EXPECT_EQ(opaque->at(299, 199), window_rgba);
    auto again = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at(w.x + 5, w.y + 5), layer_rgba) << "what was hidden shows again";
}

TEST(Capture, NothingLeavesALockedSession) {
    auto c = start_comp({.stand_in_locker = true});
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "secret.app", 300, 200, true);
    ASSERT_TRUE(win);
    win->draw(300, 200);
    auto ws = windows(conn.fd, 1);
    ASSERT_EQ(ws.size(), 1u);
    const std::string id = std::to_string(ws[0].id);
    // The same request succeeds before the lock, so the refusals below come from the lock and not
    // from a wrong id.
    ASSERT_TRUE(capture(conn.fd, ZVO_MSG_CAPTURE, "win " + id));

    auto locker = lock_and_take_locker(*c);
    ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
    auto lock = lock_session(*locker);
    // The compositor reports the lock only after every output has committed a frame since it
    // began, so the locker covers the outputs before the wait.
    lock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return lock->locked; })) << c->log();
    // The refusal says why, for the program to tell its user.
    constexpr std::string_view locked = "{\"ok\":false,\"locked\":true}";
    // Every way of naming a target is tried, the bare id included, so that no form gets past the
    // lock check.
    for (const std::string& what : std::vector<std::string>{"out", "all", "reg 0 0 10 10", "win " + id, id, "wopq " + id})
        EXPECT_TRUE(refused(conn.fd, ZVO_MSG_CAPTURE, what, locked)) << what;
    EXPECT_TRUE(refused(conn.fd, ZVO_MSG_GET_THUMBNAIL, id, locked));
    // The GPU buffer and stream requests answer with the plain failure, without the \"locked\"
    // field.
    EXPECT_TRUE(refused(conn.fd, ZVO_MSG_CAPTURE_DMABUF, id));
    EXPECT_EQ(query_with(conn.fd, ZVO_MSG_CAPTURE_SUBSCRIBE, id + " 60"), "{\"ok\":false}");
    lock->unlock();
    // The unlock takes effect some time after the call, so the capture is repeated until it works
    // again.
    ASSERT_TRUE(testkit::wait_for([&] { return capture(conn.fd, ZVO_MSG_CAPTURE, "win " + id).has_value(); }));
}

TEST(CaptureStream, FrameIntervalFollowsTheRate) {
    // The interval is three quarters of the frame time, 750,000,000 ns divided by the rate: 60
    // gives 12,500,000 and 144 gives 5,208,333, rounded down. Rates outside 1 to 480 are treated
    // as 60, so 0, -3 and 481 share its value.
    for (auto [fps, ns] : {std::pair{0, 12500000LL}, {-3, 12500000LL}, {481, 12500000LL}, {480, 1562500LL},
                           {60, 12500000LL}, {1, 750000000LL}, {144, 5208333LL}})
        EXPECT_EQ(capture_frame_interval_ns(fps), ns) << fps;
}

TEST(CaptureStream, GpuBuffersOrTheFailureAnswerAndOneSubscriptionAtATime) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    // Two connections, because one window's subscription is to pass from the first client to the
    // second.
    Conn a = dial(*c), b = dial(*c);
    auto cl = connect(*c);
    auto win = open_window(*cl, "stream.app", 320, 240, true);
    ASSERT_TRUE(win);
    win->draw(320, 240);
    auto ws = windows(a.fd, 1);
    ASSERT_EQ(ws.size(), 1u);
    const std::string id = std::to_string(ws[0].id);

    // A GPU buffer where the renderer can export one; the failure answer otherwise.
    Fd_Reply r;
    ASSERT_TRUE(ask(a.fd, ZVO_MSG_CAPTURE_DMABUF, id, r));
    EXPECT_EQ(r.type, ZVO_MSG_CAPTURE_DMABUF);
    Json j(r.payload);
    ASSERT_TRUE(j.doc) << r.payload;
    // Either outcome passes, since the renderer decides, but the answer must be consistent:
    // success brings a descriptor and at least one plane, failure brings neither.
    if (boolean(j.root(), "ok")) {
        EXPECT_GE(r.fd, 0);
        EXPECT_EQ(num(j.root(), "w"), 320);
        EXPECT_EQ(num(j.root(), "h"), 240);
        EXPECT_GE(num(j.root(), "planes"), 1);
    } else {
        EXPECT_EQ(r.payload, "{\"ok\":false}");
        EXPECT_LT(r.fd, 0);
    }
    EXPECT_TRUE(refused(a.fd, ZVO_MSG_CAPTURE_DMABUF, "999999"));
    EXPECT_TRUE(refused(a.fd, ZVO_MSG_CAPTURE_DMABUF, "nonsense"));

    EXPECT_EQ(query_with(a.fd, ZVO_MSG_CAPTURE_SUBSCRIBE, "999999 60"), "{\"ok\":false}");
    // A rate of 0 is accepted and falls back to the default interval, whereas an unknown window is
    // refused.
    EXPECT_EQ(query_with(a.fd, ZVO_MSG_CAPTURE_SUBSCRIBE, id + " 0"), "{\"ok\":true}");
    EXPECT_EQ(query_with(b.fd, ZVO_MSG_CAPTURE_SUBSCRIBE, id + " 480"), "{\"ok\":true}") << "takes over";

    // The window goes: its one subscriber hears it once; the replaced one hears nothing.
    win.reset();
    // Makes sure the compositor has handled the window's destruction before the replies are read.
    cl->roundtrip();
    std::optional<Frame> f;
    // Frames sent before the window went may still be queued, so up to 64 messages are read until
    // the notice turns up. A failed read leaves f empty, which the assertion below catches.
    for (int k = 0; k < 64 && (f = read_frame(b.fd)) && f->payload != "{\"gone\":true}";) ++k;
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (Frame{ZVO_MSG_CAPTURE_FRAME, "{\"gone\":true}"}));
    pollfd p{a.fd, POLLIN, 0};
    // A poll result of 0 means that 300 ms passed with nothing to read on the first connection,
    // neither a frame nor the notice.
    EXPECT_EQ(poll(&p, 1, 300), 0) << "the first subscription ended without notice";
}

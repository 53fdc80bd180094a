// The canvas step: the host handed to Gpu_Open, direct writes, read-backs through the
// mailbox in memory and on the GPU (lavapipe), and waiters that stop when told.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gpu/renderer.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/testing/fake_backend.hpp"

using namespace veska;
using veska_test::Fake;
namespace pf = platform;

namespace {

struct M {
    std::string s;
    Canvas_Host* host = nullptr;
    std::vector<std::uint8_t> pixels;
};

std::string pixel_text(const std::vector<std::uint8_t>& px) {
    std::string s;
    for (std::size_t i = 0; i < px.size(); i += 4) s += px[i] ? "R" : ".";
    return s;
}

// The in-memory path through the whole loop: the program opens the GPU, fills a 2 × 2
// square of a 4 × 4 canvas and reads a row back, and a read outside the canvas fails.
struct Paint {
    std::vector<std::string> got;
    int turn_asked = -1, turn_read = -1, turns = 0;
    bool leave_open = false;
};
Paint* paint = nullptr;

Cmd<M> paint_update(Paint& p, M m) {
    p.got.push_back(m.s);
    if (m.s == "gpu") {
        Canvas_Host& h = *m.host;
        Canvas c = canvas_create(&h, 4, 4);
        std::span<std::uint8_t> px = canvas_write_begin(&h, c, 2, 2);
        EXPECT_EQ(px.size(), 16u);
        for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 3] = 255;
        if (!p.leave_open) canvas_write_end(&h, c);
        Cmd<M> row{Cmd_Core(Cmd_Kind::Canvas_Read)};
        row.core.tag = 5;
        row.core.host = &h;
        row.core.canvas = c;
        row.core.y = 1;
        row.core.w = 4;
        row.core.h = 1;
        row.core.on_canvas_read = handler_fn(+[](const Ev<Canvas_Read>& e) {
            return M{"read " + std::to_string(e.tag) + (e.value.ok ? " ok " : " no ") + pixel_text(e.value.pixels)};
        });
        Cmd<M> outside = row;
        outside.core.tag = 6;
        outside.core.x = 3;
        outside.core.w = 2;
        p.turn_asked = p.turns;
        return batch(std::move(row), std::move(outside));
    }
    if (m.s.starts_with("read ")) {
        p.turn_read = p.turns;
        if (p.got.size() == 3) return quit<M>();
    }
    return {};
}

TEST(Canvas, InMemoryReadsComeThroughTheMailboxInALaterTurn) {
    for (bool leave_open : {false, true}) {
        SCOPED_TRACE(leave_open ? "the write left open" : "the write ended");
        Fake f;
        f.script = {{}, {}, {}, {}, {}, {}};
        Paint p;
        p.leave_open = leave_open;
        paint = &p;
        App<Paint, M> app{
            .title = "paint",
            .start =
                [](Paint&) {
                    Cmd<M> c{Cmd_Core(Cmd_Kind::Gpu_Open)};
                    c.core.on_gpu = handler_fn(+[](const Ev<Gpu>& e) { return M{"gpu", e.value.host}; });
                    return c;
                },
            .update = [](Paint&, M m) { return paint_update(*paint, std::move(m)); },
            .view = [](Paint&, Ui_Of<M>) { paint->turns++; },
            .surfaces = [](Paint&, std::vector<Surface_Desc>& out) { out.push_back({}); },
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(app, {.backend = &f.b}), Error::None);
        std::string err = testing::internal::GetCapturedStderr();
        // A write left open is committed by the canvas step, after the update: a read the
        // same update asked for sees the pixels from before it.
        EXPECT_EQ(p.got,
                  (std::vector<std::string>{"gpu", leave_open ? "read 5 ok ...." : "read 5 ok RR..", "read 6 no "}));
        EXPECT_GT(p.turn_read, p.turn_asked) << "read-backs reach the app in a later turn";
        const char* said =
            "veska: canvas_write_begin was not ended in the update that opened it; the write stands, but the slice "
            "must not be kept\n";
        EXPECT_EQ(err.find(said) != std::string::npos, leave_open) << err;
    }
    paint = nullptr;
}

TEST(Canvas, AnUnendedWriteIsCommittedAndReportedOncePerHost) {
    App_Core app;
    Runtime rt;
    rt.app = &app;
    rt.mailbox = std::make_shared<Mailbox>();
    Canvas_Host& h = *canvas_host_for(rt);
    Canvas c = canvas_create(&h, 2, 1);
    testing::internal::CaptureStderr();
    for (int turn = 0; turn < 2; ++turn) {
        std::span<std::uint8_t> px = canvas_write_begin(&h, c, turn + 1, 1);
        ASSERT_EQ(px.size(), 4u * std::size_t(turn + 1));
        px[std::size_t(turn) * 4] = 255;  // each turn writes from the left: the last write stands
        px[0] = 255;
        EXPECT_TRUE(canvas_write_begin(&h, c, 1, 1).empty()) << "one write at a time";
        canvases_step(rt);
        EXPECT_EQ(h.writing, 0u);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("canvas_write_begin was not ended"), err.rfind("canvas_write_begin was not ended")) << err;
    EXPECT_NE(err.find("canvas_write_begin was not ended"), std::string::npos);
    EXPECT_EQ(pixel_text(h.entries[c - 1].pixels), "RR");
    EXPECT_EQ(h.entries[c - 1].version, 3u) << "each write counts";
    EXPECT_TRUE(canvas_write_begin(&h, c, 3, 1).empty()) << "larger than the canvas";
    EXPECT_TRUE(canvas_write_begin(&h, 99, 1, 1).empty()) << "no such canvas";
}

// A renderer on lavapipe with a device and no window.
struct Gpu_Canvas : testing::Test {
    std::unique_ptr<gpu::Renderer> owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    App_Core app;
    Runtime rt;
    void SetUp() override {
        setenv("VESKA_VALIDATE", "1", 1);
        auto ok = gpu::init(r, {});
        ASSERT_TRUE(ok) << ok.error();
        ASSERT_TRUE(gpu::target_add_offscreen(r, {8, 8}, false)) << r.last_error;
        app.msg_ops = &msg_ops_of<M>;
        rt.app = &app;
        rt.renderer = &r;
        rt.mailbox = std::make_shared<Mailbox>();
    }
    void TearDown() override {
        canvases_shutdown(rt);
        gpu::destroy(r);
        EXPECT_EQ(r.validation_errors, 0);
    }
    // Drains the mailbox until a message arrives (or ten seconds pass).
    std::vector<std::string> wait_msgs() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rt.msgs.empty() && std::chrono::steady_clock::now() < until) {
            mail_drain(rt);
            if (rt.msgs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<std::string> out;
        for (auto& m : rt.msgs) out.push_back(msg_get<M>(m)->s);
        rt.msgs.clear();
        return out;
    }
};

Handler<Canvas_Read> read_text() {
    return handler_fn(+[](const Ev<Canvas_Read>& e) {
        return M{std::string(e.value.ok ? "ok " : "no ") + pixel_text(e.value.pixels)};
    });
}

TEST_F(Gpu_Canvas, OneBatchPerTurnAndItsReadsArriveWhenTheFenceSignals) {
    Canvas_Host* h = canvas_host_for(rt);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->r, &r);
    Canvas c = canvas_create(h, 4, 2);
    ASSERT_NE(c, 0u);
    std::span<std::uint8_t> px = canvas_write_begin(h, c, 2, 1);
    ASSERT_EQ(px.size(), 8u);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 3] = 255;
    canvas_write_end(h, c);
    canvas_read_ask(*h, c, 0, 0, 4, 1, read_text(), 0);
    std::uint64_t submits = r.submits;
    h->debug = true;
    testing::internal::CaptureStderr();
    canvases_step(rt);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.submits, submits + 1) << "the clear, the write and the read went as one batch";
    EXPECT_TRUE(r.canvas_ops.empty());
    EXPECT_TRUE(err.starts_with("veska/canvas: staging made ") && err.ends_with(" KB)\n")) << err;
    EXPECT_EQ(wait_msgs(), (std::vector<std::string>{"ok RR.."}));
    EXPECT_TRUE(r.canvas_batches.empty()) << "the batch is freed once its reads are taken";
    // A turn with nothing queued submits nothing and says nothing.
    testing::internal::CaptureStderr();
    canvases_step(rt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.submits, submits + 1);
}

TEST_F(Gpu_Canvas, AWaiterOnAFenceThatNeverSignalsStopsWhenShutDownCancelsIt) {
    Canvas_Host* h = canvas_host_for(rt);
    ASSERT_NE(h, nullptr);
    // A read queued for the device and a batch whose fence nothing will signal.
    Canvas c = canvas_create(h, 2, 2);
    canvas_read_ask(*h, c, 0, 0, 2, 2, read_text(), 0);
    gpu::Canvas_Batch b;
    b.id = 1000;
    VkFenceCreateInfo fi{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    ASSERT_EQ(r.vk.vkCreateFence(r.device, &fi, nullptr, &b.fence), VK_SUCCESS);
    r.canvas_batches.push_back(b);
    canvas_waiter_start(*h, rt.mailbox, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(h->waiters.load(), 1) << "still waiting";
    // Before a rebuild destroys the fence, the waiter is stopped and joined.
    auto t0 = std::chrono::steady_clock::now();
    canvas_waiters_stop(*h);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(h->waiters.load(), 0);
    EXPECT_TRUE(h->threads.empty());
    // Once the device is back, the reads the old one held are answered as failed.
    canvas_host_gpu_lost(h);
    canvases_step(rt);  // posts the answers
    EXPECT_EQ(wait_msgs(), (std::vector<std::string>{"no "}));
    // Shut-down does the same with a waiter still running.
    canvas_waiter_start(*h, rt.mailbox, 1000);
    t0 = std::chrono::steady_clock::now();
    canvases_shutdown(rt);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(rt.canvas_host, nullptr);
    EXPECT_TRUE(r.canvas_batches.empty()) << "the fence went only after its waiter was joined";
}

// A program's state holds its canvases past the run and destroys them after the runtime
// and its renderer have gone: the host it was given still answers, with nothing to do.
TEST_F(Gpu_Canvas, CanvasesDestroyedAfterTheRunFindNothingToDo) {
    Canvas_Host* h = canvas_host_for(rt);
    ASSERT_NE(h, nullptr);
    const Canvas c = canvas_create(h, 16, 16);
    ASSERT_NE(c, 0u);
    canvas_fill(h, c, 0, 0, 16, 16, {1, 0, 0, 1});
    canvases_shutdown(rt);
    EXPECT_EQ(rt.canvas_host, nullptr);
    const std::vector<std::uint8_t> px(16 * 16 * 4, 255);
    EXPECT_FALSE(canvas_write(h, c, 0, 0, 16, 16, px));
    EXPECT_EQ(canvas_entry(h, c), nullptr);
    canvas_destroy(h, c);
    canvas_destroy(h, c + 1);
}

TEST_F(Gpu_Canvas, AMissingBatchStillPostsItsMailAtOnce) {
    Canvas_Host* h = canvas_host_for(rt);
    canvas_waiter_start(*h, rt.mailbox, 4242);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Mail> got;
    while (got.empty() && std::chrono::steady_clock::now() < until)
        for (Mail& m : mailbox_take(*rt.mailbox)) got.push_back(std::move(m));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_NE(mail_item<Canvas_Mail>(got[0]), nullptr);
    EXPECT_EQ(mail_item<Canvas_Mail>(got[0])->batch, 4242u);
}

}  // namespace

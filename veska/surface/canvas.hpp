// GPU canvases: pixel surfaces an application writes and reads from its `update`. The
// host records the work; the run loop's canvas step submits each turn's work as one
// batch and a waiter thread tells the loop when it is done. Without a renderer (or with
// VESKA_GPU_REFERENCE set) canvases live in memory and reads are answered at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "gpu/cmd.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/handler.hpp"
#include "veska/run/msg.hpp"

namespace gpu {
struct Renderer;
}

namespace veska {

struct Runtime;
struct Mailbox;

// A canvas of a host; 0 is none.
using Canvas = std::uint32_t;

struct Canvas_Slot {
    bool used = false;
    std::uint32_t w = 0, h = 0;
    gpu::Page page{};                 // with a renderer
    std::vector<std::uint8_t> pixels;  // without one: RGBA8, rows packed
};

// A finished read-back waiting to be handed to its handler.
struct Canvas_Done {
    std::uint64_t id = 0;
    Canvas_Read read;
};
// A read asked for and not yet answered.
struct Canvas_Ask {
    std::uint64_t id = 0;
    Handler<Canvas_Read> on_read;
    std::uint64_t tag = 0;
    Canvas canvas = 0;
    std::int64_t x = 0, y = 0, w = 0, h = 0;
};

struct Canvas_Waiter {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

struct Canvas_Host {
    gpu::Renderer* r = nullptr;  // none on the in-memory path
    std::vector<Canvas_Slot> canvases;
    std::vector<Canvas_Ask> asks;
    std::vector<Canvas_Done> done;
    std::atomic<int> waiters{0};       // batch waiters still running
    std::atomic<bool> cancel{false};   // waiters stop waiting at their next slice
    std::vector<Canvas_Waiter> threads;
    Canvas writing = 0;  // a direct write is open on this canvas
    std::array<std::uint32_t, 4> write_rect{};
    std::vector<std::uint8_t> write_buf;
    bool write_said = false;
    bool debug = false;  // VESKA_DEBUG_CANVAS
    std::uint64_t next_read = 0;
};

// The runtime's host, made on first use; none while a renderer exists but has no device yet.
Canvas_Host* canvas_host_for(Runtime& rt);
// An RGBA8 canvas, cleared to transparent; 0 when it cannot be made.
Canvas canvas_create(Canvas_Host& host, std::uint32_t w, std::uint32_t h);
void canvas_destroy(Canvas_Host& host, Canvas c);
// A direct write of a rectangle: the returned slice (RGBA8, rows packed) is written by
// the caller and stands once `canvas_write_end` (or the canvas step) commits it. Empty
// for an unknown canvas, a rectangle outside it or while another write is open.
std::span<std::uint8_t> canvas_write_begin(Canvas_Host& host, Canvas c, std::uint32_t x, std::uint32_t y,
                                           std::uint32_t w, std::uint32_t h);
void canvas_write_end(Canvas_Host& host);
// Ends an open direct write: the pixels stand.
void canvas_write_commit(Canvas_Host& host);
// Asks for the pixels of a rectangle; the answer reaches `on_read` through the mailbox.
void canvas_read_ask(Canvas_Host& host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                     const Handler<Canvas_Read>& on_read, std::uint64_t tag);
// Collects the read-backs of a batch whose fence has signalled and frees the batch;
// nothing while it runs or when there is no such batch.
void canvas_host_take(Canvas_Host& host, std::uint64_t batch);
// Hands every finished read-back to its handler, in the order they finished.
void canvas_done_deliver(Canvas_Host& host, Msg_Queue& out);
// Stops and joins every batch waiter; the reads their batches carried are answered as
// failed. Before the device goes away (recovery, shut-down).
void canvas_waiters_stop(Canvas_Host& host);
// After the device was made again: canvas pages are gone; canvases get new empty ones.
void canvases_gpu_back(Canvas_Host& host);

// The loop's canvas step, once per turn after the update step.
void canvases_step(Runtime& rt);
// Starts the thread that waits for a submitted batch's fence (in slices, looking at the
// host's cancel flag) and then posts the batch's mail.
void canvas_waiter_start(Canvas_Host& host, const std::shared_ptr<Mailbox>& mailbox, std::uint64_t batch);
// Stops the waiters and frees the host.
void canvases_shutdown(Runtime& rt);

}  // namespace veska

// The canvas host and the loop's canvas step.
#include "veska/surface/canvas.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "gpu/renderer.hpp"
#include "veska/run/mailbox.hpp"
#include "veska/run/runtime.hpp"

namespace veska {

namespace {

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

Canvas_Slot* slot_of(Canvas_Host& host, Canvas c) {
    if (c == 0 || c > host.canvases.size() || !host.canvases[c - 1].used) return nullptr;
    return &host.canvases[c - 1];
}

bool rect_inside(const Canvas_Slot& s, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= std::int64_t(s.w) && y + h <= std::int64_t(s.h);
}

// The canvas's page, made again when the device that held it went away.
gpu::Page page_of(Canvas_Host& host, Canvas_Slot& s) {
    if (s.page == gpu::no_page) s.page = gpu::atlas_create(*host.r, gpu::Page_Format::RGBA8, {s.w, s.h});
    return s.page;
}

// A finished wait, as the batch's mail.
void batch_mail(Mailbox& mb, std::uint64_t batch) {
    Mail m;
    m.canvas_batch = batch;
    mailbox_post(mb, std::move(m));
}

// How long one slice of a waiter's fence wait lasts: it looks at the cancel flag between slices.
constexpr std::uint64_t wait_slice_ns = 50'000'000;

struct Wait {
    PFN_vkWaitForFences wait_for_fences = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::uint64_t batch = 0;
    std::shared_ptr<Mailbox> mailbox;
    std::atomic<int>* waiters = nullptr;
    std::atomic<bool>* cancel = nullptr;
};

// Waits for the batch's fence in finite slices until it signals, fails or the host
// cancels, then posts the batch's mail (a cancelled wait too: its reads are answered).
void canvas_wait(const Wait& w, std::atomic<bool>* ended) {
    if (w.device && w.fence && w.wait_for_fences)
        while (!w.cancel->load() && w.wait_for_fences(w.device, 1, &w.fence, VK_TRUE, wait_slice_ns) == VK_TIMEOUT) {
        }
    batch_mail(*w.mailbox, w.batch);
    w.waiters->fetch_sub(1);
    if (ended) ended->store(true);
}

void threads_reap(Canvas_Host& host, bool all) {
    std::erase_if(host.threads, [&](Canvas_Waiter& t) {
        if (!all && !t.ended->load()) return false;
        if (t.thread.joinable()) t.thread.join();
        return true;
    });
}

// The answer to an ask, its pixels still to fill.
Canvas_Read answer(const Canvas_Ask& a, bool ok) { return Canvas_Read{a.canvas, a.x, a.y, a.w, a.h, 0, {}, ok}; }

void read_failed(Canvas_Host& host, const Canvas_Ask& a) { host.done.push_back({a.id, answer(a, false)}); }

bool answered(const Canvas_Host& host, std::uint64_t id) {
    return std::ranges::any_of(host.done, [&](const Canvas_Done& d) { return d.id == id; });
}

// Reads the renderer no longer holds (a submission that failed) are answered as failed.
void orphans_fail(Canvas_Host& host) {
    gpu::Renderer& r = *host.r;
    auto held = [&](std::uint64_t id) {
        if (std::ranges::any_of(r.canvas_ops, [&](const gpu::Canvas_Op& op) { return op.read_id == id; })) return true;
        for (const gpu::Canvas_Batch& b : r.canvas_batches)
            if (std::ranges::any_of(b.reads, [&](const gpu::Canvas_Read_Back& rb) { return rb.id == id; })) return true;
        return false;
    };
    for (const Canvas_Ask& a : host.asks)
        if (!answered(host, a.id) && !held(a.id)) read_failed(host, a);
}

}  // namespace

Canvas_Host* canvas_host_for(Runtime& rt) {
    if (rt.canvas_host) return rt.canvas_host.get();
    gpu::Renderer* r = rt.renderer;
    bool reference = env_set("VESKA_GPU_REFERENCE");
    if (r && !reference && !r->device) return nullptr;  // the renderer is not ready
    rt.canvas_host = std::make_unique<Canvas_Host>();
    rt.canvas_host->r = reference ? nullptr : r;
    rt.canvas_host->debug = env_set("VESKA_DEBUG_CANVAS");
    return rt.canvas_host.get();
}

Canvas canvas_create(Canvas_Host& host, std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return 0;
    Canvas_Slot s{true, w, h, {}, {}};
    if (host.r) {
        if (page_of(host, s) == gpu::no_page) return 0;
        std::vector<std::uint8_t> clear(std::size_t(w) * h * 4);
        gpu::canvas_write(*host.r, s.page, 0, 0, w, h, clear);
    } else {
        s.pixels.assign(std::size_t(w) * h * 4, 0);
    }
    auto free_slot = std::ranges::find(host.canvases, false, &Canvas_Slot::used);
    if (free_slot != host.canvases.end()) {
        *free_slot = std::move(s);
        return Canvas(free_slot - host.canvases.begin() + 1);
    }
    host.canvases.push_back(std::move(s));
    return Canvas(host.canvases.size());
}

void canvas_destroy(Canvas_Host& host, Canvas c) {
    Canvas_Slot* s = slot_of(host, c);
    if (!s) return;
    if (host.writing == c) host.writing = 0;  // the open write goes with it
    if (host.r && s->page != gpu::no_page) gpu::atlas_destroy(*host.r, s->page);
    *s = {};
}

std::span<std::uint8_t> canvas_write_begin(Canvas_Host& host, Canvas c, std::uint32_t x, std::uint32_t y,
                                           std::uint32_t w, std::uint32_t h) {
    Canvas_Slot* s = slot_of(host, c);
    if (!s || host.writing != 0 || !rect_inside(*s, x, y, w, h)) return {};
    host.writing = c;
    host.write_rect = {x, y, w, h};
    host.write_buf.assign(std::size_t(w) * h * 4, 0);
    return host.write_buf;
}

void canvas_write_commit(Canvas_Host& host) {
    Canvas c = host.writing;
    host.writing = 0;
    Canvas_Slot* s = slot_of(host, c);
    if (!s) return;
    auto [x, y, w, h] = host.write_rect;
    if (host.r) {
        if (page_of(host, *s) != gpu::no_page) gpu::canvas_write(*host.r, s->page, x, y, w, h, host.write_buf);
        return;
    }
    std::size_t row = std::size_t(w) * 4;
    for (std::uint32_t j = 0; j < h; ++j)
        std::memcpy(s->pixels.data() + ((std::size_t(y) + j) * s->w + x) * 4, host.write_buf.data() + j * row, row);
}

void canvas_write_end(Canvas_Host& host) { canvas_write_commit(host); }

void canvas_read_ask(Canvas_Host& host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                     const Handler<Canvas_Read>& on_read, std::uint64_t tag) {
    Canvas_Ask a{++host.next_read, on_read, tag, c, x, y, w, h};
    host.asks.push_back(a);
    Canvas_Slot* s = slot_of(host, c);
    if (!s || !rect_inside(*s, x, y, w, h)) {
        read_failed(host, a);
        return;
    }
    if (host.r) {
        if (page_of(host, *s) == gpu::no_page ||
            !gpu::canvas_read(*host.r, s->page, std::uint32_t(x), std::uint32_t(y), std::uint32_t(w),
                              std::uint32_t(h), a.id))
            read_failed(host, a);
        return;
    }
    // In memory the pixels are there now; they still reach the application through the mailbox.
    Canvas_Read rd = answer(a, true);
    std::size_t row = std::size_t(w) * 4;
    rd.pixels.resize(row * std::size_t(h));
    for (std::int64_t j = 0; j < h; ++j)
        std::memcpy(rd.pixels.data() + std::size_t(j) * row, s->pixels.data() + (std::size_t(y + j) * s->w + x) * 4,
                    row);
    host.done.push_back({a.id, std::move(rd)});
}

void canvas_host_take(Canvas_Host& host, std::uint64_t batch) {
    if (!host.r) return;
    gpu::Canvas_Batch* b = gpu::canvas_batch_find(*host.r, batch);
    if (!b || !gpu::canvas_batch_done(*host.r, *b)) return;
    for (const gpu::Canvas_Read_Back& rb : b->reads) {
        auto a = std::ranges::find(host.asks, rb.id, &Canvas_Ask::id);
        if (a == host.asks.end()) continue;
        Canvas_Read rd = answer(*a, true);
        const auto* p = static_cast<const std::uint8_t*>(rb.buf.ptr);
        rd.pixels.assign(p, p + std::size_t(rb.w) * rb.h * 4);
        host.done.push_back({rb.id, std::move(rd)});
    }
    gpu::canvas_batch_free(*host.r, batch);
}

void canvas_done_deliver(Canvas_Host& host, Msg_Queue& out) {
    for (Canvas_Done& d : host.done) {
        auto a = std::ranges::find(host.asks, d.id, &Canvas_Ask::id);
        if (a == host.asks.end()) continue;
        Handler<Canvas_Read> h = std::move(a->on_read);
        std::uint64_t tag = a->tag;
        host.asks.erase(a);
        handler_deliver(h, std::move(d.read), tag, out);
    }
    host.done.clear();
}

void canvas_waiters_stop(Canvas_Host& host) {
    host.cancel.store(true);
    threads_reap(host, true);
    host.cancel.store(false);
    // The reads the device still holds, queued or submitted, will not come back: they fail.
    for (const Canvas_Ask& a : host.asks)
        if (!answered(host, a.id)) read_failed(host, a);
}

void canvases_gpu_back(Canvas_Host& host) {
    for (Canvas_Slot& s : host.canvases) s.page = gpu::no_page;  // made again, empty, on next use
}

void canvases_step(Runtime& rt) {
    // Gpu_Open commands that waited for the host are answered once there is one.
    if (!rt.gpu_waiting.empty()) {
        if (Canvas_Host* host = canvas_host_for(rt)) {
            for (const auto& h : rt.gpu_waiting) handler_deliver(h, Gpu{host}, 0, rt.msgs);
            rt.gpu_waiting.clear();
        }
    }
    if (!rt.canvas_host) return;
    Canvas_Host& host = *rt.canvas_host;
    threads_reap(host, false);
    if (host.writing != 0) {
        canvas_write_commit(host);
        if (!host.write_said) {
            host.write_said = true;
            std::fputs("veska: canvas_write_begin was not ended in the update that opened it; the write stands, but "
                       "the slice must not be kept\n",
                       stderr);
        }
    }
    if (!host.done.empty()) {
        Mail m;
        m.canvas = true;
        mailbox_post(*rt.mailbox, std::move(m));
    }
    if (!host.r || host.r->canvas_ops.empty()) return;
    gpu::Renderer& r = *host.r;
    std::uint64_t batch = 0;
    bool ok = gpu::canvas_flush(r, batch);
    if (!ok) orphans_fail(host);
    if (host.debug) {
        const gpu::Staging& st = r.staging;
        std::fprintf(stderr, "veska/canvas: staging made %d, reused %d, let go %d; %d idle (%d KB)\n", int(st.made),
                     int(st.reused), int(st.dropped), int(st.free.size()), int(st.bytes / 1024));
    }
    if (ok && batch != 0) canvas_waiter_start(host, rt.mailbox, batch);
}

void canvas_waiter_start(Canvas_Host& host, const std::shared_ptr<Mailbox>& mailbox, std::uint64_t batch) {
    gpu::Renderer& r = *host.r;
    // A batch that cannot be found still gets its mail at once, so nothing waits for it forever.
    const gpu::Canvas_Batch* b = gpu::canvas_batch_find(r, batch);
    Wait w{r.vk.vkWaitForFences, b ? r.device : VK_NULL_HANDLE, b ? b->fence : VK_NULL_HANDLE, batch, mailbox,
           &host.waiters, &host.cancel};
    host.waiters.fetch_add(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        host.threads.push_back({std::thread(canvas_wait, w, ended.get()), ended});
    } catch (const std::system_error&) {
        canvas_wait(w, nullptr);  // no thread: the loop waits for the GPU itself
    }
}

void canvases_shutdown(Runtime& rt) {
    if (!rt.canvas_host) return;
    Canvas_Host& host = *rt.canvas_host;
    // Waiters stop within one slice and are joined before any fence they wait on goes.
    host.cancel.store(true);
    threads_reap(host, true);
    if (host.r) {
        gpu::canvas_shutdown(*host.r);
        for (Canvas_Slot& s : host.canvases)
            if (s.used && s.page != gpu::no_page) gpu::atlas_destroy(*host.r, s.page);
    }
    rt.canvas_host.reset();
}

}  // namespace veska

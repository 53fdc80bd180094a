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

// A finished wait, as the batch's mail.
void batch_mail(Mailbox& mb, std::uint64_t batch) {
    mailbox_post(mb, Mail{.item = Canvas_Mail{batch}});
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

void answer(Canvas_Host& host, std::uint32_t id, Canvas_Read read) {
    host.done.push_back({id, std::move(read)});
}

Canvas_Ask* ask_of(Canvas_Host& host, std::uint32_t id) {
    auto a = std::ranges::find(host.asks, id, &Canvas_Ask::id);
    return a == host.asks.end() ? nullptr : &*a;
}

bool answered(const Canvas_Host& host, std::uint32_t id) {
    return std::ranges::any_of(host.done, [&](const Canvas_Done& d) { return d.id == id; });
}

// Reads whose op or batch the renderer dropped are answered as failed.
void dropped_fail(Canvas_Host& host) {
    if (!host.r) return;
    for (std::uint32_t id : host.r->canvas_dropped)
        if (Canvas_Ask* a = ask_of(host, id); a && !answered(host, id)) answer(host, id, a->request);
    host.r->canvas_dropped.clear();
}

}  // namespace

bool canvas_host_ready(const Runtime& rt) {
    if (rt.canvas_host) return true;
    const gpu::Renderer* r = rt.renderer;
    return !r || env_set("VESKA_GPU_REFERENCE") || (r->device && r->max_image_dim != 0);  // else no window yet
}

Canvas_Host* canvas_host_for(Runtime& rt) {
    if (rt.canvas_host) return rt.canvas_host.get();
    if (!canvas_host_ready(rt)) return nullptr;
    rt.canvas_host = std::make_unique<Canvas_Host>();
    rt.canvas_host->r = env_set("VESKA_GPU_REFERENCE") ? nullptr : rt.renderer;
    rt.canvas_host->debug = env_set("VESKA_DEBUG_CANVAS");
    return rt.canvas_host.get();
}

Canvas_Entry* canvas_entry(Canvas_Host* host, Canvas c) {
    if (!host || c == 0 || c > host->entries.size()) return nullptr;
    Canvas_Entry& e = host->entries[c - 1];
    return e.used && !e.lost ? &e : nullptr;
}

std::span<std::uint8_t> canvas_write_begin(Canvas_Host* host, Canvas c, std::int64_t w, std::int64_t h) {
    Canvas_Entry* e = canvas_entry(host, c);
    if (!e || host->writing != 0 || w < 1 || h < 1 || w > e->size[0] || h > e->size[1]) return {};
    std::size_t n = std::size_t(w) * std::size_t(h) * gpu::texel_bytes(e->format);
    std::span<std::uint8_t> bytes;
    if (host->r) {
        bytes = gpu::canvas_queue_write_open(*host->r, e->page, std::uint32_t(w), std::uint32_t(h));
        if (bytes.empty()) return {};
    } else {
        host->write_buf.assign(n, 0);
        bytes = host->write_buf;
    }
    host->writing = c;
    host->write_rect = {0, 0, w, h};
    return bytes;
}

void canvas_write_commit(Canvas_Host& host) {
    Canvas c = host.writing;
    host.writing = 0;
    if (c == 0) return;
    if (host.r) host.r->writing = false;
    Canvas_Entry* e = canvas_entry(&host, c);
    if (!e) return;
    if (!host.r) {
        auto [x, y, w, h] = host.write_rect;
        std::size_t b = gpu::texel_bytes(e->format), row = std::size_t(w) * b;
        for (std::int64_t j = 0; j < h; ++j)
            std::memcpy(e->pixels.data() + (std::size_t(y + j) * std::size_t(e->size[0]) + std::size_t(x)) * b,
                        host.write_buf.data() + std::size_t(j) * row, row);
    }
    e->version += 1;
}

void canvas_write_end(Canvas_Host* host, Canvas c) {
    if (host && c != 0 && host->writing == c) canvas_write_commit(*host);
}

std::uint32_t canvas_host_read(Canvas_Host& host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w,
                               std::int64_t h) {
    std::uint32_t n = ++host.next_read;
    Canvas_Read req{c, x, y, w, h, 0, {}, false};
    Canvas_Entry* e = canvas_entry(&host, c);
    if (e) req.format = std::uint8_t(e->format);
    bool fits = e && x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= e->size[0] && y + h <= e->size[1];
    if (Canvas_Ask* a = ask_of(host, n)) a->request = req;
    if (!fits) {
        answer(host, n, req);
        return n;
    }
    if (host.r) {
        gpu::Page_State* ps = gpu::canvas_page(*host.r, e->page);
        if (!ps || std::uint64_t(x + w) > ps->size[0] || std::uint64_t(y + h) > ps->size[1]) {
            answer(host, n, req);
            return n;
        }
        host.r->canvas_ops.push_back({.kind = gpu::Canvas_Op_Kind::Read,
                                      .page = e->page,
                                      .x = std::uint32_t(x),
                                      .y = std::uint32_t(y),
                                      .w = std::uint32_t(w),
                                      .h = std::uint32_t(h),
                                      .id = n});
        return n;
    }
    std::size_t b = gpu::texel_bytes(e->format), row = std::size_t(w) * b;
    req.pixels.resize(row * std::size_t(h));
    for (std::int64_t j = 0; j < h; ++j)
        std::memcpy(req.pixels.data() + std::size_t(j) * row,
                    e->pixels.data() + (std::size_t(y + j) * std::size_t(e->size[0]) + std::size_t(x)) * b, row);
    req.ok = true;
    answer(host, n, std::move(req));
    return n;
}

void canvas_read_ask(Canvas_Host& host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                     const Handler<Canvas_Read>& on_read, std::uint64_t tag) {
    // The waiter is there before the read is asked, so that an answer given at once finds it.
    Canvas_Ask a{host.next_read + 1, on_read, tag, Canvas_Read{c, x, y, w, h, 0, {}, false}};
    host.asks.push_back(std::move(a));
    canvas_host_read(host, c, x, y, w, h);
}

void canvas_host_take(Canvas_Host& host, std::uint64_t batch) {
    if (!host.r) return;
    gpu::Canvas_Batch* b = gpu::canvas_batch_find(*host.r, batch);
    if (!b || !gpu::canvas_batch_done(*host.r, *b)) return;
    for (const gpu::Canvas_Pending_Read& pr : b->reads) {
        Canvas_Ask* a = ask_of(host, pr.id);
        Canvas_Read rd = a ? a->request : Canvas_Read{};
        if (pr.buf.ptr && pr.size > 0) {
            const auto* p = static_cast<const std::uint8_t*>(pr.buf.ptr);
            rd.pixels.assign(p, p + pr.size);
            rd.ok = true;
        }
        answer(host, pr.id, std::move(rd));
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
}

void canvas_host_gpu_lost(Canvas_Host* host) {
    if (!host) return;
    if (host->writing) canvas_write_commit(*host);
    for (Canvas_Entry& e : host->entries) {
        if (!e.used) continue;
        e.lost = true;
        e.page = gpu::no_page;
        e.pixels = {};
        e.display.reset();
        e.shown = 0;
    }
    dropped_fail(*host);
    // Whatever the old device still held will not come back.
    for (const Canvas_Ask& a : host->asks)
        if (!answered(*host, a.id)) answer(*host, a.id, a.request);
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
            std::fputs(
                "veska: canvas_write_begin was not ended in the update that opened it; the write stands, but "
                "the slice must not be kept\n",
                stderr);
        }
    }
    dropped_fail(host);  // reads of canvases destroyed before the flush
    if (!host.done.empty()) mailbox_post(*rt.mailbox, Mail{.item = Canvas_Mail{}});
    if (!host.r || host.r->canvas_ops.empty()) return;
    gpu::Renderer& r = *host.r;
    std::uint64_t batch = 0;
    bool reads = gpu::canvas_flush(r, batch);
    if (!r.canvas_dropped.empty()) {  // a batch that could not be submitted
        dropped_fail(host);
        mailbox_post(*rt.mailbox, Mail{.item = Canvas_Mail{}});
    }
    if (host.debug) {
        const gpu::Staging& st = r.staging;
        std::fprintf(stderr, "veska/canvas: staging made %d, reused %d, let go %d; %d idle (%d KB)\n", int(st.made),
                     int(st.reused), int(st.dropped), int(st.free.size()), int(st.bytes / 1024));
    }
    if (reads && batch != 0) canvas_waiter_start(host, rt.mailbox, batch);
}

void canvas_waiter_start(Canvas_Host& host, const std::shared_ptr<Mailbox>& mailbox, std::uint64_t batch) {
    gpu::Renderer& r = *host.r;
    // A batch that cannot be found still gets its mail at once, so nothing waits for it forever.
    gpu::Canvas_Batch* b = gpu::canvas_batch_find(r, batch);
    if (b) b->waited = true;  // freed when its mail is taken, never under the waiter
    Wait w{r.vk.vkWaitForFences,
           b ? r.device : VK_NULL_HANDLE,
           b ? b->fence : VK_NULL_HANDLE,
           batch,
           mailbox,
           &host.waiters,
           &host.cancel};
    host.waiters.fetch_add(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        host.threads.push_back({std::thread(canvas_wait, w, ended.get()), ended});
    } catch (const std::system_error&) {
        canvas_wait(w, nullptr);  // no thread: the loop waits for the GPU itself
    }
}

namespace {

// The hosts of runs that ended, never freed (see canvases_shutdown).
std::vector<std::unique_ptr<Canvas_Host>>& ended_hosts() {
    static auto& ended = *new std::vector<std::unique_ptr<Canvas_Host>>;
    return ended;
}

}  // namespace

void canvases_shutdown(Runtime& rt) {
    rt.gpu_waiting.clear();
    if (!rt.canvas_host) return;
    Canvas_Host& host = *rt.canvas_host;
    // The open write ends before its buffer can go; waiters stop within one slice and are
    // joined before any fence they wait on goes.
    if (host.writing) canvas_write_commit(host);
    host.cancel.store(true);
    threads_reap(host, true);
    if (host.r) {
        gpu::canvas_shutdown(*host.r);
        for (Canvas_Entry& e : host.entries)
            if (e.used && e.page != gpu::no_page) gpu::atlas_destroy(*host.r, e.page);
        host.r->canvas_dropped.clear();
    }
    // A program's state may hold the host and its canvases past the run: they go with the
    // state, after the runtime and its renderer. The host stays, empty and without a
    // renderer, so that what they ask of it then finds no canvas and does nothing.
    host.r = nullptr;
    std::vector<Canvas_Entry>().swap(host.entries);
    std::vector<Canvas_Ask>().swap(host.asks);
    std::vector<Canvas_Done>().swap(host.done);
    std::vector<std::uint8_t>().swap(host.write_buf);
    host.stroke_cover = 0;
    ended_hosts().push_back(std::move(rt.canvas_host));
}

}  // namespace veska

// The pool of idle host-visible buffers that uploads, vertices and read-backs come from.
#include "gpu/internal.hpp"

namespace gpu {

std::expected<Buffer, std::string> staging_take(Renderer& r, std::int64_t len, Buffer_Use use) {
    auto& pool = r.staging.free;
    if (len > 0 && !pool.empty()) {
        std::int64_t limit = len + len / 4;
        std::size_t best = pool.size();
        for (std::size_t i = 0; i < pool.size(); ++i) {
            const Buffer& b = pool[i].buf;
            if (b.use != use || b.size < len || b.size > limit) continue;
            if (best == pool.size() || b.size < pool[best].buf.size) best = i;
        }
        if (best != pool.size()) {
            Buffer b = pool[best].buf;
            pool[best] = pool.back();
            pool.pop_back();
            r.staging.bytes -= b.size;
            ++r.staging.reused;
            return b;
        }
    }
    Buffer b;
    if (!buffer_create(r, len, use, b)) return std::unexpected(r.last_error);
    ++r.staging.made;
    return b;
}

void staging_give(Renderer& r, Buffer& b) {
    if (b.size >= 1 && b.ptr && b.buf) {
        if (b.size <= staging_pooled_most && r.staging.bytes + b.size <= staging_cap) {
            // Room for the idle buffers of some seconds of uploads at the first, so that the
            // pool does not grow a step at a time while a window scrolls through new text.
            if (r.staging.free.capacity() == 0) r.staging.free.reserve(256);
            r.staging.free.push_back({b, 0});
            r.staging.bytes += b.size;
            b = {};
            return;
        }
        ++r.staging.dropped;
    }
    buffer_destroy(r, b);
}

namespace {

// Gives back the buffers of the frames that hold a large one once their fence has signalled;
// true while such a frame is still drawn.
bool large_retire(Renderer& r) {
    if (!r.staging.large_retiring || r.lost || !r.device) return false;
    bool waiting = false;
    for (Target_State& ts : r.targets) {
        if (!ts.used) continue;
        for (Frame& f : ts.frames) {
            if (!std::ranges::any_of(f.retire, [](const Buffer& b) { return b.size > staging_pooled_most; })) continue;
            if (r.vk.vkGetFenceStatus(r.device, f.fence) != VK_SUCCESS) {
                waiting = true;
                continue;
            }
            for (Buffer& b : f.retire) staging_give(r, b);
            f.retire.clear();
        }
    }
    r.staging.large_retiring = waiting;
    return waiting;
}

}  // namespace

bool staging_age(Renderer& r) {
    auto& pool = r.staging.free;
    for (std::size_t i = 0; i < pool.size();) {
        if (++pool[i].idle <= staging_max_idle) {
            ++i;
            continue;
        }
        r.staging.bytes -= pool[i].buf.size;
        ++r.staging.dropped;
        buffer_destroy(r, pool[i].buf);
        pool[i] = pool.back();
        pool.pop_back();
    }
    return large_retire(r);
}

void staging_shutdown(Renderer& r) {
    for (auto& ib : r.staging.free) {
        buffer_destroy(r, ib.buf);
        ++r.staging.dropped;
    }
    r.staging.free = {};
    r.staging.bytes = 0;
}

}  // namespace gpu

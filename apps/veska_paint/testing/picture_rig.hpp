// Test support: the program as its GPU's arrival leaves it, with a new picture of the test's
// own size in place of the 1920 × 1080 one that message makes. Composited texel by texel on
// the CPU host at -Og under AddressSanitizer, that picture took more than a second of every
// test, only to be replaced at once.
#pragma once

#include <thread>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/smart/finder.hpp"
#include "veska/run/job.hpp"

namespace veska_paint {

// The finder's queue as the program starts: nothing queued and no worker. The queue is the
// process's, and a test that had the update step queue a request without running the worker
// its Job command starts left it saying one runs, so that the next request started none. The
// worker's procedure, asked to end, finds the queue empty and marks it so (on a thread of its
// own: it blocks SIGPIPE on the thread it runs on).
inline void finder_at_rest() {
    finder_stop();
    std::thread([] {
        veska::Job ended;
        ended.stop = true;
        finder_work(ended);
    }).join();
}

// The GPU's arrival as msg::Gpu_Ready handles it, then new_document(w, h, format, opaque), with
// the finder at rest.
inline bool gpu_ready_with_picture(State& s, veska::Canvas_Host& host, std::int64_t w, std::int64_t h,
                                   gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8) {
    finder_at_rest();
    gpu_arrived(s, {&host});
    return new_document(s, w, h, format, false);
}

}  // namespace veska_paint

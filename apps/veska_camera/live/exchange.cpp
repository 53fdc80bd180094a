/*
 * Carries finished frames from the live job to their readers and runs that job's loop. live_work
 * reads a frame, takes over changed effect settings, applies them and publishes the result by
 * swapping buffers. Pixels, frame count, notice flag and effect settings are shared under the
 * exchange's lock, while the size is set before the job starts.
 */
#include "apps/veska_camera/live/exchange.hpp"

#include <algorithm>
#include <cstring>

#include "apps/camfx/engine/fx.hpp"
#include "apps/cameracore/capture/capture.hpp"

namespace veska_camera {

std::unique_ptr<Exchange> exchange_make(const cameracore::Mode& mode, const Fx_Settings& fx) {
    auto ex = std::make_unique<Exchange>();
    ex->w = int(mode.w);
    ex->h = int(mode.h);
    ex->pixels.assign(std::size_t(mode.w) * std::size_t(mode.h) * 4, 0);
    ex->fx = fx;
    return ex;
}

bool exchange_publish(Exchange& ex, std::vector<std::uint8_t>& frame) {
    bool was_posted;
    {
        std::lock_guard g(ex.lock);
        // A swap keeps the lock short whatever the frame's size. The caller is left with an older
        // picture in its buffer, to be overwritten by the next read.
        ex.pixels.swap(frame);
        ++ex.frames;
        was_posted = ex.posted;
        ex.posted = true;
    }
    ex.frame_cond.notify_all();
    // Ten frames published before the window handles one give a single notice, so a slow window
    // isn't flooded.
    return !was_posted;
}

std::vector<std::uint8_t> exchange_copy(Exchange& ex) {
    // Allocated before the lock is taken, so the live job waits only for the copy.
    std::vector<std::uint8_t> out(std::size_t(ex.w) * std::size_t(ex.h) * 4, 0);
    std::lock_guard g(ex.lock);
    std::memcpy(out.data(), ex.pixels.data(), std::min(out.size(), ex.pixels.size()));
    return out;
}

bool exchange_show(Exchange& ex, std::span<std::uint8_t> out, bool mirror) {
    std::lock_guard g(ex.lock);
    // Cleared before the checks, so that a call which shows nothing still lets the next frame be
    // told.
    ex.posted = false;
    const std::size_t row = std::size_t(ex.w) * 4;
    if (ex.frames == 0 || out.size() != row * std::size_t(ex.h) || ex.pixels.size() < out.size()) return false;
    if (!mirror) {
        std::memcpy(out.data(), ex.pixels.data(), out.size());
        return true;
    }
    for (int y = 0; y < ex.h; ++y) {
        const std::uint8_t* src = ex.pixels.data() + std::size_t(y) * row;
        std::uint8_t* dst = out.data() + std::size_t(y) * row;
        // Whole pixels of 4 bytes change places, keeping the channel order: in a row of 4, pixel 0
        // goes to byte 12.
        for (int x = 0; x < ex.w; ++x) std::memcpy(dst + std::size_t(ex.w - 1 - x) * 4, src + std::size_t(x) * 4, 4);
    }
    return true;
}

void live_work(const cameracore::Device& dev, const cameracore::Mode& mode, Exchange& ex, const std::atomic<bool>& stop,
               const Live_Posts& posts) {
    auto capture = cameracore::capture_start(dev, mode);
    if (!capture) {
        posts.ended(capture.error());
        return;
    }
    std::vector<std::uint8_t> frame(std::size_t(ex.w) * std::size_t(ex.h) * 4);
    Fx_Settings settings;
    int version = 0;
    {
        // Settings and version are read under one lock, so a change made after this shows as a
        // different version in the loop.
        std::lock_guard g(ex.lock);
        settings = ex.fx;
        version = ex.fx_version;
    }
    auto fx = camfx::fx_make(ex.w, ex.h, settings, camfx::crew_processors());
    std::string posted_why;
    for (;;) {
        cameracore::Read r = cameracore::capture_read(*capture, frame, stop);
        if (r == cameracore::Read::Stopped) break;
        if (r == cameracore::Read::Ended) {
            std::string why = cameracore::capture_why(*capture);
            // An end that comes while a stop is asked for is not told to the user as a problem.
            if (!stop.load()) posts.ended(why);
            break;
        }
        {
            std::lock_guard g(ex.lock);
            if (ex.fx_version != version) {
                version = ex.fx_version;
                // Equal settings under a new version need no change to the effects.
                if (!(ex.fx == fx->settings)) camfx::fx_settings_change(*fx, ex.fx);
            }
        }
        const auto& on = fx->settings;
        if (on.background != Background::None || on.light || on.framing) camfx::fx_apply(*fx, frame);
        // Posted only when the text differs from the last one. It starts empty, so effects that
        // begin well post nothing, and a recovery posts the empty text once.
        if (std::string why = camfx::fx_status(*fx); why != posted_why) {
            posted_why = why;
            if (posts.fx_why) posts.fx_why(std::move(why));
        }
        if (exchange_publish(ex, frame)) posts.frame_new();
    }
    fx.reset();
    cameracore::capture_stop(*capture);
}

}  // namespace veska_camera

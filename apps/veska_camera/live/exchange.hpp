// The frame exchange: the newest finished frame, which the live job publishes and the
// window, photos and recordings read, each under the one lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "apps/cameracore/modes/modes.hpp"
#include "apps/veska_camera/settings/settings.hpp"

namespace veska_camera {

struct Exchange {
    std::mutex lock;
    std::condition_variable frame_cond;  // told after each published frame
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, w × h × 4, never mirrored
    int frames = 0;                    // published so far
    bool posted = false;               // a Frame_New waits to be handled
    Fx_Settings fx;
    int fx_version = 1;
};

// A zeroed exchange of the mode's size with a copy of the effect settings.
std::unique_ptr<Exchange> exchange_make(const cameracore::Mode& mode, const Fx_Settings& fx);

// Swaps a finished frame in (the caller gets the old buffer back to fill next). True when
// the window must be told: no earlier notice is still waiting.
bool exchange_publish(Exchange& ex, std::vector<std::uint8_t>& frame);

// A copy of the newest frame (zeroed before the first), for a photo.
std::vector<std::uint8_t> exchange_copy(Exchange& ex);

// The newest frame into `out` (w × h × 4 bytes), each row reversed when `mirror`; clears
// `posted`. False before the first frame or for a wrong size.
bool exchange_show(Exchange& ex, std::span<std::uint8_t> out, bool mirror);

// What the live job tells the window.
struct Live_Posts {
    std::function<void()> frame_new;
    std::function<void(std::string why)> ended;  // the camera stopped by itself or didn't start
    std::function<void(std::string text)> fx_why;  // the effects' status changed (empty: all well)
};
// The live job's work: frames from the device's ffmpeg, changed by the effects the exchange
// names, into the exchange until `stop` or the end of the stream (then `ended` with the
// sentence for the user).
void live_work(const cameracore::Device& dev, const cameracore::Mode& mode, Exchange& ex, const std::atomic<bool>& stop,
               const Live_Posts& posts);

}  // namespace veska_camera

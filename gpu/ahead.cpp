// The device made ahead: on a cold start the driver starts slowly and compiles shaders when
// the device and the window pipeline are made. Both run on a thread of their own while the
// program reads its fonts and opens its window.
#include <mutex>
#include <optional>
#include <thread>

#include "gpu/internal.hpp"
#include "gpu/start_log.hpp"

namespace gpu {

struct Ahead {
    std::thread thread;
    Renderer r;  // the thread's own record, over the instance of the one it is taken into
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::mutex lock;
    std::optional<bool> transparent;  // the first window's, when it was said in time
    bool made = false;
    ~Ahead() {
        if (thread.joinable()) thread.join();
    }
};

void prepare(Renderer& r, VkFormat format) {
    if (!r.inst || r.device || r.ahead) return;
    auto ah = std::make_shared<Ahead>();
    ah->r = r;
    ah->format = format;
    ah->thread = std::thread([&ah = *ah] {
        ah.made = device_create(ah.r, VK_NULL_HANDLE);
        if (!ah.made) return;
        start_step("device");
        // The pipelines are kept in the record's tables for the targets of their formats: an
        // opaque window's, or a see-through window's and the pass that presents it.
        Target_State ts;
        ts.format = {ah.format, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
        {
            std::lock_guard hold(ah.lock);
            if (ah.transparent.value_or(false)) {
                ts.transparent = true;
                ts.format.format = see_through_format;
            }
            ah.transparent = ah.transparent.value_or(false);  // what is said after this comes too late
        }
        if (target_pipelines_create(ah.r, ts)) start_step("window pipeline");
        // Written while the program goes on to its first frame, so that the next program
        // finds them.
        pipeline_cache_save(ah.r);
    });
    r.ahead = std::move(ah);
}

void prepare_window(Renderer& r, bool transparent) {
    if (!r.ahead) return;
    std::lock_guard hold(r.ahead->lock);
    if (!r.ahead->transparent) r.ahead->transparent = transparent;
}

void prepare_take(Renderer& r) {
    prepare_take_for(r, VK_NULL_HANDLE);
}

void prepare_take_for(Renderer& r, VkSurfaceKHR surface) {
    if (!r.ahead) return;
    std::shared_ptr<Ahead> ah = std::move(r.ahead);
    ah->thread.join();
    Renderer& a = ah->r;
    if (!ah->made || r.device) {
        // Nothing to take: the caller makes its device as it would have with none ahead.
        if (a.device) device_destroy(a);
        return;
    }
    // What the caller's record gathered meanwhile stays (the validation layer counts into it,
    // from either thread); the device is the thread's.
    a.last_error = std::move(r.last_error);
    a.validation_errors = r.validation_errors;
    a.validation_warnings = r.validation_warnings;
    a.target_fault = r.target_fault;
    r = std::move(a);
    if (!surface) return;
    VkBool32 ok = VK_FALSE;
    if (r.vk.vkGetPhysicalDeviceSurfaceSupportKHR(r.phys, r.qfamily, surface, &ok) != VK_SUCCESS || !ok)
        device_destroy(r);  // made without a surface on a queue that cannot show this one
}

}  // namespace gpu

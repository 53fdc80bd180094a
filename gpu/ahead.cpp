// The device made ahead: on a cold start the driver starts slowly and compiles shaders when
// the device and the window pipeline are made. Both run on a thread of their own while the
// program reads its fonts and opens its window.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
    std::atomic<bool> done = false;    // the thread has nothing left to do
    std::atomic<bool> ending = false;  // the program ends: what comes after the device is skipped
    // The thread first spends this long as a driver slow to start would, not stopped by the
    // program's end (VESKA_SLOW_DEVICE_MS, for the tests of a build whose device is made too fast).
    std::chrono::milliseconds slow{0};
    ~Ahead() {
        if (thread.joinable()) thread.join();
    }
};

void prepare(Renderer& r, VkFormat format) {
    if (!r.inst || r.device || r.ahead) return;
    auto ah = std::make_shared<Ahead>();
    ah->r = r;
    ah->format = format;
    if (const char* slow = std::getenv("VESKA_SLOW_DEVICE_MS"))
        ah->slow = std::chrono::milliseconds(std::min(std::strtoull(slow, nullptr, 10), 60'000ull));
    ah->thread = std::thread([&ah = *ah] {
        struct Done {
            std::atomic<bool>& done;
            ~Done() { done.store(true, std::memory_order_release); }
        } done{ah.done};
        if (ah.slow.count() > 0) std::this_thread::sleep_for(ah.slow);
        ah.made = device_create(ah.r, VK_NULL_HANDLE);
        if (!ah.made) return;
        start_step("device");
        if (ah.ending.load(std::memory_order_acquire)) return;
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
        // finds them; not once the program ends, whose end could cut the write short.
        if (ah.ending.load(std::memory_order_acquire)) return;
        pipeline_cache_save(ah.r);
    });
    r.ahead = std::move(ah);
}

void prepare_window(Renderer& r, bool transparent) {
    if (!r.ahead) return;
    std::lock_guard hold(r.ahead->lock);
    if (!r.ahead->transparent) r.ahead->transparent = transparent;
}

bool prepare_running(const Renderer& r) {
    return r.ahead && !r.ahead->done.load(std::memory_order_acquire);
}

namespace {

// The threads left making their devices (see prepare_leave), never freed: their records keep
// the instance and the driver loaded, and what they hold stays reachable for leak checks.
std::vector<std::shared_ptr<Ahead>>& left_aheads() {
    static auto& left = *new std::vector<std::shared_ptr<Ahead>>;
    return left;
}

}  // namespace

bool prepare_leave(Renderer& r) {
    // The validation layer reports to the caller's record, which goes: that thread is waited for.
    if (!r.ahead || r.messenger) return false;
    r.ahead->ending.store(true, std::memory_order_release);
    if (r.ahead->done.load(std::memory_order_acquire)) return false;
    start_step("device left being made");
    left_aheads().push_back(std::move(r.ahead));
    end_beside_driver_at_exit();
    return true;
}

bool prepare_left_working() {
    bool working = false;
    for (auto& ah : left_aheads()) {
        if (!ah->done.load(std::memory_order_acquire))
            working = true;
        else if (ah->thread.joinable())
            ah->thread.join();  // done: no thread of ours is left while the exit goes on
    }
    return working;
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
    // The pages made meanwhile (the white one is the device's own) keep their numbers, their
    // texels still queued on the host until they come onto the device.
    for (std::size_t i = 1; i < r.pages.size(); ++i) {
        if (i >= a.pages.size()) a.pages.resize(i + 1);
        if (!a.pages[i].used) a.pages[i] = std::move(r.pages[i]);
    }
    for (Upload& u : r.uploads) {
        if (u.page != white_page && std::uint32_t(u.page) <= a.pages.size() &&
            !a.pages[std::uint32_t(u.page) - 1].image)
            a.uploads.push_back(u);
        else
            buffer_destroy(a, u.staging);
    }
    a.pages_made = std::max(a.pages_made, r.pages_made);
    r.pages.clear();
    r.uploads.clear();
    r = std::move(a);
    if (!early_pages_realize(r)) fail(r, "the pages made before the device could not all come onto it");
    if (!surface) return;
    VkBool32 ok = VK_FALSE;
    if (r.vk.vkGetPhysicalDeviceSurfaceSupportKHR(r.phys, r.qfamily, surface, &ok) != VK_SUCCESS || !ok)
        device_destroy(r);  // made without a surface on a queue that cannot show this one
}

}  // namespace gpu

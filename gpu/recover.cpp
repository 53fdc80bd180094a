// The device rebuilt after a loss, with every target in its old slot.
#include "gpu/internal.hpp"

namespace gpu {

bool recover(Renderer& r) {
    if (!r.inst) return false;
    struct Kept {
        bool used = false, offscreen = false, transparent = false;
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        std::array<std::uint32_t, 2> size_px{};
    };
    std::array<Kept, max_targets> kept{};
    for (std::size_t i = 0; i < max_targets; ++i) {
        Target_State& ts = r.targets[i];
        if (!ts.used) continue;
        kept[i] = {true, ts.offscreen, ts.transparent, ts.surface, ts.size_px};
        ts.surface = VK_NULL_HANDLE;  // the window surface outlives the device
    }
    if (r.device)
        device_destroy(r);
    else
        for (Target_State& ts : r.targets) ts = {};
    auto keep_all = [&] {
        for (std::size_t i = 0; i < max_targets; ++i) {
            if (!kept[i].used) continue;
            Target_State& ts = r.targets[i];
            ts = {};
            ts.used = true;
            ts.offscreen = kept[i].offscreen;
            ts.transparent = kept[i].transparent;
            ts.surface = kept[i].surface;
            ts.size_px = kept[i].size_px;
        }
    };
    keep_all();
    VkSurfaceKHR any = VK_NULL_HANDLE;
    for (const Kept& k : kept)
        if (k.used && k.surface) any = any ? any : k.surface;
    if (!device_create(r, any)) {
        r.recoveries_failed += 1;
        for (Target_State& ts : r.targets)
            if (ts.used) ts.lost = true;
        return false;
    }
    for (std::size_t i = 0; i < max_targets; ++i) {
        if (!kept[i].used) continue;
        // A target that cannot be made again loses its slot; drawing to it is an error.
        (void)target_finish(r, i);
    }
    r.lost = false;
    r.lost_logged = false;
    r.recoveries_failed = 0;
    r.generation += 1;
    return true;
}

}  // namespace gpu

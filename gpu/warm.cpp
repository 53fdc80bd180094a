// The other kind of window's shaders, for the programs that come after. Some drivers
// (lavapipe) compile a pipeline's shaders only when it first draws, and keep them in their
// own shader cache only then: a see-through window's scene is drawn by the pipeline an
// opaque window has, but its backdrop blur and the pass presenting it to the surface are
// its own. So the first program after an install or a driver update (no usable pipeline
// cache file was found) whose window is opaque draws, once its first frame is shown, a
// small see-through scene with a backdrop blur as a window of its surface's format would,
// on a device and a thread of its own; the next program with a see-through window finds
// those shaders compiled. A program that goes first waits for it as it ends.
#include <thread>

#include "gpu/internal.hpp"

namespace gpu {

struct Warm {
    std::thread thread;
    Renderer r;  // the thread's own record and device, over the instance of the one it serves
    std::uint32_t made = 0;
    ~Warm() {
        if (thread.joinable()) thread.join();
    }
};

namespace {

// The validation layer counts what it finds into the record of the renderer served.
void warm_draw(Warm& w, VkFormat format) {
    Renderer& r = w.r;
    if (!device_create(r, VK_NULL_HANDLE)) return;
    constexpr std::uint32_t side = 16;
    if (auto t = offscreen_target_add(r, {side, side}, true, format)) {
        std::vector<Cmd> cmds{Quad{.rect = {0, 0, side, side}, .color = {0.2f, 0.4f, 0.8f, 0.5f}, .radius = 4},
                              Backdrop{.rect = {2, 2, side - 4, side - 4}, .blur = 10}};
        render(r, *t, cmds, {0, 0, 0, 0}, {});
    }
    w.made = r.cache.compiled + r.cache.found;
    device_destroy(r);  // waits for the draw
}

}  // namespace

void warm_other_windows(Renderer& r, const Target_State& shown) {
    if (r.warm || !r.inst || shown.offscreen || shown.transparent) return;
    if (r.cache.path.empty() || r.cache.loaded != 0) return;  // not the first program, or nowhere to remember
    auto w = std::make_shared<Warm>();
    Renderer& wr = w->r;
    wr.lib = r.lib;
    wr.vk = r.vk;
    wr.inst = r.inst;
    wr.instance_version = r.instance_version;
    wr.validation = r.validation;
    wr.has_surface_caps2 = r.has_surface_caps2;
    w->thread = std::thread([&w = *w] { warm_draw(w, see_through_format); });
    r.warm = std::move(w);
}

std::uint32_t warm_wait(Renderer& r) {
    if (!r.warm) return 0;
    if (r.warm->thread.joinable()) r.warm->thread.join();
    return r.warm->made;
}

}  // namespace gpu

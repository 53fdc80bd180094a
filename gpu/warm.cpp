// The shaders of what other programs draw, for the programs that come after. Some drivers
// (lavapipe) compile a pipeline's shaders only when it first draws, for the formats and
// samplers of the pages it draws from, and keep them in their own shader cache only then.
// So a program of a device and driver whose warm-up was never finished (after an install
// or a driver update: no mark beside the pipeline cache file), once its first frame is
// shown, draws on a device and a thread of its own a small see-through scene of every kind
// of page (glyphs, an icon atlas, a picture with its mips) with a backdrop blur, in the
// formats a window has (a see-through window's scene is drawn by the pipeline an opaque
// window has; its blur and the pass presenting it are its own), and samples an image of
// each size the blur's images are made at (the driver compiles the code sampling an image
// for its exact size, and every window's blur draws at one of those few sizes; a
// see-through window's scene is read from a buffer, not sampled): the programs after it,
// whatever they show and at whatever window size, find those shaders compiled.
// The work goes in small steps (the scene, then each size on its own), and a program that
// ends meanwhile waits only for the step under way: what was drawn stays in the driver's
// cache, and since the mark is written only once every step is done, the next program
// draws the rest (the steps done before cost it little, their shaders found compiled).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "gpu/internal.hpp"

namespace gpu {

struct Warm {
    std::thread thread;
    Renderer r;  // the thread's own record and device, over the instance of the one it serves
    std::string mark;                // written once every step is done
    std::atomic<bool> stop = false;  // the program ends: no step after the one under way
    std::uint32_t made = 0;
    bool finished = false;  // every step was done
    ~Warm() {
        if (thread.joinable()) thread.join();
    }
};

namespace {

// The validation layer counts what it finds into the record of the renderer served.
void warm_draw(Warm& w, VkFormat format) {
    Renderer& r = w.r;
    if (w.stop || !device_create(r, VK_NULL_HANDLE)) return;
    // Sizes that are not powers of two as well as ones that are: some drivers sample the two
    // with different code. The blur works at a quarter of the scene's size.
    constexpr std::uint32_t w_px = 60, h_px = 36, side = 16;
    auto t = offscreen_target_add(r, {w_px, h_px}, true, format);
    Page glyphs = atlas_create(r, Page_Format::Alpha8, {side, side});
    Page icons = atlas_create(r, Page_Format::RGBA8, {side, side});
    Page square = picture_create(r, {side, side});
    Page oblong = picture_create(r, {side + 4, side - 4});
    bool done = false;
    if (t && glyphs != no_page && icons != no_page && square != no_page && oblong != no_page && !w.stop) {
        std::vector<std::uint8_t> ink(side * side * 4, 0x80);
        atlas_upload(r, glyphs, 0, 0, side, side, std::span(ink).first(side * side));
        atlas_upload(r, icons, 0, 0, side, side, ink);
        atlas_upload(r, square, 0, 0, side, side, ink);
        atlas_upload(r, oblong, 0, 0, side + 4, side - 4, std::span(ink).first((side + 4) * (side - 4) * 4));
        constexpr Vec4 all{0, 0, w_px, h_px}, uv{0, 0, 1, 1}, ink_colour{0.2f, 0.4f, 0.8f, 0.5f};
        std::vector<Cmd> cmds{Quad{.rect = all, .color = ink_colour, .radius = 4},
                              Backdrop{.rect = {2, 2, w_px - 4, h_px - 4}, .blur = 10},
                              Shadow{.rect = all, .radius = 2, .blur = 4, .color = ink_colour},
                              Glyph{.rect = all, .uv = uv, .page = glyphs, .color = ink_colour},
                              Image{.rect = all, .uv = uv, .page = icons},
                              Image{.rect = all, .uv = uv, .page = square, .radius = 3},
                              Image{.rect = all, .uv = uv, .page = oblong, .radius = 3}};
        // Each kind is drawn on its own (the driver compiles a draw's code for the page it
        // samples) and waited for before the next step, so a stop waits for one of them.
        done = true;
        for (const Cmd& cmd : cmds) {
            if (!done || w.stop) break;
            done = render(r, *t, std::span(&cmd, 1), {0, 0, 0, 0}, {}) == Render_Result::OK &&
                   r.vk.vkDeviceWaitIdle(r.device) == VK_SUCCESS;
        }
        for (const VkExtent2D& size : blur_image_sizes()) {
            if (!done || w.stop) break;
            done = blur_sample_sizes(r, std::span(&size, 1));
        }
    }
    w.finished = done && !w.stop;
    w.made = r.cache.compiled + r.cache.found;
    device_destroy(r);  // waits for the draw
    if (w.finished) cache_folder_write(w.mark, {});
}

}  // namespace

std::string warm_mark(const std::string& cache_path) {
    if (cache_path.empty()) return {};
    std::string_view base(cache_path);
    if (base.ends_with(".cache")) base.remove_suffix(6);
    return std::string(base) + ".warm";
}

void warm_start(Renderer& r, const Target_State& shown) {
    if (r.warm || !r.inst || shown.offscreen) return;
    std::string mark = warm_mark(r.cache.path);
    if (mark.empty() || ::access(mark.c_str(), F_OK) == 0) return;  // nowhere to remember, or done before
    auto w = std::make_shared<Warm>();
    w->mark = std::move(mark);
    Renderer& wr = w->r;
    wr.lib = r.lib;
    wr.vk = r.vk;
    wr.inst = r.inst;
    wr.instance_version = r.instance_version;
    wr.validation = r.validation;
    wr.has_surface_caps2 = r.has_surface_caps2;
    w->thread = std::thread([&w = *w] {
        pthread_setname_np(pthread_self(), "veska-warm");  // told apart from the program's own threads
        warm_draw(w, see_through_format);
    });
    r.warm = std::move(w);
}

std::uint32_t warm_wait(Renderer& r) {
    if (!r.warm) return 0;
    if (r.warm->thread.joinable()) r.warm->thread.join();
    return r.warm->made;
}

bool warm_stop(Renderer& r) {
    if (!r.warm) return false;
    r.warm->stop = true;
    warm_wait(r);
    return r.warm->finished;
}

}  // namespace gpu

// The shaders of what other programs draw, for the programs that come after. Some drivers
// (lavapipe) compile a pipeline's shaders only when it first draws, for the formats and
// samplers of the pages it draws from, and keep them in their own shader cache only then.
// So a program of a device and driver whose warm-up was never finished (after an install
// or a driver update: no mark beside the pipeline cache file), at its first idle moment
// once the device has presented its first frame, starts the warm-up helper
// (tanvo-gpu-warm), which draws on a device of its own a small see-through scene of every
// kind of page (glyphs, an icon atlas, a picture with its mips) with a backdrop blur, in
// the formats a window has (a see-through window's scene is drawn by the pipeline an
// opaque window has; its blur and the pass presenting it are its own), and samples an
// image of each size the blur's images are made at (the driver compiles the code sampling
// an image for its exact size, and every window's blur draws at one of those few sizes; a
// see-through window's scene is read from a buffer, not sampled): the programs after it,
// whatever they show and at whatever window size, find those shaders compiled. A program
// closed before then starts none, and the next program takes it on.
// The helper is a process of its own, started detached, so the program that started it
// ends when its window closes: a shader compile under way (lavapipe's first blur takes
// some 400 ms) cannot be interrupted, and a thread left in the driver while its process
// exits is not safe. One runs at a time: the program takes the lock file beside the
// pipeline cache file and hands it to the helper, which holds it until it ends. The mark
// is written once every step is done, so a helper that was killed leaves none, and the
// next program starts another (the steps done before cost it little, their shaders found
// compiled).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "gpu/internal.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"

namespace gpu {

namespace {

// The descriptor the helper gets the lock at.
constexpr int handed_lock_fd = 3;

// The lock file opened (made when missing) and locked, without waiting unless `wait`; -1
// when another holds it (or it can't be made).
int lock_take(const std::string& path, bool wait) {
    if (path.empty() || !cache_folders_made(path.substr(0, path.rfind('/')))) return -1;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int res;
    while ((res = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (res != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The helper's program: TANVO_GPU_WARM when set (empty: none), else the one of the install
// the running program belongs to; empty when there is none.
std::string helper_program() {
    if (const char* env = std::getenv("TANVO_GPU_WARM")) return env;
    std::string installed = prefix::helper(prefix::gpu_warm);
    return ::access(installed.c_str(), X_OK) == 0 ? installed : std::string();
}

// Every step on `r`'s device; whether every one was done.
bool warm_draw(Renderer& r, VkFormat format) {
    // Sizes that are not powers of two as well as ones that are: some drivers sample the two
    // with different code. The blur works at a quarter of the scene's size.
    constexpr std::uint32_t w_px = 60, h_px = 36, side = 16;
    auto t = offscreen_target_add(r, {w_px, h_px}, true, format);
    Page glyphs = atlas_create(r, Page_Format::Alpha8, {side, side});
    Page icons = atlas_create(r, Page_Format::RGBA8, {side, side});
    Page square = picture_create(r, {side, side});
    Page oblong = picture_create(r, {side + 4, side - 4});
    if (!t || glyphs == no_page || icons == no_page || square == no_page || oblong == no_page) return false;
    std::vector<std::uint8_t> ink(side * side * 4, 0x80);
    atlas_upload(r, glyphs, 0, 0, side, side, std::span(ink).first(side * side));
    atlas_upload(r, icons, 0, 0, side, side, ink);
    atlas_upload(r, square, 0, 0, side, side, ink);
    atlas_upload(r, oblong, 0, 0, side + 4, side - 4, std::span(ink).first((side + 4) * (side - 4) * 4));
    constexpr Vec4 all{0, 0, w_px, h_px}, uv{0, 0, 1, 1}, ink_colour{0.2f, 0.4f, 0.8f, 0.5f};
    const Cmd cmds[] = {Quad{.rect = all, .color = ink_colour, .radius = 4},
                        Backdrop{.rect = {2, 2, w_px - 4, h_px - 4}, .blur = 10},
                        Shadow{.rect = all, .radius = 2, .blur = 4, .color = ink_colour},
                        Glyph{.rect = all, .uv = uv, .page = glyphs, .color = ink_colour},
                        Image{.rect = all, .uv = uv, .page = icons},
                        Image{.rect = all, .uv = uv, .page = square, .radius = 3},
                        Image{.rect = all, .uv = uv, .page = oblong, .radius = 3}};
    // Each kind is drawn on its own (the driver compiles a draw's code for the page it
    // samples) and waited for before the next, so what a helper killed meanwhile drew is in
    // the driver's cache.
    for (const Cmd& cmd : cmds)
        if (render(r, *t, std::span(&cmd, 1), {0, 0, 0, 0}, {}) != Render_Result::OK ||
            r.vk.vkDeviceWaitIdle(r.device) != VK_SUCCESS)
            return false;
    for (const VkExtent2D& size : blur_image_sizes())
        if (!blur_sample_sizes(r, std::span(&size, 1))) return false;
    return true;
}

}  // namespace

std::string warm_mark(const std::string& cache_path) {
    if (cache_path.empty()) return {};
    std::string_view base(cache_path);
    if (base.ends_with(".cache")) base.remove_suffix(6);
    return std::string(base) + ".warm";
}

std::string warm_lock(const std::string& cache_path) {
    std::string mark = warm_mark(cache_path);
    return mark.empty() ? mark : mark + ".lock";
}

void idle(Renderer& r) {
    if (r.warm_looked || !r.inst) return;
    // Not while the device still draws a window's frame shown from memory (a software driver
    // compiling that frame's shaders): the helper's compiles would slow that draw, and a
    // window closed meanwhile would have its program's end wait for the helper's start.
    bool shown = false;
    for (const Target_State& ts : r.targets) {
        if (!ts.used || ts.offscreen) continue;
        if (ts.held) return;
        shown = shown || ts.presents > 0;
    }
    if (shown) warm_start(r);
}

void warm_start(Renderer& r) {
    if (r.warm_looked) return;
    r.warm_looked = true;
    std::string mark = warm_mark(r.cache.path);
    if (mark.empty() || ::access(mark.c_str(), F_OK) == 0) return;  // nowhere to remember, or done before
    std::string program = helper_program();
    if (program.empty()) return;
    int lock = lock_take(warm_lock(r.cache.path), false);
    if (lock < 0) return;  // another program's helper is under way
    // Its own session, so the end of this program's group does not end it; no output, so
    // nobody reading this program's output to its end waits for the helper's.
    spawn::Options o{.argv = {program, "--locked"},
                     .out = spawn::Output::Null,
                     .err = spawn::Output::Null,
                     .new_session = true,
                     .give_fds = {{lock, handed_lock_fd}}};
    r.warm_started = spawn::start_detached(o).has_value();
    ::close(lock);  // the helper holds it now
}

bool warm_wait(Renderer& r) {
    if (!r.warm_started) return false;
    int lock = lock_take(warm_lock(r.cache.path), true);
    if (lock >= 0) ::close(lock);
    return true;
}

const char* name(Warm_Result w) {
    static constexpr const char* names[] = {"done", "done before", "another is under way", "failed"};
    auto i = std::size_t(w);
    return i < std::size(names) ? names[i] : "?";
}

Warm_Result warm_run(Renderer& r, bool locked) {
    if (!device_create(r, VK_NULL_HANDLE)) return Warm_Result::Failed;
    std::string mark = warm_mark(r.cache.path);
    if (mark.empty()) return Warm_Result::Failed;  // nowhere to remember it
    int lock = locked ? handed_lock_fd : lock_take(warm_lock(r.cache.path), false);
    if (locked && ::flock(lock, LOCK_EX | LOCK_NB) != 0) return Warm_Result::Failed;  // nothing handed over
    if (lock < 0) return Warm_Result::Busy;
    if (::access(mark.c_str(), F_OK) == 0) return Warm_Result::Done_Before;
    bool done = warm_draw(r, see_through_format);
    device_destroy(r);  // waits for the draw, and writes the pipeline cache
    if (!done || !cache_folder_write(mark, {})) return Warm_Result::Failed;
    return Warm_Result::Done;
}

}  // namespace gpu

// GPU mode of the video helper: libmpv's OpenGL renderer on a surfaceless EGL display of
// a DRM render node, drawing into GBM buffers the player imports as DMA-BUFs, one native
// fence per picture. Everything here runs on the render thread except `gpu_done`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

struct mpv_handle;
struct mpv_render_context;

namespace videohelper {

// One exported buffer. The handles are GBM's, EGL's and OpenGL's.
struct Buf {
    bool used = false;
    bool busy = false;  // the player may be showing it: not drawn into until "done"
    int id = 0;
    int w = 0, h = 0;
    void* bo = nullptr;
    void* img = nullptr;
    unsigned tex = 0, fbo = 0;
};

inline constexpr std::size_t max_bufs = 16;
inline constexpr int bufs_per_size = 4;

struct Buf_Table {
    std::array<Buf, max_bufs> bufs{};
    int next_id = 1;  // never reused
};

// What choosing a buffer does to the outside: making, freeing, announcing and forgetting.
// The GPU fills it with GBM and EGL; the tests with a fake.
struct Buf_Ops {
    bool (*make)(Buf& b, int w, int h, void* ctx) = nullptr;  // fills the handles
    void (*release)(Buf& b, void* ctx) = nullptr;
    void (*tell)(const Buf& b, void* ctx) = nullptr;  // "buffer" with its descriptor
    void (*forget)(int id, void* ctx) = nullptr;      // "forget"
    void* ctx = nullptr;
};

// The buffer to draw the next w × h picture into, marked busy; nullptr when it is to be
// drawn where nobody sees it (the size's four buffers all busy, or none could be made).
// Free buffers of other sizes are forgotten and freed; busy ones wait for a later pass.
Buf* buf_choose(Buf_Table& t, int w, int h, const Buf_Ops& ops);
// "done" with a buffer id: it may be drawn into again.
void buf_release(Buf_Table& t, int id);
// Frees every buffer without a message (shutdown).
void buf_free_all(Buf_Table& t, const Buf_Ops& ops);

struct Gpu_Params {
    std::string node;
    std::uint32_t fourcc = 0;
    std::vector<std::uint64_t> mods;
};

// Starts GPU mode and makes libmpv's render context; the failure is the reason the
// player is told.
std::expected<mpv_render_context*, std::string> gpu_start(mpv_handle* mpv, const Gpu_Params& p);
// Draws the next picture at w × h (64 × 36 when the size is unusable) and sends "buffer",
// "forget" and "gpu-frame" as they fall due; with `thumb` set, also the still of it into
// `slot0` ("thumb").
void gpu_draw(mpv_render_context* rc, int w, int h, bool thumb, std::uint8_t* slot0, std::size_t slot_bytes);
void gpu_done(int id);
void gpu_stop(mpv_render_context* rc);

// Whether `word` is a whole word of a space-separated list.
bool has_word(const char* list, const char* word);

}  // namespace videohelper

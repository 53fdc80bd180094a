// Frames from the helper: copied slots written into a canvas and handed straight back, GPU
// buffers imported as canvases (or refused, which switches the process to copied frames)
// and handed back once the GPU no longer reads them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <format>

#include "apps/veska_videos/player/player.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_videos {

namespace {

// The longest side taken from the helper. At 8,192 by 8,192 with four bytes a texel a frame is
// 268,435,456 bytes, far from overflowing the 64-bit sizes used here.
constexpr std::int64_t side_max = 8192;

bool said_copied = false;   // the copied-frames reason is printed once per process
bool said_refused = false;  // so is a refused buffer's

// A handle of 0 means no canvas. Any other handle is looked up again, since the host may no longer
// have its canvas.
bool alive(const State& s, std::uint32_t c) {
    return c != 0 && veska::canvas_entry(s.gpu.host, c) != nullptr;
}

// Opens the present file again with copied frames. The flag is set first, so buffer_in refuses
// further buffers without coming back here, and reset_file does not clear it. The position and
// path are copied out because open resets both.
void reopen_copied(State& s, Cmd& out) {
    s.frames_copied = true;
    if (!s.path.empty()) {
        const double at = s.pos;
        const std::string path = s.path;
        out = open(s, path);
        // The new helper carries on where the refused one was.
        if (at > 0 && s.player) player_send(s, {"seek", std::format("{:.3f}", at), "absolute+exact"});
    }
}

}  // namespace

// Tells whether the GPU may still be reading a buffer, by following its canvas to the page, then
// to the target and frame that last read it, and asking that frame's fence. Page and target
// numbers start at 1, with 0 for none. Where the chain breaks there is no read to wait for, and
// the answer is false.
bool gpu_reading(const State& s, const Buf& b) {
    const veska::Canvas_Entry* e = veska::canvas_entry(s.gpu.host, b.canvas);
    gpu::Renderer* r = s.gpu.host ? s.gpu.host->r : nullptr;
    if (!e || !e->imported || !r || !r->device) return false;
    const auto page = static_cast<std::uint32_t>(e->page);
    if (page == 0 || page > r->pages.size()) return false;
    const gpu::Page_State& ps = r->pages[page - 1];
    const auto target = static_cast<std::uint32_t>(ps.read_target);
    if (!ps.used || !ps.imported || ps.read_serial == 0 || target < 1 || target > gpu::max_targets || ps.read_slot > 1)
        return false;
    const gpu::Target_State& t = r->targets[target - 1];
    if (!t.used) return false;
    const gpu::Frame& f = t.frames[ps.read_slot];
    // A different serial means the slot has gone to another frame, whose fence says nothing about
    // this read. Any status but VK_SUCCESS counts as still reading.
    return f.serial == ps.read_serial && f.fence != VK_NULL_HANDLE &&
           r->vk.vkGetFenceStatus(r->device, f.fence) != VK_SUCCESS;
}

void frames_said(State& s, std::span<const std::string> f) {
    s.frames_gpu = f.size() >= 2 && f[1] == "gpu";
    if (const char* d = std::getenv("TANVO_VIDEOS_DEBUG"); d && *d)
        std::fprintf(stderr, "tanvo-videos: frames %s\n", f.size() >= 2 ? f[1].c_str() : "?");
    if (!s.frames_gpu && f.size() >= 3 && !said_copied) {
        said_copied = true;
        std::fprintf(stderr, "tanvo-videos: the frames are copied: %s\n", f[2].c_str());
    }
    s.size_sent = {0, 0};
    size_send(s);
}

// Copies one frame from the shared memory into the canvas. The slot is handed back at the end
// whether or not the frame was used, or the helper would be left without it; its text is returned
// just as it came.
void frame_in(State& s, std::string_view slot_text, std::int64_t w, std::int64_t h, std::int64_t stride) {
    const std::int64_t slot = field_number(slot_text);
    // Sizes from the helper are bounded before anything is multiplied: a side of at most
    // 8,192, rows of exactly four bytes a texel, a frame within its own slot and the memory.
    const bool fits = s.player && w >= 1 && h >= 1 && w <= side_max && h <= side_max && stride == w * 4 && slot >= 0 &&
                      slot <= 2 && std::size_t(stride) * std::size_t(h) <= slot_bytes &&
                      std::size_t(slot) * slot_bytes + std::size_t(stride) * std::size_t(h) <= s.player->frames_size;
    if (fits && s.gpu_ok && s.gpu.host) {
        // The canvas is kept while the frame size stays the same and made anew when it changes. If
        // that fails, the old picture is gone too, so has_frame is cleared.
        if (!(alive(s, s.copy_canvas) && s.copy_size == std::array<std::int64_t, 2>{w, h})) {
            if (alive(s, s.copy_canvas)) veska::canvas_destroy(s.gpu.host, s.copy_canvas);
            s.copy_canvas = veska::canvas_create(s.gpu.host, w, h);
            s.copy_size = {w, h};
            if (s.copy_canvas == 0) {
                s.frame_canvas = 0;
                s.has_frame = false;
            }
        }
        // Slots lie one after another, so slot 2 starts at twice slot_bytes.
        const std::uint8_t* px = s.player->frames + std::size_t(slot) * slot_bytes;
        if (s.copy_canvas != 0) {
            if (!s.paused) thumb_take(s, px, std::size_t(stride) * std::size_t(h), w, h);
            std::span<std::uint8_t> area = veska::canvas_write_begin(s.gpu.host, s.copy_canvas, w, h);
            if (!area.empty()) {
                std::memcpy(area.data(), px, std::min(area.size(), std::size_t(stride) * std::size_t(h)));
                veska::canvas_write_end(s.gpu.host, s.copy_canvas);
                s.frame_canvas = s.copy_canvas;
                s.has_frame = true;
            }
        }
    }
    player_send(s, {"done", slot_text});
}

// Returns why a buffer cannot be imported, or an empty string if it can. The size is checked
// before the stride, so w * 4 is computed only for a bounded width: 1920 texels need a stride of
// at least 7680.
std::string buffer_refusal(std::int64_t w, std::int64_t h, std::uint32_t fourcc, std::int64_t stride,
                           std::int64_t limit, bool import_ok) {
    if (!import_ok) return "this device cannot import buffers from other processes";
    if (fourcc != 0x34325241 && fourcc != 0x34325258 && fourcc != 0x34324241 && fourcc != 0x34324258)
        return std::format("fourcc {:08x} is not one of the four single-plane 8-bit formats", fourcc);
    if (w <= 0 || h <= 0 || w > limit || h > limit)
        return std::format("{} x {} cannot be imported (the limit is {})", w, h, limit);
    if (stride < w * 4) return std::format("a stride of {} cannot hold {} texels of 4 bytes", stride, w);
    return {};
}

// Imports a buffer as a canvas and owns fd: each path closes it, the import included. The caller
// must pass at least eight fields, as f[1] to f[7] are read. Any refusal past the first check
// turns to copied frames and opens the file again.
Cmd buffer_in(State& s, std::span<const std::string> f, int fd) {
    Cmd out;
    // Once copied frames are chosen every buffer is refused as it comes, without opening the
    // file again: a helper that keeps sending them must not restart the player each time.
    if (!s.gpu_ok || s.frames_copied) {
        ::close(fd);
        return out;
    }
    const std::int64_t id = field_number(f[1]), w = field_number(f[2]), h = field_number(f[3]);
    const auto fourcc = static_cast<std::uint32_t>(field_number(f[4]));
    const auto modifier = static_cast<std::uint64_t>(field_number(f[5]));
    const std::int64_t offset = field_number(f[6]), stride = field_number(f[7]);
    gpu::Renderer* r = s.gpu.host ? s.gpu.host->r : nullptr;
    const bool import_ok = r && r->device && r->dmabuf.caps.import_ok;
    const std::int64_t limit = r ? std::int64_t(r->max_image_dim) : side_max;
    std::string why = buffer_refusal(w, h, fourcc, stride, std::min(limit, side_max), import_ok);
    std::uint32_t canvas = 0;
    if (why.empty() && offset >= 0 && stride <= INT32_MAX && offset <= INT32_MAX) {
        const gpu::Page page = gpu::dmabuf_import(*r, fd, fourcc, std::uint32_t(w), std::uint32_t(h),
                                                  std::uint32_t(stride), std::uint32_t(offset), modifier);
        if (page != gpu::Page{}) {
            veska::Canvas_Host& host = *s.gpu.host;
            // A free entry is used again before the list grows. The canvas handle is the entry's
            // index plus one, which leaves 0 to mean none.
            auto slot = std::ranges::find_if(host.entries, [](const veska::Canvas_Entry& e) { return !e.used; });
            if (slot == host.entries.end()) slot = host.entries.insert(host.entries.end(), veska::Canvas_Entry{});
            slot->used = true;
            slot->lost = false;
            slot->size = {w, h};
            slot->version = 1;
            slot->made = ++host.made;
            slot->page = page;
            slot->imported = true;
            canvas = std::uint32_t(slot - host.entries.begin()) + 1;
        } else {
            why = "-";  // the renderer has said why
        }
    } else if (why.empty()) {
        why = std::format("an offset of {} cannot be used", offset);
    }
    ::close(fd);
    if (canvas != 0) {
        s.bufs.push_back({id, canvas, false, false});
        return out;
    }
    if (why != "-" && !said_refused) {
        said_refused = true;
        std::fprintf(stderr, "gpu: a GPU buffer could not be imported, so its frames will be copied instead: %s\n",
                     why.c_str());
    }
    reopen_copied(s, out);
    return out;
}

// Shows an imported buffer. A frame for an unknown buffer is answered with "done" at once, so the
// helper can use it again. A descriptor that comes along is a fence for the page and is either
// given to the import or closed here.
void gpu_frame_in(State& s, std::span<const std::string> f, int fd) {
    const std::int64_t id = field_number(f[1]);
    auto b = std::ranges::find(s.bufs, id, &Buf::id);
    if (id == 0 || b == s.bufs.end() || !s.gpu_ok) {
        if (fd >= 0) ::close(fd);
        player_send(s, {"done", std::to_string(id)});
        return;
    }
    if (fd >= 0) {
        veska::Canvas_Entry* e = veska::canvas_entry(s.gpu.host, b->canvas);
        gpu::Renderer* r = s.gpu.host ? s.gpu.host->r : nullptr;
        if (e && e->imported && r && r->device && r->dmabuf.caps.import_ok)
            gpu::dmabuf_fence_import(*r, e->page, fd);  // takes the descriptor
        else
            ::close(fd);
    }
    if (id != s.buf_shown) {
        // The buffer shown until now is only marked. bufs_hand_back returns it once the GPU has
        // finished with it.
        if (auto old = std::ranges::find(s.bufs, s.buf_shown, &Buf::id); old != s.bufs.end()) old->release = true;
        s.buf_shown = id;
    }
    b = std::ranges::find(s.bufs, id, &Buf::id);
    // A buffer can be shown again while it waits to be returned; without this it would go back to
    // the helper after the next change of picture by a stale mark.
    b->release = false;
    s.frame_canvas = b->canvas;
    s.has_frame = true;
    bufs_hand_back(s);
    // One thumbnail request is out at a time, at least thumb_every_ms after the last thumbnail,
    // and none while paused.
    if (!s.paused && !s.thumb_asked && now_ms() - s.thumb_at >= thumb_every_ms) {
        s.thumb_asked = true;
        player_send(s, {"thumb"});
    }
}

// The helper has dropped this buffer. Its canvas may still be on screen or being read, so it is
// only marked here and destroyed by bufs_hand_back when neither holds.
void forget_in(State& s, std::int64_t id) {
    auto b = std::ranges::find(s.bufs, id, &Buf::id);
    if (id == 0 || b == s.bufs.end()) return;
    b->forgotten = true;
    bufs_hand_back(s);
}

// Goes through the buffers that are released or forgotten and neither shown nor being read. A
// released one is answered with "done" and stays in the list for its next frame; a forgotten one
// gets no answer, and its canvas is destroyed. Buffers still busy wait for a later call, such as
// the one from Bufs_Tick.
void bufs_hand_back(State& s) {
    for (std::size_t i = 0; i < s.bufs.size();) {
        Buf& b = s.bufs[i];
        if ((!b.release && !b.forgotten) || b.id == s.buf_shown || (s.buf_reading && s.buf_reading(s, b))) {
            ++i;
            continue;
        }
        if (!b.forgotten) {
            player_send(s, {"done", std::to_string(b.id)});
            b.release = false;
            ++i;
            continue;
        }
        veska::canvas_destroy(s.gpu.host, b.canvas);
        // The index stays where it is, because the next buffer has moved into this place.
        s.bufs.erase(s.bufs.begin() + std::ptrdiff_t(i));
    }
}

}  // namespace veska_videos

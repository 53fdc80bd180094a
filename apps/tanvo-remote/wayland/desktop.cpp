/*
 * Acts as a Wayland client that learns the compositor's outputs, copies one of them into shared
 * memory frame by frame, and plays input events into a virtual pointer and keyboard. The state
 * sits in one heap-allocated Desktop, whose address the listeners hold, so it must not move.
 * connect_desktop comes first; after that pump runs the listeners, and the other calls read what
 * these left behind. A frame goes from request_frame through cf_buffer and a copy request to
 * cf_ready or cf_failed, and drop_frame ends it. Output changes only raise a flag here, and
 * reselect_output acts on it.
 */
#include "apps/tanvo-remote/wayland/desktop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace remote {

struct Desktop;
namespace {
// A listener gets a single pointer back, so this pairs the Desktop with the slot the event is for.
struct Slot_Ref {
    Desktop* d;
    int index;
};
}  // namespace

struct Desktop {
    std::array<Slot_Ref, 8> refs{};  // what the output listeners are given
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    zwlr_virtual_pointer_manager_v1* pointer_manager = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;
    zxdg_output_manager_v1* xdg_outputs = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;

    std::array<Output_Slot, 8> outs;
    // used never falls: a removed output leaves a free slot below it, so the indices of the others
    // stay valid. announced also counts outputs that found no free slot.
    int used = 0, announced = 0, cur = 0;
    // The name reselect_output looks for first.
    std::string want;
    bool changed = false;
    Size screen{1920, 1080};
    // The layout is the box around the outputs in logical units; the offset is the captured
    // output's corner measured from the corner of that box.
    int layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0;
    int offset_x = 0, offset_y = 0;

    // The buffer outlives a frame and is used again while the compositor asks for the same size
    // and format.
    Capture cap;
    zwlr_screencopy_frame_v1* frame = nullptr;
    Input_State input;
    bool kbdlog = false, capdbg = false;
};

// Objects go before the managers they came from, and the display goes last because the destroy
// requests travel through it. Null members are skipped, so a Desktop that got only some of the
// globals can be freed too.
void Desktop_Deleter::operator()(Desktop* d) const {
    if (!d) return;
    if (d->frame) zwlr_screencopy_frame_v1_destroy(d->frame);
    if (d->cap.buffer) wl_buffer_destroy(static_cast<wl_buffer*>(d->cap.buffer));
    if (d->cap.data) ::munmap(d->cap.data, d->cap.size);
    if (d->cap.fd >= 0) ::close(d->cap.fd);
    if (d->keyboard) zwp_virtual_keyboard_v1_destroy(d->keyboard);
    if (d->pointer) zwlr_virtual_pointer_v1_destroy(d->pointer);
    for (Output_Slot& s : d->outs) {
        if (s.xo) zxdg_output_v1_destroy(static_cast<zxdg_output_v1*>(s.xo));
        if (s.wl) wl_output_destroy(static_cast<wl_output*>(s.wl));
    }
    if (d->xdg_outputs) zxdg_output_manager_v1_destroy(d->xdg_outputs);
    if (d->keyboard_manager) zwp_virtual_keyboard_manager_v1_destroy(d->keyboard_manager);
    if (d->pointer_manager) zwlr_virtual_pointer_manager_v1_destroy(d->pointer_manager);
    if (d->screencopy) zwlr_screencopy_manager_v1_destroy(d->screencopy);
    if (d->shm) wl_shm_destroy(d->shm);
    if (d->seat) wl_seat_destroy(d->seat);
    if (d->registry) wl_registry_destroy(d->registry);
    if (d->display) wl_display_disconnect(d->display);
    delete d;
}

namespace {

std::uint32_t now_ms32() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days.
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1'000'000);
}

// The empty handlers must stay: libwayland aborts when an event arrives whose entry in the
// listener table is null.
void out_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
void out_mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    auto* r = static_cast<Slot_Ref*>(data);
    // An output may list modes it isn't using; only the current one gives the pixel size.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    r->d->outs[r->index].pw = w;
    r->d->outs[r->index].ph = h;
    r->d->changed = true;
}
void out_done(void*, wl_output*) {}
void out_scale(void*, wl_output*, int32_t) {}
void out_name(void* data, wl_output*, const char* name) {
    auto* r = static_cast<Slot_Ref*>(data);
    // The name is cut to 63 characters, so a longer wanted name matches no output.
    r->d->outs[r->index].name = std::string(name).substr(0, 63);
    r->d->changed = true;
}
void out_description(void*, wl_output*, const char*) {}
const wl_output_listener output_listener = {out_geometry, out_mode, out_done, out_scale, out_name, out_description};

// Place and size are only stored here; they reach the layout the next time recompute_layout runs.
void xo_pos(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* r = static_cast<Slot_Ref*>(data);
    r->d->outs[r->index].lx = x;
    r->d->outs[r->index].ly = y;
}
void xo_size(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* r = static_cast<Slot_Ref*>(data);
    r->d->outs[r->index].lw = w;
    r->d->outs[r->index].lh = h;
}
void xo_done(void*, zxdg_output_v1*) {}
void xo_name(void*, zxdg_output_v1*, const char*) {}
void xo_description(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdg_output_listener = {xo_pos, xo_size, xo_done, xo_name, xo_description};

// libwayland keeps the pointer it is given, so the pair lives in the Desktop and not on the stack.
// The wl_output and the xdg output of a slot share one entry, and filling it twice writes the same
// values.
Slot_Ref* slot_ref(Desktop* d, int index) {
    d->refs[index] = {d, index};
    return &d->refs[index];
}

void attach_xdg_output(Desktop* d, int i) {
    // Globals come in no fixed order. An output announced before the xdg-output manager gets
    // nothing here, and connect_desktop calls again once both are known; the xo test keeps that
    // second call from making a second object.
    if (!d->xdg_outputs || d->outs[i].xo || !d->outs[i].wl) return;
    auto* xo = zxdg_output_manager_v1_get_xdg_output(d->xdg_outputs, static_cast<wl_output*>(d->outs[i].wl));
    zxdg_output_v1_add_listener(xo, &xdg_output_listener, slot_ref(d, i));
    d->outs[i].xo = xo;
}

void reg_global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    auto* d = static_cast<Desktop*>(data);
    // Binding above the advertised version is a protocol error, and binding above max could bring
    // events the listener tables have no entry for. A seat offered at 9 is bound at 7, one offered
    // at 5 stays at 5.
    auto bind = [&](const wl_interface* i, uint32_t max) {
        return wl_registry_bind(reg, name, i, std::min(version, max));
    };
    std::string_view n = iface;
    if (n == wl_seat_interface.name && !d->seat) {
        d->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 7));
    } else if (n == wl_shm_interface.name) {
        d->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (n == zwlr_screencopy_manager_v1_interface.name) {
        d->screencopy = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 3));
    } else if (n == zwlr_virtual_pointer_manager_v1_interface.name) {
        d->pointer_manager =
            static_cast<zwlr_virtual_pointer_manager_v1*>(bind(&zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (n == zwp_virtual_keyboard_manager_v1_interface.name) {
        d->keyboard_manager =
            static_cast<zwp_virtual_keyboard_manager_v1*>(bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (n == zxdg_output_manager_v1_interface.name) {
        d->xdg_outputs = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    } else if (n == wl_output_interface.name) {
        int slot = -1;
        // A freed slot is taken before a new one. With used at 3 and slot 1 free, the new output
        // goes to slot 1 and used stays 3.
        for (int i = 0; i < d->used; ++i)
            if (!d->outs[i].wl) {
                slot = i;
                break;
            }
        if (slot < 0 && d->used < 8) slot = d->used++;
        // This is counted before the return below, so an output beyond the eight slots still shows
        // in the summary.
        ++d->announced;
        d->changed = true;
        if (slot < 0) return;
        Output_Slot& s = d->outs[slot];
        s = Output_Slot{};
        s.reg_name = name;
        // Remembered for reg_remove, which may send a release only on version 3 or later.
        s.version = std::min(version, 4u);
        auto* out = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        s.wl = out;
        wl_output_add_listener(out, &output_listener, slot_ref(d, slot));
        attach_xdg_output(d, slot);
    }
}

void reg_remove(void* data, wl_registry*, uint32_t name) {
    auto* d = static_cast<Desktop*>(data);
    for (int i = 0; i < d->used; ++i) {
        Output_Slot& s = d->outs[i];
        // The name here is the registry's number for the global, not the output's name. The
        // removal of another kind of global matches no slot and changes nothing.
        if (!s.wl || s.reg_name != name) continue;
        if (s.xo) zxdg_output_v1_destroy(static_cast<zxdg_output_v1*>(s.xo));
        auto* out = static_cast<wl_output*>(s.wl);
        // The release request exists from version 3 on; before that only the client's side of the
        // object can be destroyed.
        if (s.version >= 3) wl_output_release(out);
        else wl_output_destroy(out);
        // The slot becomes free but used stays as it is. If this was the captured output,
        // captured() returns null until another one is picked.
        s = Output_Slot{};
        d->announced = std::max(0, d->announced - 1);
        d->changed = true;
    }
}
const wl_registry_listener registry_listener = {reg_global, reg_remove};

// Takes the smallest box around the live outputs. With one output 1920 wide at x = -1920 and
// another 2560 wide at x = 0, layout_x is -1920, layout_w is 4480, and the second output's
// offset_x is 1920.
void recompute_layout(Desktop& d) {
    bool any = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < d.used; ++i) {
        const Output_Slot& s = d.outs[i];
        // Without a logical size yet, an output would pull the box towards a meaningless 0,0.
        if (!s.wl || s.lw <= 0 || s.lh <= 0) continue;
        if (!any) {
            x0 = s.lx, y0 = s.ly, x1 = s.lx + s.lw, y1 = s.ly + s.lh;
            any = true;
        } else {
            x0 = std::min(x0, s.lx), y0 = std::min(y0, s.ly);
            x1 = std::max(x1, s.lx + s.lw), y1 = std::max(y1, s.ly + s.lh);
        }
    }
    if (any) {
        d.layout_x = x0, d.layout_y = y0, d.layout_w = x1 - x0, d.layout_h = y1 - y0;
    } else if (d.cur >= 0 && d.cur < 8) {
        d.layout_x = d.outs[d.cur].lx, d.layout_y = d.outs[d.cur].ly;
        d.layout_w = d.screen.w, d.layout_h = d.screen.h;
    }
    const Output_Slot& c = d.outs[d.cur];
    if (d.layout_w > 0 && c.lw > 0) {
        d.offset_x = c.lx - d.layout_x, d.offset_y = c.ly - d.layout_y;
    } else {
        d.offset_x = d.offset_y = 0;
    }
}

void cf_buffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
    auto* d = static_cast<Desktop*>(data);
    Capture& c = d->cap;
    if (d->capdbg) std::fprintf(stderr, "[capdbg] cf_buffer fmt=%u %ux%u stride=%u\n", format, w, h, stride);
    // Widened before multiplying, so that 32 bits can't overflow. A 3840x2160 frame with a stride
    // of 15360 needs 33177600 bytes.
    std::size_t size = static_cast<std::size_t>(h) * stride;
    // A buffer that fits exactly is kept, which spares a new mapping for each frame.
    bool same = c.buffer && c.size == size && c.format == format && c.width == int(w) && c.height == int(h) &&
                c.stride == int(stride);
    if (!same) {
        if (c.buffer) wl_buffer_destroy(static_cast<wl_buffer*>(c.buffer));
        if (c.data) ::munmap(c.data, c.size);
        if (c.fd >= 0) ::close(c.fd);
        // The pointers, the descriptor and the sizes go back to empty, so the early returns below
        // leave nothing that would be released twice. The state is carried over because the
        // request is still under way.
        c = Capture{.state = c.state};
        // Four bytes a pixel is the least a row may take. The limit of 1 GiB also keeps the size
        // within the int32_t that wl_shm_create_pool takes.
        if (w == 0 || h == 0 || stride < w * 4 || size > (1u << 30)) {
            c.state = Capture_State::Failed;
            return;
        }
        int fd = memfd_create("tanvo-rdp-cap", MFD_CLOEXEC);
        void* map = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
            map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            if (fd >= 0) ::close(fd);
            c.state = Capture_State::Failed;
            if (d->capdbg) std::fprintf(stderr, "[capdbg] cf_buffer ENSURE FAILED\n");
            return;
        }
        wl_shm_pool* pool = wl_shm_create_pool(d->shm, fd, static_cast<int32_t>(size));
        c.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(w), int32_t(h), int32_t(stride), format);
        // The buffer keeps the pool's memory alive on the compositor's side, so the pool itself
        // can go at once.
        wl_shm_pool_destroy(pool);
        c.data = static_cast<std::uint8_t*>(map);
        c.size = size;
        c.fd = fd;
        c.format = format, c.width = int(w), c.height = int(h), c.stride = int(stride);
    }
    // Before version 3 no buffer_done event follows, so the copy must be asked for here. From
    // version 3 on cf_buffer_done does it, once all buffer kinds have been offered. copy_sent
    // guards against a second copy on one frame, which is a protocol error.
    if (zwlr_screencopy_frame_v1_get_version(frame) < 3 && !c.copy_sent) {
        zwlr_screencopy_frame_v1_copy(frame, static_cast<wl_buffer*>(c.buffer));
        c.copy_sent = true;
    }
}
void cf_flags(void*, zwlr_screencopy_frame_v1*, uint32_t) {}
void cf_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    auto* d = static_cast<Desktop*>(data);
    if (d->capdbg) std::fprintf(stderr, "[capdbg] cf_ready\n");
    // The pixels are now in cap.data. The frame object stays until drop_frame, so
    // frame_outstanding remains true.
    d->cap.state = Capture_State::Ready;
}
void cf_failed(void* data, zwlr_screencopy_frame_v1*) {
    auto* d = static_cast<Desktop*>(data);
    if (d->capdbg) std::fprintf(stderr, "[capdbg] cf_failed → dirty\n");
    d->cap.state = Capture_State::Failed;
    // Raising the flag makes the caller pick the output again, as a failed copy may mean that it
    // went away.
    d->changed = true;
}
void cf_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void cf_dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void cf_buffer_done(void* data, zwlr_screencopy_frame_v1* frame) {
    auto* d = static_cast<Desktop*>(data);
    // A failed state means that cf_buffer couldn't make a buffer for this frame, so there is
    // nothing to copy into.
    if (d->cap.copy_sent || !d->cap.buffer || d->cap.state == Capture_State::Failed) return;
    zwlr_screencopy_frame_v1_copy(frame, static_cast<wl_buffer*>(d->cap.buffer));
    d->cap.copy_sent = true;
}
const zwlr_screencopy_frame_v1_listener frame_listener = {cf_buffer, cf_flags,  cf_ready,      cf_failed,
                                                          cf_damage, cf_dmabuf, cf_buffer_done};

// A virtual keyboard must have a keymap before its first key, or the compositor answers with a
// protocol error. When the upload fails the keyboard is therefore destroyed and set to null, which
// has_keyboard and send_input check.
void upload_keymap(Desktop& d) {
    bool ok = false;
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* map = ctx ? xkb_keymap_new_from_names(ctx, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = map ? xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (text) {
        // The closing zero byte belongs to the keymap text and is counted in the size that is
        // sent.
        std::size_t len = std::strlen(text) + 1;
        int fd = memfd_create("tanvo-vkbd-keymap", MFD_CLOEXEC);
        if (fd >= 0 && ::write(fd, text, len) == static_cast<ssize_t>(len)) {
            zwp_virtual_keyboard_v1_keymap(d.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(len));
            ok = true;
        }
        // libwayland duplicates a descriptor when it queues the request, so this one can be closed
        // before the flush.
        if (fd >= 0) ::close(fd);
        std::free(text);
    }
    if (map) xkb_keymap_unref(map);
    if (ctx) xkb_context_unref(ctx);
    if (!ok) {
        std::fprintf(stderr, "tanvo-remote: vkbd keymap upload failed (keyboard disabled)\n");
        zwp_virtual_keyboard_v1_destroy(d.keyboard);
        d.keyboard = nullptr;
    }
}

}  // namespace

Desktop_Ptr connect_desktop() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    Desktop_Ptr d(new Desktop);
    d->display = display;
    // Only the presence of the variable counts; an empty value turns the log on too.
    d->kbdlog = std::getenv("ZVO_KBDLOG") != nullptr;
    d->capdbg = std::getenv("ZVO_CAPDBG") != nullptr;
    d->registry = wl_display_get_registry(display);
    wl_registry_add_listener(d->registry, &registry_listener, d.get());
    // The first round trip brings the globals. The second, after the xdg outputs are attached,
    // brings the modes, names and logical places asked for by then.
    wl_display_roundtrip(display);
    for (int i = 0; i < d->used; ++i) attach_xdg_output(d.get(), i);
    wl_display_roundtrip(display);
    return d;
}

Desktop_Summary summary(const Desktop& d) {
    return {d.screencopy != nullptr, d.pointer_manager != nullptr, d.pointer != nullptr, d.keyboard != nullptr,
            d.announced};
}

void make_input_devices(Desktop& d) {
    if (d.pointer_manager)
        d.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(d.pointer_manager, nullptr);
    // The virtual keyboard protocol needs a seat, while the pointer accepts null and leaves the
    // choice to the compositor.
    if (d.keyboard_manager && d.seat) {
        d.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(d.keyboard_manager, d.seat);
        upload_keymap(d);
    }
    // Waits until the compositor has handled the requests above, so the devices exist before any
    // input is sent.
    wl_display_roundtrip(d.display);
}

int display_fd(const Desktop& d) { return wl_display_get_fd(d.display); }

Size select_output(Desktop& d, const std::string& want) {
    int pick = 0;
    for (int i = 0; i < d.used; ++i)
        if (d.outs[i].wl && !want.empty() && d.outs[i].name == want) {
            pick = i;
            break;
        }
    d.cur = pick;
    const Output_Slot& s = d.outs[pick];
    d.screen = s.pw > 0 && s.ph > 0 ? Size{s.pw, s.ph} : Size{1920, 1080};
    // The name actually picked is remembered, even when it isn't the one asked for, so
    // reselect_output stays with this output.
    d.want = s.name;
    d.changed = false;
    recompute_layout(d);
    return d.screen;
}

// A free slot is printed as well, so two slots with the second one free give "  outputs (2):
// eDP-1(1920x1080)*, ?(0x0)".
std::string outputs_line(const Desktop& d) {
    std::string line = "  outputs (" + std::to_string(d.used) + "): ";
    for (int i = 0; i < d.used; ++i) {
        const Output_Slot& s = d.outs[i];
        if (i > 0) line += ", ";
        line += (s.name.empty() ? "?" : s.name) + "(" + std::to_string(s.pw) + "x" + std::to_string(s.ph) + ")" +
                (i == d.cur ? "*" : "");
    }
    return line;
}

int slots_in_use(const Desktop& d) { return d.used; }
const Output_Slot* captured(const Desktop& d) { return d.outs[d.cur].wl ? &d.outs[d.cur] : nullptr; }
Size screen_size(const Desktop& d) { return d.screen; }

bool pump(Desktop& d) {
    // prepare_read refuses while events are still queued, so those are dispatched first until it
    // succeeds.
    while (wl_display_prepare_read(d.display) != 0)
        if (wl_display_dispatch_pending(d.display) < 0) return false;
    wl_display_flush(d.display);
    pollfd p{wl_display_get_fd(d.display), POLLIN, 0};
    // Each successful prepare_read must be followed by exactly one read or cancel. The zero
    // timeout keeps this from blocking when nothing has come.
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        if (wl_display_read_events(d.display) < 0) return false;
    } else {
        wl_display_cancel_read(d.display);
    }
    // The read only fills the queue; the listeners run here.
    return wl_display_dispatch_pending(d.display) >= 0;
}

bool outputs_changed(const Desktop& d) { return d.changed; }

// Looks for the remembered name first, then for the first live output. want is left alone in the
// second case, so the remembered output is taken again when it comes back and the flag is raised.
void reselect_output(Desktop& d) {
    int pick = -1;
    if (!d.want.empty())
        for (int i = 0; i < d.used; ++i)
            if (d.outs[i].wl && d.outs[i].name == d.want) {
                pick = i;
                break;
            }
    if (pick < 0)
        for (int i = 0; i < d.used; ++i)
            if (d.outs[i].wl) {
                pick = i;
                break;
            }
    if (pick < 0) {
        if (d.capdbg)
            std::fprintf(stderr, "[capdbg] reselect: no live output \u2192 pause (had frame=%p)\n",
                         static_cast<void*>(d.frame));
        // Without a live output the capture rests: captured() is null, request_frame returns
        // false, and a new output raises the flag again.
        drop_frame(d, true);
        d.cur = 0;
        d.changed = false;
        return;
    }
    bool same = pick == d.cur;
    if (d.capdbg)
        std::fprintf(stderr, "[capdbg] reselect pick=%d name=%s same=%d want='%s' frame=%p\n", pick,
                     d.outs[pick].name.c_str(), same ? 1 : 0, d.want.c_str(), static_cast<void*>(d.frame));
    d.cur = pick;
    const Output_Slot& s = d.outs[pick];
    // While the mode isn't known yet, the former screen size stays.
    if (s.pw > 0 && s.ph > 0) d.screen = {s.pw, s.ph};
    recompute_layout(d);
    // A frame still under way belongs to the output left behind, so its pixels must not be taken
    // for the new one.
    if (!same && d.frame) {
        drop_frame(d, true);
        d.cap.copy_sent = false;
    }
    d.changed = false;
}

bool switch_output(Desktop& d, int direction) {
    if (d.used <= 1) return false;
    int i = d.cur;
    for (int step = 0; step < d.used; ++step) {
        // Adding used keeps the remainder from going negative: from slot 0 of 3 with direction -1
        // it is (0 - 1 + 3) % 3 = 2. Free slots are stepped over.
        i = (i + direction + d.used) % d.used;
        if (d.outs[i].wl) break;
    }
    if (!d.outs[i].wl) return false;
    d.cur = i;
    // Without this a later reselect_output would go back to the output just left.
    d.want = d.outs[i].name;
    if (d.outs[i].pw > 0) d.screen = {d.outs[i].pw, d.outs[i].ph};
    recompute_layout(d);
    if (d.frame) drop_frame(d, true);
    return true;
}

// wlroots names its headless outputs HEADLESS-1, HEADLESS-2 and so on, and the prefix is all that
// tells them from real ones.
bool has_virtual_output(const Desktop& d) {
    for (int i = 0; i < d.used; ++i)
        if (d.outs[i].wl && d.outs[i].name.starts_with("HEADLESS")) return true;
    return false;
}
bool has_physical_output(const Desktop& d) {
    // An output whose name hasn't come counts neither as physical nor as virtual.
    for (int i = 0; i < d.used; ++i)
        if (d.outs[i].wl && !d.outs[i].name.empty() && !d.outs[i].name.starts_with("HEADLESS")) return true;
    return false;
}

// The former frame must be dropped first, since d.frame is overwritten here.
bool request_frame(Desktop& d) {
    const Output_Slot* s = captured(d);
    if (!d.screencopy || !s || !d.shm) return false;
    d.cap.state = Capture_State::Pending;
    d.cap.copy_sent = false;
    // The 1 asks the compositor to draw the cursor into the picture.
    d.frame = zwlr_screencopy_manager_v1_capture_output(d.screencopy, 1, static_cast<wl_output*>(s->wl));
    zwlr_screencopy_frame_v1_add_listener(d.frame, &frame_listener, &d);
    wl_display_flush(d.display);
    if (d.capdbg)
        std::fprintf(stderr, "[capdbg] cap_request cur=%d name=%s frame=%p\n", d.cur, s->name.c_str(),
                     static_cast<void*>(d.frame));
    return true;
}

bool frame_outstanding(const Desktop& d) { return d.frame != nullptr; }
Capture_State frame_state(const Desktop& d) { return d.cap.state; }
// Destroys only the frame object; the buffer and its pixels stay. With mark_failed false the state
// stays too, so a Ready frame can still be read afterwards.
void drop_frame(Desktop& d, bool mark_failed) {
    if (d.frame) zwlr_screencopy_frame_v1_destroy(d.frame);
    d.frame = nullptr;
    if (mark_failed) d.cap.state = Capture_State::Failed;
}
void abandon_frame(Desktop& d, std::uint64_t age_ms) {
    if (d.capdbg)
        std::fprintf(stderr, "[capdbg] WATCHDOG fired (stuck %llums) \u2192 abandon + dirty\n",
                     static_cast<unsigned long long>(age_ms));
    drop_frame(d, true);
    d.changed = true;
}
const Capture& capture(const Desktop& d) { return d.cap; }

Pointer_Geometry pointer_geometry(const Desktop& d, Size encoded) {
    Pointer_Geometry g;
    g.offset_x = d.offset_x, g.offset_y = d.offset_y;
    if (d.cur >= 0 && d.cur < 8) g.logical_w = d.outs[d.cur].lw, g.logical_h = d.outs[d.cur].lh;
    g.encoded_w = encoded.w, g.encoded_h = encoded.h;
    g.screen_w = d.screen.w, g.screen_h = d.screen.h;
    g.layout_w = d.layout_w, g.layout_h = d.layout_h;
    return g;
}

Input_State& input_state(Desktop& d) { return d.input; }
bool has_keyboard(const Desktop& d) { return d.keyboard != nullptr; }

void send_input(Desktop& d, const std::vector<Input_Event>& events) {
    if (events.empty()) return;
    // One time serves the whole batch, so events sent together carry the same stamp.
    std::uint32_t t = now_ms32();
    for (const Input_Event& e : events) {
        if (auto* k = std::get_if<Key_Event>(&e)) {
            if (d.keyboard) zwp_virtual_keyboard_v1_key(d.keyboard, t, k->code, k->pressed ? 1 : 0);
        } else if (auto* m = std::get_if<Modifiers_Event>(&e)) {
            // Only the held modifiers are passed on; latched, locked and the layout group are sent
            // as 0.
            if (d.keyboard) zwp_virtual_keyboard_v1_modifiers(d.keyboard, m->depressed, 0, 0, 0);
        } else if (auto* mo = std::get_if<Motion_Event>(&e)) {
            // The position is a share of the extent, not a pixel: x = 960 of extent_w = 1920 is
            // the middle.
            if (d.pointer) zwlr_virtual_pointer_v1_motion_absolute(d.pointer, t, mo->x, mo->y, mo->extent_w, mo->extent_h);
        } else if (auto* b = std::get_if<Button_Event>(&e)) {
            if (d.pointer) zwlr_virtual_pointer_v1_button(d.pointer, t, b->code, b->pressed ? 1 : 0);
        } else if (auto* a = std::get_if<Axis_Event>(&e)) {
            if (d.pointer)
                zwlr_virtual_pointer_v1_axis(d.pointer, t, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_double(a->value));
        } else if (auto* r = std::get_if<Key_Read>(&e)) {
            // This kind is only for the log and sends nothing to the compositor.
            if (d.kbdlog)
                std::fprintf(stderr, "  kbd: scancode=0x%02x ext=%d pressed=%d -> evdev=%u\n", r->scancode,
                             r->extended ? 1 : 0, r->pressed ? 1 : 0, r->code);
        } else if (std::holds_alternative<Frame_Event>(e)) {
            // The pointer events before this one form a group that ends here, so the list needs a
            // Frame_Event after them.
            if (d.pointer) zwlr_virtual_pointer_v1_frame(d.pointer);
        }
    }
    wl_display_flush(d.display);
}

}  // namespace remote

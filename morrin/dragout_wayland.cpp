// Drags handed to the compositor: SDL's own Wayland connection, used through
// libwayland-client loaded at run time on a private event queue, so SDL's event handling
// never sees these objects.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <cstring>

#include "morrin/dragout.hpp"
#include "morrin/widget.hpp"

namespace morrin {

namespace {

using Marshal = wl_proxy* (*)(wl_proxy*, std::uint32_t, const wl_interface*, std::uint32_t, std::uint32_t,
                              wl_argument*);

// Everything about the link to the compositor, in three parts: the library's entry points, loaded
// once; the objects of one display connection, rebuilt when the display changes; and the drag
// under way with its transfers. There is no locking, so it must stay on the loop's thread.
struct Dragout_State {
    bool tried = false, loaded = false;
    Marshal marshal = nullptr;
    int (*add_listener)(wl_proxy*, void (**)(void), void*) = nullptr;
    std::uint32_t (*get_version)(wl_proxy*) = nullptr;
    void* (*create_wrapper)(void*) = nullptr;
    void (*wrapper_destroy)(void*) = nullptr;
    void (*set_queue)(wl_proxy*, wl_event_queue*) = nullptr;
    wl_event_queue* (*create_queue)(wl_display*) = nullptr;
    void (*queue_destroy)(wl_event_queue*) = nullptr;
    void (*proxy_destroy)(wl_proxy*) = nullptr;
    int (*roundtrip_queue)(wl_display*, wl_event_queue*) = nullptr;
    int (*dispatch_queue_pending)(wl_display*, wl_event_queue*) = nullptr;
    int (*flush)(wl_display*) = nullptr;
    const wl_interface *registry_if = nullptr, *seat_if = nullptr, *pointer_if = nullptr, *ddm_if = nullptr,
                       *data_device_if = nullptr, *data_source_if = nullptr, *shm_if = nullptr,
                       *shm_pool_if = nullptr, *buffer_if = nullptr, *compositor_if = nullptr, *surface_if = nullptr;

    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_proxy* registry = nullptr;
    // `ready` means the setup for `display` is complete. `unusable` is final for the process: the
    // seat turned out to have no pointer.
    bool ready = false, unusable = false;
    wl_proxy* seat = nullptr;
    std::uint32_t seat_caps = 0;
    wl_proxy* data_device_manager = nullptr;
    std::uint32_t ddm_version = 0;
    wl_proxy *pointer = nullptr, *data_device = nullptr, *shm = nullptr, *compositor = nullptr;
    // Serial of the latest pointer enter or button event, which start_drag must quote; 0 until one
    // has arrived on this link.
    std::uint32_t serial = 0;
    bool dragging = false;
    wl_proxy* source = nullptr;
    // The bytes offered by the current drag. Each transfer takes its own reference, so a new drag
    // or the end of this one does not disturb it.
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    wl_proxy *icon_surface = nullptr, *icon_buffer = nullptr;
    Dragout_Sends sends;
};

Dragout_State& state() {
    static Dragout_State s;
    return s;
}

// A request on `p`; a new object of `made` gets `p`'s version unless one is given.
wl_proxy* request(wl_proxy* p, std::uint32_t opcode, const wl_interface* made, std::initializer_list<wl_argument> args,
                  std::uint32_t flags = 0, std::uint32_t version = 0) {
    Dragout_State& s = state();
    // The library wants a writable array, as it fills in the new object's slot itself; the
    // initializer list is read-only.
    std::vector<wl_argument> a(args);
    return s.marshal(p, opcode, made, version ? version : s.get_version(p), flags, a.data());
}
wl_argument u(std::uint32_t v) {
    wl_argument a{};
    a.u = v;
    return a;
}
wl_argument i(std::int32_t v) {
    wl_argument a{};
    a.i = v;
    return a;
}
wl_argument str(const char* v) {
    wl_argument a{};
    a.s = v;
    return a;
}
wl_argument obj(wl_proxy* v) {
    wl_argument a{};
    a.o = reinterpret_cast<wl_object*>(v);
    return a;
}
// Marks the place of the object being created; libwayland assigns the real id while sending the
// request.
wl_argument new_id() {
    wl_argument a{};
    a.n = 0;
    return a;
}
// Sends the object's destructor request and frees the proxy in one call. `opcode` must be that
// interface's destructor, and the pointer is cleared so that a second call does nothing.
void destroy(wl_proxy*& p, std::uint32_t opcode) {
    if (!p) return;
    request(p, opcode, nullptr, {}, WL_MARSHAL_FLAG_DESTROY);
    p = nullptr;
}
// Frees only the client's side; the compositor is told nothing.
void forget(wl_proxy*& p) {  // objects without a destructor request
    if (p) state().proxy_destroy(p);
    p = nullptr;
}
// libwayland takes listeners as untyped function pointers and calls each with the arguments of its
// event, so a handler's signature must match the protocol exactly; the compiler no longer checks
// it.
template <class F>
void (*entry(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

template <class T>
bool sym(void* lib, const char* name, T& out) {
    out = reinterpret_cast<T>(::dlsym(lib, name));
    return out != nullptr;
}

bool load(Dragout_State& s) {
    s.tried = true;
    // If SDL has already loaded the library under this name, dlopen returns that same copy, which
    // matters because SDL's display and surface are passed to these functions.
    void* lib = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    // The single `&` is deliberate in effect: unlike `&&` it looks up every name even after one is
    // missing.
    bool required = sym(lib, "wl_proxy_marshal_array_flags", s.marshal) &
                    sym(lib, "wl_proxy_add_listener", s.add_listener) &
                    sym(lib, "wl_display_create_queue", s.create_queue) &
                    sym(lib, "wl_registry_interface", s.registry_if) & sym(lib, "wl_seat_interface", s.seat_if) &
                    sym(lib, "wl_data_device_manager_interface", s.ddm_if);
    bool rest = sym(lib, "wl_proxy_get_version", s.get_version) &
                sym(lib, "wl_proxy_create_wrapper", s.create_wrapper) &
                sym(lib, "wl_proxy_wrapper_destroy", s.wrapper_destroy) & sym(lib, "wl_proxy_set_queue", s.set_queue) &
                sym(lib, "wl_event_queue_destroy", s.queue_destroy) & sym(lib, "wl_proxy_destroy", s.proxy_destroy) &
                sym(lib, "wl_display_roundtrip_queue", s.roundtrip_queue) &
                sym(lib, "wl_display_dispatch_queue_pending", s.dispatch_queue_pending) &
                sym(lib, "wl_display_flush", s.flush) & sym(lib, "wl_pointer_interface", s.pointer_if) &
                sym(lib, "wl_data_device_interface", s.data_device_if) &
                sym(lib, "wl_data_source_interface", s.data_source_if) & sym(lib, "wl_shm_interface", s.shm_if) &
                sym(lib, "wl_shm_pool_interface", s.shm_pool_if) & sym(lib, "wl_buffer_interface", s.buffer_if) &
                sym(lib, "wl_compositor_interface", s.compositor_if) & sym(lib, "wl_surface_interface", s.surface_if);
    // Every entry this file calls is needed: a library without one of them is not used.
    return required && rest;
}

// ---- listeners ----

wl_proxy* bind(wl_proxy* registry, std::uint32_t name, const wl_interface* iface, std::uint32_t version) {
    // Bind can create any interface, so its name and version travel as arguments before the new
    // id. The version is also passed to `request`, or the proxy would take the registry's.
    return request(registry, 0, iface, {u(name), str(iface->name), u(version), new_id()}, 0, version);
}

void on_seat_capabilities(void*, wl_proxy*, std::uint32_t caps) {
    state().seat_caps = caps;
}
void on_seat_name(void*, wl_proxy*, const char*) {}

// Called for each global during the first round trip. The first of each kind is kept. A version is
// never asked for above the one offered, as that is a protocol error which ends the whole
// connection, SDL's included.
void on_global(void*, wl_proxy* registry, std::uint32_t name, const char* iface, std::uint32_t version) {
    Dragout_State& s = state();
    if (!std::strcmp(iface, "wl_seat") && !s.seat) {
        // At version 1 the seat's pointer sends only the five events listened for in
        // `dragout_ensure`; a higher version would need more handlers.
        s.seat = bind(registry, name, s.seat_if, 1);
        // Static because libwayland keeps the pointer to the array rather than a copy. The entries
        // stand in the protocol's event order.
        static void (*seat_listener[])(void) = {entry(on_seat_capabilities), entry(on_seat_name)};
        s.add_listener(s.seat, seat_listener, nullptr);
    } else if (!std::strcmp(iface, "wl_data_device_manager") && !s.data_device_manager) {
        s.ddm_version = std::min<std::uint32_t>(version, 3);
        s.data_device_manager = bind(registry, name, s.ddm_if, s.ddm_version);
    } else if (!std::strcmp(iface, "wl_compositor") && !s.compositor) {
        // Held at 4 because from version 5 a surface's attach refuses a non-zero offset, and
        // `dragout_promote` places the icon with one.
        s.compositor = bind(registry, name, s.compositor_if, std::min<std::uint32_t>(version, 4));
    } else if (!std::strcmp(iface, "wl_shm") && !s.shm) {
        s.shm = bind(registry, name, s.shm_if, 1);
    }
}
void on_global_remove(void*, wl_proxy*, std::uint32_t) {}

void on_p_enter(void*, wl_proxy*, std::uint32_t serial, wl_proxy*, wl_fixed_t, wl_fixed_t) {
    state().serial = serial;
}
void on_p_leave(void*, wl_proxy*, std::uint32_t, wl_proxy*) {}
void on_p_motion(void*, wl_proxy*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void on_p_button(void*, wl_proxy*, std::uint32_t serial, std::uint32_t, std::uint32_t, std::uint32_t) {
    state().serial = serial;
}
void on_p_axis(void*, wl_proxy*, std::uint32_t, std::uint32_t, wl_fixed_t) {}

void on_src_target(void*, wl_proxy*, const char*) {}
// Whatever type was asked for, the receiver gets the drag's bytes, written from the loop.
void on_src_send(void*, wl_proxy*, const char*, std::int32_t fd) {
    dragout_send_begin(state().sends, fd, state().data);
}
// Ends the drag, whether the compositor cancelled it or the receiver finished: the source listener
// uses this for both. The check makes a second ending event harmless.
void on_src_done(void*, wl_proxy*) {
    Dragout_State& s = state();
    if (!s.dragging) return;
    destroy(s.source, 1);
    // The surface goes before its buffer, so that the buffer is not taken from a surface still
    // showing it.
    destroy(s.icon_surface, 0);
    destroy(s.icon_buffer, 0);
    s.data.reset();  // transfers under way keep their own reference
    s.dragging = false;
    s.flush(s.display);
}
void on_src_noop(void*, wl_proxy*) {}
void on_src_action(void*, wl_proxy*, std::uint32_t) {}

// A setup that failed half-way leaves nothing behind for the next attempt.
void release_setup(Dragout_State& s) {
    if (s.ddm_version >= 2)
        destroy(s.data_device, 1);  // release
    else
        forget(s.data_device);
    forget(s.pointer);
    forget(s.seat);
    forget(s.data_device_manager);
    forget(s.compositor);
    forget(s.shm);
    forget(s.registry);
    // Comes after the proxies above, since a queue must not be destroyed while objects are still
    // attached to it.
    if (s.queue) s.queue_destroy(s.queue);
    s.queue = nullptr;
    s.seat_caps = 0;
    s.ddm_version = 0;
    s.serial = 0;
    s.ready = false;
}

// The drag icon: the rendered pixels in a shared-memory buffer on a surface of its own.
// False (and nothing made) when the memory cannot be had.
bool icon_make(Dragout_State& s, const Active_Drag& d) {
    if (!s.shm || !s.compositor || d.icon_w <= 0 || d.icon_h <= 0) return false;
    std::size_t bytes = std::size_t(d.icon_w) * 4 * std::size_t(d.icon_h);
    // Guards the copy below: the pixels must cover width times height at 4 bytes each, so 320 by
    // 320 needs 409600.
    if (d.icon_px.size() < bytes) return false;
    int fd = ::memfd_create("morrin-dragicon", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (::ftruncate(fd, off_t(bytes)) != 0) {
        ::close(fd);
        return false;
    }
    void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    std::memcpy(map, d.icon_px.data(), bytes);
    ::munmap(map, bytes);
    // libwayland sends a duplicate of the descriptor, so this one can be closed below.
    wl_argument fd_arg{};
    fd_arg.h = fd;
    wl_proxy* pool = request(s.shm, 0, s.shm_pool_if, {new_id(), fd_arg, i(std::int32_t(bytes))});
    s.icon_buffer = request(pool, 0, s.buffer_if,
                            {new_id(), i(0), i(std::int32_t(d.icon_w)), i(std::int32_t(d.icon_h)),
                             i(std::int32_t(d.icon_w * 4)), u(0 /* ARGB8888 */)});
    // The pool can go at once; the buffer made from it keeps the memory alive in the compositor.
    request(pool, 1, nullptr, {}, WL_MARSHAL_FLAG_DESTROY);
    s.icon_surface = request(s.compositor, 0, s.surface_if, {new_id()});
    s.flush(s.display);
    ::close(fd);
    return true;
}

}  // namespace

// Cheap once set up, so it can be called before every use. A setup that fails for want of a seat
// or data-device manager is tried again on the next call; a library that did not load, or a seat
// without a pointer, is not.
bool dragout_ensure(wl_display* display) {
    Dragout_State& s = state();
    if (!s.tried) s.loaded = load(s);
    if (!s.loaded || s.unusable || !display) return false;
    if (s.ready && s.display == display) return true;
    // Rebuilding now would release the objects the current drag relies on.
    if (s.dragging) return false;
    release_setup(s);
    s.display = display;
    s.queue = s.create_queue(display);
    if (!s.queue) return false;
    auto* wrapper = static_cast<wl_proxy*>(s.create_wrapper(display));
    if (!wrapper) {
        release_setup(s);
        return false;
    }
    // The registry is made through a wrapper already on the private queue, and objects inherit the
    // queue of the one that made them. Setting the queue only afterwards would leave a gap in
    // which events could land on SDL's queue.
    s.set_queue(wrapper, s.queue);
    s.registry = request(wrapper, 1, s.registry_if, {new_id()});
    s.wrapper_destroy(wrapper);
    if (!s.registry) {
        release_setup(s);
        return false;
    }
    static void (*registry_listener[])(void) = {entry(on_global), entry(on_global_remove)};
    s.add_listener(s.registry, registry_listener, nullptr);
    // Brings in the globals, which `on_global` binds.
    s.roundtrip_queue(display, s.queue);
    if (!s.seat || !s.data_device_manager) {
        release_setup(s);
        return false;
    }
    // The seat was bound during the first round trip, so its capabilities can arrive only with a
    // second. Bit 1 of them stands for a pointer.
    s.roundtrip_queue(display, s.queue);
    if (!(s.seat_caps & 1)) {
        release_setup(s);
        s.unusable = true;
        return false;
    }
    s.pointer = request(s.seat, 0, s.pointer_if, {new_id()});
    static void (*pointer_listener[])(void) = {entry(on_p_enter), entry(on_p_leave), entry(on_p_motion), entry(on_p_button), entry(on_p_axis)};
    s.add_listener(s.pointer, pointer_listener, nullptr);
    s.data_device = request(s.data_device_manager, 1, s.data_device_if, {new_id(), obj(s.seat)});
    s.roundtrip_queue(display, s.queue);
    s.ready = true;
    return true;
}

bool dragout_turn() {
    Dragout_State& s = state();
    // Handles only events already read from the connection into the private queue; it neither
    // reads the socket nor waits. The receivers are served in any case, since transfers may go on
    // after the drag has ended.
    if (s.loaded && s.queue) {
        s.dispatch_queue_pending(s.display, s.queue);
        s.flush(s.display);
    }
    bool sending = dragout_sends_pump(s.sends);
    return s.dragging || sending;
}

// Order matters in the first check: `dragout_ensure` may have to build the link before `serial`
// means anything. On a fresh link with no pointer event yet it returns false and leaves `d` as it
// was.
bool dragout_promote(wl_display* display, wl_surface* origin, Active_Drag& d) {
    Dragout_State& s = state();
    if (!display || !origin || !dragout_ensure(display) || s.serial == 0 || s.dragging) return false;
    s.source = request(s.data_device_manager, 0, s.data_source_if, {new_id()});
    if (!s.source) return false;
    static void (*source_listener[])(void) = {entry(on_src_target), entry(on_src_send), entry(on_src_done),
                                              entry(on_src_noop),   entry(on_src_done), entry(on_src_action)};
    s.add_listener(s.source, source_listener, nullptr);
    request(s.source, 0, nullptr, {str(d.export_mime.c_str())});
    // The request exists from version 3 on; sending it to an older source is a protocol error.
    if (s.ddm_version >= 3) request(s.source, 2, nullptr, {u(3)});  // copy and move
    // A copy, so the transfers do not depend on how long `d` lives.
    s.data = std::make_shared<const std::vector<std::uint8_t>>(d.export_data);
    bool icon = icon_make(s, d);
    // Ties the drag to SDL's own surface, which works only because this link shares SDL's
    // connection. A null icon is allowed.
    request(s.data_device, 0, nullptr,
            {obj(s.source), obj(reinterpret_cast<wl_proxy*>(origin)), obj(icon ? s.icon_surface : nullptr),
             u(s.serial)});
    if (icon) {
        std::array<int, 2> hot = dragout_hotspot(d.grab_offset, {int(d.icon_w), int(d.icon_h)});
        // The icon's corner starts at the pointer, so it is moved back by the grab point: an
        // offset of (12.7, 5.2) on a 64 by 32 icon gives (12, 5) and an attach at (-12, -5).
        request(s.icon_surface, 1, nullptr, {obj(s.icon_buffer), i(-hot[0]), i(-hot[1])});
        request(s.icon_surface, 2, nullptr, {i(0), i(0), i(std::int32_t(d.icon_w)), i(std::int32_t(d.icon_h))});
        // Attach and damage take effect only with this commit, sent after start_drag has made the
        // surface a drag icon.
        request(s.icon_surface, 6, nullptr, {});
    }
    s.dragging = true;
    s.flush(s.display);
    d.promoted = true;
    return true;
}

bool dragout_pointer_outside(std::array<float, 2> p, std::array<std::uint32_t, 2> size) {
    // The right and bottom edges count as outside: in a window 800 wide, 799.5 is inside and 800
    // is not.
    return p[0] < 0 || p[1] < 0 || p[0] >= float(size[0]) || p[1] >= float(size[1]);
}

}  // namespace morrin

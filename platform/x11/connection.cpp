// Building the record, connecting to the X server, and releasing it all.
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define VK_USE_PLATFORM_XCB_KHR
#include <vulkan/vulkan.h>

#include "platform/x11/state.hpp"
#include "platform/x11/x11.hpp"

namespace platform::x11 {

namespace {

// 1 << 20 is 1,048,576 bytes, the first block of the text arena. shutdown passes the same constant
// to deallocate, which must match the size init allocated.
constexpr std::size_t arena_block_size = 1u << 20;

// Sends all the requests before waiting for the first reply, so the whole list costs about one
// round trip instead of one per atom.
void intern_atoms(State& s) {
    auto& x = api();
    static constexpr const char* names[] = {
#define TANVO_X(field, name) name,
        TANVO_X11_ATOMS(TANVO_X)
#undef TANVO_X
    };
    constexpr std::size_t n = std::size(names);
    xcb_intern_atom_cookie_t cookies[n];
    for (std::size_t i = 0; i < n; ++i)
        cookies[i] = x.xcb_intern_atom(s.conn, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    // Starts at zero so that an atom whose request failed reads as 0, the protocol's None.
    Atom got[n]{};
    for (std::size_t i = 0; i < n; ++i) {
        xcb_intern_atom_reply_t* r = x.xcb_intern_atom_reply(s.conn, cookies[i], nullptr);
        if (r) got[i] = r->atom;
        // xcb replies are malloc'd and belong to the caller; after a failed request this frees
        // null, which does nothing.
        std::free(r);
    }
    std::size_t i = 0;
// Expands the same list a second time, so the nth field receives the nth name's atom. Both
// expansions must come from TANVO_X11_ATOMS for the pairs to hold.
#define TANVO_X(field, name) s.atoms.field = got[i++];
    TANVO_X11_ATOMS(TANVO_X)
#undef TANVO_X
}

// The library, connection, screen, eventfd and arena are required, and lacking one returns an
// error. inotify and the keyboard are optional: their failure is logged and the app runs without
// them. An early return does not undo earlier steps; the handles stay in State, where shutdown
// finds them.
std::expected<void, std::string> init(Backend& b) {
    State& s = st(b);
    const char* dbg = std::getenv("VESKA_X11_DEBUG");
    s.debug = dbg && std::strcmp(dbg, "1") == 0;

    auto missing = load(s.library);
    if (!missing.empty()) {
        std::string list = "[";
        // Two missing names a and b make the message end in ([a, b]).
        for (std::size_t i = 0; i < missing.size(); ++i) list += (i ? ", " : "") + missing[i];
        return std::unexpected("libxcb unavailable (" + list + "])");
    }
    auto& x = api();
    s.conn = x.xcb_connect(nullptr, &s.screen_num);
    // xcb_connect reports most failures through a connection object in an error state, not through
    // null, so both are tested.
    if (!s.conn || x.xcb_connection_has_error(s.conn)) return std::unexpected("xcb_connect failed (is DISPLAY set?)");
    const xcb_setup_t* setup = x.xcb_get_setup(s.conn);
    if (!setup) return std::unexpected("the X server sent no setup");
    xcb_screen_iterator_t it = x.xcb_setup_roots_iterator(setup);
    // Steps from the first screen to the one DISPLAY asked for: screen 1 takes one step. If the
    // server has fewer screens, rem reaches 0 and the next test rejects it.
    for (int i = 0; i < s.screen_num && it.rem > 0; ++i) x.xcb_screen_next(&it);
    if (it.rem <= 0 || !it.data || s.screen_num < 0) return std::unexpected("the X server has no screen");
    s.screen = it.data;
    s.fd = x.xcb_get_file_descriptor(s.conn);

    intern_atoms(s);
    s.scale = session_scale(s);
    load_randr();
    outputs_refresh(s);

    // Setting the event mask replaces this client's earlier mask on the root window, so code that
    // wants more root events must include these two bits again.
    std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    x.xcb_change_window_attributes(s.conn, s.screen->root, XCB_CW_EVENT_MASK, &root_mask);

    // Non-blocking, so reading it when no wake is pending returns at once instead of stalling the
    // event loop.
    s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake_fd < 0) return std::unexpected("eventfd failed");

    s.arena_block = s.allocator->allocate(arena_block_size, alignof(std::max_align_t));
    if (!s.arena_block) return std::unexpected("text arena allocation failed");
    // The arena begins in the block above and asks s.allocator for more once that is full. It does
    // not own the first block, so shutdown frees that separately.
    s.text_arena = std::pmr::polymorphic_allocator<>(s.allocator)
                       .new_object<std::pmr::monotonic_buffer_resource>(s.arena_block, arena_block_size, s.allocator);

    // xdg gets pointers into this State and to the arena, so the arena has to exist by now and the
    // State must not move while xdg runs.
    s.xdg.events = &s.events;
    s.xdg.allocator = s.allocator;
    s.xdg.event_allocator = s.text_arena;
    s.xdg.name = "veska";
    s.xdg.debug = s.debug;
    xdg::init(s.xdg);
    s.locale = xdg::locale_read(s.allocator);

    s.inotify.fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (s.inotify.fd < 0) debugf(s, "inotify unavailable: file watches report nothing");

    if (!keyboard_start(s)) debugf(s, "no keyboard: keys will not reach the app");
    xi2_start(s);
    ime_start(s);
    clipboard_start(s);
    cursor_start(s);
    render_start(s);
    present_start(s);
    // xcb buffers requests, so this pushes out what the start functions queued before anyone waits
    // on the connection.
    x.xcb_flush(s.conn);
    const char* display = std::getenv("DISPLAY");
    debugf(s, "connected to %s, fd %d, screen %d: %dx%d px, depth %d", display ? display : "", s.fd, s.screen_num,
           s.screen->width_in_pixels, s.screen->height_in_pixels, s.screen->root_depth);
    debugf(s, "session scale %.2f (Xft.dpi)", static_cast<double>(s.scale));
    return {};
}

// Releases everything `init` made. The record itself lives on: its owner may still read
// the table (and a later `init` may use it again).
void shutdown(Backend& b) {
    State& s = st(b);
    auto& x = api();
    // Windows go first, while the connection and the subsystems they may use still exist. Slots
    // can be null, hence the test.
    for (std::size_t i = s.surfaces.size(); i-- > 0;)
        if (s.surfaces[i]) window_destroy(s, s.surfaces[i]);
    s.surfaces.clear();
    s.focused = nullptr;
    xdg::shutdown(s.xdg);
    xdg::locale_free(s.locale, s.allocator);
    // Swapping with a temporary gives the string's storage back; clear would keep the capacity.
    std::string().swap(s.xdg.name);
    s.inotify.watches.clear();
    if (s.inotify.fd >= 0) close(s.inotify.fd);
    s.inotify.fd = -1;
    keyboard_release(s);
    xi2_release(s);
    cursors_release(s);
    drag_release(s);
    ime_release(s);
    selections_release(s);
    s.outputs.clear();
    s.output_names.clear();
    s.frame_deadline = 0;
    s.present_opcode = 0;
    if (s.wake_fd >= 0) close(s.wake_fd);
    s.wake_fd = -1;
    // Comes after the releases that send requests, for instance cursors_release, which frees its
    // server-side ids only while s.conn is set.
    if (s.conn) x.xcb_disconnect(s.conn);
    s.conn = nullptr;
    s.screen = nullptr;
    s.fd = -1;
    // The queues are emptied before the arena goes, because event text can live in it.
    s.events.clear();
    s.events_out.clear();
    s.extra_fds.clear();
    if (s.text_arena) {
        // Destroying the arena returns the extra blocks it took from s.allocator; the first block
        // was handed to it from outside and is freed on the next line.
        std::pmr::polymorphic_allocator<>(s.allocator).delete_object(s.text_arena);
        s.allocator->deallocate(s.arena_block, arena_block_size, alignof(std::max_align_t));
        s.text_arena = nullptr;
        s.arena_block = nullptr;
    }
}

std::span<const char* const> vk_instance_extensions(Backend&) {
    // Static, because the returned span merely points at the array.
    static const char* const names[] = {"VK_KHR_surface", "VK_KHR_xcb_surface"};
    return names;
}

// vkCreateXcbSurfaceKHR of the Vulkan loader the renderer opened.
Vk_Surface vk_create_surface(Backend& b, Surface id, void* instance) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    // An empty Vk_Surface is the failure result throughout this function.
    if (!w || !w->alive || !instance || !s.conn) return {};
    // RTLD_NOLOAD succeeds only if the loader is already in the process, so the function comes
    // from the same loader that made the instance and no second copy is brought in.
    void* vk = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!vk) return {};
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(vk, "vkGetInstanceProcAddr"));
    // Looked up through the instance; the result is null when VK_KHR_xcb_surface was not enabled
    // on it.
    auto create = gipa ? reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(
                             gipa(static_cast<VkInstance>(instance), "vkCreateXcbSurfaceKHR"))
                       : nullptr;
    // Drops just the reference taken by dlopen. The renderer's own reference keeps the library
    // mapped, so create stays callable.
    dlclose(vk);
    if (!create) return {};
    VkXcbSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
    info.connection = s.conn;
    info.window = w->window;
    VkSurfaceKHR out = VK_NULL_HANDLE;
    VkResult res = create(static_cast<VkInstance>(instance), &info, nullptr, &out);
    if (res != VK_SUCCESS) {
        debugf(s, "vkCreateXcbSurfaceKHR: %d", static_cast<int>(res));
        return {};
    }
    return {reinterpret_cast<std::uint64_t>(out), true};
}

}  // namespace

// Messages longer than 1023 characters are cut to fit the buffer. Arguments are evaluated even
// with debugging off, so they should be cheap and free of side effects.
void debugf(State& s, const char* format, ...) {
    if (!s.debug) return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fprintf(stderr, "veska/x11: %s\n", buf);
}

void flush(State& s) {
    if (s.conn) api().xcb_flush(s.conn);
}

State* state_of(Backend& b) {
    return static_cast<State*>(b.data);
}

// Does not connect; init does that. The record is a member of the State and b.data points back to
// it, which is what state_of and the operations rely on. The returned pointer is therefore valid
// as long as that State lives.
Backend* backend(std::pmr::memory_resource* alloc) {
    auto* s = std::pmr::polymorphic_allocator<>(alloc).new_object<State>(alloc);
    Backend& b = s->table;
    b.name = "x11";
    b.data = s;
    b.init = init;
    b.shutdown = shutdown;
    b.vk_instance_extensions = vk_instance_extensions;
    b.vk_create_surface = vk_create_surface;
    // Shares vk_create_surface, so both entries make a Vulkan surface for the window.
    b.drawable_create = vk_create_surface;
    b.surface_create = surface_create;
    b.surface_destroy = surface_destroy;
    b.surface_set_title = surface_set_title;
    b.surface_set_dark = surface_set_dark;
    b.surface_set_cursor = surface_set_cursor;
    b.ime_set = ime_set;
    b.drag_start = drag_start;
    b.drag_accept = drag_accept;
    b.drag_receive = drag_receive;
    b.drag_finish = drag_finish;
    b.clipboard_get = clipboard_get;
    b.clipboard_set = clipboard_set;
    b.primary_get = primary_get;
    b.primary_set = primary_set;
    b.clipboard_types = clipboard_types;
    b.clipboard_get_data = clipboard_get_data;
    b.clipboard_set_data = clipboard_set_data;
    b.surface_set_cursor_image = surface_set_cursor_image;
    b.surface_geometry = surface_geometry;
    b.surface_position = surface_position;
    b.frames_wanted = frames_wanted;
    b.surface_request_frame = surface_request_frame;
    b.outputs = backend_outputs;
    b.key_name = key_name;
    b.pump = pump;
    b.wake = wake;
    b.system_theme = system_theme;
    b.open_url = open_url;
    b.open_path = open_path;
    b.file_dialog = file_dialog;
    b.locale = locale;
    b.notify = notify;
    b.notify_close = notify_close;
    b.tray_set = tray_set;
    b.tray_remove = tray_remove;
    b.surface_set_size = surface_set_size;
    b.surface_set_fullscreen = surface_set_fullscreen;
    b.surface_post_close = surface_post_close;
    b.keep_awake = keep_awake;
    b.surface_activate = surface_activate;
    b.watch_fd = watch_fd;
    b.watch = watch;
    b.unwatch = unwatch;
    return &b;
}

}  // namespace platform::x11

/*
 * Runs a small Wayland compositor on a thread of its own, so that a test can see what a client
 * asked for and choose which events it gets. Binding a global creates a resource; its request
 * handlers write into the shared state, and its destroy handler takes the pointers to it out
 * again. Interfaces without handlers of their own go through one generic dispatcher that turns
 * each request into a line of text. Once the thread runs, tests reach the state through run() or
 * wait(), which hand functions to that thread through an eventfd and block until they have run;
 * stop() ends the thread, which tears the display down.
 */
#include "testkit/wl_server.hpp"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <cstdio>
#include <string>

#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#include "xdg-activation-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace testkit {

// What the server thread and the test's threads share. The globals and the thread keep addresses
// inside it, so it lives on the heap and stays put while the Wl_Server that owns it is moved. The
// mutex covers stop, queue, queued and done; the state has no lock, because only the server thread
// uses it while that thread runs.
struct Wl_Server::Impl {
    Wl_Server_State state;
    wl_event_loop* loop = nullptr;
    // An eventfd in the event loop: a write to it ends the loop's otherwise unlimited wait.
    int wake = -1;
    wl_event_source* wake_source = nullptr;
    bool stop = false;
    std::mutex mu;
    std::condition_variable cv;
    // Pointers to the callers' own functions, not copies. They stay valid because run() does not
    // return before its function has been called.
    std::vector<const std::function<void(Wl_Server_State&)>*> queue;
    // Running totals of functions handed in and functions finished. A caller's ticket is the value
    // of queued after its own push, and its work is over once done reaches it.
    std::uint64_t done = 0, queued = 0;
    Wl_Server_Options options;
    std::thread thread;
};

namespace {

// Holds only for resources whose user data is the state. Outputs carry their Wl_Server_Output and
// generic objects their Wl_Server_Object, so their handlers must not call this.
Wl_Server_State& state_of(wl_resource* r) {
    return *static_cast<Wl_Server_State*>(wl_resource_get_user_data(r));
}

void erase(std::vector<wl_resource*>& v, wl_resource* r) {
    std::erase(v, r);
}

// Serves as both destroy and release in the tables below. Destroying the resource runs its destroy
// handler, which does the bookkeeping, so nothing more is needed here.
void destroy_request(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}

void note_bind_early(Wl_Server_State& s, const char* name, uint32_t version) {
    s.globals_bound.push_back(std::string(name) + " v" + std::to_string(version));
}

// wl_region
void region_add(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    // regions and region_rects run in parallel: the rectangles of the region at index i are in
    // region_rects[i]. A change to one must be made to the other at the same index.
    auto& s = state_of(r);
    auto it = std::find(s.regions.begin(), s.regions.end(), r);
    if (it != s.regions.end()) s.region_rects[static_cast<std::size_t>(it - s.regions.begin())].push_back({x, y, w, h});
}
// Subtractions leave no trace, so a region's rectangles are the added ones alone.
void region_subtract(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
// Tables like this one are indexed by request number, so their entries must keep the order of the
// protocol's requests.
const struct wl_region_interface region_impl = {destroy_request, region_add, region_subtract};
void region_gone(wl_resource* r) {
    auto& s = state_of(r);
    auto it = std::find(s.regions.begin(), s.regions.end(), r);
    if (it == s.regions.end()) return;
    // The index is taken before the first erase, which invalidates the iterator.
    auto i = static_cast<std::size_t>(it - s.regions.begin());
    s.regions.erase(it);
    s.region_rects.erase(s.region_rects.begin() + static_cast<std::ptrdiff_t>(i));
}
// Returns a copy, so what a surface took from a region stays as it was when the client changes or
// destroys the region.
std::vector<Wl_Rect> rects_of(Wl_Server_State& s, wl_resource* region) {
    auto it = std::find(s.regions.begin(), s.regions.end(), region);
    if (it == s.regions.end()) return {};
    return s.region_rects[static_cast<std::size_t>(it - s.regions.begin())];
}

// Generic objects: every request recorded, new objects generic as well.
void log_line(Wl_Server_State& s, wl_resource* r, const std::string& line) {
    // Lines read like "wl_surface#7 commit"; log_of() relies on the name and the one space after
    // it.
    s.log.push_back(Wl_Server_State::name_of(r) + " " + line);
}

// A region is written out by its contents, since its id would tell a test little: two rectangles
// give "[0 0 10 20; 5 5 1 1]". A length above 1 means that something follows the bracket, so a
// separator is due.
std::string format_object(Wl_Server_State& s, wl_resource* r) {
    if (!r) return "nil";
    if (std::strcmp(wl_resource_get_class(r), "wl_region") == 0) {
        std::string out = "[";
        for (auto& q : rects_of(s, r)) {
            if (out.size() > 1) out += "; ";
            out +=
                std::to_string(q.x) + " " + std::to_string(q.y) + " " + std::to_string(q.w) + " " + std::to_string(q.h);
        }
        return out + "]";
    }
    return Wl_Server_State::name_of(r);
}

// Declared ahead because generic_make installs it and it calls generic_make for new objects.
int generic_dispatch(const void* impl, void* target, uint32_t opcode, const wl_message* msg, wl_argument* args);

// Only the resource pointer is cleared. The record stays in the state's list, so a test can still
// read the requests of an object the client has destroyed.
void generic_gone(wl_resource* r) {
    if (auto* o = static_cast<Wl_Server_Object*>(wl_resource_get_user_data(r))) o->resource = nullptr;
}

// The record is held by pointer in the list, so the address returned here stays good as the list
// grows. Returns null if the resource cannot be created.
Wl_Server_Object* generic_make(Wl_Server_State& s, wl_client* c, const wl_interface* iface, uint32_t version,
                               uint32_t id) {
    wl_resource* res = wl_resource_create(c, iface, static_cast<int>(version), id);
    if (!res) return nullptr;
    auto o = std::make_unique<Wl_Server_Object>();
    o->resource = res;
    o->interface = iface->name;
    // Read back rather than copied from the argument: with an id of 0 libwayland picks one from
    // the server's range.
    o->id = wl_resource_get_id(res);
    o->version = version;
    // The dispatcher gets the state as its implementation pointer and finds the object's record in
    // the user data, so it has both at hand.
    wl_resource_set_dispatcher(res, generic_dispatch, &s, o.get(), generic_gone);
    s.objects.push_back(std::move(o));
    return s.objects.back().get();
}

// Writes a request as its name followed by its arguments, such as "set_size 200 100", by walking
// the message's signature. It stores the line with the object and in the common log, lets the
// test's hook react, and destroys the resource last if the request asks for that.
int generic_dispatch(const void* impl, void* target, uint32_t opcode, const wl_message* msg, wl_argument* args) {
    auto& s = *static_cast<Wl_Server_State*>(const_cast<void*>(impl));
    auto* r = static_cast<wl_resource*>(target);
    auto* o = static_cast<Wl_Server_Object*>(wl_resource_get_user_data(r));
    (void)opcode;
    std::string line = msg->name;
    int i = 0;
    for (const char* c = msg->signature; *c; ++c) {
        // Digits give the version a request came with and a question mark says that the next
        // argument may be null. Neither is an argument, so i must not advance: in "2u?o" the u is
        // argument 0 and the o is argument 1.
        if (*c == '?' || (*c >= '0' && *c <= '9')) continue;
        line += ' ';
        wl_argument& a = args[i];
        switch (*c) {
            case 'i':
                line += std::to_string(a.i);
                break;
            case 'u':
                line += std::to_string(a.u);
                break;
            case 'f': {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%g", wl_fixed_to_double(a.f));
                line += buf;
                break;
            }
            case 's':
                line += a.s ? a.s : "nil";
                break;
            // On the server side an object argument points at the resource itself, hence the cast.
            case 'o':
                line += format_object(s, reinterpret_cast<wl_resource*>(a.o));
                break;
            case 'n': {
                // The types table has one entry per argument, so i fits it too. The entry is null
                // when the message does not fix the interface, and the line then shows "?". The
                // new object takes its parent's version and is recorded like the parent.
                const wl_interface* iface = msg->types[i];
                auto* made = iface ? generic_make(s, wl_resource_get_client(r), iface,
                                                  static_cast<uint32_t>(wl_resource_get_version(r)), a.n)
                                   : nullptr;
                line += made ? Wl_Server_State::name_of(made->resource) : "?";
                break;
            }
            case 'a': {
                line += "[";
                // The array is read as 32-bit words: 8 bytes holding 3 and 4 give "[3 4]".
                auto* v = static_cast<const uint32_t*>(a.a->data);
                for (std::size_t k = 0; k < a.a->size / sizeof(uint32_t); ++k)
                    line += (k ? " " : "") + std::to_string(v[k]);
                line += "]";
                break;
            }
            case 'h':
                // A received descriptor belongs to the receiver, so it is closed here. Its number
                // is of no use to a test, and the line only says "fd".
                close(a.h);
                line += "fd";
                break;
            default:
                break;
        }
        ++i;
    }
    // Recorded before the hook runs, so the hook finds the current request as the last one in the
    // object's list.
    if (o) o->requests.push_back(line);
    log_line(s, r, line);
    // Answers a committed token request without the test's help. The tokens count up from the
    // state's counter, so two requests get different ones.
    if (o && o->interface == "xdg_activation_token_v1" && line == "commit")
        xdg_activation_token_v1_send_done(r, ("token-" + std::to_string(++s.tokens_made)).c_str());
    if (o && s.on_request) s.on_request(s, *o, line);
    std::string_view name = msg->name;
    // The dispatcher is not told which requests are destructors, so they are known by name. This
    // must come last: the resource is gone afterwards, and the hook above may still send events on
    // it.
    if (name == "destroy" || name == "release" || name == "unlock_and_destroy") wl_resource_destroy(r);
    return 0;
}

// What bind_generic needs to know about its global. The state's owned list keeps it alive, since a
// client may bind at any time while the server runs.
struct Generic_Global {
    Wl_Server_State* state;
    const wl_interface* iface;
};

void bind_generic(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& g = *static_cast<Generic_Global*>(data);
    // Remembers the client for create(), which has no request to take it from.
    g.state->client = c;
    note_bind_early(*g.state, g.iface->name, version);
    generic_make(*g.state, c, g.iface, version, id);
}

// wl_surface
void surface_attach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t x, int32_t y) {
    // The pixels are copied now, at the attach, not at the commit: what the client writes into the
    // buffer later does not show in buffer_bytes.
    auto& s = state_of(r);
    log_line(s, r, "attach " + format_object(s, buffer) + " " + std::to_string(x) + " " + std::to_string(y));
    auto* surf = s.surface_of(r);
    if (!surf) return;
    // An id of 0 stands for an attached null buffer. The bytes and the size are emptied first, so
    // that a null buffer, or one not in shared memory, does not leave the previous picture behind.
    surf->buffer_id = buffer ? wl_resource_get_id(buffer) : 0;
    surf->buffer_bytes.clear();
    surf->buffer_size = {};
    if (auto* shm = buffer ? wl_shm_buffer_get(buffer) : nullptr) {
        // The access calls protect the process from a client that shrinks the memory while it is
        // being read.
        wl_shm_buffer_begin_access(shm);
        auto* data = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm));
        // Counted by stride, so padding at the ends of rows is copied as well: a stride of 40 and
        // a height of 5 give 200 bytes.
        std::size_t n = static_cast<std::size_t>(wl_shm_buffer_get_stride(shm)) *
                        static_cast<std::size_t>(wl_shm_buffer_get_height(shm));
        surf->buffer_bytes.assign(data, data + n);
        wl_shm_buffer_end_access(shm);
        surf->buffer_size = {wl_shm_buffer_get_width(shm), wl_shm_buffer_get_height(shm)};
    }
}
void surface_damage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void surface_damage_buffer(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    log_line(state_of(r), r,
             "damage_buffer " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                 std::to_string(h));
}
// The callback does not know its surface, so it is looked for in all of them. Without this,
// frame_done() could send to a resource that has already gone.
void callback_gone(wl_resource* r) {
    auto& s = state_of(r);
    for (auto& surf : s.surfaces) erase(surf->frame_callbacks, r);
}
void surface_frame(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* cb = wl_resource_create(c, &wl_callback_interface, 1, id);
    // wl_callback has no requests and so no table, but the destroy handler still has to be set.
    wl_resource_set_implementation(cb, nullptr, &s, callback_gone);
    if (auto* surf = s.surface_of(r)) surf->frame_callbacks.push_back(cb);
}
void surface_opaque(wl_client*, wl_resource* r, wl_resource* region) {
    if (auto* surf = state_of(r).surface_of(r)) surf->opaque = region != nullptr;
}
void surface_input(wl_client*, wl_resource* r, wl_resource* region) {
    auto& s = state_of(r);
    if (auto* surf = s.surface_of(r)) {
        surf->input_region_set = true;
        // An empty list stands both for a null region and for a region without rectangles;
        // input_region_set only tells that the client made the request.
        surf->input_region = region ? rects_of(s, region) : std::vector<Wl_Rect>{};
    }
}
// The other handlers store their values as the requests arrive, so nothing becomes current here;
// the commit is logged and counted.
void surface_commit(wl_client*, wl_resource* r) {
    log_line(state_of(r), r, "commit");
    if (auto* surf = state_of(r).surface_of(r)) ++surf->commits;
}
void surface_transform(wl_client*, wl_resource*, int32_t) {}
void surface_scale(wl_client*, wl_resource* r, int32_t scale) {
    log_line(state_of(r), r, "set_buffer_scale " + std::to_string(scale));
    if (auto* surf = state_of(r).surface_of(r)) surf->buffer_scale = scale;
}
void surface_offset(wl_client*, wl_resource*, int32_t, int32_t) {}
const struct wl_surface_interface surface_impl = {
    destroy_request, surface_attach,    surface_damage, surface_frame,         surface_opaque, surface_input,
    surface_commit,  surface_transform, surface_scale,  surface_damage_buffer, surface_offset};
// Drops the whole record, so a Wl_Server_Surface pointer is good only while the client keeps the
// surface. Handlers of a role object that outlives it find no surface and skip their notes.
void surface_gone(wl_resource* r) {
    auto& s = state_of(r);
    std::erase_if(s.surfaces, [&](auto& p) { return p->surface == r; });
}

// wl_compositor
void create_surface(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &surface_impl, &s, surface_gone);
    auto surf = std::make_unique<Wl_Server_Surface>();
    surf->surface = res;
    s.surfaces.push_back(std::move(surf));
}
void create_region(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_region_interface, 1, id);
    wl_resource_set_implementation(res, &region_impl, &s, region_gone);
    // Both lists grow together, so the new region has an empty list of rectangles at its own
    // index.
    s.regions.push_back(res);
    s.region_rects.emplace_back();
}
const struct wl_compositor_interface compositor_impl = {create_surface, create_region};

void note_bind(Wl_Server_State& s, const char* name, uint32_t version) {
    note_bind_early(s, name, version);
}

void bind_compositor(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    s.client = c;
    note_bind(s, "wl_compositor", version);
    wl_resource* r = wl_resource_create(c, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &compositor_impl, &s, nullptr);
}

// xdg-shell
Wl_Server_Surface* by_role(Wl_Server_State& s, wl_resource* r) {
    for (auto& p : s.surfaces)
        if (p->xdg_surface == r || p->toplevel == r) return p.get();
    return nullptr;
}
// Keeps the request's name alone, in order, on the surface that has this role object. Handlers
// whose arguments matter store them in a field or log them as well.
void note(wl_resource* r, const char* what) {
    if (auto* surf = by_role(state_of(r), r)) surf->requests.push_back(what);
}

void top_destroy(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}
void top_parent(wl_client*, wl_resource* r, wl_resource*) {
    note(r, "set_parent");
}
void top_title(wl_client*, wl_resource* r, const char* t) {
    if (auto* surf = by_role(state_of(r), r)) surf->title = t;
    note(r, "set_title");
}
void top_app_id(wl_client*, wl_resource* r, const char* t) {
    if (auto* surf = by_role(state_of(r), r)) surf->app_id = t;
    note(r, "set_app_id");
}
void top_menu(wl_client*, wl_resource* r, wl_resource* seat, uint32_t serial, int32_t x, int32_t y) {
    log_line(state_of(r), r,
             "show_window_menu " + Wl_Server_State::name_of(seat) + " " + std::to_string(serial) + " " +
                 std::to_string(x) + " " + std::to_string(y));
    note(r, "show_window_menu");
}
void top_move(wl_client*, wl_resource* r, wl_resource* seat, uint32_t serial) {
    log_line(state_of(r), r, "move " + Wl_Server_State::name_of(seat) + " " + std::to_string(serial));
    note(r, "move");
}
void top_resize(wl_client*, wl_resource* r, wl_resource* seat, uint32_t serial, uint32_t edges) {
    log_line(state_of(r), r,
             "resize " + Wl_Server_State::name_of(seat) + " " + std::to_string(serial) + " " + std::to_string(edges));
    note(r, "resize");
}
void top_max_size(wl_client*, wl_resource* r, int32_t w, int32_t h) {
    if (auto* surf = by_role(state_of(r), r)) surf->max_size = {w, h};
    note(r, "set_max_size");
}
void top_min_size(wl_client*, wl_resource* r, int32_t w, int32_t h) {
    if (auto* surf = by_role(state_of(r), r)) surf->min_size = {w, h};
    note(r, "set_min_size");
}
void top_maximize(wl_client*, wl_resource* r) {
    note(r, "set_maximized");
}
void top_unmaximize(wl_client*, wl_resource* r) {
    note(r, "unset_maximized");
}
void top_fullscreen(wl_client*, wl_resource* r, wl_resource*) {
    note(r, "set_fullscreen");
}
void top_unfullscreen(wl_client*, wl_resource* r) {
    note(r, "unset_fullscreen");
}
void top_minimize(wl_client*, wl_resource* r) {
    note(r, "set_minimized");
}
const struct xdg_toplevel_interface toplevel_impl = {
    top_destroy,  top_parent,   top_title,    top_app_id,     top_menu,       top_move,         top_resize,
    top_max_size, top_min_size, top_maximize, top_unmaximize, top_fullscreen, top_unfullscreen, top_minimize};
// Clears the pointer so that window() no longer counts this surface and no configure goes to a
// dead resource.
void toplevel_gone(wl_resource* r) {
    if (auto* surf = by_role(state_of(r), r)) surf->toplevel = nullptr;
}

void xs_get_toplevel(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &xdg_toplevel_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &toplevel_impl, &s, toplevel_gone);
    // Found through the xdg_surface, which wm_get_xdg_surface stored on the surface earlier.
    if (auto* surf = by_role(s, r)) surf->toplevel = res;
}
// The popup is a generic object, so its own requests are recorded without handlers here. The
// surface points at the object's record, which outlives the resource; popup() therefore checks
// that the resource is still there.
void xs_get_popup(wl_client* c, wl_resource* r, uint32_t id, wl_resource* parent, wl_resource* positioner) {
    auto& s = state_of(r);
    auto* popup = generic_make(s, c, &xdg_popup_interface, static_cast<uint32_t>(wl_resource_get_version(r)), id);
    log_line(s, r,
             "get_popup " + (popup ? Wl_Server_State::name_of(popup->resource) : std::string("?")) + " " +
                 format_object(s, parent) + " " + format_object(s, positioner));
    note(r, "get_popup");
    if (auto* surf = by_role(s, r)) surf->popup = popup;
}
void xs_geometry(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    // An empty or negative size is a protocol error, which ends the client's connection. Returning
    // first keeps the bad geometry, such as 0x100, out of the record.
    if (w <= 0 || h <= 0) {
        wl_resource_post_error(r, XDG_SURFACE_ERROR_INVALID_SIZE, "window geometry %dx%d", w, h);
        return;
    }
    if (auto* surf = by_role(state_of(r), r)) surf->window_geometry = {x, y, w, h};
    note(r, "set_window_geometry");
}
void xs_ack(wl_client*, wl_resource* r, uint32_t serial) {
    // These are the serials that configure() and configure_popup() returned, so a test can tell
    // which configure the client has answered.
    if (auto* surf = by_role(state_of(r), r)) surf->acks.push_back(serial);
    note(r, "ack_configure");
}
const struct xdg_surface_interface xdg_surface_impl = {destroy_request, xs_get_toplevel, xs_get_popup, xs_geometry,
                                                       xs_ack};
void xdg_surface_gone(wl_resource* r) {
    if (auto* surf = by_role(state_of(r), r)) surf->xdg_surface = nullptr;
}

void wm_positioner(wl_client* c, wl_resource* r, uint32_t id) {
    // Being generic, the positioner has its size, anchor and the like in the log under its own
    // name, the name that the get_popup line shows.
    generic_make(state_of(r), c, &xdg_positioner_interface, static_cast<uint32_t>(wl_resource_get_version(r)), id);
}
void wm_get_xdg_surface(wl_client* c, wl_resource* r, uint32_t id, wl_resource* surface) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &xdg_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &xdg_surface_impl, &s, xdg_surface_gone);
    if (auto* surf = s.surface_of(surface)) surf->xdg_surface = res;
}
void wm_pong(wl_client*, wl_resource* r, uint32_t serial) {
    state_of(r).pongs.push_back(serial);
}
const struct xdg_wm_base_interface wm_base_impl = {destroy_request, wm_positioner, wm_get_xdg_surface, wm_pong};

void bind_wm_base(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "xdg_wm_base", version);
    wl_resource* r = wl_resource_create(c, &xdg_wm_base_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &wm_base_impl, &s, nullptr);
}

// zwlr_layer_shell_v1
Wl_Server_Surface* by_layer(Wl_Server_State& s, wl_resource* r) {
    for (auto& p : s.surfaces)
        if (p->layer_surface == r) return p.get();
    return nullptr;
}
template <class... A>
void layer_note(wl_resource* r, const char* what, A... args) {
    // Writes the name and then each number after a space: set_margin with 1, 2, 3 and 4 becomes
    // "set_margin 1 2 3 4". With no numbers the line is the bare name.
    auto* surf = by_layer(state_of(r), r);
    if (!surf) return;
    std::string line = what;
    ((line += " " + std::to_string(args)), ...);
    surf->layer_requests.push_back(line);
}
void ls_size(wl_client*, wl_resource* r, uint32_t w, uint32_t h) {
    layer_note(r, "set_size", w, h);
}
void ls_anchor(wl_client*, wl_resource* r, uint32_t a) {
    layer_note(r, "set_anchor", a);
}
void ls_zone(wl_client*, wl_resource* r, int32_t z) {
    layer_note(r, "set_exclusive_zone", z);
}
// The order is the protocol's: top, right, bottom, left.
void ls_margin(wl_client*, wl_resource* r, int32_t t, int32_t ri, int32_t b, int32_t l) {
    layer_note(r, "set_margin", t, ri, b, l);
}
void ls_keyboard(wl_client*, wl_resource* r, uint32_t k) {
    layer_note(r, "set_keyboard_interactivity", k);
}
void ls_popup(wl_client*, wl_resource* r, wl_resource* popup) {
    // The popup is an object, not a number, so it goes into the common log and the layer's own
    // list gets the name alone.
    log_line(state_of(r), r, "get_popup " + format_object(state_of(r), popup));
    layer_note(r, "get_popup");
}
void ls_ack(wl_client*, wl_resource* r, uint32_t serial) {
    if (auto* surf = by_layer(state_of(r), r)) surf->acks.push_back(serial);
    layer_note(r, "ack_configure");
}
void ls_layer(wl_client*, wl_resource* r, uint32_t l) {
    layer_note(r, "set_layer", l);
}
void ls_edge(wl_client*, wl_resource* r, uint32_t e) {
    layer_note(r, "set_exclusive_edge", e);
}
const struct zwlr_layer_surface_v1_interface layer_surface_impl = {
    ls_size, ls_anchor, ls_zone, ls_margin, ls_keyboard, ls_popup, ls_ack, destroy_request, ls_layer, ls_edge};
void layer_surface_gone(wl_resource* r) {
    if (auto* surf = by_layer(state_of(r), r)) surf->layer_surface = nullptr;
}
void shell_get_layer_surface(wl_client* c, wl_resource* r, uint32_t id, wl_resource* surface, wl_resource*,
                             uint32_t layer, const char* ns) {
    // The unnamed argument is the output the client asked for; it is not recorded.
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &zwlr_layer_surface_v1_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &layer_surface_impl, &s, layer_surface_gone);
    if (auto* surf = s.surface_of(surface)) {
        surf->layer_surface = res;
        surf->layer = layer;
        surf->layer_namespace = ns;
    }
}
const struct zwlr_layer_shell_v1_interface layer_shell_impl = {shell_get_layer_surface, destroy_request};
void bind_layer_shell(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "zwlr_layer_shell_v1", version);
    wl_resource* r = wl_resource_create(c, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &layer_shell_impl, &s, nullptr);
}

// xdg_activation_v1: activations are recorded; a token is handed out when its request is committed
void activation_token(wl_client* c, wl_resource* r, uint32_t id) {
    // Left to the generic dispatcher, which sends the token when the client commits this object.
    generic_make(state_of(r), c, &xdg_activation_token_v1_interface, 1, id);
}
void activation_activate(wl_client*, wl_resource* r, const char* token, wl_resource* surface) {
    state_of(r).activations.emplace_back(token, surface);
}
const struct xdg_activation_v1_interface activation_impl = {destroy_request, activation_token, activation_activate};
void bind_activation(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "xdg_activation_v1", version);
    wl_resource* r = wl_resource_create(c, &xdg_activation_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &activation_impl, &s, nullptr);
}

// wl_seat
void pointer_cursor(wl_client*, wl_resource* r, uint32_t serial, wl_resource* surface, int32_t x, int32_t y) {
    // A null surface, by which a client hides the pointer, is logged as "nil".
    auto& s = state_of(r);
    log_line(s, r,
             "set_cursor " + std::to_string(serial) + " " + format_object(s, surface) + " " + std::to_string(x) + " " +
                 std::to_string(y));
}
const struct wl_pointer_interface pointer_impl = {pointer_cursor, destroy_request};
const struct wl_keyboard_interface keyboard_impl = {destroy_request};
const struct wl_touch_interface touch_impl = {destroy_request};
void pointer_gone(wl_resource* r) {
    erase(state_of(r).pointers, r);
}
void keyboard_gone(wl_resource* r) {
    erase(state_of(r).keyboards, r);
}
void touch_gone(wl_resource* r) {
    erase(state_of(r).touches, r);
}

void seat_pointer(wl_client* c, wl_resource* r, uint32_t id) {
    // Created whatever capabilities the seat has announced. The pointers of all seats and clients
    // share one list, as do the keyboards and the touches.
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_pointer_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &pointer_impl, &s, pointer_gone);
    s.pointers.push_back(res);
}
void seat_keyboard(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_keyboard_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &keyboard_impl, &s, keyboard_gone);
    s.keyboards.push_back(res);
}
void seat_touch(wl_client* c, wl_resource* r, uint32_t id) {
    auto& s = state_of(r);
    wl_resource* res = wl_resource_create(c, &wl_touch_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(res, &touch_impl, &s, touch_gone);
    s.touches.push_back(res);
}
const struct wl_seat_interface seat_impl = {seat_pointer, seat_keyboard, seat_touch, destroy_request};
void seat_gone(wl_resource* r) {
    erase(state_of(r).seats, r);
}

void bind_seat(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& s = *static_cast<Wl_Server_State*>(data);
    note_bind(s, "wl_seat", version);
    wl_resource* r = wl_resource_create(c, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &seat_impl, &s, seat_gone);
    // Listed so that set_seat_caps() can tell clients that are already bound; the line after it
    // gives this client the present capabilities.
    s.seats.push_back(r);
    wl_seat_send_capabilities(r, s.seat_caps);
    // The name event came with version 2, and an event newer than the bound version must not be
    // sent.
    if (version >= 2) wl_seat_send_name(r, "seat0");
}

// wl_output
const struct wl_output_interface output_impl = {destroy_request};
void output_gone(wl_resource* r) {
    // The user data is null once remove_output() has freed the output, and then there is no list
    // left to leave.
    if (auto* o = static_cast<Wl_Server_Output*>(wl_resource_get_user_data(r))) erase(o->resources, r);
}
// Sends the whole description, each event only from the version that has it: scale and done from
// 2, name and description from 4. The done event comes last because it tells the client that the
// set is complete.
void output_send(Wl_Server_Output& o, wl_resource* r) {
    wl_output_send_geometry(r, o.x, o.y, 300, 200, 0, o.make.c_str(), o.model.c_str(), o.transform);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, o.width, o.height, o.refresh);
    int v = wl_resource_get_version(r);
    if (v >= 2) wl_output_send_scale(r, o.scale);
    if (v >= 4) {
        wl_output_send_name(r, o.name.c_str());
        if (!o.description.empty()) wl_output_send_description(r, o.description.c_str());
    }
    if (v >= 2) wl_output_send_done(r);
}
// The data is the output rather than the state, so binding an output is not noted in
// globals_bound.
void bind_output(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto& o = *static_cast<Wl_Server_Output*>(data);
    wl_resource* r = wl_resource_create(c, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &output_impl, &o, output_gone);
    o.resources.push_back(r);
    output_send(o, r);
}

// Runs on the server thread when the eventfd is readable, and calls the functions that run()
// queued.
int on_wake(int fd, uint32_t, void* data) {
    auto& impl = *static_cast<Wl_Server::Impl*>(data);
    std::uint64_t v;
    // Reading resets the counter; otherwise the loop would wake again at once. Several writes may
    // have merged into one wake, which is why the whole queue is taken.
    [[maybe_unused]] auto n = read(fd, &v, sizeof v);
    std::vector<const std::function<void(Wl_Server_State&)>*> work;
    {
        std::lock_guard lock(impl.mu);
        // The list is taken out under the lock and run outside it, so other threads can queue more
        // in the meantime.
        work.swap(impl.queue);
    }
    for (auto* fn : work) (*fn)(impl.state);
    // Flushed before the work is reported as done, so that events the functions sent are on their
    // way when run() returns.
    wl_display_flush_clients(impl.state.display);
    {
        std::lock_guard lock(impl.mu);
        impl.done += work.size();
    }
    impl.cv.notify_all();
    return 0;
}

}  // namespace

// Only surfaces with a toplevel use up n, because the right side of the test is not evaluated for
// the others. With a cursor surface followed by two windows, window(1) is the second window.
Wl_Server_Surface* Wl_Server_State::window(std::size_t n) {
    for (auto& p : surfaces)
        if (p->toplevel && n-- == 0) return p.get();
    return nullptr;
}

Wl_Server_Surface* Wl_Server_State::layer(std::size_t n) {
    for (auto& p : surfaces)
        if (p->layer_surface && n-- == 0) return p.get();
    return nullptr;
}

// Asks for both live resources because configure_popup() sends an event on each.
Wl_Server_Surface* Wl_Server_State::popup(std::size_t n) {
    for (auto& p : surfaces)
        if (p->popup && p->popup->resource && p->xdg_surface && n-- == 0) return p.get();
    return nullptr;
}

// The popup's event goes first: the xdg_surface configure closes the sequence and carries the
// serial that the client acknowledges.
std::uint32_t Wl_Server_State::configure_popup(Wl_Server_Surface& s, std::int32_t x, std::int32_t y, std::int32_t w,
                                               std::int32_t h) {
    xdg_popup_send_configure(s.popup->resource, x, y, w, h);
    std::uint32_t serial = next_serial();
    xdg_surface_send_configure(s.xdg_surface, serial);
    return serial;
}

Wl_Server_Surface* Wl_Server_State::surface_of(wl_resource* surface) {
    for (auto& p : surfaces)
        if (p->surface == surface) return p.get();
    return nullptr;
}

// Counts destroyed objects too, so the number of an object does not shift when an earlier one
// goes. The caller has to look at its resource before sending to it.
Wl_Server_Object* Wl_Server_State::object(const std::string& interface, std::size_t n) {
    for (auto& o : objects)
        if (o->interface == interface && n-- == 0) return o.get();
    return nullptr;
}

std::vector<Wl_Server_Object*> Wl_Server_State::objects_of(const std::string& interface) {
    std::vector<Wl_Server_Object*> out;
    for (auto& o : objects)
        if (o->interface == interface) out.push_back(o.get());
    return out;
}

// An id can be used again after its object is destroyed, so the same name may stand for two
// objects at different times.
std::string Wl_Server_State::name_of(wl_resource* r) {
    if (!r) return "nil";
    return std::string(wl_resource_get_class(r)) + "#" + std::to_string(wl_resource_get_id(r));
}

std::vector<std::string> Wl_Server_State::log_of(wl_resource* r) const {
    // The space belongs to the prefix: without it "wl_surface#1" would also match the lines of
    // "wl_surface#12".
    std::string prefix = name_of(r) + " ";
    std::vector<std::string> out;
    for (auto& line : log)
        if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
}

// Makes an object from the server's side, for events that introduce one. Returns null until a
// client has bound the compositor or a generic global.
Wl_Server_Object* Wl_Server_State::create(const wl_interface* interface, std::uint32_t version) {
    return client ? generic_make(*this, client, interface, version, 0) : nullptr;
}

wl_global* Wl_Server_State::add_global(const wl_interface* interface, std::uint32_t version) {
    auto g = std::make_shared<Generic_Global>(Generic_Global{this, interface});
    owned.push_back(g);
    return wl_global_create(display, interface, static_cast<int>(version), g.get(), bind_generic);
}

std::uint32_t Wl_Server_State::next_serial() {
    return wl_display_next_serial(display);
}

std::uint32_t Wl_Server_State::configure(Wl_Server_Surface& s, std::int32_t w, std::int32_t h,
                                         std::vector<std::uint32_t> states) {
    wl_array a;
    wl_array_init(&a);
    // wl_array_add makes room at the end and returns its address, so each state is written
    // straight into the array.
    for (auto st : states) *static_cast<std::uint32_t*>(wl_array_add(&a, sizeof st)) = st;
    xdg_toplevel_send_configure(s.toplevel, w, h, &a);
    // The event has been copied into the client's connection by now, so the array can go.
    wl_array_release(&a);
    std::uint32_t serial = next_serial();
    xdg_surface_send_configure(s.xdg_surface, serial);
    return serial;
}

void Wl_Server_State::frame_done(Wl_Server_Surface& s, std::uint32_t time) {
    // Works on a copy, because destroying a callback runs callback_gone, which erases from the
    // surface's own list.
    auto cbs = s.frame_callbacks;
    s.frame_callbacks.clear();
    for (auto* cb : cbs) {
        wl_callback_send_done(cb, time);
        wl_resource_destroy(cb);
    }
}

Wl_Server_Output& Wl_Server_State::add_output(Wl_Server_Output o) {
    outputs.push_back(std::make_unique<Wl_Server_Output>(std::move(o)));
    // The global and the resources keep this address, so the output is allocated on its own and
    // does not move when more are added.
    Wl_Server_Output& out = *outputs.back();
    out.global = wl_global_create(display, &wl_output_interface, 4, &out, bind_output);
    return out;
}

void Wl_Server_State::remove_output(Wl_Server_Output& o) {
    wl_global_destroy(o.global);
    // Must come before the output is freed: clients may hold its resources longer, and their
    // destroy handler would otherwise follow the old pointer. The caller's reference is dead after
    // this call.
    for (auto* r : o.resources) wl_resource_set_user_data(r, nullptr);
    std::erase_if(outputs, [&](auto& p) { return p.get() == &o; });
}

void Wl_Server_State::set_seat_caps(std::uint32_t caps) {
    // Kept for clients that bind later; the loop tells those already bound.
    seat_caps = caps;
    for (auto* r : seats) wl_seat_send_capabilities(r, caps);
}

Wl_Server::Wl_Server() = default;
Wl_Server::Wl_Server(Wl_Server&&) noexcept = default;

// A server replaced by another is stopped first, as if it went out of scope.
Wl_Server& Wl_Server::operator=(Wl_Server&& o) noexcept {
    // Moving a server onto itself must not stop it.
    if (this != &o) {
        stop();
        impl = std::move(o.impl);
        dir = std::move(o.dir);
        display = std::move(o.display);
    }
    return *this;
}

// Does nothing on a server that was moved from or already stopped. The flag is set before the
// wake, so the thread sees it when its dispatch returns; the state is freed only after the join,
// since the teardown still uses it.
void Wl_Server::stop() {
    if (!impl) return;
    {
        std::lock_guard lock(impl->mu);
        impl->stop = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(impl->wake, &one, sizeof one);
    // There is no thread to join when the start failed part of the way.
    if (impl->thread.joinable()) impl->thread.join();
    impl.reset();
}

Wl_Server::~Wl_Server() {
    stop();
}

// Must not be called from a function that is itself running on the server thread: it would wait
// for a count that only that thread can raise.
void Wl_Server::run(const std::function<void(Wl_Server_State&)>& fn) {
    std::unique_lock lock(impl->mu);
    impl->queue.push_back(&fn);
    std::uint64_t ticket = ++impl->queued;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(impl->wake, &one, sizeof one);
    // Waiting releases the lock, which on_wake needs. The test is "at least", because done grows
    // by whole batches: callers with tickets 5 and 6 may both see it go from 4 to 6.
    impl->cv.wait(lock, [&] { return impl->done >= ticket; });
}

// Asks every 2 ms or so, on the server thread, and at least once even with a deadline of 0. The
// time is checked only after a failed try, so a condition met on the last one still counts.
bool Wl_Server::wait(const std::function<bool(Wl_Server_State&)>& pred, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        bool ok = false;
        run([&](Wl_Server_State& s) { ok = pred(s); });
        if (ok) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Wl_Server::export_env() const {
    // The value is the socket's path, not a bare name; libwayland takes an absolute one as it
    // stands, without XDG_RUNTIME_DIR.
    setenv("WAYLAND_DISPLAY", (dir.path / display).c_str(), 1);
}

// Sets everything up on the caller's thread and starts the server thread last, so the set-up needs
// no lock. The socket is listening by then, and a client may connect as soon as this returns.
std::expected<Wl_Server, std::string> start_wl_server(const Wl_Server_Options& options) {
    Wl_Server srv;
    srv.dir = Temp_Dir("wl-server");
    srv.display = "wayland-test";
    srv.impl = std::make_unique<Wl_Server::Impl>();
    auto& impl = *srv.impl;
    impl.options = options;
    auto& s = impl.state;
    s.display = wl_display_create();
    if (!s.display) return std::unexpected("wl_display_create failed");
    // The socket is made here rather than by name through libwayland, which would put it in
    // XDG_RUNTIME_DIR.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (srv.dir.path / srv.display).string();
    // The path needs room for its ending null: the 108 bytes Linux gives sun_path hold at most 107
    // characters.
    if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
        return std::unexpected("cannot listen on " + path);
    if (wl_display_add_socket_fd(s.display, fd) != 0) return std::unexpected("wl_display_add_socket_fd failed");
    s.seat_caps = options.seat_caps;
    wl_global_create(s.display, &wl_compositor_interface, static_cast<int>(options.compositor_version), &s,
                     bind_compositor);
    // A version of 0 leaves the global out, so a test can see how a client copes without it.
    if (options.wm_base_version > 0)
        wl_global_create(s.display, &xdg_wm_base_interface, static_cast<int>(options.wm_base_version), &s,
                         bind_wm_base);
    s.seat_global =
        wl_global_create(s.display, &wl_seat_interface, static_cast<int>(options.seat_version), &s, bind_seat);
    if (options.layer_shell_version > 0)
        wl_global_create(s.display, &zwlr_layer_shell_v1_interface, static_cast<int>(options.layer_shell_version), &s,
                         bind_layer_shell);
    if (options.activation) wl_global_create(s.display, &xdg_activation_v1_interface, 1, &s, bind_activation);
    if (options.shm) wl_display_init_shm(s.display);
    for (auto& [iface, version] : options.globals) s.add_global(iface, version);
    // A second global with the same handler and state, so its resources land in the same lists as
    // the first seat's.
    if (options.second_seat)
        wl_global_create(s.display, &wl_seat_interface, static_cast<int>(options.seat_version), &s, bind_seat);
    impl.loop = wl_display_get_event_loop(s.display);
    impl.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl.wake_source = wl_event_loop_add_fd(impl.loop, impl.wake, WL_EVENT_READABLE, on_wake, &impl);
    // The captured reference is bound to the Impl on the heap, so it stays valid when srv is moved
    // out to the caller.
    impl.thread = std::thread([&impl] {
        for (;;) {
            {
                std::lock_guard lock(impl.mu);
                if (impl.stop) break;
            }
            wl_event_loop_dispatch(impl.loop, -1);
            // Handlers only buffer their events; they must be flushed before the loop sleeps
            // again, or the client would wait for them.
            wl_display_flush_clients(impl.state.display);
        }
        // The order matters: the source goes before the display, which destroys the loop it
        // belongs to, and the clients go first so that their resources' destroy handlers run while
        // the state is whole.
        wl_event_source_remove(impl.wake_source);
        wl_display_destroy_clients(impl.state.display);
        wl_display_destroy(impl.state.display);
        close(impl.wake);
    });
    return srv;
}

Wl_Keymap keymap_fd(const std::string& text) {
    int fd = memfd_create("keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // The ending null is part of the size: a text of 3 characters gives 4. The descriptor passes
    // to the caller; on failure the result is a default one.
    std::size_t n = text.size() + 1;
    if (fd < 0 || write(fd, text.c_str(), n) != static_cast<ssize_t>(n)) return {};
    return {fd, static_cast<std::uint32_t>(n)};
}

}  // namespace testkit

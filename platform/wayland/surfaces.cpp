// Surfaces: creation on the shell protocols, the configure handshake, scale and
// output tracking, window size rules, and frame pacing by frame callbacks.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "ostel/ucd/ucd.hpp"
#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// Logical sizes go out as whole pixels, clamped to what the protocol can carry.
std::int32_t to_i32(float v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, becomes 0
    // along with negative sizes.
    if (!(v > 0)) return 0;
    // 2147483520 is 2^31 - 128, the largest float below 2^31. Casting a float of 2^31 or more to
    // int32 is undefined, so the cut happens before the cast.
    if (v >= 2147483520.0f) return 2147483520;
    return static_cast<std::int32_t>(v);
}

const char* yes(bool b) {
    return b ? "true" : "false";
}

const char* kind_name(Surface_Kind k) {
    switch (k) {
        case Surface_Kind::Window:
            return "window";
        case Surface_Kind::Layer:
            return "layer";
        case Surface_Kind::Lock:
            return "lock";
        case Surface_Kind::Applet:
            return "applet";
    }
    // Reached just for a value outside the enumerators; the switch has no default.
    return "?";
}

// Reads the applied_ copies, which change when an xdg_surface configure is handled. The plain
// flags may already hold states from a toplevel configure whose closing xdg_surface configure has
// not come yet.
bool desktop_sized_applied(const Surface_State& r) {
    return r.applied_maximized || r.applied_fullscreen || r.applied_tiled;
}

// An axis of 0 means no limit in xdg-shell. Both limits are double-buffered, so they take effect
// with the surface's next commit, which this function leaves to others.
void send_limits(Surface_State& r, Vec2 min, Vec2 max) {
    if (!r.xdg_toplevel) return;
    wl::xdg_toplevel_set_min_size(r.xdg_toplevel, to_i32(min[0]), to_i32(min[1]));
    wl::xdg_toplevel_set_max_size(r.xdg_toplevel, to_i32(max[0]), to_i32(max[1]));
}

// Lifts a declared limit on an axis where the window's own size breaks it, since the compositor
// may otherwise refuse that size. With a minimum of 400x300 and a size of 200x350, the minimum
// sent is 0x300. The declared limits in r stay as they were, so send_limits can restore them
// later.
void own_limits(Surface_State& r, Vec2 size) {
    Vec2 min = r.min_size, max = r.max_size;
    for (int i = 0; i < 2; ++i) {
        if (size[i] < min[i]) min[i] = 0;
        if (max[i] > 0 && max[i] < size[i]) max[i] = 0;
    }
    send_limits(r, min, max);
}

// The output entered last wins, even if the surface still overlaps an earlier one. An output that
// output_of does not know is ignored.
void on_surface_enter(void* data, wl::Wl_Surface*, wl::Wl_Output* output) {
    Surface_State& r = rec(data);
    State& s = *r.backend;
    Output_State* o = output_of(s, output);
    if (!o) return;
    r.output = o;
    debugf(s, "surface %u entered output %s (scale %d)", r.id, o->name.c_str(), o->scale);
    // Before the first configure there is no size to apply; the first apply_geometry picks the
    // scale up then. Once a preferred scale has come, effective_scale ignores the output and
    // entering another one changes nothing here.
    if (r.configured && effective_scale(r) != r.scale) apply_geometry(r, r.size);
    push(s, Ev_Surface_Output{static_cast<Surface>(r.id), arena_copy(s, o->name)});
}
// Leaving keeps r.output at the last output entered. The empty handlers must still exist, because
// libwayland aborts on an event whose listener entry is null.
void on_surface_leave(void*, wl::Wl_Surface*, wl::Wl_Output*) {}
void on_surface_buffer_scale(void*, wl::Wl_Surface*, std::int32_t) {}
void on_surface_buffer_transform(void*, wl::Wl_Surface*, std::uint32_t) {}
const wl::Wl_Surface_Listener surface_listener{on_surface_enter, on_surface_leave, on_surface_buffer_scale,
                                               on_surface_buffer_transform};

// The protocol sends the scale in 120ths, so 180 means 1.5. From the first such event on, this
// value outranks the output's integer scale.
void on_preferred_scale(void* data, wl::Wp_Fractional_Scale_V1*, std::uint32_t value) {
    Surface_State& r = rec(data);
    r.preferred_scale = static_cast<float>(value) / 120.0f;
    debugf(*r.backend, "surface %u preferred_scale %u/120 = %.3f", r.id, value, r.preferred_scale);
    if (r.configured && effective_scale(r) != r.scale) apply_geometry(r, r.size);
}
const wl::Wp_Fractional_Scale_V1_Listener fractional_listener{on_preferred_scale};

// Just gathers: size and states wait in r until the xdg_surface configure that ends the sequence
// applies them together. A width or height of 0 leaves the choice to the client.
void on_toplevel_configure(void* data, wl::Xdg_Toplevel*, std::int32_t w, std::int32_t h, wl_array* states) {
    Surface_State& r = rec(data);
    r.configured_size = {w, h};
    // The array carries the full set of states each time, so one that is missing has ended and
    // must be cleared first.
    r.maximized = r.fullscreen = r.activated = r.tiled = false;
    if (!states) return;
    // wl_array counts its size in bytes, hence the division.
    std::size_t n = states->size / sizeof(std::uint32_t);
    auto* v = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < n; ++i) {
        // These are the xdg_toplevel state values: 1 maximized, 2 fullscreen, 4 activated, and 5
        // to 8 tiled on the left, right, top and bottom. The four edges fold into one flag; other
        // values, such as 3 for resizing, are skipped.
        switch (v[i]) {
            case 1:
                r.maximized = true;
                break;
            case 2:
                r.fullscreen = true;
                break;
            case 4:
                r.activated = true;
                break;
            case 5:
            case 6:
            case 7:
            case 8:
                r.tiled = true;
                break;
            default:
                break;
        }
    }
}

// A close is a request: the surface lives on until surface_destroy is called for it.
void on_toplevel_close(void* data, wl::Xdg_Toplevel*) {
    Surface_State& r = rec(data);
    push(*r.backend, Ev_Close{static_cast<Surface>(r.id), Close_Reason::User});
}
// Kept for within_bounds, which uses it when the compositor leaves the first size to the window.
// An axis of 0 means the bound is unknown.
void on_toplevel_bounds(void* data, wl::Xdg_Toplevel*, std::int32_t w, std::int32_t h) {
    rec(data).bounds = {w, h};
}
void on_toplevel_caps(void*, wl::Xdg_Toplevel*, wl_array*) {}
const wl::Xdg_Toplevel_Listener toplevel_listener{on_toplevel_configure, on_toplevel_close, on_toplevel_bounds,
                                                  on_toplevel_caps};

// Ends a configure sequence. It settles who decides the size (the window's own size, the desktop,
// or the size already in use), acknowledges at once or leaves that to surface_ack_configure, and
// then hands the result to apply_geometry.
void on_xdg_surface_configure(void* data, wl::Xdg_Surface*, std::uint32_t serial) {
    Surface_State& r = rec(data);
    State& s = *r.backend;
    bool desktop_sized = r.maximized || r.fullscreen || r.tiled;
    Vec2 zero{};
    // The desktop takes the sizing over while the window has its own size or has just given it
    // back. The pair saved here lets the window find its way back: 800x600 set to 400x300 and then
    // maximized saves 400x300 with 800x600, so a later floating configure of 400x300 is answered
    // with 800x600.
    if (desktop_sized && (r.own_size != zero || r.hand_back_pending)) {
        if (r.own_size != zero && r.own_size != r.size_before_own) {
            r.saved_own_size = r.own_size;
            r.saved_size_before = r.size_before_own;
        } else if (r.hand_back_pending) {
            // Here the own size was handed back but the desktop had not yet proposed a new one.
            // The pair is the other way round: if the compositor later offers the size from
            // before, the window returns to the one it kept.
            r.saved_own_size = r.size_before_own;
            r.saved_size_before = r.size;
        }
        r.own_size = r.size_before_own = zero;
        r.hand_back_pending = false;
        // own_limits may have lifted some of the declared limits; they apply again from here.
        send_limits(r, r.min_size, r.max_size);
        debugf(s, "surface %u: sized by the desktop again", r.id);
    }
    Vec2 chosen;
    Vec2 cfg{static_cast<float>(r.configured_size[0]), static_cast<float>(r.configured_size[1])};
    // A size of the window's own beats whatever the compositor proposes. A maximized, fullscreen
    // or tiled window never gets here with one, since the block above cleared it.
    if (r.own_size != zero) {
        chosen = r.own_size;
    } else if (r.configured_size[0] > 0 && r.configured_size[1] > 0) {
        // After a hand-back the compositor may go on proposing the size from before the own one,
        // for instance in a configure that just changes activation. The current size is kept for
        // as long as that same size is offered; a different one is accepted below and ends the
        // hand-back.
        if (r.hand_back_pending && r.size_before_own == cfg) {
            chosen = r.size;
        } else {
            chosen = cfg;
            // First configure back in the floating state: the saved pair is looked at once and
            // then dropped, whether or not it matched.
            if (!desktop_sized) {
                if (r.saved_own_size != zero && r.saved_own_size == cfg)
                    chosen = r.saved_size_before;
                else
                    r.hand_back_pending = false;
                r.saved_own_size = r.saved_size_before = zero;
            } else {
                r.hand_back_pending = false;
            }
        }
    } else if (r.configured) {
        // The compositor left the size open, so a window that already has one keeps it. Without a
        // size yet, the declared size cut to the bounds is used.
        chosen = r.size;
    } else {
        chosen = within_bounds(r);
    }
    r.last_serial = serial;
    // With the size unchanged, the picture on screen already fits and the acknowledgement can go
    // at once. Otherwise it waits for surface_ack_configure, so that it reaches the compositor
    // ahead of the commit that carries a picture of the new size.
    if (r.configured && chosen == r.size) {
        wl::xdg_surface_ack_configure(r.xdg_surface, serial);
        r.ack_pending = false;
    } else {
        // A newer configure overwrites an unanswered serial. That is allowed: acknowledging the
        // latest one covers those before it.
        r.pending_serial = serial;
        r.ack_pending = true;
    }
    // Copied before apply_geometry, which builds its event from the applied_ flags.
    r.applied_maximized = r.maximized;
    r.applied_fullscreen = r.fullscreen;
    r.applied_activated = r.activated;
    r.applied_tiled = r.tiled;
    apply_geometry(r, chosen);
}
const wl::Xdg_Surface_Listener xdg_surface_listener{on_xdg_surface_configure};

// The answer is logged and nothing more; no state here depends on which side draws the
// decorations.
void on_decoration_configure(void* data, wl::Zxdg_Toplevel_Decoration_V1*, std::uint32_t mode) {
    Surface_State& r = rec(data);
    debugf(*r.backend, "surface %u decoration mode: %s", r.id,
           mode == 1   ? "client_side"
           : mode == 2 ? "server_side"
                       : "unknown");
}
const wl::Zxdg_Toplevel_Decoration_V1_Listener decoration_listener{on_decoration_configure};

void on_layer_configure(void* data, wl::Zwlr_Layer_Surface_V1* ls, std::uint32_t serial, std::uint32_t w,
                        std::uint32_t h) {
    Surface_State& r = rec(data);
    Vec2 size = configured_size(r, w, h);
    // ack_now compares against r.size, so it has to run before apply_geometry overwrites that
    // field.
    if (ack_now(r, serial, size)) wl::zwlr_layer_surface_v1_ack_configure(ls, serial);
    apply_geometry(r, size);
}

// The compositor has dismissed the layer surface, for example because its output went away. The
// owner is told and still has to destroy it.
void on_layer_closed(void* data, wl::Zwlr_Layer_Surface_V1*) {
    Surface_State& r = rec(data);
    push(*r.backend, Ev_Close{static_cast<Surface>(r.id), Close_Reason::Compositor});
}
const wl::Zwlr_Layer_Surface_V1_Listener layer_listener{on_layer_configure, on_layer_closed};

// Anything outside 1 to 3 becomes 0, the background layer, because an unknown layer value is a
// protocol error.
std::uint32_t layer_value(std::uint32_t layer) {
    return layer >= 1 && layer <= 3 ? layer : 0;
}

// Sends a whole placement without committing it; the caller commits. At creation changing is
// false, since the layer was already given when the layer surface was made.
void layer_apply(Surface_State& r, const Layer_Placement& p, bool changing, Vec2 size) {
    State& s = *r.backend;
    std::uint32_t v = version_of(s.layer_shell);
    // The anchor bits are 1 top, 2 bottom, 4 left and 8 right, so 12 means both sides and 3 means
    // top and bottom.
    std::uint32_t anchors = p.anchors.bits & 0xFu;
    wl::zwlr_layer_surface_v1_set_anchor(r.layer_surface, anchors);
    auto dim = [](float f) { return static_cast<std::uint32_t>(to_i32(f)); };
    // An axis anchored at both ends is sent as 0, which lets the compositor stretch it. Anchors 13
    // (top, left, right) with a size of 1920x32 send 0x32.
    std::uint32_t w = (anchors & 12u) == 12u ? 0 : dim(size[0]);
    std::uint32_t h = (anchors & 3u) == 3u ? 0 : dim(size[1]);
    wl::zwlr_layer_surface_v1_set_size(r.layer_surface, w, h);
    wl::zwlr_layer_surface_v1_set_exclusive_zone(r.layer_surface, p.exclusive_zone);
    if (v >= 5) {
        // The protocol accepts a single edge. The bit test finds it: 4 & 3 is 0, so 4 passes,
        // while 5 (top and left) gives 5 & 4 = 4 and is refused. A 0 goes out just to undo an edge
        // set earlier.
        std::uint32_t edge = p.exclusive_edge.bits & 0xFu;
        bool single = edge != 0 && (edge & (edge - 1)) == 0;
        if (single)
            wl::zwlr_layer_surface_v1_set_exclusive_edge(r.layer_surface, edge);
        else if (r.exclusive_edge_set)
            wl::zwlr_layer_surface_v1_set_exclusive_edge(r.layer_surface, 0);
        r.exclusive_edge_set = single;
    }
    wl::zwlr_layer_surface_v1_set_margin(r.layer_surface, p.margins[0], p.margins[1], p.margins[2], p.margins[3]);
    // On-demand focus, value 2, exists from version 4 on; older compositors get exclusive focus,
    // 1, instead. Unknown values mean no keyboard.
    std::uint32_t keyboard = p.keyboard == 1 ? 1 : p.keyboard == 2 ? (v >= 4 ? 2 : 1) : 0;
    wl::zwlr_layer_surface_v1_set_keyboard_interactivity(r.layer_surface, keyboard);
    // Changing the layer of an existing surface needs version 2; on version 1 it stays on the
    // layer it was created on.
    if (changing && v >= 2) wl::zwlr_layer_surface_v1_set_layer(r.layer_surface, layer_value(p.layer));
}

// The compositor is ready for another frame. This clears the pacing state, does what had to wait
// for the first frame, and then tells the owner to redraw or tick.
void on_frame_done(void* data, wl::Wl_Callback* cb, std::uint32_t) {
    Surface_State& r = rec(data);
    State& s = *r.backend;
    // A frame callback fires once. The proxy is destroyed here and the pointer cleared, so that
    // surface_teardown does not destroy it again.
    wl::wl_callback_destroy(cb);
    if (r.frame_callback == cb) r.frame_callback = nullptr;
    // Taken before shown is set below, because the steps further down treat the first done
    // differently from later ones.
    bool was_shown = r.shown;
    bool asked = r.redraw_asked || !was_shown;
    r.shown = true;
    r.frame_pending = r.redraw_asked = r.present_armed = false;
    // Activation waits until the surface has been shown. A request made for this surface comes
    // first; otherwise the backend's own token goes to a window, and clearing it means that later
    // windows do not get it.
    if (!was_shown && s.activation) {
        if (r.activation_pending) {
            r.activation_pending = false;
            // The token is moved out and its source cleared before activate_now runs, so it cannot
            // be used twice.
            std::pmr::string token(std::move(r.activation_token), s.alloc);
            r.activation_token.clear();
            activate_now(s, r, token);
        } else if (!s.activation_token.empty() && r.xdg_toplevel) {
            std::pmr::string token(std::move(s.activation_token), s.alloc);
            s.activation_token.clear();
            activate_now(s, r, token);
        }
    }
    // Counts this lock surface as shown once, and lets lock_check_shown look at the whole lock
    // again.
    if (r.lock_surface && s.lock && s.lock->locked && !r.lock_shown) {
        r.lock_shown = true;
        lock_check_shown(s);
    }
    // A callback that only paced a present answers nothing: no redraw was asked for.
    if (asked || r.frames_wanted) push(s, Ev_Redraw{static_cast<Surface>(r.id)});
    // Output refresh is in millihertz: 144000 gives 1000 / 144 = 6.944 ms. Without a usable output
    // the period is that of 60 Hz. r.output is looked up among the live outputs before it is read,
    // as it may name one that has since been removed.
    if (r.frames_wanted) {
        double period = 16.667;
        if (r.output && std::find(s.outputs.begin(), s.outputs.end(), r.output) != s.outputs.end() &&
            r.output->refresh > 0)
            period = 1000.0 / (r.output->refresh / 1000.0);
        push(s, Ev_Frame{static_cast<Surface>(r.id), period, period, true});
        // Leaves a mark for frame_ticks, which asks for the next callback if the owner does not
        // present in answer to this tick.
        r.tick_due = true;
    }
}
const wl::Wl_Callback_Listener frame_listener{on_frame_done};

// Asks for a frame callback, committed by whatever commits the surface next.
void frame_ask(Surface_State& r) {
    // Set together with the callback and cleared by its done. The callers check this flag first,
    // so that a surface has one callback outstanding at a time.
    r.frame_pending = true;
    r.frame_callback = wl::wl_surface_frame(r.wl_surface);
    wl::add_listener(r.frame_callback, &frame_listener, &r);
}

}  // namespace

// Commits state that comes without a picture. Before the first frame the first present carries it,
// and while a new size still lacks its picture a commit here would show the old picture at the new
// size, so both cases leave it to the next present.
void commit_state(Surface_State& r) {
    if (!r.shown || r.size_unpresented) return;
    wl::wl_surface_commit(r.wl_surface);
    flush(*r.backend);
}

// Asks for a callback and counts it as a wish to redraw. A shown surface commits at once, since
// the done would otherwise never come; one not yet shown leaves the commit to its first present.
void frame_arm(Surface_State& r) {
    State& s = *r.backend;
    frame_ask(r);
    r.redraw_asked = true;
    if (r.shown) {
        wl::wl_surface_commit(r.wl_surface);
        flush(s);
    }
}

// The bound cuts the declared size, but the minimum wins over the bound. A declared 1200x800 with
// bounds of 1000x0 gives 1000x800, as an axis of 0 sets no bound; with a minimum width of 1100 it
// gives 1100x800.
Vec2 within_bounds(const Surface_State& r) {
    Vec2 size = r.declared_size;
    for (int i = 0; i < 2; ++i)
        if (r.bounds[i] > 0) size[i] = std::max(std::min(size[i], float(r.bounds[i])), r.min_size[i]);
    return size;
}

// One axis of 0 is enough to drop the proposal as a whole: the current size is kept, or the
// declared one is used before the first configure.
Vec2 configured_size(const Surface_State& r, std::uint32_t w, std::uint32_t h) {
    if (w != 0 && h != 0) return {static_cast<float>(w), static_cast<float>(h)};
    return r.configured ? r.size : r.declared_size;
}

// Returns true when the caller must acknowledge right now because the size stays the same. On
// false the serial is stored, and surface_ack_configure sends it once the new size is taken up.
bool ack_now(Surface_State& r, std::uint32_t serial, Vec2 size) {
    r.last_serial = serial;
    if (r.configured && size == r.size) {
        r.ack_pending = false;
        return true;
    }
    r.pending_serial = serial;
    r.ack_pending = true;
    return false;
}

// Failures other than a full socket are not reported here; they just leave flush_pending false.
void flush(State& s) {
    if (s.lost) return;
    if (wl::lib().wl_display_flush(s.display) < 0)
        s.flush_pending = errno == EAGAIN;  // the pump waits for the socket to take the rest
    else
        s.flush_pending = false;
}

// NaN is caught first, because clamp passes it through and the cast would be undefined. Both int32
// limits are exact in a double, so the clamped value always fits.
std::int32_t round_i32(double v) {
    if (v != v) return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}
std::int32_t floor_i32(double v) {
    if (v != v) return 0;
    return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}
std::int32_t ceil_i32(double v) {
    if (v != v) return 0;
    return static_cast<std::int32_t>(std::clamp(std::ceil(v), -2147483648.0, 2147483647.0));
}

// Builds what all kinds share: the record, its id, the wl_surface and its scaling helpers. The
// shell role is added by the caller, and nothing is committed yet.
Surface_State* surface_alloc(State& s, Surface_Kind kind, bool transparent, Vec2 size) {
    auto* r = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Surface_State>(s.alloc);
    r->backend = &s;
    r->kind = kind;
    r->scale = 1;
    // A layer surface's axis of 0 stretches between its anchors, and its other axis keeps
    // its size; a window without a size gets the default one.
    if (kind == Surface_Kind::Layer)
        r->declared_size = size;
    else
        r->declared_size = size[0] > 0 && size[1] > 0 ? size : Vec2{800, 600};
    // Ids are slot numbers plus one, so 0 names no surface. Freed slots are filled first: with the
    // second of three free, the new surface gets id 2, which means an old id can later name a
    // different surface.
    auto slot = std::find(s.surfaces.begin(), s.surfaces.end(), nullptr);
    if (slot == s.surfaces.end())
        slot = s.surfaces.insert(slot, r);
    else
        *slot = r;
    r->id = static_cast<std::uint32_t>(slot - s.surfaces.begin()) + 1;
    r->wl_surface = wl::wl_compositor_create_surface(s.compositor);
    wl::add_listener(r->wl_surface, &surface_listener, r);
    if (s.fractional_manager) {
        r->fractional = wl::wp_fractional_scale_manager_v1_get_fractional_scale(s.fractional_manager, r->wl_surface);
        wl::add_listener(r->fractional, &fractional_listener, r);
    }
    if (s.viewporter) r->viewport = wl::wp_viewporter_get_viewport(s.viewporter, r->wl_surface);
    // Tells the compositor it need not draw what lies behind. The region is far larger than a
    // surface and is clipped to it, so it does not have to follow resizes. The compositor copies
    // it, so it can be destroyed at once.
    if (!transparent) {
        auto* region = wl::wl_compositor_create_region(s.compositor);
        wl::wl_region_add(region, 0, 0, 16777216, 16777216);
        wl::wl_surface_set_opaque_region(r->wl_surface, region);
        wl::wl_region_destroy(region);
    }
    return r;
}

// The compositor's fractional scale comes first, then the integer scale of the output entered
// last, then 1 while neither is known.
float effective_scale(const Surface_State& r) {
    if (r.preferred_scale > 0) return r.preferred_scale;
    if (r.output) return static_cast<float>(r.output->scale);
    return 1.0f;
}

// Size and scale change here and nowhere else. The function marks the geometry for
// surface_ack_configure to send and tells the owner through Ev_Configure; it sends nothing to the
// compositor itself.
void apply_geometry(Surface_State& r, Vec2 size) {
    State& s = *r.backend;
    float scale = effective_scale(r);
    Vec2u px;
    for (int i = 0; i < 2; ++i) {
        // Worked out in double and rounded to the nearest pixel: 801 at scale 1.25 is 1001.25 and
        // becomes 1001. An axis of 0 still gets one pixel, so there is always something to draw
        // into.
        double v = std::round(static_cast<double>(size[i]) * scale);
        px[i] = v < 1 ? 1u : v > 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
    }
    // Compares with the old size and scale, so it must come before they are overwritten. The flag
    // is raised here but never lowered; surface_ack_configure does that after sending the values.
    if (r.configured && size == r.size) {
        if (scale != r.scale) r.geometry_changed = true;
    } else {
        r.geometry_changed = true;
    }
    r.size = size;
    r.scale = scale;
    r.size_px = px;
    Ev_Configure ev{static_cast<Surface>(r.id),
                    size,
                    px,
                    scale,
                    r.applied_maximized,
                    r.applied_fullscreen,
                    r.applied_activated,
                    r.applied_tiled,
                    r.edge};
    // A configure that changes nothing is not passed on. The whole event is compared, so a change
    // of activation alone still goes out, and the first one always does.
    if (r.configured && ev == r.last_event) return;
    r.configured = true;
    r.last_event = ev;
    debugf(s, "surface %u configure: %gx%g logical, %ux%u px, scale %.3f, max=%s full=%s act=%s tiled=%s", r.id,
           size[0], size[1], px[0], px[1], scale, yes(ev.maximized), yes(ev.fullscreen), yes(ev.activated),
           yes(ev.tiled));
    push(s, ev);
}

// Returns null for id 0, for ids past the end and for freed slots, so callers need just one check.
Surface_State* surface_at(State& s, Surface id) {
    auto i = static_cast<std::uint32_t>(id);
    if (i == 0 || i > s.surfaces.size()) return nullptr;
    return s.surfaces[i - 1];
}

Surface_State* surface_of(State& s, wl::Wl_Surface* proxy) {
    if (!proxy) return nullptr;
    for (auto* r : s.surfaces)
        if (r && r->wl_surface == proxy) return r;
    return nullptr;
}

// Works in two passes over the kind. The first checks everything that can refuse the request,
// before a record or proxy exists, so those early returns have nothing to undo. The second gives
// the surface its role.
Surface surface_create(Backend& b, const Surface_Desc& d) {
    State& s = st(b);
    Output_State* lock_output = nullptr;
    switch (d.kind) {
        case Surface_Kind::Layer:
            if (s.layer_shell) break;
            debugf(s, "surface_create: compositor has no zwlr_layer_shell_v1");
            return Surface::None;
        case Surface_Kind::Applet:
            if (s.applet_manager) break;
            debugf(s, "surface_create: compositor has no tanvo_applet_manager_v1");
            return Surface::None;
        case Surface_Kind::Lock: {
            if (!s.lock) {
                debugf(s, "surface_create: a lock surface needs a live session lock (session_lock)");
                return Surface::None;
            }
            // A string_view need not end in a zero byte, so a copy is made for the %s in the log
            // lines.
            std::string name(d.lock_output);
            for (auto* o : s.outputs)
                if (o->name == d.lock_output) lock_output = o;
            // A lock surface belongs to one particular screen, so a missing one is an error here,
            // unlike for a layer surface, where the compositor then chooses.
            if (!lock_output) {
                debugf(s, "surface_create: no screen called \"%s\" for a lock surface", name.c_str());
                return Surface::None;
            }
            // The session lock protocol treats a second lock surface on the same output as a
            // protocol error, which would end the connection.
            for (auto* other : s.surfaces)
                if (other && other->lock_surface && other->lock_output == lock_output) {
                    debugf(s, "surface_create: \"%s\" has a lock surface already (surface %u)", name.c_str(),
                           other->id);
                    return Surface::None;
                }
            break;
        }
        case Surface_Kind::Window:
            break;
    }
    Surface_State* r = surface_alloc(s, d.kind, d.transparent, d.size);
    if (d.backdrop != Backdrop::None) set_backdrop(*r, d.backdrop);
    std::string app_id = ostel::ucd::valid_utf8(d.app_id.empty() ? "veska" : d.app_id);
    std::string described = app_id;
    switch (d.kind) {
        case Surface_Kind::Layer: {
            Output_State* o = output_named(s, d.output);  // none: the compositor chooses
            r->layer_surface = wl::zwlr_layer_shell_v1_get_layer_surface(
                s.layer_shell, r->wl_surface, o ? o->wl_output : nullptr, layer_value(d.layer.layer), app_id.c_str());
            wl::add_listener(r->layer_surface, &layer_listener, r);
            layer_apply(*r, d.layer, false, r->declared_size);
            break;
        }
        case Surface_Kind::Lock:
            r->lock_output = lock_output;
            r->lock_surface =
                wl::ext_session_lock_v1_get_lock_surface(s.lock->lock, r->wl_surface, lock_output->wl_output);
            wl::add_listener(r->lock_surface, &lock_surface_listener, r);
            described = lock_output->name;
            break;
        case Surface_Kind::Applet: {
            std::string token(d.applet_token);
            r->applet = wl::tanvo_applet_manager_v1_get_applet(s.applet_manager, r->wl_surface, token.c_str());
            wl::add_listener(r->applet, &applet_listener, r);
            if (d.applet_keyboard != Applet_Keyboard::On_Demand) {
                wl::tanvo_applet_v1_set_keyboard_interactivity(r->applet, 0);
                debugf(s, "surface %u: applet keyboard %s", r->id, "None");
            }
            if (s.backdrop_manager && !r->backdrop) backdrop_watch(*r, false);
            break;
        }
        case Surface_Kind::Window: {
            // The xdg_surface comes first and the toplevel role is made from it. Both listeners
            // are in place before events are next dispatched, so the first configure cannot be
            // missed.
            r->xdg_surface = wl::xdg_wm_base_get_xdg_surface(s.wm_base, r->wl_surface);
            wl::add_listener(r->xdg_surface, &xdg_surface_listener, r);
            r->xdg_toplevel = wl::xdg_surface_get_toplevel(r->xdg_surface);
            wl::add_listener(r->xdg_toplevel, &toplevel_listener, r);
            std::string title = ostel::ucd::valid_utf8(d.title.empty() ? "Veska" : d.title);
            described = title;
            // The first window names the whole backend; windows created later keep their own app
            // id but leave this one alone.
            if (s.app_id.empty()) {
                s.app_id = app_id;
                s.services.name = app_id;
            }
            wl::xdg_toplevel_set_title(r->xdg_toplevel, title.c_str());
            wl::xdg_toplevel_set_app_id(r->xdg_toplevel, app_id.c_str());
            // A parent that does not exist or is not a window is ignored, and the window is
            // created without one.
            if (Surface_State* parent = surface_at(s, d.parent); parent && parent->xdg_toplevel)
                wl::xdg_toplevel_set_parent(r->xdg_toplevel, parent->xdg_toplevel);
            // Equal minimum and maximum sizes are how xdg-shell marks a window that cannot be
            // resized.
            if (d.fixed)
                r->min_size = r->max_size = r->declared_size;
            else {
                r->min_size = d.min_size;
                r->max_size = d.max_size;
            }
            // No limit is the protocol's default, so limits are sent only if at least one axis has
            // one.
            if (r->min_size[0] > 0 || r->min_size[1] > 0)
                wl::xdg_toplevel_set_min_size(r->xdg_toplevel, to_i32(r->min_size[0]), to_i32(r->min_size[1]));
            if (r->max_size[0] > 0 || r->max_size[1] > 0)
                wl::xdg_toplevel_set_max_size(r->xdg_toplevel, to_i32(r->max_size[0]), to_i32(r->max_size[1]));
            // Asked for before the first commit, so that the compositor can answer with the right
            // size in its first configure.
            if (d.fullscreen) wl::xdg_toplevel_set_fullscreen(r->xdg_toplevel, nullptr);
            if (d.maximized) wl::xdg_toplevel_set_maximized(r->xdg_toplevel);
            if (s.decoration_manager) {
                r->decoration =
                    wl::zxdg_decoration_manager_v1_get_toplevel_decoration(s.decoration_manager, r->xdg_toplevel);
                wl::add_listener(r->decoration, &decoration_listener, r);
                // Mode 1 is client-side and 2 server-side. This is a preference; the compositor
                // gives its decision in on_decoration_configure.
                wl::zxdg_toplevel_decoration_v1_set_mode(r->decoration, d.client_decorations ? 1 : 2);
            } else {
                debugf(s, "no zxdg_decoration_manager_v1: window %u needs client-side decorations", r->id);
            }
            break;
        }
    }
    // A lock surface is configured without asking: its first commit carries a buffer.
    if (d.kind != Surface_Kind::Lock) wl::wl_surface_commit(r->wl_surface);
    // Except for a lock surface, the commit above carries no buffer and asks for the first
    // configure. Until that arrives r->configured is false and surface_request_frame does nothing.
    flush(s);
    debugf(s, "surface %u created (%s %s, wl_surface #%u)", r->id, kind_name(d.kind), described.c_str(),
           wl::lib().wl_proxy_get_id(reinterpret_cast<wl_proxy*>(r->wl_surface)));
    return static_cast<Surface>(r->id);
}

// Clears what still points at the record, then destroys its proxies, then frees the memory. The
// caller has to empty the slot in s.surfaces.
void surface_teardown(State& s, Surface_State* r) {
    slots_of_host_destroy(s, static_cast<Surface>(r->id));
    if (s.pointer_focus == r) s.pointer_focus = nullptr;
    if (s.keyboard_focus == r) {
        s.keyboard_focus = nullptr;
        // The key release would go to a surface that no longer exists, so a held key must stop
        // repeating here.
        repeat_stop(s);
    }
    if (s.touch_focus == r) s.touch_focus = nullptr;
    ime_forget_surface(s, r);
    tools_forget_surface(s, r);
    dnd_forget_surface(s, r);
    // Without a display there is no connection to send requests on, so just the memory is freed.
    if (s.display) {
        if (r->shortcuts_inhibitor) wl::zwp_keyboard_shortcuts_inhibitor_v1_destroy(r->shortcuts_inhibitor);
        if (r->exported) wl::zxdg_exported_v2_destroy(r->exported);
        if (r->idle_inhibitor) wl::zwp_idle_inhibitor_v1_destroy(r->idle_inhibitor);
        if (r->frame_callback) wl::wl_callback_destroy(r->frame_callback);
        // The order of these calls matters: the decoration goes before its toplevel, the popup or
        // toplevel before the xdg_surface, and role objects before the wl_surface. xdg-shell
        // treats the reverse as a protocol error.
        if (r->decoration) wl::zxdg_toplevel_decoration_v1_destroy(r->decoration);
        if (r->popup) wl::xdg_popup_destroy(r->popup);
        if (r->applet) wl::tanvo_applet_v1_destroy(r->applet);
        if (r->xdg_toplevel) wl::xdg_toplevel_destroy(r->xdg_toplevel);
        if (r->xdg_surface) wl::xdg_surface_destroy(r->xdg_surface);
        if (r->layer_surface) wl::zwlr_layer_surface_v1_destroy(r->layer_surface);
        if (r->lock_surface) wl::ext_session_lock_surface_v1_destroy(r->lock_surface);
        if (r->backdrop) wl::tanvo_backdrop_v1_destroy(r->backdrop);
        if (r->background_effect) wl::ext_background_effect_surface_v1_destroy(r->background_effect);
        if (r->viewport) wl::wp_viewport_destroy(r->viewport);
        if (r->fractional) wl::wp_fractional_scale_v1_destroy(r->fractional);
        if (r->wl_surface) wl::wl_surface_destroy(r->wl_surface);
        if (r->picture.buffer) buffer_release_later(r->picture.buffer);
    }
    if (r->popup_state) std::pmr::polymorphic_allocator<>(s.alloc).delete_object(r->popup_state);
    std::pmr::polymorphic_allocator<>(s.alloc).delete_object(r);
}

void surface_destroy(Backend& b, Surface id) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    debugf(s, "surface %u destroyed", r->id);
    // Events read already but not yet handled that name this surface (a keyboard leave the
    // renderer's own round trip took in while it let go of the swapchain) are handled
    // while it lives: libwayland never frees a proxy destroyed while a queued event still
    // names it.
    if (s.display && !s.lost && wl::lib().wl_display_dispatch_pending(s.display) < 0) connection_lost(s);
    // Noted now, because r is freed before lock_check_shown needs to know.
    bool lock = r->lock_surface != nullptr;
    // The slot is emptied before teardown, so lookups made meanwhile through surface_at or
    // surface_of no longer find the surface.
    s.surfaces[r->id - 1] = nullptr;
    surface_teardown(s, r);
    flush(s);
    // One lock surface fewer can change the answer, so the check runs again once the slot is
    // empty.
    if (lock) lock_check_shown(s);
}

void surface_set_title(Backend& b, Surface id, std::string_view title) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->xdg_toplevel) return;
    std::string t = ostel::ucd::valid_utf8(title);
    wl::xdg_toplevel_set_title(r->xdg_toplevel, t.c_str());
    flush(s);
}

// An unknown id gives an empty Geometry. Pixel sizes are unsigned inside the record and are cut to
// INT32_MAX to fit the signed result.
Geometry surface_geometry(Backend& b, Surface id) {
    Surface_State* r = surface_at(st(b), id);
    if (!r) return {};
    return {r->size,
            {static_cast<std::int32_t>(std::min<std::uint32_t>(r->size_px[0], INT32_MAX)),
             static_cast<std::int32_t>(std::min<std::uint32_t>(r->size_px[1], INT32_MAX))},
            r->scale};
}

void surface_set_input_region(Backend& b, Surface id, std::span<const Rect> rects, bool everywhere) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    // A null region means the whole surface takes input. An empty list with everywhere false is
    // the opposite: the region contains nothing and input passes through to what lies below.
    if (everywhere) {
        wl::wl_surface_set_input_region(r->wl_surface, nullptr);
        debugf(s, "surface %u: input region %s %s", r->id, "everywhere", "[]");
    } else {
        auto* region = wl::wl_compositor_create_region(s.compositor);
        auto clamp = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -1073741824.0, 1073741824.0)); };
        std::size_t added = 0;
        for (const Rect& q : rects) {
            // Edges round outward so that partly covered pixels still take input: x 10.4 with
            // width 5.2 runs from 10 to 16, a width of 6.
            std::int32_t x0 = clamp(std::floor(q.x)), y0 = clamp(std::floor(q.y));
            std::int32_t x1 = clamp(std::ceil(static_cast<double>(q.x) + q.w));
            std::int32_t y1 = clamp(std::ceil(static_cast<double>(q.y) + q.h));
            // Skips rectangles that are empty or have a negative size, as they cover nothing.
            if (x1 <= x0 || y1 <= y0) continue;
            wl::wl_region_add(region, x0, y0, x1 - x0, y1 - y0);
            ++added;
        }
        wl::wl_surface_set_input_region(r->wl_surface, region);
        wl::wl_region_destroy(region);
        debugf(s, "surface %u: input region %s %zu rectangles", r->id, "of", added);
    }
    // The region is double-buffered, so it needs a commit; a surface not yet shown gets it with
    // its first present.
    commit_state(*r);
}

// Call it when the renderer takes up the new size, before it presents. The geometry and the
// acknowledgement sent here then take effect with that present's commit, so size and picture
// change together.
void surface_ack_configure(Backend& b, Surface id) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    if (r->geometry_changed) {
        r->geometry_changed = false;
        // A zero width or height is a protocol error in both requests: at least 1.
        std::int32_t w = std::max(1, to_i32(r->size[0])), h = std::max(1, to_i32(r->size[1]));
        // For a shown surface this holds back commit_state until a picture of the new size goes
        // out. A surface not yet shown has no old picture to protect.
        r->size_unpresented = r->shown;
        // The viewport sets the logical size whatever the buffer measures, which makes fractional
        // scales work: at 1.5, a buffer 1200 pixels wide is shown 800 wide. Without one, a
        // whole-number scale goes out as the buffer scale, which needs version 3.
        if (r->viewport) {
            wl::wp_viewport_set_destination(r->viewport, w, h);
        } else if (r->scale == std::floor(r->scale) && version_of(r->wl_surface) >= 3) {
            wl::wl_surface_set_buffer_scale(r->wl_surface, static_cast<std::int32_t>(r->scale));
        }
        if (r->popup)
            popup_window_geometry(*r);
        else if (r->xdg_toplevel)
            wl::xdg_surface_set_window_geometry(r->xdg_surface, 0, 0, w, h);
    }
    // Sends the latest serial stored, on the object that matches the role. Popups have an
    // xdg_surface as well and so take the first branch.
    if (r->ack_pending) {
        if (r->xdg_surface)
            wl::xdg_surface_ack_configure(r->xdg_surface, r->pending_serial);
        else if (r->layer_surface)
            wl::zwlr_layer_surface_v1_ack_configure(r->layer_surface, r->pending_serial);
        else if (r->lock_surface)
            wl::ext_session_lock_surface_v1_ack_configure(r->lock_surface, r->pending_serial);
        r->ack_pending = false;
    }
}

// Gives a window a size of its own that outranks the compositor's, or, with a zero size, hands the
// choice back. It applies to windows alone.
void surface_set_size(Backend& b, Surface id, Vec2 size) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->xdg_toplevel) return;
    Vec2 zero{};
    if (size == zero) {
        if (r->own_size == zero) return;
        r->own_size = zero;
        // The size on screen stays for now; on_xdg_surface_configure decides later whether a
        // proposed size replaces it.
        r->hand_back_pending = true;
        send_limits(*r, r->min_size, r->max_size);
        debugf(s, "surface %u: its size handed back to the desktop ([%g, %g] kept meanwhile)", r->id, r->size[0],
               r->size[1]);
        return;
    }
    // While the desktop sizes the window, by maximizing, fullscreen or tiling, the request is
    // dropped.
    if (desktop_sized_applied(*r)) return;
    // Remembers the size this one replaces: going from 800x600 to 400x300 and then to 500x300
    // leaves 400x300 here.
    r->size_before_own = r->own_size != zero ? r->own_size : r->size;
    r->own_size = size;
    r->hand_back_pending = false;
    own_limits(*r, size);
    debugf(s, "surface %u: a size of its own, [%g, %g]", r->id, size[0], size[1]);
    // No configure is involved, so there is no serial to acknowledge; the new geometry still goes
    // out through surface_ack_configure.
    apply_geometry(*r, size);
}

// True means the request was sent, not that it was granted. The flags in the record change when
// the compositor's configure arrives.
bool surface_set_fullscreen(Backend& b, Surface id, bool on) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->xdg_toplevel) return false;
    if (on)
        wl::xdg_toplevel_set_fullscreen(r->xdg_toplevel, nullptr);
    else
        wl::xdg_toplevel_unset_fullscreen(r->xdg_toplevel);
    flush(s);
    debugf(s, "surface %u: asked the compositor for %s", r->id, on ? "the whole screen" : "its window back");
    return true;
}

bool surface_set_layer(Backend& b, Surface id, const Layer_Placement& p, Vec2 size) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->layer_surface) return false;
    Vec2 sent = size[0] > 0 && size[1] > 0 ? size : r->declared_size;
    layer_apply(*r, p, true, size);
    r->declared_size = size;
    debugf(s, "surface %u: layer placement changed: size [%g, %g], anchors %u, margins [%d, %d, %d, %d]", r->id,
           sent[0], sent[1], p.anchors.bits, p.margins[0], p.margins[1], p.margins[2], p.margins[3]);
    // A placement takes effect on commit. Before the first frame, or while a new size lacks its
    // picture, it waits for the next present.
    commit_state(*r);
    return true;
}

// Queues the same event as the compositor's close button, so the owner handles both in one place.
// Nothing is destroyed here.
void surface_post_close(Backend& b, Surface id) {
    State& s = st(b);
    if (Surface_State* r = surface_at(s, id)) push(s, Ev_Close{static_cast<Surface>(r->id), Close_Reason::User});
}

// Before its first frame a surface draws at once, every time; its first present carries the
// callback. Once shown, a surface the compositor is ready for (no callback outstanding) draws
// at once too, and its present asks for the callback that paces the next frame; while one is
// outstanding, the wish waits for its done. A surface answered at once that presented nothing
// since waits for the compositor the next time (a callback and a commit of its own), so one
// that keeps wanting frames but draws nothing does not spin.
void surface_request_frame(Backend& b, Surface id) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    // Without a configure there is no size to draw at, so the wish is dropped rather than kept.
    if (!r || !r->configured) return;
    if (!r->shown) {
        if (!r->frame_pending) frame_arm(*r);
        push(s, Ev_Redraw{static_cast<Surface>(r->id)});
    } else if (r->frame_pending) {
        r->redraw_asked = true;
    } else if (r->answered) {
        r->answered = false;
        frame_arm(*r);
    } else {
        r->answered = true;
        push(s, Ev_Redraw{static_cast<Surface>(r->id)});
    }
}

// Brackets a present. Ahead comes just before it, so that its commit carries a frame callback; the
// other step is for a present that put nothing out and cleans up after it.
void surface_presenting(Backend& b, Surface id, Present_Step step) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    if (step == Present_Step::Ahead) {
        r->answered = r->tick_due = false;
        // The present's commit carries the new size with its picture.
        r->size_on_present = std::exchange(r->size_unpresented, false);
        // Records that this present asked for the callback itself. One already outstanding was
        // committed or armed elsewhere, and the failure path below must not count it as its own.
        r->present_armed = !r->frame_pending;
        if (r->present_armed) frame_ask(*r);  // the present's own commit carries it
        return;
    }
    // Nothing went out: a callback asked for on it, and the state held for it, are committed
    // now, so its done still comes and the compositor hears of the acknowledged size.
    bool armed = r->present_armed && r->frame_pending;
    if (!armed && !r->size_on_present) return;
    r->present_armed = r->size_on_present = false;
    // A surface not yet shown has no picture, so its callback and state go on waiting for the
    // first real present.
    if (r->shown) {
        wl::wl_surface_commit(r->wl_surface);
        flush(s);
    }
}

// Shows a picture straight from memory without a renderer. False means that the surface is unknown
// or no buffer could be made, and then nothing has been sent.
bool surface_show_pixels(Backend& b, Surface id, std::span<const std::uint8_t> rgba, Vec2i size) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->wl_surface) return false;
    wl::Wl_Buffer* buffer = shm_buffer(s, rgba, size);
    if (!buffer) return false;
    buffer_attach(r->wl_surface, buffer);
    // Version 4 takes damage in buffer pixels. The older request counts in surface units, which
    // differ under scaling, so there the whole surface is marked.
    if (version_of(r->wl_surface) >= 4)
        wl::wl_surface_damage_buffer(r->wl_surface, 0, 0, size[0], size[1]);
    else
        wl::wl_surface_damage(r->wl_surface, 0, 0, INT32_MAX, INT32_MAX);
    // Committed directly instead of through commit_state, because this commit brings its own
    // picture.
    wl::wl_surface_commit(r->wl_surface);
    buffer_release_later(buffer);  // destroyed once the compositor lets go of it
    flush(s);
    debugf(s, "surface %u: a %dx%d picture shown from memory", r->id, size[0], size[1]);
    return true;
}

// Keeps ticks coming for surfaces that got one but presented nothing. A present clears tick_due in
// surface_presenting, and its own callback then paces the next tick.
void frame_ticks(State& s) {
    for (Surface_State* r : s.surfaces) {
        if (!r || !r->tick_due) continue;
        r->tick_due = false;
        if (r->frames_wanted && r->configured && !r->frame_pending) frame_arm(*r);
    }
}

// Switching on arms a callback to start the ticks unless one is outstanding. Switching off cancels
// nothing: the outstanding done still arrives but sends no Ev_Frame.
void frames_wanted(Backend& b, Surface id, bool on) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || r->frames_wanted == on) return;
    r->frames_wanted = on;
    if (on && r->configured && !r->frame_pending) frame_arm(*r);
}

// Applies to applets alone; for other kinds the call has no effect.
void surface_set_size_hint(Backend& b, Surface id, std::uint32_t least, std::uint32_t preferred) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->applet) return;
    wl::tanvo_applet_v1_set_size_hint(r->applet, least, preferred);
    flush(s);
    debugf(s, "surface %u: size hint %u, preferring %u, along the bar", r->id, least, preferred);
}

}  // namespace platform::wayland

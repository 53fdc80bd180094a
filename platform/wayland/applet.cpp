// Applets and applet slots (the system's own tanvo-applet-v1): a bar program reserves
// slots on its layer surfaces and learns their tokens; an applet program shows its
// surface in the slot whose token it was started with.
#include <algorithm>
#include <cmath>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// The data pointer is the record slot_create registered with the listener. It stays valid until
// slot_free, which ends the protocol object as well.
Slot_State& slot_of(void* data) {
    return *static_cast<Slot_State*>(data);
}

Slot slot_id(const Slot_State& sl) {
    return static_cast<Slot>(sl.id);
}

void on_slot_token(void* data, wl::Tanvo_Applet_Slot_V1*, const char* token) {
    Slot_State& sl = slot_of(data);
    State& s = *sl.backend;
    debugf(s, "slot %u: a token for an applet", sl.id);
    // The token text belongs to the Wayland library and lasts only for this callback, while the
    // event is read later, hence the copy. A null token becomes an empty one.
    push(s, Ev_Slot{slot_id(sl), Slot_Event_Kind::Token, arena_copy(s, token ? token : "")});
}

void on_slot_attached(void* data, wl::Tanvo_Applet_Slot_V1*, std::uint32_t pid) {
    Slot_State& sl = slot_of(data);
    debugf(*sl.backend, "slot %u: applet attached (pid %u)", sl.id, pid);
    push(*sl.backend, Ev_Slot{slot_id(sl), Slot_Event_Kind::Attached, {}, pid});
}

void on_slot_detached(void* data, wl::Tanvo_Applet_Slot_V1*) {
    Slot_State& sl = slot_of(data);
    debugf(*sl.backend, "slot %u: applet detached", sl.id);
    push(*sl.backend, Ev_Slot{slot_id(sl), Slot_Event_Kind::Detached});
}

void on_slot_size_hint(void* data, wl::Tanvo_Applet_Slot_V1*, std::uint32_t least, std::uint32_t preferred) {
    Slot_State& sl = slot_of(data);
    debugf(*sl.backend, "slot %u: applet would like %u, at least %u", sl.id, preferred, least);
    // The empty token and the 0 for the pid fill the fields this kind of event does not use; least
    // comes before preferred.
    push(*sl.backend, Ev_Slot{slot_id(sl), Slot_Event_Kind::Size_Hint, {}, 0, least, preferred});
}

const wl::Tanvo_Applet_Slot_V1_Listener slot_listener{on_slot_token, on_slot_attached, on_slot_detached,
                                                      on_slot_size_hint};

struct Slot_Rect {
    std::int32_t x, y, w, h;
};

// Whole units covering the float rectangle, at least 1 × 1.
Slot_Rect slot_ints(Rect r) {
    // Both edges are rounded outwards and the size is taken from them. With x 10.5 and w 20 the
    // edges are 10 and 31, so the width is 21; rounding the width by itself would give 20 and miss
    // the last half unit.
    std::int32_t x = floor_i32(r.x), y = floor_i32(r.y);
    std::int64_t w = std::int64_t{ceil_i32(double(r.x) + r.w)} - x;
    std::int64_t h = std::int64_t{ceil_i32(double(r.y) + r.h)} - y;
    // The difference of two 32-bit edges can need 33 bits, so it is formed in 64 and then clamped.
    // An empty or negative size becomes 1.
    auto fit = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 1, INT32_MAX)); };
    return {x, y, fit(w), fit(h)};
}

Slot_State* find_slot(State& s, Slot id) {
    for (auto* sl : s.slots)
        if (sl->id == static_cast<std::uint32_t>(id)) return sl;
    return nullptr;
}

// Removes the slot from s.slots and frees it, so sl is dead afterwards and a loop over the list
// has to allow for the shift. Sending the destroy is left to a later flush by the caller.
void slot_free(State& s, Slot_State* sl) {
    if (s.display) wl::tanvo_applet_slot_v1_destroy(sl->slot);
    std::erase(s.slots, sl);
    std::pmr::polymorphic_allocator<>(s.alloc).delete_object(sl);
}

void on_applet_configure(void* data, wl::Tanvo_Applet_V1* applet, std::uint32_t serial, std::uint32_t w,
                         std::uint32_t h, std::uint32_t edge) {
    Surface_State& r = *static_cast<Surface_State*>(data);
    wl::tanvo_applet_v1_ack_configure(applet, serial);
    r.last_serial = serial;
    // Edge values beyond 3 match no enumerator, so the surface keeps the edge it had.
    if (edge <= 3) r.edge = static_cast<Edge>(edge);
    Vec2 size = configured_size(r, w, h);
    debugf(*r.backend, "surface %u: applet configure %ux%u, bar on the %s edge", r.id, w, h, edge_name(r.edge));
    apply_geometry(r, size);
}

// Only reports the close. The surface record and the applet object stay until the program destroys
// the surface.
void on_applet_closed(void* data, wl::Tanvo_Applet_V1*) {
    Surface_State& r = *static_cast<Surface_State*>(data);
    debugf(*r.backend, "surface %u: applet closed (its slot went, or its token was not valid)", r.id);
    push(*r.backend, Ev_Close{static_cast<Surface>(r.id), Close_Reason::Compositor});
}

}  // namespace

const wl::Tanvo_Applet_V1_Listener applet_listener{on_applet_configure, on_applet_closed};

const char* edge_name(Edge e) {
    switch (e) {
        case Edge::Top:
            return "Top";
        case Edge::Bottom:
            return "Bottom";
        case Edge::Left:
            return "Left";
        case Edge::Right:
            return "Right";
    }
    return "?";
}

// Success means the slot was requested; its token follows as an event through on_slot_token. A
// host that is not a layer surface, or a compositor without the applet host, gives a default
// result.
Slot_Result slot_create(Backend& b, Surface host, Edge edge, Rect rect) {
    State& s = st(b);
    Surface_State* r = surface_at(s, host);
    if (!r || !r->layer_surface || !s.applet_host) {
        debugf(s, "slot_create: surface %u can't hold applet slots", static_cast<std::uint32_t>(host));
        return {};
    }
    // The listener keeps this address, so the record must not move: s.slots holds pointers, and
    // growing it leaves the records in place.
    auto* sl = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Slot_State>();
    sl->backend = &s;
    // Ids count up and are not reused when a slot goes, so an old id does not find a newer slot.
    sl->id = ++s.slot_counter;
    sl->host = host;
    Slot_Rect q = slot_ints(rect);
    sl->slot = wl::tanvo_applet_host_v1_create_slot(s.applet_host, r->wl_surface, q.x, q.y, q.w, q.h,
                                                    static_cast<std::uint32_t>(edge));
    wl::add_listener(sl->slot, &slot_listener, sl);
    s.slots.push_back(sl);
    flush(s);
    debugf(s, "slot %u on surface %u at %d,%d %dx%d on the %s edge", sl->id, r->id, q.x, q.y, q.w, q.h,
           edge_name(edge));
    return {slot_id(*sl), true};
}

void slot_set_geometry(Backend& b, Slot id, Edge edge, Rect rect) {
    State& s = st(b);
    Slot_State* sl = find_slot(s, id);
    if (!sl) return;
    Slot_Rect q = slot_ints(rect);
    wl::tanvo_applet_slot_v1_set_geometry(sl->slot, q.x, q.y, q.w, q.h, static_cast<std::uint32_t>(edge));
    flush(s);
    debugf(s, "slot %u moved to %d,%d %dx%d on the %s edge", sl->id, q.x, q.y, q.w, q.h, edge_name(edge));
}

void slot_destroy(Backend& b, Slot id) {
    State& s = st(b);
    Slot_State* sl = find_slot(s, id);
    if (!sl) return;
    // The id is saved for the log line because slot_free frees the record.
    std::uint32_t n = sl->id;
    slot_free(s, sl);
    flush(s);
    debugf(s, "slot %u removed", n);
}

void slots_of_host_destroy(State& s, Surface host) {
    // Runs backwards because slot_free erases from the list: removing index 1 of three moves index
    // 2 down, and that one has already been checked.
    for (std::size_t i = s.slots.size(); i-- > 0;)
        if (s.slots[i]->host == host) slot_free(s, s.slots[i]);
}

// Each slot_free shortens the list by one, which is what ends the loop.
void slots_release(State& s) {
    while (!s.slots.empty()) slot_free(s, s.slots.back());
}

bool surface_set_applet(Backend& b, Surface id, const Applet_Settings& a) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->applet) return false;
    // The request takes 0 or 1, so every setting other than None is sent as 1.
    bool none = a.keyboard == Applet_Keyboard::None;
    wl::tanvo_applet_v1_set_keyboard_interactivity(r->applet, none ? 0 : 1);
    debugf(s, "surface %u: applet keyboard %s", r->id, none ? "None" : "On_Demand");
    flush(s);
    return true;
}

}  // namespace platform::wayland

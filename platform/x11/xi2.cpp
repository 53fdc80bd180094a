// XInput2: the scroll valuators of the master devices, turned into precise scrolling, with
// the core wheel buttons the server emulates beside them dropped.
#include <dlfcn.h>
#include <xcb/xinput.h>
#include <cstdlib>
#include <cstring>

#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// Loads the XInput2 client library at run time and turns the absolute scroll positions in motion
// events into scroll deltas. xi2_start stores the extension opcode and the scroll axes in State,
// and both must be present before windows select XI2 motion. For a motion event, xi2_scroll
// subtracts each axis's last position from the new one; the result is pushed as Ev_Scroll and
// remembered in last_xi_scroll, which wheel_press_repeats_xi2 compares with core button presses. A
// device change rebuilds the axes and, if needed, the selection on the windows.
#define TANVO_XI_FUNCTIONS(X)           \
    X(xcb_input_xi_query_version)       \
    X(xcb_input_xi_query_version_reply) \
    X(xcb_input_xi_query_device) X(xcb_input_xi_query_device_reply) X(xcb_input_xi_select_events)

// Holds one pointer per name in the list above, typed from the header. xi2_start expands the same
// list into the symbols to load, so a new function has to be added in one place. A null lib means
// not loaded.
struct Xi {
    void* lib = nullptr;
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XI_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

// One table for the whole process, shared by every State; xi2_release leaves it loaded.
Xi& xi() {
    static Xi t;
    return t;
}

constexpr std::uint16_t all_devices = 0, all_master_devices = 1;
// One full increment of a scroll axis becomes this many units of scroll delta.
constexpr double notch = 48;

// Copied with memcpy because the bytes need not be aligned for T. There is no bounds check:
// callers test the length first.
template <class T>
T read_at(std::span<const std::uint8_t> b, std::size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// A signed whole part followed by an unsigned fraction in units of 2^-32. The fraction is added
// for negatives too: -2 with 0x80000000 is -1.5.
double fp3232(std::span<const std::uint8_t> b, std::size_t at) {
    return read_at<std::int32_t>(b, at) + read_at<std::uint32_t>(b, at + 4) / 4294967296.0;
}

// Selects one mask word of XI2 events on a window for a device.
void select(State& s, std::uint32_t window, std::uint16_t device, std::uint32_t mask) {
    // The request reads the mask word directly after the header, so the two must be adjacent in
    // one struct. The 1 is the mask length in words.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } m{{device, 1}, mask};
    xi().xcb_input_xi_select_events(s.conn, window, 1, &m.head);
}

bool xi2_motion_wanted(const State& s) {
    return s.xi_opcode != 0 && !s.scroll_axes.empty();
}

// Rebuilding the list also drops the last positions, so the next value of an axis sets a new
// starting point instead of producing a jump.
void devices_changed(State& s) {
    std::size_t before = s.scroll_axes.size();
    s.scroll_axes.clear();
    xi2_find_axes(s);
    std::size_t now = s.scroll_axes.size();
    // Going from 2 axes to 3 leaves the selection as it is. Just the step between none and some
    // changes whether windows need XI2 motion.
    if ((before > 0) == (now > 0)) {
        debugf(s, "the devices changed: still %zu scroll axis/axes", now);
        return;
    }
    debugf(s, "the devices changed: %zu scroll axis/axes now, so XI2 motion is %s", now,
           now > 0 ? "selected" : "given up");
    for (Window_State* w : s.surfaces) {
        if (!w || !w->alive) continue;
        // A mask of 0 withdraws the earlier selection.
        select(s, w->window, all_master_devices, now > 0 ? XCB_INPUT_XI_EVENT_MASK_MOTION : 0);
        flush(s);
    }
}

void motion(State& s, const xcb_input_motion_event_t& e, std::span<const std::uint8_t> tail) {
    Mods mods = mods_of(static_cast<std::uint16_t>(e.mods.effective));
    // Coordinates are 16.16 fixed point, and the shift keeps the whole pixels: 0x00648000 is 100.5
    // and becomes 100.
    std::int32_t x = e.event_x >> 16, y = e.event_y >> 16;
    // Pointer movement is reported first and for each motion event, since the returns below
    // concern scrolling alone.
    pointer_moved(s, e.event, x, y, e.root_x >> 16, e.root_y >> 16, e.time, mods);
    Window_State* w = window_of(s, e.event);
    if (!w || !w->alive || e.valuators_len == 0) return;
    // The tail holds the button mask, the valuator mask and then the values. Both lengths are in
    // 4-byte words, and the sum is checked before anything is read.
    std::size_t buttons = std::size_t{e.buttons_len} * 4, mask_bytes = std::size_t{e.valuators_len} * 4;
    if (tail.size() < buttons + mask_bytes) return;
    std::pmr::vector<std::uint32_t> mask(e.valuators_len, s.allocator);
    std::memcpy(mask.data(), tail.data() + buttons, mask_bytes);
    auto delta = xi2_scroll(s.scroll_axes, e.sourceid, mask, tail.subspan(buttons + mask_bytes));
    if (!delta) return;
    // Kept so that a core wheel press arriving with nearly the same time can be recognised as a
    // repeat.
    s.last_xi_scroll = {.time = e.time, .dx = (*delta)[0], .dy = (*delta)[1]};
    float scale = effective_scale(s);
    push(s, Ev_Scroll{.surface = w->id,
                      .delta = *delta,
                      .pos = {static_cast<float>(x) / scale, static_cast<float>(y) / scale},
                      .precise = true,
                      .mods = mods});
}

}  // namespace

// Walks the device query reply: a 32-byte header, then per device a 12-byte head, the padded name
// and its classes. Axes are appended to out, and a truncated reply ends the walk with those found
// so far.
void xi2_parse_axes(std::span<const std::uint8_t> reply, std::pmr::vector<Scroll_Axis>& out) {
    constexpr std::size_t header = 32, device_header = 12;
    if (reply.size() < header) return;
    std::size_t n = read_at<std::uint16_t>(reply, 8);
    std::size_t at = header;
    for (std::size_t d = 0; d < n; ++d) {
        // The subtraction cannot wrap: at is checked against the size after the name and before
        // each class is stepped over.
        if (reply.size() - at < device_header) return;
        std::size_t classes = read_at<std::uint16_t>(reply, at + 6);
        std::size_t name = read_at<std::uint16_t>(reply, at + 8);
        // Names are padded to 4 bytes, so one of 13 takes 16. Skipping the plain length would
        // misread every class after it.
        at += device_header + (name + 3) / 4 * 4;
        if (at > reply.size()) return;
        for (std::size_t c = 0; c < classes; ++c) {
            if (reply.size() - at < 6) return;
            auto type = read_at<std::uint16_t>(reply, at);
            std::size_t len = std::size_t{read_at<std::uint16_t>(reply, at + 2)} * 4;
            // A class of length 0 would never advance; a longer one than is left is truncated.
            if (len == 0 || len > reply.size() - at) return;
            // A scroll class needs 24 bytes because its increment fills bytes 16 to 23.
            if (type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL && len >= 24) {
                auto cls = reply.subspan(at, len);
                double increment = fp3232(cls, 16);
                // xi2_scroll divides by the increment, so an axis with 0 is left out.
                if (increment != 0)
                    out.push_back({.sourceid = read_at<std::uint16_t>(cls, 4),
                                   .number = read_at<std::uint16_t>(cls, 6),
                                   .horizontal = read_at<std::uint16_t>(cls, 8) == XCB_INPUT_SCROLL_TYPE_HORIZONTAL,
                                   .increment = increment});
            }
            at += len;
        }
    }
}

// The values are packed, one of 8 bytes for each set mask bit in rising order. With mask 0b1100,
// valuator 2 is at byte 0 and valuator 3 at byte 8, so next counts set bits, while number comes
// from the bit position. No scrolling gives nullopt.
std::optional<Vec2> xi2_scroll(std::span<Scroll_Axis> axes, std::uint16_t sourceid, std::span<const std::uint32_t> mask,
                               std::span<const std::uint8_t> values) {
    double dx = 0, dy = 0;
    bool moved = false;
    std::size_t next = 0;
    for (std::size_t word = 0; word < mask.size(); ++word)
        for (std::uint32_t bit = 0; bit < 32; ++bit) {
            if (!(mask[word] >> bit & 1)) continue;
            if (values.size() < (next + 1) * 8) return std::nullopt;  // the event ends early
            // next advances for valuators that are not scroll axes too, or the following values
            // would be read from the wrong place.
            double v = fp3232(values, next++ * 8);
            auto number = static_cast<std::uint32_t>(word * 32 + bit);
            for (Scroll_Axis& a : axes) {
                // Valuator numbers repeat between devices, so the source device has to match as
                // well.
                if (a.number != number || a.sourceid != sourceid) continue;
                // Positions are absolute, so the first one seen is just a starting point and
                // yields no delta.
                if (a.has_last) {
                    // From 120 to 135 with increment 15 is one step, or 48; with increment -15 it
                    // is -48.
                    double d = static_cast<float>((v - a.last) / a.increment) * notch;
                    (a.horizontal ? dx : dy) += d;
                    moved = true;
                }
                a.last = v;
                a.has_last = true;
            }
        }
    if (!moved || (dx == 0 && dy == 0)) return std::nullopt;
    return Vec2{static_cast<float>(dx), static_cast<float>(dy)};
}

// True when a core wheel press goes the same way as an XI2 scroll at most 30 ms before it. The
// unsigned difference stays right when the server time wraps, and a press older than the scroll
// gives a huge value and is kept. A cleared record has zero deltas and matches no button.
bool wheel_press_repeats_xi2(const Xi_Scroll& last, std::uint8_t button, std::uint32_t time) {
    if (time - last.time > 30) return false;
    switch (button) {
        case 4:
            return last.dy < 0;
        case 5:
            return last.dy > 0;
        case 6:
            return last.dx < 0;
        case 7:
            return last.dx > 0;
        default:
            return false;
    }
}

// Appends to s.scroll_axes, so callers clear the list first.
void xi2_find_axes(State& s) {
    if (!s.conn || !xi().lib) return;
    auto& t = xi();
    auto cookie = t.xcb_input_xi_query_device(s.conn, all_master_devices);
    xcb_input_xi_query_device_reply_t* r = t.xcb_input_xi_query_device_reply(s.conn, cookie, nullptr);
    if (!r) return;
    // The length field counts 4-byte units beyond the first 32 bytes: 10 means 72 bytes in all.
    std::size_t size = std::size_t{r->length} * 4 + 32;
    xi2_parse_axes({reinterpret_cast<const std::uint8_t*>(r), size}, s.scroll_axes);
    std::free(r);
}

void xi2_start(State& s) {
    auto& t = xi();
    if (!t.lib) {
        // The symbols go into a local table that is copied over once all is loaded, so a failed
        // attempt leaves lib null and a later call can try again.
        Xi next;
        std::string missing;
#define TANVO_X(f) TANVO_X11_SYMBOL(next, f)
        const Symbol symbols[] = {TANVO_XI_FUNCTIONS(TANVO_X)};
#undef TANVO_X
        void* h = open_library("libxcb-xinput.so.0", symbols, missing);
        if (!h) {
            // An empty list means the library itself did not open; otherwise it names the symbols
            // that were not found.
            if (missing.empty())
                debugf(s, "libxcb-xinput unavailable: scrolling stays notched");
            else
                debugf(s, "libxcb-xinput is missing [%s]: scrolling stays notched", missing.c_str());
            return;
        }
        next.lib = h;
        t = next;
    }
    auto& x = api();
    // Announces version 2.1 to the server, the first with scroll classes, and gets back the
    // version to use.
    xcb_input_xi_query_version_reply_t* v =
        t.xcb_input_xi_query_version_reply(s.conn, t.xcb_input_xi_query_version(s.conn, 2, 1), nullptr);
    if (!v) {
        debugf(s, "this server has no XInput2: scrolling stays notched");
        return;
    }
    std::uint16_t major = v->major_version, minor = v->minor_version;
    std::free(v);
    if (major < 2 || (major == 2 && minor < 1)) {
        debugf(s, "XInput %u.%u is too old for smooth scrolling", major, minor);
        return;
    }
    static constexpr std::string_view name = "XInputExtension";
    xcb_query_extension_reply_t* q = x.xcb_query_extension_reply(
        s.conn, x.xcb_query_extension(s.conn, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    s.xi_opcode = q && q->present ? q->major_opcode : 0;
    std::free(q);
    if (!s.xi_opcode) return;
    s.scroll_axes.clear();
    xi2_find_axes(s);
    // Selected on the root for all devices, since the protocol accepts hierarchy events for
    // nothing narrower. These events keep the axis list current.
    select(s, s.screen->root, all_devices, XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED | XCB_INPUT_XI_EVENT_MASK_HIERARCHY);
    flush(s);
    debugf(s, "XInput %u.%u, opcode %u, %zu scroll axis/axes", major, minor, s.xi_opcode, s.scroll_axes.size());
}

// With the opcode at 0, xi2_motion_wanted is false, so new windows select no XI2 motion until
// xi2_start runs again.
void xi2_release(State& s) {
    s.xi_opcode = 0;
    s.scroll_axes.clear();
    s.last_xi_scroll = {};
}

void xi2_select_motion(State& s, std::uint32_t window) {
    if (!xi2_motion_wanted(s)) return;
    select(s, window, all_master_devices, XCB_INPUT_XI_EVENT_MASK_MOTION);
    flush(s);
}

// size is the full length of the event in bytes. The motion case checks it against the fixed
// struct before the cast and passes the bytes after the struct on as the tail.
void xi2_event(State& s, const xcb_generic_event_t* ev, std::size_t size) {
    auto* g = reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
    switch (g->event_type) {
        case XCB_INPUT_DEVICE_CHANGED:
        case XCB_INPUT_HIERARCHY:
            devices_changed(s);
            break;
        case XCB_INPUT_MOTION: {
            if (size < sizeof(xcb_input_motion_event_t)) return;
            auto& e = *reinterpret_cast<const xcb_input_motion_event_t*>(ev);
            auto* bytes = reinterpret_cast<const std::uint8_t*>(ev);
            motion(s, e, {bytes + sizeof e, size - sizeof e});
            break;
        }
        default:
            break;
    }
}

}  // namespace platform::x11

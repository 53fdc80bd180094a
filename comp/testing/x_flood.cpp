// Test support for many X windows at once (x_flood.hpp).
#include "comp/testing/x_flood.hpp"

#include "comp/ipc/ipc.hpp"
#include "comp/testing/ipc_client.hpp"

#include <poll.h>
#include <wayland-client.h>
#include <chrono>
#include <cstdlib>
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace comptest {

// Cuts the display out of the log: the text after the first mark, up to a space, comma or line
// end. A log holding "XWayland on DISPLAY=:3, ready" gives ":3".
std::string x_display_of(const Comp& comp) {
    const std::string mark = "XWayland on DISPLAY=";
    // Xwayland starts on demand; beside a full load that has taken over ten seconds.
    if (!comp.wait_log(mark, 30000)) return {};
    // The log is fetched only after the wait has succeeded, so the mark is in it and the search
    // below needs no check.
    const std::string log = comp.log();
    const std::size_t at = log.find(mark) + mark.size();
    // When none of the three characters follows, the count becomes huge and substr stops at the
    // end of the log.
    return log.substr(at, log.find_first_of(" ,\n", at) - at);
}

// Only queues requests; ids come from the client's own range, so nothing here depends on an answer
// from the window manager. New ids are appended to `out`, and what it held before stays.
void map_drawn_x_windows(xcb_connection_t* c, xcb_screen_t* screen, int count, const std::string& cls,
                         std::vector<xcb_window_t>& out, int w, int h, int draws) {
    for (int k = 0; k < count; ++k) {
        const xcb_window_t id = xcb_generate_id(c);
        // Fifteen colours in turn, full blue with red rising: k = 0 gives 0x0000ff, k = 14 gives
        // 0xe000ff, and k = 15 starts again.
        const std::uint32_t values[] = {0x100000u * static_cast<std::uint32_t>(k % 15) + 0xff};
        // Spreads the windows over a small grid: k = 60 lands at x = 70, y = 100. A position comes
        // back after 200 windows.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(k % 50 * 7),
                          static_cast<std::int16_t>(k % 40 * 5), static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        // The class is set before the map request, so a window manager can read it when that
        // request arrives. The 8 means units of one byte, and the explicit size carries the null
        // bytes inside `cls`.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(cls.size()), cls.data());
        xcb_map_window(c, id);
        // A width and height of 0 reach to the window's far edges, so each call paints the whole
        // window with its background pixel. The first 0 asks for no Expose events.
        for (int d = 0; d < draws; ++d) xcb_clear_area(c, 0, id, 0, 0, 0, 0);
        out.push_back(id);
    }
    xcb_flush(c);
}

// Sends one window's requests, then reads events until that window's MapNotify comes, and only
// then goes on. An early return hands back the times gathered so far.
std::vector<double> map_x_windows_in_turn(xcb_connection_t* c, xcb_screen_t* screen, int count, const std::string& cls,
                                          std::vector<xcb_window_t>& out,
                                          const std::function<void(const xcb_generic_event_t*)>& seen,
                                          const std::function<void(int)>& mapped_one) {
    using clock = std::chrono::steady_clock;
    std::vector<double> at;
    const auto t0 = clock::now();
    for (int k = 0; k < count; ++k) {
        const xcb_window_t id = xcb_generate_id(c);
        // The values must stand in the order of their mask bits, background pixel before event
        // mask. Without StructureNotify on the window this client would get no MapNotify for it.
        const std::uint32_t values[] = {0x100000u * static_cast<std::uint32_t>(k % 15) + 0xff,
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(k % 50 * 7),
                          static_cast<std::int16_t>(k % 40 * 5), 60, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(cls.size()), cls.data());
        xcb_map_window(c, id);
        xcb_flush(c);
        // Stored before the wait, so after a failure `out` holds one window more than there are
        // times.
        out.push_back(id);
        // Each window gets its own 30 s, while the times all count from t0: the third time
        // includes the waits for the first two.
        const auto deadline = clock::now() + std::chrono::seconds(30);
        bool mapped = false;
        while (!mapped && clock::now() < deadline) {
            xcb_generic_event_t* ev = xcb_poll_for_event(c);
            // Null means either that no event is there or that the connection broke; the error
            // check tells them apart. Sleeping only on null matters, because poll does not wake
            // for events xcb has already queued.
            if (!ev) {
                if (xcb_connection_has_error(c)) return at;
                pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
                // Wakes after at most 100 ms so the deadline is looked at even when the server is
                // silent.
                poll(&p, 1, 100);
                continue;
            }
            // The top bit marks events sent by another client; masked off, 0x93 counts as 0x13, a
            // MapNotify. A MapNotify for a different window goes to `seen`.
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                reinterpret_cast<xcb_map_notify_event_t*>(ev)->window == id)
                mapped = true;
            else if (seen)
                seen(ev);
            // The event is freed once `seen` returns, so a callback must copy what it wants to
            // keep.
            std::free(ev);
        }
        if (!mapped) return at;
        at.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
        // Called after the time is stored: what the callback spends shows up in the later windows'
        // times, not in this one's.
        if (mapped_one) mapped_one(k);
    }
    return at;
}

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Raises the maximum without a lock. A failed exchange reloads `was`, so with 40 stored and 70
// offered, a 90 stored in between ends the loop and stays.
void keep_longest(std::atomic<long>& longest, long ms) {
    long was = longest.load();
    while (ms > was && !longest.compare_exchange_weak(was, ms)) {
    }
}

// `layer` is declared after `client` and so is destroyed first, while the connection still exists.
// Frame callbacks hold the address of `drawn`, so a Panel must stay in place while one is pending.
struct Panel {
    std::unique_ptr<Client> client;
    std::unique_ptr<Layer> layer;
    wl_buffer* buffer = nullptr;
    bool drawn = false;
    // Commits the next frame; `drawn` is set once the compositor has drawn it.
    void next_frame() {
        static const wl_callback_listener listener = {[](void* data, wl_callback* cb, std::uint32_t) {
            wl_callback_destroy(cb);
            *static_cast<bool*>(data) = true;
        }};
        // Cleared before the callback is requested, so a true value belongs to this frame. The
        // request must precede the commit, as it is the commit that puts it into effect.
        drawn = false;
        wl_callback_add_listener(wl_surface_frame(layer->surface), &listener, &drawn);
        wl_surface_attach(layer->surface, buffer, 0, 0);
        // The same buffer is attached each time; the damage over its full 64 × 32 marks it as new
        // content.
        wl_surface_damage_buffer(layer->surface, 0, 0, 64, 32);
        wl_surface_commit(layer->surface);
    }
};

}  // namespace

// Brings the panel up on the calling thread and starts the two threads only after its first frame,
// so a false return leaves none running. One start per object: nothing here clears `stopping`
// again.
bool Desktop_Watch::start(const Comp& comp) {
    auto panel_state = std::make_shared<Panel>();
    Panel& p = *panel_state;
    p.client = connect(comp);
    if (!p.client || !p.client->layer_shell) return false;
    Layer_Spec spec;
    spec.name = "watch";
    spec.width = 64, spec.height = 32;
    spec.anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
    p.layer = open_layer(*p.client, spec);
    // The layer shell wants the first configure acknowledged before a buffer is attached;
    // attaching earlier is a protocol error.
    if (!p.layer || p.layer->configures == 0) return false;
    zwlr_layer_surface_v1_ack_configure(p.layer->layer, p.layer->serial);
    p.layer->acked = p.layer->serial;
    p.buffer = p.client->buffer(64, 32, 0xff208020);
    p.next_frame();
    if (!p.client->until([&] { return p.drawn; }, 30000)) return false;
    // The thread shares ownership of the Panel, which therefore outlives this function. From here
    // on only this thread uses the panel's client.
    panel = std::thread([this, panel_state] {
        Panel& p = *panel_state;
        auto last = Clock::now();
        while (!stopping) {
            p.next_frame();
            while (!p.drawn && !stopping)
                if (!p.client->dispatch_once(100)) {
                    failed = true;
                    return;
                }
            if (!p.drawn) {  // stopped while waiting: that wait counts too
                keep_longest(longest_frame_ms, ms_since(last));
                break;
            }
            keep_longest(longest_frame_ms, ms_since(last));
            last = Clock::now();
            ++frames;
        }
        wl_buffer_destroy(p.buffer);
    });
    const std::filesystem::path socket = ipc_path(comp);
    // The path is worked out beforehand and copied in, so the thread does not touch `comp`.
    ipc = std::thread([this, socket] {
        auto c = compipc::connect(socket.string());
        if (!c) {
            failed = true;
            return;
        }
        c->deadline = std::chrono::minutes(5);  // the longest wait is what is measured
        while (!stopping) {
            const auto asked = Clock::now();
            if (!compipc::request(*c, comp::ZVO_MSG_GET_OUTPUTS)) {
                failed = true;
                return;
            }
            // Measured before the pause, so the 20 ms between questions are not part of the wait.
            keep_longest(longest_answer_ms, ms_since(asked));
            ++answers;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // asked at a pace, not in a loop
        }
    });
    return true;
}

// Sets the flag first, then waits for both threads, including a request still under way. A second
// call, as from the destructor, finds nothing to join.
void Desktop_Watch::stop() {
    stopping = true;
    if (panel.joinable()) panel.join();
    if (ipc.joinable()) ipc.join();
}

}  // namespace comptest

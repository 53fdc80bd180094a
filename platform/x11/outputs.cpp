// The screens (RandR, or the X screen alone) and the frame clock, paced by the refresh
// period and refined by Present's vertical-blank timestamps.
#include <dlfcn.h>
#include <time.h>
#include <cstdlib>

#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// 1000 / 60, one frame at 60 Hz; used when neither a window nor an output supplies a rate.
constexpr double default_period_ms = 16.666666666666668;

// The vectors run in parallel: names[i] belongs to list[i]. append grows both together, and
// outputs_refresh joins them once they are complete.
struct Output_Build {
    std::pmr::vector<Output> list;
    std::pmr::vector<std::pmr::string> names;
    explicit Output_Build(std::pmr::memory_resource* a) : list(a), names(a) {}
};

void append(Output_Build& out, std::string_view name, Output o) {
    out.names.emplace_back(name);
    out.list.push_back(o);
}

// The monotonic clock keeps frame deadlines unaffected when the system time is set.
std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Adds an entry for each output that is connected, driven by a CRTC and has a non-empty area. If
// the resources query fails it adds nothing, and outputs_refresh falls back to the whole screen.
// The replies are heap blocks owned by the caller, hence the frees on each path; free accepts the
// null of a failed query.
void randr_outputs(State& s, Output_Build& out, float scale) {
    auto& r = randr();
    auto* res = r.xcb_randr_get_screen_resources_current_reply(
        s.conn, r.xcb_randr_get_screen_resources_current(s.conn, s.screen->root), nullptr);
    if (!res) return;
    const xcb_randr_output_t* ids = r.xcb_randr_get_screen_resources_current_outputs(res);
    const xcb_randr_mode_info_t* modes = r.xcb_randr_get_screen_resources_current_modes(res);
    for (int i = 0; i < res->num_outputs; ++i) {
        auto* info = r.xcb_randr_get_output_info_reply(
            s.conn, r.xcb_randr_get_output_info(s.conn, ids[i], res->config_timestamp), nullptr);
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc == 0) {
            std::free(info);
            continue;
        }
        auto* crtc = r.xcb_randr_get_crtc_info_reply(
            s.conn, r.xcb_randr_get_crtc_info(s.conn, info->crtc, res->config_timestamp), nullptr);
        if (crtc && crtc->width > 0 && crtc->height > 0) {
            // Stays 0 when the CRTC's mode is not in the list; frame_clock passes over such an
            // output.
            std::int32_t mhz = 0;
            for (int m = 0; m < res->num_modes; ++m)
                if (modes[m].id == crtc->mode) mhz = refresh_mhz(modes[m].dot_clock, modes[m].htotal, modes[m].vtotal);
            int len = r.xcb_randr_get_output_info_name_length(info);
            std::string_view name;
            // The name inside the reply is not zero-terminated, so its length is fetched
            // separately. append copies it before `info` is freed.
            if (len > 0)
                name = {reinterpret_cast<const char*>(r.xcb_randr_get_output_info_name(info)),
                        static_cast<std::size_t>(len)};
            append(out, name,
                   {.pos = {crtc->x, crtc->y},
                    .size = {static_cast<std::int32_t>(crtc->width / scale),
                             static_cast<std::int32_t>(crtc->height / scale)},
                    .size_px = {crtc->width, crtc->height},
                    .scale = scale,
                    .transform = transform_of(crtc->rotation),
                    .refresh_mhz = mhz});
        }
        std::free(crtc);
        std::free(info);
    }
    std::free(res);
}

// Asks for one completion event, which present_event turns into a measurement. With a known
// counter the target is the next vertical blank: after msc 500 it is 501. Without one, target 0
// with divisor 1 matches whichever blank comes next.
void request_completion(State& s, Window_State& w) {
    auto& p = present();
    if (w.last_msc != 0)
        p.xcb_present_notify_msc(s.conn, w.window, 0, w.last_msc + 1, 0, 0);
    else
        p.xcb_present_notify_msc(s.conn, w.window, 0, 0, 1, 0);
}

}  // namespace

// Pixels per second over pixels per frame, in thousandths of a hertz. A 148,500,000 Hz clock with
// totals of 2200 x 1125 gives 148,500,000,000 / 2,475,000 = 60,000, so 60 Hz. That numerator needs
// 64 bits. A mode with a zero total yields 0, meaning unknown.
std::int32_t refresh_mhz(std::uint32_t dot_clock, std::uint16_t htotal, std::uint16_t vtotal) {
    std::uint64_t dots = std::uint64_t{htotal} * vtotal;
    if (dots == 0) return 0;
    return static_cast<std::int32_t>(std::uint64_t{dot_clock} * 1000 / dots);
}

// Quarter turns come out as 0 to 3, counted the opposite way from the RandR bits: 2 gives 3, 4
// gives 2, 8 gives 1. A reflection bit adds 4, so 2 | 16 becomes 7.
std::uint8_t transform_of(std::uint16_t rotation) {
    std::uint8_t t = rotation & 2 ? 3 : rotation & 4 ? 2 : rotation & 8 ? 1 : 0;
    if (rotation & (16 | 32)) t += 4;
    return t;
}

// Returns the deadline after this one, or nothing while the current one is more than 0.5 ms away.
// Stepping from the old deadline instead of from now keeps lateness from adding up: due at 100 ms,
// seen at 103 with a 16 ms period, the next is 116, not 119. When more than a whole period late,
// or with no deadline yet, it restarts from now, so missed frames are not replayed in a burst.
std::optional<std::int64_t> next_deadline(std::int64_t deadline, std::int64_t now, double period_ms) {
    std::int64_t period_ns = static_cast<std::int64_t>(period_ms * 1'000'000);
    if (deadline != 0 && deadline - now > 500'000) return std::nullopt;
    std::int64_t base = deadline == 0 || now - deadline > period_ns ? now : deadline;
    return base + static_cast<std::int64_t>(period_ms * 1'000'000);
}

// Builds a new list and compares it with the stored one field by field. True means the list was
// replaced, and configure_notify then announces it; an identical result leaves the old entries
// untouched.
bool outputs_refresh(State& s) {
    Output_Build next(s.allocator);
    next.list.reserve(4);
    float scale = effective_scale(s);
    if (randr().randr_ok && s.screen) randr_outputs(s, next, scale);
    if (next.list.empty() && s.screen) {
        Vec2i px{s.screen->width_in_pixels, s.screen->height_in_pixels};
        append(next, "screen",
               {.size = {static_cast<std::int32_t>(px[0] / scale), static_cast<std::int32_t>(px[1] / scale)},
                .size_px = px,
                .scale = scale});
    }
    // Names are attached only after the last append, because a growing vector may move its
    // strings.
    for (std::size_t i = 0; i < next.list.size(); ++i) next.list[i].name = next.names[i];
    bool same = next.list.size() == s.outputs.size();
    for (std::size_t i = 0; same && i < next.list.size(); ++i) {
        const Output &a = next.list[i], &b = s.outputs[i];
        same = a.name == b.name && a.pos == b.pos && a.size == b.size && a.size_px == b.size_px && a.scale == b.scale &&
               a.transform == b.transform && a.refresh_mhz == b.refresh_mhz;
    }
    if (same) return false;
    // Both lists are swapped together so that outputs and names stay paired. A vector swap leaves
    // the elements at their addresses, which keeps the names attached above in place.
    s.outputs.swap(next.list);
    s.output_names.swap(next.names);
    return true;
}

std::span<const Output> backend_outputs(Backend& b) {
    return st(b).outputs;
}

// Needs a live connection and a loaded Api table. Where Present is unavailable present_opcode is
// not set here, and the clock runs on the nominal rate. The major opcode is kept because
// dispatch_event uses it to recognise Present's generic events.
void present_start(State& s) {
    Present& p = present();
    if (!p.present_lib) {
        std::vector<std::string> missing;
        if (!load_present(missing)) {
            if (missing.empty())
                debugf(s, "libxcb-present unavailable: the frame clock uses the nominal rate");
            else {
                std::string list;
                for (auto& m : missing) list += (list.empty() ? "" : ", ") + m;
                debugf(s, "libxcb-present is missing [%s]", list.c_str());
            }
            return;
        }
    }
    auto* v = p.xcb_present_query_version_reply(s.conn, p.xcb_present_query_version(s.conn, 1, 0), nullptr);
    if (!v) {
        debugf(s, "this server has no Present extension: the frame clock uses the nominal rate");
        return;
    }
    auto& x = api();
    auto* ext = x.xcb_query_extension_reply(s.conn, x.xcb_query_extension(s.conn, 7, "Present"), nullptr);
    s.present_opcode = ext && ext->present ? ext->major_opcode : 0;
    if (s.present_opcode) debugf(s, "Present %u.%u, opcode %u", v->major_version, v->minor_version, s.present_opcode);
    std::free(ext);
    std::free(v);
}

void present_event(State& s, const xcb_generic_event_t* ev) {
    auto& g = *reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
    if (g.event_type != XCB_PRESENT_COMPLETE_NOTIFY) return;
    auto& e = *reinterpret_cast<const xcb_present_complete_notify_event_t*>(ev);
    Window_State* w = window_of(s, e.window);
    if (!w || !w->alive) return;
    // Both counters must have advanced, which rules out a division by zero and unsigned
    // wrap-around. ust is in microseconds: 33,333 of them over 2 blanks give 33.333 / 2 = 16.67
    // ms. Results outside 1 to 100 ms are rejected.
    if (w->last_msc != 0 && e.msc > w->last_msc && e.ust > w->last_ust) {
        double period = static_cast<double>(e.ust - w->last_ust) / 1000.0 / static_cast<double>(e.msc - w->last_msc);
        if (period >= 1 && period <= 100) {
            w->refresh_ms = period;
            w->refresh_measured = true;
        } else if (!w->refresh_warned) {
            w->refresh_warned = true;
            debugf(s,
                   "Present timings are not believable (%.3f ms between msc %llu and %llu); keeping the nominal rate",
                   period, static_cast<unsigned long long>(w->last_msc), static_cast<unsigned long long>(e.msc));
        }
    }
    w->last_msc = e.msc;
    w->last_ust = e.ust;
    // Each completion asks for the next, so measuring continues until frames_wanted clears
    // present_eid.
    if (s.present_opcode && w->present_eid) {
        request_completion(s, *w);
        flush(s);
    }
}

void frames_wanted(Backend& b, Surface id, bool on) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w || !s.conn || w->frames == on) return;
    w->frames = on;
    auto& p = present();
    if (on) {
        // A deadline of now makes the first frame due at the next frame_clock.
        if (s.frame_deadline == 0) s.frame_deadline = now_ns();
        if (s.present_opcode) {
            if (!w->present_eid) {
                // Events are selected before the first completion is requested, otherwise its
                // answer could go undelivered.
                w->present_eid = api().xcb_generate_id(s.conn);
                p.xcb_present_select_input(s.conn, w->present_eid, w->window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
                debugf(s, "Present: watching window %u as eid %u", w->window, w->present_eid);
            }
            request_completion(s, *w);
        }
    } else if (s.present_opcode && w->present_eid) {
        // Clearing last_msc makes a later start take a new baseline instead of measuring across
        // the pause.
        p.xcb_present_select_input(s.conn, w->present_eid, w->window, 0);
        w->present_eid = 0;
        w->last_msc = 0;
    }
    flush(s);
    debugf(s, "surface %u: frames %s", static_cast<unsigned>(w->id), on ? "true" : "false");
}

void surface_request_frame(Backend& b, Surface id) {
    if (Window_State* w = window_at(st(b), id)) w->redraw = true;
}

// One deadline serves all windows. The period comes from the first measured window, else the first
// output with a known rate (60,000 mHz gives 16.67 ms), else the default; `estimated` is false
// only for a measured one.
void frame_clock(State& s) {
    Window_State* first = nullptr;
    for (Window_State* w : s.surfaces)
        if (w && w->alive && w->mapped && w->frames) {
            first = w;
            break;
        }
    if (first) {
        double p = 0;
        bool estimated = true;
        for (Window_State* w : s.surfaces)
            if (w && w->alive && w->frames && w->refresh_measured && w->refresh_ms > 0) {
                p = w->refresh_ms;
                estimated = false;
                break;
            }
        if (p == 0)
            for (const Output& o : s.outputs)
                if (o.refresh_mhz >= 1) {
                    p = 1000.0 / (o.refresh_mhz / 1000.0);
                    break;
                }
        if (p == 0) p = default_period_ms;
        if (auto next = next_deadline(s.frame_deadline, now_ns(), p)) {
            s.frame_deadline = *next;
            for (Window_State* w : s.surfaces)
                if (w && w->alive && w->mapped && w->frames)
                    push(s, Ev_Frame{.surface = w->id, .ahead_ms = p, .refresh_ms = p, .estimated = estimated});
        }
    }
    // Redraws do not wait for the deadline. An unmapped window keeps its flag until it is mapped.
    for (Window_State* w : s.surfaces)
        if (w && w->alive && w->mapped && w->redraw) {
            w->redraw = false;
            push(s, Ev_Redraw{w->id});
        }
}

// Gives the pump its limit in milliseconds: -1 when no mapped window wants frames, 0 when one is
// due.
int frame_wait_ms(const State& s) {
    bool wanted = false;
    for (const Window_State* w : s.surfaces)
        if (w && w->alive && w->mapped && w->frames) wanted = true;
    if (!wanted) return -1;
    if (s.frame_deadline == 0) return 0;
    std::int64_t left = s.frame_deadline - now_ns();
    if (left <= 0) return 0;
    // Rounded up, so that the wait does not end early and spin: 16,200,001 ns left becomes 17 ms.
    std::int64_t ms = (left + 999'999) / 1'000'000;
    return static_cast<int>(ms < 1 ? 1 : ms);
}

}  // namespace platform::x11

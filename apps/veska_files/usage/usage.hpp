// The Disk Usage place: a window's measurement (the job that drives the scanner and
// reports progress), the finished scan kept for moving around in it, the ring chart's
// segments, colours, picture and hit test, and the pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/duscan/duscan.hpp"
#include "apps/veska_files/core/state.hpp"

namespace veska_files {

// What Usage_Done carries: the finished scan, owned by whoever handles the message.
struct Usage_Scan {
    std::unique_ptr<duscan::Scan> scan;
};

struct Ring_Segment {
    std::int32_t node = 0;
    std::int64_t depth = 1;  // 1 innermost to 3 outermost
    float start = 0, end = 0;  // radians clockwise from twelve o'clock
};

struct Ring_Key {
    std::uint64_t fingerprint = 0;
    std::int32_t centre = 0, hover = 0;
    std::int64_t side = 0;
    bool dark = false;
    friend bool operator==(const Ring_Key&, const Ring_Key&) = default;
};

// A window's disk-usage state (made on first use).
struct Usage_State {
    std::shared_ptr<Usage_Scan> scan;  // the finished scan shown, or none
    std::string path;                  // of the latest measurement started
    bool busy = false;
    std::int64_t gen = 0;  // raised by every start and cancel
    std::int64_t files = 0, bytes = 0, dirs = 0;
    std::int64_t started = 0;  // real-time ns
    double took = 0;           // seconds the shown measurement took
    std::int32_t hover = -1, ctx = -1, trash_ask = -1;
    // the ring chart
    std::vector<Ring_Segment> segments;
    std::int32_t centre = -1;
    std::uint64_t segments_fingerprint = 0;
    std::shared_ptr<veska::Image> ring;
    bool ring_ok = false;
    Ring_Key ring_key;
};

Usage_State& usage_of(Window& w);
const duscan::Scan* usage_scan(const Window& w);
std::uint64_t usage_tag(const Window& w);

// Starts measuring `path` for the current window, cancelling its earlier measurement.
Cmd usage_measure(State& s, const std::string& path);
// The measuring job: progress every 150 ms, then one Usage_Done.
struct Usage_Job {
    std::int64_t win = 0, gen = 0;
    std::string path;
};
void usage_work(veska::Job& job);
// Usage_Progress to Usage_Side, for the current window.
Cmd usage_update(State& s, Msg& m);
// The location "usage://…" listed: measures when the kept scan does not cover it.
Cmd usage_load(State& s);

// ---- the ring chart (usage/ring.cpp) ----

// The arcs of the centre's children and, through folders, of their descendants, down to
// the third ring; arcs under 0.004 radians (and every smaller sibling after) are left out.
void ring_segments(std::vector<Ring_Segment>& out, const duscan::Scan& s, std::int32_t node, std::int64_t depth,
                   float a0, float a1);
// A node's colour (linear, alpha last): each child of the centre its own hue, deeper
// levels lighter; the smaller-files nodes a faint on_surface.
veska::Color ring_colour(const duscan::Scan& s, std::int32_t centre, std::int32_t node, const veska::Theme& th,
                         bool hovered);
std::uint64_t scan_fingerprint(const duscan::Scan& s);
// The node under a pointer at `pos` over a square of `size`, or -1.
std::int32_t ring_hit(const Usage_State& u, const veska::Pointer_At& at);
// Draws the ring of `centre` into u.ring at `side` pixels when its key changed.
void ring_draw(Usage_State& u, const duscan::Scan& s, std::int32_t centre, const veska::Theme& th, std::int64_t side);

// ---- the pages (usage/page.cpp) ----

// The display name of a node: "1,234 smaller files", its name, or the root's last part.
std::string node_name(const duscan::Node& n);
void usage_view(State& s, veska::Ui& ui);

}  // namespace veska_files

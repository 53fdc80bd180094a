// Adjustment layers: new ones with their starting settings, and one setting at a time from
// the adjustments panel, a slider or curve drag being one step until its Adjust_Done.
#include <cmath>
#include <cstring>

#include "apps/veska_paint/core/state.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace veska_paint {

using namespace imagecore;

// Unpacks the field and its two indices from the tag: 0x020100 is field 2 (levels) with i = 1 and
// j = 0, the black point of row 1. Fields without indices ignore those bytes. The result tells
// edit whether there may be something to record.
bool adjust_num_set(Adjust& a, std::uint32_t tag, float v) {
    const std::uint32_t field = (tag >> 16) & 0xFF, i = (tag >> 8) & 0xFF, j = tag & 0xFF;
    switch (field) {
        case 0: a.brightness = v; return true;
        case 1: a.contrast = v; return true;
        case 2: {
            if (i >= 4 || j >= 5) return false;
            auto& row = a.levels[i];
            // The point being set is the one that gives way: with row[0] at 0.5, a white point of
            // 0.4 is stored as 0.504. The other point is not pushed along.
            if (j == 1) v = std::max(v, row[0] + 0.004f);
            if (j == 0) v = std::min(v, row[1] - 0.004f);
            row[j] = v;
            return true;
        }
        case 3: a.exposure = v; return true;
        case 4: a.offset = v; return true;
        case 5: a.gamma = v; return true;
        case 6: a.hue = v; return true;
        case 7: a.saturation = v; return true;
        case 8: a.lightness = v; return true;
        case 9: a.vibrance = v; return true;
        case 10:
            if (i >= 3 || j >= 3) return false;
            a.balance[i][j] = v;
            return true;
        case 11:
            if (i >= 6) return false;
            a.bw[i] = v;
            return true;
        case 12: a.density = v; return true;
        case 13:
            if (i >= 3 || j >= 4) return false;
            a.mixer[i][j] = v;
            return true;
        case 14: a.threshold = v; return true;
        case 15: a.steps = std::round(v); return true;
        default: return false;
    }
}

// Walks whole texels only, so leftover bytes at the end are ignored and empty input gives 1,024
// zeros. An opaque pure red texel adds one to bin 255 (red), 256 (green 0), 512 (blue 0) and 844
// (luminance 0.299, bin 76 of the last block).
std::vector<std::uint32_t> histo_count(std::span<const std::uint8_t> pixels, gpu::Canvas_Format format) {
    std::vector<std::uint32_t> h(histo_bins);
    const std::size_t bpp = gpu::texel_bytes(format);
    auto bin = [](float v) { return std::size_t(std::floor(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f)); };
    for (std::size_t at = 0; at + bpp <= pixels.size(); at += bpp) {
        veska::Texel t = veska::canvas_decode(format, pixels.data() + at);
        // One-channel formats are spread into an opaque grey, so that the alpha test and the four
        // counts below work on them unchanged.
        if (format == gpu::Canvas_Format::R8 || format == gpu::Canvas_Format::R16) t = {t[0], t[0], t[0], 1};
        if (!(t[3] >= 0.5f)) continue;
        h[bin(t[0])] += 1;
        h[256 + bin(t[1])] += 1;
        h[512 + bin(t[2])] += 1;
        h[768 + bin(0.299f * t[0] + 0.587f * t[1] + 0.114f * t[2])] += 1;
    }
    return h;
}

// Edits the points in place and keeps their number in n, written back once at the end.
// s.curve_drag is the index of the held point, or -1, and outlives the call, so one drag can span
// many batches of samples.
void curve_samples(State& s, Adjust& a, std::span<const veska::Pointer_Sample> samples, std::array<float, 2> size) {
    const std::size_t c = std::size_t(std::clamp(s.adjust_channel, 0, 3));
    auto& p = a.curve[c];
    std::size_t n = std::min<std::size_t>(a.curve_n[c], p.size());
    const float w = std::max(size[0], 1.0f), h = std::max(size[1], 1.0f);
    for (const veska::Pointer_Sample& e : samples) {
        // Both are fractions of the picture, whose sides were held to at least 1 against division
        // by zero. y is flipped because pointer positions grow downwards and curve values upwards.
        const float x = e.pos.x / w, y = 1 - e.pos.y / h;
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (e.kind == veska::Sample_Kind::Press) {
            s.curve_drag = -1;
            float best = 0.05f;
            for (std::size_t i = 0; i < n; ++i) {
                const float d = std::hypot(p[i][0] - x, p[i][1] - y);
                if (d < best) best = d, s.curve_drag = int(i);
            }
            // A press that caught a point just starts its drag. With 16 points already there, a
            // press that caught none does nothing.
            if (s.curve_drag >= 0 || n > 15) continue;
            // Finds the slot that keeps the points sorted by x. With points at x 0 and 1, a press
            // at 0.5 gives at = 1: the last point moves to slot 2, n becomes 3 and the new point
            // is the one dragged.
            std::size_t at = 0;
            while (at < n && p[at][0] <= x) at += 1;
            if (at == 0 || at >= n) continue;  // the end points stay the ends
            for (std::size_t i = n; i > at; --i) p[i] = p[i - 1];
            p[at] = {std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f)};
            n += 1;
            s.curve_drag = int(at);
        } else if (e.kind == veska::Sample_Kind::Release) {
            s.curve_drag = -1;
            s.adjust_serial += 1;
        } else if (e.kind == veska::Sample_Kind::Move && s.curve_drag >= 0 && std::size_t(s.curve_drag) < n &&
                   e.buttons.has(veska::Mouse_Button::Left)) {
            const std::size_t d = std::size_t(s.curve_drag);
            const bool inner = d > 0 && d + 1 < n;
            if (inner && (x < -0.1f || x > 1.1f || y < -0.1f || y > 1.1f)) {
                for (std::size_t i = d; i + 1 < n; ++i) p[i] = p[i + 1];
                p[n - 1] = {0, 0};
                n -= 1;
                // The drag ends with its point; otherwise the index would now name the next point,
                // and the rest of the gesture would move that one.
                s.curve_drag = -1;
                continue;
            }
            // Points stay ordered in x: between neighbours at 0.4 and 0.6 a point can go from 0.41
            // to 0.59. An end point has 0 or 1 as its limit on the open side.
            const float lo = d > 0 ? p[d - 1][0] + 0.01f : 0.0f, hi = d + 1 < n ? p[d + 1][0] - 0.01f : 1.0f;
            p[d] = {std::max(lo, std::min(x, hi)), std::clamp(y, 0.0f, 1.0f)};
        }
    }
    a.curve_n[c] = std::uint8_t(n);
}

namespace {

constexpr std::size_t slot_beneath = 11;

struct Histo_Job {
    std::vector<std::uint8_t> pixels;
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    std::uint64_t tag = 0;
};

void histo_work(veska::Job& j) {
    auto job = veska::job_take<Histo_Job>(j);
    if (!job) return;
    veska::job_post(j, Msg{msg::Adjust{msg::Histo_Made{histo_count(job->pixels, job->format), job->tag}}});
}

Msg histo_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Adjust{msg::Histo_Read{ev.value, ev.tag}};
}

// True when the layer `id` lies in `group` at any depth, found by climbing the parents. The guard
// bounds the climb by the stack's size, so a loop in the parent links ends with false.
bool inside(const Document& d, std::uint32_t id, std::uint32_t group) {
    for (std::size_t guard = 0; guard <= d.stack.size(); ++guard) {
        const std::int64_t at = stack_index(d, id);
        if (at < 0) return false;
        id = d.stack[std::size_t(at)].parent;
        if (id == group) return true;
        if (id == 0) return false;
    }
    return false;
}

struct Adjust_Handle {
    State& s;
    Document& d;

    // The active adjustment layer's settings changed by `change`, as a step named after its
    // kind that merges with the others of the same drag (the serial as the change found
    // it, so that a drag's last samples and its release stay in its step).
    template <class F>
    void edit(F&& change, bool own_step) {
        // The change works on a copy of the properties: one that returns false or leaves them
        // equal records no step.
        const Layer* l = layer(d, d.active);
        if (l && l->kind == Layer_Kind::Adjustment) {
            Props p = l->props;
            const std::uint32_t serial = std::uint32_t(s.adjust_serial);
            if (change(p.adjust) && p != l->props) {
                // Layer id in the upper half, serial in the lower, so changes to two layers can't
                // share a key even under the same serial.
                const std::uint64_t key = (std::uint64_t(l->id) << 32) | serial;
                const std::size_t k = std::size_t(p.adjust.kind);
                layer_set(d, l->id, p, k < ADJUST_NAMES.size() ? ADJUST_NAMES[k] : "Adjustment", key);
            }
        }
        if (own_step) s.adjust_serial += 1;
    }
    std::array<float, 3> colour(const std::array<float, 4>& c) {
        auto v = stored(s, c);
        return {v[0], v[1], v[2]};
    }

    void operator()(msg::Adjust_Num& m) {
        edit([&](Adjust& a) { return adjust_num_set(a, m.tag, m.value); }, false);
    }
    void operator()(msg::Adjust_Flag& m) {
        edit(
            [&](Adjust& a) {
                switch (m.which) {
                    case msg::Adjust_Switch::Colorize: a.colorize = m.on; return true;
                    case msg::Adjust_Switch::Keep_Light: a.keep_light = m.on; return true;
                    case msg::Adjust_Switch::Monochrome: a.monochrome = m.on; return true;
                }
                return false;
            },
            true);
    }
    void operator()(msg::Adjust_Done&) { s.adjust_serial += 1; }
    void operator()(msg::Curve_Samples& m) {
        edit(
            [&](Adjust& a) {
                curve_samples(s, a, m.samples, m.size);
                return true;
            },
            false);
    }
    void operator()(msg::Adjust_Tint&) {
        edit(
            [&](Adjust& a) {
                a.tint = colour(s.fg);
                if (a.kind == Adjust_Kind::Black_White) a.colorize = true;
                return true;
            },
            true);
    }
    void operator()(msg::Adjust_Map& m) {
        edit(
            [&](Adjust& a) {
                a.map_from = colour(m.reverse ? s.bg : s.fg);
                a.map_to = colour(m.reverse ? s.fg : s.bg);
                return true;
            },
            true);
    }
    void operator()(msg::Adj_Channel& m) {
        if (m.channel >= 0 && m.channel < 4) s.adjust_channel = m.channel;
    }
    void operator()(msg::Adjust_New& m) {
        const auto k = std::size_t(m.kind);
        if (m.kind == Adjust_Kind::None || k >= adjust_kinds) return;
        // Begin and end bracket both calls, so that the layer and its starting settings belong to
        // one edit. The end is reached even when layer_add fails.
        edit_begin(d, "New Adjustment Layer", 0);
        auto id = layer_add(d, Layer_Kind::Adjustment, ADJUST_NAMES[k]);
        if (id) {
            Props p = layer(d, *id)->props;
            p.adjust = adjust_start(m.kind);
            layer_set(d, *id, p, "New Adjustment Layer", 0);
        }
        edit_end(d);
        if (!id) return;
        s.on_mask = false;
        s.adjust_serial += 1;
    }
    // adjust_msg answers these three before the visit; they stand here because std::visit needs a
    // handler for every alternative.
    void operator()(msg::Adjust_Menu&) {}
    void operator()(msg::Histo_Read&) {}
    void operator()(msg::Histo_Made&) {}
};

}  // namespace

// First link of the histogram's chain: the pixels asked for here come back as Histo_Read, are
// counted in a job and return as Histo_Made, which adjust_msg stores. histo_pending holds it to
// one request at a time, and kinds other than Levels, Curves and Threshold ask for none.
Cmd histo_follow(State& s) {
    if (!s.doc || s.histo_pending) return {};
    Document& d = *s.doc;
    const Layer* l = layer(d, d.active);
    if (!l || l->kind != Layer_Kind::Adjustment) return {};
    const Adjust_Kind k = l->props.adjust.kind;
    if (k != Adjust_Kind::Levels && k != Adjust_Kind::Curves && k != Adjust_Kind::Threshold) return {};
    // The key joins the layer's id and the document's serial, so a change of either makes the
    // stored histogram stale; with both unchanged there is nothing to ask.
    const std::uint64_t key = std::uint64_t(l->id) << 32 | (current_serial(d) & 0xFFFFFFFFu);
    if (key == s.histo_key) return {};
    const std::int64_t at = stack_index(d, l->id);
    if (at < 0) return {};
    const veska::Canvas beneath = scratch(d, slot_beneath, 0);
    if (beneath == 0) return {};
    const Rect all = doc_rect(d);
    veska::canvas_fill(d.host, beneath, all.x, all.y, all.w, all.h, {0, 0, 0, 0});
    const std::uint32_t parent = d.stack[std::size_t(at)].parent;
    // Steps down to the lowest layer that counts as beneath this one: everything below it at the
    // top level, or just what lies inside the same group. With nothing beneath, the cleared canvas
    // is read and every count is zero.
    std::int64_t first = at;
    while (first > 0 && (parent == 0 || inside(d, d.stack[std::size_t(first - 1)].id, parent))) first -= 1;
    if (first < at) draw_span(d, first, at - 1, parent, beneath, 0, all);
    s.histo_pending = true;
    return canvas_read(d, beneath, all, veska::handler_fn(histo_answer), key);
}

Cmd adjust_msg(State& s, msg::Adjust_Msg& m) {
    if (auto* r = std::get_if<msg::Histo_Read>(&m)) {
        // histo_key keeps its old value, so a later histo_follow can ask again.
        if (!r->r.ok) {
            s.histo_pending = false;
            return {};
        }
        Histo_Job job{std::move(r->r.pixels), gpu::Canvas_Format(r->r.format), r->tag};
        return veska::job<Msg>(histo_work, std::move(job), {});
    }
    if (auto* made = std::get_if<msg::Histo_Made>(&m)) {
        s.histo_pending = false;
        if (made->h.size() == histo_bins) {
            s.histogram = std::move(made->h);
            s.histo_key = made->tag;
        }
        return {};
    }
    if (const auto* menu = std::get_if<msg::Adjust_Menu>(&m)) {
        s.adjust_menu_open = menu->open;
        return {};
    }
    s.adjust_menu_open = false;
    if (s.doc) std::visit(Adjust_Handle{s, *s.doc}, m);
    return {};
}

}  // namespace veska_paint

// Free transform and the fixed turns: the box found from the targets' pixels (or the
// selection), the live preview, the eight handles, moving, scaling and turning by drags,
// the options, and applying or cancelling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

// Runs a transform from finding its box to applying or cancelling it. xf_start takes the box from
// the selection or asks for the targets' pixels, which xf_read gathers until the last reply;
// xf_found then either finishes a fixed turn at once or opens the live transform. While live, the
// state is a box, the place of its centre, a scale and an angle, and xf_show turns these into the
// document's matrix. xf_press saves the starting values and xf_drag works from them, so small
// movements don't add up errors. xf_apply and xf_cancel do nothing unless a transform is live.
constexpr float pi = std::numbers::pi_v<float>;
// Fractions of the box's size measured from its centre, clockwise from the top left. A zero marks
// an axis that the handle doesn't scale.
constexpr std::array<std::array<float, 2>, 8> handle_dirs = {
    {{-0.5f, -0.5f}, {0, -0.5f}, {0.5f, -0.5f}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}, {-0.5f, 0.5f}, {-0.5f, 0}}};

Msg xform_read_msg(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Xform_Read{ev.value};
}

std::array<float, 2> box_centre(const Rect& b) {
    return {float(b.x) + 0.5f * float(b.w), float(b.y) + 0.5f * float(b.h)};
}

// xf_offset is where the box's centre lands in the picture, not a distance moved.
Matrix current_matrix(const State& s) {
    return xform_matrix(s.xf_box, s.xf_offset, s.xf_scale, s.xf_angle);
}

// The matrix is stored by columns, with the translation in m[6] and m[7].
std::array<float, 2> apply(const Matrix& m, std::array<float, 2> p) {
    return {m[0] * p[0] + m[3] * p[1] + m[6], m[1] * p[0] + m[4] * p[1] + m[7]};
}

// A point in box axes: turned back by `angle` about `centre`.
std::array<float, 2> unturned(std::array<float, 2> p, std::array<float, 2> centre, float angle) {
    // The result is relative to `centre`, not a picture point. At 90 degrees, a point 5 below the
    // centre comes back as (5, 0).
    const float c = std::cos(angle), sn = std::sin(angle), dx = p[0] - centre[0], dy = p[1] - centre[1];
    return {c * dx + sn * dy, -sn * dx + c * dy};
}

// The bounds of the texels with content in a read of the whole picture.
Rect content_of(const veska::Canvas_Read& r) {
    if (!r.ok || r.w < 1 || r.h < 1) return {};
    const auto f = gpu::Canvas_Format(r.format);
    std::size_t bytes = 0;
    switch (f) {
        case gpu::Canvas_Format::RGBA8: bytes = 4; break;
        case gpu::Canvas_Format::RGBA16: bytes = 8; break;
        case gpu::Canvas_Format::RGBA32F: bytes = 16; break;
        case gpu::Canvas_Format::R8: bytes = 1; break;
        case gpu::Canvas_Format::R16: bytes = 2; break;
        default: return {};
    }
    // Multiplied in 64 bits so that a large picture can't wrap the product, and checked before the
    // loop reads by width and height. Rows are taken as packed, with no padding.
    if (std::uint64_t(r.pixels.size()) < std::uint64_t(r.w) * std::uint64_t(r.h) * bytes) return {};
    // The bounds start inside out, so the first texel found sets all four, and x1 still at -1
    // means none was.
    std::int64_t x0 = r.w, y0 = r.h, x1 = -1, y1 = -1;
    for (std::int64_t y = 0; y < r.h; ++y)
        for (std::int64_t x = 0; x < r.w; ++x) {
            const std::uint8_t* p = r.pixels.data() + (std::size_t(y) * std::size_t(r.w) + std::size_t(x)) * bytes;
            // Content means alpha above zero in the four-channel formats, and a value other than
            // zero in the one-channel ones.
            bool ink = false;
            switch (f) {
                case gpu::Canvas_Format::RGBA8: ink = p[3] != 0; break;
                case gpu::Canvas_Format::RGBA16: ink = (p[6] | p[7]) != 0; break;
                case gpu::Canvas_Format::RGBA32F: {
                    float a;
                    // Copied out because the bytes may not be aligned for a float. The test after
                    // it also counts NaN as empty.
                    std::memcpy(&a, p + 12, 4);
                    ink = a > 0;
                    break;
                }
                case gpu::Canvas_Format::R8: ink = p[0] != 0; break;
                // Only R16 gets here, as unknown formats have returned already.
                default: ink = (p[0] | p[1]) != 0; break;
            }
            if (!ink) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {};
    // The last column and row are included, hence the 1: content in columns 3 to 7 is 5 wide. The
    // read's own origin moves the result into picture coordinates.
    return {r.x + x0, r.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

Cmd note(State& s, std::string_view text) {
    return say(s, text);
}

}  // namespace

Cmd xf_start(State& s, std::optional<Xf_Turn> turn) {
    // One transform at a time: pending reads count as one under way, and a layer move or stroke in
    // progress also blocks the start.
    if (!s.doc || s.xf_active || s.xf_reads > 0 || s.doc->move.active || s.doc->stroke.active) return {};
    Document& d = *s.doc;
    std::vector<std::uint32_t> targets;
    const bool drawn_kind = xform_targets(d, targets);
    if (targets.empty()) {
        if (drawn_kind) return note(s, "Text and shape layers change size in Properties. Layer \u203a Rasterize to transform one freely.");
        const Layer* a = layer(d, d.active);
        if (a && a->props.locked) return note(s, locked_why(s));
        return note(s, "Choose a layer with pixels to transform.");
    }
    // Set before either route, since xf_found looks at it to choose between a fixed turn and the
    // live transform.
    s.xf_turn = turn;
    const Layer* a = layer(d, d.active);
    // With a selection on a pixel layer the box is already known, so no pixels are read and the
    // transform begins at once.
    if (d.sel_on && a && a->kind == Layer_Kind::Pixels) return xf_found(s, d.sel_rect);
    s.xf_content = {};
    // Must equal the number of reads sent below, as xf_read counts it down to learn which reply is
    // the last.
    s.xf_reads = std::int64_t(targets.size());
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Canvas_Read)};
        c.core.host = d.host;
        c.core.canvas = layer(d, targets[i])->canvas;
        c.core.w = d.size[0];
        c.core.h = d.size[1];
        c.core.on_canvas_read = veska::handler_fn(xform_read_msg);
        c.core.tag = i;
        b.core.cmds.push_back(std::move(c.core));
    }
    if (b.core.cmds.size() == 1) return Cmd{std::move(b.core.cmds[0])};
    return b;
}

Cmd xf_read(State& s, const veska::Canvas_Read& read) {
    // A reply that nothing is waiting for is dropped.
    if (s.xf_reads <= 0) return {};
    // Counted before the result is examined, so a failed read, which adds no content, can't leave
    // the transform waiting.
    s.xf_reads -= 1;
    if (s.doc) s.xf_content = rect_join(s.xf_content, content_of(read));
    if (s.xf_reads > 0) return {};
    if (s.doc && s.xf_content.w > 0) return xf_found(s, s.xf_content);
    s.xf_turn.reset();
    return note(s, "There's nothing on this layer to transform.");
}

Cmd xf_found(State& s, const Rect& bounds) {
    if (!s.doc) return {};
    Document& d = *s.doc;
    if (s.xf_turn) {
        const Xf_Turn t = *s.xf_turn;
        // Taken out first, so a turn that fails below isn't left pending.
        s.xf_turn.reset();
        if (!xform_begin(d, bounds)) return note(s, locked_why(s));
        // The box is read back from the document after the begin, so the matrix is built on the
        // box the document works with.
        const Rect box = d.xform.box;
        // The remainder is brought into 0 to 3 even for negative turns: -1 becomes 3, or 270
        // degrees.
        Matrix m = xform_matrix(box, box_centre(box), t.scale, float(((t.quarter % 4) + 4) % 4) * pi / 2);
        // Turned pixels land on pixels: the half-pixel a turn of an odd side leaves is taken out.
        const Rect whole = xform_bounds(m, box);
        // Finds the turned box's exact top left. A 3 by 2 box at the origin, turned by 90 degrees
        // about (1.5, 1), has it at (0.5, -0.5), half a pixel off on both axes.
        float lx = INFINITY, ly = INFINITY;
        for (auto [x, y] : {std::array<std::int64_t, 2>{box.x, box.y}, {box.x + box.w, box.y}, {box.x, box.y + box.h},
                            {box.x + box.w, box.y + box.h}}) {
            auto p = apply(m, {float(x), float(y)});
            lx = std::min(lx, p[0]), ly = std::min(ly, p[1]);
        }
        // The tolerance ignores the rounding error of the sine and cosine, so a turn that already
        // lands on whole pixels keeps its matrix.
        if (std::abs(float(whole.x) - lx) > 0.01f || std::abs(float(whole.y) - ly) > 0.01f) {
            m[6] += float(whole.x) - lx;
            m[7] += float(whole.y) - ly;
        }
        d.xform.matrix = m;
        d.xform.sampling = 0;
        d.dirty = doc_rect(d);
        if (!xform_end(d, t.name)) return note(s, locked_why(s));
        return {};
    }
    if (!xform_begin(d, bounds)) return note(s, locked_why(s));
    s.xf_active = true;
    s.xf_box = d.xform.box;
    // Centre in place, scale 1 and angle 0 make a matrix that changes nothing, so the picture
    // looks the same until the first drag.
    s.xf_offset = box_centre(s.xf_box);
    s.xf_scale = {1, 1};
    s.xf_angle = 0;
    s.xf_filter = 2;
    s.xf_mode = 0;
    s.xf_version += 1;
    return {};
}

void xf_show(State& s) {
    if (!s.doc || !s.xf_active) return;
    // Keeps each scale at least 0.001 from zero with its sign, so the box can't collapse and a
    // mirrored side stays mirrored: -0.0004 becomes -0.001. The negated test also catches NaN.
    for (float& k : s.xf_scale)
        if (!(std::abs(k) >= 0.001f)) k = std::signbit(k) ? -0.001f : 0.001f;
    const Matrix m = current_matrix(s);
    // During a drag a filter above 0 is previewed as 1; the chosen one returns once xf_mode is 0.
    const std::uint8_t filter = s.xf_mode == 0 ? s.xf_filter : (s.xf_filter == 0 ? 0 : 1);
    Xform& x = s.doc->xform;
    // The picture is marked dirty only when the matrix or the filter differs, while xf_version
    // goes up on every call.
    if (x.active && (x.matrix != m || x.sampling != filter)) {
        x.matrix = m;
        x.sampling = filter;
        s.doc->dirty = doc_rect(*s.doc);
    }
    s.xf_version += 1;
}

void xf_apply(State& s) {
    if (!s.xf_active) return;
    // The mode is cleared first so that xf_show sets the chosen filter instead of the drag's.
    // xf_active has to stay true until after that call, which would otherwise return early.
    s.xf_mode = 0;
    xf_show(s);
    s.xf_active = false;
    s.xf_version += 1;
    if (s.doc) xform_end(*s.doc, "Free Transform");
}

void xf_cancel(State& s) {
    if (!s.xf_active) return;
    s.xf_active = false;
    s.xf_mode = 0;
    s.xf_version += 1;
    if (s.doc) xform_cancel(*s.doc);
}

// Tested in the box's own axes, edges included. The scale's sign is dropped so that a mirrored box
// still has an inside: 100 wide at scale -0.5 reaches 25 each way.
bool xf_inside(const State& s, std::array<float, 2> at) {
    const auto v = unturned(at, s.xf_offset, s.xf_angle);
    return std::abs(v[0]) <= float(s.xf_box.w) * std::abs(s.xf_scale[0]) / 2 &&
           std::abs(v[1]) <= float(s.xf_box.h) * std::abs(s.xf_scale[1]) / 2;
}

std::array<Xf_Handle, 8> xf_handles(const State& s) {
    const Matrix m = current_matrix(s);
    const auto c = box_centre(s.xf_box);
    std::array<Xf_Handle, 8> out;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto d = handle_dirs[i];
        out[i] = {d, apply(m, {c[0] + d[0] * float(s.xf_box.w), c[1] + d[1] * float(s.xf_box.h)})};
    }
    return out;
}

// Handles are compared in view coordinates, so the reach of 9 stays the same at any zoom. Where
// handles crowd together, the first in handle_dirs order wins.
std::optional<std::array<float, 2>> xf_handle_at(const State& s, std::array<float, 2> view) {
    const auto c = effective_centre(s);
    const float per = effective_zoom(s) / device_scale(s);
    for (const Xf_Handle& h : xf_handles(s)) {
        // With 2 view units per picture pixel, a view 800 wide and centred on 100, a handle at 150
        // lies at 500.
        const float x = (h.at[0] - c[0]) * per + s.view_size[0] / 2, y = (h.at[1] - c[1]) * per + s.view_size[1] / 2;
        if (std::hypot(x - view[0], y - view[1]) <= 9) return h.dir;
    }
    return std::nullopt;
}

veska::Cursor xf_resize_cursor(const State& s, std::array<float, 2> d) {
    auto sign = [](float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; };
    // A mirrored axis puts the handle on the opposite side, so its direction flips before the turn
    // is applied.
    const float mx = sign(s.xf_scale[0]) * d[0], my = sign(s.xf_scale[1]) * d[1];
    const float c = std::cos(s.xf_angle), sn = std::sin(s.xf_angle);
    const float rx = c * mx - sn * my, ry = sn * mx + c * my;
    // Adding 360 keeps the angle positive, 22.5 centres each sector on its direction, and the
    // remainder by 180 gives opposite handles one cursor. The bottom right handle of an unturned
    // box gives 67.5, the NWSE sector.
    const float deg = std::fmod(std::atan2(ry, rx) * 180 / pi + 360 + 22.5f, 180.0f);
    if (deg < 45) return veska::Cursor::Resize_EW;
    if (deg < 90) return veska::Cursor::Resize_NWSE;
    if (deg < 135) return veska::Cursor::Resize_NS;
    return veska::Cursor::Resize_NESW;
}

void xf_press(State& s, std::array<float, 2> view, std::array<float, 2> at) {
    s.xf_press = at;
    s.xf_start_offset = s.xf_offset;
    s.xf_start_scale = s.xf_scale;
    s.xf_start_angle = s.xf_angle;
    // Handles are tried before the inside test because they straddle the box's edge. Mode 1 moves,
    // 2 scales and 3 turns.
    if (auto h = xf_handle_at(s, view)) {
        s.xf_mode = 2;
        s.xf_handle = *h;
    } else {
        s.xf_mode = xf_inside(s, at) ? 1 : 3;
    }
}

void xf_drag(State& s, std::array<float, 2> at, veska::Mods mods) {
    const bool shift = mods.has(veska::Mod::Shift);
    switch (s.xf_mode) {
        case 1: {
            float dx = at[0] - s.xf_press[0], dy = at[1] - s.xf_press[1];
            // Shift keeps the move on its longer axis by zeroing the other: (10, 3) becomes (10,
            // 0).
            if (shift) (std::abs(dx) > std::abs(dy) ? dy : dx) = 0;
            s.xf_offset = {s.xf_start_offset[0] + dx, s.xf_start_offset[1] + dy};
            break;
        }
        case 3: {
            const auto o = s.xf_start_offset;
            // Adds the angle swept about the centre since the press, so the box doesn't jump to
            // face the pointer.
            float a = s.xf_start_angle + std::atan2(at[1] - o[1], at[0] - o[0]) -
                      std::atan2(s.xf_press[1] - o[1], s.xf_press[0] - o[0]);
            // The whole angle is rounded to 15 degrees, not just the change: 10 degrees turned by
            // 12 more gives 15.
            if (shift) a = std::round(a / (pi / 12)) * (pi / 12);
            s.xf_angle = a;
            break;
        }
        case 2: {
            const float w = float(s.xf_box.w), h = float(s.xf_box.h), a = s.xf_start_angle;
            // The point that stays still is the opposite handle, or the centre with Alt.
            const std::array<float, 2> anchor_dir =
                mods.has(veska::Mod::Alt) ? std::array<float, 2>{0, 0}
                                          : std::array<float, 2>{-s.xf_handle[0], -s.xf_handle[1]};
            // The anchor's picture point under the start transform.
            const Matrix start = xform_matrix(s.xf_box, s.xf_start_offset, s.xf_start_scale, a);
            const auto c = box_centre(s.xf_box);
            const auto anchor = apply(start, {c[0] + anchor_dir[0] * w, c[1] + anchor_dir[1] * h});
            const auto v = unturned(at, anchor, a);
            // The unscaled distance from anchor to handle. On a box 100 wide the right handle has
            // 100, or 50 with Alt, so a pointer 150 from the opposite edge gives a scale of 1.5.
            const std::array<float, 2> reach{(s.xf_handle[0] - anchor_dir[0]) * w, (s.xf_handle[1] - anchor_dir[1]) * h};
            std::array<float, 2> scale = s.xf_start_scale;
            const bool corner = s.xf_handle[0] != 0 && s.xf_handle[1] != 0;
            // Corners keep their proportions without Shift, or with it when xf_free is set;
            // otherwise each axis scales on its own.
            if (corner && shift == s.xf_free) {
                const std::array<float, 2> u{reach[0] * s.xf_start_scale[0], reach[1] * s.xf_start_scale[1]};
                // Projects the pointer onto the starting diagonal. For a 100 by 50 box at scale 1,
                // a pointer at (150, 50) from the anchor gives 17500 / 12500 = 1.4 for both axes.
                // The lower limit avoids dividing by zero.
                const float k = (v[0] * u[0] + v[1] * u[1]) / std::max(u[0] * u[0] + u[1] * u[1], 0.0001f);
                scale = {k * s.xf_start_scale[0], k * s.xf_start_scale[1]};
            } else {
                for (int i = 0; i < 2; ++i)
                    if (reach[std::size_t(i)] != 0) scale[std::size_t(i)] = v[std::size_t(i)] / reach[std::size_t(i)];
            }
            // The limit xf_show applies is needed here already: if the scale changed after the
            // centre was placed, the anchor would shift.
            for (float& k : scale)
                if (!(std::abs(k) >= 0.001f)) k = std::signbit(k) ? -0.001f : 0.001f;
            // Place the centre so that the anchor stays: anchor = offset + R(a) S (anchor_dir × size).
            const float cs = std::cos(a), sn = std::sin(a);
            // Pulling the right edge of a 100 wide box from 100 to 150 gives -75 here, so with the
            // left edge at 0 the centre moves from 50 to 75.
            const float lx = scale[0] * anchor_dir[0] * w, ly = scale[1] * anchor_dir[1] * h;
            s.xf_offset = {anchor[0] - (cs * lx - sn * ly), anchor[1] - (sn * lx + cs * ly)};
            s.xf_scale = scale;
            break;
        }
        // No drag is under way, so nothing is shown again and xf_version stays as it was.
        default:
            return;
    }
    xf_show(s);
}

}  // namespace veska_paint

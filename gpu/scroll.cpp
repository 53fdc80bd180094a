// Copy-on-scroll: a frame whose content moved by whole pixels within an area copies the rows
// that stay in sight from the kept image of the frame before, and draws only what the copy
// does not give (the strip the move brings in, and whatever else changed there).
#include <cmath>

#include "gpu/internal.hpp"

namespace gpu {

namespace {

// The frames the kept image follows after the last move.
constexpr std::uint64_t keep_frames = 120;
// How far ahead the matching of the two frames' commands looks for one it lost.
constexpr std::size_t look_ahead = 24;

std::int64_t right(const Scissor& s) {
    return std::int64_t(s.x) + s.w;
}
std::int64_t bottom(const Scissor& s) {
    return std::int64_t(s.y) + s.h;
}

Scissor meet(const Scissor& a, const Scissor& b) {
    std::int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    std::int64_t x1 = std::min(right(a), right(b)), y1 = std::min(bottom(a), bottom(b));
    if (x1 <= x0 || y1 <= y0) return {};
    return {std::int32_t(x0), std::int32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

bool empty(const Scissor& s) {
    return s.w == 0 || s.h == 0;
}

Scissor down(Scissor s, std::int32_t dy) {
    s.y += dy;
    return s;
}

std::uint64_t px_of(const Scissor& s) {
    return std::uint64_t(s.w) * s.h;
}

// The parts of `s` outside `hole`: up to four bands (empty ones among them).
std::array<Scissor, 4> outside(const Scissor& s, const Scissor& in) {
    return {Scissor{s.x, s.y, s.w, std::uint32_t(in.y - s.y)},
            Scissor{s.x, std::int32_t(bottom(in)), s.w, std::uint32_t(bottom(s) - bottom(in))},
            Scissor{s.x, in.y, std::uint32_t(in.x - s.x), in.h},
            Scissor{std::int32_t(right(in)), in.y, std::uint32_t(right(s) - right(in)), in.h}};
}

// Adds `s` without merging it with what it overlaps: only its parts outside the region's
// rectangles are added (a column over a band becomes the column's parts above and below it,
// not the box around both), merged as `region_add` does once the region is full.
void add_apart(Region& g, const Scissor& s) {
    if (empty(s)) return;
    for (std::size_t i = 0; i < g.count; ++i)
        if (Scissor in = meet(s, g.rects[i]); !empty(in)) {
            for (const Scissor& part : outside(s, in)) add_apart(g, part);
            return;
        }
    region_add(g, s);
}

// Adds what of `s` lies outside `hole`.
void add_outside(Region& g, const Scissor& s, const Scissor& hole) {
    Scissor in = meet(s, hole);
    if (empty(in)) return add_apart(g, s);
    for (const Scissor& part : outside(s, in)) add_apart(g, part);
}

// The commands of `cmds` moved down by `dy` that may write pixels of `area`, in their order,
// each with the pixels it may write there (its box within its clip); false when one blurs
// what lies under it.
bool touches(std::span<const Cmd> cmds, std::array<std::uint32_t, 2> extent, const Scissor& area, std::int32_t dy,
             std::vector<Scroll_Touch>& out, std::vector<Vec4>& clips) {
    out.clear();
    clips.clear();
    clips.push_back({0, 0, float(extent[0]), float(extent[1])});
    Scissor_Of cur = scissor_of(extent, clips.back());
    for (std::uint32_t i = 0; i < cmds.size(); ++i) {
        const Cmd& c = cmds[i];
        if (auto* p = std::get_if<Clip_Push>(&c)) {
            clips.push_back(clip_within(clips.back(), p->rect));
            cur = scissor_of(extent, clips.back());
            continue;
        }
        if (std::holds_alternative<Clip_Pop>(c)) {
            if (clips.size() > 1) clips.pop_back();
            cur = scissor_of(extent, clips.back());
            continue;
        }
        if (std::holds_alternative<Backdrop>(c)) return false;
        if (!cur.ok) continue;
        Scissor_Of box = scissor_of(extent, draw_box(c));
        if (!box.ok) continue;
        Scissor px = meet(down(meet(box.scissor, cur.scissor), dy), area);
        if (!empty(px)) out.push_back({i, px});
    }
    return true;
}

bool moved_by(float now, float before, double dy) {
    return double(now) == double(before) + dy;
}
bool moved_by(const Vec2& now, const Vec2& before, double dy) {
    return now[0] == before[0] && moved_by(now[1], before[1], dy);
}
bool moved_by(const Vec4& now, const Vec4& before, double dy) {
    return now[0] == before[0] && moved_by(now[1], before[1], dy) && now[2] == before[2] && now[3] == before[3];
}

// Whether `now` draws what `before` drew, moved down by exactly `dy` (every position exact,
// so the shaders see the same distances).
bool same_moved(const Cmd& now, const Cmd& before, double dy) {
    if (now.index() != before.index()) return false;
    return std::visit(
        [&]<class T>(const T& a) {
            const T& b = std::get<T>(before);
            if constexpr (std::is_same_v<T, Quad>) {
                return moved_by(a.rect, b.rect, dy) && a.color == b.color && a.color2 == b.color2 &&
                       a.radius == b.radius && a.square.bits == b.square.bits && a.border_w == b.border_w &&
                       a.border == b.border && a.horizontal == b.horizontal;
            } else if constexpr (std::is_same_v<T, Line>) {
                return moved_by(a.a, b.a, dy) && moved_by(a.b, b.b, dy) && a.width == b.width && a.color == b.color &&
                       a.flat == b.flat;
            } else if constexpr (std::is_same_v<T, Glyph>) {
                return moved_by(a.rect, b.rect, dy) && a.uv == b.uv && a.page == b.page && a.color == b.color;
            } else if constexpr (std::is_same_v<T, Image>) {
                return moved_by(a.rect, b.rect, dy) && a.uv == b.uv && a.page == b.page && a.radius == b.radius &&
                       a.square.bits == b.square.bits && a.color == b.color && a.pixels == b.pixels &&
                       a.pixel_grid == b.pixel_grid;
            } else if constexpr (std::is_same_v<T, Shadow>) {
                return moved_by(a.rect, b.rect, dy) && a.radius == b.radius && a.square.bits == b.square.bits &&
                       a.blur == b.blur && a.color == b.color &&
                       (a.hole[2] > 0 ? moved_by(a.hole, b.hole, dy) : a.hole == b.hole);
            } else if constexpr (std::is_same_v<T, Glow>) {
                return moved_by(a.rect, b.rect, dy) && a.uv == b.uv && a.page == b.page && a.color == b.color &&
                       a.radius == b.radius;
            } else if constexpr (std::is_same_v<T, Highlight>) {
                return moved_by(a.rect, b.rect, dy) && a.radius == b.radius && a.square.bits == b.square.bits &&
                       a.color == b.color && a.width == b.width;
            } else {
                return false;
            }
        },
        now);
}

// Whether the page a command samples holds, where it samples it, what it held for the frame
// before: made before that frame, neither a canvas nor imported, and not written since.
bool page_kept(const Renderer& r, const Target_State& ts, Page page, const Vec4& uv) {
    if (!page_valid(r, page)) return false;
    const Page_State& ps = r.pages[std::uint32_t(page) - 1];
    if (ps.canvas || ps.imported || ps.made > ts.kept_pages) return false;
    float u0 = std::min(uv[0], uv[2]) * float(ps.size[0]), u1 = std::max(uv[0], uv[2]) * float(ps.size[0]);
    float v0 = std::min(uv[1], uv[3]) * float(ps.size[1]), v1 = std::max(uv[1], uv[3]) * float(ps.size[1]);
    for (const Upload& u : r.uploads) {
        if (u.page != page) continue;
        // A level of a mip chain mixes texels from all over the page.
        if (ps.levels > 1) return false;
        // Filtering reaches a texel beyond the sampled rectangle.
        if (float(u.x) < u1 + 1 && u0 - 1 < float(u.x + u.w) && float(u.y) < v1 + 1 && v0 - 1 < float(u.y + u.h))
            return false;
    }
    return true;
}

bool pages_kept(const Renderer& r, const Target_State& ts, const Cmd& c) {
    if (auto* g = std::get_if<Glyph>(&c)) return page_kept(r, ts, g->page, g->uv);
    if (auto* i = std::get_if<Image>(&c)) return page_kept(r, ts, i->page, i->uv);
    if (auto* g = std::get_if<Glow>(&c)) return page_kept(r, ts, g->page, g->uv);
    return true;
}

// A rectangle in the same place in both frames, of one colour down its height: away from its
// top and bottom edges (its corners, its border there) each of its rows is drawn alike.
const Quad* standing(const Cmd& now, const Cmd& before) {
    auto* q = std::get_if<Quad>(&now);
    if (!q || !same_moved(now, before, 0)) return nullptr;
    bool flat_down = q->color2 == Vec4{0, 0, 0, 0} || q->color2 == q->color || q->horizontal;
    return flat_down ? q : nullptr;
}

// Adds the rows a standing rectangle does not draw alike in both frames, of the pixels it may
// write there now (`now`) and did write moved by the move (`was`), in the same columns: a
// pixel row and the row it is copied from must both lie within the rows it draws alike (away
// from its top and bottom edges, corners and border there) and within what it may write.
void standing_edges(Region& g, const Quad& q, const Scissor& now, const Scissor& was, std::int32_t dy) {
    float margin = std::max(q.radius, 0.0f) + std::max(q.border_w, 0.0f) + 1;
    auto u0 = std::int64_t(std::ceil(double(q.rect[1]) + margin - 0.5));
    auto u1 = std::int64_t(std::floor(double(q.rect[1]) + q.rect[3] - margin - 0.5)) + 1;
    std::int64_t g0 = std::max({u0, u0 + dy, std::int64_t(now.y), std::int64_t(was.y)});
    std::int64_t g1 = std::min({u1, u1 + dy, bottom(now), bottom(was)});
    std::int64_t top = std::min(now.y, was.y), end = std::max(bottom(now), bottom(was));
    if (g1 <= g0) return add_apart(g, {now.x, std::int32_t(top), now.w, std::uint32_t(end - top)});
    if (g0 > top) add_apart(g, {now.x, std::int32_t(top), now.w, std::uint32_t(g0 - top)});
    if (g1 < end) add_apart(g, {now.x, std::int32_t(g1), now.w, std::uint32_t(end - g1)});
}

}  // namespace

Scroll_Copy scroll_copy_plan(Renderer& r, const Target_State& ts, std::span<const Cmd> cmds, Vec4 clear,
                             const Scroll_Move& move, const Region& repaint) {
    Scroll_Copy out;
    std::array<std::uint32_t, 2> extent{ts.extent.width, ts.extent.height};
    if (!ts.can_copy_in || !ts.kept.image || ts.kept_drawn == 0 || ts.kept_drawn != ts.drawn ||
        ts.kept.size.width != extent[0] || ts.kept.size.height != extent[1] || !(clear == ts.kept_clear))
        return out;
    float rounded = std::round(move.dy);
    if (!(std::abs(move.dy - rounded) < 1e-3f) || rounded == 0 || !(std::abs(rounded) < float(extent[1]))) return out;
    auto dy = std::int32_t(rounded);
    Scissor_Of area = scissor_of(extent, move.area);
    if (!area.ok) return out;
    Scissor kept = meet(area.scissor, down(area.scissor, dy));
    if (empty(kept)) return out;

    std::vector<Scroll_Touch>&now = r.touch_now, &before = r.touch_before;
    if (!touches(cmds, extent, kept, 0, now, r.clips) || !touches(ts.kept_cmds, extent, kept, dy, before, r.clips))
        return out;
    // What the two frames' commands, matched in their order, do not both draw the same.
    Region redo;
    auto same = [&](const Scroll_Touch& a, const Scroll_Touch& b) {
        const Cmd &c = cmds[a.cmd], &was = ts.kept_cmds[b.cmd];
        if (a.px == b.px && same_moved(c, was, dy)) return pages_kept(r, ts, c);
        return a.px.x == b.px.x && a.px.w == b.px.w && standing(c, was) != nullptr;
    };
    std::size_t i = 0, j = 0;
    while (i < now.size() && j < before.size()) {
        if (same(now[i], before[j])) {
            if (const Quad* q = standing(cmds[now[i].cmd], ts.kept_cmds[before[j].cmd]))
                standing_edges(redo, *q, now[i].px, before[j].px, dy);
            ++i, ++j;
            continue;
        }
        std::size_t later_before = 0, later_now = 0;
        for (std::size_t k = 1; k <= look_ahead && j + k < before.size() && !later_before; ++k)
            if (same(now[i], before[j + k])) later_before = k;
        for (std::size_t k = 1; k <= look_ahead && i + k < now.size() && !later_now; ++k)
            if (same(now[i + k], before[j])) later_now = k;
        if (later_before && (!later_now || later_before <= later_now)) {
            for (std::size_t k = 0; k < later_before; ++k) add_apart(redo, before[j + k].px);
            j += later_before;
        } else if (later_now) {
            for (std::size_t k = 0; k < later_now; ++k) add_apart(redo, now[i + k].px);
            i += later_now;
        } else {
            add_apart(redo, now[i++].px);
            add_apart(redo, before[j++].px);
        }
    }
    for (; i < now.size(); ++i) add_apart(redo, now[i].px);
    for (; j < before.size(); ++j) add_apart(redo, before[j].px);

    // Drawn: what the image's own repaint draws outside the kept rows, what the move brings
    // in, and what the commands do not keep.
    Region draw;
    if (repaint.count == 0) add_outside(draw, {0, 0, extent[0], extent[1]}, kept);
    for (const Scissor& s : repaint.view()) add_outside(draw, s, kept);
    add_outside(draw, area.scissor, kept);
    for (const Scissor& s : redo.view()) add_apart(draw, s);
    std::uint64_t drawn = 0, whole = std::uint64_t(extent[0]) * extent[1], before_px = 0;
    for (const Scissor& s : draw.view()) drawn += px_of(s);
    if (repaint.count == 0) before_px = whole;
    for (const Scissor& s : repaint.view()) before_px += px_of(s);
    // The copy is worth it when it spares drawing a good part of the kept rows.
    if (draw.count == 0 || drawn + px_of(kept) / 8 >= before_px) return out;
    for (const Scissor& s : draw.view())
        if (s.w >= extent[0] && s.h >= extent[1]) return out;
    out.ok = true;
    out.from = down(kept, -dy);
    out.to = kept;
    out.redraw = draw;
    return out;
}

void scroll_copy_record(Renderer& r, Target_State& ts, VkCommandBuffer cmd, VkImage image, VkImageLayout layout,
                        const Scroll_Copy& c) {
    image_barrier(r, cmd, ts.kept.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    image_barrier(r, cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_READ_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkImageCopy copy{.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                     .srcOffset = {c.from.x, c.from.y, 0},
                     .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                     .dstOffset = {c.to.x, c.to.y, 0},
                     .extent = {c.to.w, c.to.h, 1}};
    r.vk.vkCmdCopyImage(cmd, ts.kept.image, VK_IMAGE_LAYOUT_GENERAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                        &copy);
    ts.scrolled_px = px_of(c.to);
}

bool scroll_keeps(const Target_State& ts, const Scroll_Move* move) {
    if (ts.transparent || !ts.can_copy_in) return false;
    return move || (ts.moved_at > 0 && ts.drawn + 1 - ts.moved_at <= keep_frames);
}

bool scroll_kept_ensure(Renderer& r, Target_State& ts) {
    if (ts.kept.image && ts.kept.size.width == ts.extent.width && ts.kept.size.height == ts.extent.height) return true;
    if (ts.kept.image) {
        // Earlier frames may still copy from it.
        r.vk.vkDeviceWaitIdle(r.device);
        sampled_image_destroy(r, ts.kept);
    }
    ts.kept_drawn = 0;
    // Drawn into never, but an image with a view must say a use the view serves.
    VkImageUsageFlags use =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!sampled_image_create(r, ts.kept, ts.extent, use, draw_format(ts))) {
        sampled_image_destroy(r, ts.kept);
        return false;
    }
    return true;
}

void scroll_kept_record(Renderer& r, Target_State& ts, VkCommandBuffer cmd, VkImage image,
                        std::span<const Vec4> damage) {
    Region changed = ts.kept_drawn != 0 && ts.kept_drawn == ts.drawn ? damage_region(ts, damage) : Region{};
    image_barrier(r, cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Copied whole, what it held does not matter.
    bool whole = changed.count == 0;
    image_barrier(r, cmd, ts.kept.image, whole ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL,
                  VK_IMAGE_LAYOUT_GENERAL, whole ? 0 : VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    std::array<VkImageCopy, Region::capacity> copies{};
    std::uint32_t n = 0;
    auto add = [&](const Scissor& s) {
        copies[n++] = {.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                       .srcOffset = {s.x, s.y, 0},
                       .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                       .dstOffset = {s.x, s.y, 0},
                       .extent = {s.w, s.h, 1}};
    };
    if (whole) add({0, 0, ts.extent.width, ts.extent.height});
    for (const Scissor& s : changed.view()) add(s);
    r.vk.vkCmdCopyImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ts.kept.image, VK_IMAGE_LAYOUT_GENERAL, n,
                        copies.data());
}

void scroll_kept_done(Renderer& r, Target_State& ts, std::span<const Cmd> cmds, Vec4 clear) {
    ts.kept_drawn = ts.drawn;
    // Room to grow, so that a frame of a few more commands does not allocate.
    if (ts.kept_cmds.capacity() < cmds.size()) ts.kept_cmds.reserve(cmds.size() + cmds.size() / 2);
    ts.kept_cmds.assign(cmds.begin(), cmds.end());
    ts.kept_clear = clear;
    ts.kept_pages = r.pages_made;
}

}  // namespace gpu

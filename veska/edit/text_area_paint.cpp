// Painting a text area: frame, placeholder, the visible blocks with their marks and
// selection, the preedit and word underlines, and the blinking caret.
#include <algorithm>
#include <cmath>

#include "veska/edit/text_area.hpp"
#include "veska/paint/icon.hpp"
#include "veska/paint/paint.hpp"
#include "veska/picture/image.hpp"

namespace veska {

namespace {

// Turns a text area's state into draw commands appended to one layer. paint_text_area works out
// opacities, colours and scroll origin into a Paint_Ctx, then walks the blocks in view from top to
// bottom, setting bx and L for the current block before calling the helpers that read them. Push
// order is paint order: decoration and highlights, the text, the selection, the other marks, then
// the preedit underlines. Marks and selection hold source offsets, which disp_of turns into
// display offsets before they are matched with visual lines. The caret is drawn after the blocks
// and books its own next repaint.
struct Paint_Ctx {
    Tree& t;
    Node n;
    Text_Area_State& s;
    Layer& out;
    // o includes the fade of a disabled area, p is the tree's paint opacity alone. With an opacity
    // of 0.5 and a disabled alpha of 0.4, o is 0.2 and p is 0.5.
    float o = 1, p = 1;
    Color text{}, muted{};
    float tx = 0, ty0 = 0;  // text origin: a document y becomes a screen y by adding ty0
    float bx = 0, L = 0;    // the block being painted: where its text starts, its line height
};

// Builds a command with the area's own font settings; callers override single fields afterwards.
// The string goes through layer_keep because some callers pass a local, such as the list label,
// that is gone before the layer is drawn. A wrap_w of 0 stands for no wrapping.
Draw_Text text_cmd(Paint_Ctx& c, Vec2 pos, std::string_view str, Color color, float wrap_w) {
    const Text_Area_State& s = c.s;
    return Draw_Text{.pos = pos,
                     .str = layer_keep(c.out, str),
                     .size = s.size,
                     .color = color,
                     .wrap_w = wrap_w,
                     .weight = Font_Weight::Regular,
                     .mono = s.mono,
                     .italic = false,
                     .no_ligatures = s.code.on && !s.code.ligatures,
                     .tabular = false,
                     .tab = s.tab,
                     .align = Text_Align::Start,
                     .box_w = 0,
                     .family = s.family};
}

// Maps a source offset to its place in the displayed text, where the preedit sits between the
// characters around pre_off.
std::int64_t disp_of(Paint_Ctx& c, std::int64_t b, std::int64_t off) {
    std::int64_t d = to_disp_plain(c.t, c.s, b, off);
    // The comparison is strict, so a position exactly at pre_off stays in front of the preedit.
    // With pre_off 5 and a 3-byte preedit, offset 5 gets no shift and offset 6 gets 3 more.
    if (!c.s.pre.empty() && b == c.s.pre_block && off > c.s.pre_off) d += static_cast<std::int64_t>(c.s.pre.size());
    return d;
}

// Draws a block in one command when nothing recolours it, and otherwise as one command per stretch
// of equal colour on each visual line.
void paint_plain_text(Paint_Ctx& c, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    std::string_view text = area_text(t, s, b);
    if (text.empty()) return;
    std::vector<Colour_Run> runs = area_mark_tints(t, s, b);
    Cap_Result cap = area_cap(t, s, b);
    // The block that holds the preedit is treated as uncapped, so its text is not muted while
    // composing.
    bool capped = cap.capped && !(!s.pre.empty() && b == s.pre_block);
    if (capped) {
        // Runs past the cut are dropped and a run across it is shortened, which leaves the muted
        // tail as the sole run from the cut on. With a cut at 10, a run 6..14 becomes 6..10 and a
        // run 12..15 goes away.
        std::erase_if(runs, [&](const Colour_Run& r) { return r.start >= cap.cut; });
        for (Colour_Run& r : runs) r.end = std::min(r.end, cap.cut);
        runs.push_back({cap.cut, static_cast<std::int64_t>(text.size()), times_alpha(c.muted, c.o)});
    } else {
        for (Colour_Run& r : runs) r.color = times_alpha(r.color, c.p);
    }
    Color ink = times_alpha(c.text, c.o);
    if (runs.empty()) {
        // A single command leaves the line breaks to the text drawing, so it needs the wrap width;
        // the pieces further down are placed line by line and pass 0.
        c.out.cmds.push_back(text_cmd(c, {c.bx, y}, text, ink, s.wrap ? s.wrap_w : 0));
        return;
    }
    // The first run that holds the byte wins. Bytes in no run get the normal ink.
    auto colour_at = [&](std::int64_t k) {
        for (const Colour_Run& r : runs)
            if (r.start <= k && k < r.end) return r.color;
        return ink;
    };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        for (std::int64_t a = sp.start; a < sp.end;) {
            Color col = colour_at(a);
            // A piece has at least one byte, so the loop moves on, and it stops at the span's end
            // because the next visual line has another y.
            std::int64_t e = a + 1;
            while (e < sp.end && colour_at(e) == col) ++e;
            // In right-to-left text the piece's first byte is not at its left edge, so x is
            // lowered to the smallest left edge among the ranges the piece covers.
            float x = span_x_disp(t, s, b, sp, a);
            for (const auto& r : span_ranges(t, s, b, sp, a, e)) x = std::min(x, r[0]);
            std::string_view piece = text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(e - a));
            c.out.cmds.push_back(text_cmd(c, {c.bx + x, y + static_cast<float>(i) * c.L}, piece, col, 0));
            a = e;
        }
    }
}

// The ordinal of a numbered list item: one more than the items of its depth before it.
std::int64_t list_ordinal(Tree& t, Text_Area_State& s, std::int64_t b) {
    // Counts backwards from the item, so the cost grows with the length of the list above it.
    std::uint8_t depth = area_shown_meta(t, s, b).depth;
    std::int64_t n = 1;
    for (std::int64_t i = b - 1; i >= 0; --i) {
        // In live mode a capped block ends the count just as a block that is no list item does.
        if (s.live && area_cap(t, s, i).capped) break;
        Shown_Meta o = area_shown_meta(t, s, i);
        Block_Kind k = o.kind;
        if (k != Block_Kind::Bullet && k != Block_Kind::Numbered && k != Block_Kind::Task) break;
        // Deeper items belong to sublists and are stepped over without ending the count. For
        // numbered items of depths 0, 1, 1, 0 the last one skips two, counts the first and gets 2.
        if (o.depth > depth) continue;
        // A shallower item means the sublist started here, and a bullet or task of the same depth
        // separates two numbered runs.
        if (o.depth < depth || k != Block_Kind::Numbered) break;
        ++n;
    }
    return n;
}

// What a rich block shows besides its text: list markers, task boxes, quote bars, code
// boxes, rules and pictures. `first_visible` is the first block this pass paints.
void paint_rich_decor(Paint_Ctx& c, std::int64_t b, float text_top, std::int64_t first_visible, Rect node, float W) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    const Theme& th = t.theme;
    Shown_Meta blk = area_shown_meta(t, s, b);
    float mx = c.bx, L = c.L, ox = c.tx;
    Color muted = times_alpha(c.muted, c.o);
    switch (blk.kind) {
        case Block_Kind::Bullet: {
            // The dot is centred 14 px left of the text and halfway down the first line; nested
            // bullets are slightly smaller.
            float r = blk.depth == 0 ? 2.5f : 2.0f, cx = mx - 14, cy = text_top + L / 2;
            c.out.cmds.push_back(Draw_Rect{.rect = {cx - r, cy - r, 2 * r, 2 * r}, .color = muted, .radius = r});
            break;
        }
        case Block_Kind::Numbered: {
            std::string label = std::to_string(list_ordinal(t, s, b)) + ".";
            // The label box runs from 26 to 8 px left of the text and is aligned to its end, so
            // the full stops of 9. and 10. line up.
            Draw_Text d = text_cmd(c, {mx - 26, text_top}, label, muted, 0);
            d.align = Text_Align::End;
            d.box_w = 18;
            // text_cmd copied the area's code and font settings, which are undone here because the
            // label is not document text.
            d.no_ligatures = false;
            d.tab = 0;
            d.mono = false;
            c.out.cmds.push_back(d);
            break;
        }
        case Block_Kind::Task: {
            // Centres a 16 px box on the first line: with a line height of 24 it starts 4 px down.
            // The 12 px check icon is inset by 2 on each side.
            Rect box{mx - 24, text_top + (L - 16) / 2, 16, 16};
            if (blk.checked) {
                c.out.cmds.push_back(Draw_Rect{.rect = box, .color = times_alpha(th.color.primary, c.o), .radius = 4});
                c.out.cmds.push_back(Draw_Icon{.pos = {box.x + 2, box.y + 2},
                                               .icon = Icon::Check,
                                               .size = 12,
                                               .color = times_alpha(th.color.on_primary, c.o)});
            } else {
                c.out.cmds.push_back(
                    Draw_Rect{.rect = box, .radius = 4, .border_w = 1.5f, .border = times_alpha(th.color.outline, c.o)});
            }
            break;
        }
        case Block_Kind::Quote:
            c.out.cmds.push_back(Draw_Rect{.rect = {ox + 4, text_top, 3, block_text_height(t, s, b)},
                                           .color = times_alpha(th.color.outline, c.o),
                                           .radius = 1.5f});
            break;
        case Block_Kind::Code: {
            // One box serves a whole run of joined code blocks. It is drawn at the run's first
            // block, or at the first visible block when the run starts above the view, so that it
            // lies under the text of all the blocks that follow.
            if (code_joins(t, s, b) && b != first_visible) break;
            float m = th.space[static_cast<std::size_t>(Space_Token::xs)], k = th.radius.sm;
            std::int64_t first = b, last = b;
            // The walk up ends at the start of the run or at a block that begins at least m + k
            // above the node, so a long run is not followed far beyond what the clip shows.
            while (code_joins(t, s, first) && c.ty0 + area_tops(t, s)[static_cast<std::size_t>(first)] > node.y - (m + k))
                --first;
            // The same walk downwards. last + 1 can equal the block count here; the tops array
            // still has an entry for it, the total height.
            while (code_joins(t, s, last + 1) &&
                   c.ty0 + area_tops(t, s)[static_cast<std::size_t>(last + 1)] < node.y + node.h + m + k)
                ++last;
            float top = c.ty0 + block_text_top(t, s, first) - m;
            float bottom = c.ty0 + block_text_top(t, s, last) + block_text_height(t, s, last) + m;
            c.out.cmds.push_back(Draw_Rect{
                .rect = {ox, top, W, bottom - top}, .color = times_alpha(th.color.surface_high, c.o), .radius = k});
            break;
        }
        case Block_Kind::Table: {
            std::span<const float> cols = area_table_cols(t, s, b);
            // The entries are column edges, so fewer than two enclose no cell. The last edge is
            // also the table's width.
            if (cols.size() < 2) break;
            float T = cols.back(), h = block_text_height(t, s, b);
            Color rule = times_alpha(th.color.outline_variant, c.o);
            // The fill of a level 1 row is pushed ahead of the rules, which would otherwise be
            // covered by it.
            if (blk.level == 1)
                c.out.cmds.push_back(
                    Draw_Rect{.rect = {ox, text_top, T, h}, .color = times_alpha(th.color.surface_high, c.o)});
            std::int64_t first = b;
            area_table_group(t, s, b, first);
            // Each row draws its bottom rule and the group's first row adds the top one, so
            // neighbours do not double a line: three rows give four rules.
            if (first == b) c.out.cmds.push_back(Draw_Rect{.rect = {ox, text_top, T, 1}, .color = rule});
            c.out.cmds.push_back(Draw_Rect{.rect = {ox, text_top + h - 1, T, 1}, .color = rule});
            // An edge at the full width is pulled in by one pixel to stay inside the table. With a
            // width of 300 the last rule is at 299.
            for (float x : cols)
                c.out.cmds.push_back(Draw_Rect{.rect = {ox + (x >= T ? x - 1 : x), text_top, 1, h}, .color = rule});
            break;
        }
        case Block_Kind::Rule:
            c.out.cmds.push_back(Draw_Rect{.rect = {ox, text_top + L / 2, W, 1},
                                           .color = times_alpha(th.color.outline_variant, c.o)});
            break;
        case Block_Kind::Image: {
            // A block shown as raw source has its text painted by paint_rich_text, so no picture
            // is drawn over it.
            if (live_raw(s, b)) break;
            float h = rich_image_height(t, s, b);
            Image* img = rich_image_of(t, s, b);
            // The picture is used once its buffer holds four bytes for each pixel; until then, or
            // with no image at all, the framed placeholder with the source string stands in for
            // it.
            if (img && img->pixels.size() >= static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height) * 4) {
                // The width follows from the height by the picture's proportions: 400 by 300
                // pixels at a height of 150 is 200 wide.
                float w = h * static_cast<float>(img->width) / static_cast<float>(img->height);
                c.out.cmds.push_back(Draw_Image{.rect = {ox, text_top, w, h},
                                                .id = picture_register(t, *img),
                                                .version = img->version,
                                                .radius = th.radius.md,
                                                .color = {1, 1, 1, c.o},
                                                .fit = Image_Fit::Stretch,
                                                .size = {img->width, img->height}});
            } else {
                c.out.cmds.push_back(Draw_Rect{.rect = {ox, text_top, W, h},
                                               .color = times_alpha(th.color.surface_high, c.o),
                                               .radius = th.radius.md,
                                               .border_w = 1,
                                               .border = th.color.outline_variant});
                c.out.cmds.push_back(Draw_Icon{.pos = {ox + 12, text_top + h / 2 - 10},
                                               .icon = Icon::Image,
                                               .size = 20,
                                               .color = times_alpha(th.color.on_surface_muted, c.o)});
                Draw_Text d = text_cmd(c, {ox + 40, text_top + h / 2 - s.line_h / 2}, blk.src,
                                       times_alpha(th.color.on_surface_muted, c.o), 0);
                d.mono = false;
                c.out.cmds.push_back(d);
            }
            break;
        }
        default:
            break;
    }
}

// A block's styled runs, as the rich layout draws them, tinted by its marks.
void paint_rich_text(Paint_Ctx& c, std::int64_t b, float y) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    Block_Kind kind = area_display_kind(t, s, b);
    // A rule is drawn by paint_rich_decor and has no text of its own, except in live mode when the
    // block's text is not empty. The table separator row below likewise shows just in raw form.
    if (kind == Block_Kind::Rule && !(s.live && !area_text(t, s, b).empty())) return;
    if (kind == Block_Kind::Table_Sep && !live_raw(s, b)) return;
    const Theme& th = t.theme;
    Rich_Inks inks{.ink = th.color.on_surface,
                   .muted = th.color.on_surface_muted,
                   .link = th.color.accent_text,
                   .code_bg = th.color.surface_high};
    // An ink with alpha above 0 replaces the theme's text colours, and the muted and code
    // background colours are derived from it so that they suit the same backdrop.
    if (s.ink[3] > 0) {
        inks.ink = s.ink;
        inks.muted = {s.ink[0], s.ink[1], s.ink[2], s.ink[3] * 0.85f};
        // Moves the link colour 45 percent of the way to the ink. A channel of 0.2 with an ink of
        // 1.0 becomes 0.56, so links still differ from plain text.
        for (std::size_t k = 0; k < 4; ++k) inks.link[k] += 0.45f * (s.ink[k] - inks.link[k]);
        inks.code_bg = {s.ink[0], s.ink[1], s.ink[2], s.ink[3] * 0.1f};
    }
    std::vector<Rich_Colour> colours;
    for (const Colour_Run& r : area_mark_tints(t, s, b)) colours.push_back({r.start, r.end, r.color});
    rich_draw_lines(t, c.out, area_rich(t, s, b), area_text(t, s, b), kind, {c.bx, y}, c.o, inks, colours);
}

void paint_mark(Paint_Ctx& c, const Mark& m, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
    // A mark may be stored with its ends reversed, so they are ordered first. The block test is
    // needed because area_marks_for also hands out marks that do not touch this block.
    Pos lo = std::min(m.from, m.to), hi = std::max(m.from, m.to);
    if (b < lo.block || b > hi.block) return;
    const Theme& th = c.t.theme;
    Color col;
    switch (m.kind) {
        case Mark_Kind::Error: col = th.color.danger; break;
        case Mark_Kind::Warning:
        case Mark_Kind::Strike: col = th.color.warning; break;
        case Mark_Kind::Info: col = th.color.primary; break;
        case Mark_Kind::Highlight: col = {th.color.warning[0], th.color.warning[1], th.color.warning[2], 0.28f}; break;
        // Dim and Tint marks draw no shape; they reach the text as colour runs through
        // area_mark_tints.
        default: return;
    }
    col = times_alpha(col, c.t.paint_opacity);
    float L = c.L;
    // On the mark's first and last block its own offsets count; blocks in between are covered from
    // 0 to the end of their text.
    std::int64_t s0 = b == lo.block ? disp_of(c, b, lo.off) : 0;
    std::int64_t e0 = b == hi.block ? disp_of(c, b, hi.off) : static_cast<std::int64_t>(area_text(c.t, c.s, b).size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        if (!(sp.start < e0 && s0 < sp.end)) continue;
        auto pairs = span_ranges(c.t, c.s, b, sp, std::max(sp.start, s0), std::min(e0, sp.end));
        if (pairs.empty()) continue;
        // One shape stretches from the first range's left edge to the last range's right edge,
        // even if mixed text directions split the marked text into several ranges. A mark of no
        // width is dropped by the next test.
        float left = c.bx + pairs.front()[0], right = c.bx + pairs.back()[1];
        if (left >= right) continue;
        float top = y + static_cast<float>(i) * L;
        switch (m.kind) {
            case Mark_Kind::Error:
            case Mark_Kind::Warning:
                c.out.cmds.push_back(Draw_Wave{.pos = {left, top + L - 3}, .width = right - left, .color = col});
                break;
            case Mark_Kind::Info:
                c.out.cmds.push_back(Draw_Rect{.rect = {left, top + L - 2, right - left, 1}, .color = col});
                break;
            case Mark_Kind::Highlight:
                c.out.cmds.push_back(Draw_Rect{.rect = {left, top, right - left, L}, .color = col, .radius = 2});
                break;
            case Mark_Kind::Strike:
                c.out.cmds.push_back(Draw_Rect{.rect = {left, top + L * 0.52f, right - left, 1}, .color = col});
                break;
            default:
                break;
        }
    }
}

// Gives one rectangle per selected visual line, or one per range where the line mixes directions.
// Without a selection in this block the result is empty.
std::vector<Rect> selection_rects(Paint_Ctx& c, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
    std::vector<Rect> out;
    Text_Area_State& s = c.s;
    Pos lo = std::min(s.anchor, s.caret), hi = std::max(s.anchor, s.caret);
    if (lo == hi || b < lo.block || b > hi.block || spans.empty()) return out;
    std::int64_t sa = b == lo.block ? disp_of(c, b, lo.off) : 0;
    // The extra 1 stands for the line break after a block that the selection runs past, so the end
    // lies beyond the last visual line.
    std::int64_t e = b == hi.block ? disp_of(c, b, hi.off)
                                   : static_cast<std::int64_t>(area_text(c.t, s, b).size()) + 1;
    float L = c.L;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::int64_t a = spans[i].start, z = spans[i].end;
        bool last = i + 1 == spans.size();
        if (a >= e) continue;
        // A selection that starts right at the end of a block's last line and goes on into the
        // next block still gets its line break shown. For the text abc selected from offset 3, sa
        // and z are 3 and e is 4. An empty block inside the selection passes the same way, with 0,
        // 0 and 1.
        if (sa >= z && !(b != hi.block && z == sa && last)) continue;
        // The line break appears as a strip 0.3 of the font size wide after the last line, 4.8 px
        // at size 16.
        bool cont = b != hi.block && z < e && last;
        float top = y + static_cast<float>(i) * L;
        Span_Bidi bd = span_bidi(c.t, s, b, spans[i]);
        if (bd.bidi) {
            // Mixed directions can turn one stretch of text into separate pieces on screen, so
            // each gets its own rectangle. The minimum of 2 px keeps very narrow ones visible.
            for (const auto& r : span_ranges(c.t, s, b, spans[i], std::max(a, sa), std::min(e, z)))
                out.push_back({c.bx + r[0], top, std::max(r[1] - r[0], 2.0f), L});
            if (cont) out.push_back({c.bx + span_x_disp(c.t, s, b, spans[i], z), top, s.size * 0.3f, L});
        } else {
            float x0 = span_x_disp(c.t, s, b, spans[i], std::max(a, sa));
            float x1 = span_x_disp(c.t, s, b, spans[i], std::min(e, z)) + (cont ? s.size * 0.3f : 0);
            out.push_back({c.bx + x0, top, std::max(x1 - x0, 2.0f), L});
        }
    }
    return out;
}

// Draws one bar per visual range in the display offsets from..to, so unlike paint_mark it leaves
// gaps in mixed-direction text open. Bars start 2 px above the line's bottom, and a thickness of 2
// reaches exactly down to it.
void underline(Paint_Ctx& c, std::int64_t b, const std::vector<Block_Span>& spans, float y, std::int64_t from,
               std::int64_t to, float thick, Color col) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        if (!(sp.start < to && from < sp.end)) continue;
        for (const auto& r : span_ranges(c.t, c.s, b, sp, std::max(sp.start, from), std::min(sp.end, to)))
            c.out.cmds.push_back(Draw_Rect{
                .rect = {c.bx + r[0], y + static_cast<float>(i + 1) * c.L - 2, r[1] - r[0], thick},
                .color = col});
    }
}

}  // namespace

// Returns whether the caret shows now and when to look again; a wake time of 0 means that no
// further repaint is needed.
Blink caret_blink(const A11y_Prefs& prefs, bool reduce_motion, double blink_start, double now) {
    if (prefs.steady_caret || reduce_motion) return {true, 0};
    // T is the length of one phase, shown or hidden, and not of the full cycle. The timeout S is
    // kept at two phases or more, so at least one full blink happens.
    double T = prefs.caret_blink_ms > 0 ? std::clamp<double>(prefs.caret_blink_ms, 100, 5000) : 530;
    double S = prefs.caret_blink_timeout_ms > 0 ? std::max<double>(prefs.caret_blink_timeout_ms, 2 * T) : 10000;
    double e = std::max(now - blink_start, 0.0);
    // The 1 ms of slack lets a wake that arrives a little early count as the next phase; otherwise
    // the same wake would be booked again. At T 530 and 529.5 ms elapsed, k is 1 and the caret is
    // hidden. After the timeout it stays visible.
    if (e + 1 >= S) return {true, 0};
    auto k = static_cast<std::int64_t>(std::floor((e + 1) / T));
    // The last wake is capped at the timeout so that the caret becomes steady on time: with T 530
    // and S 10000, the flip due at 10070 is moved to 10000.
    double wake = std::min(blink_start + static_cast<double>(k + 1) * T, blink_start + S);
    return {k % 2 == 0, wake};
}

void paint_text_area(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Text_Area_State* sp = area_state(t, n);
    if (!sp) return;
    Text_Area_State& s = *sp;
    const Theme& th = t.theme;
    bool focused = nd.has(Node_Flag::Focused);
    // Focus in a control that this area owns also counts as focused, which keeps the coloured
    // frame and the selection. The caret depends on active, which needs the area's own focus flag.
    if (t.text_areas)
        if (const Node* owner = t.text_areas->ctl_of.find(t.focus); owner && *owner == n) focused = true;
    bool disabled = nd.has(Node_Flag::Disabled);
    bool active = nd.has(Node_Flag::Focused) && !disabled;
    Paint_Ctx c{t, n, s, out};
    c.p = t.paint_opacity;
    c.o = t.paint_opacity * (disabled ? th.state.disabled_alpha : 1.0f);
    c.text = s.ink[3] > 0 ? s.ink : th.color.on_surface;
    c.muted = s.ink[3] > 0 ? Color{s.ink[0], s.ink[1], s.ink[2], s.ink[3] * 0.85f} : th.color.on_surface_muted;
    const auto& pad = nd.layout.padding;
    Rect abs = nd.abs;
    float x0 = abs.x + pad[3], top = abs.y + pad[0];
    float W = std::max(abs.w - pad[1] - pad[3], 0.0f), H = std::max(abs.h - pad[0] - pad[2], 0.0f);
    float G = s.code.on ? s.code.gutter_w : 0;
    Scroll_State* sc = t.scrolls.find(n);
    Vec2 scroll = sc ? sc->offset : Vec2{};

    if (!s.no_frame) {
        auto invalid = static_cast<std::uint16_t>(1u << static_cast<unsigned>(A11y_State::Invalid));
        Color border = (nd.access.states & invalid) ? th.color.danger
                       : focused && !disabled       ? th.color.primary
                                                    : th.color.outline;
        out.cmds.push_back(Draw_Rect{.rect = abs,
                                     .radius = nd.style.radius,
                                     .border_w = 1,
                                     .border = times_alpha(border, c.o)});
    }
    if (s.doc) {
        // Blocks are measured from the scroll position down to two viewport heights before
        // anything is placed. A nonzero shift is added to the scroll offset, and the offset is
        // clamped to the new content height. This must come before c.ty0 is set, or the blocks
        // would be drawn with the old scroll.
        float shift = area_measure_range(t, s, scroll.y, scroll.y + 2 * H);
        if (shift != 0 && sc) {
            sc->content.y = area_tops(t, s).back();
            sc->offset.y += shift;
            sc->offset.x = std::clamp(sc->offset.x, 0.0f, std::max(sc->content.x - sc->viewport.x, 0.0f));
            sc->offset.y = std::clamp(sc->offset.y, 0.0f, std::max(sc->content.y - sc->viewport.y, 0.0f));
            scroll = sc->offset;
        }
    }
    // The clip leaves out the side padding but reaches to 1 px inside the top and bottom frame, so
    // text scrolls through the vertical padding.
    out.cmds.push_back(Draw_Clip_Push{{x0, abs.y + 1, W, abs.h - 2}});
    c.tx = x0 + G - scroll.x;
    c.ty0 = top - scroll.y;
    // Selected text in a pair that reads whatever the area's own colours are.
    Color highlight{};
    // The pair is chosen against the node's background if it has one, else from the area's ink,
    // else from the theme alone. highlight is filled in by the same call and used by
    // selection_overpaint.
    const Color selected = nd.style.bg[3] > 0 ? selection_pair(th, nd.style.bg, c.text, highlight)
                           : s.ink[3] > 0    ? selection_pair(th, std::nullopt, s.ink, highlight)
                                             : selection_pair(th, std::nullopt, std::nullopt, highlight);
    Code_Paint code{.t = t, .s = s, .out = out, .node = abs, .x0 = x0, .W = W, .H = H, .ox = c.tx, .oy = c.ty0,
                    .sy = scroll.y, .G = G, .o = c.o, .p = c.p, .active = active};
    // Decides the extra clip pop at the end, so it has to agree with the case in which the gutter
    // painting opens a clip of its own.
    bool gutter_clip = s.code.on && s.doc && s.code.gutter && G > 0;
    if (s.code.on) code_paint_before(code);
    bool empty_doc = !s.doc || (s.doc->blocks.size() == 1 && s.doc->blocks[0].text.empty()) || s.doc->blocks.empty();
    if (empty_doc && !s.placeholder.empty() && s.pre.empty())
        out.cmds.push_back(text_cmd(c, {c.tx, c.ty0}, s.placeholder, times_alpha(c.muted, c.o), s.wrap_w));
    if (s.doc) {
        std::span<const float> tops = area_tops(t, s);
        // tops has one entry more than there are blocks; the last is the total height.
        auto nb = static_cast<std::int64_t>(tops.size()) - 1;
        // Finds the last block that starts at or above the scroll position. With tops 0, 20, 60,
        // 80 and a scroll of 30, the first larger top is at index 2, so painting begins at block
        // 1.
        auto first = std::max<std::int64_t>(
            (std::upper_bound(tops.begin(), tops.begin() + nb, scroll.y) - tops.begin()) - 1, 0);
        for (std::int64_t b = first; b < nb && tops[static_cast<std::size_t>(b)] < scroll.y + H; ++b) {
            std::vector<Block_Span> spans = block_spans(t, s, b);
            float y = c.ty0 + block_text_top(t, s, b);
            c.L = area_line_h(t, s, b);
            c.bx = c.tx + area_text_x(t, s, b);
            if (s.rich) paint_rich_decor(c, b, y, first, abs, W - G);
            std::span<const std::int32_t> cand = area_marks_for(s, b);
            // Copied because area_marks_for returns a view of a scratch vector in the state, and
            // painting the text refills it through area_mark_tints before the second mark loop
            // runs.
            std::vector<std::int32_t> marks(cand.begin(), cand.end());
            for (std::int32_t j : marks)
                if (s.marks[static_cast<std::size_t>(j)].kind == Mark_Kind::Highlight)
                    paint_mark(c, s.marks[static_cast<std::size_t>(j)], b, spans, y);
            std::vector<Rect> sel;
            if (focused) sel = selection_rects(c, b, spans, y);
            // Remembers where this block's text commands begin, so the selection is applied to
            // them and not to the highlights pushed before.
            std::size_t text_from = out.cmds.size();
            if (s.rich)
                paint_rich_text(c, b, y);
            else if (!(s.code.on && code_paint_text(code, b, spans, y)))
                paint_plain_text(c, b, spans, y);
            if (s.code.on) code_paint_blanks(code, b, spans, y);
            if (!sel.empty()) selection_overpaint(t, out, text_from, out.cmds.size(), sel, highlight, selected);
            for (std::int32_t j : marks)
                if (s.marks[static_cast<std::size_t>(j)].kind != Mark_Kind::Highlight)
                    paint_mark(c, s.marks[static_cast<std::size_t>(j)], b, spans, y);
            if (!s.pre.empty() && b == s.pre_block) {
                // This is the preedit's first display offset, taken without the shift of disp_of.
                // The whole preedit gets a thin line and its pre_lo..pre_hi part a thicker one,
                // cut to the preedit's length.
                std::int64_t d = to_disp_plain(t, s, b, s.pre_off);
                auto len = static_cast<std::int64_t>(s.pre.size());
                Color col = times_alpha(c.text, c.o);
                underline(c, b, spans, y, d, d + len, 1, col);
                if (s.pre_lo >= 0 && s.pre_lo < s.pre_hi)
                    underline(c, b, spans, y, d + std::min(s.pre_lo, len), d + std::min(s.pre_hi, len), 2, col);
            }
        }
        // The block index was stored by an earlier pointer move, so it is checked against the
        // present number of blocks.
        if (s.word_hl.on && s.word_hl.block >= 0 && s.word_hl.block < nb) {
            std::int64_t l0 = 0, l1 = 0;
            Block_Span sp0, sp1;
            float xa = caret_line(t, s, s.word_hl.block, s.word_hl.lo, l0, sp0);
            float xb = caret_line(t, s, s.word_hl.block, s.word_hl.hi, l1, sp1);
            // A word broken across two visual lines gets no underline, since xa and xb would
            // belong to different lines.
            if (l0 == l1) {
                float y = c.ty0 + block_text_top(t, s, s.word_hl.block) +
                          static_cast<float>(l0 + 1) * area_line_h(t, s, s.word_hl.block) - 3;
                float bx = c.tx + area_text_x(t, s, s.word_hl.block);
                out.cmds.push_back(
                    Draw_Rect{.rect = {bx + xa, y, xb - xa, 1}, .color = times_alpha(th.color.accent_text, c.p)});
            }
        }
        if (s.code.on) code_paint_brackets(code);
        if (active) {
            // Gaining focus starts a fresh blink with the caret shown. The next line does the same
            // if the clock reads earlier than the stored start.
            if (!s.was_focused) s.blink_start = t.now_ms;
            if (t.now_ms < s.blink_start) s.blink_start = t.now_ms;
            Blink bl = caret_blink(t.a11y, th.motion.reduce, s.blink_start, t.now_ms);
            if (bl.wake_ms > 0) wake_at(t, n, bl.wake_ms, true);
            std::int64_t line = 0;
            Block_Span span;
            float x = caret_line(t, s, s.caret.block, s.caret.off, line, span) + area_text_x(t, s, s.caret.block);
            float lh = area_line_h(t, s, s.caret.block);
            float y = c.ty0 + block_text_top(t, s, s.caret.block) + static_cast<float>(line) * lh;
            if (bl.visible)
                out.cmds.push_back(Draw_Rect{.rect = {c.tx + x, y, 1, lh}, .color = times_alpha(c.text, c.p)});
        }
    }
    if (gutter_clip) out.cmds.push_back(Draw_Clip_Pop{});
    out.cmds.push_back(Draw_Clip_Pop{});
    // Kept for the next paint, which compares it to notice that focus has just arrived.
    s.was_focused = active;
}

}  // namespace veska

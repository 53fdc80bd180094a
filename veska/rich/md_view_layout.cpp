// The markdown view's blocks: display text with its source map, laid out with the style of
// its kind, placed one under the other; the builder, measuring and painting.
#include <algorithm>
#include <cmath>

#include "veska/rich/markdown.hpp"
#include "veska/rich/rich_views.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/icon.hpp"
#include "veska/paint/paint.hpp"
#include "veska/picture/image.hpp"
#include "veska/tree/measure.hpp"

namespace veska {

namespace {

float space(const Tree& t, Space_Token k) {
    return t.theme.space[static_cast<std::size_t>(k)];
}

// The display text of one block as the inline scanner gives it, markup dropped.
struct Disp_Build {
    // Parallel to src: byte i of text came from block offset src[i], so whatever appends to one
    // must append equally to the other.
    std::string text;
    std::vector<std::int64_t> src;
    // Each run stores just its end, its start being the end of the run before, so together the
    // runs must cover text without gaps.
    std::vector<Run> runs;
    std::int64_t base = 0;  // source offset (relative to the block) of the scanned string
    const char* base_at = nullptr;
    // How much of text the finished runs already cover; bytes past it belong to the run still open
    // with attrs and href.
    std::int64_t flushed = 0;
    Attr_Set attrs = 0;
    std::string href;
    bool have = false;
};

// Turns the bytes added since the last close into one run. With nothing new it adds none, so
// calling it twice is harmless and empty text yields no runs.
void close_run(Disp_Build& b) {
    auto len = static_cast<std::int64_t>(b.text.size());
    if (b.flushed < len) b.runs.push_back(Run{.end = len, .attrs = b.attrs, .href = Href(b.href)});
    b.flushed = len;
}

// Appends text in the given look, merging it into the open run if attributes and link are the
// same. For "ab" plain then "c" bold, the second call closes a run ending at 2, and "c" waits for
// the next close to get its run ending at 3.
void put(Disp_Build& b, std::string_view text, std::int64_t at, Attr_Set attrs, std::string_view href) {
    // The open run has to be closed before attrs and href are overwritten below, since close_run
    // reads them for the bytes already stored.
    if (b.have && (attrs != b.attrs || href != b.href)) close_run(b);
    b.attrs = attrs;
    b.href.assign(href);
    b.have = true;
    for (std::size_t i = 0; i < text.size(); ++i) b.src.push_back(at + static_cast<std::int64_t>(i));
    b.text.append(text);
}

void disp_piece(void* state, const Md_Piece& p) {
    auto* b = static_cast<Disp_Build*>(state);
    // Markers are the markup itself; skipping them is what makes the display text shorter than the
    // source and the src map necessary.
    if (p.marker) return;
    // A piece with no source offset of its own is located by its pointer, so its text must be a
    // view into the string that scan_into was given.
    std::int64_t at = p.src >= 0 ? p.src : b->base + (p.text.data() - b->base_at);
    put(*b, p.text, at, p.attrs, p.href);
}

// Sets the origin that disp_piece measures from, then scans. The text has to stay alive during
// this call only, because put copies the bytes and the link.
void scan_into(Disp_Build& b, std::string_view text, std::int64_t base) {
    b.base = base;
    b.base_at = text.data();
    markdown_scan(text, 0, {}, Md_Sink{.state = &b, .piece = disp_piece});
}

Block_Style look_of(const Tree& t, const Md_View_State& s, std::int64_t k, float size) {
    const auto& blocks = s.md->blocks;
    const Md_Block& b = blocks[static_cast<std::size_t>(k)];
    // Neighbours outside the document count as paragraphs, so a code or table run at either end
    // still gets its outer spacing.
    auto kind_at = [&](std::int64_t i) {
        return i >= 0 && i < static_cast<std::int64_t>(blocks.size()) ? blocks[static_cast<std::size_t>(i)].meta.kind
                                                                      : Block_Kind::Paragraph;
    };
    Block_Style r;
    r.style.size = size;
    // Kinds with a shared style are finished here; the switch handles the remaining ones, starting
    // from the size set above.
    if (block_style_shared(t, b.meta.kind, b.meta.level, b.meta.depth, k == 0, r)) return r;
    switch (b.meta.kind) {
        case Block_Kind::Code:
            r.style.size = size * 0.94f;
            r.style.mono = true;
            r.indent = space(t, Space_Token::md);
            // Each code line is a block of its own, so spacing goes only around the run: of three
            // lines, the first has space above, the last has space below and the middle one has
            // neither. The space above equals the padding that painting adds over the first line.
            r.above = kind_at(k - 1) == Block_Kind::Code ? 0 : space(t, Space_Token::xs) + space(t, Space_Token::xs);
            r.below = kind_at(k + 1) == Block_Kind::Code ? 0 : space(t, Space_Token::sm) + space(t, Space_Token::xs);
            break;
        case Block_Kind::Table:
            r.above = kind_at(k - 1) == Block_Kind::Table ? 0 : space(t, Space_Token::xs);
            r.below = kind_at(k + 1) == Block_Kind::Table ? 0 : space(t, Space_Token::sm);
            break;
        default:
            r.below = space(t, Space_Token::sm);
            break;
    }
    return r;
}

// The display text of block k.
Disp_Build display_of(const Markdown_Doc& md, const Md_Block& b) {
    Disp_Build out;
    std::string_view src =
        std::string_view(md.src).substr(static_cast<std::size_t>(b.from), static_cast<std::size_t>(b.to - b.from));
    switch (b.meta.kind) {
        case Block_Kind::Code:
            // Code goes in verbatim and unscanned, so stars or underscores in it stay visible and
            // the offsets are simply 0, 1, 2 and so on.
            put(out, src, 0, 0, {});
            break;
        case Block_Kind::Rule:
            break;
        case Block_Kind::Image: {
            Md_Line m = markdown_line(src);
            // An empty alt may have no pointer into src, so the subtraction is made only when
            // there is text to locate.
            std::int64_t at = m.alt.empty() ? 0 : m.alt.data() - src.data();
            put(out, m.alt, at, 0, {});
            break;
        }
        case Block_Kind::Table: {
            std::string_view row = src.substr(static_cast<std::size_t>(b.body));
            auto cells = table_cells(row);
            for (std::size_t i = 0; i < cells.size(); ++i) {
                // The gap between cells exists only on screen, yet its three bytes need source
                // offsets too; they count up from one byte before the cell.
                if (i) put(out, "   ", b.body + cells[i].first - 1, 0, {});
                std::string_view cell = row.substr(static_cast<std::size_t>(cells[i].first),
                                                   static_cast<std::size_t>(cells[i].second - cells[i].first));
                // Each cell is scanned separately, so emphasis opened in one cell can't run on
                // into the next.
                scan_into(out, cell, b.body + cells[i].first);
            }
            break;
        }
        default: {
            // Joined paragraph lines read as one, each line feed a space.
            std::string body(src.substr(static_cast<std::size_t>(b.body)));
            // Replacing byte for byte keeps the length, so an offset in this copy is still the
            // right offset in the source; dropping or merging characters here would shift the map.
            std::ranges::replace(body, '\n', ' ');
            std::ranges::replace(body, '\r', ' ');
            scan_into(out, body, b.body);
            break;
        }
    }
    // The last run is still open after the switch, and without this its text would have no run.
    close_run(out);
    return out;
}

// The ordinal of a numbered item: one more than the items of its depth before it.
std::int64_t ordinal(const Markdown_Doc& md, std::int64_t k) {
    std::uint8_t depth = md.blocks[static_cast<std::size_t>(k)].meta.depth;
    std::int64_t n = 1;
    for (std::int64_t i = k - 1; i >= 0; --i) {
        const Block_Meta& m = md.blocks[static_cast<std::size_t>(i)].meta;
        if (m.kind != Block_Kind::Bullet && m.kind != Block_Kind::Numbered && m.kind != Block_Kind::Task) break;
        if (m.depth > depth) continue;
        if (m.depth < depth || m.kind != Block_Kind::Numbered) break;
        ++n;
    }
    return n;
}

// Takes any index, including -1 and one past the end, so callers can ask about neighbours without
// checking bounds first.
bool code_at(const Md_View_State& s, std::int64_t k) {
    return s.md && k >= 0 && k < static_cast<std::int64_t>(s.md->blocks.size()) &&
           s.md->blocks[static_cast<std::size_t>(k)].meta.kind == Block_Kind::Code;
}

// Fits the picture to the width but never enlarges it past its own height, and caps it at 360. At
// width 600, 800x400 gives 300, 100x50 stays at 50 and 1200x1600 would be 800 but gets 360. A
// missing picture or one with unusable dimensions gets 72 for the placeholder.
float picture_height(const Image* img, float width) {
    constexpr std::int64_t limit = 1048576;
    if (!img || img->width < 1 || img->height < 1 || img->width > limit || img->height > limit) return 72;
    float h = width * static_cast<float>(img->height) / static_cast<float>(img->width);
    return std::clamp(std::min(h, static_cast<float>(img->height)), 1.0f, 360.0f);
}

// Tells whether the picture can be drawn: sane dimensions and at least four bytes for each pixel.
// The dimensions are tested first, which keeps the product at or below 2^42.
bool picture_ok(const Image* img) {
    constexpr std::int64_t limit = 1048576;
    return img && img->width >= 1 && img->height >= 1 && img->width <= limit && img->height <= limit &&
           img->pixels.size() >= static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height) * 4;
}

constexpr float copy_button = 28;
constexpr double copied_ms = 1500;

}  // namespace

// Drops what layout derived and leaves the document, pictures and selection alone.
void md_view_cache_clear(Tree&, Md_View_State& s) {
    s.blocks.clear();
    s.marks.clear();
    s.content = 0;
    s.wrap_w = 0;
}

void md_view_layout(Tree& t, Md_View_State& s, float width) {
    float size = t.theme.type.body.size;
    if (!s.md) {
        md_view_cache_clear(t, s);
        return;
    }
    // Reuses the last layout while document, revision, width and body size are unchanged. Clearing
    // s.blocks is therefore enough to force a rebuild, which other functions here rely on. The
    // size comparison also lets painting index both block lists with the same k.
    if (!s.blocks.empty() && s.md_id == s.md->id && s.rev == s.md->rev && s.wrap_w == width && s.laid_size == size &&
        s.blocks.size() == s.md->blocks.size())
        return;
    const Markdown_Doc& md = *s.md;
    s.blocks.clear();
    s.marks.clear();
    s.blocks.reserve(md.blocks.size());
    float y = 0;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(md.blocks.size()); ++k) {
        const Md_Block& b = md.blocks[static_cast<std::size_t>(k)];
        Block_Style look = look_of(t, s, k, size);
        Disp_Build d = display_of(md, b);
        Md_Line_Cache c;
        c.from = b.from;
        c.to = b.to;
        c.wrap_w = width;
        c.indent = look.indent;
        // Only text and src are moved out of d; its runs stay behind for the layout call below.
        c.text = std::move(d.text);
        c.src = std::move(d.src);
        // Code is indented on both sides: width 600 with an indent of 12 leaves 576. The floor of
        // 1 keeps the wrap width positive in very narrow views.
        float w = std::max(width - look.indent - (b.meta.kind == Block_Kind::Code ? look.indent : 0), 1.0f);
        c.lay = rich_layout(t, c.text, d.runs, w, look.style);
        c.height = c.lay.height;
        if (b.meta.kind == Block_Kind::Numbered) {
            c.number = ordinal(md, k);
            std::string label = std::to_string(c.number) + ".";
            // All labels share one string and each block keeps an offset and length, which stay
            // valid when the string reallocates as it grows. After "1." the label "2." has mark_at
            // 2 and mark_n 2.
            c.mark_at = static_cast<std::int64_t>(s.marks.size());
            c.mark_n = static_cast<std::int64_t>(label.size());
            s.marks += label;
        }
        if (b.meta.kind == Block_Kind::Image) {
            auto it = s.images.find(b.meta.src);
            // The pointer is kept even if the picture can't be drawn, so painting has to test
            // picture_ok again before using it.
            c.picture = it == s.images.end() ? nullptr : it->second;
            // Replaces the height of the alt text, whose layout is still kept for the placeholder
            // caption.
            c.height = picture_height(picture_ok(c.picture) ? c.picture : nullptr, width);
        }
        // A rule has no text, so it borrows the height of a line, and the stroke is painted in the
        // middle of it.
        if (b.meta.kind == Block_Kind::Rule) c.height = std::max(c.lay.line_h, 1.0f);
        // Spacing adds up and is not collapsed: with 8 above, height 20 and 6 below, a block
        // starting at y 0 has its top at 8 and the next one starts from 34.
        y += look.above;
        c.top = y;
        c.band = look.above;
        y += c.height + look.below;
        s.blocks.push_back(std::move(c));
    }
    s.content = y;
    // These four values form the key tested at the top, so they must describe exactly what was
    // just laid out.
    s.md_id = md.id;
    s.rev = md.rev;
    s.wrap_w = width;
    s.laid_size = size;
}

// Assigns the picture for an image source. Only the pointer is stored, so the image has to outlive
// its entry here, as later layouts and paints read through it.
void md_view_picture(Ui& ui, Node view, std::string_view src, Image* img) {
    Md_View_State* s = md_view_state(ui.tree, view);
    if (!s) return;
    auto it = s->images.find(std::string(src));
    if (it != s->images.end() && it->second == img) return;
    s->images[std::string(src)] = img;
    // Pictures are not part of the layout key, so without this the block would keep its old height
    // and picture.
    s->blocks.clear();
    mark_layout_dirty(ui.tree, view);
}

// The height depends on the width, so the width is settled first, 600 if unbounded, and the blocks
// are laid out at it before the content height is reported. It also places the child buttons
// itself.
Vec2 measure_md_view(Ui& ui, Node n, Constraints c) {
    Tree& t = ui.tree;
    Md_View_State* s = md_view_state(t, n);
    if (!s) return clamp_size({0, 0}, c.min, c.max);
    float width = is_unbounded(c.max.x) ? 600 : c.max.x;
    width = std::max(width, c.min.x);
    md_view_layout(t, *s, width);
    // The copy buttons of the code runs: at the top right of each run's band.
    const Node_Data* d = node_get(t, n);
    for (Node b = d ? d->first : no_node; Node_Data* bd = node_get(t, b); b = bd->next) {
        auto k = static_cast<std::int64_t>(bd->tag);
        // A tag may lie outside the laid out blocks, for one when there is no document and the
        // list is empty; such a button is left where it was.
        if (k < 0 || k >= static_cast<std::int64_t>(s->blocks.size())) continue;
        const Md_Line_Cache& c = s->blocks[static_cast<std::size_t>(k)];
        // The painted band starts two xs steps above the first code line, so this puts the button
        // 2 below the band's upper edge. The offset must follow the padding used in painting.
        float top = c.top - 2 * space(t, Space_Token::xs) + 2;
        bd->rect = {width - copy_button - 4, top, copy_button, copy_button};
        // The rectangle was set by hand, so the child has no layout left to do.
        bd->clear(Node_Flag::Dirty_Layout);
    }
    return clamp_size({width, s->content}, c.min, c.max);
}

void md_view_paint(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Md_View_State* sp = md_view_state(t, n);
    if (!sp || !sp->md) return;
    Md_View_State& s = *sp;
    // Lays out again at the final width. This returns at once if measuring used the same width,
    // and otherwise rewraps so that the blocks match the area painted.
    md_view_layout(t, s, nd.abs.w);
    const Theme& th = t.theme;
    float o = t.paint_opacity * (nd.has(Node_Flag::Disabled) ? th.state.disabled_alpha : 1.0f);
    Rect r = nd.abs;
    // These inks are not scaled by opacity, because o is passed to rich_draw_lines separately; the
    // colours used directly below are multiplied by it themselves.
    Rich_Inks inks{th.color.on_surface, th.color.on_surface_muted, th.color.accent_text, th.color.surface_high};
    Color muted = times_alpha(th.color.on_surface_muted, o);
    Color highlight{};
    Color selected = selection_pair(th, std::nullopt, std::nullopt, highlight);
    // A selection made backwards has sel_a after sel_b, so the ends are ordered before use.
    std::int64_t lo = std::min(s.sel_a, s.sel_b), hi = std::max(s.sel_a, s.sel_b);
    // Needs the matching pop at the end, so nothing between the two may return early.
    out.cmds.push_back(Draw_Clip_Push{r});
    const auto count = static_cast<std::int64_t>(s.blocks.size());
    for (std::int64_t k = 0; k < count; ++k) {
        const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(k)];
        const Md_Block& b = s.md->blocks[static_cast<std::size_t>(k)];
        float x = r.x + c.indent, y = r.y + c.top;
        float L = c.lay.line_h;
        switch (b.meta.kind) {
            case Block_Kind::Bullet: {
                // Markers hang in the indent left of the text and are centred on the first line,
                // not on the whole block, so wrapped items keep theirs at the top.
                float rad = b.meta.depth == 0 ? 2.5f : 2.0f, cx = x - 14, cy = y + L / 2;
                out.cmds.push_back(
                    Draw_Rect{.rect = {cx - rad, cy - rad, 2 * rad, 2 * rad}, .color = muted, .radius = rad});
                break;
            }
            case Block_Kind::Numbered: {
                std::string_view label = std::string_view(s.marks).substr(static_cast<std::size_t>(c.mark_at),
                                                                          static_cast<std::size_t>(c.mark_n));
                // The box runs from 26 to 8 left of the text and is aligned to its end, so the
                // dots of "9." and "10." line up.
                out.cmds.push_back(Draw_Text{.pos = {x - 26, y},
                                             .str = layer_keep(out, label),
                                             .size = th.type.body.size,
                                             .color = muted,
                                             .align = Text_Align::End,
                                             .box_w = 18});
                break;
            }
            case Block_Kind::Task: {
                Rect box{x - 24, y + (L - 16) / 2, 16, 16};
                if (b.meta.checked) {
                    out.cmds.push_back(Draw_Rect{.rect = box, .color = times_alpha(th.color.primary, o), .radius = 4});
                    out.cmds.push_back(Draw_Icon{.pos = {box.x + 2, box.y + 2},
                                                 .icon = Icon::Check,
                                                 .size = 12,
                                                 .color = times_alpha(th.color.on_primary, o)});
                } else {
                    out.cmds.push_back(Draw_Rect{
                        .rect = box, .radius = 4, .border_w = 1.5f, .border = times_alpha(th.color.outline, o)});
                }
                break;
            }
            case Block_Kind::Quote:
                out.cmds.push_back(Draw_Rect{
                    .rect = {r.x + 4, y, 3, c.height}, .color = times_alpha(th.color.outline, o), .radius = 1.5f});
                break;
            case Block_Kind::Code:
                // Only the first line of a run paints the background, for the whole run and before
                // any of its text. Were each line to paint its own, its padding would cover the
                // line above.
                if (!code_at(s, k - 1)) {
                    std::int64_t last = k;
                    while (code_at(s, last + 1)) ++last;
                    const Md_Line_Cache& e = s.blocks[static_cast<std::size_t>(last)];
                    float m = space(t, Space_Token::xs) + space(t, Space_Token::xs);
                    // With m 8, a first top of 100 and a last line at 140 of height 20, the band
                    // starts at 92 and is 76 high, ending at 168, which is 8 below the last line.
                    out.cmds.push_back(Draw_Rect{.rect = {r.x, y - m, r.w, e.top + e.height + m - c.top + m},
                                                 .color = times_alpha(th.color.surface_high, o),
                                                 .radius = th.radius.sm});
                }
                break;
            case Block_Kind::Rule:
                out.cmds.push_back(Draw_Rect{.rect = {r.x, y + c.height / 2, r.w, 1},
                                             .color = times_alpha(th.color.outline_variant, o)});
                break;
            case Block_Kind::Image:
                if (picture_ok(c.picture)) {
                    // The width follows from the height, so a picture capped in height keeps its
                    // proportions: 1200x1600 at height 360 becomes 270 wide.
                    float w = c.height * static_cast<float>(c.picture->width) / static_cast<float>(c.picture->height);
                    out.cmds.push_back(Draw_Image{.rect = {x, y, std::min(w, r.w), c.height},
                                                  .id = picture_register(t, *c.picture),
                                                  .version = c.picture->version,
                                                  .radius = th.radius.md,
                                                  .color = {1, 1, 1, o},
                                                  .fit = Image_Fit::Stretch,
                                                  .size = {c.picture->width, c.picture->height}});
                } else {
                    out.cmds.push_back(Draw_Rect{.rect = {x, y, r.w, c.height},
                                                 .color = times_alpha(th.color.surface_high, o),
                                                 .radius = th.radius.md,
                                                 .border_w = 1,
                                                 .border = th.color.outline_variant});
                    out.cmds.push_back(Draw_Icon{
                        .pos = {x + 12, y + c.height / 2 - 10}, .icon = Icon::Image, .size = 20, .color = muted});
                }
                break;
            default:
                break;
        }
        // A drawn picture stands in for its alt text, so both the text and its selection are
        // skipped.
        if (b.meta.kind == Block_Kind::Image && picture_ok(c.picture)) continue;
        // Only placeholders reach this as images: the alt text is centred vertically and starts at
        // 40, clear of the icon that spans 12 to 32.
        float ty = b.meta.kind == Block_Kind::Image ? y + c.height / 2 - L / 2 : y;
        float tx = b.meta.kind == Block_Kind::Image ? x + 40 : x;
        // Marks where this block's text commands begin, so that the selection overpaint covers
        // them and not the markers or background pushed before.
        std::size_t first = out.cmds.size();
        rich_draw_lines(t, out, c.lay, c.text, b.meta.kind, {tx, ty}, o, inks);
        // The selection over the display bytes whose source lies in it.
        if (lo < hi && c.from < hi && lo < c.to && !c.src.empty()) {
            auto [d0, d1] = md_view_shown_span(c, lo, hi);
            std::vector<Rect> rects;
            // A negative d0 means that no shown byte falls in the selection, so no line is
            // visited. Otherwise the span is cut to each line it crosses.
            for (std::size_t i = 0; d0 >= 0 && i < c.lay.lines.size(); ++i) {
                const Rich_Line& l = c.lay.lines[i];
                std::int64_t a = std::max(d0, l.start), z = std::min(d1, l.end);
                if (a >= z) continue;
                // One line can give several spans; each is at least 2 wide so that very narrow
                // pieces remain visible.
                for (const auto& e : rich_spans(c.lay, static_cast<std::int64_t>(i), a, z))
                    rects.push_back({tx + l.x + e[0], ty + l.y, std::max(e[1] - e[0], 2.0f), c.lay.line_h});
            }
            if (!rects.empty()) selection_overpaint(t, out, first, out.cmds.size(), rects, highlight, selected);
        }
    }
    // The copy buttons, and the check mark a moment after a copy.
    for (Node bn = nd.first; const Node_Data* bd = node_get(t, bn); bn = bd->next) {
        auto k = static_cast<std::int64_t>(bd->tag);
        // The lower bound keeps the check mark from showing if the clock reads earlier than the
        // copy.
        bool copied = k == s.copied_of && t.now_ms >= s.copied_at && t.now_ms - s.copied_at < copied_ms;
        // Asks to be woken when the check mark expires, since otherwise it could stay until
        // something else causes a repaint.
        if (copied) wake_at(t, n, s.copied_at + copied_ms, false);
        Color ink = times_alpha(bd->has(Node_Flag::Hovered) ? th.color.on_surface : th.color.on_surface_muted, o);
        // An icon of 16 in a button of 28 leaves 6 on each side.
        out.cmds.push_back(Draw_Icon{.pos = {bd->abs.x + 6, bd->abs.y + 6},
                                     .icon = copied ? Icon::Check : Icon::Copy,
                                     .size = 16,
                                     .color = ink});
    }
    out.cmds.push_back(Draw_Clip_Pop{});
}

// Declares the view for this pass: finds or creates its node, brings the kept state in line with
// the document and options, then declares the copy buttons as children. Only the pointer to the
// document is kept, so it must stay alive while the view can be laid out or painted.
Node markdown_view(Ui& ui, Markdown_Doc* md, const Md_View_Options& opt, std::source_location loc) {
    Tree& t = ui.tree;
    Rich_Views& rv = rich_views(t);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, opt.key, loc, "markdown_view");
    Node n = r.n;
    Node_Data* d = node_get(t, n);
    if (!d) return n;
    // State is also set up for an existing node that has no entry in md_views, so the lookup below
    // finds one prepared.
    if (r.created || !rv.md_views.contains(n)) {
        d->access.role = Role::Region;
        d->set(Node_Flag::Focusable);
        d->kind = Custom_Kind{.paint = md_view_paint, .measure = measure_md_view};
        rv.md_views[n] = Md_View_State{};
        mark_layout_dirty(t, n);
    }
    Md_View_State& s = rv.md_views[n];
    // The id and revision compared here are written by layout, so a changed document keeps marking
    // the node dirty until it has been laid out.
    if (s.md != md || (md && (md->id != s.md_id || md->rev != s.rev))) {
        // A new revision of the same document keeps the selection; a different document resets it,
        // as its old offsets would mean nothing there.
        if (s.md != md || (md && md->id != s.md_id)) {
            s.sel_a = s.sel_b = 0;
            s.dragging = false;
        }
        s.md = md;
        s.blocks.clear();
        mark_layout_dirty(t, n);
    }
    if (md) {
        auto len = static_cast<std::int64_t>(md->src.size());
        // An edit may have shortened the source: a selection end at 50 moves to 30 when only 30
        // bytes remain.
        s.sel_a = std::clamp<std::int64_t>(s.sel_a, 0, len);
        s.sel_b = std::clamp<std::int64_t>(s.sel_b, 0, len);
        // Accessibility gets the raw source as its value, and comparing first avoids copying a
        // long document on every pass.
        if (std::string_view(d->access.value_text) != md->src) {
            d->access.value_text.assign(md->src);
            d->access.has_value = true;
        }
    }
    s.language = opt.language;
    d->tag = opt.tag;
    // Starts from the current layout so that only width and flex change.
    Layout_Props L = d->layout;
    L.width = opt.width;
    L.flex = opt.flex;
    set_layout(t, n, L);
    // An empty handler erases the stored one, so a callback dropped from the options doesn't
    // linger from an earlier pass.
    auto keep = [&](Node_Map<Handler<std::string>>& map, const Handler<std::string>& h) {
        if (!h.empty())
            map[n] = h;
        else
            map.erase(n);
    };
    keep(rv.md_link, opt.on_link);
    keep(rv.md_picture, opt.on_picture);
    if (!opt.on_context.empty())
        rv.on_context[n] = opt.on_context;
    else
        rv.on_context.erase(n);
    // A copy button at the start of each run of code lines, its tag the block index.
    scope_open(ui, n, loc);
    if (md)
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(md->blocks.size()); ++k) {
            if (md->blocks[static_cast<std::size_t>(k)].meta.kind != Block_Kind::Code ||
                (k > 0 && md->blocks[static_cast<std::size_t>(k - 1)].meta.kind == Block_Kind::Code))
                continue;
            // The key is the block index plus one, so the first block gets 1 and not 0. A run
            // keeps its button between passes as long as it starts at the same index.
            Reconciled br = reconcile_child(ui, Kind_Tag::Box, static_cast<std::uint64_t>(k) + 1, loc, "markdown_view");
            Node_Data* bd = node_get(t, br.n);
            if (!bd) continue;
            if (br.created) {
                bd->access.role = Role::Button;
                bd->set(Node_Flag::Focusable);
                set_name(t, br.n, "Copy code");
            }
            // Set on every pass, not just on creation, because measuring and painting use it to
            // find the block that the button belongs to.
            bd->tag = static_cast<std::uint64_t>(k);
            // Records which view the button belongs to, as its own tag names only a block.
            rv.md_copy_of[br.n] = n;
        }
    // Closes the scope opened before the loop; the loop only uses continue, so this is always
    // reached.
    end(ui, loc);
    rich_views_install(ui);
    return n;
}

}  // namespace veska

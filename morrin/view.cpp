/*
 * Draws a tree of views immediately into the current frame, walking from parent to child and
 * giving each child its box. render_view picks the drawing code by the type held in the view, and
 * controls record their boxes in the frame's widget store as they are drawn. Tooltips, dialogs,
 * overlays and toasts are not painted in place: they are measured, positioned and appended to the
 * frame's overlay queue. render_overlays then paints that queue, so it has to run after the main
 * tree has been rendered. Clips and the alpha multiplier are frame state shared by the nested
 * calls, so whatever changes them restores them before returning.
 */
#include "morrin/view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/layout.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text.hpp"
#include "morrin/widget.hpp"

namespace morrin {

// Moves the view to the heap as a shared immutable node, so copying a parent view copies a pointer
// to this child and not the whole subtree.
View_Ref view_ref(View v) {
    return std::make_shared<const View>(std::move(v));
}

// The weight is only stored here; when such a view is rendered it passes its whole box on to the
// child.
View flex(View child, float weight) {
    return View{View_Flex{.weight = weight, .child = view_ref(std::move(child))}};
}

// Moves a colour away from its own brightness: light ones darken, dark ones lighten, so a hover
// tint shows on either. With amount 0.15 white goes to 0.85 and black to 0.15 per channel. Alpha
// is left as it was.
Color color_tint(Color c, float amount) {
    // Taken once before the loop, so the three channels move in the same direction even while they
    // are being overwritten.
    float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    for (int i = 0; i < 3; ++i) c[i] = l > 0.5f ? c[i] * (1 - amount) : c[i] + (1 - c[i]) * amount;
    return c;
}

// Two filled rectangles, not a stroke: the second repaints the inside with `fill` and leaves a 2
// pixel rim. It covers whatever was in the rectangle, so callers draw it before the label, tick or
// dot and pass the fill already tinted for hover or press.
void draw_focus_ring(Renderer& r, Rect rect, float radius, Color ring, Color fill) {
    draw_rect(r, rect, ring, radius);
    // The inner corner shrinks with the inset to stay parallel to the outer one: radius 6 becomes
    // 4, and radius 1 becomes 0.
    draw_rect(r, {rect.x + 2, rect.y + 2, rect.w - 4, rect.h - 4}, fill, std::max(0.0f, radius - 2));
}

// Cuts at a byte offset found from the running advances, where adv[n] is the width of the first n
// bytes. A width of zero or less means no limit, and the text comes back whole.
std::string elide_to_width(Renderer& r, std::string_view text, Font font, float width, float size) {
    if (width <= 0 || text.empty()) return std::string(text);
    std::vector<float> adv = text_line_advances(r, text, font, size);
    if (adv.back() <= width) return std::string(text);
    constexpr std::string_view dots = "\xE2\x80\xA6";
    float dots_w = measure_text(r, dots, font, size).w;
    // Too narrow for any text beside the mark: the mark is returned alone, even where it is itself
    // wider than the space.
    if (width <= dots_w) return std::string(dots);
    // The first loop takes bytes while they still leave room for the mark; the second steps back
    // over UTF-8 continuation bytes so no character is split. If a three-byte character starts at
    // byte 4 and the cut lands on 5 or 6, it moves back to 4. Since the full text is wider than
    // `width`, the first loop stops before the end and text[keep] is in range.
    std::size_t keep = 0;
    while (keep < text.size() && adv[keep + 1] <= width - dots_w) ++keep;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return std::string(text.substr(0, keep)) + std::string(dots);
}

namespace {

// Each axis is settled by itself: a positive size wins, zero or less takes the box's. A size of
// {0, 20} in a 100 by 50 box gives 100 by 20.
Rect sized(std::array<float, 2> size, Rect at) {
    return {at.x, at.y, size[0] > 0 ? size[0] : at.w, size[1] > 0 ? size[1] : at.h};
}

// Zero by zero when no frame is current, so positions worked out from it are meaningless then;
// queue_layer drops such layers anyway.
std::array<float, 2> frame_size(Renderer& r) {
    if (!r.cur) return {};
    return {float(r.cur->sizes.fb_size[0]), float(r.cur->sizes.fb_size[1])};
}

void record(Renderer& r, Widget_ID id, Rect box) {
    widget_record_rect(r, id, {box.x, box.y}, {box.w, box.h});
}

// Null both without a current frame and for a frame without a widget store; callers test the one
// result for both cases.
Widget_Store* store_of(Renderer& r) {
    return r.cur ? r.cur->widgets : nullptr;
}

// The layer's rectangle also goes to the widget store, when there is one. It is read before the
// entry is moved into the queue, and that order has to stay.
void queue_layer(Renderer& r, Overlay_Entry e) {
    if (!r.cur) return;
    if (Widget_Store* s = store_of(r)) s->overlay_rects.push_back({e.origin[0], e.origin[1], e.size[0], e.size[1]});
    r.cur->overlays.push_back(std::move(e));
}

// The side bars start one pixel down and are two shorter, so corners are painted once and a
// translucent colour does not double there. A box 20 high gets sides of 18.
void outline(Renderer& r, Rect b, Color c) {
    draw_rect(r, {b.x, b.y, b.w, 1}, c, 0);
    draw_rect(r, {b.x, b.y + b.h - 1, b.w, 1}, c, 0);
    draw_rect(r, {b.x, b.y + 1, 1, b.h - 2}, c, 0);
    draw_rect(r, {b.x + b.w - 1, b.y + 1, 1, b.h - 2}, c, 0);
}

// A square whose corner radius is half its side, which makes it a circle of radius `q` around `c`.
void draw_disc(Renderer& r, std::array<float, 2> c, float q, Color color) {
    draw_rect(r, {c[0] - q, c[1] - q, 2 * q, 2 * q}, color, q);
}

// The face of a styled run whose own face is 0: by weight and slant, else `base`.
Font styled_face(Renderer& r, Font font, Text_Weight weight, bool italic, Font base) {
    // An explicit face wins over weight and slant. `base` counts only for upright regular text;
    // bold and italic go to the renderer's own faces even when a base is set.
    if (font != 0) return font;
    bool bold = weight == Text_Weight::Bold;
    if (bold && italic) return r.text.bold_italic_font;
    if (bold) return r.text.bold_font;
    if (italic) return r.text.italic_font;
    return base != 0 ? base : r.text.default_font;
}

// Lines of a text view with their byte offsets in its string (npos: not inside it).
void text_lines(Renderer& r, const View_Text& t, Rect at) {
    // Line height and ascent are taken once for the view; `at.y` is the top of a line, and
    // draw_text is given the baseline, one ascent lower.
    float lh = line_height(r, t.font, t.size), asc = text_ascent(r, t.font, t.size);
    bool selecting = t.selectable && t.sel_start != t.sel_end;
    // The selection may have been made backwards, so its ends are put in order before use.
    int lo = std::min(t.sel_start, t.sel_end), hi = std::max(t.sel_start, t.sel_end);
    // Finds the line's byte range from its address inside the string, then highlights the part
    // shared with the selection. With 3 to 8 selected and a line covering bytes 5 to 10, s0 is 5
    // and s1 is 8, so the bar runs from the width of 0 bytes to the width of 3.
    auto highlight = [&](std::string_view line, float x, float y) {
        if (!selecting) return;
        const char* base = t.str.data();
        // A view into a wrapped copy points outside the string and has no offset to compare, so it
        // gets no highlight.
        if (line.data() < base || line.data() > base + t.str.size()) return;
        int a = int(line.data() - base), b = a + int(line.size());
        int s0 = std::max(lo, a), s1 = std::min(hi, b);
        if (s0 >= s1) return;
        float x0 = measure_text(r, line.substr(0, std::size_t(s0 - a)), t.font, t.size).w;
        float x1 = measure_text(r, line.substr(0, std::size_t(s1 - a)), t.font, t.size).w;
        draw_rect(r, {x + x0, y, x1 - x0, lh}, t.color_selection, 0);
    };
    // Wrapped or multi-line text takes this path and returns from it; alignment and overflow are
    // applied only to a single line, further down.
    if (t.max_width > 0 || t.str.find_first_of("\r\n") != std::string::npos) {
        // Declared outside the branch because `lines` may hold views into these strings, and they
        // have to live until the drawing loop is done.
        std::vector<std::string> wrapped;
        std::vector<std::string_view> lines;
        if (t.max_width > 0) {
            wrapped = wrap_text(r, t.str, t.font, t.max_width, t.size);
            // Wrapped lines are copies: each is found again in the string, after the one
            // before, to place its highlight.
            std::size_t from = 0;
            for (const auto& l : wrapped) {
                // Searching from the end of the last match keeps repeated lines apart: "ab ab"
                // wrapped into two lines is found at 0 and then at 3. An empty or unfound line
                // keeps its view of the copy, so it is still drawn, without a highlight.
                std::size_t off = l.empty() ? std::string::npos : t.str.find(l, from);
                if (off != std::string::npos) from = off + l.size();
                lines.push_back(off == std::string::npos ? std::string_view(l)
                                                         : std::string_view(t.str).substr(off, l.size()));
            }
        } else {
            lines = split_lines(t.str);
        }
        float y = at.y;
        for (auto line : lines) {
            highlight(line, at.x, y);
            draw_text(r, line, t.font, at.x, y + asc, t.color, t.size);
            y += lh;
        }
        return;
    }
    std::string shown = expand_tabs(t.str);
    if (t.overflow == Text_Overflow::Ellipsis && at.w > 0) shown = elide_to_width(r, shown, t.font, at.w, t.size);
    float w = measure_text(r, shown, t.font, t.size).w, x = at.x;
    // Alignment only shares out spare width. With 100 available and text 60 wide, End shifts by 40
    // and Center by 20; text wider than the box starts at the left edge.
    if (at.w > w && t.align == Cross_Align::End) x += at.w - w;
    if (at.w > w && t.align == Cross_Align::Center) x += (at.w - w) / 2;
    // Drawn before the text so that the glyphs stay on top of the bar. The offsets are clamped
    // first, because substr throws for a start past the end and a negative one would turn huge as
    // a size_t.
    if (selecting) {
        std::string_view s = t.str;
        auto a = std::size_t(std::clamp(lo, 0, int(s.size()))), b = std::size_t(std::clamp(hi, 0, int(s.size())));
        float x0 = measure_text(r, s.substr(0, a), t.font, t.size).w;
        float x1 = measure_text(r, s.substr(0, b), t.font, t.size).w;
        draw_rect(r, {x + x0, at.y, x1 - x0, lh}, t.color_selection, 0);
    }
    bool clip = t.overflow == Text_Overflow::Clip && at.w > 0;
    if (clip) push_clip(r, at);
    draw_text(r, shown, t.font, x, at.y + asc, t.color, t.size);
    if (clip) pop_clip(r);
}

// Paints from back to front: fill, focus ring, label. The ring repaints the inside with the same
// tinted fill, so the pressed or hovered look survives focus.
void draw_button(Renderer& r, const View_Button& b, Rect box) {
    record(r, b.id, box);
    // Pressed is tested before hover, since a pressed button is normally hovered too and should
    // show the stronger tint.
    Color fill = b.pressed ? color_tint(b.color, 0.15f) : b.hover ? color_tint(b.color, 0.08f) : b.color;
    draw_rect(r, box, fill, b.radius);
    if (b.focused) draw_focus_ring(r, box, b.radius, b.color_focus, fill);
    std::string label = b.label;
    if (b.overflow == Text_Overflow::Ellipsis && box.w - 2 * b.padding[0] > 0)
        label = elide_to_width(r, label, 0, box.w - 2 * b.padding[0], b.font_size);
    Text_Extent e = measure_text(r, label, 0, b.font_size);
    // Centred unless the alignment says otherwise; Start and End are measured from the padding. A
    // box 100 wide with a label of 40 and padding 10 puts it at 30, 10 or 50.
    float x = box.x + (box.w - e.w) / 2;
    if (b.text_align == Cross_Align::Start) x = box.x + b.padding[0];
    if (b.text_align == Cross_Align::End) x = box.x + box.w - e.w - b.padding[0];
    float y = box.y + (box.h - e.h) / 2;
    // The clip is the whole button and not the padded area, so a long label may run into the
    // padding but not past the edge.
    push_clip(r, box);
    draw_text(r, label, 0, x, y + text_ascent(r, 0, b.font_size), b.fg, b.font_size);
    pop_clip(r);
}

// Pressed takes precedence when both flags are set; with neither, the colour passes through
// unchanged.
Color pressable_look(Color c, bool pressed, bool hover, float pressed_by, float hover_by) {
    return pressed ? color_tint(c, pressed_by) : hover ? color_tint(c, hover_by) : c;
}

// The label right of a control's graphic of width `graphic_w`, centred in the box's height.
void control_label(Renderer& r, const std::string& label, float font_size, Color fg, Rect at, float graphic_w,
                   float gap) {
    if (label.empty()) return;
    Text_Extent e = measure_text(r, label, 0, font_size);
    float y = at.y + (at.h - e.h) / 2;
    draw_text(r, label, 0, at.x + graphic_w + gap, y + text_ascent(r, 0, font_size), fg, font_size);
}

// The widget's recorded area is all of `at`, label included, while the box itself is a square
// centred in the height.
void draw_checkbox(Renderer& r, const View_Checkbox& c, Rect at) {
    record(r, c.id, at);
    Rect box{at.x, at.y + (at.h - c.box_size) / 2, c.box_size, c.box_size};
    float radius = c.box_size / 4;
    Color fill = pressable_look(c.checked ? c.color_fill : c.color_box, c.pressed, c.hover, 0.12f, 0.06f);
    draw_rect(r, box, fill, radius);
    if (c.focused) draw_focus_ring(r, box, radius, c.color_focus, fill);
    if (c.checked) {
        // The mark is a text glyph, so it is measured and centred like a label, and its size
        // follows the font size and not the box size.
        constexpr std::string_view tick = "\xE2\x9C\x93";
        Text_Extent e = measure_text(r, tick, 0, c.font_size);
        float y = box.y + (box.h - e.h) / 2;
        draw_text(r, tick, 0, box.x + (box.w - e.w) / 2, y + text_ascent(r, 0, c.font_size), c.color_check,
                  c.font_size);
    } else {
        outline(r, box, c.color_border);
    }
    control_label(r, c.label, c.font_size, c.color_fg, at, c.box_size, c.gap);
}

// Circles are squares with a radius of half their side. For a box of 16 the dot is 8 across with
// radius 4, set in by 4 on each side.
void draw_radio(Renderer& r, const View_Radio& c, Rect at) {
    record(r, c.id, at);
    Rect box{at.x, at.y + (at.h - c.box_size) / 2, c.box_size, c.box_size};
    float radius = c.box_size / 2;
    Color fill = pressable_look(c.color_bg, c.pressed, c.hover, 0.12f, 0.06f);
    draw_rect(r, box, fill, radius);
    if (c.focused) draw_focus_ring(r, box, radius, c.color_focus, fill);
    if (c.selected) {
        float d = c.box_size / 2;
        draw_rect(r, {box.x + (box.w - d) / 2, box.y + (box.h - d) / 2, d, d}, c.color_dot, c.box_size / 4);
    }
    control_label(r, c.label, c.font_size, c.color_fg, at, c.box_size, c.gap);
}

void draw_toggle(Renderer& r, const View_Toggle& t, Rect at) {
    record(r, t.id, at);
    Rect track{at.x, at.y + (at.h - t.track_h) / 2, t.track_w, t.track_h};
    float radius = t.track_h / 2;
    Color fill = pressable_look(t.on ? t.color_on : t.color_off, t.pressed, t.hover, 0.12f, 0.06f);
    draw_rect(r, track, fill, radius);
    if (t.focused) draw_focus_ring(r, track, radius, t.color_focus, fill);
    // The knob fills the track's height less the padding and is kept at least 1 wide. A 40 by 20
    // track with padding 2 gives a knob of 16, starting 2 from the left when off and 22 when on.
    float k = std::max(1.0f, t.track_h - 2 * t.knob_pad);
    float x = t.on ? at.x + t.track_w - t.knob_pad - k : at.x + t.knob_pad;
    draw_rect(r, {x, track.y + t.knob_pad, k, k}, t.color_knob, k / 2);
    control_label(r, t.label, t.font_size, t.color_fg, at, t.track_w, t.gap);
}

// The drop-down mark: four rows narrowing downwards, 8 wide at the top.
void draw_chevron(Renderer& r, float x0, float y0, Color c) {
    for (int i = 0; i < 4; ++i) draw_rect(r, {x0 + float(i), y0 + float(i), float(8 - 2 * i), 1}, c, 0);
}

// An open select is ringed like a focused one. The ring refills the box, so it is drawn in place
// of the thin border and before the text.
void draw_select(Renderer& r, const View_Select& sel, Rect at) {
    record(r, sel.id, at);
    Color fill = sel.hover ? color_tint(sel.color_bg, 0.08f) : sel.color_bg;
    draw_rect(r, at, fill, sel.radius);
    if (!sel.open && !sel.focused)
        outline(r, at, sel.color_border);
    else
        draw_focus_ring(r, at, sel.radius, sel.color_focus, fill);
    bool empty = sel.value.empty();
    const std::string& shown = empty ? sel.placeholder : sel.value;
    float inner_h = at.h - 2 * sel.padding[1];
    // The 14 held back on the right covers the mark, 8 wide, and a gap of 6, so a long value is
    // cut before it reaches the mark.
    Rect clip{at.x + sel.padding[0], at.y + sel.padding[1], std::max(0.0f, at.w - 2 * sel.padding[0] - 14), inner_h};
    float h = line_height(r, 0, sel.font_size);
    float y = clip.y + (inner_h - h) / 2;
    push_clip(r, clip);
    draw_text(r, shown, 0, clip.x, y + text_ascent(r, 0, sel.font_size), empty ? sel.color_placeholder : sel.color_fg,
              sel.font_size);
    pop_clip(r);
    draw_chevron(r, at.x + at.w - sel.padding[0] - 8, at.y + (at.h - 4) / 2, sel.color_caret);
}

// The focus frame is four bars around the text, because draw_focus_ring would fill over the label
// already drawn.
void draw_link(Renderer& r, const View_Link& l, Rect at) {
    record(r, l.id, at);
    Color c = l.hover || l.focused ? l.color_hover : l.color;
    float asc = text_ascent(r, 0, l.font_size);
    draw_text(r, l.label, 0, at.x, at.y + asc, c, l.font_size);
    Text_Extent e = measure_text(r, l.label, 0, l.font_size);
    if (l.focused) {
        // The top and bottom bars reach 2 past each end and own the corners; the side bars cover
        // just the text height between them.
        draw_rect(r, {at.x - 2, at.y - 2, e.w + 4, 2}, l.color_focus, 0);
        draw_rect(r, {at.x - 2, at.y + e.h, e.w + 4, 2}, l.color_focus, 0);
        draw_rect(r, {at.x - 2, at.y, 2, e.h}, l.color_focus, 0);
        draw_rect(r, {at.x + e.w, at.y, 2, e.h}, l.color_focus, 0);
    }
    // Two below the baseline, but held to the last pixel row of the text. With ascent 12 and
    // height 14 the line goes at 13, not 14.
    if (l.underline) draw_rect(r, {at.x, std::min(at.y + asc + 2, at.y + e.h - 1), e.w, 1}, c, 0);
}

// Draws lines that were laid out beforehand: each segment names a span and a byte range in it,
// with its x offset and width. Selection offsets count bytes over all spans joined, so they are
// compared after adding the span's start.
void draw_rich_text(Renderer& r, const View_Rich_Text& t, Rect at) {
    bool selecting = t.selectable && t.sel_start != t.sel_end;
    std::size_t lo = std::size_t(std::max(0, std::min(t.sel_start, t.sel_end)));
    std::size_t hi = std::size_t(std::max(0, std::max(t.sel_start, t.sel_end)));
    if (t.selectable && t.id != 0) record(r, t.id, at);
    // Where each span starts in the texts laid end to end.
    std::vector<std::size_t> span_start(t.spans.size() + 1, 0);
    // Spans of 6 and 5 bytes start at 0 and 6, with 11 as the end. Selecting 4 to 8 then marks
    // bytes 4 to 6 of the first span and 0 to 2 of the second.
    for (std::size_t i = 0; i < t.spans.size(); ++i) span_start[i + 1] = span_start[i] + t.spans[i].str.size();
    std::vector<Link_Rect> links;
    float y = at.y;
    for (const Rich_Line& line : t.lines) {
        float baseline = y + line.ascent;
        for (const Rich_Segment& seg : line.segments) {
            // Segments and spans are separate lists and may disagree: an unknown span is skipped,
            // and byte ranges are cut to the text. b0 is limited first so that it is a valid lower
            // bound for b1.
            if (seg.span_idx >= t.spans.size()) continue;
            const Text_Span& sp = t.spans[seg.span_idx];
            std::size_t b0 = std::min(seg.byte_start, sp.str.size()), b1 = std::clamp(seg.byte_end, b0, sp.str.size());
            std::string_view text = std::string_view(sp.str).substr(b0, b1 - b0);
            float x = at.x + seg.x_offset;
            Font face = styled_face(r, sp.font, sp.weight, sp.italic, t.font);
            // The first positive size wins: the span's, then the view's, then 14. In the same way
            // a span colour with alpha 0 counts as unset and falls back to the view's base colour.
            float size = sp.size > 0 ? sp.size : t.size > 0 ? t.size : 14;
            Color color = sp.color[3] != 0 ? sp.color : t.base;
            // Within a segment the order is background, selection, text, then rules, so the
            // selection stays visible over a span's background and the text over both.
            if (sp.bg[3] > 0) draw_rect(r, {x - 3, y - 1, seg.width + 6, line.height + 2}, sp.bg, 3);
            std::size_t g0 = span_start[seg.span_idx] + b0, g1 = g0 + text.size();
            // Both ranges are half-open: a selection that ends exactly where the segment starts
            // does not touch it.
            if (selecting && g0 < hi && lo < g1) {
                float x0 = measure_text(r, text.substr(0, std::max(lo, g0) - g0), face, size).w;
                float x1 = measure_text(r, text.substr(0, std::min(hi, g1) - g0), face, size).w;
                draw_rect(r, {x + x0, y, x1 - x0, line.height}, t.color_selection, 0);
            }
            draw_text(r, text, face, x, baseline, color, size);
            if (sp.underline) draw_rect(r, {x, baseline + 2, seg.width, 1}, color, 0);
            if (sp.strike) draw_rect(r, {x, baseline - 0.38f * line.ascent, seg.width, 1}, color, 0);
            // A link broken over several segments or lines yields one rectangle for each, all
            // carrying the same target.
            if (!sp.link.empty()) links.push_back({{x, y, seg.width, line.height}, sp.link});
        }
        y += line.height;
    }
    // Link rectangles are stored under the view's id, so a text with id 0 draws its links without
    // registering them.
    if (Widget_Store* s = store_of(r); s && t.id != 0) link_rects_stamp(*s, t.id, std::move(links));
}

// The track is inset by the thumb radius at both ends, so the thumb stays inside the box at either
// extreme. With width 120 and radius 10 the track is 100 long, and 25 out of 0 to 100 puts the
// centre at 35.
void draw_slider(Renderer& r, const View_Slider& s, Rect at) {
    record(r, s.id, at);
    float tx = at.x + s.thumb_r, ty = at.y + (at.h - s.track_h) / 2, tw = std::max(1.0f, at.w - 2 * s.thumb_r);
    draw_rect(r, {tx, ty, tw, s.track_h}, s.color_track, s.track_h / 2);
    // An empty or reversed range counts as 0 and avoids the division; a value outside the range is
    // clamped to an end.
    float f = s.max_value > s.min_value ? (s.value - s.min_value) / (s.max_value - s.min_value) : 0;
    f = std::clamp(f, 0.0f, 1.0f);
    if (f > 0) draw_rect(r, {tx, ty, tw * f, s.track_h}, s.color_fill, s.track_h / 2);
    std::array<float, 2> c{tx + tw * f, ty + s.track_h / 2};
    // Discs are stacked from large to small and each hides the middle of the last. Radius 8 gives
    // 11, 8 and 6: a 3 pixel focus ring, a 2 pixel rim and the thumb's face.
    if (s.focused) draw_disc(r, c, s.thumb_r + 3, s.color_focus);
    draw_disc(r, c, s.thumb_r, s.color_fill);
    draw_disc(r, c, std::max(1.0f, s.thumb_r - 2), s.color_thumb);
}

// Works out the offset that is really used, writes it back to the widget state, draws the content
// shifted up by it, and adds a bar when the content is taller than the view.
void draw_scroll(Renderer& r, const View_Scroll& s, Rect at) {
    Rect v = sized(s.size, at);
    record(r, s.id, v);
    std::array<float, 2> cs = s.content ? view_size(r, *s.content) : std::array<float, 2>{};
    float max_scroll = std::max(0.0f, cs[1] - v.h);
    // Kept between 0 and the overflow, so an offset left from longer content comes back into range
    // once the content shrinks.
    float offset = std::min(max_scroll, std::max(0.0f, s.offset_y));
    float scale = r.cur && r.cur->sizes.scale > 0 ? r.cur->sizes.scale : 1;
    // Rounded down to a multiple of 1/scale, so content moves by whole device pixels. At scale 1.5
    // an offset of 10.5 becomes 15.75, then 15, then 10.
    offset = std::floor(offset * scale) / scale;
    if (Widget_Store* st = store_of(r)) {
        Widget_State& ws = st->states[s.id];
        ws.scroll_y = offset;
        ws.content_h = cs[1];
        // Views whose content fits are not listed, so the list holds just those that can scroll.
        if (max_scroll > 0) st->scroll_rects.push_back({s.id, v});
    }
    push_clip(r, v);
    if (s.content) {
        float w = std::max(v.w, cs[0]);
        // Ten pixels are kept free for the bar at rest, 8 wide with a margin of 2. The bar grows
        // to 12 when hovered or dragged and then overlaps the content, which keeps its width.
        if (max_scroll > 0 && w > 10) w -= 10;
        render_view(r, *s.content, {v.x, v.y - offset, w, cs[1]});
    }
    pop_clip(r);
    // Past this point max_scroll is positive, so the divisions below by the content height and by
    // max_scroll are sound.
    if (max_scroll <= 0) return;
    float b = s.hover_thumb || s.dragging ? 12 : 8;
    Rect track{v.x + v.w - b - 2, v.y + 2, b, v.h - 4};
    draw_rect(r, track, s.track_color, b / 2);
    // The thumb's share of the track is the view's share of the content, at least 16 but no longer
    // than the track. A view of 204 over content of 408 has a track of 200 and a thumb of 100.
    float th = std::min(v.h - 4, std::max(16.0f, (v.h - 4) * v.h / cs[1]));
    Color thumb = s.dragging      ? color_tint(s.thumb_color, 0.25f)
                  : s.hover_thumb ? color_tint(s.thumb_color, 0.12f)
                                  : s.thumb_color;
    // The offset is scaled to the track left over by the thumb, so the thumb meets the end at full
    // scroll. In that example an offset of 102 out of 204 puts it 50 down.
    draw_rect(r, {track.x, v.y + 2 + (offset / max_scroll) * (v.h - 4 - th), b, th}, thumb, b / 2);
}

void draw_text_input(Renderer& r, const View_Text_Input& t, Rect at) {
    record(r, t.id, at);
    draw_rect(r, at, t.color_bg, t.radius);
    // The idle border needs all three: no focus, valid input and an idle colour that is not fully
    // transparent. Otherwise the main border colour is used.
    Color border = t.focused || t.invalid || t.color_border_idle[3] == 0 ? t.color_border : t.color_border_idle;
    outline(r, at, border);
    float iw = at.w - 2 * t.padding[0], ih = at.h - 2 * t.padding[1];
    // By now the box is recorded and framed, so a field too small for text still appears and keeps
    // its recorded area.
    if (iw <= 0 || ih <= 0) return;
    Rect c{at.x + t.padding[0], at.y + t.padding[1], iw, ih};
    float h = line_height(r, t.font, t.font_size), asc = text_ascent(r, t.font, t.font_size);
    // The placeholder gives way on focus unless placeholder_focused is set. The advances below are
    // those of the real text either way, so the caret does not follow the placeholder.
    bool placeholder = (!t.focused || t.placeholder_focused) && t.text.empty();
    std::string_view shown = placeholder ? std::string_view(t.placeholder) : std::string_view(t.text);
    auto len = int(t.text.size());
    // Both are byte offsets that index the advances, so they are clamped in case the text has
    // become shorter than they assume.
    int cur = std::clamp(t.cursor_pos, 0, len), anchor = std::clamp(t.selection_anchor, 0, len);
    std::vector<float> adv = text_line_advances(r, t.text, t.font, t.font_size);
    // The line slides left so that the caret stays in the box.
    float slide = t.focused ? std::max(0.0f, adv[std::size_t(cur)] - iw + 2) : 0;
    float y = c.y + (ih - h) / 2, x = c.x - slide;
    push_clip(r, c);
    // The selection goes under the text and the caret over it, and both appear only with focus.
    if (t.focused && cur != anchor) {
        float x0 = adv[std::size_t(std::min(cur, anchor))], x1 = adv[std::size_t(std::max(cur, anchor))];
        draw_rect(r, {x + x0, y, x1 - x0, h}, t.color_selection, 0);
    }
    draw_text(r, shown, t.font, x, y + asc, placeholder ? t.color_placeholder : t.color_fg, t.font_size);
    if (t.focused) draw_rect(r, {x + (cur >= 1 ? adv[std::size_t(cur)] : 0), y, 1.5f, h}, t.color_caret, 0);
    pop_clip(r);
}

// The child is drawn in place and its box recorded whether or not the tip shows. The tip is queued
// as a layer, so views drawn later in the tree do not cover it.
void draw_tooltip(Renderer& r, const View_Tooltip& t, Rect at) {
    if (t.child) render_view(r, *t.child, at);
    record(r, t.id, at);
    if (!t.show || t.text.empty()) return;
    std::vector<std::string_view> lines;
    // Splits at newlines into views of the text, keeping empty lines: "a\n" gives "a" and an empty
    // line, which still adds its height.
    for (std::size_t start = 0;;) {
        std::size_t nl = t.text.find('\n', start);
        lines.push_back(std::string_view(t.text).substr(start, nl == std::string::npos ? nl : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    float lh = line_height(r, 0, t.font_size), w = 0;
    for (auto l : lines) w = std::max(w, measure_text(r, l, 0, t.font_size).w);
    std::array<float, 2> box{w + 2 * t.padding[0], float(lines.size()) * lh + 2 * t.padding[1]}, fb = frame_size(r);
    float y = at.y + at.h + 4;
    // Moves above the child only if it would pass the bottom and fits above. In a frame 600 high,
    // a child at 570 of height 20 puts a tip of 30 at 594, which overruns, so it goes to 536.
    if (y + box[1] > fb[1] && at.y - box[1] - 4 >= 0) y = at.y - box[1] - 4;
    float x = at.x + (at.w - box[0]) / 2;
    // The right edge is corrected before the left, so a tip wider than the frame starts at 0 and
    // loses its right end.
    if (x + box[0] > fb[0]) x = fb[0] - box[0];
    x = std::max(0.0f, x);
    View_Stack panel{.direction = Stack_Direction::Column,
                     .width = box[0],
                     .height = box[1],
                     .main_align = Main_Align::Center,
                     .cross_align = Cross_Align::Center,
                     .bg = t.color_bg,
                     .radius = t.radius};
    // Each line is copied into its own string, because the layer is drawn later and must not
    // depend on the tooltip view still existing.
    for (auto l : lines)
        panel.children.push_back(View{View_Text{.str = std::string(l), .color = t.color_fg, .size = t.font_size}});
    // A negative shadow means unset and takes the corner radius; 0 turns the shadow off.
    queue_layer(r, {{x, y}, box, View{std::move(panel)}, t.shadow >= 0 ? t.shadow : t.radius, 1});
}

// Queues two layers, the scrim and then the panel, so later layers such as an open list end up
// above both. The width is settled before the height, because wrapped content gets taller as it
// gets narrower.
void draw_dialog(Renderer& r, const View_Dialog& d) {
    if (!d.open || !r.cur) return;
    std::array<float, 2> fb = frame_size(r);
    r.cur->overlays.clear();  // layers queued before the dialog go under its scrim: dropped
    // The stored rectangles belong to the layers just dropped, so they go too.
    if (Widget_Store* s = store_of(r)) s->overlay_rects.clear();
    r.cur->overlays.push_back({{0, 0}, fb, View{View_Rect{.size = fb, .color = d.color_scrim}}, 0, 1});
    // When a `measure` view is given it is used for the size alone; the panel still shows `child`.
    const View* content = d.measure ? d.measure.get() : d.child.get();
    float q = d.padding, cw = content ? view_size(r, *content)[0] : 0;
    // An explicit width wins over content plus padding, then come the limits. Content 500 with
    // padding 24 asks for 548; a maximum of 480 cuts it to 480, which leaves 432 inside and puts
    // the panel at x 160 in a frame of 800. The frame limit keeps 8 clear on each side.
    float w = d.width > 0 ? d.width : cw + 2 * q;
    if (d.max_width > 0 && d.max_width < w) w = d.max_width;
    w = std::min(w, fb[0] - 16);
    float inner = std::max(0.0f, w - 2 * q);
    float h = std::min(fb[1] - 16, (content ? view_height_for_width(r, *content, inner) : 0) + 2 * q);
    Rect panel{(fb[0] - w) / 2, (fb[1] - h) / 2, w, h};
    if (Widget_Store* s = store_of(r)) {
        s->modal_rect = panel;
        record(r, d.id, panel);
    }
    View_Stack stack{.direction = Stack_Direction::Column,
                     .padding = q,
                     .width = w,
                     .height = h,
                     .cross_align = Cross_Align::Stretch,
                     .bg = d.color_bg,
                     .radius = d.radius};
    if (d.child) stack.children.push_back(*d.child);
    r.cur->overlays.push_back({{panel.x, panel.y}, {w, h}, View{std::move(stack)}, 8, 1});
}

// Places the child beside its anchor and queues it. A pinned overlay takes the anchor corner plus
// offset exactly, with no flipping and no fitting to the frame.
void draw_overlay(Renderer& r, const View_Overlay& o) {
    if (!o.child) return;
    std::array<float, 2> cs = view_size(r, *o.child), fb = frame_size(r);
    float x = o.anchor.x + o.offset[0], y = 0;
    if (o.pin) {
        y = o.anchor.y + o.offset[1];
    } else if (o.placement == Overlay_Placement::Below) {
        y = o.anchor.y + o.anchor.h + o.offset[1];
        // Flips to the other side when the preferred one overruns and the other has room. In a
        // frame 600 high, an anchor at 560 of height 20 with offset 4 puts a child of 100 at 584,
        // which would end at 684, so it moves to 456.
        if (y + cs[1] > fb[1] && o.anchor.y - cs[1] >= 0) y = o.anchor.y - cs[1] - o.offset[1];
    } else {
        y = o.anchor.y - cs[1] - o.offset[1];
        if (y < 0 && o.anchor.y + o.anchor.h + cs[1] <= fb[1]) y = o.anchor.y + o.anchor.h + o.offset[1];
    }
    if (!o.pin) {
        // The far edges are corrected first and the near ones last, so a child larger than the
        // frame shows its top left part.
        if (x + cs[0] > fb[0]) x = fb[0] - cs[0];
        if (y + cs[1] > fb[1]) y = fb[1] - cs[1];
        x = std::max(0.0f, x);
        y = std::max(0.0f, y);
    }
    // An opacity of exactly 0 counts as unset and becomes 1.
    queue_layer(r, {{x, y}, cs, *o.child, o.no_shadow ? 0.0f : 8.0f, o.opacity == 0 ? 1 : o.opacity});
}

void draw_toast(Renderer& r, const View_Toast& t) {
    if (!t.visible || !t.child) return;
    std::array<float, 2> cs = view_size(r, *t.child), fb = frame_size(r);
    // Only the width is limited to the frame less both margins; the height is the child's own. In
    // a frame of 400 with margin 16, a child of 500 is cut to 368.
    float m = t.margin, w = std::min(cs[0], std::max(0.0f, fb[0] - 2 * m));
    float x = m, y = m;
    switch (t.anchor) {
        case Toast_Anchor::Top_Left:
            break;
        case Toast_Anchor::Top_Center:
            x = (fb[0] - w) / 2;
            break;
        case Toast_Anchor::Top_Right:
            x = fb[0] - w - m;
            break;
        case Toast_Anchor::Bottom_Left:
            y = fb[1] - cs[1] - m;
            break;
        case Toast_Anchor::Bottom_Center:
            x = (fb[0] - w) / 2;
            y = fb[1] - cs[1] - m;
            break;
        case Toast_Anchor::Bottom_Right:
            x = fb[0] - w - m;
            y = fb[1] - cs[1] - m;
            break;
    }
    queue_layer(r, {{x, y}, {w, cs[1]}, *t.child, 8, 1});
}

// Both panes are drawn first and the divider line last, using the size of the first pane to find
// the gap between them.
void draw_split(Renderer& r, const View_Split& sp, Rect at) {
    record(r, sp.id, at);
    auto panes = split_panes(sp, at);
    bool column = sp.direction == Stack_Direction::Column;
    if (!column && sp.direction != Stack_Direction::Row) return;
    if (sp.first) render_view(r, *sp.first, panes[0]);
    if (sp.second) render_view(r, *sp.second, panes[1]);
    Color c = sp.pressed ? sp.color_divider_pressed : sp.hover ? sp.color_divider_hover : sp.color_divider;
    // The line stops 8 short of each end when the split is at least 24 across. Below that it
    // shrinks towards a stub of 8: at 20 the inset is 6, and at 8 or less it is 0.
    float cross = column ? at.w : at.h, inset = cross >= 24 ? 8 : std::max(0.0f, (cross - 8) / 2);
    float t = sp.divider_thickness;
    // The line is 2 thick and centred in the gap: a thickness of 8 puts it 3 in.
    if (column)
        draw_rect(r, {at.x + inset, at.y + panes[0].h + (t - 2) / 2, at.w - 2 * inset, 2}, c, 1);
    else
        draw_rect(r, {at.x + panes[0].w + (t - 2) / 2, at.y + inset, 2, at.h - 2 * inset}, c, 1);
}

}  // namespace

// Recursive: containers call back here with a box for each child. Parents paint before their
// children, so children end up on top. The branches are chosen at compile time for each view type,
// and a type without a branch draws nothing.
void render_view(Renderer& r, const View& v, Rect at) {
    std::visit(
        [&](const auto& rec) {
            using T = std::decay_t<decltype(rec)>;
            if constexpr (std::is_same_v<T, View_Rect>) {
                draw_rect(r, sized(rec.size, at), rec.color, rec.radius);
            } else if constexpr (std::is_same_v<T, View_Gradient_Rect>) {
                draw_gradient_rect(r, sized(rec.size, at), rec.c_tl, rec.c_tr, rec.c_br, rec.c_bl, rec.radius);
            } else if constexpr (std::is_same_v<T, View_Text>) {
                if (rec.selectable && rec.id != 0) record(r, rec.id, at);
                text_lines(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Stack>) {
                // The shadow comes before the background, which then covers its middle. A shadow
                // colour with alpha 0 means unset and gives black at 0.28.
                if (rec.shadow > 0)
                    draw_shadow(r, at, rec.radius, rec.shadow,
                                rec.shadow_color[3] == 0 ? Color{0, 0, 0, 0.28f} : rec.shadow_color, {0, rec.shadow_y});
                if (rec.bg[3] > 0) draw_rect(r, at, rec.bg, rec.radius);
                auto boxes = stack_layout(r, rec, at);
                // Boxes and children are matched by index, so the layout has to return them in
                // child order and no more of them than there are children.
                for (std::size_t i = 0; i < boxes.size(); ++i) render_view(r, rec.children[i], boxes[i]);
            } else if constexpr (std::is_same_v<T, View_Wrap_Row>) {
                if (rec.bg[3] > 0) draw_rect(r, at, rec.bg, rec.radius);
                auto boxes = wrap_row_layout(r, rec, at);
                for (std::size_t i = 0; i < boxes.size(); ++i) render_view(r, rec.children[i], boxes[i]);
            } else if constexpr (std::is_same_v<T, View_Clip>) {
                // Takes the size as given, unlike `sized`: a zero here is a zero-sized clip and
                // does not fall back to the box.
                Rect box = {at.x, at.y, rec.size[0], rec.size[1]};
                push_clip(r, box);
                if (rec.child) render_view(r, *rec.child, box);
                pop_clip(r);
            } else if constexpr (std::is_same_v<T, View_Flex> || std::is_same_v<T, View_Opacity>) {
                if (!rec.child) return;
                if constexpr (std::is_same_v<T, View_Opacity>) {
                    float& alpha = r.cur->sizes.alpha_multiplier;
                    float before = alpha;
                    // Multiplying makes nested opacities combine: 0.5 inside 0.5 draws at 0.25.
                    // The old value is put back so that siblings are not faded.
                    alpha *= std::clamp(rec.factor, 0.0f, 1.0f);
                    render_view(r, *rec.child, at);
                    alpha = before;
                } else {
                    render_view(r, *rec.child, at);
                }
            } else if constexpr (std::is_same_v<T, View_Zone>) {
                if (rec.child) render_view(r, *rec.child, at);
                record(r, rec.id, at);
            } else if constexpr (std::is_same_v<T, View_Button>) {
                draw_button(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Text_Input>) {
                draw_text_input(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Checkbox>) {
                draw_checkbox(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Radio>) {
                draw_radio(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Toggle>) {
                draw_toggle(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Select>) {
                draw_select(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Link>) {
                draw_link(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Deferred>) {
                // Built during drawing, once the box is known. The result is a temporary that
                // lives until this call returns, which is enough because queued layers hold views
                // of their own.
                if (rec.build) render_view(r, rec.build({at.w, at.h}), at);
            } else if constexpr (std::is_same_v<T, View_Rich_Text>) {
                draw_rich_text(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Slider>) {
                draw_slider(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Progress>) {
                float w = rec.width > 0 ? rec.width : at.w;
                draw_rect(r, {at.x, at.y, w, rec.height}, rec.color_bg, rec.radius);
                // A positive chip draws a moving piece and ignores `value`. Its ends are cut to
                // the bar: position 0.85 with length 0.3 on a bar of 200 covers 170 to 200, and
                // nothing is drawn once it is fully outside.
                if (rec.chip > 0) {
                    float a = std::max(0.0f, rec.chip_pos), b = std::min(1.0f, rec.chip_pos + rec.chip);
                    if (a < b) draw_rect(r, {at.x + a * w, at.y, (b - a) * w, rec.height}, rec.color_fill, rec.radius);
                } else {
                    draw_rect(r, {at.x, at.y, w * std::clamp(rec.value, 0.0f, 1.0f), rec.height}, rec.color_fill,
                              rec.radius);
                }
            } else if constexpr (std::is_same_v<T, View_Scroll>) {
                draw_scroll(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Overlay>) {
                draw_overlay(r, rec);
            } else if constexpr (std::is_same_v<T, View_Tooltip>) {
                draw_tooltip(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Dialog>) {
                draw_dialog(r, rec);
            } else if constexpr (std::is_same_v<T, View_Toast>) {
                draw_toast(r, rec);
            } else if constexpr (std::is_same_v<T, View_Split>) {
                draw_split(r, rec, at);
            } else if constexpr (std::is_same_v<T, View_Canvas>) {
                Rect box = sized(rec.size, at);
                // Without a callback there is nothing to draw, and the canvas is not recorded
                // either.
                if (!rec.draw) return;
                if (rec.id != 0) record(r, rec.id, box);
                push_clip(r, box);
                rec.draw(Canvas_Painter{&r, box});
                pop_clip(r);
            } else if constexpr (std::is_same_v<T, View_Image>) {
                Rect box = sized(rec.size, at);
                const Image_Entry* e = image_cache_get(r, rec.path);
                // An image that cannot be had shows as a magenta box of the same size, so the gap
                // is visible and the layout does not change.
                if (!e) {
                    draw_rect(r, box, {1, 0, 1, 1}, rec.radius);
                    return;
                }
                float radius = rec.radius;
                // The border is a filled rectangle beneath the image, which is then inset by the
                // border on every side. The radius shrinks by as much, so both curves stay
                // parallel.
                if (rec.border > 0 && rec.border_color[3] > 0) {
                    draw_rect(r, box, rec.border_color, radius);
                    box = {box.x + rec.border, box.y + rec.border, std::max(0.0f, box.w - 2 * rec.border),
                           std::max(0.0f, box.h - 2 * rec.border)};
                    radius = std::max(0.0f, radius - rec.border);
                }
                push_clip(r, box);
                batch_push_image(r, e->dset, {box.x, box.y}, {box.w, box.h}, {0, 0}, {1, 1}, rec.tint, radius);
                pop_clip(r);
            } else if constexpr (std::is_same_v<T, View_Spinner>) {
                std::array<float, 2> c{at.x + rec.size / 2, at.y + rec.size / 2};
                // The orbit is pulled in by one dot radius so that the dots touch the box without
                // leaving it: size 50 gives dots of radius 6 on an orbit of 19, reaching 25.
                float d = 0.12f * rec.size, o = rec.size / 2 - d;
                for (int i = 0; i < 8; ++i) {
                    // The dot's distance from the phase, wrapped into 0 to 1; alpha falls with the
                    // square of what remains. At phase 0.25 dot 2 has full alpha, dot 3 about
                    // 0.77, and dot 1, at -0.125 wrapped to 0.875, about 0.02.
                    float a = float(i) / 8, f = a - rec.phase;
                    f -= std::floor(f);
                    Color col = rec.color;
                    col[3] *= (1 - f) * (1 - f);
                    float ang = 2 * std::numbers::pi_v<float> * a;
                    draw_disc(r, {c[0] + o * std::cos(ang), c[1] + o * std::sin(ang)}, d, col);
                }
            }
        },
        v.v);
}

// Paints layers in queue order, so later ones cover earlier ones. The size is read again on each
// turn, so layers queued while one is drawn, such as a tooltip inside a dialog, are painted in
// this same pass.
void render_overlays(Renderer& r) {
    if (!r.cur) return;
    Window_Target* t = r.cur;
    for (std::size_t i = 0; i < t->overlays.size(); ++i) {
        Overlay_Entry e = t->overlays[i];  // a copy: drawing it may queue more
        // A fully transparent layer is skipped whole, so the controls in it record no boxes in
        // this pass.
        if (e.opacity <= 0) continue;
        float& alpha = t->sizes.alpha_multiplier;
        float before = alpha;
        // Set before the shadow is drawn, so the shadow fades together with the layer's content.
        alpha *= e.opacity;
        if (e.shadow_radius > 0)
            draw_shadow(r, {e.origin[0], e.origin[1], e.size[0], e.size[1]}, e.shadow_radius, 16, {0, 0, 0, 0.28f},
                        {0, 4});
        // Marks everything recorded during this call as being inside a layer. It is a counter, and
        // each increment must be matched by the decrement below.
        if (t->widgets) ++t->widgets->inside_overlay_depth;
        render_view(r, e.child, {e.origin[0], e.origin[1], e.size[0], e.size[1]});
        if (t->widgets) --t->widgets->inside_overlay_depth;
        t->sizes.alpha_multiplier = before;
    }
}

// Draws the dragged view under the pointer and ends the drag once the left button is up.
void render_drag_visual(Renderer& r, const Input& in) {
    if (!r.cur || !r.cur->widgets) return;
    Active_Drag& d = r.cur->widgets->drag;
    if (d.active && d.visual_valid && !d.promoted) {
        View visual = d.visual;  // a copy: the store's record may be emptied while it draws
        Size size = view_size(r, visual);
        std::array<float, 2> at{};
        for (int i = 0; i < 2; ++i) {
            // A grab offset that is not a number counts as 0 and puts the corner at the pointer.
            // Others are limited to the visual's size, so the pointer stays on it: a grab of 150
            // on a visual 100 wide becomes 100.
            float grab = std::isnan(d.grab_offset[i]) ? 0 : d.grab_offset[i];
            at[i] = in.mouse_pos[i] - std::clamp(grab, 0.0f, std::max(0.0f, size[i]));
        }
        render_view(r, visual, {at[0], at[1], size[0], size[1]});
    }
    // Last on purpose: the frame of the release still shows the visual. It stands outside the
    // block above, so drags that are promoted or have no visual end here as well.
    if (d.active && !in.mouse_buttons[std::size_t(Mouse_Button::Left)]) drag_end_store(*r.cur->widgets);
}

}  // namespace morrin

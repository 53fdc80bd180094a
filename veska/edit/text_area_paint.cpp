// Painting a text area: frame, placeholder, the visible blocks with their marks and
// selection, the preedit and word underlines, and the blinking caret.
#include <algorithm>
#include <cmath>

#include "veska/edit/text_area.hpp"
#include "veska/paint/paint.hpp"

namespace veska {

namespace {

struct Paint_Ctx {
    Tree& t;
    Node n;
    Text_Area_State& s;
    Layer& out;
    float o = 1, p = 1;
    Color text{}, muted{};
    float tx = 0, ty0 = 0;  // text origin: a document y becomes a screen y by adding ty0
};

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

std::int64_t disp_of(Paint_Ctx& c, std::int64_t b, std::int64_t off) {
    std::int64_t d = to_disp_plain(c.t, c.s, b, off);
    if (!c.s.pre.empty() && b == c.s.pre_block && off > c.s.pre_off) d += static_cast<std::int64_t>(c.s.pre.size());
    return d;
}

void paint_plain_text(Paint_Ctx& c, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    std::string_view text = area_text(t, s, b);
    if (text.empty()) return;
    std::vector<Colour_Run> runs = area_mark_tints(t, s, b);
    Cap_Result cap = area_cap(t, s, b);
    bool capped = cap.capped && !(!s.pre.empty() && b == s.pre_block);
    if (capped) {
        std::erase_if(runs, [&](const Colour_Run& r) { return r.start >= cap.cut; });
        for (Colour_Run& r : runs) r.end = std::min(r.end, cap.cut);
        runs.push_back({cap.cut, static_cast<std::int64_t>(text.size()), times_alpha(c.muted, c.o)});
    } else {
        for (Colour_Run& r : runs) r.color = times_alpha(r.color, c.p);
    }
    Color ink = times_alpha(c.text, c.o);
    if (runs.empty()) {
        c.out.cmds.push_back(text_cmd(c, {c.tx, y}, text, ink, s.wrap ? s.wrap_w : 0));
        return;
    }
    auto colour_at = [&](std::int64_t k) {
        for (const Colour_Run& r : runs)
            if (r.start <= k && k < r.end) return r.color;
        return ink;
    };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        for (std::int64_t a = sp.start; a < sp.end;) {
            Color col = colour_at(a);
            std::int64_t e = a + 1;
            while (e < sp.end && colour_at(e) == col) ++e;
            float x = span_x_disp(t, s, b, sp, a);
            for (const auto& r : span_ranges(t, s, b, sp, a, e)) x = std::min(x, r[0]);
            std::string_view piece = text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(e - a));
            c.out.cmds.push_back(text_cmd(c, {c.tx + x, y + static_cast<float>(i) * s.line_h}, piece, col, 0));
            a = e;
        }
    }
}

void paint_mark(Paint_Ctx& c, const Mark& m, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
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
        default: return;
    }
    col = times_alpha(col, c.t.paint_opacity);
    float L = c.s.line_h;
    std::int64_t s0 = b == lo.block ? disp_of(c, b, lo.off) : 0;
    std::int64_t e0 = b == hi.block ? disp_of(c, b, hi.off) : static_cast<std::int64_t>(area_text(c.t, c.s, b).size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        if (!(sp.start < e0 && s0 < sp.end)) continue;
        auto pairs = span_ranges(c.t, c.s, b, sp, std::max(sp.start, s0), std::min(e0, sp.end));
        if (pairs.empty()) continue;
        float left = c.tx + pairs.front()[0], right = c.tx + pairs.back()[1];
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

std::vector<Rect> selection_rects(Paint_Ctx& c, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
    std::vector<Rect> out;
    Text_Area_State& s = c.s;
    Pos lo = std::min(s.anchor, s.caret), hi = std::max(s.anchor, s.caret);
    if (lo == hi || b < lo.block || b > hi.block || spans.empty()) return out;
    std::int64_t sa = b == lo.block ? disp_of(c, b, lo.off) : 0;
    std::int64_t e = b == hi.block ? disp_of(c, b, hi.off)
                                   : static_cast<std::int64_t>(area_text(c.t, s, b).size()) + 1;
    float L = s.line_h;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::int64_t a = spans[i].start, z = spans[i].end;
        bool last = i + 1 == spans.size();
        if (a >= e) continue;
        if (sa >= z && !(b != hi.block && z == sa && last)) continue;
        bool cont = b != hi.block && z < e && last;
        float top = y + static_cast<float>(i) * L;
        Span_Bidi bd = span_bidi(c.t, s, b, spans[i]);
        if (bd.bidi) {
            for (const auto& r : span_ranges(c.t, s, b, spans[i], std::max(a, sa), std::min(e, z)))
                out.push_back({c.tx + r[0], top, std::max(r[1] - r[0], 2.0f), L});
            if (cont) out.push_back({c.tx + span_x_disp(c.t, s, b, spans[i], z), top, s.size * 0.3f, L});
        } else {
            float x0 = span_x_disp(c.t, s, b, spans[i], std::max(a, sa));
            float x1 = span_x_disp(c.t, s, b, spans[i], std::min(e, z)) + (cont ? s.size * 0.3f : 0);
            out.push_back({c.tx + x0, top, std::max(x1 - x0, 2.0f), L});
        }
    }
    return out;
}

void underline(Paint_Ctx& c, std::int64_t b, const std::vector<Block_Span>& spans, float y, std::int64_t from,
               std::int64_t to, float thick, Color col) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        if (!(sp.start < to && from < sp.end)) continue;
        for (const auto& r : span_ranges(c.t, c.s, b, sp, std::max(sp.start, from), std::min(sp.end, to)))
            c.out.cmds.push_back(Draw_Rect{
                .rect = {c.tx + r[0], y + static_cast<float>(i + 1) * c.s.line_h - 2, r[1] - r[0], thick},
                .color = col});
    }
}

}  // namespace

Blink caret_blink(const A11y_Prefs& prefs, bool reduce_motion, double blink_start, double now) {
    if (prefs.steady_caret || reduce_motion) return {true, 0};
    double T = prefs.caret_blink_ms > 0 ? std::clamp<double>(prefs.caret_blink_ms, 100, 5000) : 530;
    double S = prefs.caret_blink_timeout_ms > 0 ? std::max<double>(prefs.caret_blink_timeout_ms, 2 * T) : 10000;
    double e = std::max(now - blink_start, 0.0);
    if (e + 1 >= S) return {true, 0};
    auto k = static_cast<std::int64_t>(std::floor((e + 1) / T));
    double wake = std::min(blink_start + static_cast<double>(k + 1) * T, blink_start + S);
    return {k % 2 == 0, wake};
}

void paint_text_area(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Text_Area_State* sp = area_state(t, n);
    if (!sp) return;
    Text_Area_State& s = *sp;
    const Theme& th = t.theme;
    bool focused = nd.has(Node_Flag::Focused);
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
        float shift = area_measure_range(t, s, scroll.y, scroll.y + 2 * H);
        if (shift != 0 && sc) {
            sc->content.y = area_tops(t, s).back();
            sc->offset.y += shift;
            sc->offset.x = std::clamp(sc->offset.x, 0.0f, std::max(sc->content.x - sc->viewport.x, 0.0f));
            sc->offset.y = std::clamp(sc->offset.y, 0.0f, std::max(sc->content.y - sc->viewport.y, 0.0f));
            scroll = sc->offset;
        }
    }
    out.cmds.push_back(Draw_Clip_Push{{x0, abs.y + 1, W, abs.h - 2}});
    c.tx = x0 + G - scroll.x;
    c.ty0 = top - scroll.y;
    // Selected text in a pair that reads whatever the area's own colours are.
    Color highlight{};
    const Color selected = nd.style.bg[3] > 0 ? selection_pair(th, nd.style.bg, c.text, highlight)
                           : s.ink[3] > 0    ? selection_pair(th, std::nullopt, s.ink, highlight)
                                             : selection_pair(th, std::nullopt, std::nullopt, highlight);
    bool empty_doc = !s.doc || (s.doc->blocks.size() == 1 && s.doc->blocks[0].text.empty()) || s.doc->blocks.empty();
    if (empty_doc && !s.placeholder.empty() && s.pre.empty())
        out.cmds.push_back(text_cmd(c, {c.tx, c.ty0}, s.placeholder, times_alpha(c.muted, c.o), s.wrap_w));
    if (s.doc) {
        std::span<const float> tops = area_tops(t, s);
        auto nb = static_cast<std::int64_t>(tops.size()) - 1;
        auto first = std::max<std::int64_t>(
            (std::upper_bound(tops.begin(), tops.begin() + nb, scroll.y) - tops.begin()) - 1, 0);
        for (std::int64_t b = first; b < nb && tops[static_cast<std::size_t>(b)] < scroll.y + H; ++b) {
            std::vector<Block_Span> spans = block_spans(t, s, b);
            float y = c.ty0 + block_text_top(t, s, b);
            std::span<const std::int32_t> cand = area_marks_for(s, b);
            std::vector<std::int32_t> marks(cand.begin(), cand.end());
            for (std::int32_t j : marks)
                if (s.marks[static_cast<std::size_t>(j)].kind == Mark_Kind::Highlight)
                    paint_mark(c, s.marks[static_cast<std::size_t>(j)], b, spans, y);
            std::vector<Rect> sel;
            if (focused) sel = selection_rects(c, b, spans, y);
            std::size_t text_from = out.cmds.size();
            paint_plain_text(c, b, spans, y);
            if (!sel.empty()) selection_overpaint(t, out, text_from, out.cmds.size(), sel, highlight, selected);
            for (std::int32_t j : marks)
                if (s.marks[static_cast<std::size_t>(j)].kind != Mark_Kind::Highlight)
                    paint_mark(c, s.marks[static_cast<std::size_t>(j)], b, spans, y);
            if (!s.pre.empty() && b == s.pre_block) {
                std::int64_t d = to_disp_plain(t, s, b, s.pre_off);
                auto len = static_cast<std::int64_t>(s.pre.size());
                Color col = times_alpha(c.text, c.o);
                underline(c, b, spans, y, d, d + len, 1, col);
                if (s.pre_lo >= 0 && s.pre_lo < s.pre_hi)
                    underline(c, b, spans, y, d + std::min(s.pre_lo, len), d + std::min(s.pre_hi, len), 2, col);
            }
        }
        if (s.word_hl.on && s.word_hl.block >= 0 && s.word_hl.block < nb) {
            std::int64_t l0 = 0, l1 = 0;
            Block_Span sp0, sp1;
            float xa = caret_line(t, s, s.word_hl.block, s.word_hl.lo, l0, sp0);
            float xb = caret_line(t, s, s.word_hl.block, s.word_hl.hi, l1, sp1);
            if (l0 == l1) {
                float y = c.ty0 + block_text_top(t, s, s.word_hl.block) + static_cast<float>(l0 + 1) * s.line_h - 3;
                out.cmds.push_back(
                    Draw_Rect{.rect = {c.tx + xa, y, xb - xa, 1}, .color = times_alpha(th.color.accent_text, c.p)});
            }
        }
        if (active) {
            if (!s.was_focused) s.blink_start = t.now_ms;
            if (t.now_ms < s.blink_start) s.blink_start = t.now_ms;
            Blink bl = caret_blink(t.a11y, th.motion.reduce, s.blink_start, t.now_ms);
            if (bl.wake_ms > 0) wake_at(t, n, bl.wake_ms, true);
            std::int64_t line = 0;
            Block_Span span;
            float x = caret_line(t, s, s.caret.block, s.caret.off, line, span);
            float y = c.ty0 + block_text_top(t, s, s.caret.block) + static_cast<float>(line) * s.line_h;
            if (bl.visible)
                out.cmds.push_back(
                    Draw_Rect{.rect = {c.tx + x, y, 1, s.line_h}, .color = times_alpha(c.text, c.p)});
        }
    }
    out.cmds.push_back(Draw_Clip_Pop{});
    s.was_focused = active;
}

}  // namespace veska

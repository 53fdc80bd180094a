// Code-mode painting of a text area: the caret line's band, the line-number gutter, syntax
// colours from tokenizer states kept per block and repaired incrementally, blank markers
// and the bracket matching the one at the caret.
#include <algorithm>
#include <string>

#include "veska/edit/text_area.hpp"
#include "veska/paint/paint.hpp"

namespace veska {

namespace {

// Upper limit on the blocks code_bracket_match looks through, counting the caret's own, so an
// unmatched bracket in a long document does not scan all of it at every paint.
constexpr std::int64_t bracket_blocks = 2000;

// The string goes through layer_keep because callers may pass short-lived text, such as the
// gutter's number string, which is gone before the draw list is used.
Draw_Text code_text(const Code_Paint& c, Vec2 pos, std::string_view str, Color color) {
    const Text_Area_State& s = c.s;
    return Draw_Text{.pos = pos,
                     .str = layer_keep(c.out, str),
                     .size = s.size,
                     .color = color,
                     .wrap_w = 0,
                     .weight = Font_Weight::Regular,
                     .mono = true,
                     .no_ligatures = !s.code.ligatures,
                     .tab = s.tab,
                     .align = Text_Align::Start,
                     .family = s.family};
}

// Falls back to the plain language, so callers may dereference the result without a null check.
const Language* lang_of(const Text_Area_State& s) {
    return s.code.lang ? s.code.lang : &LANG_PLAIN;
}

// The display offset just after the preedit when it lies before `off` in the block.
std::int64_t disp_at(Tree& t, Text_Area_State& s, std::int64_t b, std::int64_t off) {
    std::int64_t d = to_disp_plain(t, s, b, off);
    // The comparison is strict: an offset equal to pre_off stays in front of the preedit. With
    // pre_off 4 and a preedit of 3 bytes, offset 4 gets nothing added and offset 5 gets 3.
    if (!s.pre.empty() && b == s.pre_block && off > s.pre_off) d += static_cast<std::int64_t>(s.pre.size());
    return d;
}

}  // namespace

// Makes states[0] to states[upto] right. states[b] is the tokenizer state at the start of block b,
// states[n] the one after the last block, and state_stamps[b] identifies the text last walked
// there. Entries past states_known are not to be relied on.
void code_states_repair(Text_Area_State& s, std::int64_t upto) {
    if (!s.doc) return;
    Code_State& c = s.code;
    Document& doc = *s.doc;
    const auto n = static_cast<std::int64_t>(doc.blocks.size());
    upto = std::clamp<std::int64_t>(upto, 0, n);
    bool stale = !c.states_valid || c.states_version != doc.version ||
                 static_cast<std::int64_t>(c.state_stamps.size()) != n ||
                 static_cast<std::int64_t>(c.states.size()) != n + 1;
    // Still fresh and known far enough, so repeated calls while painting cost nothing.
    if (!stale && c.states_known >= upto) return;
    // Lines that carry no state need no walk (a big plain text opens without one).
    if (!carries_state(*lang_of(s))) {
        c.states.assign(static_cast<std::size_t>(n + 1), 0);
        c.state_stamps.assign(static_cast<std::size_t>(n), 0);
        c.states_valid = true;
        c.states_version = doc.version;
        c.states_known = n;
        return;
    }
    std::int64_t first = 0;
    std::uint32_t start = 0;
    // Blocks from here on kept their stamps and moved with their stored states; the walk
    // may stop there only, and only where the stored states were known (to `known`).
    // Unchanged blocks between two edits sit at stale places.
    std::int64_t settled = n, known = -1;
    // Here settled stays n and known stays -1, so the shortcut in the walk cannot apply and each
    // block is tokenized up to upto.
    if (!stale) {
        first = c.states_known;  // the walk goes on where it stopped
        start = c.states[static_cast<std::size_t>(first)];
    } else if (c.states_valid && n >= 1 && c.state_stamps.size() + 1 == c.states.size()) {
        const auto p = static_cast<std::int64_t>(c.state_stamps.size());
        std::int64_t prefix = 0;
        // Compares old stamps with the document and gives the unchanged blocks at the front
        // (prefix) and at the end (q).
        std::int64_t q = stamp_span(doc, c.states_version, c.state_stamps, n, prefix);
        const std::int64_t was_known = std::clamp<std::int64_t>(c.states_known, 0, p);
        // The state after the unchanged prefix (or where the last walk stopped, when that
        // came first), before the suffix moves over its place.
        first = std::min(prefix, was_known);
        start = c.states[static_cast<std::size_t>(first)];
        // states has one entry more than state_stamps. Its final entry is set aside so that both
        // arrays can be realigned with the same counts, then put back.
        std::uint32_t last = c.states.back();
        c.states.pop_back();
        block_realign(c.states, p, n, q);
        block_realign(c.state_stamps, p, n, q);
        c.states.push_back(last);
        settled = n - q;
        // For example, 100 blocks known to 60 and 3 new blocks put in before block 10 give prefix
        // 10, q 90, settled 13 and known 63. The walk tokenizes blocks 10 to 12 and may rejoin the
        // stored states at 13.
        known = was_known + (n - p);  // where the moved suffix's known states end now
    } else {
        c.states.assign(static_cast<std::size_t>(n + 1), 0);
        c.state_stamps.assign(static_cast<std::size_t>(n), 0);
    }
    c.states_valid = true;
    c.states_version = doc.version;
    if (first >= n) {
        // The state after the kept blocks replaces the old end state that was pushed back above.
        c.states[static_cast<std::size_t>(n)] = start;  // blocks were only taken off the end
        c.states_known = n;
        return;
    }
    std::uint32_t st = start;
    std::vector<Token> scratch;
    for (std::int64_t b = first; b < n; ++b) {
        auto k = static_cast<std::size_t>(b);
        std::uint64_t stamp = block_stamp(&doc, &doc.blocks[k]);
        // An unchanged block entered with the same state yields the same states for the unchanged
        // blocks after it, so the walk can jump to known. Both the stamp and the state must agree.
        if (b > first && b >= settled && b <= known && c.state_stamps[k] == stamp && c.states[k] == st) {
            // As it was, as far as the states were known.
            c.states_known = known;
            // upto is at most n, so when known equals n this returns and the indexing below stays
            // in range.
            if (known >= upto) return;
            b = known;
            k = static_cast<std::size_t>(b);
            st = c.states[k];
            stamp = block_stamp(&doc, &doc.blocks[k]);
            known = -1;
        }
        c.states[k] = st;
        c.state_stamps[k] = stamp;
        // While b is still within the moved known states, the walk goes on past upto to try to
        // rejoin them. Stopping there would lower states_known and discard them.
        if (b >= upto && b > known) {
            c.states_known = b;  // the rest is walked when it is asked for
            return;
        }
        scratch.clear();
        st = tokenize_line(lang_of(s), doc.blocks[k].text, st, scratch);
        ++c.tokenized;
    }
    c.states[static_cast<std::size_t>(n)] = st;
    c.states_known = n;
}

// Paints what lies beneath the text. When the gutter is drawn, it returns with a clip still
// pushed, which keeps later painting out of the gutter.
void code_paint_before(const Code_Paint& c) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    const Theme& th = t.theme;
    if (!s.doc) return;
    if (c.active) {
        std::int64_t line = 0;
        Block_Span span;
        caret_line(t, s, s.caret.block, s.caret.off, line, span);
        // The band covers one visual row: in a wrapped block, only the row holding the caret.
        float y = c.oy + block_text_top(t, s, s.caret.block) + static_cast<float>(line) * s.line_h;
        c.out.cmds.push_back(
            Draw_Rect{.rect = {c.x0, y, c.W, s.line_h}, .color = times_alpha(th.color.code.current_line, c.p)});
    }
    if (!s.code.gutter || c.G <= 0) return;
    Rect node = c.node;
    // With G at 50 the background covers 0 to 45, the separator 45 to 46, and the clip for the
    // text starts at 46.
    c.out.cmds.push_back(Draw_Rect{.rect = {c.x0, node.y + 1, c.G - 5, node.h - 2},
                                   .color = times_alpha(th.color.surface_variant, c.p)});
    c.out.cmds.push_back(Draw_Rect{.rect = {c.x0 + c.G - 5, node.y + 1, 1, node.h - 2},
                                   .color = times_alpha(th.color.outline_variant, c.p)});
    std::span<const float> tops = area_tops(t, s);
    auto nb = static_cast<std::int64_t>(tops.size()) - 1;
    // tops has one entry more than there are blocks, and that entry is left out of the search.
    // With tops 0, 20, 40, 60 and sy 25 the search lands on index 2 and one step back gives block
    // 1. The max covers a scroll offset above the first top.
    auto first =
        std::max<std::int64_t>((std::upper_bound(tops.begin(), tops.begin() + nb, c.sy) - tops.begin()) - 1, 0);
    for (std::int64_t b = first; b < nb && tops[static_cast<std::size_t>(b)] < c.sy + c.H; ++b) {
        std::string num = std::to_string(b + 1);
        bool here = c.active && b == s.caret.block;
        Draw_Text d = code_text(c, {c.x0 + 10, c.oy + block_text_top(t, s, b)}, num,
                                times_alpha(here ? th.color.code.gutter_current : th.color.code.gutter, c.p));
        d.no_ligatures = false;
        d.tab = 0;
        // Numbers are right-aligned in a box inset by 10 on the left and ending 10 short of G, so
        // digits line up as the numbers grow.
        d.align = Text_Align::End;
        d.box_w = c.G - 20;
        c.out.cmds.push_back(d);
    }
    float cx = c.x0 + c.G - 4;
    // The width is held at zero when the gutter is wider than the area.
    c.out.cmds.push_back(Draw_Clip_Push{{cx, node.y + 1, std::max(c.x0 + c.W - cx, 0.0f), node.h - 2}});
}

// Returns false, having painted nothing, when there is no language or document. Otherwise it
// tokenizes the block afresh and draws each row of it piece by piece.
bool code_paint_text(const Code_Paint& c, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    if (!s.code.lang || !s.doc) return false;
    // Must run before states[b] is read, since the entry may be out of date or not yet walked.
    code_states_repair(s, b);
    const Theme& th = t.theme;
    std::string_view text = area_text(t, s, b);
    const auto n = static_cast<std::int64_t>(text.size());
    std::uint32_t st = s.code.states[static_cast<std::size_t>(b)];
    std::vector<Token> tokens;
    Cap_Result cap = area_cap(t, s, b);
    // In a capped block only the text before the cut is tokenized. The remainder becomes one token
    // in the comment colour.
    if (cap.capped && cap.cut < n && !(!s.pre.empty() && b == s.pre_block)) {
        tokenize_line(s.code.lang, text.substr(0, static_cast<std::size_t>(cap.cut)), st, tokens);
        tokens.push_back({cap.cut, n, Token_Kind::Comment});
    } else {
        tokenize_line(s.code.lang, text, st, tokens);
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        float ly = y + static_cast<float>(i) * s.line_h;
        // Draws the part of a range that lies in this row. A token from 10 to 30 over rows 0 to 20
        // and 20 to 40 is drawn as 10 to 20 and then 20 to 30.
        auto draw = [&](std::int64_t from, std::int64_t to, Color col, bool blank_skip) {
            std::int64_t a = std::max(sp.start, from), z = std::min(to, sp.end);
            if (a >= z) return;
            std::string_view piece = text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(z - a));
            // Gaps made up of blanks alone leave nothing to see, so no draw command is spent on
            // them.
            if (blank_skip && piece.find_first_not_of(" \t") == std::string_view::npos) return;
            float x = span_x_disp(t, s, b, sp, a);
            c.out.cmds.push_back(code_text(c, {c.ox + x, ly}, piece, times_alpha(col, c.o)));
        };
        // End of the tokens drawn so far. Text between tokens and after the last one is drawn in
        // the ordinary text colour, so the tokenizer need not cover every byte.
        std::int64_t e = 0;
        for (const Token& tk : tokens) {
            draw(e, tk.start, th.color.on_surface, true);
            draw(tk.start, tk.end, token_color(th, tk.kind), false);
            e = std::max(e, tk.end);
        }
        draw(e, n, th.color.on_surface, true);
    }
    return true;
}

void code_paint_blanks(const Code_Paint& c, std::int64_t b, const std::vector<Block_Span>& spans, float y) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    if (!s.code.show_ws) return;
    std::string_view text = area_text(t, s, b);
    auto limit = static_cast<std::int64_t>(text.size());
    Cap_Result cap = area_cap(t, s, b);
    // Markers stop at the cut of a capped block, as what follows is not shown as ordinary text.
    if (cap.capped && !(!s.pre.empty() && b == s.pre_block)) limit = std::min(limit, cap.cut);
    Color col = times_alpha(t.theme.color.on_surface_muted, c.o * 0.55f);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Block_Span& sp = spans[i];
        // Going byte by byte is enough: in UTF-8 a space or tab byte is never part of a longer
        // character.
        for (std::int64_t k = sp.start; k < sp.end && k < limit; ++k) {
            char ch = text[static_cast<std::size_t>(k)];
            if (ch != ' ' && ch != '\t') continue;
            Draw_Text d = code_text(c, {c.ox + span_x_disp(t, s, b, sp, k), y + static_cast<float>(i) * s.line_h},
                                    ch == ' ' ? "·" : "→", col);
            d.tab = 0;
            c.out.cmds.push_back(d);
        }
    }
}

// Finds the partner by counting depth over raw bytes, so brackets within strings and comments
// count as well.
Bracket_Match code_bracket_match(const Text_Area_State& s) {
    Bracket_Match r;
    if (!s.doc || s.doc->blocks.empty()) return r;
    std::string_view brackets = lang_of(s)->brackets;
    if (brackets.empty()) return r;
    const Document& doc = *s.doc;
    Pos at = s.caret;
    // Gives -1 outside the text, so stepping left from offset 0 simply finds no bracket. The
    // unsigned cast keeps high bytes from turning negative.
    auto byte_at = [&](Pos p) -> int {
        if (p.block < 0 || p.block >= static_cast<std::int64_t>(doc.blocks.size())) return -1;
        const std::string& text = doc.blocks[static_cast<std::size_t>(p.block)].text;
        if (p.off < 0 || p.off >= static_cast<std::int64_t>(text.size())) return -1;
        return static_cast<unsigned char>(text[static_cast<std::size_t>(p.off)]);
    };
    auto is_bracket = [&](int ch) { return ch >= 0 && brackets.find(static_cast<char>(ch)) != std::string_view::npos; };
    // The bracket after the caret wins over the one before it.
    if (!is_bracket(byte_at(at))) {
        at.off -= 1;
        if (!is_bracket(byte_at(at))) return r;
    }
    char self = static_cast<char>(byte_at(at));
    std::size_t j = brackets.find(self);
    // The language lists brackets in pairs, opener first. In "()[]" the opener at index 2 looks
    // forward for index 3, and the closer at index 3 looks back for index 2.
    bool forward = j % 2 == 0;
    if (forward ? j + 1 >= brackets.size() : j == 0) return r;
    char other = brackets[forward ? j + 1 : j - 1];
    std::int64_t depth = 0;
    const auto nb = static_cast<std::int64_t>(doc.blocks.size());
    for (std::int64_t b = at.block, seen = 0; b >= 0 && b < nb && seen < bracket_blocks;
         b += forward ? 1 : -1, ++seen) {
        const std::string& text = doc.blocks[static_cast<std::size_t>(b)].text;
        const auto len = static_cast<std::int64_t>(text.size());
        // The scan begins on the bracket itself, which brings depth to 1. In "(a(b))" from offset
        // 0 the depth runs 1, 2, 1, 0 and the match is at 5. An empty block gives the backward
        // scan -1 and is passed over.
        std::int64_t k = b == at.block ? at.off : forward ? 0 : len - 1;
        for (; forward ? k < len : k >= 0; k += forward ? 1 : -1) {
            char ch = text[static_cast<std::size_t>(k)];
            if (ch == self)
                ++depth;
            else if (ch == other)
                --depth;
            if (depth == 0) {
                r.found = true;
                r.at = at;
                r.match = {b, k};
                return r;
            }
        }
    }
    return r;
}

void code_paint_brackets(const Code_Paint& c) {
    Tree& t = c.t;
    Text_Area_State& s = c.s;
    // A selection hides the match, as does an inactive area.
    if (!c.active || s.caret != s.anchor) return;
    Bracket_Match m = code_bracket_match(s);
    if (!m.found) return;
    const Theme& th = t.theme;
    for (Pos p : {m.at, m.match}) {
        std::int64_t line = 0;
        Block_Span span;
        float x0 = caret_line(t, s, p.block, p.off, line, span);
        // disp_at is used so that a preedit earlier in the line shifts the right edge too.
        float x1 = span_x_disp(t, s, p.block, span, disp_at(t, s, p.block, p.off + 1));
        float y = c.oy + block_text_top(t, s, p.block) + static_cast<float>(line) * s.line_h;
        // The box is at least one advance wide, even if the two measured edges nearly coincide.
        c.out.cmds.push_back(Draw_Rect{.rect = {c.ox + x0, y, std::max(x1 - x0, s.code.adv), s.line_h},
                                       .color = times_alpha(th.color.code.match, c.p),
                                       .radius = 2,
                                       .border_w = 1,
                                       .border = th.color.primary});
    }
}

}  // namespace veska

// Text area state: lookup, display text and offsets, the after-edit refresh, caret
// placement and change reports.
#include "veska/edit/text_area.hpp"

#include <algorithm>

#include "veska/edit/text_moves.hpp"

namespace veska {

void Text_Areas_Free::operator()(Text_Areas* p) const { delete p; }

Text_Areas::Text_Areas(Tree& t)
    : areas(t),
      on_change(t, Map_Phase::Forget),
      on_submit(t, Map_Phase::Forget),
      on_context(t, Map_Phase::Forget),
      on_word(t, Map_Phase::Forget),
      on_link(t, Map_Phase::Forget),
      on_ask(t, Map_Phase::Forget),
      ctl_of(t),
      scopes(t) {}

// Creates the shared state on first use, whereas area_state only looks and gives null when there
// is none.
Text_Areas& text_areas(Tree& t) {
    if (!t.text_areas) t.text_areas.reset(new Text_Areas(t));
    return *t.text_areas;
}

Text_Area_State* area_state(Tree& t, Node n) { return t.text_areas ? t.text_areas->areas.find(n) : nullptr; }

// Zero, negative and NaN values fail the comparison and give 1; positive ones are held to 0.5 to
// 4, so 0.2 becomes 0.5.
float spacing_factor(float spacing) { return spacing > 0 ? std::clamp(spacing, 0.5f, 4.0f) : 1.0f; }

void request_view(Tree& t, const char* why) {
    Text_Areas& ta = text_areas(t);
    // The first reason is kept while a request is pending; later calls do not replace it.
    if (!ta.view_wanted) ta.view_why = why;
    ta.view_wanted = true;
}

void text_area_state_destroy(Tree&, Text_Area_State& s) {
    for (Text* f : {&s.code.query, &s.code.goto_text, &s.code.replace_text}) std::fill(f->data, f->data + f->len, '\0');
    s = Text_Area_State{};
}

// Accepts the area itself or a control mapped to it through ctl_of. Callers must test ok, since n,
// d and s can be filled in for a disabled node too.
Area_Ref editor_area(Tree& t, Node n) {
    Area_Ref r;
    if (!t.text_areas) return r;
    if (const Node* area = t.text_areas->ctl_of.find(n)) n = *area;
    r.n = n;
    r.d = node_get(t, n);
    Text_Area_State* s = t.text_areas->areas.find(n);
    if (s && s->doc) r.s = s;
    r.ok = r.d && r.s && !r.d->has(Node_Flag::Disabled);
    return r;
}

Area_Ref focused_area(Tree& t) {
    Area_Ref r;
    r.n = t.focus;
    r.d = node_get(t, t.focus);
    r.s = area_state(t, t.focus);
    // Here s may be set without a document, unlike in editor_area, so ok is the test to rely on.
    r.ok = r.d && !r.d->has(Node_Flag::Disabled) && r.s && r.s->doc;
    return r;
}

void area_apply_flags(Tree& t, Node n, Node_Data& d, Text_Area_State& s) {
    d.put(Node_Flag::Scroll_H, !s.wrap);
    // The enum value is a bit position, not a mask; the other access states are left as they were.
    auto bit_ro = static_cast<std::uint16_t>(1u << static_cast<unsigned>(A11y_State::Readonly));
    d.access.states = s.readonly ? (d.access.states | bit_ro) : (d.access.states & ~bit_ro);
    mark_paint_dirty(t, n);
}

namespace {

}  // namespace

std::string_view area_text(Tree& t, Text_Area_State& s, std::int64_t block) {
    // The order matters: the line with pre text in it wins over the capped form, which wins over
    // the live and the stored text. Offsets are converted on the same basis in to_src.
    if (!s.pre.empty() && block == s.pre_block) return s.pre_line;
    Cap_Result cap = area_cap(t, s, block);
    if (cap.capped) return cap.text;
    if (!s.doc || block < 0 || block >= area_blocks(s)) return {};
    if (s.live) return area_live(t, s, block).text;
    return s.doc->blocks[static_cast<std::size_t>(block)].text;
}

// Leaves the pre text out of the result; to_src relies on that to find where it begins.
std::int64_t to_disp_plain(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t off) {
    Cap_Result cap = area_cap(t, s, block);
    if (cap.capped) return off > cap.cut ? static_cast<std::int64_t>(cap.text.size()) : off;
    if (s.live && s.doc && block >= 0 && block < area_blocks(s)) {
        // A source offset inside hidden markup shows just before the next visible byte.
        const std::vector<std::int64_t>& src = area_live(t, s, block).src;
        if (src.empty()) return 0;
        // src holds a source offset per display position and must be ascending for the search.
        // With src {2, 5}, offset 0 gives 0, offset 3 gives 1, and offset 9 is held to 1.
        auto at = std::lower_bound(src.begin(), src.end(), off) - src.begin();
        return std::min<std::int64_t>(at, std::ssize(src) - 1);
    }
    return off;
}

std::int64_t to_src(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t d) {
    if (!s.pre.empty() && block == s.pre_block) {
        std::int64_t p = to_disp_plain(t, s, block, s.pre_off);
        auto len = static_cast<std::int64_t>(s.pre.size());
        // Positions inside the pre text have no source of their own and map to its insertion
        // point. With p 4 and length 3, 5 and 6 give pre_off, while 7 becomes 4 and goes on
        // through the mapping below.
        if (d > p && d < p + len) return s.pre_off;
        if (d >= p + len) d -= len;
    }
    Cap_Result cap = area_cap(t, s, block);
    // Anything past the cut maps to the end of the full block, so a round trip through a capped
    // block does not restore offsets beyond the cut.
    if (cap.capped)
        return d > cap.cut ? static_cast<std::int64_t>(s.doc->blocks[static_cast<std::size_t>(block)].text.size()) : d;
    if (s.live && s.doc && block >= 0 && block < area_blocks(s)) {
        const std::vector<std::int64_t>& src = area_live(t, s, block).src;
        if (src.empty()) return d;
        return src[static_cast<std::size_t>(std::clamp<std::int64_t>(d, 0, std::ssize(src) - 1))];
    }
    return d;
}

// Expects caret and anchor to be final, as it derives the live range and the reveal position from
// them.
void area_touch(Tree& t, Node n, Text_Area_State& s) {
    s.blink_start = t.now_ms;
    mark_paint_dirty(t, n);
    if (s.live) {
        std::int64_t lo = std::min(s.caret.block, s.anchor.block), hi = std::max(s.caret.block, s.anchor.block);
        // A move that keeps the same first and last block needs a repaint only; a new range drops
        // the cached tops and asks for layout.
        if (lo != s.live_lo || hi != s.live_hi) {
            s.live_lo = lo;
            s.live_hi = hi;
            s.tops_valid = false;
            mark_layout_dirty(t, n);
        }
    }
    if (Scroll_State* sc = t.scrolls.find(n); sc && s.line_h > 0) {
        // After typing, the reveal is stored as a request instead of scrolling at once.
        if (s.typed_since_frame)
            s.reveal = {s.caret, Reveal_At::Nearest, true};
        else
            area_reveal_to(t, s, *sc, s.caret.block, s.caret.off, Reveal_At::Nearest);
    }
    if (s.code.on) code_describe_caret(t, n, s);
}

void area_move(Tree& t, Node n, Text_Area_State& s, std::int64_t block, std::int64_t off, bool extend,
               bool keep_goal) {
    Pos p{};
    // Without a document or blocks there is nothing to clamp against, so the default position is
    // used.
    if (s.doc && !s.doc->blocks.empty()) {
        p = pos_clamp(*s.doc, Pos{block, off});
    }
    s.caret = p;
    // When extending, the anchor stays and the selection runs from it to the new caret.
    if (!extend) s.anchor = p;
    // -1 marks that no goal column is held.
    if (!keep_goal) s.goal_x = -1;
    area_touch(t, n, s);
}

void area_changed(Ui& ui, Node n, Text_Area_State& s) {
    Text_Areas& ta = text_areas(ui.tree);
    request_view(ui.tree, "area_changed");
    if (const Handler<std::int64_t>* h = ta.on_change.find(n); h && s.doc) {
        const Node_Data* d = node_get(ui.tree, n);
        // The message carries the document version rather than the text, and tag 0 if the node is
        // gone. The view request above is made even without a handler.
        handler_deliver(*h, static_cast<std::int64_t>(s.doc->version), d ? d->tag : 0, ui.msgs, n);
    }
}

platform::Cursor area_word_cursor(Ui& ui, Node hovered, bool& wanted) {
    const Text_Area_State* s = area_state(ui.tree, hovered);
    // Tells the caller whether the returned cursor applies; the default cursor alone could not.
    wanted = s && s->word_hl.on;
    return wanted ? platform::Cursor::Pointer : platform::Cursor::Default;
}

}  // namespace veska

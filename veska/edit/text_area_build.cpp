// The text area builder and its measure procedure.
#include <algorithm>
#include <cmath>

#include "veska/tree/measure.hpp"
#include "veska/rich/rich_edit.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/input.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Until a text engine is ready the height is a guess from the size alone, so size 16 gives 20.
// Build and measure both ask again, so the real font height replaces the guess later.
float base_line_h(Tree& t, bool mono, Family_Id family, float size) {
    if (Text_Engine* e = ready_text_engine(t)) return text_line_height(*e, mono, family, size);
    return size * 1.25f;
}

// Forgets what was worked out from the former document, since most of it is filed by block index
// or version and means nothing for another text. The caret and anchor are left alone; `area_build`
// clamps them to the new document afterwards. A `value_version` of 0 makes that same build ask for
// a layout.
void rebind(Text_Area_State& s) {
    s.tops_valid = false;
    s.heights_version = 0;
    s.value_version = 0;
    s.live_lo = s.live_hi = 0;
    s.capped.clear();
    s.rich_cache.clear();
    s.live_cache.clear();
    s.live_fence.clear();
    s.fence_stamps.clear();
    s.live_fence_version = 0;
    s.table_cache.clear();
    s.image_blocks.clear();
    s.image_blocks_valid = false;
    s.tops_images = 0;
    s.cum_valid = false;
    s.rtl_known = false;
    s.widest_valid = false;
    s.code.match_valid = false;
    s.code.states_valid = false;
}

// The composition the input method keeps in `pre` is shown at the caret: the caret's
// display line with `pre` spliced in. A change of it relays out the area.
void take_preedit(Tree& t, Node n, Text_Area_State& s) {
    // With no composition, a layout is asked for only if one was showing before, so an idle area
    // pays nothing here on each build.
    if (s.pre.empty() || !s.doc || s.doc->blocks.empty()) {
        s.pre_runs.clear();
        if (!s.pre_line.empty()) {
            s.pre_line.clear();
            s.tops_valid = false;
            mark_layout_dirty(t, n);
        }
        return;
    }
    // `pre` has to stay empty until the line, the caret's display offset and the runs below have
    // all been fetched, and it is put back once the new runs are made.
    std::string keep = std::move(s.pre);  // the line is taken without the preedit
    s.pre.clear();
    std::string_view line = area_text(t, s, s.caret.block);
    // The caret's offset counts bytes of the source text, while the line is the displayed one, so
    // it is mapped first and then held inside the line for `substr`.
    auto d = static_cast<std::size_t>(
        std::clamp<std::int64_t>(to_disp_plain(t, s, s.caret.block, s.caret.off), 0, static_cast<std::int64_t>(line.size())));
    std::string spliced;
    spliced.reserve(line.size() + keep.size());
    spliced.append(line.substr(0, d)).append(keep).append(line.substr(d));
    // The composition takes the style of the run it falls in (the next one at a boundary).
    s.pre_runs.clear();
    const auto at = static_cast<std::int64_t>(d), grow = static_cast<std::int64_t>(keep.size());
    std::int64_t from = 0;
    // Run ends are byte offsets, so those past the caret grow by the composition's length. With
    // runs ending at 3 and 8, the caret at 5 and 2 composed bytes, the second run is split and the
    // ends become 3, 5 and 10. With the caret at 3 nothing is split, and the ends are 3 and 10.
    for (const Run& r : area_runs_plain(t, s, s.caret.block)) {
        if (from < at && at < r.end) s.pre_runs.push_back(Run{.end = at, .attrs = r.attrs, .href = r.href});
        s.pre_runs.push_back(r);
        if (r.end > at) s.pre_runs.back().end += grow;
        from = r.end;
    }
    if (!s.pre_runs.empty() && from == at) s.pre_runs.back().end += grow;  // at the line's end: the last run's
    s.pre = std::move(keep);
    // The place is compared as well as the text, because the same spliced line can come from
    // another block or offset.
    if (spliced != s.pre_line || s.pre_block != s.caret.block || s.pre_off != s.caret.off) {
        s.pre_line = std::move(spliced);
        s.pre_block = s.caret.block;
        s.pre_off = s.caret.off;
        s.tops_valid = false;
        s.cum_valid = false;
        mark_layout_dirty(t, n);
    }
}

// The editors' parts of input routing: clicks on their controls (completion rows,
// formatting controls, code bar buttons), the focus a press on them leaves, keys on the
// link bar's field, and their work after each batch of events.
void editor_hooks(Ui& ui) {
    // Called at the end of each `area_build`; it overwrites the same slots with the same
    // functions, so repeating it changes nothing.
    Input_Hooks& hk = input_of(ui).hooks;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Editor_Ctl)] = [](Ui& u, Node c) {
        // The first handler to take the click ends the chain, so completion rows come before
        // formatting controls, and those before the code bar.
        bool taken = complete_click(u, c) || rich_ctl_click(u, c) || code_bar_click(u, c);
        return taken ? Click_Claim::Taken : Click_Claim::Pass;
    };
    hk.keys[static_cast<std::size_t>(Key_Stage::Rich_Ctl)] = rich_ctl_key;
    // A press on a control that takes no focus (a completion row) leaves it with the area.
    hk.editor_owner = [](Ui& u, Node n) {
        const Text_Areas* ta = u.tree.text_areas.get();
        // Climbs from the pressed node through its parents, so a press on something nested inside
        // a control still finds the area that control was registered for. Without a registered
        // ancestor the answer is `no_node`.
        for (Node up = n; const Node_Data* d = node_get(u.tree, up); up = d->parent)
            if (const Node* area = ta ? ta->ctl_of.find(up) : nullptr) return *area;
        return no_node;
    };
    hk.after[static_cast<std::size_t>(After_Step::Editors)] = [](Ui& u) {
        complete_after_events(u);
        rich_toolbars_refresh(u.tree);
    };
}

}  // namespace

// Finds or makes the node, then brings its state in line with the options and the document. The
// order matters: the document is bound before the caret is clamped, the caret is clamped before
// the composition is spliced in at it, and the line height is known before the layout limits are
// derived from it.
Node area_build(Ui& ui, Document* doc, const Area_Options& opt, std::source_location loc) {
    Tree& t = ui.tree;
    Text_Areas& ta = text_areas(t);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, opt.key, loc, "text_area");
    Node n = r.n;
    Node_Data* d = node_get(t, n);
    if (!d) return n;
    // Wrapping and the minimum line count are taken from the options only here, as starting
    // values. Later builds do not reapply them, whereas `mono`, the size and the line limit are
    // compared each time.
    if (r.created || !ta.areas.contains(n)) {
        d->access.role = Role::Text_Input;
        d->access.states |= static_cast<std::uint16_t>(1u << static_cast<unsigned>(A11y_State::Focusable));
        d->set(Node_Flag::Clips);
        d->set(Node_Flag::Scroll_V);
        d->set(Node_Flag::Focusable);
        d->kind = Custom_Kind{.paint = paint_text_area, .measure = measure_text_area};
        Text_Area_State fresh;
        fresh.goal_x = -1;
        fresh.wrap = opt.def_wrap;
        fresh.mono = opt.mono;
        fresh.min_lines = opt.def_min_lines;
        ta.areas[n] = std::move(fresh);
        t.scrolls[n] = Scroll_State{};
        mark_layout_dirty(t, n);
    }
    Text_Area_State& s = ta.areas[n];
    if (s.max_lines != opt.max_lines || s.no_frame != opt.no_frame || s.size_set != opt.size) {
        s.max_lines = opt.max_lines;
        s.no_frame = opt.no_frame;
        s.size_set = opt.size;
        mark_layout_dirty(t, n);
    }
    // Marks last for one build: they are dropped here and must be added again after it. The
    // revision moves along so that an index made for the old marks can be recognised.
    s.marks.clear();
    ++s.marks_rev;
    if (s.mono != opt.mono) {
        s.mono = opt.mono;
        mark_layout_dirty(t, n);
    }
    area_apply_flags(t, n, *d, s);
    if (doc) document_ensure(doc);
    // The id is compared as well as the pointer, because a new document may lie at the address of
    // one that is gone. `document_ensure` therefore runs before the id is read.
    if (doc != s.doc || (doc && doc->id != s.doc_id)) {
        if (doc || s.doc) rebind(s);
        s.doc = doc;
        s.doc_id = doc ? doc->id : 0;
        mark_layout_dirty(t, n);
    }
    // Font size and line height.
    float size = t.theme.type.body.size;
    // Only an explicit size is scaled here; the theme's body size is used as it stands. A size of
    // 14 becomes 21 at scale 1.5 and 42 at scale 5, which is held to 3; a scale of 0 or less
    // counts as 1.
    if (s.size_set > 0) {
        float ts = t.a11y.text_scale <= 0 ? 1 : std::clamp(t.a11y.text_scale, 0.5f, 3.0f);
        size = s.size_set * std::clamp(ts, 0.5f, 3.0f);
    }
    if (s.font != opt.font) s.font = opt.font;
    s.spacing = std::max(opt.spacing, 0.0f);
    Family_Id family = 0;
    if (!s.font.empty() && t.text) family = text_family(*t.text, s.font);
    if (family != s.family) {
        s.family = family;
        s.tops_valid = false;
        mark_layout_dirty(t, n);
    }
    float line_h = base_line_h(t, s.mono, s.family, size) * spacing_factor(s.spacing);
    // The line height is checked on its own because it can change while the size does not, through
    // the spacing factor, the font or a text engine that has become ready.
    if (size != s.size || !std::isfinite(s.size) || line_h != s.line_h) {
        s.size = size;
        s.line_h = line_h;
        s.tops_valid = false;
        mark_layout_dirty(t, n);
    }
    if (s.placeholder != opt.placeholder) s.placeholder = opt.placeholder;
    if (s.doc && !s.doc->blocks.empty()) {
        // The document may have been edited elsewhere or exchanged since the last build, so both
        // ends of the selection are brought back inside it before anything uses them.
        s.caret = pos_clamp(*s.doc, s.caret);
        s.anchor = pos_clamp(*s.doc, s.anchor);
        // A differing version means the text changed since the last build, and 0 means this
        // document has not been seen by one yet.
        if (s.value_version != s.doc->version || s.value_version == 0) {
            s.value_version = s.doc->version;
            mark_layout_dirty(t, n);
        }
        d->access.has_value = true;
    }
    take_preedit(t, n, s);
    d->tag = opt.tag;
    set_name(t, n, opt.label.empty() ? opt.placeholder : opt.label);
    d->put(Node_Flag::Disabled, opt.disabled);
    auto bit_dis = static_cast<std::uint16_t>(1u << static_cast<unsigned>(A11y_State::Disabled));
    d->access.states = opt.disabled ? (d->access.states | bit_dis) : (d->access.states & ~bit_dis);

    const auto& sp = t.theme.space;
    float sm = sp[static_cast<std::size_t>(Space_Token::sm)], md = sp[static_cast<std::size_t>(Space_Token::md)];
    Layout_Props L;
    L.axis = Axis::Column;
    L.width = opt.width;
    L.height = opt.height;
    // The limit includes the top and bottom padding: 5 lines of 20 with a padding of 8 give 116. A
    // 0 sets no limit.
    L.max_h = s.max_lines >= 1 ? static_cast<float>(s.max_lines) * s.line_h + 2 * sm : 0;
    L.flex = opt.flex;
    L.padding = {sm, md, sm, md};
    set_layout(t, n, L);

    Style st = d->style;
    st.bg = s.no_frame ? Color{} : t.theme.color.surface_variant;
    st.radius = s.no_frame ? 0 : t.theme.radius.md;
    set_style(t, n, st);

    // The handlers are stored anew in every build, so they match the options just given. An empty
    // context handler is erased rather than stored, because having an entry at all is what marks
    // an area as taking context requests.
    ta.on_change[n] = opt.on_change;
    ta.on_submit[n] = opt.on_submit;
    if (!opt.on_context.empty())
        ta.on_context[n] = opt.on_context;
    else
        ta.on_context.erase(n);
    mark_paint_dirty(t, n);
    if (opt.focus) {
        // Focus is taken once for as long as the option stays set; otherwise every rebuild would
        // pull it back and throw the caret to the end of the text. Clearing the option arms it
        // again.
        if (!s.focus_asked) {
            Pos end{};
            if (s.doc && !s.doc->blocks.empty())
                end = {static_cast<std::int64_t>(s.doc->blocks.size()) - 1,
                       static_cast<std::int64_t>(s.doc->blocks.back().text.size())};
            s.caret = s.anchor = end;
            ta.focus_request = n;
            set_focus(t, n, false);
            s.focus_asked = true;
        }
    } else {
        s.focus_asked = false;
    }
    // Recorded after the focus step, which may have moved the caret.
    s.caret_built = s.caret;
    s.anchor_built = s.anchor;
    editor_hooks(ui);
    if (s.complete.open) complete_build(ui, n, s, loc);
    return n;
}

// These three settings override whatever the caller put in `opt`; the rest passes through.
Node text_area(Ui& ui, Document* doc, Area_Options opt, std::source_location loc) {
    opt.mono = false;
    opt.def_wrap = true;
    opt.def_min_lines = 3;
    return area_build(ui, doc, opt, loc);
}

namespace {

using Widest = decltype(Text_Area_State::widest_top);
// Byte length only approximates width in a proportional font, so several candidates are measured
// rather than just the longest.
constexpr std::size_t widest_measured = 8;

// Bytes stand in for width. In a monospace area each leading tab counts as `tab` columns, so two
// tabs and "ab" at tab width 4 give 10. Only the first 64 bytes are looked at for tabs, which
// bounds the extra work per block.
std::int64_t line_length(const Text_Area_State& s, const std::string& text) {
    auto len = static_cast<std::int64_t>(text.size());
    if (s.mono && s.tab > 1)
        for (std::size_t k = 0; k < text.size() && k < 64 && text[k] == '\t'; ++k) len += s.tab - 1;
    return len;
}

// Inserts into a list kept longest first, and a tie goes behind the entries already there. In a
// full list the last entry falls off, and a length no greater than that one is not taken.
void widest_offer(Widest& best, std::size_t& count, std::int64_t len, std::int64_t block) {
    std::size_t at = count;
    while (at > 0 && best[at - 1].first < len) --at;
    if (at >= best.size()) return;
    if (count < best.size()) ++count;
    for (std::size_t k = count - 1; k > at; --k) best[k] = best[k - 1];
    best[at] = {len, block};
}

// The blocks of greatest effective length, for the widest-line cache. After an edit the
// kept list stands for the blocks the edit left alone, shifted past it, so only the changed
// blocks are looked at, unless the edit shortened so many listed blocks that the measured
// ones may no longer be the longest, when every block is looked at again.
void widest_blocks(Text_Area_State& s, const Heights_Key& key) {
    const Block_List& blocks = s.doc->blocks;
    auto n = static_cast<std::int64_t>(blocks.size());
    Widest best{};
    std::size_t count = 0;
    Changed_Span c;
    if (s.widest_valid && s.widest_key == key && document_changed_since(*s.doc, s.widest_version, s.widest_blocks, c)) {
        std::int64_t old = s.widest_blocks;
        // Entries before the change keep their index, those in the unchanged tail shift, and those
        // between are dropped. If 100 blocks became 103 with `first` 10 and `tail` 80, listed
        // block 50 is now 53, old blocks 10 to 19 go, and the loop below offers 10 to 22 afresh.
        for (std::size_t i = 0; i < s.widest_count; ++i) {
            auto [len, b] = s.widest_top[i];
            if (b < c.first)
                widest_offer(best, count, len, b);
            else if (b >= old - c.tail)
                widest_offer(best, count, len, b + n - old);
        }
        for (std::int64_t b = c.first; b < n - c.tail; ++b)
            widest_offer(best, count, line_length(s, blocks[static_cast<std::size_t>(b)].text), b);
        s.blocks_visited += static_cast<std::uint64_t>(n - c.tail - c.first);
        // Blocks left out of the list were no longer than its last entry then; the measured
        // ones are right while as many blocks as long as that stand before them.
        bool full = s.widest_count == best.size();
        if (!full || (count >= widest_measured && best[widest_measured - 1].first >= s.widest_top.back().first)) {
            s.widest_top = best;
            s.widest_count = count;
            return;
        }
        // Resetting the count is enough to start over, as entries at or past it are not compared.
        count = 0;
    }
    for (std::size_t b = 0; b < blocks.size(); ++b)
        widest_offer(best, count, line_length(s, blocks[b].text), static_cast<std::int64_t>(b));
    s.blocks_visited += blocks.size();
    s.widest_top = best;
    s.widest_count = count;
}

float widest_line(Tree& t, Text_Area_State& s, const Heights_Key& key) {
    widest_blocks(s, key);
    // Set only after the call above, which needs the former count to relate the old list to the
    // edit. The caller stores the matching version and key.
    s.widest_blocks = static_cast<std::int64_t>(s.doc->blocks.size());
    float w = 0;
    for (std::size_t i = 0; i < std::min(s.widest_count, widest_measured); ++i)
        for (const Block_Span& sp : block_spans(t, s, s.widest_top[i].second)) w = std::max(w, sp.width + 2);
    return w;
}

}  // namespace

// Works out the wrap width, then the heights, then the area's own size, and writes the scroll
// extents as it goes. An unbounded width counts as 320.
Vec2 measure_text_area(Ui& ui, Node n, Constraints c) {
    Tree& t = ui.tree;
    Text_Area_State* sp = area_state(t, n);
    Node_Data* d = node_get(t, n);
    if (!sp || !d) return clamp_size({320, 60}, c.min, c.max);
    Text_Area_State& s = *sp;
    float avail = is_unbounded(c.max.x) ? 320 : c.max.x;
    float width = std::max(avail, c.min.x);
    s.line_h = base_line_h(t, s.mono, s.family, s.size) * spacing_factor(s.spacing);
    float gutter = 0;
    if (s.code.on) {
        Text_Engine* e = ready_text_engine(t);
        s.code.adv = e ? prefix_width(*e, "0", s.mono, s.tab, Font_Weight::Regular, s.size, false, s.family, false)
                       : s.size * 0.5f;
        if (s.code.gutter && s.doc) {
            std::int64_t digits = 1;
            for (std::uint64_t v = s.doc->blocks.size(); v >= 10; v /= 10) ++digits;
            s.code.gutter_w = s.code.adv * static_cast<float>(std::max<std::int64_t>(digits, 2)) + 20;
        } else {
            s.code.gutter_w = 0;
        }
        gutter = s.code.gutter_w;
    }
    const auto& pad = d->layout.padding;
    // Kept at 1 or more because a wrap width of 0 stands for no wrapping.
    float text_w = std::max(width - pad[3] - pad[1] - gutter, 1.0f);
    s.wrap_w = s.wrap ? text_w : 0;
    // Copied before the tops are brought up to date, so that the end of the function can tell
    // whether the layout settings changed.
    Heights_Key before = s.heights_key;
    Scroll_State& sc = t.scrolls[n];
    float content_h = s.line_h, content_w = text_w;
    std::int64_t anchor = -1;
    float frac = 0;
    if (s.doc) {
        // Remembers which block is at the top of the view and how far into it the view starts,
        // from the old tops, before `area_tops` replaces them. With tops 0, 20, 60 and 80 and an
        // offset of 30, that is block 1 at 0.25. At offset 0 there is nothing to hold.
        if (s.tops.size() > 1 && s.tops.size() == s.heights.size() + 1 && sc.offset.y > 0) {
            auto end = s.tops.end() - 1;
            anchor = std::max<std::int64_t>((std::upper_bound(s.tops.begin(), end, sc.offset.y) - s.tops.begin()) - 1, 0);
            frac = (sc.offset.y - s.tops[static_cast<std::size_t>(anchor)]) /
                   std::max(s.heights[static_cast<std::size_t>(anchor)], 1.0f);
        }
        content_h = area_tops(t, s).back();
        if (!s.wrap) {
            Heights_Key key = area_key(s);
            if (!(s.widest_valid && s.widest_version == s.doc->version && s.widest_key == key)) {
                s.widest = widest_line(t, s, key);
                s.widest_version = s.doc->version;
                s.widest_key = key;
                s.widest_valid = true;
            }
            content_w = std::max(s.widest, text_w);
        }
    }
    float h = std::max(static_cast<float>(s.min_lines) * s.line_h, content_h);
    // The maximum is applied last and so wins over the minimum. Only the area's own height is cut;
    // the scroll content below keeps the full height, which is what makes the rest reachable by
    // scrolling.
    if (s.max_lines > 0 && static_cast<float>(s.max_lines) * s.line_h < h) h = static_cast<float>(s.max_lines) * s.line_h;
    h += pad[0] + pad[2];
    Vec2 size = clamp_size({width, h}, c.min, c.max);
    sc.content = {content_w, content_h};
    sc.viewport = {text_w, size.y - pad[0] - pad[2]};
    // After a change such as a new width the same text stays at the top: if block 1 now starts at
    // 40 and is 80 high, 0.25 gives an offset of 60. An edit alone leaves the offset as it was.
    if (anchor >= 0 && anchor < static_cast<std::int64_t>(s.heights.size()) && !(s.heights_key == before)) {
        auto a = static_cast<std::size_t>(anchor);
        sc.offset.y = s.tops[a] + frac * s.heights[a];
    }
    // Clamped after the restore above, since shorter text or a larger viewport can leave either
    // offset past the end.
    sc.offset.x = std::clamp(sc.offset.x, 0.0f, std::max(sc.content.x - sc.viewport.x, 0.0f));
    sc.offset.y = std::clamp(sc.offset.y, 0.0f, std::max(sc.content.y - sc.viewport.y, 0.0f));
    return size;
}

// Replaces estimated heights by measured ones for the blocks that cover `y0` to `y1`, and returns
// how far the top of the first of them moved. An area without blocks gives 0.
float area_measure_range(Tree& t, Text_Area_State& s, float y0, float y1) {
    if (!s.doc) return 0;
    std::span<const float> tops = area_tops(t, s);
    if (tops.size() < 2) return 0;
    auto last = static_cast<std::int64_t>(tops.size()) - 2;
    auto first = std::clamp<std::int64_t>((std::upper_bound(tops.begin(), tops.begin() + last + 1, y0) - tops.begin()) - 1,
                                          0, last);
    float g = tops[static_cast<std::size_t>(first)];
    float top = g;
    for (std::int64_t b = first; b <= last && y1 > top; ++b) {
        area_measure_block(t, s, b);
        // Advances by the height just measured, not by the old tops. With tops 0, 20, 40 and 60
        // and a range of 25 to 50, block 1 measuring 40 already reaches 60, so block 2 is not
        // measured.
        top += s.heights[static_cast<std::size_t>(b)];
    }
    // The tops are fetched again because measuring can change them, which is also why `g` was
    // copied out beforehand.
    return area_tops(t, s)[static_cast<std::size_t>(first)] - g;
}

}  // namespace veska

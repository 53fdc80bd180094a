// The live-markdown display of a text area: each block's source line shown formatted,
// cached by its stamp, raw state and fence state, and the per-block fence state kept up
// to date from the first changed block.
#include <algorithm>

#include "veska/edit/text_area.hpp"

namespace veska {

bool live_raw(const Text_Area_State& s, std::int64_t block) {
    return s.live && std::min(s.caret.block, s.anchor.block) <= block &&
           block <= std::max(s.caret.block, s.anchor.block);
}

std::span<const std::uint8_t> area_live_fences(Text_Area_State& s) {
    if (!s.doc) return {};
    Document& doc = *s.doc;
    std::int64_t n = area_blocks(s);
    auto m = static_cast<std::int64_t>(s.live_fence.size());
    if (s.live_fence_version == doc.version && m == n && std::ssize(s.fence_stamps) == n) return s.live_fence;
    std::int64_t start = 0, q = 0;
    if (m > 0 && std::ssize(s.fence_stamps) == m) {
        q = stamp_span(doc, s.live_fence_version, s.fence_stamps, n, start);
        block_realign(s.live_fence, m, n, q);
        block_realign(s.fence_stamps, m, n, q);
    } else {
        s.live_fence.assign(static_cast<std::size_t>(n), 0);
        s.fence_stamps.assign(static_cast<std::size_t>(n), 0);
    }
    // The running state comes from the block before the first changed one: the realigned
    // entry at `start` may be that of a block after a deleted range.
    bool state = false;
    if (start > 0 && start <= n) {
        auto before = static_cast<std::size_t>(start - 1);
        state = (s.live_fence[before] != 0) != fence_line(doc.blocks[before].text);
    }
    // Blocks between the unchanged ends are all walked; in the unchanged tail the walk
    // stops at the first block whose stored state agrees.
    for (std::int64_t i = start; i < n; ++i) {
        auto k = static_cast<std::size_t>(i);
        Block& b = doc.blocks[k];
        std::uint64_t stamp = block_stamp(&doc, &b);
        if (i > start && i >= n - q && s.fence_stamps[k] == stamp && (s.live_fence[k] != 0) == state) break;
        s.live_fence[k] = state;
        s.fence_stamps[k] = stamp;
        if (fence_line(b.text)) state = !state;
    }
    s.live_fence_version = doc.version;
    return s.live_fence;
}

const Live_Line& area_live(Tree&, Text_Area_State& s, std::int64_t block) {
    static const Live_Line none{.src = {0}};
    if (!s.doc || block < 0 || block >= area_blocks(s)) return none;
    bool raw = live_raw(s, block);
    bool in_fence = area_live_fences(s)[static_cast<std::size_t>(block)] != 0;
    Block& b = s.doc->blocks[static_cast<std::size_t>(block)];
    std::uint64_t stamp = block_stamp(s.doc, &b);
    auto it = s.live_cache.find(block);
    if (it != s.live_cache.end() && it->second.stamp == stamp && it->second.raw == raw &&
        it->second.in_fence == in_fence)
        return it->second.line;
    Live_Cached& c = s.live_cache[block];
    c.line = live_line(b.text, raw, in_fence);
    c.stamp = stamp;
    c.raw = raw;
    c.in_fence = in_fence;
    return c.line;
}

Shown_Meta area_shown_meta(Tree& t, Text_Area_State& s, std::int64_t block) {
    if (!s.doc || block < 0 || block >= area_blocks(s)) return {};
    if (s.live) {
        if (area_cap(t, s, block).capped) return {};
        const Block_Meta& m = area_live(t, s, block).meta;
        Shown_Meta r{m.kind, m.level, m.depth, m.checked, m.src, m.align};
        // A row right above the separator row heads its table.
        if (r.kind == Block_Kind::Table && block + 1 < area_blocks(s) && !area_cap(t, s, block + 1).capped &&
            area_live(t, s, block + 1).meta.kind == Block_Kind::Table_Sep)
            r.level = 1;
        return r;
    }
    const Block& b = s.doc->blocks[static_cast<std::size_t>(block)];
    return {b.kind, b.level, b.depth, b.checked, b.src, b.align};
}

Node markdown_editor(Ui& ui, Document* doc, Area_Options opt, Handler<std::string> on_link, std::source_location loc) {
    opt.mono = false;
    opt.def_wrap = true;
    opt.def_min_lines = 6;
    opt.on_submit = {};
    Node n = area_build(ui, doc, opt, loc);
    Text_Area_State* s = area_state(ui.tree, n);
    if (!s) return n;
    if (!s->live) {
        s->rich = true;
        s->live = true;
        s->tops_valid = false;
        s->live_lo = s->live_hi = -1;
        mark_layout_dirty(ui.tree, n);
    }
    Text_Areas& ta = text_areas(ui.tree);
    if (!on_link.empty())
        ta.on_link[n] = on_link;
    else
        ta.on_link.erase(n);
    return n;
}

}  // namespace veska

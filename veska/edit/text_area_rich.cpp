// The rich display of a text area: the style, indent and spacing of each block kind, the
// cache of laid-out blocks, block text heights, and the hooks of rich edits.
#include <algorithm>

#include "veska/edit/text_area.hpp"
#include "veska/picture/image.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// A default value stands for a block outside the document: a plain paragraph of level 0 and depth
// 0 with known false.
struct Display_Kind {
    Block_Kind kind = Block_Kind::Paragraph;
    std::uint8_t level = 0, depth = 0;
    bool known = false;  // the block lies in the document
};

// The range check comes before area_shown_meta, so a missing document or an index off either end
// yields the default value.
Display_Kind display_kind(Tree& t, Text_Area_State& s, std::int64_t block) {
    if (!s.doc || block < 0 || block >= area_blocks(s)) return {};
    Shown_Meta m = area_shown_meta(t, s, block);
    return {m.kind, m.level, m.depth, true};
}

float space(const Tree& t, Space_Token k) {
    return t.theme.space[static_cast<std::size_t>(k)];
}

}  // namespace

// An index outside the document reads as Paragraph, so a caller may compare the result with Table
// or Code without a range check of its own.
Block_Kind area_display_kind(Tree& t, Text_Area_State& s, std::int64_t block) {
    return display_kind(t, s, block).kind;
}

// Expects the body size in r.style.size on entry, because heading sizes are worked out from it.
// For kinds not handled here it returns false and leaves r as it was.
bool block_style_shared(const Tree& t, Block_Kind kind, std::uint8_t level, std::uint8_t depth, bool first,
                        Block_Style& r) {
    float body = r.style.size;
    switch (kind) {
        case Block_Kind::Heading:
            // Levels 1 and 2 take the theme's sizes whatever the area's own size is. Level 3
            // scales the body, so 16 becomes 17.92, and other levels keep the body size and stand
            // out by weight alone.
            r.style.size = level == 1   ? t.theme.type.headline.size
                           : level == 2 ? t.theme.type.title.size
                           : level == 3 ? body * 1.12f
                                        : body;
            r.style.bold = true;
            // A heading that opens the document gets no gap above it.
            r.above = first ? 0 : space(t, Space_Token::md);
            r.below = space(t, Space_Token::xs);
            return true;
        case Block_Kind::Bullet:
        case Block_Kind::Numbered:
        case Block_Kind::Task:
            // Each nesting step adds 22 to a base of 26, so an item at depth 2 starts at 70.
            r.indent = 26 + 22 * static_cast<float>(depth);
            r.below = space(t, Space_Token::xxs);
            return true;
        case Block_Kind::Quote:
            r.indent = 18;
            r.below = space(t, Space_Token::sm);
            return true;
        default:
            return false;
    }
}

// Outside rich mode, or for a block not in the document, only the area's own size, mono and family
// are filled in, and the indent and gaps keep the defaults of Block_Style.
Block_Style area_block_style(Tree& t, Text_Area_State& s, std::int64_t block) {
    Block_Style r;
    r.style = Rich_Style{.size = s.size, .mono = s.mono, .family = s.family};
    if (!s.rich || !s.doc || block < 0 || block >= area_blocks(s)) return r;
    Display_Kind dk = display_kind(t, s, block);
    switch (dk.kind) {
        case Block_Kind::Paragraph:
            // In live mode an empty paragraph is a blank line that already separates its
            // neighbours, so it adds no gap of its own.
            r.below = s.live && area_text(t, s, block).empty() ? 0 : space(t, Space_Token::sm);
            break;
        case Block_Kind::Heading:
        case Block_Kind::Bullet:
        case Block_Kind::Numbered:
        case Block_Kind::Task:
        case Block_Kind::Quote:
            block_style_shared(t, dk.kind, dk.level, dk.depth, block == 0, r);
            break;
        case Block_Kind::Code:
            r.style.size = s.size * 0.94f;
            r.style.mono = true;
            r.indent = space(t, Space_Token::md);
            // Neighbouring code blocks read as one band, so gaps go only at its outer edges. For
            // the last block, block + 1 lies past the end, code_joins answers false and the lower
            // gap is kept.
            r.above = code_joins(t, s, block) ? 0 : space(t, Space_Token::xs);
            r.below = code_joins(t, s, block + 1) ? 0 : space(t, Space_Token::sm);
            break;
        case Block_Kind::Rule:
        case Block_Kind::Image:
            r.below = space(t, Space_Token::sm);
            break;
        case Block_Kind::Table:
        case Block_Kind::Table_Sep: {
            std::int64_t first = block;
            // The call sets first and returns last. Only those two rows carry the table's outer
            // gaps, so the rows between them touch.
            std::int64_t last = area_table_group(t, s, block, first);
            r.above = block == first ? space(t, Space_Token::xs) : 0;
            r.below = block == last ? space(t, Space_Token::sm) : 0;
            break;
        }
    }
    return r;
}

// Tells whether the block continues the code band of the block above it. Block 0 has nothing above
// and never joins; outside live mode two adjacent code blocks always do.
bool code_joins(Tree& t, Text_Area_State& s, std::int64_t block) {
    if (block <= 0 || block >= area_blocks(s)) return false;
    if (display_kind(t, s, block).kind != Block_Kind::Code || display_kind(t, s, block - 1).kind != Block_Kind::Code)
        return false;
    if (!s.live) return true;
    // A closing fence ends its band: the next code block starts one of its own.
    const Live_Line& before = area_live(t, s, block - 1);
    return !(before.in_fence && before.fence);
}

// Looks for runs in order: the capped store, the live line, then the stored block. The capped test
// must come first, since a capped block uses its own runs even in live mode. The span points into
// whichever store supplied it and copies nothing.
std::span<const Run> area_runs_plain(Tree& t, Text_Area_State& s, std::int64_t block) {
    Cap_Result cap = area_cap(t, s, block);
    if (cap.capped) {
        auto it = s.capped.find(block);
        return it == s.capped.end() ? std::span<const Run>() : std::span<const Run>(it->second.runs);
    }
    if (!s.doc || block < 0 || block >= area_blocks(s)) return {};
    if (s.live) return area_live(t, s, block).runs;
    return s.doc->blocks[static_cast<std::size_t>(block)].runs;
}

// Returns a reference into s.rich_cache, laying the block out again when a part of its key has
// changed. Anything new that affects the layout must join both the comparison and the assignments
// below.
const Rich_Layout& area_rich(Tree& t, Text_Area_State& s, std::int64_t block) {
    bool raw = live_raw(s, block);
    std::string_view text = area_text(t, s, block);
    std::uint64_t stamp = 0;
    if (s.doc && block >= 0 && block < area_blocks(s))
        stamp = block_stamp(s.doc, &s.doc->blocks[static_cast<std::size_t>(block)]);
    auto len = static_cast<std::int64_t>(text.size());
    // A capped row in live mode is laid out as ordinary text, the same rule that is_row applies.
    bool row = area_display_kind(t, s, block) == Block_Kind::Table && !(s.live && area_cap(t, s, block).capped);
    // Column edges depend on the other rows too, so they belong to the key: a longer word
    // elsewhere in the table can move this row's cells.
    std::span<const float> cols = row ? area_table_cols(t, s, block) : std::span<const float>();
    // Alignment is worked out from the text of other rows, which this block's stamp does not
    // cover, so table rows are also tied to the document version. Other blocks use 0 and survive
    // edits elsewhere.
    std::uint64_t version = row && s.doc ? s.doc->version : 0;
    // The row with the caret gets no alignment, so moving the caret in or out must rebuild the row
    // even though its text is unchanged.
    bool caret_row = row && s.caret.block == block;
    auto it = s.rich_cache.find(block);
    if (it != s.rich_cache.end()) {
        const Rich_Cached& c = it->second;
        if (c.stamp == stamp && c.wrap_w == s.wrap_w && c.size == s.size && c.text_len == len && c.raw == raw &&
            c.family == s.family && c.version == version && c.caret_row == caret_row &&
            std::ranges::equal(c.cols, cols))
            return c.lay;
    }
    std::span<const Run> runs = area_runs_plain(t, s, block);
    if (!s.pre.empty() && block == s.pre_block && !s.pre_runs.empty()) runs = s.pre_runs;
    Block_Style st = area_block_style(t, s, block);
    // A width of 0 means no wrapping, so the result is held at 1 or more. With a wrap width of 60
    // and an indent of 70 the block wraps at 1 instead of not at all.
    float width = s.wrap_w > 0 ? std::max(s.wrap_w - st.indent, 1.0f) : 0;
    Rich_Cached& c = s.rich_cache[block];
    // The edges are copied because cols points into the table cache, whose entry can be rebuilt
    // later.
    c.cols.assign(cols.begin(), cols.end());
    c.version = version;
    c.caret_row = caret_row;
    c.lay =
        row ? table_row_layout(t, s, block, text, runs, st.style, raw) : rich_layout(t, text, runs, width, st.style);
    c.stamp = stamp;
    c.wrap_w = s.wrap_w;
    c.size = s.size;
    c.text_len = len;
    c.raw = raw;
    c.family = s.family;
    return c.lay;
}

// A rich block uses the height of its layout when that is above 0, otherwise its line height times
// the number of spans. Both are scaled by the spacing factor, so 40 at a factor of 1.5 gives 60.
float block_text_height(Tree& t, Text_Area_State& s, std::int64_t block) {
    float factor = spacing_factor(s.spacing);
    if (s.rich && s.doc) {
        const Rich_Layout& lay = area_rich(t, s, block);
        if (lay.height > 0) return lay.height * factor;
        return lay.line_h * factor * static_cast<float>(block_spans(t, s, block).size());
    }
    return s.line_h * static_cast<float>(block_spans(t, s, block).size());
}

float area_line_h(Tree& t, Text_Area_State& s, std::int64_t block) {
    if (!s.rich || !s.doc) return s.line_h;
    return area_rich(t, s, block).line_h * spacing_factor(s.spacing);
}

float area_text_x(Tree& t, Text_Area_State& s, std::int64_t block) {
    return s.rich && s.doc ? area_block_style(t, s, block).indent : 0;
}

// Text before the first colon counts as a scheme only if it is made of letters, digits, plus,
// minus and dot. In "img/a:b.png" the slash rules that out, so it passes as a path. An empty
// source is refused.
bool picture_source_allowed(std::string_view src) {
    std::size_t colon = src.find(':');
    if (colon == std::string_view::npos) return !src.empty();
    std::string_view scheme = src.substr(0, colon);
    bool is_scheme = !scheme.empty() && std::ranges::all_of(scheme, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
    if (!is_scheme) return true;  // a path with a colon in it
    std::string lower(scheme);
    // Schemes are compared in lower case, so "HTTPS" matches. Only ASCII letters can occur here,
    // so the result does not depend on the locale.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "http" || lower == "https" || lower == "file" || lower == "data";
}

// Null stands for every failure alike: no such block, no image callback, a refused source, no
// image, or a side outside 1 to 1048576. A refused source never reaches the callback.
Image* rich_image_of(Tree& t, Text_Area_State& s, std::int64_t block) {
    if (!s.doc || block < 0 || block >= area_blocks(s)) return nullptr;
    std::string picture(area_shown_meta(t, s, block).src);
    const Image_Source& src = s.rich_state.images;
    if (!src.get || !picture_source_allowed(picture)) return nullptr;
    Image* img = src.get(src.user, picture);
    constexpr std::int64_t limit = 1048576;
    if (!img || img->width <= 0 || img->height <= 0 || img->width > limit || img->height > limit) return nullptr;
    return img;
}

// A picture is shrunk to the wrap width but not enlarged, then cut off at a height of 360. At a
// wrap width of 400, an 800 by 600 picture gets 300, while 800 by 1000 would give 500 and gets
// 360.
float rich_image_height(Tree& t, Text_Area_State& s, std::int64_t block) {
    constexpr float unknown = 72;
    const Image* img = rich_image_of(t, s, block);
    if (!img) return unknown;
    auto w = static_cast<float>(img->width);
    float shown = s.wrap_w > 0 ? std::min(w, std::max(s.wrap_w, 1.0f)) : w;
    // Dividing by w is sound because rich_image_of returns no image with a width of 0 or less.
    return std::min(static_cast<float>(img->height) * shown / w, 360.0f);
}

// The common end of a rich edit: it resets the edit state, then marks the layout dirty before
// area_touch and area_changed run.
void rich_changed(Ui& ui, Node n, Text_Area_State& s) {
    s.last_edit_ms = -2000.0;
    s.goal_x = -1;
    mark_layout_dirty(ui.tree, n);
    area_touch(ui.tree, n, s);
    area_changed(ui, n, s);
}

void rich_set_kind(Ui& ui, Node n, Text_Area_State& s, const Block_Meta& meta, bool toggle) {
    if (!s.doc) return;
    Pos a = sel_lo(s), b = sel_hi(s);
    auto kind_of = [&](std::int64_t i) {
        return i >= 0 && i < area_blocks(s) ? s.doc->blocks[static_cast<std::size_t>(i)].kind : Block_Kind{};
    };
    bool all_same = true;
    // This must finish before the first write, because the loop below changes the very kinds it
    // tests.
    for (std::int64_t i = a.block; i <= b.block; ++i) all_same = all_same && kind_of(i) == meta.kind;
    // One new group number is shared by the changes to all selected blocks.
    ++s.group;
    for (std::int64_t i = a.block; i <= b.block && i < area_blocks(s); ++i) {
        const Block& cur = s.doc->blocks[static_cast<std::size_t>(i)];
        Block_Meta m = meta;
        bool listy =
            meta.kind == Block_Kind::Bullet || meta.kind == Block_Kind::Numbered || meta.kind == Block_Kind::Task;
        // Toggling a kind that every selected block already has takes it off, by writing a default
        // Block_Meta. In a mixed selection the kind is applied instead.
        if (toggle && all_same)
            m = Block_Meta{};
        else if (listy && meta.kind == cur.kind)
            m.depth = cur.depth;
        else if (meta.kind == Block_Kind::Code)
            m.lang = cur.lang;
        document_set_meta(s.doc, i, m, s.group);
    }
    rich_changed(ui, n, s);
}

}  // namespace veska

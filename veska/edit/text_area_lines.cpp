// Text area layout by block: capped long lines, estimated and measured heights, block
// tops, and the visual lines of a block with their x positions and hit tests.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "ostel/itemize/itemize.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Counted in bytes. area_cap uses it when line_limit is 0, while a negative line_limit turns
// capping off.
constexpr std::int64_t default_line_limit = 10000;
// Pure ASCII, so its byte count is also its character count and width divided by size() gives an
// average advance.
constexpr std::string_view adv_sample = "the quick brown fox jumps over a lazy dog, and then some more of it";

bool no_liga(const Text_Area_State& s) { return s.code.on && !s.code.ligatures; }

// Holds the layout arguments for plain text in one place. block_spans, span_bidi and span_x_disp
// must lay out identically, because they match lines by index and glyphs by byte offset. A width
// of 0 is passed when wrapping is off.
std::span<const ostel::Line> lay_lines(Text_Engine& e, const Text_Area_State& s, std::string_view text) {
    return text_lines(e, text, Font_Weight::Regular, s.mono, s.tab, s.size, s.wrap ? s.wrap_w : 0, false, no_liga(s),
                      s.family, false);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter after an
// ASCII one gives 2 from 3 bytes.
std::int64_t count_chars(std::string_view s) {
    std::int64_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Byte offset after `chars` code points from `from`.
std::int64_t after_chars(std::string_view s, std::int64_t from, std::int64_t chars) {
    auto k = static_cast<std::size_t>(from);
    while (k < s.size() && chars > 0) {
        // Takes the lead byte, then its continuation bytes, so the result lands on the start of a
        // code point. It stops at the end of the text when fewer than `chars` remain.
        ++k;
        while (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
        --chars;
    }
    return static_cast<std::int64_t>(k);
}

// A separator goes in wherever the number of digits still to come is a multiple of three: 1234567
// has 6 left at index 1 and 3 left at index 4, giving 1,234,567 with a comma. Short numbers and an
// empty separator return the bare digits.
std::string group_digits(std::uint64_t v, std::string_view sep) {
    std::string digits = std::to_string(v);
    if (sep.empty() || digits.size() < 4) return digits;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

// A cheap scan that lets span_bidi skip layout for text with nothing right-to-left in it. It tests
// code point ranges, not the bidi class of each character.
bool has_rtl_chars(std::string_view s) {
    for (std::size_t k = 0; k < s.size();) {
        auto c = static_cast<unsigned char>(s[k]);
        if (c < 0x80) {
            ++k;
            continue;
        }
        auto d = ostel::ucd::decode_lenient(s, k);
        std::int32_t cp = d.cp;
        // Besides the right-to-left script ranges, the direction controls U+200F, U+202B, U+202E
        // and U+2067 count, since they can produce right-to-left levels without any such letter.
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
            (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF) || cp == 0x200F || cp == 0x202B ||
            cp == 0x202E || cp == 0x2067)
            return true;
        // The minimum of 1 guarantees progress whatever size the decoder reports.
        k += std::max<std::size_t>(d.size, 1);
    }
    return false;
}

// In live mode an empty line away from the selection is half a line high.
bool live_gap(Tree& t, Text_Area_State& s, std::int64_t block) {
    return s.live && !live_raw(s, block) && area_display_kind(t, s, block) == Block_Kind::Paragraph &&
           area_text(t, s, block).empty();
}

}  // namespace

// Collects the settings that cached heights depend on; area_heights starts over when the key
// differs, and span_x_disp checks its x table against it too. A new setting that affects height
// has to be added here, or old heights stay in use after it changes.
Heights_Key area_key(const Text_Area_State& s) {
    return Heights_Key{.wrap_w = s.wrap_w,
                       .size = s.size,
                       .spacing = spacing_factor(s.spacing),
                       .family = s.family,
                       .doc_id = s.doc_id,
                       .tab = s.tab,
                       .wrap = s.wrap,
                       .mono = s.mono,
                       .rich = s.rich,
                       .live = s.live,
                       .code = s.code.on};
}

// ---- capping ----

Cap_Result area_cap(Tree& t, Text_Area_State& s, std::int64_t block) {
    // An empty result means the block is shown uncapped.
    if (!s.doc || block < 0 || block >= area_blocks(s)) return {};
    if (s.line_limit < 0) return {};
    std::int64_t limit = s.line_limit == 0 ? default_line_limit : s.line_limit;
    Block& b = s.doc->blocks[static_cast<std::size_t>(block)];
    // The limit is compared with bytes, not characters. Passing this test also means b.text[limit]
    // exists, which the search for the cut relies on.
    if (static_cast<std::int64_t>(b.text.size()) <= limit) return {};
    // The cached entry is reused only while the block's stamp, the limit and both mode flags
    // match; the flags matter because the runs are built differently for rich and live.
    std::uint64_t stamp = block_stamp(s.doc, &b);
    auto it = s.capped.find(block);
    if (it != s.capped.end() && it->second.stamp == stamp && it->second.limit == limit &&
        it->second.rich == s.rich && it->second.live == s.live)
        return {true, it->second.text, it->second.cut};
    // Steps back to the start of a code point so no character is split: with a limit of 10000 and
    // a three-byte character starting at byte 9999, the cut becomes 9999.
    std::int64_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(b.text[static_cast<std::size_t>(cut)]) & 0xC0) == 0x80) --cut;
    std::string_view tail = std::string_view(b.text).substr(static_cast<std::size_t>(cut));
    // The note reports characters, not bytes, so the tail is decoded one character at a time.
    std::uint64_t hidden = 0;
    for (std::size_t k = 0; k < tail.size();) {
        k += std::max<std::size_t>(ostel::ucd::decode_strict(tail, k).size, 1);
        ++hidden;
    }
    Capped_Line& e = s.capped[block];
    e.stamp = stamp;
    e.limit = limit;
    e.cut = cut;
    // The kept text comes first and unchanged, so offsets below `cut` mean the same in the capped
    // text and in the block. Bytes from `cut` on belong to the note.
    e.text.assign(b.text, 0, static_cast<std::size_t>(cut));
    // The escaped bytes are the UTF-8 form of the ellipsis, U+2026.
    e.text += "  \xE2\x80\xA6 ";
    e.text += group_digits(hidden, t.text_areas ? std::string_view(t.text_areas->thousands) : std::string_view());
    e.text += " more characters not shown";
    e.rich = s.rich;
    e.live = s.live;
    e.runs.clear();
    if (s.rich) {
        if (!s.live)
            for (const Run& r : b.runs) {
                // Copies runs until one reaches the cut and trims that one. Ends of 400 and 12000
                // with a cut of 10000 become 400 and 10000.
                e.runs.push_back(r);
                if (r.end >= cut) {
                    e.runs.back().end = cut;
                    break;
                }
            }
        // Fills up to the cut with a plain run when the copied runs stop short or, as in live
        // mode, none were copied. Without it the note's style would spread back over the block's
        // own text.
        if (e.runs.empty() || e.runs.back().end < cut) e.runs.push_back(Run{.end = cut});
        e.runs.push_back(Run{.end = static_cast<std::int64_t>(e.text.size()),
                             .attrs = static_cast<Attr_Set>(attr_bit(Attr::Italic) | attr_bit(Attr::Mark))});
    }
    return {true, e.text, e.cut};
}

// ---- heights ----

std::int64_t area_est_lines(Tree& t, Text_Area_State& s, std::int64_t len, float wrap, float size) {
    // `len` is in bytes, so text with multi-byte characters is estimated on the high side. Empty
    // text or no wrap width still takes one line.
    if (len <= 0 || wrap <= 0) return 1;
    float adv;
    if (Text_Engine* e = ready_text_engine(t)) {
        // The sample is measured again only when size, family or mono changed, so estimating many
        // blocks costs one measurement.
        if (!(s.adv_cache > 0 && s.adv_size == s.size && s.adv_family == s.family && s.adv_mono == s.mono)) {
            float w = prefix_width(*e, adv_sample, s.mono, s.tab, Font_Weight::Regular, s.size, false, s.family, false);
            s.adv_cache = std::max(w / static_cast<float>(adv_sample.size()), 0.5f);
            s.adv_size = s.size;
            s.adv_family = s.family;
            s.adv_mono = s.mono;
        }
        adv = s.adv_cache;
    } else {
        // Without a text engine a character is taken as half the font size wide, the same guess
        // block_spans and span_x_disp use.
        adv = std::max(s.size, 1.0f) * 0.5f;
    }
    // Scales the cached advance from the area's size to the block's. An advance of 8 at size 16
    // becomes 16 at size 32; a wrap of 400 then holds 25 characters, and 60 bytes round up to 3
    // lines.
    float per = std::max(adv * size / std::max(s.size, 1.0f), 0.5f);
    auto chars = std::max<std::int64_t>(static_cast<std::int64_t>(wrap / per), 1);
    return std::max<std::int64_t>((len + chars - 1) / chars, 1);
}

// Fills the height, stamp and measured flag of block `i`, whose slots must already exist. An exact
// height sets the flag, so area_measure_block leaves it alone; an estimate is replaced when the
// block is measured.
void area_estimate_into(Tree& t, Text_Area_State& s, std::int64_t i) {
    float h;
    bool exact;
    Block_Kind kind = area_display_kind(t, s, i);
    // The height of these kinds is taken from block_height at once and so counts as measured.
    if (s.rich && (kind == Block_Kind::Image || kind == Block_Kind::Table_Sep)) {
        h = block_height(t, s, i);
        exact = true;
    } else if (s.rich && live_gap(t, s, i)) {
        Block_Style st = area_block_style(t, s, i);
        Text_Engine* e = ready_text_engine(t);
        float lh = e ? text_line_height(*e, st.style.mono, st.style.family, st.style.size) : st.style.size * 1.25f;
        h = lh * spacing_factor(s.spacing) * 0.5f;
        exact = false;
    } else if (s.rich) {
        Block_Style st = area_block_style(t, s, i);
        // An indent wider than the wrap width still leaves 1 unit. A width of 0 stands for no
        // wrapping and makes area_est_lines answer one line.
        float avail = s.wrap_w > 0 ? std::max(s.wrap_w - st.indent, 1.0f) : 0;
        Text_Engine* e = ready_text_engine(t);
        float lh = e ? text_line_height(*e, st.style.mono, st.style.family, st.style.size) : st.style.size * 1.25f;
        auto len = static_cast<std::int64_t>(area_text(t, s, i).size());
        h = st.above + st.below +
            lh * spacing_factor(s.spacing) * static_cast<float>(area_est_lines(t, s, len, avail, st.style.size));
        exact = false;
    } else if (s.wrap_w > 0 && s.wrap) {
        auto len = static_cast<std::int64_t>(area_text(t, s, i).size());
        h = static_cast<float>(area_est_lines(t, s, len, s.wrap_w, s.size)) * s.line_h;
        exact = false;
    } else {
        // Without wrapping a plain block is one line high, so no later measurement is needed.
        h = s.line_h;
        exact = true;
    }
    auto k = static_cast<std::size_t>(i);
    s.blocks_visited += 1;
    s.heights[k] = h;
    // The stamp ties this height to the block's present content; stamp_span compares it later to
    // find blocks that did not change.
    s.hstamps[k] = block_stamp(s.doc, &s.doc->blocks[k]);
    s.hmeasured[k] = exact;
}

// Gives the real height from the laid-out lines, where area_estimate_into mostly guesses from the
// text length. The spacing rules of the two have to agree, or blocks jump when they are measured.
float block_height(Tree& t, Text_Area_State& s, std::int64_t block) {
    if (s.rich && s.doc) {
        Block_Style st = area_block_style(t, s, block);
        switch (area_display_kind(t, s, block)) {
            case Block_Kind::Image: {
                // When live_raw holds for the block the picture adds nothing, but the text height
                // is still counted.
                float picture = live_raw(s, block) ? 0 : rich_image_height(t, s, block);
                return st.above + picture + block_text_height(t, s, block) + st.below;
            }
            case Block_Kind::Table_Sep:
                return st.above + (live_raw(s, block) ? block_text_height(t, s, block) : 0) + st.below;
            default:
                // A gap takes half a line and leaves out the style's above and below space, as the
                // estimate does.
                if (live_gap(t, s, block))
                    return area_rich(t, s, block).line_h * spacing_factor(s.spacing) * 0.5f;
                return st.above + block_text_height(t, s, block) + st.below;
        }
    }
    if (s.wrap_w > 0 && s.wrap) return s.line_h * static_cast<float>(block_spans(t, s, block).size());
    return s.line_h;
}

// Changes the array from old_len to n entries while the last q stay aligned with the end. With
// old_len 5, n 7 and q 2, entries 3 and 4 move to 5 and 6. The slots between the kept prefix and
// the tail hold stale values that the caller must overwrite.
template <class T>
void block_realign(std::vector<T>& arr, std::int64_t old_len, std::int64_t n, std::int64_t q) {
    if (n > old_len) arr.resize(static_cast<std::size_t>(n));
    // Growing happens before the move and shrinking after it, so source and target are both in
    // range. Ranges may overlap, hence the backward move when the tail shifts right.
    if (old_len != n && q > 0) {
        auto from = arr.begin() + (old_len - q), to = arr.begin() + old_len;
        if (n > old_len)
            std::move_backward(from, to, arr.begin() + n);
        else
            std::move(from, to, arr.begin() + (n - q));
    }
    if (n < old_len) arr.resize(static_cast<std::size_t>(n));
}
// The template body lives in this source file, so each element type used from elsewhere needs an
// instantiation here.
template void block_realign<float>(std::vector<float>&, std::int64_t, std::int64_t, std::int64_t);
template void block_realign<std::uint64_t>(std::vector<std::uint64_t>&, std::int64_t, std::int64_t, std::int64_t);
template void block_realign<std::uint8_t>(std::vector<std::uint8_t>&, std::int64_t, std::int64_t, std::int64_t);
template void block_realign<std::uint32_t>(std::vector<std::uint32_t>&, std::int64_t, std::int64_t, std::int64_t);

namespace {

// `tops` has one entry more than `heights`: entry i is the top of block i and the last is the
// total height.
bool tops_current(const Text_Area_State& s) {
    return !s.tops_dirty && s.tops.size() == s.heights.size() + 1;
}

// Sums the tops again from the first block whose height changed since they were made.
void tops_settle(Text_Area_State& s) {
    if (s.tops_from >= 0 && tops_current(s)) {
        for (auto i = static_cast<std::size_t>(s.tops_from); i < s.heights.size(); ++i)
            s.tops[i + 1] = s.tops[i] + s.heights[i];
        s.blocks_visited += s.heights.size() - static_cast<std::size_t>(s.tops_from);
    }
    // The pending start is dropped even when the tops were not current, since area_tops then sums
    // them from the beginning.
    s.tops_from = -1;
    s.tops_moves = 0;
}

void tops_move(Text_Area_State& s, std::size_t from, float by) {
    for (std::size_t i = from; i < s.tops.size(); ++i) s.tops[i] += by;
}

}  // namespace

// Brings the height arrays up to the document's version. With an unchanged key only the blocks
// between the unchanged prefix and tail are estimated again, so measured heights elsewhere survive
// an edit; a changed key discards them all.
std::span<const float> area_heights(Tree& t, Text_Area_State& s) {
    if (!s.doc) return {};
    std::int64_t n = area_blocks(s);
    Heights_Key key = area_key(s);
    auto m = static_cast<std::int64_t>(s.heights.size());
    if (s.tops_valid && key == s.heights_key && s.heights.size() == s.hstamps.size()) {
        if (s.heights_version == s.doc->version && m == n) return s.heights;
        std::int64_t p = 0;
        // `p` receives the number of unchanged leading blocks and `q` the number of unchanged
        // trailing ones.
        std::int64_t q = stamp_span(*s.doc, s.heights_version, s.hstamps, n, p, &s.blocks_visited);
        // Must come before the arrays are realigned: tops_from is an index in the old numbering,
        // and old_tail_top has to be read from settled sums.
        tops_settle(s);
        bool keep_tops = tops_current(s);
        float old_tail_top = keep_tops ? s.tops[static_cast<std::size_t>(m - q)] : 0;
        block_realign(s.heights, m, n, q);
        block_realign(s.hstamps, m, n, q);
        block_realign(s.hmeasured, m, n, q);
        for (std::int64_t i = p; i < n - q; ++i) area_estimate_into(t, s, i);
        if (keep_tops) {
            // The tops up to the first changed block hold; those after the unchanged tail
            // move with it, by what the changed blocks grew.
            block_realign(s.tops, m + 1, n + 1, q);
            // Only the tops after the first tail block were moved by the realign; that block's own
            // top is summed here. With 5 blocks becoming 6, p 2 and q 2, the loop writes tops 3
            // and 4, and tops 5 and 6 are then shifted by `by`.
            for (auto i = static_cast<std::size_t>(p); i < static_cast<std::size_t>(n - q); ++i)
                s.tops[i + 1] = s.tops[i] + s.heights[i];
            float by = s.tops[static_cast<std::size_t>(n - q)] - old_tail_top;
            if (by != 0) tops_move(s, static_cast<std::size_t>(n - q + 1), by);
        } else {
            s.tops_dirty = true;
        }
    } else {
        s.heights.assign(static_cast<std::size_t>(n), 0);
        s.hstamps.assign(static_cast<std::size_t>(n), 0);
        s.hmeasured.assign(static_cast<std::size_t>(n), 0);
        for (std::int64_t i = 0; i < n; ++i) area_estimate_into(t, s, i);
        s.heights_key = key;
        // This flag says the height arrays can be updated step by step. The tops themselves stay
        // dirty until area_tops sums them.
        s.tops_valid = true;
        s.tops_dirty = true;
    }
    s.heights_version = s.doc->version;
    return s.heights;
}

// Replaces an estimate with the real height, once per block until its flag is cleared.
// area_heights runs first so that the index and flags match the current document.
void area_measure_block(Tree& t, Text_Area_State& s, std::int64_t block) {
    if (!s.doc) return;
    area_heights(t, s);
    if (block < 0 || block >= area_blocks(s)) return;
    auto k = static_cast<std::size_t>(block);
    if (s.hmeasured[k]) return;
    float h = block_height(t, s, block);
    // Set before comparing, so a block whose estimate was already right is not laid out again.
    s.hmeasured[k] = 1;
    if (h == s.heights[k]) return;
    float by = h - s.heights[k];
    s.heights[k] = h;
    if (!tops_current(s)) {
        s.tops_dirty = true;
    } else if (s.tops_from < 0 && s.tops_moves < 4) {
        // Shifting the later tops costs a pass over them, so just the first four changes are
        // applied directly. After that only the lowest changed block is noted in tops_from, and
        // tops_settle does one summation for the whole batch.
        tops_move(s, k + 1, by);
        s.tops_moves += 1;
    } else {
        s.tops_from = s.tops_from < 0 ? block : std::min(s.tops_from, block);
    }
}

namespace {

// Pictures finish loading or change size after their blocks were measured: when the
// summed picture height moved, the picture blocks are measured again.
void remeasure_pictures(Tree& t, Text_Area_State& s) {
    // The list of picture blocks is kept until the document version changes, which avoids asking
    // the kind of every block on each call.
    if (!s.image_blocks_valid || s.image_blocks_version != s.doc->version) {
        s.image_blocks.clear();
        for (std::int64_t b = 0; b < area_blocks(s); ++b)
            if (area_display_kind(t, s, b) == Block_Kind::Image) s.image_blocks.push_back(b);
        s.image_blocks_version = s.doc->version;
        s.image_blocks_valid = true;
    }
    if (s.image_blocks.empty()) return;
    // In live mode, pictures in the blocks from caret to anchor are left out of the sum.
    std::int64_t lo = std::min(s.caret.block, s.anchor.block), hi = std::max(s.caret.block, s.anchor.block);
    float sum = 0;
    for (std::int64_t b : s.image_blocks)
        if (!(s.live && lo <= b && b <= hi)) sum += rich_image_height(t, s, b);
    if (sum == s.tops_images) return;
    for (std::int64_t b : s.image_blocks) {
        if (b >= static_cast<std::int64_t>(s.hmeasured.size())) continue;
        // Clearing the flag is what makes area_measure_block lay the block out again instead of
        // returning early.
        s.hmeasured[static_cast<std::size_t>(b)] = 0;
        area_measure_block(t, s, b);
    }
    s.tops_images = sum;
    // Makes area_tops do a full sum after this instead of relying on the shifts made above.
    s.tops_dirty = true;
}

}  // namespace

// Returns one top per block plus the total height. Heights are updated first, then pictures,
// because both can change what the tops are summed from. Without a document it describes a single
// line.
std::span<const float> area_tops(Tree& t, Text_Area_State& s) {
    if (!s.doc) {
        s.tops.assign({0.0f, s.line_h});
        return s.tops;
    }
    area_heights(t, s);
    std::size_t n = s.heights.size();
    if (s.rich) remeasure_pictures(t, s);
    if (tops_current(s)) {
        // Costs nothing unless measurements left a pending start in tops_from.
        tops_settle(s);
        return s.tops;
    }
    s.tops.resize(n + 1);
    s.tops[0] = 0;
    for (std::size_t i = 0; i < n; ++i) s.tops[i + 1] = s.tops[i] + s.heights[i];
    s.blocks_visited += n;
    s.tops_dirty = false;
    s.tops_from = -1;
    s.tops_moves = 0;
    return s.tops;
}

// Gives the y where the block's text begins, not where the block does. The index is clamped, and
// one past the last block yields the bottom of the area in plain mode.
float block_text_top(Tree& t, Text_Area_State& s, std::int64_t block) {
    std::span<const float> tops = area_tops(t, s);
    auto i = std::clamp<std::int64_t>(block, 0, static_cast<std::int64_t>(tops.size()) - 1);
    float y = tops[static_cast<std::size_t>(i)];
    if (!s.rich || !s.doc) return y;
    y += area_block_style(t, s, i).above;
    // Text of a picture block sits below the picture, in the same order as block_height adds them
    // up.
    if (area_display_kind(t, s, i) == Block_Kind::Image && !live_raw(s, i)) y += rich_image_height(t, s, i);
    return y;
}

// Returns how many trailing blocks are unchanged and sets `prefix` to the leading count. The
// document's own change record is asked first; if it cannot answer, the old stamps are compared
// with the current ones from both ends.
std::int64_t stamp_span(Document& doc, std::uint64_t since, std::span<const std::uint64_t> stamps, std::int64_t n,
                        std::int64_t& prefix, std::uint64_t* visited) {
    auto len = static_cast<std::int64_t>(stamps.size());
    if (Changed_Span c; document_changed_since(doc, since, len, c)) {
        prefix = c.first;
        return c.tail;
    }
    std::int64_t m = std::min(len, n);
    auto stamp_of = [&](std::int64_t i) -> std::uint64_t {
        if (i < 0 || i >= static_cast<std::int64_t>(doc.blocks.size())) return 0;
        return block_stamp(&doc, &doc.blocks[static_cast<std::size_t>(i)]);
    };
    prefix = 0;
    while (prefix < m && stamps[static_cast<std::size_t>(prefix)] == stamp_of(prefix)) ++prefix;
    // Limiting the tail to m - prefix keeps the two parts from overlapping. Old stamps 7, 8, 8
    // against new 7, 8 match a prefix of 2; without the limit the last 8 would count again and
    // prefix plus tail would exceed the 2 blocks.
    std::int64_t j = 0;
    while (j < m - prefix && stamps[static_cast<std::size_t>(len - 1 - j)] == stamp_of(n - 1 - j)) ++j;
    if (visited) *visited += static_cast<std::uint64_t>(prefix + j);
    return j;
}

// ---- visual lines ----

std::vector<Block_Span> block_spans(Tree& t, Text_Area_State& s, std::int64_t block) {
    // Lists the visual lines as byte ranges of the displayed text with their widths. There is at
    // least one span even for an empty block, so a caret has a line to sit on.
    if (s.rich && s.doc) {
        const Rich_Layout& lay = area_rich(t, s, block);
        std::vector<Block_Span> out;
        for (const Rich_Line& l : lay.lines) out.push_back({l.start, l.end, l.width});
        if (out.empty()) out.push_back({});
        return out;
    }
    std::string_view text = area_text(t, s, block);
    auto len = static_cast<std::int64_t>(text.size());
    if (text.empty()) return {Block_Span{}};
    std::vector<Block_Span> out;
    if (Text_Engine* e = ready_text_engine(t)) {
        std::span<const ostel::Line> lines = lay_lines(*e, s, text);
        if (lines.empty()) return {Block_Span{0, len, 0}};
        std::int64_t glyphs = 0;
        // Glyph clusters can mark line breaks only if they are in range, never step back and
        // number one per code point. Ligatures or reordered right-to-left text break this, and the
        // ends are then found by counting glyphs.
        bool cluster_mode = true;
        std::uint32_t prev = 0;
        for (const ostel::Line& l : lines)
            for (const ostel::Paragraph_Glyph& g : l.glyphs) {
                ++glyphs;
                if (g.cluster >= text.size() || g.cluster < prev) cluster_mode = false;
                // Carried across lines on purpose, so a cluster that falls back at a line break is
                // noticed as well.
                prev = g.cluster;
            }
        if (glyphs != count_chars(text)) cluster_mode = false;
        std::int64_t start = 0, seen = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            seen += static_cast<std::int64_t>(lines[i].glyphs.size());
            std::int64_t end;
            if (i + 1 == lines.size())
                end = len;
            else if (cluster_mode && !lines[i + 1].glyphs.empty())
                end = lines[i + 1].glyphs.front().cluster;
            else {
                // Treats the glyphs seen so far as that many code points, then asks for the
                // grapheme boundary before end + 1, so an end already on a boundary can stay and
                // one inside a grapheme moves back.
                end = after_chars(text, 0, seen);
                if (end > 0 && end < len) end = grapheme_prev(text, end + 1);
            }
            // Keeps spans contiguous and never running backwards.
            end = std::max(end, start);
            out.push_back({start, end, lines[i].width});
            start = end;
        }
        return out;
    }
    float w = s.size * 0.5f;
    // Without an engine the text is cut by character count: wrap width 100 at size 10 gives 20 per
    // line, so 45 characters become 20, 20 and 5, with widths 100, 100 and 25.
    std::int64_t per = s.wrap && s.wrap_w > 0 ? std::max<std::int64_t>(static_cast<std::int64_t>(s.wrap_w / w), 1)
                                              : 1000000000;
    std::int64_t start = 0;
    while (start < len) {
        std::int64_t end = after_chars(text, start, per);
        std::int64_t chars = end < len ? per : count_chars(text.substr(static_cast<std::size_t>(start)));
        out.push_back({start, end, static_cast<float>(chars) * w});
        start = end;
    }
    return out;
}

// Reports whether a line holds right-to-left text and what is needed to place offsets in it. Rich
// mode returns a pointer into the layout from area_rich, which it does not own; plain mode copies
// the glyphs. An unset `bidi` lets callers use the simpler left-to-right path.
Span_Bidi span_bidi(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span) {
    Span_Bidi r;
    if (s.rich && s.doc) {
        const Rich_Layout& lay = area_rich(t, s, block);
        for (std::size_t i = 0; i < lay.lines.size(); ++i)
            if (lay.lines[i].start == span.start && lay.lines[i].end == span.end) {
                if (lay.lines[i].bidi) r = {.bidi = true, .lay = &lay, .line = static_cast<std::int64_t>(i)};
                break;
            }
        return r;
    }
    Text_Engine* e = ready_text_engine(t);
    if (!s.doc || !e || block < 0 || block >= area_blocks(s)) return r;
    std::uint64_t stamp = block_stamp(s.doc, &s.doc->blocks[static_cast<std::size_t>(block)]);
    // Text being composed changes what is displayed without changing the block's stamp, so the
    // cached answer is neither used nor written for that block.
    bool composing = !s.pre.empty() && block == s.pre_block;
    std::string_view text = area_text(t, s, block);
    if (composing || !(s.rtl_known && s.rtl_block == block && s.rtl_stamp == stamp)) {
        bool has = has_rtl_chars(text);
        if (composing) {
            if (!has) return r;
        } else {
            s.rtl_known = true;
            s.rtl_block = block;
            s.rtl_stamp = stamp;
            s.rtl_has = has;
        }
    }
    if (!composing && !s.rtl_has) return r;
    std::span<const ostel::Line> lines = lay_lines(*e, s, text);
    std::vector<Block_Span> spans = block_spans(t, s, block);
    for (std::size_t i = 0; i < spans.size() && i < lines.size(); ++i) {
        if (spans[i].start != span.start) continue;
        // An odd embedding level means right-to-left. Glyphs are copied only if at least one has
        // such a level.
        for (const ostel::Paragraph_Glyph& g : lines[i].glyphs)
            if (g.level & 1) r.bidi = true;
        if (r.bidi)
            for (const ostel::Paragraph_Glyph& g : lines[i].glyphs) r.glyphs.push_back({g.cluster, g.x_advance, g.level});
        break;
    }
    return r;
}

// Walks the glyphs in screen order to find the caret x before byte `off`. Take clusters 0, 3, 1
// with widths 10, 8, 6, the last two right-to-left: offset 1 gives 24, the right edge of its
// glyph, and offset 3 gives 18.
float bidi_x(std::span<const Bidi_Glyph> glyphs, std::int64_t off) {
    float x = 0;
    bool found = false;
    float result = 0;
    for (const Bidi_Glyph& g : glyphs) {
        if (g.cluster == off) {
            bool rtl = g.level & 1;
            if (!found) {
                result = rtl ? x + g.x_advance : x;
                found = true;
            } else if (rtl) {
                // A right-to-left cluster with several glyphs starts at the right edge of its last
                // one on screen, so later glyphs push the result on.
                result = x + g.x_advance;
            }
        }
        x += g.x_advance;
    }
    if (found) return result;
    // The cluster before `off`: its far edge in reading order.
    std::int64_t best = -1;
    // No glyph starts at `off`, as at the end of a line or inside a ligature, so the nearest
    // earlier cluster is used. In the example above, offset 5 falls back to cluster 3 and gives
    // its left edge, 10.
    for (const Bidi_Glyph& g : glyphs)
        if (g.cluster < off) best = std::max<std::int64_t>(best, g.cluster);
    if (best < 0) return 0;
    x = 0;
    bool any = false;
    bool rtl_best = false;
    float edge = 0;
    for (const Bidi_Glyph& g : glyphs) {
        if (g.cluster == best) {
            bool rtl = g.level & 1;
            float e = rtl ? x : x + g.x_advance;
            if (!any) {
                edge = e;
                rtl_best = rtl;
                any = true;
            } else {
                // Of several glyphs in one cluster the outermost edge wins: leftmost for
                // right-to-left, rightmost otherwise.
                edge = rtl_best ? std::min(edge, e) : std::max(edge, e);
            }
        }
        x += g.x_advance;
    }
    return edge;
}

// Gives the x of a displayed-text offset, measured from the start of its line. Offsets outside the
// span are clamped to its ends.
float span_x_disp(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span, std::int64_t off) {
    off = std::clamp(off, span.start, span.end);
    Span_Bidi bd = span_bidi(t, s, block, span);
    if (bd.lay) return rich_x(*bd.lay, bd.line, off);
    if (bd.bidi) return bidi_x(bd.glyphs, off);
    if (off == span.start) return 0;
    if (s.rich && s.doc) {
        const std::vector<float>& cum = area_rich(t, s, block).cum;
        if (cum.empty()) return 0;
        // Clamps the index so an offset beyond the table reads its last entry.
        auto at = [&](std::int64_t i) {
            return cum[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, std::ssize(cum) - 1))];
        };
        return at(off) - at(span.start);
    }
    std::string_view text = area_text(t, s, block);
    Text_Engine* e = ready_text_engine(t);
    if (!e) return static_cast<float>(count_chars(text.substr(static_cast<std::size_t>(span.start),
                                                              static_cast<std::size_t>(off - span.start)))) *
                     s.size * 0.5f;
    // The line's end needs no table, since the span already carries its width.
    if (off == span.end) return span.width;
    auto len = static_cast<std::int64_t>(text.size());
    std::uint64_t stamp = s.doc && block >= 0 && block < area_blocks(s)
                              ? block_stamp(s.doc, &s.doc->blocks[static_cast<std::size_t>(block)])
                              : 0;
    bool composing = !s.pre.empty() && block == s.pre_block;
    Heights_Key key = area_key(s);
    // The x table serves one block at a time. Repeated lookups, such as the probes of
    // span_hit_disp, then share one layout.
    bool valid = s.cum_valid && !composing && s.cum_block == block && s.cum_stamp == stamp && s.cum_key == key &&
                 s.cum_len == len && static_cast<std::int64_t>(s.cum.size()) == len + 1;
    if (!valid) {
        // Cleared before rebuilding, so a build that fails halfway is not taken for a usable table
        // on the next call.
        s.cum_valid = false;
        std::span<const ostel::Line> lines = lay_lines(*e, s, text);
        bool ok = !lines.empty();
        if (ok) {
            // A negative value marks a byte with no glyph yet; there is one extra slot for the end
            // of the text.
            s.cum.assign(static_cast<std::size_t>(len + 1), -1.0f);
            for (const ostel::Line& l : lines) {
                float x = 0;
                for (const ostel::Paragraph_Glyph& g : l.glyphs) {
                    if (g.cluster > len) {
                        ok = false;
                        break;
                    }
                    // The first glyph of a cluster sets its x; further glyphs of it only advance
                    // the pen.
                    if (s.cum[g.cluster] < 0) s.cum[g.cluster] = x;
                    x += g.x_advance;
                }
                if (!ok) break;
            }
        }
        if (ok) {
            if (s.cum[static_cast<std::size_t>(len)] < 0) s.cum[static_cast<std::size_t>(len)] = lines.back().width;
            // Bytes inside a cluster take the x of the next known one. For a 12-wide glyph
            // covering bytes 0 and 1, byte 1 gets 12, the x of byte 2.
            for (std::int64_t i = len - 1; i >= 0; --i)
                if (s.cum[static_cast<std::size_t>(i)] < 0)
                    s.cum[static_cast<std::size_t>(i)] = s.cum[static_cast<std::size_t>(i + 1)];
            s.cum_block = block;
            s.cum_stamp = stamp;
            s.cum_key = key;
            s.cum_len = len;
            // A table made during composition serves this call only, because the stamp would not
            // show the next change to the composed text.
            s.cum_valid = !composing;
            return s.cum[static_cast<std::size_t>(off)] - s.cum[static_cast<std::size_t>(span.start)];
        }
        // When the clusters cannot be used, the width of the text from the line's start to `off`
        // is measured directly.
        return prefix_width(*e,
                            text.substr(static_cast<std::size_t>(span.start),
                                        static_cast<std::size_t>(off - span.start)),
                            s.mono, s.tab, Font_Weight::Regular, s.size, no_liga(s), s.family, false);
    }
    return s.cum[static_cast<std::size_t>(off)] - s.cum[static_cast<std::size_t>(span.start)];
}

// Finds the offset nearest to `x`. Candidates are grapheme boundaries only, so a hit cannot land
// inside a combined character.
std::int64_t span_hit_disp(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span, float x) {
    std::string_view text = area_text(t, s, block);
    std::vector<std::int64_t> cand{span.start};
    if (span.end > span.start) {
        auto from = static_cast<std::size_t>(span.start);
        ostel::itemize::Grapheme_Iterator it{text.substr(from, static_cast<std::size_t>(span.end - span.start))};
        for (;;) {
            auto seg = ostel::itemize::grapheme_iter_next(it);
            if (!seg.ok) break;
            cand.push_back(static_cast<std::int64_t>(from + seg.end));
        }
        if (cand.back() != span.end) cand.push_back(span.end);
    }
    Span_Bidi bd = span_bidi(t, s, block, span);
    if (bd.bidi) {
        // With mixed directions x does not rise steadily with the offset, so a binary search would
        // go wrong and each candidate is compared. On a tie the earlier offset wins.
        std::int64_t best = cand.front();
        float bd_best = 1e30f;
        for (std::int64_t c : cand) {
            float d = std::fabs((bd.lay ? rich_x(*bd.lay, bd.line, c) : bidi_x(bd.glyphs, c)) - x);
            if (d < bd_best) {
                bd_best = d;
                best = c;
            }
        }
        return best;
    }
    if (cand.size() == 1) return cand.front();
    // Finds the last candidate at or left of `x`, which relies on x not falling as offsets grow.
    // Rounding the probe up is needed: with lo 0 and hi 1, rounding down would probe 0 forever.
    std::size_t lo = 0, hi = cand.size() - 1;
    while (lo < hi) {
        std::size_t probe = (lo + hi + 1) / 2;
        if (span_x_disp(t, s, block, span, cand[probe]) <= x)
            lo = probe;
        else
            hi = probe - 1;
    }
    if (lo + 1 < cand.size()) {
        // Picks the closer neighbour, the left one on a tie. With edges at 0, 10 and 20, x 14
        // gives the offset at 10 and x 16 the one at 20.
        float left = x - span_x_disp(t, s, block, span, cand[lo]);
        float right = span_x_disp(t, s, block, span, cand[lo + 1]) - x;
        if (right < left) return cand[lo + 1];
    }
    return cand[lo];
}

// Returns the x ranges covering offsets lo to hi on one line. Left-to-right text needs one pair,
// while a selection across mixed directions can split into several pieces on screen.
std::vector<std::array<float, 2>> span_ranges(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span,
                                              std::int64_t lo, std::int64_t hi) {
    Span_Bidi bd = span_bidi(t, s, block, span);
    if (bd.lay) return rich_spans(*bd.lay, bd.line, lo, hi);
    if (bd.bidi) {
        std::vector<ostel::Paragraph_Glyph> gl;
        for (const Bidi_Glyph& g : bd.glyphs) gl.push_back({.cluster = g.cluster, .x_advance = g.x_advance, .level = g.level});
        // Offsets are raised to 0 before the cast, as a negative value would wrap to a huge
        // unsigned one.
        std::pmr::vector<std::array<float, 2>> r =
            line_ranges(gl, static_cast<std::uint32_t>(std::max<std::int64_t>(lo, 0)),
                        static_cast<std::uint32_t>(std::max<std::int64_t>(hi, 0)), std::pmr::get_default_resource());
        return {r.begin(), r.end()};
    }
    return {{span_x_disp(t, s, block, span, lo), span_x_disp(t, s, block, span, hi)}};
}

// Finds the visual line holding a document offset and returns the caret's x on it. The offset is
// first turned into a displayed one, since the spans are measured in displayed text.
float caret_line(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t off, std::int64_t& line,
                 Block_Span& span) {
    std::vector<Block_Span> spans = block_spans(t, s, block);
    line = 0;
    span = {};
    if (spans.empty()) return 0;
    std::int64_t d = to_disp_plain(t, s, block, off);
    if (!s.pre.empty() && block == s.pre_block) {
        auto plen = static_cast<std::int64_t>(s.pre.size());
        // Offsets after the composed text shift by its full length; the one where it is inserted
        // goes to pre_lo inside it. With pre_off 4, 6 composed bytes and pre_lo 2, a displayed
        // offset of 4 becomes 6 and one of 9 becomes 15.
        if (off > s.pre_off)
            d += plen;
        else if (off == s.pre_off)
            d += std::min(std::max<std::int64_t>(s.pre_lo, 0), plen);
    }
    auto len = static_cast<std::int64_t>(area_text(t, s, block).size());
    // The last line is the fallback when no span reaches the offset.
    std::size_t i = spans.size() - 1;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        // At a wrap point the caret belongs to the start of the next line. With spans 0 to 10 and
        // 10 to 18, offset 10 picks the second; only at the end of the text does the line ending
        // there take it.
        if (spans[k].end > d || (spans[k].end == d && d == len)) {
            i = k;
            break;
        }
    }
    line = static_cast<std::int64_t>(i);
    span = spans[i];
    return span_x_disp(t, s, block, span, d);
}

}  // namespace veska

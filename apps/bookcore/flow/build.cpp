// Building one section's flow: the section parsed, its style sheets gathered, and the body
// walked element by element into blocks, runs, links, pictures, cells and anchors.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/flow/builder.hpp"
#include "apps/bookcore/markup/ascii.hpp"
#include "ostel/ucd/ucd.hpp"

namespace bookcore {

namespace {

// Stands in the text for a picture placed among words. block_end compares a block's whole text
// with it to find a block that holds nothing but one picture.
constexpr std::string_view object_mark = "\xEF\xBF\xBC";  // U+FFFC

bool starts_with_folded(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Text offsets and indices in a Flow are 32-bit, so n has to fit in a signed 32-bit value.
std::int32_t size_of(std::size_t n) {
    return static_cast<std::int32_t>(n);
}

// An integer attribute with an optional "0x" prefix; false when it holds none.
bool integer(std::string_view s, std::int64_t* out) {
    s = css_trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) negative = s[0] == '-', s.remove_prefix(1);
    int base = 10;
    // More than two characters are asked for so that a bare "0x" stays decimal and reads as its
    // leading 0. The sign is already gone by now: "-0x1F" reaches from_chars as "1F", gives 31 and
    // ends as -31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s.remove_prefix(2);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // No digits or a value out of range returns false with *out untouched, so callers can put
    // their default there first. Text after the digits is ignored: "12px" gives 12.
    if (ec != std::errc{} || end == s.data()) return false;
    *out = negative ? -v : v;
    return true;
}

// Leading decimal digits; reading stops once above 100,000.
std::int32_t leading_digits(std::string_view s) {
    // A digit is added only while v is at most 100,000, so the result cannot pass 1,000,009 and
    // the multiplication cannot overflow. "120px" gives 120; text without a leading digit gives 0.
    std::int32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9' || v > 100'000) break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Transform 1 is upper case, 2 lower case and 3 a capital first letter; other values copy the
// word. The change goes code point by code point, because a letter may take several bytes in
// UTF-8.
std::string transformed(std::string_view word, std::uint8_t transform) {
    if (transform == 3) return capitalize(word);
    if (transform != 1 && transform != 2) return std::string(word);
    std::string out;
    for (std::size_t i = 0; i < word.size();) {
        const auto d = ostel::ucd::decode_strict(word, i);
        ostel::ucd::append_utf8(out, transform == 1 ? ostel::ucd::simple_upper(d.cp) : ostel::ucd::simple_lower(d.cp));
        i += d.size;
    }
    return out;
}

// The callback through which style sheets are read; data must be the Book that flow_build passes.
// A part that cannot be read gives an empty string, which flow_build treats like an empty sheet.
// The result is copied into a string while bytes and store are still alive.
std::string fetch_part(std::string_view path, std::uint64_t limit, const void* data) {
    const Book& book = *static_cast<const Book*>(data);
    auto [bytes, ok] = zip_read_named(book.zip, path, std::min(limit, part_limit));
    if (!ok) return {};
    std::deque<std::string> store;
    return std::string(to_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, {}, &store));
}

// pending.start is meaningful only after block_begin has set it, hence the check for an open block
// first.
bool block_has_text(const Flow_Builder& b) {
    return b.block_open && size_of(b.flow->text.size()) > b.pending.start;
}

// A pending space is owed before the next word.
bool space_owed(const Flow_Builder& b) {
    // White space at the start of a block or right after a line break is not owed, so it leaves no
    // trace in the text.
    return b.space_pending && block_has_text(b) && b.flow->text.back() != '\n';
}

// Declared early because the recursion is mutual: walk calls element, which comes back to walk
// through children.
void walk(Flow_Builder& b, std::int32_t node, const Computed_Style& parent);

// The pending space will not be written: anchors placed after it move to where the text
// goes on.
void drop_space(Flow_Builder& b) {
    // anchor() had placed these one byte further on, counting a space that now will not come.
    for (const std::string& name : b.space_anchors) b.flow->anchors[name] = size_of(b.flow->text.size());
    b.space_anchors.clear();
    b.space_pending = false;
}

// Opens a block at the current end of the text, and does nothing if one is open. Style is filled
// in here only if block_style or row has not done so, which happens for loose text after a nested
// block has closed: it then takes the style of its first word.
void block_begin(Flow_Builder& b, const Computed_Style& style) {
    if (b.block_open) return;
    Block& p = b.pending;
    if (!b.pending_set) {
        p.kind = b.heading ? Block_Kind::Heading : style.pre ? Block_Kind::Pre : Block_Kind::Para;
        p.level = b.heading;
        p.align = style.align;
        p.dir = style.dir;
        p.size = style.size;
        p.indent = style.indent;
        p.indent_set = style.indent_set;
        p.drop_cap = style.drop_cap;
        p.keep_with_next = b.heading > 0 || style.keep_with_next;
    }
    p.start = size_of(b.flow->text.size());
    p.run_lo = size_of(b.flow->runs.size());
    // The margin and page break gathered since the last block are used up by this one, so they are
    // cleared below.
    p.space_before = b.pending_margin;
    p.left = b.left;
    p.right = b.right;
    p.quote = b.quote;
    p.note = b.in_note;
    p.break_before = b.pending_break;
    p.picture = -1;
    b.pending_margin = 0;
    b.pending_break = false;
    b.block_open = true;
}

// Fixes the block's look from its own element before any text arrives. Without this a paragraph
// that starts with a large or differently styled span would take its size and alignment from the
// span, since block_begin would see that style first.
void block_style(Flow_Builder& b, const Computed_Style& style, std::uint8_t level, bool pre) {
    Block& p = b.pending;
    p.kind = level ? Block_Kind::Heading : pre ? Block_Kind::Pre : Block_Kind::Para;
    p.level = level;
    p.align = style.align;
    p.dir = style.dir;
    p.size = style.size;
    p.indent = style.indent;
    p.indent_set = style.indent_set;
    p.drop_cap = style.drop_cap;
    p.keep_with_next = level > 0 || style.keep_with_next;
    b.pending_set = true;
}

// Closes the open block: trims its end, turns a lone picture into a picture block, cuts runs and
// anchors to the trimmed text, then stores or discards it. With no block open it returns at once
// and leaves pending as it is, so callers may call it before starting something new.
void block_end(Flow_Builder& b) {
    if (!b.block_open) return;
    Flow& f = *b.flow;
    Block& p = b.pending;
    while (size_of(f.text.size()) > p.start && (f.text.back() == ' ' || f.text.back() == '\n')) f.text.pop_back();
    // A row is left out because its cells are offsets into its text, and a picture in a cell has
    // to keep its place there.
    if (p.kind != Block_Kind::Row &&
        std::string_view(f.text).substr(static_cast<std::size_t>(p.start)) == object_mark) {
        std::int32_t object = -1;
        // The character may also occur in the book's own text. No run then carries an object, and
        // the block stays as it is.
        for (std::size_t r = static_cast<std::size_t>(p.run_lo); r < f.runs.size(); ++r)
            if (f.runs[r].object >= 0) object = f.runs[r].object;
        if (object >= 0) {
            // The mark and its runs are taken back, since a picture block refers to its picture by
            // index and has an empty text range.
            f.text.resize(static_cast<std::size_t>(p.start));
            f.runs.resize(static_cast<std::size_t>(p.run_lo));
            p.kind = Block_Kind::Picture;
            p.picture = object;
            if (p.align == Align::Inherit || p.align == Align::Start || p.align == Align::Justify)
                p.align = Align::Center;
        }
    }
    // Runs and anchors cut to the text; runs left empty go.
    const auto end = size_of(f.text.size());
    // Trimming may leave an anchor beyond the text. If a block starts at 10 and "a" plus two line
    // breaks shrink to "a", an anchor at 13 moves back to 11.
    for (const std::string& name : b.block_anchors)
        if (auto it = f.anchors.find(name); it != f.anchors.end()) it->second = std::min(it->second, end);
    b.block_anchors.clear();
    while (size_of(f.runs.size()) > p.run_lo) {
        Run& last = f.runs.back();
        // A run stores just its end; it begins where the run before it ends, or at the block's
        // start. With runs ending at 5 and 7 and the text cut to 5, the last is cut to 5, found
        // empty and removed, and the loop stops at the one before.
        const std::int32_t from = size_of(f.runs.size()) - 1 > p.run_lo ? f.runs[f.runs.size() - 2].end : p.start;
        if (last.end > end) last.end = end;
        if (last.end > from) break;
        f.runs.pop_back();
    }
    // A picture block has no text of its own, so its kind has to be tested too or it would be
    // thrown away as empty.
    if (end > p.start || p.kind == Block_Kind::Picture) {
        p.end = end;
        p.run_hi = size_of(f.runs.size());
        if (p.kind == Block_Kind::Row) p.cell_hi = size_of(f.cells.size());
        f.blocks.push_back(std::move(p));
    } else {
        // An empty block leaves no entry, but its margin and page break pass to the next block.
        // Cells recorded for an empty row are removed, as no block would refer to them.
        b.pending_margin = std::max(b.pending_margin, p.space_before);
        b.pending_break = b.pending_break || p.break_before;
        if (p.kind == Block_Kind::Row) f.cells.resize(static_cast<std::size_t>(p.cell_lo));
    }
    // p refers to b.pending, which may just have been moved from, so it is reset before the next
    // block uses it.
    p = Block{};
    b.pending_set = false;
    b.block_open = false;
    drop_space(b);
}

// Returns -1 unless the style sheets declare a font with this family name. Families get their
// index in flow->families on first use, so the same name gives the same number throughout the
// section.
std::int32_t family_index(Flow_Builder& b, const Computed_Style& style) {
    if (style.family.empty()) return -1;
    const auto& fonts = b.sheet->fonts;
    if (std::none_of(fonts.begin(), fonts.end(), [&](const Css_Font& f) { return f.family == style.family; }))
        return -1;
    auto& families = b.flow->families;
    if (auto it = std::find(families.begin(), families.end(), style.family); it != families.end())
        return size_of(static_cast<std::size_t>(it - families.begin()));
    families.push_back(style.family);
    return size_of(families.size() - 1);
}

// The one place that adds text and runs to the flow. block_begin must come before the append, or
// the block would start after its own first word. Object is a picture index, or -1 for plain text.
void write(Flow_Builder& b, std::string_view text, const Computed_Style& style, std::int32_t object) {
    block_begin(b, style);
    Flow& f = *b.flow;
    f.text.append(text);
    Run run{.end = size_of(f.text.size()),
            .flags = 0,
            .shift = style.shift,
            .size = style.size,
            .link = b.link,
            .family = family_index(b, style),
            .object = object};
    using namespace run_flag;
    run.flags = static_cast<std::uint8_t>((style.italic ? italic : 0) | (style.weight >= 600 ? bold : 0) |
                                          (style.small_caps ? small_caps : 0) | (style.mono ? mono : 0) |
                                          (style.underline ? underline : 0) | (style.strike ? strike : 0) |
                                          (object >= 0 ? run_flag::object : 0));
    // Text with the same look extends the last run, so "two words" in one style make one run. The
    // check against run_lo keeps a run from reaching back into an earlier block. Two pictures
    // differ in object and so stay apart.
    if (size_of(f.runs.size()) > b.pending.run_lo) {
        Run& last = f.runs.back();
        if (last.flags == run.flags && last.shift == run.shift && last.size == run.size && last.link == run.link &&
            last.family == run.family && last.object == run.object) {
            last.end = run.end;
            return;
        }
    }
    f.runs.push_back(run);
}

// The space owed before a word, written in the style and link of its first white space.
void write_space(Flow_Builder& b) {
    if (space_owed(b)) {
        // write() takes the link from the builder, so it is swapped for the one in force where the
        // space began. Otherwise a space before a link would become part of that link.
        const std::int32_t link = b.link;
        b.link = b.space_link;
        write(b, " ", b.space_style, -1);
        b.link = link;
        b.space_anchors.clear();
    }
    drop_space(b);
}

// Records where a name points. The first use of a name wins and later duplicates are ignored. If a
// space is owed the target is one further on, at the coming word: after "ab" and a pending space
// the anchor is 3, not 2.
void anchor(Flow_Builder& b, std::string_view name) {
    const bool after_space = space_owed(b);
    if (!b.flow->anchors.try_emplace(std::string(name), size_of(b.flow->text.size()) + (after_space ? 1 : 0)).second)
        return;
    // Remembered so that drop_space can correct the offset if the space is not written after all.
    if (after_space) b.space_anchors.emplace_back(name);
    if (b.block_open) b.block_anchors.emplace_back(name);
}

// Splits text into words and folds white space. Preformatted text is written as it stands. The
// pending space lives in the builder, not here, so white space that runs across several elements
// still becomes one space, and a word split by a tag gets none.
void text(Flow_Builder& b, std::string_view t, const Computed_Style& style) {
    if (style.pre) {
        write(b, t, style, -1);
        return;
    }
    std::size_t i = 0;
    while (i < t.size()) {
        if (ws(t[i])) {
            if (!b.space_pending) {
                b.space_pending = true;
                // The style and link of the first white space are kept, since the space is written
                // later, perhaps inside another element.
                b.space_style = style;
                b.space_link = b.link;
            }
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < t.size() && !ws(t[i])) ++i;
        block_begin(b, style);
        write_space(b);
        write(b, transformed(t.substr(start, i - start), style.transform), style, -1);
    }
}

void children(Flow_Builder& b, std::int32_t node, const Computed_Style& style) {
    for (std::int32_t c = at(*b.markup, node).first_child; c >= 0; c = at(*b.markup, c).next) walk(b, c, style);
}

// Adds the picture, then places it either as a mark in the running text, when the block has text
// or a row is open, or as a block of its own.
void picture(Flow_Builder& b, std::int32_t node, std::string_view local, const Computed_Style& style) {
    const Markup& doc = *b.markup;
    const std::string_view src =
        local == "img" ? markup_attr(doc, node, "src").value : markup_attr_local(doc, node, "href").value;
    // A picture without a source, or with its data inside the attribute, is skipped and leaves
    // nothing in the flow.
    if (css_trim(src).empty() || starts_with_folded(css_trim(src), "data:")) return;
    Picture pic;
    path_join(b.base, css_trim(src), &pic.path);
    pic.alt = markup_attr(doc, node, "alt").value;
    pic.width = leading_digits(markup_attr(doc, node, "width").value);
    pic.height = leading_digits(markup_attr(doc, node, "height").value);
    pic.full = local == "image";
    // Lengths in em count from the element's own font size, so they are multiplied by it here.
    pic.em[0] = style.picture_em[0] * style.size;
    pic.em[1] = style.picture_em[1] * style.size;
    pic.middle = style.middle;
    Flow& f = *b.flow;
    f.pictures.push_back(std::move(pic));
    const std::int32_t index = size_of(f.pictures.size() - 1);
    if (block_has_text(b) || b.in_row) {
        write_space(b);
        write(b, object_mark, style, index);
        return;
    }
    // Must run before the margin and break are read below, because closing an open block without
    // text hands its own margin and break on.
    block_end(b);
    Block block;
    block.kind = Block_Kind::Picture;
    block.start = block.end = size_of(f.text.size());
    block.run_lo = block.run_hi = size_of(f.runs.size());
    block.align = style.align == Align::Inherit || style.align == Align::Start ? Align::Center : style.align;
    block.size = style.size;
    block.space_before = b.pending_margin;
    block.left = b.left;
    block.right = b.right;
    // A list item that starts with a picture gives its marker to the picture. It is cleared in
    // pending so that text after the picture does not show it again.
    block.marker = std::move(b.pending.marker);
    b.pending.marker.clear();
    block.picture = index;
    block.break_before = b.pending_break;
    block.note = b.in_note;
    block.quote = b.quote;
    f.blocks.push_back(std::move(block));
    b.pending_margin = 0;
    b.pending_break = false;
}

// Tries the signs # * § ¶ † ‡ ‖ at *i and on a match moves *i past it, by one to three bytes.
// Without a match *i stays put.
bool note_sign(std::string_view s, std::size_t* i) {
    for (std::string_view sign : {"#", "*", "\xC2\xA7", "\xC2\xB6", "\xE2\x80\xA0", "\xE2\x80\xA1", "\xE2\x80\x96"})
        if (s.substr(*i).starts_with(sign)) return *i += sign.size(), true;
    return false;
}

// Whether a link's text reads as a note reference ("3", "[iv]", "*", "†").
bool note_like(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == '[' || t.front() == '(')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ']' || t.back() == ')')) t.remove_suffix(1);
    const bool bracketed = t.size() != text.size();
    // The limit counts bytes, so two daggers of three bytes each just fit.
    if (t.empty() || t.size() > 6) return false;
    int digits = 0, letters = 0, signs = 0;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] >= '0' && t[i] <= '9')
            ++digits, ++i;
        else if (t[i] == 'i' || t[i] == 'v' || t[i] == 'x')
            ++letters, ++i;
        else if (note_sign(t, &i))
            ++signs;
        else
            return false;
    }
    // Roman letters count only inside brackets, because a bare "i" or "x" may be an ordinary word:
    // "[iv]" counts 2 and passes, "iv" counts 0 and fails. One to three digits pass, so a year
    // such as "1984" does not. Any note sign is enough by itself.
    const int counted = digits + (bracketed ? letters : 0);
    return signs > 0 || (counted >= 1 && counted <= 3);
}

// Requiring n > 0 leaves out both the root node and a negative index for no node.
bool is_sup(const Markup& doc, std::int32_t n) {
    return n > 0 && local_name(at(doc, n).name) == "sup";
}

// Walks an element inside the current block. An "a" with an href adds a link that the runs written
// below it carry, and the outer link is put back afterwards. The element is also tested for being
// a drop cap.
void inline_element(Flow_Builder& b, std::int32_t node, std::string_view local, std::string_view type,
                    const Computed_Style& style) {
    const Markup& doc = *b.markup;
    const std::int32_t outer_link = b.link;
    const std::string_view href = css_trim(markup_attr_local(doc, node, "href").value);
    if (local == "a" && !href.empty()) {
        Link link;
        // Web and mail addresses are kept as written; joining them to the section's path would
        // spoil them.
        if (starts_with_folded(href, "http:") || starts_with_folded(href, "https:") ||
            starts_with_folded(href, "mailto:")) {
            link.path = href;
            link.external = true;
        } else {
            link.frag = path_join(b.base, href, &link.path);
        }
        // An explicit note type or role decides at once. Otherwise the text of an internal link is
        // judged by its look, and an external link is left as an ordinary one.
        if (has_word(type, "noteref") || has_word(type, "biblioref") || has_word(type, "glossref") ||
            has_word(markup_attr(doc, node, "role").value, "doc-noteref")) {
            link.note = true;
        } else if (!link.external) {
            const std::string words(css_trim(collapse(markup_text(doc, node))));
            // The link counts as raised through its own style, a sup parent or a sup among its
            // direct children.
            bool raised = style.shift == Shift::Super || is_sup(doc, at(doc, node).parent);
            for (std::int32_t c = at(doc, node).first_child; c >= 0 && !raised; c = at(doc, c).next)
                raised = is_sup(doc, c);
            // Being raised is already a strong hint, so any single word of up to 6 bytes passes,
            // such as "12a". Text on the line has to satisfy note_like.
            if (raised)
                link.note = !words.empty() && words.size() <= 6 && words.find(' ') == std::string::npos;
            else
                link.note = note_like(words);
        }
        b.flow->links.push_back(std::move(link));
        b.link = size_of(b.flow->links.size() - 1);
    }
    // A large inline at the very start of a block, at least 1.8 times the block's size, is treated
    // as a drop cap. Both the size and the empty block must be noted before the children add their
    // text.
    const float block_size = b.pending.size;
    const bool drop = block_size > 0 && style.size >= 1.8F * block_size && !block_has_text(b);
    const std::size_t runs_before = b.flow->runs.size();
    children(b, node, style);
    if (drop && block_has_text(b)) {
        auto& runs = b.flow->runs;
        // The runs go back to the block's size because drop_cap now carries the enlargement. The
        // start index keeps the change to runs of the present block.
        for (std::size_t r = std::max(runs_before, static_cast<std::size_t>(b.pending.run_lo)); r < runs.size(); ++r)
            runs[r].size = b.pending.size;
        // The number of lines is the size ratio rounded down after adding 0.2, held between 2 and
        // 4: a ratio of 2.9 gives 3, and a ratio of 6 gives 4.
        b.pending.drop_cap = std::clamp(std::trunc(style.size / block_size + 0.2F), 2.0F, 4.0F);
    }
    b.link = outer_link;
}

// Makes a table row one block whose cells are offsets into its text. While in_row is set,
// element() treats what lies inside as inline, so a paragraph in a cell does not break the row
// apart.
void row(Flow_Builder& b, std::int32_t node, const Computed_Style& style) {
    block_end(b);
    b.in_row = true;
    b.pending = Block{};
    b.pending.kind = Block_Kind::Row;
    b.pending.align = style.align;
    b.pending.size = style.size;
    b.pending.indent = style.indent;
    b.pending.indent_set = style.indent_set;
    b.pending.drop_cap = style.drop_cap;
    b.pending.keep_with_next = style.keep_with_next;
    b.pending.cell_lo = size_of(b.flow->cells.size());
    b.pending_set = true;
    // Opened before the children so that the row's start is fixed ahead of its first cell offset.
    block_begin(b, style);
    children(b, node, style);
    b.in_row = false;
    // A row without cell elements gets one cell at its start. If the row turns out empty,
    // block_end removes that cell again.
    if (b.block_open && size_of(b.flow->cells.size()) == b.pending.cell_lo) b.flow->cells.push_back(b.pending.start);
    block_end(b);
}

// Closes what is open, applies the element's margins, quote depth and heading level for its
// children, and restores the outer values at the end. Margins at the sides add up through nesting,
// and negative ones count as 0.
void block_element(Flow_Builder& b, std::int32_t node, std::string_view local, const Computed_Style& style) {
    block_end(b);
    const float left = b.left, right = b.right;
    const std::uint8_t quote = b.quote, heading = b.heading;
    const bool root = local == "body" || local == "html";
    const std::array<float, 4> margin = root ? std::array<float, 4>{} : style.margin;
    // Vertical margins that meet collapse to the larger one: 1 below a paragraph and 1.5 above the
    // next give 1.5, not 2.5.
    b.pending_margin = std::max(b.pending_margin, margin[0]);
    b.left += std::max(margin[3], 0.0F);
    b.right += std::max(margin[1], 0.0F);
    if (local == "blockquote" && b.quote < 255) ++b.quote;
    if (style.break_before) b.pending_break = true;
    if (local.size() == 2 && local[0] == 'h' && local[1] >= '1' && local[1] <= '6')
        b.heading = static_cast<std::uint8_t>(local[1] - '0');
    // Saved before pending is reset below. When a list item opens with a paragraph, the item has
    // written no text yet, so its marker travels on to the paragraph.
    std::string marker = std::move(b.pending.marker);
    if (style.display == Display::List_Item) {
        marker.clear();
        if (!b.lists.empty()) {
            List_Ctx& list = b.lists.back();
            // A readable value attribute replaces the running number and the count goes on from
            // there: value 5 makes the next item 6. An unreadable one leaves the number as it was.
            std::int64_t number = list.next;
            if (const Attr_Value value = markup_attr(*b.markup, node, "value"); value.found)
                integer(value.value, &number);
            marker = list_marker(list.style, number);
            // Stops at the largest value, where adding one would overflow.
            list.next = number < INT64_MAX ? number + 1 : number;
        }
    }
    b.pending = Block{};
    b.pending.marker = std::move(marker);
    block_style(b, style, b.heading, local == "pre" || style.pre);
    children(b, node, style);
    block_end(b);
    b.pending_margin = std::max(b.pending_margin, margin[2]);
    if (style.break_after) b.pending_break = true;
    // The element may hold several blocks; the last one stored is the one that touches what
    // follows.
    if (style.keep_with_next && !b.flow->blocks.empty()) b.flow->blocks.back().keep_with_next = true;
    b.left = left;
    b.right = right;
    b.quote = quote;
    b.heading = heading;
}

// Chooses the treatment in a fixed order: pictures, breaks and rules by name, then rows, then
// anything inside a row, and finally by display. The row tests must precede the block test, or a
// block inside a cell would end the row.
void element(Flow_Builder& b, std::int32_t node, std::string_view local, std::string_view type,
             const Computed_Style& style) {
    const Markup& doc = *b.markup;
    if (local == "img" || local == "image") {
        picture(b, node, local, style);
    } else if (local == "svg") {
        // From an svg only an embedded image is taken; without one the element adds nothing.
        if (const std::int32_t image = markup_find(doc, node, "image"); image >= 0) picture(b, image, "image", style);
    } else if (local == "br") {
        // White space before a line break is dropped. A break with no block open writes nothing,
        // so it cannot start a block by itself.
        drop_space(b);
        if (b.block_open) write(b, "\n", style, -1);
    } else if (local == "hr") {
        // A rule is a block of its own and would cut the row in two, so it is ignored there.
        if (b.in_row) return;
        block_end(b);
        Flow& f = *b.flow;
        Block rule;
        rule.kind = Block_Kind::Rule;
        rule.start = rule.end = size_of(f.text.size());
        rule.run_lo = rule.run_hi = size_of(f.runs.size());
        rule.size = style.size;
        // At least 0.5 is kept on both sides, and the pending margin is added on top and then
        // cleared as spent.
        rule.space_before = std::max(style.margin[0], 0.5F) + b.pending_margin;
        rule.space_after = std::max(style.margin[2], 0.5F);
        rule.note = b.in_note;
        f.blocks.push_back(std::move(rule));
        b.pending_margin = 0;
    } else if (style.display == Display::Table_Row && !b.in_row) {
        row(b, node, style);
    } else if (b.in_row) {
        if (style.display == Display::Table_Cell) {
            // White space between two cells belongs to neither, so it is dropped before the new
            // cell's offset is taken.
            drop_space(b);
            b.flow->cells.push_back(size_of(b.flow->text.size()));
        }
        inline_element(b, node, local, type, style);
    } else if (style.display == Display::Block || style.display == Display::List_Item ||
               style.display == Display::Table || style.display == Display::Table_Cell) {
        block_element(b, node, local, style);
    } else {
        inline_element(b, node, local, type, style);
    }
}

// Matched by local name before any id is read, so these elements and their contents leave neither
// text nor anchors.
constexpr std::string_view skipped[] = {"head",     "style",  "script", "title",  "noscript",
                                        "template", "button", "input",  "select", "textarea"};

// Visits one node: text goes to text(), an element has its style computed, its anchors recorded
// and the note and list state set, and is then passed to element(). That state is undone
// afterwards, so siblings do not see it.
void walk(Flow_Builder& b, std::int32_t node, const Computed_Style& parent) {
    const Markup& doc = *b.markup;
    const Markup_Node& n = at(doc, node);
    if (n.name.empty()) {
        text(b, n.text, parent);
        return;
    }
    if (n.name.starts_with('#') || n.name.starts_with('!') || n.name.starts_with('?')) return;
    const std::string_view local = local_name(n.name);
    if (std::find(std::begin(skipped), std::end(skipped), local) != std::end(skipped)) return;
    const Computed_Style style = compute(b, node, local, parent);
    // Recorded before the element's own text, so that the name points to its start, and before the
    // test for Display::None, so that a link to a hidden element still has a target.
    if (const std::string_view id = markup_attr(doc, node, "id").value; !id.empty()) anchor(b, id);
    if (local == "a")
        if (const std::string_view name = markup_attr(doc, node, "name").value; !name.empty()) anchor(b, name);
    if (style.display == Display::None) return;
    const std::string_view type = markup_attr_local(doc, node, "type").value;
    const bool outer_note = b.in_note;
    if (local == "aside" && (has_word(type, "footnote") || has_word(type, "endnote") || has_word(type, "rearnote") ||
                             has_word(type, "note")))
        b.in_note = true;
    const bool list = local == "ul" || local == "ol";
    if (list) {
        List_Ctx ctx{.style = style.marker, .next = 1, .ordered = local == "ol"};
        // An ordered list whose style is still the bullet value 0 gets 3, which list_marker prints
        // as a plain number. The type attribute then overrides whatever style was set.
        if (ctx.ordered && ctx.style == 0) ctx.style = 3;
        if (ctx.ordered) {
            const std::string_view kind = markup_attr(doc, node, "type").value;
            if (kind == "a")
                ctx.style = 4;
            else if (kind == "A")
                ctx.style = 5;
            else if (kind == "i")
                ctx.style = 6;
            else if (kind == "I")
                ctx.style = 7;
        }
        // A start that cannot be read leaves the count at 1.
        if (const Attr_Value start = markup_attr(doc, node, "start"); start.found) integer(start.value, &ctx.next);
        // Nested lists count separately: the inner one is pushed here and popped after its
        // children, and the outer one goes on from its own number.
        b.lists.push_back(ctx);
    }
    element(b, node, local, type, style);
    if (list) b.lists.pop_back();
    b.in_note = outer_note;
}

// Counts a to z, then aa, with no digit for zero, hence n - 1 in both places. For 28, 27 % 26 = 1
// gives "b", then 27 / 26 = 1 gives "a", so the result is "ab". Zero and below give an empty
// string.
std::string letters(std::int64_t n, bool upper) {
    std::string out;
    for (; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26));
    return out;
}

// Takes the largest value that still fits, over and over. Listing pairs such as cm and iv as
// values of their own makes the subtractive forms come out: 1994 becomes m, cm, xc, iv.
std::string roman(std::int64_t n, bool upper) {
    static constexpr std::pair<int, std::string_view> digits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto& [value, text] : digits)
        for (; n >= value; n -= value) out += text;
    if (upper)
        for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

// Styles 0 to 2 are fixed bullets and ignore the number. Letters need a number from 1 and Roman
// numerals one from 1 to 3999; outside that the plain number is used, so 4000 in Roman style gives
// "4000.".
std::string list_marker(std::uint8_t style, std::int64_t number) {
    switch (style) {
        case 0:
            return "\xE2\x80\xA2";
        case 1:
            return "\xE2\x97\xA6";
        case 2:
            return "\xE2\x96\xAA";
        case marker_none:
            return {};
        default:
            break;
    }
    if ((style == 4 || style == 5) && number >= 1) return letters(number, style == 5) + ".";
    if ((style == 6 || style == 7) && number >= 1 && number <= 3999) return roman(number, style == 7) + ".";
    return std::to_string(number) + ".";
}

// Changes the first code point alone and copies the rest byte for byte, so "été" becomes "Été".
std::string capitalize(std::string_view word) {
    if (word.empty()) return {};
    const auto d = ostel::ucd::decode_strict(word, 0);
    std::string out;
    ostel::ucd::append_utf8(out, ostel::ucd::simple_upper(d.cp));
    out.append(word.substr(d.size));
    return out;
}

void flow_init(Flow* flow) {
    *flow = Flow{};
    // Reserved after the assignment above, which replaces the text and whatever room it had.
    flow->text.reserve(4096);
}

// The flow is built in a local and moved to *out on success, so a false result leaves *out
// untouched. The lookup gives the path as the book spells it; a path outside the spine is tried as
// given and treated as XHTML.
bool flow_build(const Book& book, std::string_view path, Flow* out) {
    const int index = book_section_index(book, path);
    const std::string section = index >= 0 ? book.sections[static_cast<std::size_t>(index)].path : std::string(path);
    const std::string_view media =
        index >= 0 ? std::string_view(book.sections[static_cast<std::size_t>(index)].media) : "";
    Flow flow;
    flow_init(&flow);
    // A spine entry that is itself an image has no markup to parse and becomes one full picture
    // block.
    if (media.starts_with("image/")) {
        flow.pictures.push_back({.path = section, .full = true});
        flow.blocks.push_back({.kind = Block_Kind::Picture, .align = Align::Center, .size = 1, .picture = 0});
        *out = std::move(flow);
        return true;
    }
    auto [bytes, ok] = book_part(book, section);
    if (!ok) return false;
    Markup doc;
    const bool html = media == "text/html";
    markup_parse(&doc, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, html);
    if (doc.nodes.empty()) return false;
    // An XHTML section without a single element is no markup at all: a damaged or foreign file.
    if (!html &&
        std::none_of(doc.nodes.begin() + 1, doc.nodes.end(), [](const Markup_Node& n) { return !n.name.empty(); }))
        return false;

    Css_Sheet sheet;
    const void* fetch_data = &book;
    // Links and style elements are handled in one pass in document order, since the later of two
    // equally strong CSS rules wins. Node 0 is the root and has no name to test.
    for (std::int32_t n = 1; n < size_of(doc.nodes.size()); ++n) {
        const std::string_view local = local_name(at(doc, n).name);
        if (local == "link") {
            const std::string_view href = css_trim(markup_attr(doc, n, "href").value);
            std::string rel(markup_attr(doc, n, "rel").value);
            for (char& c : rel)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (href.empty() || !has_word(rel, "stylesheet")) continue;
            std::string sheet_path;
            path_join(section, href, &sheet_path);
            const std::string text = sheet_fetch(&sheet, sheet_path, fetch_part, fetch_data);
            if (!text.empty()) sheet_add(&sheet, text, sheet_path, fetch_part, fetch_data);
        } else if (local == "style" && at(doc, n).first_child >= 0) {
            // Paths inside a style element are relative to the section, while those of a linked
            // sheet are relative to the sheet's own path.
            sheet_add(&sheet, at(doc, at(doc, n).first_child).text, section, fetch_part, fetch_data);
        }
    }

    // The builder holds pointers to locals of this call, so it must not outlive it.
    Flow_Builder b{
        .flow = &flow, .markup = &doc, .sheet = &sheet, .siblings = sibling_index(doc), .base = section, .book = &book};
    if (const std::int32_t html = markup_find(doc, 0, "html"); html >= 0)
        flow.lang = markup_attr_local(doc, html, "lang").value;
    Computed_Style root;
    root.display = Display::Block;
    root.align = Align::Start;
    // Without a body the walk starts from the children of the root, so a bare fragment still gives
    // text.
    if (const std::int32_t body = markup_find(doc, 0, "body"); body >= 0)
        walk(b, body, root);
    else
        children(b, 0, root);
    // Closes a block that loose inline content may have left open; without this its text would
    // belong to no block.
    block_end(b);
    // The title is the first heading's text with its white space folded. It stays empty if the
    // section has no heading.
    for (const Block& block : flow.blocks)
        if (block.kind == Block_Kind::Heading) {
            const auto text = std::string_view(flow.text).substr(static_cast<std::size_t>(block.start),
                                                                 static_cast<std::size_t>(block.end - block.start));
            flow.title = css_trim(collapse(text));
            break;
        }
    *out = std::move(flow);
    return true;
}

}  // namespace bookcore

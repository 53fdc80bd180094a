/*
 * Builds the display of one markdown source line: its text, its attribute runs and a source offset
 * for each display byte. live_line sorts the line by kind and sends it down one of a few paths, as
 * one whole piece, as a table row or through the inline scanner, and all of them end in
 * md_live_piece, which appends to one Live_Build. The build's raw flag decides there whether a
 * markup piece shows or is dropped. Runs are closed on a change of style, so live_line has to
 * close the last one itself.
 */
#include "veska/rich/live_line.hpp"

namespace veska {

namespace {

void live_emit(void* state, const Md_Piece& p) {
    md_live_piece(*static_cast<Live_Build*>(state), p.text, p.src, p.attrs, p.marker, p.href);
}

// A whole line as one markup piece; `force` shows it even when the line is not raw.
void whole_marker(Live_Build& b, std::string_view line, bool force) {
    // md_live_piece drops markup while raw is false, so the flag is raised for this one piece and
    // put back for those that follow.
    bool keep = b.raw;
    b.raw = b.raw || force;
    md_live_piece(b, line, 0, 0, true, {});
    b.raw = keep;
}

void scan_from(Live_Build& b, std::string_view line, std::size_t from, std::size_t to) {
    if (to <= from) return;
    // Scanned pieces are views into the line, so their offsets come from their distance to
    // base_at, and both fields must be set before the scan. In "|ab|cd|" the second cell starts at
    // 4; its "d" lies 1 byte on, at 5.
    b.base = static_cast<std::int64_t>(from);
    b.base_at = line.data() + from;
    // Each stretch starts with no attributes, so bold opened in one cell, or before a break tag,
    // does not reach the next.
    markdown_scan(line.substr(from, to - from), 0, {}, live_sink(b));
}

// The end (after ">") of a line-break tag "<br>", "<BR >", "<br/>" or "<br />" at `at`,
// or 0 when there is none before `end`.
std::size_t break_tag(std::string_view line, std::size_t at, std::size_t end) {
    if (end - at < 4 || line[at] != '<') return 0;
    if ((line[at + 1] | 0x20) != 'b' || (line[at + 2] | 0x20) != 'r') return 0;
    // In "<br />" k goes from 3 past the space to 4 and past the slash to 5, finds ">" and returns
    // 6.
    std::size_t k = at + 3;
    while (k < end && line[k] == ' ') ++k;
    if (k < end && line[k] == '/') ++k;
    return k < end && line[k] == '>' ? k + 1 : 0;
}

// Table rows: pipes always show; cells are scanned on their own, and a break tag in a
// cell shows as a line feed.
void table_row(Live_Build& b, std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '|') {
            bool keep = b.raw;
            b.raw = true;
            md_live_piece(b, line.substr(i, 1), static_cast<std::int64_t>(i), 0, true, {});
            b.raw = keep;
            ++i;
            continue;
        }
        std::size_t end = line.find('|', i);
        if (end == std::string_view::npos) end = line.size();
        std::size_t seg = i;
        for (std::size_t k = i; k < end;) {
            if (std::size_t after = break_tag(line, k, end); after > 0) {
                scan_from(b, line, seg, k);
                // The line feed is not part of the line, so its offset is given outright: it maps
                // to the "<" of the tag. "|a<br>b|" scans [1,2), adds the break at 2 and goes on
                // from 6.
                md_live_piece(b, "\n", static_cast<std::int64_t>(k), 0, false, {});
                seg = k = after;
                continue;
            }
            ++k;
        }
        scan_from(b, line, seg, end);
        i = end;
    }
}

}  // namespace

void md_live_piece(Live_Build& b, std::string_view text, std::int64_t src, Attr_Set attrs, bool marker,
                   std::string_view href) {
    if (marker && !b.raw) return;
    Attr_Set style = marker ? static_cast<Attr_Set>(attrs | attr_bit(Attr::Mark)) : attrs;
    auto len = static_cast<std::int64_t>(b.text.size());
    // The old style's run closes before the new text is appended. The test on flushed keeps out
    // empty runs, which pieces without text would otherwise leave.
    if (b.have && (style != b.attrs || href != b.href) && b.flushed < len) {
        b.runs.push_back(Run{.end = len, .attrs = b.attrs, .href = Href(b.href)});
        b.flushed = len;
    }
    b.attrs = style;
    if (href != b.href) b.href.assign(href);
    b.have = true;
    std::int64_t from = src >= 0 ? src : static_cast<std::int64_t>(text.data() - b.base_at) + b.base;
    for (std::size_t k = 0; k < text.size(); ++k) b.src.push_back(from + static_cast<std::int64_t>(k));
    b.text.append(text);
}

Md_Sink live_sink(Live_Build& b) {
    return Md_Sink{.state = &b, .piece = live_emit};
}

bool fence_line(std::string_view line) {
    std::size_t k = line.find_first_not_of(' ');
    return k != std::string_view::npos && line.substr(k, 3) == "```";
}

Live_Line live_line(std::string_view line, bool raw, bool in_fence) {
    Live_Line out;
    Live_Build b{.raw = raw};
    b.text.reserve(line.size() + 1);
    b.src.reserve(line.size() + 2);
    const bool fence = fence_line(line);
    if (in_fence || fence) {
        out.meta.kind = Block_Kind::Code;
        out.in_fence = in_fence;
        out.fence = fence;
        if (fence)
            whole_marker(b, line, true);
        else
            md_live_piece(b, line, 0, 0, false, {});
    } else {
        Md_Line ml = markdown_line(line);
        out.meta = ml.meta;
        if (ml.rule) {
            whole_marker(b, line, false);
        } else if (ml.meta.kind == Block_Kind::Image) {
            // The alt text is a view into the line, so plain subtraction gives its source offset.
            if (raw)
                whole_marker(b, line, false);
            else
                md_live_piece(b, ml.alt, ml.alt.data() - line.data(), 0, false, {});
        } else if (ml.meta.kind == Block_Kind::Table) {
            table_row(b, line);
        } else if (ml.meta.kind == Block_Kind::Table_Sep) {
            whole_marker(b, line, true);
        } else {
            auto body = static_cast<std::size_t>(ml.body);
            if (body >= 1) md_live_piece(b, line.substr(0, body), 0, 0, true, {});
            scan_from(b, line, body, line.size());
        }
    }
    auto len = static_cast<std::int64_t>(b.text.size());
    if (b.have && b.flushed < len) b.runs.push_back(Run{.end = len, .attrs = b.attrs, .href = Href(b.href)});
    // One entry past the text maps its end to the end of the source, past hidden markup: "**a**"
    // not raw gives the text "a" and offsets 2 and 5.
    b.src.push_back(static_cast<std::int64_t>(line.size()));
    out.text = std::move(b.text);
    out.src = std::move(b.src);
    out.runs = std::move(b.runs);
    return out;
}

}  // namespace veska

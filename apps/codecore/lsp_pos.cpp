/*
 * Converts between byte offsets and UTF-16 columns, and applies the results to marks and text
 * edits. Both column functions walk a line with `step_at`, so they agree on where characters begin
 * and how broken UTF-8 counts. Marks and edits turn server positions into offsets through
 * `lsp_byte_of`, holding those outside the text to its bounds.
 */
#include <algorithm>
#include <format>

#include "apps/codecore/lsp.hpp"
#include "apps/json/write.hpp"
#include "sys/uri/uri.hpp"

namespace codecore {
namespace {

// The length of the well-formed UTF-8 sequence at `i` (1 for a byte that starts none) and
// its UTF-16 units.
struct Step {
    std::size_t len;
    int units;
};
// Looks at the lead byte, then at its continuation bytes, with the bounds checked in `cont`. F0 9F
// 98 80 gives length 4 and 2 units; cut short after three bytes, each of them counts as a step of
// 1 and 1.
Step step_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    unsigned char c = b(i);
    if (c < 0x80) return {1, 1};
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) return {2, 1};
    if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
        unsigned char c1 = b(i + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return {1, 1};  // overlong, surrogate
        return {3, 1};
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        unsigned char c1 = b(i + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return {1, 1};
        return {4, 2};
    }
    return {1, 1};
}

// Bytes from 0x80 up count as identifier bytes, so a multi-byte character is not split when a mark
// is widened.
bool ident_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

}  // namespace

std::string lsp_uri(std::string_view path) { return "file://" + uri::percent_encode(path, {.keep = "/"}); }

std::string lsp_path(std::string_view u) { return uri::file_path(u).value_or(std::string()); }

int lsp_col_utf16(std::string_view line, std::size_t off) {
    int units = 0;
    for (std::size_t i = 0; i < line.size() && i < off;) {
        Step st = step_at(line, i);
        units += st.units;
        i += st.len;
    }
    return units;
}

std::size_t lsp_byte_of(std::string_view line, int ch) {
    int units = 0;
    std::size_t i = 0;
    // A column inside a surrogate pair moves past the character: for a line that starts with a
    // 4-byte character, `ch` 1 gives offset 4. A negative column gives 0.
    while (i < line.size() && units < ch) {
        Step st = step_at(line, i);
        units += st.units;
        i += st.len;
    }
    return i;
}

std::string lsp_at(std::string_view path, int line, int ch) {
    std::string out = "{\"textDocument\":{\"uri\":";
    json::write_string(out, lsp_uri(path));
    out += std::format("}},\"position\":{{\"line\":{},\"character\":{}}}}}", line, ch);
    return out;
}

std::pair<Doc_Pos, Doc_Pos> lsp_mark_range(std::span<const std::string_view> lines, const Lsp_Range& r) {
    if (lines.empty()) return {};
    auto at = [&](Lsp_Pos p) {
        int block = std::clamp(p.line, 0, int(lines.size()) - 1);
        return Doc_Pos{block, lsp_byte_of(lines[std::size_t(block)], p.ch)};
    };
    Doc_Pos from = at(r.from), to = at(r.to);
    // In `foo bar` an empty range at 4 becomes 4 to 7, and one at the end, 7, becomes 6 to 7. On
    // an empty line it stays empty.
    if (from == to) {
        std::string_view t = lines[std::size_t(from.block)];
        if (from.off < t.size()) {
            if (ident_byte(static_cast<unsigned char>(t[from.off]))) {
                while (to.off < t.size() && ident_byte(static_cast<unsigned char>(t[to.off]))) ++to.off;
            } else {
                ++to.off;
            }
        } else if (from.off > 0) {
            --from.off;
        }
    }
    return {from, to};
}

std::string apply_edits(std::string_view text, std::span<const Lsp_Edit> edits) {
    // Offsets of the line starts: `a\nb` gives 0 and 2.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(i + 1);
    }
    auto offset = [&](Lsp_Pos p) -> std::size_t {
        // A line past the end means the end of the text, so a range may overshoot to cover the
        // whole document.
        if (p.line >= int(starts.size())) return text.size();
        std::size_t s = starts[std::size_t(std::max(p.line, 0))];
        std::size_t e = text.find('\n', s);
        if (e == std::string_view::npos) e = text.size();
        // The line is cut before its newline, so a column that is too large stops there instead of
        // running into the next line.
        return s + lsp_byte_of(text.substr(s, e - s), p.ch);
    };
    std::vector<const Lsp_Edit*> order;
    order.reserve(edits.size());
    for (const Lsp_Edit& e : edits) order.push_back(&e);
    // Stable: the protocol applies inserts at one position in the order of the array.
    std::ranges::stable_sort(order, [](const Lsp_Edit* a, const Lsp_Edit* b) {
        return std::pair(a->range.from.line, a->range.from.ch) < std::pair(b->range.from.line, b->range.from.ch);
    });
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t cursor = 0;
    for (const Lsp_Edit* e : order) {
        std::size_t from = offset(e->range.from), to = offset(e->range.to);
        // Offsets and `cursor` refer to the original text, so earlier edits shift nothing. For
        // `abc`, inserting X at 1 and then replacing 1 to 2 with Y gives `aXYc`.
        if (from < cursor || to < from) continue;
        out.append(text.substr(cursor, from - cursor));
        out += e->text;
        cursor = to;
    }
    out.append(text.substr(cursor));
    return out;
}

}  // namespace codecore

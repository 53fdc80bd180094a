// Texts the window shows that are worked out from the state.
#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_editor {

// A comma goes before a digit when the digits left, itself included, are a multiple of three: in
// 12345 that is index 2, with 3 left, giving "12,345". The test on i keeps 999 from starting with
// a comma.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return n < 0 ? "-" + out : out;
}

std::string counts_text(const Doc& d) {
    std::string words = d.words == 1 ? std::string("1 word") : std::format("{} words", d.words);
    return std::format("{}, {} characters", words, d.chars);
}

// The result is an index into the view's LINE_STYLES and LINE_ACTIONS, so this enum and those two
// tables must keep one order.
std::int64_t line_style_index(const veska::Document& doc, std::int64_t line) {
    enum { Body, H1, H2, H3, Quote, Code_Block };
    if (line < 0 || line >= std::int64_t(doc.blocks.size())) return Body;
    auto trimmed = [](std::string_view t) {
        std::size_t i = t.find_first_not_of(" \t");
        return i == std::string_view::npos ? std::string_view() : t.substr(i);
    };
    // An odd number of fence lines above means the line is inside a code block. This walks from
    // the top of the document, so its cost grows with the line number.
    std::int64_t fences = 0;
    for (std::int64_t i = 0; i < line; ++i) {
        std::string_view t = trimmed(doc.blocks[std::size_t(i)].text);
        if (t.size() >= 3 && (t.starts_with("```") || t.starts_with("~~~"))) ++fences;
    }
    if (fences % 2) return Code_Block;
    std::string_view raw = doc.blocks[std::size_t(line)].text, t = trimmed(raw);
    if (t.size() >= 3 && t.starts_with("```")) return Code_Block;
    if (t.starts_with(">")) return Quote;
    // Headings are read from the untrimmed line. The count of hashes is also the style's index:
    // "### three" gives 3, while "#### four" and "#letter" fall through to Body.
    std::size_t hashes = 0;
    while (hashes < raw.size() && raw[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 3 && hashes < raw.size() && raw[hashes] == ' ') return std::int64_t(hashes);
    return Body;
}

namespace {
constexpr std::size_t font_label_max = 18;  // code points
}  // namespace

std::string font_label(std::string_view font) {
    if (font.empty()) return "Default font";
    std::size_t points = 0;
    for (std::size_t i = 0; i < font.size(); ++i) {
        // Skips UTF-8 continuation bytes, so a cut can fall only where a code point starts.
        if ((static_cast<unsigned char>(font[i]) & 0xC0) == 0x80) continue;
        // True at the start of the 19th code point; a name of exactly 18 is returned whole.
        if (points++ == font_label_max) return std::format("{}\u2026", font.substr(0, i));
    }
    return std::string(font);
}

std::string font_tip(std::string_view font, std::string_view missing) {
    if (!missing.empty()) return std::format("\u201c{}\u201d isn't installed any more; showing the default instead", missing);
    if (font.empty()) return "The font the desktop uses";
    return std::format("{} \u2014 the font this editor shows documents in, which isn't part of the file", font);
}

Size_Choices size_choices(float size) {
    Size_Choices out{.selected = -1};
    for (std::size_t i = 0; i < look_sizes.size(); ++i) {
        out.options.push_back(look_sizes[i] > 0 ? std::format("{:.0f}", look_sizes[i]) : std::string("Default"));
        if (std::abs(look_sizes[i] - size) <= 0.5f) out.selected = std::int64_t(i);
    }
    // A size near no offered one gets its own entry after them, so the select can show it.
    if (out.selected < 0 && size > 0) {
        out.options.push_back(std::format("{:.0f}", size));
        out.selected = std::int64_t(look_sizes.size());
    }
    // Still -1 here means an unmatched size of zero or less, which shows the first entry.
    out.selected = std::max<std::int64_t>(out.selected, 0);
    return out;
}

std::int64_t spacing_index(float spacing) {
    // Runs from the last spacing down to index 1; index 0 is the answer when none matches.
    for (std::size_t i = look_spacings.size(); i-- > 1;)
        if (std::abs(spacing - look_spacings[i]) <= 0.01f) return std::int64_t(i);
    return 0;
}

std::vector<std::int64_t> font_rows(const std::vector<Font_Choice>& list, std::string_view query) {
    const std::string filter = ostel::ucd::lower_case(conf::trim(query));
    std::vector<std::int64_t> rows;
    // An empty filter is found at position 0, so an empty search keeps this row too.
    if (std::string_view("default font").find(filter) != std::string_view::npos) rows.push_back(-1);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (filter.empty() || ostel::ucd::lower_case(list[i].name).find(filter) != std::string::npos)
            rows.push_back(std::int64_t(i));
    return rows;
}

// Wraps from the last width to the first, which needs the enum to count from 0 in the order of
// WIDTH_NAMES.
Focus_Width width_next(Focus_Width w) { return Focus_Width((std::size_t(w) + 1) % WIDTH_NAMES.size()); }

float focus_page_width(Focus_Width w, float text_scale) {
    constexpr std::array<float, 3> WIDTH_PX = {560, 660, 860};
    // Zero stands for no fixed width; the caller lets the page fill the window instead.
    if (w == Focus_Width::Full) return 0;
    // 660 at a text scale of 1.5 gives 990; a scale of zero or less counts as 1.
    const float scale = text_scale > 0 ? std::clamp(text_scale, 0.5f, 3.0f) : 1.0f;
    return WIDTH_PX[std::size_t(w)] * scale;
}

}  // namespace veska_editor

// Smart typing: a straight quote just typed becomes a curly one and a second hyphen after
// a word turns the pair into an em dash, each as an undo step of its own.
#include <string_view>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/rich/live_line.hpp"

namespace veska_editor {

namespace {

// Undo groups of substitutions lie far above those of typing.
constexpr std::uint64_t smart_group_base = (std::uint64_t(1) << 62) + 1;

// The character ending exactly at `at`, or -1 when the bytes before it do not decode to one.
std::int32_t char_before(std::string_view line, std::size_t at) {
    for (std::size_t back = 1; back <= 4 && back <= at; ++back) {
        const std::size_t from = at - back;
        const auto lead = static_cast<unsigned char>(line[from]);
        if ((lead & 0xC0) == 0x80) continue;
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(line, from);
        if (d.size != back || (d.cp == 0xFFFD && line.substr(from, 3) != "\xEF\xBF\xBD")) return -1;
        return d.cp;
    }
    return -1;
}

bool opens_after(std::int32_t cp) {
    if (ostel::ucd::white_space(cp)) return true;
    for (std::int32_t c : {U'(', U'[', U'{', U'<', U'\u2014', U'\u2013', U'-', U'/', U'\u201C', U'\u2018'})
        if (cp == c) return true;
    return false;
}

// Inside a fenced code block, or after an odd number of backquotes on the line.
bool in_markdown_code(const veska::Document& doc, std::int64_t block, std::int64_t off) {
    if (doc.blocks[std::size_t(block)].kind == veska::Block_Kind::Code) return true;
    bool fence = false;
    for (std::int64_t i = 0; i <= block; ++i) {
        if (veska::fence_line(doc.blocks[std::size_t(i)].text)) {
            if (i == block) return true;
            fence = !fence;
        }
    }
    if (fence) return true;
    const std::string_view line = doc.blocks[std::size_t(block)].text;
    std::size_t ticks = 0;
    for (std::size_t i = 0; i < std::size_t(off); ++i) ticks += line[i] == '`';
    return ticks % 2 == 1;
}

}  // namespace

std::string_view smart_quote(std::string_view line, std::size_t at, char quote) {
    const bool opening = at == 0 || opens_after(char_before(line, at));
    if (quote == '"') return opening ? "\u201C" : "\u201D";
    return opening ? "\u2018" : "\u2019";
}

void smart_after_edit(State& s, Doc& d) {
    if (s.settings.smart_off || d.readonly) return;
    const std::uint64_t g = s.smart_group++;
    if (d.mode == Mode::Code || d.document.undo.empty()) return;
    const veska::Edit& e = d.document.undo.back();
    if (e.kind != veska::Edit_Kind::Insert || e.text.size() != 1) return;
    const char typed = e.text[0];
    if (typed != '"' && typed != '\'' && typed != '-') return;
    const std::int64_t b = e.at.block, off = e.at.off;
    if (b < 0 || b >= std::int64_t(d.document.blocks.size())) return;
    const std::string_view line = d.document.blocks[std::size_t(b)].text;
    if (off < 0 || off >= std::int64_t(line.size()) || line[std::size_t(off)] != typed) return;
    if (d.mode == Mode::Markdown && in_markdown_code(d.document, b, off)) return;
    veska::Pos from{b, off};
    const veska::Pos to{b, off + 1};
    std::string_view with;
    if (typed == '-') {
        if (off == 0 || line[std::size_t(off - 1)] != '-') return;
        if (off >= 2 && line[std::size_t(off - 2)] == '-') return;
        if (ostel::ucd::trim_white_space(line.substr(0, std::size_t(off - 1))).empty()) return;
        from.off = off - 1;
        with = "\u2014";
    } else {
        with = smart_quote(line, std::size_t(off), typed);
    }
    const veska::Pos after = veska::document_replace(&d.document, from, to, with, g + smart_group_base);
    d.view_request = View_Request{.pending = true, .anchor = after, .caret = after};
}

}  // namespace veska_editor

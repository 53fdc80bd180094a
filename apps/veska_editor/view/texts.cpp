// Texts the window shows that are worked out from the state.
#include <format>

#include "apps/veska_editor/core/state.hpp"

namespace veska_editor {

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

std::int64_t line_style_index(const veska::Document& doc, std::int64_t line) {
    enum { Body, H1, H2, H3, Quote, Code_Block };
    if (line < 0 || line >= std::int64_t(doc.blocks.size())) return Body;
    auto trimmed = [](std::string_view t) {
        std::size_t i = t.find_first_not_of(" \t");
        return i == std::string_view::npos ? std::string_view() : t.substr(i);
    };
    std::int64_t fences = 0;
    for (std::int64_t i = 0; i < line; ++i) {
        std::string_view t = trimmed(doc.blocks[std::size_t(i)].text);
        if (t.size() >= 3 && (t.starts_with("```") || t.starts_with("~~~"))) ++fences;
    }
    if (fences % 2) return Code_Block;
    std::string_view raw = doc.blocks[std::size_t(line)].text, t = trimmed(raw);
    if (t.size() >= 3 && t.starts_with("```")) return Code_Block;
    if (t.starts_with(">")) return Quote;
    std::size_t hashes = 0;
    while (hashes < raw.size() && raw[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 3 && hashes < raw.size() && raw[hashes] == ' ') return std::int64_t(hashes);
    return Body;
}

}  // namespace veska_editor

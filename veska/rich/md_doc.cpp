// Reading markdown source into the blocks a markdown view shows: one block per line,
// consecutive paragraph lines joined, fence lines and table separator rows left out, the
// lines inside a fence as Code blocks. Appended text re-reads only from the last block.
#include <algorithm>
#include <atomic>

#include "veska/rich/markdown.hpp"
#include "veska/rich/rich_views.hpp"

namespace veska {

namespace {

std::atomic<std::uint64_t> md_ids{0};

bool blank(std::string_view line) {
    return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The state at the start of a block, to read again from there.
struct Mark_State {
    bool in_fence = false;
    std::string lang;
    std::array<std::int64_t, 2> at{};
};

void read_from(Markdown_Doc& d) {
    const std::int64_t start = d.parsed_to;
    std::erase_if(d.blocks, [&](const Md_Block& b) { return b.from >= start; });
    Mark_State st{d.in_fence, d.fence_lang, d.fence_at};
    Mark_State last_state = st;
    std::int64_t last_from = -1;
    bool joinable = false;  // the last block is a paragraph whose last line was the line before
    const auto len = static_cast<std::int64_t>(d.src.size());
    std::string_view src = d.src;
    Mark_State line_state = st;  // before the last line read, which may still grow
    std::int64_t last_line = start;
    for (std::int64_t ls = start; ls < len;) {
        std::int64_t le = ls;
        while (le < len && src[static_cast<std::size_t>(le)] != '\n') ++le;
        std::string_view line = src.substr(static_cast<std::size_t>(ls), static_cast<std::size_t>(le - ls));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::int64_t lend = ls + static_cast<std::int64_t>(line.size());
        Mark_State before = st;
        line_state = st;
        last_line = ls;
        auto begin_block = [&](Md_Block b) {
            last_state = before;
            last_from = b.from;
            d.blocks.push_back(std::move(b));
        };
        if (st.in_fence) {
            std::size_t ind = line.find_first_not_of(' ');
            if (ind != std::string_view::npos && line.substr(ind).starts_with("```")) {
                st = {};
            } else {
                Md_Block b{.from = ls, .to = lend, .lang_at = st.at, .in_fence = true};
                b.meta.kind = Block_Kind::Code;
                b.meta.lang = st.lang;
                begin_block(std::move(b));
            }
            joinable = false;
        } else if (blank(line)) {
            joinable = false;
        } else {
            Md_Line m = markdown_line(line);
            if (m.fence) {
                st.in_fence = true;
                st.lang.assign(m.lang);
                std::int64_t at = m.lang.empty() ? lend : ls + (m.lang.data() - line.data());
                st.at = {at, at + static_cast<std::int64_t>(m.lang.size())};
                joinable = false;
            } else if (m.meta.kind == Block_Kind::Table_Sep) {
                joinable = false;
            } else if (m.meta.kind == Block_Kind::Paragraph && joinable) {
                d.blocks.back().to = lend;
            } else {
                Md_Block b{.meta = m.meta, .from = ls, .to = lend, .body = std::min<std::int64_t>(m.body, lend - ls)};
                if (m.meta.kind == Block_Kind::Image) {
                    std::size_t at = line.find("](");
                    std::int64_t s0 = ls + static_cast<std::int64_t>(at) + 2;
                    b.src_at = {s0, s0 + static_cast<std::int64_t>(m.meta.src.size())};
                }
                joinable = m.meta.kind == Block_Kind::Paragraph;
                begin_block(std::move(b));
            }
        }
        ls = le + 1;
    }
    for (Md_Block& b : d.blocks) b.open = false;
    if (last_from >= 0) {
        d.blocks.back().open = true;
    } else {
        last_from = last_line;  // no block was read: from the last line, which may still change
        last_state = line_state;
    }
    d.parsed_to = last_from;
    d.in_fence = last_state.in_fence;
    d.fence_lang = last_state.lang;
    d.fence_at = last_state.at;
}

// Bytes at the end of s that start a UTF-8 sequence not yet complete.
std::size_t incomplete_tail(std::string_view s) {
    for (std::size_t k = 1; k <= std::min<std::size_t>(3, s.size()); ++k) {
        auto c = static_cast<unsigned char>(s[s.size() - k]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > k ? k : 0;
    }
    return 0;
}

}  // namespace

void markdown_doc_set(Markdown_Doc& doc, std::string_view src) {
    if (doc.id == 0) doc.id = md_ids.fetch_add(1) + 1;
    doc.src.assign(src);
    doc.blocks.clear();
    doc.parsed_to = 0;
    doc.in_fence = false;
    doc.fence_lang.clear();
    doc.fence_at = {};
    doc.tail_len = 0;
    read_from(doc);
    ++doc.rev;
}

void markdown_doc_append(Markdown_Doc& doc, std::string_view more) {
    if (doc.id == 0) doc.id = md_ids.fetch_add(1) + 1;
    if (more.empty()) return;
    std::string text(doc.tail.data(), static_cast<std::size_t>(doc.tail_len));
    text.append(more);
    std::size_t keep = incomplete_tail(text);
    doc.tail_len = static_cast<std::int64_t>(keep);
    std::copy(text.end() - static_cast<std::ptrdiff_t>(keep), text.end(), doc.tail.begin());
    text.resize(text.size() - keep);
    if (text.empty()) return;
    doc.src.append(text);
    read_from(doc);
    ++doc.rev;
}

}  // namespace veska

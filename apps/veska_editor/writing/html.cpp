// Markdown to an HTML fragment: the source read line by line into the blocks the editor
// shows (one block per line), then each block written as HTML. Link and picture targets
// other than http, https, mailto and relative ones are not written.
#include <algorithm>
#include <cctype>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/rich/markdown.hpp"

namespace veska_editor {

namespace {

using veska::Block_Kind;

// An empty line counts as blank too, since all_of holds for an empty range.
bool blank(std::string_view line) {
    return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Whatever follows the three backticks is ignored, so inside a fence a line such as "```cpp"
// closes it.
bool fence_close(std::string_view line) {
    const std::size_t i = line.find_first_not_of(" \t");
    return i != std::string_view::npos && line.substr(i).starts_with("```");
}

// The blocks of the source, one per line that yields one.
void read_blocks(veska::Document& doc, std::string_view md) {
    // The fence state and its language carry over from line to line, as the loop sees one line at
    // a time.
    bool in_fence = false;
    std::string lang;
    // The bound is inclusive so that an empty source still passes through once as one empty line.
    // For "a\n" the first pass sets at to 2, the size, and the second pass stops at the check
    // below.
    for (std::size_t at = 0; at <= md.size();) {
        std::size_t end = md.find('\n', at);
        const bool last = end == std::string_view::npos;
        if (last) end = md.size();
        // After a final line feed no further line, except in an open fence.
        if (last && at == md.size() && at > 0 && !in_fence) break;
        std::string_view line = md.substr(at, end - at);
        // Lines ending in CR LF lose the CR here, so it does not reach the text of a block.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The position moves on before any branch, because the closing fence leaves the pass with
        // continue and would otherwise be read again for ever.
        at = end + 1;
        if (in_fence) {
            if (fence_close(line)) {
                in_fence = false;
                continue;
            }
            // Lines in a fence skip markdown_line, so "# x" stays literal text there. Each line
            // becomes its own Code block carrying the language of the fence.
            veska::Block b;
            b.text.assign(line);
            b.kind = Block_Kind::Code;
            b.lang = lang;
            doc.blocks.push_back(std::move(b));
        } else {
            const veska::Md_Line ml = veska::markdown_line(line);
            if (ml.fence) {
                in_fence = true;
                lang.assign(ostel::ucd::trim_white_space(ml.lang));
            } else if (ml.rule) {
                veska::Block b;
                b.kind = Block_Kind::Rule;
                doc.blocks.push_back(std::move(b));
            } else if (ml.meta.kind == Block_Kind::Image) {
                veska::markdown_block(&doc, ml.alt, ml.meta);
            } else if (ml.meta.kind == Block_Kind::Table) {
                veska::markdown_block(&doc, line, ml.meta);
            } else if (ml.meta.kind == Block_Kind::Table_Sep) {
                // A separator row yields no block. It turns the table row just above it into a
                // header by setting level to 1, which html_body reads when it picks th or td. With
                // no table row above, it is dropped.
                if (!doc.blocks.empty() && doc.blocks.back().kind == Block_Kind::Table) doc.blocks.back().level = 1;
            } else if (blank(line)) {
                // Blank lines between blocks leave no trace, so html_body does not see them: "-
                // a", a blank line and "- b" come out as one list.
                if (doc.blocks.empty() || last) doc.blocks.push_back(veska::Block{});
            } else {
                // The clamp keeps the offset within the line, as substr throws when it starts past
                // the end.
                const auto body = std::size_t(std::clamp<std::int64_t>(ml.body, 0, std::int64_t(line.size())));
                veska::markdown_block(&doc, line.substr(body), ml.meta);
            }
        }
        if (last) break;
    }
    // The document has at least one block on return, even when the source held only a stray
    // separator row.
    if (doc.blocks.empty()) doc.blocks.push_back(veska::Block{});
}

// The list element html_body currently has open. Task items count as Bullets, so they share a ul
// with plain bullets.
enum class List : std::uint8_t { None, Bullets, Numbers };

}  // namespace

bool link_allowed(std::string_view target) {
    // Browsers drop tabs, line breaks and leading blanks and controls before reading a scheme.
    std::string t;
    // "java\tscript:x" becomes "javascript:x" here, so the scheme test below sees the name a
    // browser would see. The cast to unsigned keeps UTF-8 bytes, which would be negative where
    // char is signed. Spaces after the first kept character stay.
    for (char c : target)
        if (static_cast<unsigned char>(c) > 0x20 || (c == ' ' && !t.empty())) t.push_back(c);
    const std::size_t colon = t.find(':');
    if (colon == std::string::npos) return true;
    const std::size_t stop = t.find_first_of("/?#");
    if (stop != std::string::npos && stop < colon) return true;  // "a/b:c", "?x=y:z": relative
    // Lower case makes "HTTPS:" pass like "https:". A colon in first place gives an empty scheme,
    // which is refused.
    std::string scheme = ostel::ucd::lower_case(std::string_view(t).substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Serves both element text and attribute values. The single quote is not escaped, so a value
// written with this must stand in double quotes, as those in html_body and html_inline do.
void html_escape(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out.push_back(char(c));
            }
            ++i;
            continue;
        }
        // A decoded U+FFFD is either the real character in the text or the sign of bad bytes, and
        // comparing the three source bytes tells them apart. Bad bytes are replaced by U+FFFD, the
        // rest is copied unchanged. A step of at least 1 keeps the loop moving.
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        const std::size_t n = std::max<std::size_t>(d.size, 1);
        if (d.cp == 0xFFFD && text.substr(i, 3) != "\xEF\xBF\xBD")
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, n));
        i += n;
    }
}

void html_inline(std::string& out, const veska::Block& block) {
    using veska::Attr;
    const std::string_view text = block.text;
    // Without runs the whole text is plain and needs only escaping.
    if (block.runs.empty()) {
        html_escape(out, text);
        return;
    }
    auto has = [](veska::Attr_Set set, Attr a) { return (set >> unsigned(a)) & 1u; };
    std::size_t from = 0;
    for (const veska::Run& r : block.runs) {
        // A run stores only its end and starts where the one before stopped. The clamp keeps ends
        // from going backwards or past the text: with from = 4 and a text of 10 bytes, an end of 2
        // becomes 4 and is skipped, and an end of 15 becomes 10.
        const std::size_t to = std::size_t(std::clamp<std::int64_t>(r.end, std::int64_t(from), std::int64_t(text.size())));
        if (to == from) continue;
        // A link with a refused target loses only its a element; its text and other styles are
        // still written.
        const bool link = has(r.attrs, Attr::Link) && link_allowed(r.href.view());
        // Tags open in a fixed order and close in the reverse one within the same run, so elements
        // nest properly even when neighbouring runs share a style.
        if (has(r.attrs, Attr::Code)) out += "<code>";
        if (link) {
            out += "<a href=\"";
            html_escape(out, r.href.view());
            out += "\">";
        }
        if (has(r.attrs, Attr::Bold)) out += "<strong>";
        if (has(r.attrs, Attr::Italic)) out += "<em>";
        if (has(r.attrs, Attr::Underline)) out += "<u>";
        if (has(r.attrs, Attr::Strike)) out += "<s>";
        if (has(r.attrs, Attr::Highlight)) out += "<mark>";
        html_escape(out, text.substr(from, to - from));
        if (has(r.attrs, Attr::Highlight)) out += "</mark>";
        if (has(r.attrs, Attr::Strike)) out += "</s>";
        if (has(r.attrs, Attr::Underline)) out += "</u>";
        if (has(r.attrs, Attr::Italic)) out += "</em>";
        if (has(r.attrs, Attr::Bold)) out += "</strong>";
        if (link) out += "</a>";
        if (has(r.attrs, Attr::Code)) out += "</code>";
        from = to;
    }
    // Text after the last run has no attributes and is written plain.
    if (from < text.size()) html_escape(out, text.substr(from));
}

void html_body(std::string& out, std::string_view markdown) {
    veska::Document doc;
    read_blocks(doc, markdown);
    // Blocks are flat, so the enclosing ul, ol, blockquote and table are tracked here and stay
    // open across neighbouring blocks of the same kind. Output is appended; out is not cleared.
    List list = List::None;
    bool quote = false, table = false;
    auto close_list = [&] {
        if (list != List::None) out += list == List::Bullets ? "</ul>\n" : "</ol>\n";
        list = List::None;
    };
    auto open_list = [&](List want) {
        // An item of the same kind joins the open list. A numbered item after a bullet closes the
        // ul before the ol starts.
        if (list == want) return;
        close_list();
        out += want == List::Bullets ? "<ul>\n" : "<ol>\n";
        list = want;
    };
    for (const veska::Block& b : doc.blocks) {
        const Block_Kind k = b.kind;
        // Wrappers that do not fit this block are closed before anything is written for it, so a
        // paragraph after a list lands outside the list.
        if (k != Block_Kind::Bullet && k != Block_Kind::Numbered && k != Block_Kind::Task) close_list();
        if (k != Block_Kind::Quote && quote) {
            out += "</blockquote>\n";
            quote = false;
        }
        if (k != Block_Kind::Table && table) {
            out += "</table>\n";
            table = false;
        }
        switch (k) {
            case Block_Kind::Paragraph:
                // An empty paragraph writes nothing, yet it has already closed any open wrapper
                // above.
                if (b.text.empty()) break;
                out += "<p>";
                html_inline(out, b);
                out += "</p>\n";
                break;
            case Block_Kind::Heading: {
                // HTML has only h1 to h6, so other levels are brought to the nearest of these.
                const int level = std::clamp<int>(b.level, 1, 6);
                out += std::format("<h{}>", level);
                html_inline(out, b);
                out += std::format("</h{}>\n", level);
                break;
            }
            case Block_Kind::Bullet:
            case Block_Kind::Task:
                open_list(List::Bullets);
                if (k == Block_Kind::Task)
                    out += b.checked ? "<li class=\"task\"><input type=\"checkbox\" disabled checked>"
                                     : "<li class=\"task\"><input type=\"checkbox\" disabled>";
                else
                    out += "<li>";
                html_inline(out, b);
                out += "</li>\n";
                break;
            case Block_Kind::Numbered:
                open_list(List::Numbers);
                out += "<li>";
                html_inline(out, b);
                out += "</li>\n";
                break;
            case Block_Kind::Quote:
                // The wrapper opens on the first quoted line only; each further line adds its own
                // p inside it.
                if (!quote) out += "<blockquote>\n";
                quote = true;
                out += "<p>";
                html_inline(out, b);
                out += "</p>\n";
                break;
            case Block_Kind::Code:
                out += "<pre><code";
                if (!b.lang.empty()) {
                    out += " class=\"language-";
                    // The language comes from the source, so it is escaped before it enters the
                    // attribute.
                    html_escape(out, b.lang);
                    out += '"';
                }
                out += '>';
                html_escape(out, b.text);
                out += "</code></pre>\n";
                break;
            case Block_Kind::Rule: out += "<hr>\n"; break;
            case Block_Kind::Image:
                // A picture from a refused source keeps only its alternative text.
                if (link_allowed(b.src)) {
                    out += "<p><img src=\"";
                    html_escape(out, b.src);
                    out += "\" alt=\"";
                    // The alternative text stands in an attribute, where tags have no place, so it
                    // is escaped and not passed to html_inline.
                    html_escape(out, b.text);
                    out += "\"></p>\n";
                } else {
                    out += "<p>";
                    html_escape(out, b.text);
                    out += "</p>\n";
                }
                break;
            case Block_Kind::Table: {
                if (!table) out += "<table>\n";
                table = true;
                const std::string_view cell = b.level == 1 ? "th" : "td";
                out += "<tr>";
                for (const auto& [from, to] : veska::table_cells(b.text)) {
                    out += std::format("<{}>", cell);
                    // Cells are byte ranges into the row's text and are written as escaped text,
                    // without the styles of html_inline.
                    html_escape(out, std::string_view(b.text).substr(std::size_t(from), std::size_t(to - from)));
                    out += std::format("</{}>", cell);
                }
                out += "</tr>\n";
                break;
            }
            case Block_Kind::Table_Sep: break;
        }
    }
    // The loop closes a wrapper only when another kind of block follows, so one still open at the
    // end is closed here.
    close_list();
    if (quote) out += "</blockquote>\n";
    if (table) out += "</table>\n";
}

}  // namespace veska_editor

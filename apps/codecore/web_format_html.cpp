// HTML re-indented line by line after the nesting of its elements; style and script
// contents go through the CSS and JavaScript rules one level deeper.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "apps/codecore/html_place.hpp"
#include "apps/codecore/web_format.hpp"
#include "apps/codecore/web_text.hpp"
#include "ostel/ucd/ucd.hpp"

namespace codecore {
namespace {

bool tag_name_byte(unsigned char c) {
    return web_alpha(c) || web_digit(c) || c == '-' || c == '_' || c == ':';
}
// Takes the longest run of name bytes as a view into `s`. The result is empty when there is none,
// as after the `<` of `a < b`; html_scan_tags then steps over that `<` as plain text.
std::string_view name_at(std::string_view s, std::size_t from) {
    std::size_t e = from;
    while (e < s.size() && tag_name_byte(static_cast<unsigned char>(s[e]))) ++e;
    return s.substr(from, e - from);
}
bool same_closes(std::string_view name) {
    static constexpr std::array<std::string_view, 7> names{"li", "option", "tr", "dt", "dd", "td", "th"};
    return std::ranges::find(names, name) != names.end();
}
template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& names) {
    return std::ranges::find(names, s) != names.end();
}
bool raw_element(std::string_view n) {
    return n == "pre" || n == "textarea" || n == "script" || n == "style";
}

struct Html_State {
    std::vector<std::string> stack;
    std::string raw;  // "", "comment", or pre / textarea / style / script
    bool in_tag = false;
};

// Applies the tags of one line to the state without writing output. The line must be lowercased
// already, because names are compared byte for byte.
void html_scan_tags(std::string_view line, Html_State& s) {
    std::size_t i = 0;
    if (s.in_tag) {
        const std::size_t gt = line.find('>');
        if (gt == npos) return;
        s.in_tag = false;
        i = gt + 1;
    }
    for (;;) {
        const std::size_t lt = line.find('<', i);
        if (lt == npos) return;
        if (line.substr(lt, 4) == "<!--") {
            const std::size_t e = line.find("-->", lt + 4);
            if (e == npos) { s.raw = "comment"; return; }
            i = e + 3;
            continue;
        }
        if (line.substr(lt, 2) == "<!" || line.substr(lt, 2) == "<?") {
            const std::size_t e = line.find('>', lt);
            if (e == npos) return;
            i = e + 1;
            continue;
        }
        const bool end_tag = line.substr(lt, 2) == "</";
        const std::string_view name = name_at(line, lt + (end_tag ? 2 : 1));
        if (name.empty()) { i = lt + 1; continue; }
        const std::size_t gt = line.find('>', lt);
        const bool self_closing = gt != npos && line[gt - 1] == '/';
        if (end_tag) {
            // Searching from the top finds the innermost match, and everything above it goes too:
            // with ul, li open, `</ul>` removes both. An end tag without a match leaves the stack
            // alone.
            const auto found = std::find(s.stack.rbegin(), s.stack.rend(), name);
            if (found != s.stack.rend()) s.stack.erase(std::prev(found.base()), s.stack.end());
            if (gt == npos) { s.in_tag = true; return; }
            i = gt + 1;
            continue;
        }
        // A start tag can end the element before it: a second `<li>` right under an open li
        // replaces it, so siblings stay at one level. Only the top is tested, so an li in a nested
        // ul leaves the outer li open.
        if (!s.stack.empty()) {
            if (s.stack.back() == name && same_closes(name)) s.stack.pop_back();
            else if (s.stack.back() == "p" && one_of(name, html_p_closers)) s.stack.pop_back();
        }
        if (!one_of(name, html_void_elements) && !self_closing) s.stack.emplace_back(name);
        if (gt == npos) {
            s.in_tag = true;
            if (raw_element(name)) s.raw = name;
            return;
        }
        if (raw_element(name)) {
            // If the end tag is on this line, the scan jumps to it past any markup-like text, and
            // the next round pops the element. Otherwise `raw` hands the following lines to the
            // special cases in format_html.
            const std::size_t close = line.find("</" + std::string(name), gt + 1);
            if (close == npos) { s.raw = name; return; }
            i = close;
            continue;
        }
        i = gt + 1;
    }
}

void indent_to(std::string& out, const Web_Indent& in, int level) {
    for (int k = 0; k < level; ++k) {
        if (in.spaces) out.append(static_cast<std::size_t>(std::max(in.width, 1)), ' ');
        else out.push_back('\t');
    }
}

}  // namespace

std::string format_html(std::string_view text, const Web_Indent& indent) {
    std::string out;
    out.reserve(text.size() + 64);
    Html_State s;
    int tag_line_level = 0;
    int embedded_level = 0;
    std::vector<std::string_view> pending;
    bool first = true;
    // Writes one line at a level taken from the stack as it was before the line, then lets its
    // tags change the state for the lines after. A blank line adds nothing, as its line feed is
    // already in `out`.
    auto normal_line = [&](std::string_view line) {
        const std::string_view body = ostel::ucd::trim_white_space(line);
        if (body.empty()) return;
        const std::string lower = web_lower(body);
        const bool began_in_tag = s.in_tag;
        int level = static_cast<int>(s.stack.size());
        if (s.in_tag) {
            level = tag_line_level + 1;
        } else if (lower.starts_with("</")) {
            const std::string_view name = name_at(lower, 2);
            // An end tag lines up with its start tag, whose level is its index in the stack: with
            // html, body, div open, `</body>` goes to level 1.
            const auto found = std::find(s.stack.rbegin(), s.stack.rend(), name);
            if (found != s.stack.rend())
                level = static_cast<int>(std::prev(found.base()) - s.stack.begin());
        } else if (lower.starts_with('<') && !lower.starts_with("<!--") && level >= 1) {
            // The same test as in html_scan_tags, made early because the pop comes only after the
            // line is written. If the two differed, a second `<li>` would be indented under the
            // first.
            const std::string_view name = name_at(lower, 1);
            const std::string& top = s.stack.back();
            if ((name == top && same_closes(name)) || (top == "p" && one_of(name, html_p_closers)))
                --level;
        }
        indent_to(out, indent, level);
        out.append(body);
        html_scan_tags(lower, s);
        // A tag over several lines keeps the level of its first line, so its attribute lines get
        // one level more instead of stepping deeper each time.
        if (!began_in_tag && s.in_tag) tag_line_level = level;
        // The style or script element is itself on the stack, so it is taken off: html, head,
        // style gives 3 - 1 = 2, and the contents are laid out at base 3.
        embedded_level = static_cast<int>(s.stack.size()) -
                         ((s.raw == "style" || s.raw == "script") ? 1 : 0);
    };
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        const std::string_view line = text.substr(from, nl == npos ? npos : nl - from);
        const std::string lower = web_lower(line);
        const bool embedded = s.raw == "style" || s.raw == "script";
        // Embedded lines are held back and written later with their own line feeds.
        if (!embedded && !first) out.push_back('\n');
        first = false;
        if (s.raw == "comment") {
            std::string_view kept = line;
            while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\r'))
                kept.remove_suffix(1);
            out.append(kept);
            if (lower.find("-->") != npos) s.raw.clear();
        } else if (s.raw == "pre" || s.raw == "textarea") {
            // White space counts here, so the line is copied whole; the part from the end tag on
            // is still scanned, which pops the element.
            out.append(line);
            const std::size_t close = lower.find("</" + s.raw);
            if (close != npos) {
                s.raw.clear();
                html_scan_tags(std::string_view(lower).substr(close), s);
            }
        } else if (embedded) {
            const std::size_t close = lower.find("</" + s.raw);
            if (close == npos) {
                pending.push_back(line);
            } else {
                std::string block;
                for (std::size_t k = 0; k < pending.size(); ++k) {
                    if (k) block.push_back('\n');
                    block.append(pending[k]);
                }
                const std::string_view before = line.substr(0, close);
                if (!ostel::ucd::trim_white_space(before).empty()) {
                    block.push_back('\n');
                    block.append(before);
                }
                const Web_Indent inner{indent.spaces, indent.width, embedded_level + 1};
                const std::string done =
                    web_format(s.raw == "style" ? Web_Lang::CSS : Web_Lang::JS, block, inner);
                for (std::size_t a = 0;;) {
                    const std::size_t e = done.find('\n', a);
                    const std::string_view piece =
                        std::string_view(done).substr(a, e == npos ? npos : e - a);
                    out.push_back('\n');
                    if (!ostel::ucd::trim_white_space(piece).empty()) out.append(piece);
                    if (e == npos) break;
                    a = e + 1;
                }
                pending.clear();
                // `raw` must be empty before the next line is read, or that line would still be
                // taken as style or script contents.
                s.raw.clear();
                out.push_back('\n');
                normal_line(line.substr(close));
            }
        } else {
            normal_line(line);
        }
        if (nl == npos) break;
        from = nl + 1;
    }
    // A style or script element that was never closed gets its lines back unchanged, so no text is
    // lost.
    for (std::string_view line : pending) {
        out.push_back('\n');
        out.append(line);
    }
    return out;
}

}  // namespace codecore

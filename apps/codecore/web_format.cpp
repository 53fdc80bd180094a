/*
 * Reformats CSS and JavaScript text, and hands HTML on to `format_html`. CSS is rebuilt: text
 * gathers in a segment until a semicolon or brace, and `Css_Writer` then puts it out as lines
 * indented by block depth. JavaScript keeps its line breaks. Its lines are re-indented one at a
 * time from the bracket depth that `scan_js_line` carries forward in a `Js_State`, so lines must
 * be scanned in order, each after it has been written. Both formatters add `indent.base` to the
 * levels they work out.
 */
#include "apps/codecore/web_format.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "apps/codecore/web_text.hpp"
#include "ostel/ucd/ucd.hpp"

namespace codecore {
namespace {

using ostel::ucd::trim_white_space;

// Writes nothing for a level of zero or less. A width below 1 counts as one space, so nesting
// still shows.
void write_indent(std::string& out, const Web_Indent& in, int level) {
    for (int k = 0; k < level; ++k) {
        if (in.spaces) out.append(static_cast<std::size_t>(std::max(in.width, 1)), ' ');
        else out.push_back('\t');
    }
}

// Two or more breaks in the gap between two constructs mean that the source had a blank line
// there.
long line_breaks(std::string_view s) { return std::ranges::count(s, '\n'); }

// Puts the line break before each line rather than after it, so the output never ends in one by
// itself. `blank` asks for one empty line before the next line and is used up by it. `indent` is a
// reference and must outlive the writer.
struct Css_Writer {
    const Web_Indent& indent;
    std::string out;
    bool first = true;
    bool blank = false;

    void line_out(std::string_view text, int level) {
        if (!first) {
            out.push_back('\n');
            if (blank) out.push_back('\n');
        }
        first = false;
        blank = false;
        write_indent(out, indent, level);
        out.append(text);
    }
    // Turns "color:red" into "color: red;". Only the first colon splits, so later ones stay in the
    // value, and the search starts at index 1 so that a leading colon is not taken as the
    // separator.
    void flush_decl(std::string_view segment, int level) {
        const std::string_view t = trim_white_space(segment);
        if (t.empty()) return;
        const std::size_t colon = t.find(':', 1);
        if (colon != npos) {
            std::string line(trim_white_space(t.substr(0, colon)));
            line += ": ";
            line += trim_white_space(t.substr(colon + 1));
            line += ';';
            line_out(line, level);
        } else if (t.ends_with(';')) {
            line_out(t, level);
        } else {
            line_out(std::string(t) + ";", level);
        }
    }
};

std::string format_css(std::string_view t, const Web_Indent& indent) {
    Css_Writer w{indent};
    w.out.reserve(t.size() + 64);
    const std::size_t n = t.size();
    std::string segment;
    int depth = 0;
    std::size_t flushed = 0;  // just after the last flushed delimiter
    const auto since_flush = [&](std::size_t to) { return t.substr(flushed, to - flushed); };
    std::size_t i = 0;
    while (i < n) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            const std::size_t j = std::min(web_quoted(t, i).end + 1, n);
            segment.append(t.substr(i, j - i));
            i = j;
            continue;
        }
        // Parentheses are copied whole, nested ones included, because a value such as
        // `url(data:image/png;base64,...)` holds a semicolon that would otherwise end the
        // declaration. Without a closing parenthesis the rest of the text is taken.
        if (c == '(') {
            std::size_t j = i;
            for (int nest = 0; j < n; ++j) {
                if (t[j] == '(') ++nest;
                else if (t[j] == ')' && --nest == 0) { ++j; break; }
            }
            j = std::min(j, n);
            segment.append(t.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < n && t[i + 1] == '*') {
            const std::size_t e = t.find("*/", i + 2);
            const std::size_t end = e == npos ? n : e + 2;
            const std::string_view comment = t.substr(i, end - i);
            // A comment in the middle of a declaration or selector stays in it; one with only
            // white space before it gets its own line.
            if (!trim_white_space(segment).empty()) {
                segment.append(comment);
            } else {
                if (!w.blank) w.blank = line_breaks(since_flush(i)) >= 2;
                w.line_out(comment, depth + indent.base);
                segment.clear();
                flushed = end;
            }
            i = end;
            continue;
        }
        if (c == ';') {
            // Blank lines between declarations inside a block are dropped; between statements at
            // the top level they are kept as one.
            if (!w.blank) w.blank = depth == 0 && line_breaks(since_flush(i)) >= 2;
            if (depth > 0) w.flush_decl(segment, depth + indent.base);
            else if (const std::string_view s = trim_white_space(segment); !s.empty())
                w.line_out(std::string(s) + ";", indent.base);
            segment.clear();
            flushed = ++i;
            continue;
        }
        if (c == '{') {
            const std::string_view selector = trim_white_space(segment);
            // The selector's own breaks don't count as a gap: "\na,\nb {" has two breaks, less one
            // inside the selector, which leaves one and so no blank line.
            if (!w.blank) w.blank = line_breaks(since_flush(i)) - line_breaks(selector) >= 2;
            std::vector<std::string_view> pieces;
            // Each line of a selector list stays a line of its own, and only the last one gets the
            // brace. The pieces are views into `segment`, so it may be cleared only after they are
            // written.
            for (std::size_t from = 0;;) {
                const std::size_t nl = selector.find('\n', from);
                pieces.push_back(trim_white_space(selector.substr(from, nl == npos ? npos : nl - from)));
                if (nl == npos) break;
                from = nl + 1;
            }
            for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
                w.line_out(pieces[k], depth + indent.base);
            const std::string_view last = pieces.back();
            w.line_out(last.empty() ? std::string("{") : std::string(last) + " {", depth + indent.base);
            segment.clear();
            flushed = ++i;
            ++depth;
            continue;
        }
        if (c == '}') {
            // The last declaration may lack its semicolon, so it is flushed here, while `depth` is
            // still that of the block. A stray closing brace leaves the depth at zero.
            w.flush_decl(segment, depth + indent.base);
            segment.clear();
            w.blank = false;
            depth = std::max(depth - 1, 0);
            w.line_out("}", depth + indent.base);
            flushed = ++i;
            continue;
        }
        segment.push_back(c);
        ++i;
    }
    // Text left over at the end, such as an unfinished rule, is kept without adding a semicolon.
    if (const std::string_view s = trim_white_space(segment); !s.empty()) w.line_out(s, depth + indent.base);
    if (t.ends_with('\n')) w.out.push_back('\n');
    // A member of a local object is not moved implicitly on return, hence the explicit move.
    return std::move(w.out);
}

// ---- JavaScript ----

constexpr int template_text = -1;  // a template stack entry: inside a template's text

// What carries over from one line to the next. Quoted strings and regular expressions are not in
// it: their scan stops at the end of the line.
struct Js_State {
    int depth = 0;
    bool in_comment = false;
    std::vector<int> templates;  // template_text, or the depth a "${" was opened at
};

// Tells a regular expression from a division by the last character that was not a space or tab: a
// slash after "=" opens a regex, one after a letter, digit or ")" divides. A negative `last` means
// nothing has come before it on this line.
bool regex_may_follow(int last) {
    return last < 0 || std::string_view("(,=:[!&|?{};+-*%<>^~").find(static_cast<char>(last)) != npos;
}

void scan_js_line(std::string_view line, Js_State& s) {
    const std::size_t n = line.size();
    int last = -1;
    std::size_t i = 0;
    while (i < n) {
        if (s.in_comment) {
            const std::size_t e = line.find("*/", i);
            if (e == npos) return;
            s.in_comment = false;
            i = e + 2;
            continue;
        }
        if (!s.templates.empty() && s.templates.back() == template_text) {
            const char c = line[i];
            if (c == '$' && i + 1 < n && line[i + 1] == '{') {
                // The depth from before the "${" is saved, so the matching brace can be recognised
                // when the depth falls back to it.
                s.templates.back() = s.depth;
                ++s.depth;
                i += 2;
            } else if (c == '`') {
                s.templates.pop_back();
                last = '`';
                ++i;
            } else {
                i += c == '\\' ? 2 : 1;
            }
            continue;
        }
        const char c = line[i];
        if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < n && line[j] != c) j += line[j] == '\\' ? 2 : 1;
            i = std::min(j + 1, n);
            last = c;
            continue;
        }
        if (c == '/') {
            if (i + 1 < n && line[i + 1] == '*') { s.in_comment = true; i += 2; last = '/'; continue; }
            if (i + 1 < n && line[i + 1] == '/') return;
            if (regex_may_follow(last)) {
                std::size_t j = i + 1;
                // A slash inside a character class doesn't end the regex, as in `/[/]/`.
                bool in_class = false;
                while (j < n) {
                    if (line[j] == '\\') { j += 2; continue; }
                    if (line[j] == '[') in_class = true;
                    else if (line[j] == ']') in_class = false;
                    else if (line[j] == '/' && !in_class) break;
                    ++j;
                }
                i = std::min(j + 1, n);
            } else {
                ++i;
            }
            last = '/';
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++s.depth;
        } else if (c == ')' || c == ']' || c == '}') {
            s.depth = std::max(s.depth - 1, 0);
            // With a "${" opened at depth 2, an inner "{}" goes from 3 to 4 and back to 3, which
            // doesn't match; the closing brace brings 2, and template text resumes.
            if (c == '}' && !s.templates.empty() && s.templates.back() == s.depth)
                s.templates.back() = template_text;
        } else if (c == '`') {
            s.templates.push_back(template_text);
        }
        // Without the cast, a non-ASCII byte could be negative where `char` is signed and would
        // read as "nothing before".
        if (c != ' ' && c != '\t') last = static_cast<unsigned char>(c);
        ++i;
    }
}

std::string format_js(std::string_view t, const Web_Indent& indent) {
    std::string out;
    out.reserve(t.size() + 64);
    Js_State s;
    for (std::size_t from = 0, k = 0;; ++k) {
        const std::size_t nl = t.find('\n', from);
        const std::string_view line = t.substr(from, nl == npos ? npos : nl - from);
        if (k > 0) out.push_back('\n');
        // Inside a block comment the leading white space stays, so hand-aligned text keeps its
        // shape.
        if (s.in_comment) {
            std::string_view kept = line;
            while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\r'))
                kept.remove_suffix(1);
            out.append(kept);
        } else if (!s.templates.empty() && s.templates.back() == template_text) {
            // A line that starts in template text is copied exactly, since its white space is part
            // of the string's value.
            out.append(line);
        } else if (const std::string_view body = trim_white_space(line); !body.empty()) {
            // Leading closers belong to the level they return to: at depth 2, "});" has two of
            // them and is written at level 0.
            int closers = 0;
            while (closers < static_cast<int>(body.size()) &&
                   std::string_view(")}]").find(body[closers]) != npos)
                ++closers;
            int level = std::max(s.depth - closers, 0);
            // A line that continues a member chain goes one level deeper; a spread "..." does not.
            if (closers == 0 && body.starts_with('.') && !body.starts_with("...")) ++level;
            write_indent(out, indent, level + indent.base);
            out.append(body);
        }
        scan_js_line(line, s);
        if (nl == npos) break;
        from = nl + 1;
    }
    return out;
}

}  // namespace

// A `lang` outside the three cases gives the text back unchanged.
std::string web_format(Web_Lang lang, std::string_view text, const Web_Indent& indent) {
    switch (lang) {
    case Web_Lang::CSS: return format_css(text, indent);
    case Web_Lang::JS: return format_js(text, indent);
    case Web_Lang::HTML: return format_html(text, indent);
    }
    return std::string(text);
}

}  // namespace codecore

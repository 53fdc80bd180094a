// The markup parser: one pass over the converted text, an open-element stack.
#include "apps/bookcore/markup/markup.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace bookcore {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// Bytes from 0x80 up count as name characters, so names in UTF-8 stay whole. The cast is needed
// because char may be signed, which would make those bytes negative.
bool name_char(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || c >= 0x80;
}
// Narrower than name_char(): a digit, "-", "." or ":" cannot open a tag, so "<3" stays text.
bool name_start(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
// Compares raw source with a name that was already lower-cased, ignoring the case of A-Z only.
bool ieq(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               auto f = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return f(x) == f(y);
           });
}

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::ranges::find(names, name) != names.end();
}

// Elements that a search down the open stack does not pass. In HTML the end tag in
// "<div><table></div>" therefore leaves the div open.
constexpr std::array<std::string_view, 10> boundaries = {"html",   "table",    "td",     "th",      "caption",
                                                         "object", "template", "button", "marquee", "applet"};
// Elements without content. HTML never opens them; otherwise start_tag() first asks closes_next()
// whether an end tag follows.
constexpr std::array<std::string_view, 18> voids = {"br",    "hr",     "area",  "base",  "embed",    "col",
                                                    "img",   "input",  "link",  "meta",  "param",    "source",
                                                    "track", "wbr",    "basefont", "frame", "keygen", "mbp:pagebreak"};
// Start tags that end an open paragraph in HTML.
constexpr std::array<std::string_view, 37> closes_p = {
    "address", "article", "aside",  "blockquote", "center", "details", "dialog", "dir",     "div", "dl",
    "fieldset", "figcaption", "figure", "footer", "form",    "h1",     "h2",      "h3",  "h4",
    "h5",      "h6",      "header", "hgroup",     "hr",     "li",      "main",   "menu",    "nav", "ol",
    "p",       "pre",     "section", "table",     "ul",     "dd",      "dt"};
constexpr std::array<std::string_view, 6> headings = {"h1", "h2", "h3", "h4", "h5", "h6"};

// One rule for an omitted end tag: a start tag `opens` ends the nearest open element in `closes`,
// unless one in `bounds` is met first. Unused slots are empty views, which is why implied_ends()
// checks for an empty name before comparing.
struct Implied {
    std::string_view opens;
    std::array<std::string_view, 3> closes;
    std::array<std::string_view, 4> bounds;
};
constexpr Implied implied[] = {
    {"li", {"li"}, {"ul", "ol", "menu"}},
    {"dt", {"dt", "dd"}, {"dl"}},
    {"dd", {"dt", "dd"}, {"dl"}},
    {"tr", {"tr"}, {"table", "tbody", "thead", "tfoot"}},
    {"td", {"td", "th"}, {"tr", "table"}},
    {"th", {"td", "th"}, {"tr", "table"}},
    {"tbody", {"tbody", "thead", "tfoot"}, {"table"}},
    {"thead", {"tbody", "thead", "tfoot"}, {"table"}},
    {"tfoot", {"tbody", "thead", "tfoot"}, {"table"}},
    {"option", {"option"}, {"select"}},
};

// State of one parse. `stack` holds node indexes of the open elements, with the document node 0 at
// the bottom, which is never popped. `pending` is where text not yet turned into a node begins; it
// must be flushed before a node is added or the stack changes, or the text would land out of order
// or under the wrong parent.
struct Parser {
    Markup* doc;
    std::string_view t;
    bool html;
    std::vector<std::int32_t> stack{0};
    std::size_t pending = 0;

    std::int32_t top() const { return stack.back(); }

    // Adds t[from, to) under the innermost open element, or nothing when the range is empty. `pos`
    // is the offset in the converted text, before entities are decoded.
    void text_node(std::size_t from, std::size_t to, bool decode) {
        if (from >= to) return;
        std::string_view s = t.substr(from, to - from);
        if (decode) s = decode_entities(s, &doc->store);
        add_child(doc, top(), Markup_Node{.text = s, .pos = static_cast<std::int32_t>(from)});
    }
    // Leaves `pending` where it is, so the caller must move it on or the same text is added twice.
    void flush(std::size_t to) { text_node(pending, to, true); }

    // Moves *at past the name and returns it lower-cased, which lets the tables and later lookups
    // compare plainly.
    std::string_view name_at(std::size_t* at) {
        const std::size_t from = *at;
        while (*at < t.size() && name_char(t[*at])) ++*at;
        return lower(t.substr(from, *at - from), &doc->store);
    }
    // The offset just past `what`, or the end of the text when it does not occur, so an unclosed
    // comment takes everything that follows.
    std::size_t after(std::string_view what, std::size_t from) const {
        const std::size_t at = t.find(what, from);
        return at == std::string_view::npos ? t.size() : at + what.size();
    }

    // Pops the nearest open element named as one of `names`, unless a boundary comes first.
    template <std::size_t N, std::size_t M>
    void implied_ends(const std::array<std::string_view, N>& names, const std::array<std::string_view, M>& bounds) {
        // Popping an element drops all that is open above it: with "<p><b>x<div>" the stack {0, p,
        // b} shrinks to {0}, and the div becomes a sibling of the p. `names` is tested before
        // `boundaries`, so a "td" can end an open "td" although it is a boundary itself.
        for (std::size_t i = stack.size() - 1; i > 0; --i) {
            const std::string_view name = doc->nodes[stack[i]].name;
            if (!name.empty() && one_of(name, bounds)) return;
            if (!name.empty() && one_of(name, names)) {
                stack.resize(i);
                return;
            }
            if (one_of(name, boundaries)) return;
        }
    }

    void end_tag(std::size_t lt) {
        std::size_t at = lt + 2;
        const std::string_view name = name_at(&at);
        // Flushed before the stack shrinks, so the text goes to the element being closed.
        flush(lt);
        pending = after(">", at);
        // Closes the nearest open element of this name with everything inside it: "</b>" in
        // "<b><i>x</b>" ends the i too. An end tag that matches nothing is dropped and the stack
        // stays as it is.
        for (std::size_t i = stack.size() - 1; i > 0; --i) {
            const std::string_view open = doc->nodes[stack[i]].name;
            if (open == name) {
                stack.resize(i);
                return;
            }
            if (html && one_of(open, boundaries)) return;
        }
    }

    // Reads a start tag's attributes from `at`; true when it ended in "/>".
    bool attributes(std::size_t* at, std::int32_t* count) {
        // Each turn moves *at forward by at least one byte, so malformed tags cannot stall the
        // loop. Running out of text counts as a tag that was not self-closed.
        while (*at < t.size()) {
            const char c = t[*at];
            if (space(c) || c == '=') {
                ++*at;
            } else if (c == '>') {
                ++*at;
                return false;
            } else if (c == '/') {
                // A slash not followed by ">" is skipped like white space.
                if (*at + 1 < t.size() && t[*at + 1] == '>') {
                    *at += 2;
                    return true;
                }
                ++*at;
            } else {
                const std::size_t from = *at;
                // Stops at "/>" too, so "<input disabled/>" gives the name "disabled" and is still
                // seen as self-closed.
                while (*at < t.size() && !space(t[*at]) && t[*at] != '=' && t[*at] != '>' &&
                       !(t[*at] == '/' && *at + 1 < t.size() && t[*at + 1] == '>'))
                    ++*at;
                const std::string_view name = lower(t.substr(from, *at - from), &doc->store);
                while (*at < t.size() && space(t[*at])) ++*at;
                std::string_view value;
                if (*at < t.size() && t[*at] == '=') {
                    ++*at;
                    while (*at < t.size() && space(t[*at])) ++*at;
                    if (*at < t.size() && (t[*at] == '"' || t[*at] == '\'')) {
                        const char quote = t[(*at)++];
                        // Without a closing quote the value runs to the end of the text.
                        const std::size_t end = std::min(t.find(quote, *at), t.size());
                        value = t.substr(*at, end - *at);
                        *at = std::min(end + 1, t.size());
                    } else {
                        // An unquoted value keeps its slashes: "<a href=x/>" gives "x/", and the
                        // tag is not self-closed.
                        const std::size_t vfrom = *at;
                        while (*at < t.size() && !space(t[*at]) && t[*at] != '>') ++*at;
                        value = t.substr(vfrom, *at - vfrom);
                    }
                }
                // Attributes over the limit are still scanned, so that the end of the tag is
                // found, but not stored.
                if (*count < markup_max_attrs) {
                    doc->attrs.push_back({name, decode_entities(value, &doc->store)});
                    ++*count;
                }
            }
        }
        return false;
    }

    // False when the parse ends here.
    bool start_tag(std::size_t lt) {
        flush(lt);
        std::size_t at = lt + 1;
        const std::string_view name = name_at(&at);
        // A node's attributes are one stretch [lo, lo + count) of the shared list. That holds
        // because nothing else is appended to it before the node is made.
        const auto lo = static_cast<std::int32_t>(doc->attrs.size());
        std::int32_t count = 0;
        const bool self_closed = attributes(&at, &count);
        pending = at;
        // At the node limit the tag is given up and its attributes are taken back. All that
        // follows it, tags included, becomes one last text node. Only start tags make this test,
        // so text nodes can carry the count past the limit.
        if (doc->nodes.size() >= static_cast<std::size_t>(markup_max_nodes)) {
            doc->attrs.resize(static_cast<std::size_t>(lo));
            text_node(at, t.size(), true);
            pending = t.size();
            return false;
        }
        // These rules run before the node is added, because they decide its parent.
        if (html) {
            for (const Implied& row : implied)
                if (row.opens == name) implied_ends(row.closes, row.bounds);
            if (one_of(name, closes_p)) implied_ends(std::array<std::string_view, 1>{"p"}, std::array<std::string_view, 0>{});
            // A heading directly inside a heading ends it: "<h1>a<h2>b" gives siblings. Coming
            // after the paragraph rule, this also works for "<h1><p>a<h2>", where the p has just
            // been popped.
            if (one_of(name, headings) && stack.size() > 1 && one_of(doc->nodes[top()].name, headings)) stack.pop_back();
        }
        const std::int32_t node = add_child(
            doc, top(), Markup_Node{.name = name, .attr_lo = lo, .attr_hi = lo + count, .pos = static_cast<std::int32_t>(lt)});
        // "/>" is honoured in HTML as well, so "<div/>" is an empty element and what follows
        // becomes its sibling.
        if (self_closed) return true;
        // Outside HTML, "<source>Book</source>" keeps its text as a child, while a lone "<br>" is
        // treated as empty.
        if (one_of(name, voids) && (html || !closes_next(at, name))) return true;
        // The content of these elements is not parsed for tags: it runs to the matching end tag,
        // or to the end of the text.
        if (name == "script" || name == "style" || (html && (name == "title" || name == "textarea"))) {
            std::size_t end = at;
            for (;; ++end) {
                end = t.find("</", end);
                if (end == std::string_view::npos) {
                    end = t.size();
                    break;
                }
                const std::size_t after_name = end + 2 + name.size();
                // The byte after the name must not continue it, so "</styles>" does not end a
                // "style". After a mismatch ++end moves past this "</" and the search goes on.
                if (after_name <= t.size() && ieq(t.substr(end + 2, name.size()), name) &&
                    (after_name == t.size() || !name_char(t[after_name])))
                    break;
            }
            // Opened just for this call, since text_node() adds to the top of the stack. Entities
            // are decoded for "title" only.
            stack.push_back(node);
            text_node(at, end, name == "title");
            stack.pop_back();
            pending = end == t.size() ? end : after(">", end);
            return true;
        }
        // Past the depth limit the element is still added but not opened, so what it contains is
        // attached to the deepest open element instead.
        if (stack.size() < static_cast<std::size_t>(markup_max_depth)) stack.push_back(node);
        return true;
    }

    // Whether the next '<' at or after `at` starts the end tag of `name`.
    bool closes_next(std::size_t at, std::string_view name) const {
        // Text may come before the end tag, but any other tag or a comment makes the answer false.
        const std::size_t lt = t.find('<', at);
        if (lt == std::string_view::npos || lt + 1 >= t.size() || t[lt + 1] != '/') return false;
        return ieq(t.substr(lt + 2, name.size()), name);
    }

    // Goes from one "<" to the next. `i` is where the search continues and `pending` where
    // unflushed text starts; they part only at a "<" that begins no markup. In "a < b" `i` steps
    // over it while `pending` stays, so the text comes out as one node.
    void run() {
        std::size_t i = 0;
        while (i < t.size()) {
            const std::size_t lt = t.find('<', i);
            if (lt == std::string_view::npos || lt + 1 >= t.size()) break;
            const std::string_view rest = t.substr(lt);
            if (rest.starts_with("<!--")) {
                flush(lt);
                // The search starts after the opening "<!--", so "<!-->" does not close itself.
                i = pending = after("-->", lt + 4);
            } else if (rest.starts_with("<![CDATA[")) {
                flush(lt);
                // CDATA text is added as it stands, without decoding entities; an empty section
                // adds no node. If "]]>" is missing, the section runs to the end of the text.
                const std::size_t end = std::min(t.find("]]>", lt + 9), t.size());
                if (end > lt + 9)
                    add_child(doc, top(), Markup_Node{.text = t.substr(lt + 9, end - lt - 9), .pos = static_cast<std::int32_t>(lt)});
                i = pending = std::min(end + 3, t.size());
            } else if (rest[1] == '!' || rest[1] == '?') {
                flush(lt);
                // Declarations and processing instructions are dropped up to the first ">".
                // Without one, the rest of the text is dropped too.
                const std::size_t gt = t.find('>', lt);
                if (gt == std::string_view::npos) {
                    pending = t.size();
                    return;
                }
                i = pending = gt + 1;
            } else if (rest[1] == '/' && rest.size() > 2 && name_char(rest[2])) {
                end_tag(lt);
                i = pending;
            } else if (name_start(rest[1])) {
                // On false start_tag() has already added the remaining text, so the final flush is
                // skipped.
                if (!start_tag(lt)) return;
                i = pending;
            } else {
                i = lt + 1;
            }
        }
        flush(t.size());
    }
};

}  // namespace

// Appends the node and links it as its parent's last child. Indexes thus follow document order,
// which markup_find() relies on. The links in the passed node are overwritten, and a negative
// parent leaves it unattached.
std::int32_t add_child(Markup* doc, std::int32_t parent, Markup_Node node) {
    node.parent = parent;
    node.first_child = node.last_child = node.next = -1;
    const auto index = static_cast<std::int32_t>(doc->nodes.size());
    doc->nodes.push_back(node);
    if (parent >= 0) {
        // Taken after push_back(), which may move the nodes and would leave an earlier reference
        // dangling.
        Markup_Node& p = doc->nodes[static_cast<std::size_t>(parent)];
        if (p.last_child >= 0)
            doc->nodes[static_cast<std::size_t>(p.last_child)].next = index;
        else
            p.first_child = index;
        p.last_child = index;
    }
    return index;
}

void markup_parse(Markup* doc, std::string_view input, bool html) {
    *doc = Markup{};
    doc->nodes.reserve(256);
    doc->attrs.reserve(256);
    Parser p{.doc = doc, .t = to_utf8(input, {}, &doc->store), .html = html};
    // Must come before run(), because the parser's stack already holds index 0 for this node.
    doc->nodes.push_back(Markup_Node{.name = "#document"});
    p.stack.reserve(64);
    p.run();
}

std::int32_t markup_find(const Markup& doc, std::int32_t start, std::string_view name) {
    if (start < 0 || static_cast<std::size_t>(start) >= doc.nodes.size()) return -1;
    // Nodes are stored in document order, and a subtree is one stretch of indexes.
    std::int32_t end = start;
    // The subtree ends at the next sibling of `start` or of its nearest ancestor that has one.
    // With 0 document, 1 html, 2 head, 3 title, 4 body, a search from 3 finds no sibling there,
    // climbs to 2 and stops before 4.
    for (std::int32_t n = start; n >= 0; n = doc.nodes[static_cast<std::size_t>(n)].parent)
        if (doc.nodes[static_cast<std::size_t>(n)].next >= 0) {
            end = doc.nodes[static_cast<std::size_t>(n)].next;
            break;
        }
    // No sibling on the way up means that the subtree reaches the last node.
    if (end == start) end = static_cast<std::int32_t>(doc.nodes.size());
    // `start` itself can be the match, but the document node never is.
    for (std::int32_t n = start; n < end; ++n) {
        const std::string_view node_name = doc.nodes[static_cast<std::size_t>(n)].name;
        if (!node_name.empty() && n > 0 && local_name(node_name) == name) return n;
    }
    return -1;
}

// Compares the full stored name, and the first of several equal attributes wins. The flag tells an
// attribute with an empty value from a missing one.
Attr_Value markup_attr(const Markup& doc, std::int32_t node, std::string_view name) {
    if (node < 0 || static_cast<std::size_t>(node) >= doc.nodes.size()) return {};
    const Markup_Node& n = doc.nodes[static_cast<std::size_t>(node)];
    for (std::int32_t a = n.attr_lo; a < n.attr_hi; ++a)
        if (doc.attrs[static_cast<std::size_t>(a)].name == name) return {doc.attrs[static_cast<std::size_t>(a)].value, true};
    return {};
}

// As markup_attr(), but compares what local_name() makes of each stored name; if several match,
// the first in the tag wins.
Attr_Value markup_attr_local(const Markup& doc, std::int32_t node, std::string_view local) {
    if (node < 0 || static_cast<std::size_t>(node) >= doc.nodes.size()) return {};
    const Markup_Node& n = doc.nodes[static_cast<std::size_t>(node)];
    for (std::int32_t a = n.attr_lo; a < n.attr_hi; ++a)
        if (local_name(doc.attrs[static_cast<std::size_t>(a)].name) == local)
            return {doc.attrs[static_cast<std::size_t>(a)].value, true};
    return {};
}

// Joins the texts below the node in document order with nothing between them: "<p>a</p><p>b</p>"
// gives "ab". Scripts and styles add nothing, even when `node` is one.
std::string markup_text(const Markup& doc, std::int32_t node) {
    std::string out;
    if (node < 0 || static_cast<std::size_t>(node) >= doc.nodes.size()) return out;
    // Iterative walk: documents may be deep.
    std::vector<std::int32_t> todo{node};
    while (!todo.empty()) {
        const Markup_Node& n = doc.nodes[static_cast<std::size_t>(todo.back())];
        todo.pop_back();
        if (n.name.empty()) {
            out += n.text;
            continue;
        }
        if (n.name == "script" || n.name == "style") continue;
        const std::size_t mark = todo.size();
        for (std::int32_t c = n.first_child; c >= 0; c = doc.nodes[static_cast<std::size_t>(c)].next) todo.push_back(c);
        // Children were pushed first to last, and the list is popped from its back. Reversing only
        // this node's part makes its first child come next: 2, 5, 7 becomes 7, 5, 2.
        std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(mark), todo.end());
    }
    return out;
}

// Looks at direct children only and returns them in document order. The check for an empty name
// leaves out text nodes.
std::vector<std::int32_t> markup_children_named(const Markup& doc, std::int32_t node, std::string_view name) {
    std::vector<std::int32_t> out;
    if (node < 0 || static_cast<std::size_t>(node) >= doc.nodes.size()) return out;
    for (std::int32_t c = doc.nodes[static_cast<std::size_t>(node)].first_child; c >= 0;
         c = doc.nodes[static_cast<std::size_t>(c)].next)
        if (!doc.nodes[static_cast<std::size_t>(c)].name.empty() && local_name(doc.nodes[static_cast<std::size_t>(c)].name) == name)
            out.push_back(c);
    return out;
}

}  // namespace bookcore

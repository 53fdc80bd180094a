/*
 * Tells from the text before a caret where in HTML the caret stands, and which element a
 * just-typed ">" has opened. Both functions search back to the nearest "<" and then track quotes
 * forward from it, rather than parse the document from its start. They share name_run for the tag
 * name and return names in lower case.
 */
#include "apps/codecore/html_place.hpp"

#include <algorithm>

#include "apps/codecore/web_text.hpp"

namespace codecore {
namespace {

bool tag_name_byte(unsigned char c) {
    return web_alpha(c) || web_digit(c) || c == '-' || c == '_' || c == ':';
}
bool attr_name_byte(unsigned char c) { return tag_name_byte(c) || c == '@'; }

std::size_t name_run(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && tag_name_byte(static_cast<unsigned char>(s[n]))) ++n;
    return n;
}

}  // namespace

Html_Caret html_place(std::string_view before) {
    const std::size_t lt = before.rfind('<');
    const std::size_t gt = before.rfind('>');
    // With no "<" after the last ">" the caret is outside a tag, and just an unclosed comment
    // start makes it more than text. The search for "-->" begins after the four opening
    // characters, so those cannot close the comment themselves.
    if (lt == npos || (gt != npos && gt > lt)) {
        const std::size_t open = before.rfind("<!--");
        const bool in_comment = open != npos && before.find("-->", open + 4) == npos;
        return {{}, in_comment ? Html_Place::Comment : Html_Place::Text, {}};
    }
    const std::string_view r = before.substr(lt + 1);
    if (r.size() >= 3 && r.starts_with("!--")) return {{}, Html_Place::Comment, {}};
    if (r.starts_with('/')) return {{}, Html_Place::Close_Tag, {}};
    const std::size_t name_len = name_run(r);
    // The name reaches the caret and is still being typed; a bare "<" counts as well.
    if (name_len == r.size()) return {{}, Html_Place::Tag_Name, {}};
    Html_Caret out{{}, Html_Place::Attr_Name, web_lower(r.substr(0, name_len))};
    char quote = 0;
    // Jumps from quote to quote; inside a value just the same quote character ends it. At each
    // opening quote the attribute name is found by stepping back over "=" and spaces, then over
    // name bytes: in `a href="x` the quote is at 7, the name ends at 6 and starts at 2, giving
    // "href".
    for (std::size_t i = name_len; i < r.size();) {
        if (quote) {
            if (r[i] == quote) quote = 0;
            ++i;
            continue;
        }
        const std::size_t q = r.find_first_of("\"'", i);
        if (q == npos) break;
        std::size_t end = q;
        while (end > 0 && (r[end - 1] == '=' || r[end - 1] == ' ')) --end;
        std::size_t start = end;
        while (start > 0 && attr_name_byte(static_cast<unsigned char>(r[start - 1]))) --start;
        out.attr = web_lower(r.substr(start, end - start));
        quote = r[q];
        i = q + 1;
    }
    // A quote still open at the caret means it is inside that value. Otherwise the last name found
    // belongs to a finished value and is dropped.
    if (quote) {
        out.place = Html_Place::Attr_Value;
    } else {
        out.attr.clear();
    }
    return out;
}

// An empty result means there is nothing to close.
std::string html_tag_to_close(std::string_view before) {
    if (!before.ends_with('>')) return {};
    const std::size_t lt = before.rfind('<');
    // The shortest tag with a name, such as "<b>", has three characters.
    if (lt == npos || before.size() - lt < 3) return {};
    const char after = before[lt + 1];
    if (after == '!' || after == '/' || after == '?') return {};
    if (before.ends_with("/>")) return {};
    char quote = 0;
    // Leaves out the final ">". An earlier one outside quotes already ended the tag, and a quote
    // still open means the final one is part of a value, as in `<a title=">`.
    for (std::size_t i = lt + 1; i + 1 < before.size(); ++i) {
        const char c = before[i];
        if (quote) { if (c == quote) quote = 0; continue; }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '>') return {};
    }
    if (quote) return {};
    // If no name byte follows the "<", as in "a < b>", the name is empty and so is the result.
    std::string name = web_lower(before.substr(lt + 1, name_run(before.substr(lt + 1))));
    // Void elements such as br take no closing tag.
    if (std::ranges::find(html_void_elements, name) != html_void_elements.end()) return {};
    return name;
}

}  // namespace codecore

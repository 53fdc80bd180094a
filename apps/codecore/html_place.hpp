// What the caret is in, read from the HTML text before it: plain text, a comment, a tag
// name, a closing tag, an attribute name or a quoted attribute value; and which element a
// just-typed ">" opened, for inserting its closing tag. Plain bytes, no state: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace codecore {

// The elements that never take a closing tag.
inline constexpr std::array<std::string_view, 13> html_void_elements{
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
    "track", "wbr"};

// The start tags that close an open p element.
inline constexpr std::array<std::string_view, 32> html_p_closers{
    "address", "article", "aside", "blockquote", "details", "dialog", "div", "dl",
    "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
    "header", "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre", "search", "section",
    "table", "ul"};

enum class Html_Place : std::uint8_t { Text, Tag_Name, Close_Tag, Attr_Name, Attr_Value, Comment };

struct Html_Caret {
    std::string attr;  // lower-cased; set only in an attribute value
    Html_Place place = Html_Place::Text;
    std::string tag;   // lower-cased; set in attribute names and values
};

Html_Caret html_place(std::string_view before);

// The lower-cased name of the element whose start tag `before` ends with, when it needs a
// closing tag; empty otherwise (void elements, self-closed tags, comments, closing tags).
std::string html_tag_to_close(std::string_view before);

}  // namespace codecore

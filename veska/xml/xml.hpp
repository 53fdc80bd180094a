// A small XML reader for the documents the toolkit reads (SVG): an element tree
// with decoded attribute values and text pieces. It reads; it does not validate.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veska {

struct Xml_Attr {
    std::string_view key;    // as written, prefix included
    std::string_view value;  // references decoded, white-space runs collapsed to one space
};

struct Xml_Text {
    std::string_view text;
};
struct Xml_Element_Ref {
    std::uint32_t index;
};
using Xml_Child = std::variant<std::monostate, Xml_Text, Xml_Element_Ref>;  // tags 1 and 2 as the index

enum class Xml_Kind : std::uint8_t { Element, Comment };

struct Xml_Element {
    std::string_view name;  // qualified name as written
    std::vector<Xml_Child> children;
    std::vector<Xml_Attr> attrs;
    Xml_Kind kind = Xml_Kind::Element;
    std::uint32_t parent = 0;  // the root's parent is itself
};

struct Xml_Doc {
    std::vector<Xml_Element> elements;  // in start-tag order; 0 is the root
    std::deque<std::string> strings;    // the reader's copy of the text and decoded values
    std::uint32_t element_count() const { return static_cast<std::uint32_t>(elements.size()); }
};

// Reads a document; none on a mismatched end tag, a repeated attribute, a stray
// token inside a tag, a misplaced or second DOCTYPE or a root not named by the DOCTYPE.
std::optional<Xml_Doc> xml_read(std::string_view text);

// Decodes one character or named reference at the start of `ref` (which begins
// with '&'); the length consumed and the text, or none.
struct Xml_Reference {
    std::size_t length = 0;
    std::string text;
};
std::optional<Xml_Reference> xml_reference(std::string_view ref);

}  // namespace veska

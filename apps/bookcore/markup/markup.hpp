// The lenient HTML and XML reader of the book formats: any bytes become a flat tree of
// element and text nodes. In HTML mode end tags are implied as browsers imply them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace bookcore {

// Node 0 is the document ("#document"); an element has a name, a text node has none.
struct Markup_Node {
    std::string_view name;  // ASCII lower-cased, a namespace prefix kept ("mbp:pagebreak")
    std::string_view text;  // a text node's text
    std::int32_t parent = -1, first_child = -1, last_child = -1, next = -1;
    std::int32_t attr_lo = 0, attr_hi = 0;  // the element's attributes in `attrs`
    std::int32_t pos = 0;                   // byte offset in the converted text
};

struct Markup_Attr {
    std::string_view name;   // ASCII lower-cased
    std::string_view value;  // character references decoded
};

// Names and texts point into the converted text, which is the caller's input itself when
// it is UTF-8 already (so the input must outlive the document), or into `store`.
struct Markup {
    std::vector<Markup_Node> nodes;
    std::vector<Markup_Attr> attrs;
    std::deque<std::string> store;
};

inline constexpr std::int32_t markup_max_nodes = 4'000'000;
inline constexpr std::int32_t markup_max_depth = 200;  // open elements, the document included
inline constexpr std::int32_t markup_max_attrs = 256;  // per element

// Parses `input` (any supported encoding) into `doc`; every input parses.
void markup_parse(Markup* doc, std::string_view input, bool html);
// Appends `node` under `parent` as its last child; its index.
std::int32_t add_child(Markup* doc, std::int32_t parent, Markup_Node node);

// The first element of the subtree at `start` (itself included), in document order, whose
// name without a namespace prefix is `name`; -1 when none or when `start` is -1.
std::int32_t markup_find(const Markup& doc, std::int32_t start, std::string_view name);
struct Attr_Value {
    std::string_view value;
    bool found = false;
};
// The node's first attribute of exactly this name.
Attr_Value markup_attr(const Markup& doc, std::int32_t node, std::string_view name);
// The same, matching the name without a namespace prefix ("epub:type" as "type").
Attr_Value markup_attr_local(const Markup& doc, std::int32_t node, std::string_view local);
// A text node's text; an element's descendant text in order, script and style skipped.
std::string markup_text(const Markup& doc, std::int32_t node);
// The direct children whose name without a namespace prefix is `name`.
std::vector<std::int32_t> markup_children_named(const Markup& doc, std::int32_t node, std::string_view name);

// The text helpers of the formats. Results that are views point into the input or into
// `store` (a copy is made only when the text changes).
// `bytes` as UTF-8: a byte-order mark or the "encoding=" / "charset=" named in the first
// 1,024 bytes (or `encoding` when given) chooses Windows-1252, UTF-16 or UTF-8; malformed
// UTF-8 becomes U+FFFD.
std::string_view to_utf8(std::string_view bytes, std::string_view encoding, std::deque<std::string>* store);
std::string from_cp1252(std::string_view bytes);
std::string from_utf16(std::string_view bytes, bool big_endian);
// Character references ("&amp;", "&#233;", "&#x201C;") replaced; others copied as written.
std::string_view decode_entities(std::string_view text, std::deque<std::string>* store);
// ASCII lower case.
std::string_view lower(std::string_view text, std::deque<std::string>* store);
// Leading white space dropped, every run of white space one space.
std::string collapse(std::string_view text);
// The name without its namespace prefix.
std::string_view local_name(std::string_view name);

}  // namespace bookcore

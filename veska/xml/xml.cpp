/*
 * Reads XML text in one forward pass into a flat list of elements that refer to each other by
 * index. xml_read copies the input into the document and Reader::run walks that copy, choosing a
 * handler by what follows each '<'. start_tag appends an element and pushes its index on the open
 * stack, end_tag pops it, and text gathered in between is attached to the innermost open element.
 * Names and keys are views into the stored copy, while decoded values and text are kept as
 * separate strings of the same document. A handler that returns false ends the read with no
 * document.
 */
#include "veska/xml/xml.hpp"

#include <algorithm>
#include <cstring>

namespace veska {

namespace {

struct Entity {
    std::string_view name;
    std::string_view text;
};

// Has to stay sorted by name in byte order, because xml_reference finds entries by binary search.
constexpr Entity html_entities[] = {
#include "veska/html_entities.inc"
};

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool name_byte(char c) {
    // Plain char may be signed, so the cast is needed for the 0x80 test. Letting all those bytes
    // through accepts UTF-8 names without decoding them.
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

// Expects a code point already checked by xml_reference. The lead byte carries the top bits and
// each later byte six more: U+2233 becomes E2 88 B3.
void put_utf8(std::string* out, std::uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | cp >> 6));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | cp >> 12));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | cp >> 18));
        out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes references (and, for attribute values, collapses white space runs).
std::string decode(std::string_view s, bool collapse) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '&') {
            // Decoded text is appended and skipped, not scanned again, so "&amp;lt;" yields
            // "&lt;". When no reference can be read, the '&' falls through and is copied as an
            // ordinary character.
            if (auto r = xml_reference(s.substr(i))) {
                out += r->text;
                i += r->length;
                continue;
            }
        }
        // A run becomes one space, also at either end of the value. White space that came from a
        // reference was appended above and is not collapsed.
        if (collapse && space(c)) {
            out.push_back(' ');
            while (i < s.size() && space(s[i])) ++i;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Whether two attributes share a key: pairwise for the usual few, sorted for many.
bool repeated_key(const std::vector<Xml_Attr>& attrs) {
    // Up to 16 attributes take at most 120 comparisons and no allocation. Beyond that, sorting
    // avoids the quadratic cost of a tag with thousands of them.
    if (attrs.size() <= 16) {
        for (std::size_t a = 0; a < attrs.size(); ++a)
            for (std::size_t b = a + 1; b < attrs.size(); ++b)
                if (attrs[a].key == attrs[b].key) return true;
        return false;
    }
    // Views are sorted instead of the attributes, which must keep their document order. Equal keys
    // end up side by side.
    std::vector<std::string_view> keys;
    keys.reserve(attrs.size());
    for (const auto& a : attrs) keys.push_back(a.key);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

struct Reader {
    std::string_view t;
    std::size_t i = 0;
    Xml_Doc doc;
    std::vector<std::uint32_t> open;  // indices of open elements
    std::string_view doctype_name;
    bool seen_doctype = false;
    std::string text;        // the text piece being gathered
    // Becomes true at the first character that is not white space; until then, pieces of white
    // space are dropped.
    bool text_started = false;

    // The returned view points into the stored string, so strings needs a container whose elements
    // stay in place as it grows and when the document is moved out.
    std::string_view keep(std::string s) { return doc.strings.emplace_back(std::move(s)); }
    bool starts(std::string_view s) const { return t.substr(i, s.size()) == s; }

    void add_text(std::string_view raw, bool cdata) {
        std::size_t k = 0;
        // Only the start of a whole text run is trimmed. With " a" followed by a CDATA piece " b"
        // the result is "a b", because the second piece arrives after the run has started.
        // Trailing white space stays.
        if (!text_started) {
            while (k < raw.size() && space(raw[k])) ++k;
            if (k == raw.size()) return;
            text_started = true;
        }
        // CDATA content is not markup, but its references are decoded like the rest.
        (void)cdata;
        text += decode(raw.substr(k), false);
    }
    // Must be called before the open stack changes, since the text goes to whichever element is
    // innermost at that moment.
    void end_text() {
        if (text_started && !open.empty())
            doc.elements[open.back()].children.emplace_back(Xml_Text{keep(std::move(text))});
        // A string that was moved from has an unspecified value, so it is cleared before the next
        // run is gathered.
        text.clear();
        text_started = false;
    }

    // Skips "<!DOCTYPE ...>" counting nested angle brackets outside quotes.
    bool doctype() {
        // One DOCTYPE is accepted, and only ahead of the first element.
        if (seen_doctype || !doc.elements.empty()) return false;
        seen_doctype = true;
        i += 9;
        while (i < t.size() && space(t[i])) ++i;
        std::size_t b = i;
        while (i < t.size() && name_byte(t[i])) ++i;
        doctype_name = t.substr(b, i - b);
        // Starts at 1 for the '<' already passed. In <!DOCTYPE a [<!ENTITY b "x>y">]> the depth
        // goes 1, 2, 1, 0, and the '>' inside the quotes is not counted.
        int depth = 1;
        char quote = 0;
        while (i < t.size() && depth > 0) {
            char c = t[i++];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                ++depth;
            } else if (c == '>') {
                --depth;
            }
        }
        return true;
    }

    // Reads the name and attributes into a local element and adds it to the document only after
    // all checks pass.
    bool start_tag() {
        ++i;  // '<'
        std::size_t b = i;
        while (i < t.size() && name_byte(t[i])) ++i;
        if (i == b) return false;
        Xml_Element e;
        e.name = t.substr(b, i - b);
        for (;;) {
            // Remembers where the last item ended. If no white space was skipped and the tag does
            // not end here, two items touch, as in a='1'b='2', and the tag is rejected.
            std::size_t before = i;
            while (i < t.size() && space(t[i])) ++i;
            if (i >= t.size()) return false;
            if (t[i] == '>' || starts("/>")) break;
            if (i == before) return false;  // attributes are separated by white space
            std::size_t kb = i;
            while (i < t.size() && name_byte(t[i])) ++i;
            if (i == kb) return false;
            std::string_view key = t.substr(kb, i - kb);
            while (i < t.size() && space(t[i])) ++i;
            if (i >= t.size() || t[i] != '=') return false;
            ++i;
            while (i < t.size() && space(t[i])) ++i;
            if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return false;
            char q = t[i++];
            std::size_t vb = i;
            // The value runs to the next quote of the same kind, so the other quote and angle
            // brackets may appear inside it.
            std::size_t ve = t.find(q, i);
            if (ve == std::string_view::npos) return false;
            i = ve + 1;
            e.attrs.push_back({key, keep(decode(t.substr(vb, ve - vb), true))});
        }
        if (repeated_key(e.attrs)) return false;
        bool empty = t[i] == '/';
        i += empty ? 2 : 1;
        // With a DOCTYPE present, the root element must carry the name declared there.
        if (doc.elements.empty() && seen_doctype && e.name != doctype_name) return false;
        auto index = static_cast<std::uint32_t>(doc.elements.size());
        // The root gets parent 0, which is its own index; code that climbs the links has to stop
        // at element 0.
        e.parent = open.empty() ? 0 : open.back();
        // The index is the size before the push, so the parent can refer to the child before it is
        // stored. With nothing open, an element is accepted only as the first one.
        if (!open.empty()) doc.elements[open.back()].children.emplace_back(Xml_Element_Ref{index});
        else if (!doc.elements.empty()) return false;  // a second root element
        doc.elements.push_back(std::move(e));
        // An empty element is not left open, so no end tag is expected for it.
        if (!empty) open.push_back(index);
        return true;
    }

    bool end_tag() {
        i += 2;
        std::size_t b = i;
        while (i < t.size() && name_byte(t[i])) ++i;
        std::string_view name = t.substr(b, i - b);
        while (i < t.size() && space(t[i])) ++i;
        if (i >= t.size() || t[i] != '>') return false;
        ++i;
        // Tags must close in reverse order of opening: the name has to match the innermost open
        // element.
        if (open.empty() || doc.elements[open.back()].name != name) return false;
        open.pop_back();
        return true;
    }

    bool run() {
        // Skips a UTF-8 byte order mark, which would otherwise be taken for text.
        if (starts("\xEF\xBB\xBF")) i = 3;
        while (i < t.size()) {
            if (t[i] != '<') {
                std::size_t next = t.find('<', i);
                if (next == std::string_view::npos) next = t.size();
                // Text outside the root element is dropped.
                if (!open.empty()) add_text(t.substr(i, next - i), false);
                i = next;
                continue;
            }
            // Comments and CDATA are handled before end_text(), so they do not split a text run:
            // a<!--x-->b gives the single piece "ab". A comment without an end swallows the rest
            // of the input.
            if (starts("<!--")) {
                std::size_t e = t.find("-->", i + 4);
                i = e == std::string_view::npos ? t.size() : e + 3;
                continue;
            }
            if (starts("<![CDATA[")) {
                std::size_t e = t.find("]]>", i + 9);
                std::size_t end = e == std::string_view::npos ? t.size() : e;
                if (!open.empty()) add_text(t.substr(i + 9, end - i - 9), true);
                i = e == std::string_view::npos ? t.size() : e + 3;
                continue;
            }
            // Everything from here on ends the current text run, and this must happen before a tag
            // pushes or pops an element.
            end_text();
            if (starts("<?")) {
                std::size_t e = t.find("?>", i + 2);
                i = e == std::string_view::npos ? t.size() : e + 2;
            } else if (starts("<!DOCTYPE")) {
                if (!doctype()) return false;
            } else if (starts("<!")) {
                // Must come after the tests for comments, CDATA and DOCTYPE, which also begin with
                // "<!". Other declarations are skipped up to the first '>'.
                std::size_t e = t.find('>', i + 2);
                i = e == std::string_view::npos ? t.size() : e + 1;
            } else if (starts("</")) {
                if (!end_tag()) return false;
            } else if (!start_tag()) {
                return false;
            }
        }
        // Stores text that follows the last tag, if an element is still open to take it.
        end_text();
        return true;
    }
};

}  // namespace

std::optional<Xml_Reference> xml_reference(std::string_view s) {
    // No reference is longer than 40 bytes before its ';', so the search stops there.
    constexpr std::size_t longest = 40;
    // Expects s to begin with '&', which is not checked. Without the limit, text full of
    // ampersands would be searched to its end once for each of them.
    std::size_t semi = s.substr(0, longest + 1).find(';');
    if (semi == std::string_view::npos || semi < 2) return std::nullopt;
    std::string_view body = s.substr(1, semi - 1);
    // The length covers '&' and ';' as well, 5 for "&amp;", so the caller can step over the whole
    // reference.
    Xml_Reference r{.length = semi + 1};
    if (body[0] == '#') {
        bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        std::string_view digits = body.substr(hex ? 2 : 1);
        // Eight digits cannot overflow 32 bits, neither as hex (0xFFFFFFFF) nor as decimal
        // (99,999,999), so the loop needs no check.
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        std::uint32_t cp = 0;
        for (char c : digits) {
            int v = c >= '0' && c <= '9' ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
            if (v < 0) return std::nullopt;
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        // Zero, surrogates and values above U+10FFFF are no valid characters; refusing them here
        // leaves put_utf8 only values it can encode.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        put_utf8(&r.text, cp);
        return r;
    }
    static constexpr Entity xml_entities[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& e : xml_entities)
        if (e.name == body) return r.text = e.text, r;
    // lower_bound gives the first name not less than body, which may be a different one, hence the
    // equality test that follows.
    auto it = std::lower_bound(std::begin(html_entities), std::end(html_entities), body,
                               [](const Entity& e, std::string_view n) { return e.name < n; });
    if (it == std::end(html_entities) || it->name != body) return std::nullopt;
    r.text = it->text;
    return r;
}

std::optional<Xml_Doc> xml_read(std::string_view text) {
    Reader r;
    // Reads from the document's own copy, so the views in the result do not depend on the caller's
    // text staying alive.
    r.t = r.doc.strings.emplace_back(text);
    if (!r.run()) return std::nullopt;
    return std::move(r.doc);
}

}  // namespace veska

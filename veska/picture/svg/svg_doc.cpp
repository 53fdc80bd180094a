// Reading SVG documents: entity expansion, the element tree, ids, style sheets, and
// the cascade that computes every element's style.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "veska/picture/svg/svg.hpp"

namespace veska {

namespace {

bool ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the same storage as `s`, and text that is all white space comes back
// empty.
std::string_view trim_ws(std::string_view s) {
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Expands the entities declared in a DOCTYPE's internal subset; none when there is
// nothing to expand or the expansion would grow past four times the document and 64 KiB
// (the names of namespaces, as drawing programs declare them, fit many times over): a
// long entity of elements referred to often would otherwise make a few kilobytes into
// millions of elements.
std::optional<std::string> expand_entities(std::string_view t) {
    // The result is a copy of the document with the whole DOCTYPE cut out and declared entities
    // replaced in the text after it. The callers' fallback on none is the original bytes.
    std::size_t dt = t.find("<!DOCTYPE");
    if (dt == std::string_view::npos) return std::nullopt;
    std::size_t open = t.find('[', dt), gt = t.find('>', dt);
    // A `>` before the first `[` ends the DOCTYPE, so a bracket further on belongs to the document
    // and not to an internal subset.
    if (open == std::string_view::npos || gt == std::string_view::npos || gt < open) return std::nullopt;
    std::size_t close = std::string_view::npos, after = 0;
    // A `]` counts as the end of the subset when nothing but white space stands between it and a
    // `>`; other brackets are passed over. `after` is then the first byte past the DOCTYPE.
    for (std::size_t k = t.find(']', open + 1); k != std::string_view::npos; k = t.find(']', k + 1)) {
        if (k + 1 >= t.size()) break;
        std::size_t j = k + 1;
        while (j < t.size() && ws(t[j])) ++j;
        if (j < t.size() && t[j] == '>') {
            close = k;
            after = j + 1;
            break;
        }
    }
    if (close == std::string_view::npos || close == open + 1) return std::nullopt;
    std::string_view subset = t.substr(open + 1, close - open - 1);
    // Names and values are views into `t`, which stays put for the whole call.
    std::unordered_map<std::string_view, std::string_view> entities;
    for (std::size_t p = subset.find("<!ENTITY"); p != std::string_view::npos; p = subset.find("<!ENTITY", p)) {
        p += 8;
        while (p < subset.size() && ws(subset[p])) ++p;
        // Parameter entities (`<!ENTITY % name ...>`) are passed over, as references to them have
        // no place in element content. The search resumes from here.
        if (p < subset.size() && subset[p] == '%') continue;
        std::size_t name_end = p;
        while (name_end < subset.size() && !ws(subset[name_end])) ++name_end;
        if (name_end >= subset.size()) break;
        std::string_view name = subset.substr(p, name_end - p);
        p = name_end;
        while (p < subset.size() && ws(subset[p])) ++p;
        if (p >= subset.size()) break;
        // A declaration whose name is not followed by a quoted value, such as one with SYSTEM, is
        // passed over, so its references stay in the text as written.
        if (subset[p] != '"' && subset[p] != '\'') continue;
        char q = subset[p];
        std::size_t end = subset.find(q, p + 1);
        if (end == std::string_view::npos) break;
        entities[name] = subset.substr(p + 1, end - p - 1);
        p = end + 1;
    }
    if (entities.empty()) return std::nullopt;
    std::string out(t.substr(0, dt));
    // A document of 10 KiB may grow to 4 × 10 + 64 = 104 KiB. Whatever the input's size, the limit
    // does not go above 64 MiB.
    const std::size_t limit = std::min<std::size_t>(4 * t.size() + (64u << 10), 64u << 20);
    for (std::size_t i = after; i < t.size();) {
        if (t[i] == '&') {
            // The `;` is looked for within 64 bytes of the `&`, so a stray ampersand costs a short
            // search and not a scan of the rest of the document. `semi` is at least 2 when the
            // name has a character in it.
            std::size_t semi = t.substr(i, 64).find(';');
            if (semi != std::string_view::npos && semi >= 2) {
                auto it = entities.find(t.substr(i + 1, semi - 1));
                if (it != entities.end()) {
                    // The replacement is appended without being scanned again, so one reference
                    // adds exactly the length of its declared value and the size check after it
                    // sees all growth.
                    out.append(it->second);
                    if (out.size() > limit) return std::nullopt;
                    i += semi + 1;
                    continue;
                }
            }
        }
        // Anything not declared in the subset, such as `&amp;` or `&#38;`, is copied unchanged and
        // left to the XML reader.
        out.push_back(t[i++]);
    }
    return out;
}

// Converts linear colour channels to sRGB and leaves alpha alone: 0.5 becomes about 0.735. Values
// at or below the threshold, negative ones included, take the linear branch, so `pow` is not given
// a negative base.
Rgba encode_srgb(Rgba c) {
    for (int k = 0; k < 3; ++k) {
        float& v = c[static_cast<std::size_t>(k)];
        v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    }
    return c;
}

bool name_byte(char c) {
    // `char` may be signed, so the byte is widened as unsigned first. Bytes from 0x80 up count as
    // name bytes, which keeps UTF-8 names whole.
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// One selector; none when it uses what the reader does not support.
std::optional<Svg_Rule> read_selector(std::string_view s) {
    // Steps are stored left to right, and their names are views into `s`, which therefore has to
    // outlive the rule. `decls` stays empty here; `svg_read_sheet` fills it in.
    Svg_Rule rule;
    std::size_t i = 0;
    bool child_next = false;
    while (i < s.size()) {
        bool sep = false, saw_gt = false;
        while (i < s.size() && (ws(s[i]) || s[i] == '>')) {
            sep = true;
            saw_gt |= s[i] == '>';
            ++i;
        }
        // A selector that begins with `>` has no step for the combinator to join to, so it is
        // refused.
        if (sep && rule.steps.empty() && saw_gt) return std::nullopt;
        if (i >= s.size()) break;
        // White space around `>` does not matter: `g > path` and `g>path` both give the `path`
        // step `child` = true, while `g path` gives false and means any descendant.
        child_next = saw_gt;
        Svg_Step step{.child = child_next};
        while (i < s.size() && !ws(s[i]) && s[i] != '>') {
            char c = s[i];
            // `*` sets no condition and adds no specificity. A step with empty tag, id and classes
            // fits every element in `step_fits`.
            if (c == '*') {
                ++i;
                continue;
            }
            bool is_id = c == '#', is_class = c == '.';
            std::size_t b = is_id || is_class ? i + 1 : i;
            std::size_t e = b;
            while (e < s.size() && name_byte(s[e])) ++e;
            // Here the next byte is one that starts no name, for example the `:` of `:hover` or a
            // `[`. The whole selector is refused, as dropping just that condition would make it
            // match too much.
            if (e == b) return std::nullopt;
            std::string_view name = s.substr(b, e - b);
            // Ids, classes and tags weigh 10000, 100 and 1, so one integer orders the rules:
            // `g.icon#a` has 1 + 100 + 10000 = 10101.
            if (is_id) step.id = name, rule.specificity += 10000;
            else if (is_class) step.classes.push_back(name), rule.specificity += 100;
            else step.tag = name, rule.specificity += 1;
            i = e;
        }
        rule.steps.push_back(std::move(step));
    }
    if (rule.steps.empty()) return std::nullopt;
    return rule;
}

// Compares whole words separated by white space, so `icon` is found in `big icon` but not in
// `icons`.
bool has_token(std::string_view list, std::string_view token) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && ws(list[i])) ++i;
        std::size_t b = i;
        while (i < list.size() && !ws(list[i])) ++i;
        if (i > b && list.substr(b, i - b) == token) return true;
    }
    return false;
}

}  // namespace

// `rect` and `svg:rect` both give `rect` with `ok` set. A name with another prefix comes back
// whole with `ok` false, so callers have to test `ok` before they compare names.
Svg_Local svg_local(std::string_view q) {
    std::size_t colon = q.find(':');
    if (colon == std::string_view::npos) return {q, true};
    if (colon == 3 && q.substr(0, 3) == "svg") return {q.substr(4), true};
    return {q, false};
}

std::string_view svg_name(const Svg_Doc& doc, std::uint32_t e) {
    // A foreign name turns into an empty view, which `svg_kind_of` maps to `Other`.
    auto l = svg_local(doc.xml.elements[e].name);
    return l.ok ? l.name : std::string_view{};
}

Svg_Kind svg_kind_of(std::string_view n) {
    static constexpr std::pair<std::string_view, Svg_Kind> table[] = {
        {"svg", Svg_Kind::Svg},         {"g", Svg_Kind::Group},           {"a", Svg_Kind::Group},
        {"use", Svg_Kind::Use},         {"switch", Svg_Kind::Switch},     {"path", Svg_Kind::Path},
        {"rect", Svg_Kind::Rect},       {"circle", Svg_Kind::Circle},     {"ellipse", Svg_Kind::Ellipse},
        {"line", Svg_Kind::Line},       {"polyline", Svg_Kind::Polyline}, {"polygon", Svg_Kind::Polygon},
        {"image", Svg_Kind::Image},     {"text", Svg_Kind::Text},
    };
    // The comparison is exact and case-sensitive. `a` shares the `Group` kind, so a link is
    // treated as a plain container.
    for (auto [name, kind] : table)
        if (name == n) return kind;
    return Svg_Kind::Other;
}

// A missing attribute and one with an empty value look the same to the caller: both give an empty
// view.
std::string_view svg_attr(const Xml_Element& e, std::string_view name) {
    for (const auto& a : e.attrs)
        if (a.key == name) return a.value;
    return {};
}

std::string_view svg_href(const Xml_Element& e) {
    for (const auto& a : e.attrs)
        if (a.key == "xlink:href" || a.key == "href") return trim_ws(a.value);
    return {};
}

std::optional<std::uint32_t> svg_ref(const Svg_Doc& doc, std::string_view ref) {
    // Only references within the document, `#` and at least one more byte, are looked up. Anything
    // else, such as a file name, gives none.
    if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
    auto it = doc.ids.find(ref.substr(1));
    if (it == doc.ids.end()) return std::nullopt;
    return it->second;
}

// Order matters here: the tree has to be in `doc` before ids are indexed, since the map's keys are
// views of its attributes, and the style text has to be complete before it is read. A false return
// can leave `doc` with a new tree but the old ids and rules, so such a document should not be
// used.
bool svg_open(Svg_Doc* doc, std::string_view bytes, const Svg_Colors* colors) {
    auto expanded = expand_entities(bytes);
    auto xml = xml_read(expanded ? std::string_view(*expanded) : bytes);
    if (!xml || xml->elements.empty()) return false;
    doc->xml = std::move(*xml);
    auto root = svg_local(doc->xml.elements[0].name);
    if (!root.ok || root.name != "svg") return false;
    doc->ids.clear();
    doc->rules.clear();
    std::string style_text;
    for (std::uint32_t i = 0; i < doc->xml.element_count(); ++i) {
        const Xml_Element& e = doc->xml.elements[i];
        if (e.kind != Xml_Kind::Element) continue;
        std::string_view id = svg_attr(e, "id");
        // `emplace` leaves an existing key alone, so among elements with the same id the one with
        // the lowest index is the one that references reach.
        if (!id.empty()) doc->ids.emplace(id, i);
        auto local = svg_local(e.name);
        if (local.ok && local.name == "style") {
            std::string_view type = svg_attr(e, "type");
            if (type.empty() || type == "text/css") {
                // The text of every accepted `style` element is joined into one sheet, so rule
                // order runs across all of them. The added newline keeps the last word of one
                // piece from running into the next.
                for (const auto& c : e.children)
                    if (auto* t = std::get_if<Xml_Text>(&c)) style_text.append(t->text).push_back('\n');
            }
        }
    }
    if (!trim_ws(style_text).empty()) {
        // `texts` is a deque because appending to it does not move the strings already there;
        // views into them stay valid.
        svg_read_sheet(doc, doc->texts.emplace_back(std::move(style_text)));
        // `svg_style` applies matching rules in this order, so the last one wins. The sort has to
        // be stable: rules of equal specificity keep their sheet order, and the later one then
        // overrides the earlier.
        std::stable_sort(doc->rules.begin(), doc->rules.end(),
                         [](const Svg_Rule& a, const Svg_Rule& b) { return a.specificity < b.specificity; });
    }
    // Just the pointer is kept, so the caller's colours have to live as long as the document uses
    // them. The encoded copies in `role_colors` are the document's own.
    doc->colors = colors;
    // The index is the numeric value of `Svg_Role`, so the assignments below have to follow the
    // order of that enum. Slot 0, `None`, stays zero.
    doc->role_colors = {};
    if (colors) {
        doc->role_colors[1] = encode_srgb(colors->text);
        doc->role_colors[2] = encode_srgb(colors->highlight);
        doc->role_colors[3] = encode_srgb(colors->positive);
        doc->role_colors[4] = encode_srgb(colors->neutral);
        doc->role_colors[5] = encode_srgb(colors->negative);
    }
    doc->root_style = Svg_Style{};
    if (colors) {
        // With theme colours given, `currentColor` starts out as the theme's text colour; without
        // them it keeps the style's default, opaque black.
        doc->root_style.color = doc->role_colors[1];
        doc->root_style.color_role = Svg_Role::Text;
    }
    return true;
}

// ---- style sheets ----

std::vector<Svg_Decl> svg_decls(std::string_view text) {
    // Names and values are views into `text`, so the text has to outlive the list.
    std::vector<Svg_Decl> out;
    std::size_t i = 0;
    // `i` may equal the size after a closing `;`. The search then finds nothing, the piece is
    // empty and has no colon, and the loop ends without adding a declaration.
    while (i <= text.size()) {
        std::size_t semi = text.find(';', i);
        std::string_view piece = text.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i);
        std::size_t colon = piece.find(':');
        // A piece without a colon is dropped on its own, and the declarations around it are kept.
        if (colon != std::string_view::npos) {
            Svg_Decl d{.name = trim_ws(piece.substr(0, colon)), .value = trim_ws(piece.substr(colon + 1))};
            // `red ! important` gives the value `red` with the flag set. If the text after the
            // last `!` is another word, the value is kept as it stands.
            std::size_t bang = d.value.rfind('!');
            if (bang != std::string_view::npos && trim_ws(d.value.substr(bang + 1)) == "important") {
                d.important = true;
                d.value = trim_ws(d.value.substr(0, bang));
            }
            out.push_back(d);
        }
        if (semi == std::string_view::npos) break;
        i = semi + 1;
    }
    return out;
}

void svg_read_sheet(Svg_Doc* doc, std::string_view text) {
    // Comments are taken out first, so that braces, commas or semicolons inside them cannot
    // mislead the splitting below. One that is not closed drops the rest of the sheet.
    std::string clean;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 2) == "/*") {
            std::size_t e = text.find("*/", i + 2);
            if (e == std::string_view::npos) break;
            i = e + 2;
            continue;
        }
        clean.push_back(text[i++]);
    }
    if (clean.empty()) return;
    // Selector names and declarations are views into this cleaned copy, so it is stored in the
    // document and not left as a local.
    std::string_view s = doc->texts.emplace_back(std::move(clean));
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t brace = s.find('{', pos);
        if (brace == std::string_view::npos) break;
        std::string_view prelude = s.substr(pos, brace - pos);
        // A statement without a block, like `@import "x";`, lands in the prelude of the next rule.
        // Keeping what follows the last `;` turns `@import "x"; rect` into `rect`.
        std::size_t last_semi = prelude.rfind(';');
        std::string_view selectors = trim_ws(last_semi == std::string_view::npos ? prelude : prelude.substr(last_semi + 1));
        // Braces are counted so that a block with blocks inside it, such as `@media`, is passed as
        // one unit. Stopping at the first `}` would read its inner rules as top-level ones.
        int depth = 0;
        std::size_t end = brace;
        for (; end < s.size(); ++end) {
            if (s[end] == '{') ++depth;
            else if (s[end] == '}' && --depth == 0) break;
        }
        // If the block is not closed, `end` is the sheet's size and the content runs to the end of
        // the text.
        std::string_view content = s.substr(brace + 1, std::min(end, s.size()) - brace - 1);
        pos = end < s.size() ? end + 1 : s.size();
        // At-rules are skipped with everything in their block, so rules inside `@media` do not
        // apply.
        if (!selectors.empty() && selectors[0] == '@') continue;
        // One list serves every selector of the rule. Each holds a span into it, which stays valid
        // because the deque does not move its vectors as it grows.
        std::span<const Svg_Decl> decls = doc->decl_lists.emplace_back(svg_decls(content));
        std::size_t b = 0;
        // Each selector in the list is read by itself: `a, b:hover, c` adds rules for `a` and `c`,
        // and the refused one does not take the others with it.
        while (b <= selectors.size()) {
            std::size_t comma = selectors.find(',', b);
            std::string_view one =
                trim_ws(selectors.substr(b, comma == std::string_view::npos ? std::string_view::npos : comma - b));
            if (auto rule = read_selector(one)) {
                rule->decls = decls;
                doc->rules.push_back(std::move(*rule));
            }
            if (comma == std::string_view::npos) break;
            b = comma + 1;
        }
    }
}

namespace {

// Whether element e alone fits one step; `work` grows by what the test read.
bool step_fits(const Svg_Doc& doc, std::uint32_t e, const Svg_Step& st, std::int64_t& work) {
    const Xml_Element& el = doc.xml.elements[e];
    // The count follows the bytes and attributes looked at, so it tracks time. An element with 5
    // attributes and a 20-byte class list, tested for 2 classes, adds 1 + 5 + 20 × 2 = 46.
    work += 1;
    if (!st.tag.empty()) {
        auto l = svg_local(el.name);
        if (!l.ok || l.name != st.tag) return false;
    }
    if (!st.id.empty()) {
        work += static_cast<std::int64_t>(el.attrs.size());
        if (svg_attr(el, "id") != st.id) return false;
    }
    if (!st.classes.empty()) {
        std::string_view cls = svg_attr(el, "class");
        work += static_cast<std::int64_t>(el.attrs.size() + cls.size() * st.classes.size());
        for (auto c : st.classes)
            if (!has_token(cls, c)) return false;
    }
    return true;
}

// Steps `k`, `k` − 1, … joined by child combinators, from element e up through its
// parents. On success `k` and e are the leftmost step of that run and its element.
bool run_fits(const Svg_Doc& doc, std::uint32_t& e, std::span<const Svg_Step> steps, std::size_t& k,
              std::int64_t& work) {
    // `e` and `k` move as the run is followed and are not put back on failure. A caller that wants
    // to try again from the same place has to pass copies.
    if (!step_fits(doc, e, steps[k], work)) return false;
    // `child` on step k describes its link to step k − 1, which is why it is tested before `k`
    // goes down.
    while (k > 0 && steps[k].child) {
        // Element 0 is the root: steps remain, but there is no parent for them to fit.
        if (e == 0) return false;
        e = doc.xml.elements[e].parent;
        --k;
        if (!step_fits(doc, e, steps[k], work)) return false;
    }
    return true;
}

}  // namespace

// Right to left, a run of child steps at a time. A run after a descendant combinator is
// placed at the nearest ancestor where it fits and never moved higher: any higher place
// leaves the runs further left fewer ancestors, so the nearest one is as good as any.
bool svg_match_from(const Svg_Doc& doc, std::uint32_t e, std::span<const Svg_Step> steps, std::size_t i,
                    std::int64_t* work) {
    std::int64_t spent = 0;
    std::size_t k = i;
    // The first run is tied to the element itself. For `svg > g rect` it is just `rect`; the loop
    // then places the run `g`, `svg` at an ancestor, which brings `k` to 0 and ends the match.
    bool ok = run_fits(doc, e, steps, k, spent);
    while (ok && k > 0) {
        // steps[k] is a descendant of steps[k − 1]: find the nearest ancestor of e for it.
        ok = false;
        const std::size_t left = k - 1;
        // The root is still tried, as `a` is tested against 0 before it moves up and not after.
        // Starting from the parent keeps an element from counting as its own ancestor.
        for (std::uint32_t a = e; a != 0 && !ok;) {
            a = doc.xml.elements[a].parent;
            // Copies, since `run_fits` moves its arguments even when it fails and the next
            // ancestor has to start from the same step.
            std::uint32_t top = a;
            std::size_t kk = left;
            if (run_fits(doc, top, steps, kk, spent)) {
                ok = true;
                e = top;
                k = kk;
            }
        }
    }
    // Work is reported for failed matches too; otherwise selectors that match nothing would cost
    // time without using up the budget.
    if (work) *work += spent;
    return ok;
}

// ---- the cascade ----

namespace {

// Matches whole words, case-sensitively. None tells the caller to leave its field as it was, which
// is how an unknown keyword gets ignored.
std::optional<std::uint8_t> keyword(std::string_view v, std::initializer_list<std::pair<std::string_view, std::uint8_t>> words) {
    for (auto [w, n] : words)
        if (v == w) return n;
    return std::nullopt;
}

// The properties an attribute or declaration may set; anything else (geometry, ids,
// references) is found not to be one by its length and first letter alone, before its
// value is read.
enum class Prop : std::uint8_t {
    // The order has to match `prop_names`, because `prop_of` casts an index in that table straight
    // to this enum.
    None, Fill, Stroke, Fill_Opacity, Stroke_Opacity, Opacity, Stop_Opacity, Flood_Opacity, Fill_Rule, Clip_Rule,
    Stroke_Width, Stroke_Linecap, Stroke_Linejoin, Stroke_Miterlimit, Stroke_Dasharray, Stroke_Dashoffset, Color,
    Visibility, Display, Clip_Path, Mask, Filter, Stop_Color, Flood_Color, Lighting_Color,
    Color_Interpolation_Filters, Mask_Type, Font_Family, Font_Weight, Font_Style, Text_Anchor, Letter_Spacing,
    Word_Spacing, Xml_Space, Font_Size
};

constexpr std::string_view prop_names[] = {
    "", "fill", "stroke", "fill-opacity", "stroke-opacity", "opacity", "stop-opacity", "flood-opacity", "fill-rule",
    "clip-rule", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray",
    "stroke-dashoffset", "color", "visibility", "display", "clip-path", "mask", "filter", "stop-color",
    "flood-color", "lighting-color", "color-interpolation-filters", "mask-type", "font-family", "font-weight",
    "font-style", "text-anchor", "letter-spacing", "word-spacing", "xml:space", "font-size"};
// Catches a name or enumerator added on one side only, provided `Font_Size` stays last. It cannot
// notice two entries swapped, so the order has to be kept by hand.
static_assert(std::size(prop_names) == static_cast<std::size_t>(Prop::Font_Size) + 1);

Prop prop_of(std::string_view name) {
    if (name.empty()) return Prop::None;
    for (std::size_t i = 1; i < std::size(prop_names); ++i) {
        const std::string_view known = prop_names[i];
        if (known.size() == name.size() && known[0] == name[0] && known == name) return static_cast<Prop>(i);
    }
    return Prop::None;
}

void class_roles(const Svg_Doc& doc, const Xml_Element& e, Svg_Style* s) {
    struct Role_Token {
        std::string_view token;
        Svg_Role role;
        // Whether the class also changes `color`, and with it `currentColor`. The last three
        // entries set the role alone.
        bool sets_colour;
    };
    static constexpr Role_Token table[] = {
        {"ColorScheme-Text", Svg_Role::Text, true},
        {"ColorScheme-ViewText", Svg_Role::Text, true},
        {"ColorScheme-ButtonText", Svg_Role::Text, true},
        {"ColorScheme-HeaderText", Svg_Role::Text, true},
        {"ColorScheme-ComplementaryText", Svg_Role::Text, true},
        {"ColorScheme-Highlight", Svg_Role::Highlight, true},
        {"ColorScheme-ViewFocus", Svg_Role::Highlight, true},
        {"ColorScheme-ViewHover", Svg_Role::Highlight, true},
        {"ColorScheme-ButtonFocus", Svg_Role::Highlight, true},
        {"ColorScheme-ButtonHover", Svg_Role::Highlight, true},
        {"ColorScheme-PositiveText", Svg_Role::Positive, true},
        {"ColorScheme-NeutralText", Svg_Role::Neutral, true},
        {"ColorScheme-NegativeText", Svg_Role::Negative, true},
        {"success", Svg_Role::Positive, false},
        {"warning", Svg_Role::Neutral, false},
        {"error", Svg_Role::Negative, false},
    };
    std::string_view cls = svg_attr(e, "class");
    std::size_t i = 0;
    while (i < cls.size()) {
        while (i < cls.size() && ws(cls[i])) ++i;
        std::size_t b = i;
        while (i < cls.size() && !ws(cls[i])) ++i;
        std::string_view tok = cls.substr(b, i - b);
        // Later words in the class list overwrite earlier ones. The role is set even without theme
        // colours, but `color` is replaced only when there are some to take it from.
        for (const auto& t : table) {
            if (t.token != tok) continue;
            s->role = t.role;
            if (t.sets_colour && doc.colors) {
                s->color = doc.role_colors[static_cast<std::size_t>(t.role)];
                s->color_role = t.role;
            }
        }
    }
}

}  // namespace

// Applies one property to `s`. `p` is the parent's computed style, used for `inherit` and for
// relative values. A name that is not a property or a value that cannot be read leaves `s`
// unchanged, so an earlier declaration keeps its effect.
void svg_declare(Svg_Doc* doc, Svg_Style* s, const Svg_Style& p, std::string_view name, std::string_view raw) {
    const Prop prop = prop_of(name);
    if (prop == Prop::None) return;
    std::string_view v = svg_trim(raw);
    if (v.empty()) return;
    const bool inherit = v == "inherit";
    auto paint = [&](Svg_Paint* field, const Svg_Paint& parent) {
        if (inherit) *field = parent;
        else if (auto pt = svg_parse_paint(v)) *field = *pt;
    };
    auto opacity = [&](float* field, float parent) {
        if (inherit) *field = parent;
        else if (auto o = svg_parse_opacity(v)) *field = *o;
    };
    auto length = [&](Svg_Length* field, Svg_Length parent) {
        if (inherit) *field = parent;
        else if (auto l = svg_parse_length(v)) *field = *l;
    };
    auto word = [&](std::uint8_t* field, std::uint8_t parent,
                    std::initializer_list<std::pair<std::string_view, std::uint8_t>> words) {
        if (inherit) *field = parent;
        else if (auto k = keyword(v, words)) *field = *k;
    };
    auto flag = [&](bool* field, bool parent, std::initializer_list<std::pair<std::string_view, std::uint8_t>> words) {
        if (inherit) *field = parent;
        else if (auto k = keyword(v, words)) *field = *k != 0;
    };
    // Unlike the helpers above, this one writes the field in every case, so the latest declaration
    // replaces an earlier reference whatever `svg_url_id` makes of the value.
    auto reference = [&](std::string_view* field, std::string_view parent) {
        *field = inherit ? parent : svg_url_id(v);
    };
    // Stops, floods and lights need a single colour, so a paint that parses as some other kind,
    // such as a reference to a gradient, is ignored.
    auto stop_paint = [&](Svg_Paint* field, const Svg_Paint& parent) {
        if (inherit) {
            *field = parent;
            return;
        }
        auto pt = svg_parse_paint(v);
        if (pt && (pt->kind == Svg_Paint_Kind::Color || pt->kind == Svg_Paint_Kind::Current)) *field = *pt;
    };
    // `normal` restores the default length the style starts with; it is tested first because it is
    // not a length.
    auto spacing = [&](Svg_Length* field, Svg_Length parent) {
        if (!inherit && v == "normal") *field = {};
        else length(field, parent);
    };
    switch (prop) {
        case Prop::None: break;
        case Prop::Fill: paint(&s->fill, p.fill); break;
        case Prop::Stroke: paint(&s->stroke, p.stroke); break;
        case Prop::Fill_Opacity: opacity(&s->fill_opacity, p.fill_opacity); break;
        case Prop::Stroke_Opacity: opacity(&s->stroke_opacity, p.stroke_opacity); break;
        case Prop::Opacity: opacity(&s->opacity, p.opacity); break;
        case Prop::Stop_Opacity: opacity(&s->stop_opacity, p.stop_opacity); break;
        case Prop::Flood_Opacity: opacity(&s->flood_opacity, p.flood_opacity); break;
        case Prop::Fill_Rule: word(&s->fill_rule, p.fill_rule, {{"nonzero", 0}, {"evenodd", 1}}); break;
        case Prop::Clip_Rule: word(&s->clip_rule, p.clip_rule, {{"nonzero", 0}, {"evenodd", 1}}); break;
        case Prop::Stroke_Width:
            // Zero is accepted, but a negative width is ignored and the earlier one stays.
            if (inherit) s->stroke_width = p.stroke_width;
            else if (auto l = svg_parse_length(v); l && l->value >= 0) s->stroke_width = *l;
            break;
        case Prop::Stroke_Linecap: word(&s->line_cap, p.line_cap, {{"butt", 0}, {"round", 1}, {"square", 2}}); break;
        case Prop::Stroke_Linejoin:
            // `miter-clip` and `arcs` are drawn as plain miters, so they share code 0 and do not
            // fall back to an inherited join.
            word(&s->line_join, p.line_join,
                 {{"miter", 0}, {"miter-clip", 0}, {"arcs", 0}, {"round", 1}, {"bevel", 2}});
            break;
        case Prop::Stroke_Miterlimit: {
            std::size_t pos = 0;
            if (inherit) s->miter_limit = p.miter_limit;
            else if (auto n = svg_scan_number(v, &pos); n && *n >= 1) s->miter_limit = *n;
            break;
        }
        case Prop::Stroke_Dasharray: {
            if (inherit) {
                s->dash_array = p.dash_array;
                break;
            }
            if (v == "none") {
                s->dash_array = {};
                break;
            }
            // Commas and white space both separate, in any number: `5, 3 2` gives three lengths.
            std::vector<Svg_Length> list;
            std::size_t i = 0;
            while (i < v.size()) {
                while (i < v.size() && (ws(v[i]) || v[i] == ',')) ++i;
                std::size_t b = i;
                while (i < v.size() && !ws(v[i]) && v[i] != ',') ++i;
                if (i == b) continue;
                auto l = svg_parse_length(v.substr(b, i - b));
                // One bad entry discards the whole list. Returning from the function leaves the
                // earlier `dash_array` in place, where a partial list would change the pattern.
                if (!l) return;
                list.push_back(*l);
            }
            // The style holds a span and is copied to descendants, so the lengths themselves are
            // kept in the document, in a deque that does not move them.
            s->dash_array = doc->dash_lists.emplace_back(std::move(list));
            break;
        }
        case Prop::Stroke_Dashoffset: length(&s->dash_offset, p.dash_offset); break;
        case Prop::Color:
            // On `color` itself `currentColor` can only mean the parent's colour, so it acts like
            // `inherit`. The role travels with the colour, which keeps a theme colour recognisable
            // further down.
            if (inherit || v == "currentColor" || v == "currentcolor") {
                s->color = p.color;
                s->color_role = p.color_role;
            } else if (auto c = svg_parse_color(v)) {
                s->color = *c;
                // An explicit colour no longer stands for a theme role, so the inherited mark has
                // to be cleared.
                s->color_role = Svg_Role::None;
            }
            break;
        case Prop::Visibility: flag(&s->visible, p.visible, {{"visible", 1}, {"hidden", 0}, {"collapse", 0}}); break;
        // Every value but `none` shows the element; `inline` and `block` make no difference here.
        case Prop::Display: s->display = inherit ? p.display : v != "none"; break;
        case Prop::Clip_Path: reference(&s->clip_path, p.clip_path); break;
        case Prop::Mask: reference(&s->mask, p.mask); break;
        case Prop::Filter: reference(&s->filter, p.filter); break;
        case Prop::Stop_Color: stop_paint(&s->stop_color, p.stop_color); break;
        case Prop::Flood_Color: stop_paint(&s->flood_color, p.flood_color); break;
        case Prop::Lighting_Color: stop_paint(&s->lighting_color, p.lighting_color); break;
        case Prop::Color_Interpolation_Filters:
            flag(&s->linear_filters, p.linear_filters, {{"sRGB", 0}, {"linearRGB", 1}, {"auto", 1}});
            break;
        case Prop::Mask_Type: s->mask_alpha = inherit ? p.mask_alpha : v == "alpha"; break;
        // The view is stored as it is, so the text passed to `svg_declare` has to live as long as
        // the style.
        case Prop::Font_Family: s->font_family = inherit ? p.font_family : v; break;
        case Prop::Font_Weight:
            if (inherit) s->font_weight = p.font_weight;
            else if (v == "normal") s->font_weight = 400;
            else if (v == "bold") s->font_weight = 700;
            else if (v == "bolder") s->font_weight = p.font_weight < 350 ? 400 : p.font_weight < 550 ? 700 : 900;
            else if (v == "lighter") s->font_weight = p.font_weight < 550 ? 100 : p.font_weight < 750 ? 400 : 700;
            else {
                std::size_t pos = 0;
                auto n = svg_scan_number(v, &pos);
                // The number has to use up the whole value and lie in 1 to 1000, so `600` is taken
                // and `600px` is not.
                if (n && pos == v.size() && *n >= 1 && *n <= 1000) s->font_weight = *n;
            }
            break;
        case Prop::Font_Style: flag(&s->italic, p.italic, {{"italic", 1}, {"oblique", 1}, {"normal", 0}}); break;
        case Prop::Text_Anchor:
            word(&s->text_anchor, p.text_anchor, {{"start", 0}, {"middle", 1}, {"end", 2}});
            break;
        case Prop::Letter_Spacing: spacing(&s->letter_spacing, p.letter_spacing); break;
        case Prop::Word_Spacing: spacing(&s->word_spacing, p.word_spacing); break;
        case Prop::Xml_Space: s->preserve_space = inherit ? p.preserve_space : v == "preserve"; break;
        case Prop::Font_Size:
            if (inherit) {
                s->font_size = p.font_size;
            } else if (auto l = svg_parse_length(v)) {
                // Relative sizes use the parent's size, not `s->font_size`, so several
                // declarations on one element do not compound. With a parent size of 20, `150%`
                // gives 30, `1.2em` gives 24 and `2ex` gives 20.
                s->font_size = l->unit == Svg_Unit::Percent ? l->value / 100 * p.font_size
                               : l->unit == Svg_Unit::Em   ? l->value * p.font_size
                               : l->unit == Svg_Unit::Ex   ? l->value * p.font_size * 0.5f
                                                           : l->value;
            }
            break;
    }
}

Svg_Style svg_style(Svg_Doc* doc, std::uint32_t e, const Svg_Style& p) {
    // Starting from a copy of the parent makes every property inherit by default. A new field in
    // `Svg_Style` that must not inherit has to be reset below.
    Svg_Style s = p;
    const Svg_Style& r = doc->root_style;
    s.opacity = 1;
    s.display = true;
    s.mask_alpha = false;
    s.clip_path = s.mask = s.filter = {};
    s.stop_opacity = s.flood_opacity = 1;
    // These three defaults are colours other than zero, so they are taken from the root style,
    // which keeps them as `Svg_Style` initialises them.
    s.stop_color = r.stop_color;
    s.flood_color = r.flood_color;
    s.lighting_color = r.lighting_color;
    const Xml_Element& el = doc->xml.elements[e];
    // Presentation attributes go first because every style rule overrides them. `style` and
    // `class` are left for the later steps.
    for (const auto& a : el.attrs)
        if (a.key != "style" && a.key != "class") svg_declare(doc, &s, p, a.key, a.value);
    std::vector<const Svg_Rule*> matching;
    for (const auto& rule : doc->rules) {
        // The budget is shared by all elements of the document, and `match_work` is not reset
        // here. Once it is exceeded, the remaining rules are skipped, while attributes and inline
        // styles still apply.
        if (doc->match_work > svg_match_budget) break;
        // The match starts at the last step, the one for the element itself. `steps.size() - 1`
        // cannot wrap, as `read_selector` refuses a selector without steps.
        if (svg_match_from(*doc, e, rule.steps, rule.steps.size() - 1, &doc->match_work)) matching.push_back(&rule);
    }
    std::vector<Svg_Decl> inline_decls = svg_decls(svg_attr(el, "style"));
    // Later writes win, so the order is normal rules, normal inline, important rules, important
    // inline. A rule's `fill: red !important` thus beats `style="fill: blue"`, which in turn beats
    // a rule without the flag.
    for (bool important : {false, true}) {
        for (const Svg_Rule* rule : matching)
            for (const auto& d : rule->decls)
                if (d.important == important) svg_declare(doc, &s, p, d.name, d.value);
        for (const auto& d : inline_decls)
            if (d.important == important) svg_declare(doc, &s, p, d.name, d.value);
    }
    // Runs after the cascade, so with theme colours given a `ColorScheme-` class replaces whatever
    // `color` the sheet or the inline style set.
    class_roles(*doc, el, &s);
    return s;
}

// Computes a style from the tree alone, for use where no parent style is at hand. Every call runs
// the cascade again for each ancestor and adds to `match_work`.
Svg_Style svg_style_chain(Svg_Doc* doc, std::uint32_t e) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t a = e;; a = doc->xml.elements[a].parent) {
        chain.push_back(a);
        // The root ends the climb. In a deeper tree it stops at 256 elements, and the topmost one
        // reached then inherits straight from the root style.
        if (a == 0 || chain.size() >= 256) break;
    }
    Svg_Style s = doc->root_style;
    // The chain was gathered from the element upwards, so it is walked in reverse: each style
    // needs its parent's finished first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) s = svg_style(doc, *it, s);
    return s;
}

}  // namespace veska

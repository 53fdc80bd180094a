// OpenRaster documents: the layer description read into a file document and written from
// one, with the system's own attributes beside the plain stack other programs read, and the
// ZIP archive that holds it.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <format>

#include "apps/imagecore/files/file_doc.hpp"
#include "apps/json/json.hpp"
#include "veska/picture/sized.hpp"
#include "veska/xml/xml.hpp"

namespace imagecore {

namespace {

// 16 MiB for the unpacked layer description and, below, 1 GiB for one picture entry, so a small
// archive cannot unpack without bound.
constexpr std::uint64_t stack_xml_limit = std::uint64_t{16} << 20;
constexpr std::uint64_t entry_limit = std::uint64_t{1} << 30;
// Written into the file for XML's sake; reading matches the literal tanvo: prefix in attribute
// names and does not compare this address.
constexpr std::string_view namespace_uri = "https://tanvo.org/ns/paint/1.0";

// What the recursive reading shares. The references and spans borrow from read_into's locals and
// its caller's archive, so a Reader must not outlive that call. used adds up pixel bytes over all
// nesting levels, and too_big lets a spent budget be told from a malformed file.
struct Reader {
    const veska::Xml_Doc& xml;
    std::span<const std::uint8_t> archive;
    std::span<const Zip_Entry> entries;
    File_Doc& doc;
    std::int64_t used = 0;
    bool too_big = false;
};

// No value means the attribute is missing, which differs from one that is present and empty. The
// first match wins, and the view is borrowed, not copied.
std::optional<std::string_view> attr(const veska::Xml_Element& e, std::string_view key) {
    for (const veska::Xml_Attr& a : e.attrs)
        if (a.key == key) return a.value;
    return std::nullopt;
}

// A missing attribute equals nothing, so callers pick the default by which value they test: a
// layer without visibility is not hidden and therefore shows.
bool attr_is(const veska::Xml_Element& e, std::string_view key, std::string_view value) {
    auto v = attr(e, key);
    return v && *v == value;
}

// A signed integer with an optional base prefix; reading stops at the first non-digit.
std::int64_t attr_int(const veska::Xml_Element& e, std::string_view key) {
    auto v = attr(e, key);
    if (!v) return 0;
    std::string_view s = *v;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.remove_prefix(1);
    int base = 10;
    if (s.size() >= 2 && s[0] == '0') {
        // Setting bit 0x20 turns a capital letter into a small one, so 0X1F and 0x1F both read as
        // 31.
        const char p = char(s[1] | 0x20);
        const int b = p == 'b' ? 2 : p == 'o' ? 8 : p == 'd' ? 10 : p == 'z' ? 12 : p == 'x' ? 16 : 0;
        if (b) base = b, s.remove_prefix(2);
    }
    std::int64_t value = 0;
    for (char c : s) {
        // Letters count as digits from 10 up and anything else as 99, which ends the number in
        // every base. In base 10, 12px stops at p, worth 25, and gives 12.
        const int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10 : 99;
        if (d >= base) break;
        // Tests before multiplying whether value * base + d would pass the largest integer, and
        // holds the result at the end of the range instead of overflowing.
        if (value > (INT64_MAX - d) / base) return negative ? INT64_MIN : INT64_MAX;
        value = value * base + d;
    }
    return negative ? -value : value;
}

// A missing value and an unknown one both give none. Callers here pass 0, so a name this program
// does not know falls back to the first in its table.
template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& names, std::optional<std::string_view> v, std::size_t none) {
    if (!v) return none;
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *v) return i;
    return none;
}

// Attributes that are missing or not understood leave a usable layer rather than fail the file.
// Group and layer elements both pass through here.
Props props_read(const veska::Xml_Element& e) {
    Props p;
    p.name = std::string(attr(e, "name").value_or(""));
    if (auto o = attr(e, "opacity")) {
        char* end = nullptr;
        // strtof needs a terminated string, which a view does not promise.
        const std::string text(*o);
        const float v = std::strtof(text.c_str(), &end);
        // Text with no number at its start keeps the default opacity. NaN is caught by itself
        // because clamp would let it through; 1.5 becomes 1.
        if (end != text.c_str()) p.opacity = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    }
    p.visible = !attr_is(e, "visibility", "hidden");
    p.mode = gpu::Blend_Mode(index_of(MODE_NAMES, attr(e, "composite-op"), 0));
    p.locked = attr_is(e, "edit-locked", "true");
    p.clip = attr_is(e, "tanvo:clip", "true");
    p.mask_on = !attr_is(e, "tanvo:mask-on", "false");
    return p;
}

// A missing entry and one that cannot be unpacked within the limit look the same to callers, which
// then go on without it.
std::optional<Bytes> entry(const Reader& r, std::string_view name, std::uint64_t limit) {
    auto e = zip_find(r.entries, name);
    if (!e) return std::nullopt;
    return zip_read(r.archive, *e, limit);
}

// A mask that is missing, undecodable or not exactly the document's size gives an empty buffer, so
// the layer opens without a mask. Masks have no offset, hence the exact size. The first channel is
// spread over the colours with full alpha, the same form gather_end produces.
Bytes mask_pixels(const Reader& r, std::string_view name) {
    auto data = entry(r, name, entry_limit);
    if (!data) return {};
    auto d = picture_decode(*data, 8, r.doc.size[0], r.doc.size[1]);
    if (!d || d->width != r.doc.size[0] || d->height != r.doc.size[1]) return {};
    Bytes mask(d->pixels.size());
    for (std::size_t i = 0; i < mask.size(); i += 4) {
        mask[i] = mask[i + 1] = mask[i + 2] = d->pixels[i];
        mask[i + 3] = 255;
    }
    return mask;
}

// Decides the working depth of documents that do not state a format: one 16-bit layer at any level
// is enough. It must run before stack_read, which sizes the buffers by that format.
bool any_16_bit(const Reader& r, const veska::Xml_Element& stack, int depth) {
    // Too deep counts as no here; stack_read has the same limit and refuses the file.
    if (depth > stack_depth_limit) return false;
    for (const veska::Xml_Child& c : stack.children) {
        const auto* ref = std::get_if<veska::Xml_Element_Ref>(&c);
        if (!ref) continue;
        const veska::Xml_Element& e = r.xml.elements[ref->index];
        if (e.kind != veska::Xml_Kind::Element) continue;
        if (e.name == "stack" && any_16_bit(r, e, depth + 1)) return true;
        if (e.name != "layer") continue;
        auto src = attr(e, "src");
        if (!src) continue;
        auto zip = zip_find(r.entries, *src);
        // The bit depth lies in the PNG header: its first 25 bytes are enough.
        if (!zip) continue;
        auto data = zip_read(r.archive, *zip, entry_limit);
        if (data && data->size() > 24 && (*data)[0] == 0x89 && std::memcmp(data->data() + 1, "PNG", 3) == 0 &&
            (*data)[24] == 16)
            return true;
    }
    return false;
}

// sample counts channels, not bytes, so at 16 bits it is doubled. The copy is needed because a
// byte buffer need not be aligned for 16-bit reads. Full scale, 255 or 65535, becomes 1.
float unit_of(const Decoded& d, std::size_t sample) {
    if (d.depth == 16) {
        std::uint16_t v;
        std::memcpy(&v, d.pixels.data() + sample * 2, 2);
        return float(v) / 65535.0f;
    }
    return float(d.pixels[sample]) / 255.0f;
}

// Lays a decoded picture onto a layer buffer of the document's size, dropping what falls outside.
// Samples pass through 0 to 1 floats, so any picture depth can meet any document format. Pixels
// are replaced, not blended.
void place(const File_Doc& doc, const Decoded& d, std::int64_t x0, std::int64_t y0, Bytes& pixels) {
    const std::size_t bpp = pixel_bytes(doc.format);
    // An offset from the file may be anything: held where the picture just misses the
    // document on that side, so that adding a pixel's place to it stays in range.
    x0 = std::clamp(x0, -d.width, doc.size[0]);
    y0 = std::clamp(y0, -d.height, doc.size[1]);
    for (std::int64_t y = 0; y < d.height; ++y) {
        const std::int64_t ty = y0 + y;
        if (ty < 0 || ty >= doc.size[1]) continue;
        for (std::int64_t x = 0; x < d.width; ++x) {
            // With x0 at -5, columns 0 to 4 of the picture are skipped and column 5 lands on
            // column 0 of the document.
            const std::int64_t tx = x0 + x;
            if (tx < 0 || tx >= doc.size[0]) continue;
            const std::size_t s = std::size_t(y * d.width + x) * 4;
            const std::array<float, 4> v{unit_of(d, s), unit_of(d, s + 1), unit_of(d, s + 2), unit_of(d, s + 3)};
            texel_put(std::span(pixels).subspan(std::size_t(ty * doc.size[0] + tx) * bpp, bpp), doc.format, v);
        }
    }
}

// Nesting is bounded before the parser sees the text. No result makes stack_read treat the element
// as an ordinary pixel layer.
std::optional<Adjust> adjust_read(std::string_view text) {
    if (!json::nesting_within(text, 4)) return std::nullopt;
    json::Doc j(text);
    yyjson_val* root = j.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    const std::int64_t kind = json::integer(root, "kind");
    // Checked before the cast, so no number outside the known kinds becomes an Adjust_Kind.
    if (kind < 1 || kind > 14) return std::nullopt;
    // Numbers missing at the end keep the kind's starting settings; others that are not
    // numbers become 0.
    yyjson_val* values = yyjson_obj_get(root, "values");
    // The size is 0 when values is missing or not an array, and numbers past the known count are
    // dropped.
    std::vector<float> numbers(std::min(yyjson_arr_size(values), adjust_number_count));
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        yyjson_val* v = yyjson_arr_get(values, i);
        const double f = yyjson_is_num(v) ? yyjson_get_num(v) : 0.0;
        // Held to a million either way: 5e9 becomes 1e6.
        numbers[i] = std::isfinite(f) ? float(std::clamp(f, -1e6, 1e6)) : 0.0f;
    }
    return adjust_from_numbers(Adjust_Kind(kind), numbers);
}

// A number of a JSON object, 0 when it is missing or not a number; a number too large
// for a float becomes infinite, which the soundness checks refuse.
float json_f32(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_num(v) ? float(yyjson_get_num(v)) : 0.0f;
}

// The result has exactly N numbers: missing ones stay 0 and extra ones are ignored, so [1, 2] read
// as four gives 1, 2, 0, 0.
template <std::size_t N>
std::array<float, N> json_f32s(yyjson_val* obj, const char* key) {
    std::array<float, N> out{};
    yyjson_val* a = yyjson_obj_get(obj, key);
    for (std::size_t i = 0; i < N && i < yyjson_arr_size(a); ++i) {
        yyjson_val* v = yyjson_arr_get(a, i);
        out[i] = yyjson_is_num(v) ? float(yyjson_get_num(v)) : 0.0f;
    }
    return out;
}

// A text layer's properties from its text, family and style; none without a style that
// decodes into sound numbers.
std::optional<Text_Props> text_read(std::string_view text, std::string_view family, std::string_view style) {
    if (!json::nesting_within(style, 3)) return std::nullopt;
    json::Doc j(style);
    yyjson_val* root = j.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    Text_Props t;
    t.size = json_f32(root, "size");
    // Clamped while still 64 bits wide; narrowing first would turn 65536 into 0 instead of 1000.
    t.weight = std::uint16_t(std::clamp<std::int64_t>(json::integer(root, "weight"), 0, 1000));
    t.italic = json::boolean(root, "italic");
    t.align = std::uint8_t(std::clamp<std::int64_t>(json::integer(root, "align"), 0, 2));
    t.line = json_f32(root, "line");
    t.tracking = json_f32(root, "tracking");
    t.colour = json_f32s<4>(root, "colour");
    t.at = json_f32s<2>(root, "at");
    t.width = json_f32(root, "width");
    // The numbers are judged before the text and family are stored, and a refusal leaves the
    // element a plain pixel layer.
    if (!text_sound(t)) return std::nullopt;
    text_set(t, text);
    family_set(t, family);
    return t;
}

// The counterpart of shape_json, with the same keys. A key that is missing reads as zeros, and
// shape_sound judges the finished set.
std::optional<Shape_Props> shape_read(std::string_view text) {
    if (!json::nesting_within(text, 3)) return std::nullopt;
    json::Doc j(text);
    yyjson_val* root = j.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    const std::int64_t kind = json::integer(root, "kind");
    // Arrow is taken as the highest kind, so a kind added after it must move this bound.
    if (kind < 0 || kind > std::int64_t(Shape_Kind::Arrow)) return std::nullopt;
    Shape_Props s{.kind = Shape_Kind(kind),
                  .a = json_f32s<2>(root, "a"),
                  .b = json_f32s<2>(root, "b"),
                  .radius = json_f32(root, "radius"),
                  .fill_on = json::boolean(root, "fill_on"),
                  .fill = json_f32s<4>(root, "fill"),
                  .stroke_on = json::boolean(root, "stroke_on"),
                  .stroke = json_f32s<4>(root, "stroke"),
                  .stroke_w = json_f32(root, "stroke_w")};
    if (!shape_sound(s)) return std::nullopt;
    return s;
}

// The XML lists the top layer first, while the file document wants the bottom first and groups
// after their children, so children are walked backwards. A group's index is unknown until its
// contents are in, so they carry a negative mark as parent: -2 at the top, -3 one level in, and so
// on. Once the group is pushed, the mark gives way to its index. A false return abandons the whole
// document.
bool stack_read(Reader& r, const veska::Xml_Element& stack, std::int64_t mark, int depth) {
    if (depth > stack_depth_limit) return false;
    File_Doc& doc = r.doc;
    // For A, group G holding B and C, then D, the order becomes D 0, C 1, B 2, G 3, A 4. B and C
    // change from -3 to 3 when G is pushed, and the others end at -1.
    for (auto it = stack.children.rbegin(); it != stack.children.rend(); ++it) {
        const auto* ref = std::get_if<veska::Xml_Element_Ref>(&*it);
        if (!ref) continue;
        const veska::Xml_Element& e = r.xml.elements[ref->index];
        if (e.kind != veska::Xml_Kind::Element) continue;
        if (doc.layers.size() >= layer_limit) return false;
        if (e.name == "layer") {
            File_Layer l;
            l.props = props_read(e);
            l.parent = mark;
            std::optional<Adjust> adjust;
            // A description that cannot be read leaves adjust empty, and the element is then
            // loaded as pixels.
            if (auto a = attr(e, "tanvo:adjust")) adjust = adjust_read(*a);
            if (adjust) {
                l.kind = Layer_Kind::Adjustment;
                l.props.adjust = *adjust;
            } else {
                const std::size_t bytes = std::size_t(doc.size[0] * doc.size[1]) * pixel_bytes(doc.format);
                // Each pixel layer is charged for the full document size, however small its
                // picture, because that is what it allocates. At 8 bytes a pixel, 1000 by 1000
                // costs 8,000,000. The charge is made before the allocation.
                r.used += std::int64_t(bytes);
                if (r.used > pixel_budget) {
                    r.too_big = true;
                    return false;
                }
                // Zeros mean transparent, so a picture that is missing, broken or smaller than the
                // document leaves the rest clear.
                l.pixels.assign(bytes, 0);
                bool exact = false;
                if (auto f = attr(e, "tanvo:float"); f && doc.format == gpu::Canvas_Format::RGBA32F) {
                    auto data = entry(r, *f, bytes);
                    // The raw samples are taken only when their length matches exactly; otherwise
                    // the PNG named by src stands in with less precision.
                    if (data && data->size() == bytes) l.pixels = std::move(*data), exact = true;
                }
                if (auto src = attr(e, "src"); src && !exact) {
                    if (auto data = entry(r, *src, entry_limit)) {
                        // Formats other than RGBA8 ask for 16 bits so that a deep PNG is not cut
                        // to 8 on the way in.
                        const int bits = doc.format == gpu::Canvas_Format::RGBA8 ? 8 : 16;
                        if (auto d = picture_decode(*data, bits, doc.size[0], doc.size[1]))
                            place(doc, *d, attr_int(e, "x"), attr_int(e, "y"), l.pixels);
                    }
                }
            }
            // Text and shape layers have their picture loaded already, so if their description is
            // refused the layer still shows as plain pixels.
            if (l.kind == Layer_Kind::Pixels) {
                if (auto text = attr(e, "tanvo:text")) {
                    auto style = attr(e, "tanvo:text-style");
                    auto family = attr(e, "tanvo:font");
                    if (auto t = style ? text_read(*text, family ? *family : "", *style) : std::nullopt) {
                        l.kind = Layer_Kind::Text;
                        l.props.text = *t;
                    }
                } else if (auto shape = attr(e, "tanvo:shape")) {
                    if (auto sh = shape_read(*shape)) {
                        l.kind = Layer_Kind::Shape;
                        l.props.shape = *sh;
                    }
                }
            }
            if (auto m = attr(e, "tanvo:mask")) l.mask = mask_pixels(r, *m);
            // The size before the push is this layer's own index. If several elements are marked
            // selected, the last one read wins.
            if (attr_is(e, "selected", "true")) doc.active = std::int64_t(doc.layers.size());
            doc.layers.push_back(std::move(l));
        } else if (e.name == "stack") {
            const auto first = std::int64_t(doc.layers.size());
            // Groups side by side use the same mark, which works because the first group's
            // children have their real index before the next group is read.
            if (!stack_read(r, e, mark - 1, depth + 1)) return false;
            // Checked again because the contents may have used up the last free places.
            if (doc.layers.size() >= layer_limit) return false;
            File_Layer g;
            g.kind = Layer_Kind::Group;
            g.props = props_read(e);
            // Only an explicit isolate isolates; a group without the attribute passes through.
            g.props.pass_through = !attr_is(e, "isolation", "isolate");
            g.parent = mark;
            if (auto m = attr(e, "tanvo:mask")) g.mask = mask_pixels(r, *m);
            const auto at = std::int64_t(doc.layers.size());
            if (attr_is(e, "selected", "true")) doc.active = at;
            doc.layers.push_back(std::move(g));
            // Only direct children still carry this mark; deeper layers already point at their own
            // group.
            for (std::int64_t i = first; i < at; ++i)
                if (doc.layers[std::size_t(i)].parent == mark - 1) doc.layers[std::size_t(i)].parent = at;
        }
    }
    // Done by the outermost call alone, when no other marks are left.
    if (mark == -2)
        for (File_Layer& l : doc.layers)
            if (l.parent == -2) l.parent = -1;
    return true;
}

// Works inwards from the archive to mimetype, stack.xml and its root element. Until the mimetype
// matches, the answer is that this is no picture; after that, a broken part makes it an unreadable
// one. The document may be half filled on failure, which ora_read hides from its caller.
Open_Error read_into(std::span<const std::uint8_t> archive, File_Doc& doc, bool& too_big) {
    auto entries = zip_entries(archive);
    if (!entries) return Open_Error::Not_A_Picture;
    auto mime_entry = zip_find(*entries, "mimetype");
    if (!mime_entry) return Open_Error::Not_A_Picture;
    // Sixty-four bytes leave room for the name and some space around it. An entry that cannot be
    // read counts as empty and fails the comparison below.
    Bytes mime = zip_read(archive, *mime_entry, 64).value_or(Bytes{});
    std::string_view m(reinterpret_cast<const char*>(mime.data()), mime.size());
    while (!m.empty() && std::isspace(static_cast<unsigned char>(m.front()))) m.remove_prefix(1);
    while (!m.empty() && std::isspace(static_cast<unsigned char>(m.back()))) m.remove_suffix(1);
    if (m != "image/openraster") return Open_Error::Not_A_Picture;
    auto stack_entry = zip_find(*entries, "stack.xml");
    if (!stack_entry) return Open_Error::Unreadable;
    auto text = zip_read(archive, *stack_entry, stack_xml_limit);
    if (!text) return Open_Error::Unreadable;
    auto xml = veska::xml_read(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!xml || xml->elements.empty()) return Open_Error::Unreadable;
    const veska::Xml_Element& root = xml->elements[0];
    if (root.name != "image") return Open_Error::Unreadable;
    const std::int64_t w = attr_int(root, "w"), h = attr_int(root, "h");
    // Bounding the sides here keeps the area products in stack_read and place in range.
    if (w < 1 || w > side_limit || h < 1 || h > side_limit) return Open_Error::Too_Big;
    doc.size = {w, h};
    doc.format = gpu::Canvas_Format(index_of(FORMAT_NAMES, attr(root, "tanvo:format"), 0));
    doc.space = gpu::Color_Space(index_of(SPACE_NAMES, attr(root, "tanvo:space"), 0));
    const veska::Xml_Element* stack = nullptr;
    for (const veska::Xml_Child& c : root.children) {
        const auto* ref = std::get_if<veska::Xml_Element_Ref>(&c);
        if (!ref) continue;
        const veska::Xml_Element& e = xml->elements[ref->index];
        // Only the first stack under the root is read.
        if (e.kind == veska::Xml_Kind::Element && e.name == "stack") {
            stack = &e;
            break;
        }
    }
    if (!stack) return Open_Error::Unreadable;
    Reader r{*xml, archive, *entries, doc};
    // A stated format is trusted over the pictures, even one whose name is unknown and has fallen
    // back to the first.
    if (!attr(root, "tanvo:format") && any_16_bit(r, *stack, 0)) doc.format = gpu::Canvas_Format::RGBA16;
    const bool ok = stack_read(r, *stack, -2, 0);
    too_big = r.too_big;
    // A stack with no layers is refused as well, since a file document must have at least one.
    if (!ok || doc.layers.empty()) return r.too_big ? Open_Error::Too_Big : Open_Error::Unreadable;
    return Open_Error::None;
}

// Lowest byte first, as ZIP wants its numbers: 0x04034B50 in 4 bytes comes out as 50 4B 03 04.
void le(Bytes* b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(std::uint8_t(v >> (8 * i)));
}

// JSON has no infinity or NaN, so those become 0. The format gives the shortest text that reads
// back as the same float, such as 0.1.
std::string number(float v) {
    if (!std::isfinite(v)) v = 0;
    return std::format("{}", v);
}

std::string numbers(std::span<const float> v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + number(v[i]);
    return out + "]";
}

// The keys must match those text_read asks for. The text and the font family travel in attributes
// of their own. Doubled braces are how a format string writes a single one.
std::string text_style_json(const Text_Props& t) {
    return std::format("{{\"size\":{},\"weight\":{},\"italic\":{},\"align\":{},\"line\":{},\"tracking\":{},"
                       "\"colour\":{},\"at\":{},\"width\":{}}}",
                       number(t.size), t.weight, t.italic, int(t.align), number(t.line), number(t.tracking),
                       numbers(t.colour), numbers(t.at), number(t.width));
}

// The kind is stored as its number, so the order of Shape_Kind is part of the file format and must
// not change.
std::string shape_json(const Shape_Props& s) {
    return std::format("{{\"kind\":{},\"a\":{},\"b\":{},\"radius\":{},\"fill_on\":{},\"fill\":{},"
                       "\"stroke_on\":{},\"stroke\":{},\"stroke_w\":{}}}",
                       int(s.kind), numbers(s.a), numbers(s.b), number(s.radius), s.fill_on, numbers(s.fill),
                       s.stroke_on, numbers(s.stroke), number(s.stroke_w));
}

}  // namespace

// Reads into a document of its own and hands it over only on success, so a failure leaves out
// empty.
Open_Error ora_read(std::span<const std::uint8_t> archive, File_Doc* out) {
    *out = File_Doc{};
    File_Doc doc;
    bool too_big = false;
    const Open_Error e = read_into(archive, doc, too_big);
    if (e == Open_Error::None) *out = std::move(doc);
    return e;
}

// Works in two steps: cut the text into characters, then write each one for use inside a quoted
// attribute. Whitespace that an XML reader might fold or trim is written as a character reference,
// so names and text come back unchanged.
std::string xml_escape(std::string_view text) {
    // Decoded as UTF-8 first: each byte that starts no valid sequence becomes U+FFFD.
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 0xE2 starts three bytes. A stray continuation
        // byte gets 0.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= text.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && n > 1) {
            // The shift leaves the lead byte's payload bits: for E2 82 AC it keeps 2, and the next
            // two bytes add six bits each to make 0x20AC.
            std::uint32_t cp = c & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            // The least value each length may hold, which refuses overlong forms: C0 80 decodes to
            // 0, below 0x80. Surrogates and values past 0x10FFFF are refused too.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!ok) {
            chars.push_back("\xEF\xBF\xBD");
            // Moves on by one byte only, so a valid character right after a broken lead byte is
            // not lost.
            ++i;
            continue;
        }
        chars.push_back(text.substr(i, n));
        i += n;
    }
    std::string out;
    bool plain_before = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view c = chars[i];
        bool plain = false;
        if (c == "\t") out += "&#9;";
        else if (c == "\n") out += "&#10;";
        else if (c == "\r") out += "&#13;";
        else if (c == "\"") out += "&quot;";
        else if (c == "&") out += "&amp;";
        else if (c == "'") out += "&apos;";
        else if (c == "<") out += "&lt;";
        else if (c == ">") out += "&gt;";
        else if (c == " ") {
            // A space stays plain only between a plain character and something other than a space.
            // In "a b" it does; in "a  b" both are escaped, as are spaces at either end.
            plain = plain_before && i + 1 < chars.size() && chars[i + 1] != " ";
            out += plain ? " " : "&#32;";
        } else {
            out += c;
            plain = true;
        }
        // Escaped characters count as not plain, so a space right after one is escaped as well.
        plain_before = plain;
    }
    return out;
}

// Writes the layers whose parent is the given index and calls itself for each group, the reverse
// of stack_read. Walking the indices downwards puts the top layer first, as the XML wants. pngs,
// masks and floats run parallel to the layers, and an empty name means the layer has no such
// entry.
void stack_write(std::string* out, const File_Doc& doc, std::int64_t parent, int depth,
                 std::span<const std::string> pngs, std::span<const std::string> masks,
                 std::span<const std::string> floats) {
    for (std::int64_t i = std::int64_t(doc.layers.size()) - 1; i >= 0; --i) {
        const File_Layer& l = doc.layers[std::size_t(i)];
        if (l.parent != parent) continue;
        const std::size_t k = std::size_t(i);
        const std::string indent(std::size_t(depth), ' ');
        const bool group = l.kind == Layer_Kind::Group;
        // Held at the last name so that an out-of-range mode cannot index past the table.
        const std::size_t mode = std::min<std::size_t>(std::size_t(l.props.mode), MODE_NAMES.size() - 1);
        // A group that passes through is written with the first mode's name, so its own mode is
        // not kept. Opacity is rounded to four places: a third becomes 0.3333.
        std::string a = std::format(" name=\"{}\" opacity=\"{:.4f}\" visibility=\"{}\" composite-op=\"{}\"",
                                    xml_escape(l.props.name), l.props.opacity, l.props.visible ? "visible" : "hidden",
                                    group && l.props.pass_through ? MODE_NAMES[0] : MODE_NAMES[mode]);
        if (l.props.locked) a += " edit-locked=\"true\"";
        if (i == doc.active) a += " selected=\"true\"";
        // Collected apart so that the system's own attributes follow the standard ones in each
        // element.
        std::string own;
        if (l.props.clip) own += " tanvo:clip=\"true\"";
        if (k < masks.size() && !masks[k].empty()) {
            own += std::format(" tanvo:mask=\"{}\"", masks[k]);
            // Written only for a mask that is off, since props_read takes a missing attribute as
            // on.
            if (!l.props.mask_on) own += " tanvo:mask-on=\"false\"";
        }
        if (k < floats.size() && !floats[k].empty()) own += std::format(" tanvo:float=\"{}\"", floats[k]);
        if (l.kind == Layer_Kind::Adjustment) {
            std::string j = std::format("{{\"kind\":{},\"values\":[", int(l.props.adjust.kind));
            const auto values = adjust_numbers(l.props.adjust);
            for (std::size_t v = 0; v < values.size(); ++v) j += (v ? "," : "") + number(values[v]);
            j += "]}";
            // The JSON is full of quotes, which would end the attribute if they were not escaped.
            own += std::format(" tanvo:adjust=\"{}\"", xml_escape(j));
            *out += std::format("{}<layer{} x=\"0\" y=\"0\"{}/>\n", indent, a, own);
            // An adjustment has no picture, so the element is finished without a src.
            continue;
        }
        if (l.kind == Layer_Kind::Text)
            own += std::format(" tanvo:text=\"{}\" tanvo:font=\"{}\" tanvo:text-style=\"{}\"",
                               xml_escape(text_of(l.props.text)), xml_escape(family_of(l.props.text)),
                               xml_escape(text_style_json(l.props.text)));
        if (l.kind == Layer_Kind::Shape) own += std::format(" tanvo:shape=\"{}\"", xml_escape(shape_json(l.props.shape)));
        if (group) {
            *out += std::format("{}<stack{} isolation=\"{}\"{}>\n", indent, a, l.props.pass_through ? "auto" : "isolate",
                                own);
            stack_write(out, doc, i, depth + 1, pngs, masks, floats);
            *out += indent + "</stack>\n";
        } else {
            const std::string src = k < pngs.size() ? pngs[k] : std::string();
            *out += std::format("{}<layer{} src=\"{}\" x=\"0\" y=\"0\"{}/>\n", indent, a, src, own);
        }
    }
}

// Fills two buffers side by side: out takes each entry's header and data, dir its directory
// record. The directory and the closing record go on at the end. Only the plain ZIP layout is
// written, so more than 65535 entries, or a size or offset that needs more than 32 bits, gives no
// archive.
std::optional<Bytes> zip_write(std::span<const Zip_Item> items) {
    if (items.size() > 65535) return std::nullopt;
    Bytes out, dir;
    for (const Zip_Item& it : items) {
        if (it.name.size() > 65535 || it.data.size() >= (std::uint64_t{1} << 32)) return std::nullopt;
        // Taken over the unpacked data, whether or not it is then compressed.
        const auto crc = std::uint32_t(crc32_z(0, it.data.data(), it.data.size()));
        std::optional<Bytes> packed;
        if (!it.stored) {
            // In zlib's convention negative window bits mean bare deflate data with no zlib
            // header, the form ZIP expects.
            packed = deflate_bits(it.data, -15);
            // Data that does not shrink is stored as it is, and the method and packed size below
            // follow that choice.
            if (packed && packed->size() >= it.data.size()) packed.reset();
        }
        const std::span<const std::uint8_t> body = packed ? std::span<const std::uint8_t>(*packed) : it.data;
        const std::uint16_t method = packed ? 8 : 0;
        // Noted before the header is written, because the directory must point at the header and
        // not at the data.
        const std::uint64_t offset = out.size();
        if (offset >= (std::uint64_t{1} << 32)) return std::nullopt;
        le(&out, 0x04034B50, 4);
        // Flag 0x0800 marks the name as UTF-8. The time and date fields are fixed, so the archive
        // does not depend on the clock.
        le(&out, 20, 2), le(&out, 0x0800, 2), le(&out, method, 2), le(&out, 0, 2), le(&out, 0x0021, 2);
        le(&out, crc, 4), le(&out, body.size(), 4), le(&out, it.data.size(), 4);
        le(&out, it.name.size(), 2), le(&out, 0, 2);
        out.insert(out.end(), it.name.begin(), it.name.end());
        out.insert(out.end(), body.begin(), body.end());
        // Repeats the method, checksum and sizes of the local header; readers go by the directory,
        // so the two must agree.
        le(&dir, 0x02014B50, 4);
        le(&dir, 0x031E, 2), le(&dir, 20, 2), le(&dir, 0x0800, 2), le(&dir, method, 2), le(&dir, 0, 2),
            le(&dir, 0x0021, 2);
        le(&dir, crc, 4), le(&dir, body.size(), 4), le(&dir, it.data.size(), 4);
        le(&dir, it.name.size(), 2), le(&dir, 0, 2), le(&dir, 0, 2), le(&dir, 0, 2), le(&dir, 0, 2);
        // The upper half carries Unix permissions: an ordinary file, readable by all and writable
        // by its owner.
        le(&dir, std::uint64_t{0100644} << 16, 4), le(&dir, offset, 4);
        dir.insert(dir.end(), it.name.begin(), it.name.end());
    }
    const std::uint64_t dir_at = out.size();
    // Covers the offset and the size of the directory together, both of which the closing record
    // holds in 32 bits.
    if (dir_at + dir.size() >= (std::uint64_t{1} << 32)) return std::nullopt;
    out.insert(out.end(), dir.begin(), dir.end());
    le(&out, 0x06054B50, 4);
    // The entry count appears twice, once for this disk and once for the whole archive, which are
    // the same here.
    le(&out, 0, 2), le(&out, 0, 2), le(&out, items.size(), 2), le(&out, items.size(), 2);
    le(&out, dir.size(), 4), le(&out, dir_at, 4), le(&out, 0, 2);
    return out;
}

// Only RGBA32F adds its raw samples as an entry, and that entry must stay below 4 GiB. At 16 bytes
// a pixel, 16384 by 16384 comes to exactly 2^32 and is refused. Negative sides count as 0. Other
// formats are left to the checks in zip_write.
bool ora_fits(std::array<std::int64_t, 2> size, gpu::Canvas_Format format) {
    if (format != gpu::Canvas_Format::RGBA32F) return true;
    const auto area = std::uint64_t(std::max<std::int64_t>(size[0], 0)) * std::uint64_t(std::max<std::int64_t>(size[1], 0));
    return area * pixel_bytes(format) < (std::uint64_t{1} << 32);
}

// Everything is encoded in memory, and the archive is returned whole or not at all. The validity
// check comes first because stack_write relies on the parents forming a proper tree. The caller
// must have filled in the composite, as gather_end does.
std::expected<Bytes, Ora_Write_Error> ora_write(const File_Doc& doc) {
    if (!file_doc_valid(doc)) return std::unexpected(Ora_Write_Error::Invalid);
    if (!ora_fits(doc.size, doc.format)) return std::unexpected(Ora_Write_Error::Too_Large);
    const auto [w, h] = doc.size;
    const std::size_t area = std::size_t(w * h);
    if (doc.composite.size() != area * pixel_bytes(doc.format)) return std::unexpected(Ora_Write_Error::Invalid);
    const std::size_t n = doc.layers.size();
    std::vector<std::string> pngs(n), masks(n), floats(n);
    std::vector<Zip_Item> items;
    // OpenRaster wants this entry first and uncompressed, so that a program can recognise the file
    // from its opening bytes.
    items.push_back({"mimetype", Bytes{'i', 'm', 'a', 'g', 'e', '/', 'o', 'p', 'e', 'n', 'r', 'a', 's', 't', 'e', 'r'},
                     true});
    const bool eight = doc.format == gpu::Canvas_Format::RGBA8;
    const std::size_t bpp = pixel_bytes(doc.format);
    for (std::size_t i = 0; i < n; ++i) {
        const File_Layer& l = doc.layers[i];
        if (!l.pixels.empty()) {
            Bytes samples;
            if (eight) {
                samples = l.pixels;
            } else {
                // PNG has no float samples, so every format but RGBA8 goes into the picture as 16
                // bits, eight bytes a pixel.
                samples.resize(area * 8);
                for (std::size_t p = 0; p < area; ++p) {
                    const auto v = texel_get(std::span(l.pixels).subspan(p * bpp, bpp), doc.format);
                    texel_put(std::span(samples).subspan(p * 8, 8), gpu::Canvas_Format::RGBA16, v);
                }
            }
            auto png = png_encode(w, h, 4, eight ? 8 : 16, samples);
            if (!png) return std::unexpected(Ora_Write_Error::Encode);
            pngs[i] = std::format("data/layer{}.png", i);
            // PNG data is compressed already, so it is stored without a second pass.
            items.push_back({pngs[i], std::move(*png), true});
            if (doc.format == gpu::Canvas_Format::RGBA32F) {
                floats[i] = std::format("data/layer{}.rgbaf", i);
                // The exact samples go beside the PNG: stack_read prefers them, while other
                // programs use the picture.
                items.push_back({floats[i], l.pixels, false});
            }
        }
        if (!l.mask.empty()) {
            // The mask's colour channels are alike, so one is enough; mask_pixels spreads it out
            // again on reading.
            Bytes grey(area);
            for (std::size_t p = 0; p < area; ++p) grey[p] = l.mask[p * 4];
            auto png = png_encode(w, h, 1, 8, grey);
            if (!png) return std::unexpected(Ora_Write_Error::Encode);
            masks[i] = std::format("data/layer{}-mask.png", i);
            items.push_back({masks[i], std::move(*png), true});
        }
    }
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n";
    // The format is stated even when it is the first one, so reading back never needs to guess it
    // from the layers.
    xml += std::format("<image version=\"0.0.6\" w=\"{}\" h=\"{}\" xmlns:tanvo=\"{}\" tanvo:format=\"{}\" "
                       "tanvo:space=\"{}\">\n <stack>\n",
                       w, h, namespace_uri, FORMAT_NAMES[std::min<std::size_t>(std::size_t(doc.format), 4)],
                       SPACE_NAMES[std::min<std::size_t>(std::size_t(doc.space), 3)]);
    // Comes after the loop because it needs the entry names chosen there. A parent of -1 starts at
    // the top level.
    stack_write(&xml, doc, -1, 2, pngs, masks, floats);
    xml += " </stack>\n</image>\n";
    items.push_back({"stack.xml", Bytes(xml.begin(), xml.end()), false});
    Bytes merged = to_rgba8(doc.composite, doc.format);
    // Must be encoded before fit_rgba, which shrinks the same buffer for the thumbnail.
    auto merged_png = png_encode(w, h, 4, 8, merged);
    if (!merged_png) return std::unexpected(Ora_Write_Error::Encode);
    items.push_back({"mergedimage.png", std::move(*merged_png), true});
    int tw = int(w), th = int(h);
    // Updates the buffer and both sides together, so the next call has to use tw and th, not w and
    // h.
    veska::fit_rgba(&merged, &tw, &th, 256);
    auto thumb = png_encode(tw, th, 4, 8, merged);
    if (!thumb) return std::unexpected(Ora_Write_Error::Encode);
    items.push_back({"Thumbnails/thumbnail.png", std::move(*thumb), true});
    auto archive = zip_write(items);
    if (!archive) return std::unexpected(Ora_Write_Error::Too_Large);
    return std::move(*archive);
}

}  // namespace imagecore

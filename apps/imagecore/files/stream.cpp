// The opening child's stream: a file document as "TQPAINT2", a 26-byte header and, per
// layer bottom first, its record (an adjustment, text or shape layer's with its
// settings), pixels and mask. Little-endian throughout.
#include <cmath>
#include <cstring>

#include "apps/imagecore/files/file_doc.hpp"

namespace imagecore {

namespace {

constexpr std::string_view magic = "TQPAINT2";
// Checked before the name's buffer is sized, so a stream can't ask for a huge allocation with its
// length field alone.
constexpr std::uint32_t name_limit = 4096;
constexpr std::size_t adjust_block = 4 + 4 * adjust_number_count;

// Writes the low n bytes of v, lowest first, and drops the rest: put(b, 0x0102, 2) appends 02 01.
void put(Bytes* b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(std::uint8_t(v >> (8 * i)));
}

// Does no bounds check: the caller must hold at least at + n bytes. The callers here read from
// arrays of fixed size.
std::uint64_t get(std::span<const std::uint8_t> b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
}

// Goes through the bit pattern, so the value survives exactly, NaN included; refusing bad numbers
// is the reader's work.
void put_f32(Bytes* b, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put(b, bits, 4);
}

float get_f32(std::span<const std::uint8_t> b, std::size_t at) {
    const auto bits = std::uint32_t(get(b, at, 4));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

void put_bytes(Bytes* b, std::span<const char> chars) {
    for (char c : chars) b->push_back(std::uint8_t(c));
}

// Text: 2048 characters, 2 for n, 64 of family, 1 for its length, 1 of padding, then 44 bytes of
// style and place, 2160 in all. These sizes must follow any change to the put functions.
constexpr std::size_t text_block = 2160, shape_block = 68;

// The order of these calls fixes the offsets that text_get spells out as numbers, so both change
// together. Both character arrays are written whole, unused tail included, which keeps the block
// at one size.
void text_put(Bytes* b, const Text_Props& t) {
    put_bytes(b, t.chars);
    put(b, t.n, 2);
    put_bytes(b, t.family);
    put(b, t.family_n, 1);
    // Padding at offset 2115, which puts the size at 2116.
    put(b, 0, 1);
    put_f32(b, t.size);
    put(b, t.weight, 2);
    put(b, t.italic ? 1 : 0, 1);
    put(b, t.align, 1);
    put_f32(b, t.line);
    put_f32(b, t.tracking);
    for (float v : t.colour) put_f32(b, v);
    for (float v : t.at) put_f32(b, v);
    put_f32(b, t.width);
}

// False for a block the stream may not carry.
bool text_get(std::span<const std::uint8_t> b, Text_Props* t) {
    std::memcpy(t->chars.data(), b.data(), text_capacity);
    t->n = std::uint16_t(get(b, 2048, 2));
    std::memcpy(t->family.data(), b.data() + 2050, family_capacity);
    t->family_n = std::uint8_t(b[2114]);
    t->size = get_f32(b, 2116);
    t->weight = std::uint16_t(get(b, 2120, 2));
    t->italic = b[2122] != 0;
    t->align = b[2123];
    t->line = get_f32(b, 2124);
    t->tracking = get_f32(b, 2128);
    for (std::size_t i = 0; i < 4; ++i) t->colour[i] = get_f32(b, 2132 + 4 * i);
    for (std::size_t i = 0; i < 2; ++i) t->at[i] = get_f32(b, 2148 + 4 * i);
    t->width = get_f32(b, 2156);
    // The lengths are checked here, before text_sound gets the properties. The size test is
    // written as a negated range because NaN fails both comparisons and is then refused too.
    if (t->n > text_capacity || t->family_n > family_capacity || t->align > 2 || !(t->size >= 1 && t->size <= 4000))
        return false;
    return text_sound(*t);
}

void shape_put(Bytes* b, const Shape_Props& s) {
    put(b, std::uint8_t(s.kind), 4);
    for (float v : s.a) put_f32(b, v);
    for (float v : s.b) put_f32(b, v);
    put_f32(b, s.radius);
    put(b, s.fill_on ? 1 : 0, 4);
    for (float v : s.fill) put_f32(b, v);
    put(b, s.stroke_on ? 1 : 0, 4);
    for (float v : s.stroke) put_f32(b, v);
    put_f32(b, s.stroke_w);
}

bool shape_get(std::span<const std::uint8_t> b, Shape_Props* s) {
    // Tested before the cast, so the enum can't take a value past its last kind.
    if (b[0] > std::uint8_t(Shape_Kind::Arrow)) return false;
    s->kind = Shape_Kind(b[0]);
    // Both points are read in one loop though they lie one after the other: a at 4 and 8, b at 12
    // and 16.
    for (std::size_t i = 0; i < 2; ++i) s->a[i] = get_f32(b, 4 + 4 * i), s->b[i] = get_f32(b, 12 + 4 * i);
    s->radius = get_f32(b, 20);
    s->fill_on = b[24] != 0;
    for (std::size_t i = 0; i < 4; ++i) s->fill[i] = get_f32(b, 28 + 4 * i), s->stroke[i] = get_f32(b, 48 + 4 * i);
    s->stroke_on = b[44] != 0;
    s->stroke_w = get_f32(b, 64);
    return shape_sound(*s);
}

bool write_all(std::FILE* out, std::span<const std::uint8_t> bytes) {
    // An empty buffer counts as written, so a layer without pixels or mask passes through the same
    // chain of calls.
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

// Stops at the first failed write, so after false the output may hold part of a document. The
// composite is not part of the stream.
bool stream_write(std::FILE* out, const File_Doc& doc) {
    Bytes head(magic.begin(), magic.end());
    put(&head, std::uint64_t(doc.size[0]), 4);
    put(&head, std::uint64_t(doc.size[1]), 4);
    put(&head, std::uint8_t(doc.format), 1);
    put(&head, std::uint8_t(doc.space), 1);
    put(&head, doc.layers.size(), 4);
    // Narrowed through a signed 32-bit value, so -1 travels as FF FF FF FF and the reader's
    // matching casts restore it.
    put(&head, std::uint32_t(std::int32_t(doc.active)), 4);
    if (!write_all(out, head)) return false;
    for (const File_Layer& l : doc.layers) {
        Bytes rec;
        put(&rec, std::uint8_t(l.kind), 1);
        put(&rec, std::uint32_t(std::int32_t(l.parent)), 4);
        const Props& p = l.props;
        // One bit per flag: visible, clipped and with its mask on gives 1 + 4 + 8 = 13.
        put(&rec, (p.visible ? 1 : 0) | (p.locked ? 2 : 0) | (p.clip ? 4 : 0) | (p.mask_on ? 8 : 0) |
                      (p.pass_through ? 16 : 0), 1);
        std::uint32_t opacity;
        std::memcpy(&opacity, &p.opacity, 4);
        put(&rec, opacity, 4);
        put(&rec, std::uint8_t(p.mode), 1);
        put(&rec, p.name.size(), 4);
        rec.insert(rec.end(), p.name.begin(), p.name.end());
        if (l.kind == Layer_Kind::Adjustment) {
            // The adjustment block: its kind, three bytes of zero, its values as f32.
            put(&rec, std::uint8_t(p.adjust.kind), 4);
            for (float v : adjust_numbers(p.adjust)) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                put(&rec, bits, 4);
            }
        }
        if (l.kind == Layer_Kind::Text) text_put(&rec, p.text);
        if (l.kind == Layer_Kind::Shape) shape_put(&rec, p.shape);
        // Only presence is recorded, not length. The reader works the length out from the size and
        // format, so a buffer of another length would shift everything after it.
        put(&rec, l.pixels.empty() ? 0 : 1, 1);
        put(&rec, l.mask.empty() ? 0 : 1, 1);
        if (!write_all(out, rec) || !write_all(out, l.pixels) || !write_all(out, l.mask)) return false;
    }
    // Data may still sit in the stdio buffer; flushing here turns a late write error into a false
    // result.
    return std::fflush(out) == 0;
}

bool stream_read(const Read_Exact& read, File_Doc* out) {
    *out = File_Doc{};
    // 26 bytes: 8 of magic, 4 each for width and height, 1 each for format and space, 4 each for
    // layer count and active layer.
    std::array<std::uint8_t, 26> head{};
    if (!read(head) || std::memcmp(head.data(), magic.data(), magic.size()) != 0) return false;
    File_Doc doc;
    const auto w = std::int64_t(get(head, 8, 4)), h = std::int64_t(get(head, 12, 4));
    const auto format = get(head, 16, 1), space = get(head, 17, 1);
    const auto count = get(head, 18, 4);
    // These limits come before the enum casts and before the area is computed, so w * h can't
    // overflow.
    if (w < 1 || w > side_limit || h < 1 || h > side_limit || format > 4 || space > 3 || count < 1 ||
        count > layer_limit)
        return false;
    doc.size = {w, h};
    doc.format = gpu::Canvas_Format(format);
    doc.space = gpu::Color_Space(space);
    doc.active = std::int32_t(std::uint32_t(get(head, 22, 4)));
    const std::size_t area = std::size_t(w * h);
    std::int64_t total = 0;
    // The total runs over the pixels and masks of every layer and is checked before the resize, so
    // a few bytes of stream can't cause an allocation beyond the budget.
    auto buffer = [&](std::size_t bytes, Bytes& into) {
        total += std::int64_t(bytes);
        if (total > pixel_budget) return false;
        into.resize(bytes);
        return read(into);
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        // The fixed part of a record: kind at 0, parent at 1, flags at 5, opacity at 6, mode at
        // 10, name length at 11.
        std::array<std::uint8_t, 15> fixed{};
        if (!read(fixed)) return false;
        File_Layer l;
        const auto kind = get(fixed, 0, 1), flags = get(fixed, 5, 1), mode = get(fixed, 10, 1);
        const auto name_n = std::uint32_t(get(fixed, 11, 4));
        const auto opacity_bits = std::uint32_t(get(fixed, 6, 4));
        float opacity;
        std::memcpy(&opacity, &opacity_bits, 4);
        // The negated range also refuses a NaN opacity.
        if (kind > 4 || mode >= gpu::blend_mode_count || name_n > name_limit || !(opacity >= 0 && opacity <= 1))
            return false;
        l.kind = Layer_Kind(kind);
        l.parent = std::int32_t(std::uint32_t(get(fixed, 1, 4)));
        l.props.visible = flags & 1, l.props.locked = flags & 2, l.props.clip = flags & 4;
        l.props.mask_on = flags & 8, l.props.pass_through = flags & 16;
        l.props.opacity = opacity;
        l.props.mode = gpu::Blend_Mode(mode);
        l.props.name.resize(name_n);
        if (!read(std::span(reinterpret_cast<std::uint8_t*>(l.props.name.data()), name_n))) return false;
        if (l.kind == Layer_Kind::Adjustment) {
            std::array<std::uint8_t, adjust_block> block{};
            // The three padding bytes must be zero, so a kind written in more than one byte is
            // refused.
            if (!read(block) || block[0] > 14 || block[1] || block[2] || block[3]) return false;
            std::array<float, adjust_number_count> numbers{};
            for (std::size_t v = 0; v < numbers.size(); ++v) {
                const auto bits = std::uint32_t(get(block, 4 + 4 * v, 4));
                std::memcpy(&numbers[v], &bits, 4);
                if (!std::isfinite(numbers[v])) return false;
            }
            l.props.adjust = adjust_from_numbers(Adjust_Kind(block[0]), numbers);
        }
        if (l.kind == Layer_Kind::Text) {
            std::array<std::uint8_t, text_block> block{};
            if (!read(block) || !text_get(block, &l.props.text)) return false;
        }
        if (l.kind == Layer_Kind::Shape) {
            std::array<std::uint8_t, shape_block> block{};
            if (!read(block) || !shape_get(block, &l.props.shape)) return false;
        }
        std::array<std::uint8_t, 2> present{};
        if (!read(present) || present[0] > 1 || present[1] > 1) return false;
        // Pixels take the document's format, while a mask has four bytes a pixel whatever that
        // format is.
        if (present[0] && !buffer(area * pixel_bytes(doc.format), l.pixels)) return false;
        if (present[1] && !buffer(area * 4, l.mask)) return false;
        doc.layers.push_back(std::move(l));
    }
    // An active index out of range is no reason to refuse the stream; it becomes -1 instead.
    if (doc.active < -1 || doc.active >= std::int64_t(doc.layers.size())) doc.active = -1;
    // Parents can be judged only now: a group follows its members, so a parent index points at a
    // record not yet read. The caller's document is filled after this passes, and stays empty on
    // any refusal.
    if (!file_doc_valid(doc)) return false;
    *out = std::move(doc);
    return true;
}

// The exit status carries the answer: 0 when the document went to standard output, otherwise the
// number of the Open_Error, or 1 for missing words or a failed write. Anything else printed to
// standard output would corrupt the stream.
int helper_main(std::span<const std::string> words) {
    if (words.size() < 2) return 1;
    File_Doc doc;
    const Open_Error e = open_here(words[0], &doc);
    if (e != Open_Error::None) return int(e);
    return stream_write(stdout, doc) ? 0 : 1;
}

}  // namespace imagecore

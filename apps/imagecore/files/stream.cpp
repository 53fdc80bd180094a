// The opening child's stream: a file document as "TQPAINT2", a 26-byte header and, per
// layer bottom first, its record (an adjustment layer's with its settings), pixels and
// mask. Little-endian throughout.
#include <cmath>
#include <cstring>

#include "apps/imagecore/files/file_doc.hpp"

namespace imagecore {

namespace {

constexpr std::string_view magic = "TQPAINT2";
constexpr std::uint32_t name_limit = 4096;
constexpr std::size_t adjust_block = 4 + 4 * adjust_number_count;

void put(Bytes* b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(std::uint8_t(v >> (8 * i)));
}

std::uint64_t get(std::span<const std::uint8_t> b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
}

bool write_all(std::FILE* out, std::span<const std::uint8_t> bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

bool stream_write(std::FILE* out, const File_Doc& doc) {
    Bytes head(magic.begin(), magic.end());
    put(&head, std::uint64_t(doc.size[0]), 4);
    put(&head, std::uint64_t(doc.size[1]), 4);
    put(&head, std::uint8_t(doc.format), 1);
    put(&head, std::uint8_t(doc.space), 1);
    put(&head, doc.layers.size(), 4);
    put(&head, std::uint32_t(std::int32_t(doc.active)), 4);
    if (!write_all(out, head)) return false;
    for (const File_Layer& l : doc.layers) {
        Bytes rec;
        put(&rec, std::uint8_t(l.kind), 1);
        put(&rec, std::uint32_t(std::int32_t(l.parent)), 4);
        const Props& p = l.props;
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
        put(&rec, l.pixels.empty() ? 0 : 1, 1);
        put(&rec, l.mask.empty() ? 0 : 1, 1);
        if (!write_all(out, rec) || !write_all(out, l.pixels) || !write_all(out, l.mask)) return false;
    }
    return std::fflush(out) == 0;
}

bool stream_read(const Read_Exact& read, File_Doc* out) {
    *out = File_Doc{};
    std::array<std::uint8_t, 26> head{};
    if (!read(head) || std::memcmp(head.data(), magic.data(), magic.size()) != 0) return false;
    File_Doc doc;
    const auto w = std::int64_t(get(head, 8, 4)), h = std::int64_t(get(head, 12, 4));
    const auto format = get(head, 16, 1), space = get(head, 17, 1);
    const auto count = get(head, 18, 4);
    if (w < 1 || w > side_limit || h < 1 || h > side_limit || format > 4 || space > 3 || count < 1 ||
        count > layer_limit)
        return false;
    doc.size = {w, h};
    doc.format = gpu::Canvas_Format(format);
    doc.space = gpu::Color_Space(space);
    doc.active = std::int32_t(std::uint32_t(get(head, 22, 4)));
    const std::size_t area = std::size_t(w * h);
    std::int64_t total = 0;
    auto buffer = [&](std::size_t bytes, Bytes& into) {
        total += std::int64_t(bytes);
        if (total > pixel_budget) return false;
        into.resize(bytes);
        return read(into);
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, 15> fixed{};
        if (!read(fixed)) return false;
        File_Layer l;
        const auto kind = get(fixed, 0, 1), flags = get(fixed, 5, 1), mode = get(fixed, 10, 1);
        const auto name_n = std::uint32_t(get(fixed, 11, 4));
        const auto opacity_bits = std::uint32_t(get(fixed, 6, 4));
        float opacity;
        std::memcpy(&opacity, &opacity_bits, 4);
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
            if (!read(block) || block[0] > 14 || block[1] || block[2] || block[3]) return false;
            std::array<float, adjust_number_count> numbers{};
            for (std::size_t v = 0; v < numbers.size(); ++v) {
                const auto bits = std::uint32_t(get(block, 4 + 4 * v, 4));
                std::memcpy(&numbers[v], &bits, 4);
                if (!std::isfinite(numbers[v])) return false;
            }
            l.props.adjust = adjust_from_numbers(Adjust_Kind(block[0]), numbers);
        }
        std::array<std::uint8_t, 2> present{};
        if (!read(present) || present[0] > 1 || present[1] > 1) return false;
        if (present[0] && !buffer(area * pixel_bytes(doc.format), l.pixels)) return false;
        if (present[1] && !buffer(area * 4, l.mask)) return false;
        doc.layers.push_back(std::move(l));
    }
    if (doc.active < -1 || doc.active >= std::int64_t(doc.layers.size())) doc.active = -1;
    if (!file_doc_valid(doc)) return false;
    *out = std::move(doc);
    return true;
}

int helper_main(std::span<const std::string> words) {
    if (words.size() < 2) return 1;
    File_Doc doc;
    const Open_Error e = open_here(words[0], &doc);
    if (e != Open_Error::None) return int(e);
    return stream_write(stdout, doc) ? 0 : 1;
}

}  // namespace imagecore

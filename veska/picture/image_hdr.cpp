// Radiance pictures read a scanline at a time: the header, the run-length coded scanlines
// and the tone mapping to 8 bits (gamma 2.2) of the general decoder, so that its rows are
// the pixels it gives. Bytes past the end of the data read as zero, as there.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "veska/picture/rows.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Whether the header's lines (after the first, up to the empty one) name the one format read.
bool hdr_format_named(Bytes d, std::size_t sizes_at) {
    std::string_view text(reinterpret_cast<const char*>(d.data()), sizes_at);
    std::size_t at = text.find('\n') + 1;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos || end == at) return false;
        if (text.substr(at, end - at) == "FORMAT=32-bit_rle_rgbe") return true;
        at = end + 1;
    }
    return false;
}

// A pixel's shared exponent applied, and each component mapped through gamma 2.2 to 8 bits.
void rgbe_to_rgba(const std::uint8_t* rgbe, std::uint8_t* rgba) {
    float linear[3] = {0, 0, 0};
    if (rgbe[3] != 0) {
        const float scale = std::ldexp(1.0f, rgbe[3] - 136);
        for (int k = 0; k < 3; ++k) linear[k] = rgbe[k] * scale;
    }
    for (int k = 0; k < 3; ++k) {
        const float z = std::clamp(std::pow(linear[k] * 1.0f, 1.0f / 2.2f) * 255 + 0.5f, 0.0f, 255.0f);
        rgba[k] = static_cast<std::uint8_t>(z);
    }
    rgba[3] = 255;
}

}  // namespace

std::optional<Hdr_Header> hdr_header(Bytes d) {
    std::string_view text(reinterpret_cast<const char*>(d.data()), std::min<std::size_t>(d.size(), 64 << 10));
    if (!text.starts_with("#?RADIANCE\n") && !text.starts_with("#?RGBE\n")) return std::nullopt;
    const std::size_t blank = text.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    const std::size_t line = blank + 2, end = text.find('\n', line);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view sizes = text.substr(line, end - line);
    auto number = [&](std::string_view tag) -> std::int64_t {
        if (!sizes.starts_with(tag)) return -1;
        sizes.remove_prefix(tag.size());
        std::int64_t v = 0;
        std::size_t n = 0;
        while (n < sizes.size() && sizes[n] >= '0' && sizes[n] <= '9')
            v = std::min<std::int64_t>(v * 10 + (sizes[n++] - '0'), image_side_max + 1);
        sizes.remove_prefix(n);
        return n ? v : -1;
    };
    Hdr_Header h;
    h.height = number("-Y ");
    h.width = number(" +X ");
    if (h.width < 0 || h.height < 0) return std::nullopt;
    h.data_at = end + 1;
    return h;
}

bool hdr_rows_begin(Hdr_Rows* h, Bytes d, std::int64_t max_pixels) {
    *h = Hdr_Rows{};
    const auto header = hdr_header(d);
    // Narrow and very wide pictures are stored flat, and so is one whose first scanline
    // does not begin with the run-length mark.
    if (!header || header->width < 8 || header->width >= 32768 || header->height < 1 ||
        header->height > image_side_max || header->width * header->height > max_pixels ||
        !hdr_format_named(d, header->data_at - 1))
        return false;
    const std::size_t at = header->data_at;
    if (byte_or_zero(d, at) != 2 || byte_or_zero(d, at + 1) != 2 || (byte_or_zero(d, at + 2) & 0x80)) return false;
    h->data = d;
    h->width = static_cast<int>(header->width);
    h->height = static_cast<int>(header->height);
    h->at = at;
    h->scanline.resize(static_cast<std::size_t>(h->width) * 4);
    return true;
}

Hdr_Row hdr_row(Hdr_Rows* h, std::uint8_t* rgba) {
    const Bytes d = h->data;
    std::size_t at = h->at;
    if (byte_or_zero(d, at) != 2 || byte_or_zero(d, at + 1) != 2 || (byte_or_zero(d, at + 2) & 0x80))
        return Hdr_Row::Flat;
    if ((byte_or_zero(d, at + 2) << 8 | byte_or_zero(d, at + 3)) != h->width) return Hdr_Row::Damaged;
    at += 4;
    const auto width = static_cast<std::size_t>(h->width);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < width;) {
            std::size_t count = byte_or_zero(d, at++);
            const bool run = count > 128;
            if (run) count -= 128;
            if (count == 0 || count > width - i) return Hdr_Row::Damaged;
            const std::uint8_t value = run ? byte_or_zero(d, at++) : 0;
            for (std::size_t z = 0; z < count; ++z, ++i) h->scanline[i * 4 + k] = run ? value : byte_or_zero(d, at++);
        }
    }
    h->at = at;
    if (!rgba) return Hdr_Row::Read;
    // Runs of one colour are common: the mapping of the last pixel is kept.
    for (std::size_t i = 0; i < width; ++i, rgba += 4) {
        const std::uint8_t* rgbe = &h->scanline[i * 4];
        if (std::memcmp(rgbe, h->last_rgbe, 4) != 0) {
            std::memcpy(h->last_rgbe, rgbe, 4);
            rgbe_to_rgba(rgbe, h->last_rgba);
        }
        std::memcpy(rgba, h->last_rgba, 4);
    }
    return Hdr_Row::Read;
}

}  // namespace veska

// The composite picture of a Photoshop file read a row at a time, as the general decoder
// reads it: RGB mode only, the first four channels (missing ones black, alpha opaque),
// run-length channels each one run over the whole picture, and the white matte taken out
// of translucent pixels.
#include <cstring>

#include "veska/picture/rows.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t psd_be16(Bytes d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1];
}
std::uint32_t psd_be32(Bytes d, std::size_t at) {
    return psd_be16(d, at) << 16 | psd_be16(d, at + 2);
}

// The next `count` samples of a run-length channel into every fourth byte of `out` (the
// packets were checked when the rows were begun).
void take_samples(Bytes d, Psd_Rows::Channel* c, int count, std::uint8_t* out) {
    for (int x = 0; x < count;) {
        if (c->left == 0) {
            const int len = byte_or_zero(d, c->at++);
            if (len == 128) continue;
            c->literal = len < 128;
            c->left = c->literal ? len + 1 : 257 - len;
            if (!c->literal) c->value = byte_or_zero(d, c->at++);
        }
        const int n = std::min(c->left, count - x);
        for (int k = 0; k < n; ++k, out += 4)
            *out = c->literal ? byte_or_zero(d, c->at + static_cast<std::size_t>(k)) : c->value;
        if (c->literal) c->at += static_cast<std::size_t>(n);
        c->left -= n, x += n;
    }
}

}  // namespace

std::size_t psd_image_data_at(Bytes d) {
    if (d.size() < 26) return 0;
    std::uint64_t p = 26;
    for (int section = 0; section < 3; ++section) {
        if (p + 4 > d.size()) return 0;
        p += 4 + std::uint64_t{psd_be32(d, static_cast<std::size_t>(p))};
    }
    if (p + 2 > d.size()) return 0;
    return static_cast<std::size_t>(p);
}

bool psd_rows_begin(Psd_Rows* p, Bytes d, std::int64_t max_pixels) {
    *p = Psd_Rows{};
    if (d.size() < 26 || std::memcmp(d.data(), "8BPS", 4) != 0 || psd_be16(d, 4) != 1) return false;
    const std::uint32_t channels = psd_be16(d, 12), h = psd_be32(d, 14), w = psd_be32(d, 18), depth = psd_be16(d, 22);
    if (channels > 16 || (depth != 8 && depth != 16) || psd_be16(d, 24) != 3) return false;
    if (w < 1 || h < 1 || w > image_side_max || h > image_side_max || std::int64_t{w} * h > max_pixels) return false;
    const std::size_t at = psd_image_data_at(d);
    if (at == 0 || psd_be16(d, at) > 1) return false;
    p->data = d;
    p->width = static_cast<int>(w), p->height = static_cast<int>(h);
    p->channels = static_cast<int>(channels), p->depth = static_cast<int>(depth);
    p->run_length = psd_be16(d, at) == 1;
    const std::uint64_t samples = std::uint64_t{w} * h;
    const std::size_t used = std::min<std::size_t>(channels, 4);
    if (!p->run_length) {
        // Each channel's plane after the one before; all of them must be there.
        const std::uint64_t plane = samples * (depth / 8);
        if (d.size() - at - 2 < plane * used) return false;
        for (std::size_t c = 0; c < used; ++c) p->planes[c].at = at + 2 + c * plane;
        return true;
    }
    // The row lengths are not needed: each channel's samples follow the one before's, so
    // the packets are counted through to find where each begins, and the file is refused
    // here, as the general decoder refuses it, when a packet runs past a channel's end.
    Psd_Rows::Channel c{.at = at + 2 + std::size_t{h} * channels * 2};
    for (std::size_t k = 0; k < used; ++k) {
        p->planes[k] = c;
        for (std::uint64_t left = samples; left > 0;) {
            const int len = byte_or_zero(d, c.at++);
            if (len == 128) continue;
            const std::uint64_t n = len < 128 ? std::uint64_t(len) + 1 : std::uint64_t(257 - len);
            if (n > left) return false;
            c.at += len < 128 ? n : 1;
            left -= n;
        }
    }
    return true;
}

bool psd_row(Psd_Rows* p, std::uint8_t* rgba) {
    if (p->rows_read >= p->height) return false;
    const auto width = static_cast<std::size_t>(p->width);
    const bool wide = p->depth == 16 && !p->run_length;
    for (int c = 0; c < 4; ++c) {
        Psd_Rows::Channel& plane = p->planes[c];
        if (c >= p->channels) {
            for (std::size_t x = 0; x < width; ++x) rgba[x * 4 + static_cast<std::size_t>(c)] = c == 3 ? 255 : 0;
        } else if (p->run_length) {
            take_samples(p->data, &plane, p->width, rgba + c);
        } else {
            // 16-bit samples by their high bytes, the matte then taken out of those.
            const std::size_t step = wide ? 2 : 1;
            for (std::size_t x = 0; x < width; ++x)
                rgba[x * 4 + static_cast<std::size_t>(c)] = p->data[plane.at + x * step];
        }
    }
    if (p->channels >= 4) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* px = rgba + x * 4;
            if (px[3] == 0 || px[3] == 255) continue;
            const float a = px[3] / 255.0f, ra = 1.0f / a, inv_a = 255.0f * (1 - ra);
            for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(static_cast<int>(px[c] * ra + inv_a));
        }
    }
    if (!p->run_length) {
        for (int c = 0; c < std::min(p->channels, 4); ++c) p->planes[c].at += width * (wide ? 2 : 1);
    }
    ++p->rows_read;
    return true;
}

}  // namespace veska

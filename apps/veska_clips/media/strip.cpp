// A media's filmstrip read back from its cache folder into one atlas picture.
#include <algorithm>

#include "apps/veska_clips/media/media.hpp"
#include "sys/files/small_file.hpp"

namespace veska_clips {

namespace {

// Shared by thumb_cell and strip_read, which must lay out the atlas alike or a cell would show the
// wrong picture.
constexpr int atlas_cols = 16;

}  // namespace

// Picks the picture a tenth of the way in: of 200 that is number 20, at column 4 of row 1.
Thumb_Cell thumb_cell(int count) {
    if (count <= 0) return {};
    const int i = std::min(count - 1, count / 10);
    const int cols = std::min(count, atlas_cols);
    return {i, i % cols, i / cols};
}

Strip strip_read(const std::string& dir, const videocore::Media& m) {
    Strip out;
    const videocore::Thumb_Size size = videocore::thumb_size(m);
    const std::size_t frame = std::size_t(size.w) * std::size_t(size.h) * 3;
    // At most 400 pictures are made (one every second, or fewer on long media) and a few spare.
    bool ok = false;
    const std::string bytes = files::read_small_file(dir + "/thumbs.rgb", frame * 512, &ok);
    // A failed read counts as no pictures and gives an empty strip.
    const int count = ok ? videocore::thumbs_count(std::int64_t(bytes.size()), size) : 0;
    if (count == 0) return out;
    // Rows round up: 40 pictures make 16 columns and 3 rows.
    const int cols = std::min(count, atlas_cols), rows = (count + cols - 1) / cols;
    veska::Image& a = out.atlas;
    a.width = cols * size.w;
    a.height = rows * size.h;
    // Zero filling leaves the unused cells of the last row transparent.
    a.pixels.assign(std::size_t(a.width) * std::size_t(a.height) * 4, 0);
    a.version = 1;
    for (int k = 0; k < count; ++k) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data()) + frame * std::size_t(k);
        const int x0 = (k % cols) * size.w, y0 = (k / cols) * size.h;
        for (int y = 0; y < size.h; ++y) {
            // The target is worked out anew for each row, as an atlas row spans several pictures,
            // while src runs straight on through the packed RGB bytes.
            std::uint8_t* dst = &a.pixels[(std::size_t(y0 + y) * std::size_t(a.width) + std::size_t(x0)) * 4];
            for (int x = 0; x < size.w; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 255;
            }
        }
    }
    out.thumbs = {.w = size.w, .h = size.h, .every = size.every, .count = count};
    return out;
}

}  // namespace veska_clips

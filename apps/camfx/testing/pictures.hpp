// Background picture files written by tests: JPEGs of given pixels, with an EXIF
// orientation spliced in after the start marker, or with a header that declares another
// size than the pixels it holds.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "veska/picture/image.hpp"

namespace camfx::testing {

// w × h RGBA: each pixel the colour of its quadrant (top left, top right, bottom left,
// bottom right).
inline std::vector<std::uint8_t> quadrants(int w, int h, const std::uint8_t (&c)[4][3]) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = c[q][0];
            p[1] = c[q][1];
            p[2] = c[q][2];
            p[3] = 255;
        }
    return px;
}

// A JPEG of the pixels; orientation 2 to 8 adds a big-endian EXIF block saying so.
inline std::vector<std::uint8_t> jpeg_of(const std::vector<std::uint8_t>& rgba, int w, int h, int orientation = 1) {
    auto jpeg = veska::image_encode_jpeg(rgba, w, h, 95).value_or(std::vector<std::uint8_t>{});
    if (jpeg.size() < 2 || orientation < 2) return jpeg;
    const std::vector<std::uint8_t> data = {'E',  'x',  'i', 'f', 0, 0,        // the EXIF name
                                            'M',  'M',  0,   42,  0, 0, 0, 8,  // TIFF header: big-endian, IFD at 8
                                            0,    1,                           // one entry
                                            0x01, 0x12, 0,   3,   0, 0, 0, 1, 0, std::uint8_t(orientation),
                                            0,    0,              // 274, SHORT, 1
                                            0,    0,    0,   0};  // no next IFD
    const std::size_t len = data.size() + 2;
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len)};
    app1.insert(app1.end(), data.begin(), data.end());
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// The JPEG with its frame header rewritten to declare `w` × `h` (up to 65,535 each).
inline std::vector<std::uint8_t> declaring(std::vector<std::uint8_t> jpeg, int w, int h) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(h >> 8);
            jpeg[i + 6] = std::uint8_t(h);
            jpeg[i + 7] = std::uint8_t(w >> 8);
            jpeg[i + 8] = std::uint8_t(w);
            break;
        }
    return jpeg;
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace camfx::testing

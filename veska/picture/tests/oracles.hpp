// What the picture tests share: a file's bytes, an SVG drawn by an outside renderer
// (rsvg-convert) to compare with, how far two drawings differ, and a drawing's pixel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace veska::picture_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The SVG text drawn by rsvg-convert at w × h pixels, decoded.
inline std::optional<Image> rsvg(const std::string& svg, int w, int h) {
    testkit::Temp_Dir dir;
    { std::ofstream(dir.path / "in.svg") << svg; }
    auto r = testkit::run({"rsvg-convert", "-w", std::to_string(w), "-h", std::to_string(h), "-o",
                           (dir.path / "out.png").string(), (dir.path / "in.svg").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    return image_load(slurp(dir.path / "out.png"));
}

// Mean premultiplied difference per channel, and the share of pixels off by more than 64.
inline std::pair<double, double> compare(const Image& a, const Image& b) {
    const std::size_t n = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    double mean = 0;
    std::size_t far = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int worst = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int pa = a.pixels[i * 4 + k], pb = b.pixels[i * 4 + k];
            const int va = k == 3 ? pa : pa * a.pixels[i * 4 + 3] / 255,
                      vb = k == 3 ? pb : pb * b.pixels[i * 4 + 3] / 255;
            mean += std::abs(va - vb);
            worst = std::max(worst, std::abs(va - vb));
        }
        far += worst > 64;
    }
    return {mean / static_cast<double>(n * 4), static_cast<double>(far) / static_cast<double>(n)};
}

// An SVG document's opening tag with the SVG and XLink namespaces, up to its size.
inline constexpr const char* svg_head =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";

// The pixel at (x, y): its four channels in the image's order.
inline std::array<int, 4> px(const Image& img, int x, int y) {
    const std::uint8_t* p =
        &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) *
                    4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace veska::picture_test

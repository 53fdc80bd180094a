// What the picture tests share: a file's bytes, and an SVG drawn by an outside renderer
// (rsvg-convert) to compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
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
    {
        std::ofstream(dir.path / "in.svg") << svg;
    }
    auto r = testkit::run({"rsvg-convert", "-w", std::to_string(w), "-h", std::to_string(h), "-o",
                           (dir.path / "out.png").string(), (dir.path / "in.svg").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    return image_load(slurp(dir.path / "out.png"));
}

}  // namespace veska::picture_test

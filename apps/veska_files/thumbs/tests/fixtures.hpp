// Files for the thumbnail, preview and size tests: a PNG picture and a one-page PDF of one
// colour, and zip archives of given members.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <format>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sys/spawn/spawn.hpp"
#include "testkit/pdf.hpp"
#include "veska/picture/image.hpp"

namespace veska_files::testing_fixtures {

inline void write_png(const std::filesystem::path& p, int w, int h, std::array<std::uint8_t, 3> rgb) {
    std::filesystem::create_directories(p.parent_path());
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = rgb[0];
        px[i + 1] = rgb[1];
        px[i + 2] = rgb[2];
        px[i + 3] = 255;
    }
    auto png = veska::png_encode_samples({.pixels = px, .width = w, .height = h, .channels = 4});
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// A page of `w` × `h` points filled with one colour (components 0 to 1).
inline void write_pdf(const std::filesystem::path& p, int w, int h, std::array<double, 3> rgb) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        << testkit::one_page_pdf(w, h, std::format("{} {} {} rg 0 0 {} {} re f", rgb[0], rgb[1], rgb[2], w, h));
}

// A zip of the members (name, bytes) in order, written by Python's zipfile as named (a name
// ending in "/" is a folder); false when it could not be made.
inline bool write_zip(const std::filesystem::path& zip, const std::vector<std::pair<std::string, std::string>>& members) {
    const std::filesystem::path src = zip.string() + ".members";
    std::filesystem::create_directories(src);
    std::vector<std::string> argv{"python3", "-c",
                                  "import zipfile, sys\n"
                                  "a = sys.argv[2:]\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    for name, src in zip(a[0::2], a[1::2]):\n"
                                  "        z.writestr(zipfile.ZipInfo(name), open(src, 'rb').read())\n",
                                  zip.string()};
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string file = (src / std::to_string(i)).string();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << members[i].second;
        argv.push_back(members[i].first);
        argv.push_back(file);
    }
    auto r = spawn::run({.argv = argv});
    std::filesystem::remove_all(src);
    return r && r->exit.exited && r->exit.code == 0;
}

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace veska_files::testing_fixtures

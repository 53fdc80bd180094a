// Fonts of the build root opened twice for the benchmarks: by the text library and by FreeType.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "ostel/parse/font.hpp"

namespace ostel_bench {

struct Loaded {
    std::vector<std::uint8_t> bytes;
    ostel::Font font;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

// Reads and parses the file the first time; later calls leave it as it is.
inline void open_font(Loaded& l, const char* path) {
    if (!l.bytes.empty()) return;
    std::ifstream in(path, std::ios::binary);
    l.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (auto f = ostel::font_load(l.bytes)) l.font = std::move(*f);
    FT_Init_FreeType(&l.lib);
    FT_New_Memory_Face(l.lib, l.bytes.data(), FT_Long(l.bytes.size()), 0, &l.face);
}

}  // namespace ostel_bench

// A font file loaded for the shaping and layout tests.
#pragma once

#include <fstream>
#include <iterator>
#include <vector>

#include "ostel/parse/font.hpp"

namespace ostel_test {

inline constexpr const char* dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* dejavu_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char* noto_naskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
inline constexpr const char* noto_devanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
inline constexpr const char* inter_variable = "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf";

// The font's bytes stay beside it for as long as it lives.
struct Loaded_Font {
    std::vector<std::uint8_t> bytes;
    ostel::Font font;
    Loaded_Font(const Loaded_Font&) = delete;
    explicit Loaded_Font(const char* path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        auto f = ostel::font_load(bytes);
        if (f) font = std::move(*f);
    }
    ~Loaded_Font() { ostel::font_destroy(&font); }
};

}  // namespace ostel_test

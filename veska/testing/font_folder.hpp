// A private folder of installed fonts for text engine tests: the data, cache and system
// data folders point into it while it lives, and it holds copies of the named files of
// the build root's font files (absolute paths, or paths below /usr/share/fonts/truetype).
// Beside it, font collections ("ttcf" files) made of whole font files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace veska_test {

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A collection of whole fonts, each placed after the header with its table offsets moved;
// `announce` (when not 0) is the face count the header claims.
inline std::vector<std::uint8_t> font_collection(const std::vector<std::vector<std::uint8_t>>& fonts,
                                                 std::uint32_t announce = 0) {
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        b[at] = std::uint8_t(v >> 24), b[at + 1] = std::uint8_t(v >> 16), b[at + 2] = std::uint8_t(v >> 8),
        b[at + 3] = std::uint8_t(v);
    };
    auto get32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    std::vector<std::uint8_t> out(12 + 4 * fonts.size(), 0);
    std::memcpy(out.data(), "ttcf", 4);
    put32(out, 4, 0x00010000);
    put32(out, 8, announce ? announce : static_cast<std::uint32_t>(fonts.size()));
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        while (out.size() % 4) out.push_back(0);
        const std::size_t base = out.size();
        put32(out, 12 + 4 * i, static_cast<std::uint32_t>(base));
        out.insert(out.end(), fonts[i].begin(), fonts[i].end());
        const std::size_t n = std::size_t{out[base + 4]} << 8 | out[base + 5];
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t rec = base + 12 + 16 * t;
            put32(out, rec + 8, get32(out, rec + 8) + static_cast<std::uint32_t>(base));
        }
    }
    return out;
}

// Writes a collection of the build root's font files (as Font_Folder names them) to `to`.
inline void write_collection(const std::filesystem::path& to, std::initializer_list<const char*> files) {
    std::vector<std::vector<std::uint8_t>> fonts;
    for (const char* f : files)
        fonts.push_back(file_bytes(std::filesystem::path(f).is_absolute()
                                       ? std::filesystem::path(f)
                                       : std::filesystem::path("/usr/share/fonts/truetype") / f));
    const std::vector<std::uint8_t> b = font_collection(fonts);
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct Font_Folder {
    std::filesystem::path root;
    std::string saved[3];
    static constexpr const char* keys[3] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CACHE_HOME"};

    Font_Folder(const char* name, std::initializer_list<const char*> files) {
        namespace fs = std::filesystem;
        for (int i = 0; i < 3; ++i) saved[i] = std::getenv(keys[i]) ? std::getenv(keys[i]) : "";
        root = fs::path(std::getenv("HOME")) / name;
        fs::remove_all(root);
        fs::create_directories(root / "data" / "fonts");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        for (const char* f : files)
            fs::copy_file(fs::path(f).is_absolute() ? fs::path(f) : fs::path("/usr/share/fonts/truetype") / f,
                          root / "data" / "fonts" / fs::path(f).filename());
    }
    ~Font_Folder() {
        for (int i = 0; i < 3; ++i) setenv(keys[i], saved[i].c_str(), 1);
    }
    Font_Folder(const Font_Folder&) = delete;
    Font_Folder& operator=(const Font_Folder&) = delete;
};

}  // namespace veska_test

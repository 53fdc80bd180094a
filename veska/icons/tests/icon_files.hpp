// Files written for icon theme fixtures, their folders made on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace icon_files {

inline void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
inline void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    write(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace icon_files

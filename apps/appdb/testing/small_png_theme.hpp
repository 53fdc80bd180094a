// A theme whose icon is drawn only as a 16-pixel PNG beside a scalable SVG, as Adwaita has
// many of them: for the tests of what draws icons larger than that PNG.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace appdb_testing {

// Puts NAME's 16-pixel PNG and its SVG (a blue disc) into the theme folder `theme` (e.g.
// .../icons/hicolor); the PNG's path.
inline std::filesystem::path put_small_png_theme(const std::filesystem::path& theme, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path png = theme / "16x16/apps" / (name + ".png"), svg = theme / "scalable/apps" / (name + ".svg");
    fs::create_directories(png.parent_path());
    fs::create_directories(svg.parent_path());
    std::ofstream(png, std::ios::binary) << "a small picture";
    std::ofstream(svg, std::ios::binary)
        << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><circle cx='8' cy='8' r='7' "
           "fill='#3399ff'/></svg>";
    return png;
}

}  // namespace appdb_testing

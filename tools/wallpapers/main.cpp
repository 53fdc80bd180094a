// tanvo-wallpapers FOLDER: draws the desktop's own wallpapers into FOLDER as PNG files
// (Tanvo.png, the default, and the others), at 3840 × 2160: the compositor scales them to
// each screen. The build runs it into share/tanvo/wallpapers of the build tree, which the
// install puts under the data folder; the compositor and the settings program find them
// in tanvo/wallpapers of the data folders.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/wallpapers/designs.hpp"
#include "veska/picture/image.hpp"

namespace {

constexpr int width = 3840, height = 2160;

bool write(const std::filesystem::path& path, std::size_t design) {
    auto img = veska::image_from_rgba(width, height, wallpapers::draw(design, width, height));
    auto png = img ? veska::image_encode_png(*img) : std::nullopt;
    if (!png) return false;
    const auto part = std::filesystem::path(path).concat(".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tanvo-wallpapers FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto names = wallpapers::names();
    std::vector<char> ok(names.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < names.size(); ++i)
        workers.emplace_back([&, i] { ok[i] = write(folder / (std::string(names[i]) + ".png"), i); });
    for (auto& w : workers) w.join();
    int status = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!ok[i]) {
            std::fprintf(stderr, "tanvo-wallpapers: couldn't write %s.png in %s\n", std::string(names[i]).c_str(),
                         folder.c_str());
            status = 1;
        }
    return status;
}

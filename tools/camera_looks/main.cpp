// tanvo-camera-looks FOLDER: draws the camera's built-in background looks into FOLDER as
// JPEG files (studio.jpg, warm.jpg, calm.jpg, dusk.jpg) at 1920 × 1080: the camera covers
// its frame with them. The build runs it into share/tanvo/camera/backgrounds of the build
// tree, which the install puts under the data folder, where the camera looks for them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/camera_looks/looks.hpp"
#include "veska/picture/image.hpp"

namespace {

constexpr int width = 1920, height = 1080;

bool write(const std::filesystem::path& path, std::size_t look) {
    auto jpeg = veska::image_encode_jpeg(camera_looks::draw(look, width, height), width, height, 90);
    if (!jpeg) return false;
    const auto part = std::filesystem::path(path).concat(".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tanvo-camera-looks FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int status = 0;
    const auto names = camera_looks::names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!write(folder / (std::string(names[i]) + ".jpg"), i)) {
            std::fprintf(stderr, "tanvo-camera-looks: couldn't write %s.jpg in %s\n", std::string(names[i]).c_str(),
                         folder.c_str());
            status = 1;
        }
    return status;
}

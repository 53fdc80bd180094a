// tanvo-focus-art FOLDER: draws the focus timer's figure, a rat in each of its poses, into
// FOLDER as PNG files of 512 × 512 on a transparent ground (the timer shows it 240 across,
// twice that on a screen of scale 2). The build runs it into share/tanvo/focus of the build
// tree, which the session names to the timer; the install puts the pictures in
// tanvo/focus of the data folder, where the timer looks for them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sys/files/atomic.hpp"
#include "tools/focus_art/figure.hpp"
#include "veska/picture/image.hpp"

namespace {

constexpr int side = 512;

bool write(const std::filesystem::path& path, std::size_t pose) {
    auto img = veska::image_from_rgba(side, side, focus_art::draw(pose, side));
    auto png = img ? veska::image_encode_png(*img) : std::nullopt;
    return png && files::write_atomic(path.string(), *png, {.mode = 0644});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tanvo-focus-art FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto names = focus_art::files();
    std::vector<char> ok(names.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < names.size(); ++i)
        workers.emplace_back([&, i] { ok[i] = write(folder / std::string(names[i]), i); });
    for (auto& w : workers) w.join();
    int status = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!ok[i]) {
            std::fprintf(stderr, "tanvo-focus-art: couldn't write %s in %s\n", std::string(names[i]).c_str(),
                         folder.c_str());
            status = 1;
        }
    return status;
}

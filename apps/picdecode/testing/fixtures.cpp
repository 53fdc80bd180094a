/*
 * Helpers that the picture tests share: they run outside tools, move whole files between disk and
 * memory, and turn decoded files into Picture values that can be compared. vips_thumbnail chains
 * several of them, running the tool into a scratch file and reading that back through load, so its
 * result can go straight to mean_difference. Failures come back as values, such as a message, an
 * empty optional or a huge difference, and the calling test decides what they mean.
 */
#include "apps/picdecode/testing/fixtures.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace picdecode::testing {

namespace fs = std::filesystem;

std::string tool(const std::vector<std::string>& argv) {
    auto r = testkit::run(argv, {}, std::chrono::seconds(120));
    if (r.status == 0) return {};
    return argv[0] + " failed (" + std::to_string(r.status) + "): " + r.output;
}

Bytes slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void spill(const fs::path& p, const Bytes& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// The input must begin with the two-byte start marker, which is written anew here and skipped in
// the copy.
Bytes with_exif_orientation(const Bytes& jpeg, int orientation) {
    // APP1 "Exif": a big-endian TIFF header and one directory of one entry, Orientation
    // (0x0112, SHORT, count 1).
    const Bytes exif{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
                     static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
    // A segment's length counts its own two bytes but not the marker: 32 bytes of exif give 34,
    // which fits the low byte.
    Bytes out{0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(exif.size() + 2)};
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::optional<Picture> load(const fs::path& p) {
    auto img = veska::image_load(slurp(p));
    if (!img) return std::nullopt;
    Picture out;
    // The full size is set to the decoded size, since nothing is scaled here.
    out.width = out.full_width = img->width;
    out.height = out.full_height = img->height;
    out.pixels = std::move(img->pixels);
    return out;
}

std::optional<Picture> vips_thumbnail(const fs::path& p, int side, const fs::path& scratch) {
    // The side is part of the name, so thumbnails of one file at several sizes don't overwrite
    // each other.
    const fs::path out = scratch / ("vips-" + p.filename().string() + "-" + std::to_string(side) + ".png");
    if (!tool({"vips", "thumbnail", p.string(), out.string(), std::to_string(side), "--size", "down"}).empty())
        return std::nullopt;
    return load(out);
}

double mean_difference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

// Fills a folder with links to the system's tools, leaving out bwrap, for tests of the path taken
// without a sandbox.
std::string path_without_bwrap(const fs::path& scratch) {
    const fs::path bin = scratch / "no-bwrap-bin";
    fs::create_directories(bin);
    for (const char* dir : {"/usr/bin", "/bin"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            if (name == "bwrap") continue;
            // A name found in both folders fails the second time; the error goes into ec and the
            // first link stays.
            fs::create_symlink(e.path(), bin / name, ec);
        }
    }
    return bin.string();
}

}  // namespace picdecode::testing

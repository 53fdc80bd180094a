/*
 * Finds the names, folders and sizes that an export or import needs, and turns rendered RGBA
 * frames into I420. The functions keep no state between calls: they work from their arguments, the
 * HOME variable and the file system, and none of them creates a file. For a frame, rgba_to_i420
 * sends every pixel through rgb_to_yuv for Y and every 2 × 2 block through it again for colour.
 */
#include "apps/videocore/export/export.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "apps/conf/conf.hpp"
#include "apps/videocore/media/cache.hpp"

namespace videocore {

namespace {

std::int64_t even(double x) {
    // Halving, rounding and doubling gives the nearest even number: 607.5 becomes 608. NaN and
    // infinity give 2, tested before the cast, which is undefined for them.
    const double v = 2 * std::round(x / 2);
    return std::max<std::int64_t>(2, std::isfinite(v) ? static_cast<std::int64_t>(v) : 2);
}

bool taken(const std::string& path) {
    struct stat st {};
    // lstat does not follow symbolic links, so a link to nothing still counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string home_folder(const char* name) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + name;
}

}  // namespace

std::string versions_folder(std::string_view root, std::string_view project_path) {
    // Sixteen hex digits and the closing null.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a64(project_path)));
    return std::string(root) + "/" + name;
}

std::vector<Version> versions_of(std::string_view root, std::string_view project_path) {
    std::vector<Version> out;
    const std::string folder = versions_folder(root, project_path);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // A name of six characters is the bare extension, with no number in front.
        if (!name.ends_with(".clips") || name.size() == 6) continue;
        const auto n = conf::whole_number(name.substr(0, name.size() - 6));
        if (!n) continue;
        out.push_back({folder + "/" + std::string(name), *n});
    }
    ::closedir(d);
    // readdir gives no useful order, and sorting by name would put 3 after 12.
    std::sort(out.begin(), out.end(), [](const Version& a, const Version& b) { return a.number > b.number; });
    return out;
}

std::string_view preset_ext(Preset p) {
    switch (p) {
        case Preset::Still: return ".png";
        case Preset::Sound_Only: return ".m4a";
        case Preset::GIF: return ".gif";
        default: return ".mp4";
    }
}

Export_Size export_size(Preset p, Shape s) {
    const auto [w, h] = SHAPE_SIZES[std::size_t(s)];
    auto short_side = [&](double target) {
        // Scales the shorter side to the target and rounds both sides to even: 1080 × 1350 with a
        // target of 720 gives 720 × 900.
        const double k = target / double(std::min(w, h));
        return Export_Size{2 * std::llround(double(w) * k * 0.5), 2 * std::llround(k * double(h) * 0.5)};
    };
    switch (p) {
        case Preset::YouTube_4K: return {2 * w, 2 * h};
        // Upright whatever the project's shape is.
        case Preset::Shorts: return {1080, 1920};
        case Preset::HD_720:
        case Preset::Small: return short_side(720);
        case Preset::GIF: return short_side(360);
        default: return {w, h};
    }
}

std::string export_path(std::string_view folder, std::string_view project_name, Preset p) {
    std::string base(project_name);
    // A slash left in the name would be read as a folder.
    std::replace(base.begin(), base.end(), '/', '-');
    if (base.empty()) base = "Video";
    const std::string ext(preset_ext(p));
    std::string path = std::string(folder) + "/" + base + ext;
    for (int n = 2; taken(path); ++n) path = std::string(folder) + "/" + base + " (" + std::to_string(n) + ")" + ext;
    return path;
}

std::string with_ext(std::string_view path, std::string_view ext) {
    for (std::string_view known : {".mp4", ".m4a", ".gif", ".png", ".mov", ".mkv", ".webm"}) {
        // A path that is nothing but an extension keeps it, so that the name does not become
        // empty.
        if (path.size() <= known.size()) continue;
        const std::string_view tail = path.substr(path.size() - known.size());
        if (std::equal(tail.begin(), tail.end(), known.begin(),
                       [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a | 0x20) : a) == b; })) {
            path.remove_suffix(known.size());
            // Only one extension is taken off: "a.mp4.mp4" keeps its first.
            break;
        }
    }
    return std::string(path) + std::string(ext);
}

std::string videos_folder() { return home_folder("/Videos"); }
std::string pictures_folder() { return home_folder("/Pictures"); }

Export_Size decode_size(const Media& m, const Look& look, std::int64_t ow, std::int64_t oh) {
    // Missing or tiny sizes count as 2, which keeps the divisions below away from zero.
    const double W = double(m.width >= 3 ? m.width : 2), H = double(m.height >= 3 ? m.height : 2);
    const double sx = double(ow) / W, sy = double(oh) / H;
    // Fill takes the larger ratio so the frame is covered, the other case the smaller so the
    // picture fits inside. A 1080 × 1920 source in a 1920 × 1080 frame gets a base width of 1920
    // or 608.
    const double base = look.fit == Fit_Mode::Fill ? 2 * std::round(std::max(sx, sy) * W / 2)
                                                   : double(even(std::min(sx, sy) * W));
    double zoom = look.scale > 0 ? double(look.scale) : 1.0;
    // The slow zoom counts at its largest scale, and never makes the picture smaller.
    if (look.kb) zoom *= std::max(1.0, double(std::max(look.kb_from.scale, look.kb_to.scale)));
    const auto& c = look.crop;
    // Cropping a quarter off both left and right keeps half, so the source must be decoded twice
    // as wide. The floor of 0.1 limits this to ten times.
    const double kept = std::max(0.1, 1.0 - std::max(double(c[0]) + double(c[2]), double(c[1]) + double(c[3])));
    double target = base * zoom / kept;
    // NaN needs its own test, since comparing it with W is false.
    if (std::isnan(target) || target > W) target = W;
    return {even(target), even(H * target / W)};
}

std::int64_t free_space(const std::string& path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

std::uint32_t rgb_to_yuv(float r, float g, float b) {
    r /= 255.0f;
    g /= 255.0f;
    b /= 255.0f;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    // The divisors are 2 × (1 − 0.0722) and 2 × (1 − 0.2126), which bring both differences into
    // −0.5…0.5. Pure red has y = 0.2126, so cr = 0.5 and its byte is 240.
    const float cb = (b - y) / 1.8556f, cr = (r - y) / 1.5748f;
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::round(std::clamp(v, 0.0f, 255.0f))); };
    return byte(y * 219.0f + 16.0f) | byte(cb * 224.0f + 128.0f) << 8 | byte(cr * 224.0f + 128.0f) << 16;
}

void rgba_to_i420(std::span<const std::uint8_t> in, int w, int h, std::span<std::uint8_t> out) {
    if (w <= 0 || h <= 0) return;
    // Halves are rounded down, so an odd last column or row has Y but adds nothing to the colour
    // planes: 3 × 3 needs 9 + 1 + 1 bytes.
    const std::size_t n = std::size_t(w) * std::size_t(h), cw = std::size_t(w / 2), ch = std::size_t(h / 2);
    if (in.size() < n * 4 || out.size() < n + 2 * cw * ch) return;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(rgb_to_yuv(in[4 * i], in[4 * i + 1], in[4 * i + 2]) & 0xff);
    if (w < 2 || h < 2) return;
    for (std::size_t cy = 0; cy < ch; ++cy)
        for (std::size_t cx = 0; cx < cw; ++cx) {
            // The four pixels are averaged as RGB and converted once; their alpha is not read.
            float sum[3] = {0, 0, 0};
            for (std::size_t dy = 0; dy < 2; ++dy)
                for (std::size_t dx = 0; dx < 2; ++dx) {
                    const std::size_t at = ((2 * cy + dy) * std::size_t(w) + 2 * cx + dx) * 4;
                    for (int k = 0; k < 3; ++k) sum[k] += float(in[at + std::size_t(k)]);
                }
            const std::uint32_t yuv = rgb_to_yuv(sum[0] * 0.25f, sum[1] * 0.25f, sum[2] * 0.25f);
            // Cb starts right after the n bytes of Y, and Cr another cw × ch bytes on.
            out[n + cy * cw + cx] = static_cast<std::uint8_t>(yuv >> 8);
            out[n + cw * ch + cy * cw + cx] = static_cast<std::uint8_t>(yuv >> 16);
        }
}

}  // namespace videocore

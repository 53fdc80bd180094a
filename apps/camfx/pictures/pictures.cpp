/*
 * Finds, decodes and scales the picture shown behind the person, and keeps the result in the Fx
 * between frames. picture_ready drives it: it settles on a path, and only when that differs from
 * `covered_path` does it read the file with picture_read and scale it with cover into `covered`.
 * Later frames with the same path reuse those pixels without touching the disk. picture_fits
 * stands apart from this path and judges a file by its header alone.
 */
#include "apps/camfx/pictures/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/camfx/engine/fx.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "veska/picture/image.hpp"

namespace camfx {

namespace {

bool is_dir(const std::string& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::string backgrounds_dir() {
    // A variable that is set but empty is passed over; any other value is returned without
    // checking that the folder exists.
    if (const char* env = std::getenv("TANVO_CAMERA_BACKGROUNDS"); env && *env) return env;
    const std::string system_backgrounds = prefix::data(prefix::camera_backgrounds);
    if (is_dir(system_backgrounds)) return system_backgrounds;
    if (std::string exe = exe_dir(); !exe.empty()) {
        std::string dev = exe + "/../share/tanvo/camera/backgrounds";  // a build tree
        if (is_dir(dev)) return dev;
    }
    return system_backgrounds;
}

std::string ours_path(std::string_view look) {
    return std::format("{}/{}.jpg", backgrounds_dir(), look);
}

std::optional<Picture> picture_read(const std::string& path) {
    auto bytes = files::read_file_bytes(path, picture_bytes_max);
    if (!bytes) return std::nullopt;
    // The decoder turns a JPEG upright by the EXIF orientation of its own segment, and
    // refuses a picture whose header declares more than the cap before decoding it.
    auto img = veska::image_load(*bytes, picture_pixels_max);
    // A picture of two or more frames is refused too, so an animation can't become a background.
    if (!img || img->width < 1 || img->height < 1 || img->frames >= 2) return std::nullopt;
    return Picture{std::move(img->pixels), img->width, img->height};
}

bool picture_fits(const std::string& path) {
    auto head = files::read_file_head(path, 1u << 20);
    if (!head) return false;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head->data()), head->size());
    // The format is judged from the bytes, not from the ending of the path.
    const auto size = veska::image_declared_size(veska::image_sniff(bytes), bytes);
    return size && size->width >= 1 && size->height >= 1 && size->width <= picture_pixels_max &&
           size->width * size->height <= picture_pixels_max;
}

void cover(std::span<const std::uint8_t> src, int sw, int sh, std::span<std::uint8_t> dst, int dw, int dh) {
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
    // Counts the whole rows each buffer holds, dividing instead of multiplying the sizes so the
    // check can't overflow. A buffer that is too short leaves `dst` untouched.
    if (src.size() / 4 / std::size_t(sw) < std::size_t(sh) || dst.size() / 4 / std::size_t(dw) < std::size_t(dh))
        return;
    float d = float(dw) / float(sw);
    const float dy = float(dh) / float(sh);
    // The larger scale wins, so both sides are filled and the excess falls outside. 4000 × 3000
    // onto 1280 × 720 compares 0.32 with 0.24 and takes 0.32; 2250 source rows are then used,
    // starting at oy = (3000 − 2250) / 2 = 375.
    if (std::isnan(d) || dy > d) d = dy;
    const float ox = (float(sw) - float(dw) / d) * 0.5f, oy = (float(sh) - float(dh) / d) * 0.5f;
    auto at = [&](int x, int y) { return &src[(std::size_t(y) * std::size_t(sw) + std::size_t(x)) * 4]; };
    for (int y = 0; y < dh; ++y) {
        std::uint8_t* out = &dst[std::size_t(y) * std::size_t(dw) * 4];
        if (d >= 1) {
            // The halves map pixel centres to pixel centres. Enlarging by 2 without an offset,
            // output row 1 lands at 1.5 / 2 − 0.5 = 0.25, a quarter of the way from source row 0
            // to row 1; row 0 lands at −0.25 and is clamped to the edge.
            const float fy = std::clamp((float(y) + 0.5f) / d + oy - 0.5f, 0.f, float(sh - 1));
            const int y0 = int(fy), y1 = std::min(y0 + 1, sh - 1);
            const float ty = fy - float(y0);
            for (int x = 0; x < dw; ++x, out += 4) {
                const float fx = std::clamp((float(x) + 0.5f) / d + ox - 0.5f, 0.f, float(sw - 1));
                const int x0 = int(fx), x1 = std::min(x0 + 1, sw - 1);
                const float tx = fx - float(x0);
                for (int c = 0; c < 3; ++c) {
                    float top = float(at(x0, y0)[c]) * (1 - tx) + float(at(x1, y0)[c]) * tx;
                    float bottom = float(at(x0, y1)[c]) * (1 - tx) + float(at(x1, y1)[c]) * tx;
                    out[c] = std::uint8_t(std::min(top * (1 - ty) + bottom * ty + 0.5f, 255.f));
                }
                out[3] = 255;
            }
        } else {
            const int y0 = std::clamp(int(float(y) / d + oy), 0, sh - 1);
            // The box ends where the next output row's begins: at scale 0.32 and offset 375, row 0
            // averages source rows 375 to 377 and row 1 starts at 378. It holds at least one row,
            // and likewise one column, so the division by `n` below is never by zero.
            const int y1 = std::min(std::max(int(float(y + 1) / d + oy), y0 + 1), sh);
            for (int x = 0; x < dw; ++x, out += 4) {
                const int x0 = std::clamp(int(float(x) / d + ox), 0, sw - 1);
                const int x1 = std::min(std::max(int(float(x + 1) / d + ox), x0 + 1), sw);
                std::uint64_t sum[3] = {};
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx)
                        for (int c = 0; c < 3; ++c) sum[c] += at(xx, yy)[c];
                const std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
                for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(sum[c] / n);
                out[3] = 255;
            }
        }
    }
}

bool picture_ready(Fx& fx) {
    const std::string wanted = fx.settings.picture.empty() ? ours_path(OURS[0]) : fx.settings.picture;
    if (wanted != fx.covered_path) {
        // The path is stored and failure assumed before reading, so a file that can't be read is
        // tried once and not again on each frame. A file replaced under the same path isn't
        // noticed until another path has been chosen in between.
        fx.covered_path = wanted;
        fx.covered.clear();
        fx.picture_failed = true;
        if (auto pic = picture_read(wanted)) {
            fx.covered.assign(std::size_t(fx.w) * std::size_t(fx.h) * 4, 0);
            cover(pic->pixels, pic->w, pic->h, fx.covered, fx.w, fx.h);
            fx.picture_failed = false;
        }
    }
    return !fx.picture_failed && fx.covered.size() == std::size_t(fx.w) * std::size_t(fx.h) * 4;
}

}  // namespace camfx

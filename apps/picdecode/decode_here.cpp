// Decoding in this process: JPEG at the DCT scale that covers the target, the still
// formats the toolkit's hub reads at the size asked (PNG and QOI row by row; each refused
// before decoding when its header declares more than the pixel limit), the first frame of
// a GIF or an animated WebP; then fitted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "apps/picdecode/picdecode.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/rows.hpp"
#include "veska/picture/sized.hpp"

namespace picdecode {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool sides_ok(std::int64_t w, std::int64_t h) {
    return w >= 1 && h >= 1 && w <= full_side_max && h <= full_side_max && w * h <= pixels_max;
}
// A measure reads no pixels: any picture whose sides a child may claim is measured.
bool measurable(std::int64_t w, std::int64_t h) {
    return w >= 1 && h >= 1 && w <= full_side_max && h <= full_side_max;
}

Picture measured(std::int64_t w, std::int64_t h) {
    Picture p;
    p.full_width = static_cast<int>(w);
    p.full_height = static_cast<int>(h);
    return p;
}

// Decoded pixels of the full size w × h, fitted to the target.
Picture fitted(std::vector<std::uint8_t> pixels, int w, int h, int full_w, int full_h, int target) {
    Picture p;
    p.width = w;
    p.height = h;
    p.full_width = full_w;
    p.full_height = full_h;
    p.pixels = std::move(pixels);
    veska::fit_rgba(&p.pixels, &p.width, &p.height, target);
    return p;
}

std::optional<Picture> jpeg(Bytes d, int max_side, int target) {
    auto size = veska::image_declared_size("image/jpeg", d);
    if (!size) return std::nullopt;
    if (max_side <= 0 && measurable(size->width, size->height)) return measured(size->width, size->height);
    if (max_side <= 0 || !sides_ok(size->width, size->height)) return std::nullopt;
    veska::Image img;
    const int covering = static_cast<int>(std::min<std::int64_t>(target, std::max(size->width, size->height)));
    bool damaged = false;
    if (!veska::jpeg_decode_scaled(d, covering, &img, pixels_max, &damaged)) return std::nullopt;
    const int w = img.width, h = img.height;
    Picture p =
        fitted(std::move(img.pixels), w, h, static_cast<int>(size->width), static_cast<int>(size->height), target);
    p.damaged = damaged;
    return p;
}

// The first frame of an animation's canvas (one frame is enough). On a canvas larger than the
// target it is composed into the shrinker a row at a time, so that it costs the frame's rows
// and the picture asked, never the whole canvas.
std::optional<Picture> first_frame(Bytes d, int max_side, int target) {
    veska::Frame_Steps s;
    if (!veska::frames_begin(&s, d, pixels_max) || !sides_ok(s.width, s.height)) return std::nullopt;
    if (max_side <= 0) return measured(s.width, s.height);
    if (std::max(s.width, s.height) > target) {
        veska::Row_Shrink shrink;
        veska::row_shrink_begin(&shrink, s.width, s.height, target);
        if (!veska::frames_first_shrunk(&s, &shrink)) return std::nullopt;
        auto img = veska::row_shrink_end(&shrink);
        if (!img) return std::nullopt;
        return fitted(std::move(img->pixels), img->width, img->height, s.width, s.height, target);
    }
    int delay = 0;
    if (!veska::frames_step(&s, &delay)) return std::nullopt;
    return fitted(std::move(s.canvas), s.width, s.height, s.width, s.height, target);
}

// The type the bytes look like, else the one the name gives where the bytes can't tell: a
// TGA without the footer of its second version (most of them) has no mark of its own, and
// its header's own checks then decide.
std::string_view type_of(Bytes d, const std::string& path) {
    const std::string_view sniffed = veska::image_sniff(d);
    if (!sniffed.empty()) return sniffed;
    std::string name = path.substr(path.rfind('/') + 1);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view ending : {".tga", ".icb", ".vda", ".vst"})
        if (name.size() > ending.size() && name.ends_with(ending)) return "image/x-tga";
    return {};
}

bool webp_animated(Bytes d) {
    return d.size() >= 21 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(&d[8], "WEBPVP8X", 8) == 0 &&
           (d[20] & 2) != 0;
}

}  // namespace

std::optional<Picture> decode_here(const std::string& path, int max_side) {
    auto bytes = files::read_file_bytes(path, file_max);
    if (!bytes) return std::nullopt;
    const Bytes d = *bytes;
    const int target = std::min(max_side, side_max);
    const std::string_view mime = type_of(d, path);
    if (mime == "image/jpeg") return jpeg(d, max_side, target);
    // Vector pictures are another program's to rasterise.
    if (mime.empty() || mime == "image/svg+xml") return std::nullopt;
    if (mime == "image/gif" || (mime == "image/webp" && webp_animated(d))) {
        // Measured by its header, as the other formats are: a canvas past the pixel limit too.
        if (auto size = veska::image_declared_size(mime, d);
            max_side <= 0 && size && measurable(size->width, size->height))
            return measured(size->width, size->height);
        return first_frame(d, max_side, target);
    }
    if (auto size = veska::image_declared_size(mime, d)) {
        if (max_side <= 0 && measurable(size->width, size->height)) return measured(size->width, size->height);
        if (!sides_ok(size->width, size->height)) return std::nullopt;
    }
    veska::Image img;
    veska::Declared_Size full;
    if (!veska::picture_decode_sized(mime, d, max_side <= 0 ? 0 : target, &img, pixels_max, &full) || img.frames != 0)
        return std::nullopt;
    if (max_side <= 0) return measured(img.width, img.height);
    const int w = img.width, h = img.height;
    return fitted(std::move(img.pixels), w, h, static_cast<int>(full.width), static_cast<int>(full.height), target);
}

int read_orientation(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 1;
    struct stat st{};
    std::vector<std::uint8_t> head;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(256 << 10);
        const ssize_t n = ::read(fd, head.data(), head.size());
        head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    if (head.size() < 6 || head[0] != 0xFF || head[1] != 0xD8) return 1;
    return veska::jpeg_orientation(head);
}

void orient(Picture* p, int orientation) {
    if (orientation < 2 || orientation > 8 || p->pixels.empty()) return;
    veska::Image img;
    img.width = p->width;
    img.height = p->height;
    img.pixels = std::move(p->pixels);
    img.version = 1;
    veska::image_orient(&img, orientation);
    p->width = img.width;
    p->height = img.height;
    p->pixels = std::move(img.pixels);
}

}  // namespace picdecode

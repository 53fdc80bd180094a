// Decoding and scaling a wallpaper: runs on the worker thread, touching nothing shared.
#include "sys/files/small_file.hpp"
#include "comp/output/wallpaper.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/sized.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace comp {

const char* wp_error_name(Wp_Error e) {
    switch (e) {
        case Wp_Error::None:
            return "none";
        case Wp_Error::Unreadable:
            return "cannot be read";
        case Wp_Error::Too_Large:
            return "too large";
        case Wp_Error::Undecodable:
            return "not a picture this system reads";
        case Wp_Error::No_Memory:
            return "out of memory";
    }
    return "?";
}

namespace {

// The largest side the picture needs on a W × H output in this mode, or 0 when that is its
// own: a photo larger than the screen is decoded at the size it is shown. Either way up,
// since a JPEG may be turned upright after its header is read.
int shown_side(int mode, int W, int H, std::optional<veska::Declared_Size> size) {
    // 0 asks for the picture's own size. The upper bound keeps the narrowing to int below in
    // range.
    if (!size || size->width < 1 || size->height < 1 || size->width > 1 << 20 || size->height > 1 << 20) return 0;
    const int w = static_cast<int>(size->width), h = static_cast<int>(size->height);
    double scale = 0;
    for (const auto& [a, b] : {std::pair{w, h}, std::pair{h, w}}) {
        const Wp_Placement p = wp_place(mode, W, H, a, b);
        scale = std::max({scale, p.sx, p.sy});
    }
    // A 7680×3840 picture filling 1920×1080 needs scale 0.28125 as it lies and 0.5 when turned, so
    // the answer is 7680 × 0.5 + 1 = 3841. The rounding up and the extra pixel keep the decoded
    // picture from falling just short of the box.
    return scale >= 1 ? 0 : static_cast<int>(std::ceil(std::max(w, h) * scale)) + 1;
}

}  // namespace

// Reads the file, checks its declared size, decodes it, copies the first frame into a
// premultiplied cairo surface and paints that over black at the place wp_place gives. The caller
// owns the returned surface.
cairo_surface_t* wp_render_file(const std::string& path, int mode, int W, int H, Wp_Error* error,
                                std::int64_t max_pixels) {
    *error = Wp_Error::None;
    auto bytes = files::read_file_bytes(path, wp_file_max);
    if (!bytes) {
        *error = bytes.error().code == EFBIG ? Wp_Error::Too_Large : Wp_Error::Unreadable;
        return nullptr;
    }
    const std::span<const std::uint8_t> data(*bytes);
    // Checked on the header, before memory is spent on pixels. A picture whose size cannot be told
    // passes here, and the decoder gets the same limit.
    if (auto size = veska::image_declared_size(veska::image_sniff(data), data);
        size && size->width * size->height > max_pixels) {
        *error = Wp_Error::Too_Large;
        return nullptr;
    }
    const std::string_view mime = veska::image_sniff(data);
    std::optional<veska::Image> img;
    veska::Image decoded;
    if (veska::picture_decode_sized(mime, data, shown_side(mode, W, H, veska::image_declared_size(mime, data)),
                                    &decoded, max_pixels))
        img = std::move(decoded);
    if (!img || img->width <= 0 || img->height <= 0) {
        *error = Wp_Error::Undecodable;
        return nullptr;
    }
    // The first frame of an animation.
    const int cols = img->frames > 0 ? std::max(img->cols, 1) : 1;
    // Frames lie in a grid, and the last row may be partly filled, hence the rounding up: 10
    // frames in 4 columns make 3 rows, so a 1200×900 sheet has 300×300 frames.
    const int rows = img->frames > 0 ? (img->frames + cols - 1) / cols : 1;
    const int w = img->width / cols, h = img->height / rows;
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(src);
        *error = Wp_Error::No_Memory;
        return nullptr;
    }
    unsigned char* px = cairo_image_surface_get_data(src);
    const int stride = cairo_image_surface_get_stride(src);
    for (int y = 0; y < h; ++y) {
        // Steps by the full sheet width although only w pixels are copied, which skips the other
        // frames in the row.
        const std::uint8_t* in = img->pixels.data() + (static_cast<std::size_t>(y) * img->width) * 4;
        auto* out = reinterpret_cast<std::uint32_t*>(px + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x, in += 4) {
            const std::uint32_t a = in[3];
            // Cairo's ARGB32 holds colour already multiplied by alpha: red 200 at alpha 128 is
            // stored as 100.
            const std::uint32_t r = in[0] * a / 255, g = in[1] * a / 255, b = in[2] * a / 255;
            out[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    // The pixels were written behind cairo's back, so it must be told before it draws from them.
    cairo_surface_mark_dirty(src);
    veska::image_destroy(&*img);

    cairo_surface_t* pic = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(W, 1), std::max(H, 1));
    if (cairo_surface_status(pic) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pic);
        cairo_surface_destroy(src);
        *error = Wp_Error::No_Memory;
        return nullptr;
    }
    cairo_t* cr = cairo_create(pic);
    // Black shows in the bars that fit and centre leave, and through transparent parts of the
    // picture.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const Wp_Placement at = wp_place(mode, W, H, w, h);
    // Translated before scaling, so that at.x and at.y count in output pixels.
    cairo_translate(cr, at.x, at.y);
    cairo_scale(cr, at.sx, at.sy);
    cairo_set_source_surface(cr, src, 0, 0);
    // Edge pixels are repeated outward; otherwise the scaling filter would blend the border with
    // transparency and leave a dark seam. The rectangle below keeps the repeated pixels out of the
    // bars.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(src);
    cairo_surface_flush(pic);
    return pic;
}

}  // namespace comp

// Opening any picture as a file document, and the file document's own rules.

#include <cerrno>
#include <cmath>
#include <cstring>

#include "apps/imagecore/files/file_doc.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/rows.hpp"

namespace imagecore {

// open_here judges a picture by the first limit and the PNG row reader by the second, so the two
// must agree.
static_assert(picture_pixel_limit == veska::image_pixels_max);

// Layers lie bottom first with each group after everything inside it, and a parent of -1 means the
// top level. Empty pixels or an empty mask are allowed and mean there are none.
bool file_doc_valid(const File_Doc& doc) {
    const auto [w, h] = doc.size;
    if (w < 1 || w > side_limit || h < 1 || h > side_limit || doc.layers.empty()) return false;
    const auto n = static_cast<std::int64_t>(doc.layers.size());
    const auto area = static_cast<std::size_t>(w * h);
    for (std::int64_t i = 0; i < n; ++i) {
        const File_Layer& l = doc.layers[std::size_t(i)];
        if (!l.pixels.empty() && l.pixels.size() != area * pixel_bytes(doc.format)) return false;
        if (!l.mask.empty() && l.mask.size() != area * 4) return false;
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(l.props.opacity >= 0 && l.props.opacity <= 1)) return false;
        if (l.parent < -1) return false;
        if (l.parent == -1) continue;
        if (l.parent <= i || l.parent >= n || doc.layers[std::size_t(l.parent)].kind != Layer_Kind::Group) return false;
        // A group's contents must be one unbroken run just below it. If layer 0 has parent 3 and
        // layer 1 has parent -1, the walk from layer 1 never meets 3 and the document is refused.
        for (std::int64_t j = i + 1; j < l.parent; ++j) {
            std::int64_t up = doc.layers[std::size_t(j)].parent;
            std::int64_t steps = 0;
            while (up != l.parent) {
                // Layers after i have not had their own parents checked yet, so the walk guards
                // its range itself, and the step count ends a loop of parents.
                if (up < 0 || up >= n || ++steps > n) return false;
                up = doc.layers[std::size_t(up)].parent;
            }
        }
    }
    return true;
}

// Assigning a fresh document also puts the size, format and active layer back to their defaults.
void file_doc_free(File_Doc& doc) {
    doc = File_Doc{};
}

namespace {

// The bit depth is byte 24 of a PNG: 8 bytes of signature, 8 of chunk length and type, then 4 each
// for width and height.
bool png_16_bit(std::span<const std::uint8_t> b) {
    return b.size() > 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[24] == 16;
}

// Gives four 16-bit samples a pixel in the machine's byte order, so a row of 100 pixels takes 800
// bytes. A failure is not final: picture_decode then tries the 8-bit decoder.
std::optional<Decoded> png_decode16(std::span<const std::uint8_t> bytes) {
    veska::Png_Rows rows;
    if (!veska::png_rows_begin(&rows, bytes, veska::image_pixels_max) || rows.depth != 16 || rows.colour == 3)
        return std::nullopt;
    Decoded d{.width = rows.width, .height = rows.height, .depth = 16};
    const auto row_bytes = std::size_t(rows.width) * 8;
    d.pixels.resize(row_bytes * std::size_t(rows.height));
    std::vector<std::uint16_t> row(std::size_t(rows.width) * 4);
    for (int y = 0; y < rows.height; ++y) {
        if (!veska::png_row16(&rows, row.data())) return std::nullopt;
        std::memcpy(d.pixels.data() + row_bytes * std::size_t(y), row.data(), row_bytes);
    }
    return d;
}

}  // namespace

// The result is four samples a pixel. Asking for 16 bits is only a wish: anything but a 16-bit PNG
// comes back with depth 8, so callers must look at the depth.
std::optional<Decoded> picture_decode(std::span<const std::uint8_t> bytes, int bits, std::int64_t max_w,
                                      std::int64_t max_h) {
    if (bytes.empty() || bytes.size() > open_file_limit) return std::nullopt;
    const std::string_view mime = veska::image_sniff(bytes);
    if (mime.empty()) return std::nullopt;
    // Refuses by the header before memory is spent on pixels. A format that declares no size
    // passes here and is measured after decoding.
    if (auto declared = veska::image_declared_size(mime, bytes)) {
        if (declared->width < 1 || declared->height < 1 || declared->width > max_w || declared->height > max_h)
            return std::nullopt;
    }
    if (bits == 16 && png_16_bit(bytes)) {
        if (auto d = png_decode16(bytes)) {
            if (d->width > max_w || d->height > max_h) return std::nullopt;
            return d;
        }
    }
    veska::Image img;
    if (!veska::picture_decode(mime, bytes, &img)) return std::nullopt;
    Decoded d{.width = img.width, .height = img.height, .depth = 8};
    const std::size_t n = std::size_t(img.width) * std::size_t(img.height) * 4;
    // The pixel count is proved here, which keeps the row copies below inside the decoded buffer.
    if (img.width < 1 || img.height < 1 || img.pixels.size() < n) return std::nullopt;
    // An animation's first frame is the top-left cell of its grid.
    if (img.frames > 1 && img.cols > 0) {
        const int fw = img.width / img.cols;
        // Rounded up so a part-filled last row counts: 10 frames in 4 columns make 3 rows.
        const int rows = (img.frames + img.cols - 1) / img.cols;
        const int fh = img.height / std::max(1, rows);
        if (fw < 1 || fh < 1 || fw > max_w || fh > max_h) return std::nullopt;
        d.width = fw, d.height = fh;
        d.pixels.resize(std::size_t(fw) * std::size_t(fh) * 4);
        // The source steps by the whole grid's width and the result by one frame's, so the rows
        // are copied one at a time.
        for (int y = 0; y < fh; ++y)
            std::memcpy(d.pixels.data() + std::size_t(y) * std::size_t(fw) * 4,
                        img.pixels.data() + std::size_t(y) * std::size_t(img.width) * 4, std::size_t(fw) * 4);
        return d;
    }
    if (img.width > max_w || img.height > max_h) return std::nullopt;
    d.pixels.assign(img.pixels.begin(), img.pixels.begin() + std::ptrdiff_t(n));
    return d;
}

// The result is reset first and filled only on success, so a failed open leaves an empty document.
// An archive keeps its layers through ora_read; any other picture becomes one layer.
Open_Error open_here(const std::string& path, File_Doc* out) {
    *out = File_Doc{};
    // A regular file only, opened without waiting: a FIFO put under the name is refused, not
    // waited on until the child's time runs out.
    auto read = files::read_file_bytes(path, open_file_limit);
    if (!read) return read.error().code == EFBIG ? Open_Error::Too_Big : Open_Error::Unreadable;
    Bytes bytes = std::move(*read);
    // These four bytes open a ZIP archive's first entry; ora_read then decides whether it is a
    // layered document.
    if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4)
        return ora_read(bytes, out);
    // The declared size is judged before anything is decoded: a picture past the limits is
    // too big, not unreadable.
    if (const std::string_view mime = veska::image_sniff(bytes); !mime.empty()) {
        if (auto declared = veska::image_declared_size(mime, bytes)) {
            const std::int64_t w = declared->width, h = declared->height;
            // The sides are tested before the products, which keeps the multiplications small.
            // Eight bytes a pixel is the cost at 16 bits, charged even to pictures that decode to
            // 8.
            if (w >= 1 && h >= 1 &&
                (w > side_limit || h > side_limit || w * h > picture_pixel_limit || w * h * 8 > pixel_budget))
                return Open_Error::Too_Big;
        }
    }
    auto decoded = picture_decode(bytes, 16, side_limit, side_limit);
    if (!decoded) return Open_Error::Not_A_Picture;
    // Repeated on the decoded size, for formats whose header gave none.
    if (decoded->width * decoded->height * 8 > pixel_budget) return Open_Error::Too_Big;
    // The profile is taken from the file's bytes, since the decoded samples no longer carry it,
    // and the samples are converted in place.
    if (auto profile = picdecode::icc_profile(bytes))
        to_srgb(decoded->pixels, decoded->width, decoded->height, decoded->depth, *profile);
    File_Doc doc;
    doc.size = {decoded->width, decoded->height};
    doc.format = decoded->depth == 16 ? gpu::Canvas_Format::RGBA16 : gpu::Canvas_Format::RGBA8;
    File_Layer layer;
    layer.props.name = "Background";
    layer.pixels = std::move(decoded->pixels);
    doc.layers.push_back(std::move(layer));
    doc.active = 0;
    *out = std::move(doc);
    return Open_Error::None;
}

}  // namespace imagecore

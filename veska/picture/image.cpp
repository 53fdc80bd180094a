/*
 * Keeps picture records and their buffers in order, from building a still picture out of raw or
 * decoded samples to freeing it. Destruction and move assignment both go through `image_destroy`,
 * so pixels marked secret are wiped before their memory is released. Animation frames are packed
 * into one sheet by begin, frame and end calls made in that order, with `Anim_Grid` carrying the
 * state between them. For JPEG orientation, the segment walk hands the Exif block to the TIFF
 * directory reader, and the number found selects the steps by which `image_orient` moves pixels.
 */
#include "veska/picture/image.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "sys/secret/secret.hpp"

namespace veska {

namespace {

// The last id handed out. Counting from 1 keeps 0 free to mean that a record has no id yet.
std::atomic<std::uint64_t> image_ids{0};

// With both sides within the limit of 2^20, width × height × 4 is at most 2^42, so the 64-bit size
// products below cannot overflow.
bool side_ok(std::int64_t side) { return side >= 1 && side <= image_side_max; }

Image still(int width, int height, std::vector<std::uint8_t> pixels) {
    Image img;
    img.width = width;
    img.height = height;
    img.pixels = std::move(pixels);
    img.version = 1;
    return img;
}

}  // namespace

Image::~Image() { image_destroy(this); }

// Moves every field of `from` into `to` and leaves `from` zeroed.
static void take(Image* to, Image* from) {
    to->width = std::exchange(from->width, 0);
    to->height = std::exchange(from->height, 0);
    // The buffer changes hands without being copied, so no second copy of secret pixels is left
    // behind.
    to->pixels = std::exchange(from->pixels, {});
    to->frames = std::exchange(from->frames, 0);
    to->cols = std::exchange(from->cols, 0);
    to->delays = std::exchange(from->delays, {});
    to->secret = std::exchange(from->secret, false);
    to->version = std::exchange(from->version, 0);
    // The identity follows the pixels; the emptied record would draw a new id if asked for one.
    to->id = std::exchange(from->id, 0);
    to->dirty = std::exchange(from->dirty, {});
    to->touched = std::exchange(from->touched, 0);
}

Image::Image(Image&& o) noexcept { take(this, &o); }

Image& Image::operator=(Image&& o) noexcept {
    // Without this test a self-assignment would destroy the pixels it is about to take. The old
    // content is destroyed before the take because assigning over the vector would free secret
    // pixels unwiped.
    if (this != &o) {
        image_destroy(this);
        take(this, &o);
    }
    return *this;
}

bool image_drawable(const Image& img) {
    return !img.pixels.empty() && side_ok(img.width) && side_ok(img.height) &&
           img.pixels.size() >= static_cast<std::uint64_t>(img.width) * static_cast<std::uint64_t>(img.height) * 4;
}

std::uint64_t image_id(Image* img) {
    if (img->id == 0) img->id = image_ids.fetch_add(1) + 1;
    return img->id;
}

std::optional<Image> image_from_rgba(int width, int height, std::span<const std::uint8_t> rgba) {
    if (!side_ok(width) || !side_ok(height)) return std::nullopt;
    std::uint64_t need = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    // A longer buffer is accepted and its tail ignored; a shorter one is refused.
    if (rgba.size() < need) return std::nullopt;
    return still(width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(need)));
}

std::optional<Image> image_from_decoded(const Decoded_Picture& d) {
    if (d.width <= 0 || d.height <= 0 || d.channels <= 0) return std::nullopt;
    std::uint64_t pixels = static_cast<std::uint64_t>(d.width) * static_cast<std::uint64_t>(d.height);
    if (pixels > static_cast<std::uint64_t>(image_pixels_max)) return std::nullopt;
    std::uint64_t bytes_per_sample = d.depth == 16 ? 2 : 1;
    // The pixel limit of 2^27 keeps this product within 64 bits even for the largest channel count
    // an int can hold.
    if (d.samples.size() < pixels * static_cast<std::uint64_t>(d.channels) * bytes_per_sample) return std::nullopt;
    std::vector<std::uint8_t> out(pixels * 4);
    auto sample = [&](std::uint64_t index) -> std::uint8_t {
        if (bytes_per_sample == 1) return d.samples[index];
        std::uint16_t v;
        // Copied bytewise because the span may start at an address not aligned for 16-bit reads.
        std::memcpy(&v, d.samples.data() + index * 2, 2);
        // The high byte is kept without rounding: 0x80FF becomes 0x80.
        return static_cast<std::uint8_t>(v >> 8);
    };
    const auto ch = static_cast<std::uint64_t>(d.channels);
    for (std::uint64_t p = 0; p < pixels; ++p) {
        std::uint64_t s = p * ch;
        std::uint8_t* o = &out[p * 4];
        switch (d.channels) {
            case 1: o[0] = o[1] = o[2] = sample(s), o[3] = 255; break;
            case 2: o[0] = o[1] = o[2] = sample(s), o[3] = sample(s + 1); break;
            case 3: o[0] = sample(s), o[1] = sample(s + 1), o[2] = sample(s + 2), o[3] = 255; break;
            // With more than four channels the first four are used, and the stride `ch` steps over
            // the rest.
            default:
                o[0] = sample(s), o[1] = sample(s + 1), o[2] = sample(s + 2), o[3] = sample(s + 3);
                break;
        }
    }
    return still(d.width, d.height, std::move(out));
}

void image_destroy(Image* img) {
    if (img->secret) secret::wipe(img->pixels.data(), img->pixels.size());
    // Swapping with a temporary gives the memory back at once, where clear() would keep the
    // capacity.
    std::vector<std::uint8_t>().swap(img->pixels);
    std::vector<std::uint16_t>().swap(img->delays);
    img->width = img->height = img->frames = img->cols = 0;
    img->secret = false;
    img->version = img->id = img->touched = 0;
    img->dirty = {};
}

// ---- frame grid ----

bool anim_grid_possible(int frame_w, int frame_h) {
    // Counts whole frames along each 4096 side: 2048 × 2048 gives 2 × 2 cells, while 2049 × 2049
    // gives one and fails. The tests for at least 1 come first so that no division is by zero.
    return frame_w >= 1 && frame_h >= 1 && frame_w <= 4096 && frame_h <= 4096 && (4096 / frame_w) * (4096 / frame_h) > 1;
}

// A refused begin leaves the grid reset with `cells` at 0, which `anim_grid_end` turns into an
// empty picture. Frames may be added only after a true result, since `cols` is used as a divisor
// there.
bool anim_grid_begin(Anim_Grid* g, int frame_w, int frame_h, int total) {
    *g = Anim_Grid{};
    if (!anim_grid_possible(frame_w, frame_h) || total < 1) return false;
    int max_cols = 4096 / frame_w, max_rows = 4096 / frame_h;
    int capacity = max_cols * max_rows;
    int cells = std::min(total, capacity);
    // The sheet is about square when cols² = frame_h × cells / frame_w, so n is that root rounded
    // up. Ten frames of 100 × 50 give l = 5 and n = 3: 3 columns and 4 rows, 300 × 200 pixels.
    std::int64_t l = (static_cast<std::int64_t>(frame_h) * cells) / frame_w;
    std::int64_t n = 1;
    if (l >= 2)
        while (n * n < l) ++n;
    int cols = static_cast<int>(std::min<std::int64_t>(n, max_cols));
    int rows = (cells + cols - 1) / cols;
    // Too many rows: fill the height and widen instead. Seven frames of 1000 × 1400 first get 3
    // columns and 3 rows, but only 2 rows fit, so they end as 4 columns and 2 rows.
    if (rows > max_rows) {
        rows = max_rows;
        cols = std::min(std::max((cells + max_rows - 1) / max_rows, 1), max_cols);
    }
    g->frame_w = frame_w;
    g->frame_h = frame_h;
    g->total = total;
    g->cols = cols;
    g->cells = cells;
    g->width = frame_w * cols;
    g->height = frame_h * rows;
    g->cell = 0;
    // The frame index that opens cell 1. Ten frames in four cells open cells at frames 0, 2, 5 and
    // 7; when all frames fit, each opens its own.
    g->next = total / cells;
    g->pending_ms = 0;
    g->pixels.assign(static_cast<std::size_t>(g->width) * static_cast<std::size_t>(g->height) * 4, 0);
    g->delays.assign(static_cast<std::size_t>(cells), 0);
    return true;
}

static std::uint16_t clamp_delay(int ms) { return static_cast<std::uint16_t>(std::clamp(ms, 20, 65535)); }

// Frames that open no cell are not copied, but their time still goes to the current cell, which
// keeps the total length of the animation. Indexes must arrive in order, because a cell opens only
// on an exact match with `next`.
void anim_grid_frame(Anim_Grid* g, int index, std::span<const std::uint8_t> rgba, int delay_ms) {
    bool copy = index >= 0;
    if (index > 0) {
        if (index != g->next || g->cell + 1 >= g->cells) {
            copy = false;
        } else {
            // The cell being left gets its summed time before the counter moves on. With ten 100
            // ms frames in four cells, cell 0 covers frames 0 and 1 and shows for 200 ms.
            g->delays[static_cast<std::size_t>(g->cell)] = clamp_delay(g->pending_ms);
            g->cell += 1;
            g->pending_ms = 0;
            g->next = static_cast<int>((static_cast<std::int64_t>(g->cell) + 1) * g->total / g->cells);
        }
    }
    if (copy) {
        const auto row_bytes = static_cast<std::size_t>(g->frame_w) * 4;
        const std::size_t x0 = static_cast<std::size_t>(g->cell % g->cols) * static_cast<std::size_t>(g->frame_w);
        const std::size_t y0 = static_cast<std::size_t>(g->cell / g->cols) * static_cast<std::size_t>(g->frame_h);
        for (int y = 0; y < g->frame_h; ++y) {
            std::size_t from = static_cast<std::size_t>(y) * row_bytes;
            // A short frame buffer leaves its missing rows transparent.
            if (from + row_bytes > rgba.size()) break;
            std::size_t to = ((y0 + static_cast<std::size_t>(y)) * static_cast<std::size_t>(g->width) + x0) * 4;
            std::memcpy(&g->pixels[to], rgba.data() + from, row_bytes);
        }
    }
    g->pending_ms += delay_ms > 0 ? delay_ms : 100;
}

Image anim_grid_end(Anim_Grid* g) {
    Image img;
    if (g->cells > 1) {
        // No later frame closes the last cell, so its delay is stored here.
        g->delays[static_cast<std::size_t>(g->cell)] = clamp_delay(g->pending_ms);
        img.width = g->width;
        img.height = g->height;
        img.pixels = std::move(g->pixels);
        img.delays = std::move(g->delays);
        img.frames = g->cells;
        img.cols = g->cols;
        img.version = 1;
    } else if (g->cells == 1) {
        // The sheet may be wider than its single frame: one 10 × 90 frame gets 3 columns. The
        // frame is therefore cut out row by row.
        const auto row_bytes = static_cast<std::size_t>(g->frame_w) * 4;
        std::vector<std::uint8_t> first(row_bytes * static_cast<std::size_t>(g->frame_h));
        for (int y = 0; y < g->frame_h; ++y)
            std::memcpy(&first[static_cast<std::size_t>(y) * row_bytes],
                        &g->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g->width) * 4], row_bytes);
        img = still(g->frame_w, g->frame_h, std::move(first));
    }
    *g = Anim_Grid{};
    return img;
}

// ---- EXIF orientation ----

namespace {

// Bounds-checked reads in the byte order of the TIFF header. A read past the end returns false and
// leaves `*v` alone.
struct Tiff {
    std::span<const std::uint8_t> d;
    bool little;
    bool u16(std::size_t at, std::uint32_t* v) const {
        if (at + 2 > d.size()) return false;
        *v = little ? d[at] | d[at + 1] << 8 : d[at] << 8 | d[at + 1];
        return true;
    }
    bool u32(std::size_t at, std::uint32_t* v) const {
        if (at + 4 > d.size()) return false;
        *v = little ? d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24
                    : static_cast<std::uint32_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
        return true;
    }
};

}  // namespace

std::optional<int> exif_orientation(std::span<const std::uint8_t> exif) {
    if (exif.size() < 8) return std::nullopt;
    Tiff t{exif, false};
    if (exif[0] == 'I' && exif[1] == 'I') t.little = true;
    else if (!(exif[0] == 'M' && exif[1] == 'M')) return std::nullopt;
    std::uint32_t magic = 0, ifd = 0, count = 0;
    // An offset below 8 would point back into the header itself.
    if (!t.u16(2, &magic) || magic != 42 || !t.u32(4, &ifd) || ifd < 8) return std::nullopt;
    if (!t.u16(ifd, &count)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow a 2-byte count, so a directory at 8 has its first entry at
        // 10. The sum is 64-bit because a large `ifd` could wrap 32 bits.
        std::uint64_t at = static_cast<std::uint64_t>(ifd) + 2 + static_cast<std::uint64_t>(i) * 12;
        if (at + 12 > exif.size()) break;
        std::uint32_t tag = 0, type = 0, value = 0;
        t.u16(static_cast<std::size_t>(at), &tag);
        if (tag != 274) continue;
        t.u16(static_cast<std::size_t>(at) + 2, &type);
        // A 16-bit value sits in the first two bytes of the 4-byte value field in either byte
        // order.
        t.u16(static_cast<std::size_t>(at) + 8, &value);
        if (type == 3 && value >= 1 && value <= 8) return static_cast<int>(value);
        return std::nullopt;
    }
    return std::nullopt;
}

int jpeg_orientation(std::span<const std::uint8_t> d) {
    // The walk begins after the two-byte start marker, which the caller must have recognised.
    // Anything that stops it yields 1, the upright orientation.
    std::size_t p = 2;
    while (p + 4 <= d.size()) {
        if (d[p] != 0xFF) return 1;
        std::uint8_t m = d[p + 1];
        // These markers stand alone, with no length field to skip by.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            p += 2;
            continue;
        }
        // A fill byte before the marker proper; step one byte and look again.
        if (m == 0xFF) {
            p += 1;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return 1;
        std::size_t len = static_cast<std::size_t>(d[p + 2]) << 8 | d[p + 3];
        // The length includes its own two bytes, so a value below 2 would make `len - 2` wrap.
        if (len <= 1 || p + 2 + len > d.size()) return 1;
        std::span<const std::uint8_t> seg = d.subspan(p + 4, len - 2);
        static constexpr std::uint8_t exif_magic[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (m == 0xE1 && seg.size() >= 14 && std::memcmp(seg.data(), exif_magic, 6) == 0) {
            // An Exif block without a usable orientation does not end the search.
            if (auto o = exif_orientation(seg.subspan(6))) return *o;
        }
        p += 2 + len;
    }
    return 1;
}

// For orientation 6 and a 3 × 2 picture the steps are {1, 2, -1}: pixel (0, 0) goes to index 1,
// the top right of the 2-wide result, and (2, 1) to 1 + 4 - 1 = 4, the bottom left.
Orientation_Steps orientation_steps(int o, int w, int h) {
    const std::int64_t W = w, H = h;
    switch (o) {
        case 2:
            return {W - 1, -1, W};
        case 3:
            return {(H - 1) * W + W - 1, -1, -W};
        case 4:
            return {(H - 1) * W, 1, -W};
        case 5:
            return {0, H, 1};
        case 6:
            return {H - 1, H, -1};
        case 7:
            return {(W - 1) * H + H - 1, -H, -1};
        case 8:
            return {(W - 1) * H, -H, 1};
        default:
            return {0, 1, W};
    }
}

void image_orient(Image* img, int o) {
    // Animations are left alone, since turning the whole sheet would move the frames out of their
    // cells.
    if (o < 2 || o > 8 || img->frames >= 2 || !image_drawable(*img)) return;
    const int W = img->width, H = img->height;
    const Orientation_Steps steps = orientation_steps(o, W, H);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4);
    const std::uint8_t* from = img->pixels.data();
    for (int y = 0; y < H; ++y) {
        std::int64_t to = steps.first + y * steps.down;
        for (int x = 0; x < W; ++x, to += steps.across, from += 4)
            std::memcpy(&out[static_cast<std::size_t>(to) * 4], from, 4);
    }
    // Must come before the assignment, which releases the old buffer.
    if (img->secret) secret::wipe(img->pixels.data(), img->pixels.size());
    img->pixels = std::move(out);
    if (o >= 5) std::swap(img->width, img->height);
}

}  // namespace veska

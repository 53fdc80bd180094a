// Fuzz drivers of the picture readers: the hub (by sniffing, as downloads and attachments
// arrive), its decoding at a size asked (PNG and QOI row by row), the PNG rows' inflater
// beside zlib's, the GIF, ICO, XPM and WebP decoders on their own, progressive JPEG at a size,
// and SVG documents.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "testkit/fuzz.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/image_xpm.hpp"
#include "veska/picture/inflate.hpp"
#include "veska/picture/sized.hpp"
#include "veska/picture/svg/svg.hpp"

using namespace veska;
using namespace std::literals;

namespace {

using Input = std::span<const std::uint8_t>;

// Pictures big enough for every format's paths, small enough to keep each input quick: an
// SVG drawing may paint its canvas five hundred times over.
constexpr std::int64_t fuzz_pixels = std::int64_t{1} << 16;

void check(const Image& img) {
    if (img.pixels.empty()) return;
    if (!image_drawable(img)) std::abort();
}

void hub(Input in) {
    if (auto img = image_load(in, fuzz_pixels)) check(*img);
    // TGA has no signature to sniff without its footer.
    if (in.size() >= 18 && (in[2] & ~8) >= 1 && (in[2] & ~8) <= 3) {
        Image img;
        if (picture_decode("image/x-tga", in, &img, fuzz_pixels)) check(img);
    }
}

// Pictures of up to 2048 × 2048 shown at an icon's size: the rows shrunk as they come.
void sized(Input in) {
    Image img;
    if (picture_decode_sized(image_sniff(in), in, 64, &img, std::int64_t{1} << 22)) check(img);
}

// A zlib stream after one byte that chooses the sizes of the pieces asked for and of the
// parts the input comes in. The inflater must hand out the bytes zlib's inflate gives for
// the same deflate data, up to the last whole piece before zlib stops (bad data, the
// stream's end), and nothing for a header zlib would refuse; the structural check must
// find a stream zlib inflates whole sound for its size.
void inflate_beside_zlib(Input in) {
    if (in.size() < 2) return;
    const std::size_t piece = 1 + std::size_t{in[0]} * 37;
    struct Parts {
        Input stream;
        std::size_t at, part;
    } parts{in.subspan(1), 0, std::size_t{1} + (in[0] & 15u) * 101};
    const Input stream = parts.stream;
    constexpr std::size_t most = 1 << 20;
    std::vector<std::uint8_t> peer(most);
    std::size_t peer_size = 0, trailer = 0;
    bool ended = false;
    if (stream.size() > 2) {
        z_stream zs{};
        if (inflateInit2(&zs, -15) != Z_OK) std::abort();
        zs.next_in = const_cast<Bytef*>(stream.data() + 2);
        zs.avail_in = static_cast<uInt>(stream.size() - 2);
        zs.next_out = peer.data();
        zs.avail_out = most;
        int r = Z_OK;
        while (zs.avail_out > 0 && (r = inflate(&zs, Z_NO_FLUSH)) == Z_OK) {
        }
        peer_size = zs.total_out;
        ended = r == Z_STREAM_END;
        trailer = zs.avail_in;
        inflateEnd(&zs);
    }
    const bool header = stream.size() >= 2 && (stream[0] & 0x0F) == 8 && (stream[0] >> 4) <= 7 &&
                        (stream[1] & 0x20) == 0 && (stream[0] * 256u + stream[1]) % 31 == 0;
    // A stream zlib inflates to its end, its checksum's four bytes after it, is sound for
    // the size it inflates to and for no other (the PNG check walks it without inflating).
    if (header && ended && trailer >= 4 &&
        (!zlib_sound(stream, peer_size) || zlib_sound(stream, peer_size + 1) ||
         (peer_size > 0 && zlib_sound(stream, peer_size - 1))))
        std::abort();
    auto more = [](void* context, const std::uint8_t** begin, const std::uint8_t** end) {
        auto* p = static_cast<Parts*>(context);
        if (p->at >= p->stream.size()) return false;
        const std::size_t n = std::min(p->part, p->stream.size() - p->at);
        *begin = p->stream.data() + p->at;
        *end = *begin + n;
        p->at += n;
        return true;
    };
    Inflate s;
    parts.at = std::min(parts.part, stream.size());
    inflate_begin(&s, stream.first(parts.at), piece, more, &parts);
    std::size_t got = 0;
    for (; got + piece <= most; got += piece) {
        const std::uint8_t* p = inflate_next(&s, piece);
        if (!p) break;
        if (got + piece > peer_size || std::memcmp(p, peer.data() + got, piece) != 0) std::abort();
    }
    if (got != (header ? std::min(peer_size, most) / piece * piece : 0)) std::abort();
}

// JPEG on its own, with room for pictures of many blocks and scans.
void jpeg(Input in) {
    Image img;
    if (picture_decode("image/jpeg", in, &img, std::int64_t{1} << 22)) check(img);
}

// Progressive JPEG asked at a size, through the toolkit's own decoder a row of MCUs at a time:
// pictures of up to 2048 × 2048 at an icon's size.
void jpeg_sized(Input in) {
    Image img;
    if (picture_decode_sized("image/jpeg", in, 64, &img, std::int64_t{1} << 22)) check(img);
}

// Screens up to 4096 × 4096, for the shapes of animation grids and many-frame files.
void gif(Input in) {
    if (auto img = gif_decode(in, std::int64_t{1} << 24)) check(*img);
}

// Canvases up to 1024 × 1024, so animations of many frames fit.
void webp(Input in) {
    Image img;
    if (picture_decode("image/webp", in, &img, std::int64_t{1} << 20)) check(img);
}

void ico(Input in) {
    if (auto img = ico_load(in, fuzz_pixels)) check(*img);
}

void xpm(Input in) {
    if (auto img = image_load_xpm(in)) check(*img);
}

void svg(Input in) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    (void)svg_size(text);
    Svg_Colors colors;
    Svg_Usage usage;
    if (auto img = svg_render(text, 48, 48, &colors, &usage)) check(*img);
}

constexpr std::string_view picture_tokens[] = {
    "IHDR",     "IDAT",     "IEND",     "PLTE",       "tRNS",   "\xFF\xD8\xFF",
    "\xFF\xC0", "\xFF\xDA", "\xFF\xD9", "Exif\0\0"sv, "GIF89a", "\x21\xF9\x04",
    "\x2C",     "BM",       "qoif",     "P6\n",       "255\n",  "TRUEVISION-XFILE.\0"sv};
constexpr std::string_view jpeg_tokens[] = {"\xFF\xD8",
                                            "\xFF\xC0\x00\x11"sv,
                                            "\xFF\xC2\x00\x11"sv,
                                            "\xFF\xC4",
                                            "\xFF\xDA\x00\x08"sv,
                                            "\xFF\xDD\x00\x04"sv,
                                            "\xFF\xD0",
                                            "\xFF\xD9",
                                            "\xFF\xFF",
                                            "\x11",
                                            "\x22"};
constexpr std::string_view gif_tokens[] = {
    "\x21\xF9\x04\x0C", "\x21\xF9\x04\x08", "\x21\xFF\x0BNETSCAPE2.0", "\x2C", "\x00"sv, "\x3B", "\xFF", "\x80"};
constexpr std::string_view webp_tokens[] = {"RIFF", "WEBP", "VP8L", "VP8X",     "VP8 ",
                                            "ALPH", "ANMF", "\x2F", "\xFF\xFF", "\x02"};
constexpr std::string_view xpm_tokens[] = {"\"", "/*", "*/", " c ", " m ", "None", "#FFFFFF", "gray50", ",\n"};
constexpr std::string_view svg_tokens[] = {
    "<g>",
    "</g>",
    "<g transform='scale(1e9)'>",
    "<use href='#a'/>",
    "id='a'",
    "<style>",
    "</style>",
    "g g g ",
    " > ",
    "{fill:red}",
    "<path d='M0 0L1 1Z'/>",
    "<rect width='10' height='10'/>",
    "<circle r='5'/>",
    "<linearGradient id='a'><stop offset='0'/><stop offset='1' stop-color='red'/></linearGradient>",
    "<filter id='f'><feGaussianBlur stdDeviation='50'/></filter>",
    "filter='url(#f)'",
    "mask='url(#a)'",
    "clip-path='url(#a)'",
    "<pattern id='a' width='1' height='1'>",
    "<text>x</text>",
    "stroke-dasharray='0.001'",
    "&a;",
    "<!ENTITY a '",
    "opacity='0.5'",
    "class='ColorScheme-Text'",
    "viewBox='0 0 1e-9 1e-9'"};

}  // namespace

TEST(Fuzz, Picture) {
    auto r = testkit::fuzz({.name = "picture",
                            .folder = "veska/picture/fuzz",
                            .run = hub,
                            .tokens = picture_tokens,
                            .cpu_limit = std::chrono::seconds(3)});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, PictureSized) {
    auto r = testkit::fuzz({.name = "sized",
                            .folder = "veska/picture/fuzz",
                            .run = sized,
                            .tokens = picture_tokens,
                            .cpu_limit = std::chrono::seconds(3)});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Inflate) {
    auto r = testkit::fuzz({.name = "inflate", .folder = "veska/picture/fuzz", .run = inflate_beside_zlib});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Jpeg) {
    auto r = testkit::fuzz({.name = "jpeg", .folder = "veska/picture/fuzz", .run = jpeg, .tokens = jpeg_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, JpegSized) {
    auto r =
        testkit::fuzz({.name = "jpeg_sized", .folder = "veska/picture/fuzz", .run = jpeg_sized, .tokens = jpeg_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Gif) {
    auto r = testkit::fuzz({.name = "gif", .folder = "veska/picture/fuzz", .run = gif, .tokens = gif_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Webp) {
    auto r = testkit::fuzz({.name = "webp", .folder = "veska/picture/fuzz", .run = webp, .tokens = webp_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Ico) {
    auto r = testkit::fuzz({.name = "ico", .folder = "veska/picture/fuzz", .run = ico});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Xpm) {
    auto r = testkit::fuzz({.name = "xpm", .folder = "veska/picture/fuzz", .run = xpm, .tokens = xpm_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Svg) {
    auto r = testkit::fuzz({.name = "svg",
                            .folder = "veska/picture/fuzz",
                            .run = svg,
                            .tokens = svg_tokens,
                            .cpu_limit = std::chrono::seconds(3)});
    EXPECT_TRUE(r.ok) << r.failure;
}

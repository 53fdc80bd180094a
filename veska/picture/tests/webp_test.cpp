// WebP: pictures made by libwebp's encoders decode to exactly what its own decoders give;
// hand-made bitstreams for the refusals and the corners of the prefix codes.
#include <gtest/gtest.h>

#include <cstring>
#include <format>
#include <fstream>

#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/image_webp.hpp"
#include "veska/picture/tests/made.hpp"
#include "veska/picture/tests/oracles.hpp"

using namespace veska;

namespace {

using namespace picture_test;

void tool(const std::vector<std::string>& argv) {
    auto r = testkit::run(argv, {}, std::chrono::seconds(120));
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.output;
}

// The RGBA samples of a PAM file as dwebp and anim_dump write it.
struct Pam {
    int width = 0, height = 0;
    Bytes rgba;
};
Pam read_pam(const std::filesystem::path& p) {
    Bytes b = slurp(p);
    std::string text(b.begin(), b.end());
    Pam out;
    const auto end = text.find("ENDHDR\n");
    if (end == std::string::npos) return out;
    std::sscanf(text.c_str() + text.find("WIDTH"), "WIDTH %d", &out.width);
    std::sscanf(text.c_str() + text.find("HEIGHT"), "HEIGHT %d", &out.height);
    out.rgba.assign(b.begin() + static_cast<std::ptrdiff_t>(end + 7), b.end());
    return out;
}

Bytes cell(const Image& img, int k, int fw, int fh) {
    Bytes out;
    const int cx = (k % img.cols) * fw, cy = (k / img.cols) * fh;
    for (int y = 0; y < fh; ++y) {
        auto at =
            (static_cast<std::size_t>(cy + y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(cx)) * 4;
        out.insert(out.end(), img.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                   img.pixels.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(fw) * 4));
    }
    return out;
}

// Pixels that differ in any byte; with `visible`, fully transparent pixels are equal
// whatever colour they hold (a frame copied onto the canvas keeps the colour under its
// transparent pixels, which libwebp's animation decoder clears).
std::size_t differing_pixels(const Bytes& a, const Bytes& b, bool visible = false) {
    if (a.size() != b.size()) return SIZE_MAX;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        n += std::memcmp(&a[i], &b[i], 4) != 0 && !(visible && a[i + 3] == 0 && b[i + 3] == 0);
    return n;
}

}  // namespace

TEST(Webp, LosslessMatchesDwebp) {
    testkit::Temp_Dir dir;
    struct Case {
        const char* name;
        std::vector<std::string> source;  // magick arguments before the output file
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"plasma", {"-size", "37x23", "plasma:", "-seed", "3"}, {"-z", "9"}},
        {"plasma_fast", {"-size", "37x23", "plasma:"}, {"-z", "0"}},
        {"alpha", {"-size", "41x29", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.1)"}, {"-z", "6", "-exact"}},
        {"two_colours", {"-size", "9x5", "pattern:checkerboard"}, {"-z", "9"}},
        {"twelve_colours", {"-size", "33x17", "plasma:", "-colors", "12"}, {"-z", "9"}},
        {"many_colours", {"-size", "19x21", "plasma:", "-colors", "40"}, {"-z", "5"}},
        {"one_pixel", {"-size", "1x1", "xc:rgba(10,20,30,0.5)"}, {"-exact"}},
        {"wide", {"-size", "301x7", "gradient:yellow-navy", "-swirl", "90"}, {"-z", "9"}},
        {"big", {"-size", "257x211", "plasma:", "-blur", "0x1"}, {"-z", "9"}},
        {"near", {"-size", "64x48", "plasma:"}, {"-near_lossless", "40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = (dir.path / (std::string(c.name) + ".png")).string();
        const std::string webp = (dir.path / (std::string(c.name) + ".webp")).string();
        const std::string pam = (dir.path / (std::string(c.name) + ".pam")).string();
        std::vector<std::string> make{"magick"};
        make.insert(make.end(), c.source.begin(), c.source.end());
        make.push_back(png);
        tool(make);
        std::vector<std::string> enc{"cwebp", "-quiet", "-lossless"};
        enc.insert(enc.end(), c.options.begin(), c.options.end());
        enc.insert(enc.end(), {png, "-o", webp});
        tool(enc);
        tool({"dwebp", "-quiet", webp, "-pam", "-o", pam});
        const Pam want = read_pam(pam);
        const Bytes file = slurp(webp);
        auto img = image_load(file);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, want.width);
        EXPECT_EQ(img->height, want.height);
        EXPECT_EQ(img->frames, 0);
        EXPECT_EQ(differing_pixels(img->pixels, want.rgba), 0u);
    }
}

TEST(Webp, LosslessHeaderRefusals) {
    struct Case {
        const char* name;
        int w, h, version;
        bool ok;
    };
    for (const Case& c : {Case{"plain", 3, 2, 0, true}, Case{"version 1", 3, 2, 1, false},
                          Case{"2^27 + one row", 16384, 8193, 0, false}}) {
        SCOPED_TRACE(c.name);
        Bit_Writer b = vp8l_header(c.w, c.h, c.version);
        b.put(0, 1);  // no transform
        solid_codes(b, 0x80112233);
        Webp_Pixels px;
        EXPECT_EQ(vp8l_decode_frame(b.out, &px), c.ok);
        if (c.ok) {
            ASSERT_EQ(px.rgba.size(), 3u * 2 * 4);
            EXPECT_EQ((Bytes{px.rgba.begin(), px.rgba.begin() + 4}), (Bytes{0x11, 0x22, 0x33, 0x80}));
        }
    }
    // Payloads of 4 bytes or fewer, or without the signature, are not lossless frames.
    Webp_Pixels px;
    EXPECT_FALSE(vp8l_decode_frame(Bytes{0x2F, 0, 0, 0}, &px));
    Bit_Writer b = vp8l_header(1, 1);
    b.put(0, 1);
    solid_codes(b, 0xFF000000);
    b.out[0] = 0x2E;
    EXPECT_FALSE(vp8l_decode_frame(b.out, &px));
}

TEST(Webp, RepeatedTransformIsRefused) {
    Bit_Writer b = vp8l_header(2, 2);
    b.put(1, 1), b.put(2, 2);  // subtract green
    b.put(1, 1), b.put(2, 2);  // and again
    b.put(0, 1);
    solid_codes(b, 0xFF000000);
    Webp_Pixels px;
    EXPECT_FALSE(vp8l_decode_frame(b.out, &px));
}

TEST(Webp, BackwardReferencesStayInsideTheImage) {
    // A 4 × 1 image: a literal, then a reference of length 1 at distance code `code`.
    auto stream = [](int distance_symbol, int length_symbol) {
        Bit_Writer b = vp8l_header(4, 1);
        b.put(0, 1), b.put(0, 1), b.put(0, 1);  // no transform, cache or meta codes
        // Green: symbols 7 (the 0 bit) and the length symbol (the 1 bit).
        b.two_symbols(280, 7, length_symbol);
        b.one_symbol(0), b.one_symbol(0), b.one_symbol(255);
        b.one_symbol(distance_symbol);
        b.put(0, 1);  // literal 7
        b.put(1, 1);  // the reference (no extra bits for length symbols below 260)
        return b;
    };
    Webp_Pixels px;
    // Distance symbol 1 is code 2, (1, 0): one word back; length symbol 258 is 3 words.
    Bit_Writer ok = stream(1, 256 + 2);
    ASSERT_TRUE(vp8l_decode_frame(ok.out, &px));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(px.rgba[static_cast<std::size_t>(k) * 4 + 1], 7) << k;
    // Length 4 runs one word past the end.
    EXPECT_FALSE(vp8l_decode_frame(stream(1, 256 + 3).out, &px));
    // Distance symbol 3 gives code 4, (-1, 1): three words back from word 1.
    EXPECT_FALSE(vp8l_decode_frame(stream(3, 256 + 0).out, &px));
}

TEST(Webp, PrefixTables) {
    // Lengths 1, 2, …, 14, 15, 15: a complete code reaching the longest length.
    std::vector<std::uint8_t> lengths;
    for (int l = 1; l <= 15; ++l) lengths.push_back(static_cast<std::uint8_t>(l));
    lengths.push_back(15);
    std::vector<std::uint16_t> table(4096);
    int size = 0, root = 0;
    ASSERT_TRUE(vp8l_build_table(lengths, table.data(), 4096, &size, &root));
    EXPECT_EQ(root, 8);
    table.resize(static_cast<std::size_t>(size));
    // Canonical codes: symbol s (< 15) is s ones then a zero; 15 is fifteen ones.
    for (int s = 0; s < 16; ++s) {
        Bit_Writer b;
        const int len = lengths[static_cast<std::size_t>(s)];
        for (int k = 0; k < len; ++k) b.put(k < s ? 1 : 0, 1);
        b.put(0, 32);
        Vp8l_Reader r;
        r.data = b.out;
        EXPECT_EQ(vp8l_read_symbol(&r, table, {0, (1u << root) - 1}), s);
        EXPECT_EQ((r.pos + r.overread) * 8 - static_cast<std::size_t>(r.bit_count), static_cast<std::size_t>(len)) << s;
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> lengths;
        bool ok;
        int size;
    };
    const Case cases[] = {
        {"incomplete", {1, 2, 3}, false, 0},    {"over-subscribed", {1, 1, 1}, false, 0},
        {"no symbol", {0, 0, 0}, false, 0},     {"one symbol of any length", {0, 0, 9}, true, 1},
        {"complete", {2, 2, 2, 3, 3}, true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint16_t t[4096];
        EXPECT_EQ(vp8l_build_table(c.lengths, t, 4096, &size, &root), c.ok);
        EXPECT_EQ(size, c.size);
    }
}

TEST(Webp, CacheFieldAndSimpleCodes) {
    struct Case {
        const char* name;
        std::uint32_t bits;
        bool ok;
    };
    for (const Case& c :
         {Case{"none", 0, true}, Case{"11", 11 << 1 | 1, true}, Case{"0", 1, false}, Case{"12", 12 << 1 | 1, false}}) {
        SCOPED_TRACE(c.name);
        Bit_Writer b;
        b.put(c.bits, c.bits ? 5 : 1);
        b.put(0, 32);
        Vp8l_Reader r;
        r.data = b.out;
        Vp8l_Codes codes;
        EXPECT_EQ(vp8l_read_cache_bits(&r, &codes), c.ok);
    }
    // A distance code whose only symbol lies outside its alphabet has no symbol at all;
    // with a second symbol inside it, it is a code of one symbol.
    auto stream = [](bool second) {
        Bit_Writer b = vp8l_header(1, 1);
        b.put(0, 3);
        b.one_symbol(0), b.one_symbol(0), b.one_symbol(0), b.one_symbol(255);
        b.put(1, 1), b.put(second, 1), b.put(1, 1), b.put(200, 8);
        if (second) b.put(5, 8);
        return b;
    };
    Webp_Pixels px;
    EXPECT_FALSE(vp8l_decode_frame(stream(false).out, &px));
    EXPECT_TRUE(vp8l_decode_frame(stream(true).out, &px));
}

TEST(Webp, ContainerSizesAndChunks) {
    Bit_Writer b = vp8l_header(2, 1);
    b.put(0, 1);
    solid_codes(b, 0xFF0000FF);
    Bytes file = riff("VP8L", b.out);
    ASSERT_TRUE(webp_decode(file));
    // A RIFF size larger than the file is cut to the file; one of 4 leaves no chunk.
    Bytes big = file;
    big[4] = big[5] = big[6] = 0xFF;
    EXPECT_TRUE(webp_decode(big));
    Bytes small = file;
    small[4] = 4, small[5] = small[6] = small[7] = 0;
    EXPECT_FALSE(webp_decode(small));
    // An odd-sized last chunk without its pad byte is still read.
    if (b.out.size() % 2 == 1) {
        Bytes unpadded(file.begin(), file.end() - 1);
        EXPECT_TRUE(webp_decode(unpadded));
    }
    // A chunk running past the data is not.
    Bytes cut(file.begin(), file.end() - 3);
    EXPECT_FALSE(webp_decode(cut));
    // The hub refuses a canvas above the caller's limit before decoding.
    Image img;
    EXPECT_TRUE(picture_decode("image/webp", file, &img, 2));
    EXPECT_FALSE(picture_decode("image/webp", file, &img, 1));
}

TEST(Webp, AnimationsMatchLibwebp) {
    testkit::Temp_Dir dir;
    auto path = [&](const std::string& name) { return (dir.path / name).string(); };
    // Frames of different sizes with transparency, so blending, disposal and offsets count.
    tool({"magick", "-size", "40x30", "gradient:red-blue", path("f0.png")});
    tool({"magick", "-size", "40x30", "xc:none", "-fill", "rgba(0,255,0,0.5)", "-draw", "rectangle 5,5 30,20",
          path("f1.png")});
    tool({"magick", "-size", "40x30", "xc:none", "-fill", "yellow", "-draw", "circle 20,15 20,5", path("f2.png")});
    tool({"magick", "-size", "40x30", "plasma:", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
          path("f3.png")});
    // The last two frames are lossy, one of them with an alpha plane.
    tool({"img2webp", "-loop", "0", "-lossless", "-d", "70", path("f0.png"), "-d", "50", path("f1.png"), path("f2.png"),
          "-lossy", "-q", "70", path("f3.png"), path("f1.png"), "-o", path("a.webp")});
    tool({"anim_dump", "-folder", dir.path.string(), "-pam", path("a.webp")});
    auto img = webp_decode(slurp(path("a.webp")));
    ASSERT_TRUE(img);
    int frames = 0;
    while (std::filesystem::exists(dir.path / ("dump_000" + std::to_string(frames) + ".pam"))) ++frames;
    ASSERT_EQ(img->frames, frames);
    for (int k = 0; k < img->frames; ++k) {
        const Pam want = read_pam(dir.path / ("dump_000" + std::to_string(k) + ".pam"));
        EXPECT_EQ(differing_pixels(cell(*img, k, 40, 30), want.rgba, true), 0u) << "frame " << k;
    }
    EXPECT_EQ(img->delays[0], 70);
}

// Each frame is composed on the canvas as its rows are decoded: stepping an animation of lossy
// frames as large as the canvas holds the canvas and the decoder's rows, not a second canvas.
TEST(Webp, SteppedLossyFramesAreComposedWithoutASecondCanvas) {
    testkit::Temp_Dir dir;
    auto path = [&](const std::string& name) { return (dir.path / name).string(); };
    constexpr int side = 1024;
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    tool({"magick", "-size", size, "gradient:red-blue", path("f0.png")});
    tool({"magick", "-size", size, "gradient:green-yellow", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
          path("f1.png")});
    tool({"magick", "-size", size, "gradient:navy-white", path("f2.png")});
    // The second frame has an alpha plane and is blended on the first.
    tool({"img2webp", "-loop", "0", "-lossy", "-q", "50", path("f0.png"), path("f1.png"), path("f2.png"), "-o",
          path("a.webp")});
    tool({"anim_dump", "-folder", dir.path.string(), "-pam", path("a.webp")});
    const Bytes data = slurp(path("a.webp"));
    Frame_Steps s;
    ASSERT_TRUE(frames_begin(&s, data));
    ASSERT_EQ(s.width, side);
    const std::int64_t canvas = std::int64_t{side} * side * 4;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        int delay = 0;
        bool stepped = false;
        auto cost = testkit::cost_of([&] { stepped = frames_step(&s, &delay); });
        ASSERT_TRUE(stepped);
        if (testkit::heap_meter_available()) {
            EXPECT_LT(cost.peak_bytes, (k == 0 ? canvas : 0) + canvas / 2);
        }
        const Pam want = read_pam(dir.path / ("dump_000" + std::to_string(k) + ".pam"));
        EXPECT_EQ(differing_pixels(s.canvas, want.rgba, true), 0u);
    }
}

TEST(Webp, DamagedAnimationKeepsItsFirstFrames) {
    testkit::Temp_Dir dir;
    std::vector<std::string> argv{"img2webp", "-lossless", "-d", "40"};
    for (int k = 0; k < 10; ++k) {
        const std::string png = (dir.path / ("f" + std::to_string(k) + ".png")).string();
        tool({"magick", "-size", "12x10", "xc:rgb(" + std::to_string(k * 20) + ",0,0)", png});
        argv.push_back(png);
    }
    const std::string file = (dir.path / "a.webp").string();
    argv.insert(argv.end(), {"-o", file});
    tool(argv);
    Bytes data = slurp(file);
    auto whole = webp_decode(data);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->frames, 10);
    // Break the lossless signature of the fourth frame, then of the first.
    auto frame_at = [&](int n) -> std::size_t {
        const Webp_Bytes area = Webp_Bytes(data).subspan(12);
        std::size_t pos = 0;
        Webp_Chunk c;
        int seen = 0;
        while (webp_chunk(area, &pos, &c))
            if (std::memcmp(c.id.data(), "ANMF", 4) == 0 && seen++ == n)
                return static_cast<std::size_t>(c.payload.data() - data.data()) + 16 + 8;
        return 0;
    };
    const std::size_t fourth = frame_at(3);
    ASSERT_NE(fourth, 0u);
    ASSERT_EQ(data[fourth], 0x2F);
    data[fourth] = 0;
    auto cut = webp_decode(data);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->frames, 3);
    EXPECT_EQ(cut->delays.size(), 3u);
    data[frame_at(0)] = 0;
    EXPECT_FALSE(webp_decode(data));
}

// Lossy frames damaged where it changes what the coefficients become, decoded as libwebp's
// animation decoder does: a token partition whose first byte is 0xFF (which no encoder writes,
// so that the decoder's value is past its range from the first decision on) and bytes changed
// inside a partition, which make coefficients whose inverse transform passes 16 bits. Each
// damaged copy is stepped frame by frame beside anim_dump's frames.
TEST(Webp, DamagedLossyFramesDecodeAsLibwebpDoes) {
    testkit::Temp_Dir dir;
    auto path = [&](const std::string& name) { return (dir.path / name).string(); };
    std::vector<std::string> argv{"img2webp", "-loop", "0", "-lossy", "-q", "40", "-d", "50"};
    for (int k = 0; k < 3; ++k) {
        const std::string png = path("f" + std::to_string(k) + ".png");
        tool({"magick", "-seed", std::to_string(7 + k), "-size", "64x48",
              k == 1 ? "gradient:red-blue" : "plasma:", png});
        argv.push_back(png);
    }
    argv.insert(argv.end(), {"-o", path("base.webp")});
    tool(argv);
    const Bytes base = slurp(path("base.webp"));
    // Where each frame's token partition starts, and its end.
    struct Partition {
        std::size_t start, end;
    };
    std::vector<Partition> parts;
    {
        const Webp_Bytes area = Webp_Bytes(base).subspan(12);
        std::size_t pos = 0;
        Webp_Chunk c;
        while (webp_chunk(area, &pos, &c)) {
            if (std::memcmp(c.id.data(), "ANMF", 4) != 0 || c.payload.size() < 16 + 8 + 10) continue;
            const Webp_Bytes frame = c.payload.subspan(16);
            std::size_t at = 0;
            Webp_Chunk image;
            while (webp_chunk(frame, &at, &image) && std::memcmp(image.id.data(), "VP8 ", 4) != 0) {
            }
            if (std::memcmp(image.id.data(), "VP8 ", 4) != 0) continue;
            const std::size_t first = (image.payload[0] | image.payload[1] << 8 | image.payload[2] << 16) >> 5;
            const auto from = static_cast<std::size_t>(image.payload.data() - base.data());
            parts.push_back({from + 10 + first, from + image.payload.size()});
        }
    }
    ASSERT_EQ(parts.size(), 3u) << "three lossy frames";
    int damaged = 0;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        Bytes data = base;
        const Partition& p = parts[static_cast<std::size_t>(i % 3)];
        ASSERT_GT(p.end, p.start + 8);
        if (i % 2 == 0) data[p.start] = 0xFF;
        const std::size_t at = p.start + 1 + static_cast<std::size_t>(i * 7) % (p.end - p.start - 1);
        data[at] = static_cast<std::uint8_t>(data[at] ^ (1 + (i * 37) % 255));
        const std::string file = path("d" + std::to_string(i) + ".webp");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        const std::filesystem::path frames = dir.path / ("d" + std::to_string(i));
        std::filesystem::create_directory(frames);
        auto r = testkit::run({"anim_dump", "-folder", frames.string(), "-pam", file}, {}, std::chrono::seconds(120));
        int want = 0;
        while (std::filesystem::exists(frames / std::format("dump_{:04}.pam", want))) ++want;
        Frame_Steps steps;
        ASSERT_TRUE(frames_begin(&steps, data));
        int got = 0, delay = 0;
        for (; got < want && frames_step(&steps, &delay); ++got) {
            const Pam frame = read_pam(frames / std::format("dump_{:04}.pam", got));
            EXPECT_EQ(differing_pixels(steps.canvas, frame.rgba, true), 0u) << "frame " << got << " of " << file;
        }
        EXPECT_EQ(got, want) << r.output;
        damaged += want < 3 || got != want ? 0 : 1;
    }
    EXPECT_GT(damaged, 12) << "most damaged copies still decode whole";
}

TEST(Webp, LossyMatchesDwebp) {
    testkit::Temp_Dir dir;
    struct Case {
        const char* name;
        std::string size;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"default", "64x48", {}},
        {"odd sides", "37x23", {"-q", "90"}},
        {"one row", "29x1", {"-q", "50"}},
        {"one column", "1x19", {}},
        {"coarse", "45x33", {"-q", "5", "-f", "100", "-sharpness", "7"}},
        {"simple filter", "50x40", {"-nostrong", "-f", "60"}},
        {"no filter", "40x40", {"-f", "0", "-sns", "0"}},
        {"one segment", "48x32", {"-segments", "1", "-q", "70"}},
        {"four segments", "96x80", {"-segments", "4", "-sns", "100", "-q", "40"}},
        {"token partitions", "120x100", {"-partition_limit", "100", "-q", "95", "-m", "6"}},
        {"many macroblock rows, alpha", "333x250", {"-q", "80", "-alpha_method", "1", "-alpha_filter", "fast"}},
        {"alpha raw", "33x21", {"-alpha_method", "0", "-alpha_filter", "none"}},
        {"alpha lossless, fast filter", "41x29", {"-alpha_method", "1", "-alpha_filter", "fast"}},
        {"alpha lossless, best filter", "40x30", {"-alpha_method", "1", "-alpha_filter", "best", "-exact"}},
        {"alpha quantised", "32x32", {"-alpha_q", "20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = (dir.path / "pic").string();
        tool({"magick", "-size", c.size, "plasma:", "-seed", "7", "(", "-size", c.size,
              "gradient:white-rgba(0,0,0,0.3)", ")", "-compose", "copy_opacity", "-composite", base + ".png"});
        std::vector<std::string> enc{"cwebp", "-quiet"};
        enc.insert(enc.end(), c.options.begin(), c.options.end());
        enc.insert(enc.end(), {base + ".png", "-o", base + ".webp"});
        tool(enc);
        tool({"dwebp", "-quiet", base + ".webp", "-pam", "-o", base + ".pam"});
        const Pam want = read_pam(base + ".pam");
        auto img = image_load(slurp(base + ".webp"));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, want.width);
        EXPECT_EQ(img->height, want.height);
        EXPECT_EQ(differing_pixels(img->pixels, want.rgba), 0u);
    }
}

TEST(Webp, LossyHeaderRefusals) {
    // The smallest frame cwebp writes, then its tag and start code broken one way each.
    testkit::Temp_Dir dir;
    const std::string png = (dir.path / "a.png").string(), webp = (dir.path / "a.webp").string();
    tool({"magick", "-size", "8x8", "xc:teal", png});
    tool({"cwebp", "-quiet", png, "-o", webp});
    const Bytes file = slurp(webp);
    ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8 ");
    ASSERT_TRUE(webp_decode(file));
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t mask, value;
    };
    const Case cases[] = {
        {"inter frame", 20, 0x01, 0x01}, {"version 4", 20, 0x0E, 0x08},  {"not shown", 20, 0x10, 0x00},
        {"start code", 23, 0xFF, 0x00},  {"zero width", 26, 0xFF, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = file;
        bad[c.at] = static_cast<std::uint8_t>((bad[c.at] & ~c.mask) | c.value);
        if (std::string_view(c.name) == "zero width") bad[27] &= 0xC0;
        EXPECT_FALSE(webp_decode(bad));
    }
    // Version 3 and the scaling bits decode, at the coded size.
    Bytes scaled = file;
    scaled[20] = static_cast<std::uint8_t>((scaled[20] & ~0x0E) | 0x06);
    scaled[27] |= 0x40;
    auto img = webp_decode(scaled);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 8);
    // Data cut short in the first partition or in the tokens is refused.
    const std::string big = (dir.path / "b.png").string(), big_webp = (dir.path / "b.webp").string();
    tool({"magick", "-size", "64x64", "plasma:", big});
    tool({"cwebp", "-quiet", "-q", "95", big, "-o", big_webp});
    const Bytes whole = slurp(big_webp);
    ASSERT_TRUE(webp_decode(whole));
    for (std::size_t keep : {std::size_t{30}, whole.size() * 3 / 5}) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
        const auto riff = static_cast<std::uint32_t>(cut.size() - 8),
                   chunk = static_cast<std::uint32_t>(cut.size() - 20);
        for (int k = 0; k < 4; ++k) {
            cut[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(riff >> (8 * k));
            cut[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(chunk >> (8 * k));
        }
        EXPECT_FALSE(webp_decode(cut)) << keep;
    }
}

TEST(Webp, AlphaPlanesOnLossyFrames) {
    // A lossy frame with an ALPH chunk before it, in the extended layout.
    testkit::Temp_Dir dir;
    const std::string png = (dir.path / "a.png").string(), webp = (dir.path / "a.webp").string();
    tool({"magick", "-size", "6x4", "xc:red", png});
    tool({"cwebp", "-quiet", png, "-o", webp});
    const Bytes simple = slurp(webp);
    const Bytes vp8(simple.begin() + 12, simple.end());  // the "VP8 " chunk
    auto extended = [&](const Bytes& alpha_payload, bool after) {
        Bytes out{'R', 'I', 'F', 'F', 0, 0,    0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8',
                  'X', 10,  0,   0,   0, 0x10, 0, 0, 0,   5,   0,   0,   3,   0,   0};
        Bytes alph{'A', 'L', 'P', 'H'};
        for (int k = 0; k < 4; ++k) alph.push_back(static_cast<std::uint8_t>(alpha_payload.size() >> (8 * k)));
        alph.insert(alph.end(), alpha_payload.begin(), alpha_payload.end());
        if (alpha_payload.size() & 1) alph.push_back(0);
        if (!after) out.insert(out.end(), alph.begin(), alph.end());
        out.insert(out.end(), vp8.begin(), vp8.end());
        if (after) out.insert(out.end(), alph.begin(), alph.end());
        const auto size = static_cast<std::uint32_t>(out.size() - 8);
        for (int k = 0; k < 4; ++k) out[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (8 * k));
        return out;
    };
    // Raw plane with the gradient filter: the first row predicts from the left, the first
    // column from above, the rest from left + above − above-left.
    Bytes raw{3 << 2};
    for (int i = 0; i < 24; ++i) raw.push_back(static_cast<std::uint8_t>(i == 0 ? 100 : 10));
    auto img = webp_decode(extended(raw, false));
    ASSERT_TRUE(img);
    auto alpha = [&](int x, int y) {
        return img->pixels[(static_cast<std::size_t>(y) * 6 + static_cast<std::size_t>(x)) * 4 + 3];
    };
    EXPECT_EQ(alpha(0, 0), 100);
    EXPECT_EQ(alpha(5, 0), 150);
    EXPECT_EQ(alpha(0, 3), 130);
    EXPECT_EQ(alpha(1, 1), std::clamp(alpha(0, 1) + alpha(1, 0) - alpha(0, 0), 0, 255) + 10);
    // Exactly W × H bytes after the header pass; one fewer fails.
    raw.pop_back();
    EXPECT_FALSE(webp_decode(extended(raw, false)));
    // An alpha chunk after the image, or a method of 2, is not applied or refused.
    raw.push_back(10);
    auto late = webp_decode(extended(raw, true));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->pixels[3], 255);
    raw[0] = 2;
    EXPECT_FALSE(webp_decode(extended(raw, false)));
}

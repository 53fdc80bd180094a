// Frame streams and packed frames: a GIF of every disposal through the frame child equals
// ffmpeg's decoding of it; streams that lie are refused; packing is lossless and unpacking
// damaged words writes nothing outside the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "apps/picdecode/testing/fixtures.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace picdecode;
using namespace picdecode::testing;

namespace {

struct Stream {
    int width = 0, height = 0, count = 0;
    std::vector<Bytes> frames;
    std::vector<int> delays;
};

std::optional<Stream> read_all(const fs::path& p) {
    auto f = frames_open(p);
    if (!f) return std::nullopt;
    Stream s{f->width, f->height, f->count};
    Bytes pixels(static_cast<std::size_t>(f->width) * static_cast<std::size_t>(f->height) * 4);
    while (auto delay = frames_next(*f, pixels)) {
        s.frames.push_back(pixels);
        s.delays.push_back(*delay);
    }
    frames_close(*f);
    return s;
}

Bytes le(std::initializer_list<std::uint32_t> words) {
    Bytes b;
    for (std::uint32_t v : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

std::optional<Frames> frames_of(const fs::path& dir, const Bytes& bytes) {
    static int n = 0;
    const fs::path f = dir / ("tqaf" + std::to_string(n++));
    Bytes all = bytes;
    spill(f, all);
    auto c = child_start({"/bin/cat", f.string()}, std::chrono::seconds(20));
    if (!c) return std::nullopt;
    return frames_read_header(*c, "", nullptr);
}

}  // namespace

TEST(Frames, EveryDisposalAsFfmpegDecodesIt) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    for (auto args : std::vector<std::vector<std::string>>{
             {"magick", "-size", "40x30", "xc:red", d + "red.gif"},
             {"magick", "-size", "20x10", "xc:blue", "-fill", "magenta", "-draw", "point 3,3", d + "blue.gif"},
             {"magick", "-size", "16x12", "xc:lime", "-fill", "white", "-draw", "rectangle 4,4 11,7", d + "lime.gif"},
             {"magick", "-size", "40x30", "gradient:yellow-purple", "-colors", "64", d + "grad.gif"}})
        ASSERT_EQ(tool(args), "");
    // Disposal none, background, previous; transparent colours; an interlaced frame. The frame
    // cleared to the background has a transparent colour, so that ffmpeg clears it to
    // transparent too (without one it fills in the background colour instead).
    ASSERT_EQ(tool({"sh", "-c",
                    "gifsicle --delay 7 --disposal none '" + d + "red.gif' --disposal background --position 5,5 --transparent '#FF00FF' '" + d +
                        "blue.gif' --disposal previous --position 10,10 --transparent '#FFFFFF' '" + d +
                        "lime.gif' --disposal none --position 0,0 --interlace --delay 1 '" + d + "grad.gif' > '" + d +
                        "all.gif'"}),
              "");
    ASSERT_EQ(tool({"ffmpeg", "-v", "error", "-i", d + "all.gif", "-fps_mode", "passthrough", "-f", "rawvideo",
                    "-pix_fmt", "rgba", d + "all.rgba"}),
              "");
    const Bytes want = slurp(dir.path / "all.rgba");
    const std::string path = std::getenv("PATH");
    const std::string no_bwrap = path_without_bwrap(dir.path);
    std::optional<Stream> routes[2];
    for (int sandbox = 0; sandbox < 2; ++sandbox) {
        setenv("PATH", sandbox ? path.c_str() : no_bwrap.c_str(), 1);
        ASSERT_EQ(sandbox_available(), sandbox == 1);
        routes[sandbox] = read_all(dir.path / "all.gif");
    }
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(routes[0] && routes[1]);
    const Stream& s = *routes[1];
    EXPECT_EQ(s.frames, routes[0]->frames);
    ASSERT_EQ(s.width, 40);
    ASSERT_EQ(s.count, 4);
    ASSERT_EQ(s.frames.size(), 4u);
    EXPECT_EQ(s.delays, (std::vector<int>{70, 70, 70, 100}));
    const std::size_t frame = 40 * 30 * 4;
    ASSERT_EQ(want.size(), 4 * frame);
    for (std::size_t k = 0; k < 4; ++k) {
        int off = 0;
        for (std::size_t i = 0; i < frame; i += 4) {
            const std::uint8_t* a = &s.frames[k][i];
            const std::uint8_t* b = &want[k * frame + i];
            if (a[3] == 0 && b[3] == 0) continue;  // transparent either way
            for (int c = 0; c < 4; ++c) off += std::abs(a[c] - b[c]) > 2;
        }
        EXPECT_EQ(off, 0) << "frame " << k;
    }
}

TEST(Frames, StreamsThatLieAreRefused) {
    testkit::Temp_Dir dir;
    auto tqaf = [](std::uint32_t w, std::uint32_t h, std::uint32_t n) {
        Bytes b{'T', 'Q', 'A', 'F'};
        Bytes rest = le({w, h, n});
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case refused[] = {{"one frame", tqaf(2, 2, 1)},
                            {"a width of 16,385", tqaf(16385, 2, 3)},
                            {"8,192 × 8,193 pixels", tqaf(8192, 8193, 3)},
                            {"another magic", [&] {
                                 Bytes b = tqaf(2, 2, 3);
                                 b[0] = 'X';
                                 return b;
                             }()},
                            {"a header cut short", Bytes{'T', 'Q', 'A', 'F', 2, 0}}};
    for (const Case& c : refused) EXPECT_FALSE(frames_of(dir.path, c.bytes)) << c.what;
    // Three of ten announced frames, a delay of 70 s and one of 5 ms.
    Bytes ok = tqaf(1, 1, 10);
    for (std::uint32_t delay : {70000u, 5u, 40u}) {
        Bytes f = le({delay, 0x11223344u});
        ok.insert(ok.end(), f.begin(), f.end());
    }
    auto f = frames_of(dir.path, ok);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 10);
    Bytes px(4);
    std::vector<int> delays;
    while (auto d = frames_next(*f, px)) delays.push_back(*d);
    EXPECT_EQ(delays, (std::vector<int>{60000, 100, 40}));
    Bytes wrong(8);
    EXPECT_FALSE(frames_next(*f, wrong));
    frames_close(*f);
}

TEST(Frames, PackingExamples) {
    using W = std::vector<std::uint32_t>;
    const std::uint32_t A = 0x0A0A0A0A, B = 0x0B0B0B0B, D = 0xD, E = 0xE, F = 0xF;
    struct Case {
        W frame, reference, packed;
    };
    const Case cases[] = {
        {W(7, A), W(7, A), W{0x80000000u | 7}},
        {W{A, A, A, B}, {}, W{0xC0000000u | 3, A, 1, B}},
        {W{0, 0, D, 0, 0}, W(5, 0), W{0x80000000u | 2, 1, D, 0x80000000u | 2}},
        {W{D, E, 0, F, 0, 0}, {}, W{4, D, E, 0, F, 0x80000000u | 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_frame(c.frame, c.reference), c.packed);
        W px = c.reference.empty() ? W(c.frame.size(), 0) : c.reference;
        ASSERT_TRUE(unpack_onto(px, c.packed));
        EXPECT_EQ(px, c.frame);
    }
}

TEST(Frames, PackThenUnpackIsTheIdentity) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = 1 + rng() % 3000;
        std::vector<std::uint32_t> ref(n), frame(n);
        for (auto& v : ref) v = rng() % 4 == 0 ? rng() : 0;
        frame = ref;
        // Runs of changes, of repeats and single pixels, as animations change.
        for (int k = 0; k < 6; ++k) {
            const std::size_t at = rng() % n, len = 1 + rng() % 40;
            const std::uint32_t fill = rng() % 3 == 0 ? 0 : rng();
            for (std::size_t i = at; i < std::min(n, at + len); ++i) frame[i] = rng() % 2 ? fill : rng();
        }
        const bool key = round % 2 == 0;
        auto words = pack_frame(frame, key ? std::span<const std::uint32_t>{} : ref);
        std::vector<std::uint32_t> out = key ? std::vector<std::uint32_t>(n, 0) : ref;
        ASSERT_TRUE(unpack_onto(out, words));
        ASSERT_EQ(out, frame) << "round " << round;
    }
}

TEST(Frames, DamagedWordsWriteNothingOutside) {
    using W = std::vector<std::uint32_t>;
    const W damaged[] = {
        W{0x80000000u | 5},         // a skip one pixel short
        W{0x80000000u | 7},         // one pixel too long
        W{0xC0000000u | 6},         // a fill without its word
        W{0xC0000000u | 9, 1},      // a fill past the end
        W{6, 1, 2, 3},              // a literal without its words
        W{0x7FFFFFFFu, 1},          // a literal far past the end
        W{3, 1, 2, 3, 4, 1, 2, 3, 4},  // runs past the end
        W{0x80000000u | 0x3FFFFFFFu},
        W{},
    };
    for (const W& words : damaged) {
        auto px = std::make_unique<std::uint32_t[]>(6);  // exactly the picture: ASan sees any write past it
        EXPECT_FALSE(unpack_onto(std::span<std::uint32_t>(px.get(), 6), words));
    }
}

TEST(Frames, AnimationKinds) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    ASSERT_EQ(tool({"magick", "-size", "8x6", "xc:red", d + "f1.png"}), "");
    ASSERT_EQ(tool({"magick", "-size", "8x6", "xc:blue", d + "f2.png"}), "");
    ASSERT_EQ(tool({"ffmpeg", "-v", "error", "-framerate", "20", "-i", d + "f%d.png", "-pix_fmt", "rgba", "-plays", "0",
                    "-f", "apng", d + "a.png"}),
              "");
    ASSERT_EQ(tool({"img2webp", "-loop", "0", "-lossless", "-d", "80", d + "f1.png", d + "f2.png", "-o", d + "a.webp"}),
              "");
    ASSERT_EQ(tool({"sh", "-c", "magick -delay 5 '" + d + "f1.png' '" + d + "f2.png' '" + d + "a.gif'"}), "");
    struct Case {
        const char* name;
        Anim_Kind kind;
    };
    for (auto [name, kind] : {Case{"a.png", Anim_Kind::Apng}, Case{"a.webp", Anim_Kind::Webp},
                              Case{"a.gif", Anim_Kind::Gif}, Case{"f1.png", Anim_Kind::None}}) {
        SCOPED_TRACE(name);
        const Bytes bytes = slurp(dir.path / name);
        EXPECT_EQ(anim_kind(bytes), kind);
        auto s = read_all(dir.path / name);
        if (kind == Anim_Kind::None) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        ASSERT_EQ(s->frames.size(), 2u);
        EXPECT_EQ(s->frames[0][0], 255) << "red first";
        EXPECT_EQ(s->frames[1][2], 255) << "then blue";
    }
    // A GIF whose second image is cut short is not animated.
    Bytes gif = slurp(dir.path / "a.gif");
    gif.resize(gif.size() - 8);
    EXPECT_EQ(gif_count(gif), 1);
    EXPECT_EQ(anim_kind(gif), Anim_Kind::None);
}

namespace {

// A GIF of `frames` images each covering the whole `side` × `side` screen but coding one
// pixel, the top-left one, in a colour of its own: (k, 255 − k, 7) for image k.
Bytes gif_of_full_frames(int side, int frames) {
    const auto lo = [](int v) { return static_cast<std::uint8_t>(v); };
    const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
    Bytes g{'G', 'I', 'F', '8', '9', 'a', lo(side), hi(side), lo(side), hi(side), 0, 0, 0};
    for (int k = 0; k < frames; ++k) {
        g.insert(g.end(), {0x21, 0xF9, 4, 0, 5, 0, 0, 0});
        g.insert(g.end(), {0x2C, 0, 0, 0, 0, lo(side), hi(side), lo(side), hi(side), 0x80});
        g.insert(g.end(), {0, 0, 0, lo(k), lo(255 - k), 7});  // a local table of two colours
        g.insert(g.end(), {2, 2, 0x4C, 0x01, 0});             // clear, index 1, end
    }
    g.push_back(0x3B);
    return g;
}

}  // namespace

TEST(Frames, EveryFrameOfALongAnimation) {
    // Frames whose pixels add up past what a decoder composing all of them at once takes:
    // stepped one at a time, every frame is given, in order and with its own content.
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string() + "/";
    // WebP frames in three colours, frame k in colour k % 3, put together without encoding again.
    const int webp_frames = 18;  // 18 × 2048 × 4096 pixels
    for (int c = 0; c < 3; ++c) {
        const std::string n = d + "c" + std::to_string(c);
        const std::string colour = "xc:rgb(" + std::to_string(10 * c) + "," + std::to_string(250 - 10 * c) + ",9)";
        ASSERT_EQ(tool({"magick", "-size", "16x16", colour, n + ".png"}), "");
        ASSERT_EQ(
            tool({"cwebp", "-quiet", "-lossless", "-m", "0", "-resize", "2048", "4096", n + ".png", "-o", n + ".webp"}),
            "");
    }
    std::vector<std::string> argv{"webpmux"};
    for (int k = 0; k < webp_frames; ++k)
        argv.insert(argv.end(), {"-frame", d + "c" + std::to_string(k % 3) + ".webp", "+40"});
    argv.insert(argv.end(), {"-loop", "0", "-o", d + "long.webp"});
    ASSERT_EQ(tool(argv), "");
    spill(dir.path / "long.gif", gif_of_full_frames(4096, 20));  // 20 × 4096 × 4096 pixels
    struct Case {
        const char* name;
        int frames, colours;  // frame k shows colour k % colours
        std::uint8_t red_step, green_from, green_step, blue;
    };
    for (const Case& c : {Case{"long.gif", 20, 256, 1, 255, 1, 7}, Case{"long.webp", webp_frames, 3, 10, 250, 10, 9}}) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = slurp(dir.path / c.name);
        Anim a;
        ASSERT_TRUE(anim_open(bytes, &a));
        EXPECT_EQ(a.count, c.frames);
        int k = 0;
        while (anim_next(&a)) {
            const int i = k % c.colours;
            const std::uint8_t want[4] = {static_cast<std::uint8_t>(c.red_step * i),
                                          static_cast<std::uint8_t>(c.green_from - c.green_step * i), c.blue, 255};
            ASSERT_EQ(Bytes(a.steps.canvas.begin(), a.steps.canvas.begin() + 4), Bytes(want, want + 4))
                << "frame " << k;
            ++k;
        }
        EXPECT_EQ(k, c.frames);
        anim_close(&a);
    }
}

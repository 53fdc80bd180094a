// The composer on lavapipe against the reference host: the same layers composed on a host
// with the renderer and on one without agree within a step or two of 8 bits for every
// transition and look; the composer's shaders (I420 upload, colour key, film) run on the
// GPU, the upload equal to the CPU conversion. Any validation message fails the test.
#include <gtest/gtest.h>

#include <random>

#include "apps/veska_clips/compose/compose.hpp"
#include "veska/testing/gpu_rig.hpp"

namespace veska_clips {
namespace {

using videocore::Tr_Role;
using videocore::Transition_Kind;

// Two composers are driven side by side, one on a host with the renderer and one on a host
// without, and the GPU result is read back and held against the CPU one byte by byte. The
// comparing tests pass one list of layers to both, which works only because twin gives a picture
// the same handle on either host. A frame must be sized with compose_frame before compose draws
// into it. The shader tests use the GPU host alone and also check that the shader was really made.
constexpr int W = 64, H = 36;

struct Compose_Gpu : veska_test::Gpu_Rig {
    Composer on_gpu, on_cpu;

    void SetUp() override {
        Gpu_Rig::SetUp();
        on_gpu.gpu = {&gpu_host};
        on_cpu.gpu = {&cpu_host};
    }
    void TearDown() override {
        // The composer reaches its canvases through the rig's host, so it lets go of them while
        // that host is still up.
        compose_free(on_gpu, false);
        Gpu_Rig::TearDown();
    }
    // The same random picture on both hosts.
    veska::Canvas twin(int w, int h, unsigned seed) {
        // A fixed seed makes the picture repeatable, so a failing case fails again with the same
        // bytes.
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> px(std::size_t(w * h) * 4);
        // Bytes 3, 7, 11 and so on are alpha and stay 255, so any blending seen in a test comes
        // from the layer and not from the picture.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(rng());
        const veska::Canvas a = veska::canvas_create(&gpu_host, w, h), b = veska::canvas_create(&cpu_host, w, h);
        // Callers get one handle for both hosts, so the two must have created the same number of
        // canvases in the same order up to here.
        EXPECT_EQ(a, b);
        EXPECT_TRUE(veska::canvas_write(&gpu_host, a, 0, 0, w, h, px));
        EXPECT_TRUE(veska::canvas_write(&cpu_host, b, 0, 0, w, h, px));
        return a;
    }
};

// A full-opacity layer that fills the frame; p is how far the transition has come, from 0 to 1.
// The rest of the look keeps its defaults.
Compose_Layer picture(veska::Canvas k, int w, int h, Transition_Kind tr, Tr_Role role, float p) {
    Compose_Layer l;
    l.canvas = k;
    l.w = w;
    l.h = h;
    l.ref.opacity = 1;
    l.ref.look.fit = videocore::Fit_Mode::Fill;
    l.ref.tr = tr;
    l.ref.tr_role = role;
    l.ref.tr_p = p;
    return l;
}

}  // namespace

TEST_F(Compose_Gpu, TransitionsMatchTheReference) {
    // Pictures at the frame's size, placed 1:1, so resampling adds nothing to compare.
    const veska::Canvas a = twin(W, H, 1), b = twin(W, H, 2);
    ASSERT_TRUE(compose_frame(on_gpu, W, H) && compose_frame(on_cpu, W, H));
    const struct {
        Transition_Kind kind;
        float p;
    } cases[] = {{Transition_Kind::Dip_Black, 0.25f}, {Transition_Kind::Dip_Black, 0.5f},
                 {Transition_Kind::Dip_Black, 0.75f}, {Transition_Kind::Dip_White, 0.3f},
                 {Transition_Kind::Crossfade, 0.4f},  {Transition_Kind::Wipe, 0.37f},
                 {Transition_Kind::Slide, 0.25f}};
    for (const auto& c : cases) {
        // The outgoing picture comes first and so lies underneath; the incoming one is drawn over
        // it. Both carry the same progress.
        const Compose_Layer layers[] = {picture(a, W, H, c.kind, Tr_Role::Out, c.p),
                                        picture(b, W, H, c.kind, Tr_Role::In, c.p)};
        compose(on_gpu, layers);
        compose(on_cpu, layers);
        // Canvas handles count from 1 while the entries count from 0, hence the minus one.
        EXPECT_LE(worst(read(on_gpu.out), cpu_host.entries[on_cpu.out - 1].pixels), 1)
            << int(c.kind) << " at " << c.p;
    }
}

TEST_F(Compose_Gpu, LooksAndRegionsMatchTheReference) {
    const veska::Canvas a = twin(W, H, 3);
    ASSERT_TRUE(compose_frame(on_gpu, W, H) && compose_frame(on_cpu, W, H));
    // Each look turns on one colour step or one placement feature, or a pair, so the index in a
    // failure message points at the step that differs.
    std::vector<videocore::Look> looks(6);
    looks[0].bw = true;
    looks[1].bright = 0.3f;
    looks[1].contrast = -0.4f;
    looks[2].saturation = 0.7f;
    looks[2].warmth = -1;
    looks[3].fade = 0.8f;
    looks[4].crop = {0.1f, 0.2f, 0.05f, 0};
    looks[4].rotate = 90;
    looks[4].scale = 0.5f;
    looks[5].flip_x = true;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        Compose_Layer l = picture(a, W, H, Transition_Kind::None, Tr_Role::None, 0);
        l.ref.look = looks[i];
        // Copying the whole look replaced the fit that picture had set, so it is set again.
        l.ref.look.fit = videocore::Fit_Mode::Fill;
        compose(on_gpu, {&l, 1});
        compose(on_cpu, {&l, 1});
        EXPECT_LE(worst(read(on_gpu.out), cpu_host.entries[on_cpu.out - 1].pixels), 2) << "look " << i;
    }
}

TEST_F(Compose_Gpu, TheUploadShaderConvertsAsTheCpuDoes) {
    constexpr int w = 32, h = 18;
    std::mt19937 rng(5);
    for (Yuv_Kind kind : {Yuv_Kind::BT709, Yuv_Kind::BT601, Yuv_Kind::BT709_Full, Yuv_Kind::BT601_Full}) {
        // Random luma, chroma the same over the picture: bilinear and nearest sampling agree.
        std::vector<std::uint8_t> i420(std::size_t(w * h + 2 * (w / 2) * (h / 2)));
        // The planes lie one after another: 32 × 18 = 576 bytes of luma, then two chroma planes of
        // 16 × 9 = 144 bytes, 864 in all.
        for (int i = 0; i < w * h; ++i) i420[std::size_t(i)] = std::uint8_t(rng());
        const std::uint8_t u = std::uint8_t(rng()), v = std::uint8_t(rng());
        std::fill_n(i420.begin() + w * h, (w / 2) * (h / 2), u);
        std::fill(i420.begin() + w * h + (w / 2) * (h / 2), i420.end(), v);
        const veska::Canvas dst = veska::canvas_create(&gpu_host, w, h);
        Sized_Canvas staging;
        ASSERT_TRUE(yuv_upload(on_gpu, staging, dst, w, h, kind, i420));
        // Without this check a fallback to the CPU conversion would compare that conversion with
        // itself and pass.
        ASSERT_NE(on_gpu.yuv_shader, gpu::Shader{}) << "the GPU path ran";
        std::vector<std::uint8_t> want(std::size_t(w * h) * 4);
        yuv_to_rgba(i420, w, h, kind, want);
        EXPECT_LE(worst(read(dst), want), 1) << int(kind);
    }
}

TEST_F(Compose_Gpu, TheKeyShaderKeysItsColourAndFilmRuns) {
    constexpr int w = 8, h = 4;
    std::vector<std::uint8_t> px(std::size_t(w * h) * 4);
    // The left four columns are green (38, 204, 51) and the right four red (230, 40, 30).
    for (int i = 0; i < w * h; ++i) {
        const bool green = (i % w) < w / 2;
        const std::uint8_t rgb[3] = {std::uint8_t(green ? 38 : 230), std::uint8_t(green ? 204 : 40),
                                     std::uint8_t(green ? 51 : 30)};
        for (int q = 0; q < 3; ++q) px[std::size_t(i * 4 + q)] = rgb[q];
        px[std::size_t(i * 4 + 3)] = 255;
    }
    const veska::Canvas k = veska::canvas_create(&gpu_host, w, h);
    ASSERT_TRUE(veska::canvas_write(&gpu_host, k, 0, 0, w, h, px));
    ASSERT_TRUE(compose_frame(on_gpu, w, h));
    Compose_Layer l = picture(k, w, h, Transition_Kind::None, Tr_Role::None, 0);
    l.ref.look.key = true;
    compose(on_gpu, {&l, 1});
    ASSERT_NE(on_gpu.key_shader, gpu::Shader{});
    std::vector<std::uint8_t> out = read(on_gpu.out);
    // Offset (1 × 8 + 1) × 4 + 1 = 37 is the green channel of pixel (1, 1), in the green half; the
    // next check reads the red channel of pixel (6, 1).
    EXPECT_LT(out[std::size_t((1 * w + 1) * 4 + 1)], 10) << "green keyed out: black shows";
    EXPECT_GT(out[std::size_t((1 * w + 6) * 4 + 0)], 220) << "red kept";
    // The key goes off first: keyed out, the green corner would be black and the vignette check
    // below would pass without any vignette.
    l.ref.look.key = false;
    l.ref.look.vignette = 1;
    compose(on_gpu, {&l, 1});
    ASSERT_NE(on_gpu.film_shader, gpu::Shader{});
    out = read(on_gpu.out);
    // Byte 1 is the green channel of the top-left pixel, 204 in the source, so it must fall below
    // 164.
    EXPECT_LT(out[0 + 1], 204 - 40) << "the corner darkened";
}

}  // namespace veska_clips

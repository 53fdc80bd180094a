// Export frames on lavapipe: the layers composed at the export's size, turned into I420 by
// the conversion shader and read back as exactly one frame; a shape that does not fill the
// output centred on black; a still read as RGBA; a stale or short read-back handled.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "apps/veska_clips/export/tests/export_bench.hpp"
#include "gpu/internal.hpp"

namespace veska_clips {
namespace {

// Gives each test a renderer, a canvas host and an editor state wired together, and lets it play
// the toolkit's part: export_frame returns a read command, read() carries it out on the GPU, and
// the test hands the pixels to export_read.
struct Export_Gpu : ::testing::Test {
    std::unique_ptr<gpu::Renderer> owner = std::make_unique<gpu::Renderer>();
    // Bound to the object that owner holds, so owner has to be declared first.
    gpu::Renderer& r = *owner;
    veska::Canvas_Host host;
    State s = testing::fresh();

    void SetUp() override {
        // Set before init, so that validation covers the renderer's whole life; TearDown expects
        // no error at all.
        setenv("VESKA_VALIDATE", "1", 1);
        auto ok = gpu::init(r, {});
        ASSERT_TRUE(ok) << ok.error();
        ASSERT_TRUE(gpu::target_add_offscreen(r, {8, 8}, false)) << r.last_error;
        host.r = &r;
        // The export code reaches the renderer through this host, so host.r has to be set by then.
        s.gpu = {&host};
    }
    void TearDown() override {
        // Teardown runs from user to owner: the export's canvases go while host and renderer still
        // work, then the canvas system, the atlas pages and the device. The error count is read
        // after destroy, so that objects left over at that point are counted too; r is still valid
        // there because owner lets go of it later.
        if (s.export_job) export_frames_free(*s.export_job);
        s.export_job.reset();
        gpu::canvas_shutdown(r);
        for (veska::Canvas_Entry& e : host.entries)
            if (e.used && e.page != gpu::no_page) gpu::atlas_destroy(r, e.page);
        gpu::destroy(r);
        EXPECT_EQ(r.validation_errors, 0);
    }
    // Replaces the state's export with a fresh one under id 7, the id that frame_of and the
    // export_read calls use. size is the output's, canvas the shape of the composed picture; the
    // two differ only in the letterbox test.
    Export_Job& job(Export_As preset, std::array<int, 2> size, std::array<int, 2> canvas) {
        s.export_job = std::make_shared<Export_Job>();
        Export_Job& e = *s.export_job;
        e.id = 7;
        e.preset = preset;
        e.size = size;
        e.canvas = canvas;
        return e;
    }
    // Carries out the read the command asks for, as the toolkit does.
    veska::Canvas_Read read(const Cmd& c) {
        EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Canvas_Read);
        // This merely queues the copy. The flush submits it and names the batch, the fence tells
        // when the GPU has finished, and only then may canvas_host_take collect the pixels into
        // host.done.
        std::uint32_t id = veska::canvas_host_read(host, c.core.canvas, c.core.x, c.core.y, c.core.w, c.core.h);
        std::uint64_t batch = 0;
        EXPECT_TRUE(gpu::canvas_flush(r, batch)) << r.last_error;
        gpu::Canvas_Batch* b = gpu::canvas_batch_find(r, batch);
        if (!b) return {};
        // The timeout is in nanoseconds: 20 s, enough for a software renderer, yet a hang still
        // fails the test.
        EXPECT_EQ(r.vk.vkWaitForFences(r.device, 1, &b->fence, VK_TRUE, 20'000'000'000ull), VK_SUCCESS);
        veska::canvas_host_take(host, batch);
        for (veska::Canvas_Done& d : host.done)
            if (d.id == id) {
                // Moved out before the list is cleared, since d refers to an element of it.
                veska::Canvas_Read out = std::move(d.read);
                host.done.clear();
                return out;
            }
        ADD_FAILURE() << "read " << id << " not answered";
        return {};
    }
};

// An I420 picture of w × h: luma in 2 × 2 blocks, one chroma throughout (so that the upload's
// chroma filtering changes nothing).
std::vector<std::uint8_t> blocks(int w, int h) {
    // Full-size luma plus two chroma planes of a quarter each: 64 × 36 needs 2304 + 576 + 576 =
    // 3456 bytes. w and h must be even.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3 / 2);
    // The values stay within 40 to 209, inside video range, so nothing is clipped on the way
    // through RGB. At x = 20, y = 10 the sum is 10 * 7 + 5 * 13 = 135, which gives 175.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = std::uint8_t(40 + (x / 2 * 7 + y / 2 * 13) % 170);
    std::uint8_t* u = px.data() + std::size_t(w) * h;
    std::uint8_t* v = u + std::size_t(w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            u[y * (w / 2) + x] = 110;
            v[y * (w / 2) + x] = 150;
        }
    return px;
}

// One opaque layer that brings its own pixels, as frame k of export 7.
msg::Export_Frame frame_of(int w, int h, std::int64_t k) {
    Export_Layer l;
    l.ref.clip = 1;
    l.ref.media = 1;
    l.ref.opacity = 1;
    l.px = blocks(w, h);
    l.size = {w, h};
    l.yuv = true;
    msg::Export_Frame f{7, k, {}};
    f.layers.push_back(std::move(l));
    return f;
}

// The largest difference between two bytes. Pictures of unequal size give 999, more than bytes can
// differ, so every limit used here fails.
int worst(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return 999;
    int out = 0;
    for (std::size_t i = 0; i < a.size(); ++i) out = std::max(out, std::abs(int(a[i]) - int(b[i])));
    return out;
}

TEST_F(Export_Gpu, AFrameComesBackAsExactlyItsI420) {
    constexpr int W = 64, H = 36;
    Export_Job& e = job(Export_As::YouTube_1080, {W, H}, {W, H});
    msg::Export_Frame f = frame_of(W, H, 3);
    // Copied before the message is handed over, so the comparison does not depend on what
    // export_frame leaves in it.
    const std::vector<std::uint8_t> want = f.layers[0].px;
    Cmd c = export_frame(s, f);
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Canvas_Read);
    // The tag carries the export's id in the upper 32 bits and the frame number in the lower 32,
    // which lets a read-back be matched to its frame.
    EXPECT_EQ(c.core.tag, std::uint64_t(7) << 32 | 3u);
    EXPECT_EQ(c.core.canvas, e.i420_canvas.canvas) << "the conversion shader's canvas, no letterbox";
    // The canvas holds one byte per pixel and is half as tall again as the picture: 36 rows of
    // luma and 18 rows' worth of chroma, 64 × 54 = 3456 bytes in all.
    EXPECT_EQ(c.core.h, H + H / 2);
    EXPECT_EQ(e.letterbox, 0u);
    veska::Canvas_Read got = read(c);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.pixels.size(), want.size());
    EXPECT_LE(worst(got.pixels, want), 4) << "out through RGB and back";
    // Passes the pixels on as the program would; an accepted frame lands in frames_ready under its
    // number.
    export_read(s, 7, 3, got);
    ASSERT_TRUE(e.frames_ready.contains(3)) << int(e.trouble) << " format " << int(got.format) << " canvas "
                                            << got.canvas << " " << e.i420_canvas.canvas;
    EXPECT_LE(worst(e.frames_ready[3], want), 4);

    // The next frame reuses every canvas.
    const veska::Canvas i420 = e.i420_canvas.canvas, layer = e.layer_canvases[0].canvas;
    // The handles are compared after a second frame of the same size: a canvas made anew for each
    // frame would show up as a changed handle.
    msg::Export_Frame g = frame_of(W, H, 4);
    (void)export_frame(s, g);
    EXPECT_EQ(e.i420_canvas.canvas, i420);
    EXPECT_EQ(e.layer_canvases[0].canvas, layer);
}

TEST_F(Export_Gpu, AShapeThatDoesNotFillTheOutputIsCentredOnBlack) {
    constexpr int W = 64, H = 96, CH = 36;
    // A 64 × 36 picture in a 64 × 96 output, so bars are needed above and below but not at the
    // sides.
    Export_Job& e = job(Export_As::Shorts, {W, H}, {W, CH});
    msg::Export_Frame f = frame_of(W, CH, 0);
    const std::vector<std::uint8_t> layer = f.layers[0].px;
    veska::Canvas_Read got = read(export_frame(s, f));
    ASSERT_TRUE(got.ok);
    EXPECT_NE(e.letterbox, 0u);
    ASSERT_EQ(got.pixels.size(), std::size_t(W) * H * 3 / 2);
    // (96 - 36) / 2 = 30, so the picture fills rows 30 to 65.
    const int top = (H - CH) / 2;
    // Rows 0, 29, 66 and 95 are the outer and inner edges of both bars; a picture one row off
    // would put luma of 40 or more into one of them. 16 is black in video range.
    for (int y : {0, top - 1, top + CH, H - 1})
        for (int x : {0, W / 2, W - 1}) EXPECT_NEAR(got.pixels[std::size_t(y) * W + x], 16, 1) << x << "," << y;
    // Output row 40 is the layer's row 10, where the pattern has 175 at x = 20.
    EXPECT_NEAR(got.pixels[std::size_t(top + 10) * W + 20], layer[10 * W + 20], 3) << "the picture in the middle";
    // The first byte after the luma plane lies in the top bar's chroma; 128 is neutral, so the bar
    // has no tint.
    EXPECT_NEAR(got.pixels[std::size_t(W) * H], 128, 1) << "black's chroma";
}

TEST_F(Export_Gpu, AStillIsReadAsRgbaAndKeptAsItCame) {
    constexpr int W = 32, H = 18;
    Export_Job& e = job(Export_As::Still, {W, H}, {W, H});
    msg::Export_Frame f = frame_of(W, H, 0);
    Cmd c = export_frame(s, f);
    EXPECT_EQ(c.core.canvas, e.rgba_canvas);
    veska::Canvas_Read got = read(c);
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.pixels.size(), std::size_t(W) * H * 4);
    const std::vector<std::uint8_t> px = got.pixels;
    // For a still the RGBA bytes are stored without the conversion that video frames go through.
    export_read(s, 7, 0, got);
    EXPECT_EQ(e.frames_ready[0], px);
}

// No GPU read takes place here: each result is made by hand and given to export_read, which has to
// tell a stale one, to be ignored, from a bad one, which stops the export.
TEST_F(Export_Gpu, ReadsThatAreStaleFailedOrShortAreNotFrames) {
    constexpr int W = 32, H = 18;
    Export_Job& e = job(Export_As::HD_720, {W, H}, {W, H});
    veska::Canvas_Read good;
    good.format = std::uint8_t(gpu::Canvas_Format::R8);
    good.pixels.assign(std::size_t(W) * H * 3 / 2, 16);
    good.ok = true;
    veska::Canvas_Read stale = good;
    // Id 6 is not the running export's 7. The read is dropped without cancelling, as it says
    // nothing about the current export.
    export_read(s, 6, 0, stale);
    EXPECT_TRUE(e.frames_ready.empty()) << "another export's read";
    EXPECT_FALSE(e.cancel.load());

    // An RGBA read (the fallback when the conversion shader is refused) is converted.
    e.rgba_reads.insert(1);
    veska::Canvas_Read rgba;
    rgba.format = std::uint8_t(gpu::Canvas_Format::RGBA8);
    rgba.pixels.assign(std::size_t(W) * H * 4, 255);
    rgba.ok = true;
    export_read(s, 7, 1, rgba);
    // 32 × 18 × 4 = 2304 bytes of RGBA turn into 864 bytes of I420, and full white becomes 235,
    // the top of video range.
    ASSERT_EQ(e.frames_ready[1].size(), std::size_t(W) * H * 3 / 2);
    EXPECT_EQ(e.frames_ready[1][0], 235) << "white";

    struct Case {
        const char* what;
        std::size_t bytes;
        bool ok;
        std::uint8_t format;
    };
    // The sizes are 863 and 865 instead of 864, and 2300 instead of 2304, one pixel short. The
    // last case has the right size, so only its ok flag can reject it.
    const Case cases[] = {{"one byte short", good.pixels.size() - 1, true, good.format},
                          {"one byte long", good.pixels.size() + 1, true, good.format},
                          {"short RGBA", rgba.pixels.size() - 4, true, rgba.format},
                          {"failed", good.pixels.size(), false, good.format}};
    for (const Case& c : cases) {
        // A new export for each case, so that cancel, trouble and frames_ready start out unset. It
        // replaces the one e refers to, so e must not be used from here on.
        Export_Job& f = job(Export_As::HD_720, {W, H}, {W, H});
        if (c.format == rgba.format) f.rgba_reads.insert(2);
        veska::Canvas_Read bad;
        bad.format = c.format;
        bad.pixels.assign(c.bytes, 16);
        bad.ok = c.ok;
        export_read(s, 7, 2, bad);
        EXPECT_TRUE(f.frames_ready.empty()) << c.what;
        EXPECT_TRUE(f.cancel.load()) << c.what;
        EXPECT_EQ(f.trouble, Trouble::Read_Back) << c.what;
    }
}

// Likeness in decibels, higher being closer. Unequal or empty pictures give 0, and identical ones
// 99 instead of a division by zero. A steady difference of 1 gives about 48 dB; 30 dB is a mean
// square error of about 65.
double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double mse = 0;
    for (std::size_t i = 0; i < a.size(); ++i) mse += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    mse /= double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The generated project exported through the editor's own composition on lavapipe: the
// frames the encoder got are the sources' pictures.
TEST_F(Export_Gpu, AWholeExportIsComposedReadBackAndEncoded) {
    testing::Export_Bench b;
    testing::stand_in_frames = false;
    // The bench has a state of its own; it shares the fixture's host, so read() can carry out the
    // reads it asks for.
    b.s.gpu = {&host};
    b.s.export_as = Export_As::HD_720;
    b.rt.send(msg::Export_Start{});
    ASSERT_TRUE(b.s.export_job);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    // A frame's read is carried out right after the message that asked for it, as the
    // program's own loop does, before the next frame is composed on the same canvases.
    auto reads_now = [&] {
        // The list is taken away first, because each send below may add new commands to it.
        // Commands of other kinds are dropped.
        std::vector<veska::Cmd_Core> reads = std::move(b.rt.others);
        b.rt.others.clear();
        for (veska::Cmd_Core& c : reads) {
            if (c.kind != veska::Cmd_Kind::Canvas_Read) continue;
            Cmd one{std::move(c)};
            veska::Canvas_Read got = read(one);
            // Takes the tag apart again: export id from the upper half, frame number from the
            // lower.
            b.rt.send(msg::Export_Read{std::int64_t(one.core.tag >> 32), std::int64_t(one.core.tag & 0xffffffffu),
                                       std::move(got)});
        }
        // Moving the commands' contents out leaves the vector's length as it was, so this still
        // tells whether there was anything to do.
        return !reads.empty();
    };
    // Runs until no job is left; the deadline keeps a stuck export from hanging the test.
    while (!b.rt.jobs.empty() && std::chrono::steady_clock::now() < end) {
        bool any = false;
        // Mail is either a finished job, whose end may queue messages of its own, or a message by
        // itself. Both go through q, so reads are carried out after each single message.
        for (veska::Mail& m : veska::mailbox_take(*b.rt.mailbox)) {
            veska::Msg_Queue q;
            if (auto* done = veska::mail_item<std::shared_ptr<veska::Job>>(m))
                veska::job_end(b.rt.jobs, *done, q);
            else if (!m.msg.empty())
                q.push_back(std::move(m.msg));
            for (veska::Msg_Box& box : q) {
                b.rt.send_box(box);
                while (reads_now()) any = true;
            }
        }
        // Sleeps only when this round had no commands to carry out, leaving time to the jobs.
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(b.rt.settle(std::chrono::seconds(30)));
    const auto ended = b.ended_since(0);
    ASSERT_EQ(ended.size(), 1u);
    ASSERT_TRUE(ended[0].ok) << ended[0].detail << " trouble " << int(b.s.report_trouble);
    const std::filesystem::path out = b.s.last_export;
    EXPECT_EQ(testing::probe(out, "v:0", "width") + "x" + testing::probe(out, "v:0", "height"), "1280x720");
    EXPECT_EQ(testing::probe(out, "v:0", "nb_frames"), "30");

    // Frame 6 (0.2 s) shows the first clip alone; frame 27 (0.9 s) the second alone.
    // A frame picked by its number from the start (a seek could land next to it), scaled as
    // the readers scale.
    auto frame_of_file = [&](const std::filesystem::path& file, int n) {
        const std::filesystem::path raw = b.home.dir.path / "frame.yuv";
        // The comma inside eq() is escaped because a bare one would end the filter. If no frame
        // matches, the picture comes back empty and psnr gives 0.
        EXPECT_TRUE(testing::fx::ffmpeg_make(
            {"-i", file.string(), "-vf",
             std::format("select=eq(n\\,{}),scale=1280:720:flags=lanczos:out_color_matrix=bt709:out_range=tv,"
                         "format=yuv420p",
                         n),
             "-frames:v", "1", "-f", "rawvideo"},
            raw));
        std::ifstream in(raw, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const auto got6 = frame_of_file(out, 6), want6 = frame_of_file(b.media_dir / "one.mp4", 6);
    // The first source is compared at the same frame number as the output, the second at 27 - 15 =
    // 12.
    const auto got27 = frame_of_file(out, 27), want27 = frame_of_file(b.media_dir / "two.mp4", 12);
    // The neighbouring frames are measured only if this fails; a better match there points to a
    // picture that is one frame off.
    EXPECT_GT(psnr(got6, want6), 30) << "beside frames 5 and 7: "
                                     << psnr(got6, frame_of_file(b.media_dir / "one.mp4", 5)) << " "
                                     << psnr(got6, frame_of_file(b.media_dir / "one.mp4", 7));
    EXPECT_GT(psnr(got27, want27), 30);
    // Shows that the 30 dB limit means something: a frame of the wrong clip stays far below it.
    EXPECT_LT(psnr(got6, want27), 20) << "the two clips differ";
}

}  // namespace
}  // namespace veska_clips

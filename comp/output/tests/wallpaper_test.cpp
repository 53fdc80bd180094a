// Wallpapers: each mode draws a banded fixture where it says, folder picks avoid the
// recent ring, oversized files are refused before decoding, and on the headless
// compositor every output shows its picture, only the newest request shows and a
// refused file leaves the old picture up.
#include "comp/output/wallpaper.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "testkit/cost.hpp"
#include "veska/picture/image.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <wayland-client.h>

#include <array>
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <thread>

namespace wallpaper_test {

using namespace comptest;
using namespace comp;

namespace {

using Rgb = std::array<int, 3>;
// Far apart from each other and from black, so that a wrong band or a bar is told from the right
// one even with the wide JPEG tolerance.
constexpr Rgb red = {220, 30, 30}, green = {30, 200, 40}, blue = {30, 40, 210}, yellow = {230, 220, 40};

// 200 × 100: split at x = 50 and y = 25 into red | green over blue | yellow.
std::vector<std::uint8_t> banded_rgba(int w = 200, int h = 100) {
    // Other sizes split at a quarter of the width and of the height too: 4000 × 2000 at 1000 and
    // 500. Sizes with the same 2:1 shape therefore put their bands in the same place once scaled
    // to an output.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& c = y < h / 4 ? (x < w / 4 ? red : green) : (x < w / 4 ? blue : yellow);
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return px;
}

std::vector<std::uint8_t> png_of(const std::vector<std::uint8_t>& rgba, int w, int h) {
    auto img = veska::image_from_rgba(w, h, rgba);
    // A failure in either step gives an empty vector, which would be written as an empty file and
    // show up later as a picture that cannot be decoded.
    auto png = img ? veska::image_encode_png(*img) : std::nullopt;
    return png ? *png : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> jpeg_of(const std::vector<std::uint8_t>& rgba, int w, int h) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> bytes;
    // Colour is kept at full resolution (TJSAMP_444), as halving it would smear the bands into
    // each other at their edges. The pitch of 0 means rows without padding. The library allocates
    // out, so the bytes are copied before tjFree releases it.
    if (tjCompress2(tj, rgba.data(), w, 0, h, TJPF_RGBA, &out, &size, TJSAMP_444, 95, 0) == 0)
        bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // file is complete when the function returns. An empty vector makes an empty file.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::uint32_t crc32_of(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // One bit per round. 0u - (c & 1) is all ones when the low bit is set and zero otherwise,
        // so the constant is mixed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A sound PNG whose header declares 10000 × 6000 pixels (its data is that of a small
// picture: the refusal must come before any decoding).
std::vector<std::uint8_t> oversized_png() {
    // A PNG starts with 8 signature bytes, then the header chunk: its length at 8, its type at 12,
    // the width at 16, the height at 20 and its checksum at 29.
    std::vector<std::uint8_t> png = png_of(banded_rgba(8, 8), 8, 8);
    auto put = [&](std::size_t at, std::uint32_t v) {
        // PNG numbers are stored with the highest byte first, whatever the machine's own order.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(16, 10000);
    put(20, 6000);
    // Has to come after both sizes are written, since it covers them: 4 bytes of type and 13 of
    // data from offset 12. With the old checksum the file could be refused as damaged, and not for
    // its size.
    put(29, crc32_of(&png[12], 17));
    return png;
}

Rgb pixel(cairo_surface_t* s, int x, int y) {
    // Rows are found by the surface's stride, which is in bytes and may be larger than four times
    // the width.
    const auto* row = cairo_image_surface_get_data(s) + static_cast<std::size_t>(y) * cairo_image_surface_get_stride(s);
    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)};
}

// Each channel has to be within the tolerance by itself; a large error in one is not evened out by
// the others.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

std::string show(const Rgb& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// One way of placing the 200 × 100 fixture, with the place its four bands should meet. An empty
// dark list also says that the mode covers the whole box.
struct Mode_Case {
    const char* word;
    int mode;
    int bx, by;                            // where the bands meet on a 1280 × 720 box
    std::vector<std::array<int, 2>> dark;  // points left black
};
// Fill scales by the larger ratio, 720 / 100 = 7.2, to 1440 × 720 and loses 80 columns on each
// side: the bands meet at −80 + 360 = 280, 180. Fit takes the smaller, 6.4, to 1280 × 640 with 40
// rows above: 320, 200. Center starts at (1280 − 200) / 2 = 540 and (720 − 100) / 2 = 310. The
// factors are written as fractions, 36/5 and 32/5, to stay in whole numbers.
const std::vector<Mode_Case> mode_cases = {
    {"fill: scaled up to cover, the sides cut", Wp_Fill, -80 + 50 * 36 / 5, 25 * 36 / 5, {}},
    {"fit: scaled to fit, black bars above and below", Wp_Fit, 50 * 32 / 5, 40 + 25 * 32 / 5, {{640, 20}, {640, 700}}},
    {"stretch: each side to the box", Wp_Stretch, 50 * 32 / 5, 25 * 36 / 5, {}},
    {"center: unscaled in the middle", Wp_Center, 540 + 50, 310 + 25, {{100, 100}, {1200, 600}, {640, 450}}},
};

}  // namespace

TEST(CompWallpaper, EachModePutsTheBandsWhereItSays) {
    testkit::Temp_Dir dir;
    const auto rgba = banded_rgba();
    write_bytes(dir.path / "bands.png", png_of(rgba, 200, 100));
    write_bytes(dir.path / "bands.jpg", jpeg_of(rgba, 200, 100));
    // Twenty times larger than the box: decoded at the size shown, where the bands fall the same.
    write_bytes(dir.path / "large.png", png_of(banded_rgba(4000, 2000), 4000, 2000));
    write_bytes(dir.path / "large.jpg", jpeg_of(banded_rgba(4000, 2000), 4000, 2000));
    for (const char* file : {"bands.png", "bands.jpg", "large.png", "large.jpg"}) {
        // PNG keeps the colours, so just rounding is allowed for. JPEG alters them, most of all
        // near the edges of the bands.
        const int tolerance = std::string(file).ends_with(".png") ? 2 : 24;
        for (const Mode_Case& m : mode_cases) {
            // Unscaled and centred, a picture 4000 wide would start at −1360 and its bands would
            // meet at column −360, outside the box.
            if (m.mode == Wp_Center && std::string(file).starts_with("large")) continue;
            SCOPED_TRACE(std::string(file) + ", " + m.word);
            Wp_Error err;
            cairo_surface_t* pic = wp_render_file((dir.path / file).string(), m.mode, 1280, 720, &err);
            ASSERT_TRUE(pic) << wp_error_name(err);
            ASSERT_EQ(cairo_image_surface_get_width(pic), 1280);
            ASSERT_EQ(cairo_image_surface_get_height(pic), 720);
            // Far enough from the meeting point to miss the blend that scaling leaves along an
            // edge, where one source pixel is up to 7.2 wide, and near enough to stay inside the
            // 25 rows of the upper bands when nothing is scaled.
            const int d = 12;
            const std::pair<std::array<int, 2>, Rgb> probes[] = {
                {{m.bx - d, m.by - d}, red},
                {{m.bx + d, m.by - d}, green},
                {{m.bx - d, m.by + d}, blue},
                {{m.bx + d, m.by + d}, yellow},
            };
            for (const auto& [at, want] : probes) {
                const Rgb got = pixel(pic, at[0], at[1]);
                EXPECT_TRUE(near(got, want, tolerance)) << at[0] << "," << at[1] << " is " << show(got);
            }
            for (const auto& at : m.dark)
                EXPECT_TRUE(near(pixel(pic, at[0], at[1]), {0, 0, 0}, 2)) << at[0] << "," << at[1];
            if (m.dark.empty()) {
                // The opposite corners show the outer bands, so the picture reaches the edges of
                // the box and not just its middle.
                EXPECT_TRUE(near(pixel(pic, 0, 0), red, tolerance)) << "nothing left black";
                EXPECT_TRUE(near(pixel(pic, 1279, 719), yellow, tolerance));
            }
            cairo_surface_destroy(pic);
        }
    }
}

// A picture larger than the output costs what the output shows (the picture at that size,
// its surface, the output's and cairo's scaling), not its own 32 MB and the decoder's copies.
TEST(CompWallpaper, ALargePictureIsDecodedAtTheSizeShown) {
    testkit::Temp_Dir dir;
    write_bytes(dir.path / "large.png", png_of(banded_rgba(4000, 2000), 4000, 2000));
    cairo_surface_t* pic = nullptr;
    Wp_Error err;
    auto cost =
        testkit::cost_of([&] { pic = wp_render_file((dir.path / "large.png").string(), Wp_Fill, 1280, 720, &err); });
    ASSERT_TRUE(pic) << wp_error_name(err);
    cairo_surface_destroy(pic);
    // The peak is checked where the heap can be metered; elsewhere the test just shows that the
    // picture renders. Filled at 1440 × 720, the picture takes about 4 MB and the output's surface
    // about 3.7 MB, while decoding in full would use about 30 of the 40 MiB before any copy.
    if (testkit::heap_meter_available()) {
        EXPECT_LT(cost.peak_bytes, 40 << 20);
    }
}

TEST(CompWallpaper, RefusedFilesSayWhy) {
    testkit::Temp_Dir dir;
    write_bytes(dir.path / "huge.png", oversized_png());
    write_bytes(dir.path / "text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    // The empty name leaves the path of the folder itself, which exists but is no file to read,
    // and is refused like a missing one.
    const struct {
        const char* file;
        Wp_Error want;
    } cases[] = {
        {"huge.png", Wp_Error::Too_Large},
        {"text.png", Wp_Error::Undecodable},
        {"missing.png", Wp_Error::Unreadable},
        {"", Wp_Error::Unreadable},
    };
    for (const auto& c : cases) {
        // Set to None before each call, so an error left over from the case before cannot pass for
        // this one.
        Wp_Error err = Wp_Error::None;
        EXPECT_EQ(wp_render_file((dir.path / c.file).string(), Wp_Fill, 1280, 720, &err), nullptr) << c.file;
        EXPECT_EQ(err, c.want) << c.file;
    }
}

TEST(CompWallpaper, FolderPicksAvoidTheLastThirtyTwoPicks) {
    testkit::Temp_Dir dir;
    // The files are empty, as a pick goes by the name alone and opens no picture. Half of them end
    // in .PNG, which must count the same as lower case.
    for (int i = 0; i < 10; ++i) write_bytes(dir.path / ("p" + std::to_string(i) + (i % 2 ? ".PNG" : ".jpg")), {});
    // None of these may be picked: a hidden file, another extension, a name that is png without a
    // dot, and one with no extension.
    for (const char* other : {".hidden.png", "notes.txt", "png", "readme"}) write_bytes(dir.path / other, {});
    const std::string folder = dir.path.string();
    // A fixed seed makes the picks the same on each run.
    std::mt19937 gen(7);
    // The mask drops the top bit, so the number handed over is never negative.
    auto rnd = [&] { return static_cast<int>(gen() & 0x7fffffff); };
    Wp_Recent recent{};
    std::set<std::string> shown;
    std::string last;
    for (int i = 0; i < 10; ++i) {
        last = wp_pick_next(folder, recent, wp_base_name(last), rnd);
        ASSERT_FALSE(last.empty());
        // The insert fails for a name already in the set. Ten picks from ten files therefore have
        // to use each file once.
        EXPECT_TRUE(shown.insert(std::string(wp_base_name(last))).second) << "pick " << i << " repeats " << last;
    }
    EXPECT_EQ(shown.size(), 10u) << "only the ten pictures are eligible";
    // Every picture is recent now: the first attempt finds none, the second any but the current.
    for (int i = 0; i < 40; ++i) {
        const std::string next = wp_pick_next(folder, recent, wp_base_name(last), rnd);
        ASSERT_FALSE(next.empty());
        EXPECT_NE(next, last) << "pick " << 10 + i;
        last = next;
    }
    EXPECT_EQ(recent.n, 32) << "the ring keeps 32 names";

    testkit::Temp_Dir one;
    write_bytes(one.path / "only.png", {});
    Wp_Recent r1{};
    // With a single file the first pick is also the current and the recent one, and it is returned
    // again, not an empty string.
    std::string a = wp_pick_next(one.path.string(), r1, {}, rnd);
    EXPECT_EQ(wp_pick_next(one.path.string(), r1, wp_base_name(a), rnd), a) << "a lone picture keeps showing";

    testkit::Temp_Dir empty;
    Wp_Recent r2{};
    // An empty folder and one that does not exist both give an empty string.
    EXPECT_EQ(wp_pick_next(empty.path.string(), r2, {}, rnd), "");
    EXPECT_EQ(wp_pick_next((empty.path / "gone").string(), r2, {}, rnd), "");
}

namespace {

std::optional<Picture> capture_output(int fd, const std::string& name) {
    return capture(fd, ZVO_MSG_CAPTURE, "out " + name);
}

Rgb at(const Picture& p, int x, int y) {
    const auto v = p.at(x, y);
    // Leaves out the alpha, so that captures can go through the same near as rendered files.
    return {v[0], v[1], v[2]};
}

// The banded fixture filled into an output of W × H: where its bands meet.
std::array<int, 2> fill_meet(int W, int H) {
    // The arithmetic of the fill case for any output size. At 1280 × 720 the scale is the larger
    // of 6.4 and 7.2, so the bands meet at −80 + 360 = 280 and 0 + 180 = 180.
    const double s = std::max(W / 200.0, H / 100.0);
    return {static_cast<int>((W - 200 * s) / 2 + 50 * s), static_cast<int>((H - 100 * s) / 2 + 25 * s)};
}

bool shows_bands(const Picture& p) {
    // Four points around the meeting place, one in each band. Nothing may cover them, so a window
    // there would make this false.
    const auto [bx, by] = fill_meet(p.w, p.h);
    return near(at(p, bx - 12, by - 12), red, 6) && near(at(p, bx + 12, by - 12), green, 6) &&
           near(at(p, bx - 12, by + 12), blue, 6) && near(at(p, bx + 12, by + 12), yellow, 6);
}

std::vector<std::string> output_names(int fd) {
    std::vector<std::string> names;
    // The names are copied out of the reply, so the list outlives j.
    Json j(query(fd, ZVO_MSG_GET_OUTPUTS));
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) names.push_back(str(o, "name"));
    return names;
}

void reload_with(Comp& c, const std::string& appearance) {
    // Replaces the whole file, not one setting in it. The temporary stream is closed at the end of
    // the statement, so the signal on the next line finds the new text complete. Nothing here
    // waits for the reload; callers wait for the log or for the listed state.
    std::ofstream(c.config / "tanvo" / "appearance.conf") << appearance;
    kill(c.proc.pid, SIGHUP);
}

}  // namespace

TEST(CompWallpaper, BothOutputsShowThePictureAndARefusedFileLeavesItUp) {
    testkit::Temp_Dir pics;
    write_bytes(pics.path / "bands.png", png_of(banded_rgba(), 200, 100));
    write_bytes(pics.path / "huge.png", oversized_png());
    Comp_Options o;
    o.outputs = 2;
    // Written before the start, so the first picture comes from the configuration and not from a
    // reload.
    o.config_files["appearance.conf"] = "wallpaper = " + (pics.path / "bands.png").string() + "\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    const auto names = output_names(ipc.fd);
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::optional<Picture> p;
        // The picture is not there as soon as the compositor answers, so the output is captured
        // until it shows.
        ASSERT_TRUE(testkit::wait_for([&] { return (p = capture_output(ipc.fd, name)) && shows_bands(*p); }))
            << c->log();
    }
    reload_with(*c, "wallpaper = " + (pics.path / "huge.png").string() + "\n");
    // The refusal has to be in the log before the captures below. Otherwise the old picture might
    // be seen just because the reload had not been handled yet.
    ASSERT_TRUE(c->wait_log("huge.png: too large"));
    for (const std::string& name : names) {
        // Captured once, without polling: the old picture must be up at this moment, and not come
        // back later.
        auto p = capture_output(ipc.fd, name);
        ASSERT_TRUE(p);
        EXPECT_TRUE(shows_bands(*p)) << name << ": the old picture stays";
    }
}

TEST(CompWallpaper, TheCompositorEndsCleanlyWithAPictureShown) {
    // Its teardown frees the scene before the outputs: each output's picture goes with
    // the scene, not a second time after it.
    testkit::Temp_Dir pics;
    write_bytes(pics.path / "bands.png", png_of(banded_rgba(), 200, 100));
    Comp_Options o;
    o.outputs = 2;
    o.config_files["appearance.conf"] = "wallpaper = " + (pics.path / "bands.png").string() + "\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    // Each output must really show its picture first, as otherwise there would be nothing for the
    // teardown to release.
    for (const std::string& name : output_names(ipc.fd)) {
        std::optional<Picture> p;
        ASSERT_TRUE(testkit::wait_for([&] { return (p = capture_output(ipc.fd, name)) && shows_bands(*p); }))
            << c->log();
    }
    // The reply is not looked at, since the compositor may be gone before it answers. The exit
    // status and the log decide.
    run(ipc.fd, "exit");
    EXPECT_EQ(c->wait_exit(), 0) << c->log();
    EXPECT_FALSE(c->log_has("CRASHED")) << c->log();
    EXPECT_TRUE(c->log_has("clean shutdown")) << c->log();
}

TEST(CompWallpaper, OnlyTheNewestRequestShowsWhateverOrderTheyFinishIn) {
    // A first picture that takes long to decode (24 million pixels), then a small one:
    // the small one shows, and the large one is dropped when it arrives.
    testkit::Temp_Dir pics;
    const int bw = 6000, bh = 4000;
    std::vector<std::uint8_t> big(static_cast<std::size_t>(bw) * bh * 4);
    // Magenta is near none of the four band colours, so the large picture cannot be mistaken for
    // the small one.
    for (std::size_t i = 0; i < big.size(); i += 4) big[i] = 250, big[i + 1] = 0, big[i + 2] = 250, big[i + 3] = 255;
    write_bytes(pics.path / "slow.png", png_of(big, bw, bh));
    // Gives back the 96 MB of pixels before the compositor starts decoding its own copy. clear
    // alone would keep them allocated.
    big.clear();
    big.shrink_to_fit();
    write_bytes(pics.path / "fast.png", png_of(banded_rgba(), 200, 100));
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    reload_with(*c, "wallpaper = " + (pics.path / "slow.png").string() + "\n");
    // The first request must have been taken up before the file is rewritten. Two quick reloads
    // could otherwise both read the second picture, and nothing would be dropped.
    ASSERT_TRUE(c->wait_log("slow.png"));
    reload_with(*c, "wallpaper = " + (pics.path / "fast.png").string() + "\n");
    // The capture means something only after the large picture has arrived and been turned away,
    // which is why this waits up to a minute.
    ASSERT_TRUE(c->wait_log("dropping " + (pics.path / "slow.png").string(), 60000)) << c->log();
    auto p = capture_output(ipc.fd, "");
    ASSERT_TRUE(p);
    EXPECT_TRUE(shows_bands(*p)) << "the second request shows, not the first";
}

// The blurred copy of the wallpaper is made again as the output is drawn, when what lies on the
// background changed: moving a window leaves it, a new wallpaper has it made once. (A capture
// draws the scene apart from the output's frames, so each count is read once the output has
// been drawn again: a frame callback of the window's comes with that.)
TEST(CompWallpaper, ANewWallpaperIsBlurredOnceAndMovingWindowsNever) {
    testkit::Temp_Dir pics;
    write_bytes(pics.path / "a.png", png_of(banded_rgba(), 200, 100));
    // 64 × 32 has the same 2:1 shape, so it fills the output with the same bands but is a
    // different file to load.
    write_bytes(pics.path / "b.png", png_of(banded_rgba(64, 32), 64, 32));
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\nanim_open = none\n";
    o.config_files["appearance.conf"] = "wallpaper = " + (pics.path / "a.png").string() + "\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    // Reads from the first output, the one this test uses. The reply is released on return, so
    // read must give back a value and not a pointer into it.
    auto of_output = [&](auto read) {
        Json j(query(ipc.fd, ZVO_MSG_GET_OUTPUTS));
        return read(yyjson_arr_get_first(j.root()));
    };
    auto blurs = [&] { return of_output([](yyjson_val* o) { return num(o, "background_blurs"); }); };
    std::optional<Picture> p;
    ASSERT_TRUE(testkit::wait_for([&] { return (p = capture_output(ipc.fd, "")) && shows_bands(*p); }));
    auto win = open_window(*cl, "mover.app", 300, 200);
    ASSERT_TRUE(win);
    // Keeps track of a frame callback still on its way. If the test ends early, the destructor
    // releases it; being declared after the client and the window, this object goes before them.
    struct Frame {
        bool done = false;
        wl_callback* pending = nullptr;
        ~Frame() {
            if (pending) wl_callback_destroy(pending);
        }
    } frame;
    auto drawn_again = [&] {
        // Static because libwayland keeps the pointer to the listener and does not copy it.
        // Clearing pending after the destroy keeps the destructor from releasing the callback a
        // second time.
        static const wl_callback_listener listener = {[](void* data, wl_callback* cb, std::uint32_t) {
            wl_callback_destroy(cb);
            auto* f = static_cast<Frame*>(data);
            f->pending = nullptr;
            f->done = true;
        }};
        frame.done = false;
        // The request is part of the surface's pending state, so it has to come before the commit
        // that puts it into force. No new buffer is attached; the commit carries the callback
        // alone.
        frame.pending = wl_surface_frame(win->surface);
        wl_callback_add_listener(frame.pending, &listener, &frame);
        wl_surface_commit(win->surface);
        return cl->until([&] { return frame.done; }, 30000);
    };
    ASSERT_TRUE(drawn_again());
    // How many blurs the start took is not fixed, so the checks that follow compare with this
    // count and not with a number.
    const auto before = blurs();
    EXPECT_GE(before, 1);
    const std::string id = window_id(ipc.fd, "mover.app");
    for (int i = 0; i < 5; ++i) {
        // Moves the window to x 50, 90, 130, 170 and 210. Waiting for a frame after each move has
        // every position drawn, and not just the last.
        ASSERT_EQ(run(ipc.fd, "position " + id + " " + std::to_string(50 + 40 * i) + " 60"), ok);
        ASSERT_TRUE(drawn_again());
    }
    EXPECT_EQ(blurs(), before) << "moving a window leaves the blurred wallpaper alone";
    const std::string b = (pics.path / "b.png").string();
    reload_with(*c, "wallpaper = " + b + "\n");
    auto shown = [&] {
        // The path shows that the new setting was taken, and the second flag that the picture has
        // settled. Both are asked for before the count is read.
        return of_output([&](yyjson_val* o) { return str(o, "wallpaper") == b && boolean(o, "wallpaper_settled"); });
    };
    ASSERT_TRUE(testkit::wait_for(shown)) << c->log();
    // The blur is made while drawing, so one more frame has to pass before the count can show it.
    ASSERT_TRUE(drawn_again());
    EXPECT_EQ(blurs(), before + 1) << "a new wallpaper is blurred once";
}

}  // namespace wallpaper_test

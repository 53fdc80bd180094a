// Copy and Paste end to end on the project's compositor with wl-clipboard as the other
// program: Ctrl+C puts the layer on the desktop clipboard as a PNG that wl-paste reads with
// the picture's exact pixels; a PNG offered by wl-copy pastes with Ctrl+V as a new layer in
// the middle of the picture, and Ctrl+Z takes it away again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "apps/imagecore/files/files.hpp"
#include "apps/veska_paint/view/tests/paint_session.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

using namespace e2e;
using compipc::Picture;

namespace clipboard_e2e_test {
namespace {

constexpr Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};

void write_png(const std::filesystem::path& path, int w, int h, const imagecore::Bytes& px) {
    const auto png = imagecore::png_encode(w, h, 4, 8, px);
    ASSERT_TRUE(png);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

std::vector<std::string> wayland_env(const Session& s) {
    return {"WAYLAND_DISPLAY=" + s.comp->display, "XDG_RUNTIME_DIR=" + s.comp->runtime.string()};
}

int count_of(const Picture& p, Rgba c) { return count_like(p, 0, 0, p.w, p.h, c, 3); }

}  // namespace

TEST(Paint_Clipboard_End_To_End, CopyReachesWlPasteAndAPngFromWlCopyPastesAsALayer) {
    testkit::Temp_Dir dir;
    // 400 × 200: red on the left half, blue on the right, half transparent along the top rows.
    constexpr int W = 400, H = 200;
    imagecore::Bytes px(std::size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* o = &px[(std::size_t(y) * W + x) * 4];
            o[0] = x < W / 2 ? 255 : 0, o[1] = 0, o[2] = x < W / 2 ? 0 : 255, o[3] = y < 10 ? 128 : 255;
        }
    ASSERT_NO_FATAL_FAILURE(write_png(dir.path / "halves.png", W, H, px));
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(paint_e2e::start_paint(s, win, {(dir.path / "halves.png").string()}));
    auto shown = capture_until(*s, win->id, [](const Picture& p) { return count_of(p, red) > 500 && count_of(p, blue) > 500; });
    ASSERT_TRUE(shown) << s->log();

    // Ctrl+C with no selection: the whole layer. The copy's PNG is made on a thread, so
    // wl-paste is asked again until it reads a picture of the layer's size.
    ASSERT_NO_FATAL_FAILURE(paint_e2e::key_to(*s, *win, "ctrl+c"));
    const auto copied = dir.path / "copied.png";
    std::optional<veska::Image> got;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            testkit::run({"sh", "-c", "exec wl-paste --no-newline --type image/png > '" + copied.string() + "'"},
                         wayland_env(*s), std::chrono::seconds(20));
            std::ifstream in(copied, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            got = veska::image_load(bytes);
            return got && got->width == W;
        },
        std::chrono::seconds(60)))
        << s->log();
    ASSERT_EQ(got->height, H);
    EXPECT_EQ(got->pixels, px) << "the clipboard's picture holds the layer's pixels, its transparency too";
    const auto check = testkit::run({"pngcheck", copied.string()});
    EXPECT_EQ(check.status, 0) << check.output;

    // wl-copy offers a 100 × 100 green square; Ctrl+V puts it on a new layer in the middle
    // of the picture, across the red and the blue.
    imagecore::Bytes sq(100 * 100 * 4);
    for (std::size_t p = 0; p < 100 * 100; ++p) sq[p * 4 + 1] = 255, sq[p * 4 + 3] = 255;
    ASSERT_NO_FATAL_FAILURE(write_png(dir.path / "square.png", 100, 100, sq));
    auto copy = testkit::spawn({"sh", "-c", "exec wl-copy --foreground --type image/png < '" + (dir.path / "square.png").string() + "'"},
                               {.env = wayland_env(*s), .log = dir.path / "copy.log"});
    ASSERT_TRUE(copy) << copy.error();
    // Once the compositor's clipboard is wl-copy's (wl-paste reads the square back), Ctrl+V;
    // pressed again only when its effect does not show.
    const auto offered = dir.path / "offered.png";
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            testkit::run({"sh", "-c", "exec wl-paste --no-newline --type image/png > '" + offered.string() + "'"},
                         wayland_env(*s), std::chrono::seconds(20));
            std::ifstream in(offered, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            const auto img = veska::image_load(bytes);
            return img && img->width == 100;
        },
        std::chrono::seconds(60)));
    std::optional<Picture> pasted;
    for (int attempt = 0; attempt < 4 && !(pasted && count_of(*pasted, green) > 400); ++attempt) {
        ASSERT_NO_FATAL_FAILURE(paint_e2e::key_to(*s, *win, "ctrl+v"));
        pasted = capture_until(
            *s, win->id, [](const Picture& p) { return count_of(p, green) > 400; }, std::chrono::seconds(30));
    }
    ASSERT_TRUE(pasted && count_of(*pasted, green) > 400)
        << keep(*capture_window(*s, win->id), "paint-pasted.png") << s->log();
    const std::string kept = keep(*pasted, "paint-pasted.png");
    // The square stands on the middle of the picture, red to its left and blue to its right.
    // Its pixels are the greens that were not there before the paste (the colour panel has
    // greens of its own); the picture's edges are found from the square outwards.
    auto is = [&](const Picture& p, int x, int y, Rgba c) { return count_like(p, x, y, 1, 1, c, 3) == 1; };
    int gx0 = pasted->w, gx1 = -1, gy0 = pasted->h, gy1 = -1;
    for (int y = 0; y < std::min(pasted->h, shown->h); ++y)
        for (int x = 0; x < std::min(pasted->w, shown->w); ++x)
            if (is(*pasted, x, y, green) && !is(*shown, x, y, green))
                gx0 = std::min(gx0, x), gx1 = std::max(gx1, x), gy0 = std::min(gy0, y), gy1 = std::max(gy1, y);
    ASSERT_LT(gx0, gx1) << kept;
    const int gy = (gy0 + gy1) / 2, side = gx1 - gx0 + 1;
    int px0 = gx0, px1 = gx1, py1 = gy1;
    while (px0 > 0 && is(*pasted, px0 - 1, gy, red)) --px0;
    while (px1 + 1 < pasted->w && is(*pasted, px1 + 1, gy, blue)) ++px1;
    while (py1 + 1 < pasted->h && is(*pasted, gx0 - 1, py1 + 1, red)) ++py1;
    const double scale = (px1 - px0 + 1) / double(W);
    EXPECT_NEAR(side, gy1 - gy0 + 1, 2) << "a square: " << kept;
    EXPECT_NEAR(side, 100 * scale, 3) << "at the picture's scale: " << kept;
    EXPECT_NEAR((gx0 + gx1) / 2.0, (px0 + px1) / 2.0, 2) << "in the middle: " << kept;
    EXPECT_NEAR(gy, py1 + 1 - H / 2 * scale, 3) << "measured up from the bottom edge: " << kept;
    EXPECT_GT(gx0 - px0, side / 2) << "red shows to its left: " << kept;
    copy->stop();

    // One undo step takes the pasted layer away.
    ASSERT_NO_FATAL_FAILURE(paint_e2e::key_to(*s, *win, "ctrl+z"));
    // The hue strip of the colour panel stays green: the square's box is what is read.
    auto undone = capture_until(*s, win->id, [&](const Picture& p) {
        return count_like(p, gx0, gy0, gx1 - gx0 + 1, gy1 - gy0 + 1, green, 3) == 0;
    });
    ASSERT_TRUE(undone) << keep(*capture_window(*s, win->id), "paint-unpasted.png");
    const std::string back = keep(*undone, "paint-unpasted.png");
    EXPECT_EQ(count_like(*undone, gx0 + 2, gy, 4, 4, red, 3), 16) << back;
    EXPECT_EQ(count_like(*undone, gx1 - 6, gy, 4, 4, blue, 3), 16) << back;
}

}  // namespace clipboard_e2e_test

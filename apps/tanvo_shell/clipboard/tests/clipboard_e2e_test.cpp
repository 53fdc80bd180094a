// The clipboard history end to end: the bar's applet opens its popover over a store folder
// with a picture, a colour and a picture too large to decode; the picture's thumbnail and
// the colour's swatch show, and a click on either puts the item's exact bytes back on the
// clipboard through wl-copy, as wl-paste reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr e2e::Rgba picture_colour{230, 20, 200, 255}, swatch_colour{0, 255, 0, 255};

struct Found {
    int n = 0, x = 0, y = 0;
};
Found find(const compipc::Picture& p, e2e::Rgba c) {
    Found f;
    long sx = 0, sy = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), c) <= 24) ++f.n, sx += x, sy += y;
    if (f.n) f.x = int(sx / f.n), f.y = int(sy / f.n);
    return f;
}

std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
    return b + std::string("\x08\x06\0\0\0", 5);
}

// The store folder with a picture of picture_colour, the colour "#00ff00" and a picture too
// large to decode; the picture's PNG bytes, empty when it could not be written.
std::string fill_store() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (!data || !*data) return {};
    const fs::path store = fs::path(data) / "tanvo/clipboard";
    fs::create_directories(store / "items");
    compipc::Picture pic{.w = 64, .h = 64, .px = std::vector<std::uint8_t>(64 * 64 * 4)};
    for (std::size_t i = 0; i < pic.px.size(); i += 4)
        for (std::size_t k = 0; k < 4; ++k) pic.px[i + k] = std::uint8_t(picture_colour[k]);
    if (!e2e::write_png(pic, store / "items/pic")) return {};
    const std::string png = files::read_small_file(store / "items/pic", 1 << 20);
    std::ofstream(store / "items/green", std::ios::binary) << "#00ff00";
    std::ofstream(store / "items/huge", std::ios::binary) << png_header(100000, 100000);
    std::ofstream(store / "index") << "huge\timage\t33\ngreen\ttext\t7\npic\timage\t" << png.size() << "\n";
    return png;
}

TEST(ShellClipboard, ThePopoverShowsTheStoreAndARowCopiesItsBytesBack) {
    const std::string png = fill_store();
    ASSERT_FALSE(png.empty());

    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = clipboard\n"}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(run_shell(*s));
    const Screen_Seen sc = s->screens().at(0);
    auto click = [&](int x, int y) {
        (void)s->command("seat click " + std::to_string(sc.rect.x + x) + " " + std::to_string(sc.rect.y + y));
    };

    // Opens the popover (clicking its button again until it shows) and finds `colour` in it.
    auto open_and_find = [&](e2e::Rgba colour, const char* name) {
        Found f;
        std::optional<compipc::Picture> shot;
        bool ok = eventually(
            [&] {
                shot = s->capture(sc.name);
                if (shot && (f = find(*shot, colour)).n >= 600) return true;
                click(24, 24);
                return eventually(
                    [&] {
                        shot = s->capture(sc.name);
                        return shot && (f = find(*shot, colour)).n >= 600;
                    },
                    5s);
            },
            90s);
        EXPECT_TRUE(ok) << name << ": " << f.n << " pixels\n"
                        << s->shell_log() << (shot ? e2e::keep(*shot, "shell-clipboard.png") : "");
        if (ok && shot) e2e::write_png(*shot, e2e::artifact_dir() / "shell-clipboard.png");
        return f;
    };
    const std::vector<std::string> env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    testkit::Temp_Dir dir{"shell-clipboard"};
    auto pasted = [&](const std::string& type, const std::string& want) {
        const fs::path out = dir.path / "pasted";
        std::string got;
        bool same = eventually(
            [&] {
                testkit::run({"sh", "-c", "wl-paste --no-newline --type '" + type + "' > '" + out.string() + "'"}, env);
                got = files::read_small_file(out, 1 << 20);
                return got == want;
            },
            60s);
        EXPECT_TRUE(same) << type << ": " << got.size() << " bytes\n" << s->shell_log();
    };

    // The picture's own colour fills its 40-pixel thumbnail.
    Found thumb = open_and_find(picture_colour, "thumbnail");
    ASSERT_GT(thumb.n, 0);
    EXPECT_LT(thumb.n, 2400) << "a thumbnail, not the picture at its size";
    EXPECT_LT(thumb.x, 200) << "in the popover under the button at the start of the bar";
    click(thumb.x, thumb.y);
    pasted("image/png", png);

    Found swatch = open_and_find(swatch_colour, "swatch");
    ASSERT_GT(swatch.n, 0);
    click(swatch.x, swatch.y);
    pasted("text/plain;charset=utf-8", "#00ff00");
}

// The clipboard overlay key, Super+F10, as a keyboard's press reaches the compositor's
// bindings: the history opens in its own window (the bar has no clipboard applet) with the
// store's picture and colour in it.
TEST(ShellClipboard, TheOverlayKeyOpensTheHistory) {
    ASSERT_FALSE(fill_store().empty());
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = clock\n"}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(run_shell(*s));
    const Screen_Seen sc = s->screens().at(0);
    std::optional<compipc::Picture> shot;
    Found thumb, swatch;
    auto shows = [&] {
        shot = s->capture(sc.name);
        return shot && (thumb = find(*shot, picture_colour)).n >= 600 && (swatch = find(*shot, swatch_colour)).n >= 100;
    };
    // The bar is drawn once the shell runs, its compositor events subscribed before.
    ASSERT_TRUE(eventually([&] {
        return std::ranges::any_of(s->layers(), [](const Layer_Seen& l) { return l.mapped && l.box.h == 48; });
    })) << s->shell_log();
    ASSERT_FALSE(shows()) << "nothing of the history shows before the key";
    auto pressed = s->command("seat key-in bindings super+F10");
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_TRUE(eventually(shows)) << thumb.n << " picture and " << swatch.n << " swatch pixels\n"
                                   << s->shell_log() << (shot ? e2e::keep(*shot, "shell-clipboard-key.png") : "");
    if (shot) e2e::write_png(*shot, e2e::artifact_dir() / "shell-clipboard-key.png");
}

}  // namespace

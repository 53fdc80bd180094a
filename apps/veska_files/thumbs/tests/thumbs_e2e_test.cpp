// Thumbnails on screen, end to end on the project's compositor: a folder of three JPEG
// pictures of distinct colours, a PDF page and a short video, switched to the icon grid with Ctrl+2
// through the seat; each tile shows its own picture's colour, in the listing's order. A
// click on the first tile and Alt+P: the preview pane shows its picture and its details.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_files::thumbs_e2e_test {
using e2e::Window;  // not the file manager's own, which a neighbour's headers bring in
namespace {

constexpr int list_x = 236, list_top = 54, status_h = 36;

// One frame of a colour, or a second of it as a video.
void made(const fs::path& p, const char* colour, bool video = false) {
    std::vector<std::string> argv{"ffmpeg", "-loglevel", "error", "-y",
                                  "-f",     "lavfi",     "-i",    std::string("color=c=") + colour + ":s=400x300:d=1"};
    if (video)
        argv.insert(argv.end(), {"-pix_fmt", "yuv420p"});
    else
        argv.insert(argv.end(), {"-frames:v", "1"});
    argv.push_back(p.string());
    auto r = testkit::run(argv);
    ASSERT_EQ(r.status, 0) << r.output;
}

// The mean x of the pixels near a colour right of `from_x`, and how many there are.
std::pair<int, int> where(const compipc::Picture& p, Rgba c, int from_x = list_x) {
    long long sum = 0;
    int n = 0;
    for (int y = list_top; y < p.h - status_h; ++y)
        for (int x = from_x; x < p.w; ++x) {
            const std::size_t at = (std::size_t(y) * std::size_t(p.w) + std::size_t(x)) * 4;
            if (distance({p.px[at], p.px[at + 1], p.px[at + 2], 255}, c) <= 40) {
                sum += x;
                ++n;
            }
        }
    return {n ? int(sum / n) : -1, n};
}

TEST(Files_End_To_End, TheGridShowsEachFilesThumbnail) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Pictures here";
    fs::create_directories(dir);
    made(dir / "a red.jpg", "0xff0000");
    made(dir / "b green.jpg", "0x00ff00");
    made(dir / "c blue.jpg", "0x0000ff");
    testing_fixtures::write_pdf(dir / "d page.pdf", 300, 400, {1.0, 1.0, 0.0});
    made(dir / "e clip.mp4", "0xff00ff", true);
    const fs::path config = s->comp->config;
    fs::create_directories(config / "tanvo-files");
    std::ofstream(config / "tanvo-files" / "prefs.conf") << "defview\t0\n";
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), dir.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + config.string(),
                         "XDG_CACHE_HOME=" + (s->dir.path / "cache").string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+2").has_value());
    const Rgba colours[] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};
    // each tile's picture is some 50 pixels a side
    auto all_shown = [&](const compipc::Picture& p) {
        for (const Rgba& c : colours)
            if (where(p, c).second < 1000) return false;
        return true;
    };
    auto grid = capture_until(*s, win->id, all_shown, std::chrono::seconds(60));
    ASSERT_TRUE(grid) << s->log();
    const std::string shot = keep(*grid, "files-thumbs.png");
    ASSERT_TRUE(all_shown(*grid)) << shot << s->log();
    int last_x = -1;
    for (const Rgba& c : colours) {
        auto [x, n] = where(*grid, c);
        EXPECT_GT(x, last_x) << "tiles in the listing's order " << shot;
        last_x = x;
    }
    EXPECT_TRUE(fs::exists(s->dir.path / "cache/thumbnails/large")) << "kept in the shared cache";

    // Select the red picture and show the preview pane: its picture at the right, with the
    // picture's size and date under it.
    const auto [red_x, red_n] = where(*grid, colours[0]);
    int red_y = -1;
    for (int y = list_top; y < grid->h && red_y < 0; ++y)
        if (count_like(*grid, red_x, y, 1, 1, colours[0], 40) > 0) red_y = y + 10;
    ASSERT_GE(red_y, 0) << shot;
    ASSERT_TRUE(seat_click(*s, win->x + red_x, win->y + red_y));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused alt+p").has_value());
    const int pane_x = grid->w - 330;
    auto pane = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return where(p, colours[0], pane_x).second > 8000; },
        std::chrono::seconds(30));
    ASSERT_TRUE(pane);
    const std::string pane_shot = keep(*pane, "files-preview.png");
    ASSERT_GT(where(*pane, colours[0], pane_x).second, 8000) << pane_shot;
    EXPECT_EQ(where(*pane, colours[1], pane_x).second, 0) << "only the focused picture " << pane_shot;
    // under the picture: the name, the kind and the detail rows (Size, Dimensions, Modified, Where)
    int lowest_red = 0;
    for (int y = list_top; y < pane->h; ++y)
        if (count_like(*pane, pane_x, y, 330, 1, colours[0], 40) > 0) lowest_red = y;
    const std::size_t bg_at = (std::size_t(pane->h - 60) * std::size_t(pane->w) + std::size_t(pane->w - 6)) * 4;
    const Rgba pane_bg = {pane->px[bg_at], pane->px[bg_at + 1], pane->px[bg_at + 2], 255};
    EXPECT_GT(count_unlike(*pane, pane_x + 10, lowest_red + 10, 300, 150, pane_bg, 60), 400) << pane_shot;
}

// The file manager started on the archive's folder in the grid (Ctrl+2), the archive's
// tile double-clicked, and the grid asked for in the archive's place too (it has a view of
// its own): the window.
std::optional<Window> grid_inside(Session& s, const fs::path& archive) {
    const fs::path config = s.comp->config;
    fs::create_directories(config / "tanvo-files");
    std::ofstream(config / "tanvo-files" / "prefs.conf") << "defview\t0\n";
    std::string error;
    if (!run_app(s, {(bin_dir() / "tanvo-files").string(), "--select", archive.string()},
                 {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + config.string(),
                  "XDG_CACHE_HOME=" + (s.dir.path / "cache").string()},
                 error)) {
        ADD_FAILURE() << error;
        return std::nullopt;
    }
    auto win = wait_window(s, "tanvo-files");
    if (!win || !settle(s, win->id)) return std::nullopt;
    if (!compipc::command(s.ipc, "focus id:" + std::to_string(win->id)) ||
        !compipc::command(s.ipc, "seat key-in focused ctrl+2") || !settle(s, win->id))
        return std::nullopt;
    // the archive's tile, selected, at the grid's start, double-clicked until the window is in
    // the archive (a loaded machine can take the two clicks as one apart from the other)
    const std::string inside = archive.filename().string() + " \u2014 Files";
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        for (int i = 0; i < 2; ++i)
            if (!seat_click(s, win->x + list_x + 45, win->y + list_top + 40)) return std::nullopt;
        opened = wait_window_titled(s, "tanvo-files", inside, 1, std::chrono::seconds(15)).has_value();
    }
    if (!opened) ADD_FAILURE() << "the window did not go into the archive: " << inside;
    if (!opened || !settle(s, win->id) || !compipc::command(s.ipc, "seat key-in focused ctrl+2")) return std::nullopt;
    return win;
}

// A zip opened from its folder's grid with a double click: its pictures' tiles show their
// colours, made from copies of the members.
TEST(Files_End_To_End, TheGridInsideAnArchiveShowsItsPictures) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Packed";
    testing_fixtures::write_png(s->dir.path / "red.png", 400, 300, {255, 0, 0});
    testing_fixtures::write_png(s->dir.path / "blue.png", 400, 300, {0, 0, 255});
    fs::create_directories(dir);
    const fs::path zip = dir / "pictures é.zip";
    ASSERT_TRUE(
        testing_fixtures::write_zip(zip, {{"a red.png", testing_fixtures::read_all(s->dir.path / "red.png")},
                                          {"b blue.png", testing_fixtures::read_all(s->dir.path / "blue.png")}}));
    auto win = grid_inside(*s, zip);
    ASSERT_TRUE(win) << s->log();
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
    auto all_shown = [&](const compipc::Picture& p) {
        for (const Rgba& c : colours)
            if (where(p, c).second < 1000) return false;
        return true;
    };
    auto grid = capture_until(*s, win->id, all_shown, std::chrono::seconds(60));
    ASSERT_TRUE(grid) << s->log();
    const std::string shot = keep(*grid, "files-archive-thumbs.png");
    ASSERT_TRUE(all_shown(*grid)) << shot << s->log();
    EXPECT_LT(where(*grid, colours[0]).first, where(*grid, colours[1]).first) << "in the listing's order " << shot;
}

// A picture compressed alone, opened with a double click: its one member's tile shows it.
TEST(Files_End_To_End, ASingleCompressedPictureShowsAsItsMember) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Packed";
    fs::create_directories(dir);
    testing_fixtures::write_png(s->dir.path / "green.png", 400, 300, {0, 200, 0});
    const fs::path gz = dir / "green.png.gz";
    ASSERT_EQ(
        testkit::run({"python3", "-c",
                      "import gzip, sys\nopen(sys.argv[2], 'wb').write(gzip.compress(open(sys.argv[1], 'rb').read()))",
                      (s->dir.path / "green.png").string(), gz.string()})
            .status,
        0);
    auto win = grid_inside(*s, gz);
    ASSERT_TRUE(win) << s->log();
    const Rgba green{0, 200, 0, 255};
    auto shown = [&](const compipc::Picture& p) { return where(p, green).second >= 1000; };
    auto grid = capture_until(*s, win->id, shown, std::chrono::seconds(60));
    ASSERT_TRUE(grid) << s->log();
    const std::string shot = keep(*grid, "files-single-compressed.png");
    EXPECT_TRUE(shown(*grid)) << shot << s->log();
}

}  // namespace
}  // namespace veska_files

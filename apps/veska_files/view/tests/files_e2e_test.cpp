// tanvo-files end to end on the project's compositor: a window on a fixture folder lists
// its entries as rows of the table, titled with the folder's label; a double click on the
// subfolder's row opens it, and a file another process makes there shows after the settle.
// Going back into it shows its first item current, whichever row was current above.
// The window's frame: the sidebar with Home selected, the crumbs, the status line, and the
// icon grid after Ctrl+2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <format>
#include <fstream>

#include <yyjson.h>

#include "apps/backupcore/backupcore.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "testkit/keyring.hpp"
#include "testkit/services.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_files::files_e2e_test {
namespace {

// Where the listing lies in a window of 1180 × 740: right of the sidebar, below the toolbar
// and above the status line.
constexpr int list_x = 236, list_top = 54, status_h = 36;

// The listing's background: the right end of its middle row of pixels.
Rgba background(const compipc::Picture& p) {
    const std::size_t at = (std::size_t(p.h / 2) * std::size_t(p.w) + std::size_t(p.w - 4)) * 4;
    return {p.px[at], p.px[at + 1], p.px[at + 2], 255};
}

// The stretches of rows with ink in them going down the listing's name column, [top, end):
// the table's header first, then one per listed row. Ink is what differs from the row's own
// fill at its right end, so a selected row's fill and border count as none.
std::vector<std::pair<int, int>> ink_runs(const compipc::Picture& p) {
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int y = list_top; y < p.h - status_h; ++y) {
        const std::size_t at = (std::size_t(y) * std::size_t(p.w) + std::size_t(p.w - 14)) * 4;
        const Rgba fill = {p.px[at], p.px[at + 1], p.px[at + 2], 255};
        bool ink = count_unlike(p, list_x, y, 300, 1, fill, 60) > 0;
        if (ink && !inside) runs.push_back({y, y + 1});
        if (ink) runs.back().second = y + 1;
        inside = ink;
    }
    return runs;
}
int ink_rows(const compipc::Picture& p) {
    return std::max(0, int(ink_runs(p).size()) - 1);
}
// Whether row r (1 the first under the header) is drawn in the selection's fill: its right
// end, where no text reaches, differs from the background.
bool lit(const compipc::Picture& p, const std::vector<std::pair<int, int>>& runs, std::size_t r) {
    const int y = (runs[r].first + runs[r].second) / 2;
    return count_unlike(p, p.w - 14, y, 4, 1, background(p), 8) > 0;
}
// Whether row r (1 the first under the header) is the keyboard cursor's, drawn in its border
// and not selected: its right end differs from the background above or below its middle but
// not across it. The rows' pitch comes from the first two.
bool framed(const compipc::Picture& p, const std::vector<std::pair<int, int>>& runs, std::size_t r) {
    if (runs.size() < 3 || lit(p, runs, r)) return false;
    const int half = (runs[2].first - runs[1].first) / 2, y = (runs[r].first + runs[r].second) / 2;
    return count_unlike(p, p.w - 14, y - half + 1, 4, 2 * half - 1, background(p), 8) > 0;
}

// The listing shows as a table unless the test asks for icons, and the entries take their
// icons from the build root's Adwaita theme.
std::string list_view_prefs(const fs::path& config) {
    fs::create_directories(config / "tanvo-files");
    std::ofstream(config / "tanvo-files" / "prefs.conf") << "defview\t0\n";
    fs::create_directories(config / "gtk-3.0");
    std::ofstream(config / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-icon-theme-name=Adwaita\n";
    return "XDG_CONFIG_HOME=" + config.string();
}

// tanvo-files started on `dir` as a table (with `env` besides), its window and the first
// capture whose listing shows the header and `runs - 1` rows (ink_runs gives `runs`).
struct Opened {
    e2e::Window win;
    compipc::Picture listed;
};
std::optional<Opened> open_listing(Session& s, const fs::path& dir, std::size_t runs, std::string& error,
                                   std::vector<std::string> env = {}) {
    env.push_back("TANVOSOCK=" + comptest::ipc_path(*s.comp).string());
    env.push_back(list_view_prefs(s.comp->config));
    if (!run_app(s, {(bin_dir() / "tanvo-files").string(), dir.string()}, env, error)) return std::nullopt;
    auto win = wait_window(s, "tanvo-files");
    if (!win) {
        error = "no window\n" + s.log();
        return std::nullopt;
    }
    auto listed = capture_until(
        s, win->id, [&](const compipc::Picture& p) { return ink_runs(p).size() == runs; }, std::chrono::seconds(20));
    if (!listed) {
        error = keep(*capture_window(s, win->id), "files-listing-failed.png") + "\n" + s.log();
        return std::nullopt;
    }
    return Opened{*win, std::move(*listed)};
}

// The window's title as the compositor's window list gives it.
std::string title_of(Session& s, std::uint32_t id) {
    std::string text = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    if (!doc) return {};
    std::string title;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, w) {
        if (yyjson_get_uint(yyjson_obj_get(w, "id")) != id) continue;
        if (const char* t = yyjson_get_str(yyjson_obj_get(w, "title"))) title = t;
    }
    yyjson_doc_free(doc);
    return title;
}

// The box of the pixels in [x0, x1) × [y0, y1) that differ from `bg` by more than `by`.
std::array<int, 4> ink_box(const compipc::Picture& p, int x0, int y0, int x1, int y1, Rgba bg, int by) {
    std::array<int, 4> box = {x1, y1, x0, y0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto px = p.at(x, y);
            if (distance({px[0], px[1], px[2], 255}, bg) <= by) continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    return box;
}

// The folder's icon in a row (the band [top, end) of the listing) beside the theme's SVG drawn
// at the list's 20 pixels by rsvg-convert over the row's own fill: the sizes of their ink and
// the mean difference of their pixels, or the reason there are none.
struct Icon_Likeness {
    std::array<int, 2> drawn{}, ideal{};
    double mean = 0;
    std::string error;
};
Icon_Likeness folder_icon_likeness(const compipc::Picture& p, std::pair<int, int> band, const fs::path& scratch) {
    Icon_Likeness out;
    const fs::path svg = "/usr/share/icons/Adwaita/scalable/places/folder.svg", png = scratch / "folder-20.png";
    const auto made = testkit::run({"rsvg-convert", "-w", "20", "-h", "20", "-o", png.string(), svg.string()}, {},
                                   std::chrono::seconds(20));
    auto ideal = picdecode::decode_here(png.string(), 64);
    if (!ideal || ideal->width != 20) {
        out.error = "no 20-pixel picture from rsvg-convert: " + made.output;
        return out;
    }
    const int y_mid = (band.first + band.second) / 2;
    const auto fill_px = p.at(p.w - 14, y_mid);
    const Rgba fill = {fill_px[0], fill_px[1], fill_px[2], 255};
    // The icon is the row's first ink; its name begins more than a pixel after its 20.
    const int left = ink_box(p, list_x, band.first, list_x + 60, band.second, fill, 24)[0];
    const std::array<int, 4> d = ink_box(p, left, band.first, left + 21, band.second, fill, 24);
    // The ideal over the same fill.
    compipc::Picture over{20, 20, std::vector<std::uint8_t>(20 * 20 * 4)};
    for (std::size_t i = 0; i < 20 * 20; ++i) {
        const std::uint8_t* q = ideal->pixels.data() + i * 4;
        for (int c = 0; c < 3; ++c)
            over.px[i * 4 + std::size_t(c)] = std::uint8_t((q[c] * q[3] + fill[std::size_t(c)] * (255 - q[3])) / 255);
        over.px[i * 4 + 3] = 255;
    }
    const std::array<int, 4> i = ink_box(over, 0, 0, 20, 20, fill, 24);
    out.drawn = {d[2] - d[0], d[3] - d[1]};
    out.ideal = {i[2] - i[0], i[3] - i[1]};
    if (out.drawn[0] <= 0 || out.ideal[0] <= 0) {
        out.error = "no ink";
        return out;
    }
    // Their ink boxes laid over each other at the top left.
    const int w = std::min(out.drawn[0], out.ideal[0]), h = std::min(out.drawn[1], out.ideal[1]);
    long sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto a = p.at(d[0] + x, d[1] + y), b = over.at(i[0] + x, i[1] + y);
            for (int c = 0; c < 3; ++c) sum += std::abs(a[std::size_t(c)] - b[std::size_t(c)]);
        }
    out.mean = double(sum) / double(w * h * 3);
    return out;
}

TEST(Files_End_To_End, AFolderItsRowsAndADoubleClickIntoTheSubfolder) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Fixture";
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "Sub" / "inside.txt") << "x";
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(dir / f) << "x";
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-files").string(), dir.string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), list_view_prefs(s->comp->config)}, error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    EXPECT_EQ(title_of(*s, win->id), "Fixture \u2014 Files");
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) >= 4; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << s->log();
    const std::string shot = keep(*listed, "files-listed.png");
    EXPECT_EQ(ink_rows(*listed), 4) << shot;
    // Sub's icon is the theme's folder as its SVG draws it at list size, anti-aliased: not
    // the theme's 16-pixel PNG enlarged into steps.
    if (fs::exists("/usr/share/icons/Adwaita/scalable/places/folder.svg")) {
        const Icon_Likeness like = folder_icon_likeness(*listed, ink_runs(*listed)[1], s->dir.path);
        ASSERT_EQ(like.error, "");
        const std::string sizes = std::format("{}x{} drawn, {}x{} ideal; {}", like.drawn[0], like.drawn[1],
                                              like.ideal[0], like.ideal[1], shot);
        // (The PNG enlarged: 20x20 ink beside 18x17, its pixels 28 apart on the mean.)
        EXPECT_LE(std::abs(like.drawn[0] - like.ideal[0]), 2) << sizes;
        EXPECT_LE(std::abs(like.drawn[1] - like.ideal[1]), 2) << sizes;
        EXPECT_LT(like.mean, 18) << sizes;
    }

    // Sub/ is the first row: folders come first. Double-click it through the seat.
    ASSERT_TRUE(settle(*s, win->id));
    const auto runs = ink_runs(*listed);
    const int sub_y = (runs[1].first + runs[1].second) / 2;
    ASSERT_TRUE(compipc::command(
                    s->ipc, "seat dblclick left " + std::to_string(win->x + list_x + 40) + " " + std::to_string(win->y + sub_y))
                    .has_value());
    ASSERT_TRUE(
        testkit::wait_for([&] { return title_of(*s, win->id) == "Sub \u2014 Files"; }, std::chrono::seconds(15)))
        << title_of(*s, win->id) << " " << shot;
    auto inside = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 1; }, std::chrono::seconds(15));
    ASSERT_TRUE(inside) << keep(*capture_window(*s, win->id), "files-sub.png");
    keep(*inside, "files-sub.png");

    // Another process makes a file there: it shows after the settle.
    std::ofstream(dir / "Sub" / "new.txt") << "y";
    auto grown = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 2; }, std::chrono::seconds(15));
    ASSERT_TRUE(grown) << keep(*capture_window(*s, win->id), "files-sub-new.png");
    keep(*grown, "files-sub-new.png");

    // Back, forward and up through the seat's keys: the title follows.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    for (auto [keys, title] :
         std::initializer_list<std::pair<const char*, const char*>>{{"alt+Left", "Fixture \u2014 Files"},
                                                                    {"alt+Right", "Sub \u2014 Files"},
                                                                    {"alt+Up", "Fixture \u2014 Files"}}) {
        ASSERT_TRUE(compipc::command(s->ipc, std::string("seat key-in focused ") + keys).has_value());
        EXPECT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == title; }, std::chrono::seconds(10)))
            << keys << ": " << title_of(*s, win->id);
    }
    // Up selects the folder it came from: Sub's row is lit.
    auto up = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            auto r = ink_runs(p);
            return r.size() == 5 && lit(p, r, 1);
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(up) << keep(*capture_window(*s, win->id), "files-up.png");
    keep(*up, "files-up.png");

    // The keyboard cursor goes to the folder entered: Down makes alpha.txt current, and Back
    // into Sub shows its first item current, not its second.
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(win->x + list_x + 40) + " " +
                                             std::to_string(win->y + up->h - status_h / 2))
                    .has_value());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Down").has_value());
    auto down = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            auto r = ink_runs(p);
            return r.size() == 5 && lit(p, r, 2) && !lit(p, r, 1);
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(down) << keep(*capture_window(*s, win->id), "files-down.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused alt+Left").has_value());
    ASSERT_TRUE(
        testkit::wait_for([&] { return title_of(*s, win->id) == "Sub \u2014 Files"; }, std::chrono::seconds(10)))
        << title_of(*s, win->id);
    auto back = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            auto r = ink_runs(p);
            return r.size() == 3 && framed(p, r, 1) && !framed(p, r, 2);
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(back) << keep(*capture_window(*s, win->id), "files-back-current.png");
    keep(*back, "files-back-current.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// What the session daemon's FileManager1 starts to show an item: its folder, with the item
// selected (its row drawn in the selection's colour).
TEST(Files_End_To_End, SelectOpensTheFolderWithTheItemSelected) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Shown";
    fs::create_directories(dir);
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(dir / f) << "x";
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-files").string(), "--select", (dir / "beta.txt").string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), list_view_prefs(s->comp->config)}, error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    EXPECT_EQ(title_of(*s, win->id), "Shown \u2014 Files");
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 3; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << s->log();
    const std::string shot = keep(*listed, "files-select.png");
    // The fill behind each row: only beta's differs from the listing's background.
    const auto runs = ink_runs(*listed);
    ASSERT_EQ(runs.size(), 4u) << shot;
    std::vector<bool> shown;
    for (std::size_t r = 1; r < runs.size(); ++r) shown.push_back(lit(*listed, runs, r));
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false})) << shot;

    // Closing the last window ends the program.
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)).has_value());
    const int status = wait_exit(*s, std::chrono::seconds(15));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

// Three rows, the second selected with its name field closed: no border of the field
// across the selected row.
bool second_of_three_renamed(const compipc::Picture& p) {
    const auto runs = ink_runs(p);
    if (runs.size() != 4 || lit(p, runs, 1) || !lit(p, runs, 2) || lit(p, runs, 3)) return false;
    const int y = (runs[2].first + runs[2].second) / 2;
    const std::size_t at = (std::size_t(y) * std::size_t(p.w) + std::size_t(p.w - 14)) * 4;
    return count_unlike(p, list_x, y, 600, 1, {p.px[at], p.px[at + 1], p.px[at + 2], 255}, 30) < 200 &&
           count_unlike(p, list_x + 520, y, 60, 1, {p.px[at], p.px[at + 1], p.px[at + 2], 255}, 30) == 0;
}

// F2 on the selected file edits its name in place with the stem selected; the typed stem
// and Enter rename it on disk, and the listing shows the new name selected.
TEST(Files_End_To_End, F2RenamesTheSelectedFileInPlace) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Renames";
    fs::create_directories(dir);
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(dir / f) << "x";
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-files").string(), "--select", (dir / "beta.txt").string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), list_view_prefs(s->comp->config)}, error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 3; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    // The first F2 may reach the window before its keyboard focus does: pressed until the
    // name field takes the typing.
    bool done = false;
    for (int tries = 0; tries < 3 && !done; ++tries) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused F2").has_value());
        ASSERT_TRUE(seat_type(*s, "delta"));
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
        done = testkit::wait_for([&] { return fs::exists(dir / "delta.txt"); }, std::chrono::seconds(10));
        if (!done) std::fprintf(stderr, "rename: try %d found no delta.txt\n", tries + 1);
    }
    EXPECT_TRUE(done)
        << keep(*capture_window(*s, win->id), "files-rename-failed.png") << s->log();
    EXPECT_FALSE(fs::exists(dir / "beta.txt"));
    auto renamed = capture_until(
        *s, win->id,
        second_of_three_renamed,
        std::chrono::seconds(20));
    ASSERT_TRUE(renamed) << keep(*capture_window(*s, win->id), "files-renamed-failed.png") << s->log();
    keep(*renamed, "files-renamed.png");
}

// The box of the pixels that differ between two pictures of one size inside `area`
// (x0, y0, x1, y1), as x0, y0, x1, y1.
std::array<int, 4> changed_box(const compipc::Picture& a, const compipc::Picture& b, const std::array<int, 4>& area) {
    std::array<int, 4> box{area[2], area[3], -1, -1};
    for (int y = area[1]; y < area[3]; ++y)
        for (int x = area[0]; x < area[2]; ++x)
            if (count_changed(a, b, x, y, 1, 1, 30) > 0) {
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1), box[3] = std::max(box[3], y + 1);
            }
    return box;
}

// A menu's rows down its box: stretches of ink against each pixel row's own fill at the
// box's right edge, [top, end), taller than a separator's line.
std::vector<std::pair<int, int>> menu_rows(const compipc::Picture& p, const std::array<int, 4>& box) {
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int y = box[1] + 2; y < box[3] - 2; ++y) {
        const std::size_t at = (std::size_t(y) * std::size_t(p.w) + std::size_t(box[2] - 8)) * 4;
        const Rgba fill = {p.px[at], p.px[at + 1], p.px[at + 2], 255};
        const bool ink = count_unlike(p, box[0] + 8, y, 120, 1, fill, 60) > 0;
        if (ink && !inside) runs.push_back({y, y + 1});
        if (ink) runs.back().second = y + 1;
        inside = ink;
    }
    std::erase_if(runs, [](const std::pair<int, int>& r) { return r.second - r.first < 5; });
    return runs;
}

// The menu of the listing's row at window point (x, y), opened by a right click 20 pixels
// to its right: the picture once `want` rows show below the row, the menu's box and rows.
struct Row_Menu {
    std::optional<compipc::Picture> shown;
    std::array<int, 4> box{};
    std::vector<std::pair<int, int>> rows;
};
Row_Menu open_row_menu(e2e::Session& s, const e2e::Window& win, int x, int y, const compipc::Picture& before, std::size_t want) {
    Row_Menu m;
    if (!compipc::command(s.ipc, "seat click right " + std::to_string(win.x + x + 20) + " " + std::to_string(win.y + y)))
        return m;
    m.shown = capture_until(
        s, win.id,
        [&](const compipc::Picture& p) {
            if (p.w != before.w || p.h != before.h) return false;
            // Below the clicked row and inside the listing's frame, whose focus ring may
            // change with the menu: the menu's left, right and bottom edges.
            m.box = changed_box(before, p, {list_x + 20, y + 20, p.w - 20, p.h - status_h - 20});
            if (m.box[2] - m.box[0] < 200 || m.box[3] - m.box[1] < 200) return false;
            m.box[1] = y;
            m.rows = menu_rows(p, m.box);
            return m.rows.size() == want;
        },
        std::chrono::seconds(10));
    return m;
}

// A right click on a file opens its menu (Open, Open with…, Preview; Cut, Copy, Copy path,
// Duplicate; Rename, Compress…, Properties; Move to Rubbish Bin, Delete permanently…);
// choosing Rename and typing a stem renames the file on disk, the listing showing it selected.
TEST(Files_End_To_End, RightClickAFileAndRenameItFromItsMenu) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Menu";
    fs::create_directories(dir);
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(dir / f) << "x";
    auto opened = open_listing(*s, dir, 4, error);
    ASSERT_TRUE(opened) << error;
    const e2e::Window* win = &opened->win;
    const auto runs = ink_runs(opened->listed);
    const int x = list_x + 40, y = (runs[2].first + runs[2].second) / 2;  // beta.txt
    // Selected first, so that the right click changes nothing but the menu.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(seat_click(*s, win->x + x, win->y + y));
    auto lit_beta = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { const auto r = ink_runs(p); return r.size() == 4 && lit(p, r, 2); },
        std::chrono::seconds(10));
    ASSERT_TRUE(lit_beta) << keep(*capture_window(*s, win->id), "files-menu-select.png");
    ASSERT_TRUE(settle(*s, win->id));
    const auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    const auto [menu, box, rows] = open_row_menu(*s, *win, x, y, *before, 12);
    ASSERT_TRUE(menu) << keep(*capture_window(*s, win->id), "files-menu-failed.png") << " rows " << rows.size();
    keep(*menu, "files-context-menu.png");
    // Opened at the pointer, growing down and to the right.
    EXPECT_NEAR(box[0], x + 20, 16);
    EXPECT_LT(rows[0].first - y, 40);

    // The eighth row is Rename: the name field opens with the stem selected.
    ASSERT_TRUE(seat_click(*s, win->x + box[0] + 60, win->y + (rows[7].first + rows[7].second) / 2));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto p = capture_window(*s, win->id);
            return p && count_changed(*before, *p, box[0], box[1] + 40, box[2] - box[0], box[3] - box[1] - 40, 30) < 50;
        },
        std::chrono::seconds(10)))
        << keep(*capture_window(*s, win->id), "files-menu-open.png");
    ASSERT_TRUE(seat_type(*s, "delta"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(dir / "delta.txt"); }, std::chrono::seconds(10)))
        << keep(*capture_window(*s, win->id), "files-menu-rename-failed.png") << s->log();
    EXPECT_FALSE(fs::exists(dir / "beta.txt"));
    // alpha, delta, gamma: the renamed file, second, is the selected one.
    auto renamed = capture_until(
        *s, win->id,
        second_of_three_renamed, std::chrono::seconds(20));
    ASSERT_TRUE(renamed) << keep(*capture_window(*s, win->id), "files-menu-renamed-failed.png") << s->log();
    keep(*renamed, "files-menu-renamed.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// The rows down `x0 … x0 + w` that differ from `bg` somewhere, [top, end), over [y0, y1).
std::vector<std::pair<int, int>> runs_of(const compipc::Picture& p, int x0, int w, int y0, int y1, Rgba bg, int least) {
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int y = y0; y < y1; ++y) {
        const bool on = count_unlike(p, x0, y, w, 1, bg, 30) >= least;
        if (on && !inside) runs.push_back({y, y + 1});
        if (on) runs.back().second = y + 1;
        inside = on;
    }
    return runs;
}
Rgba pixel(const compipc::Picture& p, int x, int y) {
    const std::size_t at = (std::size_t(y) * std::size_t(p.w) + std::size_t(x)) * 4;
    return {p.px[at], p.px[at + 1], p.px[at + 2], 255};
}

// The window on the home folder at 1180 × 740: the sidebar with Home lit, the crumbs, the
// table's four rows, the count and the free space under them; Ctrl+2 shows the icon grid,
// and a double click on the subfolder's tile opens it, the crumbs and the title following.
TEST(Files_End_To_End, TheFrameSidebarCrumbsTableStatusAndTheGrid) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path home = s->dir.path / "me";
    fs::create_directories(home / "Sub");
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(home / f) << "x";
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), home.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), list_view_prefs(s->comp->config),
                         "HOME=" + home.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    EXPECT_EQ(win->w, 1180);
    // 740 high as it asks, less what its title bar takes of the 720 px screen: drawn within the
    // compositor's bounds from its first frame.
    EXPECT_EQ(win->h, 720 - 30);
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 4; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << keep(*capture_window(*s, win->id), "files-frame.png") << s->log();
    const compipc::Picture& p = *listed;
    const std::string shot = keep(p, "files-frame.png");

    // The sidebar: one wide lit band among the places, over the second row (Recent, then
    // Home); the Devices section's usage bars lie below them.
    const Rgba side_bg = pixel(p, 6, p.h - 6);
    const auto icons = runs_of(p, 30, 18, 24, 260, side_bg, 1);
    const auto bands = runs_of(p, 8, 200, 24, 150, side_bg, 150);
    ASSERT_GE(icons.size(), 4u) << shot;
    ASSERT_EQ(bands.size(), 1u) << shot;
    const int band_mid = (bands[0].first + bands[0].second) / 2;
    EXPECT_TRUE(band_mid >= icons[1].first - 8 && band_mid <= icons[1].second + 8) << shot;

    // The crumbs right of the three history buttons, and both ends of the status line.
    const Rgba bar_bg = pixel(p, p.w / 2 + 80, 4);
    EXPECT_GT(count_unlike(p, 330, 12, 300, 26, bar_bg, 60), 100) << shot;
    const Rgba status_bg = pixel(p, p.w / 2, p.h - 3);
    EXPECT_GT(count_unlike(p, list_x, p.h - 30, 120, 24, status_bg, 60), 20) << shot;              // "4 items"
    EXPECT_GT(count_unlike(p, p.w - 160, p.h - 30, 150, 24, status_bg, 60), 20) << shot;  // "… free"

    // Ctrl+2: the icon grid, one row of tiles with no header.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+2").has_value());
    auto grid = capture_until(
        *s, win->id, [&](const compipc::Picture& q) { return !ink_runs(q).empty() && ink_runs(q).size() <= 2; },
        std::chrono::seconds(15));
    ASSERT_TRUE(grid) << keep(*capture_window(*s, win->id), "files-grid.png");
    const std::string grid_shot = keep(*grid, "files-grid.png");
    // The first tile is the subfolder's (folders first): double-click its icon.
    const auto tiles = ink_runs(*grid);
    const int tile_y = (tiles[0].first + tiles[0].second) / 2;
    int tile_x = -1;
    for (int x = list_x; x < list_x + 200 && tile_x < 0; ++x)
        if (count_unlike(*grid, x, tile_y, 1, 1, background(*grid), 60) > 0) tile_x = x;
    ASSERT_GE(tile_x, 0) << grid_shot;
    // The theme's folder icon, in Adwaita's blue, not the toolkit's plain glyph.
    EXPECT_GT(count_like(*grid, tile_x - 4, tiles[0].first, 64, tiles[0].second - tiles[0].first, {98, 160, 234, 255}, 60),
              100)
        << grid_shot;
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat dblclick left " + std::to_string(win->x + tile_x + 8) + " " +
                                             std::to_string(win->y + tile_y))
                    .has_value());
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == "Sub \u2014 Files"; }, std::chrono::seconds(15)))
        << title_of(*s, win->id) << grid_shot;
    // The crumbs follow: Home › Sub where Home stood alone.
    auto inside = capture_until(
        *s, win->id,
        [&](const compipc::Picture& q) { return count_changed(*grid, q, 330, 12, 400, 26, 60) > 50; },
        std::chrono::seconds(15));
    ASSERT_TRUE(inside) << keep(*capture_window(*s, win->id), "files-grid-sub.png");
    keep(*inside, "files-grid-sub.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

std::string bytes_of(const fs::path& p) {
    return veska_files::testing::text_of(p);
}

bool seat(Session& s, const std::string& line) {
    return compipc::command(s.ipc, line).has_value();
}

// Focuses the window and waits until the compositor says it has the focus.
bool focus(Session& s, std::uint32_t id) {
    if (!seat(s, "focus id:" + std::to_string(id))) return false;
    return testkit::wait_for(
        [&] {
            std::string text = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
            yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
            if (!doc) return false;
            bool on = false;
            std::size_t i, n;
            yyjson_val* w;
            yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, w) {
                if (yyjson_get_uint(yyjson_obj_get(w, "id")) == id) on = yyjson_get_bool(yyjson_obj_get(w, "focused"));
            }
            yyjson_doc_free(doc);
            return on;
        },
        std::chrono::seconds(10));
}

// Two windows of two processes, on folders A and B: a 50 MB file selected in A, Ctrl+C,
// Ctrl+V in B through the seat. The transfers panel shows the card with its bar; B lists
// the copy, byte for byte. Pasting again asks about the clash; Enter keeps both.
TEST(Files_End_To_End, CopyAndPasteBetweenWindowsWithTheTransfersPanel) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path a = s->dir.path / "A", b = s->dir.path / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    {
        std::string chunk(1 << 20, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131) >> 7);
        std::ofstream out(a / "big.bin", std::ios::binary);
        for (int i = 0; i < 50; ++i) out << chunk;
    }
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          list_view_prefs(s->comp->config), "DBUS_SESSION_BUS_ADDRESS="};
    std::vector<std::string> env_a = {"WAYLAND_DISPLAY=" + s->comp->display,
                                      "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "DISPLAY="};
    env_a.insert(env_a.end(), env.begin(), env.end());
    auto first = testkit::spawn({(bin_dir() / "tanvo-files").string(), "--select", (a / "big.bin").string()},
                                {.env = env_a, .log = s->dir.path / "a.log"});
    ASSERT_TRUE(first) << first.error();
    auto win_a = wait_window_titled(*s, "tanvo-files", "A \u2014 Files");
    ASSERT_TRUE(win_a) << s->log();

    // A opened with the file selected: copy it.
    ASSERT_TRUE(focus(*s, win_a->id));
    auto listed = capture_until(
        *s, win_a->id, [&](const compipc::Picture& p) { return ink_rows(p) == 1; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << s->log();
    ASSERT_TRUE(settle(*s, win_a->id));
    // Another program reads the copied file's URI off the clipboard (the keys pressed again
    // until it has it).
    const std::string uri = "file://" + (a / "big.bin").string();
    std::string offered;
    int presses = 0;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            if (presses++ < 5 && !seat(*s, "seat key-in focused ctrl+c")) return false;
            offered = testkit::run({"wl-paste", "--no-newline", "--type", "text/uri-list"}, env_a,
                                   std::chrono::seconds(10))
                          .output;
            if (offered.find(uri) != std::string::npos) return true;
            settle(*s, win_a->id);
            return false;
        },
        std::chrono::seconds(30)))
        << offered << "\n"
        << keep(*capture_window(*s, win_a->id), "transfers-copied.png") << "\nA: " << first->log_text()
        ;

    // B's window opens over A's and takes the focus. Paste there: the panel comes, with the
    // card's bar, above the status line.
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), b.string()}, env, error)) << error;
    auto win_b = wait_window_titled(*s, "tanvo-files", "B \u2014 Files");
    ASSERT_TRUE(win_b) << s->log();
    ASSERT_TRUE(focus(*s, win_b->id));
    ASSERT_TRUE(settle(*s, win_b->id));
    auto before = capture_window(*s, win_b->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(seat(*s, "seat key-in focused ctrl+v"));
    const int panel_top = before->h - status_h - 140;
    // The card's bar: a long straight run of one colour across the card, unlike the panel's
    // fill (the bar moves to each report in a short glide, so a frame may catch it short).
    const auto has_bar = [&](const compipc::Picture& p) {
        bool bar = false;
        for (int y = panel_top; y < p.h - status_h && !bar; ++y) {
            const auto across = runs_across(p, y, list_x + 60, p.w - 120, 6);
            const Rgba fill = pixel(p, p.w - 6, y);
            for (const e2e::Run& r : across) bar = bar || (r.length >= 300 && distance(r.color, fill) > 40);
        }
        return bar;
    };
    auto panel = capture_until(
        *s, win_b->id,
        [&](const compipc::Picture& p) {
            return count_changed(*before, p, list_x, panel_top, p.w - list_x - 10, 130, 40) > 2000 && has_bar(p);
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(panel) << keep(*capture_window(*s, win_b->id), "transfers-panel.png") << s->log() << "\nA: "
                       << first->log_text();
    const std::string shot = keep(*panel, "transfers-panel.png");
    ASSERT_TRUE(testkit::wait_for([&] { return fs::file_size(b / "big.bin") == fs::file_size(a / "big.bin"); },
                                  std::chrono::seconds(60)));
    ASSERT_TRUE(testkit::wait_for([&] { return bytes_of(b / "big.bin") == bytes_of(a / "big.bin"); },
                                  std::chrono::seconds(30)));
    // The card goes after its end; B lists the one file.
    auto done = capture_until(
        *s, win_b->id,
        [&](const compipc::Picture& p) {
            return ink_rows(p) == 1 && count_changed(*before, p, list_x, panel_top, p.w - list_x - 10, 130, 40) < 500;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(done) << keep(*capture_window(*s, win_b->id), "transfers-done.png");
    keep(*done, "transfers-done.png");

    // Again: the name clash is asked in a dialog over the window; Enter keeps both.
    ASSERT_TRUE(settle(*s, win_b->id));
    auto calm = capture_window(*s, win_b->id);
    ASSERT_TRUE(seat(*s, "seat key-in focused ctrl+v"));
    auto asked = capture_until(
        *s, win_b->id,
        [&](const compipc::Picture& p) {
            return count_changed(*calm, p, p.w / 2 - 200, p.h / 2 - 60, 400, 120, 40) > 4000;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(asked) << keep(*capture_window(*s, win_b->id), "transfers-clash.png");
    keep(*asked, "transfers-clash.png");
    ASSERT_TRUE(settle(*s, win_b->id));
    ASSERT_TRUE(seat(*s, "seat key-in focused Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(b / "big (copy).bin"); }, std::chrono::seconds(30)))
        << keep(*capture_window(*s, win_b->id), "transfers-kept.png");
    ASSERT_TRUE(testkit::wait_for([&] { return bytes_of(b / "big (copy).bin") == bytes_of(a / "big.bin"); },
                                  std::chrono::seconds(30)));
    EXPECT_EQ(bytes_of(b / "big.bin"), bytes_of(a / "big.bin"));
}

// The drives lsblk lists show in the sidebar's Devices section: a locked encrypted USB
// drive and an unmounted USB stick add two rows to what the same system shows without them.
TEST(Files_End_To_End, TheSidebarListsTheDrivesLsblkGives) {
    auto sidebar_rows = [](const compipc::Picture& p) {
        return runs_of(p, 30, 18, 24, p.h - 8, pixel(p, 6, p.h - 6), 1).size();
    };
    auto open = [&](const std::vector<std::string>& lsblk, std::size_t want, std::size_t& rows) {
        std::string error;
        auto s = start_session(error);
        if (!s) return ::testing::AssertionFailure() << error;
        const fs::path bin = s->dir.path / "bin", home = s->dir.path / "me";
        fs::create_directories(bin);
        fs::create_directories(home);
        std::string script = "#!/bin/sh\ncat <<'END'\n";
        for (const std::string& l : lsblk) script += l + "\n";
        write_file(bin / "lsblk", script + "END\n");
        fs::permissions(bin / "lsblk", fs::perms::owner_all);
        if (!run_app(*s, {(bin_dir() / "tanvo-files").string(), home.string()},
                     {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), list_view_prefs(s->comp->config),
                      "HOME=" + home.string(), "PATH=" + bin.string() + ":" + std::getenv("PATH")},
                     error))
            return ::testing::AssertionFailure() << error;
        auto win = wait_window(*s, "tanvo-files");
        if (!win) return ::testing::AssertionFailure() << s->log();
        // The devices' usage bar shows once the scans have answered.
        auto shown = capture_until(
            *s, win->id,
            [&](const compipc::Picture& p) {
                const Rgba bg = pixel(p, 6, p.h - 6);
                return count_unlike(p, 60, 160, 140, 200, bg, 60) > 0 && (want == 0 || sidebar_rows(p) >= want);
            },
            std::chrono::seconds(30));
        if (!shown) return ::testing::AssertionFailure() << keep(*capture_window(*s, win->id), "files-drives.png");
        if (want) keep(*shown, "files-drives.png");
        rows = sidebar_rows(*shown);
        return ::testing::AssertionSuccess();
    };
    std::size_t without = 0, with = 0;
    ASSERT_TRUE(open({}, 0, without));
    ASSERT_TRUE(open(
        {
            "sdx disk 59.6G 0     usb",
            "sdx1 part 59.6G 0 crypto_LUKS   sdx  a1b2-luks",
            "sdy disk 14.9G 1     usb",
            "sdy1 part 14.9G 1 vfat STICK  sdy  ABCD-1234",
        },
        without + 2, with));
    EXPECT_EQ(with, without + 2);
}

// A drive mounted under /mnt shows in Devices with its usage bar, beside the root file
// system's. The program runs in a mount namespace of its own with a tmpfs over /mnt and a
// 64 MB one at /mnt/Stick, mostly full.
TEST(Files_End_To_End, AMountedDriveShowsItsUsageBar) {
    const auto open = [&](bool stick, std::size_t want, std::optional<compipc::Picture>& shot,
                          std::vector<std::pair<int, int>>& rows) {
        std::string error;
        auto s = start_session(error);
        if (!s) return ::testing::AssertionFailure() << error;
        const fs::path home = s->dir.path / "me";
        fs::create_directories(home);
        std::vector<std::string> argv = {(bin_dir() / "tanvo-files").string(), home.string()};
        if (stick)
            argv.insert(argv.begin(),
                        {"unshare", "-m", "--propagation", "private", "sh", "-c",
                         "mount -t tmpfs none /mnt && mkdir /mnt/Stick && mount -t tmpfs -o size=64m none /mnt/Stick && "
                         "head -c 56000000 /dev/zero > /mnt/Stick/fill && exec \"$0\" \"$@\""});
        if (!run_app(*s, argv,
                     {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), list_view_prefs(s->comp->config),
                      "HOME=" + home.string()},
                     error))
            return ::testing::AssertionFailure() << error;
        auto win = wait_window(*s, "tanvo-files");
        if (!win) return ::testing::AssertionFailure() << s->log();
        const auto icon_rows = [](const compipc::Picture& p) { return runs_of(p, 30, 18, 24, p.h - 8, pixel(p, 6, p.h - 6), 1); };
        shot = capture_until(
            *s, win->id,
            [&](const compipc::Picture& p) {
                return count_unlike(p, 60, 160, 140, 200, pixel(p, 6, p.h - 6), 60) > 0 && icon_rows(p).size() >= want;
            },
            std::chrono::seconds(30));
        if (!shot) return ::testing::AssertionFailure() << keep(*capture_window(*s, win->id), "files-usage.png") << s->log();
        rows = icon_rows(*shot);
        return ::testing::AssertionSuccess();
    };
    std::optional<compipc::Picture> plain_shot, shot;
    std::vector<std::pair<int, int>> plain, rows;
    ASSERT_TRUE(open(false, 1, plain_shot, plain));
    const ::testing::AssertionResult stick = open(true, plain.size() + 1, shot, rows);
    if (!stick && stick.message() && std::string_view(stick.message()).find("mount") != std::string_view::npos)
        GTEST_SKIP() << "no mounting here: " << stick.message();
    ASSERT_TRUE(stick);
    keep(*shot, "files-usage.png");
    ASSERT_EQ(rows.size(), plain.size() + 1);
    std::size_t at = 0;
    while (at < plain.size() && plain[at] == rows[at]) ++at;
    ASSERT_GE(at, 1u) << "Filesystem comes first";
    // A bar: a line below the row's label inked across the bar's width (the track where
    // the fill ends), which no line of words is.
    const compipc::Picture& p = *shot;
    const Rgba side = pixel(p, 6, p.h - 6);
    const auto bar_under = [&](std::pair<int, int> row) {
        const int next = row.second + 36;
        for (int y = row.second; y < std::min(next, p.h); ++y)
            if (count_unlike(p, 54, y, 156, 1, side, 15) >= 150) return true;
        return false;
    };
    EXPECT_TRUE(bar_under(rows[at - 1])) << "the root file system's bar";
    EXPECT_TRUE(bar_under(rows[at])) << "the new drive's bar";
    EXPECT_FALSE(bar_under(rows[2])) << "the Rubbish Bin's row has none";
}

// A locked encrypted drive unlocks from its sidebar row: a click shows the passphrase
// dialog, the passphrase typed and Enter reach the udisksctl stand-in on its standard input
// alone, and the row then shows the opened volume.
TEST(Files_End_To_End, ALockedDriveUnlocksFromItsRow) {
    struct Run_Files {
        std::optional<Session> s;
        e2e::Window win;
        std::vector<std::pair<int, int>> rows;
        fs::path bin, log;
    };
    const auto icon_rows = [](const compipc::Picture& p) { return runs_of(p, 30, 18, 24, p.h - 8, pixel(p, 6, p.h - 6), 1); };
    const auto start = [&](bool drive, std::size_t want, Run_Files& r) {
        std::string error;
        r.s = start_session(error);
        if (!r.s) return ::testing::AssertionFailure() << error;
        Session& s = *r.s;
        r.bin = s.dir.path / "bin";
        r.log = s.dir.path / "log";
        const fs::path home = s.dir.path / "me";
        fs::create_directories(r.bin);
        fs::create_directories(r.log);
        fs::create_directories(home);
        if (drive)
            write_file(r.log / "scan", "sdx disk 59.6G 0     usb\nsdx1 part 59.6G 0 crypto_LUKS   sdx  a1b2-luks\n");
        write_file(r.bin / "lsblk", "#!/bin/sh\ncat \"$UD_DIR/scan\" 2>/dev/null\n");
        // Logs each call and its standard input; an unlock with the right passphrase opens
        // the volume (the next scan shows it), and mounting it is refused.
        write_file(r.bin / "udisksctl",
                   "#!/bin/sh\nd=\"$UD_DIR\"\necho \"$*\" >> \"$d/calls\"\ncat > \"$d/stdin.$1\"\n"
                   "case $1 in\n"
                   "  unlock) [ \"$(cat \"$d/stdin.unlock\")\" = 'open sesame' ] || exit 1\n"
                   "    printf '%s\\n' 'sdx disk 59.6G 0     usb' 'sdx1 part 59.6G 0 crypto_LUKS   sdx  a1b2-luks'"
                   " 'luks-a1b2 crypt 59.6G 0 ext4 Vault  sdx1  v-1' > \"$d/scan\"\n"
                   "    echo \"Unlocked $3 as /dev/dm-0.\" ;;\n"
                   "  mount) echo 'Error mounting /dev/dm-0: not here' >&2; exit 1 ;;\n"
                   "esac\n");
        fs::permissions(r.bin / "lsblk", fs::perms::owner_all);
        fs::permissions(r.bin / "udisksctl", fs::perms::owner_all);
        if (!run_app(s, {(bin_dir() / "tanvo-files").string(), home.string()},
                     {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), list_view_prefs(s.comp->config),
                      "HOME=" + home.string(), "UD_DIR=" + r.log.string(),
                      "PATH=" + r.bin.string() + ":" + std::getenv("PATH")},
                     error))
            return ::testing::AssertionFailure() << error;
        auto win = wait_window(s, "tanvo-files");
        if (!win) return ::testing::AssertionFailure() << s.log();
        auto shown = capture_until(
            s, win->id,
            [&](const compipc::Picture& p) {
                return count_unlike(p, 60, 160, 140, 200, pixel(p, 6, p.h - 6), 60) > 0 && icon_rows(p).size() >= want;
            },
            std::chrono::seconds(30));
        if (!shown) return ::testing::AssertionFailure() << keep(*capture_window(s, win->id), "files-unlock.png");
        if (!settle(s, win->id)) return ::testing::AssertionFailure() << "the window never settled";
        win = wait_window(s, "tanvo-files");  // placed by now
        r.win = *win;
        r.rows = icon_rows(*capture_window(s, win->id));
        return ::testing::AssertionSuccess();
    };
    Run_Files plain, with;
    ASSERT_TRUE(start(false, 1, plain));
    ASSERT_TRUE(start(true, plain.rows.size() + 1, with));
    plain.s.reset();
    ASSERT_EQ(with.rows.size(), plain.rows.size() + 1);
    std::size_t at = 0;
    while (at < plain.rows.size() && plain.rows[at] == with.rows[at]) ++at;
    const auto [top, bottom] = with.rows[at];  // the locked drive's row
    Session& s = *with.s;
    auto before = capture_window(s, with.win.id);
    ASSERT_TRUE(before);
    keep(*before, "files-unlock-locked.png");

    const std::array<int, 4> row = {20, top - 4, 180, bottom - top + 8};
    // The dialog's panel is of nearly the window's own fill: its words, field and buttons
    // in the middle of the window (some 4000 pixels of them) show it.
    const auto dialog_up = [&](const compipc::Picture& p) {
        return count_changed(*before, p, p.w / 2 - 200, p.h / 2 - 60, 400, 120, 40) > 2000;
    };
    std::optional<compipc::Picture> asked;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        ASSERT_TRUE(click_centre(s, with.win, row));
        asked = capture_until(s, with.win.id, dialog_up, std::chrono::seconds(10));
    }
    ASSERT_TRUE(asked) << keep(*capture_window(s, with.win.id), "files-unlock-dialog.png");
    ASSERT_TRUE(settle(s, with.win.id));
    keep(*capture_window(s, with.win.id), "files-unlock-dialog.png");
    ASSERT_TRUE(seat_type(s, "open sesame"));
    ASSERT_TRUE(settle(s, with.win.id));
    ASSERT_TRUE(seat(s, "seat key-in focused Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(with.log / "calls").find("mount") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << file_text(with.log / "calls") << keep(*capture_window(s, with.win.id), "files-unlock-typed.png");
    const std::string calls = file_text(with.log / "calls");
    EXPECT_TRUE(calls.starts_with("unlock -b /dev/sdx1 --key-file /dev/stdin\n")) << calls;
    EXPECT_EQ(file_text(with.log / "stdin.unlock"), "open sesame");
    EXPECT_EQ(calls.find("sesame"), std::string::npos) << "never on a command line";
    // Light ink (words and icons; the row's hover fill stays dark) in a rectangle.
    const auto bright = [](const compipc::Picture& p, int x, int y, int w, int h) {
        return count_like(p, x, y, w, h, {228, 228, 228, 255}, 40);
    };
    const int was = bright(*before, 28, top, 180, bottom - top);
    // The dialog has gone and the row shows the opened volume: its icon and words change
    // where the locked one was (against a picture with the pointer over the row as now).
    auto opened = capture_until(
        s, with.win.id,
        [&](const compipc::Picture& p) {
            return bright(p, p.w / 2 - 200, p.h / 2 - 60, 400, 120) < 10 && std::abs(bright(p, 28, top, 180, bottom - top) - was) > 60;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(opened) << keep(*capture_window(s, with.win.id), "files-unlock-opened.png") << s.log();
    keep(*opened, "files-unlock-opened.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// The properties of a file deep in folders in a low window on a small laptop's screen (854 ×
// 480): the details scroll where they don't fit and Close stays inside the window, where a
// reader finds it with every detail.
TEST(Files_End_To_End, ThePropertiesOnASmallScreenKeepCloseInside) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 854x480"));
    // Deep enough that its place takes a few lines.
    const fs::path dir = s->dir.path / "Projects of the small laptop kept for later" / "Letters and notes of this year" /
                         "Small";
    fs::create_directories(dir);
    std::ofstream(dir / "alpha.txt") << "x";
    fs::create_hard_link(dir / "alpha.txt", dir / "beta.txt");
    auto opened = open_listing(*s, dir, 3, error,
                               {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"});
    ASSERT_TRUE(opened) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-files");
    ASSERT_TRUE(heard) << heard.error();
    const e2e::Window& win = opened->win;
    // Lower than the window the screen leaves under the desktop's bar.
    const std::string id = "id:" + std::to_string(win.id);
    ASSERT_TRUE(compipc::command(s->ipc, "resize " + id + " 854 340").has_value());
    ASSERT_TRUE(capture_until(*s, win.id, [](const compipc::Picture& p) { return p.h == 340; }))
        << "the window 340 high";
    ASSERT_TRUE(settle(*s, win.id));
    const auto listed = capture_window(*s, win.id);
    ASSERT_TRUE(listed);
    const auto runs = ink_runs(*listed);
    ASSERT_EQ(runs.size(), 3u) << keep(*listed, "files-props-small-failed.png");
    ASSERT_TRUE(compipc::command(s->ipc, "focus " + id).has_value());
    ASSERT_TRUE(seat_click(*s, win.x + list_x + 40, win.y + (runs[1].first + runs[1].second) / 2));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused alt+Return").has_value());
    std::vector<Seen> all;
    const Seen* close = wait_named(*heard->reader, heard->app, all, "push button", "Close", std::chrono::seconds(20));
    ASSERT_TRUE(close) << listing(all) << keep(*capture_window(*s, win.id), "files-props-small-failed.png");
    // Every detail is an object of its own that Tab reaches, named by its label and
    // described by its value.
    auto state_has = [&](const Seen& o, int bit) {
        const auto st = atspi::testing::ask(*heard->reader, o.at, "org.a11y.atspi.Accessible", "GetState");
        const auto* words = st.size() == 1 ? dbus::as<dbus::Array>(st[0]) : nullptr;
        const auto* low = words && !words->items.empty() ? dbus::as<std::uint32_t>(words->items[0]) : nullptr;
        return low && (*low & (1u << bit)) != 0;
    };
    constexpr int focusable = 11, focused = 12;
    std::vector<Seen> details;
    for (std::string_view label : {"Kind", "Size", "Where", "Modified", "Owner", "Hard links", "Permissions"}) {
        const Seen* detail = named(all, "label", label);
        ASSERT_TRUE(detail) << label << "\n" << listing(all);
        details.push_back(*detail);
        EXPECT_TRUE(state_has(*detail, focusable)) << label;
        if (label == "Size")
            EXPECT_EQ(atspi::testing::string_of(
                          atspi::testing::ask(*heard->reader, detail->at, "org.freedesktop.DBus.Properties", "Get",
                                              {std::string("org.a11y.atspi.Accessible"), std::string("Description")})),
                      "1 B (1 byte)");
    }
    ASSERT_TRUE(settle(*s, win.id));
    const auto pic = capture_window(*s, win.id);
    ASSERT_TRUE(pic);
    keep(*pic, "files-props-small.png");
    EXPECT_EQ(pic->h, 340);
    const auto box = window_extents(*heard->reader, close->at);
    ASSERT_TRUE(box);
    EXPECT_GE((*box)[1], 0);
    EXPECT_LE((*box)[1] + (*box)[3], pic->h) << "Close at " << (*box)[1] << ", " << (*box)[3] << " high, in a window "
                                            << pic->h << " high" << keep(*pic, "files-props-small-failed.png");
    // Tab from the keyboard reaches a detail, which the reader hears focused.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab").has_value());
    const bool reached = testkit::wait_for(
        [&] { return std::ranges::any_of(details, [&](const Seen& d) { return state_has(d, focused); }); },
        std::chrono::seconds(20));
    ASSERT_TRUE(settle(*s, win.id));
    const auto tabbed = capture_window(*s, win.id);
    ASSERT_TRUE(tabbed);
    keep(*tabbed, "files-props-tab.png");
    EXPECT_TRUE(reached) << "no detail focused after Tab";
}

// The rubbish bin shows its bar above the listing: the sentence, "Restore" (a filled
// button, enabled once an item is selected) and "Empty Rubbish Bin". Restore from the bar
// puts the selected item back where it was.
TEST(Files_End_To_End, TheBinsBarRestoresTheSelectedItem) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path data = s->dir.path / "data", bin = data / "Trash", home = s->dir.path / "Work";
    fs::create_directories(bin / "files");
    fs::create_directories(bin / "info");
    fs::create_directories(home);
    std::ofstream(bin / "files" / "report.txt") << "r";
    std::ofstream(bin / "info" / "report.txt.trashinfo")
        << "[Trash Info]\nPath=" << (home / "report.txt").string() << "\nDeletionDate=2026-12-01T10:00:00\n";
    // The bar's sentence, the table's header and the one item.
    auto opened = open_listing(*s, bin / "files", 3, error, {"XDG_DATA_HOME=" + data.string()});
    ASSERT_TRUE(opened) << error;
    const e2e::Window* win = &opened->win;
    const compipc::Picture* listed = &opened->listed;
    const auto runs = ink_runs(*listed);
    const int bar_y = (runs[0].first + runs[0].second) / 2, item_y = (runs[2].first + runs[2].second) / 2;
    // The one filled stretch across the bar just above its text, right of its sentence: the
    // Restore button.
    struct Button {
        int x0, x1;
        Rgba fill;
    };
    auto restore_button = [&](const compipc::Picture& p) -> std::optional<Button> {
        const int y = runs[0].first - 2;
        const Rgba bg = pixel(p, p.w - 4, y);
        int x = list_x + 300;
        for (const e2e::Run& r : runs_across(p, y, list_x + 300, p.w - 4, 6)) {
            if (r.length >= 40 && distance(r.color, bg) > 6) return Button{x, x + r.length, r.color};
            x += r.length;
        }
        return std::nullopt;
    };
    const auto idle = restore_button(*listed);
    ASSERT_TRUE(idle) << keep(*listed, "files-bin-bar.png");
    keep(*listed, "files-bin-bar.png");
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(seat_click(*s, win->x + list_x + 60, win->y + item_y));
    // With the item selected the button is enabled: its fill changes.
    std::optional<Button> button;
    auto chosen = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            button = restore_button(p);
            return button && distance(button->fill, idle->fill) > 8;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(chosen) << keep(*capture_window(*s, win->id), "files-bin-chosen-failed.png");
    keep(*chosen, "files-bin-chosen.png");
    ASSERT_TRUE(seat_click(*s, win->x + (button->x0 + button->x1) / 2, win->y + bar_y));
    // The file comes back first and its record in the bin goes after it.
    EXPECT_TRUE(testkit::wait_for(
        [&] { return fs::exists(home / "report.txt") && !fs::exists(bin / "info" / "report.txt.trashinfo"); },
        std::chrono::seconds(15)))
        << keep(*capture_window(*s, win->id), "files-bin-restore-failed.png") << s->log();
    EXPECT_FALSE(fs::exists(bin / "files" / "report.txt"));
    EXPECT_FALSE(fs::exists(bin / "info" / "report.txt.trashinfo"));
    auto emptied = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_runs(p).size() == 2; }, std::chrono::seconds(20));
    ASSERT_TRUE(emptied) << keep(*capture_window(*s, win->id), "files-bin-emptied-failed.png");
    keep(*emptied, "files-bin-restored.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// A file dragged through the seat onto a folder's row in the same window moves into it
// (one file system: the default action moves), and the listing shows what is left.
TEST(Files_End_To_End, AFileDraggedOntoAFolderRowMovesIntoIt) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Drops";
    fs::create_directories(dir / "Inner");
    for (const char* f : {"a.txt", "b.txt"}) std::ofstream(dir / f) << "x";
    auto opened = open_listing(*s, dir, 4, error);
    ASSERT_TRUE(opened) << error;
    const e2e::Window* win = &opened->win;
    const auto runs = ink_runs(opened->listed);
    const int x = win->x + list_x + 60;
    const int inner_y = win->y + (runs[1].first + runs[1].second) / 2;
    const int a_y = win->y + (runs[2].first + runs[2].second) / 2;
    auto seat = [&](const std::string& line) { return compipc::command(s->ipc, "seat " + line).has_value(); };
    auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(seat("move " + at(x, a_y)));
    ASSERT_TRUE(seat("press"));
    for (int step = 1; step <= 4; ++step) ASSERT_TRUE(seat("move " + at(x + 5 * step, a_y - 2 * step)));
    for (int step = 1; step <= 4; ++step) ASSERT_TRUE(seat("move " + at(x + 20, a_y + (inner_y - a_y) * step / 4)));
    ASSERT_TRUE(seat("move " + at(x + 22, inner_y)));
    ASSERT_TRUE(seat("release"));
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(dir / "Inner" / "a.txt") && !fs::exists(dir / "a.txt"); },
                                  std::chrono::seconds(15)))
        << keep(*capture_window(*s, win->id), "files-drop-failed.png") << s->log();
    auto after = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 2; }, std::chrono::seconds(20));
    ASSERT_TRUE(after) << keep(*capture_window(*s, win->id), "files-dropped-failed.png");
    keep(*after, "files-dropped.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// The sidebar's lines of ink going down, [top, end): headings, rows and usage bars alike,
// each against its own row's fill at the sidebar's right end.
std::vector<std::pair<int, int>> side_runs(const compipc::Picture& p) {
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int y = 0; y < p.h; ++y) {
        const std::size_t at = (std::size_t(y) * std::size_t(p.w) + 216) * 4;
        const Rgba fill = {p.px[at], p.px[at + 1], p.px[at + 2], 255};
        const bool ink = count_unlike(p, 4, y, 120, 1, fill, 60) > 0;
        if (ink && !inside) runs.push_back({y, y + 1});
        if (ink) runs.back().second = y + 1;
        inside = ink;
    }
    return runs;
}

// The first bookmark dragged onto the lower part of the second through the seat: the two
// change places, in the sidebar and in the bookmarks file.
TEST(Files_End_To_End, ABookmarkDraggedBelowAnotherMovesThere) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Marks";
    fs::create_directories(dir / "Alpha");
    fs::create_directories(dir / "Beta");
    const std::string prefs = list_view_prefs(s->comp->config);
    const fs::path file = s->comp->config / "gtk-3.0" / "bookmarks";
    std::ofstream(file) << "file://" << (dir / "Alpha").string() << "\nfile://" << (dir / "Beta").string() << "\n";
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), dir.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), prefs}, error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    // Places (its heading and four rows), then Bookmarks: the heading, Alpha and Beta.
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 2 && side_runs(p).size() > 8; },
        std::chrono::seconds(20));
    ASSERT_TRUE(listed) << s->log();
    keep(*listed, "files-bookmarks.png");
    const auto runs = side_runs(*listed);
    const int alpha = win->y + (runs[6].first + runs[6].second) / 2, beta = win->y + (runs[7].first + runs[7].second) / 2;
    const int x = win->x + 80;
    auto seat = [&](const std::string& line) { return compipc::command(s->ipc, "seat " + line).has_value(); };
    auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(seat("move " + at(x, alpha)));
    ASSERT_TRUE(seat("press"));
    for (int step = 1; step <= 4; ++step) ASSERT_TRUE(seat("move " + at(x + 3 * step, alpha + 3 * step)));
    const int below = beta + (beta - alpha) / 2 - 3;  // the lower edge of Beta's row
    for (int step = 1; step <= 4; ++step) ASSERT_TRUE(seat("move " + at(x + 12, alpha + (below - alpha) * step / 4)));
    ASSERT_TRUE(seat("move " + at(x + 14, below)));
    ASSERT_TRUE(seat("release"));
    const std::string moved = "file://" + (dir / "Beta").string() + "\nfile://" + (dir / "Alpha").string() + "\n";
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(file) == moved; }, std::chrono::seconds(15)))
        << file_text(file) << keep(*capture_window(*s, win->id), "files-bookmarks-failed.png") << s->log();
    // Beta's row as it was is drawn where Alpha's was, and Alpha's where Beta's was.
    auto band_alike = [](const compipc::Picture& a, int ya, const compipc::Picture& b, int yb, int h) {
        int unlike = 0;
        for (int dy = 0; dy < h; ++dy)
            for (int x = 4; x < 200; ++x)
                unlike += distance(pixel(a, x, ya + dy), pixel(b, x, yb + dy)) > 40;
        return unlike < 20;
    };
    const int h = runs[6].second - runs[6].first;
    auto after = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            return band_alike(p, runs[6].first, *listed, runs[7].first, h) &&
                   band_alike(p, runs[7].first, *listed, runs[6].first, h);
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(after) << keep(*capture_window(*s, win->id), "files-bookmarks-moved-failed.png");
    keep(*after, "files-bookmarks-moved.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// An archive double-clicked through the seat lists its members under the archive's bar;
// one member dragged onto a second program's window (another tanvo-files) comes out there
// with the member's bytes, as unzip gives them.
// The window titled so, once the compositor has moved it to (x, y) and it has drawn.
// (The screen is 1280 wide: two windows side by side are made 620 wide.)
std::optional<e2e::Window> placed_at(Session& s, std::string_view title, int x, int y) {
    auto w = wait_window_titled(s, "tanvo-files", title);
    if (!w) return std::nullopt;
    const std::string id = "id:" + std::to_string(w->id);
    auto wait_until = [&](auto ok) {
        std::optional<e2e::Window> now;
        testkit::wait_for([&] {
            now = wait_window_titled(s, "tanvo-files", title, 1, std::chrono::seconds(5));
            return now && ok(*now);
        });
        return now;
    };
    if (!seat(s, "resize " + id + " 620 620")) return std::nullopt;
    w = wait_until([](const e2e::Window& n) { return n.w == 620; });
    if (!w || !settle(s, w->id) || !seat(s, "position " + id + " " + std::to_string(x) + " " + std::to_string(y)))
        return std::nullopt;
    w = wait_until([&](const e2e::Window& n) { return n.x == x && n.y == y; });
    return w && settle(s, w->id) ? w : std::nullopt;
}

TEST(Files_End_To_End, AnArchiveOpensAsAFolderAndAMemberDragsOutToAnotherWindow) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(seat(*s, "ws-layout 1 floating"));
    const fs::path arc = s->dir.path / "Arc", b = s->dir.path / "B", src = s->dir.path / "src";
    fs::create_directories(arc);
    fs::create_directories(b);
    fs::create_directories(src / "notes");
    {
        std::ofstream out(src / "first.txt", std::ios::binary);
        for (int i = 0; i < 2000; ++i) out << "line " << i << " of the first member\n";
    }
    std::ofstream(src / "notes" / "second.txt") << "second";
    ASSERT_EQ(testkit::run({"sh", "-c", "cd '" + src.string() + "' && zip -qr '" + (arc / "a.zip").string() +
                                            "' first.txt notes"},
                           {}, std::chrono::seconds(20))
                  .status,
              0);
    const std::string member = testkit::run({"unzip", "-p", (arc / "a.zip").string(), "first.txt"}, {},
                                            std::chrono::seconds(20))
                                   .output;
    ASSERT_FALSE(member.empty());

    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          list_view_prefs(s->comp->config), "DBUS_SESSION_BUS_ADDRESS="};
    std::vector<std::string> env_a = {"WAYLAND_DISPLAY=" + s->comp->display,
                                      "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "DISPLAY=",
                                      "XDG_CACHE_HOME=" + (s->dir.path / "cache").string()};
    env_a.insert(env_a.end(), env.begin(), env.end());
    auto first = testkit::spawn({(bin_dir() / "tanvo-files").string(), arc.string()},
                                {.env = env_a, .log = s->dir.path / "a.log"});
    ASSERT_TRUE(first) << first.error();
    auto win_a = placed_at(*s, "Arc \u2014 Files", 10, 60);
    ASSERT_TRUE(win_a) << s->log();
    ASSERT_TRUE(win_a->x == 10 && win_a->y == 60 && win_a->w < 700)
        << std::format("A at {},{} {}x{}", win_a->x, win_a->y, win_a->w, win_a->h);
    auto listed = capture_until(
        *s, win_a->id, [&](const compipc::Picture& p) { return ink_rows(p) == 1; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << keep(*capture_window(*s, win_a->id), "files-archive-folder.png") << s->log();
    ASSERT_TRUE(settle(*s, win_a->id));
    ASSERT_TRUE(focus(*s, win_a->id));
    const auto runs = ink_runs(*listed);
    const int row_y = win_a->y + (runs[1].first + runs[1].second) / 2;
    ASSERT_TRUE(seat(*s, "seat dblclick left " + std::to_string(win_a->x + list_x + 40) + " " + std::to_string(row_y)));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, win_a->id) == "a.zip \u2014 Files"; },
                                  std::chrono::seconds(15)))
        << title_of(*s, win_a->id) << " " << keep(*capture_window(*s, win_a->id), "files-archive-open-failed.png");
    auto before = capture_window(*s, win_a->id);
    ASSERT_TRUE(before);
    auto members = capture_until(
        *s, win_a->id,
        [&](const compipc::Picture& p) {
            // the archive's bar pushes the table down: ink where the folder's header was; the
            // bar, the header and both members (a listing of the folder alone ends on the
            // folder, which the drag below would then take for first.txt)
            return ink_runs(p).size() >= 4 && count_changed(*listed, p, list_x, list_top, p.w - list_x, 40, 40) > 200;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(members) << keep(*capture_window(*s, win_a->id), "files-archive-members-failed.png");
    const std::string shot = keep(*members, "files-archive-members.png");
    const auto member_runs = ink_runs(*members);

    // The second program on B, beside the first.
    std::vector<std::string> env_b = env;
    env_b.push_back("VESKA_DEBUG_EVENTS=1");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), b.string()}, env_b, error)) << error;
    // B beside A
    auto win_b = placed_at(*s, "B \u2014 Files", 650, 60);
    ASSERT_TRUE(win_b) << s->log();
    const std::string where = std::format("A at {},{} {}x{}; B at {},{} {}x{}; screens {}", win_a->x, win_a->y, win_a->w,
                                          win_a->h, win_b->x, win_b->y, win_b->w, win_b->h,
                                          compipc::request(s->ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or("?"));
    ASSERT_TRUE(settle(*s, win_b->id));
    ASSERT_TRUE(settle(*s, win_a->id));

    // first.txt is the last row (the folder comes first): drag it onto B's listing.
    const auto& last = member_runs.back();
    const int x = win_a->x + list_x + 60, y = win_a->y + (last.first + last.second) / 2;
    const int to_x = win_b->x + list_x + (win_b->w - list_x) / 2, to_y = win_b->y + win_b->h / 2;
    auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
    ASSERT_TRUE(seat(*s, "seat press left " + at(x, y)));
    for (int dx : {8, 16, 40})
        ASSERT_TRUE(seat(*s, "seat move " + at(x + dx, y + 4)));
    // carried over B: A hands the drag to the compositor, which brings it over B's listing
    for (int step = 1; step <= 8; ++step)
        ASSERT_TRUE(seat(*s, "seat move " + at(x + 40 + (to_x - x - 40) * step / 8, y + (to_y - y) * step / 8)));
    for (int wiggle = 0; wiggle < 10; ++wiggle) {
        ASSERT_TRUE(seat(*s, "seat move " + at(to_x + (wiggle % 2) * 6, to_y)));
        settle(*s, win_b->id, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(seat(*s, "seat release left"));
    EXPECT_TRUE(testkit::wait_for([&] { return bytes_of(b / "first.txt") == member; }, std::chrono::seconds(30)))
        << shot << "\n" << where << "\n"
        << keep(*capture_window(*s, win_b->id), "files-archive-drop-failed.png") << "\nA: " << first->log_text()
        << s->log();
    auto dropped = capture_until(
        *s, win_b->id, [&](const compipc::Picture& p) { return ink_rows(p) == 1; }, std::chrono::seconds(20));
    ASSERT_TRUE(dropped) << keep(*capture_window(*s, win_b->id), "files-archive-dropped-failed.png");
    keep(*dropped, "files-archive-dropped.png");
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// The backups as places and a file's older versions, on a repository of three backups of
// the home folder made by the engine, its key in the login keyring on a private session
// bus and backup.conf naming the folder it lies in: "backup://" lists the three backups,
// and the menu of a file at home opens its Older Versions dialog over the window.
TEST(Files_End_To_End, TheBackupsListAndAFilesOlderVersionsOpen) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir place{"files-bk-e2e"};
    const char* home_env = std::getenv("HOME");
    ASSERT_TRUE(home_env);
    const fs::path home = home_env, letters = home / "Letters";
    fs::create_directories(letters);
    const std::string root = (place.path / "shelf/Tanvo Backups").string();
    fs::create_directories(place.path / "shelf");
    backupcore::Key32 key;
    for (std::size_t i = 0; i < key.b.size(); ++i) key.b[i] = std::uint8_t(i * 7 + 1);
    std::string id;
    std::int64_t newest_at = 0;
    {
        auto repo = backupcore::new_repo(root);
        ASSERT_TRUE(repo.has_value());
        ASSERT_TRUE(backupcore::add_key_file(**repo, backupcore::Key_Kind::Machine, key.b));
        ASSERT_TRUE(backupcore::write_config(**repo));
        backupcore::load_index(**repo);
        id = (*repo)->config.id;
        const std::int64_t now = std::int64_t(std::time(nullptr));
        for (int i = 0; i < 3; ++i) {
            std::ofstream(letters / "letter.txt") << "Dear diary, take " << i;
            newest_at = now - 3600 * (3 - i);
            auto made = backupcore::backup(**repo, {.home = home.string(), .host = backupcore::host_name(),
                                                    .time = newest_at * 1'000'000'000});
            ASSERT_TRUE(made.has_value()) << (*repo)->why;
        }
        backupcore::repo_close(*repo);
    }
    std::ofstream(letters / "letter.txt") << "Dear diary, as it is now";
    auto keyring = testkit::start_keyring(bus->address, place.path);
    ASSERT_TRUE(keyring) << keyring.error();
    auto stored = [&] {
        const std::string line = "printf %s " + backupcore::hex_bytes(key.b) +
                                 " | secret-tool store --label=key service 'Tanvo Backups' account " + id +
                                 " application veska";
        return testkit::run({"sh", "-c", line}, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}).status == 0;
    };
    ASSERT_TRUE(testkit::wait_for(stored, std::chrono::seconds(30))) << keyring->log_text();

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    fs::create_directories(s->comp->config / "tanvo");
    std::ofstream(s->comp->config / "tanvo/backup.conf")
        << "enabled=true\npath=" << (place.path / "shelf").string() << "\nname=Shelf\n";
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address};

    // The list of backups under its bar and the table's header: one row each, and no
    // sentence at the foot saying why there are none (only its short count, "3 items").
    auto opened = open_listing(*s, "backup://", 5, error, env);
    ASSERT_TRUE(opened) << error;
    auto listed = capture_until(
        *s, opened->win.id,
        [&](const compipc::Picture& p) {
            return ink_runs(p).size() == 5 &&
                   count_unlike(p, list_x + 80, p.h - status_h + 4, 600, status_h - 8, pixel(p, list_x + 2, p.h - 4),
                                60) < 40;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(listed) << keep(*capture_window(*s, opened->win.id), "files-backups-failed.png") << s->log();
    keep(*listed, "files-backups-listed.png");
    EXPECT_EQ(title_of(*s, opened->win.id), "Backups \u2014 Files");

    // The newest backup, the first row under the bar and the header, opened: the window is
    // titled with when it was made.
    ASSERT_TRUE(settle(*s, opened->win.id));
    const auto backup_runs = ink_runs(*listed);
    const int newest_y = (backup_runs[2].first + backup_runs[2].second) / 2;
    std::tm made{};
    const std::time_t made_t = std::time_t(newest_at);
    ::localtime_r(&made_t, &made);
    const std::string newest_title = std::format("at {:02}:{:02} \u2014 Files", made.tm_hour, made.tm_min);
    ASSERT_TRUE(compipc::command(s->ipc, "seat dblclick left " + std::to_string(opened->win.x + list_x + 40) + " " +
                                             std::to_string(opened->win.y + newest_y))
                    .has_value());
    EXPECT_TRUE(testkit::wait_for([&] { return title_of(*s, opened->win.id).ends_with(newest_title); },
                                  std::chrono::seconds(15)))
        << title_of(*s, opened->win.id) << " " << newest_title;

    // The home folder's Letters in a second window, the file selected and its menu opened.
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), letters.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), list_view_prefs(s->comp->config),
                         env[0]},
                        error))
        << error;
    auto win = wait_window_titled(*s, "tanvo-files", "Letters \u2014 Files");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(focus(*s, win->id));
    auto one = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 1; }, std::chrono::seconds(20));
    ASSERT_TRUE(one) << keep(*capture_window(*s, win->id), "files-letters-failed.png") << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window_titled(*s, "tanvo-files", "Letters \u2014 Files");  // placed by now
    const auto runs = ink_runs(*one);
    const int x = list_x + 40, y = (runs[1].first + runs[1].second) / 2;
    // One click: a second one before the first shows would be a double click, which opens
    // the file in its editor over the window.
    ASSERT_TRUE(seat_click(*s, win->x + x, win->y + y));
    auto selected = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            const auto r = ink_runs(p);
            return r.size() == 2 && lit(p, r, 1);
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(selected) << keep(*capture_window(*s, win->id), "files-letters-select.png");
    ASSERT_TRUE(settle(*s, win->id));
    const auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    const auto [menu, box, rows] = open_row_menu(*s, *win, x, y, *before, 13);  // with Older Versions… after Compress…
    ASSERT_TRUE(menu) << keep(*capture_window(*s, win->id), "files-versions-menu-failed.png") << " rows "
                      << rows.size();
    // The menu as it stands once its fade has ended: a picture taken while it fades in
    // differs from the whole menu as much as from the dialog that replaces it.
    ASSERT_TRUE(settle(*s, win->id));
    const auto opened_menu = capture_window(*s, win->id);
    ASSERT_TRUE(opened_menu);
    keep(*opened_menu, "files-versions-menu.png");
    ASSERT_TRUE(seat_click(*s, win->x + box[0] + 60, win->y + (rows[9].first + rows[9].second) / 2));
    // The dialog over the middle of the window, once the backups are searched: its cards.
    auto dialog = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            const std::array<int, 4> d = changed_box(*before, p, {20, 20, p.w - 20, p.h - 20});
            // The menu itself changes as large a box: it must have gone (a loaded machine
            // handles the click a while after it is sent).
            const int mw = box[2] - box[0], mh = box[3] - box[1];
            return d[2] - d[0] >= 500 && d[3] - d[1] >= 200 &&
                   count_changed(*opened_menu, p, box[0], box[1], mw, mh, 30) > mw * mh / 4;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(dialog) << keep(*capture_window(*s, win->id), "files-versions-failed.png") << s->log();
    ASSERT_TRUE(settle(*s, win->id, std::chrono::milliseconds(800)));
    const auto shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    keep(*shown, "files-versions-dialog.png");

    // Restore on the oldest of the three cards: the dialog, 640 wide, stands in the middle,
    // and its Restore buttons are the stretches of a button's height down its right end.
    const int right = shown->w / 2 + 320, column = right - 65;
    std::vector<std::pair<int, int>> buttons;
    for (const auto& r : runs_of(*shown, column, 6, 20, shown->h - 20, pixel(*shown, right - 12, shown->h / 2), 3))
        if (r.second - r.first >= 14 && r.second - r.first <= 28) buttons.push_back(r);
    ASSERT_EQ(buttons.size(), 3u) << keep(*shown, "files-versions-buttons.png");
    const int bx = win->x + column + 3, by = win->y + (buttons[2].first + buttons[2].second) / 2;
    auto text_of = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // One click, as above: clicks sent again while the first is on its way make a double click.
    ASSERT_TRUE(seat_click(*s, bx, by));
    EXPECT_TRUE(testkit::wait_for([&] { return text_of(letters / "letter.txt") == "Dear diary, take 0"; },
                                  std::chrono::seconds(30)))
        << keep(*capture_window(*s, win->id), "files-versions-restore-failed.png") << s->log();
    // What it replaced is in the rubbish bin.
    const char* data = std::getenv("XDG_DATA_HOME");
    const fs::path bin = fs::path(data ? data : (home / ".local/share").c_str()) / "Trash/files";
    std::vector<std::string> binned;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(bin, ec)) binned.push_back(text_of(e.path()));
    EXPECT_NE(std::ranges::find(binned, std::string("Dear diary, as it is now")), binned.end()) << bin;
    auto after = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 1; }, std::chrono::seconds(10));
    if (after) keep(*after, "files-versions-restored.png");
}

// A right click on a text file, "Open with…" from its menu: the chooser lists the two
// fixture editors for the type first; typing narrows it to one, "Always use" ticked and
// Open start it with the file as one argument (a stand-in on PATH writes its arguments
// down), and the real gio then names it the type's default.
TEST(Files_End_To_End, OpenWithFromTheMenuStartsTheChosenEditor) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Docs", home = s->dir.path / "home", data = home / ".local/share",
                   bin = s->dir.path / "bin",
                   share = s->dir.path / "share", ran = s->dir.path / "ed-two.ran";
    fs::create_directories(dir);
    fs::create_directories(data / "applications");
    fs::create_directories(bin);
    fs::create_directories(share);
    if (fs::exists("/usr/share/mime")) fs::create_directory_symlink("/usr/share/mime", share / "mime");
    std::ofstream(dir / "it's notes.txt") << "hello\n";
    // Alpha Editor's icon is installed in the user's theme, in a magenta no letter tile has;
    // Zulu Editor has none.
    compipc::Picture magenta{48, 48, {}};
    for (int i = 0; i < 48 * 48; ++i) magenta.px.insert(magenta.px.end(), {255, 0, 255, 255});
    fs::create_directories(data / "icons/hicolor/48x48/apps");
    ASSERT_TRUE(write_png(magenta, data / "icons/hicolor/48x48/apps/ed-one.png"));
    for (const auto& [id, name] : {std::pair{"ed-one", "Alpha Editor"}, std::pair{"ed-two", "Zulu Editor"}}) {
        std::ofstream(data / "applications" / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id << " %f\nMimeType=text/plain;\n"
            << (std::string_view(id) == "ed-one" ? "Icon=ed-one\n" : "");
        const fs::path prog = bin / id;
        std::ofstream(prog) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (s->dir.path / id).string()
                            << ".ran.tmp' && mv '" << (s->dir.path / id).string() << ".ran.tmp' '"
                            << (s->dir.path / id).string() << ".ran'\n";
        fs::permissions(prog, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    auto opened = open_listing(*s, dir, 2, error,
                               {"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(),
                                "XDG_DATA_DIRS=" + share.string(),
                                "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
    ASSERT_TRUE(opened) << error;
    const e2e::Window* win = &opened->win;
    const auto runs = ink_runs(opened->listed);
    const int x = list_x + 40, y = (runs[1].first + runs[1].second) / 2;
    ASSERT_TRUE(focus(*s, win->id));
    ASSERT_TRUE(seat_click(*s, win->x + x, win->y + y));
    ASSERT_TRUE(capture_until(
        *s, win->id, [&](const compipc::Picture& p) { const auto r = ink_runs(p); return r.size() == 2 && lit(p, r, 1); },
        std::chrono::seconds(10)))
        << keep(*capture_window(*s, win->id), "files-open-with-select.png");
    ASSERT_TRUE(settle(*s, win->id));
    const auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    Row_Menu m;
    for (int tries = 0; tries < 3 && !m.shown; ++tries) m = open_row_menu(*s, *win, x, y, *before, 12);
    const auto& [menu, box, rows] = m;
    ASSERT_TRUE(menu) << keep(*capture_window(*s, win->id), "files-open-with-menu-failed.png") << " rows " << rows.size();
    // the second row: "Open with…"
    ASSERT_TRUE(seat_click(*s, win->x + box[0] + 60, win->y + (rows[1].first + rows[1].second) / 2));
    // the chooser: a card in the middle of the window, its list filled once the type is known
    auto chooser = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            if (p.w != before->w || p.h != before->h) return false;
            return count_changed(*before, p, p.w / 2 - 200, p.h / 2 - 150, 400, 300, 30) > 20000;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(chooser) << keep(*capture_window(*s, win->id), "files-open-with-failed.png") << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "files-open-with.png");

    // the card, 480 wide and 484 tall with its fixed list, stands in the middle of the window:
    // the tick box at its bottom left, the Open button at its bottom right
    const auto card_of = [](const compipc::Picture& p) {
        return std::array<int, 4>{p.w / 2 - 240, p.h / 2 - 242, p.w / 2 + 240, p.h / 2 + 242};
    };
    // Alpha Editor's row shows its installed icon: a tile's worth of the icon's magenta
    const auto magenta_in_card = [&](const compipc::Picture& p) {
        const auto c = card_of(p);
        int n = 0;
        for (int y = std::max(c[1], 0); y < std::min(c[3], p.h); ++y)
            for (int x = std::max(c[0], 0); x < std::min(c[2], p.w); ++x) {
                const auto px = p.at(x, y);
                n += px[0] > 220 && px[1] < 40 && px[2] > 220;
            }
        return n;
    };
    const auto iconed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return magenta_in_card(p) >= 400; }, std::chrono::seconds(15));
    ASSERT_TRUE(iconed) << keep(*capture_window(*s, win->id), "files-open-with-no-icon.png");
    keep(*iconed, "files-open-with-icons.png");
    const auto shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    const std::array<int, 4> card = card_of(*shown);

    // typing narrows the list to one; a click on its row chooses it and starts nothing, so
    // "Always use" can be ticked, then Open starts it
    ASSERT_TRUE(seat_type(*s, "zulu"));
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "files-open-with-filtered.png");
    ASSERT_TRUE(seat_click(*s, win->x + (card[0] + card[2]) / 2, win->y + card[1] + 156));
    ASSERT_TRUE(settle(*s, win->id));
    const auto clicked = capture_window(*s, win->id);
    ASSERT_TRUE(clicked);
    EXPECT_LT(count_changed(*shown, *clicked, card[0] + 24, card[1] + 20, 120, 30, 40), 20)
        << "the chooser stays " << keep(*clicked, "files-open-with-clicked.png");
    EXPECT_FALSE(fs::exists(ran)) << "nothing started";
    const int tick_x = card[0] + 36, tick_y = card[3] - 78;
    const auto unticked = capture_window(*s, win->id);
    ASSERT_TRUE(unticked);
    std::optional<compipc::Picture> ticked;
    for (int tries = 0; tries < 3 && !ticked; ++tries) {
        ASSERT_TRUE(seat_click(*s, win->x + tick_x, win->y + tick_y));
        ticked = capture_until(
            *s, win->id,
            [&](const compipc::Picture& p) {
                // the box filled, the dialog still there
                return count_changed(*unticked, p, tick_x - 10, tick_y - 10, 20, 20, 40) > 20 &&
                       count_changed(*unticked, p, card[0] + 24, card[1] + 20, 120, 30, 40) < 20;
            },
            std::chrono::seconds(3));
    }
    ASSERT_TRUE(ticked) << keep(*capture_window(*s, win->id), "files-open-with-tick-failed.png");
    keep(*ticked, "files-open-with-always.png");
    ASSERT_TRUE(settle(*s, win->id));
    keep(*capture_window(*s, win->id), "files-open-with-always-settled.png");
    ASSERT_TRUE(seat_click(*s, win->x + card[2] - 55, win->y + card[3] - 38));
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(ran); }, std::chrono::seconds(15)))
        << keep(*capture_window(*s, win->id), "files-open-with-launch-failed.png") << s->log();
    EXPECT_EQ(bytes_of(ran), "1\n" + (dir / "it's notes.txt").string() + "\n");
    EXPECT_FALSE(fs::exists(s->dir.path / "ed-one.ran"));
    // the real gio, over the same folders, names the choice as the type's default
    const std::vector<std::string> gio_env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(),
                                              "XDG_DATA_DIRS=" + share.string(),
                                              "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                              "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                                              "LC_ALL=C"};
    std::string said;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            said = testkit::run({"gio", "mime", "text/plain"}, gio_env, std::chrono::seconds(10)).output;
            return said.starts_with("Default application for") && said.find("ed-two.desktop") != std::string::npos &&
                   said.find("ed-two.desktop") < said.find('\n');
        },
        std::chrono::seconds(15)))
        << said;
}

}  // namespace
}  // namespace veska_files::files_e2e_test

namespace veska_files::files_e2e_test {
namespace {

// A right click on the empty space of a folder opens the folder's own menu in the list view
// and in the icon view. Its "Open terminal here", and a subfolder's "Open in terminal",
// start the terminal through tanvo-launch (on PATH, as installed) in that folder: the
// terminal, a stand-in that writes down the folder it started in, says where.
TEST(Files_End_To_End, TheBackgroundMenuInBothViewsAndTerminalsInTheFolderAsked) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Work", said = s->dir.path / "terminal.pwd", term = s->dir.path / "term";
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(term) << "#!/bin/sh\npwd -P > '" << said.string() << ".new' && mv '" << said.string() << ".new' '"
                        << said.string() << "'\n";
    fs::permissions(term, fs::perms::owner_all);
    fs::create_directories(s->comp->config / "tanvo");
    std::ofstream(s->comp->config / "tanvo" / "defaults.conf") << "terminal = " << term.string() << "\n";
    const char* path = std::getenv("PATH");
    auto opened =
        open_listing(*s, dir, 3, error, {"PATH=" + bin_dir().string() + ":" + (path ? path : "/usr/bin:/bin")});
    ASSERT_TRUE(opened) << error;
    const e2e::Window& win = opened->win;
    ASSERT_TRUE(focus(*s, win.id));
    // The menu at window point (x, y) with `rows` rows; then its row `row` chosen, and the
    // folder the terminal started in once it wrote it down.
    const auto terminal_from_menu = [&](int x, int y, std::size_t rows, std::size_t row, const char* shot) {
        fs::remove(said);
        EXPECT_TRUE(settle(*s, win.id));
        const auto before = capture_window(*s, win.id);
        if (!before) return std::string("no capture");
        const Row_Menu m = open_row_menu(*s, win, x - 20, y, *before, rows);
        if (!m.shown)
            return keep(*capture_window(*s, win.id), shot) + " has no menu of " + std::to_string(rows) +
                   " rows: " + std::to_string(m.rows.size());
        keep(*m.shown, shot);
        const auto& r = m.rows[row];
        if (!seat_click(*s, win.x + m.box[0] + 60, win.y + (r.first + r.second) / 2)) return std::string("no click");
        if (!testkit::wait_for([&] { return fs::exists(said); }, std::chrono::seconds(20)))
            return "no terminal started\n" + s->log();
        std::string where = bytes_of(said);
        if (where.ends_with('\n')) where.pop_back();
        return where;
    };
    const std::string work = fs::canonical(dir).string(), sub = fs::canonical(dir / "Sub").string();

    // The list view: below the rows. The background menu's fourth row is "Open terminal here".
    const auto runs = ink_runs(opened->listed);
    EXPECT_EQ(terminal_from_menu(list_x + 300, runs.back().second + 40, 13, 3, "files-background-menu-list.png"), work);
    // The subfolder's row, its eighth row "Open in terminal".
    EXPECT_EQ(terminal_from_menu(list_x + 40, (runs[1].first + runs[1].second) / 2, 14, 7, "files-folder-menu.png"),
              sub);

    // The icon view: right of the tiles, in their row.
    ASSERT_TRUE(seat(*s, "seat key-in focused ctrl+2"));
    auto grid = capture_until(
        *s, win.id, [&](const compipc::Picture& q) { return !ink_runs(q).empty() && ink_runs(q).size() <= 2; },
        std::chrono::seconds(15));
    ASSERT_TRUE(grid) << keep(*capture_window(*s, win.id), "files-background-grid.png");
    const auto tiles = ink_runs(*grid);
    EXPECT_EQ(terminal_from_menu(list_x + 400, (tiles[0].first + tiles[0].second) / 2, 13, 3,
                                 "files-background-menu-grid.png"),
              work);
}

}  // namespace
}  // namespace veska_files::files_e2e_test

// The viewer end to end on the project's compositor: a PDF named on the command line shows
// its first page as pdftoppm draws it at the same scale, and one Ctrl+wheel notch zooms in
// by 1.1 about the pointer with a picture drawn anew at the new width (pdftoppm's again).
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/store/store.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/pdf.hpp"
#include "testkit/services.hpp"
#include "veska/picture/image.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

namespace {

constexpr int toolbar = 48, pad = 14;

// pdftoppm's picture of page 1 at exactly w × h pixels.
std::optional<veska::Image> oracle(const fs::path& pdf, int w, int h, const fs::path& dir) {
    const fs::path out = dir / ("oracle-" + std::to_string(w));
    auto r = testkit::run({"pdftoppm", "-f", "1", "-l", "1", "-png", "-singlefile", "-scale-to-x", std::to_string(w),
                           "-scale-to-y", std::to_string(h), pdf.string(), out.string()});
    if (r.status != 0) return std::nullopt;
    const std::string bytes = e2e::file_text(out.string() + ".png");
    return veska::image_load({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The mean channel difference between the capture's rectangle at (x, y) and the oracle's
// pixels from (ox, oy), over w × h.
double mean_difference(const Picture& p, int x, int y, const veska::Image& o, int ox, int oy, int w, int h) {
    if (x < 0 || y < 0 || ox < 0 || oy < 0 || x + w > p.w || y + h > p.h || ox + w > o.width || oy + h > o.height)
        return 1e9;
    double sum = 0;
    long n = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const auto a = p.at(x + i, y + j);
            const std::uint8_t* b = o.pixels.data() + (std::size_t(oy + j) * std::size_t(o.width) + std::size_t(ox + i)) * 4;
            for (int c = 0; c < 3; ++c) sum += std::abs(a[std::size_t(c)] - int(b[c]));
            n += 3;
        }
    return n ? sum / double(n) : 1e9;
}

// The viewer on `pdf` on a screen with room for its whole 1000 × 760 window, its state
// folder in `dir`; its window once it has committed.
std::optional<Window> start_viewer(Session& s, const fs::path& pdf, const fs::path& dir, std::string& error,
                                   const std::vector<std::string>& more_env = {}) {
    if (!compipc::command(s.ipc, "output HEADLESS-1 mode 1600x1000")) {
        error = "no screen mode";
        return std::nullopt;
    }
    std::vector<std::string> env{"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                                 "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                 "TANVO_PDF_HELPER=" + (bin_dir() / "tanvo-pdf-helper").string(),
                                 "XDG_STATE_HOME=" + (dir / "state").string()};
    env.insert(env.end(), more_env.begin(), more_env.end());
    if (!run_app(s, {(bin_dir() / "tanvo-documents").string(), pdf.string()}, env, error))
        return std::nullopt;
    return wait_window(s, "tanvo-documents");
}

// Ink inside the white page boxes below the toolbar (every third row): a page drawn, not
// its bare paper. Rows whose paper is narrower than `min_paper` are left out.
int ink_on_paper(const Picture& p, int min_paper = 400) {
    int ink = 0;
    for (int y = toolbar; y < p.h; y += 3) {
        // The page box on this row: from its first white pixel to its last.
        int x0 = -1, x1 = -1;
        for (int x = 0; x < p.w - 30; ++x)
            if (distance(p.at(x, y), {255, 255, 255, 255}) <= 2) {
                if (x0 < 0) x0 = x;
                x1 = x;
            }
        if (x0 < 0 || x1 - x0 < min_paper) continue;
        for (int x = x0; x <= x1; ++x) ink += distance(p.at(x, y), {255, 255, 255, 255}) > 80;
    }
    return ink;
}

// The form fixture's page drawn, then a click into its "name" field (20..220 × 30..50
// points; the page is 956 / 400 from (22, 62)), which takes its editor.
bool name_field_clicked(Session& s, const Window& win) {
    const double z = 956.0 / 400;
    const Rgba white{255, 255, 255, 255};
    return capture_until(s, win.id,
                         [&](const Picture& p) {
                             return count_unlike(p, int(22 + 25 * z), int(62 + 32 * z), int(190 * z), int(16 * z),
                                                 white, 4) > 100;
                         }) &&
           settle(s, win.id) && seat_click(s, win.x + int(22 + 120 * z), win.y + int(62 + 40 * z)) &&
           settle(s, win.id);
}

}  // namespace

TEST(Documents_End_To_End, TheFirstPageShowsAndACtrlWheelNotchZoomsAboutThePointer) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "three-pages.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);  // 400 × 300, 300 × 500, 200 × 300 points

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();

    // Fit to the width: (1000 − 44) / 400 points, so page 1 is 956 × 717 pixels, centred
    // below the toolbar and the column's padding.
    const int pw = 956, ph = 717, left = (1000 - pw) / 2, top = toolbar + pad;
    auto first = oracle(pdf, pw, ph, dir.path);
    ASSERT_TRUE(first) << "pdftoppm";
    const int rows = 760 - top;
    auto shown = capture_until(*s, win->id, [&](const Picture& p) {
        return p.w == 1000 && p.h == 760 && mean_difference(p, left, top, *first, 0, 0, pw, rows) < 6;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string kept = keep(*shown, "documents-first-page.png");
    ASSERT_EQ(shown->w, 1000) << kept;
    ASSERT_EQ(shown->h, 760) << kept;
    EXPECT_LT(mean_difference(*shown, left, top, *first, 0, 0, pw, rows), 6) << kept << s->log();

    // One Ctrl+wheel notch up with the pointer over the page: the page grows 1.1 times about
    // the point under the pointer, the point of the page there stays.
    ASSERT_TRUE(settle(*s, win->id));
    const int px = 300, py = 300;
    const double fx = double(px - left) / pw, fy = double(py - top) / ph;
    const int w1 = 1052, h1 = 789;  // 400 points at 1.1 × 956 / 400, and its height
    const double left1 = px - fx * w1, top1 = py - fy * h1;
    // The blue box's edges along one row, before and after.
    const int box_row = top + 100;
    auto blue_run = [](const Picture& p, int y) {
        int b0 = -1, b1 = -1;
        for (int x = 0; x < p.w; ++x)
            if (distance(p.at(x, y), {51, 102, 204, 255}) <= 30) {
                if (b0 < 0) b0 = x;
                b1 = x + 1;
            }
        return std::array<int, 2>{b0, b1};
    };
    const auto box0 = blue_run(*shown, box_row);
    ASSERT_GT(box0[0], 0) << kept;
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(win->x + px) + " " + std::to_string(win->y + py)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat scroll 0 -1 ctrl"));
    auto second = oracle(pdf, w1, h1, dir.path);
    ASSERT_TRUE(second) << "pdftoppm";
    // The visible part of the new picture, less the scroll bar's edge.
    const int vx = std::max(0, int(std::lround(left1))), vy = std::max(toolbar, int(std::lround(top1)));
    const int ox = vx - int(std::lround(left1)), oy = vy - int(std::lround(top1));
    const int vw = std::min(w1 - ox, 1000 - 24 - vx), vh = std::min(h1 - oy, 760 - 24 - vy);
    auto zoomed = capture_until(*s, win->id, [&](const Picture& p) {
        return mean_difference(p, vx, vy, *second, ox, oy, vw, vh) < 6;
    });
    ASSERT_TRUE(zoomed);
    const std::string kept_zoom = keep(*zoomed, "documents-zoomed.png");
    EXPECT_LT(mean_difference(*zoomed, vx, vy, *second, ox, oy, vw, vh), 6) << kept_zoom << s->log();
    const int box_row1 = int(std::lround(py + (box_row - py) * (double(h1) / ph)));
    const auto box1 = blue_run(*zoomed, box_row1);
    EXPECT_NEAR(box1[1] - box1[0], (box0[1] - box0[0]) * 1.1, 2) << kept_zoom;
    EXPECT_NEAR(box1[0], px + (box0[0] - px) * (double(w1) / pw), 2) << kept_zoom << " the point under the pointer stays";
}

// Pixels of the danger colour's reddish ink (the "That isn't its password." line).
int reddish(const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.h; y += 2)
        for (int x = 0; x < p.w; x += 2) {
            const auto c = p.at(x, y);
            n += c[0] > 150 && c[0] > c[1] + 60 && c[0] > c[2] + 60;
        }
    return n;
}

// A wrong password leaves the keyboard in the question's field: the right one, typed at
// once after it, opens the document.
TEST(Documents_End_To_End, AfterAWrongPasswordTheFieldKeepsTheKeyboard) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "locked.pdf";
    fs::copy_file(pdfhelper::test::document("locked.pdf"), pdf);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    // The question asked: the window stops changing once it is up.
    ASSERT_TRUE(settle(*s, win->id, std::chrono::milliseconds(800)));
    keep(*capture_window(*s, win->id), "documents-password-asked.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex("not it")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    auto wrong = capture_until(*s, win->id, [&](const Picture& p) { return reddish(p) > 20; });
    ASSERT_TRUE(wrong) << keep(*capture_window(*s, win->id), "documents-password-wrong.png") << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex("user")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    // The first page drawn: its blue box, with no question over it.
    const Rgba box{51, 102, 204, 255};
    auto opened =
        capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 80, 120, 300, 150, box, 30) > 30000; });
    ASSERT_TRUE(opened) << keep(*capture_window(*s, win->id), "documents-password-again.png") << s->log();
    keep(*opened, "documents-password-opened.png");
}

TEST(Documents_End_To_End, PagesDraggedIntoViewWithTheScrollBarAreDrawn) {
    testkit::Temp_Dir dir;
    // Twenty-one pages: pages.pdf seven times over.
    const fs::path one = pdfhelper::test::document("pages.pdf"), pdf = dir.path / "long.pdf";
    std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
    for (int k = 0; k < 7; ++k) argv.push_back(one.string());
    argv.insert(argv.end(), {"--", pdf.string()});
    ASSERT_EQ(testkit::run(argv).status, 0);

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    // The first page drawn: its blue box.
    const Rgba blue{51, 102, 204, 255};
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));
    // The scroll bar's thumb dragged half way down: pages far from the first come into view
    // and are drawn, so there is ink inside the white page boxes.
    const int x = win->x + 995;
    ASSERT_TRUE(compipc::command(s->ipc, "seat drag " + std::to_string(x) + " " + std::to_string(win->y + 70) + " " +
                                             std::to_string(x) + " " + std::to_string(win->y + 400)));
    auto moved = capture_until(*s, win->id, [&](const Picture& p) {
        return count_like(p, 80, 120, 300, 150, blue, 30) < 1000 && ink_on_paper(p) > 300;
    });
    ASSERT_TRUE(moved);
    const std::string kept = keep(*moved, "documents-dragged.png");
    EXPECT_GT(ink_on_paper(*moved), 300) << kept;
}

// End with the page the keys go to focused: the program's own jump to the last page's top,
// which it draws and names; not a glide of the column behind its back, which left the view
// at the column's foot with the toolbar still saying page 1.
// End alone moves the caret to its line's end on a page with text, as in any text view;
// Ctrl+End goes to the document's end.
TEST(Documents_End_To_End, CtrlEndOnTheFocusedPageGoesToTheLastPageAndDrawsIt) {
    testkit::Temp_Dir dir;
    // Twenty-two pages: pages.pdf seven times over, then its second page, which has text.
    const fs::path one = pdfhelper::test::document("pages.pdf"), pdf = dir.path / "long.pdf";
    std::vector<std::string> argv{"qpdf", "--empty", "--pages"};
    for (int k = 0; k < 7; ++k) argv.push_back(one.string());
    argv.insert(argv.end(), {one.string(), "2", "--", pdf.string()});
    ASSERT_EQ(testkit::run(argv).status, 0);

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    const Rgba blue{51, 102, 204, 255};
    ASSERT_TRUE(capture_until(*s, win->id,
                              [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));
    const auto first = capture_window(*s, win->id);
    ASSERT_TRUE(first);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+End"));
    // The last page (300 points wide, 717 pixels at this scale) with its line of text at its
    // top drawn, the first page's blue box gone, and the page number in the toolbar another.
    const auto number_changed = [&](const Picture& p) { return count_changed(*first, p, 540, 8, 160, 32) > 20; };
    auto last = capture_until(*s, win->id, [&](const Picture& p) {
        return count_like(p, 60, 100, 300, 150, blue, 30) == 0 && ink_on_paper(p, 600) > 300 && number_changed(p);
    });
    if (!last) {
        const auto now = capture_window(*s, win->id);
        FAIL() << "no last page drawn after Ctrl+End" << (now ? keep(*now, "documents-end-failed.png") : "")
               << s->log();
    }
    keep(*last, "documents-end.png");
}

namespace {

// The box of the find hit's tint: rows with a run of white paper under the hit colour (red
// stays full, blue falls well below green); the edges of drawn shapes give a few such
// pixels a row, never twenty.
std::array<int, 4> hit_box(const Picture& p) {
    int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    for (int y = toolbar; y < p.h; ++y) {
        int n = 0, a = p.w, b = -1;
        for (int x = 0; x < p.w - 24; ++x) {
            const auto c = p.at(x, y);
            if (c[0] >= 235 && c[1] >= 150 && c[1] <= 225 && c[2] + 20 <= c[1]) ++n, a = std::min(a, x), b = x;
        }
        if (n < 20) continue;
        x0 = std::min(x0, a), x1 = std::max(x1, b), y0 = std::min(y0, y), y1 = y;
    }
    return x1 < 0 ? std::array<int, 4>{-1, -1, 0, 0} : std::array<int, 4>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

TEST(Documents_End_To_End, FindingAWordStepsThroughItsHitsUnderTheBarAndEscapeClosesTheBar) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "three-pages.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    const Rgba blue{51, 102, 204, 255};
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));

    // Ctrl+F opens the bar with its field focused; "hello" and Enter look for it (in any
    // case: "Hello world" on page 1, "Second page says hello" on page 2).
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+f"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "hello"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    // "Hello" stands at 30 × 150 points on page 1 in 24-point letters: the hit is about 17
    // points high, scaled by (1000 − 44) / 400, and its top comes 74 below the column's top
    // edge (under the toolbar and the 44-unit find bar). Only the current hit is this strong.
    const int column_top = toolbar + 44, first_x = 22 + int(30 * 956.0 / 400);
    auto current_at = [&](const Picture& p, bool first) {
        const auto b = hit_box(p);
        return b[0] >= 0 && std::abs(b[1] - (column_top + 74)) <= 3 &&
               (first ? std::abs(b[0] - first_x) <= 6 : b[0] > 400);
    };
    auto found = capture_until(*s, win->id, [&](const Picture& p) { return current_at(p, true); });
    ASSERT_TRUE(found) << s->log();
    const std::string kept = keep(*found, "documents-found.png");
    const auto b = hit_box(*found);
    EXPECT_NEAR(b[1], column_top + 74, 3) << kept;
    EXPECT_GT(b[2], 40) << kept << " the word's width";
    EXPECT_GT(b[3], 20) << kept;
    EXPECT_LT(b[3], 90) << kept;
    // The page scrolled to it: its blue box, 100 points down the page, has gone above the column.
    EXPECT_LT(count_like(*found, 60, column_top + 10, 300, 100, blue, 30), 200) << kept;

    // Enter again: page 2's hello, brought to the same place; Shift+Enter: back to page 1's.
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    auto next = capture_until(*s, win->id, [&](const Picture& p) { return current_at(p, false); });
    ASSERT_TRUE(next);
    EXPECT_TRUE(current_at(*next, false)) << keep(*next, "documents-found-next.png");
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused shift+Return"));
    auto back = capture_until(*s, win->id, [&](const Picture& p) { return current_at(p, true); });
    ASSERT_TRUE(back);
    EXPECT_TRUE(current_at(*back, true)) << keep(*back, "documents-found-back.png");

    // Escape in the field closes the bar and takes the hits away.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    auto closed = capture_until(*s, win->id, [&](const Picture& p) { return hit_box(p)[0] < 0; });
    ASSERT_TRUE(closed);
    EXPECT_LT(hit_box(*closed)[0], 0) << keep(*closed, "documents-find-closed.png");
}

TEST(Documents_End_To_End, FieldsToFillInShowAsBoxesAndReadOnlyOnesDoNot) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "forms.pdf";
    fs::copy_file(pdfhelper::test::document("forms.pdf"), pdf);  // one page, 400 × 400 points

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    // At (1000 − 44) / 400 the page is 956 pixels wide from x 22, its top at 62. The empty
    // "secret" field spans 20..220 × 110..130 points from the page's top-left corner; the
    // read-only "fixed" one 20..220 × 270..290, its value at its left.
    const double z = 956.0 / 400;
    auto at = [&](double x, double y) { return std::array<int, 2>{int(22 + x * z), int(62 + y * z)}; };
    const auto secret = at(120, 120), secret_end = at(215, 125), fixed = at(150, 280), fixed_end = at(215, 285);
    const Rgba white{255, 255, 255, 255};
    auto tinted = [&](const Picture& p, std::array<int, 2> a, std::array<int, 2> b) {
        return count_unlike(p, a[0], a[1], b[0] - a[0], b[1] - a[1], white, 4);
    };
    const int area_secret = (secret_end[0] - secret[0]) * (secret_end[1] - secret[1]);
    // Between the fields the page stays white.
    const auto gap = at(240, 120), gap_end = at(380, 125);
    // Until the page and its fields are in (the window's dark ground stands there before).
    auto shown = capture_until(*s, win->id, [&](const Picture& p) {
        return tinted(p, secret, secret_end) > area_secret * 9 / 10 && tinted(p, gap, gap_end) == 0 &&
               tinted(p, fixed, fixed_end) == 0;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string kept = keep(*shown, "documents-fields.png");
    EXPECT_GT(tinted(*shown, secret, secret_end), area_secret * 9 / 10) << kept;
    EXPECT_EQ(tinted(*shown, fixed, fixed_end), 0) << kept << " a read-only field has no box";
    EXPECT_EQ(tinted(*shown, gap, gap_end), 0) << kept;
}

TEST(Documents_End_To_End, GoingToAPageBringsItsTopUnderTheToolbar) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "three-pages.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);  // 400 × 300, 300 × 500, 200 × 300 points

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    const Rgba blue{51, 102, 204, 255}, white{255, 255, 255, 255};
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));

    // Page 2 is 300 points wide: at 956 / 400 it is 717 pixels, centred from x 141, and its
    // top lands 14 below the toolbar, so the column's ground shows above it and beside it.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+g"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "2"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    const int top = toolbar + pad;
    auto page_two_on_top = [&](const Picture& p) {
        return distance(p.at(500, top - 3), white) > 40 && distance(p.at(500, top + 3), white) <= 2 &&
               distance(p.at(100, top + 3), white) > 40 && distance(p.at(150, top + 3), white) <= 2;
    };
    auto there = capture_until(*s, win->id, page_two_on_top);
    ASSERT_TRUE(there) << s->log();
    const std::string kept = keep(*there, "documents-page-two.png");
    EXPECT_TRUE(page_two_on_top(*there)) << kept;
    EXPECT_EQ(count_like(*there, 60, 100, 300, 150, blue, 30), 0) << kept << " page 1 has gone above";
}

TEST(Documents_End_To_End, TheSidebarShowsInkedThumbnailsAndOneTakesTheReaderToItsPage) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "three-pages.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    const Rgba blue{51, 102, 204, 255};
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));

    // F9: the sidebar, 220 wide, on its Contents tab (the document has contents); its
    // Pages tab chosen, page 1's thumbnail (156 wide) carries the page's blue shape, smaller.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused F9"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_click(*s, win->x + 119, win->y + 71));
    // The page column moves right of it (its ground shows at x 232 below page 1's words), and page 1 is
    // (779 − 44) / 400 wide there.
    const Rgba white{255, 255, 255, 255};
    auto inked = [&](const Picture& p) {
        return count_like(p, 0, 90, 220, 300, blue, 30) > 200 && distance(p.at(232, 720), white) > 40;
    };
    auto side = capture_until(*s, win->id, inked);
    ASSERT_TRUE(side) << s->log();
    const std::string kept = keep(*side, "documents-sidebar.png");
    EXPECT_TRUE(inked(*side)) << kept;
    EXPECT_EQ(count_like(*side, 0, 90, 220, 300, blue, 30) < 156 * 200, true) << kept << " a thumbnail, not the page";
    ASSERT_TRUE(settle(*s, win->id));

    // The second thumbnail (rows of 300: 156 × 500/300 + 40) goes to page 2; the reading
    // place is written when the window closes.
    ASSERT_TRUE(seat_click(*s, win->x + 110, win->y + 560));
    ASSERT_TRUE(settle(*s, win->id));
    auto gone = capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 300, 100, 300, 150, blue, 30) == 0; });
    ASSERT_TRUE(gone) << keep(*capture_window(*s, win->id), "documents-thumbnail-go.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q"));
    EXPECT_EQ(wait_exit(*s), 0);
    char name[64];
    std::snprintf(name, sizeof name, "path-%016llx.conf",
                  static_cast<unsigned long long>(veska_documents::fnv1a(pdf.string())));
    const std::string place = file_text(dir.path / "state/tanvo/documents" / name);
    EXPECT_NE(place.find("\npage=1\n"), std::string::npos) << place;
    EXPECT_NE(file_text(dir.path / "state/tanvo/documents/recent").find(pdf.string()), std::string::npos);
}

TEST(Documents_End_To_End, ANameTypedIntoItsFieldIsSavedWithCtrlS) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "forms.pdf";
    fs::copy_file(pdfhelper::test::document("forms.pdf"), pdf);  // one page, 400 × 400 points

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    ASSERT_TRUE(name_field_clicked(*s, *win));
    // Its editor has the focus with the old value selected: typing replaces it.
    ASSERT_TRUE(seat_type(*s, "Grace"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    const bool saved = testkit::wait_for(
        [&] { return testkit::run({"qpdf", "--json", pdf.string()}).output.find("Grace") != std::string::npos; },
        std::chrono::seconds(20));
    auto after = capture_window(*s, win->id);
    ASSERT_TRUE(after);
    const std::string kept = keep(*after, "documents-form-typed.png");
    EXPECT_TRUE(saved) << kept;
    EXPECT_EQ(testkit::run({"qpdf", "--check", pdf.string()}).status, 0);
}

TEST(Documents_End_To_End, TabTakesTheTypingToTheNextField) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "forms.pdf";
    fs::copy_file(pdfhelper::test::document("forms.pdf"), pdf);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    ASSERT_TRUE(name_field_clicked(*s, *win));
    ASSERT_TRUE(seat_type(*s, "Grace"));
    ASSERT_TRUE(settle(*s, win->id));
    // Tab: the name is sent and the notes field below takes the typing.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "Quokka"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    std::string json;
    const bool saved = testkit::wait_for(
        [&] {
            json = testkit::run({"qpdf", "--json", pdf.string()}).output;
            return json.find("Quokka") != std::string::npos;
        },
        std::chrono::seconds(20));
    auto after = capture_window(*s, win->id);
    ASSERT_TRUE(after);
    const std::string kept = keep(*after, "documents-form-tabbed.png");
    EXPECT_TRUE(saved) << kept;
    EXPECT_NE(json.find("Grace"), std::string::npos) << kept;
}

// Tab goes on through a field of several lines to the check box, whose box Space turns.
TEST(Documents_End_To_End, TwoLinesTypedAndACheckBoxTurnedFromTheKeyboardAreSaved) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "forms.pdf";
    fs::copy_file(pdfhelper::test::document("forms.pdf"), pdf);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log() << s->comp->log();
    ASSERT_TRUE(name_field_clicked(*s, *win));
    // The notes field (several lines), then the secret, then the "agree" check box.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "Wombat"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_TRUE(seat_type(*s, "Numbat"));
    ASSERT_TRUE(settle(*s, win->id));
    auto typed = capture_window(*s, win->id);
    ASSERT_TRUE(typed);
    const std::string kept_typed = keep(*typed, "documents-form-lines.png");
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Tab"));
        ASSERT_TRUE(settle(*s, win->id));
    }
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused space"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    std::string json;
    const bool saved = testkit::wait_for(
        [&] {
            json = testkit::run({"qpdf", "--json", pdf.string()}).output;
            return json.find("Numbat") != std::string::npos && json.find("\"/V\": \"/Off\"") != std::string::npos;
        },
        std::chrono::seconds(20));
    auto after = capture_window(*s, win->id);
    ASSERT_TRUE(after);
    const std::string kept = keep(*after, "documents-form-keyboard.png");
    EXPECT_TRUE(saved) << kept << " " << kept_typed;
    EXPECT_NE(json.find("Wombat"), std::string::npos) << kept_typed;
    EXPECT_EQ(testkit::run({"qpdf", "--check", pdf.string()}).status, 0);
}

TEST(Documents_End_To_End, F10OpensTheMainMenuAndCtrlPThePrintDialog) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "three-pages.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log();
    const Rgba blue{51, 102, 204, 255};
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);

    // The menu hangs from the menu button at the top left, over page 1's blue box.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused F10"));
    auto menu = capture_until(*s, win->id, [&](const Picture& p) { return count_changed(p, *before, 0, 50, 260, 400) > 20000; });
    ASSERT_TRUE(menu) << s->log();
    keep(*menu, "documents-main-menu.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_changed(p, *before, 0, 50, 260, 400) < 500; }));

    // The print dialog, in the middle of the window.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+p"));
    auto dialog = capture_until(*s, win->id, [&](const Picture& p) { return count_changed(p, *before, 300, 200, 400, 300) > 20000; });
    ASSERT_TRUE(dialog) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    const std::string kept = keep(*shown, "documents-print-dialog.png");
    EXPECT_GT(count_changed(*shown, *before, 300, 200, 400, 300), 20000) << kept;
}

// A page 600 × 9000 points, white but for a black band at 100–150 from its top (half its
// width), one at 8900–8950 and under it, from 8960 to 8990, lines a point wide every four
// points; and a small second page.
fs::path tall_pdf(const fs::path& dir) {
    const fs::path out = dir / "tall.pdf";
    cairo_surface_t* pdf = cairo_pdf_surface_create(out.c_str(), 600, 9000);
    cairo_t* cr = cairo_create(pdf);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 8900, 600, 50);
    cairo_rectangle(cr, 0, 100, 300, 50);
    for (int x = 0; x < 600; x += 4) cairo_rectangle(cr, x, 8960, 1, 30);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_pdf_surface_set_size(pdf, 600, 200);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
    return out;
}

// A page taller than 8192 pixels at the window's scale shows in pieces at its own size:
// its foot, drawn by the last piece, shows sharp where it lies.
TEST(Documents_End_To_End, APageTallerThanOnePictureShowsItsFootInPlace) {
    testkit::Temp_Dir dir;
    const fs::path pdf = tall_pdf(dir.path);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log();
    // At 956 / 600 the first page is 14340 pixels tall: pieces of 8192 and 6148.
    const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
    auto top = capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 40, 80, 900, 600, black, 40) > 20000; });
    ASSERT_TRUE(top) << s->log();
    keep(*top, "documents-tall-top.png");
    ASSERT_TRUE(settle(*s, win->id));
    // The last page, as far as the column goes: the first page's foot above it, band and all.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused End"));
    // (Rows black across the page: the top band is only half as wide.) The foot is in place
    // once the band's rows are across the page with the lines under it inside the window.
    const auto at_foot = [&](const Picture& p) {
        int n = 0, top = -1;
        for (int y = 50; y < 750; ++y)
            if (count_like(p, 100, y, 800, 1, black, 40) > 780) {
                ++n;
                if (top < 0) top = y;
            }
        return n > 60 && top >= 0 && top + int(75 * 956.0 / 600) < 750;
    };
    auto shown = capture_until(*s, win->id, at_foot);
    if (!shown) {
        const auto now = capture_window(*s, win->id);
        FAIL() << "End stopped short of the column's end" << (now ? keep(*now, "documents-tall-foot-failed.png") : "")
               << s->log();
    }
    const std::string kept = keep(*shown, "documents-tall-foot.png");
    // The band is 50 points: about 80 rows of black across the page, sharp at its edges.
    int rows = 0, first = -1;
    for (int y = 50; y < 750; ++y)
        if (count_like(*shown, 100, y, 800, 1, black, 40) > 780) {
            ++rows;
            if (first < 0) first = y;
        }
    EXPECT_GE(rows, 76) << kept;
    EXPECT_LE(rows, 82) << kept;
    // The lines under it keep their white between them: drawn at this scale, not stretched.
    ASSERT_GE(first, 0) << kept;
    const int lines = first + int(75 * 956.0 / 600);
    ASSERT_LT(lines, 750) << kept;
    EXPECT_GT(count_like(*shown, 100, lines, 800, 1, black, 40), 100) << kept;
    EXPECT_GT(count_like(*shown, 100, lines, 800, 1, white, 30), 250) << kept;
}

// With printers on a scheduler of the test's own, the print dialog's form shows pictures of
// the pages to print.
TEST(Documents_End_To_End, ThePrintDialogShowsItsFormWithPicturesOfThePages) {
    auto cups = testkit::start_cups();
    ASSERT_TRUE(cups) << cups.error();
    ASSERT_EQ(cups->add_queue("Office_Laser"), "");
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "three-pages.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error, cups->env());
    ASSERT_TRUE(win) << error << s->log();
    const Rgba blue{51, 102, 204, 255};
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+p"));
    // Page 1's blue box, small, in the first tile: the page under the dialog is dimmed.
    auto shown = capture_until(*s, win->id, [&](const Picture& p) {
        return count_like(p, 270, 40, 460, 680, blue, 30) > 20 && count_like(p, 60, 100, 200, 100, blue, 30) < 100;
    });
    ASSERT_TRUE(shown) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto after = capture_window(*s, win->id);
    ASSERT_TRUE(after);
    const std::string kept = keep(*after, "documents-print-form.png");
    EXPECT_GT(count_like(*after, 270, 40, 460, 680, blue, 30), 20) << kept;
}

TEST(Documents_End_To_End, ADoubleClickedWordIsSelectedAndCtrlCCopiesIt) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "three-pages.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log();
    const Rgba blue{51, 102, 204, 255};
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return count_like(p, 60, 100, 300, 150, blue, 30) > 1000; }));
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    // "Hello" of "Hello world", at (94..240, 375..425) of the window.
    ASSERT_TRUE(compipc::command(s->ipc, "seat dblclick " + std::to_string(win->x + 160) + " " + std::to_string(win->y + 400)));
    auto selected = capture_until(*s, win->id, [&](const Picture& p) { return count_changed(p, *before, 90, 370, 160, 60) > 1500; });
    ASSERT_TRUE(selected) << s->log();
    const std::string kept = keep(*selected, "documents-selected.png");
    EXPECT_LT(count_changed(*selected, *before, 260, 370, 160, 60), 200) << kept << " \"world\" is not selected";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+c"));
    const std::vector<std::string> wl{"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    std::string pasted;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            pasted = testkit::run({"wl-paste", "--no-newline"}, wl, std::chrono::seconds(10)).output;
            return pasted == "Hello";
        },
        std::chrono::seconds(20)))
        << pasted;
}

// The caret keys on a page of text select with Shift, as in any text view: a line down from the
// second letter, back up to the line's end, and Ctrl+C copies what they selected.
TEST(Documents_End_To_End, TheCaretKeysSelectFromTheKeyboardAndCtrlCCopies) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "lines.pdf";
    e2e::write_file(pdf, testkit::one_page_pdf(400, 200,
                                               "BT /F1 24 Tf 30 140 Td (First line here) Tj 0 -50 Td "
                                               "(Second line there) Tj ET",
                                               "<< /Font << /F1 5 0 R >> >>"));
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto win = start_viewer(*s, pdf, dir.path, error);
    ASSERT_TRUE(win) << error << s->log();
    const Rgba white{255, 255, 255, 255};
    ASSERT_TRUE(capture_until(*s, win->id,
                              [&](const Picture& p) { return count_unlike(p, 40, 120, 500, 200, white, 60) > 300; }));
    ASSERT_TRUE(settle(*s, win->id));
    const std::vector<std::string> wl{"WAYLAND_DISPLAY=" + s->comp->display,
                                      "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    const auto copied = [&](const std::string& want) {
        std::string pasted;
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                pasted = testkit::run({"wl-paste", "--no-newline"}, wl, std::chrono::seconds(10)).output;
                return pasted == want;
            },
            std::chrono::seconds(20)))
            << pasted << "\n"
            << s->log();
    };
    for (const char* key : {"Right", "shift+Down", "shift+Up", "shift+End", "ctrl+c"})
        ASSERT_TRUE(compipc::command(s->ipc, std::string("seat key-in focused ") + key)) << key << "\n" << s->log();
    copied("irst line here");
    auto shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    keep(*shot, "documents-caret-selection.png");
    // Shift+Down from there takes the rest of the line and the next line's start with it.
    for (const char* key : {"shift+Down", "ctrl+c"})
        ASSERT_TRUE(compipc::command(s->ipc, std::string("seat key-in focused ") + key)) << key << "\n" << s->log();
    std::string pasted;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            pasted = testkit::run({"wl-paste", "--no-newline"}, wl, std::chrono::seconds(10)).output;
            return pasted.starts_with("irst line here\nSecond");
        },
        std::chrono::seconds(20)))
        << pasted << "\n"
        << s->log();
}

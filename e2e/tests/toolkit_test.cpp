// The toolkit end to end: the sample program runs in the software compositor, draws on
// lavapipe, and is checked from outside through captures, the virtual pointer and the
// virtual keyboard.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"

namespace toolkit_test {

using namespace e2e;
using compipc::Picture;

namespace {

const char* app_id = "org.tanvo.ToolkitSample";

// The sample's fixed bands, from the window's top left corner.
constexpr int pad = 16;
constexpr int label_y = 16, label_h = 40;
constexpr int button_y = 64, button_mid = 88;
constexpr int field_mid = 144, field_w = 320;
constexpr int rows_y = 176, row_h = 28;

Rgba background(const Picture& p) {
    return p.at(4, 4);
}

// The label's ink: many pixels of the label band unlike the background.
bool label_inked(const Picture& p) {
    return count_unlike(p, pad, label_y, 300, label_h, background(p)) > 200;
}

// The label's smiling face, drawn in the colours of the built-in emoji face: its yellow.
bool emoji_in_colour(const Picture& p) {
    return count_like(p, pad, label_y, p.w - 2 * pad, label_h, {0xff, 0xcc, 0x4d, 255}, 48) > 40;
}

// The red disc of the button's theme icon (a stand-in shows while it loads).
bool icon_shown(const Picture& p) {
    return count_like(p, pad, button_y, 120, 48, {0xe0, 0x1b, 0x24, 255}, 48) > 40;
}

// The table as seen going down its Name column, clear of the text: its border, the
// header's fill, then the body's fill where the rows begin.
struct Table_Seen {
    int rows_top = 0;
    Rgba header{}, body{};
};
std::optional<Table_Seen> table_seen(const Picture& p) {
    constexpr int x = pad + 200;
    auto runs = runs_down(p, x, rows_y - 6, rows_y + 80, 3);
    int y = rows_y - 6;
    std::size_t i = 0;
    auto skip_short = [&] {
        while (i < runs.size() && runs[i].length < 6) y += runs[i++].length;
    };
    if (runs.empty() || runs[0].color != background(p)) return std::nullopt;
    y += runs[i++].length;
    skip_short();  // the border
    if (i >= runs.size() || runs[i].length < 16) return std::nullopt;
    Table_Seen t;
    t.header = runs[i].color;
    y += runs[i++].length;
    skip_short();  // the line under the header
    if (i >= runs.size()) return std::nullopt;
    t.body = runs[i].color;
    t.rows_top = y;
    return t;
}

// Ink on each of the first `count` rows, in the Name column and in the Size column.
::testing::AssertionResult rows_inked(const Picture& p, const Table_Seen& t, int count) {
    const int size_right = p.w - pad - 160 - 8;  // the numbers end before the Kind column
    for (int k = 0; k < count; ++k) {
        int y = t.rows_top + k * row_h + 4;
        int name = count_unlike(p, pad + 8, y, 90, row_h - 8, t.body, 60);
        int size = count_unlike(p, size_right - 60, y, 60, row_h - 8, t.body, 40);
        if (name < 15 || size < 15)
            return ::testing::AssertionFailure() << "row " << k << ": " << name << " and " << size << " pixels of ink";
    }
    return ::testing::AssertionSuccess();
}

// The first row built, from the sample's last "rows" line; −1 when there is none.
long first_row(const std::string& log) {
    std::size_t at = log.rfind("sample: rows ");
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + 13, nullptr, 10);
}

// The row of the sample's last "selected" line; −1 when there is none.
long last_selected(const std::string& log) {
    std::size_t at = log.rfind("sample: selected ");
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + 17, nullptr, 10);
}

// WCAG luminance of a captured (sRGB-encoded) pixel.
double luminance(Rgba c) {
    auto lin = [](int v) {
        double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}
double contrast(Rgba a, Rgba b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The scrollbar down the right of the table, at its track's middle: the contrast of the
// darkest pixel to the lightest, the thumb to its track while the bar shows.
double thumb_contrast(const Picture& p, int rows_top) {
    const int x = p.w - pad - 8;
    Rgba dark{255, 255, 255, 255}, light{0, 0, 0, 255};
    for (int y = rows_top; y < p.h - pad - 4; ++y) {
        Rgba c = p.at(x, y);
        if (luminance(c) < luminance(dark)) dark = c;
        if (luminance(c) > luminance(light)) light = c;
    }
    return contrast(dark, light);
}

// What a popup card shows over the desktop: its fill (the commonest colour of what changed
// from `before`) and the ink inside it that stands out most from the fill.
struct Card_Seen {
    Rgba fill{}, ink{};
    int pixels = 0;
};
Card_Seen card_seen(const Picture& p, const Picture& before) {
    std::map<Rgba, int> seen;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (distance(p.at(x, y), before.at(x, y)) > 40) ++seen[p.at(x, y)];
    Card_Seen c;
    for (const auto& [color, n] : seen)
        if (n > c.pixels) {
            c.fill = color;
            c.pixels = n;
        }
    // The ink: inside the box of the fill's pixels less its rounded corners, clear of the shadow.
    int x0 = p.w, y0 = p.h, x1 = 0, y1 = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y) == c.fill) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    c.ink = c.fill;
    for (int y = y0 + 8; y < y1 - 8; ++y)
        for (int x = x0 + 8; x < x1 - 8; ++x)
            if (contrast(p.at(x, y), c.fill) > contrast(c.ink, c.fill)) c.ink = p.at(x, y);
    return c;
}

}  // namespace

TEST(Toolkit_End_To_End, ASampleProgramDrawsTakesClicksTypingAndScrolls) {
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    ASSERT_GT(win->w, pad + field_w + pad);
    ASSERT_GT(win->h, rows_y + 9 * row_h);

    // Drawn: the label in the built-in face and the button's theme icon (loaded on a thread).
    auto shot = capture_until(*s, win->id, [](const Picture& p) { return label_inked(p) && icon_shown(p); });
    ASSERT_TRUE(shot) << "no capture of the window";
    ASSERT_TRUE(settle(*s, win->id));
    shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    const Picture first = *shot;
    std::filesystem::path png = artifact_dir() / "e2e.png";
    ASSERT_TRUE(write_png(first, png));
    std::printf("capture of the sample: %s\n", png.c_str());
    const Rgba bg = background(first);
    EXPECT_TRUE(label_inked(first)) << s->log() << keep(first, "e2e-failed.png");
    EXPECT_TRUE(icon_shown(first)) << s->log() << keep(first, "e2e-failed.png");
    EXPECT_TRUE(emoji_in_colour(first)) << keep(first, "e2e-failed.png");

    // The button: across its middle, the background, then its border, then its fill.
    auto across = runs_across(first, button_mid, 4, pad + 12, 3);
    ASSERT_GE(across.size(), 3u) << keep(first, "e2e-failed.png");
    EXPECT_EQ(across[0].color, bg);
    const Rgba border = first.at(across[0].length + 4, button_mid), fill = first.at(pad + 6, button_mid);
    const int left = across[0].length + 4;
    EXPECT_NEAR(left, pad, 1);
    EXPECT_GT(distance(border, bg), 8) << keep(first, "e2e-failed.png");
    EXPECT_GT(distance(fill, bg), 4) << keep(first, "e2e-failed.png");
    EXPECT_GT(distance(border, fill), 8) << keep(first, "e2e-failed.png");
    // The fill is flat between the border and the icon, and the top edge is the border too.
    EXPECT_EQ(count_like(first, left + 3, button_mid - 4, 6, 8, fill, 3), 48);
    auto down = runs_down(first, left + 8, button_y - 4, button_mid, 3);
    ASSERT_GE(down.size(), 3u);
    EXPECT_LE(distance(down[1].color, border), 24);
    EXPECT_LE(distance(down[2].color, fill), 3);

    // The table: a header over rows of text.
    auto table = table_seen(first);
    ASSERT_TRUE(table) << keep(first, "e2e-failed.png");
    EXPECT_GT(distance(table->header, table->body), 2);
    EXPECT_GT(count_unlike(first, pad + 8, table->rows_top - 20, 60, 16, table->header, 60), 20) << "no header title";
    EXPECT_TRUE(rows_inked(first, *table, 8)) << keep(first, "e2e-failed.png");

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);

    // The table's border stands out from the window's background on every side.
    const struct {
        const char* side;
        int x, y;
    } edges[] = {{"top", pad + 200, rows_y},
                 {"right", first.w - pad - 1, rows_y + 120},
                 {"bottom", pad + 200, first.h - pad - 1},
                 {"left", pad, rows_y + 120}};
    for (const auto& e : edges)
        EXPECT_GE(contrast(first.at(e.x, e.y), bg), 1.3)
            << "the table's " << e.side << " border" << keep(first, "e2e-failed.png");

    // The row under the pointer is lit, the others are not, and the pointer over the rows
    // shows the scrollbar, its thumb 3:1 or more against its track.
    const int lit_y = table->rows_top + 4 * row_h + row_h / 2;
    pointer->move_to(win->x + pad + 200, win->y + lit_y);
    auto hovered = capture_until(*s, win->id, [&](const Picture& p) {
        return distance(p.at(pad + 200, lit_y), table->body) > 4 && thumb_contrast(p, table->rows_top) >= 3;
    });
    ASSERT_TRUE(hovered);
    write_png(*hovered, artifact_dir() / "e2e-hovered.png");
    EXPECT_GT(distance(hovered->at(pad + 200, lit_y), table->body), 4) << keep(*hovered, "e2e-failed.png");
    EXPECT_LE(distance(hovered->at(pad + 200, lit_y + 2 * row_h), table->body), 3) << keep(*hovered, "e2e-failed.png");
    EXPECT_GE(thumb_contrast(*hovered, table->rows_top), 3) << keep(*hovered, "e2e-failed.png");

    // A click on the button reaches the program's update, and its label follows.
    click(*pointer, win->x + pad + 20, win->y + button_mid);
    EXPECT_TRUE(s->wait_log("sample: clicked 1")) << s->log();
    auto clicked = capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, first, 110, button_y, 200, 48) > 50;
    });
    ASSERT_TRUE(clicked);
    EXPECT_GT(count_changed(*clicked, first, 110, button_y, 200, 48), 50) << "the label beside the button kept its text";

    // Typing into the field after a click on it: the text reaches update and the screen.
    click(*pointer, win->x + pad + 40, win->y + field_mid);
    for (std::uint32_t key : {KEY_H, KEY_E, KEY_L, KEY_L, KEY_O}) {
        keyboard->key(key, true);
        keyboard->key(key, false);
    }
    EXPECT_TRUE(s->wait_log("sample: text hello")) << s->log();
    // The text has reached the screen (its frame may still be on its way when the program
    // has heard it), then the window has settled.
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, first, pad + 4, field_mid - 12, 120, 24) > 60;
    }));
    ASSERT_TRUE(settle(*s, win->id));
    auto typed = capture_window(*s, win->id);
    ASSERT_TRUE(typed);
    EXPECT_GT(count_changed(*typed, first, pad + 4, field_mid - 12, 120, 24), 60)
        << "the field looks as before" << keep(*typed, "e2e-failed.png");
    EXPECT_EQ(count_changed(*typed, first, pad + field_w + 8, field_mid - 12, 100, 24), 0)
        << "the field drew outside itself";

    // Scrolling the rows with the wheel: other rows are built and drawn.
    pointer->move_to(win->x + win->w / 2, win->y + rows_y + 3 * row_h);
    for (int i = 0; i < 20 && first_row(s->log()) <= 0; ++i) {
        pointer->wheel(3);
        testkit::wait_for([&] { return first_row(s->log()) > 0; }, std::chrono::milliseconds(1000));
    }
    EXPECT_GT(first_row(s->log()), 0) << s->log();
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, first, pad + 8, table->rows_top, 90, 8 * row_h) > 200;
    }));
    ASSERT_TRUE(settle(*s, win->id));
    auto scrolled = capture_window(*s, win->id);
    ASSERT_TRUE(scrolled);
    write_png(*scrolled, artifact_dir() / "e2e-scrolled.png");
    EXPECT_GT(count_changed(*scrolled, first, pad + 8, table->rows_top, 90, 8 * row_h), 200)
        << "the rows look as before";
    // Nothing else moved (the field's caret blinks: its band is left out).
    EXPECT_EQ(count_changed(*scrolled, *typed, 0, 0, win->w, button_y + 48), 0) << "the label or the button changed";
    EXPECT_EQ(count_changed(*scrolled, *typed, 0, rows_y, win->w, table->rows_top - 2 - rows_y), 0)
        << "the header changed";
    auto rows_now = table_seen(*scrolled);
    ASSERT_TRUE(rows_now);
    EXPECT_EQ(rows_now->rows_top, table->rows_top);

    // A click on a row selects it: the application hears of it and the row is filled.
    const int row_y = table->rows_top + 2 * row_h + row_h / 2;
    click(*pointer, win->x + pad + 200, win->y + row_y);
    EXPECT_TRUE(s->wait_log("sample: selected ")) << s->log();
    pointer->move_to(win->x + win->w - 30, win->y + label_y + 4);  // no hover on the rows
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) {
        return distance(p.at(pad + 200, row_y), table->body) > 8;
    }));
    ASSERT_TRUE(settle(*s, win->id));
    auto selected = capture_window(*s, win->id);
    ASSERT_TRUE(selected);
    write_png(*selected, artifact_dir() / "e2e-selected.png");
    EXPECT_GT(distance(selected->at(pad + 200, row_y), table->body), 8) << keep(*selected, "e2e-failed.png");
    EXPECT_LE(distance(selected->at(pad + 200, row_y + 2 * row_h), table->body), 3);
    // The table took the keyboard with the click: Down selects the next row.
    const long picked = last_selected(s->log());
    ASSERT_GE(picked, 0);
    keyboard->key(KEY_DOWN, true);
    keyboard->key(KEY_DOWN, false);
    EXPECT_TRUE(testkit::wait_for([&] { return last_selected(s->log()) == picked + 1; }, std::chrono::seconds(30)))
        << s->log();

    // A new size from the compositor: the window is drawn again at it, the table's last
    // column following the right edge and more rows filling the height.
    const std::string id = "id:" + std::to_string(win->id);
    auto asked = compipc::command(s->ipc, "resize " + id + " 900 640");
    ASSERT_TRUE(asked) << asked.error();
    auto resized = capture_until(*s, win->id, [](const Picture& p) { return p.w == 900 && p.h == 640; });
    ASSERT_TRUE(resized);
    ASSERT_EQ(resized->w, 900) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    resized = capture_window(*s, win->id);
    ASSERT_TRUE(resized);
    write_png(*resized, artifact_dir() / "e2e-resized.png");
    auto wide = table_seen(*resized);
    ASSERT_TRUE(wide) << keep(*resized, "e2e-failed.png");
    EXPECT_EQ(wide->rows_top, table->rows_top);
    EXPECT_TRUE(rows_inked(*resized, *wide, 14)) << keep(*resized, "e2e-failed.png");
    EXPECT_GT(count_unlike(*resized, 900 - pad - 150, wide->rows_top, 80, 8 * row_h, wide->body, 60), 150)
        << "no Kind column at the new right edge" << keep(*resized, "e2e-failed.png");

    // Closed by the compositor as by its close button: the run ends and the program
    // exits cleanly, with everything it brought up taken down.
    auto closed = compipc::command(s->ipc, "close " + id);
    ASSERT_TRUE(closed) << closed.error();
    int status = wait_exit(*s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << s->log();
    EXPECT_EQ(s->log().find("Sanitizer"), std::string::npos) << s->log();
}

TEST(Toolkit_End_To_End, AMenuOpensBelowItsButtonAndClosesByEscapeAPressOutsideOrAChoice) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << s->log();
    auto drawn = capture_until(*s, win->id, label_inked);
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(settle(*s, win->id));
    auto closed_shot = capture_window(*s, win->id);
    ASSERT_TRUE(closed_shot);
    const Picture closed = *closed_shot;

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);
    // The menu's area: below the button, where the table's header and first rows are.
    constexpr int more_x = pad + field_w + 16;
    const int menu_x = more_x, menu_y = field_mid + 24, menu_w = 150, menu_h = 60;
    auto menu_shown = [&](const Picture& p) { return count_changed(p, closed, menu_x, menu_y, menu_w, menu_h) > 400; };
    auto menu_gone = [&](const Picture& p) { return count_changed(p, closed, menu_x, menu_y, menu_w, menu_h) < 20; };
    auto open_menu = [&](int n) {
        click(*pointer, win->x + more_x + 20, win->y + field_mid);
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                std::string log = s->log();
                std::size_t k = 0;
                for (std::size_t at = log.find("sample: menu open"); at != std::string::npos;
                     at = log.find("sample: menu open", at + 1))
                    k++;
                return k == std::size_t(n);
            },
            std::chrono::seconds(30)))
            << s->log();
        auto open = capture_until(*s, win->id, menu_shown);
        ASSERT_TRUE(open && menu_shown(*open)) << keep(*open, "e2e-menu-failed.png");
    };
    auto closes = [&](const char* how) {
        EXPECT_TRUE(s->wait_log("sample: menu closed")) << how << "\n" << s->log();
        pointer->move_to(win->x + win->w - 30, win->y + label_y + 4);  // no hover left behind
        auto gone = capture_until(*s, win->id, menu_gone);
        ASSERT_TRUE(gone);
        EXPECT_TRUE(menu_gone(*gone)) << how << keep(*gone, "e2e-menu-failed.png");
    };

    open_menu(1);
    auto open = capture_window(*s, win->id);
    ASSERT_TRUE(open);
    write_png(*open, artifact_dir() / "e2e-menu.png");
    keyboard->key(KEY_ESC, true);
    keyboard->key(KEY_ESC, false);
    closes("Escape");

    open_menu(2);
    click(*pointer, win->x + win->w - 30, win->y + label_y + 4);
    closes("a press outside");
    EXPECT_EQ(s->log().find("sample: clicked"), std::string::npos) << "the press went no further";

    open_menu(3);
    for (std::uint32_t key : {KEY_DOWN, KEY_DOWN, KEY_ENTER}) {
        keyboard->key(key, true);
        keyboard->key(key, false);
    }
    EXPECT_TRUE(s->wait_log("sample: chose Paste")) << s->log();
    closes("a choice");

    auto quit = compipc::command(s->ipc, "close id:" + std::to_string(win->id));
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

TEST(Toolkit_End_To_End, APanelsMenuOpensAsAPopupSurfaceAboveThePanel) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string(), "--panel"},
                        {"VESKA_DEBUG_EVENTS=1", "VESKA_WAYLAND_DEBUG=1"}, error))
        << error;
    const int bar = 48, bar_y = s->out_h - bar;
    auto region = [&](int x, int y, int w, int h) -> std::optional<Picture> {
        auto p = compipc::capture(s->ipc, "reg " + std::to_string(x) + " " + std::to_string(y) + " " +
                                              std::to_string(w) + " " + std::to_string(h));
        return p ? std::optional<Picture>(std::move(*p)) : std::nullopt;
    };
    // The bar is drawn: its button's ink shows at the bottom of the screen.
    std::optional<Picture> panel;
    testkit::wait_for(
        [&] {
            panel = region(0, bar_y, 200, bar);
            return panel && count_unlike(*panel, 16, 8, 100, 32, panel->at(2, 2), 30) > 100;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(panel) << s->log();
    ASSERT_GT(count_unlike(*panel, 16, 8, 100, 32, panel->at(2, 2), 30), 100)
        << s->log() << keep(*panel, "e2e-panel-failed.png");
    // Above the bar: what lies there before the menu opens.
    const int above_h = 160;
    auto before = region(0, bar_y - above_h, 300, above_h);
    ASSERT_TRUE(before);

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    auto keyboard = comptest::virtual_keyboard(*client);
    auto shown = [&](const Picture& p) { return count_changed(p, *before, 0, 0, 300, above_h) > 600; };
    auto gone = [&](const Picture& p) { return count_changed(p, *before, 0, 0, 300, above_h) < 20; };
    auto wait_region = [&](auto ok) {
        std::optional<Picture> last;
        testkit::wait_for([&] { return (last = region(0, bar_y - above_h, 300, above_h)) && ok(*last); },
                          std::chrono::seconds(60));
        return last;
    };

    // A click on the button opens the menu above the bar, outside the bar's own surface:
    // a popup surface of the desktop, not a drawing inside the bar.
    click(*pointer, 36, bar_y + bar / 2);
    EXPECT_TRUE(s->wait_log("sample: menu open")) << s->log();
    auto open = wait_region(shown);
    ASSERT_TRUE(open && shown(*open)) << s->log() << "\ncompositor:\n"
                                      << s->comp->log() << keep(*open, "e2e-popup-failed.png");
    write_png(*open, artifact_dir() / "e2e-popup.png");

    // The bar is opaque, so the desktop does not blur behind its popups: the card is its
    // theme's opaque light surface (the sample keeps the default light theme) from its
    // first frame, not a veil of it over the dark desktop, and its text reads on it.
    auto card_reads = [&](const Picture& p) {
        Card_Seen c = card_seen(p, *before);
        return shown(p) && luminance(c.fill) > 0.8 && contrast(c.fill, c.ink) >= 4.5;
    };
    auto legible = wait_region(card_reads);
    ASSERT_TRUE(legible);
    Card_Seen card = card_seen(*legible, *before);
    EXPECT_TRUE(card_reads(*legible)) << "fill " << card.fill[0] << " " << card.fill[1] << " " << card.fill[2]
                                      << ", ink " << card.ink[0] << " " << card.ink[1] << " " << card.ink[2]
                                      << keep(*legible, "e2e-popup-failed.png");

    // Escape closes it, and its popup surface goes with it rather than after the menu's
    // fade: a click at once reaches the bar's button instead of being taken by the
    // compositor as the dismissal of a popup still holding its grab.
    const std::string opened_log = s->log();
    const std::size_t grabbed = opened_log.find(", grab true");
    const std::size_t made =
        grabbed == std::string::npos ? grabbed : opened_log.rfind("veska/wayland: popup ", grabbed);
    ASSERT_NE(made, std::string::npos) << opened_log;
    const long popup_id = std::strtol(opened_log.c_str() + made + 21, nullptr, 10);
    keyboard->key(KEY_ESC, true);
    keyboard->key(KEY_ESC, false);
    EXPECT_TRUE(s->wait_log("sample: menu closed")) << s->log();
    EXPECT_TRUE(s->wait_log("veska/wayland: surface " + std::to_string(popup_id) + " destroyed")) << s->log();

    // Opened again, a choice by the keyboard reaches the program and closes it. The keys
    // wait for the program to say the menu is open again and for it to show: sent earlier,
    // they would reach the bar instead.
    click(*pointer, 36, bar_y + bar / 2);
    auto opened_twice = [&] {
        const std::string log = s->log();
        const auto first = log.find("sample: menu open");
        return first != std::string::npos && log.find("sample: menu open", first + 1) != std::string::npos;
    };
    EXPECT_TRUE(testkit::wait_for(opened_twice, std::chrono::seconds(60))) << s->log();
    auto reopened = wait_region(shown);
    ASSERT_TRUE(reopened && shown(*reopened)) << s->log() << (reopened ? keep(*reopened, "e2e-popup-failed.png") : "");
    for (std::uint32_t key : {KEY_DOWN, KEY_DOWN, KEY_ENTER}) {
        keyboard->key(key, true);
        keyboard->key(key, false);
    }
    EXPECT_TRUE(s->wait_log("sample: chose Settings")) << s->log();
    auto closed = wait_region(gone);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(gone(*closed)) << keep(*closed, "e2e-popup-failed.png");
    EXPECT_EQ(s->log().find("Sanitizer"), std::string::npos) << s->log();
}

namespace {

// What the frame log says each drawn frame drew again: pixels of the image and batches.
struct Redrawn {
    std::uint64_t px = 0, whole = 0;
    unsigned batches = 0;
};
std::vector<Redrawn> frames_redrawn(std::string_view log) {
    std::vector<Redrawn> out;
    for (std::size_t at = log.find("veska/frames: "); at != std::string_view::npos;
         at = log.find("veska/frames: ", at + 1)) {
        std::size_t end = log.find('\n', at);
        std::string line(log.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        std::size_t r = line.find(" redrawn ");
        unsigned long long px = 0, whole = 0;
        unsigned batches = 0;
        if (r != std::string::npos &&
            std::sscanf(line.c_str() + r, " redrawn %llu of %llu px in %u batches", &px, &whole, &batches) == 3)
            out.push_back({px, whole, batches});
    }
    return out;
}

// The sample started with its frames' account on, its first frame on screen.
void sample_saying_what_it_draws(std::optional<Session>& s, std::optional<Window>& win) {
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    std::string error;
    s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()}, {"VESKA_DEBUG_FRAMES=1"}, error)) << error;
    win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    ASSERT_TRUE(capture_until(*s, win->id, [](const Picture& p) { return label_inked(p) && icon_shown(p); }));
}

}  // namespace

// A focused field's caret blinking in a real window: each blink draws the caret's few
// pixels again, not the window, and what is on screen changes only in the field.
TEST(Toolkit_End_To_End, ACaretBlinkRedrawsOnlyTheCaret) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(sample_saying_what_it_draws(s, win));
    ASSERT_TRUE(settle(*s, win->id));
    std::vector<Redrawn> start = frames_redrawn(s->log());
    ASSERT_FALSE(start.empty()) << s->log();
    EXPECT_EQ(start.front().px, start.front().whole) << "the first frame is drawn whole";

    ASSERT_TRUE(seat_click(*s, win->x + pad + 40, win->y + field_mid));
    ASSERT_TRUE(settle(*s, win->id));
    const std::size_t focused = frames_redrawn(s->log()).size();
    // Eight blinks. The first few bring each swapchain image up to date with the field's
    // focused look (drawn on another image), so they draw the field; from then on each
    // draws the caret alone.
    constexpr std::size_t blinks = 8, catching_up = 4;
    ASSERT_TRUE(testkit::wait_for([&] { return frames_redrawn(s->log()).size() >= focused + blinks; },
                                  std::chrono::seconds(20)))
        << "the caret does not blink:\n"
        << s->log();
    std::vector<Redrawn> all = frames_redrawn(s->log());
    std::string seen;
    for (std::size_t i = focused; i < focused + blinks; ++i) {
        const Redrawn& f = all[i];
        seen += " " + std::to_string(f.px) + " px in " + std::to_string(f.batches) + " batches;";
        SCOPED_TRACE("blink frame " + std::to_string(i - focused));
        EXPECT_GT(f.px, 0u);
        EXPECT_LT(f.px * 20, f.whole) << f.px << " of " << f.whole << " px drawn again";
        if (i - focused >= catching_up) {
            EXPECT_LT(f.px * 1000, f.whole) << f.px << " of " << f.whole << " px drawn again";
            EXPECT_LE(f.batches, 4u) << "batches wholly outside the caret were drawn";
        }
    }
    std::printf("a blink in a window of %llu px (its first frame in %u batches) draws again:%s\n",
                static_cast<unsigned long long>(all[0].whole), all[0].batches, seen.c_str());

    // On screen: two pictures a blink apart differ in the field's band and nowhere else.
    auto on = capture_window(*s, win->id);
    ASSERT_TRUE(on);
    auto off = capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, *on, pad, field_mid - 14, field_w, 28) > 0;
    });
    ASSERT_TRUE(off) << "the caret does not blink on screen";
    EXPECT_EQ(count_changed(*off, *on, 0, 0, off->w, field_mid - 14), 0) << keep(*off, "e2e-blink-failed.png");
    EXPECT_EQ(count_changed(*off, *on, 0, field_mid + 14, off->w, off->h - field_mid - 14), 0)
        << keep(*off, "e2e-blink-failed.png");
    EXPECT_EQ(count_changed(*off, *on, pad + field_w, field_mid - 14, off->w - pad - field_w, 28), 0)
        << keep(*off, "e2e-blink-failed.png");
}

// The pointer over the button in a real window, twice: nothing else on screen changes,
// once the pointer has left the window shows exactly what it showed before, and the
// second time (every swapchain image drawn by then) each frame draws the button's few
// pixels again, not the window.
TEST(Toolkit_End_To_End, AHoverRedrawsOnlyTheButtonAndLeavesNothingBehind) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(sample_saying_what_it_draws(s, win));
    const int away_x = win->x + win->w - 30, away_y = win->y + label_y + 4;  // over nothing that lights up
    ASSERT_TRUE(seat_move(*s, away_x, away_y));
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    const int band_top = button_y - 8, band_bottom = button_y + 56;  // the button's row
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("hover " + std::to_string(round + 1));
        const std::size_t rest = frames_redrawn(s->log()).size();
        ASSERT_TRUE(seat_move(*s, win->x + pad + 20, win->y + button_mid));
        ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) {
            return count_changed(p, *before, 0, 0, p.w, p.h, 0) > 20;
        })) << "the button does not light up under the pointer";
        ASSERT_TRUE(settle(*s, win->id));
        auto hovered = capture_window(*s, win->id);
        ASSERT_TRUE(hovered);
        write_png(*hovered, artifact_dir() / "e2e-hover-button.png");
        // What changed lies in the button's row, left of the field's right edge.
        EXPECT_GT(count_changed(*hovered, *before, 0, band_top, pad + field_w, band_bottom - band_top, 0), 20);
        EXPECT_EQ(count_changed(*hovered, *before, 0, 0, hovered->w, band_top, 0), 0)
            << keep(*hovered, "e2e-hover-failed.png");
        EXPECT_EQ(count_changed(*hovered, *before, 0, band_bottom, hovered->w, hovered->h - band_bottom, 0), 0)
            << keep(*hovered, "e2e-hover-failed.png");
        EXPECT_EQ(count_changed(*hovered, *before, pad + field_w, band_top, hovered->w, band_bottom - band_top, 0), 0)
            << keep(*hovered, "e2e-hover-failed.png");

        ASSERT_TRUE(seat_move(*s, away_x, away_y));
        auto left = capture_until(*s, win->id,
                                  [&](const Picture& p) { return count_changed(p, *before, 0, 0, p.w, p.h, 0) == 0; });
        if (!left)
            if (auto now = capture_window(*s, win->id))
                ADD_FAILURE() << "the button's hover left pixels behind" << keep(*now, "e2e-hover-failed.png");
        ASSERT_TRUE(settle(*s, win->id));

        std::vector<Redrawn> all = frames_redrawn(s->log());
        ASSERT_GT(all.size(), rest) << s->log();
        if (round == 0) continue;
        for (std::size_t i = rest; i < all.size(); ++i)
            EXPECT_LT(all[i].px * 20, all[i].whole)
                << "frame " << i - rest << ": " << all[i].px << " of " << all[i].whole << " px drawn again";
    }
}

// Wheel notches down the rows, each frame drawing again only what the scroll changed, end on
// the picture the same place shows drawn whole: a new size and back has the window drawn
// whole where the rows stand.
TEST(Toolkit_End_To_End, RowsScrolledByNotchesLookAsTheSamePlaceDrawnWhole) {
    std::optional<Session> s;
    std::optional<Window> win;
    ASSERT_NO_FATAL_FAILURE(sample_saying_what_it_draws(s, win));
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    pointer->move_to(win->x + win->w / 2, win->y + rows_y + 3 * row_h);
    ASSERT_TRUE(settle(*s, win->id));
    const std::size_t rest = frames_redrawn(s->log()).size();
    for (int notch = 0; notch < 7; ++notch) {
        auto now = wait_window(*s, app_id, 1);
        ASSERT_TRUE(now);
        pointer->wheel(1);
        ASSERT_TRUE(wait_window(*s, app_id, now->commits + 1, std::chrono::seconds(30)))
            << "no frame after wheel notch " << notch << "\n"
            << s->log();
    }
    // Away from the rows: none is lit and the scrollbar goes.
    pointer->move_to(win->x + win->w - 30, win->y + label_y + 4);
    auto start = capture_window(*s, win->id);
    ASSERT_TRUE(start);
    auto table = table_seen(*start);
    ASSERT_TRUE(table) << keep(*start, "e2e-notches-failed.png");
    ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return thumb_contrast(p, table->rows_top) < 1.2; }))
        << "the scrollbar stays";
    ASSERT_TRUE(settle(*s, win->id));
    auto scrolled = capture_window(*s, win->id);
    ASSERT_TRUE(scrolled);
    write_png(*scrolled, artifact_dir() / "e2e-notches.png");
    std::vector<Redrawn> frames = frames_redrawn(s->log());
    ASSERT_GT(frames.size(), rest + 7) << s->log();
    // Each frame drew again only the rows' part, but on a swapchain image not drawn before.
    std::size_t partial = 0;
    for (std::size_t i = rest; i < frames.size(); ++i) partial += frames[i].px < frames[i].whole;
    EXPECT_GE(partial, 4u) << "of " << frames.size() - rest << " frames while scrolling";

    const std::string id = "id:" + std::to_string(win->id);
    for (std::array<int, 2> size : {std::array{win->w + 100, win->h + 60}, std::array{win->w, win->h}}) {
        auto asked =
            compipc::command(s->ipc, "resize " + id + " " + std::to_string(size[0]) + " " + std::to_string(size[1]));
        ASSERT_TRUE(asked) << asked.error();
        ASSERT_TRUE(capture_until(*s, win->id, [&](const Picture& p) { return p.w == size[0] && p.h == size[1]; }));
    }
    ASSERT_TRUE(settle(*s, win->id));
    auto whole = capture_window(*s, win->id);
    ASSERT_TRUE(whole);
    frames = frames_redrawn(s->log());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().px, frames.back().whole) << "the last frame was not drawn whole";
    ASSERT_EQ(whole->w, scrolled->w);
    ASSERT_EQ(whole->h, scrolled->h);
    EXPECT_TRUE(rows_inked(*whole, *table, 8)) << keep(*whole, "e2e-notches-failed.png");
    EXPECT_GT(first_row(s->log()), 0) << "the rows did not scroll\n" << s->log();
    EXPECT_EQ(count_changed(*whole, *scrolled, 0, 0, whole->w, whole->h, 0), 0)
        << "scrolled" << keep(*scrolled, "e2e-notches-failed.png") << "\ndrawn whole"
        << keep(*whole, "e2e-notches-whole.png");
}

// A window left alone, nothing focused and nothing moving, sends no frame at all: five
// seconds after its first picture is complete, it has committed nothing more. The icon
// theme is written just before the program starts, as on a first start after an install,
// so its folders are fresh when they are first read and the loader reads them again two
// seconds later, finding the same icons.
TEST(Toolkit_End_To_End, AWindowLeftAloneSendsNoFrame) {
    std::string error;
    std::optional<Session> s = start_session(error);
    ASSERT_TRUE(s) << error;
    // The icons' folder changed just as the program reads it: its time stands a moment ahead.
    const std::filesystem::path icons = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "icons";
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    const auto ahead = std::filesystem::file_time_type::clock::now() + std::chrono::milliseconds(500);
    for (const auto& folder : {icons, icons / "hicolor", icons / "hicolor" / "scalable" / "apps"})
        std::filesystem::last_write_time(folder, ahead);
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()}, {"VESKA_DEBUG_FRAMES=1"}, error)) << error;
    std::optional<Window> win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log();
    ASSERT_TRUE(capture_until(*s, win->id, [](const Picture& p) { return label_inked(p) && icon_shown(p); }));
    ASSERT_TRUE(settle(*s, win->id, std::chrono::milliseconds(300)));
    auto before = wait_window(*s, app_id, 1);
    ASSERT_TRUE(before);
    const std::size_t drawn = frames_redrawn(s->log()).size();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto after = wait_window(*s, app_id, 1);
    ASSERT_TRUE(after);
    std::string drawn_since;
    const std::vector<Redrawn> all = frames_redrawn(s->log());
    for (std::size_t i = drawn; i < all.size(); ++i)
        drawn_since += " " + std::to_string(all[i].px) + " px in " + std::to_string(all[i].batches) + " batches;";
    EXPECT_EQ(after->commits, before->commits) << "frames drawn meanwhile:" << drawn_since;
}

// The first toolkit program of a device and driver (an empty cache folder) starts the
// warm-up helper once its window is shown and it has nothing to do. Closed, the program ends
// by itself, whatever the helper is doing, and the helper leaves the mark that tells the
// programs after it that the driver's caches hold what they draw.
TEST(Toolkit_End_To_End, TheFirstProgramLeavesTheWarmUpToAHelperAndEndsWhenClosed) {
    std::string error;
    std::optional<Session> s = start_session(error);
    ASSERT_TRUE(s) << error;
    testkit::Temp_Dir cache;
    const std::filesystem::path pipelines = cache.path / "veska" / "pipelines";
    // The file of the pipeline cache folder whose name ends so; empty when there is none.
    auto file_ending = [&](std::string_view end) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(pipelines, ec))
            if (e.path().string().ends_with(end)) return e.path();
        return std::filesystem::path();
    };
    ASSERT_TRUE(
        run_app(*s, {(bin_dir() / "toolkit-sample").string()},
                {"XDG_CACHE_HOME=" + cache.path.string(), "MESA_SHADER_CACHE_DIR=" + (cache.path / "mesa").string(),
                 "TANVO_GPU_WARM=" + (bin_dir() / "tanvo-gpu-warm").string()},
                error))
        << error;
    std::optional<Window> win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log();
    // The program makes the lock beside the pipeline cache file as it starts the helper.
    ASSERT_TRUE(testkit::wait_for([&] { return !file_ending(".warm.lock").empty(); }, std::chrono::seconds(60)))
        << "no helper started:\n"
        << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return !file_ending(".warm").empty(); }, std::chrono::seconds(120)))
        << "the helper left no mark";
    // The helper has ended once its lock is free: nothing of the test outlives it.
    int lock = ::open(file_ending(".warm.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    ::close(lock);
}

// A program closed at its very first frame on a first start (empty caches: the device is
// still compiling the shaders of that frame's draw) ends by itself at once without waiting
// for the draw, and nothing of its end is lost: its status, the pipeline cache it writes and
// what it writes after its run through a buffered stream. Whether the device still draws at
// the close depends on the build (in a release build it does, some 100 ms; in a sanitized one
// the CPU's copy of the frame takes longer than the device's), so the starts are also made
// with the first draw counted as lasting 30 s, which the end must not wait for either, nor
// the start of the warm-up helper (which waits for a frame the device has presented). An end
// that waited would take most of those 30 s; one that doesn't takes well under half of them
// however loaded the machine is.
TEST(Toolkit_End_To_End, AProgramClosedAtItsFirstFrameEndsWithoutWaitingForTheDevice) {
    std::string error;
    std::optional<Session> s = start_session(error);
    ASSERT_TRUE(s) << error;
    for (const char* slow : {"", "30000"}) {
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(std::string("first draw counted as slow: ") + (*slow ? slow : "no"));
            testkit::Temp_Dir cache;
            ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()},
                                {"XDG_CACHE_HOME=" + cache.path.string(),
                                 "MESA_SHADER_CACHE_DIR=" + (cache.path / "mesa").string(),
                                 "TANVO_GPU_WARM=" + (*slow ? (bin_dir() / "tanvo-gpu-warm").string() : ""),
                                 "TOOLKIT_SAMPLE_SAY_END=1", "VESKA_DEBUG_START=1",
                                 std::string("VESKA_SLOW_FIRST_DRAW_MS=") + slow},
                                error))
                << error;
            std::optional<Window> win = wait_window(*s, app_id);
            ASSERT_TRUE(win) << "no window from the sample:\n" << s->log();
            // The first frame is shown from memory before the device is made; with the first
            // draw counted as slow, the close comes once the device draws that frame again.
            if (*slow) {
                ASSERT_TRUE(s->wait_log("veska/start: window target")) << s->log();
            }
            auto closed = std::chrono::steady_clock::now();
            ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
            ASSERT_EQ(wait_exit(*s), 0) << s->log();
            const std::string log = s->log();
            if (*slow) {
                EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(15)) << log;
                EXPECT_NE(log.find("veska/start: device left drawing"), std::string::npos) << log;
            }
            EXPECT_NE(log.find("toolkit-sample: run ended"), std::string::npos) << log;
            std::error_code ec;
            bool cached = false, helper = false;
            for (const auto& e : std::filesystem::directory_iterator(cache.path / "veska" / "pipelines", ec)) {
                cached = cached || (e.path().extension() == ".cache" && e.file_size(ec) > 0);
                helper = helper || e.path().string().ends_with(".warm.lock");
            }
            // Closed while its device was still being made ahead, it had compiled no pipeline to keep.
            if (log.find("veska/start: device left being made") == std::string::npos) {
                EXPECT_TRUE(cached) << "no pipeline cache written:\n" << log;
            }
            // The warm-up helper waits for a frame the device has presented, which this one never was.
            EXPECT_FALSE(helper) << "a warm-up helper started for a frame the device still drew:\n" << log;
        }
    }
}

// A program closed at its very first frame, shown from memory while its device is still being
// made ahead (its thread counted as spending 30 s in the driver's start, which no program end
// can cut short), ends at once without waiting for that thread: a clean status and no
// sanitizer report, its own end done and written out, and nothing of the thread's written
// after the close (no pipeline cache, no file cut short).
TEST(Toolkit_End_To_End, AProgramClosedWhileItsDeviceIsMadeAheadEndsWithoutWaitingForIt) {
    std::string error;
    std::optional<Session> s = start_session(error);
    ASSERT_TRUE(s) << error;
    testkit::Temp_Dir cache;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()},
                        {"XDG_CACHE_HOME=" + cache.path.string(),
                         "MESA_SHADER_CACHE_DIR=" + (cache.path / "mesa").string(), "TOOLKIT_SAMPLE_SAY_END=1",
                         "VESKA_DEBUG_START=1", "VESKA_SLOW_DEVICE_MS=30000"},
                        error))
        << error;
    std::optional<Window> win = wait_window(*s, app_id);
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log();
    auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
    ASSERT_EQ(wait_exit(*s), 0) << s->log();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10)) << s->log();
    const std::string log = s->log();
    EXPECT_NE(log.find("veska/start: first CPU frame shown"), std::string::npos) << log;
    EXPECT_NE(log.find("veska/start: device left being made"), std::string::npos) << log;
    EXPECT_EQ(log.find("veska/start: device at"), std::string::npos) << "the device was waited for:\n" << log;
    EXPECT_NE(log.find("toolkit-sample: run ended"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(cache.path / "veska", ec))
        EXPECT_FALSE(e.is_regular_file(ec)) << "written after the close: " << e.path() << "\n" << log;
}

// A program closed once settled (its device made, its frames presented, the device idle)
// ends leaving its device to the process's end, and nothing of its end is lost: its window
// goes, a clean status and no sanitizer report, what it writes after its run written out,
// the pipeline cache file whole (its byte count as its head says, no temporary file beside
// it); the next program, started with the same caches, shows its window and ends alike.
TEST(Toolkit_End_To_End, AProgramClosedOnceSettledLeavesItsDeviceAndLosesNothing) {
    std::string error;
    std::optional<Session> s = start_session(error);
    ASSERT_TRUE(s) << error;
    testkit::Temp_Dir cache;
    for (const char* program : {"first program", "next program"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()},
                            {"XDG_CACHE_HOME=" + cache.path.string(),
                             "MESA_SHADER_CACHE_DIR=" + (cache.path / "mesa").string(), "TANVO_GPU_WARM=",
                             "TOOLKIT_SAMPLE_SAY_END=1", "VESKA_DEBUG_START=1"},
                            error))
            << error;
        std::optional<Window> win = wait_window(*s, app_id);
        ASSERT_TRUE(win) << "no window from the sample:\n" << s->log();
        ASSERT_TRUE(settle(*s, win->id)) << s->log();
        ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
        ASSERT_EQ(wait_exit(*s), 0) << s->log();
        EXPECT_TRUE(testkit::wait_for([&] { return !wait_window(*s, app_id, 0, std::chrono::milliseconds(1)); },
                                      std::chrono::seconds(10)))
            << "the window stayed";
        const std::string log = s->log();
        EXPECT_NE(log.find("veska/start: device left idle"), std::string::npos) << log;
        EXPECT_NE(log.find("toolkit-sample: run ended"), std::string::npos) << log;
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        int caches = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(cache.path / "veska" / "pipelines", ec)) {
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
            if (e.path().extension() != ".cache") continue;
            ++caches;
            std::ifstream in(e.path(), std::ios::binary);
            char head[16] = {};
            in.read(head, sizeof head);
            std::uint64_t count = 0;
            for (int i = 7; i >= 0; --i) count = count << 8 | std::uint8_t(head[8 + i]);
            EXPECT_EQ(std::string_view(head, 8), "VESKAPC1") << e.path();
            EXPECT_EQ(count + 24, e.file_size(ec)) << "a pipeline cache cut short: " << e.path();
        }
        EXPECT_EQ(caches, 1) << log;
    }
}

// A first program's first frame is drawn on the CPU and shown from memory while its device
// is still being made (counted as taking 3 s), before the window has a drawable or a target;
// once the device is there its frames follow on the same surface, at the same size and with
// the same pixels (within what the software driver's arithmetic leaves; the button's icon
// aside when it came after the first frame).
TEST(Toolkit_End_To_End, TheFirstFrameIsShownBeforeTheDeviceAndTheDevicesFramesFollowAlike) {
    std::string error;
    std::optional<Session> s = start_session(error);
    ASSERT_TRUE(s) << error;
    testkit::Temp_Dir cache;
    ASSERT_TRUE(
        run_app(*s, {(bin_dir() / "toolkit-sample").string()},
                {"XDG_CACHE_HOME=" + cache.path.string(), "MESA_SHADER_CACHE_DIR=" + (cache.path / "mesa").string(),
                 "VESKA_DEBUG_START=1", "VESKA_SLOW_DEVICE_MS=3000"},
                error))
        << error;
    std::optional<Window> win = wait_window(*s, app_id, 2);
    ASSERT_TRUE(win) << "no frame from the sample:\n" << s->log();
    auto ahead = capture_window(*s, win->id);
    ASSERT_TRUE(ahead);
    // That step is said once the frame is sent, which the compositor may show first.
    EXPECT_TRUE(s->wait_log("veska/start: first CPU frame shown")) << s->log();
    const std::string early_log = s->log();
    EXPECT_EQ(early_log.find("veska/start: window target"), std::string::npos)
        << "the first frame waited for the device:\n"
        << early_log;
    ASSERT_TRUE(s->wait_log("veska/start: window target")) << s->log();
    // The device's first frame is shown from memory again, then presented once drawn.
    ASSERT_TRUE(wait_window(*s, app_id, win->commits + 2, std::chrono::seconds(60))) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto device = capture_window(*s, win->id);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->w, ahead->w);
    ASSERT_EQ(device->h, ahead->h);
    const int icon = icon_shown(*ahead) ? 0 : count_changed(*ahead, *device, pad, button_y, 120, 48, 6);
    EXPECT_EQ(count_changed(*ahead, *device, 0, 0, ahead->w, ahead->h, 6) - icon, 0)
        << keep(*ahead, "e2e-ahead.png") << keep(*device, "e2e-ahead-device.png");
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)));
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

// A window closed while the device still draws its first frame goes at once, and the
// program goes on with its other window: the closed window's frame is never presented (its
// surface is gone: presenting it would end the program's connection), and the program draws
// on and ends well once that window is closed too.
TEST(Toolkit_End_To_End, AWindowClosedWhileItsFirstFrameDrawsLeavesTheOtherDrawing) {
    std::string error;
    std::optional<Session> s = start_session(error);
    ASSERT_TRUE(s) << error;
    constexpr int slow_ms = 3000;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string(), "--two-windows"},
                        {"VESKA_DEBUG_START=1", "VESKA_SLOW_FIRST_DRAW_MS=" + std::to_string(slow_ms)}, error))
        << error;
    std::optional<Window> second = wait_window_titled(*s, app_id, "Toolkit sample, second", 2);
    std::optional<Window> main = wait_window_titled(*s, app_id, "Toolkit sample", 2);
    ASSERT_TRUE(second && main) << s->log();
    // Both windows' first frames are shown from memory before the device is made; the close
    // comes once the device draws them (both targets made).
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            const std::string log = s->log();
            std::size_t made = 0;
            for (std::size_t at = log.find("veska/start: window target"); at != std::string::npos;
                 at = log.find("veska/start: window target", at + 1))
                made += 1;
            return made >= 2;
        },
        std::chrono::seconds(60)))
        << s->log();
    auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(second->id)));
    ASSERT_TRUE(s->wait_log("sample: second window closed")) << s->log();
    ASSERT_TRUE(s->wait_log("veska/start: window gone while drawing")) << s->log();
    // Once the draw counts as done (the run loop looks every few ms while a frame is held), a
    // hover draws the main window again.
    std::this_thread::sleep_until(closed + std::chrono::milliseconds(slow_ms + 200));
    main = wait_window_titled(*s, app_id, "Toolkit sample", 2);
    ASSERT_TRUE(main) << s->log();
    ASSERT_TRUE(seat_move(*s, main->x + pad + 20, main->y + button_mid));
    EXPECT_TRUE(wait_window_titled(*s, app_id, "Toolkit sample", main->commits + 1, std::chrono::seconds(20)))
        << "no frame after the hover:\n" << s->log();
    EXPECT_FALSE(wait_window_titled(*s, app_id, "Toolkit sample, second", 1, std::chrono::milliseconds(1)));
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(main->id)));
    EXPECT_EQ(wait_exit(*s), 0) << s->log();
}

}  // namespace toolkit_test

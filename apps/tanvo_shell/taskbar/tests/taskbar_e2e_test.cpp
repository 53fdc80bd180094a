// The taskbar end to end: two windows whose applications have red and blue icons show as
// two cells of the bar, the pinned one first; a closed window's cell goes unless pinned.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "comp/ipc/ipc.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"
#include "xdg-shell-client-protocol.h"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr e2e::Rgba red{220, 30, 30, 255}, blue{30, 40, 220, 255};
constexpr int bar_size = 48;

void icon(const fs::path& path, e2e::Rgba c) {
    compipc::Picture p{.w = 48, .h = 48, .px = std::vector<std::uint8_t>(48 * 48 * 4)};
    for (std::size_t i = 0; i < p.px.size(); i += 4)
        for (int k = 0; k < 4; ++k) p.px[i + std::size_t(k)] = std::uint8_t(c[std::size_t(k)]);
    ASSERT_TRUE(e2e::write_png(p, path));
}

// The mean x of the pixels like `c` in the bar; -1 when fewer than `least`.
int centre_of(const compipc::Picture& p, e2e::Rgba c, int least) {
    long sum = 0, n = 0;
    for (int y = 0; y < bar_size; ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), c) <= 40) sum += x, ++n;
    return n >= least ? int(sum / n) : -1;
}

struct Fixture_App {
    const char *id, *name;
    e2e::Rgba colour;
};
// Installs red-app and blue-app (or `apps`) in the test's home with their icons in `data`.
void install(const fs::path& data,
             std::initializer_list<Fixture_App> each = {{"red-app", "Red", red}, {"blue-app", "Blue", blue}}) {
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    fs::path apps = fs::path(home) / ".local/share/applications";
    fs::create_directories(apps);
    fs::create_directories(data / "pixmaps");
    for (auto [id, name, c] : each) {
        std::ofstream(apps / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nIcon=" << id << "\nExec=true %U\n";
        icon(data / "pixmaps" / (std::string(id) + ".png"), c);
    }
}

struct Seen {
    std::uint64_t id = 0;
    bool focused = false, minimized = false;
};
std::map<std::string, std::vector<Seen>> windows_of(const Session& s) {
    std::map<std::string, std::vector<Seen>> out;
    comptest::Conn ipc = comptest::dial(*s.comp);
    comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        out[comptest::str(w, "app_id")].push_back({std::uint64_t(comptest::num(w, "id")),
                                                   comptest::boolean(w, "focused"), comptest::boolean(w, "minimized")});
    }
    return out;
}

TEST(ShellTaskbar, WindowsShowAsCellsWithTheirApplicationsIcons) {
    testkit::Temp_Dir data{"shell-taskbar"};
    install(data.path);
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = taskbar\n"},
                       {"pins.conf", "pins = blue-app\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const std::string out = screens[0].name;
    ASSERT_TRUE(run_shell(*s, {"XDG_DATA_DIRS=" + data.path.string()}));

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto first = comptest::open_window(*client, "red-app", 300, 200);
    ASSERT_TRUE(first);
    client->until([] { return false; }, 300);
    auto second = comptest::open_window(*client, "blue-app", 300, 200);
    ASSERT_TRUE(second);

    std::optional<compipc::Picture> pic;
    int r = -1, b = -1;
    // Each icon is 26 px square; its cell may still be fading in.
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            if (!pic) return false;
            r = centre_of(*pic, red, 300), b = centre_of(*pic, blue, 300);
            return r >= 0 && b >= 0;
        },
        30s))
        << "red at " << r << ", blue at " << b << "\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-taskbar.png") : "");
    EXPECT_LT(b, r) << "the pinned application first";
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-taskbar.png");

    // Both close: the red one's cell goes, the pinned blue one stays.
    first.reset();
    second.reset();
    client->roundtrip();
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            return pic && centre_of(*pic, red, 1) < 0 && centre_of(*pic, blue, 300) >= 0;
        },
        30s))
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-taskbar-closed.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-taskbar-closed.png");
}

// The fixtures installed and the shell running with one top bar holding the taskbar; null
// when either fails to start.
std::unique_ptr<Session> top_taskbar(const fs::path& data, std::vector<std::string> env = {}) {
    install(data);
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = taskbar\n"}});
    env.push_back("XDG_DATA_DIRS=" + data.string());
    if (!s || !run_shell(*s, env)) return nullptr;
    return s;
}

TEST(ShellTaskbar, ClicksMinimizeAndRaiseAndScrollingCycles) {
    testkit::Temp_Dir data{"shell-taskbar-act"};
    auto s = top_taskbar(data.path);
    ASSERT_TRUE(s);
    const std::string out = s->screens().at(0).name;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    // Two blue windows, then the red one, which takes the focus.
    auto b1 = comptest::open_window(*client, "blue-app", 300, 200);
    client->until([] { return false; }, 200);
    auto b2 = comptest::open_window(*client, "blue-app", 300, 200);
    client->until([] { return false; }, 200);
    auto r1 = comptest::open_window(*client, "red-app", 300, 200);
    ASSERT_TRUE(b1 && b2 && r1);
    std::optional<compipc::Picture> pic;
    int r = -1, b = -1;
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            r = pic ? centre_of(*pic, red, 300) : -1, b = pic ? centre_of(*pic, blue, 300) : -1;
            auto ws = windows_of(*s);
            return r >= 0 && b >= 0 && ws["red-app"].size() == 1 && ws["red-app"][0].focused;
        },
        30s))
        << s->shell_log();
    const std::string y = " " + std::to_string(bar_size / 2);
    auto state = [&](const char* app, std::size_t i) {
        auto ws = windows_of(*s);
        return i < ws[app].size() ? ws[app][i] : Seen{};
    };

    // The focused only window of its group minimizes; a second click brings it back focused.
    ASSERT_TRUE(s->command("seat click " + std::to_string(r) + y));
    ASSERT_TRUE(eventually([&] { return state("red-app", 0).minimized; }, 20s)) << s->shell_log();
    ASSERT_TRUE(s->command("seat click " + std::to_string(r) + y));
    ASSERT_TRUE(eventually(
        [&] {
            Seen w = state("red-app", 0);
            return !w.minimized && w.focused;
        },
        20s))
        << s->shell_log();

    // Scrolling over the blue cell: with neither focused the second comes first, then it wraps.
    auto ws = windows_of(*s)["blue-app"];
    ASSERT_EQ(ws.size(), 2u);
    std::uint64_t first = std::min(ws[0].id, ws[1].id), second = std::max(ws[0].id, ws[1].id);
    auto focused_blue = [&] {
        for (const Seen& w : windows_of(*s)["blue-app"])
            if (w.focused) return w.id;
        return std::uint64_t{0};
    };
    ASSERT_TRUE(s->command("seat move " + std::to_string(b) + y));
    ASSERT_TRUE(s->command("seat scroll 0 1"));
    ASSERT_TRUE(eventually([&] { return focused_blue() == second; }, 20s)) << s->shell_log();
    ASSERT_TRUE(s->command("seat scroll 0 1"));
    ASSERT_TRUE(eventually([&] { return focused_blue() == first; }, 20s)) << s->shell_log();
    ASSERT_TRUE(s->command("seat scroll 0 -1"));
    ASSERT_TRUE(eventually([&] { return focused_blue() == second; }, 20s)) << s->shell_log();
}

// Dropping the first pin past the second swaps them on the bar and in pins.conf.
TEST(ShellTaskbar, APinDraggedPastAnotherTakesItsPlace) {
    testkit::Temp_Dir data{"shell-taskbar-pins"};
    install(data.path);
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = taskbar\n"},
                       {"pins.conf", "# mine\npins = red-app, blue-app\n"}});
    ASSERT_TRUE(s);
    const std::string out = s->screens().at(0).name;
    ASSERT_TRUE(run_shell(*s, {"XDG_DATA_DIRS=" + data.path.string()}));
    std::optional<compipc::Picture> pic;
    int r = -1, b = -1;
    auto look = [&] {
        pic = s->capture(out);
        r = pic ? centre_of(*pic, red, 300) : -1, b = pic ? centre_of(*pic, blue, 300) : -1;
        return r >= 0 && b >= 0;
    };
    ASSERT_TRUE(eventually(look, 30s)) << s->shell_log();
    ASSERT_LT(r, b) << "in pin order";
    const int gap = b - r;
    const std::string y = " " + std::to_string(bar_size / 2);
    ASSERT_TRUE(s->command("seat move " + std::to_string(r) + y));
    ASSERT_TRUE(s->command("seat press left"));
    for (int dx : {4, 10, 20, gap / 2, gap, gap + gap / 4})
        ASSERT_TRUE(s->command("seat move " + std::to_string(r + dx) + y));
    ASSERT_TRUE(s->command("seat release left"));

    auto text = [&] {
        std::ifstream in(s->config() / "pins.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(eventually([&] { return text() == "# mine\npins = blue-app, red-app\n"; }, 30s)) << text() << "\n"
                                                                                                 << s->shell_log();
    ASSERT_TRUE(eventually([&] { return look() && b < r; }, 30s))
        << "red at " << r << ", blue at " << b << "\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-taskbar-pins.png") : "");
}

// Gives the window a new picture of one colour (ARGB).
void paint(comptest::Window& w, std::uint32_t argb) {
    int bw = w.conf_w > 0 ? w.conf_w : 60, bh = w.conf_h > 0 ? w.conf_h : 40;
    if (w.pending_serial) xdg_surface_ack_configure(w.xsurface, w.pending_serial);
    w.pending_serial = 0;
    wl_buffer* b = w.client->buffer(bw, bh, argb);
    wl_surface_attach(w.surface, b, 0, 0);
    wl_surface_damage_buffer(w.surface, 0, 0, bw, bh);
    wl_surface_commit(w.surface);
    wl_buffer_destroy(b);
    w.client->roundtrip();
}

struct Spot {
    long n = 0;
    int x = -1, y = -1;  // the centre; -1 with no pixel
};
// The pixels like `c` in rows y0 to y1.
Spot spot_of(const compipc::Picture& p, e2e::Rgba c, int y0, int y1) {
    long sx = 0, sy = 0;
    Spot s;
    for (int y = std::max(y0, 0); y < std::min(y1, p.h); ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), c) <= 40) sx += x, sy += y, ++s.n;
    if (s.n > 0) s.x = int(sx / s.n), s.y = int(sy / s.n);
    return s;
}

// A fresh home: the first start writes the Traditional bar and pins the desktop's own
// programs that are installed, in the desktop's order (Files, red, before Settings, blue).
TEST(ShellTaskbar, AFreshHomesTaskbarShowsTheDesktopsOwnPins) {
    testkit::Temp_Dir data{"shell-taskbar-fresh"};
    install(data.path, {{"tanvo-settings", "Settings", blue}, {"tanvo-files", "Files", red}});
    auto s = start(1, {});
    ASSERT_TRUE(s);
    const std::string out = s->screens().at(0).name;
    ASSERT_TRUE(run_shell(*s, {"XDG_DATA_DIRS=" + data.path.string()}));
    std::optional<compipc::Picture> pic;
    Spot r, b;
    ASSERT_TRUE(eventually(
        [&] {
            pic = s->capture(out);
            if (!pic) return false;
            r = spot_of(*pic, red, pic->h - 80, pic->h), b = spot_of(*pic, blue, pic->h - 80, pic->h);
            return r.n >= 300 && b.n >= 300;
        },
        30s))
        << "red " << r.n << ", blue " << b.n << "\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-taskbar-fresh-bad.png") : "");
    e2e::keep(*pic, "shell-taskbar-fresh.png");
    EXPECT_LT(r.x, b.x) << "in the desktop's order";
    std::ifstream in(s->config() / "pins.conf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "pins = tanvo-files, tanvo-settings\n");
}

TEST(ShellTaskbar, TheWindowListShowsEachWindowsPictureAndRaisesTheOnePicked) {
    testkit::Temp_Dir data{"shell-taskbar-list"};
    auto s = top_taskbar(data.path);
    ASSERT_TRUE(s);
    const std::string out = s->screens().at(0).name;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    // Two small windows of the blue application, one green and one yellow: their pictures
    // in the list are far larger than the windows themselves.
    constexpr e2e::Rgba green{30, 200, 40, 255}, yellow{230, 200, 20, 255};
    auto g = comptest::open_window(*client, "blue-app", 60, 40);
    client->until([] { return false; }, 200);
    auto y = comptest::open_window(*client, "blue-app", 60, 40);
    ASSERT_TRUE(g && y);
    paint(*g, 0xff1ec828);
    paint(*y, 0xffe6c814);

    std::optional<compipc::Picture> pic;
    int b = -1;
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            b = pic ? centre_of(*pic, blue, 300) : -1;
            return b >= 0 && windows_of(*s)["blue-app"].size() == 2;
        },
        30s))
        << s->shell_log();
    const Spot g_before = spot_of(*pic, green, bar_size, pic->h), y_before = spot_of(*pic, yellow, bar_size, pic->h);

    // A click on a cell of two windows opens the list under the bar, a card a window.
    ASSERT_TRUE(s->command("seat click " + std::to_string(b) + " " + std::to_string(bar_size / 2)));
    Spot gs, ys;
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            if (!pic) return false;
            gs = spot_of(*pic, green, bar_size, bar_size + 200);
            ys = spot_of(*pic, yellow, bar_size, bar_size + 200);
            return gs.n >= g_before.n + 8000 && ys.n >= y_before.n + 8000;
        },
        30s))
        << "green " << gs.n << " yellow " << ys.n << "\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-taskbar-list.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-taskbar-list.png");
    EXPECT_LT(gs.x, ys.x) << "cards in the group's order";

    // Picking the green card raises the green window; the list closes.
    auto focused = [&] {
        for (const Seen& w : windows_of(*s)["blue-app"])
            if (w.focused) return w.id;
        return std::uint64_t{0};
    };
    const std::uint64_t green_id = std::min(windows_of(*s)["blue-app"][0].id, windows_of(*s)["blue-app"][1].id);
    ASSERT_NE(focused(), green_id) << "the yellow window opened last and has the focus";
    ASSERT_TRUE(s->command("seat click " + std::to_string(gs.x) + " " + std::to_string(gs.y)));
    ASSERT_TRUE(eventually([&] { return focused() == green_id; }, 20s)) << s->shell_log();
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            return pic && spot_of(*pic, yellow, bar_size, bar_size + 200).n < y_before.n + 8000;
        },
        20s))
        << s->shell_log();
}

// The columns below the bar that changed since `before` and reach at least `tall` rows
// down (a menu, not a one-line tooltip): the leftmost one's x, and the top and bottom rows
// of all of them; x -1 when there are none.
struct Box {
    int x = -1, top = 1 << 30, bottom = -1;
    long changed = 0;
};
Box popup_box(const compipc::Picture& now, const compipc::Picture& before, int tall) {
    Box b;
    if (now.w != before.w || now.h != before.h) return b;
    for (int x = 0; x < now.w; ++x) {
        int top = -1, bottom = -1;
        for (int y = bar_size; y < std::min(now.h, bar_size + 400); ++y)
            if (e2e::distance(now.at(x, y), before.at(x, y)) > 30) {
                if (top < 0) top = y;
                bottom = y, ++b.changed;
            }
        if (top < 0 || bottom - top < tall) continue;
        if (b.x < 0) b.x = x;
        b.top = std::min(b.top, top), b.bottom = std::max(b.bottom, bottom);
    }
    return b;
}

// A secondary click opens the cell's menu; its last item closes every window of the group.
TEST(ShellTaskbar, TheContextMenusLastItemClosesAllTheGroupsWindows) {
    testkit::Temp_Dir data{"shell-taskbar-menu"};
    auto s = top_taskbar(data.path);
    ASSERT_TRUE(s);
    const std::string out = s->screens().at(0).name;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto b1 = comptest::open_window(*client, "blue-app", 60, 40);
    auto b2 = comptest::open_window(*client, "blue-app", 60, 40);
    auto r1 = comptest::open_window(*client, "red-app", 60, 40);
    ASSERT_TRUE(b1 && b2 && r1);
    std::optional<compipc::Picture> pic;
    int b = -1;
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            b = pic ? centre_of(*pic, blue, 300) : -1;
            return b >= 0 && centre_of(*pic, red, 300) >= 0 && windows_of(*s)["blue-app"].size() == 2;
        },
        30s))
        << s->shell_log();
    const compipc::Picture before = *pic;
    ASSERT_TRUE(s->command("seat click right " + std::to_string(b) + " " + std::to_string(bar_size / 2)));
    Box box;
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            box = pic ? popup_box(*pic, before, 80) : Box{};
            return box.x >= 0 && box.changed > 4000;
        },
        20s))
        << s->shell_log();
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-taskbar-menu.png");
    // "New window", "Pin to taskbar", "Close all windows": the last row is the close item.
    ASSERT_TRUE(s->command("seat click " + std::to_string(box.x + 40) + " " + std::to_string(box.bottom - 24)));
    ASSERT_TRUE(client->until([&] { return b1->closed && b2->closed; }, 20000))
        << s->shell_log() << e2e::keep(*pic, "shell-taskbar-menu.png");
    EXPECT_FALSE(r1->closed);
}

// Windows of eight applications on a bar with room for five cells: four show, the rest
// fold into "+4" with the focused one swapped into view, and an item of the overflow
// menu raises its window.
TEST(ShellTaskbar, CellsThatDoNotFitFoldIntoAPlusCellWhoseMenuRaisesThem) {
    testkit::Temp_Dir data{"shell-taskbar-fold"};
    auto s = top_taskbar(data.path, {"TANVO_SHELL_DEBUG_FOLD=1"});
    ASSERT_TRUE(s);
    const std::string out = s->screens().at(0).name;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    std::vector<std::unique_ptr<comptest::Window>> ws;
    for (int i = 1; i <= 8; ++i) {
        ws.push_back(comptest::open_window(*client, ("app-" + std::to_string(i)).c_str(), 60, 40));
        ASSERT_TRUE(ws.back());
        client->until([] { return false; }, 100);
    }
    // The last fold line of the log: "fold along: room R entry E shown S hidden H apps_start A apps_end B ...".
    struct Fold {
        int shown = -1, hidden = -1;
        float entry = 0, start = 0, end = 0, side_end = 0;
    };
    auto last_fold = [&] {
        Fold f;
        std::string log = s->shell_log();
        std::size_t at = log.rfind("fold along:");
        if (at == std::string::npos) return f;
        float room;
        std::sscanf(log.c_str() + at,
                    "fold along: room %f entry %f shown %d hidden %d apps_start %f apps_end %f side_end %f", &room,
                    &f.entry, &f.shown, &f.hidden, &f.start, &f.end, &f.side_end);
        return f;
    };
    // The bar settles as its cells get their icons and titles, and on a busy machine a pass
    // can come long after the last: the fold counts once every shown cell has its entry's
    // width, the "+N" cell has its own (the cells end before the section does) and the same
    // line has been read for a second.
    Fold f;
    int steady = 0;
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            Fold now = last_fold();
            steady = now.shown == f.shown && now.hidden == f.hidden && now.end == f.end ? steady + 1 : 0;
            f = now;
            return steady >= 10 && f.shown + f.hidden == 8 && f.hidden > 0 &&
                   f.end >= f.start + float(f.shown) * f.entry && f.end < f.side_end && windows_of(*s).size() == 8;
        },
        30s))
        << s->shell_log();
    // The focused window (app-8) took the last shown place; the cell it displaced heads
    // the menu, and picking it raises that window.
    const int first_hidden = f.shown;  // 1-based index of the displaced cell's application
    auto focused_app = [&] {
        for (auto& [app, list] : windows_of(*s))
            for (const Seen& w : list)
                if (w.focused) return app;
        return std::string();
    };
    ASSERT_EQ(focused_app(), "app-8");
    auto before = s->capture(out);
    ASSERT_TRUE(before);

    // The "+N" cell ends the taskbar; its menu opens under it. A busy machine can lay the bar
    // out once more as the click comes (its titles and icons arriving): a click that opened
    // nothing in 5 s is made again, up to three times.
    std::optional<compipc::Picture> pic;
    Box box;
    auto menu_shown = [&] {
        client->until([] { return false; }, 100);
        pic = s->capture(out);
        box = pic ? popup_box(*pic, *before, 80) : Box{};
        return box.x >= 0 && box.changed > 4000;
    };
    bool opened = false;
    for (int i = 0; i < 3 && !opened; ++i) {
        ASSERT_TRUE(s->command("seat click " + std::to_string(int(f.end) - 12) + " " + std::to_string(bar_size / 2)));
        opened = eventually(menu_shown, i < 2 ? 5s : 20s);
    }
    ASSERT_TRUE(opened) << s->shell_log();
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-taskbar-fold.png");

    ASSERT_TRUE(s->command("seat click " + std::to_string(box.x + 40) + " " + std::to_string(box.top + 24)));
    ASSERT_TRUE(eventually([&] { return focused_app() == "app-" + std::to_string(first_hidden); }, 20s))
        << focused_app() << "\n"
        << s->shell_log() << e2e::keep(*pic, "shell-taskbar-fold.png");
}

// A magnifying dock at the bottom: the icon under the pointer grows, its neighbour less,
// and both shrink back once the pointer leaves.
TEST(ShellTaskbar, ADockMagnifiesTheCellUnderThePointer) {
    testkit::Temp_Dir data{"shell-dock"};
    install(data.path);
    auto s = start(1, {{"panels.conf", "version = 3\norder = dock\n"},
                       {"panels/dock.conf",
                        "style = dock\nedge = bottom\nsize = 48\noutputs = all\nmagnify = true\n"
                        "center = taskbar\n"},
                       {"pins.conf", "pins = red-app, blue-app\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const std::string out = screens[0].name;
    const int top = screens[0].rect.h - 120;
    ASSERT_TRUE(run_shell(*s, {"XDG_DATA_DIRS=" + data.path.string()}));
    std::optional<compipc::Picture> pic;
    Spot r, b;
    auto look = [&] {
        pic = s->capture(out);
        if (pic) r = spot_of(*pic, red, top, pic->h), b = spot_of(*pic, blue, top, pic->h);
        return pic.has_value();
    };
    ASSERT_TRUE(eventually([&] { return look() && r.n >= 300 && b.n >= 300 && std::abs(r.n - b.n) < 60; }, 30s))
        << r.n << " red, " << b.n << " blue\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-dock.png") : "");
    EXPECT_LT(r.x, b.x) << "in pin order";
    const long rest = r.n;
    const int rx = r.x, ry = r.y;

    ASSERT_TRUE(s->command("seat move " + std::to_string(rx) + " " + std::to_string(ry)));
    // 1.5 times as wide and tall: about 2.25 times the pixels; the neighbour about 1.8 times.
    ASSERT_TRUE(eventually([&] { return look() && r.n > rest * 2 && b.n > rest * 3 / 2 && b.n < r.n; }, 30s))
        << r.n << " red, " << b.n << " blue, " << rest << " at rest\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-dock-magnified.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-dock-magnified.png");

    ASSERT_TRUE(s->command("seat move " + std::to_string(screens[0].rect.w / 2) + " 100"));
    ASSERT_TRUE(eventually([&] { return look() && r.n < rest * 6 / 5 && b.n < rest * 6 / 5; }, 30s))
        << r.n << " red, " << b.n << " blue, " << rest << " at rest\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-dock-left.png") : "");
}

// The columns of a dock's plate that hold ink (differ from the plate beside its first cell)
// as [first, last] runs, from left to right.
std::vector<std::pair<int, int>> ink_runs(const compipc::Picture& p, const shelltest::Box& dock) {
    const e2e::Rgba plate = p.at(dock.x + 3, dock.y + dock.h / 2);
    std::vector<std::pair<int, int>> runs;
    for (int x = dock.x + 2; x < dock.x + dock.w - 2 && x < p.w; ++x) {
        if (e2e::count_unlike(p, x, dock.y + 6, 1, dock.h - 12, plate, 60) == 0) continue;
        if (!runs.empty() && x - runs.back().second <= 10)  // the spaces between words
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

TEST(ShellTaskbar, ADocksClockAndTrayTakeTheLengthTheyDraw) {
    // A dock as long as its cells: the clock with its date, the tray, the clipboard and the
    // control centre's icon.
    auto s = start(1, {{"panels.conf", "version = 3\norder = dock\n"},
                       {"panels/dock.conf",
                        "style = dock\nedge = bottom\nsize = 48\noutputs = all\nlength = fit\n"
                        "center = clock, tray, clipboard, control_centre\nclock.date = true\n"}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(run_shell(*s));
    const std::string out = s->screens().at(0).name;
    std::optional<Layer_Seen> dock, last_dock;
    std::optional<compipc::Picture> pic, last;
    std::vector<std::pair<int, int>> runs;
    // Settled: the dock measured its cells and drew at the length they take. Its box is the
    // same as in the round before, two captures are alike, and it has committed nothing for
    // a second: drawing a frame at a new length takes the renderer a tenth of a second or
    // more, while the box and the picture stand still at the old length.
    ASSERT_TRUE(eventually(
        [&] {
            dock.reset();
            for (const Layer_Seen& l : s->layers())
                if (l.ns == "tanvo-shell" && l.mapped && l.box.h >= bar_size && l.box.h < 100) dock = l;
            const bool quiet = dock && !dock->commit_ms.empty() && mono_ms() - dock->commit_ms.back() >= 1000;
            pic = s->capture(out);
            const bool same_box = dock && last_dock && dock->box == last_dock->box;
            const bool same =
                quiet && same_box && pic && last && e2e::count_changed(*last, *pic, 0, 0, pic->w, pic->h, 8) < 20;
            last = pic;
            last_dock = dock;
            if (same) runs = ink_runs(*pic, dock->box);
            return same && !runs.empty();
        },
        30s))
        << s->shell_log();
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-dock-applets.png");
    // The clock's date and time are one run of letters much longer than a square cell (40);
    // every run lies inside the plate, and the dock holds them all with room between.
    const auto [first, clock_end] = runs.front();
    EXPECT_GT(clock_end - first, 100) << "the clock shows its whole text"
                                      << e2e::keep(*pic, "shell-dock-applets-failed.png");
    EXPECT_GE(runs.size(), 3u) << "the clock, the clipboard and the control centre apart"
                               << e2e::keep(*pic, "shell-dock-applets-failed.png");
    EXPECT_GE(runs.front().first, dock->box.x + 4);
    EXPECT_LE(runs.back().second, dock->box.x + dock->box.w - 4);
}

}  // namespace

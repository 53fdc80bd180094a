// The taskbar end to end: two windows whose applications have red and blue icons show as
// two cells of the bar, the pinned one first; a closed window's cell goes unless pinned.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "comp/ipc.hpp"
#include "session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr e2e::Rgba red{220, 30, 30, 255}, blue{30, 40, 220, 255};
// Must equal the size in the panel settings of the tests below; centre_of scans this many rows
// from the top, so the bar has to sit on the top edge.
constexpr int bar_size = 48;

// Returns void because ASSERT_TRUE needs it; a failure there ends this helper but not its caller.
void icon(const fs::path& path, e2e::Rgba c) {
    compipc::Picture p{.w = 48, .h = 48, .px = std::vector<std::uint8_t>(48 * 48 * 4)};
    for (std::size_t i = 0; i < p.px.size(); i += 4)
        for (int k = 0; k < 4; ++k) p.px[i + std::size_t(k)] = std::uint8_t(c[std::size_t(k)]);
    ASSERT_TRUE(e2e::write_png(p, path));
}

// The mean x of the pixels like `c` in the bar; -1 when fewer than `least`.
int centre_of(const compipc::Picture& p, e2e::Rgba c, int least) {
    // `least` has to be 1 or more, since with no match n is 0 and the mean would divide by it. The
    // tolerance of 40 still counts pixels whose colour is slightly blended.
    long sum = 0, n = 0;
    for (int y = 0; y < bar_size; ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), c) <= 40) sum += x, ++n;
    return n >= least ? int(sum / n) : -1;
}

// Installs red-app and blue-app in the test's home with their icons in `data`.
void install(const fs::path& data) {
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    fs::path apps = fs::path(home) / ".local/share/applications";
    fs::create_directories(apps);
    fs::create_directories(data / "pixmaps");
    // One id serves as desktop file name, icon name and picture name, and the tests open their
    // windows with the same string as app_id, which is what ties a window to its icon. The command
    // is `true`, which exits at once and opens no window.
    for (auto [id, name, c] : {std::tuple{"red-app", "Red", red}, {"blue-app", "Blue", blue}}) {
        std::ofstream(apps / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nIcon=" << id << "\nExec=true %U\n";
        icon(data / "pixmaps" / (std::string(id) + ".png"), c);
    }
}

struct Seen {
    std::uint64_t id = 0;
    bool focused = false, minimized = false;
};
// Groups the compositor's windows by app_id, in the order of its reply. An unreadable reply gives
// an empty map, and asking for an absent application with [] gives an empty list, so callers check
// the size before indexing.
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
    // The desktop files and icons are in place before the shell starts, and XDG_DATA_DIRS later
    // points the shell at the icons.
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
    // The predicate never holds, so the client is served for the whole time limit. Red is thus
    // opened well before blue, and blue standing to its left can only come from the pin.
    client->until([] { return false; }, 300);
    auto second = comptest::open_window(*client, "blue-app", 300, 200);
    ASSERT_TRUE(second);

    std::optional<compipc::Picture> pic;
    // Kept outside the lambda so that the failure message and the order check after it can use the
    // last measured positions.
    int r = -1, b = -1;
    // Each icon is 26 px square; its cell may still be fading in.
    ASSERT_TRUE(eventually(
        [&] {
            client->until([] { return false; }, 100);
            pic = s->capture(out);
            if (!pic) return false;
            // A full icon is 26 * 26 = 676 pixels, so 300 asks for a little under half of it in
            // nearly its final colour.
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
            // A minimum of 1 for red means that not one pixel may remain, so a cell still fading
            // out keeps the wait going; blue must still show a whole icon's worth.
            return pic && centre_of(*pic, red, 1) < 0 && centre_of(*pic, blue, 300) >= 0;
        },
        30s))
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-taskbar-closed.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "shell-taskbar-closed.png");
}

// No pins are set here, so both cells exist only because of the open windows.
TEST(ShellTaskbar, ClicksMinimizeAndRaiseAndScrollingCycles) {
    testkit::Temp_Dir data{"shell-taskbar-act"};
    install(data.path);
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = taskbar\n"}});
    ASSERT_TRUE(s);
    const std::string out = s->screens().at(0).name;
    ASSERT_TRUE(run_shell(*s, {"XDG_DATA_DIRS=" + data.path.string()}));
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    // Two blue windows, then the red one, which takes the focus.
    auto b1 = comptest::open_window(*client, "blue-app", 300, 200);
    // The pauses between openings let each window settle before the next, so that red, opened
    // last, ends up with the focus.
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
            // Waiting for the icons alone would not do: the first click minimizes only a focused
            // window and would merely raise an unfocused one. The size is checked before [0] is
            // read.
            return r >= 0 && b >= 0 && ws["red-app"].size() == 1 && ws["red-app"][0].focused;
        },
        30s))
        << s->shell_log();
    const std::string y = " " + std::to_string(bar_size / 2);
    // Gives a default Seen, with id 0 and both flags false, when the window is not listed.
    auto state = [&](const char* app, std::size_t i) {
        auto ws = windows_of(*s);
        return i < ws[app].size() ? ws[app][i] : Seen{};
    };

    // The focused only window of its group minimizes; a second click brings it back focused.
    ASSERT_TRUE(s->command("seat click " + std::to_string(r) + y));
    // The second click may go out only once the window is known to be minimized, because its
    // effect depends on the state it meets.
    ASSERT_TRUE(eventually([&] { return state("red-app", 0).minimized; }, 20s)) << s->shell_log();
    ASSERT_TRUE(s->command("seat click " + std::to_string(r) + y));
    ASSERT_TRUE(eventually(
        [&] {
            Seen w = state("red-app", 0);
            // Both are needed: a missing window also reads as not minimized, but never as focused.
            return !w.minimized && w.focused;
        },
        20s))
        << s->shell_log();

    // Scrolling over the blue cell: with neither focused the second comes first, then it wraps.
    auto ws = windows_of(*s)["blue-app"];
    ASSERT_EQ(ws.size(), 2u);
    // Taken by id and not by place in the reply: the lower id stands for the window opened first.
    std::uint64_t first = std::min(ws[0].id, ws[1].id), second = std::max(ws[0].id, ws[1].id);
    // Returns 0 when no blue window has the focus, as is the case at the start while red holds it.
    auto focused_blue = [&] {
        for (const Seen& w : windows_of(*s)["blue-app"])
            if (w.focused) return w.id;
        return std::uint64_t{0};
    };
    // The scroll commands carry no position, so the pointer has to rest on the blue cell first.
    ASSERT_TRUE(s->command("seat move " + std::to_string(b) + y));
    ASSERT_TRUE(s->command("seat scroll 0 1"));
    // Each step counts from the window focused at that moment, so the test waits for its effect
    // before sending the next. The focus goes from none to second, wraps to first, then steps back
    // and wraps to second again.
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
    // Measures afresh on each call and overwrites r and b, setting -1 for a colour not found.
    auto look = [&] {
        pic = s->capture(out);
        r = pic ? centre_of(*pic, red, 300) : -1, b = pic ? centre_of(*pic, blue, 300) : -1;
        return r >= 0 && b >= 0;
    };
    ASSERT_TRUE(eventually(look, 30s)) << s->shell_log();
    ASSERT_LT(r, b) << "in pin order";
    // Taken while red is still on the left. The moves below use r and this gap, and no look() runs
    // until the drag is over, so both stay fixed during it.
    const int gap = b - r;
    const std::string y = " " + std::to_string(bar_size / 2);
    ASSERT_TRUE(s->command("seat move " + std::to_string(r) + y));
    ASSERT_TRUE(s->command("seat press left"));
    // The button is held while the pointer goes right in growing steps, as a hand would drag. With
    // a gap of 60 the offsets are 4, 10, 20, 30, 60 and 75, so the drop lands a quarter of the gap
    // beyond blue's centre.
    for (int dx : {4, 10, 20, gap / 2, gap, gap + gap / 4})
        ASSERT_TRUE(s->command("seat move " + std::to_string(r + dx) + y));
    ASSERT_TRUE(s->command("seat release left"));

    // A file that cannot be opened reads as an empty string, which just keeps the wait below
    // going.
    auto text = [&] {
        std::ifstream in(s->config() / "pins.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The whole text is compared, so the user's own comment line must survive and only the order
    // of the pins may change.
    ASSERT_TRUE(eventually([&] { return text() == "# mine\npins = blue-app, red-app\n"; }, 30s)) << text() << "\n"
                                                                                                 << s->shell_log();
    // look() has to run before the comparison, as it refreshes r and b; the old values still have
    // red first.
    ASSERT_TRUE(eventually([&] { return look() && b < r; }, 30s))
        << "red at " << r << ", blue at " << b << "\n"
        << s->shell_log() << (pic ? e2e::keep(*pic, "shell-taskbar-pins.png") : "");
}

}  // namespace

// The tray on the software compositor with a private session bus: a python item (the
// shell's tray peer) shows its pixmap in the bar, a click opens its menu under the bar, and
// a click on an entry reaches the item.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/morrin_panel/testing/desk.hpp"
#include "comp/testing/harness.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace tray_end_to_end_test {

using namespace e2e;
using compipc::Picture;
using panel_testing::capture_output;
using panel_testing::outputs_of;

namespace {

constexpr int bar_h = 40;
constexpr Rgba red{255, 0, 0, 255};

// Where the item's red pixmap sits in the bar; −1 when it is not there.
int red_x(const Picture& p) {
    for (int x = p.w - 1; x >= p.w / 2; --x)
        if (distance(p.at(x, bar_h / 2), red) <= 40) return x;
    return -1;
}

TEST(Panel_Tray_End_To_End, AnItemShowsItsIconAndItsMenuReachesIt) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    comptest::Comp_Options o{.outputs = 1};
    o.env = {"TANVO_STARTUP=" + (bin_dir() / "tanvo-panel").string(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address};
    o.config_files["panel.conf"] = "height = " + std::to_string(bar_h) +
                                   "\nleft = workspaces\ncenter = clock\nright = tray\nmigrated = tiling, remote, "
                                   "weather, replay\n";
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    auto out = outputs_of(*s);
    ASSERT_EQ(out.size(), 1u);

    // The item registers once the panel serves the watcher (its first election).
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "item.json") << R"({"name": "org.tanvo.Red", "props": {"Id": "red", "Title": "Red",
        "ItemIsMenu": true, "Menu": "/Menu", "IconPixmap": [[22, 22, "ff0000ff"]]},
        "menu": {"id": 0, "children": [{"id": 1, "props": {"label": "_Open"}}, {"id": 2, "props": {"label": "Quit"}}]}})";
    std::optional<testkit::Process> item;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto p = testkit::spawn({"python3", (testkit::source_dir() / "apps/tanvo_shell/testing/peers/sni_item.py").string(),
                                     (dir.path / "item.json").string()},
                                    {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, .log = dir.path / "item.log"});
            if (!p) return false;
            bool ready = testkit::wait_for([&] { return p->log_text().find("ready") != std::string::npos; },
                                           std::chrono::seconds(5));
            if (ready) item = std::move(*p);
            return ready;
        },
        std::chrono::seconds(30)))
        << "the item never registered";

    std::optional<Picture> shot;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shot = capture_output(*s, out[0].name);
            return shot && red_x(*shot) > 0;
        },
        std::chrono::seconds(20)))
        << (shot ? keep(*shot, "panel-tray-failed.png") : "") << s->comp->log();
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-tray.png"));

    // A menu-only item: a click opens its menu under the bar.
    int x = red_x(*shot) - 8;
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        ASSERT_TRUE(seat_click(*s, out[0].x + x, out[0].y + bar_h / 2));
        open = testkit::wait_for(
            [&] {
                shot = capture_output(*s, out[0].name);
                Rgba desk = shot ? shot->at(5, shot->h - 5) : Rgba{};
                // Both rows loaded: the card goes on past the first.
                return shot && count_unlike(*shot, std::max(x - 60, 0), bar_h + 16, 60, 60, desk, 20) > 3000;
            },
            std::chrono::seconds(3));
    }
    ASSERT_TRUE(open) << (shot ? keep(*shot, "panel-tray-menu-failed.png") : "");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-tray-menu.png"));
    // Its first row ("Open") is 4 below the bar, 40 high.
    bool clicked = false;
    for (int attempt = 0; attempt < 5 && !clicked; ++attempt) {
        ASSERT_TRUE(seat_click(*s, out[0].x + std::clamp(x - 24, 0, out[0].w - 300) + 60, out[0].y + bar_h + 4 + 8 + 17));
        clicked = testkit::wait_for([&] { return item->log_text().find("Event 1 clicked") != std::string::npos; },
                                    std::chrono::seconds(3));
        if (!clicked && item->log_text().find("Event 2 clicked") != std::string::npos) break;
    }
    EXPECT_TRUE(clicked) << item->log_text() << (shot ? keep(*shot, "panel-tray-click.png") : "");
}

}  // namespace

}  // namespace tray_end_to_end_test

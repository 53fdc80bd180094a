// The window preview on the software compositor: a click on the taskbar button of an
// application with two windows opens a card of two tiles under the bar, with the
// compositor's thumbnails; a click on a tile focuses its window.
#include <gtest/gtest.h>

#include "apps/json/json.hpp"
#include "apps/morrin_panel/testing/desk.hpp"
#include "comp/testing/harness.hpp"
#include "e2e/tests/drive.hpp"

namespace preview_end_to_end_test {

using namespace e2e;
using compipc::Picture;
using panel_testing::capture_output;
using panel_testing::outputs_of;

namespace {

constexpr int bar_h = 40;

std::vector<std::pair<std::int64_t, bool>> windows_of(Session& s, std::string_view app_id) {
    std::vector<std::pair<std::int64_t, bool>> out;
    std::string reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    json::Doc doc(reply);
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(doc.root(), i, n, o) if (json::str(o, "app_id") == app_id)
        out.emplace_back(json::integer(o, "id"), json::boolean(o, "focused"));
    std::ranges::sort(out);
    return out;
}

// Something other than the desktop in most of the rectangle.
bool drawn_at(const Picture& p, int x, int y, int w, int h) {
    Rgba desk = p.at(p.w - 5, p.h - 5);
    return count_unlike(p, x, y, w, h, desk, 20) > w * h / 2;
}

TEST(Panel_Preview_End_To_End, AClickOnAGroupOfTwoShowsTheirTilesAndATileFocusesItsWindow) {
    std::string error;
    comptest::Comp_Options o{.outputs = 1};
    o.env = {"TANVO_STARTUP=" + (bin_dir() / "tanvo-panel").string()};
    o.config_files["panel.conf"] = "height = " + std::to_string(bar_h) +
                                   "\nleft = taskbar\ncenter = clock\nright = workspaces\nmigrated = tiling, remote, "
                                   "weather, replay\n";
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    auto out = outputs_of(*s);
    ASSERT_EQ(out.size(), 1u);
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto a = comptest::open_window(*client, "org.tanvo.Twins");
    auto b = comptest::open_window(*client, "org.tanvo.Twins");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(testkit::wait_for([&] {
        client->dispatch_once(20);
        return windows_of(*s, "org.tanvo.Twins").size() == 2;
    }));

    // The group's button is the taskbar's first; the card opens under it.
    std::optional<Picture> shot;
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        ASSERT_TRUE(seat_click(*s, out[0].x + 8 + (bar_h - 8) / 2, out[0].y + bar_h / 2));
        open = testkit::wait_for(
            [&] {
                client->dispatch_once(10);
                shot = capture_output(*s, out[0].name);
                // Both tiles: 196 wide each with 8 between, from 16 in.
                return shot && drawn_at(*shot, 24, bar_h + 24, 150, 60) && drawn_at(*shot, 24 + 204, bar_h + 24, 150, 60);
            },
            std::chrono::seconds(3));
    }
    ASSERT_TRUE(open) << (shot ? keep(*shot, "panel-preview-failed.png") : "no capture") << s->comp->log();
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-preview.png"));
    EXPECT_FALSE(drawn_at(*shot, 24 + 3 * 204, bar_h + 24, 150, 60)) << "two tiles, no third";

    // The first tile is the lower id's; a click on its picture focuses that window.
    auto ids = windows_of(*s, "org.tanvo.Twins");
    ASSERT_EQ(ids.size(), 2u);
    std::int64_t first = ids[0].first;
    if (ids[0].second) {
        // The first is focused already: the test clicks the second tile instead.
        first = ids[1].first;
    }
    int tile_x = ids[0].second ? 24 + 204 + 90 : 24 + 90;
    bool focused = false;
    for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
        shot = capture_output(*s, out[0].name);
        ASSERT_TRUE(seat_click(*s, out[0].x + tile_x, out[0].y + bar_h + 16 + 22 + 40));
        focused = testkit::wait_for(
            [&] {
                client->dispatch_once(10);
                for (auto [id, f] : windows_of(*s, "org.tanvo.Twins"))
                    if (id == first) return f;
                return false;
            },
            std::chrono::seconds(3));
    }
    EXPECT_TRUE(focused) << (shot ? keep(*shot, "panel-preview-click.png") : "") << s->comp->log();
}

}  // namespace

}  // namespace preview_end_to_end_test

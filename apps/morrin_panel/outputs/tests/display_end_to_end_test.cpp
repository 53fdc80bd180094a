// The display pop-up on the software compositor with two outputs: the applet clicked through
// the seat opens the card with the saved layouts and the mirroring of the other screen, and
// choosing a layout reaches the compositor (the screen's scale changes) and moves that
// layout to the top of displays.conf.
#include <gtest/gtest.h>

#include <map>

#include "apps/json/json.hpp"
#include "apps/screens/outputs.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "apps/morrin_panel/testing/cards.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

constexpr int bar_h = 40;

screens::Output output(Session& s, const std::string& name) {
    auto outs = screens::parse_outputs(compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    if (outs)
        for (const screens::Output& o : *outs)
            if (o.name == name) return o;
    return {};
}
double scale_of(Session& s, const std::string& name) {
    return output(s, name).scale;
}

TEST(Panel_End_To_End, TheDisplayPopUpAppliesASavedLayout) {
    std::string error;
    comptest::Comp_Options o{.outputs = 2};
    o.config_files["displays.conf"] =
        "[Home]\noutput HEADLESS-2 scale 1.00\n[Work]\n# the second screen larger\noutput HEADLESS-2 scale 1.50\n";
    auto s = panel_testing::start_panels(error, o, panel_testing::bar_with("display"));
    ASSERT_TRUE(s) << error;
    ASSERT_DOUBLE_EQ(scale_of(*s, "HEADLESS-2"), 1.0);

    std::optional<Picture> shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
    ASSERT_TRUE(shot && shot->w > 0);
    const screens::Rect at = output(*s, "HEADLESS-1").rect;
    const int w = shot->w, card_x = w - 8 - 420, card_top = bar_h + 4;
    Rgba desk = shot->at(w / 2, bar_h + 400);
    auto card_shows = [&](const Picture& p) { return count_unlike(p, card_x + 20, card_top + 20, 380, 100, desk) > 4000; };
    shot = panel_testing::click_and_wait(*s, "HEADLESS-1", int(at.x) + w - 24, int(at.y) + bar_h / 2, card_shows);
    ASSERT_TRUE(card_shows(*shot)) << keep(*shot, "panel-display-failed.png") << s->comp->log();
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-display.png"));

    // The layout rows: the first two raised runs down the card's left part.
    Rgba card = shot->at(card_x + 6, card_top + 60);
    std::vector<int> rows;
    int y = card_top;
    for (const e2e::Run& r : runs_down(*shot, card_x + 200, card_top, card_top + 300, 1)) {
        if (r.length >= 20 && r.length <= 44 && distance(r.color, card) >= 2) rows.push_back(y + r.length / 2);
        y += r.length;
    }
    ASSERT_GE(rows.size(), 2u) << keep(*shot, "panel-display-rows.png");
    ASSERT_TRUE(seat_click(*s, int(at.x) + card_x + 100, int(at.y) + rows[1]));
    EXPECT_TRUE(testkit::wait_for([&] { return scale_of(*s, "HEADLESS-2") == 1.5; })) << s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(s->comp->config / "tanvo/displays.conf").starts_with("[Work]\n"); }))
        << file_text(s->comp->config / "tanvo/displays.conf");
    std::string text = file_text(s->comp->config / "tanvo/displays.conf");
    EXPECT_NE(text.find("[Home]\noutput HEADLESS-2 scale 1.00\n"), std::string::npos) << text;
}

// Each workspace's output, from the compositor's list.
std::map<std::int64_t, std::string> workspace_outputs(Session& s) {
    std::map<std::int64_t, std::string> out;
    json::Doc doc(compipc::request(s.ipc, comp::ZVO_MSG_GET_WORKSPACES).value_or(""));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(doc.root(), i, n, w) out[json::integer(w, "num")] = json::str(w, "output");
    return out;
}

// A right click on a workspace button opens its menu: a title and a row per active output;
// the last row moves the workspace to the second output.
TEST(Panel_End_To_End, TheWorkspaceMenuMovesAWorkspaceToTheOtherDisplay) {
    std::string error;
    auto s = panel_testing::start_panels(error, {.outputs = 2, .env = {"TANVO_WORKSPACES=2"}},
                                         panel_testing::bar_with("workspaces"));
    ASSERT_TRUE(s) << error;
    // The bar's last button: the highest workspace on this output.
    std::int64_t moved = -1;
    for (const auto& [num, out] : workspace_outputs(*s))
        if (out == "HEADLESS-1") moved = num;
    ASSERT_GE(moved, 0);

    const screens::Rect at = output(*s, "HEADLESS-1").rect;
    Picture shot = panel_testing::capture(*s, "HEADLESS-1");
    ASSERT_GT(shot.w, 0);
    const int w = shot.w, bx = w - 8 - (bar_h - 8) / 2;
    Rgba desk = shot.at(w / 2, bar_h + 400);
    // The menu at the pointer, kept inside: its card 256 wide, ending 4 inside the right edge.
    const int menu_x = w - 4 - 256;
    auto menu_shows = [&](const Picture& p) {
        return count_unlike(p, menu_x + 20, bar_h + 8, 200, 3 * 44, desk) > 3000;
    };
    for (int attempt = 0; attempt < 5 && !menu_shows(shot); ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(int(at.x) + bx) + " " +
                                                 std::to_string(int(at.y) + bar_h / 2)));
        testkit::wait_for(
            [&] {
                shot = panel_testing::capture(*s, "HEADLESS-1");
                return menu_shows(shot);
            },
            std::chrono::seconds(5));
    }
    ASSERT_TRUE(menu_shows(shot)) << keep(shot, "panel-wsmenu-failed.png") << s->comp->log();
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-wsmenu.png"));

    Rgba card = shot.at(menu_x + 4, bar_h + 30);
    std::vector<int> rows;
    int y = bar_h + 4;
    for (const e2e::Run& r : runs_down(shot, menu_x + 150, bar_h + 4, bar_h + 4 + 3 * 44 + 24, 1)) {
        if (r.length >= 20 && r.length <= 44 && distance(r.color, card) >= 2) rows.push_back(y + r.length / 2);
        y += r.length;
    }
    ASSERT_EQ(rows.size(), 2u) << "a row per active output\n" << keep(shot, "panel-wsmenu-rows.png");
    ASSERT_TRUE(seat_click(*s, int(at.x) + menu_x + 100, int(at.y) + rows[1]));
    EXPECT_TRUE(testkit::wait_for([&] { return workspace_outputs(*s)[moved] == "HEADLESS-2"; })) << compipc::request(s->ipc, comp::ZVO_MSG_GET_WORKSPACES).value_or("") << "\n"
        << keep(panel_testing::capture(*s, "HEADLESS-1"), "panel-wsmenu-after.png");
}

}  // namespace

// The display pop-up on the software compositor with two outputs: the applet clicked through
// the seat opens the card with the saved layouts and the mirroring of the other screen, and
// choosing a layout reaches the compositor (the screen's scale changes) and moves that
// layout to the top of displays.conf.
#include <gtest/gtest.h>

#include "apps/json/json.hpp"
#include "apps/screens/outputs.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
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
    o.env = {"TANVO_STARTUP=" + (bin_dir() / "tanvo-panel").string()};
    o.config_files["panel.conf"] = "height = " + std::to_string(bar_h) +
                                   "\nleft = taskbar\ncenter = clock\nright = display\nmigrated = tiling, remote, "
                                   "weather, replay\n";
    o.config_files["displays.conf"] =
        "[Home]\noutput HEADLESS-2 scale 1.00\n[Work]\n# the second screen larger\noutput HEADLESS-2 scale 1.50\n";
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-2]: drawn", 60000)) << s->comp->log();
    ASSERT_DOUBLE_EQ(scale_of(*s, "HEADLESS-2"), 1.0);

    std::optional<Picture> shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
    ASSERT_TRUE(shot && shot->w > 0);
    const screens::Rect at = output(*s, "HEADLESS-1").rect;
    const int w = shot->w, card_x = w - 8 - 420, card_top = bar_h + 4;
    Rgba desk = shot->at(w / 2, bar_h + 400);
    auto card_shows = [&](const Picture& p) { return count_unlike(p, card_x + 20, card_top + 20, 380, 100, desk) > 4000; };
    for (int attempt = 0; attempt < 5 && !card_shows(*shot); ++attempt) {
        ASSERT_TRUE(seat_click(*s, int(at.x) + w - 24, int(at.y) + bar_h / 2));
        testkit::wait_for(
            [&] {
                shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
                return card_shows(*shot);
            },
            std::chrono::seconds(5));
    }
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

}  // namespace

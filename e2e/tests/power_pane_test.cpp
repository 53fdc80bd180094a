// The Power and Lock pane end to end in a narrow window: tanvo-settings in the software
// compositor at 565 pixels wide, as a tile of half a small screen is. A reader on the
// accessibility bus finds every control inside the pane's page, and each row's text keeps
// a readable width: the drop-downs go under their texts rather than squeeze them.
#include <gtest/gtest.h>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;

TEST(Power_End_To_End, AtANarrowWidthTheControlsGoUnderTheirTexts) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=power"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    const std::string id = "id:" + std::to_string(heard->win.id);
    ASSERT_TRUE(compipc::command(s->ipc, "resize " + id + " 565 600").has_value());
    ASSERT_TRUE(capture_until(*s, heard->win.id, [](const compipc::Picture& p) { return p.w == 565; }))
        << "the window at 565 pixels";
    ASSERT_TRUE(settle(*s, heard->win.id));
    auto pic = capture_window(*s, heard->win.id);
    ASSERT_TRUE(pic);
    write_png(*pic, artifact_dir() / "settings-power-565.png");

    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, heard->app, all, [&](const std::vector<Seen>& now) {
        return named(now, "combo box", "Lock the screen after") != nullptr;
    })) << listing(all);
    // The pane's page: the scroll pane that holds its rows (the other one is the sidebar's).
    const Seen* page = nullptr;
    for (const Seen& seen : all) {
        if (seen.role == "scroll pane") page = &seen;
        if (seen.name == "Left alone") break;
    }
    ASSERT_TRUE(page) << listing(all);
    const auto outside = controls_outside(c, *page, 0, true);
    EXPECT_TRUE(outside.empty()) << testing::PrintToString(outside) << keep(*pic, "settings-power-565-failed.png");
    // Each drop-down sits under its description, at its left edge; the description keeps the
    // row's width instead of a column of short lines beside the drop-down.
    int rows = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].role != "combo box" || all[i - 1].role != "static") continue;
        auto box = window_extents(c, all[i].at), text = window_extents(c, all[i - 1].at);
        ASSERT_TRUE(box && text);
        ++rows;
        EXPECT_GE((*box)[1], (*text)[1] + (*text)[3]) << all[i].name << " under its description";
        EXPECT_LE(std::abs((*box)[0] - (*text)[0]), 2) << all[i].name << " at the description's left";
        EXPECT_GE((*text)[2], 200) << "\"" << all[i - 1].name << "\" squeezed"
                                   << keep(*pic, "settings-power-565-failed.png");
    }
    EXPECT_GE(rows, 2) << listing(all);
}

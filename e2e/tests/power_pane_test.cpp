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
    const Seen* lid = nullptr;
    ASSERT_TRUE(wait_tree(c, heard->app, all, [&](const std::vector<Seen>& now) {
        lid = named(now, "combo box", "When the lid is closed");
        return lid != nullptr;
    })) << listing(all);
    // The pane's page: its scroll area, the widest one (the sidebar is folded away here).
    std::optional<std::array<int, 4>> page;
    for (const Seen& seen : all)
        if (seen.role == "scroll pane")
            if (auto box = window_extents(c, seen.at); box && (!page || (*box)[2] > (*page)[2])) page = box;
    ASSERT_TRUE(page) << listing(all);
    EXPECT_GT((*page)[2], 400) << "the pane fills the narrow window";
    const auto outside = controls_outside(c, all, *page, 0, true);
    EXPECT_TRUE(outside.empty()) << testing::PrintToString(outside) << keep(*pic, "settings-power-565-failed.png");
    // Every description keeps a readable width: the drop-downs went under them.
    int described = 0;
    for (const Seen& seen : all) {
        if (seen.role != "label" || seen.name.size() < 60) continue;
        auto box = window_extents(c, seen.at);
        if (!box) continue;
        ++described;
        EXPECT_GE((*box)[2], 260) << "\"" << seen.name << "\" squeezed" << keep(*pic, "settings-power-565-failed.png");
    }
    EXPECT_GT(described, 0) << listing(all);
}

// Opening any pop-up closes every other one; the pickers open over the display card and
// close on their choice.
#include <gtest/gtest.h>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/core/state.hpp"

namespace morrin_panel {
namespace {

// Every pop-up's flag, by name, so that a failure says which one stayed.
std::vector<std::string> open_popups(const Panel& p) {
    std::vector<std::string> out;
    auto add = [&](bool on, const char* name) {
        if (on) out.push_back(name);
    };
    add(p.launcher_open, "launcher");
    add(p.calendar_open, "calendar");
    add(p.center_open, "centre");
    add(p.power_open, "power");
    add(p.power.battery_open, "battery");
    add(p.notes_open, "notes");
    add(p.tiling_open, "tiling");
    add(p.chips.rpmenu_open, "replay");
    add(p.weather.open, "weather");
    add(p.clip_open, "clipboard");
    add(p.shortcuts_open, "shortcuts");
    add(p.tbmenu_open, "task menu");
    add(p.wsmenu_open, "workspace menu");
    add(!p.pop_app.empty(), "preview");
    add(p.tray.menu >= 0, "tray menu");
    add(p.audio_open, "sound");
    add(p.display_open, "display");
    add(!p.mirror_pick.empty() || !p.modepick.empty(), "display picker");
    return out;
}
void open_all(Panel& p) {
    p.launcher_open = p.calendar_open = p.center_open = p.power_open = p.power.battery_open = p.notes_open =
        p.tiling_open = p.chips.rpmenu_open = p.weather.open = p.clip_open = p.shortcuts_open = p.tbmenu_open =
            p.wsmenu_open = p.audio_open = p.display_open = true;
    p.pop_app = "org.example.App";
    p.tray.menu = 3;
    p.mirror_pick = p.modepick = "DP-1";
}

TEST(PanelPopUps, EachOpenerClosesEveryOther) {
    struct Case {
        Msg open;
        std::vector<std::string> left;
    } cases[] = {
        {{.kind = Kind::Launcher_Open}, {"launcher"}},
        {{.kind = Kind::Calendar_Toggle}, {"calendar"}},
        {{.kind = Kind::Center_Toggle}, {"centre"}},
        {{.kind = Kind::Power_Open}, {"power"}},
        {{.kind = Kind::Battery_Open}, {"battery"}},
        {{.kind = Kind::Notes_Open}, {"notes"}},
        {{.kind = Kind::Tiling_Open}, {"tiling"}},
        {{.kind = Kind::Replay_Menu}, {"replay"}},
        {{.kind = Kind::Weather_Open}, {"weather"}},
        {{.kind = Kind::Clip_Open}, {"clipboard"}},
        {{.kind = Kind::Task_Menu_Open, .win_id = 7, .name = "org.example.Other"}, {"task menu"}},
        {{.kind = Kind::Ws_Menu, .num = 2}, {"workspace menu"}},
        {{.kind = Kind::Window_Preview_Toggle, .name = "org.example.Other"}, {"preview"}},
        {{.kind = Kind::Audio_Open}, {"sound"}},
        {{.kind = Kind::Display_Open}, {"display"}},
    };
    for (const Case& c : cases) {
        Panel p;
        // Each opener starts from its own pop-up closed and every other one open.
        open_all(p);
        p.launcher_open &= c.open.kind != Kind::Launcher_Open;
        p.calendar_open &= c.open.kind != Kind::Calendar_Toggle;
        p.center_open &= c.open.kind != Kind::Center_Toggle;
        p.power_open &= c.open.kind != Kind::Power_Open;
        p.power.battery_open &= c.open.kind != Kind::Battery_Open;
        p.notes_open &= c.open.kind != Kind::Notes_Open;
        p.tiling_open &= c.open.kind != Kind::Tiling_Open;
        p.chips.rpmenu_open &= c.open.kind != Kind::Replay_Menu;
        p.weather.open &= c.open.kind != Kind::Weather_Open;
        p.clip_open &= c.open.kind != Kind::Clip_Open;
        p.tbmenu_open &= c.open.kind != Kind::Task_Menu_Open;
        p.wsmenu_open &= c.open.kind != Kind::Ws_Menu;
        p.audio_open &= c.open.kind != Kind::Audio_Open;
        p.display_open &= c.open.kind != Kind::Display_Open;
        update(p, 0, c.open);
        EXPECT_EQ(open_popups(p), c.left) << int(c.open.kind);
    }
    Panel p;
    update(p, 0, Msg{.kind = Kind::Clip_Open});
    EXPECT_FLOAT_EQ(p.clip_x, -1);
    EXPECT_EQ(keyboard_mode(p), 1u) << "the search takes the keys";
    update(p, 0, Msg{.kind = Kind::Clip_Close});
    EXPECT_EQ(keyboard_mode(p), 0u);
}

TEST(PanelPopUps, PickersOverTheDisplayCard) {
    Panel p;
    update(p, 0, Msg{.kind = Kind::Display_Open});
    ASSERT_TRUE(p.display_open);
    EXPECT_FLOAT_EQ(p.display_x, -1);
    update(p, 0, Msg{.kind = Kind::Display_Mode_Picker, .name = "DP-1"});
    EXPECT_EQ(p.modepick, "DP-1");
    update(p, 0, Msg{.kind = Kind::Display_Set_Mode, .name = "DP-1", .choice = 0});
    EXPECT_EQ(p.modepick, "");
    update(p, 0, Msg{.kind = Kind::Display_Mirror_Picker, .name = "HDMI-A-1"});
    EXPECT_EQ(p.mirror_pick, "HDMI-A-1");
    EXPECT_TRUE(p.display_open) << "the card stays open under its picker";
    update(p, 0, Msg{.kind = Kind::Display_Mirror_Window, .win_id = 42, .name = "HDMI-A-1"});
    EXPECT_EQ(p.mirror_pick, "");
    update(p, 0, Msg{.kind = Kind::Display_Close});
    EXPECT_FALSE(p.display_open);
}

}  // namespace
}  // namespace morrin_panel
